// Reference transcriptions: one pixel at a time, a colour switch per pixel, writes through the
// table of output positions, two passes (border, then interior) as the camera's converters do.
#include "reference.h"

#include <cmath>

namespace ref {

namespace {

// Computes the expected tables, position map and images that the tests compare with. The Bayer
// converters take each pixel from two_passes, interpolate it in bayer_pixel, send the three values
// through the channel curves, optionally mix them through the colour or grey tables, and store the
// result where the map says. The returned mean is taken from raw samples, before any curve. Packed
// two-byte formats share each_pixel and differ only in how they pick bits. No state is kept
// between calls; the callers supply the buffers.
enum Colour { R, G, B };

// Filter colour at (x, y) by colour mode: the 2 x 2 cell at even row and column.
Colour colour_at(int mode, int x, int y) {
    static const Colour cells[4][2][2] = {
        {{R, G}, {G, B}},  // 1 RGGB
        {{B, G}, {G, R}},  // 2 BGGR
        {{G, R}, {B, G}},  // 3 GRBG
        {{G, B}, {R, G}},  // 4 GBRG
    };
    // The mode must be 1 to 4, as mode - 1 is the index: mode 2 at (3, 3) reads cells[1][1][1], R.
    return cells[mode - 1][y & 1][x & 1];
}

uint8_t byte_of(double v) {
    // Truncation comes before the clamp and goes toward zero: 254.99 gives 254 and -0.9 gives 0.
    const double t = std::trunc(v);
    return static_cast<uint8_t>(t < 0 ? 0 : (t > 255 ? 255 : t));
}

// A sum of three table entries as a signed 16-bit number, clamped to 0 ... 255.
uint8_t clamp16(int64_t sum) {
    // The sum wraps to 16 bits before it is clamped, so the order matters: 300 gives 255, but
    // 40000 wraps to -25536 and gives 0.
    const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct Frame {
    const uint8_t* src;
    int w, h;
    // Sample at (x, y). A cell cut off by the frame's edge borrows the column or row two before
    // (same filter colour), or the pixel's own when the frame is a single column or row.
    int at(int x, int y) const {
        // In a frame 5 wide, x = 5 reads column 3, of the same parity; in a frame 1 wide, x = 1
        // becomes -1 and then 0 below.
        if (x >= w) x -= 2;
        if (y >= h) y -= 2;
        if (x < 0) x = 0;
        if (y < 0) y = 0;
        return src[y * w + x];
    }
};

// Interpolated R, G, B of pixel (x, y) of a Bayer frame.
void bayer_pixel(int mode, const Frame& f, int x, int y, int rgb[3]) {
    const bool border = x == 0 || y == 0 || x == f.w - 1 || y == f.h - 1;
    const Colour own = colour_at(mode, x, y);
    const int C = f.at(x, y);
    if (!border) {
        const int N = f.at(x, y - 1), S = f.at(x, y + 1), W = f.at(x - 1, y), E = f.at(x + 1, y);
        const int NW = f.at(x - 1, y - 1), NE = f.at(x + 1, y - 1);
        const int SW = f.at(x - 1, y + 1), SE = f.at(x + 1, y + 1);
        // The shifts drop the remainder: neighbours 1, 2, 2, 2 sum to 7 and average to 1.
        const int cross = (N + S + W + E) >> 2, diag = (NW + NE + SW + SE) >> 2;
        switch (own) {
            case R:
                rgb[R] = C, rgb[G] = cross, rgb[B] = diag;
                break;
            case B:
                rgb[R] = diag, rgb[G] = cross, rgb[B] = C;
                break;
            case G: {
                // The neighbour to the right tells which colour shares the row; the other colour
                // then lies above and below, so red and blue swap averages.
                const bool red_row = colour_at(mode, x + 1, y) == R;  // the row holds red pixels
                rgb[G] = C;
                rgb[R] = red_row ? (W + E) >> 1 : (N + S) >> 1;
                rgb[B] = red_row ? (N + S) >> 1 : (W + E) >> 1;
                break;
            }
        }
        return;
    }
    // Border: the cell's own pixels.
    const int cx = x & ~1, cy = y & ~1;
    rgb[own] = C;
    // Visits the other three pixels of the cell. In a frame of odd width the cell of the last
    // column reaches one past the edge, which Frame::at resolves.
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const int px = cx + dx, py = cy + dy;
            if (px == x && py == y) continue;
            const Colour c = colour_at(mode, px, py);
            const bool diagonal = px != x && py != y;
            if (own == G) {
                // A green pixel finds one red and one blue in its cell, which fills both channels;
                // the second green is ignored.
                if (c != G) rgb[c] = f.at(px, py);
            } else if (c != G) {
                rgb[c] = f.at(px, py);  // the opposite colour: the diagonal pixel
            } else if (!diagonal) {
                // Green: RGGB's red (top left) takes S, its blue (bottom right) N; BGGR's blue
                // E, its red W; GRBG and GBRG: top right takes W, bottom left E.
                const bool vertical_green = mode == 1;
                // px == x means the neighbour in the same column. Just one of the two side
                // neighbours passes the test, so green is written once.
                if (vertical_green == (px == x)) rgb[G] = f.at(px, py);
            }
        }
    }
}

// Calls pixel once for each position. A frame with a side of 1 or 2 is all border, and the
// interior loops do nothing.
template <typename Pixel>
void two_passes(int w, int h, Pixel pixel) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) pixel(x, y);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) pixel(x, y);
}

}  // namespace

void gamma_table(uint8_t out[256], double g) {
    // With g = 1 the value is i + 0.001, which truncates to i; subtracting 0.499 instead of 0.5
    // leaves that margin. g must not be 0.
    for (int i = 0; i < 256; ++i) out[i] = byte_of(256 * std::pow((i + 0.5) / 256, 1 / g) - 0.499);
    // Entries 1 to 9 are replaced by a straight line from 0 to entry 10. For g = 2.2 entry 10 is
    // 59, so entry 1 is 5 (5.9) and entry 9 is 53 (53.1).
    const int t = out[10];
    out[0] = 0;
    out[255] = 255;
    for (int k = 1; k <= 9; ++k) out[k] = byte_of(k * (t * 0.1));
}

void contrast_table(uint8_t out[256], double c, int b) {
    int mid, offset;
    double scale;
    if (b <= 254) {
        // At c = 1 the black level maps to 0 and the rest is stretched over the range. For b = 16:
        // half = 119, mid = 135, scale = 256 / 240, so entry 16 is 0, entry 17 is 1 and entry 254
        // is 253.
        const int half = (255 - b) >> 1;
        mid = b + half, offset = half, scale = 256.0 / (256 - b);
    } else {
        // At b = 255 the scale above would be 256, so this level uses a plain pivot of 127 with no
        // stretch.
        mid = 127, offset = 127, scale = 1;
    }
    for (int i = 0; i < 256; ++i) out[i] = byte_of(((i - mid) * c + offset) * scale);
    // The last entry is pinned whatever the contrast; c = 0.5 with b = 255 would otherwise give
    // 191.
    out[255] = 255;
}

void wb_table(uint8_t out[256], double gain) {
    for (int i = 0; i < 256; ++i) out[i] = byte_of(i * gain);
}

void saturation_tables(int32_t out[9][256], double s, const double m[9]) {
    // The three weights add up to 1, so each row of S does too and greys keep their level. s = 1
    // makes S the identity; s = 0 makes all rows equal to the weights.
    const double a = 0.213 * (1 - s), b = 0.712 * (1 - s), d = 0.075 * (1 - s);
    const double S[3][3] = {{s + a, b, d}, {a, s + b, d}, {a, b, s + d}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double p = 0;
            for (int k = 0; k < 3; ++k) p += m[i * 3 + k] * S[k][j];
            // Each entry is truncated on its own, so sums can fall short: at s = 0 with the
            // identity matrix, a grey of 100 gives 21 + 71 + 7 = 99.
            for (int v = 0; v < 256; ++v)
                out[i * 3 + j][v] = static_cast<int32_t>(std::trunc(v * p));
        }
    }
}

std::vector<int32_t> pixel_map(int W, int H, bool mx, bool my, bool turn) {
    std::vector<int32_t> map(size_t(W) * H);
    const int N = W * H;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int s = y * W + x;
            // Mirrors act on source coordinates before the clockwise quarter turn, after which
            // output rows are H long. With W = 3, H = 2 and the turn alone, pixel (0, 0) goes to 1
            // and (2, 1) to 4. Each branch is a permutation of the W * H positions.
            int p;
            if (!turn && !mx && !my)
                p = y * W + x;
            else if (!turn && mx && !my)
                p = y * W + (W - 1 - x);
            else if (!turn && !mx && my)
                p = (H - 1 - y) * W + x;
            else if (!turn)
                p = N - 1 - s;
            else if (!mx && !my)
                p = x * H + (H - 1 - y);
            else if (mx && !my)
                p = (W - 1 - x) * H + (H - 1 - y);
            else if (!mx && my)
                p = x * H + y;
            else
                p = (W - 1 - x) * H + y;
            map[s] = p;
        }
    }
    return map;
}

int bayer_rgb(int mode, const uint8_t* src, int w, int h, uint8_t* dst, int format,
              const int32_t* map, const IspTables& t, bool colour_tables) {
    const Frame f{src, w, h};
    // Format bit 0x200 selects four bytes per pixel; the fourth byte is left as the caller had it.
    const int k = (format & 0x200) ? 4 : 3;
    int64_t greens = 0;
    two_passes(w, h, [&](int x, int y) {
        int v[3];
        bayer_pixel(mode, f, x, y, v);
        // Only samples under a green filter count toward the mean.
        if (colour_at(mode, x, y) == G) greens += f.at(x, y);
        const int r = t.channel_curve[0][v[R]], g = t.channel_curve[1][v[G]],
                  b = t.channel_curve[2][v[B]];
        int out[3] = {r, g, b};
        if (colour_tables) {
            const auto& T = t.colour_tables;
            out[0] = clamp16(int64_t(T[0][r]) + T[1][g] + T[2][b]);
            out[1] = clamp16(int64_t(T[3][r]) + T[4][g] + T[5][b]);
            out[2] = clamp16(int64_t(T[6][r]) + T[7][g] + T[8][b]);
        }
        // The map counts pixels, so the entry is scaled by k, in 64 bits to avoid overflow.
        uint8_t* p = dst + int64_t(map[y * w + x]) * k;
        const bool blue_first = format & 0x100;
        p[0] = static_cast<uint8_t>(blue_first ? out[2] : out[0]);
        p[1] = static_cast<uint8_t>(out[1]);
        p[2] = static_cast<uint8_t>(blue_first ? out[0] : out[2]);
    });
    // Green covers half of each 2 x 2 cell, hence the factor 2: greens of 100 and 101 in a 2 x 2
    // frame give 402 / 2 / 2 = 100. w and h must not be 0.
    return static_cast<int>(2 * greens / h / w);
}

int bayer_grey(int mode, const uint8_t* src, int w, int h, uint8_t* dst, const int32_t* map,
               const IspTables& t) {
    const Frame f{src, w, h};
    int64_t greens = 0;
    two_passes(w, h, [&](int x, int y) {
        int v[3];
        bayer_pixel(mode, f, x, y, v);
        if (colour_at(mode, x, y) == G) greens += f.at(x, y);
        const int r = t.channel_curve[0][v[R]], g = t.channel_curve[1][v[G]],
                  b = t.channel_curve[2][v[B]];
        // Grey output needs only the middle row of tables, 3 to 5, and one byte per pixel.
        const auto& T = t.grey_tables;
        dst[map[y * w + x]] = clamp16(int64_t(T[3][r]) + T[4][g] + T[5][b]);
    });
    return static_cast<int>(2 * greens / h / w);
}

int raw8_rgb(const uint8_t* src, int w, int h, uint8_t* dst, int format, const int32_t* map,
             const IspTables& t) {
    const Frame f{src, w, h};
    const int k = (format & 0x200) ? 4 : 3;
    int64_t sum = 0;
    two_passes(w, h, [&](int x, int y) {
        const int C = f.at(x, y);
        sum += C;
        int v = C;
        // Interior pixels are smoothed with their four neighbours; border pixels pass unfiltered.
        // W = 10, E = 13, C = 20, N = S = 30 gives (11 + 40 + 30) >> 2 = 20.
        if (x > 0 && y > 0 && x < w - 1 && y < h - 1)
            v = (((f.at(x - 1, y) + f.at(x + 1, y)) >> 1) + 2 * C +
                 ((f.at(x, y - 1) + f.at(x, y + 1)) >> 1)) >>
                2;
        uint8_t* p = dst + int64_t(map[y * w + x]) * k;
        p[0] = p[1] = p[2] = t.mono_curve[v];
    });
    return static_cast<int>(sum / h / w);
}

int mono_grey(const uint8_t* src, int w, int h, uint8_t* dst, const int32_t* map,
              const IspTables& t) {
    int64_t sum = 0;
    // No neighbours are involved here, so one flat loop is enough.
    for (int s = 0; s < w * h; ++s) {
        dst[map[s]] = t.mono_curve[src[s]];
        sum += src[s];
    }
    return static_cast<int>(sum / h / w);
}

void uyvy(const uint8_t* src, int w, int h, uint8_t* dst) {
    if (w * h <= 0) return;
    // Four bytes hold two pixels. With an odd pixel count the last pixel has no full group and is
    // not written: 5 pixels make 2 groups.
    const int groups = (w * h * 2) / 4;
    for (int i = 0; i < groups; ++i) {
        const uint8_t* g = src + 4 * i;
        // Both pixels of a group share this chroma pair and differ only in luma.
        const double Cb = g[0] - 128, Cr = g[2] - 128;
        const int ys[2] = {g[1], g[3]};
        for (int k = 0; k < 2; ++k) {
            const double Y = ys[k];
            const double rgb[3] = {Cr * 1.370705 + (Y - 16), Y - Cr * 0.698001 - Cb * 0.337633 - 16,
                                   (Y - 16) + Cb * 1.732446};
            for (int c = 0; c < 3; ++c) dst[6 * i + 3 * k + c] = byte_of(rgb[c]);
        }
    }
}

template <typename Fn>
void each_pixel(const uint8_t* src, int w, int h, uint8_t* dst, Fn fn) {
    for (int i = 0; i < w * h; ++i) {
        const int b0 = src[2 * i], b1 = src[2 * i + 1];
        const int o[3] = {fn(b0, b1, 0), fn(b0, b1, 1), fn(b0, b1, 2)};
        // Keeps the low eight bits, so each fn has to place its channel there.
        for (int c = 0; c < 3; ++c) dst[3 * i + c] = static_cast<uint8_t>(o[c] & 0xFF);
    }
}

void rgb565(const uint8_t* src, int w, int h, uint8_t* dst) {
    // Low bits stay zero instead of being filled: bytes FF FF give 248, 252, 248.
    each_pixel(src, w, h, dst, [](int b0, int b1, int c) {
        return c == 0   ? b0 & 0xF8
               : c == 1 ? ((b0 & 0x07) << 5) | ((b1 >> 3) & 0x1C)
                        : (b1 & 0x1F) << 3;
    });
}

void rgb555(const uint8_t* src, int w, int h, uint8_t* dst) {
    // The top bit of the first byte is ignored: 7F FF gives 248 in all three channels.
    each_pixel(src, w, h, dst, [](int b0, int b1, int c) {
        return c == 0   ? (b0 & 0x7C) << 1
               : c == 1 ? ((b0 & 0x03) << 6) | ((b1 >> 2) & 0x38)
                        : (b1 & 0x1F) << 3;
    });
}

void rgbx444(const uint8_t* src, int w, int h, uint8_t* dst) {
    // The high nibble of the first byte is unused: 12 34 gives hex 20, 30, 40.
    each_pixel(src, w, h, dst, [](int b0, int b1, int c) {
        return c == 0 ? (b0 & 0x0F) << 4 : c == 1 ? b1 & 0xF0 : (b1 & 0x0F) << 4;
    });
}

void rgb444x(const uint8_t* src, int w, int h, uint8_t* dst) {
    // Here the low nibble of the second byte is unused: 12 34 gives hex 10, 20, 30.
    each_pixel(src, w, h, dst, [](int b0, int b1, int c) {
        return c == 0 ? b0 & 0xF0 : c == 1 ? (b0 & 0x0F) << 4 : b1 & 0xF0;
    });
}

}  // namespace ref
