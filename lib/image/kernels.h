// Inside the converters: one conversion's settings and the row kernels that serve it.
#pragma once

#include <cstdint>

#include "image/tone.h"

enum class OutKind { colour, grey, mono_colour, mono_grey };
// How colour output combines the channels: curves only, the packed folded tables (exact
// while FastTables::packed_exact), or the colour tables added up in full.
enum class MatrixKind { none, packed, generic };

struct Job;

// Raw (not yet curved) colour of pixels x0 .. x0 + n - 1 of row y into r, g, b; adds the
// samples that count for frame_mean to *sum.
using RawFn = void (*)(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t* g, uint8_t* b,
                       uint64_t* sum);
// Final pixels from raw values: pixel i goes to out + i * step.
using EmitFn = void (*)(const Job& j, const uint8_t* r, const uint8_t* g, const uint8_t* b, int n,
                        uint8_t* out, int step);
// A fused SIMD kernel for interior pixels x0 .. x0 + n - 1 of row y (all interior): handles
// the whole blocks from x0 on (all of them when n is a multiple of Job::simd_block) and
// returns how many pixels it did.
using InteriorFn = int (*)(const Job& j, int y, int x0, int n, uint8_t* out, uint64_t* sum);

// The pixels of a 2 x 2 cell, as seen from one of them.
enum : uint8_t { BORDER_SELF, BORDER_ROW_PARTNER, BORDER_COLUMN_PARTNER, BORDER_DIAGONAL };

struct Job {
    const uint8_t* src;
    int width;
    int height;
    OutKind kind;
    int bytes_per_pixel;  // 1, 3 or 4
    bool blue_first;
    MatrixKind matrix;
    // Channel behind the filter at (x & 1, y & 1): pattern[y & 1][x & 1].
    uint8_t pattern[2][2];
    // Border rule: border_from[y & 1][x & 1][channel] is the pixel of the cell that gives the
    // border pixel (x, y) that channel (BORDER_SELF ... BORDER_DIAGONAL).
    uint8_t border_from[2][2][3];
    const IspTables* t;

    RawFn raw_interior;
    EmitFn emit;
    InteriorFn simd_forward;  // writes pixels at increasing addresses (may be null)
    InteriorFn simd_reverse;  // pixel x0 at out, x0 + i at out - i * bytes_per_pixel
    int simd_block;           // pixels of one step of the two; 0 when there are none
};

// The portable interior kernel of Bayer rows; the SIMD ones finish their rows with it.
void bayer_raw_interior(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t* g, uint8_t* b,
                        uint64_t* sum);

// Transposes a rows x cols block of bytes: dst[c * dst_stride + r] = src[r * src_stride + c].
using TransposeFn = void (*)(const uint8_t* src, int64_t src_stride, uint8_t* dst,
                             int64_t dst_stride, int rows, int cols);

// Packed 16-bit formats.
enum PackedFormat { PACKED_UYVY, PACKED_RGB565, PACKED_RGB555, PACKED_RGBX444, PACKED_RGB444X };

// Kernels of the instruction sets; the selectors return null for a job they do not serve.
#if defined(__x86_64__)
RawFn sse2_raw_interior(const Job& j);
void sse2_transpose(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride,
                    int rows, int cols);
void avx2_transpose(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride,
                    int rows, int cols);
// Copies n bytes with non-temporal stores (the partial cache lines at its ends with plain ones);
// the stores are ordered before later ones only by sse2_stream_fence.
void sse2_stream_copy(uint8_t* dst, const uint8_t* src, int64_t n);
void sse2_stream_fence();
InteriorFn avx2_interior(const Job& j, bool reverse);
InteriorFn avx512_interior(const Job& j, bool reverse);
// Converts from the start a multiple of its step and returns how many it did: pixels, or for
// UYVY groups of four bytes. `stream`: with non-temporal stores, for outputs larger than the
// last-level cache.
int64_t avx2_packed(int format, const uint8_t* src, uint8_t* dst, int64_t count, bool stream);
#elif defined(__aarch64__)
InteriorFn neon_interior(const Job& j, bool reverse);
#endif
