// The main of every emulated test program: the umockdev preload first, then the one bus of the
// process, before gtest or the library start any thread.
#include "emulated.h"

int main(int argc, char** argv)
{
    vexasim::ensure_preloaded(argc, argv);
    emulated::start();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    emulated::stop();
    return result;
}
