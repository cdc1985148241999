// The emulated sensors' own timing: no frame shorter than the exposure the registers hold, and
// the frame-timer families at one frame per programmed frame length.
#include <gtest/gtest.h>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

using namespace std::chrono_literals;
using Kind = BulkReply::Kind;
const Clock::time_point t0 = Clock::time_point() + 1h;

struct TimingCase {
    const char* model;
    std::vector<std::pair<uint8_t, std::pair<uint16_t, uint16_t>>>
        writes;  // request, (index, value)
    double fps;
};

TEST(SensorTiming, FrameRateFollowsExposureAndFrameLength) {
    const TimingCase cases[] = {
        {"VXU2-130C", {}, 30},  // 84 lines of 60 µs: 198 fps allowed
        {"VXU2-130C", {{0xA6, {0x09, 4000}}}, 1e6 / (4000 * 60)},        // 240 ms exposure
        {"VXG3-160C", {{0xB6, {10, 0}}, {0xB6, {11, 1}}}, 1e6 / 65536},  // 65.536 ms in ISP 10/11
        {"VXF3-1590C", {}, 80000.0 / 4705},  // the camera's base frame length
        {"VXF3-1590C", {{0xB6, {20, 16000}}, {0xB6, {30, 0}}}, 5},
        // 65536 lines with a gap of 32768 to the exposure: the frame timer decides.
        {"VXF3-830C",
         {{0xB6, {20, 0}}, {0xB6, {30, 1}}, {0xA6, {0x3034, 0}}, {0xA6, {0x3035, 0x80}}},
         128571.06122553935 / 65536},
        {"VXF3-830C",
         {{0xB6, {20, 1285}}, {0xB6, {30, 0}}},
         30},  // 100 fps allowed: the camera's own 30
    };
    for (const TimingCase& c : cases) {
        Camera cam(model(c.model));
        for (const auto& w : c.writes)
            ASSERT_TRUE(out(cam, w.first, w.second.first, w.second.second));
        EXPECT_NEAR(cam.fps(), c.fps, c.fps * 1e-9) << c.model;
    }
}

TEST(SensorTiming, UnpacedCameraIgnoresTheSensorTiming) {
    CameraOptions o = model("VXU2-130C");
    o.fps = 0;
    Camera cam(o);
    ASSERT_TRUE(out(cam, 0xA6, 0x09, 4000));
    EXPECT_EQ(cam.fps(), 0);
}

TEST(SensorTiming, LongerExposureSpacesTheFramesFromThenOn) {
    Camera cam(model("VXU2-030C"));  // 640 x 480 at 30 fps
    const size_t L = 640 * 480 + 1024;
    ASSERT_EQ(bulk(cam, L, t0).reply.kind, Kind::data);
    EXPECT_EQ(bulk(cam, L, t0 + 1ms).reply.retry_at,
              t0 + std::chrono::duration_cast<Clock::duration>(1s / 30.0));
    // 100 ms of exposure (3334 lines of 30 µs): the next frame 100 ms after the change is seen.
    ASSERT_TRUE(out(cam, 0xA6, 0x0E, 3334));
    const Transfer next = bulk(cam, L, t0 + 10ms);
    ASSERT_EQ(next.reply.kind, Kind::data) << "a changed rate counts from now";
    const Transfer early = bulk(cam, L, t0 + 20ms);
    ASSERT_EQ(early.reply.kind, Kind::wait);
    EXPECT_NEAR(std::chrono::duration<double>(early.reply.retry_at - (t0 + 10ms)).count(), 0.10002,
                1e-4);
}

}  // namespace
}  // namespace vexasim::test
