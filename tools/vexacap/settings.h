// vexacap's use of the named settings (settings_table/): `get`, `set`, `params save` and the
// --set options of `capture` read and apply the rows of that one table.
#pragma once

#include <string>
#include <vector>

#include "settings_table.h"

// Applies `changes` in order to the open camera `index`; `show` prints each value read back.
// At the first change refused (by the camera's own limits, e.g. its count of resolutions, or by
// the library) prints why and returns false.
bool apply_changes(int index, const std::vector<Change>& changes, bool show);

// Opens camera `index`, applies `changes` and, for a `save_group` of 0 or 1, stores all its
// settings as that parameter group (`set --save`, `params save`). Returns the exit status.
int change_settings(int index, const std::vector<Change>& changes, int save_group);
