// The DNG writer on frames made here, read back by dcraw and LibRaw: every Bayer order and both
// depths come back sample for sample with the pattern and levels they were written with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "dng_writer.h"
#include "raw_decoder.h"

namespace {

using namespace tool_test;

constexpr int WIDTH = 64, HEIGHT = 48;  // dcraw takes no frame under 22 pixels a side

// A frame whose samples differ from their neighbours and reach 0 and the white level, as bytes
// or little-endian words.
std::string synthetic_frame(int bytes_per_sample, int bits) {
    const uint32_t white = (1u << bits) - 1;
    std::string frame;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            uint32_t v = (uint32_t(x) * 2654435761u + uint32_t(y) * 40503u) % (white + 1);
            if (x == 0 && y == 0) v = 0;
            if (x == 1 && y == 0) v = white;
            frame += char(v & 0xFF);
            if (bytes_per_sample == 2) frame += char(v >> 8);
        }
    return frame;
}

}  // namespace

TEST(DngWriter, EveryBayerOrderAndDepthDecodesSampleForSample) {
    const struct {
        int colour_mode, bytes, bits;
        double black;
        const char* dcraw_pattern;  // "(none)": a monochrome image
        const char* libraw_pattern;
    } cases[] = {
        {VEXACAP_COLOR_RGGB, 1, 8, 0, "RG/GB", "RGGBRGGB"},
        {VEXACAP_COLOR_BGGR, 1, 8, 16, "BG/GR", "BGGRBGGR"},
        {VEXACAP_COLOR_GRBG, 1, 8, 5, "GR/BG", "GRBGGRBG"},
        {VEXACAP_COLOR_GBRG, 1, 8, 1, "GB/RG", "GBRGGBRG"},
        {VEXACAP_COLOR_GBRG, 2, 12, 64, "GB/RG", "GBRGGBRG"},
        {VEXACAP_COLOR_MONO8, 1, 8, 3, "(none)", "(none)"},
        {VEXACAP_COLOR_MONO12, 2, 12, 160, "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.colour_mode) + ", " + std::to_string(c.bits) + " bits");
        const std::string frame = synthetic_frame(c.bytes, c.bits);
        const RawFrame raw{reinterpret_cast<const unsigned char*>(frame.data()),
                           WIDTH,
                           HEIGHT,
                           c.bytes,
                           c.bits,
                           c.colour_mode};
        const std::string path = scratch("synthetic.dng");
        std::string why;
        ASSERT_TRUE(write_dng(path, raw, RawLook{"VXU3-500C", c.black, {0.5, 1, 0.8}}, why)) << why;

        const Decoded decoded = dcraw_samples(path);
        ASSERT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.width, WIDTH);
        EXPECT_EQ(decoded.height, HEIGHT);
        EXPECT_EQ(first_difference(decoded, raw_samples(frame, c.bytes)), "");

        const bool mono = std::string(c.dcraw_pattern) == "(none)";
        const std::string dcraw = dcraw_identify(path);
        EXPECT_EQ(line_value(dcraw, "Camera: "), "VexaCap VXU3-500C") << dcraw;
        EXPECT_EQ(line_value(dcraw, "Filter pattern: "), c.dcraw_pattern) << dcraw;
        EXPECT_EQ(line_value(dcraw, "Raw colors: "), mono ? "1" : "3") << dcraw;
        const std::string levels = "darkness " + std::to_string(int(c.black)) + ", saturation " +
                                   std::to_string((1 << c.bits) - 1);
        EXPECT_NE(dcraw.find(levels), std::string::npos) << levels << "\n" << dcraw;

        const std::string libraw = libraw_identify(path);
        EXPECT_EQ(line_value(libraw, "DNG Version: "), "1.4.0.0") << libraw;
        EXPECT_EQ(line_value(libraw, "UniqueCameraModel: "), "=VexaCap VXU3-500C=") << libraw;
        EXPECT_EQ(line_value(libraw, "Filter pattern: ").substr(0, mono ? 6 : 8), c.libraw_pattern)
            << libraw;
        // LibRaw names a black level only when there is one.
        EXPECT_EQ(line_value(libraw, "black: "), c.black ? std::to_string(int(c.black)) : "(none)")
            << libraw;
        if (!mono) {
            // The white balance as shot: the reciprocals of the neutral, green 1.
            std::string as_shot = line_value(libraw, "As shot");
            as_shot.erase(0, as_shot.find_first_not_of(' '));
            EXPECT_EQ(as_shot.substr(0, 11), "2 1 1.25 0 ") << libraw;
        }
        std::remove(path.c_str());
    }
}

TEST(DngWriter, RefusesWhatItCannotDescribeAndSaysWhy) {
    const std::string frame = synthetic_frame(2, 12);
    const auto* samples = reinterpret_cast<const unsigned char*>(frame.data());
    const RawLook look{"VXU3-500C", 0, {1, 1, 1}};
    const struct {
        RawFrame frame;
        RawLook look;
        const char* why;
    } cases[] = {
        {{samples, WIDTH - 1, HEIGHT, 1, 8, VEXACAP_COLOR_RGGB}, look, "even width and height"},
        {{samples, WIDTH, HEIGHT, 1, 12, VEXACAP_COLOR_MONO12}, look, "12 bits in 1 byte(s)"},
        {{samples, WIDTH, HEIGHT, 2, 8, VEXACAP_COLOR_MONO8}, look, "8 bits in 2 byte(s)"},
        {{samples, WIDTH, HEIGHT, 1, 8, 0}, look, "colour mode 0 is neither"},
        {{samples, 0, HEIGHT, 1, 8, VEXACAP_COLOR_RGGB}, look, "no pixels"},
        {{samples, WIDTH, HEIGHT, 1, 8, VEXACAP_COLOR_RGGB},
         {"X", 255, {1, 1, 1}},
         "not below 255"},
        {{samples, WIDTH, HEIGHT, 1, 8, VEXACAP_COLOR_RGGB}, {"X", 0, {1, 0, 1}}, "no weight"},
    };
    const std::string path = scratch("refused.dng");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::remove(path.c_str());
        std::string why;
        EXPECT_FALSE(write_dng(path, c.frame, c.look, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(slurp(path).empty()) << "no file for a frame refused";
    }
    // A file that cannot be created: the reason is libtiff's, not a line on stderr.
    std::string why;
    const RawFrame good{samples, WIDTH, HEIGHT, 2, 12, VEXACAP_COLOR_MONO12};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_dng(scratch("missing-folder/frame.dng"), good, look, why));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(why.find("missing-folder/frame.dng"), std::string::npos) << why;
    // A disk that fills while the file is written: a failure, not a file cut short.
    why.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_dng("/dev/full", good, look, why));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(why.empty());
}
