// The camera settings vexacap can read and change by name ("exposure", "gain", ...): one table
// that `get`, `set`, `params save` and the --set options of `capture` share.
#pragma once

#include <string>
#include <vector>

struct Setting;

// One change of a setting, its values read and checked against the setting's range.
struct Change {
    const Setting* setting;
    std::vector<double> values;
    std::string text;  // "NAME VALUE...", as given
};

// How many values setting `name` takes, or -1 when there is no such setting to change.
int setting_arity(const std::string& name);

// Reads "NAME VALUE... [NAME VALUE...]". False with `message` naming the setting, the value and
// what it takes; the camera is not needed for this check.
bool parse_changes(const std::vector<std::string>& words, std::vector<Change>& changes,
                   std::string& message);

// Applies `changes` in order to the open camera `index`; `show` prints each value read back.
// At the first change refused (by the camera's own limits, e.g. its count of resolutions, or by
// the library) prints why and returns false.
bool apply_changes(int index, const std::vector<Change>& changes, bool show);

// Opens camera `index`, applies `changes` and, for a `save_group` of 0 or 1, stores all its
// settings as that parameter group (`set --save`, `params save`). Returns the exit status.
int change_settings(int index, const std::vector<Change>& changes, int save_group);

// The settings that can be changed, one a line with what each takes, for help texts.
std::string setting_lines();
