// vexacap list: every attached camera with its index, device position, name, serial, model and
// product id. The position counts every accepted device, other makers' too, so it can differ
// from the camera index.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "VexaCap.h"
#include "command.h"
#include "core/areas/discovery.h"
#include "core/base/catalogue.h"
#include "vexausb/vexausb.h"  // the configuration file's name

namespace {

int run(const std::vector<std::string>& args);
const Command list{"list", "", "list the attached cameras", run};
Registration registration(list);

// Where the library looked, what that file holds, and how to try the tool without a camera.
void explain_no_cameras() {
    const char* path = vexausb::config_path();
    const char* variable = secure_getenv("VEXAUSB_CONF");
    struct stat st;
    const bool exists = stat(path, &st) == 0;
    std::printf("No cameras attached.\n");
    std::printf(
        "The library accepts the USB devices that %s lists (%s); it %s.\n"
        "A device is a line \"0xVENDOR 0xPRODUCT NAME\" between <VPD> and </VPD>, e.g.:\n"
        "  <VPD>\n  0x%04X 0x3B1B VXU3-camera\n  </VPD>\n"
        "Without a camera, vexasim-run gives emulated ones:\n"
        "  vexasim-run --camera VXU3-500C --camera VXU2-130M -- vexacap list\n",
        path, variable && *variable ? "named by VEXAUSB_CONF" : "VEXAUSB_CONF names another",
        exists ? "accepts none of the devices attached" : "does not exist",
        unsigned(camera_vendor_id));
}

int run(const std::vector<std::string>& args) {
    if (wants_help(list, args)) {
        std::printf(
            "POS counts every accepted device, other makers' too.\n"
            "Examples:\n"
            "  vexacap list\n");
        return 0;
    }
    if (!args.empty()) return fail_usage(list, "takes no arguments");
    int count = 0;
    CameraGetCount(&count);
    if (count == 0) return explain_no_cameras(), 0;
    std::printf("%-5s  %-3s  %-36s  %-12s  %-16s  %s\n", "INDEX", "POS", "NAME", "SERIAL", "MODEL",
                "PID");
    for (int index = 0; index < count; ++index) {
        char serial[16] = {}, name[NAME_BUFFER] = {};
        int model = MODEL_COUNT, pid = 0;
        int position = get_camera_name(index, serial, name, &model, &pid);
        if (position < 0)
            return fail_camera("camera " + std::to_string(index) + " went away while listing");
        std::printf("%-5d  %-3d  %-36s  %-12s  %-16s  0x%04X\n", index, position, name, serial,
                    model < MODEL_COUNT ? MODEL[model] : "(unknown)", pid);
    }
    return 0;
}

}  // namespace
