// The converters against the reference transcription: every colour mode, format bit, mirror
// and rotate combination, a general table of output positions, many frame sizes (odd ones and
// ones below 3 rows or columns), several tone and colour settings, every instruction set, and
// the output streamed past the caches (as large frames are) to odd destination addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "guarded.h"
#include "image/demosaic.h"
#include "reference.h"

// Test names and messages show the instruction set by name.
inline void PrintTo(IspSimd level, std::ostream* os) {
    // Indexed by the enumerator's numeric value, so the strings must stay in the order of IspSimd;
    // param_name keeps a second list in the same order.
    static const char* const names[] = {"scalar", "sse2", "avx2", "neon", "avx512"};
    *os << names[static_cast<int>(level)];
}

namespace {

// Converters a setting changes the output of; the others are not run with it.
enum Covers : unsigned { COLOUR = 1, GREY = 2, MONO = 4 };

// One row of the settings table. The fixture runs apply on tables that init_isp_tables has just
// filled, with the enhancement flag still false, so a row states only its differences from that
// start.
struct Setting {
    const char* name;
    // Bits of Covers. A test whose bit is missing here skips itself, which saves running a
    // converter on a setting that cannot alter its output.
    unsigned covers;
    void (*apply)(IspTables& t, bool& enhancement);
};

// Tone and colour settings, from bring-up to matrices whose sums leave the 16-bit range.
const Setting SETTINGS[] = {
    {"bring_up", COLOUR | GREY | MONO, [](IspTables&, bool&) {}},
    {"curves", COLOUR | GREY | MONO,
     [](IspTables& t, bool&) {
         apply_gamma(t, 2.2);
         apply_contrast(t, 1.2);
         apply_black_level(t, 10);
         apply_wb_gains(t, 1.4, 1.0, 1.8);
     }},
    {"curves_saturation", COLOUR,
     [](IspTables& t, bool&) {
         apply_gamma(t, 0.6);
         apply_wb_gains(t, 0.9, 1.1, 2.5);
         apply_saturation(t, 1.5, false);
     }},
    {"matrix_of_no_multiplier", COLOUR,  // colour tables that are no exact multiplication: packed
     [](IspTables& t, bool& enhancement) {
         // Each group of three sums to 1 (1.6 - 0.4 - 0.2, then -0.3 + 1.5 - 0.2, then -0.1 - 0.5
         // + 1.6), unlike the groups of wrapping_matrix.
         const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
         std::copy(m, m + 9, t.enhanced_matrix);
         apply_gamma(t, 1.9);
         // The flag is a reference to the fixture's enhancement_, which the colour test later
         // hands to colour_tables_in_use; changing the tables alone would not set it.
         enhancement = true;
         apply_saturation(t, 0.6, true);
     }},
    {"enhanced_matrix", COLOUR,
     [](IspTables& t, bool& enhancement) {
         const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
         std::copy(m, m + 9, t.enhanced_matrix);
         apply_contrast(t, 1.7);
         enhancement = true;
         apply_enhancement(t, true);
     }},
    {"scrambled_grey_tables", GREY,  // no longer v x constant: the grey paths' table fallback
     [](IspTables& t, bool&) {
         apply_gamma(t, 1.4);
         // The remainder breaks proportionality: for c = 0 the inputs 1, 2 and 3 give 37, 74 and
         // 14.
         for (int c = 0; c < 3; ++c)
             for (int v = 0; v < 256; ++v) t.grey_tables[3 + c][v] = (v * (c + 1) * 37) % 97;
         // Entries written by hand are followed by this call before a converter runs, here and in
         // each other setting that fills a table directly.
         refresh_fast_tables(t);
     }},
    {"green_curve_identity", COLOUR | GREY,  // curves on red and blue only
     [](IspTables& t, bool&) { apply_wb_gains(t, 1.3, 1.0, 0.7); }},
    {"saturation_factors_above_one", COLOUR,  // multiplications with whole parts
     [](IspTables& t, bool& enhancement) {
         const double m[9] = {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6};
         std::copy(m, m + 9, t.enhanced_matrix);
         apply_contrast(t, 0.8);
         enhancement = true;
         apply_saturation(t, 1.9, true);
     }},
    {"hand_written_colour_tables", COLOUR,  // no multiplication, within the packed words
     [](IspTables& t, bool& enhancement) {
         apply_gamma(t, 1.3);
         enhancement = true;
         // Entries span -300 to 399 and jump about: in table 0, input 1 gives 393 - 300 = 93 and
         // input 2 gives 786 % 700 - 300 = -214.
         for (int n = 0; n < 9; ++n)
             for (int v = 0; v < 256; ++v) t.colour_tables[n][v] = (v * (n + 3) * 131) % 700 - 300;
         refresh_fast_tables(t);
     }},
    {"hand_written_wide_colour_tables", COLOUR,  // no multiplication, beyond the packed words
     [](IspTables& t, bool& enhancement) {
         enhancement = true;
         // Entries span -45000 to 45000, more than a signed 16-bit word holds: in table 0, input 2
         // already gives 79190 - 45000 = 34190, above 32767.
         for (int n = 0; n < 9; ++n)
             for (int v = 0; v < 256; ++v)
                 t.colour_tables[n][v] = (v * (n + 5) * 7919) % 90001 - 45000;
         refresh_fast_tables(t);
     }},
    {"hand_written_curves", COLOUR | GREY | MONO,  // no order: every index looked up anywhere
     [](IspTables& t, bool&) {
         for (int v = 0; v < 256; ++v) {
             // The cast keeps the value modulo 256. As 167 is odd, each curve holds every byte
             // value exactly once, so a wrong index always yields a wrong output: for c = 0, input
             // 1 gives 180 and input 2 gives 347 - 256 = 91.
             for (int c = 0; c < 3; ++c) t.channel_curve[c][v] = uint8_t(v * 167 + 89 * c + 13);
             t.mono_curve[v] = uint8_t(v * 59 + 200);
         }
         refresh_fast_tables(t);
     }},
    {"hand_written_curves_saturation", COLOUR,  // the same before the colour multiplications
     [](IspTables& t, bool&) {
         apply_saturation(t, 1.3, false);
         // The factors 3, 5 and 7 are odd, so these curves too are permutations of the byte
         // values. Input 100 on channel 0 gives 255 - 300 = -45, stored as 211.
         for (int v = 0; v < 256; ++v)
             for (int c = 0; c < 3; ++c) t.channel_curve[c][v] = uint8_t(255 - v * (2 * c + 3));
         refresh_fast_tables(t);
     }},
    {"wrapping_matrix", COLOUR,  // entries beyond the packed range, sums beyond 16 bits
     [](IspTables& t, bool& enhancement) {
         // A single product can leave the signed 16-bit range, 150 x 255 = 38250, and 300 x 255 =
         // 76500 does not fit an unsigned 16-bit word either.
         const double m[9] = {40, -35, 1, 150, 2, -150, -0.5, 0.25, 300};
         std::copy(m, m + 9, t.enhanced_matrix);
         apply_gamma(t, 1.8);
         enhancement = true;
         apply_enhancement(t, true);
     }},
};

// Widths such as 33 to 35, 66, 67, 130 and 131 lie just above multiples of 32, so rows do not
// divide evenly into vector registers; the smallest frames have no interior pixel at all.
const std::pair<int, int> SIZES[] = {
    {1, 1},  {1, 2},  {2, 1},   {2, 2},    {1, 5},    {5, 1},   {3, 3},     {2, 7},     {7, 2},
    {3, 4},  {4, 3},  {5, 5},   {6, 3},    {33, 3},   {3, 33},  {34, 5},    {35, 6},    {66, 4},
    {67, 9}, {97, 3}, {130, 5}, {131, 35}, {259, 67}, {4, 300}, {131, 259}, {67, 1031},
};

// Bit 0x100 puts blue first and bit 0x200 makes a pixel four bytes long; the four values are the
// combinations of the two on top of 0x004.
const int COLOUR_FORMATS[] = {0x004, 0x104, 0x204, 0x304};

// The eight switch combinations, then a scrambled table of output positions.
constexpr int PLACEMENTS = 9;

// Bit 0 of p is mirror-x, bit 1 mirror-y and bit 2 the quarter turn, as in make_case: 5 reads
// "mirror-x turn" and 3 reads "mirror-x mirror-y plain".
std::string placement_name(int p) {
    if (p == 8) return "scrambled map";
    return std::string(p & 1 ? "mirror-x " : "") + (p & 2 ? "mirror-y " : "") +
           (p & 4 ? "turn" : "plain");
}

// One placement in two forms: map goes to the reference, placement to the converter. With the
// scrambled table placement.pixel_map points into map's own storage, so the Case must outlive the
// conversion, and a copy of it would still point into the original.
struct Case {
    int w, h, p;
    std::vector<int32_t> map;
    Placement placement;
};

// The seed matters only for p = 8, where the same seed gives the same shuffle and a failure can be
// repeated.
Case make_case(int w, int h, int p, uint32_t seed) {
    Case c{w, h, p, {}, {}};
    if (p == 8) {
        c.map.resize(size_t(w) * h);
        std::iota(c.map.begin(), c.map.end(), 0);
        std::shuffle(c.map.begin(), c.map.end(), std::mt19937(seed));
        // Taken after the last resize, as a reallocation would leave it dangling. Returning the
        // Case moves the vector at most, which keeps its storage and this pointer valid.
        c.placement.pixel_map = c.map.data();
    } else {
        c.placement.orientation = {(p & 1) != 0, (p & 2) != 0, (p & 4) != 0};
        // Here the converter is given the switches alone, and only the reference reads the table,
        // so the two derive their output positions separately.
        c.map = ref::pixel_map(w, h, p & 1, p & 2, p & 4);
    }
    return c;
}

// First differing byte, or -1.
long first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
    // The caller divides the index by the bytes per pixel to name the pixel: byte 10 of a
    // three-byte format belongs to pixel 3.
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

// Setting, instruction set, and whether every output is streamed (threshold 0).
using ConverterParam = std::tuple<int, IspSimd, bool>;

// Selects one setting, instruction set and output mode for each test and runs the shared
// comparison. The instruction set and the streaming threshold are not fixture members but
// library-wide limits, so they are set before each test and put back after it.
class ConverterTest : public testing::TestWithParam<ConverterParam> {
  protected:
    void SetUp() override {
        // Read before the limit is applied; afterwards the call could report the limited level,
        // and TearDown would restore that one.
        detected_ = isp_simd_level();
        level_ = limit_isp_simd_level(std::get<1>(GetParam()));
        // The call returns the level really in force, so a difference means the request could not
        // be met. The skip leaves SetUp at once and the test body does not run, but GoogleTest
        // still calls TearDown.
        if (level_ != std::get<1>(GetParam()))
            GTEST_SKIP() << "the CPU lacks this instruction set (SSE2, AVX2 and AVX-512 are "
                            "x86-64's, NEON aarch64's)";
        streamed_ = std::get<2>(GetParam());
        if (streamed_) limit_streamed_output(0);
        covers_ = SETTINGS[std::get<0>(GetParam())].covers;
        // The defaults must come first, since the setting only modifies tables that are already
        // filled.
        init_isp_tables(tables_);
        SETTINGS[std::get<0>(GetParam())].apply(tables_, enhancement_);
    }
    // Runs after skipped and failed tests as well, so a limit never leaks into the next test; the
    // fields it reads are set before SetUp can leave early.
    void TearDown() override {
        limit_isp_simd_level(detected_);
        limit_streamed_output(-1);
    }

    // Runs `convert` (the converter under test) and `reference` on the same random frame into
    // equally pre-filled buffers and compares every byte of the output and the frame mean.
    // Streamed outputs begin at a page (and so a cache line) or one byte after it, or end at
    // one: the copies' head and tail cover every alignment.
    template <typename Convert, typename Reference>
    void check(int bytes, const std::string& what, Convert convert, Reference reference) {
        // Starts anew in each call and grows with every size and placement, so a failing case has
        // the same data in every run. The first placement of the second size, for example, has
        // seed 10.
        uint32_t seed = 1;
        for (auto [w, h] : SIZES) {
            for (int p = 0; p < PLACEMENTS; ++p, ++seed) {
                const size_t n = size_t(w) * h, out = n * bytes;
                // Four seeds out of every eight shift a streamed output by one byte; ordinary
                // outputs are never shifted.
                const size_t offset = streamed_ && (seed & 4) ? 1 : 0;
                // The lowest three bits of the seed pick the two guard arguments and the offset.
                // Nine placements per size move the seed on by one modulo 8, so over the sizes
                // each placement meets all eight combinations.
                GuardedBuffer src(n, seed & 1), buffer(out + offset, seed & 2);
                uint8_t* const dst = buffer.data() + offset;
                fill_random(src.data(), n, seed);
                fill_random(dst, out, seed + 7);
                // Copied before the conversion, so that bytes a converter must leave alone, such
                // as the fourth of a pixel, compare equal only if they really were left alone.
                std::vector<uint8_t> expected(dst, dst + out);
                const Case c = make_case(w, h, p, seed);
                const int mean = convert(src.data(), w, h, dst, c.placement);
                const int expected_mean =
                    reference(src.data(), w, h, expected.data(), c.map.data());
                const long at = first_difference(dst, expected.data(), out);
                const std::string where = what + " " + std::to_string(w) + "x" + std::to_string(h) +
                                          " " + placement_name(p) +
                                          (offset ? " at an odd address" : "");
                // A fatal assertion returns from check only, so the calling test goes on with its
                // next mode or format. The message is evaluated only on failure, which keeps
                // dst[at] from being read with at = -1.
                ASSERT_EQ(at, -1) << where << ": byte " << at << " (pixel " << at / bytes << ") is "
                                  << int(dst[at]) << ", expected " << int(expected[at]);
                ASSERT_EQ(mean, expected_mean) << where;
            }
        }
    }

    // Passed to both the converter and the reference, so the two always work from the same tone
    // and colour data.
    IspTables tables_;
    bool enhancement_ = false;
    unsigned covers_ = 0;
    bool streamed_ = false;
    IspSimd level_ = IspSimd::scalar, detected_ = IspSimd::scalar;
};

TEST_P(ConverterTest, BayerColourMatchesReference) {
    if (!(covers_ & COLOUR)) GTEST_SKIP() << "the setting does not change colour output";
    // Decided once and given to both sides; the decision itself is tested in
    // ColourTablesAreOnlyConsultedWhenAskedFor.
    const bool matrix = colour_tables_in_use(tables_, enhancement_);
    for (int mode = 1; mode <= 4; ++mode) {
        for (int format : COLOUR_FORMATS) {
            const int bytes = (format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
            check(
                bytes, "mode " + std::to_string(mode) + " format " + std::to_string(format),
                [&](const uint8_t* s, int w, int h, uint8_t* d, const Placement& p) {
                    return bayer_to_rgb(mode, s, w, h, d, format, p, tables_, matrix).frame_mean;
                },
                [&](const uint8_t* s, int w, int h, uint8_t* d, const int32_t* map) {
                    return ref::bayer_rgb(mode, s, w, h, d, format, map, tables_, matrix);
                });
        }
    }
}

// Grey output has one byte per pixel and takes no format, so only the four Bayer modes are varied.
TEST_P(ConverterTest, BayerGreyMatchesReference) {
    if (!(covers_ & GREY)) GTEST_SKIP() << "the setting does not change grey output";
    for (int mode = 1; mode <= 4; ++mode) {
        check(
            1, "grey mode " + std::to_string(mode),
            [&](const uint8_t* s, int w, int h, uint8_t* d, const Placement& p) {
                return bayer_to_grey(mode, s, w, h, d, p, tables_).frame_mean;
            },
            [&](const uint8_t* s, int w, int h, uint8_t* d, const int32_t* map) {
                return ref::bayer_grey(mode, s, w, h, d, map, tables_);
            });
    }
}

// Covers both outputs of a monochrome frame: the colour formats in a loop, then the single grey
// one.
TEST_P(ConverterTest, MonochromeMatchesReference) {
    if (!(covers_ & MONO)) GTEST_SKIP() << "the setting does not change monochrome output";
    for (int format : COLOUR_FORMATS) {
        const int bytes = (format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
        check(
            bytes, "RAW8toRGB888 format " + std::to_string(format),
            [&](const uint8_t* s, int w, int h, uint8_t* d, const Placement& p) {
                return mono_to_rgb(s, w, h, d, format, p, tables_).frame_mean;
            },
            [&](const uint8_t* s, int w, int h, uint8_t* d, const int32_t* map) {
                return ref::raw8_rgb(s, w, h, d, format, map, tables_);
            });
    }
    check(
        1, "mono grey",
        [&](const uint8_t* s, int w, int h, uint8_t* d, const Placement& p) {
            return mono_to_grey(s, w, h, d, p, tables_).frame_mean;
        },
        [&](const uint8_t* s, int w, int h, uint8_t* d, const int32_t* map) {
            return ref::mono_grey(s, w, h, d, map, tables_);
        });
}

// GoogleTest needs unique names of letters, digits and underscores, so Setting names must keep to
// these. Setting 1 with AVX2 and streaming becomes "curves_avx2_streamed".
std::string param_name(const testing::TestParamInfo<ConverterParam>& info) {
    static const char* const levels[] = {"scalar", "sse2", "avx2", "neon", "avx512"};
    return std::string(SETTINGS[std::get<0>(info.param)].name) + "_" +
           levels[static_cast<int>(std::get<1>(info.param))] +
           (std::get<2>(info.param) ? "_streamed" : "");
}

// Runs the full product of settings, instruction sets and output modes. The range follows the size
// of SETTINGS, so a new row is picked up by itself, and levels the CPU lacks show up as skipped.
INSTANTIATE_TEST_SUITE_P(All, ConverterTest,
                         testing::Combine(testing::Range(0, int(std::size(SETTINGS))),
                                          testing::Values(IspSimd::scalar, IspSimd::sse2,
                                                          IspSimd::avx2, IspSimd::avx512,
                                                          IspSimd::neon),
                                          testing::Bool()),
                         param_name);

// ---- The byte-table look-up of every instruction set ---------------------------------------

class CurveLookup : public testing::TestWithParam<IspSimd> {
  protected:
    // The detected level is stored before the limit changes it, because TearDown also runs after a
    // skip and needs it.
    void SetUp() override {
        detected_ = isp_simd_level();
        if (limit_isp_simd_level(GetParam()) != GetParam())
            GTEST_SKIP() << "the CPU lacks this instruction set";
        init_isp_tables(tables_);
    }
    void TearDown() override { limit_isp_simd_level(detected_); }
    IspTables tables_;
    IspSimd detected_ = IspSimd::scalar;
};

// Grey output of monochrome frames is mono_curve[sample]: each interior row holds all 256 values,
// each row shifted, so that every index meets every position of a SIMD block.
TEST_P(CurveLookup, EveryIndexAtEveryPositionOfABlock) {
    struct Table {
        const char* name;
        std::array<uint8_t, 256> entries;
    };
    // The loop below fills these by position, so the names must keep this order. Exchanging the
    // halves flips the top bit: index 5 gives 133 and index 133 gives 5.
    Table tables[] = {{"identity", {}}, {"reversed", {}}, {"halves exchanged", {}}, {"random", {}}};
    for (int v = 0; v < 256; ++v) {
        tables[0].entries[v] = uint8_t(v);
        tables[1].entries[v] = uint8_t(255 - v);
        tables[2].entries[v] = uint8_t(v ^ 0x80);
        tables[3].entries[v] = uint8_t(v);
    }
    // Shuffling the identity keeps all 256 values distinct, so any wrong index is visible in the
    // output.
    std::shuffle(tables[3].entries.begin(), tables[3].entries.end(), std::mt19937(5));
    const int w = 258, h = 66;  // 256 interior columns, 64 interior rows
    std::vector<uint8_t> src(size_t(w) * h), dst(src.size());
    // The step of 37 is odd, so 64 successive rows put a given value at all 64 positions modulo
    // 64, enough for the widest block. Value 0, for instance, stands at column 219 in row 1 and at
    // column 182 in row 2.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[size_t(y) * w + x] = uint8_t(x + 37 * y);
    for (const Table& table : tables) {
        // Only the curve is replaced between rounds; the refresh has to follow before the next
        // conversion.
        std::copy(table.entries.begin(), table.entries.end(), tables_.mono_curve);
        refresh_fast_tables(tables_);
        for (const bool mirrored : {false, true}) {
            Placement p;
            p.orientation.mirror_x = mirrored;
            mono_to_grey(src.data(), w, h, dst.data(), p, tables_);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t v = src[size_t(y) * w + x];
                    // Mirroring maps column 0 to 257 and column 257 to 0; the row stays the same.
                    // Border pixels are checked along with the interior.
                    const int at = y * w + (mirrored ? w - 1 - x : x);
                    ASSERT_EQ(dst[at], table.entries[v])
                        << table.name << (mirrored ? ", mirrored" : "") << ": index " << int(v)
                        << " at " << x << "," << y;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, CurveLookup,
                         testing::Values(IspSimd::scalar, IspSimd::sse2, IspSimd::avx2,
                                         IspSimd::avx512, IspSimd::neon),
                         [](const testing::TestParamInfo<IspSimd>& i) {
                             std::ostringstream name;
                             PrintTo(i.param, &name);
                             return name.str();
                         });

// ---- Fixed examples of the camera's behaviour, independent of the reference --------------

class ConverterExamples : public testing::Test {
  protected:
    void SetUp() override { init_isp_tables(tables_); }
    IspTables tables_;
};

// Equal samples must interpolate to the same value in every channel, whichever neighbours a border
// pixel uses.
TEST_F(ConverterExamples, UniformMosaicStaysGreyInEveryModeAndSize) {
    for (int mode = 1; mode <= 4; ++mode) {
        // The first element names its type so that the list's element type can be deduced; the
        // others may then be plain braces.
        for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 4}, {4, 2}, {66, 10}, {67, 9}}) {
            std::vector<uint8_t> src(size_t(w) * h, 77), dst(src.size() * 3, 0);
            const FrameStats s =
                bayer_to_rgb(mode, src.data(), w, h, dst.data(), 4, {}, tables_, false);
            // Green is half of the samples only in frames of even size.
            if (w % 2 == 0 && h % 2 == 0) {
                EXPECT_EQ(s.frame_mean, 77) << mode << " " << w << "x" << h;
            }
            // The output was filled with 0, so a pixel that is never written fails here as well.
            EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 77; }))
                << mode << " " << w << "x" << h;
        }
    }
}

// RGGB with red 200, green 100, blue 50: every pixel, border or not, is (200, 100, 50).
TEST_F(ConverterExamples, PlainColoursSurviveTheBorderRulesAndByteOrders) {
    // Odd width and height make opposite borders start on the same kind of row or column, so the
    // last row and column have no complete Bayer cell.
    const int w = 7, h = 5;
    std::vector<uint8_t> src(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = (y & 1) == 0 ? ((x & 1) == 0 ? 200 : 100) : ((x & 1) == 0 ? 100 : 50);
    struct Expect {
        // Only the first `bytes` entries of pixel are compared; in the four-byte formats the last
        // one is the fill value 0xEE, which the converter must leave in place.
        int format, bytes;
        uint8_t pixel[4];
    };
    for (const Expect& e :
         {Expect{4, 3, {200, 100, 50}}, Expect{0x104, 3, {50, 100, 200}},
          Expect{0x204, 4, {200, 100, 50, 0xEE}}, Expect{0x304, 4, {50, 100, 200, 0xEE}}}) {
        std::vector<uint8_t> dst(w * h * e.bytes, 0xEE);
        bayer_to_rgb(1, src.data(), w, h, dst.data(), e.format, {}, tables_, false);
        for (int i = 0; i < w * h; ++i)
            ASSERT_TRUE(std::equal(e.pixel, e.pixel + e.bytes, &dst[i * e.bytes]))
                << "format " << e.format << " pixel " << i;
    }
}

TEST_F(ConverterExamples, MirrorXTakesTheFirstOutputPixelFromTheLastColumn) {
    const int w = 40, h = 6;
    std::vector<uint8_t> src(w * h);
    // Each sample holds its column number, so an output byte tells which column it came from: with
    // mirroring each row must begin with 39.
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<uint8_t>(i % w);
    std::vector<uint8_t> dst(w * h);
    Placement p;
    p.orientation.mirror_x = true;
    mono_to_grey(src.data(), w, h, dst.data(), p, tables_);
    for (int y = 0; y < h; ++y) EXPECT_EQ(dst[y * w], w - 1);
}

TEST_F(ConverterExamples, ColourTablesAreOnlyConsultedWhenAskedFor) {
    // All-zero colour tables turn any output that consults them to 0, which sets it apart from the
    // plain result of 120.
    for (auto& table : tables_.colour_tables) std::fill(std::begin(table), std::end(table), 0);
    refresh_fast_tables(tables_);
    std::vector<uint8_t> src(9 * 9, 120), dst(9 * 9 * 3);
    bayer_to_rgb(1, src.data(), 9, 9, dst.data(), 4, {}, tables_, false);
    // Byte 40 is the middle channel of pixel 13, which is column 4 of row 1 and so not on the
    // border.
    EXPECT_EQ(dst[40], 120);
    bayer_to_rgb(1, src.data(), 9, 9, dst.data(), 4, {}, tables_, true);
    EXPECT_EQ(dst[40], 0);
    EXPECT_FALSE(colour_tables_in_use(tables_, false));
    EXPECT_TRUE(colour_tables_in_use(tables_, true));
}

TEST_F(ConverterExamples, OtherColourModesAndEmptyFramesWriteNothing) {
    std::vector<uint8_t> src(16, 9), dst(48, 0xEE);
    // Modes outside 1 to 4 are paired with a valid size, and mode 1 with a zero width or a
    // negative height, so each row has a single reason to be refused.
    for (auto [mode, w, h] : {std::tuple{5, 4, 4}, {6, 4, 4}, {0, 4, 4}, {1, 0, 4}, {1, 4, -1}}) {
        EXPECT_EQ(
            bayer_to_rgb(mode, src.data(), w, h, dst.data(), 4, {}, tables_, false).frame_mean, 0);
        EXPECT_EQ(bayer_to_grey(mode, src.data(), w, h, dst.data(), {}, tables_).frame_mean, 0);
    }
    EXPECT_EQ(mono_to_rgb(src.data(), 0, 4, dst.data(), 4, {}, tables_).frame_mean, 0);
    // The buffer was never refilled between the calls, so one look at the end covers all of them.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 0xEE; }));
}

// ---- The table of output positions --------------------------------------------------------

TEST(PixelMap, MatchesTheSwitchTableForEveryCombination) {
    for (auto [w, h] : {std::pair{1, 1}, {4, 2}, {5, 3}, {16, 9}}) {
        for (int p = 0; p < 8; ++p) {
            // No valid position is negative, so an entry that build_pixel_map misses stays -1 and
            // differs from the reference.
            std::vector<int32_t> map(size_t(w) * h, -1);
            build_pixel_map(map.data(), w, h, {(p & 1) != 0, (p & 2) != 0, (p & 4) != 0});
            EXPECT_EQ(map, ref::pixel_map(w, h, p & 1, p & 2, p & 4)) << w << "x" << h << " " << p;
            // output_index computes one position at a time and must agree with the whole table for
            // every pixel.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    EXPECT_EQ(output_index({(p & 1) != 0, (p & 2) != 0, (p & 4) != 0}, x, y, w, h),
                              map[y * w + x]);
        }
    }
}

TEST(PixelMap, QuarterTurnOfAFourByTwoFrame) {
    std::vector<int32_t> map(8);
    build_pixel_map(map.data(), 4, 2, {false, false, true});
    EXPECT_EQ(map[3], 3 * 2 + 1);  // (3, 0) lands at column 1, row 3 of the 2-wide output
    build_pixel_map(map.data(), 4, 2, {true, true, true});
    // Both mirrors move (3, 0) to (0, 1), and the turn then puts it at column 0, row 0.
    EXPECT_EQ(map[3], 0);
}

TEST(PixelMap, InitModeBitOneInvertsMirrorY) {
    struct Row {
        int flags, init_mode;
        bool x, y, turn;
    };
    // With init mode 2, flag 0x0002 gives no vertical mirror and its absence gives one; init mode
    // 1 leaves mirror-y as the flags say.
    for (const Row& r : {Row{0x0000, 0, false, false, false}, Row{0x0013, 0, true, true, true},
                         Row{0x0002, 2, false, false, false}, Row{0x0000, 2, false, true, false},
                         Row{0x0001, 1, true, false, false}}) {
        const Orientation o = orientation_from_flags(r.flags, r.init_mode);
        EXPECT_EQ(o.mirror_x, r.x);
        EXPECT_EQ(o.mirror_y, r.y);
        EXPECT_EQ(o.quarter_turn, r.turn);
    }
}

}  // namespace
