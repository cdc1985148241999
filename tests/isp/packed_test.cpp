// The packed 16-bit converters: the camera's examples, then random frames against the
// reference, with guard pages behind source and destination.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "guarded.h"
#include "image/demosaic.h"
#include "image/packed.h"
#include "reference.h"

// Test names and messages show the instruction set by name.
inline void PrintTo(IspSimd level, std::ostream* os) {
    // The level's numeric value is the index, so these names must stay in the order of the IspSimd
    // enumerators.
    static const char* const names[] = {"scalar", "sse2", "avx2", "neon", "avx512"};
    *os << names[static_cast<int>(level)];
}

namespace {

using Converter = void (*)(CameraContext*, unsigned char*, int, int, unsigned char*, int);
using Reference = void (*)(const uint8_t*, int, int, uint8_t*);

struct Format {
    const char* name;
    Converter convert;
    Reference reference;
};

// The test of frames beyond the last-level cache picks entries 0, 1 and 3 by position, so
// reordering this table changes which formats it covers.
const Format FORMATS[] = {
    {"UYVY", UYVYtoRGB888, ref::uyvy},          {"RGB565", RGB565toRGB888, ref::rgb565},
    {"RGB555", RGB555toRGB888, ref::rgb555},    {"RGBx444", RGBx444toRGB888, ref::rgbx444},
    {"RGB444x", RGB444xtoRGB888, ref::rgb444x},
};

// Converts the pixels as one row, without a camera. The input is taken by value because a
// converter wants a non-const source; the 0xEE filling makes unwritten output bytes recognisable.
std::vector<uint8_t> run(Converter convert, std::vector<uint8_t> in, int pixels) {
    std::vector<uint8_t> out(size_t(pixels) * 3, 0xEE);
    convert(nullptr, in.data(), pixels, 1, out.data(), 0);
    return out;
}

TEST(PackedConverters, CameraExamples) {
    struct Example {
        Converter convert;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    // The 16-bit words are stored high byte first: 0x07, 0xE0 is 0x07E0, whose six green bits are
    // set, giving 63 << 2 = 252. RGB444x drops the lowest nibble, so 0x123F becomes 0x10, 0x20,
    // 0x30. UYVY with neutral chroma 128 gives luma minus 16, clamped at 0: 235 becomes 219.
    const Example examples[] = {
        {RGB565toRGB888,
         {0xFF, 0xFF, 0xF8, 0x00, 0x07, 0xE0},
         {248, 252, 248, 248, 0, 0, 0, 252, 0}},
        {RGB555toRGB888,
         {0x7F, 0xFF, 0xFF, 0xFF},
         {248, 248, 248, 248, 248, 248}},  // bit 15 ignored
        {RGBx444toRGB888, {0x0F, 0xFF, 0xF0, 0x00}, {240, 240, 240, 0, 0, 0}},
        {RGB444xtoRGB888, {0xFF, 0xF0, 0x12, 0x3F}, {240, 240, 240, 0x10, 0x20, 0x30}},
        {UYVYtoRGB888, {128, 16, 128, 235}, {0, 0, 0, 219, 219, 219}},
        {UYVYtoRGB888, {128, 0, 128, 255}, {0, 0, 0, 239, 239, 239}},
    };
    for (const Example& e : examples) EXPECT_EQ(run(e.convert, e.in, int(e.in.size() / 2)), e.out);
}

TEST(PackedConverters, UyvyLeavesAnOddLastPixelUntouched) {
    // Two pixels share their chroma, so three pixels are one pair and a lone last one, whose
    // output bytes 6 to 8 must still hold 0xEE.
    const std::vector<uint8_t> out = run(UYVYtoRGB888, {128, 16, 128, 235, 128, 100}, 3);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 6, out.end()), std::vector<uint8_t>(3, 0xEE));
}

TEST(PackedConverters, EmptyFramesWriteNothing) {
    uint8_t in[8] = {}, out[12];
    for (const Format& f : FORMATS) {
        std::fill(std::begin(out), std::end(out), 0xEE);
        f.convert(nullptr, in, 0, 4, out, 0);
        f.convert(nullptr, in, 4, -1, out, 0);
        // The product of -2 and -2 is 4, exactly the pixels the buffers hold, so a check of the
        // product alone would let this call write.
        f.convert(nullptr, in, -2, -2, out, 0);
        EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](uint8_t v) {
            return v == 0xEE;
        })) << f.name;
    }
}

class PackedRandom : public testing::TestWithParam<IspSimd> {
  protected:
    void SetUp() override {
        // Saved before the limit is set, because the limit outlives the test and TearDown has to
        // put this value back.
        detected_ = isp_simd_level();
        // The return value is the level now in effect; if it is not the requested one, the test
        // would repeat another level under the wrong name.
        if (limit_isp_simd_level(GetParam()) != GetParam())
            GTEST_SKIP() << "the CPU lacks this instruction set (AVX2, AVX-512)";
    }
    // GoogleTest calls this after a skip in SetUp too, so a refused level does not leak into later
    // tests.
    void TearDown() override { limit_isp_simd_level(detected_); }
    IspSimd detected_ = IspSimd::scalar;
};

TEST_P(PackedRandom, FramesMatchTheReference) {
    uint32_t seed = 3;
    for (const Format& f : FORMATS) {
        for (auto [w, h] :
             {std::pair{1, 1}, {3, 1}, {7, 5}, {16, 2}, {33, 3}, {101, 7}, {640, 4}}) {
            const size_t n = size_t(w) * h;
            GuardedBuffer src(n * 2, true), dst(n * 3, seed & 1);
            fill_random(src.data(), n * 2, ++seed);
            fill_random(dst.data(), n * 3, ++seed);
            // Copied after the random fill and before the conversion: a byte that neither side
            // writes stays equal, while one written by a single side shows up as a difference.
            std::vector<uint8_t> expected(dst.data(), dst.data() + n * 3);
            f.convert(nullptr, src.data(), w, h, dst.data(), 0);
            f.reference(src.data(), w, h, expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.data()))
                << f.name << " " << w << "x" << h;
        }
    }
}

// Every pair of chroma values, each with several luma values: the fast kernel must round
// exactly as the scalar converter's double-precision arithmetic does.
TEST_P(PackedRandom, UyvyEveryChromaPair) {
    const int groups = 65536 * 2;
    std::vector<uint8_t> src(size_t(groups) * 4), got(size_t(groups) * 6), want(got.size());
    for (int k = 0; k < groups; ++k) {
        uint8_t* g = &src[size_t(k) * 4];
        g[0] = uint8_t(k), g[2] = uint8_t(k >> 8);
        // The low 16 bits of k choose the chroma pair and bit 16 shifts both lumas, so each pair
        // meets four luma values: U = V = 0 gets 0 and 5 at k = 0, then 101 and 64 at k = 65536.
        g[1] = uint8_t(k * 7 + (k >> 16) * 101), g[3] = uint8_t(k * 13 + 5 + (k >> 16) * 59);
    }
    UYVYtoRGB888(nullptr, src.data(), groups * 2, 1, got.data(), 0);
    ref::uyvy(src.data(), groups * 2, 1, want.data());
    EXPECT_EQ(got, want);
}

// Outputs beyond the last-level cache take non-temporal stores from the first 32-byte aligned
// pixel on: frames of that size at every alignment of the destination.
TEST_P(PackedRandom, FramesBeyondTheLastLevelCacheMatchTheReference) {
    const int64_t cache = last_level_cache_bytes();
    if (cache > (64 << 20)) GTEST_SKIP() << "a last-level cache of " << cache << " bytes";
    // The added rows lift the output above the cache size despite the integer division: for 8 MiB,
    // 8388608 / 6165 + 3 = 1363 rows, or 8402895 bytes.
    const int w = 2048 + 7, h = int(cache / (3 * w)) + 3;  // odd width: a scalar tail
    const size_t n = size_t(w) * h;
    std::vector<uint8_t> src(n * 2), got(n * 3 + 8), want(got.size());
    fill_random(src.data(), src.size(), 11);
    for (const Format& f : {FORMATS[0], FORMATS[1], FORMATS[3]}) {
        // With a buffer on a 32-byte boundary, the first aligned pixel is number 0, 21, 10 or 9
        // for these offsets (1 + 3 * 21 = 64). The largest offset still leaves three of the eight
        // spare bytes behind the frame, and comparing whole buffers also catches writes outside
        // it.
        for (int offset : {0, 1, 2, 5}) {
            std::fill(got.begin(), got.end(), 0xA5);
            std::fill(want.begin(), want.end(), 0xA5);
            f.convert(nullptr, src.data(), w, h, got.data() + offset, 0);
            f.reference(src.data(), w, h, want.data() + offset);
            ASSERT_EQ(got, want) << f.name << " at offset " << offset;
        }
    }
}

// Every chroma pair with every luma value (as the first and, reversed, the second pixel): the
// integer kernel must match the double-precision arithmetic everywhere, clamps included.
TEST_P(PackedRandom, UyvyEveryChromaPairAndLuma) {
    const int groups = 256 * 256;  // for one U: every V and luma
    std::vector<uint8_t> src(size_t(groups) * 4), got(size_t(groups) * 6), want(got.size());
    for (int u = 0; u < 256; ++u) {
        for (int k = 0; k < groups; ++k) {
            uint8_t* g = &src[size_t(k) * 4];
            // For k = 0x1234, V is 0x12 and the lumas are 52 and 203. Over the 256 values of the
            // low byte, both pixel positions see every luma.
            g[0] = uint8_t(u), g[1] = uint8_t(k), g[2] = uint8_t(k >> 8), g[3] = uint8_t(255 - k);
        }
        UYVYtoRGB888(nullptr, src.data(), groups * 2, 1, got.data(), 0);
        ref::uyvy(src.data(), groups * 2, 1, want.data());
        ASSERT_EQ(got, want) << "U " << u;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PackedRandom,
                         testing::Values(IspSimd::scalar, IspSimd::avx2, IspSimd::avx512),
                         [](const testing::TestParamInfo<IspSimd>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so what PrintTo writes must keep to them.
                             std::ostringstream name;
                             PrintTo(i.param, &name);
                             return name.str();
                         });

}  // namespace
