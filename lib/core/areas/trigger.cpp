// Trigger and snap mode, strobe output, the trigger/strobe timing block, GPIO and global reset.
#include "core/areas/trigger.h"

#include <initializer_list>

#include "core/areas/acquisition.h"
#include "core/areas/exposure.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/base/flavour.h"
#include "core/protocol/protocol.h"
#include "core/protocol/registers.h"
#include "core/protocol/sensor_table.h"

namespace {

constexpr unsigned GPIO_STROBE_LINE = 0x80;   // line 7: the strobe output while it is enabled
constexpr unsigned GPIO_TRIGGER_LINE = 0x08;  // line 3: the software trigger
constexpr uint16_t SNAP_COUNT_REQUEST = 4;    // wIndex of request 0xB5

constexpr unsigned STROBE_OUTPUT_ON = 0x8000;

bool has_trigger_block(const CameraContext& ctx) {
    return ctx.capabilities & CAP_TRIGGER_STROBE;
}

// Read-modify-write of a sensor register: bits `set` set, bits `clear` cleared. False (code 10 or
// 11) when the read or the write fails; nothing is written after a failed read.
bool sensor_bits(int index, unsigned reg, unsigned set, unsigned clear) {
    unsigned v = 0;
    return sccb_read(index, 0, reg, &v, 0) && sccb_write(index, 0, reg, (v & ~clear) | set, 0);
}

// ---------------------------------------------------------------- snap mode by sensor group

struct SnapCall {
    int index;
    CameraContext& ctx;
    bool trigger;     // mode 2 requested
    int stored_mode;  // the mode before this call
};

// Request 0xB4: 1 for triggered capture, 0 for continuous. Code 10 when it fails.
bool snap_request(const SnapCall& c) {
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    bool ok;
    {
        MyLockHolder hold(c.ctx.register_lock);
        ok = vendor_read(c.ctx.handle, request::snap_mode, 0, c.trigger ? 1 : 0, reply, count);
    }
    return ok || fail(VEXACAP_ERROR_READ);
}

// The write that fires line 3 also ends the mode switch of some sensors. Code 10 when it fails.
bool pulse_trigger_line(const SnapCall& c) {
    return set_gpio(c.index, GPIO_TRIGGER_LINE, GPIO_TRIGGER_LINE) >= 0;
}

// The steps of a mode switch are all sent, in order, also after one failed (a later one may end
// the switch in the sensor); the switch succeeds when every one went through. Each failure has
// stored its code.
bool all(std::initializer_list<bool> steps) {
    for (bool ok : steps)
        if (!ok) return false;
    return true;
}

// Groups 1 and 2: the capture-mode bit of a sensor register, set for triggered capture and cleared
// (only when set) otherwise; `then` runs after a clearing. Any failed access gives code 8.
bool capture_mode_bit(const SnapCall& c, unsigned reg, unsigned bit, bool (*then)(int index)) {
    unsigned v = 0;
    if (!sccb_read(c.index, 0, reg, &v, 0)) return fail(VEXACAP_ERROR_NOT_SUPPORTED);
    bool ok = true;
    if (c.trigger)
        ok = sccb_write(c.index, 0, reg, v | bit, 0);
    else if (v & bit)
        ok = sccb_write(c.index, 0, reg, v & ~bit, 0) && (!then || then(c.index));
    return ok || fail(VEXACAP_ERROR_NOT_SUPPORTED);
}

bool restart_readout(int index) {
    return sccb_write(index, 0, sensor_300::RESTART, 1, 0);
}

bool group_read_mode(const SnapCall& c) {  // 1
    return capture_mode_bit(c, sensor_300::READ_MODE, 0x100, restart_readout);
}

bool group_snapshot_control(const SnapCall& c) {  // 2
    return capture_mode_bit(c, sensor_030::SNAPSHOT_CONTROL, 0x10, nullptr);
}

bool group_reset_register(const SnapCall& c) {  // 3
    return c.trigger ? sensor_bits(c.index, sensor_120::RESET_REGISTER, 0, 0x04)
                     : sensor_bits(c.index, sensor_120::RESET_REGISTER, 0x104, 0);
}

bool group_trigger_mode(const SnapCall& c) {  // 4
    const bool mode = sccb_write(c.index, 0, sensor_400::TRIGGER_MODE, c.trigger ? 3 : 1, 0);
    sysdelay(c.trigger ? 100 : 10);
    return all({mode, pulse_trigger_line(c)});
}

bool group_trigger_mode_min_exposure(const SnapCall& c) {  // 5
    // An x86-64 build has no exposure adjustment here.
    if (FLAVOUR == Flavour::x86_64 || !c.trigger) return group_trigger_mode(c);
    // The sensor needs an exposure of at least 16 lines while it switches to triggered capture.
    const int former = get_exposure(c.index);
    const bool raised = former >= 0 && former <= 15;
    const bool lengthened = !raised || set_exposure(c.index, 16);
    const bool mode = sccb_write(c.index, 0, sensor_400::TRIGGER_MODE, 3, 0);
    sysdelay(100);
    const bool restored = !raised || set_exposure(c.index, former);
    return all({lengthened, mode, restored, pulse_trigger_line(c)});
}

bool group_reset_register_request(const SnapCall& c) {  // 6
    const bool bits = c.trigger ? sensor_bits(c.index, sensor_120::RESET_REGISTER, 0, 0x04)
                                : sensor_bits(c.index, sensor_120::RESET_REGISTER, 0x04, 0);
    return all({bits, snap_request(c)});
}

bool group_request_checked(const SnapCall& c) {  // 7
    return snap_request(c);
}

bool group_reset_register_value(const SnapCall& c) {  // 8
    return sccb_write(c.index, 0, sensor_120::RESET_REGISTER, c.trigger ? 0x1D8 : 0x1DC, 0);
}

bool group_e60_mode(const SnapCall& c) {  // 9
    return sccb_write(c.index, 0, sensor_e60::MODE, c.trigger ? 0x104 : 0x006, 0);
}

bool group_3130(const SnapCall& c) {  // 10
    // The longest exposure in lines the sensor takes in triggered capture.
    constexpr int TRIGGERED_EXPOSURE_LIMIT = 520;
    bool limited = true;
    if (c.trigger && get_exposure(c.index) > TRIGGERED_EXPOSURE_LIMIT)
        limited = set_exposure(c.index, TRIGGERED_EXPOSURE_LIMIT);
    const bool mode =
        sccb_write(c.index, 0, sensor_400::TRIGGER_MODE_3130, c.trigger ? 0xB0 : 0x30, 0);
    const bool requested = snap_request(c);
    sysdelay(10);
    return all({limited, mode, requested, pulse_trigger_line(c)});
}

bool group_line_scan(const SnapCall& c) {  // 11
    unsigned v = 0;
    if (!sccb_read(c.index, 0, sensor_line_scan::MODE, &v, 0))
        return fail(VEXACAP_ERROR_NOT_SUPPORTED);
    const bool bit =
        sccb_write(c.index, 0, sensor_line_scan::MODE, c.trigger ? v | 0x10 : v & ~0x10u, 0);
    return all({bit, snap_request(c)});
}

bool group_request_arm(const SnapCall& c) {  // 12
    const bool requested = snap_request(c);
    // The camera arms its trigger once, on the switch into triggered capture.
    const bool arming = c.trigger && c.stored_mode != SNAP_MODE_TRIGGERED;
    const bool armed = !arming || isp_write(c.index, 0, isp_reg::ARM, 1, 0);
    return all({requested, armed});
}

bool group_request_settle(const SnapCall& c) {  // 13
    const bool requested = snap_request(c);
    sysdelay(1);
    const int id = sensor_id(c.ctx);
    const bool global_reset =
        GLOBAL_RESET_SENSORS.has(id) && !(load_flags(c.ctx) & FLAG_GLOBAL_RESET_OFF);
    const bool reset = !global_reset || sccb_write(c.index, 0, sensor_910::GLOBAL_RESET, 1, 0);
    return all({requested, reset});
}

struct SnapGroup {
    SensorIds ids;
    bool (*program)(const SnapCall&);  // false with the group's code
};

// The thirteen snap-mode groups, in their fixed order.
constexpr SnapGroup SNAP_GROUPS[] = {
    /*  1 */ {{0x500, 0x50B, 0x130, 0x13B, 0x300}, group_read_mode},
    /*  2 */ {{0x030, 0x03B}, group_snapshot_control},
    /*  3 */ {{0x200, 0x20B}, group_reset_register},
    /*  4 */ {{0x400, 0x40B}, group_trigger_mode},
    /*  5 */ {{0x410, 0x41B}, group_trigger_mode_min_exposure},
    /*  6 */ {{0xA00, 0xA0B, 0x180, 0x18B, 0x510, 0x51B}, group_reset_register_request},
    /*  7 */ {{0xE00}, group_request_checked},
    /*  8 */ {{0x120, 0x12B}, group_reset_register_value},
    /*  9 */ {{0xE60, 0xE6B, 0xE70, 0xE7B}, group_e60_mode},
    /* 10 */ {{0x3130, 0x313B}, group_3130},
    /* 11 */ {{0xB10, 0xB1B, 0xB50, 0xB5B, 0xA30, 0xA3B, 0xB20, 0xB2B}, group_line_scan},
    /* 12 */
    {{0x600, 0x60B, 0x610, 0x61B, 0x620, 0x62B, 0x630, 0x63B, 0x650, 0x65B, 0x680,
      0x68B, 0x710, 0x71B, 0xC30, 0xC3B, 0xC50, 0xC5B, 0xC80, 0xC8B, 0xDC0, 0xDCB},
     group_request_arm},
    /* 13 */ {{0x910, 0x91B, 0x920, 0x92B, 0x860, 0x86B, 0x3200, 0x320B}, group_request_settle},
};

// ---------------------------------------------------------------- software trigger

// What the software trigger does for a sensor: pauses around the ring drain, and whether it
// fires at all (code 8 after the drain when not).
struct ShotPause {
    int before_drain_ms, after_drain_ms;
    bool fires;
};

// By sensor, one column per flavour; other sensors: no pauses.
struct ShotRow {
    SensorIds ids;
    ShotPause x86_64, aarch64;
};
// clang-format off
constexpr ShotRow SHOT_ROWS[] = {
    //                   x86-64          aarch64
    {{0x910, 0x91B},   {0, 0, false}, {2, 0, true}},
    {{0x920, 0x92B},   {0, 2, true},  {2, 0, true}},
    {{0x030, 0x03B},   {0, 1, true},  {0, 1, true}},
    {{0x3130, 0x313B}, {0, 2, true},  {0, 2, true}},
};
// clang-format on

ShotPause shot_pause(int sensor_id) {
    const ShotRow* row = find_row(SHOT_ROWS, sensor_id);
    if (!row) return {0, 0, true};
    return FLAVOUR == Flavour::x86_64 ? row->x86_64 : row->aarch64;
}

// Marks every complete frame waiting in the ring free, so that the next frame delivered is one
// the trigger produces. A camera without ring (I/O only) has nothing to drain.
void drain_complete_frames(FrameRing& ring) {
    std::lock_guard<std::mutex> hold(ring.ring_mutex);
    if (ring.slot_count <= 0) return;
    // Only complete frames: a frame a query is delivering (SLOT_TAKEN) stays its own.
    for (int n = 0; n < ring.slot_count && ring.slot_full[ring.read_index] == SLOT_FULL; ++n) {
        ring.slot_full[ring.read_index] = SLOT_EMPTY;
        ring.read_index = (ring.read_index + 1) % ring.slot_count;
    }
}

// ---------------------------------------------------------------- strobe by sensor

// A sensor register bit pattern that switches the strobe; `set_when_on` false means the
// register's bits are cleared to switch it on.
struct StrobeRow {
    SensorIds ids;
    unsigned reg, bits;
    bool set_when_on;
    bool (*special)(int index, const CameraContext& ctx, bool on);  // instead of the bits
};

bool strobe_e6b(int index, const CameraContext& ctx, bool) {
    return sccb_write(index, 0, sensor_e60::MODE,
                      ctx.trigger.snap_mode.load() == SNAP_MODE_TRIGGERED ? 0x144 : 0x46, 0);
}

constexpr StrobeRow STROBE_ENABLE[] = {
    {{0x500, 0x50B}, sensor_300::READ_MODE, 0x10, true, nullptr},
    {{0x130, 0x13B, 0x300}, sensor_300::READ_MODE, 0x600, true, nullptr},
    {{0x030, 0x03B}, sensor_030::STROBE_CONTROL, 0x01, false, nullptr},
    {{0x120, 0x12B}, sensor_120::FLASH_CONTROL, 0x100, true, nullptr},
    {{0xE6B}, 0, 0, true, strobe_e6b},
};

// Strobe polarity: the register bit that takes the polarity.
struct PolarityRow {
    SensorIds ids;
    unsigned reg, bit;
};

constexpr PolarityRow STROBE_POLARITY[] = {
    {{0x500, 0x50B}, sensor_300::READ_MODE, 0x20},
    {{0x030, 0x03B}, sensor_030::STROBE_CONTROL, 0x02},
    {{0x120, 0x12B}, sensor_120::FLASH_CONTROL, 0x80},
};

// Families with a strobe output of their own, without the trigger/strobe block; those of the
// polarity have no 0xE60.
constexpr SensorIds SENSOR_STROBE = {family(0x500), family(0x030), family(0x120), family(0xE60)};
constexpr SensorIds SENSOR_STROBE_POLARITY = {family(0x500), family(0x030), family(0x120)};

// ---------------------------------------------------------------- timing of the block

struct TimingSetting {
    Shared<int32_t> TriggerSettings::*field;
    unsigned isp_register;
    int divisor;  // the register takes the value divided by this
};

constexpr TimingSetting TRIGGER_DELAY = {&TriggerSettings::trigger_delay, isp_reg::TRIGGER_DELAY,
                                         10};
constexpr TimingSetting STROBE_DELAY = {&TriggerSettings::strobe_delay, isp_reg::STROBE_DELAY, 10};
constexpr TimingSetting STROBE_DURATION = {&TriggerSettings::strobe_duration,
                                           isp_reg::STROBE_DURATION, 10};
constexpr TimingSetting DEBOUNCER_TIME = {&TriggerSettings::debouncer_time, isp_reg::DEBOUNCER, 1};

bool set_timing(int index, const TimingSetting& s, int value) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (value < 0) return fail(VEXACAP_ERROR_ARGUMENT);
    (g->trigger.*s.field).store(value);  // stored also when the camera does not take it
    return !has_trigger_block(g.ctx()) ||
           isp_write(index, 0, s.isp_register, unsigned(value / s.divisor) & 0xFFFF, 0);
}

int get_timing(int index, const TimingSetting& s) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    if (!has_trigger_block(g.ctx())) return fail(VEXACAP_ERROR_NOT_SUPPORTED), -1;
    return (g->trigger.*s.field).load();
}

}  // namespace

// ---------------------------------------------------------------- GPIO

int get_gpio(int index) {
    CameraGuard g(index, Need::device);
    if (!g) return -1;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    bool ok;
    {
        MyLockHolder hold(g->register_lock);
        ok = vendor_read(g->handle, request::gpio_get, 0, 0, reply, count);
    }
    if (!ok || count < 1) return fail(VEXACAP_ERROR_READ), -1;
    return reply[0];
}

int set_gpio(int index, int mask, int value) {
    CameraGuard g(index, Need::device);
    if (!g) return -1;
    const bool strobe_on = !(g->flags.load() & FLAG_STROBE_OFF);
    if (has_trigger_block(g.ctx()) && strobe_on && (unsigned(mask) & GPIO_STROBE_LINE))
        return fail(VEXACAP_ERROR_ARGUMENT), -1;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    bool ok;
    {
        MyLockHolder hold(g->register_lock);
        ok = vendor_read(g->handle, request::gpio_set, uint16_t(mask), uint16_t(value), reply,
                         count);
    }
    if (!ok || count < 1) return fail(VEXACAP_ERROR_READ), -1;
    return reply[0];
}

// ---------------------------------------------------------------- strobe

bool enable_strobe(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    bool ok = true;
    if (const StrobeRow* row = find_row(STROBE_ENABLE, sensor_id(ctx))) {
        const bool set = on == row->set_when_on;
        ok = row->special ? row->special(index, ctx, on)
                          : sensor_bits(index, row->reg, set ? row->bits : 0, set ? 0 : row->bits);
    } else if (has_trigger_block(ctx)) {
        // Bit 0 is the line's level: the polarity while enabled, its inverse at rest.
        const unsigned level = on == (ctx.trigger.strobe_polarity.load() != 0) ? 1 : 0;
        ok = isp_write(index, 0, isp_reg::STROBE, (on ? STROBE_OUTPUT_ON : 0) | level, 0);
    }
    if (!ok) return false;  // the state stays what the camera was last told
    set_flag(ctx, FLAG_STROBE_OFF, !on);
    return true;
}

bool get_strobe(int index, bool* on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (on) *on = !(g->flags.load() & FLAG_STROBE_OFF);
    return has_trigger_block(g.ctx()) || SENSOR_STROBE.has(sensor_id(g.ctx()));
}

bool set_strobe_polarity(int index, bool polarity) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    if (const PolarityRow* row = find_row(STROBE_POLARITY, sensor_id(ctx))) {
        if (!sensor_bits(index, row->reg, polarity ? row->bit : 0, polarity ? 0 : row->bit))
            return false;
    } else if (has_trigger_block(ctx)) {
        unsigned v = 0;
        if (!isp_read(index, 0, isp_reg::STROBE, &v, 0)) return false;
        const bool level = (v & STROBE_OUTPUT_ON) ? polarity : !polarity;
        if (!isp_write(index, 0, isp_reg::STROBE, (v & ~1u) | (level ? 1 : 0), 0)) return false;
    }
    ctx.trigger.strobe_polarity.store(polarity ? 1 : 0);
    return true;
}

bool get_strobe_polarity(int index, bool* polarity) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (polarity) *polarity = g->trigger.strobe_polarity.load() == 1;
    return has_trigger_block(g.ctx()) || SENSOR_STROBE_POLARITY.has(sensor_id(g.ctx()));
}

bool set_trigger_polarity(int index, bool polarity) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    // Stored also when the camera does not take it.
    g->trigger.trigger_polarity.store(polarity ? 1 : 0);
    return isp_write(index, 0, isp_reg::TRIGGER_POLARITY, polarity ? 1 : 0, 0);
}

bool get_trigger_polarity(int index, bool* polarity) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (polarity) *polarity = g->trigger.trigger_polarity.load() == 1;
    return true;
}

// ---------------------------------------------------------------- timing block

bool set_trigger_delay(int index, int delay) {
    return set_timing(index, TRIGGER_DELAY, delay);
}
int get_trigger_delay(int index) {
    return get_timing(index, TRIGGER_DELAY);
}
bool set_strobe_delay(int index, int delay) {
    return set_timing(index, STROBE_DELAY, delay);
}
int get_strobe_delay(int index) {
    return get_timing(index, STROBE_DELAY);
}
bool set_strobe_duration(int index, int duration) {
    return set_timing(index, STROBE_DURATION, duration);
}
int get_strobe_duration(int index) {
    return get_timing(index, STROBE_DURATION);
}
bool set_debouncer_time(int index, int time) {
    return set_timing(index, DEBOUNCER_TIME, time);
}
int get_debouncer_time(int index) {
    return get_timing(index, DEBOUNCER_TIME);
}

// ---------------------------------------------------------------- snap mode and count

bool set_snap_mode(int index, int mode) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    const SnapGroup* group = find_row(SNAP_GROUPS, sensor_id(ctx));
    if (!group) return fail(VEXACAP_ERROR_NOT_SUPPORTED);
    // The camera is programmed for the mode that is stored (its low 8 bits), so that the two
    // agree also for a value such as 258.
    const uint8_t stored = uint8_t(mode);
    const SnapCall call{index, ctx, stored == SNAP_MODE_TRIGGERED, ctx.trigger.snap_mode.load()};
    if (!group->program(call)) return false;
    // Between continuous and triggered capture the camera begins its stream afresh, also in the
    // middle of a frame: the reader must not read the first frame of the new mode into the place
    // of the one the camera gave up.
    if (call.trigger != (call.stored_mode == SNAP_MODE_TRIGGERED))
        stream_restarted(ctx, Restart::same_size);
    // No frame of the former mode is delivered afterwards. The ring is ours: clearing fails only
    // without a device, which the programming above has just used.
    (void)clear_host_buffer(index);
    ctx.trigger.snap_mode.store(stored);
    return true;
}

int get_snap_mode(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->trigger.snap_mode.load() : -1;
}

bool set_snap_num(int index, int count) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    // The count is never 0: also a count whose low 16 bits are 0 becomes 1.
    const uint16_t n = uint16_t(count) == 0 ? 1 : uint16_t(count);
    g->trigger.snap_count.store(n);
    if (LINE_SCAN_SENSORS.has(sensor_id(g.ctx()))) {
        unsigned char reply[REPLY_LENGTH] = {};
        long got = 0;
        MyLockHolder hold(g->register_lock);
        return vendor_read(g->handle, request::line_scan, SNAP_COUNT_REQUEST, n, reply, got) ||
               fail(VEXACAP_ERROR_READ);
    }
    return isp_write(index, 0, isp_reg::SNAP_COUNT, n, 0);
}

int get_snap_num(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->trigger.snap_count.load() : -1;
}

// ---------------------------------------------------------------- software trigger

bool trigger_shot(int index) {
    // No lock: the trigger must not wait behind a long setter (the ring has its own mutex).
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    if (!ctx->handle) return fail(VEXACAP_ERROR_NO_DEVICE);
    if (ctx->trigger.snap_mode.load() != SNAP_MODE_TRIGGERED) return fail(VEXACAP_ERROR_ARGUMENT);
    const int id = sensor_id(*ctx);
    const ShotPause pause = shot_pause(id);
    sysdelay(pause.before_drain_ms);
    drain_complete_frames(ctx->ring);
    sysdelay(pause.after_drain_ms);
    if (!find_row(SNAP_GROUPS, id) || !pause.fires) return fail(VEXACAP_ERROR_NOT_SUPPORTED);
    return set_gpio(index, GPIO_TRIGGER_LINE, GPIO_TRIGGER_LINE) >= 0;
}

#if VEXACAP_FLAVOUR_AARCH64
bool trigger_shot_ex(int index, bool) {
    return trigger_shot(index);
}
#endif

// ---------------------------------------------------------------- global reset

bool set_global_reset(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    if (ctx.trigger.snap_mode.load() == SNAP_MODE_TRIGGERED) return fail(VEXACAP_ERROR_ARGUMENT);
    if (!(ctx.capabilities & CAP_GLOBAL_RESET)) return true;
    set_flag(ctx, FLAG_GLOBAL_RESET_OFF, !on);
    const int id = sensor_id(ctx);
    if (!GLOBAL_RESET_SENSORS.has(id)) return true;
    const bool sensor = sccb_write(index, 0, sensor_910::GLOBAL_RESET, on ? 1 : 0, 0);
    const bool camera = isp_write(index, 0, isp_reg::GLOBAL_RESET, on ? 1 : 0, 0);
    return all({sensor, camera, set_exposure(index, get_exposure(index))});
}

int get_global_reset(int index) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    if (!(g->capabilities & CAP_GLOBAL_RESET)) return fail(VEXACAP_ERROR_NOT_SUPPORTED), -1;
    return (g->flags.load() & FLAG_GLOBAL_RESET_OFF) ? 0 : 1;
}

bool switch_global_reset(int index, bool on) {
    if (!set_global_reset(index, on)) return false;
    if (on) (void)clear_host_buffer(index);  // as in set_snap_mode: the mode is set either way
    return true;
}

// clang-format off
namespace sensor_tables {
const SensorTable snap_groups = sensor_table<SNAP_GROUPS>("SNAP_GROUPS", Coverage::every_sensor);
const SensorTable shot_rows = sensor_table<SHOT_ROWS>("SHOT_ROWS", Coverage::some_sensors);
const SensorTable strobe_enable = sensor_table<STROBE_ENABLE>("STROBE_ENABLE", Coverage::some_sensors);
const SensorTable strobe_polarity = sensor_table<STROBE_POLARITY>("STROBE_POLARITY", Coverage::some_sensors);
const SensorTable sensor_strobe = sensor_set<SENSOR_STROBE>("SENSOR_STROBE");
const SensorTable sensor_strobe_polarity = sensor_set<SENSOR_STROBE_POLARITY>("SENSOR_STROBE_POLARITY");
}  // namespace sensor_tables
// clang-format on
