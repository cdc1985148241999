// An application as a user builds one: only the public headers and the shared library, run under
// vexasim-run with a VXU3-500C and a VXU2-130M. It fails (status 1, a line per fault) when a
// declaration of the headers does not match what the library exports, or the identity query,
// the inner register access or the catalogue tables do not answer as the headers say.
#include <cstdio>
#include <cstring>
#include <string>

#include "VexaCap.h"
#include "vexacap_identity.h"
#include "vexacap_inner.h"
#include "vexausb.h"

namespace {

// Queries both attached cameras without opening them, then opens slot 0, compares it with what was
// read before and reads it through the inner functions, and at last frees it. Each expectation
// goes through check, which counts a failure and carries on, so one run lists several faults; main
// turns the count into the exit status. The identities filled in at the start stay in main,
// because the later steps take the serial, speed and product id they expect from them.
int faults = 0;

// The message is built before the call, also when ok is true, so its parts must be readable in
// both cases.
void check(bool ok, const std::string& what) {
    if (ok) return;
    std::fprintf(stderr, "public_client: %s\n", what.c_str());
    ++faults;
}

// Every inner function of vexacap_inner.h by its address: a declaration that differs from the
// library's definition (another argument type) does not link.
const void* const INNER_FUNCTIONS[] = {
    reinterpret_cast<const void*>(&EP0Read),
    reinterpret_cast<const void*>(&EP0Write),
    reinterpret_cast<const void*>(&sccb_read),
    reinterpret_cast<const void*>(&sccb_write),
    reinterpret_cast<const void*>(&sccb_write_raw),
    reinterpret_cast<const void*>(&isp_read),
    reinterpret_cast<const void*>(&isp_write),
    reinterpret_cast<const void*>(&param_write),
    reinterpret_cast<const void*>(&eeprom_read),
    reinterpret_cast<const void*>(&eeprom_write),
    reinterpret_cast<const void*>(&erase_firmware),
    reinterpret_cast<const void*>(&ReadSPI),
    reinterpret_cast<const void*>(&WirteSPI),
    reinterpret_cast<const void*>(&get_usb_speed),
    reinterpret_cast<const void*>(&get_camera_pid),
    reinterpret_cast<const void*>(&get_camera_idx),
    reinterpret_cast<const void*>(&init_camera_ex),
    reinterpret_cast<const void*>(&start_video),
    reinterpret_cast<const void*>(&stop_video),
    reinterpret_cast<const void*>(&abort_query),
    reinterpret_cast<const void*>(&UYVYtoRGB888),
    reinterpret_cast<const void*>(&RGB565toRGB888),
    reinterpret_cast<const void*>(&RGB555toRGB888),
    reinterpret_cast<const void*>(&RGBx444toRGB888),
    reinterpret_cast<const void*>(&RGB444xtoRGB888),
    reinterpret_cast<const void*>(&set_ccm),
    reinterpret_cast<const void*>(&get_ccm),
    reinterpret_cast<const void*>(&set_fpn_data),
    reinterpret_cast<const void*>(&load_deadpixel),
    reinterpret_cast<const void*>(&save_deadpixel),
};

// Callers put this behind the failing call in the same && or || expression, so left-to-right
// evaluation makes it read that call's code.
int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

struct Expected {
    const char* model;
    int color_mode;
    const char* bayer_order;
    int width, height;
    int usb_speed;
};

void check_attached(int index, const Expected& e, CameraIdentity& id) {
    const std::string at = "attached camera " + std::to_string(index) + ": ";
    check(CameraGetAttachedIdentity(index, &id) == 0, at + "no identity");
    check(std::strcmp(id.model, e.model) == 0, at + "model " + id.model);
    // The range is tested first, so that MODEL is indexed here only with an existing row;
    // VEXACAP_MODEL_UNKNOWN itself is already outside.
    check(id.model_index >= 0 && id.model_index < VEXACAP_MODEL_UNKNOWN &&
              std::strcmp(MODEL[id.model_index], e.model) == 0,
          at + "MODEL row");
    // One row number serves every catalogue table, so their rows must stay in the same order.
    check(PID[id.model_index] == id.product_id && MID[id.model_index] == id.sensor_id &&
              COLOR_MODE[id.model_index] == id.color_mode,
          at + "catalogue columns");
    check(id.color_mode == e.color_mode, at + "colour mode " + std::to_string(id.color_mode));
    check(std::strcmp(id.bayer_order, e.bayer_order) == 0, at + "Bayer order " + id.bayer_order);
    check(id.sensor_width == e.width && id.sensor_height == e.height &&
              SENSOR_ARRAY[id.model_index][0] == e.width,
          at + "sensor size");
    check(id.bits_per_pixel == 8 && id.bytes_per_pixel == 1, at + "pixel depth");
    check(id.usb_speed == e.usb_speed, at + "speed " + vexacap_usb_speed_name(id.usb_speed));
    check(id.firmware_version > 0, at + "firmware");
    check(std::strlen(id.serial) == 12, at + "serial '" + id.serial + "'");
    char serial[16] = {};
    check(CameraGetName(index, serial, nullptr) == 0 && std::strcmp(serial, id.serial) == 0,
          at + "serial differs from CameraGetName's");
}

}  // namespace

int main() {
    // The loop also keeps the table in use; an unused one could be dropped by the compiler,
    // together with the references the linker has to resolve.
    for (const void* f : INNER_FUNCTIONS) check(f != nullptr, "an inner function has no address");

    int count = 0;
    check(CameraGetCount(&count) == 0 && count == 2, "CameraGetCount " + std::to_string(count));
    CameraIdentity first{}, second{}, open{};
    check_attached(
        0, {"VXU3-500C", VEXACAP_COLOR_GBRG, "GBRG", 2592, 1944, VEXACAP_USB_SPEED_SUPER}, first);
    check_attached(1, {"VXU2-130M", VEXACAP_COLOR_MONO8, "", 1280, 1024, VEXACAP_USB_SPEED_HIGH},
                   second);
    check(CameraGetAttachedIdentity(2, &open) == 1 && last_code() == VEXACAP_ERROR_NOT_FOUND,
          "a third camera is reported");
    check(get_camera_idx(second.serial) >= 0, "get_camera_idx finds the second camera");

    check(CameraInit(0) == 0, "CameraInit(0)");
    // memcmp covers whole structures, so the bytes behind each string's terminator have to agree
    // too.
    check(CameraGetIdentity(0, &open) == 0 && std::memcmp(&open, &first, sizeof open) == 0,
          "the open camera's identity differs from the attached one's");
    unsigned char byte = 0;
    // Inner functions return true on success, whereas the Camera functions return 0. The cast
    // keeps a signed char from comparing as negative.
    check(
        eeprom_read(0, 0, 0x1D00, &byte, 0) && byte == static_cast<unsigned char>(first.serial[0]),
        "eeprom_read of the serial's first byte");
    unsigned value = 0;
    // A read error is accepted as an answer; only a failure with another code counts as a fault.
    check(sccb_read(0, 0, 0x3500, &value, 0) || last_code() == VEXACAP_ERROR_READ, "sccb_read");
    int speed = -2;
    check(get_usb_speed(0, &speed) && speed == first.usb_speed, "get_usb_speed");
    check(get_camera_pid(0) == first.product_id, "get_camera_pid");
    // Two pixels, high byte first: 0xF800 is full red, 31 << 3 = 0xF8, and 0x07E0 is full green,
    // 63 << 2 = 0xFC, found at rgb[4], the second pixel's green.
    unsigned char packed[4] = {0xF8, 0x00, 0x07, 0xE0}, rgb[6] = {};
    RGB565toRGB888(nullptr, packed, 2, 1, rgb, 0);
    check(rgb[0] == 0xF8 && rgb[1] == 0 && rgb[2] == 0 && rgb[4] == 0xFC, "RGB565toRGB888");
    CameraFree(0);
    check(CameraGetIdentity(0, &open) == 1 && last_code() == VEXACAP_ERROR_NO_CAMERA,
          "identity of a freed slot");

    // The status is 1 for any count, as the system keeps only its low eight bits and 256 faults
    // would read as 0.
    if (faults) std::fprintf(stderr, "public_client: %d faults\n", faults);
    return faults ? 1 : 0;
}
