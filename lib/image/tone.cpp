// Tone curves, colour tables, grey tables and the 12-bit table.
#include "image/tone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// trunc(v) limited to lo ... hi (which hold 0); NaN gives 0. Converting a double outside the
// target range to an integer is undefined, so the limit comes first.
int32_t trunc_clamp(double v, double lo, double hi) {
    // Only NaN differs from itself; it would pass both limits below and reach the undefined
    // conversion.
    if (v != v) return 0;
    if (v <= lo) return static_cast<int32_t>(lo);
    if (v >= hi) return static_cast<int32_t>(hi);
    return static_cast<int32_t>(v);
}

// Fractions are dropped, not rounded: 254.9 gives 254, while -3 gives 0 and 300 gives 255.
uint8_t trunc_byte(double v) {
    return static_cast<uint8_t>(trunc_clamp(v, 0.0, 255.0));
}

// Each entry is truncated by itself, so sums of entries can fall short: for 255 the factors 0.299,
// 0.587 and 0.114 give 76 + 149 + 29 = 254.
constexpr std::array<int32_t, 256> coefficient_table(double k) {
    std::array<int32_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[v] = static_cast<int32_t>(v * k);
    return t;
}

const double IDENTITY_MATRIX[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

const std::array<int32_t, 256> M_299 = coefficient_table(0.299);
const std::array<int32_t, 256> M_587 = coefficient_table(0.587);
const std::array<int32_t, 256> M_114 = coefficient_table(0.114);
const std::array<int32_t, 256> M_169 = coefficient_table(0.169);
const std::array<int32_t, 256> M_331 = coefficient_table(0.331);
const std::array<int32_t, 256> M_419 = coefficient_table(0.419);
const std::array<int32_t, 256> M_081 = coefficient_table(0.081);

void build_gamma_table(uint8_t table[256], double g) {
    // With g = 1 entry i comes to i + 0.001, which truncates to i, so the table is the identity;
    // the small excess absorbs rounding errors of pow.
    for (int i = 0; i < 256; ++i)
        table[i] = trunc_byte(256.0 * std::pow((i + 0.5) / 256.0, 1.0 / g) - 0.499);
    // Entries 0 ... 10 on a straight line: the curve is too steep near black otherwise.
    const int t = table[10];
    table[0] = 0;
    table[255] = 255;
    // For g = 2 entry 10 is 51, so entry 1 becomes 5 and entry 9 becomes 45. For g = 1 the line
    // returns k itself and the identity survives.
    for (int k = 1; k <= 9; ++k) table[k] = trunc_byte(k * (t * 0.1));
}

void build_contrast_table(uint8_t table[256], double contrast, int black_level) {
    const int b = black_level < 0 ? 0 : (black_level > 255 ? 255 : black_level);
    int mid = 127, offset = 127;
    double scale = 1.0;
    if (b <= 254) {
        // The contrast turns about the middle of the range above black. Black level 55 gives half
        // = 100, mid = 155 and scale = 256 / 201, so at contrast 1 input 55 maps to 0 and input
        // 155 to 127. Black level 0 gives scale 1 and the identity.
        const int half = (255 - b) >> 1;
        mid = b + half;
        offset = half;
        scale = 256.0 / (256 - b);
    }
    for (int i = 0; i < 256; ++i) table[i] = trunc_byte(((i - mid) * contrast + offset) * scale);
    // Truncation or a low contrast can leave the last entry short (254 in the example with black
    // level 55); a full-scale input must stay white.
    table[255] = 255;
}

void build_wb_table(uint8_t table[256], double gain) {
    // A gain above 1 saturates: 200 x 1.5 gives 255.
    for (int i = 0; i < 256; ++i) table[i] = trunc_byte(i * gain);
}

void init_curve_table(uint8_t* red, uint8_t* green, uint8_t* blue, const uint8_t* wb_red,
                      const uint8_t* wb_green, const uint8_t* wb_blue, uint8_t* mono,
                      const uint8_t* gamma_table, const uint8_t* contrast_table) {
    for (int i = 0; i < 256; ++i) {
        // The order is white balance, contrast, gamma, folded into one lookup per channel.
        // Monochrome skips white balance.
        red[i] = gamma_table[contrast_table[wb_red[i]]];
        green[i] = gamma_table[contrast_table[wb_green[i]]];
        blue[i] = gamma_table[contrast_table[wb_blue[i]]];
        mono[i] = gamma_table[contrast_table[i]];
    }
    mono[255] = 255;
}

void init_saturation_matrix(int32_t tables[9][256], double s, const double* m) {
    // With s = 1 all three terms are 0 and sat is the identity; with s = 0 its three rows are
    // equal, which yields grey.
    const double a = 0.213 * (1 - s), b = 0.712 * (1 - s), d = 0.075 * (1 - s);
    // Keeps the luminance 0.213 R + 0.712 G + 0.075 B and scales the colour difference by s.
    const double sat[9] = {s + a, b, d, a, s + b, d, a, b, s + d};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Entry (row, col) of m x sat: saturation acts on the input first, m on its result.
            // Row is the output channel, col the input channel.
            const double p = m[row * 3 + 0] * sat[0 * 3 + col] + m[row * 3 + 1] * sat[1 * 3 + col] +
                             m[row * 3 + 2] * sat[2 * 3 + col];
            int32_t* table = tables[row * 3 + col];
            // Each product is truncated on its own, so an output is the sum of three truncated
            // terms.
            for (int v = 0; v < 256; ++v) table[v] = trunc_clamp(v * p, INT32_MIN, INT32_MAX);
        }
    }
}

namespace {

// The factor m of 16 fractional bits with (v x m) >> 16 == sign x table[v] for every v, if
// there is one below 2^32: the intersection of the intervals that each entry allows.
bool find_multiplier(const int32_t* table, int sign, uint32_t* multiplier) {
    // Any factor maps 0 to 0, so another first entry rules them all out.
    if (table[0] != 0) return false;
    int64_t lo = 0, hi = 0xFFFFFFFFll;
    for (int64_t v = 1; v < 256; ++v) {
        const int64_t e = int64_t(table[v]) * sign;
        if (e < 0) return false;
        // v x m / 65536 must lie in e up to, but not including, e + 1, which bounds m by two
        // divisions rounded up. For v = 2 and e = 1 that allows 32768 to 65535.
        lo = std::max(lo, ((e << 16) + v - 1) / v);
        hi = std::min(hi, (((e + 1) << 16) + v - 1) / v - 1);
    }
    // An empty intersection means no single factor fits; *multiplier is then left as it was.
    if (lo > hi) return false;
    *multiplier = static_cast<uint32_t>(lo);
    return true;
}

}  // namespace

// Derives everything in t.fast from the curves, colour tables and grey tables, so it has to run
// after any of them changes, or the kernels would use stale values.
void refresh_fast_tables(IspTables& t) {
    FastTables& f = t.fast;
    f.mono_identity = true;
    for (int v = 0; v < 256; ++v) f.mono_identity &= t.mono_curve[v] == v;
    for (int c = 0; c < 3; ++c) {
        f.curve_identity[c] = true;
        for (int v = 0; v < 256; ++v) f.curve_identity[c] &= t.channel_curve[c][v] == v;
    }

    // The bias makes negative entries storable in unsigned 16-bit fields. An entry outside the
    // range would be cut by the cast below, which this flag reports.
    f.packed_exact = true;
    for (const auto& table : t.colour_tables)
        for (int32_t e : table) f.packed_exact &= e >= -MATRIX_BIAS && e < MATRIX_BIAS;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // The curve is folded in: packed is indexed by the raw value and holds the
            // contributions of input channel c to the three outputs, in bits 0-15, 16-31 and
            // 32-47.
            const int x = t.channel_curve[c][v];
            uint64_t word = 0;
            for (int out = 0; out < 3; ++out) {
                const uint64_t field =
                    static_cast<uint16_t>(t.colour_tables[out * 3 + c][x] + MATRIX_BIAS);
                word |= field << (16 * out);
            }
            f.packed[c][v] = word;
        }
    }

    f.grey_linear = true;
    for (int c = 0; c < 3; ++c) {
        uint32_t m = 0;
        // Row 1 stands for all three, since at saturation 0 with the identity matrix the rows are
        // equal. The factor must fit 16 bits, so a coefficient of 1.0, which needs 65536, does not
        // qualify.
        f.grey_linear &= find_multiplier(t.grey_tables[3 + c], 1, &m) && m <= 0xFFFF;
        f.grey_mul[c] = static_cast<uint16_t>(m);
    }

    // Entries of one table share the sign of p, which the last one shows.
    f.matrix_linear = true;
    // Stops at the first table without a factor, so the matrix_ arrays are complete only while
    // matrix_linear is true.
    for (int n = 0; n < 9 && f.matrix_linear; ++n) {
        const int sign = t.colour_tables[n][255] < 0 ? -1 : 1;
        uint32_t m = 0;
        f.matrix_linear = find_multiplier(t.colour_tables[n], sign, &m);
        // The factor is split into 16-bit halves: a coefficient of 1.0 is 65536, hence whole 1 and
        // fraction 0. The sign is kept apart because the factor is a magnitude.
        f.matrix_whole[n] = static_cast<uint16_t>(m >> 16);
        f.matrix_fraction[n] = static_cast<uint16_t>(m);
        f.matrix_negative[n] = sign < 0;
    }

    f.grey_bytes = true;
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // Curve and grey coefficient in one lookup. The cast keeps just the low byte, so the
            // table is usable only if grey_bytes stays true.
            const int32_t e = t.grey_tables[3 + c][t.channel_curve[c][v]];
            f.grey_bytes &= e >= 0 && e <= 255;
            f.grey[c][v] = static_cast<uint8_t>(e);
        }
    }
}

// To be called after a change to the white balance, contrast or gamma table. The curves come first
// because the fast tables are computed from them.
void recompose_curves(IspTables& t) {
    init_curve_table(t.channel_curve[CH_RED], t.channel_curve[CH_GREEN], t.channel_curve[CH_BLUE],
                     t.wb_table[CH_RED], t.wb_table[CH_GREEN], t.wb_table[CH_BLUE], t.mono_curve,
                     t.gamma_table, t.contrast_table);
    refresh_fast_tables(t);
}

void init_isp_tables(IspTables& t) {
    t.gamma = 1.0;
    t.contrast = 1.0;
    t.black_level = 0;
    t.saturation = 1.0;
    for (double& g : t.wb_gain) g = 1.0;
    std::memset(t.enhanced_matrix, 0, sizeof t.enhanced_matrix);
    std::memcpy(t.standard_matrix, IDENTITY_MATRIX, sizeof t.standard_matrix);
    t.interpolation = 0;

    build_gamma_table(t.gamma_table, t.gamma);
    build_contrast_table(t.contrast_table, t.contrast, t.black_level);
    for (int c = 0; c < 3; ++c) build_wb_table(t.wb_table[c], t.wb_gain[c]);
    init_saturation_matrix(t.colour_tables, t.saturation, t.standard_matrix);
    // Saturation 0 turns these tables into luminance weights; the setters below do not rebuild
    // them.
    init_saturation_matrix(t.grey_tables, 0.0, t.standard_matrix);
    // Keeps the upper 8 of 12 bits: 4095 gives 255.
    for (int i = 0; i < 4096; ++i) t.sample_table_12[i] = static_cast<uint8_t>(i >> 4);
    // Last, since the refresh it ends with reads the curves, colour tables and grey tables.
    recompose_curves(t);
}

void apply_gamma(IspTables& t, double g) {
    t.gamma = g;
    build_gamma_table(t.gamma_table, g);
    recompose_curves(t);
}

void apply_contrast(IspTables& t, double c) {
    t.contrast = c;
    // The contrast table depends on contrast and black level together, so each of the two setters
    // rebuilds it with the stored value of the other.
    build_contrast_table(t.contrast_table, t.contrast, t.black_level);
    recompose_curves(t);
}

void apply_black_level(IspTables& t, int b) {
    t.black_level = b;
    build_contrast_table(t.contrast_table, t.contrast, t.black_level);
    recompose_curves(t);
}

void apply_saturation(IspTables& t, double s, bool enhanced) {
    t.saturation = s;
    // Saturation does not enter the curves, so refreshing the fast tables is enough.
    init_saturation_matrix(t.colour_tables, s, enhanced ? t.enhanced_matrix : t.standard_matrix);
    refresh_fast_tables(t);
}

void apply_enhancement(IspTables& t, bool on) {
    build_gamma_table(t.gamma_table, t.gamma);
    // Switches the matrix but keeps the saturation set last.
    init_saturation_matrix(t.colour_tables, t.saturation,
                           on ? t.enhanced_matrix : t.standard_matrix);
    refresh_fast_tables(t);
}

void apply_wb_gains(IspTables& t, double red, double green, double blue) {
    t.wb_gain[CH_RED] = red;
    t.wb_gain[CH_GREEN] = green;
    t.wb_gain[CH_BLUE] = blue;
    for (int c = 0; c < 3; ++c) build_wb_table(t.wb_table[c], t.wb_gain[c]);
    recompose_curves(t);
}

bool set_lut(IspTables& t, const unsigned char* table, int length) {
    // An empty table counts as success and changes nothing, even when the pointer is null.
    if (length <= 0) return true;
    if (!table) return false;
    // A shorter table replaces just the first entries; the rest keep their values. Anything beyond
    // 4096 is ignored.
    std::memcpy(t.sample_table_12, table, length < 4096 ? length : 4096);
    return true;
}

bool get_lut(const IspTables& t, int colour_mode, unsigned char* table, int* length) {
    // A null table asks for the size only, and colour_mode matters only here.
    if (!table) {
        if (length) *length = colour_mode == 6 ? 4096 : 256;
        return true;
    }
    if (!length) return false;
    // Copies at most what the caller has room for; *length is not updated to the number copied.
    if (*length > 0) std::memcpy(table, t.sample_table_12, *length < 4096 ? *length : 4096);
    return true;
}

void map_samples_12(const unsigned char* source, unsigned char* work, int64_t count,
                    const uint8_t table[4096]) {
    int64_t i = 0;
    // Four samples a step keeps the loads independent.
    for (; i + 4 <= count; i += 4) {
        const unsigned char* s = source + 2 * i;
        // Samples are little-endian, low byte first. The mask drops the top four bits and keeps
        // the index inside the table: bytes 0x34, 0xF2 give 0x234.
        const unsigned v0 = (s[0] | s[1] << 8) & 0x0FFF, v1 = (s[2] | s[3] << 8) & 0x0FFF;
        const unsigned v2 = (s[4] | s[5] << 8) & 0x0FFF, v3 = (s[6] | s[7] << 8) & 0x0FFF;
        work[i] = table[v0];
        work[i + 1] = table[v1];
        work[i + 2] = table[v2];
        work[i + 3] = table[v3];
    }
    // The up to three samples left over when count is not a multiple of 4.
    for (; i < count; ++i) work[i] = table[(source[2 * i] | source[2 * i + 1] << 8) & 0x0FFF];
}
