// vexacap: command-line access to the cameras the library sees.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "command.h"
#include "vexacap_error.h"

// The list is a static inside the function, built on the first call. Static objects in other
// source files can therefore add commands before main() starts, whatever order those files are
// initialised in.
std::vector<const Command*>& commands() {
    static std::vector<const Command*> registered;
    return registered;
}

// Returns 2, the status for a wrong command line, so a caller can write return fail_usage(...).
// Failures at run time return 1 instead.
int fail_usage(const Command& command, const std::string& message) {
    std::fprintf(stderr, "vexacap %s: %s\nusage: vexacap %s %s\n", command.name, message.c_str(),
                 command.name, command.usage);
    return 2;
}

const char* library_error_text(int code) {
    return vexacap_error_text(code);
}

std::string library_error() {
    // Given a value first, so the text is defined even if the call below stores nothing.
    int code = VEXACAP_ERROR_NONE_YET;
    CameraGetLastError(&code);
    return std::string(library_error_text(code)) + " (library error " + std::to_string(code) + ")";
}

// Reads the library's last error at the moment it is called, so call it right after the failing
// call, before another library call can replace the code. Returns 1 for the caller to pass on.
int fail_camera(const std::string& message) {
    std::fprintf(stderr, "vexacap: %s: %s\n", message.c_str(), library_error().c_str());
    return 1;
}

int fail_open(int index) {
    // The library's code tells little when the index is past the cameras attached.
    int count = 0;
    CameraGetCount(&count);
    // Indexes run from 0 to count - 1: with 2 cameras attached, index 2 is already past the end.
    if (index >= count)
        std::fprintf(stderr,
                     "vexacap: no camera %d: %d camera(s) attached, numbered from 0; vexacap list "
                     "shows them\n",
                     index, count);
    else
        std::fprintf(stderr, "vexacap: cannot open camera %d: %s; vexacap list shows the cameras\n",
                     index, library_error().c_str());
    return 1;
}

// Creates the folder and each missing parent. For a/b/c the loop tries a, then a/b, then a/b/c,
// where find returns npos and substr takes the whole path. The search starts at 1 so that the
// leading slash of an absolute path is not taken as a part of its own.
bool make_folder(const std::string& path, std::string& why) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = path.substr(0, at);
        // EEXIST is accepted because parents usually exist already, but it is also the answer when
        // a plain file has the name.
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (at == std::string::npos) break;
    }
    struct stat st;
    // Catches that case at the end of the path, and an empty path, for which the loop creates
    // nothing.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = path + " is not a folder";
        return false;
    }
    return true;
}

// Takes one to three decimal digits up to 255, with no sign or spaces; "007" is 7. The length
// limit keeps atoi from overflowing. "256" fails although index has been written, so test the
// result first.
bool parse_index(const std::string& text, int& index) {
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    index = std::atoi(text.c_str());
    return index <= 255;
}

// Looks at every word, so --help works after other arguments too. Prints the usage and summary; a
// command that gets true adds its own details and returns 0.
bool wants_help(const Command& command, const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: vexacap %s %s\n%s\n", command.name, command.usage, command.summary);
            return true;
        }
    return false;
}

namespace {

// The caller chooses the stream: stdout when help was asked for, stderr when the command was
// missing, so that redirected output does not receive the latter.
void print_help(std::FILE* to) {
    std::fprintf(to, "usage: vexacap COMMAND [ARGS]\n\nCommands:\n");
    for (const Command* command : commands())
        std::fprintf(to, "  %-10s %s\n", command->name, command->summary);
    std::fprintf(to,
                 "\nEach command's --help describes it, with examples. The accepted devices are "
                 "listed in\n/etc/vexausb.conf, or in the file that VEXAUSB_CONF names; "
                 "vexasim-run gives emulated cameras.\nExamples:\n"
                 "  vexacap list\n  vexacap get 0 gain\n  vexacap capture 0 --out frames\n");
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
    // Hidden: the words of the bash completion, which the build makes from them.
    if (args[0] == "--complete-words") return print_completion_words();
    // The command gets the words after its name, and its result becomes the exit status. Names
    // must match in full; abbreviations are not accepted.
    for (const Command* command : commands())
        if (args[0] == command->name)
            return command->run(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "vexacap: unknown command '%s' (see vexacap --help)\n", args[0].c_str());
    return 2;
}
