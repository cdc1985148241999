// Tone curves, colour tables, grey tables and the 12-bit table: the per-camera pipeline state.
#pragma once

#include <array>
#include <cstdint>

// Colour channels in table order.
enum Channel : int { CH_RED = 0, CH_GREEN = 1, CH_BLUE = 2 };

// Tables the fast converters derive from the tables below. Rebuilt by every builder that
// changes a table they derive from, never per frame.
struct FastTables {
    bool curve_identity[3];  // channel_curve[c][v] == v for every v
    bool mono_identity;      // mono_curve[v] == v for every v
    // Curves folded into the colour tables, one 64-bit word per input channel and value:
    // bits 16k..16k+15 hold colour_tables[3k + c][channel_curve[c][v]] + MATRIX_BIAS.
    // Only valid while packed_exact: every colour table entry lies in
    // [-MATRIX_BIAS, MATRIX_BIAS - 1], so the sum of three fields never carries.
    alignas(64) uint64_t packed[3][256];
    bool packed_exact;
    // Curves folded into the middle row of the grey tables; valid while grey_bytes (every
    // folded entry within 0 ... 255, so a sum of three never needs the 16-bit wrap).
    alignas(64) uint8_t grey[3][256];
    bool grey_bytes;
    // The middle row of the grey tables as multiplications: grey_tables[3 + c][v] ==
    // (v x grey_mul[c]) >> 16 for every v, while grey_linear (so with the identity matrix).
    uint16_t grey_mul[3];
    bool grey_linear;
    // The colour tables as multiplications by a factor of 16 fractional bits: colour_tables[n][v]
    // == +-(v x matrix_whole[n] + ((v x matrix_fraction[n]) >> 16)) (minus where
    // matrix_negative[n]) for every v, while matrix_linear. A table trunc(v x p) has one
    // whenever it is floor(v x |p|) of the exact product (the steps of 1/65536 are finer than
    // the gaps between the fractions e / v, v < 256, that bound such a table): for almost any
    // matrix and saturation; not where rounding in double precision lands on an integer that
    // the exact product only approaches, nor for tables written by hand.
    uint16_t matrix_whole[9];
    uint16_t matrix_fraction[9];
    bool matrix_negative[9];
    bool matrix_linear;
};

constexpr int MATRIX_BIAS = 4096;

// Everything the converters read, with the settings the tables come from. The camera context
// embeds one by value; the setters below rebuild the dependent tables. Whoever writes a table
// directly must call refresh_fast_tables afterwards, or the fast converters keep using the
// old contents.
struct IspTables {
    double gamma;
    double contrast;
    int black_level;
    double saturation;
    double wb_gain[3];
    double enhanced_matrix[9];  // used while enhancement (flag 0x0020) is on
    double standard_matrix[9];  // used while it is off
    uint8_t interpolation;      // stored and reported; every converter interpolates bilinearly

    alignas(64) uint8_t gamma_table[256];
    alignas(64) uint8_t contrast_table[256];
    alignas(64) uint8_t wb_table[3][256];
    alignas(64) uint8_t channel_curve[3][256];
    alignas(64) uint8_t mono_curve[256];
    alignas(64) int32_t colour_tables[9][256];
    alignas(64) int32_t grey_tables[9][256];
    alignas(64) uint8_t sample_table_12[4096];

    FastTables fast;
};

// Ranges the setters test before looking at the camera slot (code 2 when false). The gamma
// range depends on the library's flavour: core/pipeline/tone_setters.h.
inline bool contrast_accepted(double c) {
    return c >= 0.3 && c <= 2.0;
}
inline bool saturation_accepted(double s) {
    return s >= 0.0 && s <= 2.0;
}
inline bool black_level_accepted(int b) {
    return b >= 0 && b <= 255;
}
inline bool wb_gain_accepted(double g) {
    return g >= 0.0 && g <= 3.0;
}

// Bring-up state: gamma, contrast, saturation and gains 1.0, black level 0, identity standard
// matrix, zero enhanced matrix, enhancement off, 12-bit table v >> 4, and every table built
// from those values (the curves included, so a frame converted before the first setter is
// the plain image rather than black).
void init_isp_tables(IspTables& t);

// Setters of the tone and colour settings: store the value, rebuild what depends on it. The
// caller has tested the range with the functions above; out-of-range values are still safe
// (clamped where a table needs it) but not meaningful. `enhanced` is the enhancement switch
// (flag 0x0020 of the context).
void apply_gamma(IspTables& t, double g);
void apply_contrast(IspTables& t, double c);
void apply_black_level(IspTables& t, int b);
void apply_saturation(IspTables& t, double s, bool enhanced);
// Enhancement switched: the gamma table is rebuilt (same values) and the colour tables from
// the matrix of the new state; the curves are left as they are.
void apply_enhancement(IspTables& t, bool on);
// White-balance gains: wb_table and the curves. Gains are not limited here (the one-push
// measurement may exceed 3); entries saturate at 255.
void apply_wb_gains(IspTables& t, double red, double green, double blue);

// Single table builders, in the camera's arithmetic.
void build_gamma_table(uint8_t table[256], double g);
void build_contrast_table(uint8_t table[256], double contrast, int black_level);
void build_wb_table(uint8_t table[256], double gain);
// Composes the three channel curves and the mono curve (all arguments 256-byte tables).
void init_curve_table(uint8_t* red, uint8_t* green, uint8_t* blue, const uint8_t* wb_red,
                      const uint8_t* wb_green, const uint8_t* wb_blue, uint8_t* mono,
                      const uint8_t* gamma_table, const uint8_t* contrast_table);
// Nine tables of v x P[n], P = m x saturation matrix of s; entries beyond the 32-bit range
// (only possible with absurd matrices) are clamped to it.
void init_saturation_matrix(int32_t tables[9][256], double s, const double* m);

// Recompose the curves from gamma_table, contrast_table and wb_table; refresh the fast tables.
void recompose_curves(IspTables& t);
// Rebuild FastTables from the current tables (the builders above call it).
void refresh_fast_tables(IspTables& t);

// Whether the colour converters add up the colour tables: enhancement on or saturation not
// exactly 1.0.
inline bool colour_tables_in_use(const IspTables& t, bool enhancement) {
    return enhancement || t.saturation != 1.0;
}

// The 12-bit table. set_lut copies min(length, 4096) bytes; nothing for length <= 0. A null
// table with a positive length copies nothing and returns false.
bool set_lut(IspTables& t, const unsigned char* table, int length);
// With a table: copies min(*length, 4096) entries (nothing for a negative length); a null
// length with a table copies nothing and returns false. Without a table: stores the table
// size in *length when length is not null: 4096 for colour mode 6, 256 otherwise.
bool get_lut(const IspTables& t, int colour_mode, unsigned char* table, int* length);

// Work frame of colour mode 6: work[i] = sample_table_12[16-bit little-endian sample i & 0xFFF].
void map_samples_12(const unsigned char* source, unsigned char* work, int64_t count,
                    const uint8_t table[4096]);

// Global luma and chroma coefficient tables: M_ddd[v] = trunc(v x 0.ddd).
extern const std::array<int32_t, 256> M_299;
extern const std::array<int32_t, 256> M_587;
extern const std::array<int32_t, 256> M_114;
extern const std::array<int32_t, 256> M_169;
extern const std::array<int32_t, 256> M_331;
extern const std::array<int32_t, 256> M_419;
extern const std::array<int32_t, 256> M_081;
