// SSE2 kernels: the bilinear demosaic of interior Bayer pixels, 16 at a time, the byte transpose
// of the quarter turn, and the copy with non-temporal stores. SSE2 is part of every x86-64 CPU.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "image/kernels.h"

namespace {

// floor((a + b) / 2) in 8-bit lanes: the rounding-up average less the dropped low bit.
inline __m128i mean2(__m128i a, __m128i b, __m128i one) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
}

// floor((a + b + c + d) / 4) from p = mean2(a, b), q = mean2(c, d) and the bits they dropped:
// floor((p + q + (ra & rc)) / 2).
inline __m128i mean4(__m128i p, __m128i q, __m128i ra, __m128i rc, __m128i one) {
    const __m128i odd = _mm_and_si128(_mm_xor_si128(p, q), one);
    return _mm_sub_epi8(_mm_avg_epu8(p, q), _mm_andnot_si128(_mm_and_si128(ra, rc), odd));
}

inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

void sse2_bayer_raw(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t* g, uint8_t* b,
                    uint64_t* sum) {
    const int w = j.width;
    const uint8_t* c = j.src + int64_t(y) * w;
    const uint8_t* a = c - w;
    const uint8_t* d = c + w;
    const int green_parity = j.pattern[y & 1][0] == CH_GREEN ? 0 : 1;
    const bool red_row = j.pattern[y & 1][green_parity ^ 1] == CH_RED;
    uint8_t* own = red_row ? r : b;
    uint8_t* opp = red_row ? b : r;
    const __m128i one = _mm_set1_epi8(1);
    // Green lanes: every other one, starting at lane 0 when x0 has the green parity.
    const __m128i even_lanes = _mm_set1_epi16(0x00FF);
    const __m128i green = (x0 & 1) == green_parity ? even_lanes : _mm_slli_epi16(even_lanes, 8);
    __m128i greens = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const int x = x0 + i;
        const __m128i N = load(a + x), S = load(d + x), W = load(c + x - 1), E = load(c + x + 1);
        const __m128i C = load(c + x);
        const __m128i rv = _mm_and_si128(_mm_xor_si128(N, S), one);
        const __m128i rh = _mm_and_si128(_mm_xor_si128(W, E), one);
        const __m128i vm = mean2(N, S, one), hm = mean2(W, E, one);
        const __m128i cross = mean4(vm, hm, rv, rh, one);
        const __m128i NW = load(a + x - 1), NE = load(a + x + 1);
        const __m128i SW = load(d + x - 1), SE = load(d + x + 1);
        const __m128i rn = _mm_and_si128(_mm_xor_si128(NW, NE), one);
        const __m128i rs = _mm_and_si128(_mm_xor_si128(SW, SE), one);
        const __m128i diag = mean4(mean2(NW, NE, one), mean2(SW, SE, one), rn, rs, one);
        store(own + i, select(green, hm, C));
        store(g + i, select(green, C, cross));
        store(opp + i, select(green, vm, diag));
        greens = _mm_add_epi64(greens, _mm_sad_epu8(_mm_and_si128(green, C), _mm_setzero_si128()));
    }
    *sum += uint64_t(_mm_cvtsi128_si64(greens)) +
            uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(greens, greens)));
    if (i < n) bayer_raw_interior(j, y, x0 + i, n - i, r + i, g + i, b + i, sum);
}

// 16 x 16 bytes of rows r0 ... r0 + 15, columns c0 ... c0 + 15: four rounds of interleaving,
// bytes, then pairs, quads, halves.
void transpose_block(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride) {
    __m128i x[16], y[16];
    for (int i = 0; i < 16; ++i) x[i] = load(src + i * src_stride);
    for (int i = 0; i < 8; ++i) {
        y[2 * i] = _mm_unpacklo_epi8(x[2 * i], x[2 * i + 1]);
        y[2 * i + 1] = _mm_unpackhi_epi8(x[2 * i], x[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        x[4 * i] = _mm_unpacklo_epi16(y[4 * i], y[4 * i + 2]);
        x[4 * i + 1] = _mm_unpackhi_epi16(y[4 * i], y[4 * i + 2]);
        x[4 * i + 2] = _mm_unpacklo_epi16(y[4 * i + 1], y[4 * i + 3]);
        x[4 * i + 3] = _mm_unpackhi_epi16(y[4 * i + 1], y[4 * i + 3]);
    }
    for (int i = 0; i < 2; ++i) {
        for (int m = 0; m < 4; ++m) {
            y[8 * i + 2 * m] = _mm_unpacklo_epi32(x[8 * i + m], x[8 * i + 4 + m]);
            y[8 * i + 2 * m + 1] = _mm_unpackhi_epi32(x[8 * i + m], x[8 * i + 4 + m]);
        }
    }
    // y[2m] holds columns 4m, 4m + 1 of rows 0 ... 7, y[2m + 1] columns 4m + 2, 4m + 3;
    // y[8 + ...] the same of rows 8 ... 15.
    for (int m = 0; m < 4; ++m) {
        uint8_t* d = dst + (4 * m) * dst_stride;
        store(d, _mm_unpacklo_epi64(y[2 * m], y[8 + 2 * m]));
        store(d + dst_stride, _mm_unpackhi_epi64(y[2 * m], y[8 + 2 * m]));
        store(d + 2 * dst_stride, _mm_unpacklo_epi64(y[2 * m + 1], y[9 + 2 * m]));
        store(d + 3 * dst_stride, _mm_unpackhi_epi64(y[2 * m + 1], y[9 + 2 * m]));
    }
}

}  // namespace

RawFn sse2_raw_interior(const Job&) {
    return sse2_bayer_raw;
}

// The last block of each direction overlaps the one before it instead of leaving a rest: it
// writes the same bytes again, and nothing outside the block is read.
void sse2_transpose(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride,
                    int rows, int cols) {
    if (rows < 16 || cols < 16) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) dst[c * dst_stride + r] = src[r * src_stride + c];
        return;
    }
    for (int r = 0;; r += 16) {
        if (r > rows - 16) r = rows - 16;
        for (int c = 0;; c += 16) {
            if (c > cols - 16) c = cols - 16;
            transpose_block(src + r * src_stride + c, src_stride, dst + c * dst_stride + r,
                            dst_stride);
            if (c == cols - 16) break;
        }
        if (r == rows - 16) break;
    }
}

// Whole cache lines only: a line written in part by non-temporal stores goes out to memory in
// part, to be merged there. The partial lines at both ends take plain stores.
void sse2_stream_copy(uint8_t* dst, const uint8_t* src, int64_t n) {
    int64_t head = int64_t((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) & 63);
    if (head > n) head = n;
    std::memcpy(dst, src, size_t(head));
    int64_t i = head;
    for (; i + 64 <= n; i += 64)
        for (int q = 0; q < 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + q), load(src + i + q));
    std::memcpy(dst + i, src + i, size_t(n - i));
}

void sse2_stream_fence() {
    _mm_sfence();
}

#endif
