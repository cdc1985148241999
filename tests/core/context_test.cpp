// The library frame: the per-camera guard, last error, version and the time helpers.
#include "core/base/context.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// last_error as the library left it at load, before any test ran.
const int error_at_load = get_last_error();

// Publishes a context in a slot for the duration of a test.
struct Slot {
    explicit Slot(int index, libusb_device_handle* handle = nullptr) : index(index) {
        ctx->handle = handle;
        contexts[index].store(ctx.get());
    }
    ~Slot() { contexts[index].store(nullptr); }
    int index;
    std::unique_ptr<CameraContext> ctx = std::make_unique<CameraContext>();
};

// A handle value the guard only compares with null; never used as a device.
libusb_device_handle* const fake_handle = reinterpret_cast<libusb_device_handle*>(0x1);

bool write_lock_free(CameraContext& ctx) {
    return std::async(std::launch::async,
                      [&] {
                          int got = ctx.lock.TryWriteLockImpl();
                          if (got) ctx.lock.UnlockImpl();
                          return got == 1;
                      })
        .get();
}

}  // namespace

TEST(LastError, MinusOneAtLoadThenKeptThroughSuccesses) {
    EXPECT_EQ(error_at_load, -1);
    int code = 0;
    EXPECT_EQ(CameraGetLastError(&code), 0);
    set_error(VEXACAP_ERROR_NO_CAMERA);
    { CameraGuard g(7, Need::context); }  // fails with 3 again
    Slot slot(8);
    {
        CameraGuard g(8, Need::context);
        EXPECT_TRUE(g);
    }
    EXPECT_EQ(CameraGetLastError(&code), 0);
    EXPECT_EQ(code, VEXACAP_ERROR_NO_CAMERA) << "a success must not clear the code";
}

TEST(CameraGuard, PrologueByCase) {
    Slot virtual_camera(0);
    Slot usb_camera(255, fake_handle);
    struct Case {
        int index;
        Need need;
        bool ok;
        int code;  // stored on failure
    } cases[] = {
        {-1, Need::context, false, VEXACAP_ERROR_INDEX},
        {256, Need::context, false, VEXACAP_ERROR_INDEX},
        {1000000, Need::device, false, VEXACAP_ERROR_INDEX},
        {17, Need::context, false, VEXACAP_ERROR_NO_CAMERA},
        {0, Need::device, false, VEXACAP_ERROR_NO_DEVICE},
        {0, Need::context, true, 0},
        {255, Need::device, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        set_error(-7);
        {
            CameraGuard g(c.index, c.need);
            EXPECT_EQ(bool(g), c.ok);
            if (c.ok) {
                EXPECT_EQ(&g.ctx(), contexts[c.index].load());
                EXPECT_FALSE(write_lock_free(g.ctx())) << "the read lock is held in scope";
            }
        }
        EXPECT_EQ(get_last_error(), c.ok ? -7 : c.code);
        EXPECT_TRUE(write_lock_free(*virtual_camera.ctx)) << "released on every path";
        EXPECT_TRUE(write_lock_free(*usb_camera.ctx));
    }
}

TEST(CameraGuard, NestsWhileTheSameThreadHoldsIt) {
    Slot slot(3, fake_handle);
    CameraGuard outer(3, Need::device);
    ASSERT_TRUE(outer);
    CameraGuard inner(3, Need::device);  // a setter calling a register function
    EXPECT_TRUE(inner);
}

TEST(Frame, Version) {
    int major = 0, minor = 0;
    EXPECT_EQ(CameraGetVersion(&major, &minor), 0);
    EXPECT_EQ(major, 2019);
    EXPECT_EQ(minor, 1015);
}

TEST(Frame, SysdelaySleepsAtLeastTheDelay) {
    for (int ms : {20, 1500}) {  // 1500: one second and 500 milliseconds in one call
        uint64_t start = GetTickCount();
        sysdelay(ms);
        uint64_t elapsed = GetTickCount() - start;
        EXPECT_GE(elapsed, uint64_t(ms));
        EXPECT_LT(elapsed, uint64_t(ms) + 10000) << "generous bound: the wait must end";
    }
}
