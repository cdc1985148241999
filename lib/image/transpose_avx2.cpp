// The byte transpose of the quarter turn with AVX2: 16 rows x 32 columns a step, two 16 x 16
// transposes side by side in the two lanes. Every function carries the avx2 target itself; the
// transpose runs only after the CPU said yes.
#if defined(__x86_64__)

#include <immintrin.h>

#include "image/kernels.h"

#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

// The low (High false) or high interleave of the Bits-wide pieces of a and b, per lane.
template <int Bits, bool High>
AVX2_INLINE __m256i unpack(__m256i a, __m256i b) {
    if constexpr (Bits == 8) return High ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b);
    if constexpr (Bits == 16)
        return High ? _mm256_unpackhi_epi16(a, b) : _mm256_unpacklo_epi16(a, b);
    if constexpr (Bits == 32)
        return High ? _mm256_unpackhi_epi32(a, b) : _mm256_unpacklo_epi32(a, b);
    return High ? _mm256_unpackhi_epi64(a, b) : _mm256_unpacklo_epi64(a, b);
}

// One round: x[i] and x[i + 8] become the low and high interleaves x[2i], x[2i + 1], kept in
// registers (the loops have constant bounds and unroll).
template <int Bits>
AVX2_INLINE void interleave(__m256i (&x)[16]) {
    __m256i y[16];
    for (int i = 0; i < 8; ++i) {
        y[2 * i] = unpack<Bits, false>(x[i], x[i + 8]);
        y[2 * i + 1] = unpack<Bits, true>(x[i], x[i + 8]);
    }
    for (int i = 0; i < 16; ++i) x[i] = y[i];
}

// 16 rows x 32 columns from src to 32 rows x 16 columns at dst.
AVX2_INLINE void block(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride) {
    // Rows i and i + 8 paired at every round: the four rounds leave, per lane, column c in x[c]
    // with its bytes in the order of the bits of the register index reversed, so that x[i] is
    // loaded with row bit_reverse4(i).
    __m256i x[16];
    for (int i = 0; i < 16; ++i) {
        const int row = ((i & 1) << 3) | ((i & 2) << 1) | ((i & 4) >> 1) | ((i & 8) >> 3);
        x[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + row * src_stride));
    }
    interleave<8>(x);
    interleave<16>(x);
    interleave<32>(x);
    interleave<64>(x);
    for (int i = 0; i < 16; ++i) {
        uint8_t* d = dst + i * dst_stride;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(x[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * dst_stride),
                         _mm256_extracti128_si256(x[i], 1));
    }
}

}  // namespace

// The last block of each direction overlaps the one before it instead of leaving a rest: it
// writes the same bytes again, and nothing outside the block is read.
__attribute__((target("avx2"))) void avx2_transpose(const uint8_t* src, int64_t src_stride,
                                                    uint8_t* dst, int64_t dst_stride, int rows,
                                                    int cols) {
    if (rows < 16 || cols < 32) {
        sse2_transpose(src, src_stride, dst, dst_stride, rows, cols);
        return;
    }
    for (int r = 0;; r += 16) {
        if (r > rows - 16) r = rows - 16;
        for (int c = 0;; c += 32) {
            if (c > cols - 32) c = cols - 32;
            block(src + r * src_stride + c, src_stride, dst + c * dst_stride + r, dst_stride);
            if (c == cols - 32) break;
        }
        if (r == rows - 16) break;
    }
}

#endif
