// What one emulated camera is: its model, identity, pacing and injected faults, and the parser of
// the launcher's camera text ("MODEL[,key=value]...").
#pragma once

#include <cstdint>
#include <string>

namespace vexasim {

// Faults a camera injects on purpose; every one is reproducible (random choices use `seed`).
struct FaultOptions {
    int fail_next = 0;      // the next N control requests stall
    int fail_request = -1;  // request code whose next `fail_request_count` requests stall, or -1
    int fail_request_count = 0;
    int short_frames = 0;         // the next N frames end after half their bytes
    int long_frames = 0;          // the next N frames carry `long_frame_extra` bytes too many
    int missing_frames = 0;       // the next N frames are skipped (never sent)
    double frame_fault_rate = 0;  // share of frames hit by a random one of the three faults above
    uint32_t seed = 1;
    double throughput_cap = 0;  // bytes per second on the bulk stream; 0 = no cap
    bool stall_stream = false;  // the streaming endpoint answers every transfer with a stall
};

// Bytes an over-long frame carries beyond its size: less than the 1024 bytes of slack the host adds
// to a transfer, so the whole surplus arrives.
constexpr size_t long_frame_extra = 512;

struct CameraOptions {
    int model_index = -1;  // catalogue row
    int position = 0;      // place among the cameras of one run; makes the default serial unique
    std::string serial;    // 12 characters; empty = derived from the model and the position
    std::string name;      // stored in the EEPROM as the camera's own name; empty = none
    bool factory_erased = false;  // factory=erased: memories erased (serial, name, firmware aside)
    uint32_t firmware_version = 0x8320;
    int capabilities = -1;  // capability word; -1 = the model's default
    int super_speed = -1;   // 1 super, 0 high; -1 = super for the second line, high for the first
    bool generic = false;  // the descriptor reports the generic product id; 0xA9 tells the real one
    double fps = 30;       // frames per second; 0 = as fast as the host takes them
    double unplug_after = 0;  // seconds after plugging when the launcher unplugs; 0 = never
    // Seconds after plugging when the launcher unplugs the camera and plugs it back into the same
    // port `replug_down_ms` later (same serial, same memories, a new USB device); 0 = never.
    double replug_after = 0;
    int replug_down_ms = 500;
    FaultOptions faults;
};

// Parses "MODEL or 0xPID[,KEY=VALUE | ,SWITCH]..." into `options`, keeping its other fields
// (position); the keys are those of camera_key_table(). On a bad text returns false and says why
// in `error` (for an unknown key: which keys there are); `options` is then unspecified.
bool parse_camera_text(const std::string& text, CameraOptions& options, std::string& error);

// The serial a camera carries: options.serial, or one derived from the model and the position.
std::string effective_serial(const CameraOptions& options);

// The keys of the camera text, one each with its form, meaning and default: as lines for the
// launcher's --help, and as the Markdown table of emulator/model/README.md.
std::string camera_key_help();
std::string camera_key_table();

}  // namespace vexasim
