// The model catalogue: the rules the library relies on, and a row for every sensor it drives.
#include "core/base/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// Every sensor id that a per-sensor rule of the library names (register protocol, bring-up,
// exposure and timing, automatic exposure, region alignment, trigger and strobe, gain).
constexpr int NAMED_SENSOR_IDS[] = {
    0x030, 0x03B, 0x120, 0x12B,  0x130,  0x13B,  0x180,  0x18B, 0x200, 0x20B, 0x300, 0x400,
    0x40B, 0x410, 0x41B, 0x500,  0x50B,  0x510,  0x51B,  0x600, 0x60B, 0x610, 0x61B, 0x620,
    0x62B, 0x630, 0x63B, 0x650,  0x65B,  0x680,  0x68B,  0x710, 0x71B, 0x720, 0x860, 0x86B,
    0x910, 0x91B, 0x920, 0x92B,  0xA00,  0xA0B,  0xA30,  0xA3B, 0xB10, 0xB1B, 0xB20, 0xB2B,
    0xB50, 0xB5B, 0xC30, 0xC3B,  0xC50,  0xC5B,  0xC80,  0xC8B, 0xDC0, 0xDCB, 0xE00, 0xE60,
    0xE6B, 0xE70, 0xE7B, 0x3130, 0x313B, 0x3200, 0x320B,
};

bool is_monochrome(int color_mode) {
    return color_mode == COLOR_MONO8 || color_mode == COLOR_MONO12;
}

// Multiples that a region must keep on this sensor; a full-sensor region must pass, so the
// full size has to be a multiple too.
struct Alignment {
    int x_and_width;
    int y_and_height;
};

Alignment region_alignment(int mid) {
    const int family = mid & 0xFF0;
    const int wide_family = mid & 0xFFF0;
    if (wide_family == 0x180 || wide_family == 0x510 || family == 0xB20 || family == 0xB50)
        return {32, 2};
    if (family == 0x130 || family == 0xA30 || family == 0xB10) return {16, 2};
    if (family == 0xC30 || family == 0xC50 || family == 0xC80) return {16, 16};
    if (family == 0x680 || family == 0x720 || family == 0x920 || family == 0x860 ||
        family == 0x910 || wide_family == 0x3200 || (mid & 0xFE0) == 0x400)
        return {8, 2};
    return {2, 2};
}

}  // namespace

TEST(Catalogue, ColumnsHoldTheRows) {
    for (int i = 0; i < MODEL_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MODEL[i], CATALOGUE[i].model);
        EXPECT_EQ(PID[i], CATALOGUE[i].pid);
        EXPECT_EQ(MID[i], CATALOGUE[i].mid);
        EXPECT_EQ(COLOR_MODE[i], CATALOGUE[i].color_mode);
        EXPECT_EQ(SENSOR_ARRAY[i][0], CATALOGUE[i].width);
        EXPECT_EQ(SENSOR_ARRAY[i][1], CATALOGUE[i].height);
    }
}

TEST(Catalogue, IdentitiesAreUniqueAndUsable) {
    std::set<int> pids;
    std::set<std::string> names;
    for (const CatalogueRow& row : CATALOGUE) {
        ASSERT_NE(row.model, nullptr);
        SCOPED_TRACE(row.model);
        EXPECT_TRUE(pids.insert(row.pid).second) << "product id used twice";
        EXPECT_TRUE(names.insert(row.model).second) << "name used twice";
        EXPECT_NE(row.pid, GENERIC_PRODUCT_ID);
        EXPECT_GT(row.pid, 0);
        EXPECT_LE(row.pid, 0xFFFF);
        // Typed on command lines and printed as "%s(%d)" into 36 bytes.
        const size_t length = std::strlen(row.model);
        EXPECT_GE(length, 1u);
        EXPECT_LE(length, 20u);
        for (size_t c = 0; c < length; ++c)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(row.model[c])) ||
                        row.model[c] == '-')
                << "character " << c;
    }
}

TEST(Catalogue, PixelFormatsAndSizesAreSound) {
    for (const CatalogueRow& row : CATALOGUE) {
        SCOPED_TRACE(row.model);
        EXPECT_GE(row.color_mode, COLOR_RGGB);
        EXPECT_LE(row.color_mode, COLOR_MONO12);
        // A monochrome twin carries 0xB in the low bits of its sensor id, and only a twin is mono.
        EXPECT_EQ(is_monochrome(row.color_mode), (row.mid & 0xF) == 0xB);

        EXPECT_GE(row.width, 640);
        EXPECT_GE(row.height, 480);
        EXPECT_LE(static_cast<long long>(row.width) * row.height, 21'000'000LL);
        const Alignment a = region_alignment(row.mid);
        EXPECT_EQ(row.width % a.x_and_width, 0) << "width " << row.width;
        EXPECT_EQ(row.height % a.y_and_height, 0) << "height " << row.height;
    }
}

TEST(Catalogue, SensorsMatchTheLinesTheyAreTimedFor) {
    // These sensors have a pixel clock for the first line only.
    const std::set<int> first_line_only = {0x130, 0x13B, 0x200, 0x20B, 0x300};
    for (const CatalogueRow& row : CATALOGUE) {
        SCOPED_TRACE(row.model);
        if (first_line_only.count(row.mid)) {
            EXPECT_FALSE(is_second_line(row.pid));
        }
    }
}

TEST(Catalogue, EveryNamedSensorHasARowAndEveryRowANamedSensor) {
    const std::set<int> named(std::begin(NAMED_SENSOR_IDS), std::end(NAMED_SENSOR_IDS));
    std::set<int> in_rows;
    for (const CatalogueRow& row : CATALOGUE) in_rows.insert(row.mid);
    for (int mid : named)
        EXPECT_TRUE(in_rows.count(mid)) << std::hex << "no row for sensor 0x" << mid;
    for (int mid : in_rows)
        EXPECT_TRUE(named.count(mid)) << std::hex << "no rule drives sensor 0x" << mid;
}

TEST(Catalogue, CoversBothLinesEveryColourModeAndTheSizeRange) {
    std::set<int> modes;
    int first_line = 0, second_line = 0;
    long long smallest = 1LL << 40, largest = 0;
    for (const CatalogueRow& row : CATALOGUE) {
        modes.insert(row.color_mode);
        (is_second_line(row.pid) ? second_line : first_line) += 1;
        const long long pixels = static_cast<long long>(row.width) * row.height;
        smallest = std::min(smallest, pixels);
        largest = std::max(largest, pixels);
    }
    EXPECT_EQ(modes, (std::set<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_GT(first_line, 0);
    EXPECT_GT(second_line, 0);
    EXPECT_EQ(smallest, 640 * 480);
    EXPECT_GE(largest, 19'000'000LL);
    // Product ids with stored fixed-pattern tables.
    for (int pid : {0x3B1B, 0x3A3B}) {
        SCOPED_TRACE(pid);
        const int row = find_model_by_pid(pid);
        ASSERT_LT(row, MODEL_COUNT);
        EXPECT_TRUE(is_second_line(pid));
    }
}

TEST(Catalogue, Lookups) {
    for (int i = 0; i < MODEL_COUNT; ++i) {
        SCOPED_TRACE(CATALOGUE[i].model);
        EXPECT_EQ(find_model_by_pid(CATALOGUE[i].pid), i);
        EXPECT_EQ(find_model_by_name(CATALOGUE[i].model), i);
        // No masking: the id must match in full.
        EXPECT_EQ(find_model_by_pid(CATALOGUE[i].pid | 0x10000), MODEL_COUNT);
        EXPECT_EQ(find_model_by_name(std::string(CATALOGUE[i].model).append("X").c_str()),
                  MODEL_COUNT);
    }
    for (int pid : {GENERIC_PRODUCT_ID, 0, -1, 0xFFFF})
        EXPECT_EQ(find_model_by_pid(pid), MODEL_COUNT) << pid;

    const std::string name = CATALOGUE[0].model;
    const std::string shortened = name.substr(0, name.size() - 1);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* unknown : {"", shortened.c_str(), lower.c_str(), "VXU3-500C(0)"})
        EXPECT_EQ(find_model_by_name(unknown), MODEL_COUNT) << '"' << unknown << '"';
    EXPECT_EQ(find_model_by_name(nullptr), MODEL_COUNT);
}
