// The launcher's camera text: "MODEL[,key=value]...".
#include "camera_options.h"

#include <strings.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/base/catalogue.h"

namespace vexasim {
namespace {

// Whole text as an unsigned number (decimal, or hexadecimal with 0x) no larger than `max`.
bool to_unsigned(const std::string& text, unsigned long max, unsigned long& out) {
    // strtoul takes a leading sign itself and would wrap "-1" round to a huge value, so text
    // opening with a sign is refused before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // strtoul sets errno on overflow but never clears it, so a value left by an earlier call would
    // look like a failure here.
    errno = 0;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" gives 16, "16" gives 16. The result is stored before
    // it is checked, so callers may use it only when the function returns true.
    out = strtoul(text.c_str(), &end, 0);
    // The errno test catches numbers that strtoul clamped to its largest value, which could
    // otherwise pass when max is that same value. The end test refuses leftovers, as in "12a".
    return errno == 0 && *end == '\0' && out <= max;
}

// Whole text as a finite number from min to max, both ends included. "inf", "nan" and overflowing
// text fail the isfinite test. A caller that must exclude an end, such as 0, tests for it
// separately.
bool to_number(const std::string& text, double min, double max, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out) && out >= min && out <= max;
}

// Accepts ASCII 0x20 to 0x7E except the comma, which separates the parts of the camera text. Empty
// text passes, so callers check the length themselves.
bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E || c == ',') return false;
    return true;
}

// Returns the catalogue row, or MODEL_COUNT when nothing matches. "0x3B1B" is looked up as a
// product id. Text with an x in second place that is no 16-bit number falls through and is tried
// as a name.
int find_model(const std::string& text) {
    unsigned long pid;
    if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X') && to_unsigned(text, 0xFFFF, pid))
        return find_model_by_pid(int(pid));
    int row = find_model_by_name(text.c_str());
    // The case-blind pass below runs only when this lookup found nothing; it takes the first row
    // that matches.
    if (row != MODEL_COUNT) return row;
    for (int i = 0; i < MODEL_COUNT; ++i)
        if (strcasecmp(CATALOGUE[i].model, text.c_str()) == 0) return i;
    return MODEL_COUNT;
}

// Why a value was refused, or null when it was taken.
using Why = const char*;

// Shared by the short, long and drop keys. The limit of 1000000000 fits an int, so the cast loses
// nothing; 0 is accepted, and count stays untouched on refusal.
Why frame_count(const std::string& value, int& count) {
    unsigned long n;
    if (!to_unsigned(value, 1000000000, n)) return "a frame count is a whole number";
    count = int(n);
    return nullptr;
}

// One key of the camera text: how it is written (a switch has no "="), how its value is read,
// what it does and what holds without it. The parser, the launcher's help and the table in
// emulator/model/README.md come from these rows.
struct CameraKey {
    // Compared exactly, so case matters.
    const char* key;
    // Not just help text: is_switch() looks for "=" in it to decide whether the key needs a value,
    // so editing a form can change what the parser accepts.
    const char* form;  // forms separated by ", "
    // Returns null on success, otherwise a string literal that needs no freeing. Each row checks
    // its whole value before writing to the options, so a refused value changes nothing. Being a
    // plain function pointer, it allows only lambdas without captures.
    Why (*take)(const std::string& value, CameraOptions& o);
    const char* meaning;
    // Shown in the help and the table only; the parser never applies it, so changing this text
    // changes no behaviour.
    const char* fallback;
};

// clang-format off
const CameraKey CAMERA_KEYS[] = {
    {"serial", "serial=TEXT",
     [](const std::string& v, CameraOptions& o) -> Why {
         // Twelve is also the length effective_serial() builds: "VX", four hex digits and six
         // decimal ones.
         if (v.size() != 12 || !printable(v)) return "a serial is 12 printable characters";
         o.serial = v;
         return nullptr;
     },
     "12 printable characters", "VX + product id in hex + position, e.g. VX3B1B000001"},
    {"name", "name=TEXT",
     [](const std::string& v, CameraOptions& o) -> Why {
         if (v.empty() || v.size() > 30 || !printable(v))
             return "a name is 1 to 30 printable characters";
         o.name = v;
         return nullptr;
     },
     "the camera's own name in the EEPROM, 1 to 30 characters",
     "none (the library shows the model name)"},
    {"factory", "factory=programmed|erased",
     [](const std::string& v, CameraOptions& o) -> Why {
         if (v != "programmed" && v != "erased")
             return "factory is programmed (the factory's settings) or erased (all 0xFF)";
         o.factory_erased = v == "erased";
         return nullptr;
     },
     "the memories as the factory leaves them, or erased (0xFF) but for the serial, the name "
     "and the firmware", "programmed"},
    {"fw", "fw=0xNNNN",
     [](const std::string& v, CameraOptions& o) -> Why {
         unsigned long n;
         if (!to_unsigned(v, 0xFFFFFFFFul, n)) return "a firmware version is a number like 0x8320";
         o.firmware_version = uint32_t(n);
         return nullptr;
     },
     "firmware version (request 0xB3)", "0x8320"},
    {"caps", "caps=0xNNNN",
     [](const std::string& v, CameraOptions& o) -> Why {
         unsigned long n;
         if (!to_unsigned(v, 0xFFFF, n)) return "a capability word is a number up to 0xFFFF";
         o.capabilities = int(n);
         return nullptr;
     },
     "capability word (request 0xA8)", "0x0005 with an ISP block, else 0"},
    {"speed", "speed=high|super",
     [](const std::string& v, CameraOptions& o) -> Why {
         if (v != "high" && v != "super") return "speed is high or super";
         o.super_speed = v == "super";
         return nullptr;
     },
     "link speed", "super for the second line, high for the first"},
    {"generic", "generic",
     [](const std::string&, CameraOptions& o) -> Why {
         o.generic = true;
         return nullptr;
     },
     "the descriptor shows 0x3FF0; request 0xA9 tells the real id", "off"},
    {"fps", "fps=N",
     [](const std::string& v, CameraOptions& o) -> Why {
         double d;
         if (!to_number(v, 0, 100000, d)) return "fps is a number of at least 0 (0: no limit)";
         o.fps = d;
         return nullptr;
     },
     "frames per second, 0 = as fast as the host reads", "30"},
    {"fail", "fail=N, fail=0xRR:N",
     [](const std::string& v, CameraOptions& o) -> Why {
         unsigned long code, n;
         const size_t colon = v.find(':');
         // The colon selects the form: "fail=3" sets the count for any request, "fail=0xB0:3" the
         // count for that code alone.
         if (colon == std::string::npos) {
             // A bare code ("0xB0") is a forgotten count, not a count of 176.
             const bool decimal = v.find_first_not_of("0123456789") == std::string::npos;
             if (!decimal || !to_unsigned(v, 1000000, n) || n == 0)
                 return "fail is N or 0xRR:N, N at least 1";
             o.faults.fail_next = int(n);
             return nullptr;
         }
         if (!to_unsigned(v.substr(0, colon), 0xFF, code) ||
             !to_unsigned(v.substr(colon + 1), 1000000, n) || n == 0)
             return "fail is 0xRR:N with a request code up to 0xFF and N at least 1";
         // These fields are separate from fail_next, so both forms can be given in one text. A
         // second code replaces the first, as only one is stored.
         o.faults.fail_request = int(code);
         o.faults.fail_request_count = int(n);
         return nullptr;
     },
     "the next N control requests (of code RR) stall", "none"},
    {"unplug", "unplug=SECONDS",
     [](const std::string& v, CameraOptions& o) -> Why {
         double d;
         // to_number() includes its lower bound, so 0 has to be refused here.
         if (!to_number(v, 0, 1e6, d) || d <= 0) return "unplug is a number of seconds above 0";
         o.unplug_after = d;
         return nullptr;
     },
     "the launcher unplugs the camera after this time", "never"},
    {"replug", "replug=SECONDS[:DOWN_MS]",
     [](const std::string& v, CameraOptions& o) -> Why {
         const size_t colon = v.find(':');
         double d;
         // Stays 500 when the value has no colon.
         unsigned long down = 500;
         // Without a colon, substr takes the whole value as seconds. "5:200" means 5 seconds, then
         // 200 ms unplugged; "5:" is refused because the part after the colon is empty.
         if (!to_number(v.substr(0, colon), 0, 1e6, d) || d <= 0 ||
             (colon != std::string::npos && !to_unsigned(v.substr(colon + 1), 600000, down)))
             return "replug is SECONDS above 0, then optionally :DOWN_MS up to 600000";
         o.replug_after = d;
         o.replug_down_ms = int(down);
         return nullptr;
     },
     "the launcher unplugs the camera after this time and plugs it back into the same port "
     "DOWN_MS later: same serial, EEPROM, flash and registers, a new USB device (new address) "
     "to the host", "never; DOWN_MS 500"},
    {"short", "short=N",
     [](const std::string& v, CameraOptions& o) { return frame_count(v, o.faults.short_frames); },
     "the next N frames are cut to half", "none"},
    {"long", "long=N",
     [](const std::string& v, CameraOptions& o) { return frame_count(v, o.faults.long_frames); },
     "the next N frames carry 512 extra bytes", "none"},
    {"drop", "drop=N",
     [](const std::string& v, CameraOptions& o) { return frame_count(v, o.faults.missing_frames); },
     "the next N frames never come", "none"},
    {"glitch", "glitch=RATE",
     [](const std::string& v, CameraOptions& o) -> Why {
         double d;
         if (!to_number(v, 0, 1, d)) return "glitch is the share of faulty frames, 0 to 1";
         o.faults.frame_fault_rate = d;
         return nullptr;
     },
     "that share of frames (0 to 1) is cut, over-long or missing, drawn from the seed", "0"},
    {"seed", "seed=N",
     [](const std::string& v, CameraOptions& o) -> Why {
         unsigned long n;
         if (!to_unsigned(v, 0xFFFFFFFFul, n)) return "a seed is a whole number";
         o.faults.seed = uint32_t(n);
         return nullptr;
     },
     "the seed of glitch's draws: the same seed, the same faulty frames", "1"},
    {"cap", "cap=BYTES",
     [](const std::string& v, CameraOptions& o) -> Why {
         double d;
         // The lower bound of 1 means 0 cannot be used to ask for no cap; leaving the key out does
         // that.
         if (!to_number(v, 1, 1e12, d)) return "cap is a throughput in bytes per second";
         o.faults.throughput_cap = d;
         return nullptr;
     },
     "throughput of the stream in bytes per second", "no cap"},
    {"stall", "stall",
     [](const std::string&, CameraOptions& o) -> Why {
         o.faults.stall_stream = true;
         return nullptr;
     },
     "the streaming endpoint stalls every transfer", "off"},
};
// clang-format on

bool is_switch(const CameraKey& k) {
    return std::strchr(k.form, '=') == nullptr;
}

// Returns a row of the static table, or null for an unknown key.
const CameraKey* find_key(const std::string& key) {
    for (const CameraKey& k : CAMERA_KEYS)
        if (key == k.key) return &k;
    return nullptr;
}

std::string key_names() {
    std::string names;
    for (const CameraKey& k : CAMERA_KEYS)
        names += (names.empty() ? "" : ", ") + std::string(k.key);
    return names;
}

// Takes one ",key=value" or ",switch" of the camera text.
bool take_part(const std::string& part, CameraOptions& options, std::string& error) {
    // Only the first "=" splits the part, so a value may contain more: "name=a=b" gives the name
    // "a=b".
    const size_t eq = part.find('=');
    const bool has_value = eq != std::string::npos;
    const CameraKey* k = find_key(part.substr(0, eq));
    std::string why;
    // The unknown key has to be handled first, since the later branches dereference k. take() runs
    // only once the part's shape fits the key, and a switch hands it an empty value.
    if (!k)
        why = std::string(has_value ? "unknown key" : "unknown switch, or a key without =VALUE") +
              "; the keys are " + key_names();
    else if (is_switch(*k) && has_value)
        why = std::string(k->key) + " takes no value";
    else if (!is_switch(*k) && !has_value)
        why = std::string("a key without =VALUE; it is written ") + k->form;
    else if (Why refused = k->take(has_value ? part.substr(eq + 1) : "", options))
        why = refused;
    else
        return true;
    // Quotes the part as typed, for example: "fps": a key without =VALUE; it is written fps=N
    error = "\"" + part + "\": " + why;
    return false;
}

// `text` in lines of at most `width` characters, each after `indent` spaces.
std::string wrap(const std::string& text, size_t indent, size_t width) {
    std::string out, line;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // The 1 counts the space before the word. A word too long for the width is not broken; it
        // gets a line of its own.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The loop writes a line only when the next word overflows it, so the last one is added here.
    return out + std::string(indent, ' ') + line + "\n";
}

}  // namespace

// A given serial wins; otherwise one is built from product id and position: id 0x3B1B at position
// 1 gives "VX3B1B000001". An index outside the catalogue counts as id 0.
std::string effective_serial(const CameraOptions& options) {
    if (!options.serial.empty()) return options.serial;
    int pid = options.model_index >= 0 && options.model_index < MODEL_COUNT
                  ? CATALOGUE[options.model_index].pid
                  : 0;
    char text[32];
    // The remainder keeps the position within six digits, so position 1000001 yields the same
    // digits as position 1.
    snprintf(text, sizeof text, "VX%04X%06d", unsigned(pid) & 0xFFFF, options.position % 1000000);
    return text;
}

// Stops at the first bad part and describes it in error. The options then keep the model index and
// the parts already taken, so a caller should discard them on false. Parts apply from left to
// right, and a repeated key overwrites its earlier value.
bool parse_camera_text(const std::string& text, CameraOptions& options, std::string& error) {
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        // After the last comma, find returns npos and substr clips the oversized length to the end
        // of the text. At least one part is always stored, so parts[0] exists even for empty text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    options.model_index = find_model(parts[0]);
    if (parts[0].empty() || options.model_index == MODEL_COUNT) {
        error = "unknown camera model \"" + parts[0] + "\" (give a model name or 0xPID)";
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i)
        if (!take_part(parts[i], options, error)) return false;
    return true;
}

std::string camera_key_help() {
    constexpr size_t KEY_INDENT = 4, TEXT_INDENT = 26, WIDTH = 98;
    std::string help;
    for (const CameraKey& k : CAMERA_KEYS) {
        const std::string form = k.form;
        std::string text =
            wrap(std::string(k.meaning) + "; default " + k.fallback, TEXT_INDENT, WIDTH);
        // The form overwrites as many indent spaces as it has characters, which keeps the text in
        // its column. "fps=N" ends at column 9 and fits; "factory=programmed|erased" would end at
        // 29, so it gets its own line. The strict comparison leaves at least one space between
        // form and text.
        if (KEY_INDENT + form.size() < TEXT_INDENT)  // the form fits before the text
            text.replace(KEY_INDENT, form.size(), form);
        else
            text = std::string(KEY_INDENT, ' ') + form + "\n" + text;
        help += text;
    }
    return help;
}

std::string camera_key_table() {
    std::string table = "| key | meaning | default |\n|---|---|---|\n";
    for (const CameraKey& k : CAMERA_KEYS) {
        std::string forms = "`";
        for (const char* c = k.form; *c; ++c) {
            // Closes one code span and opens the next, so the two forms of fail are shown
            // separately. The extra increment skips the comma, the loop's own the space.
            if (std::strncmp(c, ", ", 2) == 0) {
                forms += "`, `";
                ++c;
            } else {
                // A bare "|" would end the Markdown cell, so it is escaped.
                forms += *c == '|' ? std::string("\\|") : std::string(1, *c);
            }
        }
        // The meaning and default go in unescaped, so a "|" in either would split the row.
        table += "| " + forms + "` | " + k.meaning + " | " + k.fallback + " |\n";
    }
    return table;
}

}  // namespace vexasim
