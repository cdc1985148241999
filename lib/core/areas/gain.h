// Sensor gain: the gain (1 to 255) and the advanced gain stage, mapped per sensor family.
#pragma once

#include <cstdint>

// Stores x and writes it by sensor family. Code 2 for x outside 1 to 255 (nothing stored); false
// with the code of the transfer (10, 11, or 4 without device) when any of the writes failed.
[[nodiscard]] bool set_gain(int index, int x);
[[nodiscard]] int get_gain(int index);
// Stores a (0 to 255, else code 2) and writes it by sensor family; false with the code of the
// transfer when any of them failed (a register that cannot be read is not written back).
[[nodiscard]] bool set_advanced_gain(int index, int a);
[[nodiscard]] int get_advanced_gain(int index);

// The area's per-sensor tables, for the registry all_sensor_tables (core/setup/sensor_tables.h).
struct SensorTable;
namespace sensor_tables {
extern const SensorTable gain, advanced_gain;
}
