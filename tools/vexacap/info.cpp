// vexacap info INDEX: identity, firmware, USB speed, sensor size and colour mode of one camera,
// through the public headers only (CameraGetName, CameraGetAttachedIdentity).
#include <cstdio>

#include "VexaCap.h"
#include "command.h"
#include "vexacap_identity.h"

namespace {

int run(const std::vector<std::string>& args);
const Command info{"info", "INDEX", "show one camera's identity, firmware, speed and sensor", run};
Registration registration(info);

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

    char serial[16] = {}, name[36] = {};
    CameraIdentity id{};
    if (CameraGetName(index, serial, name) != 0 || CameraGetAttachedIdentity(index, &id) != 0)
        return fail_open(index);

    std::printf("index:            %d\n", index);
    std::printf("name:             %s\n", name);
    std::printf("serial:           %s\n", id.serial);
    std::printf("product id:       0x%04X\n", id.product_id);
    if (id.model_index != VEXACAP_MODEL_UNKNOWN) {
        std::printf("model:            %s\n", id.model);
        std::printf("sensor id:        0x%03X\n", id.sensor_id);
        std::printf("sensor size:      %d x %d\n", id.sensor_width, id.sensor_height);
        std::printf("colour mode:      %s\n", vexacap_color_mode_name(id.color_mode));
        std::printf("raw pixel:        %d bits in %d byte%s\n", id.bits_per_pixel,
                    id.bytes_per_pixel, id.bytes_per_pixel == 1 ? "" : "s");
    } else {
        std::printf("model:            not in the catalogue\n");
    }
    if (id.firmware_version >= 0)
        std::printf("firmware version: 0x%04X\n", id.firmware_version);
    else
        std::printf("firmware version: unreadable\n");
    const int caps = id.capabilities;
    std::printf("capabilities:     0x%04X%s%s%s\n", caps,
                caps & VEXACAP_CAPABILITY_TRIGGER_STROBE ? " trigger/strobe" : "",
                caps & VEXACAP_CAPABILITY_CAMERA_AE ? " camera-AE" : "",
                caps & VEXACAP_CAPABILITY_GLOBAL_RESET ? " global-reset" : "");
    std::printf("usb speed:        %s\n", vexacap_usb_speed_name(id.usb_speed));
    return 0;
}

}  // namespace
