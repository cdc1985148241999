// vexacap info INDEX: identity, firmware, USB speed, sensor size and colour mode of one camera.
#include <cstdio>

#include "VexaCap.h"
#include "catalogue.h"
#include "command.h"
#include "discovery.h"
#include "protocol.h"
#include "vexausb/vexausb.h"

namespace {

int run(const std::vector<std::string>& args);
const Command info{"info", "INDEX", "show one camera's identity, firmware, speed and sensor", run};
Registration registration(info);

const char* speed_name(int speed) {  // libusb speed code minus one
    static const char* const names[] = {"low (1.5 Mbit/s)", "full (12 Mbit/s)", "high (480 Mbit/s)",
                                        "super (5 Gbit/s)", "super-plus (10 Gbit/s)"};
    return speed >= 0 && speed <= 4 ? names[speed] : "unknown";
}

const char* colour_mode_name(int mode) {
    static const char* const names[] = {"RGGB", "BGGR",       "GRBG",
                                        "GBRG", "mono 8-bit", "mono 12-bit"};
    return mode >= 1 && mode <= 6 ? names[mode - 1] : "unknown";
}

// What only the device itself tells: read through a fresh enumeration's handle, the camera not
// being opened. False when the camera is gone.
struct DeviceFacts {
    int firmware = -1;
    int speed = -1;
    int capabilities = -1;  // only firmware above 0x8000 reports them
};
bool read_device_facts(int position, DeviceFacts& facts) {
    int devices = vexausb_open();
    if (position >= devices) return vexausb_close_all_except(-1), false;
    libusb_device_handle* handle = vexausb_gethandle(position);
    if (!read_firmware_version_raw(handle, &facts.firmware)) facts.firmware = -1;
    uint16_t capabilities = 0;
    if (facts.firmware > 0x8000 && read_capabilities_raw(handle, &capabilities))
        facts.capabilities = capabilities;
    facts.speed = vexausb_get_device_speed(vexausb_getdevice(position)) - 1;
    vexausb_close_all_except(-1);
    return true;
}

int run(const std::vector<std::string>& args) {
    if (wants_help(info, args)) {
        std::printf(
            "The camera is not opened: nothing of its settings changes.\n"
            "Examples:\n"
            "  vexacap info 0\n");
        return 0;
    }
    int index = 0;
    if (args.size() != 1 || !parse_index(args[0], index))
        return fail_usage(info, "needs one camera index from 0 to 255");

    char serial[16] = {}, name[NAME_BUFFER] = {};
    int model = MODEL_COUNT, pid = 0;
    int position = get_camera_name(index, serial, name, &model, &pid);
    if (position < 0) return fail_camera("no camera at index " + std::to_string(index));
    DeviceFacts facts;
    if (!read_device_facts(position, facts))
        return fail_camera("camera " + std::to_string(index) + " went away");

    std::printf("index:            %d\n", index);
    std::printf("name:             %s\n", name);
    std::printf("serial:           %s\n", serial);
    std::printf("product id:       0x%04X\n", pid);
    if (model < MODEL_COUNT) {
        std::printf("model:            %s\n", MODEL[model]);
        std::printf("sensor id:        0x%03X\n", MID[model]);
        std::printf("sensor size:      %d x %d\n", SENSOR_ARRAY[model][0], SENSOR_ARRAY[model][1]);
        std::printf("colour mode:      %s\n", colour_mode_name(COLOR_MODE[model]));
    } else {
        std::printf("model:            not in the catalogue\n");
    }
    if (facts.firmware >= 0)
        std::printf("firmware version: 0x%04X\n", facts.firmware);
    else
        std::printf("firmware version: unreadable\n");
    if (facts.capabilities >= 0)
        std::printf("capabilities:     0x%04X%s%s%s\n", facts.capabilities,
                    facts.capabilities & 0x1 ? " trigger/strobe" : "",
                    facts.capabilities & 0x2 ? " camera-AE" : "",
                    facts.capabilities & 0x4 ? " global-reset" : "");
    std::printf("usb speed:        %s\n", speed_name(facts.speed));
    return 0;
}

}  // namespace
