// Fuzz target: the defect list as the camera's EEPROM holds it, decoded, then applied to a frame
// by the defective-pixel stage under any sensor, frame size, region and readout mode.
//
// Input: eight bytes of setting (model row, region switch and readout mode, region x and y
// 16-bit big-endian, frame width and height choices), then the EEPROM bytes from 0x1E00 on.
#include <cstdint>
#include <cstring>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/corrections.h"

namespace {

constexpr int SETTING_BYTES = 8;
constexpr int SLOT = 0;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// The decoder's promises on any bytes.
DefectList decoded_and_checked(const uint8_t* bytes, size_t size) {
    DefectList list;
    const bool complete = decode_defect_list(bytes, size, list);
    check(list.count <= unsigned(DEFECT_LIST_MAX));
    if (size < size_t(DEFECT_COUNT_BYTES)) {
        check(!complete && list.count == 0);
        return list;
    }
    const unsigned announced = defect_entries(bytes[0], bytes[1]);
    check(complete == (list.count == announced));
    check(DEFECT_COUNT_BYTES + size_t(list.count) * DEFECT_ENTRY_BYTES <= size);
    for (unsigned k = 0; k < 2 * list.count; ++k)
        check(list.values[k] == (bytes[2 + 2 * k] << 8 | bytes[3 + 2 * k]));
    return list;
}

// A frame side: the full sensor, half of it less one (the half-resolution readout), or 1 to 254.
int side(uint8_t choice, int sensor) {
    if (choice == 0) return sensor;
    if (choice == 1) return sensor / 2 - 1;
    return choice - 1;
}

// The sample a frame position starts with: neighbours differ, so a copy shows.
unsigned char pattern(size_t i) {
    return static_cast<unsigned char>(i * 37 + i / 251);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < size_t(SETTING_BYTES)) {
        decoded_and_checked(data, size);
        return 0;
    }
    const DefectList list = decoded_and_checked(data + SETTING_BYTES, size - SETTING_BYTES);

    // One virtual camera for the whole run; each input sets the fields the stage reads.
    static const bool created = CameraInitVirtual(SLOT, 0, nullptr) == 0;
    check(created);
    CameraContext& ctx = *contexts[SLOT].load();
    ctx.model_index = data[0] % MODEL_COUNT;
    ctx.readout.roi_enabled.store(data[1] & 1);
    ctx.readout.readout_mode.store(uint8_t((data[1] >> 1) % 4));
    ctx.readout.roi_x.store(uint16_t(data[2] << 8 | data[3]));
    ctx.readout.roi_y.store(uint16_t(data[4] << 8 | data[5]));
    ctx.corrections.defect_count = uint16_t(list.count);
    std::memcpy(ctx.corrections.defect_list, list.values, sizeof list.values);

    const int width = side(data[6], SENSOR_ARRAY[ctx.model_index][0]);
    const int height = side(data[7], SENSOR_ARRAY[ctx.model_index][1]);
    if (width <= 0 || height <= 0) return 0;
    // Exactly the frame, so that a write outside it is caught.
    std::vector<unsigned char> frame(size_t(width) * size_t(height));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = pattern(i);
    replace_defects(ctx, frame.data(), width, height);
    // A replaced sample comes from its own row, an even number of columns to its left (the same
    // Bayer colour), possibly through earlier replacements.
    for (size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] == pattern(i)) continue;
        const size_t column = i % size_t(width);
        bool found = false;
        for (size_t k = 2; k <= column && !found; k += 2) found = frame[i] == pattern(i - k);
        check(found);
    }
    return 0;
}
