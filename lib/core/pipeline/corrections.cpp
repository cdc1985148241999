// Enhancement, noise reduction, fixed-pattern and defective-pixel correction: the switches, the
// defect list in the camera's EEPROM, the fixed-pattern tables and the three correction stages.
#include "core/pipeline/corrections.h"

#include <algorithm>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"

namespace {

constexpr unsigned DEFECT_ADDRESS = 0x1E00;  // count, then x, y pairs; 16-bit big-endian
constexpr int READOUT_MODE_ROWS_ZEROED = 3;  // set_fpn_data zeroes the row table in this mode

// Sets or clears `bit` of the flags word with the pipeline mutex held.
bool switch_flag(int index, uint16_t bit, bool set) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    MutexLock tables(g->isp_mutex);
    set_flag(g.ctx(), bit, set);
    return true;
}

// 1 when `bit` is set (or, with `inverted`, clear), 0 otherwise, -1 on failure.
int flag_state(int index, uint16_t bit, bool inverted) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    return (((load_flags(g.ctx()) & bit) != 0) != inverted) ? 1 : 0;
}

struct SensorSize {
    int width, height;
};
SensorSize sensor_size(const CameraContext& ctx) {
    const int m = ctx.model_index;
    if (m < 0 || m >= MODEL_COUNT) return {0, 0};
    return {SENSOR_ARRAY[m][0], SENSOR_ARRAY[m][1]};
}

// The region settings, read once: setters of the readout area change them under the read lock.
struct Region {
    bool roi;
    int roi_x, roi_y;
    int readout_mode;
};
Region region_of(const CameraContext& ctx) {
    const ReadoutSettings& r = ctx.readout;
    return {r.roi_enabled.load() != 0, r.roi_x.load(), r.roi_y.load(), r.readout_mode.load()};
}

// A frame read out at half resolution from the centre of the sensor.
bool half_resolution(const Region& region, SensorSize s, int c, int r) {
    return region.readout_mode != 0 && s.width > 2 * c && s.height > 2 * r;
}

bool all_zero(const double* table, int n) {
    return std::all_of(table, table + n, [](double v) { return v == 0.0; });
}

void refresh_fpn_zero(CameraContext& ctx) REQUIRES(ctx.isp_mutex) {
    const SensorSize s = sensor_size(ctx);
    ctx.corrections.fpn_zero = all_zero(ctx.fpn_column_even.get(), s.width) &&
                               all_zero(ctx.fpn_column_odd.get(), s.width) &&
                               all_zero(ctx.fpn_row.get(), s.height);
}

// Table entry k, or 0.0 (no deviation) outside the table.
double entry(const double* table, int64_t size, int64_t k) {
    return k >= 0 && k < size ? table[k] : 0.0;
}

uint8_t corrected(double factor, int v) {
    const double x = factor * v;
    if (!(x > 0.0)) return 0;  // NaN too
    return x >= 255.0 ? 255 : uint8_t(x);
}

// Noise reduction of one sample: a bright sample far above the mean of its four same-colour
// neighbours (as modified so far) becomes that mean. spike_mean is that mean, or -1 for a sample
// that stays; reduce_sample is true when the sample changed.
inline int spike_mean(const unsigned char* p, int64_t c, int j) {
    const int v = p[j];
    if (v <= 100) return -1;
    const int m = (p[j - 2] + p[j + 2] + p[j - 2 * c] + p[j + 2 * c]) >> 2;
    return v > m + 50 ? m : -1;
}

inline bool reduce_sample(unsigned char* p, int64_t c, int j) {
    const int m = spike_mean(p, c, j);
    if (m < 0) return false;
    p[j] = uint8_t(m);
    return true;
}

#if defined(__SSE2__)
// True when no sample of p[j ... j + 15] would change. Each test reads the frame as it is now;
// when none changes, the samples two to the left read inside the block are final too, so the
// answer is exact. Bright spikes are rare in real pictures: most blocks are skipped whole.
bool block_unchanged(const unsigned char* p, int64_t c, int j) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 2));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 2));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 2 * c));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 2 * c));
    const __m128i bright = _mm_set1_epi16(100), margin = _mm_set1_epi16(50);
    __m128i changes[2];
    for (int half = 0; half < 2; ++half) {
        auto widen = [&](__m128i x) {
            return half ? _mm_unpackhi_epi8(x, zero) : _mm_unpacklo_epi8(x, zero);
        };
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(widen(l), widen(r)), _mm_add_epi16(widen(u), widen(d)));
        const __m128i limit = _mm_add_epi16(_mm_srli_epi16(sum, 2), margin);
        const __m128i w = widen(v);
        changes[half] = _mm_and_si128(_mm_cmpgt_epi16(w, bright), _mm_cmpgt_epi16(w, limit));
    }
    return _mm_movemask_epi8(_mm_packs_epi16(changes[0], changes[1])) == 0;
}
#endif

}  // namespace

bool set_enhancement(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    MutexLock tables(g->isp_mutex);
    set_flag(g.ctx(), FLAG_ENHANCEMENT, on);
    apply_enhancement(g->isp, on);
    return true;
}
int get_enhancement(int index) {
    return flag_state(index, FLAG_ENHANCEMENT, false);
}

bool set_denoise(int index, bool on) {
    return switch_flag(index, FLAG_DENOISE_OFF, !on);
}
int get_denoise(int index) {
    return flag_state(index, FLAG_DENOISE_OFF, true);
}
bool set_fpn(int index, bool on) {
    return switch_flag(index, FLAG_FPN_OFF, !on);
}
int get_fpn(int index) {
    return flag_state(index, FLAG_FPN_OFF, true);
}

bool set_fpn_data(int index, double* column_even, double* column_odd, double* row, int columns,
                  int rows) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    // A camera opened for I/O only has no tables: nothing fits.
    const SensorSize s = has_pipeline_buffers(ctx) ? sensor_size(ctx) : SensorSize{0, 0};
    const bool copy_columns = column_even && column_odd && columns > 0;
    const bool copy_rows = row && rows > 0;
    if ((copy_columns && columns > s.width) || (copy_rows && rows > s.height))
        return fail(VEXACAP_ERROR_ARGUMENT);
    MutexLock tables(ctx.isp_mutex);
    if (copy_columns) {
        std::copy(column_even, column_even + columns, ctx.fpn_column_even.get());
        std::copy(column_odd, column_odd + columns, ctx.fpn_column_odd.get());
    }
    if (copy_rows) {
        if (ctx.readout.readout_mode.load() == READOUT_MODE_ROWS_ZEROED)
            std::fill(ctx.fpn_row.get(), ctx.fpn_row.get() + rows, 0.0);
        else
            std::copy(row, row + rows, ctx.fpn_row.get());
    }
    if (ctx.fpn_row) refresh_fpn_zero(ctx);
    return true;
}

unsigned defect_entries(uint8_t high, uint8_t low) {
    const unsigned n = unsigned(high) << 8 | low;
    return n > unsigned(DEFECT_LIST_MAX) ? 0 : n;
}

bool decode_defect_list(const uint8_t* bytes, size_t size, DefectList& list) {
    list = DefectList{};
    if (!bytes || size < size_t(DEFECT_COUNT_BYTES)) return false;
    const unsigned n = defect_entries(bytes[0], bytes[1]);
    const size_t complete = (size - DEFECT_COUNT_BYTES) / DEFECT_ENTRY_BYTES;
    list.count = unsigned(std::min<size_t>(n, complete));
    for (unsigned k = 0; k < 2 * list.count; ++k) {
        const uint8_t* value = bytes + DEFECT_COUNT_BYTES + 2 * k;
        list.values[k] = uint16_t(value[0] << 8 | value[1]);
    }
    return list.count == n;
}

bool load_deadpixel(int index, unsigned int* list) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    uint8_t bytes[DEFECT_LIST_BYTES] = {};
    if (!eeprom_read(index, 0, DEFECT_ADDRESS, &bytes[0], 0)) return false;
    bool ok = eeprom_read(index, 0, DEFECT_ADDRESS + 1, &bytes[1], 0);
    const unsigned n = defect_entries(bytes[0], bytes[1]);
    if (n == 0 && (bytes[0] | bytes[1]) != 0) {  // a count above 63: an empty list
        MutexLock tables(ctx->isp_mutex);
        ctx->corrections.defect_count = 0;
        return true;
    }
    const unsigned size = DEFECT_COUNT_BYTES + n * DEFECT_ENTRY_BYTES;
    for (unsigned b = DEFECT_COUNT_BYTES; b < size; ++b)
        ok = eeprom_read(index, 0, DEFECT_ADDRESS + b, &bytes[b], 0) && ok;
    DefectList decoded;
    (void)decode_defect_list(bytes, size, decoded);  // complete: the bytes were sized by the count
    {
        MutexLock tables(ctx->isp_mutex);
        ctx->corrections.defect_count = uint16_t(decoded.count);
        std::copy(decoded.values, decoded.values + 2 * n, ctx->corrections.defect_list);
    }
    if (list) {
        list[0] = decoded.count;
        std::copy(decoded.values, decoded.values + 2 * n, list + 1);
    }
    return ok;
}

bool save_deadpixel(int index, unsigned int* list) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    // A longer list would not fit the context's list nor be taken back by load_deadpixel.
    if (!list || list[0] > unsigned(DEFECT_LIST_MAX)) return fail(VEXACAP_ERROR_ARGUMENT);
    const unsigned n = list[0];
    for (unsigned e = 0; e <= 2 * n; ++e) {
        const unsigned address = DEFECT_ADDRESS + 2 * e;
        if (!eeprom_write(index, 0, address, uint8_t(list[e] >> 8), 0) ||
            !eeprom_write(index, 0, address + 1, uint8_t(list[e]), 0))
            return false;
    }
    MutexLock tables(ctx->isp_mutex);
    ctx->corrections.defect_count = uint16_t(n);
    for (unsigned k = 0; k < 2 * n; ++k) ctx->corrections.defect_list[k] = uint16_t(list[k + 1]);
    return true;
}

void replace_defects(const CameraContext& ctx, unsigned char* frame, int width, int height) {
    const CorrectionState& state = ctx.corrections;
    const int n = std::min<int>(state.defect_count, DEFECT_LIST_MAX);
    if (n == 0 || width <= 0 || height <= 0) return;
    const SensorSize s = sensor_size(ctx);
    const Region region = region_of(ctx);
    const int64_t c = width, r = height;
    for (int k = 0; k < n; ++k) {
        const int64_t x = state.defect_list[2 * k], y = state.defect_list[2 * k + 1];
        int64_t px, py;
        bool valid;
        if (c == s.width && r == s.height) {
            px = x, py = y;
            valid = x >= 2 && x < c && y < r;
        } else if (!region.roi && half_resolution(region, s, width, height)) {
            const int64_t ox = (s.width - 2 * c) / 2, oy = (s.height - 2 * r) / 2;
            px = (x & 1) + ((x - ox) >> 1);
            py = (y & 1) + ((y - oy) >> 1);
            valid = px > 2 && px < c && py > 0 && py < r;
        } else {
            // A region, or a window centred on the sensor.
            const int64_t ox = region.roi ? region.roi_x : (s.width - c) / 2;
            const int64_t oy = region.roi ? region.roi_y : (s.height - r) / 2;
            px = x - ox, py = y - oy;
            valid = x > ox + 2 && x < ox + c && y > oy && y < oy + r;
        }
        // Every valid position lies in the frame with its source two columns to the left.
        if (valid) frame[py * c + px] = frame[py * c + px - 2];
    }
}

void correct_fixed_pattern(const CameraContext& ctx, unsigned char* frame, int width, int height) {
    correct_fixed_pattern_rows(ctx, frame, width, height, 0, height);
}

void correct_fixed_pattern_rows(const CameraContext& ctx, unsigned char* frame, int width,
                                int height, int row_begin, int row_end) {
    if (ctx.corrections.fpn_zero || !ctx.fpn_row || width <= 0 || height <= 0) return;
    if (row_begin < 0) row_begin = 0;
    if (row_end > height) row_end = height;
    const SensorSize s = sensor_size(ctx);
    const Region region = region_of(ctx);
    int64_t ox, oy;
    if (region.roi) {
        ox = region.roi_x, oy = region.roi_y;
    } else if (half_resolution(region, s, width, height)) {
        ox = (s.width - 2 * int64_t(width)) / 2, oy = (s.height - 2 * int64_t(height)) / 2;
    } else {
        ox = (s.width - int64_t(width)) / 2, oy = (s.height - int64_t(height)) / 2;
    }
    for (int i = row_begin; i < row_end; ++i) {
        const double row = entry(ctx.fpn_row.get(), s.height, oy + i);
        const double* col = (i & 1) ? ctx.fpn_column_odd.get() : ctx.fpn_column_even.get();
        unsigned char* p = frame + int64_t(i) * width;
        for (int j = 0; j < width; ++j) {
            if (p[j] == 255) continue;  // saturated samples are not corrected
            p[j] = corrected(1.0 - row - entry(col, s.width, ox + j), p[j]);
        }
    }
}

bool noise_row_changes(const unsigned char* frame, int width, int i) {
    const int64_t c = width;
    const unsigned char* p = frame + i * c;
    int j = 6;
#if defined(__SSE2__)
    for (; j + 15 <= width - 6; j += 16)
        if (!block_unchanged(p, c, j)) return true;
#endif
    for (; j <= width - 6; ++j)
        if (spike_mean(p, c, j) >= 0) return true;
    return false;
}

bool reduce_noise_row(unsigned char* frame, int width, int i) {
    const int64_t c = width;
    unsigned char* p = frame + i * c;
    bool changed = false;
    int j = 6;
#if defined(__SSE2__)
    // Blocks of 16 whose reads (two past the block) stay inside the row.
    for (; j + 15 <= width - 6; j += 16)
        if (!block_unchanged(p, c, j))
            for (int k = j; k < j + 16; ++k) changed |= reduce_sample(p, c, k);
#endif
    for (; j <= width - 6; ++j) changed |= reduce_sample(p, c, j);
    return changed;
}

void reduce_noise(unsigned char* frame, int width, int height) {
    for (int i = 6; i <= height - 6; ++i) (void)reduce_noise_row(frame, width, i);
}
