// Sensor gain: the gain (1 to 255) and the advanced gain stage, mapped per sensor family.
#pragma once

#include <cstdint>

// The context fields of this area (CameraContext::gain), at their starting values; read and
// written with the relaxed accessors of sensor_table.h (the automatic exposure sets the gain).
struct GainSettings {
    int32_t gain = 16;          // 1 to 255; the automatic gain keeps it within 4 to 64
    uint8_t advanced_gain = 0;  // the extra gain stage; on the 0x600 family it caps the gain
};

// Stores x and writes it by sensor family. Code 2 for x outside 1 to 255 (nothing stored); false
// with the code of the transfer (10, 11, or 4 without device) when any of the writes failed.
bool set_gain(int index, int x);
int get_gain(int index);
// Stores a (0 to 255, else code 2) and writes it by sensor family; false with the code of the
// transfer when any of them failed (a register that cannot be read is not written back).
bool set_advanced_gain(int index, int a);
int get_advanced_gain(int index);
