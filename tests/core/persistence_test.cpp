// The 64-byte parameter group: the bytes a record encodes to and the record bytes decode to.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/base/context.h"
#include "core/setup/persistence.h"

namespace {

using Group = std::vector<uint8_t>;

// The vector is sized first because encode_group gets only a raw pointer and writes the group in
// place.
Group encoded(const CameraParameter& p) {
    Group g(GROUP_SIZE);
    encode_group(p, g.data());
    return g;
}

// Starts from the initial parameters, because decoding can leave a field as it was and the result
// would otherwise hold indeterminate values.
CameraParameter decoded(const Group& g) {
    CameraParameter p;
    initial_parameters(p);
    decode_group(g.data(), p);
    return p;
}

// Joins two bytes, high byte first: 0x12 at the offset and 0x34 after it give 0x1234. The offset
// must be at most GROUP_SIZE - 2, as nothing checks it.
unsigned be16_at(const Group& g, int offset) {
    return unsigned(g[size_t(offset)]) << 8 | g[size_t(offset + 1)];
}

// With all bytes 0xFF, each 16-bit field reads as 0xFFFF, the value that several fields treat as
// never written.
Group erased() {
    return Group(GROUP_SIZE, 0xFF);
}

// Works on its own copy of the group, so a shared base such as the zero group stays unchanged and
// calls can be nested to set several fields. Bits of the value above 16 are dropped.
Group with16(Group g, int offset, unsigned value) {
    g[size_t(offset)] = uint8_t(value >> 8);
    g[size_t(offset + 1)] = uint8_t(value);
    return g;
}

}  // namespace

TEST(ParameterGroup, ScaledValuesAreTruncatedAndCutToSixteenBits) {
    CameraParameter p;
    initial_parameters(p);
    // x 100 gives 45.6, stored as 45, so it comes back as 0.45.
    p.gamma = 0.456;
    p.contrast = 700;     // x 100 = 70000, of which the low 16 bits are kept
    p.saturation = 0.29;  // x 100 lands a hair below 29 in binary; still stored as 29
    // In doubles, 2.05, 0.58 and 1.16 times 100 each land just below 205, 58 and 116. Bare
    // truncation would store 204, 57 and 115, so the encoder has to allow for this.
    p.wb_gain[0] = 2.05;
    p.wb_gain[1] = 0.58;
    p.wb_gain[2] = 1.16;
    p.frame_rate = 12.34;  // x 10, truncated
    const Group g = encoded(p);
    EXPECT_EQ(be16_at(g, 4), 45u);
    EXPECT_EQ(be16_at(g, 6), 4464u);
    EXPECT_EQ(be16_at(g, 20), 29u);
    EXPECT_EQ(be16_at(g, 10), 205u);
    EXPECT_EQ(be16_at(g, 12), 58u);
    EXPECT_EQ(be16_at(g, 14), 116u);
    EXPECT_EQ(be16_at(g, 48), 123u);

    const CameraParameter back = decoded(g);
    EXPECT_DOUBLE_EQ(back.gamma, 0.45);
    // 70000 - 65536 = 4464, which decodes to 44.64: a value too large wraps and is not limited.
    EXPECT_DOUBLE_EQ(back.contrast, 44.64);
    EXPECT_DOUBLE_EQ(back.saturation, 0.29);
    EXPECT_DOUBLE_EQ(back.wb_gain[0], 2.05);
    EXPECT_DOUBLE_EQ(back.frame_rate, 12.3);
}

TEST(ParameterGroup, EveryFieldSitsAtItsOffset) {
    CameraParameter p;
    initial_parameters(p);
    p.gain = 0x1234;
    // Split in two: the low 16 bits, 0x2345, go to offset 2 and the high byte, 0x01, to offset 62.
    p.exposure = 0x012345;
    p.flags = 0xA55A;
    p.black_level = 10;
    // Stored as the absolute 60 at offset 18, not as the relative 50.
    p.ae_target = 60;  // relative 50 above the black level
    p.interpolation = 3;
    p.readout_mode = 2;
    p.frame_delay = 0x0102;
    p.advanced_gain = 7;
    p.image_format = 9;
    p.resolution_index = 4;
    p.roi_enabled = 1;
    p.roi_x = 0x1122, p.roi_y = 0x3344, p.roi_width = 0x5566, p.roi_height = 0x7788;
    p.timeout_ms = 1234;
    p.snap_mode = 2;
    p.line_height = 0x0203;
    p.line_trigger = 1;
    p.snap_count = 0x0405;
    p.trigger_polarity = 0, p.strobe_polarity = 1;
    // Stored in steps of 10 and truncated: 1239 becomes 123, 25 becomes 2 and 100000 becomes
    // 10000, which would not fit in 16 bits unscaled.
    p.trigger_delay = 1239, p.strobe_delay = 25, p.strobe_duration = 100000;
    p.debouncer_time = 77;
    const Group g = encoded(p);

    // The offsets missing here (4 to 7, 10 to 15, 20, 21, 48 and 49) hold the scaled values, which
    // the test above checks.
    const struct {
        int offset, size;
        unsigned value;
    } fields[] = {
        {0, 2, 0x1234},  {2, 2, 0x2345},  {8, 2, 0xA55A},  {16, 2, 10},     {18, 2, 60},
        {22, 1, 3},      {23, 1, 2},      {24, 2, 0x0102}, {26, 1, 7},      {27, 1, 9},
        {28, 1, 4},      {29, 1, 1},      {30, 2, 0x1122}, {32, 2, 0x3344}, {34, 2, 0x5566},
        {36, 2, 0x7788}, {38, 2, 1234},   {40, 1, 2},      {41, 2, 0x0203}, {43, 2, 0},
        {45, 1, 1},      {46, 2, 0x0405}, {50, 1, 0},      {51, 1, 1},      {52, 2, 123},
        {54, 2, 2},      {56, 2, 10000},  {58, 2, 77},     {60, 2, 0xFFFF}, {62, 1, 0x01},
        {63, 1, 0xFF},
    };
    for (const auto& f : fields) {
        const unsigned got = f.size == 2 ? be16_at(g, f.offset) : g[size_t(f.offset)];
        EXPECT_EQ(got, f.value) << "offset " << f.offset;
    }

    const CameraParameter back = decoded(g);
    EXPECT_EQ(back.exposure, 0x012345);
    EXPECT_EQ(back.ae_target - back.black_level, 50);
    EXPECT_EQ(back.trigger_delay, 1230);  // the delays lose their last digit
    EXPECT_EQ(back.strobe_delay, 20);
    EXPECT_EQ(back.strobe_duration, 100000);
    EXPECT_EQ(back.roi_width, 0x5566);
    EXPECT_EQ(back.flags, 0xA55A);
}

TEST(ParameterGroup, ImplausibleStoredValuesReadAsUsableOnes) {
    // Each case starts from zeros and sets just the bytes it is about. The time-out is limited to
    // 500 to 50000, so 0xC800 = 51200 reads as 50000, but 0xFFFF counts as erased and gives 500,
    // not the upper limit.
    const Group zero(GROUP_SIZE, 0);
    const struct {
        const char* what;
        Group group;
        std::function<bool(const CameraParameter&)> holds;
    } cases[] = {
        {"time-out 100 ms", with16(zero, 38, 0x0064), [](auto& p) { return p.timeout_ms == 500; }},
        {"time-out 51200 ms", with16(zero, 38, 0xC800),
         [](auto& p) { return p.timeout_ms == 50000; }},
        {"time-out erased", with16(zero, 38, 0xFFFF), [](auto& p) { return p.timeout_ms == 500; }},
        {"target below black level", with16(with16(zero, 16, 80), 18, 60),
         [](auto& p) { return p.ae_target == p.black_level; }},
        {"target at black level", with16(with16(zero, 16, 80), 18, 80),
         [](auto& p) { return p.ae_target == p.black_level; }},
        {"line height 0", zero, [](auto& p) { return p.line_height == 1; }},
        {"snap mode 0", zero, [](auto& p) { return p.snap_mode == 1; }},
        {"exposure below 65536", with16(zero, 2, 0x2345),
         [](auto& p) { return p.exposure == 0x2345; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.holds(decoded(c.group))) << c.what;

    Group high = with16(zero, 2, 0x2345);
    // An erased high byte must not turn the exposure into 0xFF2345; compare 0x01 in the offset
    // test, which does count.
    high[62] = 0xFF;
    EXPECT_EQ(decoded(high).exposure, 0x2345) << "0xFF in bits 16 to 23 is ignored";
    Group roi = zero;
    // Only 0 and 1 are meaningful here; 2 reads as off.
    roi[29] = 2;
    EXPECT_EQ(decoded(roi).roi_enabled, 0);
    roi[40] = 3;
    EXPECT_EQ(decoded(roi).snap_mode, 1);
}

TEST(ParameterGroup, ErasedGroupLoadsWithTheErasedRules) {
    const CameraParameter p = decoded(erased());
    EXPECT_EQ(p.timeout_ms, 500);
    EXPECT_EQ(p.snap_mode, 1);
    EXPECT_EQ(p.snap_count, 1);
    // Taken literally, 0xFFFF tenths would be 6553.5.
    EXPECT_DOUBLE_EQ(p.frame_rate, 10.0);
    EXPECT_EQ(p.trigger_delay, 0);
    EXPECT_EQ(p.strobe_delay, 0);
    EXPECT_EQ(p.strobe_duration, 0);
    EXPECT_EQ(p.debouncer_time, 0);
    EXPECT_EQ(p.roi_enabled, 0);
    EXPECT_EQ(p.exposure, 0xFFFF);
    // Any bit pattern is a possible flags value, so 0xFFFF cannot be told from erased and is kept.
    EXPECT_EQ(p.flags, 0xFFFF);
    EXPECT_EQ(p.ae_target, p.black_level);  // relative target 0
}

// A byte that could not be read leaves the field it belongs to at the record's value: never a
// value made from a byte that was not there.
TEST(ParameterGroup, UnreadBytesKeepTheFieldsTheyBelongTo) {
    const Group g = erased();
    bool valid[GROUP_SIZE];
    // There is one flag per byte and the array starts uninitialised, so all are set before single
    // ones are cleared.
    std::fill(valid, valid + GROUP_SIZE, true);
    valid[0] = false;   // gain, high byte
    valid[62] = false;  // exposure, bits 16 to 23
    valid[39] = false;  // time-out, low byte
    valid[51] = false;  // strobe polarity
    CameraParameter p;
    initial_parameters(p);
    decode_group(g.data(), valid, p);
    EXPECT_EQ(p.gain, 16);
    // The low 16 bits were read as 0xFFFF, but one unread byte is enough to keep the whole
    // exposure at its initial 5.
    EXPECT_EQ(p.exposure, 5);
    EXPECT_EQ(p.timeout_ms, 500);
    EXPECT_EQ(p.strobe_polarity, 1);
    EXPECT_EQ(p.snap_count, 1);  // read: erased rule
    EXPECT_EQ(p.flags, 0xFFFF);  // read as stored
    EXPECT_EQ(p.line_height, 0xFFFF);
}

// Settings as the setters accept them survive an encode and decode unchanged (the delays in
// steps of 10, the frame rate in tenths).
TEST(ParameterGroup, SettingsInTheSettersRangesRoundTrip) {
    // The fixed seed repeats the same cases on each run, so a reported case number can be
    // reproduced.
    std::mt19937 random(7);
    auto in = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int n = 0; n < 2000; ++n) {
        CameraParameter p;
        initial_parameters(p);
        p.gamma = in(30, 200) / 100.0;
        p.contrast = in(30, 200) / 100.0;
        p.saturation = in(0, 200) / 100.0;
        for (double& w : p.wb_gain) w = in(0, 300) / 100.0;
        p.gain = in(1, 255);
        p.advanced_gain = uint8_t(in(0, 255));
        // Stops at 0xFEFFFF because a high byte of 0xFF would be ignored as erased.
        p.exposure = in(1, 0xFEFFFF);
        p.black_level = in(0, 255);
        p.ae_target = p.black_level + in(0, 255);
        p.frame_delay = in(0, 0xFFFF);
        p.timeout_ms = in(500, 50000);
        p.flags = uint16_t(in(0, 0xFFFF));
        // 0xFFFE is the largest stored value that survives here and for the delays, debouncer time
        // and snap count, since 0xFFFF reads as erased.
        p.frame_rate = in(0, 0xFFFE) / 10.0;
        p.trigger_delay = in(0, 0xFFFE) * 10;
        p.strobe_delay = in(0, 0xFFFE) * 10;
        p.strobe_duration = in(0, 0xFFFE) * 10;
        p.debouncer_time = in(0, 0xFFFE);
        p.snap_count = uint16_t(in(1, 0xFFFE));
        // Line height has no erased rule, so it may reach 0xFFFF; it starts at 1 because a stored
        // 0 reads as 1.
        p.line_height = uint16_t(in(1, 0xFFFF));
        p.roi_enabled = uint8_t(in(0, 1));
        p.roi_x = uint16_t(in(0, 0xFFFF));
        p.snap_mode = in(0, 1) ? 2 : 1;

        const CameraParameter q = decoded(encoded(p));
        // Comparing the bytes also covers fields without a check of their own. It cannot show what
        // the first encoding lost, so the fields below are compared directly.
        ASSERT_EQ(encoded(q), encoded(p)) << "case " << n;
        ASSERT_DOUBLE_EQ(q.gamma, p.gamma);
        ASSERT_DOUBLE_EQ(q.saturation, p.saturation);
        ASSERT_DOUBLE_EQ(q.wb_gain[2], p.wb_gain[2]);
        ASSERT_DOUBLE_EQ(q.frame_rate, p.frame_rate);
        ASSERT_EQ(q.exposure, p.exposure);
        ASSERT_EQ(q.ae_target, p.ae_target);
        ASSERT_EQ(q.timeout_ms, p.timeout_ms);
        ASSERT_EQ(q.strobe_duration, p.strobe_duration);
    }
}
