// The picture's brightness follows the exposure and gain the library writes, decoded per sensor
// family, so that an exposure loop can converge on a target.
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

// The reads in this file pass this one instant as "now", so no test advances the clock. That goes
// together with fps = 0 in small_camera, which leaves frames free of any pacing by time.
const Clock::time_point t0 = Clock::now();

// Request 0xA6 carries the register in wIndex and the value in wValue, cut to 16 bits by the cast.
// ASSERT_TRUE returns from this helper alone: a stall marks the test as failed, but the caller
// goes on with its next write.
void sensor(Camera& c, uint16_t reg, unsigned value) {
    ASSERT_TRUE(out(c, 0xA6, reg, uint16_t(value)));
}
// The same scheme as sensor(), for the ISP registers behind request 0xB6.
void isp(Camera& c, uint16_t reg, unsigned value) {
    ASSERT_TRUE(out(c, 0xB6, reg, uint16_t(value)));
}

// The exposure writes of the library for each register style.
struct ExposureCase {
    const char* model;
    int exposure;  // in the family's units; the test also writes twice this
    // Must leave the registers complete for the given exposure, because the tests call it twice on
    // one camera and compare the results.
    std::function<void(Camera&, int)> write;
};

// ExposureLoopConvergesOnATarget picks rows 2, 5 and 8 by index, so inserting or reordering rows
// changes which models that test runs.
const ExposureCase EXPOSURE_CASES[] = {
    {"VXU2-310C", 40, [](Camera& c, int e) { sensor(c, 0x09, e); }},
    {"VXU2-040C", 80, [](Camera& c, int e) { sensor(c, 0x0B, e + 1); }},
    {"VXU2-120C", 80, [](Camera& c, int e) { sensor(c, 0x3012, e); }},
    {"VXU3-130C", 80, [](Camera& c, int e) { sensor(c, 0x0E, e); }},
    {"VXL3-220C", 2000, [](Camera& c, int e) { sensor(c, 0xC9, e); }},
    {"VXG3-160C", 200,  // 10 us units, the camera takes microseconds in two ISP registers
     [](Camera& c, int e) {
         isp(c, 10, (10 * e) & 0xFFFF);
         isp(c, 11, (10 * e) >> 16);
     }},
    {"VXG3-160C", 8000,
     [](Camera& c, int e) {
         // This row needs the high register: 10 * 8000 = 80000 = 0x13880, written as 0x3880 and 1.
         // The previous row stays below 65536 even when doubled.
         isp(c, 10, (10 * e) & 0xFFFF);
         isp(c, 11, (10 * e) >> 16);
     }},
    {"VXU3-030C", 50,
     [](Camera& c, int e) {
         // Twelve bits, with the low four in the upper half of the second register: 50 = 0x032 is
         // written as 0x03 and 0x20.
         sensor(c, 0x3E01, e >> 4);
         sensor(c, 0x3E02, (e & 0xF) << 4);
     }},
    {"VXU3-210C", 3000,  // 20 bits in three registers, inside a group write
     [](Camera& c, int e) {
         sensor(c, 0x3800, 0);
         // 3000 = 0x00BB8 gives 0x00, 0xBB, 0x80, and the doubled 6000 = 0x01770 gives 0x01, 0x77,
         // 0x00, so the doubling carries into the top register. The three bytes must stay between
         // the writes to 0x3800.
         sensor(c, 0x3E00, e >> 12);
         sensor(c, 0x3E01, (e >> 4) & 0xFF);
         sensor(c, 0x3E02, (e & 0xF) << 4);
         sensor(c, 0x3800, 0x10);
         sensor(c, 0x3800, 0x60);
     }},
    {"VXU3-1310C", 150,
     [](Camera& c, int e) {
         // 150 fits the low byte, while 300 = 0x12C is written as 1 and 0x2C, so both registers
         // count.
         sensor(c, 0x0E, e >> 8);
         sensor(c, 0x0F, e & 0xFF);
     }},
    {"VXF3-830C", 300,  // frame length in the FPGA timer, the gap to the exposure in the sensor
     [](Camera& c, int e) {
         // A longer exposure means a smaller gap: e = 300 gives g = 1927 and e = 600 gives g =
         // 1627. The value e must stay below L, or the gap would reach zero or turn negative.
         const int L = 2227, g = L - e;
         isp(c, 20, L);
         isp(c, 30, 0);
         sensor(c, 0x3007, 1);
         sensor(c, 0x3034, g & 0xFF);
         sensor(c, 0x3035, (g >> 8) & 0xFF);
         sensor(c, 0x3036, (g >> 16) & 0xFF);
         sensor(c, 0x3007, 0);
     }},
    {"VXF3-1590C", 300,
     [](Camera& c, int e) {
         // The extra 1 makes the timer value L - g equal to e - 1: 299 for 300 and 599 for 600.
         // Their ratio, 2.003, is still inside the tolerance of 0.02.
         const int L = 8000, g = L - e + 1;
         isp(c, 20, L);
         isp(c, 30, 0);
         sensor(c, 0x0B, 0);  // global reset on
         sensor(c, 0x0C, 0);
         isp(c, 10, L - g);
         isp(c, 11, 0);
     }},
};

double frame_mean(Camera& cam) {
    // Asking for 1024 bytes more than a frame shows that the transfer ends with the frame; a frame
    // that is too long would fail the size check instead of being cut off unseen.
    Transfer t = bulk(cam, frame_bytes(cam) + 1024, t0);
    EXPECT_EQ(t.data.size(), frame_bytes(cam));
    // The 0.0 makes accumulate add in double. An empty transfer would give 0 / 0, a NaN, which
    // fails a later EXPECT_NEAR.
    return std::accumulate(t.data.begin(), t.data.end(), 0.0) / double(t.data.size());
}

// A camera streaming its smallest resolution as fast as it is read.
std::unique_ptr<Camera> small_camera(const char* name) {
    CameraOptions o = model(name);
    o.fps = 0;
    auto cam = std::make_unique<Camera>(o);
    // A second-line camera sends no frames before request 0xA2; a first-line camera streams
    // without it.
    if (is_second_line(cam->real_product_id())) {
        EXPECT_TRUE(in(*cam, 0xA2));
    }
    // The smallest frame is taken to be the last entry of resolutions(), selected by its index.
    EXPECT_TRUE(in(*cam, 0xAC, 3, uint16_t(cam->resolutions().size() - 1)));
    return cam;
}

TEST(CameraBrightness, DoublingTheExposureDoublesTheBrightness) {
    for (const ExposureCase& c : EXPOSURE_CASES) {
        auto owner = small_camera(c.model);
        Camera& cam = *owner;
        c.write(cam, c.exposure);
        // brightness() is read straight from the camera, without a frame, so this test checks the
        // register decoding apart from pixel rounding and clipping.
        const double once = cam.brightness();
        c.write(cam, 2 * c.exposure);
        const double twice = cam.brightness();
        EXPECT_GT(once, 0) << c.model;
        EXPECT_NEAR(twice / once, 2.0, 0.02) << c.model << " at " << c.exposure;
    }
}

TEST(CameraBrightness, FrameLevelsRiseWithTheExposureUntilTheySaturate) {
    for (const ExposureCase& c : EXPOSURE_CASES) {
        auto owner = small_camera(c.model);
        Camera& cam = *owner;
        c.write(cam, c.exposure);
        if (cam.brightness() > 0.45) continue;  // the doubled exposure would clip
        const double once = frame_mean(cam);
        c.write(cam, 2 * c.exposure);
        const double twice = frame_mean(cam);
        // The tolerance is wider than for brightness() because the mean is taken over whole byte
        // levels.
        EXPECT_NEAR(twice / once, 2.0, 0.1) << c.model;
    }
}

struct GainCase {
    const char* model;
    std::function<void(Camera&, int)> write;  // the manual gain setter's writes for gain x
    // Brightness at gain 32 divided by brightness at gain 16.
    double ratio_32_to_16;
};

TEST(CameraBrightness, GainRaisesTheBrightness) {
    // Some setters change their formula between the two gains. For the VXU2-090C, 16 takes the
    // first branch, 4 * 1552 = 6208, and 32 the second, 2 * 3616 = 7232, yet the brightness must
    // still double.
    const GainCase cases[] = {
        {"VXU2-310C", [](Camera& c, int x) { sensor(c, 0x35, x); }, 2.0},
        {"VXU2-120C", [](Camera& c, int x) { sensor(c, 0x305E, x); }, 2.0},
        {"VXU2-100C", [](Camera& c, int x) { sensor(c, 0x305E, 8 * x); }, 2.0},
        {"VXU2-090C",
         [](Camera& c, int x) { sensor(c, 0x305E, x <= 31 ? 4 * (x + 1536) : 2 * (x + 3584)); },
         2.0},
        {"VXG3-160C", [](Camera& c, int x) { sensor(c, 0x3204, x - 1); }, 2.0},
        {"VXA3-090C", [](Camera& c, int x) { ASSERT_TRUE(out(c, 0xAA, 2, uint16_t(x))); }, 2.0},
        {"VXL3-220C", [](Camera& c, int x) { sensor(c, 0xCD, ((x + 32) & 0x3FFF) << 2); }, 2.0},
        {"VXF3-830C", [](Camera& c, int x) { sensor(c, 0x301F, x - 1); }, 2.0},
        {"VXU3-1310C", [](Camera& c, int x) { sensor(c, 0x15, x); }, 2.0},
        {"VXU3-210C",  // coarse and fine codes: a = 15 gives (3, 94), a = 31 gives (3, 126)
         [](Camera& c, int x) {
             // The coarse code is 3 for both gains, so the ratio comes from the fine codes alone
             // and is about 1.34, not 2.
             sensor(c, 0x3E08, 3);
             sensor(c, 0x3E09, 2 * (x - 1) + 64);
         },
         126.0 / 94},
        {"VXU3-410C",
         [](Camera& c, int x) {
             // Gain 16 gives 168, written as 0 and 0xA8; gain 32 gives 296 = 0x128, written as 1
             // and 0x28. The expected 2.0 holds only if the offset of 40 is taken out again, since
             // 296 / 168 is about 1.76.
             sensor(c, 0x3E08, (8 * x + 40) >> 8);
             sensor(c, 0x3E09, (8 * x + 40) & 0xF8);
         },
         2.0},
    };
    for (const GainCase& c : cases) {
        auto owner = small_camera(c.model);
        Camera& cam = *owner;
        c.write(cam, 16);
        const double base = cam.brightness();
        c.write(cam, 32);
        EXPECT_NEAR(cam.brightness() / base, c.ratio_32_to_16, 0.03) << c.model;
    }
}

TEST(CameraBrightness, UndecodedFamiliesKeepAFixedMiddleBrightness) {
    auto written = small_camera("VXG3-630C"), untouched = small_camera("VXG3-630C");
    // These registers set exposure or gain in other families of the tables above; here they must
    // leave the frame bytes identical to those of the untouched camera.
    isp(*written, 10, 60000);
    sensor(*written, 0x3204, 200);
    sensor(*written, 0x3012, 9000);
    Transfer a = bulk(*written, frame_bytes(*written), t0),
             b = bulk(*untouched, frame_bytes(*untouched), t0);
    EXPECT_EQ(a.data, b.data);
    const double mean = std::accumulate(a.data.begin(), a.data.end(), 0.0) / double(a.data.size());
    EXPECT_GT(mean, 40);
    EXPECT_LT(mean, 200);
}

// A plain proportional exposure loop, as an automatic exposure would run it, settles on its target.
TEST(CameraBrightness, ExposureLoopConvergesOnATarget) {
    for (const ExposureCase* row : {&EXPOSURE_CASES[2], &EXPOSURE_CASES[5], &EXPOSURE_CASES[8]}) {
        auto owner = small_camera(row->model);
        Camera& cam = *owner;
        int exposure = 5;
        double mean = 0;
        for (int pass = 0; pass < 6; ++pass) {
            row->write(cam, exposure);
            mean = frame_mean(cam);
            // Scales the exposure by target over measured mean: a mean of 140 at exposure 100
            // gives 50. The floor of 1.0 avoids dividing by zero on a black frame and limits one
            // step to a factor of 70; the outer max keeps the exposure from sticking at 0.
            exposure = std::max(1, int(std::lround(exposure * 70.0 / std::max(mean, 1.0))));
        }
        EXPECT_NEAR(mean, 70, 5) << row->model;
    }
}

TEST(CameraBrightness, CamerasOwnExposureLoopSettlesOnItsTarget) {
    auto owner = small_camera("VXA3-090C");
    Camera& cam = *owner;
    // Measured before the loop is switched on, as the reference for the last check.
    const double fixed = frame_mean(cam);
    // The target is written in sixteenths of a level, 640 for 40, and before register 25 enables
    // the loop.
    isp(cam, 26, 40 * 16);
    isp(cam, 25, 1);
    double mean = 0;
    for (int frame = 0; frame < 12; ++frame) mean = frame_mean(cam);
    EXPECT_NEAR(mean, 40, 3);
    isp(cam, 25, 0);
    EXPECT_NEAR(frame_mean(cam), fixed, 3) << "the registers decide again";
}

}  // namespace
}  // namespace vexasim::test
