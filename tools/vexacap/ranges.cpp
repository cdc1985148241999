// Values as text: reading them against their range, and saying what a range takes.
#include "ranges.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Turns typed text into the double a setting is given, and a range into the phrase that tells the
// user what it takes. parse_value and accepted both branch on the range's kind and split a choice
// string with words, so a choice's number is its position in that string: in "off|50|60", off is
// 0, 50 is 1 and 60 is 2. Nothing is kept between calls.
std::vector<std::string> words(const char* choices) {
    std::vector<std::string> list(1);
    for (const char* c = choices; *c; ++c)
        if (*c == '|')
            list.emplace_back();
        else
            list.back() += *c;
    return list;
}

}  // namespace

std::string show_number(double value) {
    char text[32];
    // Ten digits show the largest exposure, 0xFEFFFF, as 16711679; six would turn it into
    // 1.67117e+07.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

bool parse_value(const Range& range, const std::string& text, double& value, std::string& why) {
    if (range.kind == Kind::on_off) {
        if (text == "on" || text == "1" || text == "true") return value = 1, true;
        if (text == "off" || text == "0" || text == "false") return value = 0, true;
        why = "is not a switch";
        return false;
    }
    if (range.kind == Kind::choice) {
        const std::vector<std::string> list = words(range.choices);
        for (size_t n = 0; n < list.size(); ++n)
            if (text == list[n]) return value = double(n), true;
        why = "is not one of the choices";
        return false;
    }
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it, so a stale ERANGE would refuse a good
    // number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // Empty text needs its own test, because strtod then stops at the terminator as if all had
    // been read. Trailing characters, nan and inf are refused; hexadecimal passes, so 0x80 reads
    // as 128.
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
        why = "is not a number";
        return false;
    }
    if (range.kind == Kind::integer && value != std::floor(value)) {
        why = "is not a whole number";
        return false;
    }
    if (value < range.min || value > range.max) {
        why = "is out of range";
        return false;
    }
    return true;
}

std::string accepted(const Range& range) {
    switch (range.kind) {
        case Kind::on_off:
            return "on or off";
        case Kind::choice: {
            const std::vector<std::string> list = words(range.choices);
            std::string text;
            for (size_t n = 0; n < list.size(); ++n)
                text += (n == 0 ? "" : n + 1 == list.size() ? " or " : ", ") + list[n];
            return text;
        }
        default:
            return show_number(range.min) + " to " + show_number(range.max);
    }
}
