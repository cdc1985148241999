// What every per-sensor table shares: rows keyed by sets of sensor ids (SensorIds), the one
// lookup of a camera's row (find_row), and the register writes a row makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"

// One entry of a row's key: a sensor id, or a family of them, matched as
// (sensor id & mask) == value. A plain number in a key is that one sensor id.
struct SensorMatch {
    int mask, value;
    constexpr SensorMatch() : mask(0), value(-1) {}                       // matches no id
    constexpr SensorMatch(int sensor_id) : mask(~0), value(sensor_id) {}  // NOLINT: a plain id
    constexpr SensorMatch(int mask_, int value_) : mask(mask_), value(value_) {}
};
// The sensor ids of a family: those whose bits of `mask` (by default the family bits 4..11) are
// those of `value`.
constexpr SensorMatch family(int value, int mask = 0xFF0) {
    return {mask, value};
}

// The sensor ids one row of a table applies to: the key every per-sensor table uses (at most
// 24 entries, the size of the largest snap-mode group).
struct SensorIds {
    static constexpr int MAX = 24;
    SensorMatch entries[MAX] = {};
    int count = 0;

    constexpr SensorIds() = default;
    constexpr SensorIds(std::initializer_list<SensorMatch> list) {
        for (SensorMatch m : list)
            entries[count++] = m;  // more than MAX does not compile in a table
    }
    constexpr bool has(int sensor_id) const {
        for (int k = 0; k < count; ++k)
            if ((sensor_id & entries[k].mask) == entries[k].value) return true;
        return false;
    }
};

// Group P: one exposure unit is 10 µs and the camera receives the exposure in microseconds.
constexpr SensorIds GROUP_P = {0x600, 0x60B, 0x610, 0x61B, 0x620, 0x62B, 0x630,
                               0x63B, 0x650, 0x65B, 0x680, 0x68B, 0x710, 0x71B,
                               0xC30, 0xC3B, 0xC50, 0xC5B, 0xC80, 0xC8B};
// The part of group P whose gain is the sensor register 0x3204.
constexpr SensorIds FAMILY_600 = {0x600, 0x60B, 0x610, 0x61B, 0x620, 0x62B, 0x630,
                                  0x63B, 0x650, 0x65B, 0x680, 0x68B, 0x710, 0x71B};
// Sensors that run automatic exposure themselves, whatever their capability word says.
constexpr SensorIds FAMILY_C30 = {0xC30, 0xC3B, 0xC50, 0xC5B, 0xC80, 0xC8B};
// Sensors whose exposure unit is 1 µs.
constexpr SensorIds MICROSECOND_SENSORS = {0xA30, 0xA3B, 0xB10, 0xB1B, 0xB20, 0xB2B, 0xB50, 0xB5B};
// Families whose camera has line-scan settings (request 0xB5), which also take the snap count.
constexpr SensorIds LINE_SCAN_SENSORS = {family(0xB10, 0xFB0), family(0xA30), family(0xB20)};
// Sensors with a global-reset shutter of their own (sensor register 0x08).
constexpr SensorIds GLOBAL_RESET_SENSORS = {0x920, 0x92B};
// Sensor families without an ISP register block (0xA00 with mask 0xBF0 also holds 0xE00).
constexpr SensorIds NO_ISP_SENSORS = {family(0x030), family(0x120), family(0x180),
                                      family(0x500), family(0x510), family(0xA00, 0xBF0)};
// Catalogue sensors that no exposure, gain or snap-mode row names: their exposure and gain are
// stored and not sent, and their snap mode fails with code 8. The tables every sensor needs
// cover all catalogue sensors but these.
constexpr SensorIds STORE_ONLY_SENSORS = {0x720};

// One per-sensor table as the registry of sensor tables (core/setup/sensor_tables.h) lists it:
// its name, the keys of its rows, and whether every sensor of the catalogue must find a row
// (but those of STORE_ONLY_SENSORS); a table where a sensor without row keeps a default lists
// some sensors.
enum class Coverage { some_sensors, every_sensor };
struct SensorTable {
    const char* name;
    size_t rows;
    const SensorIds& (*key)(size_t row);
    Coverage coverage;
};
// The registry entry of a table of rows with `ids` ...
template <const auto& TABLE>
constexpr SensorTable sensor_table(const char* name, Coverage coverage) {
    return {name, std::size(TABLE), [](size_t row) -> const SensorIds& { return TABLE[row].ids; },
            coverage};
}
// ... and of a set of sensor ids, a table of one row.
template <const SensorIds& SET>
constexpr SensorTable sensor_set(const char* name) {
    return {name, 1, [](size_t) -> const SensorIds& { return SET; }, Coverage::some_sensors};
}

// The sensor id (MID) of the camera's catalogue row; 0, which no row names, for a context
// without one.
[[nodiscard]] inline int sensor_id(const CameraContext& ctx) {
    return ctx.model_index >= 0 && ctx.model_index < MODEL_COUNT ? MID[ctx.model_index] : 0;
}

// The first row of `table` whose ids hold `id` and that `accept` takes, or null: the rows are
// tried in their order, so an earlier row wins over a later one that also names the sensor.
template <class Row, size_t N, class Accept>
constexpr const Row* find_row(const Row (&table)[N], int id, Accept accept) {
    for (const Row& row : table)
        if (row.ids.has(id) && accept(row)) return &row;
    return nullptr;
}
template <class Row, size_t N>
constexpr const Row* find_row(const Row (&table)[N], int id) {
    return find_row(table, id, [](const Row&) { return true; });
}

// Register access for one camera, used while its guard is held (the transfers take the read
// lock again). Values are cut to the 16 bits a request carries. Every transfer that fails (and
// stores its code) is counted: a setter succeeds only when all of its transfers went through.
struct SensorIo {
    int index;
    mutable int failures = 0;

    bool done() const { return failures == 0; }

    bool sensor(unsigned reg, int64_t value) const {
        return counted(sccb_write(index, 0, reg, unsigned(value) & 0xFFFF, 0));
    }
    bool isp(unsigned reg, int64_t value) const {
        return counted(isp_write(index, 0, reg, unsigned(value) & 0xFFFF, 0));
    }
    bool param(unsigned number, int64_t value) const {
        return counted(param_write(index, number, unsigned(value) & 0xFFFF));
    }
    // A register read into `value`; a failure (code 10) leaves `value` untouched.
    bool read_sensor(unsigned reg, unsigned& value) const {
        return counted(sccb_read(index, 0, reg, &value, 0));
    }
    bool read_isp(unsigned reg, unsigned& value) const {
        return counted(isp_read(index, 0, reg, &value, 0));
    }
    // A register that counts as 0 when it cannot be read (the failure is still counted).
    unsigned sensor_or_zero(unsigned reg) const {
        unsigned value = 0;
        read_sensor(reg, value);
        return value;
    }
    unsigned isp_or_zero(unsigned reg) const {
        unsigned value = 0;
        read_isp(reg, value);
        return value;
    }

  private:
    bool counted(bool ok) const {
        if (!ok) ++failures;
        return ok;
    }
};
