// Trigger and snap mode, strobe output, the trigger/strobe timing block, GPIO and global reset.
#pragma once

#include <cstdint>

#include "core/base/camera_state.h"
#include "core/base/flavour.h"

// GPIO byte: the state of the eight lines, or -1 with code 10.
[[nodiscard]] int get_gpio(int index);
// Sets the lines of `mask` to `value` (request 0xA4) and returns the resulting state, or -1.
// Code 2 when the mask holds line 7 while it is the enabled strobe output; 10 when the request
// fails.
[[nodiscard]] int set_gpio(int index, int mask, int value);

// Strobe output on or off, programmed by sensor family. Fails when a sensor register read fails
// (flags unchanged).
[[nodiscard]] bool enable_strobe(int index, bool on);
// `on` = strobe output enabled; the result tells whether the camera has a strobe output at all
// (no code when it has none).
[[nodiscard]] bool get_strobe(int index, bool* on);
[[nodiscard]] bool set_strobe_polarity(int index, bool polarity);
[[nodiscard]] bool get_strobe_polarity(int index, bool* polarity);
[[nodiscard]] bool set_trigger_polarity(int index, bool polarity);
[[nodiscard]] bool get_trigger_polarity(int index, bool* polarity);

// Timing of the trigger/strobe block: a negative value fails with 2; the value is stored and,
// on cameras with the block, written to its ISP register. The getters fail with 8 without it.
[[nodiscard]] bool set_trigger_delay(int index, int delay);
[[nodiscard]] int get_trigger_delay(int index);
[[nodiscard]] bool set_strobe_delay(int index, int delay);
[[nodiscard]] int get_strobe_delay(int index);
[[nodiscard]] bool set_strobe_duration(int index, int duration);
[[nodiscard]] int get_strobe_duration(int index);
[[nodiscard]] bool set_debouncer_time(int index, int time);
[[nodiscard]] int get_debouncer_time(int index);

// Snap mode (2 triggered, else continuous), programmed by sensor group; the frames waiting in the
// host ring are discarded. Code 8 for a sensor of no group or a failed register access of the
// groups that check it, 10 for a failed request 0xB4 of the groups that check it.
[[nodiscard]] bool set_snap_mode(int index, int mode);
[[nodiscard]] int get_snap_mode(int index);
// Frames per trigger; 0 becomes 1. Code 10 when request 0xB5 fails (the count stays stored).
[[nodiscard]] bool set_snap_num(int index, int count);
[[nodiscard]] int get_snap_num(int index);

// Software trigger: discards the complete frames waiting in the host ring, then fires GPIO line 3,
// so the next frames delivered are those of this trigger. Code 4 without device, 2 outside snap
// mode 2, 8 for a sensor of no snap-mode group, 10 when the GPIO write fails.
[[nodiscard]] bool trigger_shot(int index);
#if VEXACAP_FLAVOUR_AARCH64
[[nodiscard]] bool trigger_shot_ex(
    int index, bool);  // the same; the flag has no effect (aarch64 flavour only)
#endif

// Global-reset shutter. Code 2 in snap mode 2; a camera without it succeeds unchanged, and its
// getter fails with 8.
[[nodiscard]] bool set_global_reset(int index, bool on);
[[nodiscard]] int get_global_reset(int index);
// CameraSetGlobalReset: set_global_reset, and after switching it on the frames waiting in the
// host ring are discarded (they were exposed without it).
[[nodiscard]] bool switch_global_reset(int index, bool on);

// The area's per-sensor tables, for the registry all_sensor_tables (core/setup/sensor_tables.h).
struct SensorTable;
namespace sensor_tables {
extern const SensorTable snap_groups, shot_rows, strobe_enable, strobe_polarity, sensor_strobe,
    sensor_strobe_polarity;
}
