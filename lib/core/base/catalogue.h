// The model catalogue: every camera model the library knows, one row each, and the vendor id.
#pragma once

#include <cstdint>

// Number of rows. A model index of MODEL_COUNT stands for "not in the catalogue".
constexpr int MODEL_COUNT = 82;

// Pixel formats of the raw frames (the COLOR_MODE column).
enum ColorMode : int {
    COLOR_RGGB = 1,
    COLOR_BGGR = 2,
    COLOR_GRBG = 3,
    COLOR_GBRG = 4,
    COLOR_MONO8 = 5,
    COLOR_MONO12 = 6,  // 12-bit samples in 16-bit little-endian words
};

struct CatalogueRow {
    const char* model;  // model name, the camera's name when it has none of its own
    int pid;            // USB product id; unique
    int mid;         // sensor id: family in bits 4..11, variant in bits 0..3 (0xB: monochrome twin)
    int color_mode;  // ColorMode
    int width;       // full sensor size in pixels
    int height;
};

// The catalogue in row order.
extern const CatalogueRow CATALOGUE[MODEL_COUNT];

// The same rows as the five parallel columns the rest of the library indexes by model index.
// Each names an array built from CATALOGUE at compile time (a reference, so that it can be
// derived rather than typed again); it is used exactly like the array itself.
extern const char* const (&MODEL)[MODEL_COUNT];
extern const int (&PID)[MODEL_COUNT];
extern const int (&MID)[MODEL_COUNT];
extern const int (&COLOR_MODE)[MODEL_COUNT];
extern const int (&SENSOR_ARRAY)[MODEL_COUNT][2];

// USB vendor id of the cameras (the build setting VEXACAP_VENDOR_ID).
extern const uint16_t camera_vendor_id;

// Product id that a device reports when it must be asked for its real one (request 0xA9).
constexpr int GENERIC_PRODUCT_ID = 0x3FF0;

// Row of the first model with this product id, or MODEL_COUNT.
[[nodiscard]] int find_model_by_pid(int product_id);

// Row of the model with this name, or MODEL_COUNT.
[[nodiscard]] int find_model_by_name(const char* name);

// True for product ids of the second camera line (any of the bits 0x3000).
constexpr bool is_second_line(int product_id) {
    return (product_id & 0x3000) != 0;
}
