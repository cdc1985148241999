// The moving test picture of the emulated cameras.
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexasim {
namespace {

struct Rgb {
    double r, g, b;
};

// Eight bars: white, yellow, cyan, green, magenta, red, blue, black; each channel averages 0.5.
const Rgb BARS[8] = {{0.9, 0.9, 0.9}, {0.9, 0.9, 0.1}, {0.1, 0.9, 0.9}, {0.1, 0.9, 0.1},
                     {0.9, 0.1, 0.9}, {0.9, 0.1, 0.1}, {0.1, 0.1, 0.9}, {0.1, 0.1, 0.1}};

// The colour a Bayer site of the mode sees: 0 red, 1 green, 2 blue, by column and row parity.
int bayer_channel(int color_mode, int x_odd, int y_odd) {
    static const int SITES[4][2][2] = {
        {{0, 1}, {1, 2}},  // RGGB: row 0 R G, row 1 G B
        {{2, 1}, {1, 0}},  // BGGR
        {{1, 0}, {2, 1}},  // GRBG
        {{1, 2}, {0, 1}},  // GBRG
    };
    return SITES[color_mode - 1][y_odd][x_odd];
}

constexpr int BAR_SPEED = 4;   // pixels per frame to the right; even keeps the Bayer phase
constexpr int RAMP_SPEED = 2;  // pixels per frame to the left

}  // namespace

bool SceneFormat::operator==(const SceneFormat& o) const {
    return width == o.width && height == o.height && bytes_per_pixel == o.bytes_per_pixel &&
           color_mode == o.color_mode && scene_width == o.scene_width &&
           scene_height == o.scene_height && origin_x == o.origin_x && origin_y == o.origin_y;
}

size_t Scene::frame_bytes() const {
    return size_t(format_.width) * format_.height * format_.bytes_per_pixel;
}

void Scene::configure(const SceneFormat& format, double brightness) {
    if (format == format_ && brightness == brightness_) return;
    format_ = format;
    brightness_ = brightness;
    int sw = std::max(format.scene_width, format.width);
    int sh = std::max(format.scene_height, format.height);
    period_ = std::max(2, (sw + 1) & ~1);
    row_pixels_ = size_t(period_) + format.width;
    bars_height_ = (sh * 3 / 4) & ~1;
    // A white box inside the black bar, an eighth of the picture high.
    box_width_ = std::max(2, (period_ / 16) & ~1);
    box_height_ = std::max(2, (sh / 8) & ~1);
    box_left_ = (period_ * 29 / 32) & ~1;

    const int bpp = format.bytes_per_pixel;
    pattern_.assign(size_t(kinds) * 2 * row_pixels_ * bpp, 0);
    for (int kind = 0; kind < kinds; ++kind) {
        for (int phase = 0; phase < 2; ++phase) {
            uint8_t* row = pattern_.data() + (size_t(kind) * 2 + phase) * row_pixels_ * bpp;
            for (size_t j = 0; j < row_pixels_; ++j) {
                int x = int(j % period_);
                Rgb c;
                if (kind == ramp) {
                    double v = double(x) / period_;
                    c = {v, v, v};
                } else if (kind == bars_with_box && x >= box_left_ && x < box_left_ + box_width_) {
                    c = {1, 1, 1};
                } else {
                    c = BARS[std::min(7, x * 8 / period_)];
                }
                double v;
                if (format.color_mode >= 1 && format.color_mode <= 4) {
                    int ch = bayer_channel(format.color_mode, int(j & 1), phase);
                    v = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
                } else {
                    v = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                }
                v = std::clamp(v * brightness, 0.0, 1.0);
                uint8_t* px = row + j * bpp;
                if (bpp == 1) {
                    px[0] = uint8_t(std::lrint(v * 255));
                } else {  // 12-bit samples in little-endian words, upper bits 0
                    unsigned s = unsigned(std::lrint(v * 4095));
                    px[0] = uint8_t(s & 0xFF);
                    px[1] = uint8_t(s >> 8);
                }
            }
        }
    }
}

const uint8_t* Scene::pattern_row(int kind, int scene_row) const {
    return pattern_.data() +
           (size_t(kind) * 2 + (scene_row & 1)) * row_pixels_ * format_.bytes_per_pixel;
}

// First pattern pixel of a frame row of this kind: the motion plus the region's origin.
size_t Scene::row_shift(int kind, uint64_t frame) const {
    uint64_t p = uint64_t(period_);
    uint64_t moved =
        kind == ramp ? (frame % p) * RAMP_SPEED % p : (p - (frame % p) * BAR_SPEED % p) % p;
    return size_t((moved + uint64_t(format_.origin_x)) % p);
}

// The box bounces up and down inside the bars.
int Scene::box_top(uint64_t frame) const {
    int range = bars_height_ - box_height_;
    if (range <= 0) return 0;
    int t = int(frame % uint64_t(range)) * 2;
    return (t <= range ? t : 2 * range - t) & ~1;
}

void Scene::render(uint64_t frame, size_t offset, uint8_t* out, size_t length) const {
    const int bpp = format_.bytes_per_pixel;
    const size_t row_bytes = size_t(format_.width) * bpp;
    if (row_bytes == 0 || length == 0) return;
    const size_t shift[kinds] = {row_shift(bars, frame) * bpp,
                                 row_shift(bars_with_box, frame) * bpp,
                                 row_shift(ramp, frame) * bpp};
    const int top = box_top(frame);
    const size_t start = offset;
    size_t row = offset / row_bytes, col = offset % row_bytes;
    uint8_t* dst = out;
    size_t left = length;
    while (left > 0) {
        int sy = int(row) + format_.origin_y;
        int kind = sy >= bars_height_                      ? ramp
                   : (sy >= top && sy < top + box_height_) ? bars_with_box
                                                           : bars;
        size_t n = std::min(left, row_bytes - col);
        memcpy(dst, pattern_row(kind, sy) + shift[kind] + col, n);
        dst += n;
        left -= n;
        ++row;
        col = 0;
    }
    // The frame number in the first byte of pixels 0..3.
    for (int i = 0; i < 4; ++i) {
        size_t at = size_t(i) * bpp;
        for (int b = 0; b < bpp; ++b, ++at)
            if (at >= start && at < start + length)
                out[at - start] = b == 0 ? uint8_t(frame >> (8 * i)) : 0;
    }
}

uint32_t Scene::stamp(const uint8_t* frame, int bytes_per_pixel) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(frame[size_t(i) * bytes_per_pixel]) << (8 * i);
    return v;
}

}  // namespace vexasim
