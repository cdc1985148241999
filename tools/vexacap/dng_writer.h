// DNG files of raw frames, which raw decoders (dcraw, LibRaw, darktable...) open: the samples as
// the camera sent them, with the colour filter pattern and the levels a decoder needs. The
// writer sees only the frame and what describes it; it never touches a camera.
#pragma once

#include <string>

struct RawFrame {
    const unsigned char* samples;  // packed rows, top row first
    int width, height;
    int bytes_per_sample;  // 1, or 2 for 16-bit little-endian words
    int bits;              // significant bits of a sample: 8 with 1 byte, up to 16 with 2
    int colour_mode;       // VEXACAP_COLOR_*: a Bayer order, or monochrome
};

// What the camera was set to when it took the frame.
struct RawLook {
    std::string model;   // the camera's model name, for Make/Model/UniqueCameraModel
    double black_level;  // in sample units, below the white level
    double neutral[3];   // white balance as the camera's red, green, blue of a grey; each > 0
};

// Writes `frame` to `path` as a DNG 1.4 file. A Bayer frame becomes a CFA image with the order's
// 2x2 pattern; a monochrome one a linear one-sample image. False with `why` when the frame is
// not one this can describe or the file cannot be written.
bool write_dng(const std::string& path, const RawFrame& frame, const RawLook& look,
               std::string& why);
