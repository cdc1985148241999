// Exposure and frame timing: per-sensor exposure writes, frame length, timing model, frame delay,
// high-speed readout and frame-rate limit.
#include "core/areas/exposure.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/protocol/sensor_table.h"
#include "core/areas/trigger.h"

namespace {

#if defined(__x86_64__)
constexpr bool X86_64 = true;
#else
constexpr bool X86_64 = false;
#endif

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
    if (!j.io.read_sensor(0x1E, mode)) return false;
    if (mode & 0x100)
        return fail(VEXACAP_ERROR_NOT_SUPPORTED);  // triggered: the sensor keeps its exposure
    j.io.sensor(0x09, j.e);
    return true;
}

bool shutter_width(const ExposureJob& j) {
    return j.io.sensor(0x09, j.e);
}

bool shutter_plus_one(const ExposureJob& j) {
    return j.io.sensor(0x0B, int64_t(j.e) + 1);
}

bool coarse_integration(const ExposureJob& j) {
    return j.io.sensor(0x3012, j.e);
}

// The frame must stay 116 lines longer than the exposure.
bool exposure_0x180(const ExposureJob& j) {
    const int64_t e = j.e, h = load_relaxed(j.ctx.height);
    j.io.sensor(0x3012, e);
    j.io.sensor(0x0340, e > h + 115 ? e + 116 : h + 116);
    return true;
}

bool exposure_0xe60(const ExposureJob& j) {
    return j.io.sensor(0x0E, j.e);
}

bool exposure_0xa30(const ExposureJob& j) {
    j.io.sensor(0xC9, j.e);
    if (load_relaxed(j.ctx.readout.readout_mode) == READOUT_MODE_LINE)
        j.io.sensor(0xC8, int64_t(j.e) + load_relaxed(j.ctx.exposure.frame_delay) + 33);
    return true;
}

bool exposure_0xb20(const ExposureJob& j) {
    return j.io.sensor(0xC9, j.e);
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
    j.io.isp(10, us & 0xFFFF);
    j.io.isp(11, us >> 16);
    return true;
}

bool exposure_0x3130(const ExposureJob& j) {
    const int limit = load_relaxed(j.ctx.trigger.snap_mode) == SNAP_MODE_TRIGGERED ? 520 : 4095;
    const int v = std::min(j.e, limit);
    j.io.sensor(0x3E01, v >> 4);
    j.io.sensor(0x3E02, (v & 0xF) << 4);
    return true;
}

// The group write of the 0x400 family (also used for 0x410 by an x86-64 build). The frame
// length follows the exposure by 3 lines; an x86-64 build programs the exposure itself.
bool exposure_0x400(const ExposureJob& j) {
    const int v = std::min(j.e, 64000);
    const SensorIo& io = j.io;
    io.sensor(0x3800, 0);
    io.sensor(0x3E00, v >> 12);
    io.sensor(0x3E01, (v >> 4) & 0xFF);
    io.sensor(0x3E02, (v & 0xF) << 4);
    io.sensor(0x3800, 0x10);
    io.sensor(0x3800, 0x60);
    const int length = X86_64 ? v : v + 3;
    io.sensor(0x3230, length >> 8);
    io.sensor(0x3231, length & 0xFF);
    return true;
}

bool exposure_0x410(const ExposureJob& j) {
    const int v = int(std::min<int64_t>(int64_t(j.e) + 3, 64000));
    const SensorIo& io = j.io;
    io.sensor(0x3812, 0);
    io.sensor(0x3E00, v >> 12);
    io.sensor(0x3E01, (v >> 4) & 0xFF);
    io.sensor(0x3E02, (v & 0xF) << 4);
    io.sensor(0x3230, v >> 8);
    io.sensor(0x3231, v & 0xFF);
    io.sensor(0x3812, 0x30);
    return true;
}

// An exposure of 1 is not accepted by the sensor; the frame is at least 3250 lines, and at most
// what its 16-bit register holds (v + 4 would wrap to a frame of 3 lines).
bool exposure_0xdc0(const ExposureJob& j) {
    const int v = j.e == 1 ? 2 : std::min(j.e, 0xFFFF);
    const int f = v >= 3246 ? std::min(v + 4, 0xFFFF) : 3250;
    j.io.sensor(0x0E, v >> 8);
    j.io.sensor(0x0F, v & 0xFF);
    j.io.sensor(0x1E, (f >> 8) & 0xFF);
    j.io.sensor(0x1F, f & 0xFF);
    return true;
}

// ---- Frame length of the frame-timer families ----

// The sensor's share of the frame: the gap between frame length and exposure.
void gap_0x860(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(0x3007, 1);
    io.sensor(0x3034, g & 0xFF);
    io.sensor(0x3035, (g >> 8) & 0xFF);
    io.sensor(0x3036, (g >> 16) & 0xFF);
    io.sensor(0x3007, 0);
}

void gap_0x3200(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(0x3020, g & 0xFF);
    io.sensor(0x3021, (g >> 8) & 0xFF);
}

void gap_0x910(const SensorIo& io, const CameraContext&, int64_t g) {
    io.sensor(0x0B, g & 0xFF);
    io.sensor(0x0C, (g >> 8) & 0xFF);
}

// With the global reset on, the sensor's own gap is 0: the camera times the frame.
void gap_0x920(const SensorIo& io, const CameraContext& ctx, int64_t g) {
    if (!(load_flags(ctx) & FLAG_GLOBAL_RESET_OFF)) g = 0;
    io.sensor(0x0B, g & 0xFF);
    io.sensor(0x0C, (g >> 8) & 0xFF);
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
        if (j.io.read_isp(21, value)) base = value;
    }
    int64_t L = base + load_relaxed(ctx.exposure.frame_delay);
    if (!(load_flags(ctx) & FLAG_FRAME_RATE_LIMIT_OFF)) {
        // A rate below 0.1 (or none at all) would ask for a frame of years.
        double rate = load_relaxed(ctx.exposure.frame_rate);
        if (!(rate >= 0.1)) store_relaxed(ctx.exposure.frame_rate, rate = 0.1);
        L = int64_t(std::trunc(row->line_rate / rate));
    }
    const int64_t e = j.e;
    int64_t g = L - e + row->gap_offset;
    if (g <= row->gap_limit) {
        L = e + row->raise;
        g = row->gap_floor;
    }
    j.io.isp(20, L & 0xFFFF);
    j.io.isp(30, (L >> 16) & 0xFFFF);
    row->write_gap(j.io, ctx, g);
    run_timing_model(j.io, ctx, load_relaxed(ctx.width), load_relaxed(ctx.height));
    if (row->exposure_to_isp) {
        j.io.isp(10, (L - g) & 0xFFFF);
        j.io.isp(11, ((L - g) >> 16) & 0xFFFF);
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
    return int(j.io.sensor_or_zero(0x05));
}
int width_0x300(const WidthJob& j) {
    const bool binned_small =
        load_relaxed(j.ctx.readout.readout_mode) == READOUT_MODE_BINNING && j.h <= 768;
    return int(j.io.sensor_or_zero(0x05)) + 369 + (binned_small ? 326 : 0);
}
int width_0x130(const WidthJob& j) {
    return int(j.io.sensor_or_zero(0x05)) + 225;
}
int width_0x500(const WidthJob& j) {
    if (load_relaxed(j.ctx.readout.readout_mode) != READOUT_MODE_BINNING) return 894;
    return j.h <= 480 ? 2888 : j.h <= 960 ? 1506 : 894;
}
int width_half_line(const WidthJob& j) {
    return int(j.io.sensor_or_zero(0x300C)) / 2 - j.w;
}
int width_line(const WidthJob& j) {
    return int(j.io.sensor_or_zero(0x300C)) - j.w;
}
int width_0xe60(const WidthJob& j) {
    return 16 * int(j.io.sensor_or_zero(0x04) & 0xFF) - load_relaxed(j.ctx.width);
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
    if (w == 0) w = load_relaxed(ctx.width);
    if (h == 0) h = load_relaxed(ctx.height);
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
    for (const ClockRow& row : PIXEL_CLOCKS) {
        if (!row.ids.has(id)) continue;
        if ((row.line == Line::first && second) || (row.line == Line::second && !second)) continue;
        if (row.custom) return row.custom(ctx);
        const bool on = row.when == Switch::high_speed    ? (load_flags(ctx) & FLAG_HIGHSPEED) != 0
                        : row.when == Switch::super_speed ? ctx.usb_speed == 3
                                                          : false;
        return on ? row.on : row.off;
    }
    return 0;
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
    double exposure() const { return std::max(1, load_relaxed(ctx.exposure.exposure)); }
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
    const unsigned high = j.io.sensor_or_zero(0x320C), low = j.io.sensor_or_zero(0x320D);
    const double n = ((high << 8) | low) >> 2;
    return {n * 0.00008, 12500000 / (n * j.D)};
}
Timing timing_0xdc0(const TimingJob& j) {
    const unsigned high = j.io.sensor_or_zero(0x20), low = j.io.sensor_or_zero(0x21);
    const double n = (high << 8) | low;
    return {n / 96000, 96000000 / (n * j.D)};
}
// Line length over a pixel clock; the 0x410 clock is divided by the PLL register.
Timing timing_0x400(const TimingJob& j) {
    const unsigned high = j.io.sensor_or_zero(0x320C), low = j.io.sensor_or_zero(0x320D);
    const double n = (high << 8) | low;
    double B = 60.75;
    const int id = sensor_id(j.ctx);
    if (id == 0x410 || id == 0x41B) B = 675.0 / (int(j.io.sensor_or_zero(0x36EA) & 0xF) - 1);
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
    store_relaxed(ctx.exposure.exposure_unit, unit);
    store_relaxed(ctx.exposure.flicker_step, int32_t(std::trunc(step)));
}

// A register that could not be read gives no line: the fields keep their values (and the
// failure counts against the caller).
int run_timing_model(const SensorIo& io, CameraContext& ctx, int w, int h) {
    const int failures_before = io.failures;
    const int x = extra_width(io, ctx, w, h);
    const double N = double(x) + load_relaxed(ctx.width);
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
    j.io.sensor(0x06, j.d + 45);
}
void delay_limited(const DelayJob& j) {
    j.io.sensor(0x06, std::min<int64_t>(j.d, 700) + 45);
}
void delay_0x510(const DelayJob& j) {
    j.io.sensor(0x300A, load_relaxed(j.ctx.height) + j.d + 100);
}
void delay_0x180(const DelayJob& j) {
    j.io.sensor(0x300A, load_relaxed(j.ctx.height) + j.d + 116);
}
void delay_0xa00(const DelayJob& j) {
    j.io.sensor(0x300A, load_relaxed(j.ctx.height) + j.d + 143);
}
void delay_0xe00(const DelayJob& j) {
    j.io.sensor(0x300A, load_relaxed(j.ctx.height) + j.d + 146);
}

// The frame length of the 0x410 family for its readout sizes.
int64_t base_0x410(const CameraContext& ctx) {
    const int w = load_relaxed(ctx.width), h = load_relaxed(ctx.height);
    if ((w == 2688 && h == 1520) || (!X86_64 && ctx.bytes_per_pixel > 2)) return 2342;
    if (h == 1520 && w > 2048) return int64_t(w - 2048) * 556 / 640 + 1786;
    if ((w == 2048 && h == 1520) || h > 1200) return 1786;
    return 1658;
}
void delay_0x410(const DelayJob& j) {
    const int64_t v = j.d + base_0x410(j.ctx);
    j.io.sensor(0x320E, v >> 8);
    j.io.sensor(0x320F, v & 0xFF);
}
void delay_0xe60(const DelayJob& j) {
    j.io.sensor(0x04, (j.d + 112) | 0xF000);
}
void delay_0x3130(const DelayJob& j) {
    j.io.sensor(0x320E, ((j.d + 526) >> 8) & 0xFF);
    j.io.sensor(0x320F, (j.d + 526) & 0xFF);
}
// In line mode the frame register carries the exposure instead (set_exposure).
void delay_0xa30(const DelayJob& j) {
    if (load_relaxed(j.ctx.readout.readout_mode) == READOUT_MODE_LINE) return;
    const int64_t P = int64_t(load_relaxed(j.ctx.width) / 8 * 8) * load_relaxed(j.ctx.height);
    j.io.sensor(0xC8, j.d + int64_t(std::trunc(double(P) * 0.003515625 + 80)));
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
    store_relaxed(ctx.exposure.exposure, e);
    const SensorIo io{index};
    const ExposureRow* row = find_row(EXPOSURE_ROWS, sensor_id(ctx));
    if (!row) return true;
    const bool ok = row->write({io, ctx, e});
    if (row->timing_model)
        run_timing_model(io, ctx, load_relaxed(ctx.width), load_relaxed(ctx.height));
    return ok && io.done();
}

int get_exposure(int index) {
    CameraGuard g(index, Need::context);
    return g ? load_relaxed(g->exposure.exposure) : -1;
}

double get_exposure_unit(int index) {
    CameraGuard g(index, Need::context);
    return g ? load_relaxed(g->exposure.exposure_unit) : -1.0;
}

double get_exposure_time(int index) {
    CameraGuard g(index, Need::context);
    return g ? load_relaxed(g->exposure.exposure) * load_relaxed(g->exposure.exposure_unit) : -1.0;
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
    store_relaxed(g->exposure.frame_delay, d);
    const SensorIo io{index};
    if (const DelayRow* row = find_row(DELAY_ROWS, sensor_id(g.ctx())))
        row->write({io, g.ctx(), d});
    return io.done();
}

int get_delay(int index) {
    CameraGuard g(index, Need::device);
    return g ? load_relaxed(g->exposure.frame_delay) : -1;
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
    set_flag(g.ctx(), FLAG_FRAME_RATE_LIMIT_OFF, !enable);
    store_relaxed(g->exposure.frame_rate, fps);
    const SensorIo io{index};
    // Families without ISP registers have no limit to read (the writes go nowhere for them).
    unsigned previous = 0;
    if (has_isp_registers(g.ctx())) io.read_isp(8, previous);
    if (enable) {
        // Tenths of a frame a second in a 16-bit register: at least 1, at most 0xFFFF.
        const double tenths = std::trunc(fps * 10);
        io.isp(9, tenths >= 0xFFFF ? 0xFFFF : tenths >= 1 ? int64_t(tenths) : 1);
        io.isp(8, 1);
    } else {
        io.isp(8, 0);
        if (previous == 1) io.isp(1, 1);
    }
    return io.done();
}

bool get_frame_rate(int index, bool* enable, double* fps) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (enable) *enable = !(load_flags(g.ctx()) & FLAG_FRAME_RATE_LIMIT_OFF);
    if (fps) *fps = load_relaxed(g->exposure.frame_rate);
    return true;
}
