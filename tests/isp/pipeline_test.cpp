// The pipeline driver against the reference transcription: every output format, mirror and
// rotate combination and correction switch, on virtual cameras of every colour mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/catalogue.h"
#include "core/base/flavour.h"
#include "core/pipeline/corrections.h"
#include "core/pipeline/tone_setters.h"
#include "core/pipeline/whitebalance.h"
#include "driver_reference.h"
#include "guarded.h"
#include "virtual_camera.h"

namespace {

// The smallest model of each colour mode.
struct Model {
    const char* name;
    int product_id;
    // Handed to the reference, which has no camera to ask; it must agree with the mode the driver
    // derives from product_id. Mode 6 also doubles the bytes of a raw sample.
    int colour_mode;
};
const Model MODELS[] = {
    {"rggb", 0x0E60, 1}, {"bggr", 0x3130, 2},  {"grbg", 0x3A00, 3},
    {"gbrg", 0x3710, 4}, {"mono8", 0x0E6B, 5}, {"mono12", 0x765B, 6},
};

const int FORMATS[] = {
    VEXACAP_FORMAT_RAW,
    VEXACAP_FORMAT_GREY,
    VEXACAP_FORMAT_COLOR,
    VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST,
    VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES,
    VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES | VEXACAP_FORMAT_BLUE_FIRST,
    VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS,
    VEXACAP_FORMAT_GREY | VEXACAP_FORMAT_NO_CORRECTIONS,
    VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_COLOR,  // the first bit set decides
};

// The same seed gives the same bytes, so a failing case can be repeated.
std::vector<uint8_t> random_frame(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> f(bytes);
    fill_random(f.data(), bytes, seed);
    return f;
}

// Deviations between -0.2 and 0.2 around 0.0, which means no deviation. A fixed seed per table
// keeps the runs repeatable.
std::vector<double> small_deviations(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.2, 0.2);
    std::vector<double> v(n);
    for (double& x : v) x = d(rng);
    return v;
}

using DriverCase = std::tuple<Model, std::pair<int, int>>;

class DriverTest : public ::testing::TestWithParam<DriverCase> {};

// Tone settings, a colour matrix, fixed-pattern tables and a defect list all in use; then every
// format, every orientation and combinations of the enhancement and correction switches,
// against the reference pass.
TEST_P(DriverTest, EveryFormatOrientationAndSwitchMatchesReference) {
    const Model model = std::get<0>(GetParam());
    const auto [w, h] = std::get<1>(GetParam());
    const ISPParam param = live_param();
    VirtualCamera cam(model.product_id, &param);
    ASSERT_TRUE(cam.ok());
    const int i = cam.index();
    cam.resize(w, h);
    CameraContext& ctx = cam.ctx();
    // The fixed-pattern tables and defect coordinates refer to the whole sensor, not to the w x h
    // frame, so both sizes are needed below.
    const int W = SENSOR_ARRAY[ctx.model_index][0], H = SENSOR_ARRAY[ctx.model_index][1];

    ASSERT_EQ(CameraSetGamma(i, 1.6), 0);
    ASSERT_EQ(CameraSetContrast(i, 1.2), 0);
    ASSERT_EQ(CameraSetBlackLevel(i, 7), 0);
    ASSERT_EQ(CameraSetWBGain(i, 1.3, 1.0, 0.8), 0);
    // Each group of three sums to 1.0 (1.5 - 0.3 - 0.2), while the unequal off-diagonal values
    // make a transposed matrix give different colours.
    const double ccm[9] = {1.5, -0.3, -0.2, -0.25, 1.4, -0.15, -0.1, -0.4, 1.5};
    ASSERT_TRUE(set_ccm(i, ccm));

    ref::PassSettings s;
    s.colour_mode = model.colour_mode;
    ref::CorrectionInput& in = s.corrections;
    in.sensor_width = W, in.sensor_height = H;
    // Read from the camera rather than assumed, so that the reference corrects for the same mode
    // as the driver.
    in.readout_mode = ctx.readout.readout_mode.load();
    in.column_even = small_deviations(size_t(W), 1);
    in.column_odd = small_deviations(size_t(W), 2);
    in.row = small_deviations(size_t(H), 3);
    // Driver and reference get the same three tables. The lengths must fit: W entries for each
    // column table, H for the row table.
    ASSERT_TRUE(set_fpn_data(i, in.column_even.data(), in.column_odd.data(), in.row.data(), W, H));
    // Defects in the centred window, near its edges and outside it.
    const int ox = (W - w) / 2, oy = (H - h) / 2;
    // Sensor coordinates as x, y pairs. On a 640 x 480 sensor a 97 x 61 frame starts at (271,
    // 209), so the first defect is frame pixel (3, 1), the second is the last pixel of the frame,
    // and the fourth lies one column to the right of it.
    in.defects = {uint16_t(ox + 3),  uint16_t(oy + 1), uint16_t(ox + w - 1), uint16_t(oy + h - 1),
                  uint16_t(ox + 2),  uint16_t(oy + 4), uint16_t(ox + w),     uint16_t(oy + 2),
                  uint16_t(ox + 10), uint16_t(oy + 10)};
    // The count is in defects, not in values: the ten numbers above make five.
    ctx.corrections.defect_count = uint16_t(in.defects.size() / 2);
    std::copy(in.defects.begin(), in.defects.end(), ctx.corrections.defect_list);

    const size_t n = size_t(w) * h;
    const size_t raw_bytes = model.colour_mode == 6 ? 2 * n : n;
    // Four bytes a pixel are enough for the widest format. Reference and driver both start from
    // these random bytes, so with a narrower format the rest of the buffer must come out
    // unchanged.
    const std::vector<uint8_t> initial = random_frame(4 * n, 99);
    uint32_t seed = 7;
    struct Switches {
        bool enhancement, fpn, denoise;
    };
    // Four of the eight combinations: the corrections alone, enhancement added, fixed-pattern
    // correction off, and noise reduction off.
    for (const Switches sw : {Switches{false, true, true}, Switches{true, true, true},
                              Switches{false, false, true}, Switches{true, true, false}}) {
        ASSERT_EQ(CameraSetEnhancement(i, sw.enhancement), 0);
        ASSERT_EQ(CameraSetFPN(i, sw.fpn), 0);
        ASSERT_EQ(CameraSetDenoise(i, sw.denoise), 0);
        s.enhancement = sw.enhancement, s.fpn = sw.fpn, s.denoise = sw.denoise;
        // The bits of o are the switches: 1 is mirror x, 2 mirror y and 4 rotate, so o = 6 means
        // mirror y with rotate.
        for (int o = 0; o < 8; ++o) {
            s.mirror_x = o & 1, s.mirror_y = o & 2, s.rotate = o & 4;
            ASSERT_EQ(CameraSetMirrorX(i, s.mirror_x), 0);
            ASSERT_EQ(CameraSetMirrorY(i, s.mirror_y), 0);
            ASSERT_TRUE(set_rotate(i, s.rotate));
            for (int format : FORMATS) {
                std::vector<uint8_t> raw = random_frame(raw_bytes, seed++);
                // Both passes may correct their source in place, so each needs its own copy of the
                // same frame.
                std::vector<uint8_t> expected_raw = raw;
                // The reference reads the driver's own tables in ctx.isp. The comparison therefore
                // covers the way pixels take through the tables, not how the setters built them,
                // and this call has to come after the setters.
                const std::vector<uint8_t> expected =
                    ref::pass(s, ctx.isp, expected_raw, w, h, format, initial);
                std::vector<uint8_t> out = initial;
                ASSERT_EQ(CameraISP(i, raw.data(), out.data(), w, h, format), 0);
                ASSERT_EQ(out, expected)
                    << "format 0x" << std::hex << format << std::dec << " orientation " << o
                    << " enhancement " << sw.enhancement << " fpn " << sw.fpn << " denoise "
                    << sw.denoise;
                // In colour mode 6 the corrections work on a separate work frame, so raw is
                // compared for the other modes only.
                if (model.colour_mode != 6) {
                    ASSERT_EQ(raw, expected_raw) << "corrected in place";
                }
            }
        }
    }
}

using Size = std::pair<int, int>;
// Gives names such as rggb_97x61. GoogleTest wants them unique and made of letters, digits and
// underscores.
std::string driver_case_name(const ::testing::TestParamInfo<DriverCase>& info) {
    const Size size = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + "_" + std::to_string(size.first) + "x" +
           std::to_string(size.second);
}

// Six models at two sizes make twelve cases. The odd 97 x 61 ends in incomplete Bayer cells and
// vector tails, while 64 x 48 has neither an odd row nor an odd column.
INSTANTIATE_TEST_SUITE_P(All, DriverTest,
                         ::testing::Combine(::testing::ValuesIn(MODELS),
                                            ::testing::Values(Size(97, 61), Size(64, 48))),
                         driver_case_name);

// The full sensor size of a virtual camera, fast paths of whole rows included.
TEST(Driver, FullSensorFrameMatchesReference) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    const int w = 640, h = 480;
    ref::PassSettings s;
    // The frame is as large as the sensor, so its window starts at (0, 0). The fixed-pattern
    // tables stay empty, which the reference takes as 0.0 throughout.
    s.corrections.sensor_width = w, s.corrections.sensor_height = h;
    // Orientations as bits again: none, mirror x, and mirror y with rotate.
    for (int o : {0, 1, 6}) {
        s.mirror_x = o & 1, s.mirror_y = o & 2, s.rotate = o & 4;
        ASSERT_EQ(CameraSetMirrorX(0, s.mirror_x), 0);
        ASSERT_EQ(CameraSetMirrorY(0, s.mirror_y), 0);
        ASSERT_TRUE(set_rotate(0, s.rotate));
        std::vector<uint8_t> raw = random_frame(size_t(w) * h, 5 + o), copy = raw;
        const std::vector<uint8_t> initial(size_t(w) * h * 3, 0);
        const auto expected =
            ref::pass(s, cam.ctx().isp, copy, w, h, VEXACAP_FORMAT_COLOR, initial);
        std::vector<uint8_t> out = initial;
        ASSERT_EQ(CameraISP(0, raw.data(), out.data(), w, h, VEXACAP_FORMAT_COLOR), 0);
        EXPECT_EQ(out, expected) << "orientation " << o;
    }
}

// A frame of the right pixel count but exchanged width and height is placed by the table of
// output positions as built for the camera's size and switches; a switch changed after the
// table was first built rebuilds it for the next such frame.
TEST(Driver, FrameOfAnotherShapeGoesThroughThePixelMap) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(96, 64);
    ASSERT_TRUE(set_rotate(0, true));
    std::vector<uint8_t> raw = random_frame(96 * 64, 11);
    // Returning to the first value at the end shows that the table is rebuilt on each change and
    // not merely once.
    for (bool mirror_x : {true, false, true}) {
        ASSERT_EQ(CameraSetMirrorX(0, mirror_x), 0);
        // Built for the camera's 96 x 64, although the frame below is passed as 64 x 96. Both have
        // 6144 pixels, so each source position still has an entry in the map.
        const std::vector<int32_t> map = ref::pixel_map(96, 64, mirror_x, false, true);
        std::vector<uint8_t> expected(96 * 64 * 3, 0), out = expected;
        ref::bayer_rgb(1, raw.data(), 64, 96, expected.data(), VEXACAP_FORMAT_COLOR, map.data(),
                       cam.ctx().isp, false);
        // Skipping the corrections matches bayer_rgb, which is the converter alone, and lets the
        // same raw serve for three passes.
        ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 64, 96,
                            VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS),
                  0);
        EXPECT_EQ(out, expected) << "mirror x " << mirror_x;
    }
}

// A frame of 4 bytes a pixel (a binned size, twice as wide and high): the aarch64 flavour's
// CameraISP first bins it in place to the nominal size; the x86-64 flavour's converts the first
// width x height bytes as they are.
TEST(Driver, CameraIspBinsAWideFrameInTheAarch64FlavourOnly) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    const int w = 34, h = 22;
    cam.resize(w, h);
    const int format = VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS;
    // Four times the nominal frame: 68 x 44 = 2992 bytes for an output of 34 x 22 = 748 pixels.
    std::vector<uint8_t> raw = random_frame(size_t(2 * w) * (2 * h), 5);
    const std::vector<uint8_t> sent = raw;
    // The nominal-size frame that the flavour is expected to convert: the binned one, or simply
    // the first 748 bytes.
    std::vector<uint8_t> converted = FLAVOUR == Flavour::aarch64
                                         ? ref::binning(raw, w, h, 4)
                                         : std::vector<uint8_t>(raw.begin(), raw.begin() + w * h);
    std::vector<uint8_t> expected(size_t(w) * h * 3, 0), out = expected;
    // The driver itself makes the expected image from the prepared frame. This has to happen
    // before bytes_per_pixel becomes 4, or the aarch64 flavour would bin the prepared frame again.
    ASSERT_EQ(CameraISP(0, converted.data(), expected.data(), w, h, format), 0);
    cam.ctx().bytes_per_pixel.store(4);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), w, h, format), 0);
    EXPECT_EQ(out, expected);
    // Checked for this flavour only, as the other one bins in place and so overwrites raw.
    if (FLAVOUR == Flavour::x86_64) {
        EXPECT_EQ(raw, sent) << "the frame was changed";
    }
}

TEST(Driver, RefusedCallsWriteNothingAndCountNoFrame) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(64, 48);
    std::vector<uint8_t> raw(64 * 48, 50), out(64 * 48 * 3, 0xAB);
    raw[64 * 10 + 10] = 250;  // a bright pixel the noise reduction would change
    const std::vector<uint8_t> untouched = out, raw_before = raw;
    const int frames = cam.ctx().frame_count.load();
    const int colour = VEXACAP_FORMAT_COLOR;
    struct Case {
        int index, width, height, format, code;
    };
    for (const Case& c : {
             // The camera's size is 64 x 48 = 3072 pixels; 64 x 47 gives 3008 and 48 x 65 gives
             // 3120. The product of -64 and -48 is again 3072, so the signs need a check of their
             // own. Index 1 is within range but has no camera, hence a different code from 256 and
             // -1.
             Case{0, 64, 47, colour, VEXACAP_ERROR_ARGUMENT},
             Case{0, 48, 65, colour, VEXACAP_ERROR_ARGUMENT},
             Case{0, 0, 0, colour, VEXACAP_ERROR_ARGUMENT},
             Case{0, -64, -48, colour, VEXACAP_ERROR_ARGUMENT},
             Case{256, 64, 48, colour, VEXACAP_ERROR_INDEX},
             Case{-1, 64, 48, colour, VEXACAP_ERROR_INDEX},
             Case{1, 64, 48, colour, VEXACAP_ERROR_NO_CAMERA},
             // Words without an output bit would write nothing.
             Case{0, 64, 48, 0, VEXACAP_ERROR_ARGUMENT},
             Case{0, 64, 48, 0x8, VEXACAP_ERROR_ARGUMENT},
             Case{0, 64, 48, INT_MIN, VEXACAP_ERROR_ARGUMENT},
             Case{0, 64, 48,
                  VEXACAP_FORMAT_BLUE_FIRST | VEXACAP_FORMAT_FOUR_BYTES |
                      VEXACAP_FORMAT_NO_CORRECTIONS,
                  VEXACAP_ERROR_ARGUMENT},
         }) {
        EXPECT_EQ(CameraISP(c.index, raw.data(), out.data(), c.width, c.height, c.format), 1);
        // The return value is 1 for every refusal; the reason is in error_code(), read before the
        // next call can replace it.
        EXPECT_EQ(error_code(), c.code)
            << c.index << " " << c.width << "x" << c.height << " format " << c.format;
    }
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(raw, raw_before) << "no correction ran";
    EXPECT_EQ(cam.ctx().frame_count.load(), frames);
    // The same buffers with valid arguments: the counter does move, so the unchanged count above
    // means something.
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 64, 48, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(cam.ctx().frame_count.load(), frames + 1);
}

// 12-bit samples: the table maps the low twelve bits; bits above them are ignored.
TEST(Driver, TwelveBitSamplesThroughTheTable) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x765B, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(8, 2);
    // The expected byte is the low twelve bits divided by 16: 0x1010 becomes 0x010 and gives 1,
    // 0xF7F0 becomes 0x7F0 and gives 127, 0x0123 gives 18. The second row repeats the first.
    const uint16_t samples[16] = {0x0FFF, 0x1010, 0x0000, 0x000F, 0x0010, 0xF7F0, 0x0800, 0x0123,
                                  0x0FFF, 0x1010, 0x0000, 0x000F, 0x0010, 0xF7F0, 0x0800, 0x0123};
    std::vector<uint8_t> raw(32);
    // Samples are stored low byte first, two bytes each.
    for (int k = 0; k < 16; ++k)
        raw[2 * k] = uint8_t(samples[k]), raw[2 * k + 1] = uint8_t(samples[k] >> 8);
    std::vector<uint8_t> out(16, 0);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 8, 2, VEXACAP_FORMAT_RAW), 0);
    const std::vector<uint8_t> expected = {255, 1, 0, 0, 1, 127, 128, 18,
                                           255, 1, 0, 0, 1, 127, 128, 18};
    EXPECT_EQ(out, expected);
    // A replaced table is the one used.
    std::vector<uint8_t> inverted(4096);
    // One entry for each 12-bit value, falling instead of rising: sample 0x0FFF now gives 255 -
    // 255 = 0, and 0x1010, looked up as 0x010, gives 255 - 1 = 254.
    for (int v = 0; v < 4096; ++v) inverted[v] = uint8_t(255 - (v >> 4));
    ASSERT_EQ(CameraSetLUT(0, inverted.data(), 4096), 0);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 8, 2, VEXACAP_FORMAT_RAW), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 254);
}

// A 4 x 2 frame: where source pixels land for the quarter turn and the mirrors.
TEST(Driver, QuarterTurnPlacesPixels) {
    ISPParam param = live_param();
    // Without the corrections the value 40 reaches the output unchanged and can be found by its
    // value.
    param.denoise = param.fpn = false;
    VirtualCamera cam(0x0E6B, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(4, 2);
    std::vector<uint8_t> raw = {10, 20, 30, 40, 50, 60, 70, 80};
    struct Case {
        bool mirror_x, mirror_y;
        int column, row;  // where source (3, 0), value 40, lands in the 2-wide output
    };
    // The mirrors act on source coordinates first; then the turn puts (x, y) at column 1 - y, row
    // x. Unmirrored, (3, 0) lands at column 1, row 3. With mirror x it is first moved to (0, 0)
    // and lands at column 1, row 0; with mirror y it becomes (3, 1) and lands at column 0, row 3.
    for (const Case& c : {Case{false, false, 1, 3}, Case{true, true, 0, 0}, Case{true, false, 1, 0},
                          Case{false, true, 0, 3}}) {
        ASSERT_EQ(CameraSetMirrorX(0, c.mirror_x), 0);
        ASSERT_EQ(CameraSetMirrorY(0, c.mirror_y), 0);
        ASSERT_TRUE(set_rotate(0, true));
        std::vector<uint8_t> src = raw, out(8, 0);
        ASSERT_EQ(CameraISP(0, src.data(), out.data(), 4, 2, VEXACAP_FORMAT_GREY), 0);
        EXPECT_EQ(out[size_t(c.row) * 2 + c.column], 40) << c.mirror_x << c.mirror_y;
        int w = 0, h = 0;
        // The reported size has its sides exchanged while rotate is on, so a caller reads the 4 x
        // 2 frame's output as 2 x 4.
        ASSERT_EQ(CameraGetImageSize(0, &w, &h), 0);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 4);
    }
}

TEST(Driver, SetRotateReversesSwitches) {
    VirtualCamera cam(0x0E60, nullptr);
    ASSERT_TRUE(cam.ok());
    // The order is mirror x, mirror y, rotate. The calls below build on each other, since each
    // starts from the state the previous one left: the second 90 undoes the first, and 45 succeeds
    // without changing anything.
    auto state = [] { return std::make_tuple(get_mirror_x(0), get_mirror_y(0), get_rotate(0)); };
    ASSERT_EQ(CameraSetRotate(0, 90), 0);
    EXPECT_EQ(state(), std::make_tuple(0, 0, 1));
    ASSERT_EQ(CameraSetRotate(0, 90), 0);
    EXPECT_EQ(state(), std::make_tuple(0, 0, 0));
    ASSERT_EQ(CameraSetRotate(0, 45), 0);
    EXPECT_EQ(state(), std::make_tuple(0, 0, 0));
    ASSERT_EQ(CameraSetRotate(0, 180), 0);
    EXPECT_EQ(state(), std::make_tuple(1, 1, 1));
    ASSERT_EQ(CameraSetRotate(0, 270), 0);
    EXPECT_EQ(state(), std::make_tuple(0, 0, 0));
    ASSERT_EQ(CameraSetRotate(0, 360), 0);
    EXPECT_EQ(state(), std::make_tuple(0, 0, 1));
    EXPECT_EQ(CameraSetRotate(1, 90), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
    // Starts as true so that the check below shows the failed getter storing false.
    bool on = true;
    EXPECT_EQ(CameraGetMirrorX(1, &on), 1);
    EXPECT_FALSE(on);
}

// Binning in place against the reference, in buffers that end at a guard page: odd sizes reach
// the input's last column and row.
TEST(Binning, MatchesReferenceAndStaysInsideTheFrame) {
    for (int factor : {4, 16})
        for (auto [w, h] : {std::make_pair(4, 2), std::make_pair(7, 5), std::make_pair(32, 9)}) {
            // Input samples per output pixel in each direction: factor 4 takes 2 x 2 blocks,
            // factor 16 takes 4 x 4.
            const int s = factor == 4 ? 2 : 4;
            const size_t bytes = size_t(s * w) * size_t(s * h);
            GuardedBuffer buffer(bytes, true);
            fill_random(buffer.data(), bytes, uint32_t(w * h + factor));
            // Copied first, because binning overwrites the front of its own input; the result is
            // then the first w * h bytes.
            const std::vector<uint8_t> in(buffer.data(), buffer.data() + bytes);
            ASSERT_TRUE(binning(0, buffer.data(), w, h, factor));
            const std::vector<uint8_t> out(buffer.data(), buffer.data() + size_t(w) * h);
            EXPECT_EQ(out, ref::binning(in, w, h, factor)) << factor << " " << w << "x" << h;
        }
    // An even area must keep its level: four samples of 77 add up to 308, so an unscaled sum would
    // not give 77.
    std::vector<uint8_t> flat(8 * 4, 77);
    ASSERT_TRUE(binning(0, flat.data(), 4, 2, 4));
    EXPECT_EQ(std::vector<uint8_t>(flat.begin(), flat.begin() + 8), std::vector<uint8_t>(8, 77));
    std::vector<uint8_t> data = random_frame(64, 3), before = data;
    // An unsupported factor is refused with false before any byte changes.
    EXPECT_FALSE(binning(0, data.data(), 4, 2, 3));
    EXPECT_EQ(data, before);
}

// A one-push request runs on the next colour frame before its conversion, once.
TEST(Driver, OnePushRequestRunsOnceBeforeConversion) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(96, 64);
    std::vector<uint8_t> raw(96 * 64);
    // A mosaic with unequal colours: 120 where x + y is odd, otherwise 80 on even rows and 60 on
    // odd ones. The assertion on g.changed below confirms that this calls for new gains.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            raw[y * 96 + x] = uint8_t((x + y) % 2 ? 120 : (y % 2 ? 60 : 80));
    const ref::Gains g = ref::one_push(1, raw.data(), 96, 64);
    ASSERT_TRUE(g.changed);
    ASSERT_EQ(CameraOnePushWB(0), 0);
    std::vector<uint8_t> out(96 * 64 * 3), src = raw;
    const int format = VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS;
    ASSERT_EQ(CameraISP(0, src.data(), out.data(), 96, 64, format), 0);
    double r = 0, gg = 0, b = 0;
    ASSERT_EQ(CameraGetWBGain(0, &r, &gg, &b), 0);
    // Compared exactly, so the driver has to do its arithmetic just as the reference does, down to
    // the rounding.
    EXPECT_EQ(r, g.red);
    EXPECT_EQ(gg, 1.0);
    EXPECT_EQ(b, g.blue);
    ref::PassSettings s;
    std::vector<uint8_t> copy = raw;
    // Runs after CameraISP because ctx.isp holds the new gains only then. The corrections are
    // skipped, so the default sensor size in s does not matter.
    EXPECT_EQ(out, ref::pass(s, cam.ctx().isp, copy, 96, 64, format, out))
        << "converted with the new gains";
    // Cleared: a frame of other colours changes nothing.
    std::vector<uint8_t> grey(96 * 64, 90);
    ASSERT_EQ(CameraISP(0, grey.data(), out.data(), 96, 64, format), 0);
    ASSERT_EQ(CameraGetWBGain(0, &r, &gg, &b), 0);
    EXPECT_EQ(r, g.red);
    EXPECT_EQ(b, g.blue);
}

// Automatic exposure that cannot reach a camera fails grey passes only; the image is written.
TEST(Driver, FailedAutomaticExposureFailsGreyPassesOnly) {
    const ISPParam param = live_param();
    for (const int format : {VEXACAP_FORMAT_GREY, VEXACAP_FORMAT_COLOR}) {
        VirtualCamera cam(0x0E60, &param);
        ASSERT_TRUE(cam.ok());
        cam.resize(64, 48);
        // A bright frame far above the target: automatic gain lowers the gain, whose write
        // finds no device.
        cam.ctx().exposure.exposure.store(10);
        ASSERT_EQ(CameraSetAGC(0, true), 0);
        std::vector<uint8_t> raw(64 * 48, 250), out(64 * 48 * 3, 0);
        // The control pass runs on every fourth frame count; the first one that runs fails.
        for (bool acted = false; !acted;) {
            std::fill(out.begin(), out.end(), 0);
            // A fresh copy for each pass, since the corrections may change the source.
            std::vector<uint8_t> src = raw;
            const int result = CameraISP(0, src.data(), out.data(), 64, 48, format);
            // Read after the call, when the pass has been counted. The pass that brings the count
            // to a multiple of four is the one that ran the control, so the loop ends after at
            // most four passes.
            acted = cam.ctx().frame_count.load() % 4 == 0;
            const bool fails = format == VEXACAP_FORMAT_GREY && acted;
            EXPECT_EQ(result, fails ? 1 : 0)
                << "format " << format << " frame " << cam.ctx().frame_count.load();
            if (fails) {
                EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_DEVICE);
            }
            // The output was cleared before this pass, so a value near the source's 250 can only
            // come from it, even when the call returned 1.
            EXPECT_GE(out[0], 249) << "image written";
        }
    }
}

}  // namespace
