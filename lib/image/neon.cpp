// NEON row kernels (aarch64): demosaic, curves and pixel packing fused, 16 pixels a step.
// NEON is part of every aarch64 CPU. The colour matrix is left to the portable kernels.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "image/kernels.h"

namespace {

// floor((a + b + c + d) / 4) from p = floor((a + b) / 2), q = floor((c + d) / 2): one more
// than floor((p + q) / 2) exactly when p + q is odd and both halves dropped a bit.
inline uint8x16_t mean4(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
    // Both halving adds round down, so p and q have each lost half a unit when their pair's sum
    // was odd.
    const uint8x16_t p = vhaddq_u8(a, b), q = vhaddq_u8(c, d);
    // Only the low bit of each lane matters. With a = 1, b = 2, c = 0, d = 1, p is 1 and q is 0:
    // halving again gives 0, but all three differences are odd, so the carry restores the exact
    // floor(4 / 4) = 1.
    const uint8x16_t carry = vandq_u8(vandq_u8(veorq_u8(p, q), veorq_u8(a, b)), veorq_u8(c, d));
    return vaddq_u8(vhaddq_u8(p, q), vandq_u8(carry, vdupq_n_u8(1)));
}

// A 256-entry byte table, 64 entries a step; out-of-range indices leave a lane as it was.
inline uint8x16_t lookup(const uint8_t* t, uint8x16_t idx) {
    // The index drops by 64 before each later quarter and wraps modulo 256, so it falls below 64
    // in exactly one step. Index 70 gives 0 in the first step (vqtbl4q zeroes what is out of
    // range), finds t[70] as 6 in the second, then becomes 198 and 134, which leave the lane
    // alone.
    const uint8x16_t step = vdupq_n_u8(64);
    uint8x16_t r = vqtbl4q_u8(vld1q_u8_x4(t), idx);
    idx = vsubq_u8(idx, step);
    r = vqtbx4q_u8(r, vld1q_u8_x4(t + 64), idx);
    idx = vsubq_u8(idx, step);
    r = vqtbx4q_u8(r, vld1q_u8_x4(t + 128), idx);
    idx = vsubq_u8(idx, step);
    return vqtbx4q_u8(r, vld1q_u8_x4(t + 192), idx);
}

// vrev64q reverses the bytes within each 8-byte half; the extract then swaps the halves.
inline uint8x16_t reverse16(uint8x16_t v) {
    const uint8x16_t h = vrev64q_u8(v);
    return vextq_u8(h, h, 8);
}

// Widens in pairs to 16 bits, then adds pairs of those to four 32-bit lanes. A lane grows by at
// most 4 x 255 = 1020 a block, so it could only overflow after some four million blocks of one
// row.
inline uint32x4_t add_bytes(uint32x4_t acc, uint8x16_t v) {
    return vpadalq_u16(acc, vpaddlq_u8(v));
}

// Block `i` (16 pixels from pixel i on) of a row, forwards or backwards; the fourth byte of
// 4-byte pixels is loaded and stored back unchanged.
template <int K, bool Reverse>
inline void store_pixels(uint8_t* out, int i, uint8x16_t r, uint8x16_t g, uint8x16_t b) {
    // Backwards, pixel i + 15 has the lowest address, so the block starts there: for i = 0 and K =
    // 3 at out - 45, with pixel 0 in the last three bytes, at out itself.
    uint8_t* at = out + (Reverse ? -(i + 15) : i) * K;
    if (Reverse) {
        r = reverse16(r);
        g = reverse16(g);
        b = reverse16(b);
    }
    if (K == 3) {
        vst3q_u8(at, uint8x16x3_t{{r, g, b}});
    } else {
        // The load is needed for the fourth bytes. They go back to the address they came from, so
        // they are not reversed with the colours.
        uint8x16x4_t p = vld4q_u8(at);
        p.val[0] = r;
        p.val[1] = g;
        p.val[2] = b;
        vst4q_u8(at, p);
    }
}

template <bool Reverse>
inline void store_bytes(uint8_t* out, int i, uint8x16_t v) {
    if (Reverse)
        vst1q_u8(out - (i + 15), reverse16(v));
    else
        vst1q_u8(out + i, v);
}

// What stays the same for all blocks of one row: the rows above (a), at (c) and below (d), and
// where green lies.
struct Row {
    const uint8_t *a, *c, *d;
    uint8x16_t green;  // lanes at green pixels
    bool red_row;
};

inline Row bayer_row(const Job& j, int y, int x0) {
    Row s;
    s.c = j.src + int64_t(y) * j.width;
    s.a = s.c - j.width;
    s.d = s.c + j.width;
    // Parity of the x at which this row has its green pixels; the other parity holds red or blue.
    const int green_parity = j.pattern[y & 1][0] == CH_GREEN ? 0 : 1;
    // In a 16-bit lane 0x00FF sets the lower byte, which is the even byte lane. Blocks advance by
    // 16 pixels, an even number, so one mask serves the whole row.
    const uint8x16_t even = vreinterpretq_u8_u16(vdupq_n_u16(0x00FF));
    s.green = (x0 & 1) == green_parity ? even : vreinterpretq_u8_u16(vdupq_n_u16(0xFF00));
    s.red_row = j.pattern[y & 1][green_parity ^ 1] == CH_RED;
    return s;
}

// Reads pixels x - 1 to x + 16 of three rows, so row y needs a row on either side and the block a
// column on either side.
inline void bayer_block(const Row& s, int x, uint8x16_t& r, uint8x16_t& g, uint8x16_t& b,
                        uint32x4_t& acc) {
    const uint8x16_t N = vld1q_u8(s.a + x), S = vld1q_u8(s.d + x);
    const uint8x16_t W = vld1q_u8(s.c + x - 1), E = vld1q_u8(s.c + x + 1), C = vld1q_u8(s.c + x);
    const uint8x16_t cross = mean4(N, S, W, E);
    const uint8x16_t diag = mean4(vld1q_u8(s.a + x - 1), vld1q_u8(s.a + x + 1),
                                  vld1q_u8(s.d + x - 1), vld1q_u8(s.d + x + 1));
    // The colour that shares this row with green: the mean of left and right at a green pixel, the
    // sample itself elsewhere.
    const uint8x16_t own = vbslq_u8(s.green, vhaddq_u8(W, E), C);
    // The colour of the rows above and below: vertical neighbours at a green pixel, the four
    // diagonal ones elsewhere.
    const uint8x16_t opp = vbslq_u8(s.green, vhaddq_u8(N, S), diag);
    g = vbslq_u8(s.green, C, cross);
    r = s.red_row ? own : opp;
    b = s.red_row ? opp : own;
    // Only measured green samples count for the sum, not the interpolated ones.
    acc = add_bytes(acc, vandq_u8(C, s.green));
}

template <int K, bool Reverse>
int bayer_colour(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const Row s = bayer_row(j, y, x0);
    const IspTables& t = *j.t;
    // A curve that maps each value to itself costs no lookup.
    const bool lut[3] = {!t.fast.curve_identity[0], !t.fast.curve_identity[1],
                         !t.fast.curve_identity[2]};
    uint32x4_t acc = vdupq_n_u32(0);
    const int blocks = n / 16;
    for (int block = 0; block < blocks; ++block) {
        // Backwards, the last block has the lowest address, so it goes first: for n = 48, i runs
        // 32, 16, 0.
        const int i = 16 * (Reverse ? blocks - 1 - block : block);  // stores in rising order
        uint8x16_t r, g, b;
        bayer_block(s, x0 + i, r, g, b, acc);
        if (lut[0]) r = lookup(t.channel_curve[CH_RED], r);
        if (lut[1]) g = lookup(t.channel_curve[CH_GREEN], g);
        if (lut[2]) b = lookup(t.channel_curve[CH_BLUE], b);
        if (j.blue_first)
            store_pixels<K, Reverse>(out, i, b, g, r);
        else
            store_pixels<K, Reverse>(out, i, r, g, b);
    }
    *sum += vaddvq_u32(acc);
    // The remaining n % 16 pixels are neither written nor added to the sum; the caller learns that
    // from the count.
    return 16 * blocks;
}

template <bool Reverse>
int bayer_grey(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const Row s = bayer_row(j, y, x0);
    const FastTables& f = j.t->fast;
    uint32x4_t acc = vdupq_n_u32(0);
    const int blocks = n / 16;
    for (int block = 0; block < blocks; ++block) {
        const int i = 16 * (Reverse ? blocks - 1 - block : block);
        uint8x16_t r, g, b;
        bayer_block(s, x0 + i, r, g, b, acc);
        // These tables already contain the tone curve, so the raw values go in directly. They hold
        // true bytes only while grey_bytes is set, which select checks.
        r = lookup(f.grey[CH_RED], r);
        g = lookup(f.grey[CH_GREEN], g);
        b = lookup(f.grey[CH_BLUE], b);
        // At most 765: 16 bits, narrowed with saturation to 255.
        const uint16x8_t lo = vaddw_u8(vaddl_u8(vget_low_u8(r), vget_low_u8(g)), vget_low_u8(b));
        const uint16x8_t hi = vaddw_high_u8(vaddl_high_u8(r, g), b);
        store_bytes<Reverse>(out, i, vcombine_u8(vqmovn_u16(lo), vqmovn_u16(hi)));
    }
    *sum += vaddvq_u32(acc);
    return 16 * blocks;
}

// RAW8toRGB888 (Grey = false) and the grey output of monochrome frames (Grey = true).
template <bool Grey, int K, bool Reverse>
int mono(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum) {
    const uint8_t* c = j.src + int64_t(y) * j.width;
    const uint8_t* curve = j.t->mono_curve;
    const bool lut = !j.t->fast.mono_identity;
    uint32x4_t acc = vdupq_n_u32(0);
    const int blocks = n / 16;
    for (int block = 0; block < blocks; ++block) {
        const int i = 16 * (Reverse ? blocks - 1 - block : block);
        const int x = x0 + i;
        const uint8x16_t C = vld1q_u8(c + x);
        acc = add_bytes(acc, C);
        uint8x16_t v = C;
        // Grey output takes the sample as it is; only the colour form smooths it with its four
        // neighbours.
        if (!Grey) {
            const uint8x16_t h = vhaddq_u8(vld1q_u8(c + x - 1), vld1q_u8(c + x + 1));
            const uint8x16_t vv = vhaddq_u8(vld1q_u8(c - j.width + x), vld1q_u8(c + j.width + x));
            v = vhaddq_u8(vhaddq_u8(h, vv), C);  // (h + 2C + v) >> 2, exactly
        }
        if (lut) v = lookup(curve, v);
        if (Grey)
            store_bytes<Reverse>(out, i, v);
        else
            store_pixels<K, Reverse>(out, i, v, v, v);
    }
    *sum += vaddvq_u32(acc);
    return 16 * blocks;
}

template <bool Reverse>
InteriorFn select(const Job& j) {
    const bool four = j.bytes_per_pixel == 4;
    switch (j.kind) {
        case OutKind::colour:
            // Nothing here applies a colour matrix, so such a job gets no kernel.
            if (j.matrix != MatrixKind::none) return nullptr;
            return four ? bayer_colour<4, Reverse> : bayer_colour<3, Reverse>;
        case OutKind::grey:
            // bayer_grey adds up byte tables, which cannot represent grey terms below 0 or above
            // 255.
            return j.t->fast.grey_bytes ? bayer_grey<Reverse> : nullptr;
        case OutKind::mono_colour:
            return four ? mono<false, 4, Reverse> : mono<false, 3, Reverse>;
        case OutKind::mono_grey:
            return mono<true, 1, Reverse>;
    }
    return nullptr;
}

}  // namespace

InteriorFn neon_interior(const Job& j, bool reverse) {
    return reverse ? select<true>(j) : select<false>(j);
}

#endif
