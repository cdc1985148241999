// The pipeline driver: corrections, pending white-balance measurements, the converter of the
// colour mode and output format, automatic white balance and exposure; the mirror and rotate
// switches with the table of output positions; the software binning of CameraISP.
#include "core/pipeline/pipeline.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/areas/autoexposure.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/base/flavour.h"
#include "core/pipeline/band_workers.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/whitebalance.h"
#include "image/demosaic.h"

namespace {

int colour_mode(const CameraContext& ctx) {
    const int m = ctx.model_index;
    return m >= 0 && m < MODEL_COUNT ? COLOR_MODE[m] : 0;
}

bool is_bayer(int mode) {
    return mode >= COLOR_RGGB && mode <= COLOR_GBRG;
}
bool is_mono(int mode) {
    return mode == COLOR_MONO8 || mode == COLOR_MONO12;
}

// The mean and the frame count are read by other threads (get_avg, set_aec): one access each.
void store_frame_mean(CameraContext& ctx, int mean) {
    ctx.ae.frame_mean.store(mean);
}

// The tables, to hand on to the converters; the caller holds the pipeline mutex.
const IspTables& tables_of(const CameraContext& ctx) REQUIRES(ctx.isp_mutex) {
    return ctx.isp;
}

// Capacity of the pixel map, the work frame and the fixed-pattern tables: the model's full
// sensor; 0 before bring-up allocated the tables and after teardown freed them.
int64_t map_capacity(const CameraContext& ctx) REQUIRES(ctx.isp_mutex) {
    const int m = ctx.model_index;
    if (!ctx.fpn_row || m < 0 || m >= MODEL_COUNT) return 0;
    return int64_t(SENSOR_ARRAY[m][0]) * SENSOR_ARRAY[m][1];
}

// Where the converters write. For the current frame size the orientation lets the converters
// take their row-wise paths; a frame of the same pixel count but another shape goes through
// the table of output positions of the current shape, built on its first use. False when that
// table cannot be allocated.
bool placement_of(CameraContext& ctx, int width, int height, Placement& p) REQUIRES(ctx.isp_mutex) {
    if (width == ctx.width.load() && height == ctx.height.load()) {
        p.orientation = orientation_from_flags(load_flags(ctx), ctx.init_mode);
        return true;
    }
    if (!ctx.pixel_map_current) {
        if (!ctx.pixel_map) ctx.pixel_map.reset(new (std::nothrow) int32_t[map_capacity(ctx)]);
        if (!ctx.pixel_map) return false;
        build_pixel_map(ctx.pixel_map.get(), ctx.map_width, ctx.map_height, ctx.map_orientation);
        ctx.pixel_map_current = true;
    }
    p.pixel_map = ctx.pixel_map.get();
    return true;
}

// The one-push request first, then the automatic one, each cleared once it ran.
void run_white_balance_requests(CameraContext& ctx, const unsigned char* raw, int width, int height)
    REQUIRES(ctx.isp_mutex) {
    if (ctx.wb.one_push_request.exchange(0)) ManualWhiteBalance(&ctx, raw, width, height);
    if (ctx.wb.awb_request.exchange(0)) PointWhiteBalance(&ctx, raw, width, height);
}

// Converts the frame, in bands on the camera's worker threads when it is large, and stores its
// mean.
void convert_and_measure(CameraContext& ctx, const Conversion& conversion) REQUIRES(ctx.isp_mutex) {
    store_frame_mean(ctx, frame_mean_of(conversion, convert_frame_rows(ctx, conversion)));
}

// Steps 5 and 6 of the pass on the (work) frame `src`; the caller holds the read lock and the
// pipeline mutex. The result is that of isp.
bool convert(int index, CameraContext& ctx, unsigned char* src, unsigned char* dst, int width,
             int height, int format, const Placement& place) REQUIRES(ctx.isp_mutex) {
    const int mode = colour_mode(ctx);
    const uint16_t flags = load_flags(ctx);
    if (!(format & VEXACAP_FORMAT_NO_CORRECTIONS)) {
        const uint16_t defects = ctx.corrections.defect_count;
        if (defects != 0 && defects != 255) replace_defects(ctx, src, width, height);
        if (!(flags & FLAG_FPN_OFF)) correct_fixed_pattern_in_bands(ctx, src, width, height);
        if (!(flags & FLAG_DENOISE_OFF)) reduce_noise_of_pass(ctx, src, width, height);
    }

    const IspTables& t = tables_of(ctx);
    if (format & VEXACAP_FORMAT_RAW) {
        std::memcpy(dst, src, size_t(ctx.pixel_count));
        return true;
    }
    if (format & VEXACAP_FORMAT_GREY) {
        if (is_mono(mode)) {
            convert_and_measure(ctx, {Converter::mono_grey, mode, src, width, height, dst, format,
                                      &place, &t, false});
            return AutoExposure(index, &ctx);
        }
        run_white_balance_requests(ctx, src, width, height);
        if (is_bayer(mode)) {
            convert_and_measure(ctx, {Converter::bayer_grey, mode, src, width, height, dst, format,
                                      &place, &t, false});
            AutoWhiteBalance(&ctx);
        }
        return AutoExposure(index, &ctx);
    }
    if (format & VEXACAP_FORMAT_COLOR) {
        if (is_mono(mode)) {
            convert_and_measure(ctx, {Converter::mono_colour, mode, src, width, height, dst, format,
                                      &place, &t, false});
            (void)AutoExposure(index, &ctx);  // the frame is converted; a failed step spoils none
            return true;
        }
        run_white_balance_requests(ctx, src, width, height);
        if (!is_bayer(mode)) return true;
        const bool matrix = colour_tables_in_use(t, flags & FLAG_ENHANCEMENT);
        convert_and_measure(ctx, {Converter::bayer_colour, mode, src, width, height, dst, format,
                                  &place, &t, matrix});
        // As above: the colour frame is converted whatever the exposure step's writes did.
        if (mode == COLOR_BGGR) {
            AutoWhiteBalance(&ctx);
            (void)AutoExposure(index, &ctx);
        } else {
            (void)AutoExposure(index, &ctx);
            AutoWhiteBalance(&ctx);
        }
    }
    return true;
}

bool switch_orientation(int index, uint16_t bit, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    {
        MutexLock tables(g->isp_mutex);
        set_flag(g.ctx(), bit, on);
    }
    UpdateImageIdx(&g.ctx());
    return true;
}

int orientation_state(int index, uint16_t bit) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    return (load_flags(g.ctx()) & bit) ? 1 : 0;
}

}  // namespace

PassResult pipeline_pass(int index, unsigned char* source, unsigned char* destination, int width,
                         int height, int format) {
    CameraGuard g(index, Need::context);
    if (!g) return PassResult::not_written;
    CameraContext& ctx = g.ctx();
    MutexLock pass(ctx.isp_mutex);
    const auto refused = [] {
        set_error(VEXACAP_ERROR_ARGUMENT);
        return PassResult::not_written;
    };
    if (width <= 0 || height <= 0 || int64_t(width) * height != ctx.pixel_count) return refused();
    if (!source || !destination) return refused();
    // A word without an output bit would write nothing.
    if (!(format & (VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_GREY | VEXACAP_FORMAT_COLOR)))
        return refused();

    Placement place;
    if (!(format & VEXACAP_FORMAT_RAW) && !placement_of(ctx, width, height, place))
        return PassResult::not_written;
    unsigned char* src = source;
    if (colour_mode(ctx) == COLOR_MONO12) {
        if (!ctx.work_frame)
            ctx.work_frame.reset(new (std::nothrow) unsigned char[map_capacity(ctx)]);
        if (!ctx.work_frame) return PassResult::not_written;
        map_samples_12_in_bands(ctx, source, ctx.work_frame.get(), width, height);
        src = ctx.work_frame.get();
    }
    ctx.frame_count.update([](int n) { return n + 1; });
    return convert(index, ctx, src, destination, width, height, format, place)
               ? PassResult::done
               : PassResult::control_failed;
}

bool isp(int index, unsigned char* source, unsigned char* destination, int width, int height,
         int format) {
    return pipeline_pass(index, source, destination, width, height, format) == PassResult::done;
}

void UpdateImageIdx(CameraContext* context) {
    CameraContext& ctx = *context;
    MutexLock tables(ctx.isp_mutex);
    const int width = ctx.width.load();
    const int height = ctx.height.load();
    const int64_t pixels = int64_t(width) * height;
    if (width <= 0 || height <= 0 || pixels > map_capacity(ctx)) return;
    ctx.map_width = width;
    ctx.map_height = height;
    ctx.map_orientation = orientation_from_flags(load_flags(ctx), ctx.init_mode);
    ctx.pixel_map_current = false;
    ctx.pixel_count = int(pixels);
}

bool set_mirror_x(int index, bool on) {
    return switch_orientation(index, FLAG_MIRROR_X, on);
}
bool set_mirror_y(int index, bool on) {
    return switch_orientation(index, FLAG_MIRROR_Y, on);
}
bool set_rotate(int index, bool on) {
    return switch_orientation(index, FLAG_ROTATE, on);
}
int get_mirror_x(int index) {
    return orientation_state(index, FLAG_MIRROR_X);
}
int get_mirror_y(int index) {
    return orientation_state(index, FLAG_MIRROR_Y);
}
int get_rotate(int index) {
    return orientation_state(index, FLAG_ROTATE);
}

int camera_set_rotate(int index, int angle) {
    const int mirror_x = get_mirror_x(index), mirror_y = get_mirror_y(index);
    const int rotate = get_rotate(index);
    if (mirror_x < 0 || mirror_y < 0 || rotate < 0) return 1;
    switch (angle) {
        case 90:
        case 360:
            return set_rotate(index, !rotate) ? 0 : 1;
        case 180:
        case 270:
            if (!set_mirror_x(index, !mirror_x) || !set_mirror_y(index, !mirror_y)) return 1;
            return set_rotate(index, !rotate) ? 0 : 1;
        default:
            return 0;
    }
}

bool binning(int, unsigned char* data, int width, int height, int factor) {
    if (factor != 4 && factor != 16) return false;
    if (!data || width <= 0 || height <= 0) return true;
    const int scale = factor == 4 ? 2 : 4;  // input is scale x wider and higher
    const int64_t in_width = int64_t(scale) * width;
    const int step = scale;  // distance of the four same-colour samples
    const int64_t in_height = int64_t(scale) * height;
    auto in = [&](int64_t c, int64_t r) { return int(data[r * in_width + c]); };
    // With factor 16 and an odd width (height) the partner four columns (rows) on lies just past
    // the input; the sample itself, of the same colour, stands in for it.
    auto partner = [step](int64_t k, int64_t size) { return k + step < size ? k + step : k; };
    // Output rows in pairs, forward: output (X, Y) is read from rows and columns at or beyond
    // its own position, so nothing still needed is overwritten.
    for (int Y = 0; Y < height; ++Y) {
        const int64_t r = scale == 2 ? 2 * int64_t(Y) - (Y % 2) : 4 * int64_t(Y) - 3 * (Y % 2);
        for (int X = 0; X < width; ++X) {
            const int64_t c = scale == 2 ? 2 * int64_t(X) - (X % 2) : 4 * int64_t(X) - 3 * (X % 2);
            const int64_t c2 = partner(c, in_width), r2 = partner(r, in_height);
            const int sum = in(c, r) + in(c2, r) + in(c, r2) + in(c2, r2);
            data[int64_t(Y) * width + X] = uint8_t(sum >> 2);
        }
    }
    return true;
}

int camera_isp(int index, unsigned char* source, unsigned char* destination, int width, int height,
               int format) {
    if constexpr (FLAVOUR == Flavour::aarch64) {  // an x86-64 build does not bin here
        int bits = 8;
        {
            CameraGuard g(index, Need::context);  // released before the pass takes the lock again
            if (g) bits = image_depth(g.ctx());
        }
        // Only 4 and 16 bytes a pixel bin; a frame of another depth goes on as it came.
        if (bits > 16) (void)binning(index, source, width, height, bits / 8);
    }
    return isp(index, source, destination, width, height, format) ? 0 : 1;
}
