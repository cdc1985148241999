// Exposure and frame timing: per-sensor exposure writes, frame length, timing model, frame delay,
// high-speed readout and frame-rate limit.
#include "core/areas/exposure.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/base/flavour.h"
#include "core/protocol/registers.h"
#include "core/protocol/sensor_table.h"

namespace {

constexpr bool X86_64 = FLAVOUR == Flavour::x86_64;  // the rows of the x86-64 flavour

constexpr int READOUT_MODE_BINNING = 2;
constexpr int READOUT_MODE_LINE = 3;  // the line mode of the microsecond sensors

// ---- Exposure writes ----

// What a row of the exposure table works with. A row returns false only for a refusal of its
// own; set_exposure also fails when any of the row's transfers failed.
struct ExposureJob {
    const SensorIo& io;
    CameraContext& ctx;
    int e;
};

bool exposure_0x300(const ExposureJob& j) {
    unsigned mode = 0;
    if (!j.io.read_sensor(sensor_300::READ_MODE, mode)) return false;
    if (mode & 0x100)
        return fail(VEXACAP_ERROR_NOT_SUPPORTED);  // triggered: the sensor keeps its exposure
    j.io.sensor(sensor_300::SHUTTER_WIDTH, j.e);
    return true;
}

bool shutter_width(const ExposureJob& j) {
    return j.io.sensor(sensor_300::SHUTTER_WIDTH, j.e);
}

bool shutter_plus_one(const ExposureJob& j) {
    return j.io.sensor(sensor_030::SHUTTER_PLUS_ONE, int64_t(j.e) + 1);
}

bool coarse_integration(const ExposureJob& j) {
    return j.io.sensor(sensor_120::COARSE_INTEGRATION, j.e);
}

// The frame must stay 116 lines longer than the exposure.
bool exposure_0x180(const ExposureJob& j) {
    const int64_t e = j.e, h = j.ctx.height.load();
    j.io.sensor(sensor_120::COARSE_INTEGRATION, e);
    j.io.sensor(sensor_120::FRAME_LINES_180, e > h + 115 ? e + 116 : h + 116);
    return true;
}

bool exposure_0xe60(const ExposureJob& j) {
    return j.io.sensor(sensor_e60::EXPOSURE, j.e);
}

bool exposure_0xa30(const ExposureJob& j) {
    j.io.sensor(sensor_line_scan::EXPOSURE, j.e);
    if (j.ctx.readout.readout_mode.load() == READOUT_MODE_LINE)
        j.io.sensor(sensor_line_scan::FRAME, int64_t(j.e) + j.ctx.exposure.frame_delay.load() + 33);
    return true;
}

bool exposure_0xb20(const ExposureJob& j) {
    return j.io.sensor(sensor_line_scan::EXPOSURE, j.e);
}

// Microseconds into two ISP registers. An x86-64 build moves the exposures of 30 and 50-70 µs
// of the 0xC30 family to the nearest the camera supports.
bool exposure_group_p(const ExposureJob& j) {
    int e = j.e;
    if (X86_64 && FAMILY_C30.has(sensor_id(j.ctx))) {
        if (e == 3 || e == 4)
            e = 2;
        else if (e >= 5 && e <= 7)
            e = 8;
    }
    const int64_t us = 10 * int64_t(e);
    j.io.isp(isp_reg::EXPOSURE_LOW, us & 0xFFFF);
    j.io.isp(isp_reg::EXPOSURE_HIGH, us >> 16);
    return true;
}

bool exposure_0x3130(const ExposureJob& j) {
    const int limit = j.ctx.trigger.snap_mode.load() == SNAP_MODE_TRIGGERED ? 520 : 4095;
    const int v = std::min(j.e, limit);
    j.io.sensor(sensor_400::EXPOSURE_MID, v >> 4);
    j.io.sensor(sensor_400::EXPOSURE_LOW, (v & 0xF) << 4);
    return true;
}

// The group write of the 0x400 family (also used for 0x410 by an x86-64 build). The frame
// length follows the exposure by 3 lines; an x86-64 build programs the exposure itself.
bool exposure_0x400(const ExposureJob& j) {
    const int v = std::min(j.e, 64000);
    const SensorIo& io = j.io;
    io.sensor(sensor_400::GROUP_HOLD, 0);
    io.sensor(sensor_400::EXPOSURE_HIGH, v >> 12);
    io.sensor(sensor_400::EXPOSURE_MID, (v >> 4) & 0xFF);
    io.sensor(sensor_400::EXPOSURE_LOW, (v & 0xF) << 4);
    io.sensor(sensor_400::GROUP_HOLD, 0x10);
    io.sensor(sensor_400::GROUP_HOLD, 0x60);
    const int length = X86_64 ? v : v + 3;
    io.sensor(sensor_400::FRAME_LENGTH_HIGH, length >> 8);
    io.sensor(sensor_400::FRAME_LENGTH_LOW, length & 0xFF);
    return true;
}

bool exposure_0x410(const ExposureJob& j) {
    const int v = int(std::min<int64_t>(int64_t(j.e) + 3, 64000));
    const SensorIo& io = j.io;
    io.sensor(sensor_400::GROUP_HOLD_410, 0);
    io.sensor(sensor_400::EXPOSURE_HIGH, v >> 12);
    io.sensor(sensor_400::EXPOSURE_MID, (v >> 4) & 0xFF);
    io.sensor(sensor_400::EXPOSURE_LOW, (v & 0xF) << 4);
    io.sensor(sensor_400::FRAME_LENGTH_HIGH, v >> 8);
    io.sensor(sensor_400::FRAME_LENGTH_LOW, v & 0xFF);
    io.sensor(sensor_400::GROUP_HOLD_410, 0x30);
    return true;
}

// An exposure of 1 is not accepted by the sensor; the frame is at least 3250 lines, and at most
// what its 16-bit register holds (v + 4 would wrap to a frame of 3 lines).
bool exposure_0xdc0(const ExposureJob& j) {
    const int v = j.e == 1 ? 2 : std::min(j.e, 0xFFFF);
    const int f = v >= 3246 ? std::min(v + 4, 0xFFFF) : 3250;
    j.io.sensor(sensor_dc0::EXPOSURE_HIGH, v >> 8);
    j.io.sensor(sensor_dc0::EXPOSURE_LOW, v & 0xFF);
    j.io.sensor(sensor_dc0::FRAME_HIGH, (f >> 8) & 0xFF);
    j.io.sensor(sensor_dc0::FRAME_LOW, f & 0xFF);
    return true;
}

// ---- Frame length of the frame-timer families ----

// The sensor's share of the frame: the gap between frame length and exposure.
void gap_0x860(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(sensor_860::GAP_HOLD, 1);
    io.sensor(sensor_860::GAP, g & 0xFF);
    io.sensor(sensor_860::GAP + 1, (g >> 8) & 0xFF);
    io.sensor(sensor_860::GAP + 2, (g >> 16) & 0xFF);
    io.sensor(sensor_860::GAP_HOLD, 0);
}

void gap_0x3200(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(sensor_3200::GAP, g & 0xFF);
    io.sensor(sensor_3200::GAP + 1, (g >> 8) & 0xFF);
}

void gap_0x910(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(sensor_910::GAP_LOW, g & 0xFF);
    io.sensor(sensor_910::GAP_HIGH, (g >> 8) & 0xFF);
}

// With the global reset on, the sensor's own gap is 0: the camera times the frame.
void gap_0x920(const SensorIo& io, const CameraContext& ctx, int64_t g) {
    if (!(load_flags(ctx) & FLAG_GLOBAL_RESET_OFF)) g = 0;
    io.sensor(sensor_910::GAP_LOW, g & 0xFF);
    io.sensor(sensor_910::GAP_HIGH, (g >> 8) & 0xFF);
}

// One frame-timer family. Base frame length: ISP register 21 (or `base` when it cannot be
// read, which still fails the call) plus the frame delay, or with `base_from_isp` false `base`
// plus the frame delay. With
// the limit on, the line rate K over the frame rate. Gap g := L - e + gap_offset; when g <=
// gap_limit the frame is lengthened to L := e + raise and g := gap_floor.
struct FrameTimerRow {
    SensorIds ids;
    bool base_from_isp;
    int base;
    double line_rate;
    int gap_offset, gap_limit, raise, gap_floor;
    void (*write_gap)(const SensorIo&, const CameraContext&, int64_t g);
    bool exposure_to_isp;  // ISP registers 10/11 := L - g after the timing model
};

// clang-format off
constexpr FrameTimerRow FRAME_TIMERS[] = {
    {{0x860, 0x86B}, true, 2227, 128571.06122553935, 0, -1, 0, 0, gap_0x860, false},
    {{0x3200, 0x320B}, true, 1128, 135409.61408259987, -1, 1, 2, 1, gap_0x3200, false},
    {{0x910, 0x91B}, false, 3500, 98629.05611993294, -3, 7, 11, 8, gap_0x910, false},
    {{0x920, 0x92B}, true, 4705, 80000, 1, 7, 7, 8, gap_0x920, true},
};
// clang-format on

int run_timing_model(const SensorIo& io, CameraContext& ctx, int w, int h);

bool frame_length(const ExposureJob& j) {
    const FrameTimerRow* row = find_row(FRAME_TIMERS, sensor_id(j.ctx));
    if (!row) return true;
    CameraContext& ctx = j.ctx;
    int64_t base = row->base;
    if (row->base_from_isp) {
        unsigned value = 0;
        if (j.io.read_isp(isp_reg::FRAME_LENGTH_BASE, value)) base = value;
    }
    int64_t L = base + ctx.exposure.frame_delay.load();
    if (!(load_flags(ctx) & FLAG_FRAME_RATE_LIMIT_OFF)) {
        // A rate below 0.1 (or none at all) would ask for a frame of years.
        double rate = ctx.exposure.frame_rate.load();
        if (!(rate >= 0.1)) ctx.exposure.frame_rate.store(rate = 0.1);
        L = int64_t(std::trunc(row->line_rate / rate));
    }
    const int64_t e = j.e;
    int64_t g = L - e + row->gap_offset;
    if (g <= row->gap_limit) {
        L = e + row->raise;
        g = row->gap_floor;
    }
    j.io.isp(isp_reg::FRAME_LENGTH_LOW, L & 0xFFFF);
    j.io.isp(isp_reg::FRAME_LENGTH_HIGH, (L >> 16) & 0xFFFF);
    row->write_gap(j.io, ctx, g);
    run_timing_model(j.io, ctx, ctx.width.load(), ctx.height.load());
    if (row->exposure_to_isp) {
        j.io.isp(isp_reg::EXPOSURE_LOW, (L - g) & 0xFFFF);
        j.io.isp(isp_reg::EXPOSURE_HIGH, ((L - g) >> 16) & 0xFFFF);
    }
    return true;
}

// A row of the exposure table; `timing_model` reruns the timing model after the writes.
struct ExposureRow {
    SensorIds ids;
    bool (*write)(const ExposureJob&);
    bool timing_model;
};

// Rows in their fixed order, one per sensor family or id; the first matching row applies.
// clang-format off
constexpr ExposureRow EXPOSURE_ROWS[] = {
    {{0x300}, exposure_0x300, false},
    {{0x130, 0x13B, 0x500, 0x50B}, shutter_width, false},
    {{0x030, 0x03B}, shutter_plus_one, false},
    {{0x120, 0x12B, 0x200, 0x20B, 0x510, 0x51B, 0xA00, 0xA0B, 0xE00}, coarse_integration, false},
    {{0x180, 0x18B}, exposure_0x180, false},
    {{0xE60, 0xE6B, 0xE70, 0xE7B}, exposure_0xe60, false},
    {{0xA30, 0xA3B, 0xB10, 0xB1B}, exposure_0xa30, false},
    {{0xB20, 0xB2B, 0xB50, 0xB5B}, exposure_0xb20, false},
    {GROUP_P, exposure_group_p, false},
    {{0x860, 0x86B, 0x3200, 0x320B, 0x910, 0x91B, 0x920, 0x92B}, frame_length, false},  // runs the model itself
    {{0x3130, 0x313B}, exposure_0x3130, false},
    {{0x400, 0x40B}, exposure_0x400, true},
    {{0x410, 0x41B}, X86_64 ? exposure_0x400 : exposure_0x410, true},
    {{0xDC0, 0xDCB}, exposure_0xdc0, false},
};
// clang-format on

// ---- Timing model ----

// Extra width: horizontal blanking in pixel clocks for a readout of w x h.
struct WidthJob {
    const SensorIo& io;
    const CameraContext& ctx;
    int w, h;
};

int width_0x030(const WidthJob& j) {
    return int(j.io.sensor_or_zero(sensor_030::H_BLANK));
}
int width_0x300(const WidthJob& j) {
    const bool binned_small =
        j.ctx.readout.readout_mode.load() == READOUT_MODE_BINNING && j.h <= 768;
    return int(j.io.sensor_or_zero(sensor_300::H_BLANK)) + 369 + (binned_small ? 326 : 0);
}
int width_0x130(const WidthJob& j) {
    return int(j.io.sensor_or_zero(sensor_300::H_BLANK)) + 225;
}
int width_0x500(const WidthJob& j) {
    if (j.ctx.readout.readout_mode.load() != READOUT_MODE_BINNING) return 894;
    return j.h <= 480 ? 2888 : j.h <= 960 ? 1506 : 894;
}
int width_half_line(const WidthJob& j) {
    return int(j.io.sensor_or_zero(sensor_120::LINE_LENGTH)) / 2 - j.w;
}
int width_line(const WidthJob& j) {
    return int(j.io.sensor_or_zero(sensor_120::LINE_LENGTH)) - j.w;
}
int width_0xe60(const WidthJob& j) {
    return 16 * int(j.io.sensor_or_zero(sensor_e60::TIMING) & 0xFF) - j.ctx.width.load();
}

struct WidthRow {
    SensorIds ids;
    int (*extra)(const WidthJob&);
};

// clang-format off
constexpr WidthRow EXTRA_WIDTH[] = {
    {{0x030, 0x03B}, width_0x030},
    {{0x300}, width_0x300},
    {{0x130, 0x13B}, width_0x130},
    {{0x500, 0x50B}, width_0x500},
    {{0xA00, 0xA0B, 0x180, 0x18B}, width_half_line},
    {{0xE00, 0x120, 0x12B, 0x200, 0x20B, 0x510, 0x51B}, width_line},
    {{0xE60, 0xE6B, 0xE70, 0xE7B}, width_0xe60},
};
// clang-format on

int extra_width(const SensorIo& io, const CameraContext& ctx, int w, int h) {
    if (w == 0) w = ctx.width.load();
    if (h == 0) h = ctx.height.load();
    const WidthRow* row = find_row(EXTRA_WIDTH, sensor_id(ctx));
    return row ? row->extra({io, ctx, w, h}) : 0;
}

// The first table: a pixel clock, the line length giving unit and step.
enum class Line { either, first, second };
enum class Switch { none, high_speed, super_speed };

double clock_0x030(const CameraContext& ctx) {
    if (ctx.usb_speed == 3) return 54;
    if ((ctx.firmware_version & 0xFF00) == 0x4800) return 48;
    return ctx.firmware_version <= 0x4606 ? 24 : 27;
}

// Pixel clock in MHz: `on` while the switch is on, else `off`; or `custom`.
struct ClockRow {
    SensorIds ids;
    Line line;
    Switch when;
    double on, off;
    double (*custom)(const CameraContext&);
};

// clang-format off
constexpr ClockRow PIXEL_CLOCKS[] = {
    {{0x030, 0x03B}, Line::either, Switch::none, 0, 0, clock_0x030},
    {{0x120, 0x12B, 0x130, 0x13B, 0x200, 0x20B, 0x300, 0x500, 0x50B, 0xE00}, Line::first, Switch::high_speed, 48, 24, nullptr},
    {{0xA00, 0xA0B}, Line::first, Switch::high_speed, 42.6667, 24, nullptr},
    {{0x500, 0x50B}, Line::second, Switch::super_speed, 96, 48, nullptr},
    {{0xA00, 0xA0B}, Line::second, Switch::super_speed, 80, 40, nullptr},
    {{0xE00}, Line::second, Switch::super_speed, 86, 43, nullptr},
    {{0x120, 0x12B}, Line::second, Switch::none, 90, 90, nullptr},
    {{0xE60, 0xE6B}, Line::either, Switch::super_speed, 114, 28.5, nullptr},
    {{0xE70, 0xE7B}, Line::either, Switch::super_speed, 132, 34, nullptr},
    {{0x180, 0x18B}, Line::either, Switch::none, 180, 180, nullptr},
    {{0x510, 0x51B}, Line::either, Switch::none, 200, 200, nullptr},
};
// clang-format on

// The pixel clock of the camera, or 0 when its sensor and line have no row.
double pixel_clock(const CameraContext& ctx) {
    const int id = sensor_id(ctx);
    if (id == 0) return 0;
    const bool second = is_second_line(PID[ctx.model_index]);
    const ClockRow* row = find_row(PIXEL_CLOCKS, id, [second](const ClockRow& r) {
        return r.line == Line::either || (r.line == Line::second) == second;
    });
    if (!row) return 0;
    if (row->custom) return row->custom(ctx);
    const bool on = row->when == Switch::high_speed    ? (load_flags(ctx) & FLAG_HIGHSPEED) != 0
                    : row->when == Switch::super_speed ? ctx.usb_speed == 3
                                                       : false;
    return on ? row->on : row->off;
}

// Unit (ms) and flicker step (before truncation) from the second table.
struct Timing {
    double unit, step;
};

struct TimingJob {
    const SensorIo& io;
    const CameraContext& ctx;
    int D;  // half periods of the mains a second
    bool at_60hz() const { return D == 120; }
    double exposure() const { return std::max(1, ctx.exposure.exposure.load()); }
};

Timing timing_0x3200(const TimingJob& j) {
    return {0.007384960718294052, j.at_60hz() ? 564.0 : 677.0};
}
Timing timing_0x860(const TimingJob& j) {
    const int e = int(j.exposure());
    return {(336 + 121 / j.exposure()) / 43200, double(21600000 / ((336 + 121 / e) * j.D))};
}
Timing timing_0x910(const TimingJob& j) {
    const double a = 584 + 119.2 / j.exposure();
    return {a / 57600, 28800000 / (a * j.D)};
}
Timing timing_0x920(const TimingJob& j) {
    const double a = 720 + 125.6 / j.exposure();
    return {a / 57600, 28800000 / (a * j.D)};
}
Timing timing_group_p(const TimingJob& j) {
    return {0.01, j.at_60hz() ? 833.0 : 1000.0};
}
Timing timing_microseconds(const TimingJob& j) {
    return {0.001, j.at_60hz() ? 8333.0 : 10000.0};
}
Timing timing_0x3130(const TimingJob& j) {
    const unsigned high = j.io.sensor_or_zero(sensor_400::HTS_HIGH),
                   low = j.io.sensor_or_zero(sensor_400::HTS_LOW);
    const double n = ((high << 8) | low) >> 2;
    return {n * 0.00008, 12500000 / (n * j.D)};
}
Timing timing_0xdc0(const TimingJob& j) {
    const unsigned high = j.io.sensor_or_zero(sensor_dc0::LINE_HIGH),
                   low = j.io.sensor_or_zero(sensor_dc0::LINE_LOW);
    const double n = (high << 8) | low;
    return {n / 96000, 96000000 / (n * j.D)};
}
// Sensors whose pixel clock the PLL register divides.
constexpr SensorIds DIVIDED_CLOCK = {0x410, 0x41B};

// Line length over a pixel clock; the 0x410 clock is divided by the PLL register.
Timing timing_0x400(const TimingJob& j) {
    const unsigned high = j.io.sensor_or_zero(sensor_400::HTS_HIGH),
                   low = j.io.sensor_or_zero(sensor_400::HTS_LOW);
    const double n = (high << 8) | low;
    double B = 60.75;
    if (DIVIDED_CLOCK.has(sensor_id(j.ctx)))
        B = 675.0 / (int(j.io.sensor_or_zero(sensor_400::PLL_DIVIDER) & 0xF) - 1);
    const double unit = n / (1000 * B);
    return {unit, 1000 / (unit * j.D)};
}

struct TimingRow {
    SensorIds ids;
    Timing (*timing)(const TimingJob&);
};

// clang-format off
constexpr TimingRow SECOND_TIMING[] = {
    {{0x3200, 0x320B}, timing_0x3200},
    {{0x860, 0x86B}, timing_0x860},
    {{0x910, 0x91B}, timing_0x910},
    {{0x920, 0x92B}, timing_0x920},
    {GROUP_P, timing_group_p},
    {MICROSECOND_SENSORS, timing_microseconds},
    {{0x3130, 0x313B}, timing_0x3130},
    {{0xDC0, 0xDCB}, timing_0xdc0},
    {{0x400, 0x40B, 0x410, 0x41B}, timing_0x400},
};
// clang-format on

// Stores a model result that describes a real line; a line of no length (registers that read
// 0, a divider of 1) would give an infinite or negative step, and the fields keep their values.
void store_timing(CameraContext& ctx, double unit, double step) {
    if (!(unit > 0 && std::isfinite(unit)) || !(step >= 0 && step <= INT_MAX)) return;
    ctx.exposure.exposure_unit.store(unit);
    ctx.exposure.flicker_step.store(int32_t(std::trunc(step)));
}

// A register that could not be read gives no line: the fields keep their values (and the
// failure counts against the caller).
int run_timing_model(const SensorIo& io, CameraContext& ctx, int w, int h) {
    const int failures_before = io.failures;
    const int x = extra_width(io, ctx, w, h);
    const double N = double(x) + ctx.width.load();
    const int D = (load_flags(ctx) & FLAG_ANTI_FLICKER_60HZ) ? 120 : 100;
    if (const double f = pixel_clock(ctx); f > 0) {
        if (N > 0 && io.failures == failures_before)
            store_timing(ctx, N / (1000 * f), f * 1000000 / (N * D));
    } else if (const TimingRow* row = find_row(SECOND_TIMING, sensor_id(ctx))) {
        const Timing t = row->timing({io, ctx, D});
        if (io.failures == failures_before) store_timing(ctx, t.unit, t.step);
    }
    return x;
}

// ---- Frame delay ----

struct DelayJob {
    const SensorIo& io;
    const CameraContext& ctx;
    int64_t d;
};

void delay_0x030(const DelayJob& j) {
    j.io.sensor(sensor_030::V_BLANK, j.d + 45);
}
void delay_limited(const DelayJob& j) {
    j.io.sensor(sensor_300::V_BLANK, std::min<int64_t>(j.d, 700) + 45);
}
void delay_0x510(const DelayJob& j) {
    j.io.sensor(sensor_120::FRAME_LENGTH, j.ctx.height.load() + j.d + 100);
}
void delay_0x180(const DelayJob& j) {
    j.io.sensor(sensor_120::FRAME_LENGTH, j.ctx.height.load() + j.d + 116);
}
void delay_0xa00(const DelayJob& j) {
    j.io.sensor(sensor_120::FRAME_LENGTH, j.ctx.height.load() + j.d + 143);
}
void delay_0xe00(const DelayJob& j) {
    j.io.sensor(sensor_120::FRAME_LENGTH, j.ctx.height.load() + j.d + 146);
}

// The frame length of the 0x410 family for its readout sizes.
int64_t base_0x410(const CameraContext& ctx) {
    const int w = ctx.width.load(), h = ctx.height.load();
    if ((w == 2688 && h == 1520) || (!X86_64 && ctx.bytes_per_pixel.load() > 2)) return 2342;
    if (h == 1520 && w > 2048) return int64_t(w - 2048) * 556 / 640 + 1786;
    if ((w == 2048 && h == 1520) || h > 1200) return 1786;
    return 1658;
}
void delay_0x410(const DelayJob& j) {
    const int64_t v = j.d + base_0x410(j.ctx);
    j.io.sensor(sensor_400::VTS_HIGH, v >> 8);
    j.io.sensor(sensor_400::VTS_LOW, v & 0xFF);
}
void delay_0xe60(const DelayJob& j) {
    j.io.sensor(sensor_e60::TIMING, (j.d + 112) | 0xF000);
}
void delay_0x3130(const DelayJob& j) {
    j.io.sensor(sensor_400::VTS_HIGH, ((j.d + 526) >> 8) & 0xFF);
    j.io.sensor(sensor_400::VTS_LOW, (j.d + 526) & 0xFF);
}
// In line mode the frame register carries the exposure instead (set_exposure).
void delay_0xa30(const DelayJob& j) {
    if (j.ctx.readout.readout_mode.load() == READOUT_MODE_LINE) return;
    const int64_t P = int64_t(j.ctx.width.load() / 8 * 8) * j.ctx.height.load();
    j.io.sensor(sensor_line_scan::FRAME, j.d + int64_t(std::trunc(double(P) * 0.003515625 + 80)));
}

struct DelayRow {
    SensorIds ids;
    void (*write)(const DelayJob&);
};

// clang-format off
constexpr DelayRow DELAY_ROWS[] = {
    {{0x030, 0x03B}, delay_0x030},
    {{0x130, 0x13B, 0x300, 0x500, 0x50B}, delay_limited},
    {{0x510, 0x51B}, delay_0x510},
    {{0x180, 0x18B}, delay_0x180},
    {{0xA00, 0xA0B}, delay_0xa00},
    {{0xE00}, delay_0xe00},
    {{0x410, 0x41B}, delay_0x410},
    {{0xE60, 0xE6B, 0xE70, 0xE7B}, delay_0xe60},
    {{0x3130, 0x313B}, delay_0x3130},
    {{0xA30, 0xA3B, 0xB10, 0xB1B}, delay_0xa30},
};
// clang-format on

}  // namespace

bool set_exposure(int index, int e) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    if (e <= 0) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    ctx.exposure.exposure.store(e);
    const SensorIo io{index};
    const ExposureRow* row = find_row(EXPOSURE_ROWS, sensor_id(ctx));
    if (!row) return true;
    const bool ok = row->write({io, ctx, e});
    if (row->timing_model) run_timing_model(io, ctx, ctx.width.load(), ctx.height.load());
    return ok && io.done();
}

int get_exposure(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->exposure.exposure.load() : -1;
}

double get_exposure_unit(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->exposure.exposure_unit.load() : -1.0;
}

double get_exposure_time(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->exposure.exposure.load() * g->exposure.exposure_unit.load() : -1.0;
}

int get_extra_exposure_width(int index, int w, int h) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    const SensorIo io{index};
    const int x = extra_width(io, g.ctx(), w, h);
    return io.done() ? x : -1;
}

int set_exposure_width(int index, int w, int h) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    const SensorIo io{index};
    const int x = run_timing_model(io, g.ctx(), w, h);
    return io.done() ? x : -1;
}

bool set_delay(int index, int d) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    d = std::max(d, 0);
    g->exposure.frame_delay.store(d);
    const SensorIo io{index};
    if (const DelayRow* row = find_row(DELAY_ROWS, sensor_id(g.ctx())))
        row->write({io, g.ctx(), d});
    return io.done();
}

int get_delay(int index) {
    CameraGuard g(index, Need::device);
    return g ? g->exposure.frame_delay.load() : -1;
}

bool set_highspeed(int index, bool on) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    bool ok;
    {
        MyLockHolder hold(g->register_lock);
        ok = vendor_read(g->handle, request::highspeed, 0, on ? 1 : 0, reply, count);
    }
    if (!ok) return fail(VEXACAP_ERROR_READ);
    set_flag(g.ctx(), FLAG_HIGHSPEED, on);
    const SensorIo io{index};
    run_timing_model(io, g.ctx(), 0, 0);
    return io.done();
}

int get_highspeed(int index) {
    CameraGuard g(index, Need::context);
    return g ? (load_flags(g.ctx()) & FLAG_HIGHSPEED ? 1 : 0) : -1;
}

bool set_frame_rate(int index, bool enable, double fps) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    {
        // The switch and the rate change together for get_frame_rate (no I/O under the mutex).
        MutexLock pair(g->isp_mutex);
        set_flag(g.ctx(), FLAG_FRAME_RATE_LIMIT_OFF, !enable);
        g->exposure.frame_rate.store(fps);
    }
    const SensorIo io{index};
    // Families without ISP registers have no limit to read (the writes go nowhere for them).
    unsigned previous = 0;
    if (has_isp_registers(g.ctx())) io.read_isp(isp_reg::FRAME_RATE_ON, previous);
    if (enable) {
        // Tenths of a frame a second in a 16-bit register: at least 1, at most 0xFFFF.
        const double tenths = std::trunc(fps * 10);
        io.isp(isp_reg::FRAME_RATE, tenths >= 0xFFFF ? 0xFFFF : tenths >= 1 ? int64_t(tenths) : 1);
        io.isp(isp_reg::FRAME_RATE_ON, 1);
    } else {
        io.isp(isp_reg::FRAME_RATE_ON, 0);
        if (previous == 1) io.isp(isp_reg::ARM, 1);
    }
    return io.done();
}

bool get_frame_rate(int index, bool* enable, double* fps) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    MutexLock pair(g->isp_mutex);  // the switch and the rate as one setter left them
    if (enable) *enable = !(load_flags(g.ctx()) & FLAG_FRAME_RATE_LIMIT_OFF);
    if (fps) *fps = g->exposure.frame_rate.load();
    return true;
}

// clang-format off
namespace sensor_tables {
const SensorTable exposure = sensor_table<EXPOSURE_ROWS>("EXPOSURE_ROWS", Coverage::every_sensor);
const SensorTable frame_timers = sensor_table<FRAME_TIMERS>("FRAME_TIMERS", Coverage::some_sensors);
const SensorTable extra_width = sensor_table<EXTRA_WIDTH>("EXTRA_WIDTH", Coverage::some_sensors);
const SensorTable pixel_clocks = sensor_table<PIXEL_CLOCKS>("PIXEL_CLOCKS", Coverage::some_sensors);
const SensorTable second_timing = sensor_table<SECOND_TIMING>("SECOND_TIMING", Coverage::some_sensors);
const SensorTable frame_delay = sensor_table<DELAY_ROWS>("DELAY_ROWS", Coverage::some_sensors);
const SensorTable divided_clock = sensor_set<DIVIDED_CLOCK>("DIVIDED_CLOCK");
}  // namespace sensor_tables
// clang-format on
