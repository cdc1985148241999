// Where converters write: the mirror and rotate switches and the table of output positions.
#pragma once

#include <cstdint>

struct Orientation {
    bool mirror_x = false;
    bool mirror_y = false;
    bool quarter_turn = false;  // output is `height` wide and `width` high
};

// The switches as UpdateImageIdx reads them from the context's flags word (0x0001 mirror X,
// 0x0002 mirror Y, 0x0010 quarter turn), with mirror Y inverted by init_mode bit 1 (0x0002).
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
