// White balance: manual gains and their tables, the one-push and automatic measurements on raw
// frames, and the trigger of the automatic mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/pipeline/whitebalance.h"
#include "driver_reference.h"
#include "guarded.h"
#include "virtual_camera.h"

namespace {

// Checks how white-balance gains are set, measured and requested, on a virtual RGGB camera in slot
// 0. Gains enter either through CameraSetWBGain or through the two measurements,
// ManualWhiteBalance and PointWhiteBalance, which take a raw frame and leave their result in the
// context, where CameraGetWBGain reads it. AutoWhiteBalance takes no frame: it compares the frame
// count and mean brightness with a stored reference and raises a request. Gains, requests and the
// brightness reference persist in the context, so the tests reset them between cases.
class WhiteBalance : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test works on a camera that was
    // not created.
    void SetUp() override { ASSERT_TRUE(cam_.ok()); }
    CameraContext& ctx() { return cam_.ctx(); }
    // Returns through references because ASSERT_EQ can be used only in a function that returns
    // void.
    void gains(double& r, double& g, double& b) { ASSERT_EQ(CameraGetWBGain(0, &r, &g, &b), 0); }

    VirtualCamera cam_{0x0E60, nullptr};  // RGGB
};

TEST_F(WhiteBalance, ManualGainsBuildTablesAndCurves) {
    ASSERT_EQ(CameraSetWBGain(0, 3.0, 1.0, 0.0), 0);
    const IspTables& t = ctx().isp;
    // 84 * 3 = 252 is the last product below the top; 85 * 3 = 255 reaches it, and from 86 on
    // (258) the entries are clipped. Gains 3.0 and 0.0 are the two ends of the accepted range.
    EXPECT_EQ(t.wb_table[CH_RED][84], 252);
    for (int i = 85; i < 256; ++i) ASSERT_EQ(t.wb_table[CH_RED][i], 255) << i;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(t.wb_table[CH_BLUE][i], 0) << i;
    for (int i = 0; i < 256; ++i)  // the curves start with the white-balance table
        ASSERT_EQ(t.channel_curve[CH_RED][i],
                  t.gamma_table[t.contrast_table[t.wb_table[CH_RED][i]]]);
    double r = 0, g = 0, b = 0;
    gains(r, g, b);
    EXPECT_EQ(r, 3.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 0.0);
}

// Codes in the order the setter tests them: index, then the gains, then the slot.
TEST_F(WhiteBalance, RefusedGainsChangeNothing) {
    struct Case {
        int index;
        double r, g, b;
        int code;
    };
    // The rows with a gain of 9 carry two errors, and the code tells which is found first: index
    // 256 wins over the gain, and the gain wins over the empty slot 5. The row with 0.0 / 0.0 is a
    // NaN, for which both "below 0" and "above 3" are false, so a range check written that way
    // would let it through.
    for (const Case& c :
         {Case{0, 3.01, 1, 1, VEXACAP_ERROR_ARGUMENT}, Case{0, 1, -0.01, 1, VEXACAP_ERROR_ARGUMENT},
          Case{0, 1, 1, 0.0 / 0.0, VEXACAP_ERROR_ARGUMENT}, Case{256, 9, 1, 1, VEXACAP_ERROR_INDEX},
          Case{5, 9, 1, 1, VEXACAP_ERROR_ARGUMENT}, Case{5, 1, 1, 1, VEXACAP_ERROR_NO_CAMERA}}) {
        EXPECT_EQ(CameraSetWBGain(c.index, c.r, c.g, c.b), 1);
        EXPECT_EQ(error_code(), c.code) << c.index << " " << c.r << " " << c.g << " " << c.b;
    }
    double r = 0, g = 0, b = 0;
    gains(r, g, b);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(b, 1.0);
    // Entry 200 still maps to 200, so the tables kept gain 1.0 along with the stored values.
    EXPECT_EQ(ctx().isp.wb_table[CH_RED][200], 200);
}

// The one-push region is the centre ninth, starting on an even row and column.
TEST_F(WhiteBalance, OnePushMeasuresTheCentreNinth) {
    struct Case {
        int width, height, first_column, last_column;
    };
    // A third of 10 is 3, raised to the even column 4; 12 and 30 give 4 and 10, which are even
    // already. An odd start would shift the Bayer pattern and take green sites for red ones.
    for (const Case& c : {Case{10, 10, 4, 7}, Case{12, 12, 4, 7}, Case{30, 18, 10, 19}}) {
        // Red sites of the measured columns 100, elsewhere 200; green 80, blue 40 everywhere.
        std::vector<uint8_t> raw(size_t(c.width) * c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool red = y % 2 == 0 && x % 2 == 0, blue = y % 2 && x % 2;
                raw[y * c.width + x] = red ? (x >= c.first_column && x <= c.last_column ? 100 : 200)
                                       : blue ? 40
                                              : 80;
            }
        // Gains persist from the previous case, which expects the same results, so without this
        // reset a measurement that did nothing would pass.
        ASSERT_EQ(CameraSetWBGain(0, 1, 1, 1), 0);
        ManualWhiteBalance(&ctx(), raw.data(), c.width, c.height);
        double r = 0, g = 0, b = 0;
        gains(r, g, b);
        // Gains scale red and blue to green: 80 / 100 = 0.8 and 80 / 40 = 2.0. A red site of 200
        // from outside the columns would raise the red mean and push the gain below 0.8.
        EXPECT_EQ(r, 0.8) << c.width;
        EXPECT_EQ(b, 2.0) << c.width;
        const ref::Gains expected = ref::one_push(1, raw.data(), c.width, c.height);
        EXPECT_EQ(r, expected.red);
        EXPECT_EQ(b, expected.blue);
    }
    // The gains are still 0.8 and 2.0 from the last case, so the measurement must bring them back
    // to 1.0 itself.
    std::vector<uint8_t> grey(64 * 48, 100);
    ManualWhiteBalance(&ctx(), grey.data(), 64, 48);
    double r = 0, g = 0, b = 0;
    gains(r, g, b);
    EXPECT_EQ(r, 1.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(b, 1.0);
}

// A width or height of 3 raises the region's start to 2, whose ninth would end past the frame.
TEST_F(WhiteBalance, OnePushOnTinyFramesStaysInside) {
    // The mixed sizes test width and height separately: a third of 7 is 2, which needs no raising,
    // while the side of 3 does. A 1 x 1 frame does not hold even one Bayer block.
    for (auto [w, h] :
         {std::make_pair(3, 3), std::make_pair(3, 7), std::make_pair(7, 3), std::make_pair(1, 1)}) {
        GuardedBuffer frame(size_t(w) * h, true);
        fill_random(frame.data(), frame.size(), 4);
        ASSERT_EQ(CameraSetWBGain(0, 1, 1, 1), 0);
        ManualWhiteBalance(&ctx(), frame.data(), w, h);  // faults if it reads past the frame
        const ref::Gains expected = ref::one_push(1, frame.data(), w, h);
        double r = 0, g = 0, b = 0;
        gains(r, g, b);
        EXPECT_EQ(r, expected.red) << w << "x" << h;
        EXPECT_EQ(b, expected.blue) << w << "x" << h;
    }
}

// RGGB blocks of one white-point triple, R 150, G 180, B 150 (Y 166, chroma -9 and -12), on
// black.
std::vector<uint8_t> white_points(int blocks, int width, int height) {
    std::vector<uint8_t> raw(size_t(width) * height, 0);
    int placed = 0;
    // Steps of 2 from an even start keep the blocks in RGGB phase, inside a black border. A 40 x
    // 40 frame takes 18 blocks per row, so 32 blocks fill one row and 14 places of the next; a
    // frame with too little room gets fewer blocks than asked for.
    for (int i = 2; i < height - 2 && placed < blocks; i += 2)
        for (int c = 2; c <= width - 3 && placed < blocks; c += 2, ++placed) {
            raw[i * width + c] = 150;            // R
            raw[i * width + c + 1] = 180;        // G
            raw[(i + 1) * width + c] = 180;      // G
            raw[(i + 1) * width + c + 1] = 150;  // B
        }
    return raw;
}

TEST_F(WhiteBalance, AutomaticMeasurementNeedsThirtyTwoWhitePoints) {
    // The brightness limit becomes 50 + 30 = 80, far below the blocks' 166, so the number of
    // points alone decides.
    ctx().ae.frame_mean.store(50);
    std::vector<uint8_t> raw = white_points(31, 40, 40);
    const ref::Gains none = ref::point_white_balance(1, raw.data(), 40, 40, 50);
    ASSERT_FALSE(none.changed);
    PointWhiteBalance(&ctx(), raw.data(), 40, 40);
    double r = 0, g = 0, b = 0;
    gains(r, g, b);
    EXPECT_EQ(r, 1.0);
    raw = white_points(32, 40, 40);
    const ref::Gains expected = ref::point_white_balance(1, raw.data(), 40, 40, 50);
    ASSERT_TRUE(expected.changed);
    PointWhiteBalance(&ctx(), raw.data(), 40, 40);
    gains(r, g, b);
    EXPECT_EQ(r, 1.2);  // 180 / 150
    EXPECT_EQ(b, 1.2);
    EXPECT_EQ(r, expected.red);
    EXPECT_EQ(b, expected.blue);
    // Above the previous frame's mean + 30 only.
    ASSERT_EQ(CameraSetWBGain(0, 1, 1, 1), 0);
    // The limit is now 140 + 30 = 170, above the blocks' 166, so none of the 32 counts and the
    // gain stays at 1.0.
    ctx().ae.frame_mean.store(140);
    PointWhiteBalance(&ctx(), raw.data(), 40, 40);
    gains(r, g, b);
    EXPECT_EQ(r, 1.0);
}

// Random frames of every Bayer order against the reference.
TEST_F(WhiteBalance, AutomaticMeasurementMatchesReference) {
    const int pids[4] = {0x0E60, 0x3130, 0x3A00, 0x3710};
    for (int mode = 1; mode <= 4; ++mode) {
        // The fixture's camera holds slot 0, so this one uses slot 1, and the calls below pass
        // index 1.
        VirtualCamera cam(pids[mode - 1], nullptr, 1);
        ASSERT_TRUE(cam.ok());
        int measured = 0;
        for (uint32_t seed = 0; seed < 20; ++seed) {
            // Greenish near-grey blocks of random levels, in the mode's Bayer order: some
            // white points, some not.
            std::vector<uint8_t> raw(64 * 48);
            std::mt19937 rng(seed);
            static const char* cells[4] = {"RGGB", "BGGR", "GRBG", "GBRG"};
            for (int y = 0; y < 48; y += 2)
                for (int x = 0; x < 64; x += 2) {
                    // Green lies in 120 to 209, red and blue 10 to 34 below it, so the lowest
                    // value is 86 and nothing wraps in a byte. Taking the generator's output
                    // modulo a range, without a standard distribution, gives the same frames with
                    // every library.
                    const int g = 120 + int(rng() % 90), r = g - 10 - int(rng() % 25),
                              bl = g - 10 - int(rng() % 25);
                    // k walks the block row by row: k / 2 is the row and k % 2 the column, so k =
                    // 2 is the lower left pixel and takes the third letter of the cell.
                    for (int k = 0; k < 4; ++k) {
                        const char c = cells[mode - 1][k];
                        raw[(y + k / 2) * 64 + x + k % 2] = uint8_t(c == 'R'   ? r
                                                                    : c == 'B' ? bl
                                                                               : g);
                    }
                }
            // The limit is 40 + 30 = 70, and no channel of a block is below 86, so brightness
            // excludes no block.
            cam.ctx().ae.frame_mean.store(40);
            ASSERT_EQ(CameraSetWBGain(1, 1, 1, 1), 0);
            const ref::Gains expected = ref::point_white_balance(mode, raw.data(), 64, 48, 40);
            // Counts the frames in which the reference found enough points; without a count above
            // zero the comparisons could pass with no gain ever computed.
            measured += expected.changed;
            PointWhiteBalance(&cam.ctx(), raw.data(), 64, 48);
            double r = 0, g = 0, b = 0;
            ASSERT_EQ(CameraGetWBGain(1, &r, &g, &b), 0);
            EXPECT_EQ(r, expected.red) << mode << " " << seed;
            EXPECT_EQ(b, expected.blue) << mode << " " << seed;
        }
        EXPECT_GT(measured, 0) << "no frame of mode " << mode << " had enough white points";
    }
}

// The trigger of the automatic mode by frame count and brightness change.
TEST_F(WhiteBalance, AutomaticTriggerByCountAndBrightness) {
    struct Case {
        int frame_count, reference, mean;
        bool triggers;
    };
    ASSERT_EQ(CameraSetAWB(0, true), 0);
    // The frame count selects the brightness limit. At 32 a change of 10 is not enough, but 11 is,
    // here downwards from 100 to 89. At 45 the limit is 30: 130 does nothing, 131 triggers. At 41
    // even a change of 100 is ignored, and the change of 15 that triggers at 64 does nothing at
    // 40.
    for (const Case& c :
         {Case{40, 100, 115, false}, Case{64, 100, 115, true}, Case{45, 100, 131, true},
          Case{45, 100, 130, false}, Case{41, 100, 200, false}, Case{32, 100, 110, false},
          Case{32, 100, 89, true}}) {
        // Switching the mode on has already raised a request, and so may the previous case; it is
        // cleared so that a 1 afterwards comes from this call.
        ctx().wb.awb_request.store(0);
        ctx().wb.awb_reference.store(c.reference);
        ctx().ae.frame_mean.store(c.mean);
        ctx().frame_count.store(c.frame_count);
        AutoWhiteBalance(&ctx());
        EXPECT_EQ(ctx().wb.awb_request.load(), c.triggers ? 1 : 0)
            << c.frame_count << " " << c.mean;
        // A trigger moves the reference to the current mean. Otherwise the reference stays, so a
        // slow drift adds up until it passes the limit.
        EXPECT_EQ(ctx().wb.awb_reference.load(), c.triggers ? c.mean : c.reference);
    }
    ASSERT_EQ(CameraSetAWB(0, false), 0);
    ctx().wb.awb_request.store(0);
    ctx().frame_count.store(64);
    // The last case left the reference at 89, so at count 64 this change of 111 would trigger if
    // the mode were on.
    ctx().ae.frame_mean.store(200);
    AutoWhiteBalance(&ctx());
    EXPECT_EQ(ctx().wb.awb_request.load(), 0) << "off: no trigger";
}

TEST_F(WhiteBalance, SwitchRaisesRequestsThatOffDoesNotCancel) {
    bool on = true;
    ASSERT_EQ(CameraGetAWB(0, &on), 0);
    EXPECT_FALSE(on);
    ctx().wb.awb_request.store(0);
    ASSERT_EQ(CameraSetAWB(0, true), 0);
    EXPECT_EQ(ctx().wb.awb_request.load(), 1);
    ASSERT_EQ(CameraGetAWB(0, &on), 0);
    EXPECT_TRUE(on);
    ASSERT_EQ(CameraSetAWB(0, false), 0);
    // The switch and the request are separate state: a measurement already asked for stays pending
    // after the mode is turned off.
    EXPECT_EQ(ctx().wb.awb_request.load(), 1);
    ASSERT_EQ(CameraGetAWB(0, &on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(CameraOnePushWB(0), 0);
    EXPECT_EQ(ctx().wb.one_push_request.load(), 1);
    // Index 9 is in range but its slot is empty, hence the code for a missing camera and not the
    // one for a bad index.
    EXPECT_EQ(CameraOnePushWB(9), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
    EXPECT_EQ(CameraGetAWB(9, &on), 1);
    EXPECT_FALSE(on);
}

}  // namespace
