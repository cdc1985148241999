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
int fail_camera(const std::string& message);                         // adds the error code; 1
// Parses a camera index 0..255; false for anything else.
bool parse_index(const std::string& text, int& index);
// True when the arguments ask for help; the command's usage is then printed.
bool wants_help(const Command& command, const std::vector<std::string>& args);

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
