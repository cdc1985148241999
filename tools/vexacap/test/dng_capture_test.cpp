// vexacap capture --dng as a user runs it, on emulated cameras of each Bayer order, a 12-bit and
// an 8-bit monochrome one: each DNG file, read back by dcraw, holds the raw frame the same run
// kept beside it (--raw), sample for sample, with the camera's pattern and levels.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "emulated.h"
#include "raw_decoder.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

// Camera `index`'s frame `n` in `dir`: its DNG decodes to its .raw, and the decoders see
// `pattern` ("(none)" for monochrome) and the levels `black` and `white`.
void expect_dng_of_raw(const std::string& dir, int index, int n, int bytes_per_sample,
                       const std::string& pattern, int black, int white) {
    const std::string raw = slurp(frame_name(dir, index, n, "raw"));
    ASSERT_FALSE(raw.empty()) << frame_name(dir, index, n, "raw");
    const std::string dng = frame_name(dir, index, n, "dng");
    const Decoded decoded = dcraw_samples(dng);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(first_difference(decoded, raw_samples(raw, bytes_per_sample)), "");
    const std::string dcraw = dcraw_identify(dng);
    EXPECT_EQ(line_value(dcraw, "Filter pattern: "), pattern) << dcraw;
    const std::string levels =
        "darkness " + std::to_string(black) + ", saturation " + std::to_string(white);
    EXPECT_NE(dcraw.find(levels), std::string::npos) << levels << "\n" << dcraw;
}

class CaptureDng : public Emulated {};

}  // namespace

TEST_F(CaptureDng, EachColourModeDecodesToTheRawFrameOfTheSameRun) {
    const struct {
        const char* camera;
        const char* colour_mode;  // as the .txt beside the raw frame names it
        int bytes_per_sample, white;
        const char* pattern;
    } cameras[] = {
        {"VXU2-030C,fps=0", "1 RGGB", 1, 255, "RG/GB"},
        {"VXU2-040C,fps=0", "2 BGGR", 1, 255, "BG/GR"},
        {"VXU2-090C,fps=0", "3 GRBG", 1, 255, "GR/BG"},
        {"VXG3-040C,fps=0", "4 GBRG", 1, 255, "GB/RG"},
        {"VXU2-030M,fps=0", "5 mono8", 1, 255, "(none)"},
        {"VXG3-1240M12,fps=0", "6 mono12", 2, 4095, "(none)"},
    };
    std::string indexes;
    for (size_t i = 0; i < std::size(cameras); ++i) {
        plug_camera(cameras[i].camera);
        indexes += std::to_string(i) + " ";
    }
    const std::string dir = fresh_dir("dng");
    // A longer exposure than the cameras open with spreads the samples over the whole range,
    // 12-bit ones past 8 bits.
    const Outcome run =
        vexacap("capture " + indexes + "--count 2 --raw --dng --set exposure 800 --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("camera 5: 2 DNG file(s) of 4112x3008, mono12 12 bits, into " + dir),
              std::string::npos)
        << run.out;
    for (size_t i = 0; i < std::size(cameras); ++i) {
        const auto& c = cameras[i];
        SCOPED_TRACE(c.camera);
        EXPECT_NE(slurp(frame_name(dir, int(i), 1, "txt")).find(c.colour_mode), std::string::npos);
        // A frame in flight while the exposure changed may still have the old one: the values
        // of all frames together show whether the comparison saw the whole range.
        std::set<uint16_t> values;
        for (int n : {1, 2}) {
            const std::vector<uint16_t> frame =
                raw_samples(slurp(frame_name(dir, int(i), n, "raw")), c.bytes_per_sample);
            values.insert(frame.begin(), frame.end());
            expect_dng_of_raw(dir, int(i), n, c.bytes_per_sample, c.pattern, 0, c.white);
        }
        EXPECT_GE(values.size(), 200u) << "frames of few values show few faults";
        ASSERT_FALSE(values.empty());
        EXPECT_GT(*values.rbegin(), c.white / 2);
    }
}

TEST_F(CaptureDng, BlackLevelAndWhiteBalanceAsSet) {
    plug_camera("VXU2-040C,fps=0");
    plug_camera("VXG3-1240M12,fps=0");
    const std::string dir = fresh_dir("dng-look");
    // The black-level setting is in 8-bit steps: 12-bit samples have it 16 times.
    Outcome run = vexacap("capture 0 --count 1 --raw --dng --out " + dir +
                          " --set black-level 10 --set wb 2 1 0.5");
    ASSERT_EQ(run.status, 0) << run.err;
    expect_dng_of_raw(dir, 0, 1, 1, "BG/GR", 10, 255);
    std::string as_shot = line_value(libraw_identify(frame_name(dir, 0, 1, "dng")), "As shot");
    as_shot.erase(0, as_shot.find_first_not_of(' '));
    EXPECT_EQ(as_shot.substr(0, 10), "2 1 0.5 0 ");
    run = vexacap("capture 1 --count 1 --raw --dng --out " + dir + " --set black-level 10");
    ASSERT_EQ(run.status, 0) << run.err;
    expect_dng_of_raw(dir, 1, 1, 2, "(none)", 160, 4095);
}

// A quarter turn turns the pictures the pipeline makes, not the raw frames: the .txt and the
// DNG give the raw frame the size it has (640 x 480 on a VXU2-030C), not the turned 480 x 640,
// whose rows would cut the camera's rows apart.
TEST_F(CaptureDng, RawFramesOfATurnedPictureKeepTheCamerasSize) {
    plug_camera("VXU2-030C,fps=0");
    const std::string dir = fresh_dir("dng-turned");
    const Outcome run =
        vexacap("capture 0 --count 1 --raw --dng --set rotate 90 --set exposure 800 --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1 DNG file(s) of 640x480"), std::string::npos) << run.out;
    const std::string txt = slurp(frame_name(dir, 0, 1, "txt"));
    EXPECT_NE(txt.find("width 640\nheight 480\n"), std::string::npos) << txt;
    const Decoded decoded = dcraw_samples(frame_name(dir, 0, 1, "dng"));
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 480);
    expect_dng_of_raw(dir, 0, 1, 1, "RG/GB", 0, 255);
}

TEST_F(CaptureDng, OnlyDngWithoutRawAndRefusalsOfConvertedPictures) {
    plug_camera("VXU2-030C,fps=0");
    const std::string dir = fresh_dir("dng-only");
    Outcome run = vexacap("capture 0 --count 1 --dng --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(slurp(frame_name(dir, 0, 1, "dng")).empty());
    for (const char* other : {"raw", "txt", "png"})
        EXPECT_TRUE(slurp(frame_name(dir, 0, 1, other)).empty()) << other;
    EXPECT_EQ(dcraw_samples(frame_name(dir, 0, 1, "dng")).samples.size(), size_t(640) * 480);

    const struct {
        const char* args;
        const char* says;
    } refused[] = {
        {"--dng --png", "--png and --pnm keep converted pictures"},
        {"--pnm --dng", "--png and --pnm keep converted pictures"},
        {"--dng --format rgb", "--format chooses converted pictures"},
        {"--raw --dng --format grey", "--format chooses converted pictures"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.args);
        const std::string empty = fresh_dir("dng-refused");
        run = vexacap(std::string("capture 0 --count 1 --out ") + empty + " " + r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("give --dng alone, or with --raw"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: vexacap capture"), std::string::npos) << run.err;
        EXPECT_TRUE(slurp(frame_name(empty, 0, 1, "dng")).empty());
    }
}

// The whole path a user takes: the emulator's launcher, the tool from the shell.
TEST(CaptureDngUnderTheLauncher, RawAndDngOfTheSameFrameAgree) {
    const std::string dir = fresh_dir("dng-launcher");
    const Outcome run =
        run_shell("env -u LD_PRELOAD -u UMOCKDEV_DIR -u VEXAUSB_CONF " + std::string(VEXASIM_RUN) +
                  " --camera VXU3-500C -- " + VEXACAP +
                  " capture 0 --count 1 --raw --dng --set exposure 800 --out " + dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expect_dng_of_raw(dir, 0, 1, 1, "GB/RG", 0, 255);
}
