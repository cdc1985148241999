// AVX2 row kernels: demosaic, curves, colour tables and pixel packing fused, 32 pixels a step.
// Every function carries the avx2 target itself; the kernels run only after the CPU said yes.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "image/kernels.h"

#define AVX2_FN __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

// ---- Masks, built at compile time ------------------------------------------------------

struct Masks {
    // Interleaving of planar r, g, b into 3-byte pixels, per 16-pixel lane: output chunk q
    // (16 bytes) takes byte shuffles rgb3[q][c] of channel c.
    alignas(32) uint8_t rgb3[3][3][32];
    alignas(32) uint8_t rgb3_reversed[3][3][32];  // the same, pixels of each lane in reverse
    alignas(32) uint8_t reverse[32];              // bytes 15 ... 0 in each lane
    alignas(32) uint8_t rgb_of_4[32];  // bytes 0 1 2 of four 4-byte pixels, per lane, then zeros
    alignas(32) uint8_t bgr_of_4[32];  // bytes 2 1 0 of the same
    alignas(32) uint8_t swap_rb4[32];  // exchange bytes 0 and 2 of every 4-byte pixel
};

constexpr Masks make_masks() {
    Masks m{};
    for (int q = 0; q < 3; ++q)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 32; ++i) {
                const int pos = 16 * q + (i & 15);
                m.rgb3[q][c][i] = pos % 3 == c ? static_cast<uint8_t>(pos / 3) : 0x80;
                m.rgb3_reversed[q][c][i] = pos % 3 == c ? static_cast<uint8_t>(15 - pos / 3) : 0x80;
            }
    for (int i = 0; i < 32; ++i) {
        m.reverse[i] = static_cast<uint8_t>(15 - (i & 15));
        const int p = i & 15;
        m.rgb_of_4[i] = p < 12 ? static_cast<uint8_t>((p / 3) * 4 + p % 3) : 0x80;
        m.bgr_of_4[i] = p < 12 ? static_cast<uint8_t>((p / 3) * 4 + 2 - p % 3) : 0x80;
        const int k = i & 3;
        m.swap_rb4[i] = static_cast<uint8_t>((i & 15) - k + (k == 0 ? 2 : k == 2 ? 0 : k));
    }
    return m;
}

constexpr Masks MASKS = make_masks();

AVX2_INLINE __m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
AVX2_INLINE void store(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
AVX2_INLINE __m256i mask(const uint8_t* m) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

// ---- Exact truncating means in 8-bit lanes ---------------------------------------------

// floor((a + b) / 2): the rounding-up average less the dropped low bit.
AVX2_INLINE __m256i mean2(__m256i a, __m256i b, __m256i one) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
}

// floor((a + b + c + d) / 4) from p = mean2(a, b), q = mean2(c, d) and their dropped bits
// ra, rc: floor((p + q + (ra & rc)) / 2).
AVX2_INLINE __m256i mean4(__m256i p, __m256i q, __m256i ra, __m256i rc, __m256i one) {
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(p, q), one);
    return _mm256_sub_epi8(_mm256_avg_epu8(p, q),
                           _mm256_andnot_si256(_mm256_and_si256(ra, rc), odd));
}

AVX2_INLINE __m256i low_bit(__m256i a, __m256i b, __m256i one) {
    return _mm256_and_si256(_mm256_xor_si256(a, b), one);
}

// ---- A 256-entry byte table ------------------------------------------------------------

// Looks up 32 bytes: each 16-byte slice of the table by the low nibble, then a tree of
// blends on bits 4 ... 7 (each shifted into the sign bit the blend reads). The tree is built
// depth first, so that few slices are alive at once and nothing spills to the stack.
struct LookupBits {
    __m256i lo, b4, b5, b6;
};

AVX2_INLINE __m256i slice(const uint8_t* table, const LookupBits& k, int i) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(t), k.lo);
}
AVX2_INLINE __m256i level1(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(slice(t, k, 2 * i), slice(t, k, 2 * i + 1), k.b4);
}
AVX2_INLINE __m256i level2(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(level1(t, k, 2 * i), level1(t, k, 2 * i + 1), k.b5);
}
AVX2_INLINE __m256i level3(const uint8_t* t, const LookupBits& k, int i) {
    return _mm256_blendv_epi8(level2(t, k, 2 * i), level2(t, k, 2 * i + 1), k.b6);
}

AVX2_INLINE __m256i lookup(const uint8_t* table, __m256i idx) {
    const LookupBits k{_mm256_and_si256(idx, _mm256_set1_epi8(0x0F)), _mm256_slli_epi16(idx, 3),
                       _mm256_slli_epi16(idx, 2), _mm256_slli_epi16(idx, 1)};
    return _mm256_blendv_epi8(level3(table, k, 0), level3(table, k, 1), idx);
}

// ---- Writing pixels --------------------------------------------------------------------

AVX2_INLINE __m256i reverse32(__m256i v) {
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, mask(MASKS.reverse)), 0x4E);
}

// 32 pixels of 3 bytes from planar channels, in reverse order when Reverse: the reversal
// costs nothing, it is folded into the shuffles and the choice of lanes.
// Stream: non-temporal stores to a 32-byte aligned `out`.
template <bool Reverse, bool Stream = false>
AVX2_INLINE void store_rgb3(uint8_t* out, __m256i r, __m256i g, __m256i b) {
    const auto& m = Reverse ? MASKS.rgb3_reversed : MASKS.rgb3;
    __m256i o[3];
    for (int q = 0; q < 3; ++q)
        o[q] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, mask(m[q][0])),
                                               _mm256_shuffle_epi8(g, mask(m[q][1]))),
                               _mm256_shuffle_epi8(b, mask(m[q][2])));
    // o[q] holds output chunk q of pixels 0 ... 15 in lane 0, of pixels 16 ... 31 in lane 1.
    auto put = [](uint8_t * p, __m256i v) __attribute__((target("avx2"), always_inline)) {
        if (Stream)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
        else
            store(p, v);
    };
    if (Reverse) {
        store(out, _mm256_permute2x128_si256(o[0], o[1], 0x31));
        store(out + 32, _mm256_permute2x128_si256(o[2], o[0], 0x21));
        store(out + 64, _mm256_permute2x128_si256(o[1], o[2], 0x20));
    } else {
        put(out, _mm256_permute2x128_si256(o[0], o[1], 0x20));
        put(out + 32, _mm256_permute2x128_si256(o[2], o[0], 0x30));
        put(out + 64, _mm256_permute2x128_si256(o[1], o[2], 0x31));
    }
}

// 32 pixels of 4 bytes from planar channels; the fourth byte of each pixel keeps what the
// destination held.
AVX2_INLINE void store_rgb4(uint8_t* out, __m256i r, __m256i g, __m256i b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rg_lo = _mm256_unpacklo_epi8(r, g), rg_hi = _mm256_unpackhi_epi8(r, g);
    const __m256i b_lo = _mm256_unpacklo_epi8(b, zero), b_hi = _mm256_unpackhi_epi8(b, zero);
    const __m256i p0 = _mm256_unpacklo_epi16(rg_lo, b_lo), p1 = _mm256_unpackhi_epi16(rg_lo, b_lo);
    const __m256i p2 = _mm256_unpacklo_epi16(rg_hi, b_hi), p3 = _mm256_unpackhi_epi16(rg_hi, b_hi);
    const __m256i o[4] = {
        _mm256_permute2x128_si256(p0, p1, 0x20), _mm256_permute2x128_si256(p2, p3, 0x20),
        _mm256_permute2x128_si256(p0, p1, 0x31), _mm256_permute2x128_si256(p2, p3, 0x31)};
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    for (int q = 0; q < 4; ++q)
        store(out + 32 * q, _mm256_blendv_epi8(o[q], load(out + 32 * q), keep));
}

// Block `i` (32 pixels from pixel i on) of a row written forwards or backwards.
template <int K, bool Reverse>
AVX2_INLINE void store_pixels(uint8_t* out, int i, __m256i r, __m256i g, __m256i b) {
    uint8_t* at = out + (Reverse ? -(i + 31) : i) * K;
    if (K == 3) {
        store_rgb3<Reverse>(at, r, g, b);
        return;
    }
    if (Reverse) {
        r = reverse32(r);
        g = reverse32(g);
        b = reverse32(b);
    }
    store_rgb4(at, r, g, b);
}

template <bool Reverse>
AVX2_INLINE void store_bytes(uint8_t* out, int i, __m256i v) {
    if (Reverse)
        store(out - (i + 31), reverse32(v));
    else
        store(out + i, v);
}

// ---- Colour matrix: three packed words a pixel ----------------------------------------

// Final pixels (red, green, blue, 0: 4 bytes each, pixels 8q ... 8q + 7 in px[q]) of 32
// pixels from the raw channels through the folded tables (see FastTables::packed): the
// three fields less their bias, clamped by a saturating pack.
AVX2_INLINE void packed_matrix(const FastTables& f, __m256i r, __m256i g, __m256i b,
                               __m256i px[4]) {
    alignas(32) uint8_t rs[32], gs[32], bs[32];
    store(rs, r);
    store(gs, g);
    store(bs, b);
    // Byte loads from memory beat the compiler's pick of extracting each byte from the register.
    asm volatile("" ::: "memory");
    const int64_t b3 = 3 * MATRIX_BIAS;  // in fields 0 ... 2; field 3 is always 0
    const __m256i bias = _mm256_set1_epi64x(b3 | b3 << 16 | b3 << 32);
    for (int q = 0; q < 4; ++q) {
        __m256i w[2];
        for (int h = 0; h < 2; ++h) {
            const int i = 8 * q + 4 * h;
            // Four indices a load, split by shifts: the load ports are the bottleneck here.
            uint32_t ri, gi, bi;
            std::memcpy(&ri, rs + i, 4);
            std::memcpy(&gi, gs + i, 4);
            std::memcpy(&bi, bs + i, 4);
            uint64_t v[4];
            for (int k = 0; k < 4; ++k, ri >>= 8, gi >>= 8, bi >>= 8)
                v[k] = f.packed[CH_RED][ri & 0xFF] + f.packed[CH_GREEN][gi & 0xFF] +
                       f.packed[CH_BLUE][bi & 0xFF];
            w[h] = _mm256_sub_epi16(
                _mm256_set_epi64x(int64_t(v[3]), int64_t(v[2]), int64_t(v[1]), int64_t(v[0])),
                bias);
        }
        // The pack interleaves by lane: pixels 0 1 4 5 | 2 3 6 7; put them back in order.
        px[q] = _mm256_permute4x64_epi64(_mm256_packus_epi16(w[0], w[1]), 0xD8);
    }
}

// Writes 32 pixels of 4 bytes (red, green, blue, spare) as 3- or 4-byte pixels, blue first
// on request, backwards when Reverse; the spare byte is never written.
template <int K, bool Reverse>
AVX2_INLINE void store_packed(uint8_t* out, int i, __m256i px[4], bool blue_first) {
    if (Reverse) {
        const __m256i back = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        const __m256i p0 = px[0], p1 = px[1];
        px[0] = _mm256_permutevar8x32_epi32(px[3], back);
        px[1] = _mm256_permutevar8x32_epi32(px[2], back);
        px[2] = _mm256_permutevar8x32_epi32(p1, back);
        px[3] = _mm256_permutevar8x32_epi32(p0, back);
    }
    uint8_t* at = out + (Reverse ? -(i + 31) : i) * K;
    if (K == 4) {
        const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        for (int q = 0; q < 4; ++q) {
            const __m256i v = blue_first ? _mm256_shuffle_epi8(px[q], mask(MASKS.swap_rb4)) : px[q];
            store(at + 32 * q, _mm256_blendv_epi8(v, load(at + 32 * q), keep));
        }
        return;
    }
    // Drop the spare bytes: 12 bytes a lane, then the two lanes' 24 bytes together.
    const __m256i drop = mask(blue_first ? MASKS.bgr_of_4 : MASKS.rgb_of_4);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    __m256i c[4];
    for (int q = 0; q < 4; ++q)
        c[q] = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(px[q], drop), join);
    // 24 bytes each, stored overlapping in rising order; the last without its tail.
    store(at, c[0]);
    store(at + 24, c[1]);
    store(at + 48, c[2]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 72), _mm256_castsi256_si128(c[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 88), _mm256_extracti128_si256(c[3], 1));
}

// ---- The kernels -----------------------------------------------------------------------

enum class Curves { identity, lookup, packed, linear };

// The colour tables as multiplications (FastTables::matrix_whole, matrix_fraction) of curved
// values widened to 16 bits. The sums wrap in 16 bits exactly as the sums of the tables do
// before they are taken as signed 16-bit numbers; the saturating pack clamps.
struct LinearMatrix {
    __m256i whole[9], fraction[9];
    bool has_whole[9];  // the factor is 1 or more: the whole part costs a multiplication
    bool negative[9];
};

// The multiplications bound this kernel, so a whole part of 0 is skipped.
AVX2_INLINE void linear_matrix(const LinearMatrix& m, __m256i& r, __m256i& g, __m256i& b) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i in[3][2] = {{_mm256_unpacklo_epi8(r, zero), _mm256_unpackhi_epi8(r, zero)},
                              {_mm256_unpacklo_epi8(g, zero), _mm256_unpackhi_epi8(g, zero)},
                              {_mm256_unpacklo_epi8(b, zero), _mm256_unpackhi_epi8(b, zero)}};
    __m256i out[3];
    for (int o = 0; o < 3; ++o) {
        __m256i half[2] = {zero, zero};
        for (int c = 0; c < 3; ++c) {
            const int n = 3 * o + c;
            for (int h = 0; h < 2; ++h) {
                __m256i term = _mm256_mulhi_epu16(in[c][h], m.fraction[n]);
                if (m.has_whole[n])
                    term = _mm256_add_epi16(term, _mm256_mullo_epi16(in[c][h], m.whole[n]));
                half[h] = m.negative[n] ? _mm256_sub_epi16(half[h], term)
                                        : _mm256_add_epi16(half[h], term);
            }
        }
        out[o] = _mm256_packus_epi16(half[0], half[1]);
    }
    r = out[0];
    g = out[1];
    b = out[2];
}

struct RowSetup {
    const uint8_t *a, *c, *d;  // rows above, at and below
    __m256i green;             // lanes at green pixels
    __m256i blue_row;          // all ones in a row of blue pixels
};

AVX2_INLINE RowSetup bayer_row(const Job& j, int y, int x0) {
    RowSetup s;
    s.c = j.src + int64_t(y) * j.width;
    s.a = s.c - j.width;
    s.d = s.c + j.width;
    const int green_parity = j.pattern[y & 1][0] == CH_GREEN ? 0 : 1;
    const __m256i even = _mm256_set1_epi16(0x00FF);
    s.green = (x0 & 1) == green_parity ? even : _mm256_slli_epi16(even, 8);
    s.blue_row = j.pattern[y & 1][green_parity ^ 1] == CH_BLUE ? _mm256_set1_epi8(-1)
                                                               : _mm256_setzero_si256();
    return s;
}

// Raw red, green, blue of the 32 interior pixels from x on; adds the green samples to acc.
AVX2_INLINE void bayer_block(const RowSetup& s, int x, __m256i& r, __m256i& g, __m256i& b,
                             __m256i& acc) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i N = load(s.a + x), S = load(s.d + x), W = load(s.c + x - 1),
                  E = load(s.c + x + 1);
    const __m256i C = load(s.c + x);
    const __m256i vm = mean2(N, S, one), hm = mean2(W, E, one);
    const __m256i cross = mean4(vm, hm, low_bit(N, S, one), low_bit(W, E, one), one);
    const __m256i NW = load(s.a + x - 1), NE = load(s.a + x + 1), SW = load(s.d + x - 1),
                  SE = load(s.d + x + 1);
    const __m256i diag = mean4(mean2(NW, NE, one), mean2(SW, SE, one), low_bit(NW, NE, one),
                               low_bit(SW, SE, one), one);
    const __m256i own = _mm256_blendv_epi8(C, hm, s.green);     // the colour the row carries
    const __m256i opp = _mm256_blendv_epi8(diag, vm, s.green);  // the other one
    g = _mm256_blendv_epi8(cross, C, s.green);
    r = _mm256_blendv_epi8(own, opp, s.blue_row);
    b = _mm256_blendv_epi8(opp, own, s.blue_row);
    acc = _mm256_add_epi64(acc,
                           _mm256_sad_epu8(_mm256_and_si256(C, s.green), _mm256_setzero_si256()));
}

AVX2_INLINE uint64_t horizontal_sum(__m256i acc) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return uint64_t(_mm_cvtsi128_si64(s)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

template <int K, bool Reverse, Curves Mode>
AVX2_FN int bayer_colour(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const RowSetup s = bayer_row(j, y, x0);
    const IspTables& t = *j.t;
    const bool lut[3] = {!t.fast.curve_identity[0], !t.fast.curve_identity[1],
                         !t.fast.curve_identity[2]};
    constexpr bool linear = Mode == Curves::linear;
    LinearMatrix m;
    if (linear) {
        for (int k = 0; k < 9; ++k) {
            m.whole[k] = _mm256_set1_epi16(static_cast<short>(t.fast.matrix_whole[k]));
            m.fraction[k] = _mm256_set1_epi16(static_cast<short>(t.fast.matrix_fraction[k]));
            m.has_whole[k] = t.fast.matrix_whole[k] != 0;
            m.negative[k] = t.fast.matrix_negative[k];
        }
    }
    __m256i acc = _mm256_setzero_si256();
    const int blocks = n / 32;
    for (int block = 0; block < blocks; ++block) {
        const int i = 32 * (Reverse ? blocks - 1 - block : block);  // stores in rising order
        __m256i r, g, b;
        bayer_block(s, x0 + i, r, g, b, acc);
        if (Mode == Curves::lookup || linear) {
            if (lut[0]) r = lookup(t.channel_curve[CH_RED], r);
            if (lut[1]) g = lookup(t.channel_curve[CH_GREEN], g);
            if (lut[2]) b = lookup(t.channel_curve[CH_BLUE], b);
            if (linear) linear_matrix(m, r, g, b);
        } else if (Mode == Curves::packed) {
            __m256i px[4];
            packed_matrix(t.fast, r, g, b, px);
            store_packed<K, Reverse>(out, i, px, j.blue_first);
            continue;
        }
        if (j.blue_first)
            store_pixels<K, Reverse>(out, i, b, g, r);
        else
            store_pixels<K, Reverse>(out, i, r, g, b);
    }
    *sum += horizontal_sum(acc);
    return 32 * blocks;
}

// Grey through the curves (looked up unless identity) and the grey tables as
// multiplications (FastTables::grey_mul).
template <bool Reverse>
AVX2_FN int bayer_grey_linear(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const RowSetup s = bayer_row(j, y, x0);
    const IspTables& t = *j.t;
    const bool lut[3] = {!t.fast.curve_identity[0], !t.fast.curve_identity[1],
                         !t.fast.curve_identity[2]};
    __m256i mul[3];
    for (int c = 0; c < 3; ++c) mul[c] = _mm256_set1_epi16(static_cast<short>(t.fast.grey_mul[c]));
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    const int blocks = n / 32;
    for (int block = 0; block < blocks; ++block) {
        const int i = 32 * (Reverse ? blocks - 1 - block : block);
        __m256i v[3];
        bayer_block(s, x0 + i, v[0], v[1], v[2], acc);
        __m256i lo = zero, hi = zero;
        for (int c = 0; c < 3; ++c) {
            if (lut[c]) v[c] = lookup(t.channel_curve[c], v[c]);
            // (v x m) >> 16 of bytes widened to 16 bits: the high half of the product.
            lo = _mm256_add_epi16(lo, _mm256_mulhi_epu16(_mm256_unpacklo_epi8(v[c], zero), mul[c]));
            hi = _mm256_add_epi16(hi, _mm256_mulhi_epu16(_mm256_unpackhi_epi8(v[c], zero), mul[c]));
        }
        store_bytes<Reverse>(out, i, _mm256_packus_epi16(lo, hi));  // at most 765, clamped
    }
    *sum += horizontal_sum(acc);
    return 32 * blocks;
}

template <bool Reverse>
AVX2_FN int bayer_grey(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const RowSetup s = bayer_row(j, y, x0);
    const FastTables& f = j.t->fast;
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    const int blocks = n / 32;
    for (int block = 0; block < blocks; ++block) {
        const int i = 32 * (Reverse ? blocks - 1 - block : block);  // stores in rising order
        __m256i r, g, b;
        bayer_block(s, x0 + i, r, g, b, acc);
        r = lookup(f.grey[CH_RED], r);
        g = lookup(f.grey[CH_GREEN], g);
        b = lookup(f.grey[CH_BLUE], b);
        // The sum of three bytes is at most 765: 16 bits, clamped by the saturating pack.
        const __m256i lo = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(g, zero)),
            _mm256_unpacklo_epi8(b, zero));
        const __m256i hi = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(g, zero)),
            _mm256_unpackhi_epi8(b, zero));
        store_bytes<Reverse>(out, i, _mm256_packus_epi16(lo, hi));
    }
    *sum += horizontal_sum(acc);
    return 32 * blocks;
}

// RAW8toRGB888 (Grey = false) and the grey output of monochrome frames (Grey = true).
template <bool Grey, int K, bool Reverse, bool Lookup>
AVX2_FN int mono(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const uint8_t* c = j.src + int64_t(y) * j.width;
    const uint8_t* a = c - j.width;
    const uint8_t* d = c + j.width;
    const uint8_t* curve = j.t->mono_curve;
    const __m256i one = _mm256_set1_epi8(1), zero = _mm256_setzero_si256();
    __m256i acc = zero;
    const int blocks = n / 32;
    for (int block = 0; block < blocks; ++block) {
        const int i = 32 * (Reverse ? blocks - 1 - block : block);  // stores in rising order
        const int x = x0 + i;
        const __m256i C = load(c + x);
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(C, zero));
        __m256i v = C;
        if (!Grey) {
            // ((W + E) >> 1 + 2 C + (N + S) >> 1) >> 2 == mean2(mean2(h, v), C).
            const __m256i h = mean2(load(c + x - 1), load(c + x + 1), one);
            const __m256i vv = mean2(load(a + x), load(d + x), one);
            v = mean2(mean2(h, vv, one), C, one);
        }
        if (Lookup) v = lookup(curve, v);
        if (Grey)
            store_bytes<Reverse>(out, i, v);
        else
            store_pixels<K, Reverse>(out, i, v, v, v);
    }
    *sum += horizontal_sum(acc);
    return 32 * blocks;
}

template <int K, bool Reverse>
InteriorFn colour_kernel(const Job& j) {
    if (j.matrix != MatrixKind::none && j.t->fast.matrix_linear)
        return bayer_colour<K, Reverse, Curves::linear>;
    if (j.matrix == MatrixKind::generic) return nullptr;
    if (j.matrix == MatrixKind::packed) return bayer_colour<K, Reverse, Curves::packed>;
    const bool* id = j.t->fast.curve_identity;
    return id[0] && id[1] && id[2] ? bayer_colour<K, Reverse, Curves::identity>
                                   : bayer_colour<K, Reverse, Curves::lookup>;
}

template <int K, bool Reverse>
InteriorFn mono_colour_kernel(const Job& j) {
    return j.t->fast.mono_identity ? mono<false, K, Reverse, false> : mono<false, K, Reverse, true>;
}

template <bool Reverse>
InteriorFn select(const Job& j) {
    const bool four = j.bytes_per_pixel == 4;
    switch (j.kind) {
        case OutKind::colour:
            return four ? colour_kernel<4, Reverse>(j) : colour_kernel<3, Reverse>(j);
        case OutKind::grey:
            if (j.t->fast.grey_linear) return bayer_grey_linear<Reverse>;
            return j.t->fast.grey_bytes ? bayer_grey<Reverse> : nullptr;
        case OutKind::mono_colour:
            return four ? mono_colour_kernel<4, Reverse>(j) : mono_colour_kernel<3, Reverse>(j);
        case OutKind::mono_grey:
            return j.t->fast.mono_identity ? mono<true, 1, Reverse, false>
                                           : mono<true, 1, Reverse, true>;
    }
    return nullptr;
}

// ---- Packed 16-bit pixels ----------------------------------------------------------------

// The two bytes of 32 pixels as two planes.
AVX2_INLINE void split_pairs(const uint8_t* src, __m256i& b0, __m256i& b1) {
    const __m256i even_odd = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                              0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    // Per lane: first bytes of 8 pixels, then their second bytes.
    const __m256i v0 = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(load(src), even_odd), 0xD8);
    const __m256i v1 =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(load(src + 32), even_odd), 0xD8);
    b0 = _mm256_permute2x128_si256(v0, v1, 0x20);
    b1 = _mm256_permute2x128_si256(v0, v1, 0x31);
}

AVX2_INLINE __m256i bits(__m256i v, int m) {
    return _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(m)));
}

// Shifts of whole bytes done in 16-bit lanes: the masks keep only bits of the byte itself.
template <int Format>
AVX2_INLINE void packed_channels(__m256i b0, __m256i b1, __m256i& r, __m256i& g, __m256i& b) {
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
AVX2_FN int64_t packed_rows(const uint8_t* src, uint8_t* dst, int64_t from, int64_t to) {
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
AVX2_INLINE __m256i uyvy_channel(__m256i sum, int bias, __m256i luma) {
    const __m256i offset = _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(bias)), Shift);
    const __m256i both = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1,
                                          0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    return _mm256_add_epi16(luma, _mm256_shuffle_epi8(offset, both));
}

// Factors of a multiply-add of the pairs (cb, cr).
AVX2_INLINE __m256i chroma_factors(int of_cb, int of_cr) {
    return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(of_cr)) << 16 | uint16_t(of_cb)));
}

// Red, green and blue of 8 groups (16 pixels) as 16-bit numbers, not yet clamped.
AVX2_INLINE void uyvy_16_pixels(const uint8_t* src, __m256i& r, __m256i& g, __m256i& b) {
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
AVX2_INLINE __m256i pack_bytes(__m256i lo, __m256i hi) {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// Groups from..to, 16 (32 pixels) a step; returns where it stopped.
template <bool Stream>
AVX2_FN int64_t uyvy_rows(const uint8_t* src, uint8_t* dst, int64_t from, int64_t to) {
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

}  // namespace

namespace {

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

}  // namespace

int64_t avx2_packed(int format, const uint8_t* src, uint8_t* dst, int64_t count, bool stream) {
    const PackedRowsFn plain = packed_kernel<false>(format);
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
    const int64_t done = packed_kernel<true>(format)(src, dst, start, count);
    _mm_sfence();
    return done > first ? done : first;
}

InteriorFn avx2_interior(const Job& j, bool reverse) {
    return reverse ? select<true>(j) : select<false>(j);
}

#endif
