// A camera's identity and abilities in one record, for applications.
#include "core/areas/identity.h"

#include <cstdio>
#include <cstring>

#include "core/areas/discovery.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "vexausb/vexausb.h"

namespace {

// Fills a CameraIdentity either from the context of an open camera or from an attached one that is
// only looked up, read and released. Both ways start from a zeroed record, let describe_model add
// the catalogue's part and copy the record out at the end, so a failed call leaves the caller's
// record untouched. The two name functions turn the record's colour mode and bus speed into text.
constexpr int FIRMWARE_WITH_CAPABILITIES = 0x8000;  // older firmware has no capability word

// N comes from the destination array, so text that is too long is cut and still ends in a zero.
template <size_t N>
void copy_text(char (&to)[N], const char* from) {
    std::snprintf(to, N, "%s", from);
}

// The catalogue's part of the record: model, pixel format and sensor size; zeros when the row
// is unknown.
void describe_model(int row, CameraIdentity& id) {
    id.model_index = row >= 0 && row < MODEL_COUNT ? row : VEXACAP_MODEL_UNKNOWN;
    if (id.model_index == VEXACAP_MODEL_UNKNOWN) return;
    const int mode = COLOR_MODE[row];
    copy_text(id.model, MODEL[row]);
    id.sensor_id = MID[row];
    id.color_mode = mode;
    // A mono model leaves bayer_order empty.
    if (mode >= COLOR_RGGB && mode <= COLOR_GBRG)
        copy_text(id.bayer_order, vexacap_color_mode_name(mode));
    id.bits_per_pixel = mode == COLOR_MONO12 ? 12 : 8;
    id.bytes_per_pixel = mode == COLOR_MONO12 ? 2 : 1;
    id.sensor_width = SENSOR_ARRAY[row][0];
    id.sensor_height = SENSOR_ARRAY[row][1];
}

// What only the device tells, through the lookup's handle: firmware version, capability word,
// bus speed. An unreadable value stores code 10.
void read_device(int position, CameraIdentity& id) {
    libusb_device_handle* handle = vexausb_gethandle(position);
    if (!read_firmware_version_raw(handle, &id.firmware_version)) {
        id.firmware_version = -1;
        set_error(VEXACAP_ERROR_READ);
    }
    uint16_t capabilities = 0;
    // A version of -1 from a failed read fails this test too, so no capability request follows it.
    if (id.firmware_version > FIRMWARE_WITH_CAPABILITIES) {
        if (read_capabilities_raw(handle, &capabilities))
            id.capabilities = capabilities;
        else
            set_error(VEXACAP_ERROR_READ);
    }
    // The library's value is shifted down by one to match vexacap_usb_speed_name: 1 becomes 0, the
    // low speed, and 0 becomes -1, which is named unknown.
    id.usb_speed = vexausb_get_device_speed(vexausb_getdevice(position)) - 1;
}

}  // namespace

bool get_identity(int index, CameraIdentity* identity) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (!identity) return fail(VEXACAP_ERROR_ARGUMENT);
    CameraIdentity id{};
    describe_model(g->model_index, id);
    std::memcpy(id.serial, g->serial, sizeof g->serial);
    // Relies on VEXACAP_MODEL_UNKNOWN not being below MODEL_COUNT, so that an unknown model gets
    // product id 0.
    id.product_id = id.model_index < MODEL_COUNT ? PID[id.model_index] : 0;
    // Without a handle the speed and firmware version are reported as unknown, while the
    // capability word still comes from the context.
    const bool device = g->handle != nullptr;
    id.usb_speed = device ? g->usb_speed : VEXACAP_USB_SPEED_UNKNOWN;
    id.firmware_version = device ? g->firmware_version : -1;
    id.capabilities = g->capabilities;
    *identity = id;
    return true;
}

bool get_attached_identity(int index, CameraIdentity* identity) {
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX);
    // Checked before the lookup, so this return leaves no position to close.
    if (!identity) return fail(VEXACAP_ERROR_ARGUMENT);
    int product_id = 0;
    const int position = find_camera(index, &product_id);
    if (position == CAMERA_NOT_ATTACHED) return fail(VEXACAP_ERROR_NOT_FOUND);
    // Other negative results return false without setting a code here.
    if (position < 0) return false;
    CameraIdentity id{};
    describe_model(find_model_by_pid(product_id), id);
    id.product_id = product_id & 0xFFFF;
    libusb_device_handle* handle = vexausb_gethandle(position);
    char serial[SERIAL_CHARS + 1];
    read_serial(handle, serial);
    copy_text(id.serial, serial);
    read_device(position, id);
    // The handle belongs to this position, so the serial and device reads must come before the
    // close.
    vexausb_close_position(position);
    *identity = id;
    return true;
}

extern "C" const char* vexacap_color_mode_name(int color_mode) noexcept {
    static const char* const names[] = {"RGGB", "BGGR",       "GRBG",
                                        "GBRG", "mono 8-bit", "mono 12-bit"};
    // Colour modes count from 1, hence the shift; any other value gives a valid string, never
    // null.
    return color_mode >= 1 && color_mode <= 6 ? names[color_mode - 1] : "unknown";
}

extern "C" const char* vexacap_usb_speed_name(int usb_speed) noexcept {
    static const char* const names[] = {"low (1.5 Mbit/s)", "full (12 Mbit/s)", "high (480 Mbit/s)",
                                        "super (5 Gbit/s)", "super-plus (10 Gbit/s)"};
    return usb_speed >= 0 && usb_speed <= 4 ? names[usb_speed] : "unknown";
}
