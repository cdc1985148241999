// The table of named camera settings, their reading from words, and their application to a camera.
#include "settings_table.h"

#include <cstdio>
#include <iterator>

#include "VexaCap.h"
#include "vexacap_error.h"

namespace {

// ---- Values as text ----

std::string show(bool on) {
    // These are words parse_value accepts for a switch, so a value shown by `get` can be typed
    // back into `set`.
    return on ? "on" : "off";
}
// The overloads let the getter templates below call show on whatever type the library function
// fills in.
std::string show(int value) {
    return std::to_string(value);
}
std::string show(double value) {
    char text[32];
    // Six significant digits hide binary rounding: 0.30000000000000004 is shown as 0.3.
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// ---- Getters and setters ----

template <int (*Get)(int, int*)>
bool get_int(int index, std::string& text) {
    // The library function is a template argument, so each instantiation is a plain function with
    // the signature the table's getter column holds. As in the other getters here, 0 from the
    // library means success, and text is written only after it.
    int value = 0;
    if (Get(index, &value) != 0) return false;
    text = show(value);
    return true;
}
template <int (*Set)(int, int)>
bool set_int(int index, const double* v) {
    // The cast loses nothing: parse_value has refused fractions for integer rows, and the largest
    // range ends at 16711679, well inside an int. On/off rows whose library setter takes an int,
    // such as strobe, also come through here and send 0 or 1.
    return Set(index, int(v[0])) == 0;
}
template <int (*Get)(int, bool*)>
bool get_switch(int index, std::string& text) {
    bool on = false;
    if (Get(index, &on) != 0) return false;
    text = show(on);
    return true;
}
template <int (*Set)(int, bool)>
bool set_switch(int index, const double* v) {
    // parse_value stores a switch as exactly 1 or 0, so comparing with zero gives back the bool.
    return Set(index, v[0] != 0) == 0;
}
template <int (*Get)(int, double*)>
bool get_real(int index, std::string& text) {
    double value = 0;
    if (Get(index, &value) != 0) return false;
    text = show(value);
    return true;
}
template <int (*Set)(int, double)>
bool set_real(int index, const double* v) {
    // The value goes to the library unrounded; the limits were checked when the words were parsed.
    return Set(index, v[0]) == 0;
}
// A polarity: a flag shown as 1 or 0.
template <int (*Get)(int, bool*)>
bool get_level(int index, std::string& text) {
    // Polarity rows take the integer range 0 to 1, for which parse_value refuses "on" and "off".
    // Showing 1 or 0 keeps the output in a form that `set` accepts.
    bool high = false;
    if (Get(index, &high) != 0) return false;
    text = high ? "1" : "0";
    return true;
}

// White-balance gains "R G B".
bool get_wb(int index, std::string& text) {
    double r = 0, g = 0, b = 0;
    if (CameraGetWBGain(index, &r, &g, &b) != 0) return false;
    // Joined by spaces in the order `set wb` reads them, so gains of 1.2, 1 and 0.9 appear as "1.2
    // 1 0.9".
    text = show(r) + " " + show(g) + " " + show(b);
    return true;
}
// Reads three values, so the row's count must stay 3. The setters index v without a length and
// rely on the count in their row.
bool set_wb(int index, const double* v) {
    return CameraSetWBGain(index, v[0], v[1], v[2]) == 0;
}
// The row has count 0, so the array behind the pointer is empty and must not be read.
bool one_push_wb(int index, const double*) {
    return CameraOnePushWB(index) == 0;
}

// Frame-rate limit: "on FPS" or "off FPS" (the rate kept for later).
bool get_frame_rate(int index, std::string& text) {
    bool on = false;
    double fps = 0;
    if (CameraGetFrameRate(index, &on, &fps) != 0) return false;
    text = show(on) + " " + show(fps);
    return true;
}
// Both values are always sent, so switching the limit off still needs a rate: `frame-rate off 30`
// passes false and 30.
bool set_frame_rate(int index, const double* v) {
    return CameraSetFrameRate(index, v[0] != 0, v[1]) == 0;
}

// Anti-flicker: "off", "50" or "60" (Hz of the mains); the choices are the library's types.
bool get_anti_flicker(int index, std::string& text) {
    int type = 0;
    text = CameraGetAntiFlicker(index, &type) == 0 ? (type == 1 ? "50" : "60") : "off";
    return true;  // the library reports "off" as a failure of the getter
}
bool set_anti_flicker(int index, const double* v) {
    // The position among "off|50|60" is sent as the type, so 50 goes out as 1, which
    // get_anti_flicker turns back into "50". Reordering the choices would break this match.
    return CameraSetAntiFlicker(index, int(v[0])) == 0;
}

// The angle is the position among the choices 90, 180, 270, 360.
bool set_rotate(int index, const double* v) {
    // Typing 270 gives position 2, and 90 * (2 + 1) is 270 again. This works only while the
    // choices rise in steps of 90 from 90.
    return CameraSetRotate(index, 90 * (int(v[0]) + 1)) == 0;
}

// Shared by the size getters, so that size, resolution-max and the entries of resolutions all read
// alike, as in 1280x1024.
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
    // The loop appends, so whatever the caller's string held has to go first.
    text.clear();
    for (int n = 0; n < count; ++n) {
        int width = 0, height = 0;
        // One unreadable entry fails the whole list. The text may then hold the entries before it,
        // so a caller must use it only on true.
        if (CameraGetResolution(index, n, &width, &height) != 0) return false;
        text += (n ? " " : "") + show(n) + ":" + show_size(width, height);
    }
    return true;
}
bool set_resolution(int index, const double* v) {
    // The library call also fills in a size, which is dropped here; apply_changes reads the size
    // row when it shows the result.
    int width = 0, height = 0;
    return CameraSetResolution(index, int(v[0]), &width, &height) == 0;
}
// The table's range of 0 to 254 is the same for all cameras, while the real limit is the open
// camera's own count. With a count of 3, the values 0 to 2 pass and 3 is refused with a message
// that names the valid numbers.
bool check_resolution(int index, const double* v, std::string& why) {
    int count = 0;
    if (CameraGetResolutionCount(index, &count) != 0) return true;  // the setter will say
    if (v[0] < count) return true;
    why = "it offers " + std::to_string(count) + " resolutions, numbered 0 to " +
          std::to_string(count - 1) + " (vexacap get " + std::to_string(index) +
          " resolutions lists them)";
    return false;
}
// Region of interest "X Y WIDTH HEIGHT" in the coordinates of the picture as delivered.
bool set_roi(int index, const double* v) {
    // The order X, Y, WIDTH, HEIGHT is that of the row's meaning text and its four ranges; all
    // must change together.
    return CameraSetROI(index, int(v[0]), int(v[1]), int(v[2]), int(v[3])) == 0;
}
// Takes no values, like one_push_wb: naming the setting is what fires it.
bool trigger_shot(int index, const double*) {
    return CameraTriggerShot(index) == 0;
}
bool get_gpio(int index, std::string& text) {
    int state = 0;
    if (CameraGetGPIO(index, &state) != 0) return false;
    char hex[8];
    // At least two hexadecimal digits, so a state of 5 is shown as 0x05, the notation parse_value
    // also reads.
    std::snprintf(hex, sizeof hex, "0x%02X", unsigned(state));
    text = hex;
    return true;
}
// "MASK LEVELS": the lines of MASK take the levels of LEVELS.
bool set_gpio(int index, const double* v) {
    return CameraSetGPIO(index, int(v[0]), int(v[1])) == 0;
}

// Read-only rows take no values.
constexpr Range NONE{Kind::integer};
namespace r = range;

// One row a setting. Rows of further areas are added here.
// clang-format off
const Setting SETTINGS[] = {
    // Exposure and frame timing
    {"exposure", 1, {r::exposure}, "", "exposure units (exposure-unit ms each)", get_int<CameraGetExposure>, set_int<CameraSetExposure>, "the camera is in triggered capture and cannot take it now"},
    {"exposure-unit", 0, {NONE}, "", "ms", get_real<CameraGetExposureUnit>, nullptr, nullptr},
    {"exposure-time", 0, {NONE}, "", "ms", get_real<CameraGetExposureTime>, nullptr, nullptr},
    {"delay", 1, {r::delay}, "", "extra lines a frame", get_int<CameraGetDelay>, set_int<CameraSetDelay>, nullptr},
    {"highspeed", 1, {r::on_off}, "", "", get_switch<CameraGetHighspeed>, set_switch<CameraSetHighspeed>, nullptr},
    {"frame-rate", 2, {r::on_off, r::frame_rate}, "on|off FPS", "frames a second", get_frame_rate, set_frame_rate, nullptr},
    // Sensor gain
    {"gain", 1, {r::gain}, "", "", get_int<CameraGetGain>, set_int<CameraSetGain>, nullptr},
    {"advanced-gain", 1, {r::byte}, "", "", get_int<CameraGetAdvancedGain>, set_int<CameraSetAdvancedGain>, nullptr},
    // Automatic exposure and gain
    {"aec", 1, {r::on_off}, "", "", get_switch<CameraGetAEC>, set_switch<CameraSetAEC>, nullptr},
    {"agc", 1, {r::on_off}, "", "", get_switch<CameraGetAGC>, set_switch<CameraSetAGC>, nullptr},
    {"ae-target", 1, {r::byte}, "", "mean level above the black level", get_int<CameraGetAETarget>, set_int<CameraSetAETarget>, nullptr},
    {"avg", 0, {NONE}, "", "mean level of the last picture", get_int<CameraGetAvg>, nullptr, nullptr},
    {"anti-flicker", 1, {r::anti_flicker}, "", "Hz of the mains", get_anti_flicker, set_anti_flicker, nullptr},
    // Resolution, readout mode, region of interest
    {"size", 0, {NONE}, "", "pixels of the pictures", get_image_size, nullptr, nullptr},
    {"resolutions", 0, {NONE}, "", "NUMBER:WIDTHxHEIGHT", get_resolutions, nullptr, nullptr},
    {"resolution-max", 0, {NONE}, "", "pixels of the sensor", get_resolution_max, nullptr, nullptr},
    {"resolution", 1, {r::resolution}, "", "a number of the camera's list (get resolutions)", nullptr, set_resolution, nullptr, false, check_resolution},
    {"roi", 4, {r::coordinate, r::coordinate, r::coordinate, r::coordinate}, "X Y WIDTH HEIGHT", "pixels of the picture as delivered", nullptr, set_roi, "x, y, width and height must be even (multiples of 8, 16 or 32 on some sensors) and the region must lie on the sensor"},
    {"readout-mode", 1, {r::readout_mode}, "", "0 cropping, 1 skipping, 2 binning, 3 as the camera defines", get_int<CameraGetResolutionMode>, set_int<CameraSetResolutionMode>, nullptr},
    {"line-height", 1, {r::line_height}, "", "lines a frame (line-scan cameras)", get_int<CameraGetLineHeight>, set_int<CameraSetLineHeight>, nullptr},
    {"line-trigger", 1, {r::flag}, "", "1: each line triggered (line-scan cameras)", get_int<CameraGetLineTrigger>, set_int<CameraSetLineTrigger>, nullptr},
    // Trigger, strobe and GPIO
    {"snap-mode", 1, {r::snap_mode}, "", "1 streaming, 2 triggered", get_int<CameraGetSnapMode>, set_int<CameraSetSnapMode>, nullptr},
    {"snap-count", 1, {r::snap_count}, "", "frames a trigger", get_int<CameraGetSnapNum>, set_int<CameraSetSnapNum>, nullptr},
    {"trigger", 0, {NONE}, "", "fires the software trigger (snap mode 2)", nullptr, trigger_shot, "the software trigger works in snap mode 2 only (set snap-mode 2 first)"},
    {"trigger-polarity", 1, {r::flag}, "", "", get_level<CameraGetTriggerPolarity>, set_int<CameraSetTriggerPolarity>, nullptr},
    {"trigger-delay", 1, {r::trigger_timing}, "", "the camera takes a tenth", get_int<CameraGetTriggerDelay>, set_int<CameraSetTriggerDelay>, nullptr},
    {"debouncer", 1, {r::debouncer}, "", "", get_int<CameraGetDebouncerTime>, set_int<CameraSetDebouncerTime>, nullptr},
    {"strobe", 1, {r::on_off}, "", "", get_switch<CameraGetStrobe>, set_int<CameraEnableStrobe>, nullptr, true},
    {"strobe-polarity", 1, {r::flag}, "", "", get_level<CameraGetStrobePolarity>, set_int<CameraSetStrobePolarity>, nullptr, true},
    {"strobe-delay", 1, {r::trigger_timing}, "", "the camera takes a tenth", get_int<CameraGetStrobeDelay>, set_int<CameraSetStrobeDelay>, nullptr},
    {"strobe-duration", 1, {r::trigger_timing}, "", "the camera takes a tenth", get_int<CameraGetStrobeDuration>, set_int<CameraSetStrobeDuration>, nullptr},
    {"gpio", 2, {r::byte, r::byte}, "MASK LEVELS", "", get_gpio, set_gpio, "line 7 (0x80) is the strobe output while the strobe is on (set strobe off first)"},
    {"global-reset", 1, {r::on_off}, "", "", get_switch<CameraGetGlobalReset>, set_int<CameraSetGlobalReset>, "it cannot change in snap mode 2"},
    // Image pipeline: orientation, tone and colour, white balance, corrections
    {"mirror-x", 1, {r::on_off}, "", "", get_switch<CameraGetMirrorX>, set_switch<CameraSetMirrorX>, nullptr},
    {"mirror-y", 1, {r::on_off}, "", "", get_switch<CameraGetMirrorY>, set_switch<CameraSetMirrorY>, nullptr},
    {"rotate", 1, {r::rotate}, "", "degrees, turning the current view", nullptr, set_rotate, nullptr},
    {"interpolation", 1, {r::interpolation}, "", "stored; every mode interpolates bilinearly", get_int<CameraGetInterpolation>, set_int<CameraSetInterpolation>, nullptr},
    {"gamma", 1, {r::gamma}, "", "", get_real<CameraGetGamma>, set_real<CameraSetGamma>, nullptr},
    {"contrast", 1, {r::contrast}, "", "", get_real<CameraGetContrast>, set_real<CameraSetContrast>, nullptr},
    {"saturation", 1, {r::saturation}, "", "0 grey", get_real<CameraGetSaturation>, set_real<CameraSetSaturation>, nullptr},
    {"black-level", 1, {r::byte}, "", "input level shown as black", get_int<CameraGetBlackLevel>, set_int<CameraSetBlackLevel>, nullptr},
    {"wb", 3, {r::wb_gain, r::wb_gain, r::wb_gain}, "RED GREEN BLUE", "white-balance gains", get_wb, set_wb, nullptr},
    {"one-push-wb", 0, {NONE}, "", "measures the white balance once", nullptr, one_push_wb, nullptr},
    {"awb", 1, {r::on_off}, "", "automatic white balance", get_switch<CameraGetAWB>, set_switch<CameraSetAWB>, nullptr},
    {"enhancement", 1, {r::on_off}, "", "the camera's colour matrix", get_switch<CameraGetEnhancement>, set_switch<CameraSetEnhancement>, nullptr},
    {"denoise", 1, {r::on_off}, "", "", get_switch<CameraGetDenoise>, set_switch<CameraSetDenoise>, nullptr},
    {"fpn", 1, {r::on_off}, "", "fixed-pattern correction", get_switch<CameraGetFPN>, set_switch<CameraSetFPN>, nullptr},
};
// clang-format on

}  // namespace

// Hands out the bounds of the static table, so callers walk the rows in the order they are written
// above.
SettingRows all_settings() {
    return {std::begin(SETTINGS), std::end(SETTINGS)};
}

// Exact, case-sensitive match. The pointer leads into the static table and stays valid for the
// whole run, which is why a Change can hold it; null means no such name.
const Setting* find_setting(const std::string& name) {
    for (const Setting& s : SETTINGS)
        if (name == s.name) return &s;
    return nullptr;
}

// What a setting takes and what its value means: "1 to 255", "on or off, 0.1 to 6553.4; frames
// a second", "(read only) ms".
std::string describe(const Setting& s) {
    // A row without a setter is described by its unit alone: exposure-unit gives "ms (read only)",
    // and a row with an empty unit gives just "read only". The unit is dereferenced, so a row
    // without one needs "" and not a null pointer.
    if (!s.set) return *s.unit ? std::string(s.unit) + " (read only)" : "read only";
    std::string text;
    if (s.count == 1) text = accepted(s.values[0]);
    if (s.count > 1) {
        bool same = true;
        // The ranges are compared by the text they produce, since that is all the reader sees. For
        // wb the three agree and give "RED GREEN BLUE: 0 to 3 each"; frame-rate differs and gives
        // "on|off FPS: on or off, then 0.1 to 6553.4".
        for (int n = 1; n < s.count; ++n)
            same = same && accepted(s.values[n]) == accepted(s.values[0]);
        text = std::string(s.meaning) + ": ";
        if (same) {
            text += accepted(s.values[0]) + " each";
        } else {
            for (int n = 0; n < s.count; ++n) text += (n ? ", then " : "") + accepted(s.values[n]);
        }
    }
    // An action such as trigger has no values, so text is still empty here and the unit stands
    // without a leading semicolon.
    if (*s.unit) text += (text.empty() ? "" : "; ") + std::string(s.unit);
    return text;
}

// Number of value words that follow a name. 0 is a valid answer, for actions such as trigger; -1
// covers both unknown names and read-only rows.
int setting_arity(const std::string& name) {
    const Setting* s = find_setting(name);
    return s && s->set ? s->count : -1;
}

// One indented line for each row that has a setter; read-only rows are left out.
std::string setting_lines() {
    std::string lines;
    for (const Setting& s : SETTINGS)
        if (s.set) lines += "  " + std::string(s.name) + " " + describe(s) + "\n";
    return lines;
}

// The same rows as setting_lines, but names only, separated by commas.
std::string setting_names() {
    std::string names;
    for (const Setting& s : SETTINGS)
        if (s.set) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

// Works on words alone, without a camera. Parsed changes are appended to what `changes` already
// holds, and on false the entries before the bad word remain there, so the list is to be used only
// on true. A setting named twice is kept twice, in order.
bool parse_changes(const std::vector<std::string>& words, std::vector<Change>& changes,
                   std::string& message, const std::string& unknown_hint) {
    // The loop has no step of its own, because each setting uses up a different number of words.
    // In "wb 1.2 1 0.9 gain 40", wb moves i from 0 to 4 and gain moves it to 6, the end.
    for (size_t i = 0; i < words.size();) {
        const Setting* s = find_setting(words[i]);
        if (!s || !s->set) {
            message = "no setting '" + words[i] + "' to change; " + unknown_hint;
            return false;
        }
        const size_t n = size_t(s->count);
        // Must come before the words are read below, or the loops would index past the end. "gain"
        // alone gives 0 + 1 + 1 > 1 and is refused; "gain 40" gives 2 > 2, which is false, and
        // goes on.
        if (i + 1 + n > words.size()) {
            message =
                std::string(s->name) + " needs " + std::to_string(n) + " value(s): " + describe(*s);
            return false;
        }
        Change change{s, std::vector<double>(n), s->name};
        // All the words are joined before the first is checked, so that a refusal can quote the
        // complete setting even when its first value is the bad one.
        for (size_t k = 0; k < n; ++k) change.text += " " + words[i + 1 + k];
        for (size_t k = 0; k < n; ++k) {
            const std::string& text = words[i + 1 + k];
            std::string why;
            if (!parse_value(s->values[k], text, change.values[k], why)) {
                // With several values the message quotes the full group and then the bad word, as
                // in "wb 1.2 9 1: 9 is out of range; ...". With one value the name is enough:
                // "gain 300 is out of range; gain takes 1 to 255".
                message = (n > 1 ? change.text + ": " : std::string(s->name) + " ") + text + " " +
                          why + "; " + s->name + " takes " + describe(*s);
                return false;
            }
        }
        changes.push_back(change);
        i += 1 + n;
    }
    return true;
}

// Needs an open camera and a change made by parse_changes, which lets through only rows with a
// setter; s.set is called without a null test.
bool apply_change(int index, const Change& change, std::string& why) {
    const Setting& s = *change.setting;
    std::string limit;
    // Limits that depend on the camera are tested first, so a value it cannot have is never sent
    // and the message can say what it does offer.
    if (s.check && !s.check(index, change.values.data(), limit)) {
        why = change.text + " not sent to camera " + std::to_string(index) + ": " + limit;
        return false;
    }
    if (s.set(index, change.values.data())) return true;
    int code = VEXACAP_ERROR_NONE_YET;
    // Read right after the failed setter, so the code belongs to this refusal.
    CameraGetLastError(&code);
    why = "camera " + std::to_string(index) + " refused " + change.text + ": " +
          vexacap_error_text(code) + " (library error " + std::to_string(code) + ")";
    // The row's hint explains a value or state the library rejects, so it is added only for an
    // argument error. Many rows have no hint, and appending a null pointer to a string is
    // undefined.
    if (code == VEXACAP_ERROR_ARGUMENT && s.refused) why += std::string("; ") + s.refused;
    return false;
}
