// White balance: manual gains, the one-push measurement over the centre of a frame, and the
// automatic mode that measures near-grey points whenever the scene brightness has moved.
#include "core/pipeline/whitebalance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "core/base/catalogue.h"
#include "core/base/context.h"

namespace {

int colour_mode(const CameraContext& ctx) {
    const int m = ctx.model_index;
    return m >= 0 && m < MODEL_COUNT ? COLOR_MODE[m] : 0;
}

// Position of the red and blue site in the 2 x 2 cell, as (row, column), by colour mode 1 ... 4;
// the two other sites are green.
struct CellSites {
    int red_row, red_col, blue_row, blue_col;
};
constexpr CellSites CELL_SITES[4] = {
    {0, 0, 1, 1},  // 1 RGGB
    {1, 1, 0, 0},  // 2 BGGR
    {0, 1, 1, 0},  // 3 GRBG
    {1, 0, 0, 1},  // 4 GBRG
};

// One sample triple of a 2 x 2 block for the automatic measurement: which corner (top left 0,
// top right 1, bottom left 2, bottom right 3) gives red, green and blue, by colour mode.
struct BlockPick {
    int r, g, b;
};
constexpr BlockPick BLOCK_PICKS[4] = {
    {0, 1, 3},  // 1 RGGB: TL, TR, BR
    {3, 2, 0},  // 2 BGGR: BR, BL, TL
    {1, 0, 2},  // 3 GRBG: TR, TL, BL
    {2, 0, 1},  // 4 GBRG: BL, TL, TR
};

// trunc(100 x a / b) / 100 in real arithmetic.
double gain_ratio(double a, double b) {
    return std::trunc(100.0 * a / b) / 100.0;
}

}  // namespace

bool set_wb_gain(int index, double r, double g, double b) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    if (!wb_gain_accepted(r) || !wb_gain_accepted(g) || !wb_gain_accepted(b))
        return fail(VEXACAP_ERROR_ARGUMENT);
    CameraGuard guard(index, Need::context);
    if (!guard) return false;
    MutexLock tables(guard->isp_mutex);
    apply_wb_gains(guard->isp, r, g, b);
    return true;
}

bool get_wb_gain(int index, double* r, double* g, double* b) {
    CameraGuard guard(index, Need::context);
    if (!guard) return false;
    MutexLock tables(guard->isp_mutex);
    const double* gain = guard->isp.wb_gain;
    if (r) *r = gain[CH_RED];
    if (g) *g = gain[CH_GREEN];
    if (b) *b = gain[CH_BLUE];
    return true;
}

bool one_push_wb(int index) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    g->wb.one_push_request.store(1);
    return true;
}

bool set_awb(int index, bool on) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    // The flags word is read by the pass (automatic exposure among it) under this mutex.
    MutexLock pass(g->isp_mutex);
    if (on) g->wb.awb_request.store(1);
    set_flag(g.ctx(), FLAG_AWB, on);
    return true;
}

int get_awb(int index) {
    CameraGuard g(index, Need::context);
    if (!g) return -1;
    return (g->flags.load() & FLAG_AWB) ? 1 : 0;
}

void AutoWhiteBalance(CameraContext* ctx) {
    if (!(ctx->flags.load() & FLAG_AWB)) return;
    const int mean = ctx->ae.frame_mean.load();
    const int64_t d = std::llabs(int64_t(ctx->wb.awb_reference.load()) - mean);
    const int count = ctx->frame_count.load();
    if ((count % 5 == 0 && d > 30) || (count % 32 == 0 && d > 10)) {
        ctx->wb.awb_reference.store(mean);
        ctx->wb.awb_request.store(1);
    }
}

void ManualWhiteBalance(CameraContext* ctx, const unsigned char* raw, int width, int height) {
    const int mode = colour_mode(*ctx);
    if (mode < COLOR_RGGB || mode > COLOR_GBRG || width <= 0 || height <= 0) return;
    int x0 = width / 3, y0 = height / 3;
    x0 += x0 & 1;
    y0 += y0 & 1;
    const CellSites& site = CELL_SITES[mode - 1];
    uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    // Rows y0 ... 2 y0 - 1 and columns x0 ... 2 x0 - 1, cut at the frame's edge: with a width
    // or height of 3 the raised start (2) would reach one past it.
    const int x_end = std::min(2 * x0, width), y_end = std::min(2 * y0, height);
    for (int y = y0; y < y_end; ++y) {
        const unsigned char* row = raw + int64_t(y) * width;
        for (int x = x0; x < x_end; ++x) {
            const int cell_row = y & 1, cell_col = x & 1;
            if (cell_row == site.red_row && cell_col == site.red_col)
                sum_r += row[x];
            else if (cell_row == site.blue_row && cell_col == site.blue_col)
                sum_b += row[x];
            else
                sum_g += row[x];
        }
    }
    if (sum_r == 0 || sum_g == 0 || sum_b == 0) return;
    const double half_green = double(sum_g) / 2.0;
    apply_wb_gains(ctx->isp, gain_ratio(half_green, double(sum_r)), 1.0,
                   gain_ratio(half_green, double(sum_b)));
}

void PointWhiteBalance(CameraContext* ctx, const unsigned char* raw, int width, int height) {
    const int mode = colour_mode(*ctx);
    if (mode < COLOR_RGGB || mode > COLOR_GBRG) return;
    if (height < 5 || width < 5) return;
    const BlockPick& pick = BLOCK_PICKS[mode - 1];
    const int mean = ctx->ae.frame_mean.load();
    uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    int points = 0;
    for (int i = 2; i < height - 2; i += 2) {
        const unsigned char* top = raw + int64_t(i) * width;
        const unsigned char* bottom = top + width;
        for (int c = 2; c <= width - 3; c += 2) {
            const int corner[4] = {top[c], top[c + 1], bottom[c], bottom[c + 1]};
            const int R = corner[pick.r], G = corner[pick.g], B = corner[pick.b];
            const int Y = M_299[R] + M_587[G] + M_114[B];
            const int Cb = B / 2 - M_169[R] - M_331[G];
            const int Cr = R / 2 - M_419[G] - M_081[B];
            const int s = std::abs(Cb) + std::abs(Cr);
            const bool white = int(Y * 0.1) < s && s < int(Y * 0.43) && Cb >= -14 && Cb <= 14 &&
                               Cr >= -14 && Cr <= 14 && Y < 220 && Y > mean + 30 && G - R > 15 &&
                               G - B > 15;
            if (!white) continue;
            ++points;
            sum_r += R;
            sum_g += G;
            sum_b += B;
        }
    }
    if (sum_r == 0 || sum_g == 0 || sum_b == 0 || points < 32) return;
    const double red = std::fmin(gain_ratio(double(sum_g), double(sum_r)), 3.0);
    const double blue = std::fmin(gain_ratio(double(sum_g), double(sum_b)), 3.0);
    apply_wb_gains(ctx->isp, red, 1.0, blue);
}
