// Plain transcriptions of the pipeline driver's stages, pixel by pixel, as the camera computes
// them.
#include "driver_reference.h"

#include <cmath>
#include <cstdlib>

namespace ref {

namespace {
// An index outside the table, negative ones included, yields 0, which makes that term of the
// correction vanish.
double table_at(const std::vector<double>& t, long k) {
    return k >= 0 && k < long(t.size()) ? t[k] : 0.0;
}
}  // namespace

// Overwrites each listed pixel with the one two columns to its left, which has the same Bayer
// colour. List order matters: a repaired pixel can be the source for a later entry. A trailing x
// without its y is ignored.
void replace_defects(const CorrectionInput& in, uint8_t* f, int c, int r) {
    const int W = in.sensor_width, H = in.sensor_height;
    for (size_t k = 0; k + 1 < in.defects.size(); k += 2) {
        const long x = in.defects[k], y = in.defects[k + 1];
        long px, py, ox, oy;
        bool valid;
        if (c == W && r == H) {
            px = x, py = y;
            // Column 2 is the first with a pixel two to its left. The coordinates are unsigned
            // 16-bit values, so no lower check is needed for y.
            valid = 2 <= x && x < c && y < r;
        } else if (in.roi) {
            ox = in.roi_x, oy = in.roi_y;
            px = x - ox, py = y - oy;
            // Stricter than the full frame: the first three columns and the first row are left
            // alone. With roi_x = 100, x = 102 is passed over and x = 103 becomes column 3, copied
            // from column 1.
            valid = ox + 2 < x && x < ox + c && oy < y && y < oy + r;
        } else if (in.readout_mode != 0 && W > 2 * c && H > 2 * r) {
            ox = (W - 2 * c) / 2, oy = (H - 2 * r) / 2;
            // Halves the distance from the window's edge and adds the parity of the sensor
            // coordinate. With W = 1000 and c = 400, ox is 100 and x = 107 lands at 1 + 3 = 4.
            px = (x & 1) + ((x - ox) >> 1);
            py = (y & 1) + ((y - oy) >> 1);
            valid = 2 < px && px < c && 0 < py && py < r;
        } else {
            ox = (W - c) / 2, oy = (H - r) / 2;
            px = x - ox, py = y - oy;
            valid = ox + 2 < x && x < ox + c && oy < y && y < oy + r;
        }
        if (valid) f[py * c + px] = f[py * c + px - 2];
    }
}

// Scales each sample by 1 minus its row and column terms, both looked up at sensor positions. A
// region of interest takes precedence here even when the frame has full size, unlike in
// replace_defects.
void fixed_pattern(const CorrectionInput& in, uint8_t* f, int c, int r) {
    const int W = in.sensor_width, H = in.sensor_height;
    long ox, oy;
    if (in.roi) {
        ox = in.roi_x, oy = in.roi_y;
    } else if (in.readout_mode != 0 && W > 2 * c && H > 2 * r) {
        ox = (W - 2 * c) / 2, oy = (H - 2 * r) / 2;
    } else {
        ox = (W - c) / 2, oy = (H - r) / 2;
    }
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            const int v = f[i * c + j];
            // A sample at full scale is kept, so the correction never darkens it.
            if (v == 255) continue;
            const std::vector<double>& col = (i % 2 == 0) ? in.column_even : in.column_odd;
            // With a row term of 0.02 and a column term of 0.03, a sample of 201 becomes 190.95
            // and is cut to 190.
            const double x = (1 - table_at(in.row, oy + i) - table_at(col, ox + j)) * v;
            long t = long(std::trunc(x));
            f[i * c + j] = uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
        }
}

// Works in place from the top left, so the upper and left neighbours may already be replaced ones.
// The margins leave frames with fewer than 12 rows or columns unchanged.
void reduce_noise(uint8_t* f, int c, int r) {
    for (int i = 6; i <= r - 6; ++i)
        for (int j = 6; j <= c - 6; ++j) {
            const int v = f[i * c + j];
            if (v <= 100) continue;
            const int m =
                (f[i * c + j - 2] + f[i * c + j + 2] + f[(i - 2) * c + j] + f[(i + 2) * c + j]) >>
                2;
            // Neighbours 100, 100, 104 and 105 give m = 102: a sample of 153 is replaced by 102,
            // while 152 stays.
            if (v > m + 50) f[i * c + j] = uint8_t(m);
        }
}

// Averages four samples of one colour per output pixel. Factor 4 halves each side and any other
// factor quarters it, so the input must hold s * w by s * h samples.
std::vector<uint8_t> binning(const std::vector<uint8_t>& in, int w, int h, int factor) {
    const int s = factor == 4 ? 2 : 4;
    const long iw = long(s) * w, ih = long(s) * h;
    std::vector<uint8_t> out(size_t(w) * h);
    for (int Y = 0; Y < h; ++Y)
        for (int X = 0; X < w; ++X) {
            // Keeps the parity of X so that the result is still a Bayer mosaic: outputs 0, 1, 2, 3
            // start at columns 0, 1, 4, 5 for factor 4 and at 0, 1, 8, 9 otherwise.
            const long c = factor == 4 ? 2 * X - X % 2 : 4 * X - 3 * (X % 2);
            const long r = factor == 4 ? 2 * Y - Y % 2 : 4 * Y - 3 * (Y % 2);
            // The step s is even and so stays on the same colour. Past the last column or row,
            // which happens with odd output sizes, the first sample is counted twice.
            const long c2 = c + s < iw ? c + s : c, r2 = r + s < ih ? r + s : r;
            out[size_t(Y) * w + X] = uint8_t(
                (in[r * iw + c] + in[r * iw + c2] + in[r2 * iw + c] + in[r2 * iw + c2]) >> 2);
        }
    return out;
}

namespace {
// 'R', 'G' or 'B' at (x, y) for Bayer mode 1 ... 4.
char site(int mode, int x, int y) {
    static const char* cells[4] = {"RGGB", "BGGR", "GRBG", "GBRG"};
    return cells[mode - 1][(y % 2) * 2 + x % 2];
}
}  // namespace

Gains one_push(int mode, const uint8_t* raw, int w, int h) {
    Gains g;
    if (mode < 1 || mode > 4) return g;
    int x0 = w / 3, y0 = h / 3;
    // An even start and an even length keep whole Bayer cells in the window: a width of 640 gives
    // 213, raised to 214, and columns 214 to 427.
    if (x0 % 2) ++x0;
    if (y0 % 2) ++y0;
    unsigned long long R = 0, G = 0, B = 0;
    for (int y = y0; y <= 2 * y0 - 1 && y < h; ++y)
        for (int x = x0; x <= 2 * x0 - 1 && x < w; ++x) {
            const char s = site(mode, x, y);
            (s == 'R' ? R : s == 'G' ? G : B) += raw[y * w + x];
        }
    // A zero sum would be a divisor below, so the gains stay as they were constructed.
    if (!R || !G || !B) return g;
    g.changed = true;
    // A cell has two green samples for one red, hence the half. Cutting to hundredths turns G =
    // 300, R = 110 into 1.36.
    g.red = std::trunc(100.0 * (G / 2.0) / R) / 100;
    g.blue = std::trunc(100.0 * (G / 2.0) / B) / 100;
    return g;
}

// Sums only bright, nearly neutral blocks whose green stands out, and needs at least 32 of them
// before it changes the gains.
Gains point_white_balance(int mode, const uint8_t* raw, int w, int h, int mean) {
    Gains g;
    if (mode < 1 || mode > 4 || h < 5 || w < 5) return g;
    unsigned long long R = 0, G = 0, B = 0;
    int count = 0;
    for (int i = 2; i < h - 2; i += 2)
        for (int c = 2; c <= w - 3; c += 2) {
            int r = 0, gr = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int v = raw[(i + dy) * w + c + dx];
                    const char s = site(mode, c + dx, i + dy);
                    // The green sample of a block: the one in the top row (modes 1, 3, 4) or the
                    // bottom-left one (mode 2), as the camera picks it.
                    if (s == 'R')
                        r = v;
                    else if (s == 'B')
                        b = v;
                    else if ((mode == 2 && dy == 1) || (mode != 2 && dy == 0))
                        gr = v;
                }
            // Each product is cut to an integer on its own, so 100, 100, 100 gives 29 + 58 + 11 =
            // 98; a single cast of the sum would differ.
            const int Y = int(0.299 * r) + int(0.587 * gr) + int(0.114 * b);
            const int Cb = b / 2 - int(0.169 * r) - int(0.331 * gr);
            const int Cr = r / 2 - int(0.419 * gr) - int(0.081 * b);
            const int sum = std::abs(Cb) + std::abs(Cr);
            // Red 115, green 140, blue 115 gives Y = 129, Cb = -8, Cr = -10 and sum = 18, between
            // 12 and 55; with a mean of 90 the block counts, as 129 exceeds 120.
            if (int(Y * 0.1) < sum && sum < int(Y * 0.43) && -14 <= Cb && Cb <= 14 && -14 <= Cr &&
                Cr <= 14 && Y < 220 && Y > mean + 30 && gr - r > 15 && gr - b > 15) {
                ++count;
                R += r, G += gr, B += b;
            }
        }
    if (!R || !G || !B || count < 32) return g;
    g.changed = true;
    // One green per block was summed, so there is no halving as in one_push.
    g.red = std::fmin(std::trunc(100.0 * G / R) / 100, 3.0);
    g.blue = std::fmin(std::trunc(100.0 * G / B) / 100, 3.0);
    return g;
}

// Runs the stages in driver order. Corrections change the caller's raw in place, except in mode 6,
// where they act on the converted copy. Bytes that no stage writes keep their value from initial.
std::vector<uint8_t> pass(const PassSettings& s, const IspTables& t, std::vector<uint8_t>& raw,
                          int w, int h, int format, const std::vector<uint8_t>& initial) {
    std::vector<uint8_t> out = initial;
    std::vector<uint8_t> work;
    uint8_t* src = raw.data();
    const size_t n = size_t(w) * h;
    if (s.colour_mode == 6) {
        // Mode 6 input has two bytes per pixel, low byte first: 0x34, 0x12 becomes 0x1234 and,
        // masked to 12 bits, index 0x234.
        work.resize(n);
        for (size_t i = 0; i < n; ++i)
            work[i] = t.sample_table_12[(raw[2 * i] | raw[2 * i + 1] << 8) & 0xFFF];
        src = work.data();
    }
    if (!(format & 0x40000)) {
        const std::vector<uint16_t>& d = s.corrections.defects;
        // A list of exactly 255 pairs is skipped just like an empty one. Each later correction
        // sees the result of the one before.
        if (!d.empty() && d.size() / 2 != 255) replace_defects(s.corrections, src, w, h);
        if (s.fpn) fixed_pattern(s.corrections, src, w, h);
        if (s.denoise) reduce_noise(src, w, h);
    }
    const std::vector<int32_t> map = pixel_map(w, h, s.mirror_x, s.mirror_y, s.rotate);
    const bool mono = s.colour_mode == 5 || s.colour_mode == 6;
    const bool bayer = s.colour_mode >= 1 && s.colour_mode <= 4;
    // The lowest set format bit wins. This raw copy contains the corrections but ignores the map,
    // so it is neither mirrored nor turned.
    if (format & 1) {
        std::copy(src, src + n, out.begin());
    } else if (format & 2) {
        if (mono)
            mono_grey(src, w, h, out.data(), map.data(), t);
        else if (bayer)
            bayer_grey(s.colour_mode, src, w, h, out.data(), map.data(), t);
    } else if (format & 4) {
        // Colour modes outside 1 to 6 match neither branch and leave the output as it was.
        if (mono)
            raw8_rgb(src, w, h, out.data(), format, map.data(), t);
        else if (bayer)
            bayer_rgb(s.colour_mode, src, w, h, out.data(), format, map.data(), t,
                      s.enhancement || t.saturation != 1.0);
    }
    return out;
}

}  // namespace ref
