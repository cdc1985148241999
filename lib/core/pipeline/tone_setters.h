// The tone and colour settings of a camera: gamma, contrast, black level, saturation, the
// 12-bit table, the colour matrix and the stored interpolation mode.
#pragma once

#include "core/base/flavour.h"

// Largest gamma set_gamma accepts: 2.0 in the x86-64 flavour, 3.0 in the aarch64 one.
constexpr double GAMMA_MAX = FLAVOUR == Flavour::x86_64 ? 2.0 : 3.0;
inline bool gamma_accepted(double g) {
    return g >= 0.3 && g <= GAMMA_MAX;
}

// Ranges are tested before the slot (code 2); codes 1 and 3 as every per-camera function.
// Getters return -1 (or -1.0) on failure.
[[nodiscard]] bool set_gamma(int index, double g);
double get_gamma(int index);
[[nodiscard]] bool set_contrast(int index, double c);
double get_contrast(int index);
[[nodiscard]] bool set_black_level(int index, int b);
[[nodiscard]] int get_black_level(int index);
[[nodiscard]] bool set_saturation(int index, double s);
double get_saturation(int index);
[[nodiscard]] bool set_lut(int index, const unsigned char* table, int length);
[[nodiscard]] bool get_lut(int index, unsigned char* table, int* length);
// The enhanced matrix, nine values row by row; no table is rebuilt. Code 2 for a null matrix.
[[nodiscard]] bool set_ccm(int index, const double* m);
[[nodiscard]] bool get_ccm(int index, double* m);
[[nodiscard]] bool set_interpolation(int index, int mode);  // stores the low byte
[[nodiscard]] int get_interpolation(int index);
