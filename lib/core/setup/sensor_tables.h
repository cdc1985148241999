// The registry of every per-sensor table of the library: its name, the keys of its rows and
// whether every sensor of the catalogue must find a row in it. The catalogue test walks it.
#pragma once

#include <vector>

#include "core/protocol/sensor_table.h"

// Every per-sensor table and named sensor set, each once.
const std::vector<const SensorTable*>& all_sensor_tables();
