// Enhancement, noise reduction, fixed-pattern and defective-pixel correction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/camera_state.h"
#include "core/base/context.h"

struct CameraContext;

// The defect list as the camera's EEPROM holds it from 0x1E00 on: the entry count, then x, y of
// each entry, all 16-bit big-endian.
constexpr int DEFECT_COUNT_BYTES = 2;
constexpr int DEFECT_ENTRY_BYTES = 4;
constexpr int DEFECT_LIST_BYTES = DEFECT_COUNT_BYTES + DEFECT_LIST_MAX * DEFECT_ENTRY_BYTES;

struct DefectList {
    unsigned count = 0;                         // 0 to DEFECT_LIST_MAX
    uint16_t values[2 * DEFECT_LIST_MAX] = {};  // x0, y0, x1, y1 ...
};

// The entries the two count bytes announce: 0 for a count above 63 (an erased EEPROM reads
// 0xFFFF), which stands for an empty list.
unsigned defect_entries(uint8_t high, uint8_t low);

// Decodes the first `size` bytes of the EEPROM list. Reads no byte past `size`. False when the
// bytes end before the entries the count announces (or before the count): `list` then holds the
// entries that are complete.
[[nodiscard]] bool decode_defect_list(const uint8_t* bytes, size_t size, DefectList& list);

[[nodiscard]] bool set_enhancement(int index, bool on);
[[nodiscard]] int get_enhancement(int index);  // 1 on, 0 off, -1 on failure
[[nodiscard]] bool set_denoise(int index, bool on);
[[nodiscard]] int get_denoise(int index);  // 1 when noise reduction is on
[[nodiscard]] bool set_fpn(int index, bool on);
[[nodiscard]] int get_fpn(int index);  // 1 when fixed-pattern correction is on

// Copies `columns` values of both column tables and `rows` values of the row table (zeros
// instead in readout mode 3). Code 2, nothing copied, for more columns than the sensor is wide
// or more rows than it is high.
[[nodiscard]] bool set_fpn_data(int index, double* column_even, double* column_odd, double* row,
                                int columns, int rows);

// The defect list in the camera's EEPROM (count at 0x1E00, then x, y pairs, 16-bit big-endian).
// Neither takes the read lock. load: a count above 63 loads as an empty list (true); `list`,
// when not null, receives n, x0, y0, ... (2n + 1 values). save: code 2 and nothing written for
// a null list or more than 63 entries; false at the first failed write, the context unchanged.
[[nodiscard]] bool load_deadpixel(int index, unsigned int* list);
[[nodiscard]] bool save_deadpixel(int index, unsigned int* list);

// The correction stages on a frame of width x height samples in place, in pipeline order; the
// caller holds the read lock and the pipeline mutex. Each stage stays inside its tables and the
// frame whatever the region, readout mode and size say.
void replace_defects(const CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex);
void correct_fixed_pattern(const CameraContext& ctx, unsigned char* frame, int width, int height)
    REQUIRES(ctx.isp_mutex);
// The same on rows [row_begin, row_end) only (limited to the frame): every row is corrected on
// its own, so bands of rows on several threads give the whole frame's result.
void correct_fixed_pattern_rows(const CameraContext& ctx, unsigned char* frame, int width,
                                int height, int row_begin, int row_end) REQUIRES(ctx.isp_mutex);
void reduce_noise(unsigned char* frame, int width, int height);
// Noise reduction works down the frame in place, each sample reading its neighbours two rows
// above as already reduced and two rows below as they came: rows 6 .. height - 6, in turn.
// reduce_noise_row is one of those rows (true when a sample changed); noise_row_changes tells,
// reading only, whether reduce_noise_row would change a sample of row i of the frame as it is
// now. A row in which none would change, below a row that did not change, stays as it is.
[[nodiscard]] bool reduce_noise_row(unsigned char* frame, int width, int i);
[[nodiscard]] bool noise_row_changes(const unsigned char* frame, int width, int i);
