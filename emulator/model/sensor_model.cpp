// The sensor families of the emulated cameras: starting registers, exposure, gain and trigger mode.
#include "sensor_model.h"

#include <algorithm>

namespace vexasim {
namespace {

using namespace sensor_reg;

// Joins the low bytes of two registers; upper bytes are ignored. High 0x05 and low 0xDC give
// 0x05DC = 1500. The indexes are not checked, so `r` must reach past both.
uint32_t pair(const std::vector<uint16_t>& r, uint16_t high, uint16_t low) {
    return (uint32_t(r[high] & 0xFF) << 8) | (r[low] & 0xFF);
}

// --- Exposure in units, one decoder per register style ---

double shutter_width(const Registers& r) {
    return r.sensor[SHUTTER_WIDTH];
}
double shutter_plus_one(const Registers& r) {
    // The register holds the exposure plus one: the preset 162 gives 161 units of 31 us, about 5
    // ms. A register of 0 gives 0, not -1.
    return std::max(0, r.sensor[SHUTTER_PLUS_ONE] - 1);
}
double coarse_integration(const Registers& r) {
    return r.sensor[COARSE_INTEGRATION];
}
double e60_exposure(const Registers& r) {
    return r.sensor[E60_EXPOSURE];
}
double us_exposure(const Registers& r) {
    return r.sensor[US_EXPOSURE];
}
// Microseconds in two ISP registers.
double isp_exposure(const Registers& r) {
    // The high word is widened before the shift, since a 16-bit value promoted to int could
    // overflow when moved up 16 bits.
    return r.isp[isp_reg::EXPOSURE_LOW] | (uint32_t(r.isp[isp_reg::EXPOSURE_HIGH]) << 16);
}
double isp_frame_length(const Registers& r) {
    return r.isp[isp_reg::FRAME_LENGTH_LOW] | (uint32_t(r.isp[isp_reg::FRAME_LENGTH_HIGH]) << 16);
}
// Frame-timer families: the FPGA counts the frame length, the sensor holds the gap to the exposure.
double f860_exposure(const Registers& r) {
    // The gap is spread over three registers, lowest byte first, with only the low byte of each
    // used.
    uint32_t gap = (r.sensor[F860_GAP] & 0xFF) | (r.sensor[F860_GAP + 1] & 0xFF) << 8 |
                   (r.sensor[F860_GAP + 2] & 0xFF) << 16;
    // isp_frame_length() returns a double, so a gap longer than the frame gives a negative number
    // that becomes 0; unsigned arithmetic would wrap to a huge exposure.
    return std::max(0.0, isp_frame_length(r) - gap);
}
double f3200_exposure(const Registers& r) {
    return std::max(0.0, isp_frame_length(r) - pair(r.sensor, F3200_GAP + 1, F3200_GAP) - 1);
}
double f910_exposure(const Registers& r) {
    // With the presets, the frame length 3500 less the gap 3002 (0x0B and 0xBA) less 3 leaves 495
    // units of 10.1 us, about 5 ms.
    return std::max(0.0, isp_frame_length(r) - pair(r.sensor, F9X0_GAP_HIGH, F9X0_GAP_LOW) - 3);
}
double f920_exposure(const Registers& r) {
    // The preset 399 thus means 400 units of 12.5 us, which is 5 ms.
    return isp_exposure(r) + 1;
}  // ISP holds e - 1
// 12 bits over two registers: bits 11..4, then bits 3..0 in the high nibble.
double exposure_12bit(const Registers& r) {
    // The preset 114 is 0x72, stored as 0x07 and 0x20; the low nibble of the second register is
    // ignored.
    return ((r.sensor[EXPOSURE_MID] & 0xFF) << 4) | ((r.sensor[EXPOSURE_LOW] & 0xFF) >> 4);
}
// 20 bits over three registers.
double exposure_20bit(const Registers& r) {
    // The preset 138 is 0x8A, stored as 0x08 in the middle register and 0xA0 in the low one; the
    // high register adds bits 19..12.
    return ((r.sensor[EXPOSURE_HIGH] & 0xFF) << 12) | ((r.sensor[EXPOSURE_MID] & 0xFF) << 4) |
           ((r.sensor[EXPOSURE_LOW] & 0xFF) >> 4);
}
double dc0_exposure(const Registers& r) {
    return pair(r.sensor, DC0_EXPOSURE_HIGH, DC0_EXPOSURE_LOW);
}

// --- Gain, as the library's gain number x (16 = factor 1) ---

// 0x300, 0x500: x up to 63 as is; (x >> 1) | 0x40 up to 127; above, a multiplier in the high byte.
// Codes 64..95 never come from the manual setter; the automatic gain writes them as plain numbers.
double gain_0x300(const Registers& r) {
    unsigned v = r.sensor[GLOBAL_GAIN];
    // Code 0x68 gives (0x28) << 1 = 80, a factor of 5. Code 0x100 has the multiplier 1 and gives
    // 127 * 1.125, about 142.9, a factor of 8.9.
    double x = v < 0x60 ? v : v < 0x100 ? (v & 0x3F) << 1 : 127.0 * (1 + (v >> 8) / 8.0);
    return x / 16;
}
double gain_0x130(const Registers& r) {
    unsigned v = r.sensor[GLOBAL_GAIN];
    // Each code range has its own step: 8 gives 16 (factor 1), 88 gives 8 * 4 + 64 = 96 (factor
    // 6), 100 gives 4 * 16 + 128 = 192 (factor 12).
    double x = v < 80 ? 2.0 * v : v < 96 ? (v - 80) * 4.0 + 64 : (v - 96) * 16.0 + 128;
    return x / 16;
}
double gain_0x030(const Registers& r) {
    unsigned v = r.sensor[GLOBAL_GAIN];
    // Code 40 gives 8 * 7 + 32 = 88, a factor of 5.5. The 7.0 makes both branches double;
    // otherwise the division by 16 would drop the fraction.
    return (v < 32 ? v : (v - 32) * 7.0 + 32) / 16;
}
double gain_0x120(const Registers& r) {
    return r.sensor[ANALOG_GAIN] / 16.0;
}
double gain_0x200(const Registers& r) {
    return r.sensor[ANALOG_GAIN] / 128.0;
}
// 0xA00, 0xE00: four code ranges of the manual setter and the automatic gain.
double gain_0xa00(const Registers& r) {
    double v = r.sensor[ANALOG_GAIN];
    // The ranges must be tested in rising order. The preset 6208 gives 1552 - 1536 = 16, factor 1;
    // 7232 gives 32, 7400 gives 104 and 7650 gives 196.
    double x = v < 6144   ? v / 4 - 1040
               : v < 7200 ? v / 4 - 1536
               : v < 7296 ? v / 2 - 3584
               : v < 7616 ? v - 7296
                          : (v - 7616) * 2 + 128;
    // Low codes come out negative (code 0 gives -1040), so the gain number is held at 1 or more
    // and the picture never gets a negative brightness.
    return std::max(1.0, x) / 16;
}
double gain_e60(const Registers& r) {
    unsigned v = r.sensor[E60_GAIN];
    // Bit 8 selects the variable gain: 0x100 | 136 gives 136 - 120 = 16, factor 1. Without that
    // bit the factor is fixed at 0.25, whatever the low byte holds.
    return ((v & 0x100) ? std::max(1, int(v & 0xFF) - 120) : 4) / 16.0;
}
double gain_us(const Registers& r) {
    // The low two bits are dropped: the preset 48 << 2 gives 48 - 32 = 16, factor 1. Codes of 33
    // or less after the shift give 1/16.
    return std::max(1, (r.sensor[US_GAIN] >> 2) - 32) / 16.0;
}
double gain_p(const Registers& r) {
    return ((r.sensor[P_GAIN] & 0xFF) + 1) / 16.0;
}
// The slot is 0 until the library first sets a gain; the camera then runs at the gain of 16.
double gain_param(const Registers& r) {
    return (r.param[PARAM_GAIN] ? r.param[PARAM_GAIN] : 16) / 16.0;
}
double gain_0x860(const Registers& r) {
    return ((r.sensor[F860_GAIN] & 0xFF) + 1) / 16.0;
}
double gain_0x3200(const Registers& r) {
    // The preset 6 gives 6 / 0.4 + 1 = 16, factor 1.
    return ((r.sensor[F3200_GAIN] & 0xFF) / 0.4 + 1) / 16;
}
double gain_0x910(const Registers& r) {
    // The preset 93 gives 93 / 6.2 + 1 = 16, factor 1; the high register is then 0.
    return (pair(r.sensor, F9X0_GAIN_HIGH, F9X0_GAIN_LOW) / 6.2 + 1) / 16;
}
double gain_0x920(const Registers& r) {
    return (pair(r.sensor, F9X0_GAIN_HIGH, F9X0_GAIN_LOW) / 5.34 + 1) / 16;
}
double gain_0x3130(const Registers& r) {
    unsigned coarse = r.sensor[GAIN_COARSE] & 0xFF;
    // The coarse code adds an offset here instead of multiplying. Codes other than the three
    // listed count as 0, among them the preset 3.
    int base = coarse == 0x67 ? 192 : coarse == 0x27 ? 128 : coarse == 7 ? 64 : 0;
    // The fine code counts from 0x20 in steps of two and wraps within 5 bits: 0x27 gives 14, so
    // with the preset coarse code the factor is 15/16.
    int a = base + ((r.sensor[GAIN_FINE] - 0x20) & 0x1F) * 2;
    return (a + 1) / 16.0;
}
// 0x400: coarse code multiplies, fine code / 64; factor 1 at the setter's codes for x = 16.
double gain_0x400(const Registers& r) {
    unsigned coarse = r.sensor[GAIN_COARSE] & 0xFF;
    // Thresholds rather than exact codes, so a value in between takes the multiplier of the step
    // below: 36 still gives 4. Coarse 7 with fine 94 makes a factor of 2.
    double mult = coarse >= 63   ? 32
                  : coarse >= 47 ? 16
                  : coarse >= 39 ? 8
                  : coarse >= 35 ? 4
                  : coarse >= 7  ? 2
                                 : 1;
    return mult * (r.sensor[GAIN_FINE] & 0xFF) / 94.0;
}
double gain_0x410(const Registers& r) {
    // Unlike in gain_0x400(), the coarse register is simply the high byte of one number. The
    // preset 0 and 168 gives (168 - 40) / 8 = 16, factor 1.
    double v = pair(r.sensor, GAIN_COARSE, GAIN_FINE);
    return std::max(1.0, (v - 40) / 8) / 16;
}
double gain_dc0(const Registers& r) {
    // The register is the gain number itself, with 0 raised to 1 so that the picture does not go
    // black.
    return std::max<int>(1, r.sensor[DC0_GAIN]) / 16.0;
}

// Registers every camera with an ISP block starts with.
const std::vector<RegisterValue> ISP_COMMON = {{isp_reg::VERSION, 261},
                                               {isp_reg::STROBE, 0},
                                               {isp_reg::FRAME_RATE_ON, 0},
                                               {isp_reg::FRAME_RATE, 300},
                                               {isp_reg::SNAP_COUNT, 1}};

// `own` is a copy, so ISP_COMMON itself stays unchanged. ISP_COMMON must stay defined above
// FAMILIES: objects of one source file are initialised in order, and the table reads it while it
// is being built.
std::vector<RegisterValue> with_common(std::vector<RegisterValue> own) {
    own.insert(own.begin(), ISP_COMMON.begin(), ISP_COMMON.end());
    return own;
}

// In the order of the library's exposure table. Starting exposures give about 5 ms.
// Fields: name, ids, unit_us, exposure, gain, trigger source, register, mask, snap count by
// request, line length scale, sensor presets, ISP presets.
// clang-format off
const SensorFamily FAMILIES[] = {
    {"0x300", {0x300}, 70, shutter_width, gain_0x300, TriggerSource::bit_set, READ_MODE, 0x100,
     false, 0, {{SHUTTER_WIDTH, 72}, {GLOBAL_GAIN, 16}, {READ_MODE, 0x4006}, {H_BLANK, 94}},
     ISP_COMMON},
    {"0x130", {0x130, 0x13B}, 60, shutter_width, gain_0x130, TriggerSource::bit_set, READ_MODE,
     0x100, false, 0, {{SHUTTER_WIDTH, 84}, {GLOBAL_GAIN, 8}, {READ_MODE, 0x4006}, {H_BLANK, 94}},
     ISP_COMMON},
    {"0x500", {0x500, 0x50B}, 36, shutter_width, gain_0x300, TriggerSource::bit_set, READ_MODE,
     0x100, false, 0, {{SHUTTER_WIDTH, 140}, {GLOBAL_GAIN, 16}, {READ_MODE, 0x4006}}, {}},
    {"0x030", {0x030, 0x03B}, 31, shutter_plus_one, gain_0x030, TriggerSource::bit_set,
     SNAPSHOT_CONTROL, 0x10, false, 0,
     {{SHUTTER_PLUS_ONE, 162}, {GLOBAL_GAIN, 16}, {H_BLANK, 94}, {STROBE_CONTROL, 0x01},
      {SNAPSHOT_CONTROL, 0x0388}},
     {}},
    {"0x120", {0x120, 0x12B}, 30, coarse_integration, gain_0x120, TriggerSource::bit_clear,
     RESET_REGISTER, 0x04, false, 1,
     {{COARSE_INTEGRATION, 166}, {ANALOG_GAIN, 16}, {RESET_REGISTER, 0x1DC}, {FLASH_CONTROL, 0},
      {DIGITAL_TEST, 0x0080}},
     {}},
    {"0x200", {0x200, 0x20B}, 30, coarse_integration, gain_0x200, TriggerSource::bit_clear,
     RESET_REGISTER, 0x04, false, 1,
     {{COARSE_INTEGRATION, 166}, {ANALOG_GAIN, 128}, {RESET_REGISTER, 0x10DC}}, ISP_COMMON},
    {"0x510", {0x510, 0x51B}, 20, coarse_integration, nullptr, TriggerSource::snap_request, 0, 0,
     false, 1, {{COARSE_INTEGRATION, 250}, {RESET_REGISTER, 0x10DC}}, {}},
    {"0xA00", {0xA00, 0xA0B, 0xE00}, 40, coarse_integration, gain_0xa00,
     TriggerSource::snap_request, 0, 0, false, 2,
     {{COARSE_INTEGRATION, 125}, {ANALOG_GAIN, 4 * (16 + 1536)}, {RESET_REGISTER, 0x10DC}}, {}},
    {"0x180", {0x180, 0x18B}, 20, coarse_integration, nullptr, TriggerSource::snap_request, 0, 0,
     false, 2, {{COARSE_INTEGRATION, 250}, {RESET_REGISTER, 0x10DC}}, {}},
    {"0xE60", {0xE60, 0xE6B, 0xE70, 0xE7B}, 30, e60_exposure, gain_e60, TriggerSource::bit_set,
     E60_MODE, 0x100, false, 0,
     {{E60_EXPOSURE, 166}, {E60_GAIN, 0x100 | 136}, {E60_MODE, 0x006}, {E60_TIMING, 0xF070}},
     ISP_COMMON},
    {"0xA30", {0xA30, 0xA3B, 0xB10, 0xB1B, 0xB20, 0xB2B, 0xB50, 0xB5B}, 1, us_exposure, gain_us,
     TriggerSource::snap_request, 0, 0, true, 0,
     {{US_EXPOSURE, 5000}, {US_GAIN, (16 + 32) << 2}, {US_MODE, 0}}, ISP_COMMON},
    {"0x600", {0x600, 0x60B, 0x610, 0x61B, 0x620, 0x62B, 0x630, 0x63B, 0x650, 0x65B, 0x680,
               0x68B, 0x710, 0x71B},
     1, isp_exposure, gain_p, TriggerSource::snap_request, 0, 0, false, 0, {{P_GAIN, 15}},
     with_common({{isp_reg::EXPOSURE_LOW, 5000}})},
    {"0xC30", {0xC30, 0xC3B, 0xC50, 0xC5B, 0xC80, 0xC8B}, 1, isp_exposure, gain_param,
     TriggerSource::snap_request, 0, 0, false, 0, {}, with_common({{isp_reg::EXPOSURE_LOW, 5000}})},
    {"0x860", {0x860, 0x86B}, 7.8, f860_exposure, gain_0x860, TriggerSource::snap_request, 0, 0,
     false, 0, {{F860_GAIN, 15}, {F860_GAP, 2227 - 640}},
     with_common({{isp_reg::FRAME_LENGTH_BASE, 2227}, {isp_reg::FRAME_LENGTH_LOW, 2227}})},
    {"0x3200", {0x3200, 0x320B}, 7.4, f3200_exposure, gain_0x3200, TriggerSource::snap_request, 0,
     0, false, 0, {{F3200_GAIN, 6}, {F3200_GAP, 1128 - 676 - 1}},
     with_common({{isp_reg::FRAME_LENGTH_BASE, 1128}, {isp_reg::FRAME_LENGTH_LOW, 1128}})},
    {"0x910", {0x910, 0x91B}, 10.1, f910_exposure, gain_0x910, TriggerSource::snap_request, 0, 0,
     false, 0, {{F9X0_GAIN_LOW, 93}, {F9X0_GAP_LOW, (3500 - 495 - 3) & 0xFF},
                {F9X0_GAP_HIGH, (3500 - 495 - 3) >> 8}},
     with_common({{isp_reg::FRAME_LENGTH_LOW, 3500}})},
    {"0x920", {0x920, 0x92B}, 12.5, f920_exposure, gain_0x920, TriggerSource::snap_request, 0, 0,
     false, 0, {{F9X0_GAIN_LOW, 80}},
     with_common({{isp_reg::FRAME_LENGTH_BASE, 4705}, {isp_reg::FRAME_LENGTH_LOW, 4705},
                  {isp_reg::EXPOSURE_LOW, 399}})},
    {"0x3130", {0x3130, 0x313B}, 44, exposure_12bit, gain_0x3130, TriggerSource::snap_request, 0,
     0, false, 0,
     {{EXPOSURE_MID, 114 >> 4}, {EXPOSURE_LOW, (114 & 0xF) << 4}, {GAIN_COARSE, 3},
      {GAIN_FINE, 0x27}, {HTS_HIGH, 0x08}, {HTS_LOW, 0x98}},
     ISP_COMMON},
    {"0x400", {0x400, 0x40B}, 36, exposure_20bit, gain_0x400, TriggerSource::equals, TRIGGER_MODE,
     3, false, 0,
     {{EXPOSURE_MID, 138 >> 4}, {EXPOSURE_LOW, (138 & 0xF) << 4}, {GAIN_COARSE, 3},
      {GAIN_FINE, 94}, {HTS_HIGH, 0x08}, {HTS_LOW, 0x98}, {TRIGGER_MODE, 1}},
     ISP_COMMON},
    {"0x410", {0x410, 0x41B}, 36, exposure_20bit, gain_0x410, TriggerSource::equals, TRIGGER_MODE,
     3, false, 0,
     {{EXPOSURE_MID, 138 >> 4}, {EXPOSURE_LOW, (138 & 0xF) << 4}, {GAIN_COARSE, 0},
      {GAIN_FINE, 168}, {HTS_HIGH, 0x08}, {HTS_LOW, 0x98}, {PLL_DIVIDER, 0x3A},
      {TRIGGER_MODE, 1}},
     ISP_COMMON},
    {"0xDC0", {0xDC0, 0xDCB}, 16.7, dc0_exposure, gain_dc0, TriggerSource::snap_request, 0, 0,
     false, 0,
     {{DC0_EXPOSURE_HIGH, 300 >> 8}, {DC0_EXPOSURE_LOW, 300 & 0xFF}, {DC0_GAIN, 16},
      {DC0_LINE_HIGH, 0x06}, {DC0_LINE_LOW, 0x40}},
     ISP_COMMON},
};

// clang-format on

const SensorFamily NEUTRAL = {"other", {0}, 1,     nullptr, nullptr, TriggerSource::snap_request,
                              0,       0,   false, 0,       {},      ISP_COMMON};

}  // namespace

// The reference points into a static table and stays valid for the whole run. An id that no row
// lists gets NEUTRAL, whose null decoders callers must check before use.
const SensorFamily& sensor_family(int sensor_id) {
    // Each id list ends at its first 0, so a row needs at least one unused slot after its last id,
    // or the inner loop would run past the array. An id of 0 matches no row.
    for (const SensorFamily& f : FAMILIES)
        for (const uint16_t* id = f.ids; *id; ++id)
            if (*id == sensor_id) return f;
    return NEUTRAL;
}

bool lacks_isp(int sensor_id) {
    // Dropping the low nibble lets 0x12B count as 0x120. Bits above the twelfth go too, so 0x3130
    // becomes 0x130, which is not in the list below.
    int family = sensor_id & 0xFF0;
    // The mask 0xBF0 also clears bit 10, so one comparison covers both 0xA00 and 0xE00.
    return family == 0x030 || family == 0x120 || family == 0x180 || family == 0x500 ||
           family == 0x510 || (sensor_id & 0xBF0) == 0xA00;
}

// Full scale at 10 ms and gain factor 1.
constexpr double FULL_SCALE_US = 10000;
// Families whose registers the camera does not decode show a picture of middle brightness.
constexpr double FIXED_BRIGHTNESS = 0.6;

// Lines per second of the frame timer that counts the frame length of these families.
struct FrameTimer {
    uint16_t ids[2];
    double line_rate;
};
// Each rate is close to the inverse of the family's unit_us: 80000 lines per second make 12.5 us a
// line for 0x920. A change to one belongs with a change to the other.
const FrameTimer FRAME_TIMERS[] = {
    {{0x860, 0x86B}, 128571.06122553935},
    {{0x3200, 0x320B}, 135409.61408259987},
    {{0x910, 0x91B}, 98629.05611993294},
    {{0x920, 0x92B}, 80000},
};

// Takes the lower of two bounds: how often the frame timer runs through its length, and how often
// the exposure fits into a second. With the 0x920 presets, 80000 / 4705 is about 17 fps and 5 ms
// allows 200, so 17 is returned. The result is 0 when neither bound applies.
double sensor_fps_limit(int sensor_id, const SensorFamily& family, const Registers& regs) {
    double limit = 0;
    for (const FrameTimer& t : FRAME_TIMERS)
        if (t.ids[0] == sensor_id || t.ids[1] == sensor_id) {
            const double lines = isp_frame_length(regs);
            // A frame length of 0 sets no bound, which also avoids dividing by zero.
            if (lines > 0) limit = t.line_rate / lines;
        }
    if (family.exposure) {
        const double us = family.exposure(regs) * family.unit_us;
        // A limit of 0 means "none yet" and must stay out of std::min, which would otherwise pick
        // it.
        if (us > 0) limit = limit > 0 ? std::min(limit, 1e6 / us) : 1e6 / us;
    }
    return limit;
}

double scene_brightness(const SensorFamily& family, const Registers& regs) {
    if (!family.exposure) return FIXED_BRIGHTNESS;
    // Some families decode an exposure but no gain (0x510, 0x180); they run at factor 1.
    double gain = family.gain ? family.gain(regs) : 1.0;
    // The 0x300 presets give 72 * 70 us * 1 / 10000 = 0.504, about half of full scale. Long
    // exposures or high gains go above 1; nothing is clamped here, while Scene::configure() clamps
    // each sample after multiplying.
    return family.exposure(regs) * family.unit_us * gain / FULL_SCALE_US;
}

}  // namespace vexasim
