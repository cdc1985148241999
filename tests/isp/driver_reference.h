// Plain transcriptions of the pipeline driver's own stages: the corrections, the white-balance
// measurements, binning and a whole pipeline pass through the reference converters.
#pragma once

#include <cstdint>
#include <vector>

#include "reference.h"

namespace ref {

// What the correction stages read of a camera.
struct CorrectionInput {
    int sensor_width = 0, sensor_height = 0;
    bool roi = false;
    int roi_x = 0, roi_y = 0;
    int readout_mode = 1;
    std::vector<uint16_t> defects;  // x0, y0, x1, y1 ...
    // Fixed-pattern tables of the sensor's size, or empty (all 0.0).
    std::vector<double> row, column_even, column_odd;
};

void replace_defects(const CorrectionInput& in, uint8_t* frame, int w, int h);
// Entries outside the tables count as 0.0 (no deviation).
void fixed_pattern(const CorrectionInput& in, uint8_t* frame, int w, int h);
void reduce_noise(uint8_t* frame, int w, int h);

// Output of binning: a width x height frame from the oversized `in`; for factor 16 a partner
// sample past the input is replaced by the sample itself.
std::vector<uint8_t> binning(const std::vector<uint8_t>& in, int w, int h, int factor);

struct Gains {
    bool changed = false;
    double red = 1, green = 1, blue = 1;
};
Gains one_push(int colour_mode, const uint8_t* raw, int w, int h);
Gains point_white_balance(int colour_mode, const uint8_t* raw, int w, int h, int frame_mean);

// A whole pass without white-balance requests and automatic exposure: the work frame of colour
// mode 6, the corrections unless `format` skips them, then the converter of the format through
// the map of the switches. `raw` is modified like the source of a pass. Returns the output of
// the size the format asks for.
struct PassSettings {
    int colour_mode = 1;
    bool mirror_x = false, mirror_y = false, rotate = false;
    bool enhancement = false, fpn = true, denoise = true;
    CorrectionInput corrections;
};
std::vector<uint8_t> pass(const PassSettings& s, const IspTables& t, std::vector<uint8_t>& raw,
                          int w, int h, int format, const std::vector<uint8_t>& initial);

}  // namespace ref
