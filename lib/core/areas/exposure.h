// Exposure and frame timing: the exposure setter per sensor family, the frame length of the
// frame-timer families, the timing model (exposure unit, flicker step), frame delay, high-speed
// readout and the frame-rate limit.
#pragma once

#include <cstdint>

// Stores `e` and writes it to the sensor by sensor family; the four frame-timer families also
// get their frame length, and they and the 0x400/0x410 families rerun the timing model. Codes:
// 2 for e <= 0 (nothing stored), 8 when sensor 0x300 is in triggered mode (stored, not written),
// 10 and 11 (4 without device) of the transfers: false when any transfer failed, the timing
// model's register reads included.
[[nodiscard]] bool set_exposure(int index, int e);
[[nodiscard]] int get_exposure(int index);
// Milliseconds per exposure unit, and exposure x unit; -1.0 on failure.
double get_exposure_unit(int index);
double get_exposure_time(int index);

// The horizontal blanking in pixel clocks of the sensor's current setting; `w` and `h` of 0
// stand for the current size. -1 on failure, also when a register cannot be read (code 10).
[[nodiscard]] int get_extra_exposure_width(int index, int w, int h);
// Runs the timing model: exposure_unit and flicker_step from the line length (current width
// plus the extra width) and the pixel clock, or from the family's own formula. A family of
// neither table, or a model whose registers give no usable line or cannot be read, keeps both.
// Returns the extra width, -1 on failure (a register that cannot be read among them).
[[nodiscard]] int set_exposure_width(int index, int w, int h);

// Frame delay: below 0 becomes 0; stored, then written by family. Code 4 without device; false
// with code 11 when the camera does not take it (it stays stored).
[[nodiscard]] bool set_delay(int index, int d);
[[nodiscard]] int get_delay(int index);

// High-speed readout (request 0xB2), then the timing model. Code 4 without device, 10 when
// the request fails (flags unchanged) or the timing model cannot read its registers.
[[nodiscard]] bool set_highspeed(int index, bool on);
[[nodiscard]] int get_highspeed(int index);

// Frame-rate limit through ISP registers 8 and 9; the frame-timer families take the rate at
// their next set_exposure. Code 4 without device; false with the transfer's code (10, 11, 8 for
// firmware without ISP registers) when one fails. Families without ISP registers read nothing.
[[nodiscard]] bool set_frame_rate(int index, bool enable, double fps);
[[nodiscard]] bool get_frame_rate(int index, bool* enable, double* fps);

// The area's per-sensor tables, for the registry all_sensor_tables (core/setup/sensor_tables.h).
struct SensorTable;
namespace sensor_tables {
extern const SensorTable exposure, frame_timers, extra_width, pixel_clocks, second_timing,
    frame_delay, divided_clock;
}
