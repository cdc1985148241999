// Counting, naming and identifying the attached cameras.
#include "core/areas/discovery.h"

#include <cstdio>
#include <cstring>

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "vexausb/vexausb.h"

namespace {

// One EEPROM byte of a camera not yet open; an unreadable byte is 0 and stores code 10.
unsigned char eeprom_byte(libusb_device_handle* handle, unsigned address) {
    unsigned char value = 0;
    if (!eeprom_read_raw(handle, address, &value)) {
        // The failure is only recorded and a 0 stands in for the byte, so one bad byte does not
        // stop the caller's loop; string functions will see the text end there.
        set_error(VEXACAP_ERROR_READ);
        return 0;
    }
    return value;
}

// The user-given name; false when the camera has none.
bool read_user_name(libusb_device_handle* handle, char (&name)[NAME_CHARS + 1]) {
    unsigned char length = 0;
    if (!eeprom_read_raw(handle, EEPROM_NAME_LENGTH, &length)) {
        set_error(VEXACAP_ERROR_READ);
        return false;
    }
    // This range check also bounds the writes below: a length of 30 fills name[0] to name[29] and
    // puts the zero in name[30], the last element.
    if (length < 1 || length > NAME_CHARS) return false;
    for (int i = 0; i < length; ++i) name[i] = char(eeprom_byte(handle, EEPROM_NAME + i));
    name[length] = '\0';
    return true;
}

// Enumerates for a lookup: the device count, or -1 with code 5 when nothing is attached and
// code 4 when the bus could not be enumerated (configuration file unreadable, libusb failing).
int enumerate_for_lookup() {
    int devices = vexausb_open();
    if (devices == 0) set_error(VEXACAP_ERROR_NOT_FOUND);
    if (devices < 0) set_error(VEXACAP_ERROR_NO_DEVICE);
    // Both failures fold into -1, so callers need only test for a negative count; the code stored
    // above tells them apart.
    return devices > 0 ? devices : -1;
}

}  // namespace

void read_serial(libusb_device_handle* handle, char (&serial)[SERIAL_CHARS + 1]) {
    for (int i = 0; i < SERIAL_CHARS; ++i) serial[i] = char(eeprom_byte(handle, EEPROM_SERIAL + i));
    serial[SERIAL_CHARS] = '\0';
}

int find_camera(int index, int* product_id) {
    int devices = enumerate_for_lookup();
    if (devices < 0) return -1;
    // Any negative value keeps the loop running; -2 rather than -1 lets the caller tell a missing
    // camera from a failed enumeration.
    int found = CAMERA_NOT_ATTACHED, cameras = 0, pid = 0;
    for (int position = 0; position < devices && found < 0; ++position) {
        libusb_device_handle* handle = vexausb_gethandle(position);
        uint16_t vendor = vexausb_getvendor(handle);
        pid = vexausb_getproduct(handle);
        bool camera = vendor == camera_vendor_id;
        if (pid == GENERIC_PRODUCT_ID && !read_product_id_raw(handle, &pid)) camera = false;
        // The counter advances only for cameras, because && skips the increment otherwise. With
        // index 1 and a foreign device followed by two cameras, the tests are none, 0 == 1 and 1
        // == 1, so position 2 is found.
        if (camera && cameras++ == index)
            found = position;
        else
            vexausb_close_position(position);
    }
    // The loop stops at the match, so handles at later positions are still open here.
    vexausb_close_all_except(found);  // -2 closes them all
    if (found >= 0) *product_id = pid;
    return found;
}

int get_camera_count() {
    int devices = vexausb_open();
    int cameras = 0;
    // A negative count from a failed enumeration skips the loop, which leaves the result at 0.
    for (int position = 0; position < devices; ++position) {
        if (vexausb_getvendor(vexausb_gethandle(position)) == camera_vendor_id) ++cameras;
        vexausb_close_position(position);
    }
    return cameras;
}

namespace {

// get_camera_name, storing `missing_code` (0: none) when there are fewer cameras than index + 1.
int look_up_camera(int index, char* serial, char* name, int* model_index, int* product_id,
                   int missing_code) {
    // The cast turns a negative index into a huge value, so one comparison rejects both ends of
    // the range.
    if (unsigned(index) > 255) return fail(VEXACAP_ERROR_INDEX), -1;
    int pid = 0;
    const int found = find_camera(index, &pid);
    // A result of -1 already has its code from enumerate_for_lookup, which must not be overwritten
    // here.
    if (found == CAMERA_NOT_ATTACHED && missing_code) set_error(missing_code);
    if (found < 0) return -1;

    libusb_device_handle* handle = vexausb_gethandle(found);
    char user_name[NAME_CHARS + 1] = {};
    bool has_name = name && read_user_name(handle, user_name);
    if (serial) {
        char text[SERIAL_CHARS + 1];
        read_serial(handle, text);
        std::memcpy(serial, text, sizeof text);
    }
    // Every EEPROM read has to come before this close; the rest works from the local copies and
    // pid.
    vexausb_close_position(found);

    int row = find_model_by_pid(pid);
    if (name) {
        name[0] = '\0';
        // The longest result just fits: 30 name characters, "(255)" and the zero make 36, which is
        // NAME_BUFFER.
        if (row < MODEL_COUNT)
            std::snprintf(name, NAME_BUFFER, "%s(%d)", has_name ? user_name : MODEL[row], index);
    }
    if (model_index) *model_index = row;
    if (product_id) *product_id = pid & 0xFFFF;
    return found;
}

}  // namespace

int get_camera_name(int index, char* serial, char* name, int* model_index, int* product_id) {
    return look_up_camera(index, serial, name, model_index, product_id, 0);
}

int find_camera_to_open(int index, char* serial, int* model_index) {
    return look_up_camera(index, serial, nullptr, model_index, nullptr, VEXACAP_ERROR_NOT_FOUND);
}

int get_camera_pid(int index) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return -1;
    if (ctx->model_index < 0 || ctx->model_index >= MODEL_COUNT)
        return fail(VEXACAP_ERROR_NOT_SUPPORTED), -1;
    return PID[ctx->model_index];
}

int get_camera_idx(const char* serial) {
    if (!serial) return fail(VEXACAP_ERROR_ARGUMENT), -1;
    int devices = enumerate_for_lookup();
    int found = -1;
    for (int position = 0; position < devices && found < 0; ++position) {
        libusb_device_handle* handle = vexausb_gethandle(position);
        // Skipped devices stay open until the common close after the loop.
        if (vexausb_getvendor(handle) != camera_vendor_id) continue;
        char text[SERIAL_CHARS + 1];
        read_serial(handle, text);
        if (std::strcmp(text, serial) == 0) found = position;
    }
    vexausb_close_all_except(-1);
    // This position counts devices of other vendors too, so it can exceed the camera index that
    // find_camera takes: a lone camera behind one foreign device gives 1, not 0.
    return found;
}
