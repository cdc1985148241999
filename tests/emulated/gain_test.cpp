// Sensor gain against emulated cameras: the register requests of every row of the gain and
// advanced-gain tables, the 0x400 coarse/fine codes, the 0x600-family cap, refused values.
#include <gtest/gtest.h>

#include "core/areas/gain.h"
#include "sensor_requests.h"

namespace {

using namespace sensor_test;

// One row of the gain table. `requests` is the exact, ordered log one gain call must leave, so an
// added, missing or swapped write fails the row. An empty list, as in `s0x720_no_row`, means the
// call succeeds without sending anything.
struct GainCase {
    const char* name;
    int sensor;
    bool second_line;
    // It matters on 0x620, where gain 255 writes 254 with setting 0 but 224 with setting 1.
    int advanced_gain;  // set before the gain
    int x;
    std::vector<Req> requests;
    bool ok;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `GainCase`. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const GainCase& c, std::ostream* os) {
    *os << c.name;
}

// Fails request 0xA6, which carries the register writes. Register reads go by 0xA7 and are failed
// separately in `UnreadableRegisterIsNotWrittenBack`.
void stall_writes(vexasim::Camera& cam) {
    cam.fail_requests(0xA6, 2);
}

// The group write of the 0x400 family around a coarse/fine pair.
std::vector<Req> group(unsigned coarse_reg, int coarse, int fine) {
    // The fine code goes to the register right after the coarse one: `group(0x3E08, 39, 67)` puts
    // 39 in 0x3E08 and 67 in 0x3E09, between one write to 0x3800 before and two after. The gain
    // rows pass 0x3E08, the advanced-gain rows 0x3E06.
    return {W(0x3800, 0), W(coarse_reg, coarse), W(coarse_reg + 1, fine), W(0x3800, 0x10),
            W(0x3800, 0x60)};
}

// The 0x180 code: coarse stage c above the fine step f; an x86-64 build shifts c one bit less.
unsigned code_0x180(unsigned c, unsigned f) {
    // With c = 127 and f = 8 this is 0x3FC0 on x86-64 and 0x7F40 elsewhere. The mask matters only
    // for c = 511 shifted by 8: 0x1FF00 no longer fits a 16-bit register and becomes 0xFF00. The
    // fine step starts at bit 3, which leaves the low three bits zero; those are the bits the
    // advanced gain replaces in the same register, 0x305E.
    return ((c << (X86_64 ? 7 : 8)) | (f << 3)) & 0xFFFF;
}

// clang-format off
const std::vector<GainCase> GAIN_CASES = {
    {"s0x300_63", 0x300, false, 0, 63, {W(0x35, 63)}, true},
    {"s0x300_64", 0x300, false, 0, 64, {W(0x35, 0x60)}, true},
    {"s0x500_127", 0x500, false, 0, 127, {W(0x35, 0x7F)}, true},
    {"s0x300_128", 0x300, false, 0, 128, {W(0x35, 127)}, true},
    {"s0x50B_255", 0x50B, false, 0, 255, {W(0x35, 0x87F)}, true},
    {"s0x130_64", 0x130, false, 0, 64, {W(0x35, 32)}, true},
    {"s0x130_65", 0x130, false, 0, 65, {W(0x35, 80)}, true},
    {"s0x13B_200", 0x13B, false, 0, 200, {W(0x35, 100)}, true},
    {"s0x030_10", 0x030, false, 0, 10, {W(0x35, 16)}, true},
    {"s0x030_31", 0x030, false, 0, 31, {W(0x35, 31)}, true},
    {"s0x03B_39", 0x03B, false, 0, 39, {W(0x35, 33)}, true},
    {"s0x120", 0x120, false, 0, 77, {W(0x305E, 77)}, true},
    {"s0x200", 0x200, false, 0, 20, {W(0x305E, 160)}, true},
    {"s0xA00_15", 0xA00, false, 0, 15, {W(0x305E, 4220)}, true},
    {"s0xA00_16", 0xA00, false, 0, 16, {W(0x305E, 6208)}, true},
    {"s0xA00_32", 0xA00, false, 0, 32, {W(0x305E, 7232)}, true},
    {"s0xA0B_40", 0xA0B, false, 0, 40, {W(0x305E, 7248)}, true},
    {"s0xE00_50", 0xE00, false, 0, 50, {W(0x305E, 7268)}, true},
    {"s0xA00_200", 0xA00, true, 0, 200, {W(0x305E, 7268)}, true},
    // Each stage on both sides of its bound (x < 32, x < 64, x < 128).
    {"s0x180_31", 0x180, true, 0, 31, {W(0x305E, code_0x180(64, 15))}, true},
    {"s0x180_32", 0x180, true, 0, 32, {W(0x305E, code_0x180(127, 8))}, true},
    {"s0x180_63", 0x180, true, 0, 63, {W(0x305E, code_0x180(127, 15))}, true},
    {"s0x18B_64", 0x18B, true, 0, 64, {W(0x305E, code_0x180(255, 8))}, true},
    {"s0x18B_127", 0x18B, true, 0, 127, {W(0x305E, code_0x180(255, 15))}, true},
    {"s0x180_128", 0x180, true, 0, 128, {W(0x305E, code_0x180(511, 8))}, true},
    {"s0x180_255", 0x180, true, 0, 255, {W(0x305E, code_0x180(511, 15))}, true},
    {"s0x510_32", 0x510, false, 0, 32, {W(0x305E, (96 << 7) | 62)}, true},
    {"s0x51B_33", 0x51B, false, 0, 33, {W(0x305E, (97 << 7) | 64)}, true},
    {"s0xE60_7", 0xE60, false, 0, 7, {W(0x11, 128)}, true},
    {"s0xE6B_8", 0xE6B, false, 0, 8, {W(0x11, 0x100 | 128)}, true},
    {"s0xE70_200", 0xE70, true, 0, 200, {W(0x11, 0x1FF)}, true},
    {"s0x3130_64", 0x3130, true, 0, 64, {W(0x3E08, 3), W(0x3E09, 0x3F)}, true},
    {"s0x3130_65", 0x3130, true, 0, 65, {W(0x3E08, 7), W(0x3E09, 0x20)}, true},
    {"s0x313B_129", 0x313B, true, 0, 129, {W(0x3E08, 0x27), W(0x3E09, 0x20)}, true},
    {"s0x3130_255", 0x3130, true, 0, 255, {W(0x3E08, 0x67), W(0x3E09, 0x3F)}, true},
    // Coarse and fine codes of the 0x400 family, one case a row of the code table.
    {"s0x400_1", 0x400, true, 0, 1, group(0x3E08, 3, 64), true},
    {"s0x400_32", 0x400, true, 0, 32, group(0x3E08, 3, 126), true},
    {"s0x400_33", 0x400, true, 0, 33, group(0x3E08, 7, 64), true},
    {"s0x40B_65", 0x40B, true, 0, 65, group(0x3E08, 35, 64), true},
    {"s0x400_100", 0x400, true, 0, 100, group(0x3E08, 39, 67), true},
    {"s0x400_129", 0x400, true, 0, 129, group(0x3E08, 47, 64), true},
    {"s0x400_161", 0x400, true, 0, 161, group(0x3E08, 63, 64), true},
    {"s0x400_192", 0x400, true, 0, 192, group(0x3E08, 63, 95), true},
    {"s0x400_193", 0x400, true, 0, 193, group(0x3E08, 63, 63), true},
    {"s0x400_255", 0x400, true, 0, 255, group(0x3E08, 63, 63), true},
    {"s0x410", 0x410, true, 0, 30, {W(0x3E08, 1), W(0x3E09, 280 & 0xF8)}, true},
    {"s0xA30", 0xA30, true, 0, 16, {W(0xCD, 192)}, true},
    {"s0xB5B", 0xB5B, true, 0, 255, {W(0xCD, 287 << 2)}, true},
    {"s0x620_capped", 0x620, true, 1, 255, {W(0x3204, 224)}, true},
    {"s0x620_225", 0x620, true, 1, 225, {W(0x3204, 224)}, true},
    {"s0x620_not_capped", 0x620, true, 0, 255, {W(0x3204, 254)}, true},
    {"s0x71B", 0x71B, true, 0, 16, {W(0x3204, 15)}, true},
    {"s0xC30", 0xC30, true, 0, 40, {PW(2, 40)}, true},
    {"s0x3200", 0x3200, true, 0, 100, {W(0x3014, 39)}, true},
    {"s0x860", 0x860, true, 0, 100, {W(0x301F, 99)}, true},
    {"s0x910_low", 0x910, true, 0, 53, {W(0x09, 322 & 0xFF), W(0x0A, 1), W(0x352, 30), W(0x353, 29)}, true},
    {"s0x91B_high", 0x91B, true, 0, 54, {W(0x09, 328 & 0xFF), W(0x0A, 1), W(0x352, 47), W(0x353, 46)}, true},
    {"s0x920", 0x920, true, 0, 200, {W(0x09, 1062 & 0xFF), W(0x0A, 1062 >> 8)}, true},
    {"s0xDC0", 0xDC0, true, 0, 250, {W(0x15, 240)}, true},
    {"s0x720_no_row", 0x720, true, 0, 100, {}, true},
};
// clang-format on

class GainRows : public SensorTest, public ::testing::WithParamInterface<GainCase> {};

// The getter must return the value as requested, not the code sent to the sensor: `s0x620_capped`
// writes 224 but still reads back 255. The row without requests stores its value too.
TEST_P(GainRows, WritesTheSensorAndStoresTheValue) {
    const GainCase& c = GetParam();
    ASSERT_NE(open(model_of(c.sensor, c.second_line)), nullptr);
    ASSERT_EQ(CameraSetAdvancedGain(0, c.advanced_gain), 0);
    // Even setting 0 can write: on 0x400 it sends the whole 0x3E06 group. Clearing the log after
    // it leaves only the requests of the gain call to compare.
    camera().clear_requests();
    EXPECT_EQ(set_gain(0, c.x), c.ok);
    EXPECT_EQ(logged(camera()), c.requests);
    // Zero is a gain the setter refuses and no row uses, so a getter that leaves the variable
    // alone cannot pass.
    int stored = 0;
    ASSERT_EQ(CameraGetGain(0, &stored), 0);
    EXPECT_EQ(stored, c.x);
}

// The row names become test name suffixes, so each must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, GainRows, ::testing::ValuesIn(GAIN_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// With the sensor writes stalled every family fails with 11, whichever of its writes it was.
struct StallCase {
    const char* name;
    int sensor;
    int x;
};
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class GainStalls : public SensorTest, public ::testing::WithParamInterface<StallCase> {};

// A failed write does not roll the setting back: the call reports failure, yet the getter returns
// the new value, which the sensor may not have.
TEST_P(GainStalls, AFailedWriteFailsTheCall) {
    const StallCase& c = GetParam();
    ASSERT_NE(open(model_of(c.sensor, true)), nullptr);
    // Stalled only after the camera is open, so the failures fall on the gain call and not on the
    // opening.
    stall_writes(camera());
    // Clears the code first, so that the 11 below can only come from this call.
    set_error(0);
    EXPECT_FALSE(set_gain(0, c.x));
    EXPECT_EQ(last_error_code(), 11);
    EXPECT_EQ(get_gain(0), c.x) << "the value is stored whatever the camera answered";
}

// The rows cover different write sequences: a single register for 0x120, a pair for 0x3130 and
// 0x920, four writes for 0x910 and the five-write group for 0x400.
INSTANTIATE_TEST_SUITE_P(Table, GainStalls,
                         ::testing::Values(StallCase{"s0x3130", 0x3130, 50},
                                           StallCase{"s0x910", 0x910, 50},
                                           StallCase{"s0x920", 0x920, 50},
                                           StallCase{"s0x400", 0x400, 50},
                                           StallCase{"s0x120", 0x120, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

class Gain : public SensorTest {};

// Gain accepts 1 to 255 and advanced gain 0 to 255, so 0 is refused only for the gain. A refused
// call must leave both the stored values and the sensor untouched.
TEST_F(Gain, RefusedValuesChangeNothing) {
    ASSERT_NE(open(model_of(0x120)), nullptr);
    ASSERT_EQ(CameraSetGain(0, 40), 0);
    ASSERT_EQ(CameraSetAdvancedGain(0, 2), 0);
    camera().clear_requests();
    struct {
        // Code 1 is an index outside the slot range, 2 a value out of range, 3 a valid slot with
        // no open camera. Rows with a bad index carry a valid value, so only the index can be the
        // cause.
        int index, value, code;
    } gains[] = {{0, 0, 2}, {0, 256, 2}, {256, 10, 1}, {-1, 10, 1}, {1, 10, 3}},
      advanced[] = {{0, -1, 2}, {0, 256, 2}, {256, 1, 1}, {1, 1, 3}};
    for (const auto& r : gains) {
        EXPECT_EQ(CameraSetGain(r.index, r.value), 1) << r.value;
        EXPECT_EQ(last_error_code(), r.code) << r.value;
    }
    for (const auto& r : advanced) {
        EXPECT_EQ(CameraSetAdvancedGain(r.index, r.value), 1) << r.value;
        EXPECT_EQ(last_error_code(), r.code) << r.value;
    }
    // Arguments are checked before anything is sent, so no refused call shows up in the log.
    EXPECT_TRUE(camera().requests().empty());
    // Both start at 0, which differs from the 40 and 2 set earlier, so the checks prove the
    // getters delivered the old values.
    int gain = 0, setting = 0;
    EXPECT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_EQ(CameraGetAdvancedGain(0, &setting), 0);
    EXPECT_EQ(gain, 40);
    EXPECT_EQ(setting, 2);
    // Both ends of the range are themselves accepted.
    EXPECT_EQ(CameraSetGain(0, 255), 0);
    EXPECT_EQ(CameraSetGain(0, 1), 0);
}

// Without a device the setters return 1 with code 4 but still store their values, as they do after
// a stalled write on a real camera.
TEST_F(Gain, VirtualCameraStoresBothValues) {
    ASSERT_EQ(CameraInitVirtual(0, 0x3620, nullptr), 0);
    set_error(0);
    EXPECT_EQ(CameraSetGain(0, 40), 1) << "the register write had no device";
    EXPECT_EQ(last_error_code(), 4);
    // Reset again, or the 4 left by the gain call would satisfy the next check.
    set_error(0);
    EXPECT_EQ(CameraSetAdvancedGain(0, 3), 1);
    EXPECT_EQ(last_error_code(), 4);
    EXPECT_EQ(get_gain(0), 40);
    EXPECT_EQ(get_advanced_gain(0), 3);
    // The slot was opened here directly with `CameraInitVirtual`, so the test closes it itself.
    CameraFree(0);
}

// ---------------------------------------------------------------- advanced gain

struct AdvancedCase {
    const char* name;
    int sensor;
    bool second_line;
    // Runs before the call to preset registers; null where the sensor's advanced gain is written
    // without reading first.
    Preparation setup;
    int a;
    std::vector<Req> requests;
};
void PrintTo(const AdvancedCase& c, std::ostream* os) {
    *os << c.name;
}

// The read-modify-write registers hold bits the advanced gain must keep.
void digital_test_bits(vexasim::Camera& cam, CameraContext&) {
    // Bits 4 and 5 start clear with set bits on both sides. Setting 2 must give 0x10E3 and setting
    // 9, limited to 3, 0x10F3; a change in any other bit shows a faulty merge.
    cam.set_sensor_register(0x30B0, 0x10C3);
}
void analog_gain_bits(vexasim::Camera& cam, CameraContext&) {
    // The low three bits start at 6, so the old field has to be cleared before the new one goes
    // in: setting 3 must give 0x1F03, while a plain OR would give 0x1F07. Setting 7 is limited to
    // 4.
    cam.set_sensor_register(0x305E, 0x1F06);
}

// clang-format off
const std::vector<AdvancedCase> ADVANCED_CASES = {
    {"s0x120_2", 0x120, false, digital_test_bits, 2, {R(0x30B0), W(0x30B0, 0x10E3)}},
    {"s0x12B_9", 0x12B, true, digital_test_bits, 9, {R(0x30B0), W(0x30B0, 0x10F3)}},
    {"s0x120_0", 0x120, false, digital_test_bits, 0, {R(0x30B0), W(0x30B0, 0x10C3)}},
    {"s0x200_0", 0x200, false, nullptr, 0, {W(0x3060, 0x0B)}},
    {"s0x200_4", 0x200, false, nullptr, 4, {W(0x3060, 0x4B)}},
    {"s0x20B_5", 0x20B, false, nullptr, 5, {W(0x3060, 0x5F)}},
    {"s0x180_3", 0x180, true, analog_gain_bits, 3, {R(0x305E), W(0x305E, 0x1F03)}},
    {"s0x18B_7", 0x18B, true, analog_gain_bits, 7, {R(0x305E), W(0x305E, 0x1F04)}},
    {"s0x620_on", 0x620, true, nullptr, 5, {W(0x3205, 1)}},
    {"s0x68B_off", 0x68B, true, nullptr, 0, {W(0x3205, 0)}},
    {"s0x860_on", 0x860, true, nullptr, 1, {W(0x301B, 30)}},
    {"s0x86B_off", 0x86B, true, nullptr, 0, {W(0x301B, 0)}},
    {"s0x910", 0x910, true, nullptr, 7, {W(0x11, 3)}},
    {"s0x920_0", 0x920, true, nullptr, 0, {W(0x11, 0), W(0x45, 50)}},
    {"s0x920_1", 0x920, true, nullptr, 1, {W(0x11, 1), W(0x45, 63)}},
    {"s0x920_2", 0x920, true, nullptr, 2, {W(0x11, 2), W(0x45, 127)}},
    {"s0x92B_9", 0x92B, true, nullptr, 9, {W(0x11, 3), W(0x45, 207)}},
    {"s0xC30_3", 0xC30, true, nullptr, 3, {W(0x15, 4), W(0x17, 4), W(0x19, 4), W(0x1B, 4)}},
    {"s0xC5B_20", 0xC5B, true, nullptr, 20, {W(0x15, 15), W(0x17, 15), W(0x19, 15), W(0x1B, 15)}},
    {"s0xDC0_0", 0xDC0, true, nullptr, 0, {W(0x16, 1), W(0x18, 1), W(0x1A, 1), W(0x1C, 1)}},
    {"s0x400_0", 0x400, true, nullptr, 0, group(0x3E06, 0, 128)},
    {"s0x400_1", 0x400, true, nullptr, 1, group(0x3E06, 1, 128)},
    {"s0x400_2", 0x400, true, nullptr, 2, group(0x3E06, 1, 192)},
    {"s0x400_3", 0x400, true, nullptr, 3, group(0x3E06, 3, 128)},
    {"s0x400_5", 0x400, true, nullptr, 5, group(0x3E06, 3, 190)},
    {"s0x400_7", 0x400, true, nullptr, 7, group(0x3E06, 7, 128)},
    {"s0x40B_10", 0x40B, true, nullptr, 10, group(0x3E06, 7, 176)},
    {"s0x400_15", 0x400, true, nullptr, 15, group(0x3E06, 15, 128)},
    {"s0x400_255", 0x400, true, nullptr, 255, group(0x3E06, 15, 128)},
    {"s0x130_none", 0x130, false, nullptr, 3, {}},
};
// clang-format on

class AdvancedRows : public SensorTest, public ::testing::WithParamInterface<AdvancedCase> {};

// The setting is stored as given even where the register code is limited: on 0x400, 255 sends the
// same group as 15 but reads back as 255. A sensor with no advanced gain, such as 0x130, sends
// nothing and still stores it.
TEST_P(AdvancedRows, WritesTheSensorAndStoresTheSetting) {
    const AdvancedCase& c = GetParam();
    ASSERT_NE(prepare(model_of(c.sensor, c.second_line), c.setup), nullptr);
    EXPECT_EQ(CameraSetAdvancedGain(0, c.a), 0);
    // The log is not cleared here, so `prepare` has to hand the camera over with an empty one.
    EXPECT_EQ(logged(camera()), c.requests);
    // Zero is a valid setting, so the marker for an untouched output is -1, which the setter
    // refuses.
    int stored = -1;
    ASSERT_EQ(CameraGetAdvancedGain(0, &stored), 0);
    EXPECT_EQ(stored, c.a);
}

INSTANTIATE_TEST_SUITE_P(Table, AdvancedRows, ::testing::ValuesIn(ADVANCED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed read is tried once more, hence two stalls and two logged reads. After that the call
// gives up with 10, the code for reads where writes give 11, because merging into an unknown value
// would destroy the other bits of 0x30B0.
TEST_F(Gain, UnreadableRegisterIsNotWrittenBack) {
    ASSERT_NE(prepare(model_of(0x120), digital_test_bits), nullptr);
    camera().fail_requests(0xA7, 2);
    EXPECT_EQ(CameraSetAdvancedGain(0, 3), 1);
    EXPECT_EQ(last_error_code(), 10);
    EXPECT_EQ(logged(camera()), (std::vector<Req>{R(0x30B0), R(0x30B0)}));
    EXPECT_EQ(camera().sensor_register(0x30B0), 0x10C3);
}

// The cap is applied when the gain is set, from the advanced setting stored by then. Turning the
// setting on leaves the old code in 0x3204 until the caller sets the gain again.
TEST_F(Gain, AdvancedGainCapsTheLaterGainOnly) {
    ASSERT_NE(prepare(model_of(0x620, true), nullptr), nullptr);
    ASSERT_EQ(CameraSetGain(0, 250), 0);
    ASSERT_EQ(CameraSetAdvancedGain(0, 1), 0);
    EXPECT_EQ(camera().sensor_register(0x3204), 249) << "the gain register is not rewritten";
    // The same 250 is already stored, yet it must be written again: skipping an unchanged value
    // would leave 249 in the register instead of the capped 224.
    ASSERT_EQ(CameraSetGain(0, 250), 0);
    EXPECT_EQ(camera().sensor_register(0x3204), 224);
}

}  // namespace
