// The pipeline driver: one raw frame through corrections, white balance, conversion and
// automatic exposure; mirror and rotate switches with the table of output positions; binning.
#pragma once

#include <cstdint>

struct CameraContext;

// How a pipeline pass ended: the image written, written but the automatic exposure after a grey
// image could not write the camera, or nothing written (and the frame not counted).
enum class PassResult { done, control_failed, not_written };

// One pipeline pass of camera `index` from `source` (width x height samples, modified in place
// by the corrections) into `destination` (the output size of `format`). Takes the read lock
// and the pipeline mutex for the whole pass. Nothing is written, with codes 1, 3; 2 when
// width x height differs from pixel_count, when `format` has none of the bits raw, grey, colour,
// or for a null buffer; or without code when the work frame of colour mode 6, or the table of
// output positions a frame of another shape needs, cannot be allocated (both are allocated once,
// by the first pass that needs them).
PassResult pipeline_pass(int index, unsigned char* source, unsigned char* destination, int width,
                         int height, int format);
// The pass as a status: true only for PassResult::done.
[[nodiscard]] bool isp(int index, unsigned char* source, unsigned char* destination, int width,
                       int height, int format);

// Takes the pass's frame shape from width, height, the mirror and rotate flags and init_mode:
// pixel_count, and the shape the table of output positions stands for (rebuilt when a frame
// next needs it). The caller holds the read lock; the pipeline mutex is taken here. Nothing
// happens for a context without pipeline tables (opened for I/O only) or a size beyond their
// capacity (the full sensor).
void UpdateImageIdx(CameraContext* context);

// Switches under the read lock; each rebuilds the table of output positions. Codes 1, 3.
[[nodiscard]] bool set_mirror_x(int index, bool on);
[[nodiscard]] bool set_mirror_y(int index, bool on);
[[nodiscard]] bool set_rotate(int index, bool on);
[[nodiscard]] int get_mirror_x(int index);  // 1 on, 0 off, -1 on failure
[[nodiscard]] int get_mirror_y(int index);
[[nodiscard]] int get_rotate(int index);

// CameraSetRotate: 90 or 360 reverses the quarter turn; 180 or 270 reverses both mirrors and
// then the quarter turn; other angles change nothing. 0 on success, 1 on failure.
[[nodiscard]] int camera_set_rotate(int index, int angle);

// Reduces an oversized Bayer frame in place to width x height, keeping the Bayer phase: factor
// 4 from 2 width x 2 height, factor 16 from 4 width x 4 height. False, nothing changed, for
// any other factor. The index is not looked at.
[[nodiscard]] bool binning(int index, unsigned char* data, int width, int height, int factor);

// CameraISP: on aarch64 frames of more than 16 bits a pixel are binned first; then isp.
[[nodiscard]] int camera_isp(int index, unsigned char* source, unsigned char* destination,
                             int width, int height, int format);
