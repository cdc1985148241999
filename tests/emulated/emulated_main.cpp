// The main of every emulated test program: the umockdev preload first, then the one bus of the
// process, before gtest or the library start any thread.
#include "emulated.h"

// For TSan: libudev seeds its hash tables from a global without a lock, from the test's thread
// (uevents) and libusb's event thread alike; GLib's objects, which the bus hands between
// umockdev's thread and others, are counted with atomics that TSan does not see in the
// uninstrumented GLib. Neither is ours to fix. libusb, also uninstrumented: when one thread's
// synchronous transfer handles the events that complete another thread's, the owner frees the
// transfer (destroying its mutex) with no ordering TSan can see (a camera's reader thread
// streaming while the application thread reads registers).
extern "C" const char* __tsan_default_suppressions() {
    return "race:libudev.so.1\n"
           "race:libglib-2.0.so.0\n"
           "race:libgobject-2.0.so.0\n"
           "race:libusb_free_transfer\n";
}

int main(int argc, char** argv) {
    vexasim::ensure_preloaded(argc, argv);
    emulated::start();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    emulated::stop();
    return result;
}
