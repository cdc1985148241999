// The model catalogue: one row per camera model, the parallel columns derived from it, lookups.
#include "core/base/catalogue.h"

#include <VexaCap.h>  // VEXACAP_MODEL_UNKNOWN

#include <cstring>
#include <iterator>
#include <utility>

#ifndef VEXACAP_VENDOR_ID
#define VEXACAP_VENDOR_ID 0x1209
#endif
static_assert(VEXACAP_VENDOR_ID >= 0 && VEXACAP_VENDOR_ID <= 0xFFFF, "a USB vendor id has 16 bits");

const uint16_t camera_vendor_id = VEXACAP_VENDOR_ID;

// Names: VX, series, line, "-", size in megapixels x 100 (rounded to 10), C colour / M mono /
// M12 12-bit mono, and "-B" for a board-level housing. Series: U sensors timed in lines,
// G exposure timed in microseconds by the camera, F frame length from the camera's FPGA timer,
// L line-scan capable, A automatic exposure inside the camera.
// Product ids: first line = the sensor id; second line = 0x3000 | the sensor id; 0x4000 added
// for a second model of the same sensor on the same line.
constexpr CatalogueRow CATALOGUE[] = {
    // model            pid     mid    color_mode    width  height

    // First line (USB 2.0), sensors timed in lines
    {"VXU2-040C", 0x0030, 0x030, COLOR_BGGR, 752, 480},
    {"VXU2-040M", 0x003B, 0x03B, COLOR_MONO8, 752, 480},
    {"VXU2-120C", 0x0120, 0x120, COLOR_GRBG, 1280, 960},
    {"VXU2-120M", 0x012B, 0x12B, COLOR_MONO8, 1280, 960},
    {"VXU2-130C", 0x0130, 0x130, COLOR_RGGB, 1280, 1024},
    {"VXU2-130M", 0x013B, 0x13B, COLOR_MONO8, 1280, 1024},
    {"VXU2-100C", 0x0200, 0x200, COLOR_GRBG, 1280, 800},
    {"VXU2-100M", 0x020B, 0x20B, COLOR_MONO8, 1280, 800},
    {"VXU2-310C", 0x0300, 0x300, COLOR_RGGB, 2048, 1536},
    {"VXU2-500C", 0x0500, 0x500, COLOR_GBRG, 2592, 1944},
    {"VXU2-500M", 0x050B, 0x50B, COLOR_MONO8, 2592, 1944},
    {"VXU2-370C", 0x0510, 0x510, COLOR_GRBG, 2560, 1440},
    {"VXU2-370M", 0x051B, 0x51B, COLOR_MONO8, 2560, 1440},
    {"VXU2-090C", 0x0A00, 0xA00, COLOR_GRBG, 1280, 720},
    {"VXU2-090M", 0x0A0B, 0xA0B, COLOR_MONO8, 1280, 720},
    {"VXU2-1000C", 0x0E00, 0xE00, COLOR_GBRG, 3648, 2736},
    {"VXU2-030C", 0x0E60, 0xE60, COLOR_RGGB, 640, 480},
    {"VXU2-030M", 0x0E6B, 0xE6B, COLOR_MONO8, 640, 480},
    // First line, board-level housing
    {"VXU2-130M-B", 0x413B, 0x13B, COLOR_MONO8, 1280, 1024},

    // Second line (USB 3.0), sensors timed in lines
    {"VXU3-040C", 0x3030, 0x030, COLOR_BGGR, 752, 480},
    {"VXU3-040M", 0x303B, 0x03B, COLOR_MONO8, 752, 480},
    {"VXU3-120C", 0x3120, 0x120, COLOR_GRBG, 1280, 960},
    {"VXU3-120M", 0x312B, 0x12B, COLOR_MONO8, 1280, 960},
    {"VXU3-030C", 0x3130, 0x3130, COLOR_BGGR, 640, 480},
    {"VXU3-030M", 0x313B, 0x313B, COLOR_MONO8, 640, 480},
    {"VXU3-310C", 0x3180, 0x180, COLOR_GRBG, 2048, 1536},
    {"VXU3-310M", 0x318B, 0x18B, COLOR_MONO8, 2048, 1536},
    {"VXU3-210C", 0x3400, 0x400, COLOR_BGGR, 1920, 1080},
    {"VXU3-210M", 0x340B, 0x40B, COLOR_MONO8, 1920, 1080},
    {"VXU3-410C", 0x3410, 0x410, COLOR_BGGR, 2688, 1520},
    {"VXU3-410M", 0x341B, 0x41B, COLOR_MONO8, 2688, 1520},
    {"VXU3-500C", 0x3500, 0x500, COLOR_GBRG, 2592, 1944},
    {"VXU3-500M", 0x350B, 0x50B, COLOR_MONO8, 2592, 1944},
    {"VXU3-370C", 0x3510, 0x510, COLOR_GRBG, 2560, 1440},
    {"VXU3-370M", 0x351B, 0x51B, COLOR_MONO8, 2560, 1440},
    {"VXU3-090C", 0x3A00, 0xA00, COLOR_GRBG, 1280, 720},
    {"VXU3-090M", 0x3A0B, 0xA0B, COLOR_MONO8, 1280, 720},
    {"VXU3-1310C", 0x3DC0, 0xDC0, COLOR_RGGB, 4208, 3120},
    {"VXU3-1310M", 0x3DCB, 0xDCB, COLOR_MONO8, 4208, 3120},
    {"VXU3-1000C", 0x3E00, 0xE00, COLOR_GBRG, 3648, 2736},
    {"VXU3-130C", 0x3E70, 0xE70, COLOR_RGGB, 1280, 1024},
    {"VXU3-130M", 0x3E7B, 0xE7B, COLOR_MONO8, 1280, 1024},

    // Second line, exposure timed in microseconds by the camera
    {"VXG3-160C", 0x3600, 0x600, COLOR_RGGB, 1440, 1080},
    {"VXG3-160M", 0x360B, 0x60B, COLOR_MONO8, 1440, 1080},
    {"VXG3-230C", 0x3610, 0x610, COLOR_RGGB, 1920, 1200},
    {"VXG3-230M", 0x361B, 0x61B, COLOR_MONO8, 1920, 1200},
    {"VXG3-500C", 0x3620, 0x620, COLOR_RGGB, 2448, 2048},
    {"VXG3-500M", 0x362B, 0x62B, COLOR_MONO8, 2448, 2048},
    {"VXG3-640C", 0x3630, 0x630, COLOR_RGGB, 3088, 2064},
    {"VXG3-640M", 0x363B, 0x63B, COLOR_MONO8, 3088, 2064},
    {"VXG3-1240C", 0x3650, 0x650, COLOR_RGGB, 4112, 3008},
    {"VXG3-1240M", 0x365B, 0x65B, COLOR_MONO8, 4112, 3008},
    {"VXG3-2000C", 0x3680, 0x680, COLOR_RGGB, 5472, 3648},
    {"VXG3-2000M", 0x368B, 0x68B, COLOR_MONO8, 5472, 3648},
    {"VXG3-040C", 0x3710, 0x710, COLOR_GBRG, 720, 540},
    {"VXG3-040M", 0x371B, 0x71B, COLOR_MONO8, 720, 540},
    {"VXG3-630C", 0x3720, 0x720, COLOR_RGGB, 3072, 2048},

    // Second line, frame length from the camera's FPGA timer
    {"VXF3-210C", 0x3200, 0x3200, COLOR_RGGB, 1920, 1080},
    {"VXF3-210M", 0x320B, 0x320B, COLOR_MONO8, 1920, 1080},
    {"VXF3-830C", 0x3860, 0x860, COLOR_RGGB, 3840, 2160},
    {"VXF3-830M", 0x386B, 0x86B, COLOR_MONO8, 3840, 2160},
    {"VXF3-1230C", 0x3910, 0x910, COLOR_BGGR, 4096, 3000},
    {"VXF3-1230M", 0x391B, 0x91B, COLOR_MONO8, 4096, 3000},
    {"VXF3-1590C", 0x3920, 0x920, COLOR_GRBG, 4608, 3456},
    {"VXF3-1590M", 0x392B, 0x92B, COLOR_MONO8, 4608, 3456},

    // Second line, line-scan capable
    {"VXL3-220C", 0x3A30, 0xA30, COLOR_GRBG, 2048, 1088},
    {"VXL3-220M", 0x3A3B, 0xA3B, COLOR_MONO8, 2048, 1088},
    {"VXL3-1260C", 0x3B10, 0xB10, COLOR_GRBG, 4096, 3072},
    {"VXL3-1260M", 0x3B1B, 0xB1B, COLOR_MONO8, 4096, 3072},
    {"VXL3-420C", 0x3B20, 0xB20, COLOR_GBRG, 2048, 2048},
    {"VXL3-420M", 0x3B2B, 0xB2B, COLOR_MONO8, 2048, 2048},
    {"VXL3-1970C", 0x3B50, 0xB50, COLOR_BGGR, 5120, 3840},
    {"VXL3-1970M", 0x3B5B, 0xB5B, COLOR_MONO8, 5120, 3840},

    // Second line, automatic exposure inside the camera
    {"VXA3-090C", 0x3C30, 0xC30, COLOR_GBRG, 1280, 720},
    {"VXA3-090M", 0x3C3B, 0xC3B, COLOR_MONO8, 1280, 720},
    {"VXA3-490C", 0x3C50, 0xC50, COLOR_GBRG, 2560, 1920},
    {"VXA3-490M", 0x3C5B, 0xC5B, COLOR_MONO8, 2560, 1920},
    {"VXA3-800C", 0x3C80, 0xC80, COLOR_RGGB, 3264, 2448},
    {"VXA3-800M", 0x3C8B, 0xC8B, COLOR_MONO8, 3264, 2448},

    // Second line, 12-bit monochrome models
    {"VXG3-1240M12", 0x765B, 0x65B, COLOR_MONO12, 4112, 3008},
    {"VXF3-1590M12", 0x792B, 0x92B, COLOR_MONO12, 4608, 3456},
    {"VXL3-1260M12", 0x7B1B, 0xB1B, COLOR_MONO12, 4096, 3072},
};

// The declared bound fixes the array at MODEL_COUNT rows; a short list would be padded with
// empty rows, which this refuses.
constexpr bool every_row_filled() {
    for (const CatalogueRow& row : CATALOGUE)
        if (row.model == nullptr) return false;
    return true;
}
static_assert(every_row_filled(), "the catalogue needs MODEL_COUNT rows");
// Applications see the row count as VEXACAP_MODEL_UNKNOWN, the index of "not in the catalogue".
static_assert(MODEL_COUNT == VEXACAP_MODEL_UNKNOWN && std::size(CATALOGUE) == VEXACAP_MODEL_UNKNOWN,
              "VEXACAP_MODEL_UNKNOWN in include/VexaCap.h must be the catalogue's row count");

namespace {

// The five columns, each built from the rows at compile time.
template <typename Indices>
struct Columns;

template <std::size_t... I>
struct Columns<std::index_sequence<I...>> {
    static constexpr const char* model[] = {CATALOGUE[I].model...};
    static constexpr int pid[] = {CATALOGUE[I].pid...};
    static constexpr int mid[] = {CATALOGUE[I].mid...};
    static constexpr int color_mode[] = {CATALOGUE[I].color_mode...};
    static constexpr int sensor_array[][2] = {{CATALOGUE[I].width, CATALOGUE[I].height}...};
};

using CatalogueColumns = Columns<std::make_index_sequence<MODEL_COUNT>>;

}  // namespace

const char* const (&MODEL)[MODEL_COUNT] = CatalogueColumns::model;
const int (&PID)[MODEL_COUNT] = CatalogueColumns::pid;
const int (&MID)[MODEL_COUNT] = CatalogueColumns::mid;
const int (&COLOR_MODE)[MODEL_COUNT] = CatalogueColumns::color_mode;
const int (&SENSOR_ARRAY)[MODEL_COUNT][2] = CatalogueColumns::sensor_array;

int find_model_by_pid(int product_id) {
    for (int i = 0; i < MODEL_COUNT; ++i)
        if (CATALOGUE[i].pid == product_id) return i;
    return MODEL_COUNT;
}

int find_model_by_name(const char* name) {
    if (name == nullptr) return MODEL_COUNT;
    for (int i = 0; i < MODEL_COUNT; ++i)
        if (std::strcmp(CATALOGUE[i].model, name) == 0) return i;
    return MODEL_COUNT;
}
