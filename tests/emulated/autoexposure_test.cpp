// Automatic exposure and gain against emulated cameras: the control pass (tolerance, skip, step,
// flicker placement, gain rule), its writes for every sensor family, the in-camera loop switch,
// target, mean level and anti-flicker, and the loop closed over streamed frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/areas/autoexposure.h"
#include "core/areas/exposure.h"
#include "core/areas/gain.h"
#include "sensor_requests.h"

namespace {

using namespace sensor_test;

constexpr uint16_t LIBRARY_AE_ON = FLAG_AEC | FLAG_LIBRARY_AE;

// One pass exactly as the pipeline runs it: under the read lock, the frame count advanced first.
bool pipeline_pass(int mean) {
    CameraGuard g(0, Need::context);
    if (!g) return false;
    g->ae.frame_mean.store(mean);
    g->frame_count.update([](int n) { return n + 1; });
    return AutoExposure(0, &g.ctx());
}

// ---------------------------------------------------------------- the control pass

struct PassCase {
    const char* name;
    uint16_t flags;  // AEC, AGC, anti-flicker and the library-exposure bit
    int flicker_step;
    int exposure, gain, target, mean;
    int last_step, last_mean;  // of the previous acting pass
    int frame_count;           // before the pipeline advances it
    // Afterwards:
    int exposure_after, gain_after, last_step_after, last_mean_after, mean_after;
};
void PrintTo(const PassCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr uint16_t FLICKER_50 = FLAG_ANTI_FLICKER_50HZ;

// Camera 0x130 at 1280 x 1024. Means are chosen so that the relative error is exact in binary.
// clang-format off
const std::vector<PassCase> PASS_CASES = {
    {"both_off", 0, 0, 1000, 16, 70, 10, 0, 0, 3, 1000, 16, 0, 0, 10},
    {"count_not_multiple_of_4", LIBRARY_AE_ON, 0, 1000, 16, 70, 10, 0, 0, 4, 1000, 16, 0, 0, 10},
    {"inside_tolerance", LIBRARY_AE_ON, 0, 1000, 16, 70, 66, 50, 40, 3, 1000, 16, 0, 40, 66},
    {"just_outside", LIBRARY_AE_ON, 0, 1000, 16, 70, 64, 0, 0, 3, 1093, 16, 93, 64, 64},
    {"anti_flicker_tolerance", LIBRARY_AE_ON | FLICKER_50, 150, 1000, 16, 70, 45, 0, 0, 3, 1000, 16, 0, 0, 45},
    {"doubles", LIBRARY_AE_ON, 0, 100, 16, 70, 35, 0, 0, 3, 200, 16, 100, 35, 35},
    {"step_limited", LIBRARY_AE_ON, 0, 3000, 16, 70, 10, 0, 0, 3, 4000, 16, 4000, 10, 10},
    {"mean_zero", LIBRARY_AE_ON, 0, 5, 16, 70, 0, 0, 0, 3, 355, 16, 350, 1, 1},
    {"skip_until_mean_moves", LIBRARY_AE_ON, 0, 1000, 16, 70, 32, 100, 30, 3, 1000, 16, 0, 30, 32},
    {"acts_once_mean_moved", LIBRARY_AE_ON, 0, 1000, 16, 66, 33, 100, 30, 3, 2000, 16, 1000, 33, 33},
    {"skip_downwards", LIBRARY_AE_ON, 0, 1000, 16, 70, 102, -100, 104, 3, 1000, 16, 0, 104, 102},
    {"aec_without_library_bit", FLAG_AEC, 0, 100, 16, 70, 35, 0, 0, 3, 100, 16, 100, 35, 35},
    // Flicker placement, S = 1000: r = 17/64 gives step 265, a quarter period from S: 2 S.
    {"quarter_step_from_S", LIBRARY_AE_ON | FLICKER_50, 1000, 1000, 16, 162, 128, 0, 0, 3, 2000, 16, 265, 128, 128},
    // r = 13/64: step 203, x = 1203, trunc(1.203 + 0.7) = 1: stays at S.
    {"small_step_stays", LIBRARY_AE_ON | FLICKER_50, 1000, 1000, 16, 231, 192, 0, 0, 3, 1000, 16, 203, 192, 192},
    // r = -5/16 from 2 S: step -625, half a period: back to S.
    {"half_step_from_2S", LIBRARY_AE_ON | FLICKER_50, 1000, 2000, 16, 88, 128, 0, 0, 3, 1000, 16, -625, 128, 128},
    // r = -13/64 from 2 S: step -406, x = 1594, trunc(1.594 + 0.3) = 1.
    {"rounds_down_to_S", LIBRARY_AE_ON | FLICKER_50, 1000, 2000, 16, 153, 192, 0, 0, 3, 1000, 16, -406, 192, 192},
    // r = 1/2 from 3000: x = 4500 = 4.5 S, trunc(4.5 + 0.7) = 5, then limited to 4000.
    {"placed_then_limited", LIBRARY_AE_ON | FLAG_ANTI_FLICKER_60HZ, 1000, 3000, 16, 105, 70, 0, 0, 3, 4000, 16, 1500, 70, 70},
    // No period to place on: the requested exposure as it is.
    {"no_flicker_step", LIBRARY_AE_ON | FLICKER_50, 0, 100, 16, 70, 20, 0, 0, 3, 350, 16, 250, 20, 20},
    // Gain from the requested exposure: x / (S + height 1024) x 28 + 4 = 18 for x = 512.
    {"gain_rises", FLAG_AGC, 0, 256, 16, 70, 35, 0, 0, 3, 256, 18, 256, 35, 35},
    {"gain_kept_on_the_way_down", FLAG_AGC, 0, 1024, 16, 70, 140, 0, 0, 3, 1024, 16, -512, 140, 140},
    {"gain_falls", FLAG_AGC, 0, 1024, 40, 70, 140, 0, 0, 3, 1024, 18, -512, 140, 140},
    {"gain_capped_at_64", FLAG_AGC | LIBRARY_AE_ON, 1024, 3000, 16, 70, 35, 0, 0, 3, 4000, 64, 3000, 35, 35},
};
// clang-format on

class PassRows : public SensorTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassRows, StepPlacementAndGain) {
    const PassCase& c = GetParam();
    CameraContext* ctx = prepare(model_of(0x130), nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ctx->height.load(), 1024);
    ctx->flags.store(
        uint16_t((ctx->flags.load() & ~(FLAG_AEC | FLAG_AGC | FLAG_LIBRARY_AE |
                                        FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ)) |
                 c.flags));
    ctx->exposure.flicker_step.store(c.flicker_step);
    ctx->exposure.exposure.store(c.exposure);
    ctx->gain.gain.store(c.gain);
    ctx->ae.ae_target.store(c.target);
    ctx->ae.ae_last_step.store(c.last_step);
    ctx->ae.ae_last_mean.store(c.last_mean);
    ctx->frame_count.store(c.frame_count);

    EXPECT_TRUE(pipeline_pass(c.mean));
    EXPECT_EQ(ctx->exposure.exposure.load(), c.exposure_after);
    EXPECT_EQ(ctx->gain.gain.load(), c.gain_after);
    EXPECT_EQ(ctx->ae.ae_last_step.load(), c.last_step_after);
    EXPECT_EQ(ctx->ae.ae_last_mean.load(), c.last_mean_after);
    EXPECT_EQ(ctx->ae.frame_mean.load(), c.mean_after);
    // What changed reaches the sensor (family 0x130: gain 0x35, exposure 0x09), nothing else.
    std::vector<Req> expected;
    if (c.gain_after != c.gain) expected.push_back(W(0x35, c.gain_after));
    if (c.exposure_after != c.exposure) expected.push_back(W(0x09, c.exposure_after));
    EXPECT_EQ(logged(camera()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PassRows, ::testing::ValuesIn(PASS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- writes by family

// "down": gain 64 and exposure 4096 at twice the target: step -2048, x = 2048 = half of
// S + height (4096), so G = 18 and the exposure 2048. "up": gain 16 and exposure 4192 at half
// the target: step 4000, x = 8192, G = 60, exposure limited to 4000. "tiny": exposure 10 at
// twice the target: x = 5, G = 4. "capped": gain 16 and exposure 4800 at half the target: step
// 4000, x = 8800, G = trunc(64.16) limited to 64, the highest gain a pass writes.
enum Direction { down, up, tiny, capped };

struct WriteCase {
    const char* name;
    int sensor;
    bool second_line;
    Direction direction;
    std::vector<Req> requests;
};
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Req> cat(std::vector<Req> a, const std::vector<Req>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<Req> exposure_0x400(int v) {
    return {W(0x3800, 0),    W(0x3E00, 0),   W(0x3E01, v >> 4), W(0x3E02, (v & 0xF) << 4),
            W(0x3800, 0x10), W(0x3800, 0x60)};
}

// set_exposure(2048) of the frame-timer families at their 10 fps limit (after the gain writes).
const std::vector<Req> FRAME_0x860 = {IR(21),          IW(20, 12857),   IW(30, 0),    W(0x3007, 1),
                                      W(0x3034, 0x39), W(0x3035, 0x2A), W(0x3036, 0), W(0x3007, 0)};
const std::vector<Req> FRAME_0x3200 = {IR(21), IW(20, 13540), IW(30, 0), W(0x3020, 0xE3),
                                       W(0x3021, 0x2C)};
const std::vector<Req> FRAME_0x910 = {IW(20, 9862), IW(30, 0), W(0x0B, 0x83), W(0x0C, 0x1E)};
const std::vector<Req> FRAME_0x920 = {IR(21),     IW(20, 8000), IW(30, 0), W(0x0B, 0),
                                      W(0x0C, 0), IW(10, 2047), IW(11, 0)};

// clang-format off
const std::vector<WriteCase> WRITE_CASES = {
    {"s0x130", 0x130, false, down, {W(0x35, 18), W(0x09, 2048)}},
    {"s0x300", 0x300, false, down, {W(0x35, 18), W(0x09, 2048)}},
    {"s0x03B", 0x03B, false, down, {W(0x35, 18), W(0x0B, 2049)}},
    {"s0x120", 0x120, false, down, {W(0x305E, 18), W(0x3012, 2048)}},
    {"s0x200", 0x200, false, down, {W(0x305E, 36), W(0x3012, 2048)}},
    {"s0x400", 0x400, true, down,
     cat({W(0x3800, 0), W(0x3E08, 3), W(0x3E09, 100), W(0x3800, 0x10), W(0x3800, 0x60)}, exposure_0x400(2048))},
    {"s0x41B", 0x41B, true, down, cat({W(0x3E08, 0), W(0x3E09, 184)}, exposure_0x400(2048))},
    {"s0xA00_down", 0xA00, false, down, {W(0x305E, 6216), W(0x3012, 2048)}},
    {"s0xE00_up", 0xE00, true, up, {W(0x305E, 7288), W(0x3012, 4000)}},
    {"s0xA0B_tiny", 0xA0B, false, tiny, {W(0x305E, 4176), W(0x3012, 5)}},
    {"s0xA00_capped", 0xA00, false, capped, {W(0x305E, 64 + 7296), W(0x3012, 4000)}},
    {"s0x180_down", 0x180, true, down, {W(0x305E, (64 << 7) | (9 << 3)), W(0x3012, 2048)}},
    {"s0x18B_up", 0x18B, true, up, {W(0x305E, (127 << 7) | (15 << 3)), W(0x3012, 4000)}},
    {"s0x180_capped", 0x180, true, capped, {W(0x305E, (255 << 7) | (8 << 3)), W(0x3012, 4000)}},
    {"s0x510_down", 0x510, false, down, {W(0x305E, (74 << 7) | 17), W(0x3012, 2048)}},
    {"s0x51B_up", 0x51B, true, up, {W(0x305E, (102 << 7) | 32), W(0x3012, 4000)}},
    {"s0x3200", 0x3200, true, down, cat({W(0x3014, 4)}, FRAME_0x3200)},
    {"s0x860", 0x860, true, down, cat({W(0x301F, 17)}, FRAME_0x860)},
    {"s0x910", 0x910, true, down, cat({W(0x09, 408 & 0xF8), W(0x0A, 1)}, FRAME_0x910)},
    // The gain stops at 32: w = 31 x 24 = 744; the frame for 4000 lines: g = 9862 - 4000 - 3.
    {"s0x91B_capped", 0x91B, true, capped,
     {W(0x09, 744 & 0xF8), W(0x0A, 744 >> 8), IW(20, 9862), IW(30, 0), W(0x0B, 5859 & 0xFF), W(0x0C, 5859 >> 8)}},
    {"s0x92B", 0x92B, true, down, cat({W(0x09, 408 & 0xF8), W(0x0A, 1)}, FRAME_0x920)},
    {"s0x620", 0x620, true, down, {W(0x3204, 17), IW(10, 20480), IW(11, 0)}},
    {"s0x71B_up", 0x71B, true, up, {W(0x3204, 59), IW(10, 40000), IW(11, 0)}},
    {"s0xC30_down", 0xC30, true, down,
     {W(0x13, 1), W(0x14, 169), W(0x15, 1), W(0x17, 1), W(0x19, 1), W(0x1B, 1), IW(10, 20480), IW(11, 0)}},
    {"s0xC8B_up", 0xC8B, true, up,
     {W(0x13, 3), W(0x14, 0x80), W(0x15, 1), W(0x17, 1), W(0x19, 1), W(0x1B, 1), IW(10, 40000), IW(11, 0)}},
    {"s0xC50_tiny", 0xC50, true, tiny,
     {W(0x13, 0), W(0x14, 75), W(0x15, 1), W(0x17, 1), W(0x19, 1), W(0x1B, 1), IW(10, 80), IW(11, 0)}},
    {"s0xA30", 0xA30, true, down, {W(0xCD, 200), W(0xC9, 2048)}},
    {"s0xB5B", 0xB5B, true, down, {W(0xCD, 200), W(0xC9, 2048)}},
    {"s0xE60_down", 0xE60, false, down, {W(0x11, (18 + 120) | 0x100), W(0x0E, 2048)}},
    {"s0xE7B_tiny", 0xE7B, true, tiny, {W(0x11, 128), W(0x0E, 5)}},
    {"s0x3130", 0x3130, true, down, {W(0x3E08, 3), W(0x3E09, 40), W(0x3E01, 128), W(0x3E02, 0)}},
    {"s0xDC0_down", 0xDC0, true, down, {W(0x15, 18), W(0x0E, 8), W(0x0F, 0), W(0x1E, 12), W(0x1F, 0xB2)}},
    {"s0xDCB_up", 0xDCB, true, up, {W(0x15, 60), W(0x0E, 15), W(0x0F, 0xA0), W(0x1E, 15), W(0x1F, 0xA4)}},
    {"s0x720_none", 0x720, true, down, {}},
};
// clang-format on

class WriteRows : public SensorTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRows, ChangedGainThenExposure) {
    const WriteCase& c = GetParam();
    CameraContext* ctx = open(model_of(c.sensor, c.second_line));
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(CameraSetFrameRate(0, true, 10.0), 0);
    ASSERT_LT(ctx->height.load(), 4096);
    ctx->flags.store(ctx->flags.load() | FLAG_AGC | LIBRARY_AE_ON);
    ctx->flags.store(ctx->flags.load() &
                     uint16_t(~(FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ)));
    ctx->exposure.flicker_step.store(4096 - ctx->height.load());
    ctx->ae.ae_target.store(70);
    ctx->ae.ae_last_step.store(0);
    ctx->frame_count.store(3);
    int mean = 0, gain_after = 0, exposure_after = 0;
    switch (c.direction) {
        case down:
            ctx->gain.gain.store(64), ctx->exposure.exposure.store(4096), mean = 140;
            gain_after = 18, exposure_after = 2048;
            break;
        case up:
            ctx->gain.gain.store(16), ctx->exposure.exposure.store(4192), mean = 35;
            gain_after = 60, exposure_after = 4000;
            break;
        case tiny:
            ctx->gain.gain.store(64), ctx->exposure.exposure.store(10), mean = 140;
            gain_after = 4, exposure_after = 5;
            break;
        case capped:
            ctx->gain.gain.store(16), ctx->exposure.exposure.store(4800), mean = 35;
            gain_after = 64, exposure_after = 4000;
            break;
    }
    camera().clear_requests();
    EXPECT_TRUE(pipeline_pass(mean));
    EXPECT_EQ(logged(camera()), c.requests);
    EXPECT_EQ(ctx->gain.gain.load(), gain_after);
    EXPECT_EQ(ctx->exposure.exposure.load(), exposure_after);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRows, ::testing::ValuesIn(WRITE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class AutoExposureTest : public SensorTest {};

TEST_F(AutoExposureTest, FailedWriteFailsThePassWithTheValuesStored) {
    CameraContext* ctx = open(model_of(0x130));
    ASSERT_NE(ctx, nullptr);
    ctx->flags.store(ctx->flags.load() | LIBRARY_AE_ON);
    ctx->exposure.exposure.store(100);
    ctx->frame_count.store(3);
    camera().fail_requests(0xA6, 2);
    set_error(0);
    EXPECT_FALSE(pipeline_pass(35));
    EXPECT_EQ(last_error_code(), 11);
    EXPECT_EQ(ctx->exposure.exposure.load(), 200);
}

// ---------------------------------------------------------------- switches and settings

TEST_F(AutoExposureTest, StartsOffAndRewindsTheFrameCount) {
    CameraContext* ctx = prepare(model_of(0x030), nullptr);
    ASSERT_NE(ctx, nullptr);
    bool on = true;
    ASSERT_EQ(CameraGetAEC(0, &on), 0);
    EXPECT_FALSE(on);
    on = true;
    ASSERT_EQ(CameraGetAGC(0, &on), 0);
    EXPECT_FALSE(on);

    ctx->frame_count.store(10);
    ASSERT_EQ(CameraSetAEC(0, true), 0);
    EXPECT_EQ(ctx->frame_count.load(), 4);
    EXPECT_TRUE(camera().requests().empty()) << "no loop of its own to switch";
    ASSERT_EQ(CameraGetAEC(0, &on), 0);
    EXPECT_TRUE(on);
    // The next acting pass is at count 8, the fourth frame after the rewind.
    ctx->flags.store(ctx->flags.load() | FLAG_LIBRARY_AE);
    ctx->exposure.exposure.store(100);
    for (int frame = 5; frame <= 7; ++frame) EXPECT_TRUE(pipeline_pass(35));
    EXPECT_EQ(ctx->exposure.exposure.load(), 100);
    EXPECT_TRUE(pipeline_pass(35));
    EXPECT_EQ(ctx->exposure.exposure.load(), 200);

    ctx->frame_count.store(21);
    camera().clear_requests();
    ASSERT_EQ(CameraSetAGC(0, true), 0);
    EXPECT_EQ(ctx->frame_count.load(), 7);
    EXPECT_EQ(logged(camera()), std::vector<Req>{W(0xAF, 0)});  // the 0x030 family only
    ASSERT_EQ(CameraGetAGC(0, &on), 0);
    EXPECT_TRUE(on);

    on = true;
    EXPECT_EQ(CameraGetAEC(1, &on), 1);
    EXPECT_FALSE(on);
}

struct LoopCase {
    const char* name;
    int sensor;
    const char* options;
    uint16_t flags;
    unsigned isp0;
    bool on;
    std::vector<Req> requests;
    bool library_ae_after;
};
void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const std::vector<LoopCase> LOOP_CASES = {
    {"on", 0xC30, "", 0, 261, true, {IR(0), IW(25, 1)}, false},
    {"on_50hz", 0xC3B, "", FLAG_ANTI_FLICKER_50HZ, 260, true, {IR(0), IW(25, 0x11)}, false},
    {"on_60hz", 0xC80, "", FLAG_ANTI_FLICKER_60HZ, 261, true, {IR(0), IW(25, 0x21)}, false},
    {"off", 0xC50, "", 0, 261, false, {IR(0), IW(25, 0)}, true},
    {"off_50hz", 0xC30, "", FLAG_ANTI_FLICKER_50HZ, 261, false, {IR(0), IW(25, 0x10)}, true},
    {"old_firmware_untouched", 0xC30, "", 0, 259, false, {IR(0)}, false},
    {"by_capability", 0x620, ",caps=0x0007", 0, 261, false, {IR(0), IW(25, 0)}, true},
    {"without_capability", 0x620, ",caps=0x0005", 0, 261, false, {}, false},
};
// clang-format on

class LoopRows : public SensorTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopRows, InCameraLoopThroughIspRegisters) {
    const LoopCase& c = GetParam();
    CameraContext* ctx = open(model_of(c.sensor, true) + c.options);
    ASSERT_NE(ctx, nullptr);
    camera().set_isp_register(0, uint16_t(c.isp0));
    ctx->flags.store(uint16_t((ctx->flags.load() & ~(FLAG_LIBRARY_AE | FLAG_AEC)) | c.flags));
    camera().clear_requests();
    EXPECT_EQ(CameraSetAEC(0, c.on), 0);
    EXPECT_EQ(logged(camera()), c.requests);
    EXPECT_EQ((ctx->flags.load() & FLAG_LIBRARY_AE) != 0, c.library_ae_after);
    EXPECT_EQ((ctx->flags.load() & FLAG_AEC) != 0, c.on);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopRows, ::testing::ValuesIn(LOOP_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether the camera's own loop needs switching is unknown: the loop is left alone and the
// switch fails with 10 (the library's switch is stored all the same).
TEST_F(AutoExposureTest, UnreadableVersionLeavesTheLoopAloneAndFails) {
    CameraContext* ctx = prepare(model_of(0xC30, true), nullptr);
    ASSERT_NE(ctx, nullptr);
    ctx->flags.store(ctx->flags.load() | FLAG_LIBRARY_AE);
    camera().fail_requests(0xB7, 2);
    EXPECT_EQ(CameraSetAEC(0, true), 1);
    EXPECT_EQ(last_error_code(), VEXACAP_ERROR_READ);
    EXPECT_EQ(logged(camera()), (std::vector<Req>{IR(0), IR(0)}));
    EXPECT_TRUE(ctx->flags.load() & FLAG_LIBRARY_AE);
    EXPECT_TRUE(ctx->flags.load() & FLAG_AEC);
}

// The camera's own loop does not take its switch or its target: each setter fails with 11, the
// setting stored all the same; once the camera takes them again they succeed.
TEST_F(AutoExposureTest, CameraLoopSettersFailWhenTheWriteFails) {
    CameraContext* ctx = prepare(model_of(0xC30, true), nullptr);
    ASSERT_NE(ctx, nullptr);
    camera().set_isp_register(0, 261);
    camera().fail_requests(0xB6, 2);
    EXPECT_EQ(CameraSetAEC(0, true), 1);
    EXPECT_EQ(last_error_code(), VEXACAP_ERROR_WRITE);
    EXPECT_TRUE(ctx->flags.load() & FLAG_AEC);
    camera().fail_requests(0xB6, 2);
    EXPECT_EQ(CameraSetAETarget(0, 60), 1);
    EXPECT_EQ(last_error_code(), VEXACAP_ERROR_WRITE);
    EXPECT_EQ(ctx->ae.ae_target.load(), 60);
    EXPECT_EQ(CameraSetAEC(0, false), 0);
    EXPECT_EQ(CameraSetAETarget(0, 50), 0);
}

// The gain register the 0x030 family clears with the automatic gain switch.
TEST_F(AutoExposureTest, GainSwitchFailsWhenItsRegisterWriteFails) {
    CameraContext* ctx = prepare(model_of(0x030), nullptr);
    ASSERT_NE(ctx, nullptr);
    camera().fail_requests(0xA6, 2);
    EXPECT_EQ(CameraSetAGC(0, true), 1);
    EXPECT_EQ(last_error_code(), VEXACAP_ERROR_WRITE);
    EXPECT_TRUE(ctx->flags.load() & FLAG_AGC);
    EXPECT_EQ(CameraSetAGC(0, false), 0);
}

TEST_F(AutoExposureTest, TargetMeanAndAntiFlicker) {
    CameraContext* ctx = prepare(model_of(0xC30, true), nullptr);
    ASSERT_NE(ctx, nullptr);
    int value = -1;
    ASSERT_EQ(CameraGetAETarget(0, &value), 0);
    EXPECT_EQ(value, 70);
    EXPECT_EQ(CameraSetAETarget(0, 256), 1);
    EXPECT_EQ(last_error_code(), 2);
    EXPECT_EQ(CameraSetAETarget(0, -1), 1);
    EXPECT_EQ(CameraSetAETarget(1, 60), 1);
    EXPECT_EQ(last_error_code(), 3);
    EXPECT_TRUE(camera().requests().empty());
    ASSERT_EQ(CameraSetAETarget(0, 60), 0);
    EXPECT_EQ(logged(camera()), std::vector<Req>{IW(26, 960)});  // the camera's own loop gets it
    ASSERT_EQ(CameraGetAETarget(0, &value), 0);
    EXPECT_EQ(value, 60);
    ASSERT_EQ(CameraSetAETarget(0, 255), 0);

    ctx->ae.frame_mean.store(42);
    ASSERT_EQ(CameraGetAvg(0, &value), 0);
    EXPECT_EQ(value, 42);
    ctx->ae.frame_mean.store(-3);
    ASSERT_EQ(CameraGetAvg(0, &value), 0);
    EXPECT_EQ(value, 0);

    // Target and mean count from the black level; a later black level leaves the stored sum.
    ASSERT_EQ(CameraSetBlackLevel(0, 10), 0);
    camera().clear_requests();
    ASSERT_EQ(CameraSetAETarget(0, 60), 0);
    EXPECT_EQ(ctx->ae.ae_target.load(), 70);
    EXPECT_EQ(logged(camera()), std::vector<Req>{IW(26, 70 * 16)});
    ASSERT_EQ(CameraGetAETarget(0, &value), 0);
    EXPECT_EQ(value, 60);
    ctx->ae.frame_mean.store(8);
    ASSERT_EQ(CameraGetAvg(0, &value), 0);
    EXPECT_EQ(value, 0);
    ctx->ae.frame_mean.store(50);
    ASSERT_EQ(CameraGetAvg(0, &value), 0);
    EXPECT_EQ(value, 40);
    ASSERT_EQ(CameraSetBlackLevel(0, 20), 0);
    ASSERT_EQ(CameraGetAETarget(0, &value), 0);
    EXPECT_EQ(value, 50);

    camera().clear_requests();
    struct {
        int type, reported;
    } types[] = {{1, 1}, {2, 2}, {5, 0}, {1, 1}, {0, 0}};
    for (const auto& t : types) {
        ASSERT_EQ(CameraSetAntiFlicker(0, t.type), 0);
        EXPECT_EQ(get_anti_flicker(0), t.reported);
        value = -1;
        EXPECT_EQ(CameraGetAntiFlicker(0, &value), t.reported ? 0 : 1) << t.type;
        EXPECT_EQ(value, t.reported ? t.reported : -1) << "untouched while off";
    }
    EXPECT_EQ((ctx->flags.load() & (FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ)), 0);
    EXPECT_TRUE(camera().requests().empty()) << "anti-flicker sends nothing";
}

// ---------------------------------------------------------------- the loop over streamed frames

struct ConvergenceCase {
    const char* name;
    int start_exposure;  // lines
    int anti_flicker;    // 0 off, 1 50 Hz
};
void PrintTo(const ConvergenceCase& c, std::ostream* os) {
    *os << c.name;
}

class Convergence : public SensorTest, public ::testing::WithParamInterface<ConvergenceCase> {};

// The emulated 0x130 camera's picture follows its exposure and gain registers. Colour frames
// queried through the image pipeline run the control pass; AEC and AGC bring a camera started
// far too dark or far too bright to the target within the tolerance and keep it there. The
// trajectory is printed.
TEST_P(Convergence, ReachesTheTargetMean) {
    const ConvergenceCase& c = GetParam();
    CameraContext* ctx = open(model_of(0x130) + ",fps=0");
    ASSERT_NE(ctx, nullptr);
    // The timing model gives the flicker period (150 lines at 50 Hz) as a parameter load would.
    ASSERT_EQ(CameraSetHighspeed(0, false), 0);
    ASSERT_EQ(ctx->exposure.flicker_step.load(), 150);
    ASSERT_EQ(CameraSetAntiFlicker(0, c.anti_flicker), 0);
    ASSERT_EQ(CameraSetExposure(0, c.start_exposure), 0);
    ASSERT_EQ(CameraSetGain(0, 16), 0);
    // A stored parameter group with the library's exposure control allowed (flags bit 0x2000).
    ctx->flags.store(ctx->flags.load() | FLAG_LIBRARY_AE);
    ASSERT_EQ(CameraSetAEC(0, true), 0);
    ASSERT_EQ(CameraSetAGC(0, true), 0);
    ASSERT_EQ(CameraClearHostBuffer(0), 0);

    int size = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_COLOR), 0);
    std::vector<unsigned char> picture(size_t(size), 0);
    const int target = 70, tolerance = c.anti_flicker ? 30 : 5;
    constexpr int FRAME_LIMIT = 400, SETTLED = 12;
    int settled = 0, frames = 0;
    printf("%s: frame, its mean, exposure and gain after the pass\n", c.name);
    for (; frames < FRAME_LIMIT && settled < SETTLED; ++frames) {
        const int exposure = get_exposure(0), gain = get_gain(0);
        ASSERT_EQ(CameraQueryImage(0, picture.data(), &size, VEXACAP_FORMAT_COLOR), 0)
            << "frame " << frames;
        int mean = -1;
        ASSERT_EQ(CameraGetAvg(0, &mean), 0);
        if (frames == 0 || get_exposure(0) != exposure || get_gain(0) != gain)
            printf("  %3d %3d %5d %3d\n", frames, mean, get_exposure(0), get_gain(0));
        settled = std::abs(mean - target) <= tolerance ? settled + 1 : 0;
    }
    printf("  settled after %d frames at exposure %d, gain %d\n", frames, get_exposure(0),
           get_gain(0));
    EXPECT_EQ(settled, SETTLED) << "not at the target within " << FRAME_LIMIT << " frames";
    if (c.anti_flicker) {
        EXPECT_EQ(get_exposure(0) % 150, 0) << "whole flicker periods";
    }
}

// A camera with its own exposure loop gets the switch and the target; the library's pass then
// leaves the exposure alone while the camera's loop brings the picture to the target.
TEST_F(AutoExposureTest, CameraLoopReachesTheTarget) {
    CameraContext* ctx = open(model_of(0xC30, true) + ",fps=0");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(CameraSetExposure(0, 2), 0);  // far too dark for the library's exposure
    ASSERT_EQ(CameraSetAETarget(0, 90), 0);
    ASSERT_EQ(CameraSetAEC(0, true), 0);
    EXPECT_FALSE(ctx->flags.load() & FLAG_LIBRARY_AE);
    int size = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_COLOR), 0);
    std::vector<unsigned char> picture(static_cast<size_t>(size));
    int mean = -1, frames = 0;
    for (; frames < 100 && std::abs(mean - 90) > 5; ++frames) {
        ASSERT_EQ(CameraQueryImage(0, picture.data(), &size, VEXACAP_FORMAT_COLOR), 0);
        ASSERT_EQ(CameraGetAvg(0, &mean), 0);
    }
    EXPECT_LE(std::abs(mean - 90), 5) << "after " << frames << " frames";
    EXPECT_EQ(get_exposure(0), 2) << "the library's pass wrote no exposure";
}

INSTANTIATE_TEST_SUITE_P(Frames, Convergence,
                         ::testing::Values(ConvergenceCase{"too_dark", 1, 0},
                                           ConvergenceCase{"too_bright", 4000, 0},
                                           ConvergenceCase{"too_dark_anti_flicker", 1, 1},
                                           ConvergenceCase{"too_bright_anti_flicker", 4000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
