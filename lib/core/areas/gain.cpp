// Sensor gain: the manual gain and advanced-gain mappings per sensor family.
#include "core/areas/gain.h"

#include <algorithm>
#include <cmath>

#include "core/base/flavour.h"
#include "core/protocol/registers.h"
#include "core/protocol/sensor_table.h"

namespace {

// Turns a requested gain or advanced gain into the register codes of the camera's sensor. Both
// setters check the range, store the value in the context, pick a table row by sensor id and run
// its mapping. The mapping sends its codes through a SensorIo, whose done() then gives the result
// for the whole job. The stored value stays even when a transfer fails, and the getters return it
// without asking the sensor.
constexpr bool X86_64 = FLAVOUR == Flavour::x86_64;  // the rows of the x86-64 flavour

// x is the gain, a = x - 1. set_gain fails when any of the row's transfers failed.
struct GainJob {
    const SensorIo& io;
    const CameraContext& ctx;
    int x;
    // Runs from 0 to 254, because set_gain admits only 1 to 255 for x.
    int a() const { return x - 1; }
};

// Three ranges: x itself up to 63, then half of x with bit 6 set (64 gives 96, 127 gives 127),
// then a full low byte with a multiplier above it. For x = 255 the multiplier is trunc(8.06) = 8,
// so the register gets 0x87F.
bool gain_0x300(const GainJob& j) {
    const int x = j.x;
    const int64_t v = x <= 63    ? x
                      : x <= 127 ? (x >> 1) | 0x40
                                 : (int64_t(std::trunc((x / 127.0 - 1) * 8)) << 8) | 127;
    j.io.sensor(sensor_300::GLOBAL_GAIN, v);
    return true;
}

// The code jumps between ranges: 64 gives 32, 65 gives 80, 127 gives 95, 128 gives 96 and 255
// gives 103.
bool gain_0x130(const GainJob& j) {
    const int x = j.x;
    j.io.sensor(sensor_300::GLOBAL_GAIN, x <= 64    ? x >> 1
                                         : x <= 127 ? ((x - 64) >> 2) + 80
                                                    : ((x - 128) >> 4) + 96);
    return true;
}

// The code never falls below 16, so gains 1 to 16 are the same setting. From 32 on, seven gain
// steps share one code, up to 63 at x = 255.
bool gain_0x030(const GainJob& j) {
    const int x = j.x;
    j.io.sensor(sensor_030::GLOBAL_GAIN, x <= 15 ? 16 : x <= 31 ? x : (x - 32) / 7 + 32);
    return true;
}

bool gain_0x120(const GainJob& j) {
    j.io.sensor(sensor_120::ANALOG_GAIN, j.x);
    return true;
}

bool gain_0x200(const GainJob& j) {
    j.io.sensor(sensor_120::ANALOG_GAIN, 8 * j.x);
    return true;
}

// Each range has its own base: x = 15 gives 4220, 16 gives 6208 and 32 gives 7232. The ceiling
// 7268 is reached at x = 50, and higher gains change nothing.
bool gain_0xa00(const GainJob& j) {
    const int x = j.x;
    const int v = x <= 15   ? 4 * (x + 1040)
                  : x <= 31 ? 4 * (x + 1536)
                  : x <= 63 ? std::min(2 * (x + 3584), 7268)
                            : 7268;
    j.io.sensor(sensor_120::ANALOG_GAIN, v);
    return true;
}

// Coarse stage c and fine step f; an x86-64 build puts the coarse stage one bit lower.
bool gain_0x180(const GainJob& j) {
    const int x = j.x;
    // Each coarse stage has one more bit set than the one before, while the shift for f grows by
    // one, which keeps f at 15 or less. For x = 100, c is 255 and f is 12.
    const int c = x < 32 ? 64 : x < 64 ? 127 : x < 128 ? 255 : 511;
    const int f = x < 32 ? x >> 1 : x < 64 ? x >> 2 : x < 128 ? x >> 3 : x >> 4;
    // f << 3 is at most 120, so it stays below the coarse stage even with the shift of 7. Bits 0
    // to 2 stay clear here; they are the field that advanced_0x180 fills.
    j.io.sensor(sensor_120::ANALOG_GAIN, (int64_t(c) << (X86_64 ? 7 : 8)) | (f << 3));
    return true;
}

// Up to x = 32 the upper part stays at 96 and the low bits carry 0 to 62. From 33 on the low bits
// stay at 64 and the upper part counts up from 97.
bool gain_0x510(const GainJob& j) {
    const int x = j.x;
    j.io.sensor(sensor_120::ANALOG_GAIN, x <= 32 ? (96 << 7) | (2 * j.a()) : ((x + 64) << 7) | 64);
    return true;
}

// Bit 8 is set from x = 8 on, where the low byte starts at 128. The low byte is full at x = 135,
// and higher gains write the same 511.
bool gain_0xe60(const GainJob& j) {
    const int x = j.x;
    j.io.sensor(sensor_e60::GAIN, x < 8 ? 128 : 0x100 | std::min(x + 120, 255));
    return true;
}

bool gain_0x3130(const GainJob& j) {
    const int a = j.a();
    const int coarse = a <= 63 ? 3 : a <= 127 ? 7 : a <= 191 ? 0x27 : 0x67;
    j.io.sensor(sensor_400::GAIN_COARSE, coarse);
    // The fine code runs from 32 to 63 and starts again every 64 steps of a, just where the coarse
    // code changes: a = 63 gives 3 and 63, a = 64 gives 7 and 32.
    j.io.sensor(sensor_400::GAIN_FINE, ((a >> 1) & 0x1F) + 0x20);
    return true;
}

// A code pair of the 0x400 family for the settings up to `a_max`: coarse code, and the fine code
// scale x a + offset.
struct CodePair {
    int a_max, coarse, scale, offset;
};

// Gain (a = x - 1): the coarse and fine table.
// clang-format off
constexpr CodePair GAIN_CODES_0x400[] = {
    {31, 3, 2, 64},
    {63, 7, 1, 32},
    {95, 35, 1, 0},
    {127, 39, 1, -32},
    {159, 47, 1, -64},
    {191, 63, 1, -96},
    {254, 63, 0, 63},
};
// clang-format on

// Advanced gain a: the second gain stage.
// clang-format off
constexpr CodePair ADVANCED_CODES_0x400[] = {
    {0, 0, 0, 128},
    {1, 1, 0, 128},
    {2, 1, 0, 192},
    {3, 3, 0, 128},
    {6, 3, 31, 35},
    {7, 7, 0, 128},
    {14, 7, 16, 16},
    {255, 15, 0, 128},
};
// clang-format on

template <int N>
void code_pair(const CodePair (&table)[N], int a, int& coarse, int& fine) {
    // The first row whose a_max reaches a applies, so rows must stand in ascending a_max. For a =
    // 40 the gain table gives coarse 7 and fine 1 x 40 + 32 = 72.
    for (const CodePair& row : table) {
        if (a > row.a_max) continue;
        coarse = row.coarse;
        fine = row.scale * a + row.offset;
        return;
    }
    // An a above the last a_max takes the last row, so both outputs are set for any input.
    coarse = table[N - 1].coarse, fine = table[N - 1].scale * a + table[N - 1].offset;
}

// The sensor takes the pair between the two group markers.
void group_write_0x400(const SensorIo& io, unsigned coarse_reg, int coarse, int fine) {
    io.sensor(sensor_400::GROUP_HOLD, 0);
    io.sensor(coarse_reg, coarse);
    // The fine register is taken to be the one right after the coarse register, for the gain and
    // the advanced gain alike.
    io.sensor(coarse_reg + 1, fine);
    io.sensor(sensor_400::GROUP_HOLD, 0x10);
    io.sensor(sensor_400::GROUP_HOLD, 0x60);
}

bool gain_0x400(const GainJob& j) {
    int coarse = 0, fine = 0;
    code_pair(GAIN_CODES_0x400, j.a(), coarse, fine);
    group_write_0x400(j.io, sensor_400::GAIN_COARSE, coarse, fine);
    return true;
}

bool gain_0x410(const GainJob& j) {
    // v is a multiple of 8, so the 0xF8 mask below drops only the bits already sent as the coarse
    // byte. For x = 255, v is 2080: coarse 8, fine 0x20.
    const int v = 8 * j.x + 40;
    j.io.sensor(sensor_400::GAIN_COARSE, v >> 8);
    j.io.sensor(sensor_400::GAIN_FINE, v & 0xF8);
    return true;
}

bool gain_microseconds(const GainJob& j) {
    j.io.sensor(sensor_line_scan::GAIN, ((j.x + 32) & 0x3FFF) << 2);
    return true;
}

// While the advanced gain is on, the sensor's gain stage stops at 224.
bool gain_0x600(const GainJob& j) {
    // The limit is judged when the gain is written, from the advanced gain stored at that moment.
    j.io.sensor(sensor_600::GAIN, j.ctx.gain.advanced_gain.load() ? std::min(j.a(), 224) : j.a());
    return true;
}

bool gain_0xc30(const GainJob& j) {
    // This family takes the gain as a camera parameter instead of a sensor register; the mapping
    // passes x on unchanged.
    j.io.param(camera_param::GAIN, j.x);
    return true;
}

bool gain_0x3200(const GainJob& j) {
    j.io.sensor(sensor_3200::GAIN, int(std::trunc(j.a() * 0.4)) & 0xFF);
    return true;
}

bool gain_0x860(const GainJob& j) {
    j.io.sensor(sensor_860::GAIN, j.a());
    return true;
}

bool gain_0x910(const GainJob& j) {
    // At most trunc(254 x 6.2) = 1574, sent as low byte 0x26 and high byte 6.
    const int v = int(std::trunc(j.a() * 6.2)) & 0xFFFF;
    j.io.sensor(sensor_910::GAIN_LOW, v & 0xFF);
    j.io.sensor(sensor_910::GAIN_HIGH, v >> 8);
    // Both range registers switch together, between a = 52 (v = 322) and a = 53 (v = 328).
    j.io.sensor(sensor_910::GAIN_RANGE_1, v > 327 ? 47 : 30);
    j.io.sensor(sensor_910::GAIN_RANGE_2, v > 327 ? 46 : 29);
    return true;
}

bool gain_0x920(const GainJob& j) {
    const int v = int(std::trunc(j.a() * 5.34)) & 0xFFFF;
    j.io.sensor(sensor_910::GAIN_LOW, v & 0xFF);
    j.io.sensor(sensor_910::GAIN_HIGH, v >> 8);
    return true;
}

bool gain_0xdc0(const GainJob& j) {
    j.io.sensor(sensor_dc0::GAIN, std::min(j.x, 240));
    return true;
}

// The mappings all return true; failed transfers reach the caller through io.done() in set_gain.
struct GainRow {
    SensorIds ids;
    bool (*write)(const GainJob&);
};

// Rows in their fixed order, one per sensor family or id; the first matching row applies.
// clang-format off
constexpr GainRow GAIN_ROWS[] = {
    {{0x300, 0x500, 0x50B}, gain_0x300},
    {{0x130, 0x13B}, gain_0x130},
    {{0x030, 0x03B}, gain_0x030},
    {{0x120, 0x12B}, gain_0x120},
    {{0x200, 0x20B}, gain_0x200},
    {{0xA00, 0xA0B, 0xE00}, gain_0xa00},
    {{0x180, 0x18B}, gain_0x180},
    {{0x510, 0x51B}, gain_0x510},
    {{0xE60, 0xE6B, 0xE70, 0xE7B}, gain_0xe60},
    {{0x3130, 0x313B}, gain_0x3130},
    {{0x400, 0x40B}, gain_0x400},
    {{0x410, 0x41B}, gain_0x410},
    {MICROSECOND_SENSORS, gain_microseconds},
    {FAMILY_600, gain_0x600},
    {FAMILY_C30, gain_0xc30},
    {{0x3200, 0x320B}, gain_0x3200},
    {{0x860, 0x86B}, gain_0x860},
    {{0x910, 0x91B}, gain_0x910},
    {{0x920, 0x92B}, gain_0x920},
    {{0xDC0, 0xDCB}, gain_0xdc0},
};
// clang-format on

// ---- Advanced gain ----

struct AdvancedJob {
    const SensorIo& io;
    int a;
};

// Read, change `mask` to `bits`, write back. A register that cannot be read is left alone:
// writing back a guessed value would change its other bits.
void modify(const SensorIo& io, unsigned reg, unsigned mask, unsigned bits) {
    unsigned value = 0;
    if (!io.read_sensor(reg, value)) return;
    io.sensor(reg, (value & ~mask) | (bits & mask));
}

void advanced_0x120(const AdvancedJob& j) {
    // The field is bits 4 and 5, so a is capped at 3 to keep it from spilling over: a = 2 writes
    // 0x20.
    modify(j.io, sensor_120::DIGITAL_TEST, 0x30, unsigned(std::min(j.a, 3)) << 4);
}
void advanced_0x200(const AdvancedJob& j) {
    static constexpr int CODES[] = {0x0B, 0x1B, 0x2B, 0x3B, 0x4B, 0x5F};
    // Settings above 5 take the last code, which also keeps the index inside the array.
    j.io.sensor(sensor_120::DIGITAL_GAIN, CODES[std::min(j.a, 5)]);
}
void advanced_0x180(const AdvancedJob& j) {
    modify(j.io, sensor_120::ANALOG_GAIN, 0x07, unsigned(std::min(j.a, 4)));
}
void advanced_0x600(const AdvancedJob& j) {
    j.io.sensor(sensor_600::ADVANCED_GAIN, j.a != 0 ? 1 : 0);
}
void advanced_0x860(const AdvancedJob& j) {
    j.io.sensor(sensor_860::ADVANCED_GAIN, j.a != 0 ? 30 : 0);
}
void advanced_0x910(const AdvancedJob& j) {
    j.io.sensor(sensor_910::ADVANCED_GAIN, std::min(j.a, 3));
}
void advanced_0x920(const AdvancedJob& j) {
    static constexpr int LEVELS[] = {50, 63, 127, 207};
    j.io.sensor(sensor_910::ADVANCED_GAIN, std::min(j.a, 3));
    j.io.sensor(sensor_910::ADVANCED_LEVEL, LEVELS[std::min(j.a, 3)]);
}
// Writes the same value to four registers spaced two apart. It starts at 1 for a = 0 and stays at
// 15 from a = 14 on.
void four_stages(const SensorIo& io, unsigned first_reg, int a) {
    const int v = std::min(a + 1, 15);
    for (unsigned k = 0; k < 4; ++k) io.sensor(first_reg + 2 * k, v);
}
void advanced_0xc30(const AdvancedJob& j) {
    four_stages(j.io, sensor_c30::STAGE_GAIN, j.a);
}
void advanced_0xdc0(const AdvancedJob& j) {
    four_stages(j.io, sensor_dc0::STAGE_GAIN, j.a);
}

void advanced_0x400(const AdvancedJob& j) {
    int coarse = 0, fine = 0;
    code_pair(ADVANCED_CODES_0x400, j.a, coarse, fine);
    group_write_0x400(j.io, sensor_400::ADVANCED_COARSE, coarse, fine);
}

struct AdvancedRow {
    SensorIds ids;
    void (*write)(const AdvancedJob&);
};

// clang-format off
constexpr AdvancedRow ADVANCED_ROWS[] = {
    {{0x120, 0x12B}, advanced_0x120},
    {{0x200, 0x20B}, advanced_0x200},
    {{0x180, 0x18B}, advanced_0x180},
    {FAMILY_600, advanced_0x600},
    {{0x860, 0x86B}, advanced_0x860},
    {{0x910, 0x91B}, advanced_0x910},
    {{0x920, 0x92B}, advanced_0x920},
    {FAMILY_C30, advanced_0xc30},
    {{0xDC0, 0xDCB}, advanced_0xdc0},
    {{0x400, 0x40B}, advanced_0x400},
};
// clang-format on

}  // namespace

bool set_gain(int index, int x) {
    // The cast turns a negative index into a large number, so one comparison rejects both ends.
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    if (x < 1 || x > 255) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraGuard g(index, Need::context);
    if (!g) return false;
    g->gain.gain.store(x);
    const GainRow* row = find_row(GAIN_ROWS, sensor_id(g.ctx()));
    const SensorIo io{index};
    // A sensor of no row only has its gain stored, and that counts as success. write must run
    // before done(), which reports on the transfers made so far.
    return !row || (row->write({io, g.ctx(), x}) && io.done());
}

int get_gain(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->gain.gain.load() : -1;
}

bool set_advanced_gain(int index, int a) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    if (a < 0 || a > 255) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraGuard g(index, Need::context);
    if (!g) return false;
    // Stored ahead of the write, because gain_0x600 reads this value at the next set_gain. The
    // range check above makes the narrowing to uint8_t lossless.
    g->gain.advanced_gain.store(uint8_t(a));
    const SensorIo io{index};
    if (const AdvancedRow* row = find_row(ADVANCED_ROWS, sensor_id(g.ctx()))) row->write({io, a});
    return io.done();
}

int get_advanced_gain(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->gain.advanced_gain.load() : -1;
}

// clang-format off
namespace sensor_tables {
const SensorTable gain = sensor_table<GAIN_ROWS>("GAIN_ROWS", Coverage::every_sensor);
// Only some sensors have a row here; for the others set_advanced_gain stores the value and writes
// nothing.
const SensorTable advanced_gain = sensor_table<ADVANCED_ROWS>("ADVANCED_ROWS", Coverage::some_sensors);
}  // namespace sensor_tables
// clang-format on
