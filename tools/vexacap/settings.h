// The camera settings vexacap can read and change by name ("exposure", "gain", ...): one table
// that `get`, `set` and the options of `capture` share.
#pragma once

#include <string>
#include <vector>

// Applies setting `name` to the open camera `index` with its values (as many as the setting
// takes). Returns 0 when applied, 1 when the camera refused it (message printed with the
// library's code), 2 for an unknown name or unusable values (message printed).
int apply_setting(int index, const std::string& name, const std::vector<std::string>& values);

// How many values setting `name` takes, or -1 when there is no such setting to change.
int setting_arity(const std::string& name);

// One line naming every setting that can be changed, with its values, for usage texts.
std::string setting_names();
