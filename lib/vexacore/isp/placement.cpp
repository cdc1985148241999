// The table of output positions that mirror and rotate build.
#include "placement.h"

Orientation orientation_from_flags(int flags, int init_mode) {
    if (init_mode & INIT_MODE_INVERT_MIRROR_Y) flags ^= FLAG_MIRROR_Y;
    Orientation o;
    o.mirror_x = (flags & FLAG_MIRROR_X) != 0;
    o.mirror_y = (flags & FLAG_MIRROR_Y) != 0;
    o.quarter_turn = (flags & FLAG_ROTATE) != 0;
    return o;
}

void build_pixel_map(int32_t* map, int width, int height, Orientation o) {
    if (width <= 0 || height <= 0) return;
    int32_t* out = map;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) *out++ = static_cast<int32_t>(output_index(o, x, y, width, height));
}
