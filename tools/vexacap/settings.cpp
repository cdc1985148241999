// vexacap get / set: camera settings by name, through one table of {name, values, getter,
// setter}; `capture` applies the same table's settings given as options.
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "VexaCap.h"
#include "command.h"

namespace {

// ---- Values as text ----

bool parse_int(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) return false;
    value = int(v);
    return true;
}

bool parse_real(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

bool parse_switch(const std::string& text, bool& on) {
    if (text == "on" || text == "1" || text == "true") return on = true, true;
    if (text == "off" || text == "0" || text == "false") return on = false, true;
    return false;
}

std::string show(bool on) {
    return on ? "on" : "off";
}
std::string show(int value) {
    return std::to_string(value);
}
std::string show(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// ---- The settings ----

using Values = std::vector<std::string>;
// A getter stores the setting as text; a setter returns 0 applied, 1 refused by the library,
// 2 values not understood. Both return the library's status through these.
using Getter = bool (*)(int index, std::string& text);
using Setter = int (*)(int index, const Values& values);

int status(int library_result) {
    return library_result == 0 ? 0 : 1;
}

template <int (*Get)(int, int*)>
bool get_int(int index, std::string& text) {
    int value = 0;
    if (Get(index, &value) != 0) return false;
    text = show(value);
    return true;
}
template <int (*Set)(int, int)>
int set_int(int index, const Values& v) {
    int value = 0;
    return parse_int(v[0], value) ? status(Set(index, value)) : 2;
}
template <int (*Get)(int, bool*)>
bool get_switch(int index, std::string& text) {
    bool on = false;
    if (Get(index, &on) != 0) return false;
    text = show(on);
    return true;
}
template <int (*Set)(int, bool)>
int set_switch(int index, const Values& v) {
    bool on = false;
    return parse_switch(v[0], on) ? status(Set(index, on)) : 2;
}
template <int (*Get)(int, double*)>
bool get_real(int index, std::string& text) {
    double value = 0;
    if (Get(index, &value) != 0) return false;
    text = show(value);
    return true;
}
template <int (*Set)(int, double)>
int set_real(int index, const Values& v) {
    double value = 0;
    return parse_real(v[0], value) ? status(Set(index, value)) : 2;
}
// White-balance gains "R G B".
bool get_wb(int index, std::string& text) {
    double r = 0, g = 0, b = 0;
    if (CameraGetWBGain(index, &r, &g, &b) != 0) return false;
    text = show(r) + " " + show(g) + " " + show(b);
    return true;
}
int set_wb(int index, const Values& v) {
    double gains[3];
    for (int i = 0; i < 3; ++i)
        if (!parse_real(v[size_t(i)], gains[i])) return 2;
    return status(CameraSetWBGain(index, gains[0], gains[1], gains[2]));
}
int one_push_wb(int index, const Values&) {
    return status(CameraOnePushWB(index));
}

// Frame-rate limit: "on FPS" or "off" (the rate kept), shown as "on 10" / "off 10".
bool get_frame_rate(int index, std::string& text) {
    bool on = false;
    double fps = 0;
    if (CameraGetFrameRate(index, &on, &fps) != 0) return false;
    text = show(on) + " " + show(fps);
    return true;
}
int set_frame_rate(int index, const Values& v) {
    bool on = false;
    double fps = 0;
    if (!parse_switch(v[0], on) || !parse_real(v[1], fps)) return 2;
    return status(CameraSetFrameRate(index, on, fps));
}

// Anti-flicker: "off", "50" or "60" (Hz of the mains).
bool get_anti_flicker(int index, std::string& text) {
    int type = 0;
    text = CameraGetAntiFlicker(index, &type) == 0 ? (type == 1 ? "50" : "60") : "off";
    return true;  // the library reports "off" as a failure of the getter
}
int set_anti_flicker(int index, const Values& v) {
    const int type = v[0] == "50" ? 1 : v[0] == "60" ? 2 : v[0] == "off" ? 0 : -1;
    return type < 0 ? 2 : status(CameraSetAntiFlicker(index, type));
}

// A polarity: a flag shown as 1 or 0.
template <int (*Get)(int, bool*)>
bool get_level(int index, std::string& text) {
    bool high = false;
    if (Get(index, &high) != 0) return false;
    text = high ? "1" : "0";
    return true;
}

// A switch the library takes as an int (0 or 1).
template <int (*Set)(int, int)>
int set_flag(int index, const Values& v) {
    bool on = false;
    return parse_switch(v[0], on) ? status(Set(index, on ? 1 : 0)) : 2;
}

std::string show_size(int width, int height) {
    return show(width) + "x" + show(height);
}

// The size of the frames as delivered (after rotation), from a resolution or a region.
bool get_image_size(int index, std::string& text) {
    int width = 0, height = 0;
    if (CameraGetImageSize(index, &width, &height) != 0) return false;
    text = show_size(width, height);
    return true;
}
bool get_resolution_max(int index, std::string& text) {
    int width = 0, height = 0;
    if (CameraGetResolutionMax(index, &width, &height) != 0) return false;
    text = show_size(width, height);
    return true;
}
// The camera's list: "0:1280x1024 1:640x512 ...".
bool get_resolutions(int index, std::string& text) {
    int count = 0;
    if (CameraGetResolutionCount(index, &count) != 0) return false;
    text.clear();
    for (int n = 0; n < count; ++n) {
        int width = 0, height = 0;
        if (CameraGetResolution(index, n, &width, &height) != 0) return false;
        text += (n ? " " : "") + show(n) + ":" + show_size(width, height);
    }
    return true;
}
int set_resolution(int index, const Values& v) {
    int number = 0, width = 0, height = 0;
    return parse_int(v[0], number) ? status(CameraSetResolution(index, number, &width, &height))
                                   : 2;
}
// Region of interest "X Y WIDTH HEIGHT" in the coordinates of the picture as delivered.
int set_roi(int index, const Values& v) {
    int r[4];
    for (int i = 0; i < 4; ++i)
        if (!parse_int(v[size_t(i)], r[i])) return 2;
    return status(CameraSetROI(index, r[0], r[1], r[2], r[3]));
}
int trigger_shot(int index, const Values&) {
    return status(CameraTriggerShot(index));
}
bool get_gpio(int index, std::string& text) {
    int state = 0;
    if (CameraGetGPIO(index, &state) != 0) return false;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", unsigned(state));
    text = hex;
    return true;
}
// "MASK LEVELS": the lines of MASK take the levels of LEVELS.
int set_gpio(int index, const Values& v) {
    int mask = 0, levels = 0;
    if (!parse_int(v[0], mask) || !parse_int(v[1], levels)) return 2;
    return status(CameraSetGPIO(index, mask, levels));
}

struct Setting {
    const char* name;
    int values;           // how many the setter takes
    const char* meaning;  // the values, for the usage text
    Getter get;           // null: cannot be read
    Setter set;           // null: cannot be changed
};

// One row a setting. Rows of further areas are added here.
// clang-format off
const Setting SETTINGS[] = {
    // Exposure and frame timing
    {"exposure", 1, "UNITS", get_int<CameraGetExposure>, set_int<CameraSetExposure>},
    {"exposure-unit", 0, "ms", get_real<CameraGetExposureUnit>, nullptr},
    {"exposure-time", 0, "ms", get_real<CameraGetExposureTime>, nullptr},
    {"delay", 1, "LINES", get_int<CameraGetDelay>, set_int<CameraSetDelay>},
    {"highspeed", 1, "on|off", get_switch<CameraGetHighspeed>, set_switch<CameraSetHighspeed>},
    {"frame-rate", 2, "on|off FPS", get_frame_rate, set_frame_rate},
    // Sensor gain
    {"gain", 1, "1..255", get_int<CameraGetGain>, set_int<CameraSetGain>},
    {"advanced-gain", 1, "0..255", get_int<CameraGetAdvancedGain>, set_int<CameraSetAdvancedGain>},
    // Automatic exposure and gain
    {"aec", 1, "on|off", get_switch<CameraGetAEC>, set_switch<CameraSetAEC>},
    {"agc", 1, "on|off", get_switch<CameraGetAGC>, set_switch<CameraSetAGC>},
    {"ae-target", 1, "0..255", get_int<CameraGetAETarget>, set_int<CameraSetAETarget>},
    {"avg", 0, "mean level", get_int<CameraGetAvg>, nullptr},
    {"anti-flicker", 1, "off|50|60", get_anti_flicker, set_anti_flicker},
    // Resolution, readout mode, region of interest
    {"size", 0, "WxH", get_image_size, nullptr},
    {"resolutions", 0, "N:WxH...", get_resolutions, nullptr},
    {"resolution-max", 0, "WxH", get_resolution_max, nullptr},
    {"resolution", 1, "NUMBER", nullptr, set_resolution},
    {"roi", 4, "X Y W H", nullptr, set_roi},
    {"readout-mode", 1, "0|1|2", get_int<CameraGetResolutionMode>, set_int<CameraSetResolutionMode>},
    {"line-height", 1, "LINES", get_int<CameraGetLineHeight>, set_int<CameraSetLineHeight>},
    {"line-trigger", 1, "0|1", get_int<CameraGetLineTrigger>, set_int<CameraSetLineTrigger>},
    // Trigger, strobe and GPIO
    {"snap-mode", 1, "1|2", get_int<CameraGetSnapMode>, set_int<CameraSetSnapMode>},
    {"snap-count", 1, "FRAMES", get_int<CameraGetSnapNum>, set_int<CameraSetSnapNum>},
    {"trigger", 0, "", nullptr, trigger_shot},
    {"trigger-polarity", 1, "0|1", get_level<CameraGetTriggerPolarity>, set_flag<CameraSetTriggerPolarity>},
    {"trigger-delay", 1, "VALUE", get_int<CameraGetTriggerDelay>, set_int<CameraSetTriggerDelay>},
    {"debouncer", 1, "VALUE", get_int<CameraGetDebouncerTime>, set_int<CameraSetDebouncerTime>},
    {"strobe", 1, "on|off", get_switch<CameraGetStrobe>, set_flag<CameraEnableStrobe>},
    {"strobe-polarity", 1, "0|1", get_level<CameraGetStrobePolarity>, set_flag<CameraSetStrobePolarity>},
    {"strobe-delay", 1, "VALUE", get_int<CameraGetStrobeDelay>, set_int<CameraSetStrobeDelay>},
    {"strobe-duration", 1, "VALUE", get_int<CameraGetStrobeDuration>, set_int<CameraSetStrobeDuration>},
    {"gpio", 2, "MASK LEVELS", get_gpio, set_gpio},
    {"global-reset", 1, "on|off", get_switch<CameraGetGlobalReset>, set_flag<CameraSetGlobalReset>},
    // Image pipeline: orientation, tone and colour, white balance, corrections
    {"mirror-x", 1, "on|off", get_switch<CameraGetMirrorX>, set_switch<CameraSetMirrorX>},
    {"mirror-y", 1, "on|off", get_switch<CameraGetMirrorY>, set_switch<CameraSetMirrorY>},
    {"rotate", 1, "90|180|270|360", nullptr, set_int<CameraSetRotate>},
    {"interpolation", 1, "0|1|2", get_int<CameraGetInterpolation>, set_int<CameraSetInterpolation>},
    {"gamma", 1, "0.3..2.0", get_real<CameraGetGamma>, set_real<CameraSetGamma>},
    {"contrast", 1, "0.3..2.0", get_real<CameraGetContrast>, set_real<CameraSetContrast>},
    {"saturation", 1, "0..2.0", get_real<CameraGetSaturation>, set_real<CameraSetSaturation>},
    {"black-level", 1, "0..255", get_int<CameraGetBlackLevel>, set_int<CameraSetBlackLevel>},
    {"wb", 3, "R G B", get_wb, set_wb},
    {"one-push-wb", 0, "", nullptr, one_push_wb},
    {"awb", 1, "on|off", get_switch<CameraGetAWB>, set_switch<CameraSetAWB>},
    {"enhancement", 1, "on|off", get_switch<CameraGetEnhancement>, set_switch<CameraSetEnhancement>},
    {"denoise", 1, "on|off", get_switch<CameraGetDenoise>, set_switch<CameraSetDenoise>},
    {"fpn", 1, "on|off", get_switch<CameraGetFPN>, set_switch<CameraSetFPN>},
};
// clang-format on

const Setting* find_setting(const std::string& name) {
    for (const Setting& s : SETTINGS)
        if (name == s.name) return &s;
    return nullptr;
}

// ---- get and set ----

int run_get(const std::vector<std::string>& args);
int run_set(const std::vector<std::string>& args);
const Command get_command{"get", "INDEX [NAME...]", "show camera settings (all without a NAME)",
                          run_get};
const Command set_command{"set", "INDEX NAME VALUE... [NAME VALUE...]", "change camera settings",
                          run_set};
Registration get_registration(get_command);
Registration set_registration(set_command);

void print_settings() {
    std::printf("Settings:\n");
    for (const Setting& s : SETTINGS)
        std::printf("  %-16s %-12s %s\n", s.name, s.meaning,
                    !s.set   ? "(read only)"
                    : !s.get ? "(write only)"
                             : "");
}

int run_get(const std::vector<std::string>& args) {
    if (wants_help(get_command, args)) return print_settings(), 0;
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(get_command, "needs one camera index from 0 to 255");
    std::vector<const Setting*> wanted;
    for (size_t i = 1; i < args.size(); ++i) {
        const Setting* s = find_setting(args[i]);
        if (!s || !s->get) return fail_usage(get_command, "no setting '" + args[i] + "' to show");
        wanted.push_back(s);
    }
    if (wanted.empty())
        for (const Setting& s : SETTINGS)
            if (s.get) wanted.push_back(&s);
    if (CameraInit(index) != 0) return fail_camera("cannot open camera " + args[0]);
    int result = 0;
    for (const Setting* s : wanted) {
        std::string text;
        if (s->get(index, text)) {
            std::printf("%s %s\n", s->name, text.c_str());
        } else {
            result = fail_camera(std::string("cannot read ") + s->name);
        }
    }
    CameraFree(index);
    return result;
}

int run_set(const std::vector<std::string>& args) {
    if (wants_help(set_command, args)) return print_settings(), 0;
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(set_command, "needs one camera index from 0 to 255");
    if (args.size() < 2) return fail_usage(set_command, "needs a setting and its value");
    // The whole line is checked before the camera is opened.
    std::vector<std::pair<std::string, Values>> changes;
    for (size_t i = 1; i < args.size();) {
        const int n = setting_arity(args[i]);
        if (n < 0) return fail_usage(set_command, "no setting '" + args[i] + "' to change");
        if (i + 1 + size_t(n) > args.size())
            return fail_usage(set_command, args[i] + " needs " + std::to_string(n) + " value(s)");
        changes.push_back(
            {args[i], Values(args.begin() + long(i) + 1, args.begin() + long(i) + 1 + n)});
        i += 1 + size_t(n);
    }
    if (CameraInit(index) != 0) return fail_camera("cannot open camera " + args[0]);
    // Each change is read back: the library keeps settings only while the camera is open, so
    // this is the value the camera was left with.
    int result = 0;
    for (const auto& change : changes) {
        if ((result = apply_setting(index, change.first, change.second)) != 0) break;
        std::string text;
        const Setting* s = find_setting(change.first);
        if (s->get && s->get(index, text)) std::printf("%s %s\n", s->name, text.c_str());
    }
    CameraFree(index);
    return result;
}

}  // namespace

int setting_arity(const std::string& name) {
    const Setting* s = find_setting(name);
    return s && s->set ? s->values : -1;
}

std::string setting_names() {
    std::string line;
    for (const Setting& s : SETTINGS) {
        if (!s.set) continue;
        if (!line.empty()) line += ", ";
        line += std::string(s.name) + " " + s.meaning;
    }
    return line;
}

int apply_setting(int index, const std::string& name, const std::vector<std::string>& values) {
    const Setting* s = find_setting(name);
    if (!s || !s->set) {
        std::fprintf(stderr, "vexacap: no setting '%s' to change\n", name.c_str());
        return 2;
    }
    if (int(values.size()) != s->values) {
        std::fprintf(stderr, "vexacap: %s needs %d value(s): %s\n", s->name, s->values, s->meaning);
        return 2;
    }
    const int result = s->set(index, values);
    if (result == 2) {
        std::string given;
        for (const std::string& v : values) given += (given.empty() ? "" : " ") + v;
        std::fprintf(stderr, "vexacap: %s takes %s, not '%s'\n", s->name, s->meaning,
                     given.c_str());
        return 2;
    }
    if (result != 0)
        return fail_camera(std::string("camera ") + std::to_string(index) + " refused " + s->name);
    return 0;
}
