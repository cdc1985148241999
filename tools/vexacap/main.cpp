// vexacap: command-line access to the cameras the library sees.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "command.h"

std::vector<const Command*>& commands() {
    static std::vector<const Command*> registered;
    return registered;
}

int fail_usage(const Command& command, const std::string& message) {
    std::fprintf(stderr, "vexacap %s: %s\nusage: vexacap %s %s\n", command.name, message.c_str(),
                 command.name, command.usage);
    return 2;
}

int fail_camera(const std::string& message) {
    int code = 0;
    CameraGetLastError(&code);
    if (code > 0)
        std::fprintf(stderr, "vexacap: %s (library error %d)\n", message.c_str(), code);
    else
        std::fprintf(stderr, "vexacap: %s\n", message.c_str());
    return 1;
}

bool parse_index(const std::string& text, int& index) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::atoi(text.c_str());
    return index <= 255;
}

bool wants_help(const Command& command, const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: vexacap %s %s\n%s\n", command.name, command.usage, command.summary);
            return true;
        }
    return false;
}

namespace {

void print_help(std::FILE* to) {
    std::fprintf(to, "usage: vexacap COMMAND [ARGS]\n\nCommands:\n");
    for (const Command* command : commands())
        std::fprintf(to, "  %-10s %s\n", command->name, command->summary);
    std::fprintf(to,
                 "\nvexacap COMMAND --help describes one command. The accepted devices are "
                 "listed in /etc/vexausb.conf,\nor in the file that VEXAUSB_CONF names.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        print_help(stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        print_help(stdout);
        return 0;
    }
    for (const Command* command : commands())
        if (args[0] == command->name)
            return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "vexacap: unknown command '%s' (see vexacap --help)\n", args[0].c_str());
    return 2;
}
