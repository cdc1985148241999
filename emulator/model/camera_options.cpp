// The launcher's camera text: "MODEL[,key=value]...".
#include "camera_options.h"

#include <strings.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/base/catalogue.h"

namespace vexasim {
namespace {

// Whole text as an unsigned number (decimal, or hexadecimal with 0x) no larger than `max`.
bool to_unsigned(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    out = strtoul(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out <= max;
}

bool to_number(const std::string& text, double min, double max, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out) && out >= min && out <= max;
}

bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E || c == ',') return false;
    return true;
}

int find_model(const std::string& text) {
    unsigned long pid;
    if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X') && to_unsigned(text, 0xFFFF, pid))
        return find_model_by_pid(int(pid));
    int row = find_model_by_name(text.c_str());
    if (row != MODEL_COUNT) return row;
    for (int i = 0; i < MODEL_COUNT; ++i)
        if (strcasecmp(CATALOGUE[i].model, text.c_str()) == 0) return i;
    return MODEL_COUNT;
}

}  // namespace

std::string effective_serial(const CameraOptions& options) {
    if (!options.serial.empty()) return options.serial;
    int pid = options.model_index >= 0 && options.model_index < MODEL_COUNT
                  ? CATALOGUE[options.model_index].pid
                  : 0;
    char text[32];
    snprintf(text, sizeof text, "VX%04X%06d", unsigned(pid) & 0xFFFF, options.position % 1000000);
    return text;
}

bool parse_camera_text(const std::string& text, CameraOptions& options, std::string& error) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    options.model_index = find_model(parts[0]);
    if (parts[0].empty() || options.model_index == MODEL_COUNT) {
        error = "unknown camera model \"" + parts[0] + "\" (give a model name or 0xPID)";
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
        const bool has_value = eq != std::string::npos;
        unsigned long n = 0;
        double d = 0;
        auto bad = [&](const char* why) {
            error = "\"" + part + "\": " + why;
            return false;
        };
        if (key == "generic" || key == "stall") {
            if (has_value) return bad("takes no value");
            (key == "generic" ? options.generic : options.faults.stall_stream) = true;
        } else if (!has_value) {
            return bad("unknown switch, or a key without =VALUE");
        } else if (key == "serial") {
            if (value.size() != 12 || !printable(value))
                return bad("a serial is 12 printable characters");
            options.serial = value;
        } else if (key == "name") {
            if (value.empty() || value.size() > 30 || !printable(value))
                return bad("a name is 1 to 30 printable characters");
            options.name = value;
        } else if (key == "factory") {
            if (value != "programmed" && value != "erased")
                return bad("factory is programmed (the factory's settings) or erased (all 0xFF)");
            options.factory_erased = value == "erased";
        } else if (key == "fw") {
            if (!to_unsigned(value, 0xFFFFFFFFul, n))
                return bad("a firmware version is a number like 0x8320");
            options.firmware_version = uint32_t(n);
        } else if (key == "caps") {
            if (!to_unsigned(value, 0xFFFF, n))
                return bad("a capability word is a number up to 0xFFFF");
            options.capabilities = int(n);
        } else if (key == "speed") {
            if (value != "high" && value != "super") return bad("speed is high or super");
            options.super_speed = value == "super";
        } else if (key == "fps") {
            if (!to_number(value, 0, 100000, d))
                return bad("fps is a number of at least 0 (0: no limit)");
            options.fps = d;
        } else if (key == "fail") {
            const size_t colon = value.find(':');
            if (colon == std::string::npos) {
                // A bare code ("0xB0") is a forgotten count, not a count of 176.
                const bool decimal = value.find_first_not_of("0123456789") == std::string::npos;
                if (!decimal || !to_unsigned(value, 1000000, n) || n == 0)
                    return bad("fail is N or 0xRR:N, N at least 1");
                options.faults.fail_next = int(n);
            } else {
                unsigned long code = 0;
                if (!to_unsigned(value.substr(0, colon), 0xFF, code) ||
                    !to_unsigned(value.substr(colon + 1), 1000000, n) || n == 0)
                    return bad("fail is 0xRR:N with a request code up to 0xFF and N at least 1");
                options.faults.fail_request = int(code);
                options.faults.fail_request_count = int(n);
            }
        } else if (key == "unplug") {
            if (!to_number(value, 0, 1e6, d) || d <= 0)
                return bad("unplug is a number of seconds above 0");
            options.unplug_after = d;
        } else if (key == "replug") {
            const size_t colon = value.find(':');
            unsigned long down = 500;
            if (!to_number(value.substr(0, colon), 0, 1e6, d) || d <= 0 ||
                (colon != std::string::npos && !to_unsigned(value.substr(colon + 1), 600000, down)))
                return bad("replug is SECONDS above 0, then optionally :DOWN_MS up to 600000");
            options.replug_after = d;
            options.replug_down_ms = int(down);
        } else if (key == "short" || key == "long" || key == "drop") {
            if (!to_unsigned(value, 1000000000, n)) return bad("a frame count is a whole number");
            (key == "short"  ? options.faults.short_frames
             : key == "long" ? options.faults.long_frames
                             : options.faults.missing_frames) = int(n);
        } else if (key == "glitch") {
            if (!to_number(value, 0, 1, d))
                return bad("glitch is the share of faulty frames, 0 to 1");
            options.faults.frame_fault_rate = d;
        } else if (key == "seed") {
            if (!to_unsigned(value, 0xFFFFFFFFul, n)) return bad("a seed is a whole number");
            options.faults.seed = uint32_t(n);
        } else if (key == "cap") {
            if (!to_number(value, 1, 1e12, d))
                return bad("cap is a throughput in bytes per second");
            options.faults.throughput_cap = d;
        } else {
            return bad("unknown key");
        }
    }
    return true;
}

}  // namespace vexasim
