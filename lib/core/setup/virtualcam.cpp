// The virtual camera: a slot with the image-processing state of one camera model and no device,
// for running the pipeline on raw frames the application supplies.
#include "core/setup/virtualcam.h"

#include <memory>
#include <new>

#include "core/areas/acquisition.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/band_workers.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/pipeline.h"
#include "core/pipeline/tone_setters.h"
#include "core/pipeline/whitebalance.h"

namespace {

constexpr int VIRTUAL_USB_SPEED = 3;

// The record used when the application gives none.
// clang-format off
constexpr ISPParam DEFAULT_PARAM = {
    {1, 0, 0, 0, 1, 0, 0, 0, 1},  // ccm: identity
    1.0, 1.0, 1.0,                // gamma, saturation, contrast
    1.0, 1.0, 1.0,                // white-balance gains
    5,                            // black level
    false, false, false,          // rotate, mirror x, mirror y
    false, false, false,          // enhancement, fixed pattern, noise reduction
};
// clang-format on

// The last catalogue row with this product id, row 0 when there is none.
int model_of(int product_id) {
    int model = 0;
    for (int m = 0; m < MODEL_COUNT; ++m)
        if (PID[m] == product_id) model = m;
    return model;
}

// Steps 5 and 6 of creation, with the write lock held.
void describe(CameraContext& ctx, int product_id) {
    const int m = model_of(product_id);
    ctx.model_index = m;
    ctx.usb_speed = VIRTUAL_USB_SPEED;
    ctx.init_mode = 0;
    ctx.firmware_version = 0;
    ctx.capabilities = 0;
    ctx.handle = nullptr;
    ctx.width.store(SENSOR_ARRAY[m][0]);
    ctx.height.store(SENSOR_ARRAY[m][1]);
    ctx.bytes_per_pixel.store(1);
    MutexLock tables(ctx.isp_mutex);  // uncontended: the slot is not open yet
    ctx.pixel_count = SENSOR_ARRAY[m][0] * SENSOR_ARRAY[m][1];
    ctx.map_width = SENSOR_ARRAY[m][0];
    ctx.map_height = SENSOR_ARRAY[m][1];
    ctx.fpn_column_even.reset(new double[size_t(SENSOR_ARRAY[m][0])]());
    ctx.fpn_column_odd.reset(new double[size_t(SENSOR_ARRAY[m][0])]());
    ctx.fpn_row.reset(new double[size_t(SENSOR_ARRAY[m][1])]());
    ctx.ring.read_index = ctx.ring.write_index = 0;
    ctx.ring.slot_count = 0;
    start_pipeline_threads_from_environment(ctx);
}

}  // namespace

bool init_camera_virtual(int index, int product_id, const ISPParam* param) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    std::unique_ptr<CameraContext> owned(new (std::nothrow) CameraContext());
    if (!owned) return fail(VEXACAP_ERROR_NO_DEVICE);
    CameraContext& ctx = *owned;
    {
        MutexLock tables(ctx.isp_mutex);  // uncontended: the slot is not published yet
        init_isp_tables(ctx.isp);
    }
    ctx.ring.timeout_ms.store(TIMEOUT_MIN_MS);

    if (!publish_slot(index, ctx)) return false;  // code 6
    ctx.lock.WriteLockImpl();
    try {
        describe(ctx, product_id);
    } catch (const std::bad_alloc&) {
        clear_slot(index);
        ctx.lock.UnlockImpl();
        return fail(VEXACAP_ERROR_NO_DEVICE);  // `owned` frees what was allocated
    }
    ctx.lock.UnlockImpl();
    owned.release();  // the slot table owns it now
    open_slot(index);

    // Through the ordinary setters; a value a setter refuses keeps the bring-up value (its code
    // stays for CameraGetLastError) and does not fail the creation.
    const ISPParam& p = param ? *param : DEFAULT_PARAM;
    (void)set_gamma(index, p.gamma);
    (void)set_saturation(index, p.saturation);
    (void)set_contrast(index, p.contrast);
    (void)set_wb_gain(index, p.wb_gain_r, p.wb_gain_g, p.wb_gain_b);
    (void)set_black_level(index, p.black_level);
    (void)set_rotate(index, p.rotate);
    (void)set_mirror_x(index, p.mirror_x);
    (void)set_mirror_y(index, p.mirror_y);
    (void)set_enhancement(index, p.enhancement);
    (void)set_ccm(index, p.ccm);
    // The matrix arrives after the enhancement switch built the colour tables (from the matrix
    // of bring-up, all zeros): build them again so that the record's matrix is the one in use.
    if (p.enhancement) (void)set_enhancement(index, true);
    (void)set_fpn(index, p.fpn);
    (void)set_denoise(index, p.denoise);
    return true;
}
