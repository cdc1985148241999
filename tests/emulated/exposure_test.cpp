// Exposure and frame timing against emulated cameras: the register requests of every row of the
// exposure, frame-length, extra-width and frame-delay tables, the timing model's unit and
// flicker step per sensor, high-speed readout and the frame-rate limit.
#include <gtest/gtest.h>

#include <cmath>

#include "core/areas/exposure.h"
#include "sensor_requests.h"

namespace {

using namespace sensor_test;

// ---------------------------------------------------------------- set_exposure

struct ExposureCase {
    // Prints in failures and becomes part of the test name, so it must be unique in the table and
    // made of letters, digits and underscores.
    const char* name;
    int sensor;
    bool second_line;
    // Runs through prepare() ahead of the call under test, and the expected requests begin after
    // it. Null when the row needs no special state.
    Preparation setup;
    int e;
    // Compared exactly, retries included: a transfer that fails on both attempts appears twice,
    // and where the sequence goes on, the later ones are listed too. Example s0x180: 1536 + 116 =
    // 1652 is the shortest frame, so exposure 1651 leaves 0x0340 at 1652, while 1652 needs 1652 +
    // 116 = 1768.
    std::vector<Req> requests;  // everything the camera sees, in order
    bool ok;
    int code;  // last error after the call; 0: none
};
// Lets GoogleTest print the row's name instead of its raw bytes. It is found through the
// argument's type, so it has to stay in the type's namespace.
void PrintTo(const ExposureCase& c, std::ostream* os) {
    *os << c.name;
}

// The exposure of 0x300 starts by reading register 0x1E. With this value the call ends after the
// read, writes no exposure and reports 8.
void triggered_0x300(vexasim::Camera& cam, CameraContext&) {
    cam.set_sensor_register(0x1E, 0x4106);
}
// Readout mode 3 makes 0xA30 and 0xB1B write 0xC8 after the exposure as well, 5040 for an exposure
// of 5000. 0xB20 stays with its one write.
void line_mode(vexasim::Camera&, CameraContext& ctx) {
    ctx.readout.readout_mode.store(3);
    ctx.exposure.frame_delay.store(7);
}
// Snap mode 2 lowers the ceiling of 0x3130 and 0x313B. The value is packed as 0x3E01 x 16 plus the
// high nibble of 0x3E02: 600 arrives as 32 x 16 + 8 = 520 here, while 5000 arrives as 255 x 16 +
// 15 = 4095 in the continuous row.
void snap_triggered(vexasim::Camera&, CameraContext& ctx) {
    ctx.trigger.snap_mode.store(2);
}
// ASSERT needs a void function, and when it fails it leaves this helper, not the test that called
// it.
void limit_at_10fps(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetFrameRate(0, true, 10.0), 0);
}
// With this flag the gap between exposure and frame is written to 0x0B and 0x0C: 8000 - 7000 + 1 =
// 1001, low byte 233 and high byte 3. Without it both registers get 0.
void limit_global_reset_off(vexasim::Camera& cam, CameraContext& ctx) {
    limit_at_10fps(cam, ctx);
    ctx.flags.store(ctx.flags.load() | FLAG_GLOBAL_RESET_OFF);
}
// The rate is passed but does not shape the frame while the limit is off; the frame length then
// starts from the sensor's own base, 3500 for 0x910.
void limit_off(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetFrameRate(0, false, 10.0), 0);
}
void limit_off_delay_20(vexasim::Camera& cam, CameraContext& ctx) {
    limit_off(cam, ctx);
    ctx.exposure.frame_delay.store(20);
}
void limit_at_004fps(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetFrameRate(0, true, 0.04), 0);
}
// The failures are armed last, because a transfer made by limit_off() could use them up. Register
// 21 holds a value other than the base 1128, so that the row can show which of the two was used.
void base_unreadable(vexasim::Camera& cam, CameraContext& ctx) {
    limit_off(cam, ctx);
    cam.set_isp_register(21, 2000);
    cam.fail_requests(0xB7, 2);  // the read and its retry
}
// Two failures cover a write and its retry, so one register fails and the writes after it go
// through. The rows use this to show that a sequence is carried on after a failure.
void sensor_writes_stall(vexasim::Camera& cam, CameraContext&) {
    cam.fail_requests(0xA6, 2);
}
void line_mode_writes_stall(vexasim::Camera& cam, CameraContext& ctx) {
    line_mode(cam, ctx);
    cam.fail_requests(0xA6, 2);
}
void isp_writes_stall(vexasim::Camera& cam, CameraContext&) {
    cam.fail_requests(0xB6, 2);
}
// Unlike a failed write, a failed read ends the 0x300 call at once with code 10: without the
// status, no exposure is written.
void sensor_reads_stall(vexasim::Camera& cam, CameraContext&) {
    cam.fail_requests(0xA7, 2);
}

// The 0x400 group write; an x86-64 build puts the exposure itself into the frame length.
std::vector<Req> group_write_0x400(int v, int length, bool with_0x36ea) {
    // The exposure is split over three registers: 64000 is 0xFA00, giving 0x0F, 0xA0 and 0. The
    // frame length goes out in two bytes: 64003 is 0xFA03, giving 0xFA and 0x03. The reads at the
    // end fetch the line length for the timing model.
    std::vector<Req> r = {
        W(0x3800, 0),    W(0x3E00, v >> 12), W(0x3E01, (v >> 4) & 0xFF), W(0x3E02, (v & 0xF) << 4),
        W(0x3800, 0x10), W(0x3800, 0x60),    W(0x3230, length >> 8),     W(0x3231, length & 0xFF),
        R(0x320C),       R(0x320D)};
    if (with_0x36ea) r.push_back(R(0x36EA));
    return r;
}
std::vector<Req> sequence_0x410(int v) {
    // The x86-64 build sends the 0x410 family through the group write. The other branch puts the
    // same v into exposure and frame length, so a caller passes the value already adjusted: 1003
    // for an exposure of 1000, but 64000 at the ceiling.
    if (X86_64) return group_write_0x400(v, v, true);
    return {W(0x3812, 0),
            W(0x3E00, v >> 12),
            W(0x3E01, (v >> 4) & 0xFF),
            W(0x3E02, (v & 0xF) << 4),
            W(0x3230, v >> 8),
            W(0x3231, v & 0xFF),
            W(0x3812, 0x30),
            R(0x320C),
            R(0x320D),
            R(0x36EA)};
}

// Microseconds into ISP registers 10/11; an x86-64 build writes `x86_us` instead (30 and
// 40 µs become 20, 50 to 70 µs become 80).
std::vector<Req> c30_exposure(int e, int x86_us) {
    // Ten microseconds per unit, low word first. The rows stay far below 65536 µs, so register 11
    // gets 0; row s0x710_above_16_bits has 70000 = 65536 + 4464 and puts 1 there.
    return {IW(10, X86_64 ? x86_us : 10 * e), IW(11, 0)};
}

// clang-format off
const std::vector<ExposureCase> EXPOSURE_CASES = {
    {"s0x300", 0x300, false, nullptr, 100, {R(0x1E), W(0x09, 100)}, true, 0},
    {"s0x300_triggered", 0x300, false, triggered_0x300, 100, {R(0x1E)}, false, 8},
    {"s0x300_status_unreadable", 0x300, false, sensor_reads_stall, 100, {R(0x1E), R(0x1E)}, false, 10},
    {"s0x130", 0x130, false, nullptr, 300, {W(0x09, 300)}, true, 0},
    {"s0x50B_write_stalls", 0x50B, false, sensor_writes_stall, 300, {W(0x09, 300), W(0x09, 300)}, false, 11},
    {"s0x030", 0x030, false, nullptr, 300, {W(0x0B, 301)}, true, 0},
    {"s0x120", 0x120, false, nullptr, 400, {W(0x3012, 400)}, true, 0},
    {"s0xE00", 0xE00, false, nullptr, 400, {W(0x3012, 400)}, true, 0},
    // Height 1536: the frame stays 116 lines longer than the exposure.
    {"s0x180_short", 0x180, true, nullptr, 1651, {W(0x3012, 1651), W(0x0340, 1652)}, true, 0},
    {"s0x180_long", 0x180, true, nullptr, 1652, {W(0x3012, 1652), W(0x0340, 1768)}, true, 0},
    {"s0xE60", 0xE60, false, nullptr, 250, {W(0x0E, 250)}, true, 0},
    {"s0xA30", 0xA30, true, nullptr, 5000, {W(0xC9, 5000)}, true, 0},
    {"s0xA30_line_mode", 0xA30, true, line_mode, 5000, {W(0xC9, 5000), W(0xC8, 5040)}, true, 0},
    {"s0xB1B_line_mode_write_stalls", 0xB1B, true, line_mode_writes_stall, 5000,
     {W(0xC9, 5000), W(0xC9, 5000), W(0xC8, 5040)}, false, 11},
    {"s0xB20_line_mode", 0xB20, true, line_mode, 5000, {W(0xC9, 5000)}, true, 0},
    {"s0x620", 0x620, true, nullptr, 500, {IW(10, 5000), IW(11, 0)}, true, 0},
    {"s0x710_above_16_bits", 0x710, true, nullptr, 7000, {IW(10, 70000 & 0xFFFF), IW(11, 1)}, true, 0},
    {"s0x60B_isp_stalls", 0x60B, true, isp_writes_stall, 500, {IW(10, 5000), IW(10, 5000), IW(11, 0)}, false, 11},
    {"s0xC30_3", 0xC30, true, nullptr, 3, c30_exposure(3, 20), true, 0},
    {"s0xC3B_4", 0xC3B, true, nullptr, 4, c30_exposure(4, 20), true, 0},
    {"s0xC80_5", 0xC80, true, nullptr, 5, c30_exposure(5, 80), true, 0},
    {"s0xC8B_6", 0xC8B, true, nullptr, 6, c30_exposure(6, 80), true, 0},
    {"s0xC5B_7", 0xC5B, true, nullptr, 7, c30_exposure(7, 80), true, 0},
    {"s0xC50_9", 0xC50, true, nullptr, 9, c30_exposure(9, 90), true, 0},
    // Frame-timer families: L = 80000 / 10 fps = 8000, g = L - e + 1 = 1001, ISP 10/11 := e - 1.
    {"s0x920_global_reset_on", 0x920, true, limit_at_10fps, 7000,
     {IR(21), IW(20, 8000), IW(30, 0), W(0x0B, 0), W(0x0C, 0), IW(10, 6999), IW(11, 0)}, true, 0},
    {"s0x92B_global_reset_off", 0x92B, true, limit_global_reset_off, 7000,
     {IR(21), IW(20, 8000), IW(30, 0), W(0x0B, 1001 & 0xFF), W(0x0C, 1001 >> 8), IW(10, 6999), IW(11, 0)},
     true, 0},
    // Limit off: L = 3500; g = 7 is raised to 8 and L to e + 11.
    {"s0x910_gap_raised", 0x910, true, limit_off, 3490, {IW(20, 3501), IW(30, 0), W(0x0B, 8), W(0x0C, 0)}, true, 0},
    {"s0x91B_gap", 0x91B, true, limit_off, 3000, {IW(20, 3500), IW(30, 0), W(0x0B, 497 & 0xFF), W(0x0C, 1)}, true, 0},
    // 0.04 fps is raised to 0.1: L = trunc(128571.06 / 0.1) = 1285710 = 19 x 65536 + 40526.
    {"s0x860_slowest", 0x860, true, limit_at_004fps, 1000,
     {IR(21), IW(20, 40526), IW(30, 19), W(0x3007, 1), W(0x3034, 0x66), W(0x3035, 0x9A),
      W(0x3036, 0x13), W(0x3007, 0)},
     true, 0},
    {"s0x86B_exposure_longer_than_frame", 0x86B, true, limit_off, 3000,
     {IR(21), IW(20, 3000), IW(30, 0), W(0x3007, 1), W(0x3034, 0), W(0x3035, 0), W(0x3036, 0), W(0x3007, 0)},
     true, 0},
    // L = 1128 + 20; g = L - e - 1 = 647.
    {"s0x3200_delay", 0x3200, true, limit_off_delay_20, 500,
     {IR(21), IW(20, 1148), IW(30, 0), W(0x3020, 647 & 0xFF), W(0x3021, 647 >> 8)}, true, 0},
    // ISP 21 unreadable: the frame is still programmed from the base 1128 (g = 1128 - 1200 - 1
    // <= 1 gives L = e + 2, g = 1), and the failed read fails the call.
    {"s0x320B_base_unreadable", 0x320B, true, base_unreadable, 1200,
     {IR(21), IR(21), IW(20, 1202), IW(30, 0), W(0x3020, 1), W(0x3021, 0)}, false, 10},
    {"s0x3130_continuous", 0x3130, true, nullptr, 5000, {W(0x3E01, 255), W(0x3E02, 0xF0)}, true, 0},
    {"s0x313B_triggered", 0x313B, true, snap_triggered, 600, {W(0x3E01, 32), W(0x3E02, 0x80)}, true, 0},
    {"s0x3130_first_write_stalls", 0x3130, true, sensor_writes_stall, 100,
     {W(0x3E01, 6), W(0x3E01, 6), W(0x3E02, 0x40)}, false, 11},
    {"s0x400_limited", 0x400, true, nullptr, 70000, group_write_0x400(64000, X86_64 ? 64000 : 64003, false), true, 0},
    {"s0x40B", 0x40B, true, nullptr, 1000, group_write_0x400(1000, X86_64 ? 1000 : 1003, false), true, 0},
    {"s0x410_limited", 0x410, true, nullptr, 70000, sequence_0x410(64000), true, 0},
    {"s0x41B", 0x41B, true, nullptr, 1000, sequence_0x410(X86_64 ? 1000 : 1003), true, 0},
    {"s0xDC0_one", 0xDC0, true, nullptr, 1, {W(0x0E, 0), W(0x0F, 2), W(0x1E, 3250 >> 8), W(0x1F, 3250 & 0xFF)}, true, 0},
    {"s0xDCB_long", 0xDCB, true, nullptr, 5000, {W(0x0E, 0x13), W(0x0F, 0x88), W(0x1E, 0x13), W(0x1F, 0x8C)}, true, 0},
    // The frame length stops at the register's 0xFFFF instead of wrapping to 3 lines.
    {"s0xDC0_limited", 0xDC0, true, nullptr, 70000, {W(0x0E, 0xFF), W(0x0F, 0xFF), W(0x1E, 0xFF), W(0x1F, 0xFF)}, true, 0},
    {"s0x720_no_row", 0x720, true, nullptr, 1234, {}, true, 0},
};
// clang-format on

class ExposureRows : public SensorTest, public ::testing::WithParamInterface<ExposureCase> {};

// Takes one row from a prepared camera through set_exposure() to the camera's log. Row s0xDC0_one:
// 1 is raised to 2 in 0x0E/0x0F, 3250 goes to 0x1E/0x1F, and get_exposure() still returns 1.
TEST_P(ExposureRows, WritesTheSensorAndStoresTheValue) {
    const ExposureCase& c = GetParam();
    CameraContext* ctx = prepare(model_of(c.sensor, c.second_line), c.setup);
    ASSERT_NE(ctx, nullptr);
    // Opening and setup may leave a code behind; clearing it makes a 0 afterwards mean that the
    // call set none.
    set_error(0);
    EXPECT_EQ(set_exposure(0, c.e), c.ok);
    EXPECT_EQ(logged(camera()), c.requests);
    EXPECT_EQ(last_error_code(), c.code);
    EXPECT_EQ(get_exposure(0), c.e);  // stored also when refused or limited
}

INSTANTIATE_TEST_SUITE_P(Table, ExposureRows, ::testing::ValuesIn(EXPOSURE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With the first sensor write stalled every family fails with 11, whichever of its writes it
// was; the exposure is stored all the same.
struct StallCase {
    const char* name;
    int sensor;
};
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class ExposureStalls : public SensorTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(ExposureStalls, AFailedWriteFailsTheCall) {
    const StallCase& c = GetParam();
    ASSERT_NE(open(model_of(c.sensor, true)), nullptr);
    // Armed after open(), because opening applies the stored exposure and its writes would use up
    // the two failures.
    camera().fail_requests(0xA6, 2);
    set_error(0);
    EXPECT_FALSE(set_exposure(0, 1000));
    EXPECT_EQ(last_error_code(), 11);
    EXPECT_EQ(get_exposure(0), 1000);
}

// Sensors whose exposure goes through ISP registers alone, such as 0x620, are not listed: a
// stalled 0xA6 would not reach them. Their failure is row s0x60B_isp_stalls.
INSTANTIATE_TEST_SUITE_P(Table, ExposureStalls,
                         ::testing::Values(StallCase{"s0x030", 0x030}, StallCase{"s0x120", 0x120},
                                           StallCase{"s0x180", 0x180}, StallCase{"s0xE70", 0xE70},
                                           StallCase{"s0xB20", 0xB20}, StallCase{"s0xA30", 0xA30},
                                           StallCase{"s0x860", 0x860}, StallCase{"s0x3200", 0x3200},
                                           StallCase{"s0x910", 0x910}, StallCase{"s0x920", 0x920},
                                           StallCase{"s0x3130", 0x3130}, StallCase{"s0x400", 0x400},
                                           StallCase{"s0x410", 0x410}, StallCase{"s0xDC0", 0xDC0}),
                         [](const auto& info) { return std::string(info.param.name); });

class Exposure : public SensorTest {};

TEST_F(Exposure, RefusedValuesAndSlotsChangeNothing) {
    ASSERT_NE(open(model_of(0x130)), nullptr);
    ASSERT_EQ(CameraSetExposure(0, 200), 0);
    // From here the log covers the refused calls and the getter, and its emptiness at the end
    // shows that neither reaches the camera.
    camera().clear_requests();
    struct {
        // Code 2 is an exposure below 1, code 1 an index outside the range, code 3 a legal slot
        // without an open camera.
        int index, e, code;
    } refused[] = {{0, 0, 2}, {0, -5, 2}, {256, 100, 1}, {-1, 100, 1}, {1, 100, 3}};
    for (const auto& r : refused) {
        EXPECT_EQ(CameraSetExposure(r.index, r.e), 1) << r.index << " " << r.e;
        EXPECT_EQ(last_error_code(), r.code) << r.index << " " << r.e;
    }
    int e = 0;
    EXPECT_EQ(CameraGetExposure(0, &e), 0);
    EXPECT_EQ(e, 200);
    EXPECT_TRUE(camera().requests().empty());
    // A failed getter leaves the caller's variable as it was.
    e = -7;
    EXPECT_EQ(CameraGetExposure(1, &e), 1);
    EXPECT_EQ(e, -7);
}

TEST_F(Exposure, FrameRateBelowATenthIsStoredBackAsATenth) {
    ASSERT_NE(open(model_of(0x860, true)), nullptr);
    ASSERT_EQ(CameraSetFrameRate(0, true, 0.04), 0);
    bool enabled = false;
    double fps = 0;
    ASSERT_EQ(CameraGetFrameRate(0, &enabled, &fps), 0);
    EXPECT_TRUE(enabled);
    EXPECT_DOUBLE_EQ(fps, 0.04);  // not validated when set
    // For this sensor the exposure derives the frame length from the rate; that step raises 0.04
    // to 0.1 and stores the raised value, which the next getter returns.
    ASSERT_EQ(CameraSetExposure(0, 1000), 0);
    ASSERT_EQ(CameraGetFrameRate(0, &enabled, &fps), 0);
    EXPECT_DOUBLE_EQ(fps, 0.1);
}

TEST_F(Exposure, TimeIsExposureTimesUnit) {
    ASSERT_NE(open(model_of(0x620, true)), nullptr);
    double unit = 0, time = 0;
    ASSERT_EQ(CameraGetExposureUnit(0, &unit), 0);
    EXPECT_DOUBLE_EQ(unit, 0.01);  // opening applied the stored exposure: the model ran
    ASSERT_EQ(CameraSetHighspeed(0, false), 0);
    ASSERT_EQ(CameraSetExposure(0, 250), 0);
    ASSERT_EQ(CameraGetExposureUnit(0, &unit), 0);
    ASSERT_EQ(CameraGetExposureTime(0, &time), 0);
    EXPECT_DOUBLE_EQ(unit, 0.01);
    EXPECT_DOUBLE_EQ(time, 2.5);
    EXPECT_EQ(CameraGetExposureTime(1, &time), 1);
    EXPECT_EQ(last_error_code(), 3);
}

// A virtual camera has no device: the frame settings fail with 4; the exposure is stored, and
// fails with 4 where the sensor would have been written (a sensor without exposure row has
// nothing to write).
TEST_F(Exposure, VirtualCameraStoresTheExposureAndRefusesTheFrameSettings) {
    struct {
        int product_id;
        bool exposure_ok;
    } cameras[] = {{0x0130, false}, {0x3620, false}, {0x3720, true}};
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.product_id);
        ASSERT_EQ(CameraInitVirtual(0, c.product_id, nullptr), 0);
        set_error(0);
        EXPECT_EQ(CameraSetExposure(0, 300), c.exposure_ok ? 0 : 1);
        EXPECT_EQ(last_error_code(), c.exposure_ok ? 0 : 4);
        EXPECT_EQ(get_exposure(0), 300);
        // -1 and true are markers: the failing CameraGetDelay() must leave the first alone, while
        // CameraGetHighspeed() succeeds and must replace the second.
        int value = -1;
        bool on = true;
        EXPECT_EQ(CameraSetDelay(0, 5), 1);
        EXPECT_EQ(CameraGetDelay(0, &value), 1);
        EXPECT_EQ(CameraSetHighspeed(0, true), 1);
        EXPECT_EQ(CameraSetFrameRate(0, true, 5), 1);
        EXPECT_EQ(last_error_code(), 4);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(CameraGetHighspeed(0, &on), 0);
        EXPECT_FALSE(on);
        CameraFree(0);
    }
}

// ---------------------------------------------------------------- timing model

struct TimingCase {
    const char* name;
    int sensor;
    bool second_line;
    const char* options;  // appended to the camera description
    Preparation setup;
    // Return value of set_exposure_width(): the line length beyond the image width. It can be
    // negative: with a line of 0, 0x120 gives 0 - 1280.
    int extra_width;
    double unit;  // ms per exposure unit after the model ran
    // Exposure units in one flicker period, rounded down: for s0x120_second_line 10 ms / (1650 /
    // 90000) = 545.45 gives 545, for s0x130_60hz 8.333 ms / 0.066625 = 125.08 gives 125. Some
    // families differ: 0x3200 gives 677, half of 1354.
    int step;     // flicker_step
};
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets the flag alone, without the camera request of CameraSetHighspeed(). On the first line of
// 0x120 the model then divides by 48000, not 24000, and the step doubles from 145 to 290.
void high_speed(vexasim::Camera&, CameraContext& ctx) {
    ctx.flags.store(ctx.flags.load() | FLAG_HIGHSPEED);
}
// Shortens the period from 10 ms to 8.333 ms: the step of 677 for 0x3200 becomes 564 for 0x320B,
// and the unit stays the same.
void mains_60hz(vexasim::Camera&, CameraContext& ctx) {
    ctx.flags.store(ctx.flags.load() | FLAG_ANTI_FLICKER_60HZ);
}
// Stored directly, so no frame is programmed. The unit of 0x860, 0x910 and 0x92B depends on the
// exposure: for 0x860 it is (336 + 121 / 5) / 43200 = 0.008338 ms.
void exposure_5(vexasim::Camera&, CameraContext& ctx) {
    ctx.exposure.exposure.store(5);
}
void no_line_length(vexasim::Camera& cam, CameraContext&) {
    cam.set_sensor_register(0x300C, 0);
}
void pll_divider_1(vexasim::Camera& cam, CameraContext&) {
    cam.set_sensor_register(0x36EA, 0x31);
}
// Both failures go to the first line register that is read, so the other one still answers and
// half a value remains.
void line_high_unreadable(vexasim::Camera& cam, CameraContext&) {
    cam.fail_requests(0xA7, 2);
}

constexpr double UNCHANGED = -1;  // unit and step keep the values they had

// Line lengths of the emulated sensors: 0x300C is (width + 370) x 1 or x 2 by family, 0x05 is
// 94, 0xE60's 0x04 low byte 112, 0x320C/D 2200, 0x20/0x21 1600, 0x36EA low nibble 10.
// clang-format off
const std::vector<TimingCase> TIMING_CASES = {
    {"s0x120_second_line", 0x120, true, "", nullptr, 370, 1650.0 / 90000, 545},
    {"s0x12B_first_line", 0x12B, false, "", nullptr, 370, 1650.0 / 24000, 145},
    {"s0x120_first_line_high_speed", 0x120, false, "", high_speed, 370, 1650.0 / 48000, 290},
    {"s0x030_firmware_8320", 0x030, false, "", nullptr, 94, 846.0 / 27000, 319},
    {"s0x030_firmware_48xx", 0x030, false, ",fw=0x4812", nullptr, 94, 846.0 / 48000, 567},
    {"s0x03B_firmware_4606", 0x03B, false, ",fw=0x4606", nullptr, 94, 846.0 / 24000, 283},
    {"s0x030_super_speed", 0x030, true, "", nullptr, 94, 846.0 / 54000, 638},
    {"s0x130_60hz", 0x130, false, "", mains_60hz, 319, 1599.0 / 24000, 125},
    {"s0x300", 0x300, false, "", nullptr, 463, 2511.0 / 24000, 95},
    {"s0xA00_first_line_high_speed", 0xA00, false, "", high_speed, 370, 1650.0 / 42666.7, 258},
    {"s0xA0B_second_line_high_speed", 0xA0B, true, ",speed=high", nullptr, 370, 1650.0 / 40000, 242},
    {"s0xA00_second_line_super_speed", 0xA00, true, "", nullptr, 370, 1650.0 / 80000, 484},
    {"s0xE00_second_line", 0xE00, true, "", nullptr, 4388, 8036.0 / 86000, 107},
    {"s0x500_second_line", 0x500, true, "", nullptr, 894, 3486.0 / 96000, 275},
    {"s0x50B_second_line_high_speed", 0x50B, true, ",speed=high", nullptr, 894, 3486.0 / 48000, 137},
    {"s0xE60_high_speed_usb", 0xE60, false, "", nullptr, 1152, 1792.0 / 28500, 159},
    {"s0xE70_super_speed", 0xE70, true, "", nullptr, 512, 1792.0 / 132000, 736},
    {"s0x180", 0x180, true, "", nullptr, 370, 2418.0 / 180000, 744},
    {"s0x51B", 0x51B, false, "", nullptr, 370, 2930.0 / 200000, 682},
    {"s0x3200", 0x3200, true, "", nullptr, 0, 0.007384960718294052, 677},
    {"s0x320B_60hz", 0x320B, true, "", mains_60hz, 0, 0.007384960718294052, 564},
    {"s0x860", 0x860, true, "", exposure_5, 0, (336 + 121.0 / 5) / 43200, 600},
    {"s0x910", 0x910, true, "", exposure_5, 0, (584 + 119.2 / 5) / 57600, 473},
    {"s0x92B", 0x92B, true, "", exposure_5, 0, (720 + 125.6 / 5) / 57600, 386},
    {"s0x620", 0x620, true, "", nullptr, 0, 0.01, 1000},
    {"s0xC3B_60hz", 0xC3B, true, "", mains_60hz, 0, 0.01, 833},
    {"s0xB20", 0xB20, true, "", nullptr, 0, 0.001, 10000},
    {"s0xA3B_60hz", 0xA3B, true, "", mains_60hz, 0, 0.001, 8333},
    {"s0x3130", 0x3130, true, "", nullptr, 0, 550 * 0.00008, 227},
    // A line length of half a register is no line: the model keeps its values and fails.
    {"s0x3130_register_unreadable", 0x3130, true, "", line_high_unreadable, -1, UNCHANGED, 0},
    {"s0xDC0", 0xDC0, true, "", nullptr, 0, 1600.0 / 96000, 600},
    {"s0x400", 0x400, true, "", nullptr, 0, 2200 / 60750.0, 276},
    {"s0x41B", 0x41B, true, "", nullptr, 0, 2200 / 75000.0, 340},
    // No usable line: the fields keep their values.
    {"s0x120_no_line_length", 0x120, true, "", no_line_length, -1280, UNCHANGED, 0},
    {"s0x410_pll_divider_1", 0x410, true, "", pll_divider_1, 0, UNCHANGED, 0},
    {"s0x720_no_row", 0x720, true, "", nullptr, 0, UNCHANGED, 0},
};
// clang-format on

class TimingRows : public SensorTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingRows, UnitAndFlickerStepFollowTheLine) {
    const TimingCase& c = GetParam();
    CameraContext* ctx = prepare(model_of(c.sensor, c.second_line) + c.options, c.setup);
    ASSERT_NE(ctx, nullptr);
    // Known values beforehand, so that a model that keeps them can be told from one that ran.
    ctx->exposure.exposure_unit.store(0.5);
    ctx->exposure.flicker_step.store(7);
    // Zero for width and height means the current size. The call returns the extra width and
    // updates unit and step as a side effect, so the checks below depend on it.
    EXPECT_EQ(set_exposure_width(0, 0, 0), c.extra_width);
    if (c.unit == UNCHANGED) {
        EXPECT_EQ(get_exposure_unit(0), 0.5);
        EXPECT_EQ(ctx->exposure.flicker_step.load(), 7);
    } else {
        EXPECT_NEAR(get_exposure_unit(0), c.unit, c.unit * 1e-12);
        EXPECT_EQ(ctx->exposure.flicker_step.load(), c.step);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TimingRows, ::testing::ValuesIn(TIMING_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- extra width

struct WidthCase {
    const char* name;
    int sensor;
    bool second_line;
    // Mode 2 is the binned readout of the rows' names. There the height picks the blanking: for
    // 0x300 a height of 768 gives 789 and 769 gives 463, as without binning; for 0x500 and 0x50B
    // the limits are 480 and 960.
    int readout_mode;
    int w, h;  // 0: the current size
    // Where the width counts, line length minus width: 3300 / 2 - 640 = 1010 for 0xA00. 0xE6B
    // ignores the width passed in and subtracts 640, so 320 still gives 1152.
    int extra_width;
};
void PrintTo(const WidthCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const std::vector<WidthCase> WIDTH_CASES = {
    {"s0x030", 0x030, false, 1, 0, 0, 94},
    {"s0x300", 0x300, false, 1, 0, 768, 463},
    {"s0x300_binned_small", 0x300, false, 2, 0, 768, 789},
    {"s0x300_binned_large", 0x300, false, 2, 0, 769, 463},
    {"s0x13B", 0x13B, false, 1, 0, 0, 319},
    {"s0x500", 0x500, false, 1, 0, 480, 894},
    {"s0x500_binned_480", 0x500, false, 2, 0, 480, 2888},
    {"s0x50B_binned_960", 0x50B, false, 2, 0, 960, 1506},
    {"s0x500_binned_961", 0x500, false, 2, 0, 961, 894},
    {"s0xA00_half_line_minus_w", 0xA00, false, 1, 640, 0, 3300 / 2 - 640},
    {"s0x18B_half_line", 0x18B, true, 1, 0, 0, 4836 / 2 - 2048},
    {"s0xE00_line_minus_w", 0xE00, false, 1, 1000, 0, 8036 - 1000},
    {"s0x200_line", 0x200, false, 1, 0, 0, 370},
    {"s0x510_line", 0x510, false, 1, 0, 0, 370},
    {"s0xE6B_ignores_w", 0xE6B, false, 1, 320, 0, 1792 - 640},
    {"s0x3130_none", 0x3130, true, 1, 0, 0, 0},
};
// clang-format on

class WidthRows : public SensorTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthRows, BlankingInPixelClocks) {
    const WidthCase& c = GetParam();
    CameraContext* ctx = prepare(model_of(c.sensor, c.second_line), nullptr);
    ASSERT_NE(ctx, nullptr);
    // Stored after prepare() and straight into the context, so the camera is not reprogrammed and
    // the calculation alone sees the mode.
    ctx->readout.readout_mode.store(uint8_t(c.readout_mode));
    EXPECT_EQ(get_extra_exposure_width(0, c.w, c.h), c.extra_width);
    for (const Req& r : logged(camera())) EXPECT_EQ(r.request, 0xA7) << "the width only reads";
}

INSTANTIATE_TEST_SUITE_P(Table, WidthRows, ::testing::ValuesIn(WIDTH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- frame delay

struct DelayCase {
    const char* name;
    int sensor;
    bool second_line;
    Preparation setup;
    int d;
    std::vector<Req> requests;
    // What the caller reads back, which can differ from the register. The sensors with register
    // 0x06 write 45 plus the delay, up to 745: -5 counts as 0, writes 45 and is stored as 0,
    // whereas 1000 writes 745 and is stored as 1000.
    int stored;  // get_delay afterwards
};
void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.name;
}

// The frame length of 0x410 and 0x41B depends on the region, so these helpers pick one: with delay
// 0 this one gives 2008, the next two 1786.
void roi_2304x1520(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetROI(0, 0, 0, 2304, 1520), 0);
}
void roi_2048x1520(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetROI(0, 0, 0, 2048, 1520), 0);
}
void roi_1024x1280(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetROI(0, 0, 0, 1024, 1280), 0);
}
void resolution_1(vexasim::Camera&, CameraContext&) {
    ASSERT_EQ(CameraSetResolution(0, 1, nullptr, nullptr), 0);
}
// Unlike line_mode() it stores no delay, because the call under test sets it. In mode 3 the delay
// writes nothing on 0xB1B; the exposure writes 0xC8 instead.
void line_mode_only(vexasim::Camera&, CameraContext& ctx) {
    ctx.readout.readout_mode.store(3);
}

// Heights: 0x510 1440, 0x180 1536, 0xA00 720, 0xE00 2736; 0xA30 is 2048 x 1088.
// clang-format off
const std::vector<DelayCase> DELAY_CASES = {
    {"s0x030", 0x030, false, nullptr, 10, {W(0x06, 55)}, 10},
    {"s0x03B_negative", 0x03B, false, nullptr, -5, {W(0x06, 45)}, 0},
    {"s0x300_limited", 0x300, false, nullptr, 1000, {W(0x06, 745)}, 1000},
    {"s0x130", 0x130, false, nullptr, 100, {W(0x06, 145)}, 100},
    {"s0x50B", 0x50B, true, nullptr, 700, {W(0x06, 745)}, 700},
    {"s0x510", 0x510, false, nullptr, 10, {W(0x300A, 1550)}, 10},
    {"s0x180", 0x180, true, nullptr, 10, {W(0x300A, 1662)}, 10},
    {"s0xA0B", 0xA0B, false, nullptr, 10, {W(0x300A, 873)}, 10},
    {"s0xE00", 0xE00, true, nullptr, 10, {W(0x300A, 2892)}, 10},
    {"s0x410_2688x1520", 0x410, true, nullptr, 10, {W(0x320E, 2352 >> 8), W(0x320F, 2352 & 0xFF)}, 10},
    {"s0x410_2304x1520", 0x410, true, roi_2304x1520, 0, {W(0x320E, 2008 >> 8), W(0x320F, 2008 & 0xFF)}, 0},
    {"s0x41B_2048x1520", 0x41B, true, roi_2048x1520, 0, {W(0x320E, 1786 >> 8), W(0x320F, 1786 & 0xFF)}, 0},
    {"s0x410_1024x1280", 0x410, true, roi_1024x1280, 0, {W(0x320E, 1786 >> 8), W(0x320F, 1786 & 0xFF)}, 0},
    {"s0x410_1344x760", 0x410, true, resolution_1, 2, {W(0x320E, 1660 >> 8), W(0x320F, 1660 & 0xFF)}, 2},
    {"s0xE60", 0xE60, false, nullptr, 10, {W(0x04, 0xF07A)}, 10},
    {"s0xE7B", 0xE7B, true, nullptr, 0, {W(0x04, 0xF070)}, 0},
    {"s0x3130", 0x3130, true, nullptr, 10, {W(0x320E, 2), W(0x320F, 0x18)}, 10},
    // P = 2048 x 1088: d + trunc(P x 0.003515625 + 80) = 10 + 7913.
    {"s0xA30", 0xA30, true, nullptr, 10, {W(0xC8, 7923)}, 10},
    {"s0xB1B_line_mode", 0xB1B, true, line_mode_only, 10, {}, 10},
    {"s0x120_none", 0x120, true, nullptr, 10, {}, 10},
    {"s0x920_frame_timer", 0x920, true, nullptr, 10, {}, 10},
};
// clang-format on

class DelayRows : public SensorTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(DelayRows, WritesTheBlanking) {
    const DelayCase& c = GetParam();
    ASSERT_NE(prepare(model_of(c.sensor, c.second_line), c.setup), nullptr);
    EXPECT_EQ(CameraSetDelay(0, c.d), 0);
    // The delay is added to a base that depends on the sensor: 1536 + 116 + 10 = 1662 for 0x180,
    // 720 + 143 + 10 = 873 for 0xA0B.
    EXPECT_EQ(logged(camera()), c.requests);
    int stored = -1;
    EXPECT_EQ(CameraGetDelay(0, &stored), 0);
    EXPECT_EQ(stored, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Table, DelayRows, ::testing::ValuesIn(DELAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- high speed, frame-rate limit

TEST_F(Exposure, HighSpeedSwitchesTheReadoutAndRerunsTheModel) {
    CameraContext* ctx = prepare(model_of(0x120), nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(CameraSetHighspeed(0, true), 0);
    // The switch goes out first; the read of the line length after it belongs to the rerun of the
    // timing model.
    const std::vector<Req> sent = {{0xB2, 0, 1}, R(0x300C)};
    EXPECT_EQ(logged(camera()), sent);
    EXPECT_TRUE(camera().high_speed());
    bool on = false;
    ASSERT_EQ(CameraGetHighspeed(0, &on), 0);
    EXPECT_TRUE(on);
    EXPECT_DOUBLE_EQ(get_exposure_unit(0), 1650.0 / 48000);

    // A refused switch must leave the flag and the unit in agreement with the readout still
    // running, hence the old 1650 / 48000.
    camera().fail_requests(0xB2, 2);
    EXPECT_EQ(CameraSetHighspeed(0, false), 1);
    EXPECT_EQ(last_error_code(), 10);
    ASSERT_EQ(CameraGetHighspeed(0, &on), 0);
    EXPECT_TRUE(on) << "a refused switch leaves the flag";
    EXPECT_DOUBLE_EQ(get_exposure_unit(0), 1650.0 / 48000);

    on = true;
    EXPECT_EQ(CameraGetHighspeed(1, &on), 1);
    EXPECT_FALSE(on) << "the flag getter stores false on failure";
}

// The limit's transfers count: a failed one fails the call with its code. A camera without ISP
// registers has no limit register to read, and a success there leaves no code behind (below).
TEST_F(Exposure, FrameRateLimitReportsItsTransfers) {
    ASSERT_NE(open(model_of(0x620, true)), nullptr);
    struct {
        uint8_t failing;
        bool enable;
        int code;
    } stalls[] = {{0xB7, true, 10}, {0xB6, true, 11}, {0xB6, false, 11}};
    for (const auto& c : stalls) {
        // Two failures use up both attempts. The code tells the direction: 10 for the read of the
        // limit register, 11 for a write.
        camera().fail_requests(c.failing, 2);
        set_error(0);
        EXPECT_EQ(CameraSetFrameRate(0, c.enable, 5), 1) << int(c.failing);
        EXPECT_EQ(last_error_code(), c.code) << int(c.failing);
        camera().fail_requests(c.failing, 0);
    }
}

TEST_F(Exposure, FrameRateLimitWithoutIspRegistersLeavesNoCode) {
    ASSERT_NE(prepare(model_of(0x030), nullptr), nullptr);
    for (bool enable : {true, false}) {
        set_error(0);
        EXPECT_EQ(CameraSetFrameRate(0, enable, 5), 0);
        EXPECT_EQ(last_error_code(), 0) << "no code from a step the camera cannot have";
    }
    // prepare() leaves an empty log, so this covers the two calls above: without ISP registers,
    // neither enabling nor disabling sends a request.
    EXPECT_TRUE(camera().requests().empty());
}

TEST_F(Exposure, FrameRateLimitThroughIspRegisters) {
    struct {
        bool enable;
        double fps;
        // Register 8 before the call. Switching the limit off adds the write to register 1 when
        // this is 1, and leaves it out when it is 0.
        unsigned isp8_before;
        // Register 9 takes tenths of a frame per second, between 1 and 0xFFFF: 2.5 gives 25, 0.04
        // gives 0.4 and is raised to 1, 1e9 stops at 65535.
        std::vector<Req> requests;
    } cases[] = {
        {true, 2.5, 0, {IR(8), IW(9, 25), IW(8, 1)}},
        {true, 0.04, 0, {IR(8), IW(9, 1), IW(8, 1)}},
        {true, 1e9, 0, {IR(8), IW(9, 0xFFFF), IW(8, 1)}},
        {false, 30, 1, {IR(8), IW(8, 0), IW(1, 1)}},
        {false, 30, 0, {IR(8), IW(8, 0)}},
    };
    ASSERT_NE(open(model_of(0x620, true)), nullptr);
    for (const auto& c : cases) {
        // Set directly in the camera before the log is cleared, so each case has its own starting
        // point although they share one camera.
        camera().set_isp_register(8, uint16_t(c.isp8_before));
        camera().clear_requests();
        EXPECT_EQ(CameraSetFrameRate(0, c.enable, c.fps), 0);
        EXPECT_EQ(logged(camera()), c.requests) << c.enable << " " << c.fps;
        bool enabled = !c.enable;
        double fps = 0;
        ASSERT_EQ(CameraGetFrameRate(0, &enabled, &fps), 0);
        EXPECT_EQ(enabled, c.enable);
        // The requested rate is kept, not the one in the register: 1e9 comes back as 1e9.
        EXPECT_EQ(fps, c.fps);
    }
}

}  // namespace
