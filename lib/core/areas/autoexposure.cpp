// Automatic exposure and gain: the control pass with its per-family writes, the in-camera loop,
// target, mean level and anti-flicker.
#include "core/areas/autoexposure.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/areas/exposure.h"
#include "core/protocol/registers.h"
#include "core/protocol/sensor_table.h"

namespace {

constexpr int STEP_LIMIT = 4000;
constexpr int EXPOSURE_MAX = 4000;
constexpr int GAIN_MAX = 64;
// ISP register VERSION from which the camera takes register AUTO_EXPOSURE.
constexpr unsigned CAMERA_AE_VERSION = 260;

// The black level of the tone curves, read under the pipeline mutex like its setter writes it.
// Never called from inside a pipeline pass, which holds that mutex.
int black_level(CameraContext& ctx) {
    MutexLock tables(ctx.isp_mutex);
    return ctx.isp.black_level;
}

// ---- Writes of the control pass ----

// Each returns the result of the first write of its sequence (for the frame-timer families, of
// set_exposure).
struct PassIo {
    SensorIo io;
    const CameraContext& ctx;
};

bool gain_0x35(const PassIo& p, int g) {
    return p.io.sensor(sensor_300::GLOBAL_GAIN, g);
}
bool gain_0x120(const PassIo& p, int g) {
    return p.io.sensor(sensor_120::ANALOG_GAIN, g);
}
bool gain_0x200(const PassIo& p, int g) {
    return p.io.sensor(sensor_120::ANALOG_GAIN, 2 * g);
}
bool gain_0x400(const PassIo& p, int g) {
    const bool ok = p.io.sensor(sensor_400::GROUP_HOLD, 0);
    p.io.sensor(sensor_400::GAIN_COARSE, 3);
    p.io.sensor(sensor_400::GAIN_FINE, (2 * g + 64) & 0xFE);
    p.io.sensor(sensor_400::GROUP_HOLD, 0x10);
    p.io.sensor(sensor_400::GROUP_HOLD, 0x60);
    return ok;
}
bool gain_0x410(const PassIo& p, int g) {
    const int w = 8 * g + 40;
    const bool ok = p.io.sensor(sensor_400::GAIN_COARSE, (w >> 8) & 0xFF);
    p.io.sensor(sensor_400::GAIN_FINE, w & 0xF8);
    return ok;
}
bool gain_0xa00(const PassIo& p, int g) {
    const int v = g <= 15    ? 4 * (g + 1040)
                  : g <= 31  ? 4 * (g + 1536)
                  : g <= 63  ? 2 * (g + 3584)
                  : g <= 127 ? g + 7296
                             : ((g - 128) >> 1) + 7616;
    return p.io.sensor(sensor_120::ANALOG_GAIN, v);
}
bool gain_0x180(const PassIo& p, int g) {
    const int c = g < 32 ? 64 : g < 64 ? 127 : g < 128 ? 255 : 511;
    const int f = g < 32 ? g / 2 : g < 64 ? g >> 2 : g < 128 ? g >> 3 : g >> 4;
    return p.io.sensor(sensor_120::ANALOG_GAIN, (c << 7) | (f << 3));
}
bool gain_0x510(const PassIo& p, int g) {
    return p.io.sensor(sensor_120::ANALOG_GAIN,
                       g <= 32 ? (74 << 7) | (g - 1) : ((g + 42) << 7) | 32);
}
bool gain_0x3200(const PassIo& p, int g) {
    return p.io.sensor(sensor_3200::GAIN, ((g - 1) / 4) & 0xFF);
}
bool gain_0x860(const PassIo& p, int g) {
    return p.io.sensor(sensor_860::GAIN, (g - 1) & 0xFF);
}
bool gain_0x910(const PassIo& p, int g) {
    const int w = (std::min(g, 32) - 1) * 24;
    const bool ok = p.io.sensor(sensor_910::GAIN_LOW, w & 0xF8);
    p.io.sensor(sensor_910::GAIN_HIGH, w >> 8);
    return ok;
}
bool gain_0x600(const PassIo& p, int g) {
    return p.io.sensor(sensor_600::GAIN, (g - 1) & 0xFF);
}
bool gain_0xc30(const PassIo& p, int g) {
    int w = 25 * (g - 1);
    if (w > 800) w = 896;
    const bool ok = p.io.sensor(sensor_c30::GAIN_HIGH, w >> 8);
    p.io.sensor(sensor_c30::GAIN_LOW, w & 0xFF);
    for (unsigned stage = 0; stage < 4; ++stage) p.io.sensor(sensor_c30::STAGE_GAIN + 2 * stage, 1);
    return ok;
}
bool gain_microseconds(const PassIo& p, int g) {
    return p.io.sensor(sensor_line_scan::GAIN, ((g + 32) & 0x3FFF) << 2);
}
bool gain_0xe60(const PassIo& p, int g) {
    return p.io.sensor(sensor_e60::GAIN, g <= 7 ? 128 : (g + 120) | 0x100);
}
bool gain_0x3130(const PassIo& p, int g) {
    const bool ok = p.io.sensor(sensor_400::GAIN_COARSE, 3);
    p.io.sensor(sensor_400::GAIN_FINE, ((g - 1) % 64) / 2 + 32);
    return ok;
}
bool gain_0xdc0(const PassIo& p, int g) {
    return p.io.sensor(sensor_dc0::GAIN, std::min(g, 240));
}

bool exposure_0x09(const PassIo& p, int v) {
    return p.io.sensor(sensor_300::SHUTTER_WIDTH, v);
}
bool exposure_0x0b(const PassIo& p, int v) {
    return p.io.sensor(sensor_030::SHUTTER_PLUS_ONE, v + 1);
}
bool exposure_0x3012(const PassIo& p, int v) {
    return p.io.sensor(sensor_120::COARSE_INTEGRATION, v);
}
bool exposure_0x400(const PassIo& p, int v) {
    const bool ok = p.io.sensor(sensor_400::GROUP_HOLD, 0);
    p.io.sensor(sensor_400::EXPOSURE_HIGH, 0);
    p.io.sensor(sensor_400::EXPOSURE_MID, v >> 4);
    p.io.sensor(sensor_400::EXPOSURE_LOW, (v & 0xF) << 4);
    p.io.sensor(sensor_400::GROUP_HOLD, 0x10);
    p.io.sensor(sensor_400::GROUP_HOLD, 0x60);
    return ok;
}
// The frame-timer families also reprogram the frame length and the timing model.
bool exposure_setter(const PassIo& p, int v) {
    return set_exposure(p.io.index, v);
}
bool exposure_isp(const PassIo& p, int v) {
    const bool ok = p.io.isp(isp_reg::EXPOSURE_LOW, 10 * v);
    p.io.isp(isp_reg::EXPOSURE_HIGH, 0);
    return ok;
}
bool exposure_0xc30(const PassIo& p, int v) {
    return exposure_isp(p, std::max(v, 8));
}
bool exposure_0xc9(const PassIo& p, int v) {
    return p.io.sensor(sensor_line_scan::EXPOSURE, v);
}
bool exposure_0x0e(const PassIo& p, int v) {
    return p.io.sensor(sensor_e60::EXPOSURE, v);
}
bool exposure_0x3130(const PassIo& p, int v) {
    const bool ok = p.io.sensor(sensor_400::EXPOSURE_MID, v >> 4);
    p.io.sensor(sensor_400::EXPOSURE_LOW, (v & 0xF) << 4);
    return ok;
}
bool exposure_0xdc0(const PassIo& p, int v) {
    const int f = v >= 3246 ? v + 4 : 3250;
    const bool ok = p.io.sensor(sensor_dc0::EXPOSURE_HIGH, v >> 8);
    p.io.sensor(sensor_dc0::EXPOSURE_LOW, v & 0xFF);
    p.io.sensor(sensor_dc0::FRAME_HIGH, f >> 8);
    p.io.sensor(sensor_dc0::FRAME_LOW, f & 0xFF);
    return ok;
}

struct PassRow {
    SensorIds ids;
    bool (*gain)(const PassIo&, int g);
    bool (*exposure)(const PassIo&, int v);
};

// Rows in their fixed order, one per sensor family or id; the first matching row applies.
// clang-format off
constexpr PassRow PASS_ROWS[] = {
    {{0x130, 0x13B, 0x300, 0x500, 0x50B}, gain_0x35, exposure_0x09},
    {{0x030, 0x03B}, gain_0x35, exposure_0x0b},
    {{0x120, 0x12B}, gain_0x120, exposure_0x3012},
    {{0x200, 0x20B}, gain_0x200, exposure_0x3012},
    {{0x400, 0x40B}, gain_0x400, exposure_0x400},
    {{0x410, 0x41B}, gain_0x410, exposure_0x400},
    {{0xA00, 0xA0B, 0xE00}, gain_0xa00, exposure_0x3012},
    {{0x180, 0x18B}, gain_0x180, exposure_0x3012},
    {{0x510, 0x51B}, gain_0x510, exposure_0x3012},
    {{0x3200, 0x320B}, gain_0x3200, exposure_setter},
    {{0x860, 0x86B}, gain_0x860, exposure_setter},
    {{0x910, 0x91B, 0x920, 0x92B}, gain_0x910, exposure_setter},
    {FAMILY_600, gain_0x600, exposure_isp},
    {FAMILY_C30, gain_0xc30, exposure_0xc30},
    {MICROSECOND_SENSORS, gain_microseconds, exposure_0xc9},
    {{0xE60, 0xE6B, 0xE70, 0xE7B}, gain_0xe60, exposure_0x0e},
    {{0x3130, 0x313B}, gain_0x3130, exposure_0x3130},
    {{0xDC0, 0xDCB}, gain_0xdc0, exposure_0xdc0},
};
// clang-format on

// The requested exposure x placed on the flicker period S (anti-flicker on): the nearest
// multiple in the step's direction, at least one period; one period more or less from the
// first two multiples once the step is a quarter (half) period. Without a period (S of 0: a
// sensor without timing-model row, or before the model ran) there is nothing to place on, and
// x is used as it is.
int64_t placed_exposure(int64_t x, int step, int exposure, int S) {
    if (S <= 0) return x;
    const double q = double(x) / S;
    const int64_t n = int64_t(std::trunc(q + (step > 0 ? 0.7 : 0.3)));
    int64_t p = std::max<int64_t>(S, n * S);
    if (step >= S / 4 && exposure == S)
        p = 2 * int64_t(S);
    else if (step <= -(S / 2) && exposure == 2 * int64_t(S))
        p = S;
    return p;
}

// Sensors whose own gain loop set_agc switches off.
constexpr SensorIds SENSOR_AGC = {0x030, 0x03B};

// set_aec and set_agc shift the schedule of the control pass (and of white balance): count / 4 + 2.
void rewind_frame_count(CameraContext& ctx) {
    const int count = ctx.frame_count.load();
    ctx.frame_count.store(count / 4 + 2);
}

// The exposure step of a pass that acts, or 0 for one that leaves the camera alone: the mean
// within the tolerance of the target, the last step not yet seen in the mean, or a step that
// rounds to nothing. Records the mean the step is computed from.
int exposure_step(CameraContext& c, uint16_t flags) {
    AutoExposureState& ae = c.ae;
    const int M = ae.frame_mean.load();
    const bool anti_flicker = flags & (FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ);
    const int64_t e = int64_t(ae.ae_target.load()) - M;
    const int T = anti_flicker ? 30 : 5;
    if (e >= -T && e <= T) return 0;
    // The last step has not yet moved the mean by more than 2 its way: wait one pass.
    const int last_step = ae.ae_last_step.load(), last_mean = ae.ae_last_mean.load();
    if ((last_step > 0 && M <= int64_t(last_mean) + 2) ||
        (last_step < 0 && M >= int64_t(last_mean) - 2))
        return 0;
    double r;
    if (M <= 0) {
        ae.frame_mean.store(1);
        r = double(e);
    } else {
        r = double(e) / M;
    }
    ae.ae_last_mean.store(ae.frame_mean.load());
    const int exposure = c.exposure.exposure.load();
    return int(std::clamp(std::trunc(exposure * r), double(-STEP_LIMIT), double(STEP_LIMIT)));
}

// Takes the step: the gain (automatic gain) and the exposure (the library's automatic exposure)
// it calls for are stored, and those that changed are written by the sensor's row.
bool take_step(int index, CameraContext& c, uint16_t flags, int step) {
    const bool agc = flags & FLAG_AGC, aec = flags & FLAG_AEC;
    const bool anti_flicker = flags & (FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ);
    const int S = c.exposure.flicker_step.load();
    const int exposure = c.exposure.exposure.load();
    const int64_t x = int64_t(exposure) + step;
    const int64_t p = anti_flicker ? placed_exposure(x, step, exposure, S) : x;

    bool gain_changed = false, exposure_changed = false;
    int gain = c.gain.gain.load();
    if (agc) {
        const double lines = std::max(1, S + c.height.load());
        const int G = int(std::min<double>(GAIN_MAX, std::trunc(double(x) / lines * 28 + 4)));
        const int wanted = step > 0 ? std::max(gain, G) : std::min(gain, G);
        if (wanted != gain) {
            gain = wanted;
            c.gain.gain.store(gain);
            gain_changed = true;
        }
    }
    int v = exposure;
    if (aec && (flags & FLAG_LIBRARY_AE)) {
        v = int(std::clamp<int64_t>(p, 1, EXPOSURE_MAX));
        if (v != exposure) {
            c.exposure.exposure.store(v);
            exposure_changed = true;
        }
    }

    bool ok = true;
    if (const PassRow* row = find_row(PASS_ROWS, sensor_id(c))) {
        const PassIo io{SensorIo{index}, c};
        if (gain_changed) ok = row->gain(io, gain) && ok;
        if (exposure_changed) ok = row->exposure(io, v) && ok;
    }
    return ok;
}

}  // namespace

bool has_camera_ae(const CameraContext& ctx) {
    return FAMILY_C30.has(sensor_id(ctx)) || (ctx.capabilities & CAP_CAMERA_AE);
}

bool AutoExposure(int index, CameraContext* ctx) {
    CameraContext& c = *ctx;
    const uint16_t flags = load_flags(c);
    if (!(flags & (FLAG_AGC | FLAG_AEC)) || c.frame_count.load() % 4 != 0) return true;
    const int step = exposure_step(c, flags);
    const bool ok = step == 0 || take_step(index, c, flags, step);
    c.ae.ae_last_step.store(step);
    return ok;
}

bool set_aec(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    const SensorIo io{index};
    if (has_camera_ae(ctx)) {
        if (io.isp_or_zero(isp_reg::VERSION) >= CAMERA_AE_VERSION) {
            unsigned mode = on ? 1 : 0;
            const uint16_t flags = load_flags(ctx);
            if (flags & FLAG_ANTI_FLICKER_50HZ)
                mode |= 0x10;
            else if (flags & FLAG_ANTI_FLICKER_60HZ)
                mode |= 0x20;
            io.isp(isp_reg::AUTO_EXPOSURE, mode);
            // While the camera's own loop runs, the library leaves the exposure alone.
            set_flag(ctx, FLAG_LIBRARY_AE, !on);
        }
    }
    rewind_frame_count(ctx);
    set_flag(ctx, FLAG_AEC, on);
    return io.done();  // the switch is stored even when the camera's loop did not take it
}

int get_aec(int index) {
    CameraGuard g(index, Need::context);
    return g ? (load_flags(g.ctx()) & FLAG_AEC ? 1 : 0) : -1;
}

bool set_agc(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    const SensorIo io{index};
    if (SENSOR_AGC.has(sensor_id(g.ctx()))) io.sensor(sensor_030::AUTO_CONTROL, 0);
    rewind_frame_count(g.ctx());
    set_flag(g.ctx(), FLAG_AGC, on);
    return io.done();
}

int get_agc(int index) {
    CameraGuard g(index, Need::context);
    return g ? (load_flags(g.ctx()) & FLAG_AGC ? 1 : 0) : -1;
}

bool set_ae_target(int index, int t) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (t < 0 || t > 255) return fail(VEXACAP_ERROR_ARGUMENT);
    const int target = t + black_level(g.ctx());
    g->ae.ae_target.store(target);
    return !has_camera_ae(g.ctx()) || SensorIo{index}.isp(isp_reg::AUTO_TARGET, target * 16);
}

int get_ae_target(int index) {
    CameraGuard g(index, Need::context);
    return g ? std::max(0, g->ae.ae_target.load() - black_level(g.ctx())) : -1;
}

int get_avg(int index) {
    CameraGuard g(index, Need::context);
    return g ? std::max(0, g->ae.frame_mean.load() - black_level(g.ctx())) : -1;
}

bool set_anti_flicker(int index, int type) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    const uint16_t bits = type == 1   ? FLAG_ANTI_FLICKER_50HZ
                          : type == 2 ? FLAG_ANTI_FLICKER_60HZ
                                      : 0;
    update_flags(g.ctx(), FLAG_ANTI_FLICKER_50HZ | FLAG_ANTI_FLICKER_60HZ, bits);
    return true;
}

int get_anti_flicker(int index) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    const uint16_t flags = load_flags(g.ctx());
    return flags & FLAG_ANTI_FLICKER_50HZ ? 1 : flags & FLAG_ANTI_FLICKER_60HZ ? 2 : 0;
}

// clang-format off
namespace sensor_tables {
const SensorTable control_pass = sensor_table<PASS_ROWS>("PASS_ROWS", Coverage::every_sensor);
const SensorTable sensor_agc = sensor_set<SENSOR_AGC>("SENSOR_AGC");
}  // namespace sensor_tables
// clang-format on
