// The tone and colour settings of a camera: the setters rebuild the pipeline's tables under the
// pipeline mutex, so that no frame is converted with a half-built table.
#include "core/pipeline/tone_setters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/base/catalogue.h"
#include "core/base/context.h"

namespace {

// FLAG_ENHANCEMENT is a bit in the flags word, so the masked value becomes true for any nonzero
// result. set_saturation hands it to apply_saturation.
bool enhanced(const CameraContext& ctx) {
    return ctx.flags.load() & FLAG_ENHANCEMENT;
}

// Runs `change` on the camera's tables with the pipeline mutex held; codes 1 and 3.
template <class F>
bool change_tables(int index, F&& change) {
    // The guard is declared before the lock, so the mutex is released first and the guard last, on
    // every way out. A failed guard returns before `change` runs and leaves the tables as they
    // were.
    CameraGuard g(index, Need::context);
    if (!g) return false;
    MutexLock tables(g->isp_mutex);
    change(g->isp);
    return true;
}

// Reads a setting under the pipeline mutex; `failed` when the guard fails.
template <class T, class F>
T read_setting(int index, T failed, F&& read) {
    // `failed` should lie outside the setting's valid range, as it is the caller's only sign of
    // failure in the return value.
    CameraGuard g(index, Need::context);
    if (!g) return failed;
    MutexLock tables(g->isp_mutex);
    return read(g->isp);
}

}  // namespace

bool set_gamma(int index, double g) {
    // A NaN fails both comparisons in gamma_accepted and is refused here too.
    if (!gamma_accepted(g)) return fail(VEXACAP_ERROR_ARGUMENT);
    return change_tables(index, [g](IspTables& t) { apply_gamma(t, g); });
}
double get_gamma(int index) {
    return read_setting(index, -1.0, [](IspTables& t) { return t.gamma; });
}

bool set_contrast(int index, double value) {
    if (!contrast_accepted(value)) return fail(VEXACAP_ERROR_ARGUMENT);
    return change_tables(index, [value](IspTables& t) { apply_contrast(t, value); });
}
double get_contrast(int index) {
    return read_setting(index, -1.0, [](IspTables& t) { return t.contrast; });
}

bool set_black_level(int index, int b) {
    if (!black_level_accepted(b)) return fail(VEXACAP_ERROR_ARGUMENT);
    return change_tables(index, [b](IspTables& t) { apply_black_level(t, b); });
}
int get_black_level(int index) {
    return read_setting(index, -1, [](IspTables& t) { return t.black_level; });
}

// Does by hand what change_tables does, because apply_saturation also needs the enhancement flag
// from the context, and change_tables passes on only the tables.
bool set_saturation(int index, double s) {
    if (!saturation_accepted(s)) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraGuard g(index, Need::context);
    if (!g) return false;
    MutexLock tables(g->isp_mutex);
    apply_saturation(g->isp, s, enhanced(g.ctx()));
    return true;
}
double get_saturation(int index) {
    return read_setting(index, -1.0, [](IspTables& t) { return t.saturation; });
}

bool set_lut(int index, const unsigned char* table, int length) {
    bool ok = false;
    // `ok` is filled in by the lambda and read after `&&`, so a failed guard keeps its own code
    // and only a refused table gives the argument code. The inner call picks the overload that
    // takes IspTables.
    return change_tables(index, [&](IspTables& t) { ok = set_lut(t, table, length); }) &&
           (ok || fail(VEXACAP_ERROR_ARGUMENT));
}

bool get_lut(int index, unsigned char* table, int* length) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    const int m = g->model_index;
    // A model index outside the catalogue gives colour mode 0 instead of reading past COLOR_MODE.
    const int mode = m >= 0 && m < MODEL_COUNT ? COLOR_MODE[m] : 0;
    MutexLock tables(g->isp_mutex);
    return get_lut(g->isp, mode, table, length) || fail(VEXACAP_ERROR_ARGUMENT);
}

bool set_ccm(int index, const double* m) {
    if (!m) return fail(VEXACAP_ERROR_ARGUMENT);
    return change_tables(
        index, [m](IspTables& t) { std::memcpy(t.enhanced_matrix, m, sizeof t.enhanced_matrix); });
}

// Reuses change_tables only for its guard and mutex: the copy runs from the tables to `m`, and
// nothing in them changes.
bool get_ccm(int index, double* m) {
    if (!m) return fail(VEXACAP_ERROR_ARGUMENT);
    return change_tables(
        index, [m](IspTables& t) { std::memcpy(m, t.enhanced_matrix, sizeof t.enhanced_matrix); });
}

bool set_interpolation(int index, int mode) {
    // Only the low byte survives: 257 is stored as 1, and -1 as 255, so get_interpolation can
    // still use -1 for failure.
    return change_tables(index, [mode](IspTables& t) { t.interpolation = uint8_t(mode); });
}
int get_interpolation(int index) {
    return read_setting(index, -1, [](IspTables& t) { return int(t.interpolation); });
}
