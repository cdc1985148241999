// The correction stages and their switches: defective pixels by frame geometry, fixed pattern,
// noise reduction, the fixed-pattern tables and the enhancement switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "core/pipeline/corrections.h"
#include "core/pipeline/tone_setters.h"
#include "driver_reference.h"
#include "guarded.h"
#include "virtual_camera.h"

namespace {

// Runs the correction stages on small made-up frames and compares the samples with values worked
// out by hand, with the results of the separate implementations in ref, or with both. A test sets
// the camera's state, either straight in its context (defect list, region, readout mode) or
// through the setters, then calls a stage on the frame. The stages overwrite the frame they are
// given, so the input is copied first wherever the original or a reference result is needed later.
// Calls that take a camera index reach the fixture's camera as index 0.
class Corrections : public ::testing::Test {
  protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on with a camera that
    // did not come up.
    void SetUp() override { ASSERT_TRUE(cam_.ok()); }
    CameraContext& ctx() { return cam_.ctx(); }
    // Takes x, y pairs flat, hence the count of half the values. The count and the list must
    // change together, as the stage reads both.
    void defects(std::initializer_list<uint16_t> xy) {
        ctx().corrections.defect_count = uint16_t(xy.size() / 2);
        std::copy(xy.begin(), xy.end(), ctx().corrections.defect_list);
    }
    // A frame whose sample at (x, y) is x + 10 y (mod 256), so a copy shows where it came from.
    static std::vector<uint8_t> numbered(int w, int h) {
        std::vector<uint8_t> f(size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f[size_t(y) * w + x] = uint8_t(x + 10 * y);
        return f;
    }

    // gtest builds a new fixture for each test, so defects, tables, region and switches set by one
    // test do not reach the next.
    VirtualCamera cam_{0x0E60, nullptr};  // 640 x 480 sensor
};

TEST_F(Corrections, DefectsByFrameGeometry) {
    struct Case {
        const char* what;
        int width, height;
        bool roi;
        int roi_x, roi_y, readout_mode;
        uint16_t x, y;
        int px, py;  // corrected frame position, or -1: ignored
    };
    // A region subtracts its origin: 103 - 100 = 3. Half resolution halves the position and
    // subtracts the margin of the centred window: 330 / 2 = 165, less (320 - 160) / 2 = 80, gives
    // 85; the odd 331 lands one further, on 86. The centred window subtracts (640 - 64) / 2 = 288,
    // so 292 becomes 4. Column 2 of the frame is corrected on the full sensor but ignored in the
    // other geometries, as 102, 164 and 290 show.
    const Case cases[] = {
        {"full sensor, column 1", 640, 480, false, 0, 0, 1, 1, 7, -1, -1},
        {"full sensor, column 2", 640, 480, false, 0, 0, 1, 2, 7, 2, 7},
        {"full sensor, last row", 640, 480, false, 0, 0, 1, 639, 479, 639, 479},
        {"region, inside", 64, 32, true, 100, 50, 1, 103, 51, 3, 1},
        {"region, two columns in", 64, 32, true, 100, 50, 1, 102, 51, -1, -1},
        {"region, first row", 64, 32, true, 100, 50, 1, 103, 50, -1, -1},
        {"region, last column", 64, 32, true, 100, 50, 1, 163, 81, 63, 31},
        {"region, past it", 64, 32, true, 100, 50, 1, 164, 60, -1, -1},
        {"half resolution", 160, 120, false, 0, 0, 1, 330, 250, 85, 65},
        {"half resolution, parity kept", 160, 120, false, 0, 0, 1, 331, 251, 86, 66},
        {"half resolution, left of the window", 160, 120, false, 0, 0, 1, 164, 250, -1, -1},
        {"centred window", 64, 48, false, 0, 0, 0, 292, 220, 4, 4},
        {"centred window, left edge", 64, 48, false, 0, 0, 0, 290, 220, -1, -1},
    };
    for (const Case& c : cases) {
        cam_.resize(c.width, c.height);
        ctx().readout.roi_enabled.store(c.roi);
        ctx().readout.roi_x.store(uint16_t(c.roi_x)), ctx().readout.roi_y.store(uint16_t(c.roi_y));
        ctx().readout.readout_mode.store(uint8_t(c.readout_mode));
        defects({c.x, c.y});
        std::vector<uint8_t> frame = numbered(c.width, c.height), before = frame;
        replace_defects(ctx(), frame.data(), c.width, c.height);
        std::vector<uint8_t> expected = before;
        // The replacement comes from two columns to the left, which on a Bayer mosaic is the
        // nearest sample of the same colour in that row. For the defect at (2, 7) that is column
        // 0: 70 takes the place of 72.
        if (c.px >= 0)
            expected[size_t(c.py) * c.width + c.px] = before[size_t(c.py) * c.width + c.px - 2];
        // Comparing the whole frame also catches a write to a wrong position, and for ignored
        // defects any write at all.
        EXPECT_EQ(frame, expected) << c.what;
        // The reference works out the position from the same geometry, so the positions written by
        // hand in the table are checked a second way.
        ref::CorrectionInput in;
        in.sensor_width = 640, in.sensor_height = 480, in.roi = c.roi, in.roi_x = c.roi_x;
        in.roi_y = c.roi_y, in.readout_mode = c.readout_mode, in.defects = {c.x, c.y};
        std::vector<uint8_t> by_reference = before;
        ref::replace_defects(in, by_reference.data(), c.width, c.height);
        EXPECT_EQ(frame, by_reference) << c.what;
    }
}

// Entries in list order, in place: a corrected pixel serves a later entry.
TEST_F(Corrections, DefectsInListOrder) {
    // Sample (4, 3) takes 32 from column 2. Sample (6, 3) then reads column 4 and gets 32 as well,
    // not the 34 that stood there before.
    defects({4, 3, 6, 3});
    std::vector<uint8_t> frame = numbered(640, 480), before = frame;
    replace_defects(ctx(), frame.data(), 640, 480);
    EXPECT_EQ(frame[3 * 640 + 4], before[3 * 640 + 2]);
    EXPECT_EQ(frame[3 * 640 + 6], before[3 * 640 + 2]);
}

TEST_F(Corrections, FixedPatternScalesUnsaturatedSamples) {
    std::vector<double> row(480, 0.0), even(640, 0.0), odd(640, 0.0);
    // A deviation d scales a sample by 1 - d: row 0 by 0.9, so 100 becomes 90, and column 3 of the
    // odd rows by 1.5.
    row[0] = 0.1;
    odd[3] = -0.5;
    ASSERT_TRUE(set_fpn_data(0, even.data(), odd.data(), row.data(), 640, 480));
    EXPECT_FALSE(ctx().corrections.fpn_zero);
    std::vector<uint8_t> frame(640 * 480, 100);
    frame[1] = 255;
    frame[640 + 4] = 200;  // odd row, column 4: 300 clamps to 255... but column 3 only
    frame[640 + 3] = 200;
    correct_fixed_pattern(ctx(), frame.data(), 640, 480);
    EXPECT_EQ(frame[0], 90);
    EXPECT_EQ(frame[1], 255) << "saturated samples stay";
    EXPECT_EQ(frame[640 + 3], 255) << "1.5 x 200 clamps";
    EXPECT_EQ(frame[640 + 4], 200);
    EXPECT_EQ(frame[640 * 2], 100);
    // Clears the row table only; the column tables passed along still hold -0.5 at odd column 3.
    ASSERT_TRUE(
        set_fpn_data(0, even.data(), odd.data(), std::vector<double>(480, 0.0).data(), 640, 480));
    // Clears the column tables. With a null row table and height 0 the rows keep the zeros of the
    // call before, so the flag has to reflect all three tables and not just those passed last.
    ASSERT_TRUE(set_fpn_data(0, std::vector<double>(640, 0.0).data(),
                             std::vector<double>(640, 0.0).data(), nullptr, 640, 0));
    EXPECT_TRUE(ctx().corrections.fpn_zero) << "all tables zero again";
}

// Whatever the region says, the stage reads only its tables: offsets past the sensor count as
// no deviation. Frames in guarded buffers; ASan watches the tables.
TEST_F(Corrections, FixedPatternStaysInsideItsTables) {
    std::vector<double> row(480), even(640), odd(640);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(-0.3, 0.3);
    for (auto* t : {&row, &even, &odd})
        for (double& v : *t) v = d(rng);
    ASSERT_TRUE(set_fpn_data(0, even.data(), odd.data(), row.data(), 640, 480));
    struct Case {
        int width, height, roi_x, roi_y;
    };
    // The first region runs over the right and bottom edges of the sensor (600 + 64 and 440 + 64),
    // the second has 640 rows against a table of 480, and the third starts past every table.
    for (const Case& c :
         {Case{64, 64, 600, 440}, Case{480, 640, 0, 0}, Case{640, 480, 65535, 65535}}) {
        cam_.resize(c.width, c.height);
        ctx().readout.roi_enabled.store(1);
        ctx().readout.roi_x.store(uint16_t(c.roi_x)), ctx().readout.roi_y.store(uint16_t(c.roi_y));
        GuardedBuffer frame(size_t(c.width) * c.height, true);
        fill_random(frame.data(), frame.size(), 2);
        std::vector<uint8_t> expected(frame.data(), frame.data() + frame.size());
        ref::CorrectionInput in;
        in.sensor_width = 640, in.sensor_height = 480, in.roi = true;
        in.roi_x = c.roi_x, in.roi_y = c.roi_y, in.row = row, in.column_even = even,
        in.column_odd = odd;
        ref::fixed_pattern(in, expected.data(), c.width, c.height);
        correct_fixed_pattern(ctx(), frame.data(), c.width, c.height);
        EXPECT_EQ(std::vector<uint8_t>(frame.data(), frame.data() + frame.size()), expected)
            << c.width << "x" << c.height << " at " << c.roi_x << "," << c.roi_y;
    }
    // The rotated view's region (480 wide) at x 200 reaches column 680: those columns unchanged.
    cam_.resize(480, 64);
    ctx().readout.roi_x.store(200), ctx().readout.roi_y.store(0);
    std::vector<uint8_t> frame(480 * 64, 100);
    correct_fixed_pattern(ctx(), frame.data(), 480, 64);
    // Sample 479 lies at sensor column 200 + 479 = 679, past the 640 column entries, so only the
    // deviation of row 0 scales it. The product is truncated, not rounded.
    EXPECT_EQ(frame[479], uint8_t(std::trunc((1.0 - row[0]) * 100)));
}

TEST_F(Corrections, FpnDataBoundsAndReadoutModeThree) {
    std::vector<double> wide(641, 0.5), tall(481, 0.5);
    // One entry more than the sensor has columns or rows refuses the call.
    EXPECT_FALSE(set_fpn_data(0, wide.data(), wide.data(), nullptr, 641, 0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_FALSE(set_fpn_data(0, nullptr, nullptr, tall.data(), 0, 481));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_TRUE(ctx().corrections.fpn_zero) << "nothing copied";
    // The column tables are taken as a pair: with the odd one null the call still succeeds, but
    // the 0.5 values are not stored.
    ASSERT_TRUE(set_fpn_data(0, wide.data(), nullptr, tall.data(), 640,
                             0));  // one column table: none copied
    EXPECT_EQ(ctx().fpn_column_even[0], 0.0);
    // In readout mode 3 a row table is accepted without an error, yet the stored rows stay zero.
    // The same call in mode 1 stores them.
    ctx().readout.readout_mode.store(3);
    ASSERT_TRUE(set_fpn_data(0, nullptr, nullptr, tall.data(), 0, 480));
    EXPECT_TRUE(std::all_of(ctx().fpn_row.get(), ctx().fpn_row.get() + 480,
                            [](double v) { return v == 0.0; }));
    ctx().readout.readout_mode.store(1);
    ASSERT_TRUE(set_fpn_data(0, nullptr, nullptr, tall.data(), 0, 480));
    EXPECT_EQ(ctx().fpn_row[479], 0.5);
    EXPECT_FALSE(set_fpn_data(7, nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
}

TEST_F(Corrections, NoiseReductionFlattensLoneSpikes) {
    struct Case {
        int centre, neighbours;
        int expected;
    };
    // The cases pin two limits that must both be passed: the sample is above 100, and it is more
    // than 50 above the mean around it. So 100 amid 0 and 91 amid 40 stay because of the first,
    // and 150 amid 100 because of the second, while 101 and 151 are replaced by the mean.
    for (const Case& c : {Case{200, 40, 40}, Case{100, 0, 100}, Case{101, 0, 0}, Case{91, 40, 91},
                          Case{150, 100, 150}, Case{151, 100, 100}}) {
        std::vector<uint8_t> frame(32 * 32, uint8_t(c.neighbours));
        frame[16 * 32 + 16] = uint8_t(c.centre);
        reduce_noise(frame.data(), 32, 32);
        EXPECT_EQ(frame[16 * 32 + 16], c.expected) << c.centre << " amid " << c.neighbours;
    }
    // Smooth bright frames with sparse spikes, some side by side, of widths around the blocks
    // of 16 the stage skips whole: the reference's result.
    for (int w : {16, 27, 28, 29, 44, 100, 133}) {
        std::mt19937 rng(static_cast<uint32_t>(w));
        std::vector<uint8_t> frame(size_t(w) * 30);
        // The background of 110 to 129 is already above 100, so only the distance from the mean
        // tells a spike. The largest sum, 129 + 120 = 249, still fits a byte.
        for (size_t k = 0; k < frame.size(); ++k)
            frame[k] = uint8_t(110 + rng() % 20 + (rng() % 40 == 0 ? 120 : 0));
        std::vector<uint8_t> expected = frame;
        ref::reduce_noise(expected.data(), w, 30);
        // Without a sample to flatten, a stage that did nothing would pass the comparison below.
        ASSERT_NE(expected, frame) << "spikes to flatten";
        reduce_noise(frame.data(), w, 30);
        EXPECT_EQ(frame, expected) << "width " << w;
    }
    // Border rows and columns are never changed; random frames follow the reference.
    for (auto [w, h] : {std::make_pair(40, 30), std::make_pair(11, 12), std::make_pair(13, 13)}) {
        std::vector<uint8_t> frame(size_t(w) * h);
        fill_random(frame.data(), frame.size(), uint32_t(w));
        std::vector<uint8_t> expected = frame, before = frame;
        ref::reduce_noise(expected.data(), w, h);
        reduce_noise(frame.data(), w, h);
        EXPECT_EQ(frame, expected);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y < 6 || y >= h - 5 || x < 6 || x >= w - 5) {
                    ASSERT_EQ(frame[size_t(y) * w + x], before[size_t(y) * w + x]) << x << "," << y;
                }
    }
}

TEST_F(Corrections, SwitchesAndEnhancement) {
    bool on = false;
    ASSERT_EQ(CameraSetFPN(0, true), 0);
    ASSERT_EQ(CameraSetDenoise(0, true), 0);
    ASSERT_EQ(CameraGetFPN(0, &on), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(CameraGetDenoise(0, &on), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(CameraGetEnhancement(0, &on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(CameraSetDenoise(0, false), 0);
    // The flags are stored inverted: switching a stage off sets its bit.
    EXPECT_TRUE(ctx().flags.load() & FLAG_DENOISE_OFF);
    ASSERT_EQ(CameraSetFPN(0, false), 0);
    EXPECT_TRUE(ctx().flags.load() & FLAG_FPN_OFF);
    // Set to true so that the two getters can be told apart when no camera has the index: one
    // leaves the variable alone, the other writes false.
    on = true;
    EXPECT_EQ(CameraGetDenoise(3, &on), 1);
    EXPECT_TRUE(on) << "left as it was";
    EXPECT_EQ(CameraGetEnhancement(3, &on), 1);
    EXPECT_FALSE(on) << "false on failure";

    // Enhancement brings the camera's matrix into play, even at saturation 1.
    const double m[9] = {2, 0, 0, 0, 1, 0, 0, 0, 0.5};
    ASSERT_TRUE(set_ccm(0, m));
    // The tables change only when the enhancement switch is set, so a new matrix has no effect on
    // them until then.
    EXPECT_EQ(ctx().isp.colour_tables[0][100], 100) << "set_ccm rebuilds nothing";
    ASSERT_EQ(CameraSetEnhancement(0, true), 0);
    int32_t expected[9][256];
    ref::saturation_tables(expected, 1.0, m);
    for (int n = 0; n < 9; ++n)
        for (int v = 0; v < 256; ++v)
            ASSERT_EQ(ctx().isp.colour_tables[n][v], expected[n][v]) << n << " " << v;
    ASSERT_EQ(CameraSetEnhancement(0, false), 0);
    // Entries 0 and 8 lie on the diagonal, where the matrix has 2 and 0.5. Mapping 100 to 100
    // again shows that switching off rebuilt the tables without the matrix.
    EXPECT_EQ(ctx().isp.colour_tables[0][100], 100);
    EXPECT_EQ(ctx().isp.colour_tables[8][100], 100);
}

}  // namespace
