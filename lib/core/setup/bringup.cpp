// Camera bring-up and teardown.
#include "core/setup/bringup.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>

#include "core/areas/acquisition.h"
#include "core/areas/discovery.h"
#include "core/areas/resolution.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/band_workers.h"
#include "core/pipeline/corrections.h"
#include "core/protocol/protocol.h"
#include "core/protocol/registers.h"
#include "core/setup/persistence.h"
#include "vexausb/vexausb.h"

namespace {

constexpr int MODE_IO_ONLY = 0x1;
constexpr int SENSOR_OLD_INIT = 0x300;     // older firmware needs the sensor woken by hand
constexpr int FIRMWARE_OLD_INIT = 0x4607;  // ... and up to this version also request 0xA1
constexpr int FIRMWARE_WITH_CAPABILITIES = 0x8000;
constexpr int SENSOR_SETTLE = 0xE00;  // its first frames after power-up are thrown away
constexpr int SETTLE_MS = 300;

// Starting values of the common fields and the ring. The areas with a struct of their own in the
// context (exposure, gain, automatic exposure, resolution, trigger, ...) carry their starting
// values as default member initializers; fields named nowhere start at zero.
void set_starting_values(CameraContext& ctx, int mode) {
    ctx.init_mode = mode;
    ctx.width.store(640);  // until the model is known
    ctx.height.store(480);
    ctx.bytes_per_pixel.store(1);
    ctx.usb_speed = 1;
    ctx.ring.timeout_ms.store(TIMEOUT_MIN_MS);
    MutexLock tables(ctx.isp_mutex);  // uncontended: the slot is not open yet
    init_isp_tables(ctx.isp);         // tone and colour tables, grey tables, the 12-bit table
}

// The pass's frame shape (the full sensor, unturned) and the three fixed-pattern arrays.
void allocate_pipeline_buffers(CameraContext& ctx) {
    const int width = SENSOR_ARRAY[ctx.model_index][0], height = SENSOR_ARRAY[ctx.model_index][1];
    MutexLock tables(ctx.isp_mutex);  // uncontended: the slot is not open yet
    ctx.pixel_count = width * height;
    ctx.map_width = width;
    ctx.map_height = height;
    ctx.fpn_column_even.reset(new double[size_t(width)]());
    ctx.fpn_column_odd.reset(new double[size_t(width)]());
    ctx.fpn_row.reset(new double[size_t(height)]());
}

// Old firmware (version 0x8000 or lower) has no capability word; sensor 0x300 then needs its
// reset register pulsed, and very old firmware a wake-up of the sensor and request 0xA1.
void wake_old_sensor(CameraContext& ctx) {
    if (MID[ctx.model_index] != SENSOR_OLD_INIT) return;
    // Not checked: a sensor that missed its wake-up fails the register writes of bring-up itself.
    (void)sccb_write_raw(ctx.handle, sensor_300::RESET, 1);
    (void)sccb_write_raw(ctx.handle, sensor_300::RESET, 0);
    if (ctx.firmware_version <= FIRMWARE_OLD_INIT) {
        (void)sccb_write_raw(ctx.handle, sensor_300::WAKE_UP, 0x8000);
        long length = 0;
        (void)EP0Write(ctx.handle, request::legacy_init, 0, 0, nullptr, length);
    }
}

// Steps 6 to 16 of bring-up, with the write lock held. False with the code stored; the caller
// then closes whatever handle the context holds.
bool open_device(int index, CameraContext& ctx) {
    int position = find_camera_to_open(index, ctx.serial, &ctx.model_index);
    if (position < 0) return false;
    if (ctx.model_index < 0 || ctx.model_index >= MODEL_COUNT)
        return fail(VEXACAP_ERROR_NOT_SUPPORTED);  // nothing is known of its sensor or stream

    // Positions shift when devices come and go: the camera is found again by where it sits.
    const UsbLocation where = vexausb_location(position);
    const int devices = vexausb_open();
    if (devices <= 0) return fail(VEXACAP_ERROR_NO_DEVICE);
    const int found = vexausb_find(where);
    // The context keeps the camera's handle; the enumeration's other handles are not used.
    vexausb_close_all_except(found);
    if (found < 0 || !vexausb_gethandle(found)) return fail(VEXACAP_ERROR_NO_DEVICE);
    // Two slots on one device would split its stream between them.
    if (device_in_other_slot(index, where)) {
        vexausb_close_position(found);
        return fail(VEXACAP_ERROR_SLOT_IN_USE);
    }
    position = found;

    ctx.usb_location = where;
    ctx.ring.acquiring.store(true);
    ctx.handle = vexausb_gethandle(position);
    ctx.usb_speed = vexausb_get_device_speed(vexausb_getdevice(position)) - 1;
    vexausb_claim_interface(ctx.handle, 0);  // a failure shows in later transfers

    if (ctx.init_mode & MODE_IO_ONLY) return true;

    const int m = ctx.model_index;
    if (is_second_line(PID[m])) vexausb_reset_device(ctx.handle);
    // The frame the camera sends after power-up, its full sensor in its own pixel size: the reader
    // starts with the size of the frames that arrive.
    (void)set_frame_format(ctx, SENSOR_ARRAY[m][0], SENSOR_ARRAY[m][1], max_bytes_per_pixel(m));
    if (!read_firmware_version_raw(ctx.handle, &ctx.firmware_version)) ctx.firmware_version = 0;
    ctx.ring.slot_count = SLOT_COUNT;
    allocate_pipeline_buffers(ctx);
    if (ctx.firmware_version > FIRMWARE_WITH_CAPABILITIES) {
        if (!read_capabilities_raw(ctx.handle, &ctx.capabilities)) ctx.capabilities = 0;
    } else {
        wake_old_sensor(ctx);
    }
    {
        MutexLock tables(ctx.isp_mutex);  // uncontended: the slot is not open yet
        start_pipeline_threads_from_environment(ctx);
    }
    create_ring(ctx);
    ctx.ring.reader_thread = std::thread(reader, &ctx);
    return true;
}

void close_device(CameraContext& ctx) {
    if (ctx.ring.reader_thread.joinable()) ctx.ring.reader_thread.join();
    if (!ctx.handle) return;
    vexausb_release_interface(ctx.handle, 0);
    vexausb_close(ctx.handle);
    ctx.handle = nullptr;
}

}  // namespace

bool init_camera_ex(int index, const char* name, unsigned int reserved, int mode) {
    (void)name, (void)reserved;
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    std::unique_ptr<CameraContext> owned(new (std::nothrow) CameraContext());
    if (!owned) return fail(VEXACAP_ERROR_NO_DEVICE);
    CameraContext& ctx = *owned;
    set_starting_values(ctx, mode);

    if (!publish_slot(index, ctx)) return false;  // code 6
    ctx.lock.WriteLockImpl();
    bool ok;
    try {
        ok = open_device(index, ctx);
    } catch (const std::bad_alloc&) {
        ok = fail(VEXACAP_ERROR_NO_DEVICE);
    } catch (const std::system_error&) {  // the reader thread could not be started
        ok = fail(VEXACAP_ERROR_NO_DEVICE);
    }
    if (!ok) {
        ctx.ring.acquiring.store(false);
        close_device(ctx);
        clear_slot(index);  // nobody took a reference: the slot never opened
        ctx.lock.UnlockImpl();
        return false;  // `owned` deletes the context and its buffers
    }
    ctx.lock.UnlockImpl();
    owned.release();  // the slot table owns it now
    open_slot(index);

    // Clearing takes the read lock, so it runs after the write lock is released.
    if (!(mode & MODE_IO_ONLY) && MID[ctx.model_index] == SENSOR_SETTLE) {
        sysdelay(SETTLE_MS);
        (void)clear_host_buffer(index);  // drops the frames of the settling time; none is a fault
    }
    return true;
}

bool init_camera(int index) {
    return init_camera_ex(index, nullptr, 0, 0);
}

bool free_camera(int index) {
    // From here on every new call on the slot fails with 3; those running hold a reference.
    CameraContext* ctx = close_slot(index);
    if (!ctx) return false;
    ctx->ring.acquiring.store(false);  // ends the reader's loop and every waiting query
    wait_until_unreferenced(index);
    ctx->lock.WriteLockImpl();
    if (ctx->handle) sysdelay(50);  // let a transfer in flight end on its own
    close_device(*ctx);
    for (auto& buffer : ctx->ring.slot_buffer) buffer.reset();
    {
        MutexLock tables(ctx->isp_mutex);  // uncontended: no reference is left
        ctx->band_workers.reset();         // joins the pipeline's band threads
        ctx->pixel_map.reset();
        ctx->work_frame.reset();
        ctx->fpn_column_even.reset();
        ctx->fpn_column_odd.reset();
        ctx->fpn_row.reset();
    }
    clear_slot(index);
    ctx->lock.UnlockImpl();
    delete ctx;
    return true;
}

bool reset_camera(int index) {
    return bool(camera_slot(index));
}
bool reconnect(int index) {
    return bool(camera_slot(index));
}

bool start_camera(int index) {
    if (!init_camera(index)) return false;
    // Once bring-up succeeded, CameraInit succeeds: the later steps' results are not checked.
    // Each step stores its own code for CameraGetLastError; an unread property stays 0.
    (void)load_parameter(index, 0);
    int resolution = 0, roi = 0, x = 0, y = 0, width = 0, height = 0;
    (void)get_property(index, "resolution_index", &resolution);
    (void)get_property(index, "enable_roi", &roi);
    (void)get_property(index, "roi_offset_x", &x);
    (void)get_property(index, "roi_offset_y", &y);
    (void)get_property(index, "roi_width", &width);
    (void)get_property(index, "roi_height", &height);
    if (roi > 0) {
        if (!set_ROI(index, x, y, width, height)) (void)set_resolution(index, 0);
    } else {
        (void)set_resolution(index, resolution);
    }
    (void)load_deadpixel(index, nullptr);
    (void)set_resolution(index, 0);  // the camera always starts at its first resolution
    (void)start_video(index);
    return true;
}

void close_camera(int index) {
    if (!abort_query(index)) return;  // code 1 or 3; nothing to stop
    sysdelay(100);                    // waiting queries and the reader see the cleared flag
    (void)stop_video(index);          // reports no outcome of the request
    (void)free_camera(index);  // the slot was checked by abort_query; nothing is left to report
}
