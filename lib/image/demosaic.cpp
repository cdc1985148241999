// Converters of raw frames: border rules, the portable row kernels, output placement.
#include "image/demosaic.h"

#include <atomic>
#include <cstring>

#include "image/kernels.h"
#include "image/packed.h"

namespace {

// ---- Instruction set -------------------------------------------------------------------

IspSimd detect_simd() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) return IspSimd::sse2;
#if defined(VEXACAP_EMULATED_AVX512)
    return IspSimd::avx512;  // a test build: its AVX-512 kernels run in portable code on AVX2
#else
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return avx512 ? IspSimd::avx512 : IspSimd::avx2;
#endif
#elif defined(__aarch64__)
    return IspSimd::neon;
#else
    return IspSimd::scalar;
#endif
}

std::atomic<int>& simd_level() {
    static std::atomic<int> level{static_cast<int>(detect_simd())};
    return level;
}

// Outputs of more bytes than this are streamed; negative: the last-level cache.
std::atomic<int64_t>& stream_threshold() {
    static std::atomic<int64_t> bytes{-1};
    return bytes;
}

// ---- Bayer arrangements ----------------------------------------------------------------

struct BayerRow {
    int colour_mode;
    uint8_t pattern[2][2];  // channel at [y & 1][x & 1]
    bool green_from_other_row;
};

// By colour mode. The border rule's green for red and blue pixels: RGGB takes it from the
// cell's other row (S, N); BGGR, GRBG and GBRG from the cell's other column (E, W).
const BayerRow BAYER_ROWS[] = {
    {1, {{CH_RED, CH_GREEN}, {CH_GREEN, CH_BLUE}}, true},
    {2, {{CH_BLUE, CH_GREEN}, {CH_GREEN, CH_RED}}, false},
    {3, {{CH_GREEN, CH_RED}, {CH_BLUE, CH_GREEN}}, false},
    {4, {{CH_GREEN, CH_BLUE}, {CH_RED, CH_GREEN}}, false},
};

const BayerRow* find_bayer(int colour_mode) {
    for (const BayerRow& row : BAYER_ROWS)
        if (row.colour_mode == colour_mode) return &row;
    return nullptr;
}

// ---- Portable kernels ------------------------------------------------------------------

// The other column (row) of a pixel's 2 x 2 cell; see demosaic.h for incomplete cells.
inline int cell_partner(int i, int size) {
    int p = i ^ 1;
    if (p >= size) p = i - 1;
    return p < 0 ? i : p;
}

// Border pixel of a Bayer frame: the missing colours from the pixel's own cell, each read from
// the cell position that Job::border_from names for the pixel's parities.
inline void bayer_border_pixel(const Job& j, int x, int y, uint8_t* rgb, uint64_t* sum) {
    const int w = j.width;
    const uint8_t* row = j.src + int64_t(y) * w;
    const uint8_t* other = j.src + int64_t(cell_partner(y, j.height)) * w;
    const int px = cell_partner(x, w);
    const uint8_t cell[4] = {row[x], row[px], other[x], other[px]};
    const uint8_t* from = j.border_from[y & 1][x & 1];
    rgb[CH_RED] = cell[from[CH_RED]];
    rgb[CH_GREEN] = cell[from[CH_GREEN]];
    rgb[CH_BLUE] = cell[from[CH_BLUE]];
    if (j.pattern[y & 1][x & 1] == CH_GREEN) *sum += cell[0];
}

// Job::border_from of a Bayer arrangement: for a green pixel, red and blue from the cell's red
// and blue pixels; for a red or blue pixel, the opposite colour from the diagonal pixel and
// green from the cell's other row (green_from_other_row) or its other column.
void set_border_sources(Job& j, bool green_from_other_row) {
    for (int py = 0; py < 2; ++py)
        for (int px = 0; px < 2; ++px) {
            uint8_t* from = j.border_from[py][px];
            const int own = j.pattern[py][px];
            from[own] = BORDER_SELF;
            if (own == CH_GREEN) {
                from[j.pattern[py][px ^ 1]] = BORDER_ROW_PARTNER;
                from[j.pattern[py ^ 1][px]] = BORDER_COLUMN_PARTNER;
            } else {
                from[CH_RED + CH_BLUE - own] = BORDER_DIAGONAL;
                from[CH_GREEN] = green_from_other_row ? BORDER_COLUMN_PARTNER : BORDER_ROW_PARTNER;
            }
        }
}

}  // namespace

// Interior pixels of a Bayer row, in pairs so that no pixel asks for its colour.
void bayer_raw_interior(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t* g, uint8_t* b,
                        uint64_t* sum) {
    const int w = j.width;
    const uint8_t* c = j.src + int64_t(y) * w;
    const uint8_t* a = c - w;
    const uint8_t* d = c + w;
    const int green_parity = j.pattern[y & 1][0] == CH_GREEN ? 0 : 1;
    const int row_colour = j.pattern[y & 1][green_parity ^ 1];
    uint8_t* own = row_colour == CH_RED ? r : b;  // the colour this row carries
    uint8_t* opp = row_colour == CH_RED ? b : r;
    uint64_t greens = 0;
    auto green = [&](int i) {
        const int x = x0 + i;
        own[i] = (c[x - 1] + c[x + 1]) >> 1;
        g[i] = c[x];
        opp[i] = (a[x] + d[x]) >> 1;
        greens += c[x];
    };
    auto colour = [&](int i) {
        const int x = x0 + i;
        own[i] = c[x];
        g[i] = (a[x] + d[x] + c[x - 1] + c[x + 1]) >> 2;
        opp[i] = (a[x - 1] + a[x + 1] + d[x - 1] + d[x + 1]) >> 2;
    };
    int i = 0;
    if (n > 0 && ((x0 & 1) != green_parity)) colour(i++);
    for (; i + 2 <= n; i += 2) {
        green(i);
        colour(i + 1);
    }
    if (i < n) green(i);
    *sum += greens;
}

namespace {

// RAW8toRGB888's smoothing of interior pixels; the value goes to r.
void mono_raw_interior(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t*, uint8_t*,
                       uint64_t* sum) {
    const int w = j.width;
    const uint8_t* c = j.src + int64_t(y) * w;
    const uint8_t* a = c - w;
    const uint8_t* d = c + w;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        r[i] = static_cast<uint8_t>(
            (((c[x - 1] + c[x + 1]) >> 1) + 2 * c[x] + ((a[x] + d[x]) >> 1)) >> 2);
        total += c[x];
    }
    *sum += total;
}

// Grey output of monochrome frames reads only the pixel itself.
void mono_raw_pointwise(const Job& j, int y, int x0, int n, uint8_t* r, uint8_t*, uint8_t*,
                        uint64_t* sum) {
    const uint8_t* c = j.src + int64_t(y) * j.width + x0;
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) {
        r[i] = c[i];
        total += c[i];
    }
    *sum += total;
}

// A colour sum of three table entries, taken as a signed 16-bit number, clamped to a byte.
inline uint8_t clamp_sum16(uint32_t s) {
    const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(s));
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Field k of a packed matrix word, less the bias of three entries, clamped to a byte.
inline uint8_t packed_field(uint64_t w, int k) {
    const int v = static_cast<int>((w >> (16 * k)) & 0xFFFF) - 3 * MATRIX_BIAS;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <bool BlueFirst, MatrixKind Matrix>
void emit_colour(const Job& j, const uint8_t* r, const uint8_t* g, const uint8_t* b, int n,
                 uint8_t* out, int step) {
    const IspTables& t = *j.t;
    const uint8_t* cr = t.channel_curve[CH_RED];
    const uint8_t* cg = t.channel_curve[CH_GREEN];
    const uint8_t* cb = t.channel_curve[CH_BLUE];
    for (int i = 0; i < n; ++i, out += step) {
        uint8_t red, green, blue;
        if (Matrix == MatrixKind::none) {
            red = cr[r[i]];
            green = cg[g[i]];
            blue = cb[b[i]];
        } else if (Matrix == MatrixKind::packed) {
            const uint64_t w = t.fast.packed[CH_RED][r[i]] + t.fast.packed[CH_GREEN][g[i]] +
                               t.fast.packed[CH_BLUE][b[i]];
            red = packed_field(w, 0);
            green = packed_field(w, 1);
            blue = packed_field(w, 2);
        } else {
            const int R = cr[r[i]], G = cg[g[i]], B = cb[b[i]];
            const auto& T = t.colour_tables;
            red = clamp_sum16(uint32_t(T[0][R]) + uint32_t(T[1][G]) + uint32_t(T[2][B]));
            green = clamp_sum16(uint32_t(T[3][R]) + uint32_t(T[4][G]) + uint32_t(T[5][B]));
            blue = clamp_sum16(uint32_t(T[6][R]) + uint32_t(T[7][G]) + uint32_t(T[8][B]));
        }
        out[0] = BlueFirst ? blue : red;
        out[1] = green;
        out[2] = BlueFirst ? red : blue;
    }
}

void emit_grey(const Job& j, const uint8_t* r, const uint8_t* g, const uint8_t* b, int n,
               uint8_t* out, int step) {
    const IspTables& t = *j.t;
    const auto& G = t.grey_tables;
    for (int i = 0; i < n; ++i, out += step) {
        const int R = t.channel_curve[CH_RED][r[i]];
        const int Gv = t.channel_curve[CH_GREEN][g[i]];
        const int B = t.channel_curve[CH_BLUE][b[i]];
        *out = clamp_sum16(uint32_t(G[3][R]) + uint32_t(G[4][Gv]) + uint32_t(G[5][B]));
    }
}

void emit_mono_colour(const Job& j, const uint8_t* v, const uint8_t*, const uint8_t*, int n,
                      uint8_t* out, int step) {
    const uint8_t* curve = j.t->mono_curve;
    for (int i = 0; i < n; ++i, out += step) out[0] = out[1] = out[2] = curve[v[i]];
}

void emit_mono_grey(const Job& j, const uint8_t* v, const uint8_t*, const uint8_t*, int n,
                    uint8_t* out, int step) {
    const uint8_t* curve = j.t->mono_curve;
    for (int i = 0; i < n; ++i, out += step) *out = curve[v[i]];
}

EmitFn select_emit(const Job& j) {
    switch (j.kind) {
        case OutKind::grey:
            return emit_grey;
        case OutKind::mono_colour:
            return emit_mono_colour;
        case OutKind::mono_grey:
            return emit_mono_grey;
        case OutKind::colour:
            break;
    }
    switch (j.matrix) {
        case MatrixKind::none:
            return j.blue_first ? emit_colour<true, MatrixKind::none>
                                : emit_colour<false, MatrixKind::none>;
        case MatrixKind::packed:
            return j.blue_first ? emit_colour<true, MatrixKind::packed>
                                : emit_colour<false, MatrixKind::packed>;
        case MatrixKind::generic:
            break;
    }
    return j.blue_first ? emit_colour<true, MatrixKind::generic>
                        : emit_colour<false, MatrixKind::generic>;
}

// ---- Rows and placement ----------------------------------------------------------------

constexpr int CHUNK = 128;  // pixels of one portable step, and of one piece of a row placed by map

// The raw colour of border pixel (x, y) into rgb (a monochrome pixel's value into its red);
// adds the samples that count for frame_mean to *sum.
inline void border_colour(const Job& j, int x, int y, uint8_t* rgb, uint64_t* sum) {
    if (j.kind == OutKind::colour || j.kind == OutKind::grey) {
        bayer_border_pixel(j, x, y, rgb, sum);
        return;
    }
    rgb[CH_RED] = j.src[int64_t(y) * j.width + x];  // border pixels take v = C
    *sum += rgb[CH_RED];
}

// Border pixels (x0, y0) and the n - 1 after it along row y0, or down column x0 when `down`
// (n <= CHUNK); pixel i at out + i * step.
uint64_t render_border(const Job& j, int x0, int y0, bool down, int n, uint8_t* out, int step) {
    uint8_t r[CHUNK], g[CHUNK], b[CHUNK];
    uint64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t rgb[3] = {};  // a monochrome pixel sets red alone
        border_colour(j, down ? x0 : x0 + i, down ? y0 + i : y0, rgb, &sum);
        r[i] = rgb[CH_RED];
        g[i] = rgb[CH_GREEN];
        b[i] = rgb[CH_BLUE];
    }
    j.emit(j, r, g, b, n, out, step);
    return sum;
}

// Border pixel (x, y) alone, at out: the first and last pixel of an interior row.
inline uint64_t render_border_pixel(const Job& j, int x, int y, uint8_t* out, int step) {
    uint8_t rgb[3] = {};
    uint64_t sum = 0;
    border_colour(j, x, y, rgb, &sum);
    j.emit(j, rgb + CH_RED, rgb + CH_GREEN, rgb + CH_BLUE, 1, out, step);
    return sum;
}

// Interior pixels x0 .. x0 + n - 1 of row y with the portable kernels.
uint64_t render_interior(const Job& j, int y, int x0, int n, uint8_t* out, int step) {
    uint8_t r[CHUNK], g[CHUNK], b[CHUNK];
    uint64_t sum = 0;
    for (int i = 0; i < n; i += CHUNK) {
        const int m = n - i < CHUNK ? n - i : CHUNK;
        j.raw_interior(j, y, x0 + i, m, r, g, b, &sum);
        j.emit(j, r, g, b, m, out + int64_t(i) * step, step);
    }
    return sum;
}

// The samples of interior pixels x0 .. x0 + n - 1 of row y that frame_mean counts: the greens of
// a Bayer row, every sample of a monochrome one.
uint64_t counted_sum(const Job& j, int y, int x0, int n) {
    const uint8_t* c = j.src + int64_t(y) * j.width;
    int x = x0, step = 1;
    if (j.kind == OutKind::colour || j.kind == OutKind::grey) {
        const int green_parity = j.pattern[y & 1][0] == CH_GREEN ? 0 : 1;
        if ((x & 1) != green_parity) ++x;
        step = 2;
    }
    uint64_t sum = 0;
    for (; x < x0 + n; x += step) sum += c[x];
    return sum;
}

// The last `rest` pixels of interior part [a, b) after whole SIMD blocks, as one more block
// that ends at b (forward) or begins at a (backwards): the pixels it shares with the blocks
// are written again with the values they hold, and only the rest's samples are counted. The
// portable kernels when the part is shorter than a block (or the rest not).
uint64_t render_rest(const Job& j, int y, int a, int b, int rest, uint8_t* out_a, int step) {
    const int block = j.simd_block;
    uint64_t again = 0;
    if (block == 0 || b - a < block || rest >= block)
        return render_interior(j, y, step > 0 ? b - rest : a, rest,
                               step > 0 ? out_a + int64_t(b - rest - a) * step : out_a, step);
    if (step > 0) {
        j.simd_forward(j, y, b - block, block, out_a + int64_t(b - block - a) * step, &again);
        return counted_sum(j, y, b - rest, rest);
    }
    j.simd_reverse(j, y, a, block, out_a, &again);
    return counted_sum(j, y, a, rest);
}

// Pixels x0 .. x0 + n - 1 of row y, pixel x0 + i written at out + i * step. Returns the sum
// of the samples that frame_mean counts. The pieces (border pixels, whole SIMD blocks, the
// rest) are done in the order of rising output addresses, backwards along the row when the
// step is negative, so that the output streams forward through memory.
uint64_t render_segment(const Job& j, int y, int x0, int n, uint8_t* out, int step) {
    const int w = j.width, end = x0 + n;
    auto at = [&](int x) { return out + int64_t(x - x0) * step; };
    uint64_t sum = 0;
    if (n <= 0) return 0;
    if (y == 0 || y == j.height - 1 || w < 3 || j.height < 3) {
        for (int x = x0; x < end; x += CHUNK)
            sum += render_border(j, x, y, false, end - x < CHUNK ? end - x : CHUNK, at(x), step);
        return sum;
    }
    const bool left = x0 == 0, right = end == w;
    const int a = left ? 1 : x0, b = right ? w - 1 : end;  // interior part [a, b)
    const int block = j.simd_block;
    const int blocks = b > a && block > 0 ? (b - a) / block : 0;
    if (step > 0) {
        if (left) sum += render_border_pixel(j, 0, y, at(0), step);
        const int done = blocks ? j.simd_forward(j, y, a, blocks * block, at(a), &sum) : 0;
        if (b > a + done) sum += render_rest(j, y, a, b, b - a - done, at(a), step);
        if (right) sum += render_border_pixel(j, w - 1, y, at(w - 1), step);
    } else {
        // Whole blocks at the end of the interior part, the rest before them.
        const int c = b - blocks * block;
        if (right) sum += render_border_pixel(j, w - 1, y, at(w - 1), step);
        if (blocks) j.simd_reverse(j, y, c, blocks * block, at(c), &sum);
        if (c > a) sum += render_rest(j, y, a, b, c - a, at(a), step);
        if (left) sum += render_border_pixel(j, 0, y, at(0), step);
    }
    return sum;
}

// Bytes of one output pixel that are written (the fourth byte of 4-byte pixels is not).
inline int written_bytes(const Job& j) {
    return j.bytes_per_pixel == 1 ? 1 : 3;
}

inline void copy_pixel(uint8_t* to, const uint8_t* from, int bytes) {
    to[0] = from[0];
    if (bytes == 3) {
        to[1] = from[1];
        to[2] = from[2];
    }
}

// ---- Output past the caches: rendered in the first-level cache, then streamed ----

// n bytes to dst with non-temporal stores: the destination is not read for ownership first.
inline void stream_copy(uint8_t* dst, const uint8_t* src, int64_t n) {
#if defined(__x86_64__)
    sse2_stream_copy(dst, src, n);
#else
    std::memcpy(dst, src, size_t(n));
#endif
}

// Orders the streamed stores before the stores that follow (the end of a pass, a band's).
inline void stream_fence() {
#if defined(__x86_64__)
    sse2_stream_fence();
#endif
}

// The source pixels one call converts: rows [row_begin, row_end) of columns [column_begin,
// column_end). Only the quarter turn is cut across columns; the other placements take whole rows.
struct Region {
    int row_begin, row_end, column_begin, column_end;
};

// Whole rows straight into the output: identity and the plain mirrors.
uint64_t place_rows(const Job& j, uint8_t* dst, Orientation o, const Region& r) {
    const int w = j.width, h = j.height, k = j.bytes_per_pixel;
    const int row_begin = r.row_begin, row_end = r.row_end;
    uint64_t sum = 0;
    // Output rows in rising order (source rows from the bottom when mirrored vertically), as
    // the row kernels write each row: the output streams forward through memory.
    const int first_out = o.mirror_y ? h - row_end : row_begin;
    const int end_out = o.mirror_y ? h - row_begin : row_end;
    for (int out_row = first_out; out_row < end_out; ++out_row) {
        const int y = o.mirror_y ? h - 1 - out_row : out_row;
        // The source row that the next output row needs first: the hardware prefetcher
        // misses it when rows are taken backwards or read from their end.
        const int next = o.mirror_y ? y - 2 : y + 2;
        if (next >= 0 && next < h)
            for (int x = 0; x < w; x += 64) __builtin_prefetch(j.src + int64_t(next) * w + x);
        uint8_t* row = dst + int64_t(out_row) * w * k;
        sum += o.mirror_x ? render_segment(j, y, 0, w, row + int64_t(w - 1) * k, -k)
                          : render_segment(j, y, 0, w, row, k);
    }
    return sum;
}

// Column start of tile chunk c: the first chunk takes the border column as well, so that
// the interior chunks begin at odd columns and fill whole SIMD blocks.
template <int Width>
inline int chunk_start(int c) {
    return c == 0 ? 0 : c * Width + 1;
}

void portable_transpose(const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride,
                        int rows, int cols) {
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) dst[c * dst_stride + r] = src[r * src_stride + c];
}

// Writes pixels x0 .. x0 + n - 1 of row y one at a time where the orientation puts them.
uint64_t scatter_segment(const Job& j, int y, int x0, int n, uint8_t* dst, Orientation o) {
    uint8_t buffer[(CHUNK + 1) * 4];
    const int k = j.bytes_per_pixel, bytes = written_bytes(j);
    uint64_t sum = 0;
    for (int x = x0; x < x0 + n; x += CHUNK) {
        const int m = x0 + n - x < CHUNK ? x0 + n - x : CHUNK;
        sum += render_segment(j, y, x, m, buffer, k);
        for (int i = 0; i < m; ++i)
            copy_pixel(dst + output_index(o, x + i, y, j.width, j.height) * k, buffer + i * k,
                       bytes);
    }
    return sum;
}

// The quarter turn. A source column becomes an output row, so the interior is converted in
// tiles of the source transposed (one byte a pixel, in the first-level cache): a row of the
// transposed tile is a run of adjacent pixels of one output row, written with the same row
// kernels as the unturned image. The bilinear rule is the same on the transposed mosaic with
// the transposed Bayer cell; the border pixels, whose rule is not, are converted in place.
// Source columns and rows of a tile (about 33 KiB transposed), by where the output goes. Into the
// caches, longer runs pay for fewer kernel calls; past them (streamed), a tile of fewer source
// rows keeps fewer pages and memory rows in use at once. Runs are whole SIMD blocks.
struct TileShape {
    int columns, rows;
};
constexpr TileShape CACHED_TILE = {30, 1024}, STREAMED_TILE = {128, 256};
constexpr int TILE_COLUMNS_MAX = 128;

// Bytes from one transposed tile row to the next: its ny + 2 bytes rounded up to 32, so that the
// transpose's 16-byte stores split no cache line. The kernels read no byte past ny + 1.
constexpr int tile_stride(int ny) {
    return (ny + 2 + 31) / 32 * 32;
}
constexpr int TILE_AREA = (STREAMED_TILE.columns + 2) * tile_stride(STREAMED_TILE.rows);

uint64_t place_turned(const Job& j, uint8_t* dst, Orientation o, const Region& r, bool stream) {
    const int w = j.width, h = j.height, k = j.bytes_per_pixel, bytes = written_bytes(j);
    const int row_begin = r.row_begin, row_end = r.row_end;
    const bool top = row_begin == 0, bottom = h > 1 && row_end == h;  // the band has row 0, h - 1
    if (w < 3 || h < 3) {                                             // all border
        uint64_t sum = 0;
        for (int y = row_begin; y < row_end; ++y)
            sum += scatter_segment(j, y, r.column_begin, r.column_end - r.column_begin, dst, o);
        return sum;
    }
    // The first and last columns, the first and last output rows: runs down the column.
    const int along = o.mirror_y ? k : -k;
    uint64_t sum = 0;
    for (const int x : {0, w - 1}) {
        if (x < r.column_begin || x >= r.column_end) continue;
        for (int y = row_begin; y < row_end; y += CHUNK)
            sum += render_border(j, x, y, true, row_end - y < CHUNK ? row_end - y : CHUNK,
                                 dst + output_index(o, x, y, w, h) * k, along);
    }
    // The interior rows and columns of the region; the tiles begin at its first ones, which
    // must be odd.
    const int first = row_begin > 1 ? row_begin : 1, last = row_end < h - 1 ? row_end : h - 1;
    const int left = r.column_begin > 1 ? r.column_begin : 1;
    const int right = r.column_end < w - 1 ? r.column_end : w - 1;
    if (left >= right) return sum;
    if (first >= last) {  // no tiles to write rows 0 and h - 1 beside
        if (top) sum += scatter_segment(j, 0, left, right - left, dst, o);
        if (bottom) sum += scatter_segment(j, h - 1, left, right - left, dst, o);
        return sum;
    }

    const int tile_columns = stream ? STREAMED_TILE.columns : CACHED_TILE.columns;
    const int tile_rows = stream ? STREAMED_TILE.rows : CACHED_TILE.rows;
    alignas(64) uint8_t tile[TILE_AREA];
    alignas(64) uint8_t run[STREAMED_TILE.rows * 3];  // one streamed run of an output row
    // Pixels of rows 0 and h - 1 of a strip of columns, written beside the runs next to them
    // (scattered one to an output row, they would each miss the cache on their own).
    uint8_t first_row[TILE_COLUMNS_MAX * 4], last_row[TILE_COLUMNS_MAX * 4];
    static_assert(TILE_COLUMNS_MAX <= CHUNK, "a strip's border pixels are rendered in one piece");
    static_assert((CACHED_TILE.columns + 2) * tile_stride(CACHED_TILE.rows) <= TILE_AREA,
                  "both tiles fit the buffer");
    TransposeFn transpose = portable_transpose;
#if defined(__x86_64__)
    if (isp_simd_level() >= IspSimd::sse2) transpose = sse2_transpose;
    if (isp_simd_level() >= IspSimd::avx2) transpose = avx2_transpose;
#endif
    Job t = j;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) t.pattern[a][b] = j.pattern[b][a];
    t.src = tile;
    // Tiles start at odd source columns and rows, so that the parities of tile row and column
    // equal those of source column and row.
    for (int xa = left; xa < right; xa += tile_columns) {
        const int nx = (right - xa < tile_columns ? right - xa : tile_columns);
        if (top) sum += render_border(j, xa, 0, false, nx, first_row, k);
        if (bottom) sum += render_border(j, xa, h - 1, false, nx, last_row, k);
        for (int ya = first; ya < last; ya += tile_rows) {
            const int ny = (last - ya < tile_rows ? last - ya : tile_rows);
            t.width = tile_stride(ny);  // tile row u: source column xa - 1 + u, rows ya - 1 ...
            t.height = nx + 2;
            transpose(j.src + int64_t(ya - 1) * w + (xa - 1), w, tile, t.width, ny + 2, nx + 2);
            // The next tile's source: short pieces of many rows, which the hardware does not
            // fetch ahead by itself; spread over the runs of this tile. Only for frames past
            // the caches: from the last-level cache, the prefetches cost more than they saved
            // (1080p turned 4 % slower with them).
            const int next_ya = ya + tile_rows < last ? ya + tile_rows : first;
            const int next_xa = ya + tile_rows < last ? xa : xa + tile_columns;
            int rows_ahead = 0, pieces = 0;
            if (stream && next_xa < right) {
                rows_ahead = h - next_ya < tile_rows + 1 ? h - next_ya : tile_rows + 1;
                const int cols_ahead =
                    w - (next_xa - 1) < tile_columns + 2 ? w - (next_xa - 1) : tile_columns + 2;
                pieces = (cols_ahead + 63) / 64;
            }
            const uint8_t* ahead =
                pieces ? j.src + int64_t(next_ya - 1) * w + (next_xa - 1) : j.src;
            const int rows_per_run = (rows_ahead + 1 + nx - 1) / nx;
            const bool first_tile = top && ya == first, last_tile = bottom && ya + ny == last;
            for (int u = 1; u <= nx; ++u) {
                const int x = xa - 1 + u;
                uint8_t* out = dst + output_index(o, x, ya, w, h) * k;
                for (int v = (u - 1) * rows_per_run; v < u * rows_per_run && v <= rows_ahead; ++v)
                    for (int c = 0; c < pieces; ++c)
                        __builtin_prefetch(ahead + int64_t(v) * w + 64 * c);
                if (stream) {
                    sum +=
                        render_segment(t, u, 1, ny, o.mirror_y ? run : run + (ny - 1) * k, along);
                    stream_copy(o.mirror_y ? out : out - (ny - 1) * k, run, int64_t(ny) * k);
                } else {
                    sum += render_segment(t, u, 1, ny, out, along);
                }
                if (first_tile) copy_pixel(out - along, first_row + (u - 1) * k, bytes);
                if (last_tile) copy_pixel(out + ny * along, last_row + (u - 1) * k, bytes);
            }
        }
    }
    return sum;
}

// Any table of output positions: each pixel where the table says; entries outside the frame
// are skipped.
uint64_t place_by_map(const Job& j, uint8_t* dst, const int32_t* map, const Region& r) {
    const int w = j.width, h = j.height, k = j.bytes_per_pixel, bytes = written_bytes(j);
    const int row_begin = r.row_begin, row_end = r.row_end;
    const int64_t count = int64_t(w) * h;
    uint8_t buffer[(CHUNK + 1) * 4];
    uint64_t sum = 0;
    for (int y = row_begin; y < row_end; ++y) {
        for (int c = 0; chunk_start<CHUNK>(c) < w; ++c) {
            const int x0 = chunk_start<CHUNK>(c);
            const int cols = (chunk_start<CHUNK>(c + 1) < w ? chunk_start<CHUNK>(c + 1) : w) - x0;
            sum += render_segment(j, y, x0, cols, buffer, k);
            const int32_t* m = map + int64_t(y) * w + x0;
            for (int i = 0; i < cols; ++i)
                if (m[i] >= 0 && m[i] < count)
                    copy_pixel(dst + int64_t(m[i]) * k, buffer + i * k, bytes);
        }
    }
    return sum;
}

uint64_t run(Job& j, uint8_t* dst, const Placement& p, const Region& r, bool stream) {
    const IspSimd level = isp_simd_level();
    const bool bayer = j.kind == OutKind::colour || j.kind == OutKind::grey;
    j.emit = select_emit(j);
    j.raw_interior = bayer
                         ? bayer_raw_interior
                         : (j.kind == OutKind::mono_grey ? mono_raw_pointwise : mono_raw_interior);
    j.simd_forward = j.simd_reverse = nullptr;
    j.simd_block = 0;
#if defined(__x86_64__)
    if (bayer && level >= IspSimd::sse2) j.raw_interior = sse2_raw_interior(j);
    if (level == IspSimd::avx512) {
        j.simd_forward = avx512_interior(j, false);
        j.simd_reverse = avx512_interior(j, true);
        j.simd_block = 32;
    }
    // AVX2, and the jobs the AVX-512 kernels do not serve.
    if ((level == IspSimd::avx2 || level == IspSimd::avx512) && !j.simd_forward) {
        j.simd_forward = avx2_interior(j, false);
        j.simd_reverse = avx2_interior(j, true);
        j.simd_block = 32;
    }
#elif defined(__aarch64__)
    if (level == IspSimd::neon) {
        j.simd_forward = neon_interior(j, false);
        j.simd_reverse = neon_interior(j, true);
        j.simd_block = 16;
    }
#else
    (void)level;
#endif
    if (!j.simd_forward || !j.simd_reverse) j.simd_block = 0;
    if (p.pixel_map) return place_by_map(j, dst, p.pixel_map, r);
    if (p.orientation.quarter_turn) return place_turned(j, dst, p.orientation, r, stream);
    return place_rows(j, dst, p.orientation, r);
}

Job make_job(OutKind kind, const unsigned char* source, int width, int height, const IspTables& t) {
    Job j{};
    j.src = source;
    j.width = width;
    j.height = height;
    j.kind = kind;
    j.t = &t;
    j.bytes_per_pixel = 1;
    j.matrix = MatrixKind::none;
    return j;
}

void set_colour_format(Job& j, int format) {
    j.bytes_per_pixel = (format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
    j.blue_first = (format & VEXACAP_FORMAT_BLUE_FIRST) != 0;
}

bool set_bayer(Job& j, int colour_mode) {
    const BayerRow* row = find_bayer(colour_mode);
    if (!row) return false;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) j.pattern[y][x] = row->pattern[y][x];
    set_border_sources(j, row->green_from_other_row);
    return true;
}

inline bool has_pixels(int width, int height) {
    return width > 0 && height > 0;
}

// (2 x sum / height) / width, or (sum / height) / width: integer divisions in this order.
inline int mean_of(uint64_t sum, int width, int height) {
    return static_cast<int>(sum / uint64_t(height) / uint64_t(width));
}

}  // namespace

IspSimd isp_simd_level() {
    return static_cast<IspSimd>(simd_level().load(std::memory_order_relaxed));
}

IspSimd limit_isp_simd_level(IspSimd level) {
    const IspSimd best = detect_simd();
    IspSimd use = IspSimd::scalar;
#if defined(__x86_64__)
    if (level != IspSimd::neon)
        use = static_cast<int>(level) < static_cast<int>(best) ? level : best;
#else
    if (level == best) use = best;
#endif
    simd_level().store(static_cast<int>(use), std::memory_order_relaxed);
    return use;
}

int64_t streamed_output_threshold() {
    const int64_t bytes = stream_threshold().load(std::memory_order_relaxed);
    return bytes < 0 ? last_level_cache_bytes() : bytes;
}

int64_t limit_streamed_output(int64_t bytes) {
    stream_threshold().store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
    return streamed_output_threshold();
}

namespace {

// The pixels of `r` (limited to the frame), as convert_rows and convert_band promise.
uint64_t convert_region(const Conversion& c, Region r) {
    if (!has_pixels(c.width, c.height) || !c.placement || !c.tables) return 0;
    if (r.row_begin < 0) r.row_begin = 0;
    if (r.row_end > c.height) r.row_end = c.height;
    if (r.column_begin < 0) r.column_begin = 0;
    if (r.column_end > c.width) r.column_end = c.width;
    if (r.row_begin >= r.row_end || r.column_begin >= r.column_end) return 0;
    const bool bayer =
        c.converter == Converter::bayer_colour || c.converter == Converter::bayer_grey;
    static constexpr OutKind KINDS[] = {OutKind::colour, OutKind::grey, OutKind::mono_colour,
                                        OutKind::mono_grey};
    Job j = make_job(KINDS[static_cast<int>(c.converter)], c.source, c.width, c.height, *c.tables);
    if (bayer && !set_bayer(j, c.colour_mode)) return 0;
    if (c.converter == Converter::bayer_colour || c.converter == Converter::mono_colour)
        set_colour_format(j, c.format);
    if (c.converter == Converter::mono_colour) j.blue_first = false;  // three equal bytes
    if (c.converter == Converter::bayer_colour && c.colour_tables)
        j.matrix = c.tables->fast.packed_exact ? MatrixKind::packed : MatrixKind::generic;
    // The quarter turn streams when the whole frame's output (not this band's) is larger than
    // the threshold. 4-byte pixels keep the spare byte of the destination, which must be read
    // anyway: they are not streamed.
    const int64_t out_bytes = int64_t(c.width) * c.height * j.bytes_per_pixel;
    const bool stream = j.bytes_per_pixel != 4 && !c.placement->pixel_map &&
                        c.placement->orientation.quarter_turn &&
                        out_bytes > streamed_output_threshold();
    const uint64_t sum = run(j, c.destination, *c.placement, r, stream);
    if (stream) stream_fence();
    return sum;
}

bool cut_across_columns(const Conversion& c) {
    return c.placement && !c.placement->pixel_map && c.placement->orientation.quarter_turn;
}

}  // namespace

uint64_t convert_rows(const Conversion& c, int row_begin, int row_end) {
    return convert_region(c, {row_begin, row_end, 0, c.width});
}

int band_extent(const Conversion& c) {
    return cut_across_columns(c) ? c.width : c.height;
}

int band_start(int extent, int band, int bands) {
    if (band <= 0) return 0;
    if (band >= bands) return extent;
    return int((int64_t(extent) * band / bands) | 1);
}

uint64_t convert_band(const Conversion& c, int band, int bands) {
    const int extent = band_extent(c);
    const int begin = band_start(extent, band, bands), end = band_start(extent, band + 1, bands);
    if (cut_across_columns(c)) return convert_region(c, {0, c.height, begin, end});
    return convert_region(c, {begin, end, 0, c.width});
}

int frame_mean_of(const Conversion& c, uint64_t sum) {
    if (!has_pixels(c.width, c.height)) return 0;
    const bool bayer =
        c.converter == Converter::bayer_colour || c.converter == Converter::bayer_grey;
    if (bayer && !find_bayer(c.colour_mode)) return 0;
    return mean_of(bayer ? 2 * sum : sum, c.width, c.height);
}

namespace {

FrameStats convert_frame(const Conversion& c) {
    FrameStats stats;
    stats.frame_mean = frame_mean_of(c, convert_rows(c, 0, c.height));
    return stats;
}

}  // namespace

FrameStats bayer_to_rgb(int colour_mode, const unsigned char* source, int width, int height,
                        unsigned char* destination, int format, const Placement& placement,
                        const IspTables& tables, bool colour_tables) {
    return convert_frame({Converter::bayer_colour, colour_mode, source, width, height, destination,
                          format, &placement, &tables, colour_tables});
}

FrameStats bayer_to_grey(int colour_mode, const unsigned char* source, int width, int height,
                         unsigned char* destination, const Placement& placement,
                         const IspTables& tables) {
    return convert_frame({Converter::bayer_grey, colour_mode, source, width, height, destination, 0,
                          &placement, &tables, false});
}

FrameStats mono_to_rgb(const unsigned char* source, int width, int height,
                       unsigned char* destination, int format, const Placement& placement,
                       const IspTables& tables) {
    return convert_frame({Converter::mono_colour, 0, source, width, height, destination, format,
                          &placement, &tables, false});
}

FrameStats mono_to_grey(const unsigned char* source, int width, int height,
                        unsigned char* destination, const Placement& placement,
                        const IspTables& tables) {
    return convert_frame({Converter::mono_grey, 0, source, width, height, destination, 0,
                          &placement, &tables, false});
}
