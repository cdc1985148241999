// Tone curves, colour tables and the 12-bit table: the values the camera's tables hold, and the
// builders against the reference over the settings' ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/pipeline/tone_setters.h"
#include "image/tone.h"
#include "reference.h"

namespace {

// Checks the table builders against fixed entries and against the ref functions, then the state
// that the apply_ functions leave in IspTables. Tests of that state start with init_isp_tables,
// change settings or write a matrix directly, and read back the curves, colour tables or fast
// forms derived from them. The fast forms are checked by recomputing each table entry from their
// multipliers. The last tests cover the 12-bit sample table: copying it in and out, and mapping
// frames through it.
std::vector<int> entries(const uint8_t* table, std::initializer_list<int> at) {
    std::vector<int> v;
    for (int i : at) v.push_back(table[i]);
    return v;
}

TEST(GammaTable, KnownEntries) {
    uint8_t t[256];
    build_gamma_table(t, 1.0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], i);
    build_gamma_table(t, 2.2);
    // Entries 1 to 9 are tenths of entry 10, truncated: 59 x 0.9 = 53.1 gives 53. From entry 10 on
    // the power curve itself applies.
    EXPECT_EQ(entries(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 128, 254, 255}),
              (std::vector<int>{5, 11, 17, 23, 29, 35, 41, 47, 53, 59, 61, 186, 254, 255}));
    // Gamma 0.5 squares the input: entry 128 is 256 x (128.5 / 256)^2 - 0.499 = 64.002, so 64.
    // Entry 10 truncates to 0, and the straight part below it is 0 too.
    build_gamma_table(t, 0.5);
    for (int i = 0; i <= 11; ++i) EXPECT_EQ(t[i], 0) << i;
    EXPECT_EQ(t[128], 64);
}

TEST(ContrastTable, KnownEntries) {
    uint8_t t[256];
    // With black level 0 the entry is (i - 127) x 2 + 127: 63 gives -1, clamped to 0, 64 gives 1,
    // 190 gives 253 and 191 gives 255.
    build_contrast_table(t, 2.0, 0);
    for (int i = 0; i <= 63; ++i) ASSERT_EQ(t[i], 0) << i;
    EXPECT_EQ(entries(t, {64, 128, 190}), (std::vector<int>{1, 129, 253}));
    for (int i = 191; i <= 255; ++i) ASSERT_EQ(t[i], 255) << i;
    build_contrast_table(t, 1.0, 16);
    for (int i = 0; i <= 16; ++i) ASSERT_EQ(t[i], 0) << i;
    EXPECT_EQ(entries(t, {17, 254, 255}), (std::vector<int>{1, 253, 255}));
    build_contrast_table(t, 0.5, 255);  // black level 255: (i - 127) x c + 127
    EXPECT_EQ(entries(t, {0, 127, 200, 254, 255}), (std::vector<int>{63, 127, 163, 190, 255}));
}

TEST(ToneTables, BuildersMatchTheReferenceOverTheRanges) {
    uint8_t got[256], want[256];
    // The builders are called directly, so the sweep may pass the limit that gamma_accepted sets.
    // Rounding that builds up in g does no harm, as both sides get the same value.
    for (double g = 0.3; g <= 3.0; g += 0.01) {
        build_gamma_table(got, g);
        ref::gamma_table(want, g);
        ASSERT_EQ(0, std::memcmp(got, want, 256)) << "gamma " << g;
    }
    // Steps of 3 end exactly on 255, so the separate formula for that black level is covered as
    // well.
    for (int b = 0; b <= 255; b += 3) {
        for (double c = 0.3; c <= 2.0; c += 0.07) {
            build_contrast_table(got, c, b);
            ref::contrast_table(want, c, b);
            ASSERT_EQ(0, std::memcmp(got, want, 256)) << "contrast " << c << " black " << b;
        }
    }
    for (double gain = 0; gain <= 3.0; gain += 0.01) {
        build_wb_table(got, gain);
        ref::wb_table(want, gain);
        ASSERT_EQ(0, std::memcmp(got, want, 256)) << "gain " << gain;
    }
}

TEST(ToneTables, WhiteBalanceGainsOfThreeAndZero) {
    IspTables t;
    init_isp_tables(t);
    apply_wb_gains(t, 3.0, 1.0, 0.0);
    // 84 x 3 = 252 is the last entry below the limit; 85 x 3 is 255 exactly, and later entries
    // clamp.
    EXPECT_EQ(t.wb_table[CH_RED][84], 252);
    for (int i = 85; i < 256; ++i) ASSERT_EQ(t.wb_table[CH_RED][i], 255);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.wb_table[CH_BLUE][i], 0);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.wb_table[CH_GREEN][i], i);
}

// Curves are gamma o contrast o white balance; the mono curve skips white balance and ends at 255.
TEST(ToneTables, CurvesComposeInOrder) {
    IspTables t;
    init_isp_tables(t);
    apply_gamma(t, 1.7);
    apply_contrast(t, 1.3);
    // The expected table combines 1.3 and 20, so setting the black level has to keep the contrast
    // set just before.
    apply_black_level(t, 20);
    apply_wb_gains(t, 1.5, 0.8, 2.0);
    uint8_t gamma[256], contrast[256], wb[3][256];
    ref::gamma_table(gamma, 1.7);
    ref::contrast_table(contrast, 1.3, 20);
    const double gains[3] = {1.5, 0.8, 2.0};
    for (int c = 0; c < 3; ++c) ref::wb_table(wb[c], gains[c]);
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(t.channel_curve[c][i], gamma[contrast[wb[c][i]]]) << c << " " << i;
        ASSERT_EQ(t.mono_curve[i], i == 255 ? 255 : gamma[contrast[i]]) << i;
    }
}

TEST(ColourTables, SaturationAndMatrixAsTheCameraHasThem) {
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static int32_t t[9][256];
    init_saturation_matrix(t, 1.0, identity);
    // n % 4 == 0 picks tables 0, 4 and 8, the diagonal of the 3 x 3 layout; at saturation 1 the
    // others are zero.
    for (int n = 0; n < 9; ++n)
        for (int v = 0; v < 256; ++v) ASSERT_EQ(t[n][v], n % 4 == 0 ? v : 0) << n << " " << v;
    // At saturation 0 the three output rows are equal, so every colour turns grey.
    init_saturation_matrix(t, 0.0, identity);
    for (int row = 0; row < 3; ++row) {
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(t[row * 3 + 0][v], int32_t(v * 0.213));
            ASSERT_EQ(t[row * 3 + 1][v], int32_t(v * 0.712));
            ASSERT_EQ(t[row * 3 + 2][v], int32_t(v * 0.075));
        }
    }
    init_saturation_matrix(t, 2.0, identity);  // red row (1.787, -0.712, -0.075)
    // Products are cut toward zero, not rounded down: 178.7 gives 178, -71.2 gives -71 and -7.5
    // gives -7.
    EXPECT_EQ(t[0][100], 178);
    EXPECT_EQ(t[1][100], -71);
    EXPECT_EQ(t[2][100], -7);
}

TEST(ColourTables, MatchTheReferenceForMatricesAndSaturations) {
    static int32_t got[9][256], want[9][256];
    // The rows of these matrices each add up to 1. The third has large coefficients of both signs,
    // so its entries go well beyond a byte in both directions.
    const double matrices[][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6},
        {0.33, 0.33, 0.34, -2.5, 3.5, 0, 7, -1, -5},
    };
    for (const auto& m : matrices) {
        for (double s = 0; s <= 2.0; s += 0.05) {
            init_saturation_matrix(got, s, m);
            ref::saturation_tables(want, s, m);
            ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << "saturation " << s;
        }
    }
}

// Absurd matrices (any double can be stored) stay defined: entries clamp to 32 bits, NaN is 0.
TEST(ColourTables, HugeAndNotANumberCoefficientsAreBounded) {
    static int32_t t[9][256];
    // The extreme values sit in the first column, which feeds tables 0, 3 and 6. Saturation 1
    // multiplies by the identity and leaves them as they are.
    const double m[9] = {1e300, 0, 0, -1e300, 0, 0, std::nan(""), 0, 0};
    init_saturation_matrix(t, 1.0, m);
    EXPECT_EQ(t[0][255], INT32_MAX);
    EXPECT_EQ(t[3][255], INT32_MIN);
    EXPECT_EQ(t[6][255], 0);
    // 1e300 is finite, so its product with 0 is still 0 and needs no clamping.
    EXPECT_EQ(t[0][0], 0);
}

TEST(ToneSettings, AcceptedRanges) {
    struct Row {
        bool (*accepted)(double);
        double lo, hi;
    };
    // Both ends of each range are accepted. The upper gamma bound is a constant because it depends
    // on the flavour.
    for (const Row& r : {Row{gamma_accepted, 0.3, GAMMA_MAX}, Row{contrast_accepted, 0.3, 2.0},
                         Row{saturation_accepted, 0.0, 2.0}, Row{wb_gain_accepted, 0.0, 3.0}}) {
        EXPECT_TRUE(r.accepted(r.lo));
        EXPECT_TRUE(r.accepted(r.hi));
        EXPECT_FALSE(r.accepted(r.lo - 0.01));
        EXPECT_FALSE(r.accepted(r.hi + 0.01));
        // Comparisons with NaN are false, so a check written as v < lo || v > hi would let it
        // through; the functions have to test for being inside the range.
        EXPECT_FALSE(r.accepted(std::nan("")));
    }
    // The x86-64 flavour stops at 2.0, the aarch64 one at 3.0.
    EXPECT_EQ(gamma_accepted(2.2), FLAVOUR == Flavour::aarch64);
    EXPECT_TRUE(black_level_accepted(0));
    EXPECT_TRUE(black_level_accepted(255));
    EXPECT_FALSE(black_level_accepted(-1));
    EXPECT_FALSE(black_level_accepted(256));
}

TEST(ToneSettings, BringUpState) {
    IspTables t;
    // Fills the structure with a pattern first, so that a checked field which init_isp_tables
    // fails to set shows up instead of passing as a zero.
    std::memset(&t, 0x5A, sizeof t);
    init_isp_tables(t);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(t.gamma_table[i], i);
        ASSERT_EQ(t.contrast_table[i], i);
        ASSERT_EQ(t.mono_curve[i], i);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(t.channel_curve[c][i], i);
        // Table 4 is the green term of the grey sum, which uses the same weight as saturation 0.
        ASSERT_EQ(t.grey_tables[4][i], int32_t(i * 0.712));
    }
    // The default reduces 12 bits to 8 by dropping the low four: 4095 gives 255.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(t.sample_table_12[i], i >> 4);
    EXPECT_EQ(t.interpolation, 0);
    EXPECT_TRUE(t.fast.curve_identity[0] && t.fast.curve_identity[1] && t.fast.curve_identity[2]);
    EXPECT_TRUE(t.fast.packed_exact);
    // The identity matrix at saturation 1 changes no colour, so the converters can skip the
    // tables.
    EXPECT_FALSE(colour_tables_in_use(t, false));
    // The grey tables of the identity matrix are exact multiplications, which the fast grey
    // converters use.
    ASSERT_TRUE(t.fast.grey_linear);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ((v * t.fast.grey_mul[c]) >> 16, t.grey_tables[3 + c][v]) << c << " " << v;
}

// Enhancement brings the enhanced matrix in, leaves curves alone; switching off restores the
// standard matrix.
TEST(ToneSettings, EnhancementSwitchesTheMatrix) {
    IspTables t;
    init_isp_tables(t);
    apply_gamma(t, 1.6);
    // The diagonal doubles red and halves blue, so input 100 tells the matrices apart: 200 and 50
    // here, 100 with the standard one.
    const double m[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5};
    std::memcpy(t.enhanced_matrix, m, sizeof m);
    uint8_t curves[3][256];
    // Taken after gamma 1.6, so the saved curves differ from the identity, and a reset to the
    // initial state would be noticed.
    std::memcpy(curves, t.channel_curve, sizeof curves);
    apply_enhancement(t, true);
    EXPECT_EQ(t.colour_tables[0][100], 200);
    EXPECT_EQ(t.colour_tables[8][100], 50);
    EXPECT_EQ(0, std::memcmp(curves, t.channel_curve, sizeof curves));
    // Rebuilding for a new saturation has to start from the enhanced matrix again while
    // enhancement is on.
    apply_saturation(t, 1.0, true);
    EXPECT_EQ(t.colour_tables[0][100], 200);
    apply_enhancement(t, false);
    EXPECT_EQ(t.colour_tables[0][100], 100);
}

// Which fast form the colour tables take: exact multiplications for every table of the form
// trunc(v x p), whatever the matrix and saturation; for tables written by hand the packed
// words while the entries fit them, else the generic sums (the converter tests rely on
// reaching all three).
TEST(ColourTables, FastFormsFollowTheTables) {
    struct Row {
        double m[9];
        double s;
        bool scrambled;  // tables then overwritten with entries of no multiplication
        int scrambled_range;
        bool linear, packed;
    };
    // The large matrix in the sixth row still has exact multiplications, but its entries do not
    // fit the packed form. The last two rows differ only in range: entries within 250 of zero fit,
    // those up to 4500 do not.
    const Row rows[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.5, false, 0, true, true},
        {{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6}, 1.0, false, 0, true, true},
        {{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6}, 0.6, false, 0, true, true},
        {{1.6, -0.4, -0.2, -0.3, 1.5, -0.2, -0.1, -0.5, 1.6}, 1.9, false, 0, true, true},
        {{0.333, 1.0 / 3, -2.0 / 3, 0.1, 0.7, 0.2, 15.999, -0.004, 1.0001},
         0.0,
         false,
         0,
         true,
         true},
        {{40, -35, 1, 150, 2, -150, -0.5, 0.25, 300}, 1.0, false, 0, true, false},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0, true, 500, false, true},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0, true, 9000, false, false},
    };
    for (const Row& r : rows) {
        IspTables t;
        init_isp_tables(t);
        std::memcpy(t.enhanced_matrix, r.m, sizeof r.m);
        apply_saturation(t, r.s, true);
        if (r.scrambled) {
            // Subtracting half the range makes entry 0 negative, for example -250 for a range of
            // 500, which no product v x p can give.
            for (int n = 0; n < 9; ++n)
                for (int v = 0; v < 256; ++v)
                    t.colour_tables[n][v] =
                        (v * (n + 3) * 131) % r.scrambled_range - r.scrambled_range / 2;
            // The entries were written behind the setters' back, so the fast forms must be derived
            // again; otherwise the flags would still describe the old tables.
            refresh_fast_tables(t);
        }
        EXPECT_EQ(t.fast.matrix_linear, r.linear) << r.m[0] << " " << r.s;
        EXPECT_EQ(t.fast.packed_exact, r.packed) << r.m[0] << " " << r.s;
        if (!t.fast.matrix_linear) continue;
        for (int n = 0; n < 9; ++n)
            for (int64_t v = 0; v < 256; ++v) {
                // The factor's size is split into a whole part and a fraction in 1/65536 units,
                // with the sign applied last so that the result is cut toward zero. For 0.4 and v
                // = 100, a fraction of 26215 gives 40, while 26214 would give 39.
                const int64_t term =
                    v * t.fast.matrix_whole[n] + ((v * t.fast.matrix_fraction[n]) >> 16);
                ASSERT_EQ(t.fast.matrix_negative[n] ? -term : term, t.colour_tables[n][v])
                    << n << " " << v << " " << r.m[0] << " " << r.s;
            }
    }
}

// The multiplication form exists for a factor p unless rounding v x p in double precision
// lands on an integer that the exact product only approaches (fractions of small denominators,
// such as 2.6 = 13 / 5): a sweep of p in steps that are no such fractions.
TEST(ColourTables, FactorsOfNoSmallDenominatorHaveAnExactMultiplication) {
    IspTables t;
    init_isp_tables(t);
    // k moves by 9 and n fills the gap, so no factor is tested twice; they run from -16 to about
    // 16.1.
    for (int k = 0; k < 2000; k += 9) {
        double m[9];
        for (int n = 0; n < 9; ++n) m[n] = -16 + (k + n) * 0.016000123;
        std::memcpy(t.standard_matrix, m, sizeof m);
        // The matrix was written directly into the structure; this call rebuilds the tables from
        // it, and saturation 1 leaves the factors unchanged.
        apply_saturation(t, 1.0, false);
        ASSERT_TRUE(t.fast.matrix_linear) << m[0];
        for (int n = 0; n < 9; ++n)
            for (int64_t v = 0; v < 256; ++v) {
                const int64_t term =
                    v * t.fast.matrix_whole[n] + ((v * t.fast.matrix_fraction[n]) >> 16);
                ASSERT_EQ(t.fast.matrix_negative[n] ? -term : term, t.colour_tables[n][v])
                    << m[n] << " " << v;
            }
    }
}

TEST(CoefficientTables, KnownEntries) {
    // Products are truncated: 255 x 0.299 = 76.245, 255 x 0.587 = 149.685 and 255 x 0.081 =
    // 20.655, so rounding would give 150 and 21 for the last two.
    EXPECT_EQ(M_299[255], 76);
    EXPECT_EQ(M_587[255], 149);
    EXPECT_EQ(M_081[255], 20);
    const std::array<int32_t, 256>* tables[] = {&M_299, &M_587, &M_114, &M_169,
                                                &M_331, &M_419, &M_081};
    const double k[] = {0.299, 0.587, 0.114, 0.169, 0.331, 0.419, 0.081};
    for (int n = 0; n < 7; ++n)
        for (int v = 0; v < 256; ++v) ASSERT_EQ((*tables[n])[v], int32_t(std::trunc(v * k[n])));
}

TEST(SampleTable12, SetAndGet) {
    IspTables t;
    init_isp_tables(t);
    std::vector<uint8_t> big(5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(set_lut(t, big.data(), 5000));  // copies 4096 bytes
    EXPECT_EQ(0, std::memcmp(t.sample_table_12, big.data(), 4096));
    // A copy from this shifted pointer would put 7 in entry 0; the check for 0 below shows that a
    // zero length copies nothing.
    EXPECT_TRUE(set_lut(t, big.data() + 1, 0));  // nothing
    // A null source is accepted while there is nothing to copy, and refused as soon as the length
    // is positive.
    EXPECT_TRUE(set_lut(t, nullptr, -5));
    EXPECT_FALSE(set_lut(t, nullptr, 10));
    EXPECT_EQ(t.sample_table_12[0], 0);

    // Starts at a value that is no table length, so a call that does not write it is noticed.
    // Without a buffer, get_lut only reports the size.
    int length = -1;
    EXPECT_TRUE(get_lut(t, 1, nullptr, &length));
    EXPECT_EQ(length, 256);
    EXPECT_TRUE(get_lut(t, 6, nullptr, &length));
    EXPECT_EQ(length, 4096);
    EXPECT_TRUE(get_lut(t, 6, nullptr, nullptr));
    // Four bytes more than the table, filled with a marker, reveal a copy that runs past 4096.
    std::vector<uint8_t> out(4100, 0xEE);
    length = 4100;
    EXPECT_TRUE(get_lut(t, 6, out.data(), &length));
    // With a buffer given, the caller's length is left alone and not lowered to the 4096 bytes
    // copied.
    EXPECT_EQ(length, 4100);
    EXPECT_EQ(0, std::memcmp(out.data(), big.data(), 4096));
    EXPECT_EQ(out[4096], 0xEE);
    // A buffer without a length is refused, although passing null for both is accepted above.
    EXPECT_FALSE(get_lut(t, 6, out.data(), nullptr));
}

TEST(SampleTable12, WorkFrameIgnoresBitsAboveTwelve) {
    IspTables t;
    init_isp_tables(t);
    // Samples are stored low byte first. 10 10 is 0x1010, masked to 0x010, which the default table
    // maps to 1; FF FF becomes 0xFFF and gives 255; 34 02 is 0x234 and gives 0x23.
    const uint8_t src[] = {0xFF, 0x0F, 0x10, 0x10, 0x00, 0x00, 0xFF, 0xFF, 0x34, 0x02};
    uint8_t work[5];
    map_samples_12(src, work, 5, t.sample_table_12);
    EXPECT_EQ(std::vector<int>(work, work + 5), (std::vector<int>{255, 1, 0, 255, 0x23}));
}

// The unrolled loop and its tail against the plain rule, with a scrambled table.
TEST(SampleTable12, RandomFramesOfEveryTailLength) {
    uint8_t table[4096];
    // A fixed seed makes the scrambled table and the frames the same on every run, so a failure
    // can be repeated.
    std::mt19937 rng(5);
    for (uint8_t& v : table) v = static_cast<uint8_t>(rng());
    for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 1001}) {
        // The extra byte at the end of work keeps its marker unless the loop or its tail writes
        // too far; with count 0 it is the whole buffer.
        std::vector<uint8_t> src(size_t(count) * 2), work(count + 1, 0xEE);
        for (uint8_t& v : src) v = static_cast<uint8_t>(rng());
        map_samples_12(src.data(), work.data(), count, table);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(work[i], table[(src[2 * i] | src[2 * i + 1] << 8) & 0x0FFF])
                << count << " " << i;
        EXPECT_EQ(work[count], 0xEE);
    }
}

}  // namespace
