// vexacap list: every attached camera with its index, device position, name, serial, model and
// product id. The position counts every accepted device, other makers' too, so it can differ
// from the camera index.
#include <cstdio>

#include "VexaCap.h"
#include "catalogue.h"
#include "command.h"
#include "discovery.h"

namespace {

int run(const std::vector<std::string>& args);
const Command list{"list", "", "list the attached cameras", run};
Registration registration(list);

int run(const std::vector<std::string>& args) {
    if (wants_help(list, args)) return 0;
    if (!args.empty()) return fail_usage(list, "takes no arguments");
    int count = 0;
    CameraGetCount(&count);
    if (count == 0) {
        std::printf("No cameras attached.\n");
        return 0;
    }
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
