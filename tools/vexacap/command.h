// Subcommands of vexacap: each source file defines one and registers it with a Registration.
#pragma once

#include <string>
#include <vector>

#include "VexaCap.h"

struct Command {
    const char* name;
    const char* usage;    // arguments after the name, e.g. "INDEX"
    const char* summary;  // one line for the command list
    // Runs with the arguments after the command name; returns the exit status.
    int (*run)(const std::vector<std::string>& args);
};

// The registered commands, in registration order.
std::vector<const Command*>& commands();

struct Registration {
    explicit Registration(const Command& command) { commands().push_back(&command); }
};

// Shared helpers.
int fail_usage(const Command& command, const std::string& message);  // exit status 2
// Prints "vexacap: MESSAGE: <what the library's last code means> (library error N)"; returns 1.
int fail_camera(const std::string& message);
// What library error `code` means, in the tool's words; one table for every command.
const char* library_error_text(int code);
// The library's last code as "<its meaning> (library error N)".
std::string library_error();
// For a camera that CameraInit or CameraInitIO did not open: says why and where to look; 1.
int fail_open(int index);
// Creates folder `path` and the folders above it that are missing; false with `why` set.
bool make_folder(const std::string& path, std::string& why);
// Parses a camera index 0..255; false for anything else.
bool parse_index(const std::string& text, int& index);
// True when the arguments ask for help; the command's usage is then printed.
bool wants_help(const Command& command, const std::vector<std::string>& args);
// Prints the words of the bash completion (`vexacap --complete-words`); returns 0.
int print_completion_words();

// Camera `index`, opened for the life of the object and closed on every path: wholly
// (CameraInit: parameter group 0 loaded and applied, frames streaming) or for its I/O alone
// (CameraInitIO: no frames, nothing applied).
class OpenCamera {
  public:
    enum Mode { whole, io_only };
    OpenCamera(int index, Mode mode)
        : index_(index), open_((mode == io_only ? CameraInitIO(index) : CameraInit(index)) == 0) {}
    ~OpenCamera() {
        if (open_) CameraFree(index_);
    }
    OpenCamera(const OpenCamera&) = delete;
    OpenCamera& operator=(const OpenCamera&) = delete;
    bool is_open() const { return open_; }

  private:
    int index_;
    bool open_;
};
