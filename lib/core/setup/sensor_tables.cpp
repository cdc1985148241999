// The registry of the per-sensor tables: the areas' tables and the sets the tables share.
#include "core/setup/sensor_tables.h"

#include "core/areas/autoexposure.h"
#include "core/areas/exposure.h"
#include "core/areas/gain.h"
#include "core/areas/resolution.h"
#include "core/areas/trigger.h"

namespace {

// Wraps each shared sensor set in a constant table, then gathers the addresses of these and of the
// areas' tables into one list. The constants sit at namespace scope because the list keeps
// pointers to them, which must stay valid until the program ends.
constexpr SensorTable GROUP_P_SET = sensor_set<GROUP_P>("GROUP_P");
constexpr SensorTable FAMILY_600_SET = sensor_set<FAMILY_600>("FAMILY_600");
constexpr SensorTable FAMILY_C30_SET = sensor_set<FAMILY_C30>("FAMILY_C30");
// The string repeats the name of the set, not of the constant, and nothing ties the two together:
// rename both at once.
constexpr SensorTable MICROSECOND_SET = sensor_set<MICROSECOND_SENSORS>("MICROSECOND_SENSORS");
constexpr SensorTable LINE_SCAN_SET = sensor_set<LINE_SCAN_SENSORS>("LINE_SCAN_SENSORS");
constexpr SensorTable GLOBAL_RESET_SET = sensor_set<GLOBAL_RESET_SENSORS>("GLOBAL_RESET_SENSORS");
constexpr SensorTable NO_ISP_SET = sensor_set<NO_ISP_SENSORS>("NO_ISP_SENSORS");
constexpr SensorTable STORE_ONLY_SET = sensor_set<STORE_ONLY_SENSORS>("STORE_ONLY_SENSORS");

}  // namespace

// The list is built on the first call, which C++ makes thread-safe, and later calls return the
// same vector.
const std::vector<const SensorTable*>& all_sensor_tables() {
    using namespace sensor_tables;
    // Registration is by hand: a table left out here still compiles, but a walk of the registry
    // misses it.
    static const std::vector<const SensorTable*> all = {
        // exposure and frame timing
        &exposure,
        &frame_timers,
        &extra_width,
        &pixel_clocks,
        &second_timing,
        &frame_delay,
        &divided_clock,
        // gain
        &gain,
        &advanced_gain,
        // automatic exposure
        &control_pass,
        &sensor_agc,
        // trigger and strobe
        &snap_groups,
        &shot_rows,
        &strobe_enable,
        &strobe_polarity,
        &sensor_strobe,
        &sensor_strobe_polarity,
        // resolution
        &alignment,
        // the sets the tables share
        &GROUP_P_SET,
        &FAMILY_600_SET,
        &FAMILY_C30_SET,
        &MICROSECOND_SET,
        &LINE_SCAN_SET,
        &GLOBAL_RESET_SET,
        &NO_ISP_SET,
        &STORE_ONLY_SET,
    };
    return all;
}
