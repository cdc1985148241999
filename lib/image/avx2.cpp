// AVX2 row kernels: the colour pass (x86_colour_kernels.inc, with the look-up below) and the
// packed 16-bit converters. Every function carries the avx2 target itself; the kernels run
// only after the CPU said yes.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "image/kernels.h"

#define KERNEL_FN __attribute__((target("avx2")))
#define KERNEL_INLINE KERNEL_FN __attribute__((always_inline)) inline

namespace {
namespace avx2 {

// ---- A 256-entry byte table ------------------------------------------------------------

// Read from memory, 16 bytes at a time, by every look-up.
struct ByteTable {
    const uint8_t* bytes;
};

KERNEL_INLINE ByteTable load_table(const uint8_t* table) {
    return {table};
}

// Looks up 32 bytes: each 16-byte slice of the table by the low nibble, then a tree of
// blends on bits 4 ... 7 (each shifted into the sign bit the blend reads). The tree is built
// depth first, so that few slices are alive at once and nothing spills to the stack.
struct LookupBits {
    __m256i lo, b4, b5, b6;
};

KERNEL_INLINE __m256i slice(const uint8_t* table, const LookupBits& k, int i) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t), k.lo);
}
KERNEL_INLINE __m256i level1(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(slice(t, k, 2 * i), slice(t, k, 2 * i + 1), k.b4);
}
KERNEL_INLINE __m256i level2(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(level1(t, k, 2 * i), level1(t, k, 2 * i + 1), k.b5);
}
KERNEL_INLINE __m256i level3(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(level2(t, k, 2 * i), level2(t, k, 2 * i + 1), k.b6);
}

KERNEL_INLINE __m256i lookup(const ByteTable& table, __m256i idx) {
    const LookupBits k{_mm256_and_si256(idx, _mm256_set1_epi8(0x0F)), _mm256_slli_epi16(idx, 3),
                       _mm256_slli_epi16(idx, 2), _mm256_slli_epi16(idx, 1)};
    return _mm256_blendv_epi8(level3(table.bytes, k, 0), level3(table.bytes, k, 1), idx);
}

#include "image/x86_colour_kernels.inc"

// ---- Packed 16-bit pixels ----------------------------------------------------------------

// The two bytes of 32 pixels as two planes.
KERNEL_INLINE void split_pairs(const uint8_t* src, __m256i& b0, __m256i& b1) {
    const __m256i even_odd = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                              0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    // Per lane: first bytes of 8 pixels, then their second bytes.
    const __m256i v0 = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(load(src), even_odd), 0xD8);
    const __m256i v1 =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(load(src + 32), even_odd), 0xD8);
    b0 = _mm256_permute2x128_si256(v0, v1, 0x20);
    b1 = _mm256_permute2x128_si256(v0, v1, 0x31);
}

KERNEL_INLINE __m256i bits(__m256i v, int m) {
    return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(m)));
}

// Shifts of whole bytes done in 16-bit lanes: the masks keep only bits of the byte itself.
template <int Format>
KERNEL_INLINE void packed_channels(__m256i b0, __m256i b1, __m256i& r, __m256i& g, __m256i& b) {
    if (Format == PACKED_RGB565) {
        r = bits(b0, 0xF8);
        g = _mm256_or_si256(_mm256_slli_epi16(bits(b0, 0x07), 5),
                            bits(_mm256_srli_epi16(b1, 3), 0x1C));
        b = _mm256_slli_epi16(bits(b1, 0x1F), 3);
    } else if (Format == PACKED_RGB555) {
        r = _mm256_slli_epi16(bits(b0, 0x7C), 1);
        g = _mm256_or_si256(_mm256_slli_epi16(bits(b0, 0x03), 6),
                            bits(_mm256_srli_epi16(b1, 2), 0x38));
        b = _mm256_slli_epi16(bits(b1, 0x1F), 3);
    } else if (Format == PACKED_RGBX444) {
        r = _mm256_slli_epi16(bits(b0, 0x0F), 4);
        g = bits(b1, 0xF0);
        b = _mm256_slli_epi16(bits(b1, 0x0F), 4);
    } else {
        r = bits(b0, 0xF0);
        g = _mm256_slli_epi16(bits(b0, 0x0F), 4);
        b = bits(b1, 0xF0);
    }
}

// Pixels from..to (whole steps) of the RGB layouts; returns where it stopped.
template <int Format, bool Stream>
KERNEL_FN int64_t packed_rows(const uint8_t* src, uint8_t* dst, int64_t from, int64_t to) {
    int64_t i = from;
    for (; i + 32 <= to; i += 32) {
        __m256i b0, b1, r, g, b;
        split_pairs(src + 2 * i, b0, b1);
        packed_channels<Format>(b0, b1, r, g, b);
        store_rgb3<false, Stream>(dst + 3 * i, r, g, b);
    }
    return i;
}

// UYVY in integers, exactly as the converter's double-precision arithmetic: with cb = U - 128,
// cr = V - 128 and y the luma of one pixel, every channel is clamp(y + offset) with an offset
// of the group's chroma alone (the truncations of the double sums never fall on another
// integer), and the offsets are these floors of fixed-point products, found by a search over
// all chroma values and checked against the scalar converter for every pair in the tests:
//   red   (cr x 11229 - 16 x 2^13) >> 13       = floor(cr x 1.370705) - 16
//   green (cr x -731907 + cb x -354034 - 16 x 2^20) >> 20
//   blue  (cb x 887 - 16 x 2^9) >> 9            = floor(cb x 1.732446) - 16
// The group's 16-bit words (U | Y0 << 8, V | Y1 << 8) give the chroma pairs of the
// multiply-adds and the luma of both pixels; green's factors are split into 64 x high + low
// so that each part fits 16 bits.
// clamp(y + offset) before the clamp: the floor of (sum + bias) / 2^Shift, the group's offset,
// added to the luma of both of its pixels.
template <int Shift>
KERNEL_INLINE __m256i uyvy_channel(__m256i sum, int bias, __m256i luma) {
    const __m256i offset = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(bias)), Shift);
    const __m256i both = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1,
                                          0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    return _mm256_add_epi16(luma, _mm256_shuffle_epi8(offset, both));
}

// Factors of a multiply-add of the pairs (cb, cr).
KERNEL_INLINE __m256i chroma_factors(int of_cb, int of_cr) {
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(of_cr)) << 16 | uint16_t(of_cb)));
}

// Red, green and blue of 8 groups (16 pixels) as 16-bit numbers, not yet clamped.
KERNEL_INLINE void uyvy_16_pixels(const uint8_t* src, __m256i& r, __m256i& g, __m256i& b) {
    const __m256i in = load(src);
    const __m256i chroma =
        _mm256_sub_epi16(_mm256_and_si256(in, _mm256_set1_epi16(0x00FF)), _mm256_set1_epi16(128));
    const __m256i luma = _mm256_srli_epi16(in, 8);
    r = uyvy_channel<13>(_mm256_madd_epi16(chroma, chroma_factors(0, 11229)), -16 * (1 << 13),
                         luma);
    b = uyvy_channel<9>(_mm256_madd_epi16(chroma, chroma_factors(887, 0)), -16 * (1 << 9), luma);
    const __m256i green = _mm256_add_epi32(
        _mm256_slli_epi32(_mm256_madd_epi16(chroma, chroma_factors(-5532, -11437)), 6),
        _mm256_madd_epi16(chroma, chroma_factors(14, 61)));
    g = uyvy_channel<20>(green, -16 * (1 << 20), luma);
}

// Clamped bytes of 32 pixels from two registers of 16; the pack interleaves them by lane, the
// permutation puts them back in order.
KERNEL_INLINE __m256i pack_bytes(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// Groups from..to, 16 (32 pixels) a step; returns where it stopped.
template <bool Stream>
KERNEL_FN int64_t uyvy_rows(const uint8_t* src, uint8_t* dst, int64_t from, int64_t to) {
    int64_t n = from;
    for (; n + 16 <= to; n += 16) {
        __m256i r[2], g[2], b[2];
        uyvy_16_pixels(src + 4 * n, r[0], g[0], b[0]);
        uyvy_16_pixels(src + 4 * n + 32, r[1], g[1], b[1]);
        store_rgb3<false, Stream>(dst + 6 * n, pack_bytes(r[0], r[1]), pack_bytes(g[0], g[1]),
                                  pack_bytes(b[0], b[1]));
    }
    return n;
}

using PackedRowsFn = int64_t (*)(const uint8_t* src, uint8_t* dst, int64_t from, int64_t to);

template <bool Stream>
PackedRowsFn packed_kernel(int format) {
    switch (format) {
        case PACKED_UYVY:
            return uyvy_rows<Stream>;
        case PACKED_RGB565:
            return packed_rows<PACKED_RGB565, Stream>;
        case PACKED_RGB555:
            return packed_rows<PACKED_RGB555, Stream>;
        case PACKED_RGBX444:
            return packed_rows<PACKED_RGBX444, Stream>;
        case PACKED_RGB444X:
            return packed_rows<PACKED_RGB444X, Stream>;
    }
    return nullptr;
}

}  // namespace avx2
}  // namespace

int64_t avx2_packed(int format, const uint8_t* src, uint8_t* dst, int64_t count, bool stream) {
    const avx2::PackedRowsFn plain = avx2::packed_kernel<false>(format);
    if (!plain) return 0;
    // Units of a step (pixels, or UYVY groups) and output bytes of a unit; a step writes 96.
    const int step = format == PACKED_UYVY ? 16 : 32, bytes = format == PACKED_UYVY ? 6 : 3;
    if (!stream || count < 2 * step) return plain(src, dst, 0, count);
    // The first step with plain stores, then from the first unit whose output is 32-byte
    // aligned on (writing a few pixels twice) with non-temporal ones.
    int start = 0;
    while (start < step && (reinterpret_cast<uintptr_t>(dst) + uintptr_t(start) * bytes) % 32)
        ++start;
    if (start == step) return plain(src, dst, 0, count);
    const int64_t first = plain(src, dst, 0, step);
    const int64_t done = avx2::packed_kernel<true>(format)(src, dst, start, count);
    _mm_sfence();
    return done > first ? done : first;
}

InteriorFn avx2_interior(const Job& j, bool reverse) {
    return avx2::colour_interior(j, reverse);
}

#endif
