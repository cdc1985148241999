// The table of output positions that mirror and rotate build.
#include "image/placement.h"

namespace {
constexpr int MIRROR_X_BIT = 0x0001, MIRROR_Y_BIT = 0x0002, ROTATE_BIT = 0x0010;
constexpr int INVERT_MIRROR_Y_BIT = 0x0002;  // of init_mode
}  // namespace

Orientation orientation_from_flags(int flags, int init_mode) {
    // A toggle, not a set: with the init_mode bit on, flags without mirror Y turn it on and flags
    // with it turn it off.
    if (init_mode & INVERT_MIRROR_Y_BIT) flags ^= MIRROR_Y_BIT;
    Orientation o;
    o.mirror_x = (flags & MIRROR_X_BIT) != 0;
    o.mirror_y = (flags & MIRROR_Y_BIT) != 0;
    o.quarter_turn = (flags & ROTATE_BIT) != 0;
    return o;
}

void build_pixel_map(int32_t* map, int width, int height, Orientation o) {
    if (width <= 0 || height <= 0) return;
    // Entries are written in source order, so the running pointer is always at map + y * width +
    // x.
    int32_t* out = map;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *out++ = static_cast<int32_t>(output_index(o, x, y, width, height));
}
