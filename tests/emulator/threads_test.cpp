// The camera used from the bus's two threads and a test thread at once, as the bus does.
#include <atomic>
#include <thread>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

TEST(CameraThreads, ControlStreamAndAccessorsRunTogether) {
    CameraOptions o = model("VXU3-030C");
    o.fps = 0;
    Camera cam(o);
    std::atomic<int> wakes{0};
    // The bus's wake-up may call back into the camera: it must not be called under its lock.
    cam.set_wake([&] {
        ++wakes;
        (void)cam.streaming();
    });
    constexpr int requests = 3000;
    std::atomic<bool> done{false};
    std::thread control([&] {
        for (int i = 0; i < requests; ++i) {
            switch (i % 4) {
                case 0:  // start
                    in(cam, 0xA2);
                    break;
                case 1:  // exposure
                    out(cam, 0xA6, 0x3E01, uint16_t(i));
                    break;
                case 2:  // resolution
                    in(cam, 0xAC, 3, uint16_t(i % 3));
                    break;
                case 3:
                    in(cam, 0xB7, 8);
                    break;
            }
        }
        done = true;
    });
    std::thread accessors([&] {
        while (!done) {
            (void)cam.brightness();
            (void)cam.frame_format();
            cam.set_sensor_register(0x3E02, 0x80);
        }
    });
    uint64_t frames = 0;
    std::vector<uint8_t> buffer(640 * 480 + 1024);
    while (!done || frames < 10) {
        BulkReply r = cam.bulk_in(0x81, buffer.data(), buffer.size(), Clock::now());
        ASSERT_NE(r.kind, BulkReply::Kind::stall);
        frames += r.kind == BulkReply::Kind::data;
    }
    control.join();
    accessors.join();
    EXPECT_EQ(cam.requests().size(), size_t(requests));
    EXPECT_GE(cam.frames_sent(), 10u);
    EXPECT_GE(wakes, requests / 2);
}

}  // namespace
}  // namespace vexasim::test
