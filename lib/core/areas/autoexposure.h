// Automatic exposure and gain: the control pass the pipeline runs after each converted frame,
// the in-camera loop switch, the target, the mean level and anti-flicker.
#pragma once

#include <cstdint>

struct CameraContext;

// One control pass on the frame whose mean is in ctx->ae.frame_mean, for the frame count the
// pipeline has already advanced; acts on every fourth frame when AEC or AGC is on. The caller
// (the pipeline) holds the read lock of `ctx`, the context of camera `index`. False when a
// register write of the pass failed (gain and exposure then already hold the new values).
[[nodiscard]] bool AutoExposure(int index, CameraContext* ctx);

// The library's automatic exposure; on a camera that runs its own, also switches that loop
// (ISP register 25). Rewinds the frame count. The switch is stored in every case; false (10 or
// 11) when the camera's version or loop register, or the 0x030 family's gain register, did not
// go through.
[[nodiscard]] bool set_aec(int index, bool on);
[[nodiscard]] int get_aec(int index);
[[nodiscard]] bool set_agc(int index, bool on);
[[nodiscard]] int get_agc(int index);
// Target 0 to 255 (code 2 otherwise) above the black level; a camera with its own loop gets it
// too (ISP register 26): false with 11 when it does not take it (the target stays stored).
[[nodiscard]] bool set_ae_target(int index, int t);
[[nodiscard]] int get_ae_target(int index);
// The last frame's mean level above the black level, at least 0.
[[nodiscard]] int get_avg(int index);
// 1: 50 Hz mains, 2: 60 Hz, anything else: off. Sends nothing.
[[nodiscard]] bool set_anti_flicker(int index, int type);
[[nodiscard]] int get_anti_flicker(int index);  // 1, 2, or 0 when off

// True for a camera that runs automatic exposure itself (the 0xC30 family, or capability 0x0002).
[[nodiscard]] bool has_camera_ae(const CameraContext& ctx);

// The area's per-sensor tables, for the registry all_sensor_tables (core/setup/sensor_tables.h).
struct SensorTable;
namespace sensor_tables {
extern const SensorTable control_pass, sensor_agc;
}
