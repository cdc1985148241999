// Resolutions, readout modes, the region of interest and the line-scan settings.
#pragma once

#include <cstdint>

struct CameraContext;

// The number of resolutions the camera offers, also stored in the context; -1 with code 10.
[[nodiscard]] int get_resolution_count(int index);
// The full sensor size as the camera reports it, never exchanged for a rotated view. Code 10.
[[nodiscard]] bool get_resolution_max(int index, int* width, int* height);
// One entry of the camera's list; width and height exchanged while the view is rotated. Null
// outputs are skipped. Code 10 when the request fails.
[[nodiscard]] bool get_resolution(int index, int number, int* width, int* height,
                                  int* bytes_per_pixel);
// Selects a resolution (request 0xAC) and reports it like get_resolution. A reply larger than the
// sensor, or with a pixel size the frame slots cannot hold, is refused with code 10 and changes
// nothing. Re-sends the frame delay and rebuilds the pixel map for the new size; a delay the
// camera does not take fails the call with its code, the new size holding.
[[nodiscard]] bool set_resolution(int index, int number, int* width = nullptr,
                                  int* height = nullptr, int* bytes_per_pixel = nullptr);
// Stores the readout mode, then sends it; a failed request leaves code 10 with the mode stored.
[[nodiscard]] bool set_resolution_mode(int index, int mode);
[[nodiscard]] int get_resolution_mode(int index);
// Region of interest in view coordinates. Code 2 when MapViewToSensor refuses it, 11 when the
// region write fails, 10 when the camera refuses it or reports an unusable pixel size; the size
// is unchanged on these failures. The frame delay is sent again as for set_resolution.
[[nodiscard]] bool set_ROI(int index, int x, int y, int width, int height);
// Turns a view region into the sensor window whose picture it is (the inverse of the pixel map
// for the mirror and rotate switches) and checks that the window lies on the sensor and is
// aligned as the sensor family needs. No transfer, no code.
[[nodiscard]] bool MapViewToSensor(CameraContext* context, int x, int y, int width, int height,
                                   int* sensor_x, int* sensor_y, int* sensor_width,
                                   int* sensor_height);

// Line-scan settings: stored always; sent (request 0xB5, code 10) only on line-scan families,
// which also need the device (code 4). The getters return the stored values.
[[nodiscard]] bool set_line_height(int index, int lines);
[[nodiscard]] bool set_line_trigger(int index, int on);
[[nodiscard]] int get_line_height(int index);
[[nodiscard]] int get_line_trigger(int index);

// After a size change made through the exported interface: the exposure again (set_exposure with
// get_exposure), because the line time depends on the readout size. False, with the code of the
// transfer, when the camera did not take it (the new size holds).
[[nodiscard]] bool reapply_exposure(int index);

// The area's per-sensor tables, for the registry all_sensor_tables (core/setup/sensor_tables.h).
struct SensorTable;
namespace sensor_tables {
extern const SensorTable alignment;
}
