// The camera settings by name ("exposure", "gain", "mirror-x", ...): one table of {name, values
// and their ranges, unit, getter, setter} that the vexacap tool (get, set, capture --set, params
// save) and the GStreamer element's `settings` property both read, so that the two take the same
// names and values. The static library `vexacap_settings` (this folder and ../ranges.cpp) calls
// only the public C functions; whoever links it brings the library.
#pragma once

#include <string>
#include <vector>

#include "ranges.h"

// A getter stores the setting as text; a setter returns true when the library applied it.
using Getter = bool (*)(int index, std::string& text);
using Setter = bool (*)(int index, const double* values);
// Checks values against what this camera offers (its count of resolutions); false with `why`.
using CameraCheck = bool (*)(int index, const double* values, std::string& why);

struct Setting {
    const char* name;
    int count;            // values the setter takes
    Range values[4];      // the range of each
    const char* meaning;  // names of several values ("R G B"), else ""
    const char* unit;     // of the value, or ""
    Getter get;           // null: cannot be read
    Setter set;           // null: cannot be changed
    const char* refused;  // why the library refuses a value in range (its code 2), or null
    bool missing_when_unread = false;  // a failed read means the camera has no such output
    CameraCheck check = nullptr;
};

// The table's rows, in their order.
struct SettingRows {
    const Setting* first;
    const Setting* last;
    const Setting* begin() const { return first; }
    const Setting* end() const { return last; }
};
SettingRows all_settings();

// The row named `name`, or null.
const Setting* find_setting(const std::string& name);

// What a setting takes and what its value means: "1 to 255", "on or off, 0.1 to 6553.4; frames
// a second", "(read only) ms".
std::string describe(const Setting& s);

// One change of a setting, its values read and checked against the setting's range.
struct Change {
    const Setting* setting;
    std::vector<double> values;
    std::string text;  // "NAME VALUE...", as given
};

// How many values setting `name` takes, or -1 when there is no such setting to change.
int setting_arity(const std::string& name);

// The settings that can be changed, one a line with what each takes, for help texts.
std::string setting_lines();
// Their names, comma-separated, for refusals: "exposure, delay, highspeed, ...".
std::string setting_names();

// Reads "NAME VALUE... [NAME VALUE...]". False with `message` naming the setting, the value and
// what it takes; the camera is not needed for this check. A name that is no setting to change
// is refused with `unknown_hint` after it (where the names are listed).
bool parse_changes(const std::vector<std::string>& words, std::vector<Change>& changes,
                   std::string& message,
                   const std::string& unknown_hint = "vexacap set --help lists them");

// Applies one change to the open camera `index`. False with `why` when this camera cannot take
// it (its own limits, e.g. its count of resolutions: "TEXT not sent to camera N: ...") or the
// library refused it ("camera N refused TEXT: <the library's reason> (library error N)").
bool apply_change(int index, const Change& change, std::string& why);
