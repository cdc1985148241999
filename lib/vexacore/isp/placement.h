// Where converters write: the mirror and rotate switches and the table of output positions.
#pragma once

#include <cstdint>

// Switch bits of the context's flags word, and the init_mode bit that inverts mirror Y.
constexpr int FLAG_MIRROR_X = 0x0001;
constexpr int FLAG_MIRROR_Y = 0x0002;
constexpr int FLAG_ROTATE = 0x0010;
constexpr int INIT_MODE_INVERT_MIRROR_Y = 0x0002;

struct Orientation {
    bool mirror_x = false;
    bool mirror_y = false;
    bool quarter_turn = false;  // output is `height` wide and `width` high
};

// The switches as UpdateImageIdx reads them: flags, with mirror Y inverted by init_mode bit 1.
Orientation orientation_from_flags(int flags, int init_mode);

// Output pixel index of source pixel (x, y) of a width x height frame.
inline int64_t output_index(Orientation o, int x, int y, int width, int height) {
    const int64_t col = o.mirror_x ? width - 1 - x : x;
    if (o.quarter_turn) return col * height + (o.mirror_y ? y : height - 1 - y);
    const int64_t row = o.mirror_y ? height - 1 - y : y;
    return row * width + col;
}

// Fills map[s] for every source pixel s = y * width + x (the core of UpdateImageIdx).
// Nothing for a non-positive size.
void build_pixel_map(int32_t* map, int width, int height, Orientation o);

// What a converter is told about placement. Without a map, the orientation decides and the
// converter takes its fast paths; with a map (one entry per source pixel, built by
// build_pixel_map or otherwise) every pixel goes where the map says. Map entries outside the
// frame are skipped.
struct Placement {
    Orientation orientation;
    const int32_t* pixel_map = nullptr;
};
