// The exported C interface: one line per function, through one helper per result kind.
#include "VexaCap.h"

#include "vexacore/acquisition.h"
#include "vexacore/bringup.h"
#include "vexacore/context.h"
#include "vexacore/discovery.h"
#include "vexacore/protocol.h"

namespace {

// Exceptions never leave the library. An inner function that can fail by allocation turns the
// failure into its own code; the helpers below only make sure nothing escapes.

template <class T>
void store(T* out, T value) {
    if (out) *out = value;
}

// Status from a boolean: 0 when the inner function returns true.
template <class F>
int status(F&& inner) noexcept {
    try {
        return inner() ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Integer value: negative (or below `minimum`) fails and leaves *out untouched.
template <class F>
int int_value(int* out, F&& inner, int minimum = 0) noexcept {
    try {
        int value = inner();
        if (value < minimum) return 1;
        store(out, value);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Real value: negative fails and leaves *out untouched.
template <class F>
int real_value(double* out, F&& inner) noexcept {
    try {
        double value = inner();
        if (!(value >= 0)) return 1;
        store(out, value);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Flag value that reads false on failure: stores false and fails when negative, else (value != 0).
template <class F>
int flag_or_false(bool* out, F&& inner) noexcept {
    int value = -1;
    try {
        value = inner();
    } catch (...) {
    }
    store(out, value > 0);
    return value < 0 ? 1 : 0;
}

// Flag value that keeps the output on failure: stores (value > 0) unless negative.
template <class F>
int flag_or_keep(bool* out, F&& inner) noexcept {
    try {
        int value = inner();
        if (value < 0) return 1;
        store(out, value > 0);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Always 0: the inner function stores its own results.
template <class F>
int always_zero(F&& inner) noexcept {
    try {
        inner();
    } catch (...) {
    }
    return 0;
}

// Position result: a negative device position fails.
template <class F>
int position(F&& inner) noexcept {
    try {
        return inner() < 0 ? 1 : 0;
    } catch (...) {
        return 1;
    }
}

}  // namespace

// One line per exported function, so the list reads like a table; the formatter keeps out.
// clang-format off
extern "C" {

// ---- Library frame ----
int CameraGetVersion(int* major, int* minor) noexcept { return always_zero([=] { get_api_version(major, minor); }); }
int CameraGetLastError(int* code) noexcept { return always_zero([=] { store(code, get_last_error()); }); }

// ---- Register protocol ----
int CameraGetFirmVersion(int index, int* version) noexcept { return status([=] { return get_firm_version(index, version); }); }

// ---- Discovery ----
int CameraGetCount(int* count) noexcept { return always_zero([=] { store(count, get_camera_count()); }); }
int CameraGetName(int index, char* serial, char* name) noexcept { return position([=] { return get_camera_name(index, serial, name, nullptr, nullptr); }); }
int CameraGetID(int index, int* model_index, int* product_id) noexcept { return position([=] { return get_camera_name(index, nullptr, nullptr, model_index, product_id); }); }

// ---- Bring-up and teardown ----
int CameraInit(int index) noexcept { return status([=] { return start_camera(index); }); }
int CameraInitIO(int index) noexcept { return status([=] { return init_camera_ex(index, nullptr, 0, 1); }); }
int CameraFree(int index) noexcept { return always_zero([=] { close_camera(index); }); }
int CameraReset(int index) noexcept { return status([=] { return reset_camera(index); }); }
int CameraReconnect(int index) noexcept { return status([=] { return reconnect(index); }); }

// ---- Frame acquisition ----
int CameraGetImageSize(int index, int* width, int* height) noexcept { return status([=] { return get_image_size(index, width, height); }); }
int CameraGetImageDepth(int index, int* bits) noexcept { return status([=] { return get_image_depth(index, bits); }); }
int CameraGetImageBufferSize(int index, int* size, int format) noexcept { return status([=] { return get_image_buffer_size(index, size, format); }); }
int CameraGetISPImageBufferSize(int index, int* size, int width, int height, int format) noexcept { return status([=] { return get_isp_image_buffer_size(index, size, width, height, format); }); }
int CameraQueryImage(int index, unsigned char* buffer, int* size, int format) noexcept { return status([=] { return query_image(index, buffer, size, format); }); }
int CameraQueryImage2(int index, unsigned char* buffer, int* size, int* slot, int format) noexcept { return status([=] { return query_image2(index, buffer, size, slot, format); }); }
int CameraQueryImageLV(int index, unsigned int* buffer, int* size, int format) noexcept { return status([=] { return query_image_lv(index, buffer, size, format); }); }
int CameraClearHostBuffer(int index) noexcept { return status([=] { return clear_host_buffer(index); }); }
int CameraSetTimeout(int index, int ms) noexcept { return status([=] { return set_time_out(index, ms); }); }
int CameraGetTimeout(int index, int* ms) noexcept { return status([=] { return get_time_out(index, ms); }); }

}  // extern "C"
// clang-format on
