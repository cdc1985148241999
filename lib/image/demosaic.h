// The converters of raw frames to colour and grey images, with the frame statistics.
#pragma once

#include <cstdint>

#include "VexaCap.h"
#include "image/placement.h"
#include "image/tone.h"

// What a converter measured: the frame's mean level for automatic exposure and white
// balance (frame_mean).
struct FrameStats {
    int frame_mean = 0;
};

// Every converter reads `width` x `height` source bytes row by row and writes each output
// pixel once, at the position the placement gives (bytes a pixel: 3, or 4 with
// VEXACAP_FORMAT_FOUR_BYTES, whose fourth byte is never written; 1 for grey). Colour
// converters read VEXACAP_FORMAT_FOUR_BYTES and VEXACAP_FORMAT_BLUE_FIRST of `format`. A
// non-positive size writes nothing and measures 0. Frames of fewer than 3 rows or columns are all
// border.
//
// Border pixels copy the missing colours from their own 2 x 2 cell. Where the frame has an
// odd width or height the cell of the last column or row lacks its partner column or row;
// that partner is then the column (row) two before it, which carries the same filter colour,
// and in a frame one pixel wide (high) the pixel's own column (row). Nothing outside the
// frame is ever read.

// RGGBtoRGB888, BGGRtoRGB888, GRBGtoRGB888, GBRGtoRGB888 by colour mode 1 ... 4: bilinear
// demosaic, channel curves and, when `colour_tables` (colour_tables_in_use), the colour
// tables. frame_mean = (2 x sum of green samples / height) / width. Other modes write
// nothing.
FrameStats bayer_to_rgb(int colour_mode, const unsigned char* source, int width, int height,
                        unsigned char* destination, int format, const Placement& placement,
                        const IspTables& tables, bool colour_tables);

// RGGBtoGray8 ... GBRGtoGray8: the same demosaic and curves, then the middle row of the grey
// tables. One byte a pixel; the format word does not matter.
FrameStats bayer_to_grey(int colour_mode, const unsigned char* source, int width, int height,
                         unsigned char* destination, const Placement& placement,
                         const IspTables& tables);

// RAW8toRGB888: a mild smoothing of monochrome samples through mono_curve, written to all
// three colour bytes. frame_mean = (sum / height) / width.
FrameStats mono_to_rgb(const unsigned char* source, int width, int height,
                       unsigned char* destination, int format, const Placement& placement,
                       const IspTables& tables);

// Grey output of monochrome frames: destination[position of s] = mono_curve[source s],
// frame_mean = (sum / height) / width.
FrameStats mono_to_grey(const unsigned char* source, int width, int height,
                        unsigned char* destination, const Placement& placement,
                        const IspTables& tables);

// ---- One conversion in bands ----

// The four converters above as one description, so that a frame can be converted in bands on
// several threads at once.
enum class Converter { bayer_colour, bayer_grey, mono_colour, mono_grey };
struct Conversion {
    Converter converter = Converter::bayer_colour;
    int colour_mode = 0;  // Bayer converters: 1 ... 4
    const unsigned char* source = nullptr;
    int width = 0, height = 0;
    unsigned char* destination = nullptr;
    int format = 0;  // colour converters
    const Placement* placement = nullptr;
    const IspTables* tables = nullptr;
    bool colour_tables = false;  // bayer_colour: colour_tables_in_use
};

// Converts source rows [row_begin, row_end) (limited to the frame), writing exactly the output
// pixels of those rows, and returns the sum of their samples that frame_mean counts. Bands that
// cover the frame once write the image of the whole conversion, in any order and concurrently
// (they read the source, which no band writes, and write disjoint pixels); their sums add up to
// the frame's. A band that does not begin at row 0 must begin at an odd row: the quarter turn
// converts tiles that begin at odd rows, so that the Bayer phase of a tile is that of the frame.
uint64_t convert_rows(const Conversion& conversion, int row_begin, int row_end);
// The same in bands for several threads: band `band` of `bands` (0 <= band < bands) of about
// equal size, whose boundaries fall on odd rows or columns. A quarter turn is cut across its
// source columns, which are its output rows, so that every band writes whole output rows and no
// two bands share a cache line but at their two boundaries; any other conversion is cut across its
// source rows. The bands of one conversion are all its pixels once, with the promise of
// convert_rows' bands.
uint64_t convert_band(const Conversion& conversion, int band, int bands);
// The rows (or, for a quarter turn, the columns) that convert_band cuts into bands.
int band_extent(const Conversion& conversion);
// First row or column of band `band` of `bands` over `extent`: about equal sizes, every
// boundary odd (a boundary past the end leaves that band empty).
int band_start(int extent, int band, int bands);
// frame_mean of the whole frame from the sum of all its rows: the converter's integer divisions.
int frame_mean_of(const Conversion& conversion, uint64_t sum);

// Instruction sets of the fast paths, chosen once from the CPU: SSE2, AVX2 or AVX-512 (F, BW,
// VL and VBMI together) on x86-64, NEON on aarch64, the portable kernels elsewhere. The x86-64
// levels rise with their values; NEON's value lies among them but is never one of them.
enum class IspSimd { scalar = 0, sse2 = 1, avx2 = 2, neon = 3, avx512 = 4 };
IspSimd isp_simd_level();
// For tests and benchmarks: on x86-64 use at most `level` (never more than the CPU has); on
// aarch64 NEON or the portable kernels; a level of another architecture means the portable
// kernels. Returns the level now in use. Not to be called while a converter runs.
IspSimd limit_isp_simd_level(IspSimd level);

// Quarter-turned outputs of more bytes than this (the whole frame's, whatever band of it a call
// converts) are written with non-temporal stores: the turn writes short runs of many output rows
// at once, and with plain stores each of their lines is first read from memory, then written
// back in no useful order. By default the last-level cache (last_level_cache_bytes). Outputs of
// 4-byte pixels (whose spare byte is kept) and outputs placed by a table are never streamed, nor
// are unturned rows: there the copy through the first-level cache cost more than the reads it
// saved (bench/README.md).
int64_t streamed_output_threshold();
// For tests and benchmarks: sets the threshold (0 streams every quarter turn; a negative value
// means the default again) and returns the one now in use. Not to be called while a converter
// runs.
int64_t limit_streamed_output(int64_t bytes);
