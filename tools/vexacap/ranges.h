// What each value the tool hands to the library accepts: one range per setting, shared by get,
// set, capture --set, isp and the parameter-group files, so that a value `set` takes is also one a
// parameter group keeps.
#pragma once

#include <string>

#include "core/pipeline/tone_setters.h"

enum class Kind { integer, real, on_off, choice };

struct Range {
    Kind kind;
    double min = 0, max = 0;        // integer and real
    const char* choices = nullptr;  // choice: the words taken, '|' between them ("off|50|60")
};

// Reads `text` as a value of `range`: a number, 1 or 0 for on or off, or the position of the
// word among the choices. False with `why` ("is not a number", "is out of range", ...).
bool parse_value(const Range& range, const std::string& text, double& value, std::string& why);
// What the range takes, for help texts and refusals: "1 to 255", "on or off", "off, 50 or 60".
std::string accepted(const Range& range);
// A number as the tool shows it: at most ten significant digits, no trailing zeros.
std::string show_number(double value);

namespace range {
constexpr Kind I = Kind::integer, R = Kind::real;
// A parameter group keeps the exposure in 24 bits (0xFF in the top byte means unset), the frame
// rate in tenths and the trigger timing in tens in 16 bits (0xFFFF means unset).
constexpr Range exposure{I, 1, 0xFEFFFF};
constexpr Range delay{I, 0, 65535};
constexpr Range frame_rate{R, 0.1, 6553.4};
constexpr Range gain{I, 1, 255};
constexpr Range byte{I, 0, 255};  // advanced gain, target, black level, GPIO mask and levels
constexpr Range readout_mode{I, 0, 3};
constexpr Range line_height{I, 1, 65535};
constexpr Range flag{I, 0, 1};  // line trigger, polarities
constexpr Range snap_mode{I, 1, 2};
constexpr Range snap_count{I, 1, 65534};
constexpr Range trigger_timing{I, 0, 655340};
constexpr Range debouncer{I, 0, 65534};
constexpr Range gamma{R, 0.3, GAMMA_MAX};
constexpr Range contrast{R, 0.3, 2.0};
constexpr Range saturation{R, 0, 2.0};
constexpr Range wb_gain{R, 0, 3.0};
constexpr Range interpolation{I, 0, 2};
constexpr Range timeout{I, 500, 50000};
constexpr Range resolution{I, 0, 254};
constexpr Range coordinate{I, 0, 65535};
constexpr Range on_off{Kind::on_off};
constexpr Range rotate{Kind::choice, 0, 0, "90|180|270|360"};
constexpr Range anti_flicker{Kind::choice, 0, 0, "off|50|60"};
}  // namespace range
