// What the per-sensor tables of exposure, gain and automatic exposure share: rows keyed by sets
// of sensor ids, the lookup of a camera's row, and the register writes a row makes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"

// The sensor ids one row of a table applies to (at most 20, the size of group P).
struct SensorIds {
    static constexpr int MAX = 20;
    int ids[MAX] = {};
    int count = 0;

    constexpr SensorIds(std::initializer_list<int> list) {
        for (int id : list) ids[count++] = id;  // more than MAX does not compile in a table
    }
    constexpr bool has(int sensor_id) const {
        for (int k = 0; k < count; ++k)
            if (ids[k] == sensor_id) return true;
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

// The sensor id (MID) of the camera's catalogue row; 0, which no row names, for a context
// without one.
[[nodiscard]] inline int sensor_id(const CameraContext& ctx) {
    return ctx.model_index >= 0 && ctx.model_index < MODEL_COUNT ? MID[ctx.model_index] : 0;
}

// The first row of `table` whose ids hold `id`, or null: tables are tried in their row order.
template <class Row, int N>
const Row* find_row(const Row (&table)[N], int id) {
    for (const Row& row : table)
        if (row.ids.has(id)) return &row;
    return nullptr;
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

// Fields that setters and getters of other threads (and the pipeline pass, whose automatic
// exposure changes some) use at once under the shared read lock: one atomic access each, never a
// plain read or write.
template <class T>
inline void store_relaxed(T& field, std::enable_if_t<std::is_integral_v<T>, T> value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
template <class T>
inline std::enable_if_t<std::is_integral_v<T>, T> load_relaxed(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
[[nodiscard]] inline int32_t load_relaxed(const std::atomic<int32_t>& field) {
    return field.load(std::memory_order_relaxed);
}
inline void store_relaxed(double& field, double value) {
    __atomic_store(&field, &value, __ATOMIC_RELAXED);
}
inline double load_relaxed(const double& field) {
    double value;
    __atomic_load(&field, &value, __ATOMIC_RELAXED);
    return value;
}
