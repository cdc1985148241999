// Plain transcriptions of the camera's tables and converters, pixel by pixel, writing through
// the table of output positions: the reference the fast pipeline must match byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "image/tone.h"

namespace ref {

// Tables, each as the camera computes it.
void gamma_table(uint8_t out[256], double g);
void contrast_table(uint8_t out[256], double c, int black_level);
void wb_table(uint8_t out[256], double gain);
void saturation_tables(int32_t out[9][256], double s, const double m[9]);

// UpdateImageIdx: output index of every source pixel.
std::vector<int32_t> pixel_map(int width, int height, bool mirror_x, bool mirror_y, bool turn);

// The converters. `map` has one entry per source pixel; results are frame_mean.
int bayer_rgb(int colour_mode, const uint8_t* src, int w, int h, uint8_t* dst, int format,
              const int32_t* map, const IspTables& t, bool colour_tables);
int bayer_grey(int colour_mode, const uint8_t* src, int w, int h, uint8_t* dst, const int32_t* map,
               const IspTables& t);
int raw8_rgb(const uint8_t* src, int w, int h, uint8_t* dst, int format, const int32_t* map,
             const IspTables& t);
int mono_grey(const uint8_t* src, int w, int h, uint8_t* dst, const int32_t* map,
              const IspTables& t);

// Packed converters.
void uyvy(const uint8_t* src, int w, int h, uint8_t* dst);
void rgb565(const uint8_t* src, int w, int h, uint8_t* dst);
void rgb555(const uint8_t* src, int w, int h, uint8_t* dst);
void rgbx444(const uint8_t* src, int w, int h, uint8_t* dst);
void rgb444x(const uint8_t* src, int w, int h, uint8_t* dst);

}  // namespace ref
