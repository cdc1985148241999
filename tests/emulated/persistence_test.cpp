// Stored settings against emulated cameras: the bytes a save leaves in the EEPROM and flash, what
// a load gives back, the requests each sends, the start sequence that restores group 0, the serial
// number and the user data.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/areas/autoexposure.h"
#include "core/areas/exposure.h"
#include "core/areas/gain.h"
#include "core/areas/resolution.h"
#include "core/areas/trigger.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/pipeline.h"
#include "core/pipeline/tone_setters.h"
#include "core/pipeline/whitebalance.h"
#include "core/setup/persistence.h"
#include "emulated.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

unsigned group_base(int group) {
    return EEPROM_GROUPS + unsigned(GROUP_SIZE * group);
}

Bytes be16(unsigned v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}

// The successful requests `code` with wIndex in [low, high).
std::vector<vexasim::RequestRecord> requests_of(const vexasim::Camera& cam, uint8_t code,
                                                unsigned low = 0, unsigned high = 0x10000) {
    std::vector<vexasim::RequestRecord> out;
    for (const auto& r : cam.requests())
        if (r.request == code && r.ok && r.index >= low && r.index < high) out.push_back(r);
    return out;
}

// A camera whose EEPROM does not answer reads of the addresses it is given.
class FailingEeprom : public vexasim::Camera {
  public:
    using Camera::Camera;
    void fail_reads(std::set<unsigned> addresses) {
        std::lock_guard<std::mutex> hold(mutex_);
        failing_ = std::move(addresses);
    }
    int control(const vexasim::ControlSetup& s, uint8_t* data) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if ((s.request_type & 0x80) && s.request == 0xB0 && failing_.count(s.index)) return -1;
        }
        return Camera::control(s, data);
    }

  private:
    std::mutex mutex_;
    std::set<unsigned> failing_;
};

class Persistence : public Emulated {
  protected:
    vexasim::Camera& open(const std::string& description) {
        vexasim::Camera& cam = plug_camera(description);
        open_plugged();
        return cam;
    }
    void open_plugged() {
        EXPECT_EQ(CameraInit(0), 0) << "bring-up failed with code " << last_code();
        opened_ = contexts[0].load() != nullptr;
    }
    std::shared_ptr<FailingEeprom> plug_failing(const std::string& description, bool factory) {
        vexasim::CameraOptions options;
        std::string error;
        EXPECT_TRUE(vexasim::parse_camera_text(description, options, error)) << error;
        options.factory_erased = !factory;
        auto cam = std::make_shared<FailingEeprom>(options);
        plug_device(cam);
        return cam;
    }
    void close() {
        if (opened_) CameraFree(0);
        opened_ = false;
    }
    void TearDown() override {
        close();
        Emulated::TearDown();
    }
    CameraContext& ctx() { return *contexts[0].load(); }

  private:
    bool opened_ = false;
};

// Settings that differ from the initial ones wherever a group can hold them.
struct Settings {
    double gamma, contrast, saturation, wb[3];
    int gain, exposure, black_level, target, delay, timeout, interpolation, readout_mode;
    int line_height, line_trigger, snap_count, snap_mode;
    bool mirror_x, aec, agc, enhancement, denoise, fpn, rate_limit, strobe, trigger_polarity;
    bool strobe_polarity;
    double fps;
    int trigger_delay, strobe_delay, strobe_duration, debouncer;
    int image_format, resolution_index;
};

void apply(const Settings& s) {
    ASSERT_EQ(CameraSetGamma(0, s.gamma), 0);
    ASSERT_EQ(CameraSetContrast(0, s.contrast), 0);
    ASSERT_EQ(CameraSetSaturation(0, s.saturation), 0);
    ASSERT_EQ(CameraSetWBGain(0, s.wb[0], s.wb[1], s.wb[2]), 0);
    ASSERT_EQ(CameraSetGain(0, s.gain), 0);
    ASSERT_EQ(CameraSetExposure(0, s.exposure), 0);
    ASSERT_EQ(CameraSetBlackLevel(0, s.black_level), 0);
    ASSERT_EQ(CameraSetAETarget(0, s.target), 0);
    ASSERT_EQ(CameraSetDelay(0, s.delay), 0);
    ASSERT_EQ(CameraSetTimeout(0, s.timeout), 0);
    ASSERT_EQ(CameraSetInterpolation(0, s.interpolation), 0);
    ASSERT_EQ(CameraSetResolutionMode(0, s.readout_mode), 0);
    ASSERT_EQ(CameraSetLineHeight(0, s.line_height), 0);
    ASSERT_EQ(CameraSetLineTrigger(0, s.line_trigger), 0);
    ASSERT_EQ(CameraSetSnapNum(0, s.snap_count), 0);
    ASSERT_EQ(CameraSetSnapMode(0, s.snap_mode), 0);
    ASSERT_EQ(CameraSetMirrorX(0, s.mirror_x), 0);
    ASSERT_EQ(CameraSetAEC(0, s.aec), 0);
    ASSERT_EQ(CameraSetAGC(0, s.agc), 0);
    ASSERT_EQ(CameraSetEnhancement(0, s.enhancement), 0);
    ASSERT_EQ(CameraSetDenoise(0, s.denoise), 0);
    ASSERT_EQ(CameraSetFPN(0, s.fpn), 0);
    ASSERT_EQ(CameraSetFrameRate(0, s.rate_limit, s.fps), 0);
    ASSERT_EQ(CameraEnableStrobe(0, s.strobe), 0);
    ASSERT_EQ(CameraSetTriggerPolarity(0, s.trigger_polarity), 0);
    ASSERT_EQ(CameraSetStrobePolarity(0, s.strobe_polarity), 0);
    ASSERT_EQ(CameraSetTriggerDelay(0, s.trigger_delay), 0);
    ASSERT_EQ(CameraSetStrobeDelay(0, s.strobe_delay), 0);
    ASSERT_EQ(CameraSetStrobeDuration(0, s.strobe_duration), 0);
    ASSERT_EQ(CameraSetDebouncerTime(0, s.debouncer), 0);
    ASSERT_TRUE(set_property(0, "image_format", s.image_format));
    ASSERT_TRUE(set_property(0, "resolution_index", s.resolution_index));
}

// Every setting through its getter, as `expected` says it must read.
void expect_settings(const Settings& s) {
    double d = 0, r = 0, g = 0, b = 0;
    int i = 0;
    bool on = false;
    EXPECT_EQ(CameraGetGamma(0, &d), 0);
    EXPECT_DOUBLE_EQ(d, s.gamma);
    EXPECT_EQ(CameraGetContrast(0, &d), 0);
    EXPECT_DOUBLE_EQ(d, s.contrast);
    EXPECT_EQ(CameraGetSaturation(0, &d), 0);
    EXPECT_DOUBLE_EQ(d, s.saturation);
    EXPECT_EQ(CameraGetWBGain(0, &r, &g, &b), 0);
    EXPECT_DOUBLE_EQ(r, s.wb[0]);
    EXPECT_DOUBLE_EQ(g, s.wb[1]);
    EXPECT_DOUBLE_EQ(b, s.wb[2]);
    const struct {
        const char* what;
        int (*get)(int, int*);
        int expected;
    } ints[] = {
        {"gain", CameraGetGain, s.gain},
        {"exposure", CameraGetExposure, s.exposure},
        {"black level", CameraGetBlackLevel, s.black_level},
        {"AE target", CameraGetAETarget, s.target},
        {"delay", CameraGetDelay, s.delay},
        {"time-out", CameraGetTimeout, s.timeout},
        {"interpolation", CameraGetInterpolation, s.interpolation},
        {"readout mode", CameraGetResolutionMode, s.readout_mode},
        {"line height", CameraGetLineHeight, s.line_height},
        {"line trigger", CameraGetLineTrigger, s.line_trigger},
        {"snap count", CameraGetSnapNum, s.snap_count},
        {"snap mode", CameraGetSnapMode, s.snap_mode},
        {"trigger delay", CameraGetTriggerDelay, s.trigger_delay},
        {"strobe delay", CameraGetStrobeDelay, s.strobe_delay},
        {"strobe duration", CameraGetStrobeDuration, s.strobe_duration},
        {"debouncer", CameraGetDebouncerTime, s.debouncer},
    };
    for (const auto& f : ints) {
        i = -12345;
        EXPECT_EQ(f.get(0, &i), 0) << f.what;
        EXPECT_EQ(i, f.expected) << f.what;
    }
    const struct {
        const char* what;
        int (*get)(int, bool*);
        bool expected;
    } flags[] = {
        {"mirror x", CameraGetMirrorX, s.mirror_x},
        {"AEC", CameraGetAEC, s.aec},
        {"AGC", CameraGetAGC, s.agc},
        {"enhancement", CameraGetEnhancement, s.enhancement},
        {"denoise", CameraGetDenoise, s.denoise},
        {"FPN", CameraGetFPN, s.fpn},
        {"strobe", CameraGetStrobe, s.strobe},
        {"trigger polarity", CameraGetTriggerPolarity, s.trigger_polarity},
        {"strobe polarity", CameraGetStrobePolarity, s.strobe_polarity},
    };
    for (const auto& f : flags) {
        on = !f.expected;
        EXPECT_EQ(f.get(0, &on), 0) << f.what;
        EXPECT_EQ(on, f.expected) << f.what;
    }
    EXPECT_EQ(CameraGetFrameRate(0, &on, &d), 0);
    EXPECT_EQ(on, s.rate_limit);
    EXPECT_DOUBLE_EQ(d, s.fps);
    EXPECT_TRUE(get_property(0, "image_format", &i));
    EXPECT_EQ(i, s.image_format);
    EXPECT_TRUE(get_property(0, "resolution_index", &i));
    EXPECT_EQ(i, s.resolution_index);
}

// VXG3-160C: trigger/strobe block, sensor 0x600.
const char* const FULL_CAMERA = "VXG3-160C";

const Settings SAVED = {0.456, 1.5,      0.29, {1.25, 0.5, 2.05},
                        40,    0x012345, 10,   50,
                        7,     1500,     1,    2,
                        4,     1,        3,    2,
                        true,  false,    true, true,
                        false, true,     true, false,
                        false, false,    15.0, 1234,
                        50,    990,      12,   3,
                        2};
const Settings CHANGED = {1.2,   0.8,   1.5,   {0.9, 1.1, 1.3},
                          20,    900,   20,    30,
                          3,     700,   0,     1,
                          2,     0,     1,     1,
                          false, true,  false, false,
                          true,  false, false, true,
                          true,  true,  25.0,  40,
                          60,    70,    8,     1,
                          0};

}  // namespace

TEST_F(Persistence, SavedGroupLoadsBackEverySetting) {
    vexasim::Camera& cam = open(FULL_CAMERA);
    apply(SAVED);
    if (HasFatalFailure()) return;
    const Bytes group_0 = cam.eeprom_read(group_base(0), GROUP_SIZE);
    cam.clear_requests();
    const auto start = Clock::now();
    ASSERT_EQ(CameraSaveParameter(0, 1), 0) << last_code();
    const auto elapsed = Clock::now() - start;

    // One write a byte, bytes 0 to 62 of the group and the 18 matrix bytes, each with its pause.
    EXPECT_EQ(requests_of(cam, 0xB1).size(), 63u + 18u);
    EXPECT_EQ(requests_of(cam, 0xB1, group_base(1), group_base(1) + 63).size(), 63u);
    EXPECT_EQ(requests_of(cam, 0xB1, EEPROM_MATRIX, EEPROM_MATRIX + 18).size(), 18u);
    EXPECT_GE(elapsed, std::chrono::milliseconds(81 * 5));
    const Bytes group = cam.eeprom_read(group_base(1), GROUP_SIZE);
    EXPECT_EQ(Bytes(group.begin() + 4, group.begin() + 6), be16(45));      // gamma 0.45
    EXPECT_EQ(Bytes(group.begin() + 18, group.begin() + 20), be16(60));    // target + black
    EXPECT_EQ(Bytes(group.begin() + 2, group.begin() + 4), be16(0x2345));  // exposure, low
    EXPECT_EQ(group[62], 0x01);                                            // exposure, high
    EXPECT_EQ(Bytes(group.begin() + 52, group.begin() + 54), be16(123));   // trigger delay / 10
    EXPECT_EQ(cam.eeprom_read(group_base(0), GROUP_SIZE), group_0) << "group 0 untouched";

    apply(CHANGED);
    if (HasFatalFailure()) return;
    expect_settings(CHANGED);
    cam.clear_requests();
    EXPECT_EQ(CameraLoadParameter(0, 1), 0) << last_code();
    // About 60 single-byte reads for the group (the bytes that carry a setting), 18 for the matrix.
    EXPECT_EQ(requests_of(cam, 0xB0, group_base(1), group_base(1) + GROUP_SIZE).size(), 59u);
    EXPECT_EQ(requests_of(cam, 0xB0, EEPROM_MATRIX, EEPROM_MATRIX + 18).size(), 18u);
    EXPECT_EQ(requests_of(cam, 0xB0).size(), 59u + 18u);

    Settings expected = SAVED;
    expected.gamma = 0.45;          // stored in hundredths, truncated
    expected.trigger_delay = 1230;  // the delays lose their last digit
    expected.strobe_delay = 50;
    expected.strobe_duration = 990;
    expect_settings(expected);
}

TEST_F(Persistence, GroupOutsideZeroAndOneMeansGroupZero) {
    vexasim::Camera& cam = open("VXU2-130C");
    ASSERT_EQ(CameraSetGain(0, 33), 0);
    cam.clear_requests();
    ASSERT_EQ(CameraSaveParameter(0, 7), 0);
    EXPECT_EQ(requests_of(cam, 0xB1, group_base(0), group_base(0) + GROUP_SIZE).size(), 63u);
    EXPECT_EQ(cam.eeprom_read(group_base(0), 2), be16(33));

    cam.eeprom_write(group_base(0), be16(44));
    cam.eeprom_write(group_base(1), be16(55));
    for (int group : {7, -1, 2}) {
        cam.clear_requests();
        EXPECT_EQ(CameraLoadParameter(0, group), 0) << group;
        EXPECT_EQ(requests_of(cam, 0xB0, group_base(0), group_base(0) + GROUP_SIZE).size(), 59u);
        int gain = 0;
        EXPECT_EQ(CameraGetGain(0, &gain), 0);
        EXPECT_EQ(gain, 44) << group;
        ASSERT_EQ(CameraSetGain(0, 16), 0);
    }
    // The inner functions reach groups 2 and 3 too; anything else is group 0.
    CameraParameter record;
    initial_parameters(record);
    record.gain = 66;
    ASSERT_TRUE(SaveParameter(0, &record, 3));
    EXPECT_EQ(cam.eeprom_read(group_base(3), 2), be16(66));
    ASSERT_TRUE(SaveParameter(0, &record, 4));
    EXPECT_EQ(cam.eeprom_read(group_base(0), 2), be16(66));
}

// Bytes put into a stored group by hand, read back through the getters after a load.
TEST_F(Persistence, ImplausibleStoredBytesLoadAsUsableSettings) {
    vexasim::Camera& cam = open("VXU2-130C");
    const Bytes factory = cam.eeprom_read(group_base(1), GROUP_SIZE);
    const struct {
        const char* what;
        std::vector<std::pair<int, Bytes>> bytes;  // (offset, bytes) written into the group
        int (*get)(int, int*);
        int expected;
    } cases[] = {
        {"time-out 100 ms", {{38, {0x00, 0x64}}}, CameraGetTimeout, 500},
        {"time-out 51200 ms", {{38, {0xC8, 0x00}}}, CameraGetTimeout, 50000},
        {"target below the black level", {{16, be16(30)}, {18, be16(20)}}, CameraGetAETarget, 0},
        {"target at the black level", {{16, be16(30)}, {18, be16(30)}}, CameraGetAETarget, 0},
        {"target above the black level", {{16, be16(10)}, {18, be16(60)}}, CameraGetAETarget, 50},
        {"line height 0", {{41, {0, 0}}}, CameraGetLineHeight, 1},
        {"snap mode 3", {{40, {3}}}, CameraGetSnapMode, 1},
        {"snap count erased", {{46, {0xFF, 0xFF}}}, CameraGetSnapNum, 1},
        {"exposure bits 16 to 23 erased",
         {{2, be16(0x2345)}, {62, {0xFF}}},
         CameraGetExposure,
         0x2345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes group = factory;
        for (const auto& [offset, bytes] : c.bytes)
            std::copy(bytes.begin(), bytes.end(), group.begin() + offset);
        cam.eeprom_write(group_base(1), group);
        ASSERT_EQ(CameraLoadParameter(0, 1), 0) << last_code();
        int value = -1;
        ASSERT_EQ(c.get(0, &value), 0);
        EXPECT_EQ(value, c.expected);
    }

    // A contrast beyond what its setter takes still keeps the low 16 bits of x 100 in the group.
    CameraParameter record;
    initial_parameters(record);
    record.contrast = 700;  // 70000 = 0x11170
    ASSERT_TRUE(SaveParameter(0, &record, 1));
    EXPECT_EQ(cam.eeprom_read(group_base(1) + 6, 2), be16(4464));
}

TEST_F(Persistence, ColourMatrixIsStoredInHundredthsAndAnImplausibleOneLoadsAsIdentity) {
    vexasim::Camera& cam = open("VXU2-130C");
    const double matrix[9] = {1.5, -0.25, -0.25, -0.3, 1.6, -0.3, 0.0, -0.5, 1.5};
    ASSERT_TRUE(set_ccm(0, matrix));
    ASSERT_EQ(CameraSaveParameter(0, 0), 0);
    EXPECT_EQ(cam.eeprom_read(EEPROM_MATRIX, 6), (Bytes{0x00, 0x96, 0xFF, 0xE7, 0xFF, 0xE7}));

    const double other[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(set_ccm(0, other));
    ASSERT_EQ(CameraLoadParameter(0, 0), 0);
    double back[9] = {};
    ASSERT_TRUE(get_ccm(0, back));
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(back[i], matrix[i]) << i;

    for (unsigned diagonal : {0u, 4u, 8u}) {
        SCOPED_TRACE(diagonal);
        ASSERT_TRUE(set_ccm(0, matrix));
        ASSERT_EQ(CameraSaveParameter(0, 0), 0);
        cam.eeprom_write(EEPROM_MATRIX + 2 * diagonal, be16(600));  // 6.0
        ASSERT_EQ(CameraLoadParameter(0, 0), 0);
        ASSERT_TRUE(get_ccm(0, back));
        for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(back[i], i % 4 == 0 ? 1.0 : 0.0) << i;
    }
}

TEST_F(Persistence, FixedPatternAndTwelveBitTablesGoToTheirPreparedFlashAreas) {
    vexasim::Camera& cam = open("VXG3-1240M12");  // 12-bit monochrome, firmware above 0x830F
    const int width = 4112, height = 3008;
    std::vector<double> even(width), odd(width), row(height);
    for (int i = 0; i < width; ++i) even[size_t(i)] = (i % 7) * 0.0125, odd[size_t(i)] = -0.5;
    for (int i = 0; i < height; ++i) row[size_t(i)] = i == 0 ? 3.2767 : -0.0001 * (i % 5);
    ASSERT_TRUE(set_fpn_data(0, even.data(), odd.data(), row.data(), width, height));
    std::vector<unsigned char> table(4096);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(255 - i / 16);
    ASSERT_EQ(CameraSetLUT(0, table.data(), 4096), 0);

    cam.clear_requests();
    ASSERT_EQ(CameraSaveParameter(0, 0), 0);
    std::vector<std::pair<int, unsigned>> flash;  // (request, wIndex) in order
    for (const auto& r : cam.requests())
        if (r.request == 0xC4 || r.request == 0xC2) flash.push_back({r.request, r.index});
    const std::vector<std::pair<int, unsigned>> expected = {
        {0xC4, 4},    {0xC2, 1024}, {0xC2, 1040}, {0xC2, 1056}, {0xC2, 1088}, {0xC2, 1104},
        {0xC2, 1120}, {0xC2, 1152}, {0xC2, 1168}, {0xC4, 6},    {0xC2, 1536}};
    EXPECT_EQ(flash, expected);
    for (const auto& r : requests_of(cam, 0xC4)) EXPECT_EQ(r.value, 1);
    EXPECT_EQ(cam.flash_read(1024 * 256 + 2 * 3, 2), (Bytes{0x77, 0x01}));  // 0.0375 -> 375
    EXPECT_EQ(cam.flash_read(1088 * 256, 2), (Bytes{0x78, 0xEC}));          // -0.5 -> -5000
    EXPECT_EQ(cam.flash_read(1152 * 256, 2), (Bytes{0xFF, 0x7F}));          // 32767
    EXPECT_EQ(cam.flash_read(1536 * 256, 4096), Bytes(table.begin(), table.end()));

    std::vector<double> zeros(width, 0.0);
    ASSERT_TRUE(set_fpn_data(0, zeros.data(), zeros.data(), zeros.data(), width, height));
    std::vector<unsigned char> plain(4096, 0);
    ASSERT_EQ(CameraSetLUT(0, plain.data(), 4096), 0);
    ASSERT_EQ(CameraLoadParameter(0, 0), 0);
    for (int i : {0, 1, 3, width - 1}) {
        EXPECT_DOUBLE_EQ(ctx().fpn_column_even[i], even[size_t(i)]) << i;
        EXPECT_DOUBLE_EQ(ctx().fpn_column_odd[i], -0.5) << i;
    }
    for (int i : {0, 1, 4, height - 1}) EXPECT_DOUBLE_EQ(ctx().fpn_row[i], row[size_t(i)]) << i;
    EXPECT_FALSE(ctx().corrections.fpn_zero);
    int length = 4096;
    std::vector<unsigned char> back(4096);
    ASSERT_EQ(CameraGetLUT(0, back.data(), &length), 0);
    EXPECT_EQ(back, table);
}

TEST_F(Persistence, CameraWithoutStoredFixedPatternTurnsTheCorrectionOff) {
    vexasim::Camera& cam = open("VXU2-130C,fw=0x830F");
    bool on = false;
    ASSERT_EQ(CameraGetFPN(0, &on), 0);
    EXPECT_FALSE(on) << "the load of group 0 turned it off";
    ASSERT_EQ(CameraSetFPN(0, true), 0);
    cam.clear_requests();
    ASSERT_EQ(CameraSaveParameter(0, 0), 0);
    EXPECT_TRUE(requests_of(cam, 0xC2).empty());
    EXPECT_TRUE(requests_of(cam, 0xC4).empty());
    ASSERT_EQ(CameraGetFPN(0, &on), 0);
    EXPECT_FALSE(on);
}

// ---------------------------------------------------------------- failures

TEST_F(Persistence, LoadThatFailsPartWayKeepsEveryFieldInRange) {
    auto cam = plug_failing("VXG3-160C", false);  // erased EEPROM
    cam->fail_reads({group_base(0) + 0, group_base(0) + 62, group_base(0) + 38});
    open_plugged();
    int gain = 0, exposure = 0, timeout = 0;
    ASSERT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 16) << "an unread high byte must not make 0x00FF = 255";
    ASSERT_EQ(CameraGetExposure(0, &exposure), 0);
    EXPECT_EQ(exposure, 5) << "exposure whose high byte was unread keeps its initial value";
    ASSERT_EQ(CameraGetTimeout(0, &timeout), 0);
    EXPECT_EQ(timeout, 500);

    cam->fail_reads({group_base(0) + 1});
    EXPECT_EQ(CameraLoadParameter(0, 0), 1);
    cam->fail_reads({EEPROM_MATRIX + 5});
    EXPECT_EQ(CameraLoadParameter(0, 0), 1);
    double m[9];
    ASSERT_TRUE(get_ccm(0, m));
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(m[i], i % 4 == 0 ? 1.0 : 0.0) << i;
}

TEST_F(Persistence, SaveWhoseGroupWriteFailsStillWritesTheMatrixAndFails) {
    vexasim::Camera& cam = open("VXU2-130C");
    const double matrix[9] = {1.5, -0.25, 0, 0, 1.25, 0, 0, 0, 2.0};
    ASSERT_TRUE(set_ccm(0, matrix));
    cam.clear_requests();
    cam.fail_requests(0xB1, 2);  // the group's first byte and its retry
    EXPECT_EQ(CameraSaveParameter(0, 1), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_WRITE);
    EXPECT_TRUE(requests_of(cam, 0xB1, group_base(1), group_base(1) + GROUP_SIZE).empty())
        << "the group stops at its first failed byte";
    EXPECT_EQ(requests_of(cam, 0xB1, EEPROM_MATRIX, EEPROM_MATRIX + 18).size(), 18u);
    EXPECT_EQ(cam.eeprom_read(EEPROM_MATRIX, 4), (Bytes{0x00, 0x96, 0xFF, 0xE7}));
}

// A camera that keeps fixed-pattern tables because of its product id, one whose 12-bit tone
// table is its only flash item, and tables that tell a save or load from the one before.
constexpr const char* FPN_CAMERA = "VXL3-220M,fw=0x8300";
constexpr const char* TABLE_12_CAMERA = "VXG3-1240M12,fw=0x830F";
constexpr size_t FPN_PAGE[] = {1024, 1088, 1152};  // column even, column odd, row

struct FpnTables {
    std::vector<double> even, odd, row;
};

FpnTables fpn_tables(int model_index, double even, double odd, double row) {
    const size_t width = size_t(SENSOR_ARRAY[model_index][0]);
    const size_t height = size_t(SENSOR_ARRAY[model_index][1]);
    return {std::vector<double>(width, even), std::vector<double>(width, odd),
            std::vector<double>(height, row)};
}

// The stored bytes of a table of `n` equal values.
Bytes fpn_bytes(double value, size_t n) {
    const auto v = uint16_t(int16_t(std::lround(value * 10000)));
    Bytes out;
    for (size_t i = 0; i < n; ++i) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    return out;
}

TEST_F(Persistence, SaveWhoseFlashTransferFailsFailsWithTheWriteCode) {
    enum class Flash { kept, erased, written };  // what the page holds after the failed save
    const struct {
        const char* camera;
        uint8_t stalled;
        Flash even, odd_and_row, table_12;
    } cases[] = {
        {FPN_CAMERA, 0xC4, Flash::kept, Flash::kept, Flash::kept},
        {FPN_CAMERA, 0xC2, Flash::erased, Flash::written, Flash::kept},
        {TABLE_12_CAMERA, 0xC4, Flash::kept, Flash::kept, Flash::kept},
        {TABLE_12_CAMERA, 0xC2, Flash::kept, Flash::kept, Flash::erased},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.camera << ", request 0x" << std::hex << c.stalled);
        vexasim::Camera& cam = open(c.camera);
        const bool fpn = std::string(c.camera) == FPN_CAMERA;
        ASSERT_EQ(CameraSetFPN(0, true), 0);
        FpnTables first = fpn_tables(ctx().model_index, 0.25, -0.5, 0.125);
        FpnTables second = fpn_tables(ctx().model_index, 0.0625, 0.75, -0.25);
        std::vector<unsigned char> table(4096, 0x21);
        if (fpn) {
            ASSERT_TRUE(set_fpn_data(0, first.even.data(), first.odd.data(), first.row.data(),
                                     int(first.even.size()), int(first.row.size())));
            ASSERT_EQ(CameraSaveParameter(0, 0), 0);
            ASSERT_TRUE(set_fpn_data(0, second.even.data(), second.odd.data(), second.row.data(),
                                     int(second.even.size()), int(second.row.size())));
        } else {
            ASSERT_EQ(CameraSetLUT(0, table.data(), 4096), 0);
        }
        const size_t width = first.even.size(), height = first.row.size();
        const Bytes kept[] = {cam.flash_read(FPN_PAGE[0] * 256, 2 * width),
                              cam.flash_read(FPN_PAGE[1] * 256, 2 * width),
                              cam.flash_read(FPN_PAGE[2] * 256, 2 * height),
                              cam.flash_read(1536 * 256, 4096)};
        const Bytes written[] = {fpn_bytes(0.0625, width), fpn_bytes(0.75, width),
                                 fpn_bytes(-0.25, height), Bytes(table.begin(), table.end())};
        const Bytes erased_12(4096, 0xFF), erased_even(2 * width, 0xFF);

        cam.clear_requests();
        cam.fail_requests(c.stalled, 2);  // the first such request and its retry
        EXPECT_EQ(CameraSaveParameter(0, 0), 1);
        EXPECT_EQ(last_code(), VEXACAP_ERROR_WRITE);
        EXPECT_EQ(requests_of(cam, 0xB1, group_base(0), group_base(0) + GROUP_SIZE).size(), 63u)
            << "the group is still written";
        EXPECT_EQ(requests_of(cam, 0xB1, EEPROM_MATRIX, EEPROM_MATRIX + 18).size(), 18u);
        auto expect = [&](Flash f, size_t i, const Bytes& erased) {
            return f == Flash::kept ? kept[i] : f == Flash::erased ? erased : written[i];
        };
        EXPECT_EQ(cam.flash_read(FPN_PAGE[0] * 256, 2 * width), expect(c.even, 0, erased_even));
        EXPECT_EQ(cam.flash_read(FPN_PAGE[1] * 256, 2 * width), expect(c.odd_and_row, 1, {}));
        EXPECT_EQ(cam.flash_read(FPN_PAGE[2] * 256, 2 * height), expect(c.odd_and_row, 2, {}));
        EXPECT_EQ(cam.flash_read(1536 * 256, 4096), expect(c.table_12, 3, erased_12));
        if (c.stalled == 0xC4) {
            EXPECT_TRUE(requests_of(cam, 0xC2).empty()) << "an unprepared area is not written";
        }
        close();
        unplug(cam);
    }
}

TEST_F(Persistence, LoadWhoseFlashReadFailsKeepsThatTableAndFailsWithTheReadCode) {
    {
        SCOPED_TRACE(FPN_CAMERA);
        vexasim::Camera& cam = open(FPN_CAMERA);
        ASSERT_EQ(CameraSetFPN(0, true), 0);
        FpnTables stored = fpn_tables(ctx().model_index, 0.25, -0.5, 0.125);
        FpnTables live = fpn_tables(ctx().model_index, 0.0625, 0.75, -0.25);
        ASSERT_TRUE(set_fpn_data(0, stored.even.data(), stored.odd.data(), stored.row.data(),
                                 int(stored.even.size()), int(stored.row.size())));
        ASSERT_EQ(CameraSaveParameter(0, 0), 0);
        ASSERT_TRUE(set_fpn_data(0, live.even.data(), live.odd.data(), live.row.data(),
                                 int(live.even.size()), int(live.row.size())));
        cam.fail_requests(0xC3, 2);  // the even columns' only chunk and its retry
        EXPECT_EQ(CameraLoadParameter(0, 0), 1);
        EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
        for (size_t i : {size_t(0), live.even.size() - 1}) {
            EXPECT_EQ(ctx().fpn_column_even[i], 0.0625) << "unread: as before the load, " << i;
            EXPECT_DOUBLE_EQ(ctx().fpn_column_odd[i], -0.5) << i;
        }
        EXPECT_DOUBLE_EQ(ctx().fpn_row[live.row.size() - 1], 0.125);
        close();
        unplug(cam);
    }
    {
        SCOPED_TRACE(TABLE_12_CAMERA);
        vexasim::Camera& cam = open(TABLE_12_CAMERA);
        std::vector<unsigned char> stored(4096, 0x21), live(4096);
        for (size_t i = 0; i < live.size(); ++i) live[i] = uint8_t(i % 251);
        ASSERT_EQ(CameraSetLUT(0, stored.data(), 4096), 0);
        ASSERT_EQ(CameraSaveParameter(0, 0), 0);
        ASSERT_EQ(CameraSetLUT(0, live.data(), 4096), 0);
        cam.fail_requests(0xC3, 2);  // the table's only chunk and its retry
        EXPECT_EQ(CameraLoadParameter(0, 0), 1);
        EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
        int length = 4096;
        std::vector<unsigned char> back(4096);
        ASSERT_EQ(CameraGetLUT(0, back.data(), &length), 0);
        EXPECT_EQ(back, live) << "the table the camera did not deliver stays as it was";

        ASSERT_EQ(CameraLoadParameter(0, 0), 0) << "the next load reads it";
        ASSERT_EQ(CameraGetLUT(0, back.data(), &length), 0);
        EXPECT_EQ(back, stored);
    }
}

TEST_F(Persistence, ErasedCameraOpensWithUsableSettings) {
    auto cam = plug_failing("VXU2-130C", false);
    open_plugged();
    ASSERT_NE(contexts[0].load(), nullptr);
    const struct {
        const char* what;
        int (*get)(int, int*);
        int expected;
    } cases[] = {
        {"gain (0xFFFF refused)", CameraGetGain, 16},
        {"time-out", CameraGetTimeout, 500},
        {"snap mode", CameraGetSnapMode, 1},
        {"snap count", CameraGetSnapNum, 1},
        {"AE target", CameraGetAETarget, 0},
        {"black level (refused)", CameraGetBlackLevel, 0},
        {"exposure", CameraGetExposure, 0xFFFF},
    };
    for (const auto& c : cases) {
        int v = -1;
        EXPECT_EQ(c.get(0, &v), 0) << c.what;
        EXPECT_EQ(v, c.expected) << c.what;
    }
    double gamma = 0;
    ASSERT_EQ(CameraGetGamma(0, &gamma), 0);
    EXPECT_DOUBLE_EQ(gamma, 1.0);
    // The erased flags word switches everything on, the rotation among them.
    EXPECT_EQ(ctx().flags.load(), 0xFFFF);
}

// ---------------------------------------------------------------- start sequence

TEST_F(Persistence, OpeningAppliesTheStoredRegionOrResolutionThenSelectsResolutionZero) {
    vexasim::Camera& first = plug_camera("VXU2-130C");
    Bytes group = first.eeprom_read(group_base(0), GROUP_SIZE);
    group[29] = 1;  // region 640 x 480 at (64, 32)
    group[30] = 0, group[31] = 64, group[32] = 0, group[33] = 32;
    group[34] = 640 >> 8, group[35] = 640 & 0xFF, group[36] = 480 >> 8, group[37] = 480 & 0xFF;
    first.eeprom_write(group_base(0), group);
    open_plugged();
    const auto regions = requests_of(first, 0xAD);
    ASSERT_FALSE(regions.empty());
    EXPECT_FALSE(regions.front().in);
    auto selections = requests_of(first, 0xAC);
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().value, 0);
    EXPECT_GT(selections.back().seq, regions.back().seq);
    int width = 0, height = 0;
    ASSERT_EQ(CameraGetImageSize(0, &width, &height), 0);
    EXPECT_EQ(width, first.resolutions()[0].width);
    EXPECT_EQ(height, first.resolutions()[0].height);
    close();

    group[29] = 0;
    group[28] = 2;  // resolution 2
    first.eeprom_write(group_base(0), group);
    first.clear_requests();
    open_plugged();
    EXPECT_TRUE(requests_of(first, 0xAD).empty());
    selections = requests_of(first, 0xAC);
    std::vector<unsigned> numbers;
    for (const auto& r : selections) numbers.push_back(r.value);
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[numbers.size() - 2], 2u);
    EXPECT_EQ(numbers.back(), 0u);
    // The selection after the defect list: the list's read comes between the two.
    const auto defect_reads = requests_of(first, 0xB0, 0x1E00, 0x1E02);
    ASSERT_FALSE(defect_reads.empty());
    EXPECT_GT(defect_reads.front().seq, selections[selections.size() - 2].seq);
    EXPECT_LT(defect_reads.back().seq, selections.back().seq);
}

TEST_F(Persistence, OpeningTwiceGivesTheSameSettings) {
    open(FULL_CAMERA);
    // What the factory's group 0 holds, through the getters.
    const Settings opened = {1.0,   1.0,   1.0,   {1.0, 1.0, 1.0},
                             16,    5,     0,     70,
                             0,     500,   0,     1,
                             2,     0,     1,     1,
                             false, false, false, false,
                             true,  true,  false, true,
                             true,  true,  10.0,  0,
                             0,     0,     0,     0,
                             0};
    expect_settings(opened);
    apply(SAVED);  // not saved
    close();
    open_plugged();
    expect_settings(opened);
    apply(SAVED);
    ASSERT_EQ(CameraSaveParameter(0, 0), 0);
    close();
    open_plugged();
    Settings saved = SAVED;
    saved.gamma = 0.45;
    saved.trigger_delay = 1230;
    saved.resolution_index = 0;  // opening selects resolution 0
    expect_settings(saved);
    close();
    open_plugged();
    expect_settings(saved);
}

// ---------------------------------------------------------------- serial number, user data

TEST_F(Persistence, SerialNumberCopiesTwelveCharactersAndATerminatorWhenThereIsRoom) {
    vexasim::Camera& cam = open("VXU2-130C,serial=SERIAL000042");
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(CameraReadSerialNumber(0, buffer, 12), 0);
    EXPECT_EQ(std::string(buffer, 13), "SERIAL000042x");
    ASSERT_EQ(CameraReadSerialNumber(0, buffer, 13), 0);
    EXPECT_STREQ(buffer, "SERIAL000042");

    int unused = 0;
    EXPECT_EQ(CameraGetGain(5, &unused), 1);  // leaves code 3
    EXPECT_EQ(CameraReadSerialNumber(0, buffer, 11), 1);
    EXPECT_EQ(CameraReadSerialNumber(0, nullptr, 13), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_CAMERA) << "refused without a code of its own";
    EXPECT_FALSE(get_serialnumber(0, buffer, 11));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);

    char fresh[] = "NEWSERIAL007";
    EXPECT_FALSE(writer_serialnumber(0, fresh, 11));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
    ASSERT_TRUE(writer_serialnumber(0, fresh, 12));
    EXPECT_EQ(cam.eeprom_read(0x1D00, 12), Bytes(fresh, fresh + 12));
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_TRUE(read_serialnumber(0, buffer, 12));
    EXPECT_EQ(std::string(buffer, 13), "NEWSERIAL007x");
    ASSERT_EQ(CameraReadSerialNumber(0, buffer, 13), 0);
    EXPECT_STREQ(buffer, "SERIAL000042") << "the context keeps the serial it was opened with";

    cam.fail_requests(0xB0, 2);  // the first character and its retry
    EXPECT_FALSE(read_serialnumber(0, buffer, 13));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(Persistence, UserDataMovesUpToSixtyThreeBytes) {
    vexasim::Camera& cam = open("VXU2-130C");
    char data[64];
    for (int i = 0; i < 64; ++i) data[i] = char('A' + i % 26);
    cam.clear_requests();
    for (int count : {64, 100, -1, -1000}) {
        EXPECT_EQ(CameraWriteUserData(0, data, count), 1) << count;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT) << count;
        EXPECT_EQ(CameraReadUserData(0, data, count), 1) << count;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT) << count;
    }
    EXPECT_EQ(CameraWriteUserData(0, nullptr, 5), 1);
    EXPECT_TRUE(cam.requests().empty()) << "nothing sent for a refused count";

    ASSERT_EQ(CameraWriteUserData(0, data, 63), 0);
    EXPECT_EQ(requests_of(cam, 0xB1).size(), 63u);
    EXPECT_EQ(cam.eeprom_read(EEPROM_USER_DATA, 64), [&] {
        Bytes b(data, data + 63);
        b.push_back(0xFF);  // the byte after stays erased
        return b;
    }());
    char back[64] = {};
    ASSERT_EQ(CameraReadUserData(0, back, 63), 0);
    EXPECT_EQ(std::string(back, 63), std::string(data, 63));
    EXPECT_EQ(CameraReadUserData(0, back, 0), 0);

    char partial[8] = {};
    cam.eeprom_write(EEPROM_USER_DATA, {'1', '2', '3', '4'});
    cam.fail_requests(0xB0, 2);
    EXPECT_EQ(CameraReadUserData(0, partial, 4), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
}

TEST_F(Persistence, CamerasWithoutTablesOrDeviceAreServedSafely) {
    vexasim::Camera& cam = plug_camera("VXG3-1240M12");
    ASSERT_EQ(CameraInitIO(0), 0);  // no frame buffers, no fixed-pattern tables, no pixel map
    EXPECT_EQ(CameraSaveParameter(0, 1), 0);
    EXPECT_EQ(cam.eeprom_read(group_base(1), 2), be16(16));
    CameraLoadParameter(0, 1);  // whatever the setters make of a camera opened for I/O only
    int gain = 0;
    ASSERT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 16);
    CameraFree(0);

    ASSERT_EQ(CameraInitVirtual(0, 0x0130, nullptr), 0);
    char data[4] = {};
    const struct {
        const char* what;
        std::function<int()> call;
    } calls[] = {
        {"save", [] { return CameraSaveParameter(0, 0); }},
        {"load", [] { return CameraLoadParameter(0, 0); }},
        {"read user data", [&] { return CameraReadUserData(0, data, 4); }},
        {"write user data", [&] { return CameraWriteUserData(0, data, 4); }},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.call(), 1) << c.what;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE) << c.what;
    }
    CameraFree(0);
}
