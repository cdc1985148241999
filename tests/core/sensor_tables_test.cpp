// The registry of per-sensor tables against the catalogue: a table every sensor needs has a row
// for every sensor of the catalogue, and no table names a sensor id the catalogue does not have.
#include "core/setup/sensor_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/catalogue.h"

namespace {

// The catalogue's sensor ids that no row of `table` holds, in catalogue order.
std::vector<int> uncovered_sensors(const SensorTable& table) {
    std::vector<int> missing;
    std::set<int> seen;
    for (const CatalogueRow& model : CATALOGUE) {
        if (!seen.insert(model.mid).second) continue;
        bool found = false;
        for (size_t row = 0; row < table.rows && !found; ++row)
            found = table.key(row).has(model.mid);
        if (!found) missing.push_back(model.mid);
    }
    return missing;
}

// The failures of the coverage rule for one table: every catalogue sensor it misses, when it
// must cover them all (but the store-only sensors).
std::vector<std::string> coverage_failures(const SensorTable& table) {
    std::vector<std::string> failures;
    if (table.coverage != Coverage::every_sensor) return failures;
    for (int mid : uncovered_sensors(table)) {
        if (STORE_ONLY_SENSORS.has(mid)) continue;
        std::ostringstream text;
        text << table.name << " has no row for sensor 0x" << std::hex << mid;
        failures.push_back(text.str());
    }
    return failures;
}

// The plain sensor ids (not families) that `table` names and the catalogue does not have: a row
// for a sensor that does not exist is a mistyped id.
std::vector<std::string> unknown_ids(const SensorTable& table) {
    std::set<int> catalogue;
    for (const CatalogueRow& model : CATALOGUE) catalogue.insert(model.mid);
    std::vector<std::string> failures;
    for (size_t row = 0; row < table.rows; ++row) {
        const SensorIds& key = table.key(row);
        for (int k = 0; k < key.count; ++k) {
            const SensorMatch& m = key.entries[k];
            if (m.mask == ~0 && !catalogue.count(m.value)) {
                std::ostringstream text;
                text << table.name << " row " << row << " names sensor 0x" << std::hex << m.value
                     << ", which no catalogue row has";
                failures.push_back(text.str());
            }
        }
    }
    return failures;
}

// Fixtures: a table of the given keys, or of every catalogue sensor id but `left_out` (as
// many rows as SensorIds::MAX needs).
std::vector<SensorIds> fixture_rows;
const SensorIds& fixture_key(size_t row) {
    return fixture_rows.at(row);
}
SensorTable fixture(Coverage coverage) {
    return {"FIXTURE", fixture_rows.size(), fixture_key, coverage};
}

void set_fixture_rows(std::initializer_list<SensorIds> rows) {
    fixture_rows.assign(rows);
}
void set_fixture_to_catalogue_but(std::initializer_list<int> left_out) {
    fixture_rows.assign(1, SensorIds{});
    for (const CatalogueRow& model : CATALOGUE) {
        if (std::find(left_out.begin(), left_out.end(), model.mid) != left_out.end()) continue;
        bool listed = false;
        for (const SensorIds& row : fixture_rows) listed = listed || row.has(model.mid);
        if (listed) continue;
        if (fixture_rows.back().count == SensorIds::MAX) fixture_rows.emplace_back();
        SensorIds& row = fixture_rows.back();
        row.entries[row.count++] = model.mid;
    }
}

}  // namespace

TEST(SensorTables, EveryTableEverySensorNeedsHasARowForEachCatalogueSensor) {
    ASSERT_FALSE(all_sensor_tables().empty());
    for (const SensorTable* table : all_sensor_tables())
        for (const std::string& failure : coverage_failures(*table)) ADD_FAILURE() << failure;
}

TEST(SensorTables, NoTableNamesASensorTheCatalogueLacks) {
    for (const SensorTable* table : all_sensor_tables())
        for (const std::string& failure : unknown_ids(*table)) ADD_FAILURE() << failure;
}

TEST(SensorTables, EachTableIsListedOnceWithRows) {
    std::set<std::string> names;
    for (const SensorTable* table : all_sensor_tables()) {
        SCOPED_TRACE(table->name);
        EXPECT_TRUE(names.insert(table->name).second) << "listed twice";
        EXPECT_GT(table->rows, 0u);
    }
}

TEST(SensorTables, TheCoverageCheckFailsForEachMissingSensor) {
    set_fixture_to_catalogue_but({});
    EXPECT_TRUE(coverage_failures(fixture(Coverage::every_sensor)).empty());

    set_fixture_to_catalogue_but({0x910});
    EXPECT_EQ(coverage_failures(fixture(Coverage::every_sensor)),
              std::vector<std::string>{"FIXTURE has no row for sensor 0x910"});
    EXPECT_TRUE(coverage_failures(fixture(Coverage::some_sensors)).empty());

    set_fixture_to_catalogue_but({0x030, 0x92B});
    EXPECT_EQ(coverage_failures(fixture(Coverage::every_sensor)),
              (std::vector<std::string>{"FIXTURE has no row for sensor 0x30",
                                        "FIXTURE has no row for sensor 0x92b"}));

    // The store-only sensors need no row; a family row covers both twins.
    set_fixture_to_catalogue_but({0x720, 0x910, 0x91B});
    fixture_rows.push_back({family(0x910)});
    EXPECT_TRUE(coverage_failures(fixture(Coverage::every_sensor)).empty());
}

TEST(SensorTables, TheIdCheckFailsForASensorNoCatalogueRowHas) {
    set_fixture_rows({{0x910, 0x91B}, {family(0x910), family(0xB10, 0xFB0)}});
    EXPECT_TRUE(unknown_ids(fixture(Coverage::some_sensors)).empty());
    set_fixture_rows({{0x910}, {0x3030, 0x91C}});
    EXPECT_EQ(
        unknown_ids(fixture(Coverage::some_sensors)),
        (std::vector<std::string>{"FIXTURE row 1 names sensor 0x3030, which no catalogue row has",
                                  "FIXTURE row 1 names sensor 0x91c, which no catalogue row has"}));
}

TEST(SensorTables, TheFirstRowThatHoldsTheIdApplies) {
    struct Row {
        SensorIds ids;
        int number;
    };
    static constexpr Row TABLE[] = {
        {{0x910}, 0},
        {{family(0x910)}, 1},
        {{family(0x3200, 0xFFF0), 0x030}, 2},
        {{0x910, 0x920}, 3},
    };
    struct Case {
        int id;
        int row;  // -1: none
    };
    for (const Case c :
         {Case{0x910, 0}, Case{0x91B, 1}, Case{0x3200, 2}, Case{0x320B, 2}, Case{0x030, 2},
          Case{0x920, 3}, Case{0x200, -1}, Case{0x03B, -1}, Case{0, -1}, Case{-1, -1}}) {
        const Row* row = find_row(TABLE, c.id);
        EXPECT_EQ(row ? row->number : -1, c.row) << std::hex << "sensor 0x" << c.id;
    }
    // A filter skips rows it refuses; the order still decides among the rest.
    const auto not_first = [](const Row& r) { return r.number != 0; };
    EXPECT_EQ(find_row(TABLE, 0x910, not_first)->number, 1);
    EXPECT_EQ(find_row(TABLE, 0x920, not_first)->number, 3);
    EXPECT_EQ(find_row(TABLE, 0x910, [](const Row&) { return false; }), nullptr);
    // An empty key holds no id.
    for (int id : {0, -1, 0x910}) EXPECT_FALSE(SensorIds{}.has(id)) << id;
}
