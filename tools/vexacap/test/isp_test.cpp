// vexacap isp as a user runs it: raw frames that `vexacap capture --raw` wrote, processed offline,
// give the pictures a live query with the same settings gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "emulated.h"
#include "scene.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

// The temporary stream is closed when the statement ends, so the file is complete on return.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// The pixels of a binary PPM/PGM file, after its three header lines.
std::vector<uint8_t> pnm_pixels(const std::string& path) {
    const std::string file = slurp(path);
    size_t at = 0;
    // Each pass moves just past the next newline. The headers read here have three lines: the
    // kind, the size and the largest value.
    for (int line = 0; line < 3 && at != std::string::npos; ++line) at = file.find('\n', at) + 1;
    // npos + 1 wraps to 0, so a text without a newline, such as an empty one, gives no pixels.
    return at == 0 ? std::vector<uint8_t>{} : bytes_of(file.substr(at));
}

// Adds the release of camera 0, which the live test opens in this process through the library
// rather than through the tool.
class VexacapIsp : public Emulated {
  protected:
    // An assertion that fails between CameraInit and CameraFree leaves the test with the camera
    // still open. It is freed here, before the base class takes down its part.
    void TearDown() override {
        if (contexts[0].load()) CameraFree(0);
        Emulated::TearDown();
    }
};

}  // namespace

TEST_F(VexacapIsp, CapturedFramesProcessOfflineLikeALiveQuery) {
    vexasim::Camera& camera = plug_camera("VXU2-030C,fps=0");
    // What capture --raw keeps is the frame the camera sent.
    const std::string captured = fresh_dir("isp_captured");
    Outcome run = vexacap("capture 0 --raw --count 1 --out " + captured);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> raw = bytes_of(slurp(captured + "/cam0_000001.raw"));
    // A raw frame has one byte a pixel and no header, so its size is exactly 640 x 480 = 307200
    // bytes.
    ASSERT_EQ(raw.size(), 640u * 480u);
    // The frame carries its own number as a stamp. Reading it back lets the test render that same
    // frame and compare all the bytes.
    EXPECT_EQ(raw, emulated::rendered_frame(camera, vexasim::Scene::stamp(raw.data(), 1)));

    // A live query with settings, and the same settings offline on the frames it may have taken.
    ASSERT_EQ(CameraInit(0), 0);
    // These settings must match the options of the isp command below value for value; a change on
    // one side only breaks the comparison.
    ASSERT_EQ(CameraSetGamma(0, 1.5), 0);
    ASSERT_EQ(CameraSetSaturation(0, 1.3), 0);
    ASSERT_EQ(CameraSetWBGain(0, 1.2, 1.0, 0.9), 0);
    ASSERT_EQ(CameraSetMirrorX(0, true), 0);
    ASSERT_EQ(CameraSetRotate(0, 90), 0);
    std::vector<uint8_t> frame(640 * 480), image(640 * 480 * 3);
    int size = int(frame.size());
    // A raw frame is taken first only for its stamp, which gives a lower bound: the colour query
    // that follows should take the next frame or a later one. The processed picture is not used to
    // find the number.
    ASSERT_EQ(CameraQueryImage(0, frame.data(), &size, VEXACAP_FORMAT_RAW), 0);
    const uint32_t next = vexasim::Scene::stamp(frame.data(), 1) + 1;
    // size is passed by pointer, so it is set anew to the size of the buffer handed over: 3 bytes
    // a pixel for colour, against 1 for raw.
    size = int(image.size());
    ASSERT_EQ(CameraQueryImage(0, image.data(), &size, VEXACAP_FORMAT_COLOR), 0);
    CameraFree(0);

    const std::string in = fresh_dir("isp_in"), out = fresh_dir("isp_out");
    std::string files;
    // Which frame the colour query took is not known exactly, so six in a row are written as
    // candidates.
    for (uint32_t n = next; n < next + 6; ++n) {
        const std::string name = in + "/frame" + std::to_string(n) + ".raw";
        write_bytes(name, emulated::rendered_frame(camera, n));
        // A text of the same name beside the raw file states its width and height.
        std::ofstream(in + "/frame" + std::to_string(n) + ".txt") << "width 640\nheight 480\n";
        files += " " + name;
    }
    // Each name in files starts with a space, so the list can follow "--pnm" directly.
    run = vexacap(
        "isp --model VXU2-030C --gamma 1.5 --saturation 1.3 --wb 1.2 1 0.9 --mirror-x --rotate 90 "
        "--pnm" +
        files + " --out " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    bool found = false;
    for (uint32_t n = next; n < next + 6 && !found; ++n) {
        const std::string ppm = out + "/frame" + std::to_string(n) + ".ppm";
        // The quarter turn swaps 640x480 to 480x640. The header is 3 + 8 + 4 = 15 characters long,
        // newlines included.
        EXPECT_EQ(slurp(ppm).substr(0, 15), "P6\n480 640\n255\n") << "turned a quarter";
        // One equal picture is enough, and the loop stops there. The candidates differ in their
        // frames, so the other pictures are not expected to match.
        found = pnm_pixels(ppm) == image;
    }
    EXPECT_TRUE(found) << "no offline picture equals the live image";
}

TEST_F(VexacapIsp, SameInputSameBytesInEveryFileKind) {
    std::vector<uint8_t> raw(720 * 540);
    // The value depends on the place and on the row and wraps at 256, which gives a fixed input
    // that needs no camera.
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 7 + k / 720);
    const std::string in = fresh_dir("isp_same_in");
    write_bytes(in + "/a.raw", raw);
    const std::string first = fresh_dir("isp_same_1"), second = fresh_dir("isp_same_2");
    for (const std::string& dir : {first, second})
        for (const char* kind : {"--pnm", "--png", "--bmp"}) {
            Outcome run = vexacap(std::string("isp --model 0x3710 ") + kind + " " + in +
                                  "/a.raw --out " + dir);
            ASSERT_EQ(run.status, 0) << run.err;
        }
    for (const char* name : {"/a.ppm", "/a.png", "/a.bmp"}) {
        const std::string a = slurp(first + name), b = slurp(second + name);
        // Two files that are both missing or empty would compare equal, so emptiness is ruled out
        // first.
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_EQ(a, b) << name;
    }
    // Without a choice the pictures are PNG, in a folder made for them.
    const std::string made = first + "/made/here";
    Outcome plain = vexacap("isp --model 0x3710 " + in + "/a.raw --out " + made);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(slurp(made + "/a.png"), slurp(first + "/a.png"));
    // The BMP holds the PPM's pixels, bottom row first and blue first (720 x 3 needs no padding).
    const std::vector<uint8_t> rgb = pnm_pixels(first + "/a.ppm");
    const std::string bmp = slurp(first + "/a.bmp");
    // 54 is the 14-byte file header plus the 40-byte information header. A row takes 720 * 3 =
    // 2160 bytes, a multiple of 4 as BMP demands, so the pixel data is as long as the PPM's.
    ASSERT_EQ(bmp.size(), 54u + rgb.size());
    for (int y : {0, 539})
        for (int x : {0, 355, 719}) {
            // Picture row y is row 539 - y in the BMP. The top left pixel, at p = 0, therefore
            // lies at q = 54 + 539 * 2160 = 1164294. The sampled points are the ends and a middle
            // column of the first and last rows, where a mistake in row order or row length would
            // show.
            const size_t p = (size_t(y) * 720 + x) * 3, q = 54 + (size_t(539 - y) * 720 + x) * 3;
            EXPECT_EQ(uint8_t(bmp[q]), rgb[p + 2]);
            EXPECT_EQ(uint8_t(bmp[q + 2]), rgb[p]);
        }
    // Grey from a colour model, and the PNG signature.
    Outcome run = vexacap("isp --model 0x3710 --format grey --png " + in + "/a.raw --out " + first);
    ASSERT_EQ(run.status, 0) << run.err;
    // The signature's first byte is 0x89, so the letters start at 1.
    EXPECT_EQ(slurp(first + "/a.png").substr(1, 3), "PNG");
    // A grey BMP holds the PGM's pixels at 24 bits, red, green and blue alike.
    for (const char* kind : {"--pnm", "--bmp"}) {
        // In grey, --pnm writes a.pgm beside the colour a.ppm, but --bmp writes over the colour
        // a.bmp. That one was read into bmp above and is no longer needed on disk.
        run = vexacap(std::string("isp --model 0x3710 --format grey ") + kind + " " + in +
                      "/a.raw --out " + first);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::vector<uint8_t> grey = pnm_pixels(first + "/a.pgm");
    const std::string grey_bmp = slurp(first + "/a.bmp");
    ASSERT_EQ(grey.size(), 720u * 540u);
    ASSERT_EQ(grey_bmp.size(), 54u + 3 * grey.size());
    // In a BMP the bit count is at offset 28, after the 14-byte file header and 14 bytes of the
    // information header.
    EXPECT_EQ(uint8_t(grey_bmp[28]), 24) << "bits a pixel";
    for (int y : {0, 539})
        for (int x : {0, 355, 719}) {
            // The PGM has one byte a pixel and the BMP three, so only q is scaled by 3.
            const size_t p = size_t(y) * 720 + x, q = 54 + (size_t(539 - y) * 720 + x) * 3;
            for (int c = 0; c < 3; ++c) EXPECT_EQ(uint8_t(grey_bmp[q + c]), grey[p]);
        }
}

TEST_F(VexacapIsp, ArgumentAndFileErrors) {
    const std::string in = fresh_dir("isp_errors");
    // 1000 bytes make no whole frame of the model. The argument cases use this same file and must
    // still end with 2, which shows that the arguments are checked before the file's contents.
    write_bytes(in + "/short.raw", std::vector<uint8_t>(1000, 1));
    // This file agrees with its own text, 320 x 240, but not with the 640x480 of VXU2-030C, so the
    // mismatch with the model is what gets refused.
    write_bytes(in + "/small.raw", std::vector<uint8_t>(320 * 240, 1));
    std::ofstream(in + "/small.txt") << "width 320\nheight 240\n";
    // Status 2 stands for wrong arguments and 1 for a raw file that cannot be used. Options take
    // the words that follow as their values: in "--wb 1 1 FILE" the path lands in the place of the
    // third gain, and after a bare "--rotate" it is taken as the angle. The message for --gamma is
    // matched only up to its upper limit.
    const struct {
        std::string args;
        int status;
        const char* err;
    } cases[] = {
        {"isp " + in + "/short.raw --out " + in, 2, "needs --model"},
        {"isp --model VXU9-000C " + in + "/short.raw --out " + in, 2, "--model needs"},
        {"isp --model VXU2-030C --out " + in, 2, "needs at least one raw file"},
        {"isp --model VXU2-030C " + in + "/short.raw", 2, "needs --out"},
        {"isp --model VXU2-030C --format yuv " + in + "/short.raw --out " + in, 2,
         "--format needs"},
        {"isp --model VXU2-030C --wb 1 1 " + in + "/short.raw --out " + in, 2,
         "--wb takes 0 to 3 (--wb takes three gains: red, green, blue)"},
        {"isp --model VXU2-030C --gamma 99 " + in + "/short.raw --out " + in, 2,
         "--gamma 99 is out of range; --gamma takes 0.3 to "},
        {"isp --model VXU2-030C --contrast 0.1 " + in + "/short.raw --out " + in, 2,
         "--contrast 0.1 is out of range; --contrast takes 0.3 to 2"},
        {"isp --model VXU2-030C --saturation -1 " + in + "/short.raw --out " + in, 2,
         "--saturation takes 0 to 2"},
        {"isp --model VXU2-030C --black-level 300 " + in + "/short.raw --out " + in, 2,
         "--black-level takes 0 to 255"},
        {"isp --model VXU2-030C --rotate " + in + "/short.raw --out " + in, 2,
         "is not one of the choices; --rotate takes 90, 180, 270 or 360"},
        {"isp --model VXU2-030C --rotate 45 " + in + "/short.raw --out " + in, 2,
         "--rotate 45 is not one of the choices; --rotate takes 90, 180, 270 or 360"},
        {"isp --model VXU2-030C --denoise maybe " + in + "/short.raw --out " + in, 2,
         "--denoise maybe is not a switch; --denoise takes on or off"},
        {"isp --model VXU2-030C " + in + "/short.raw --out " + in, 1, "holds 1000 bytes"},
        {"isp --model VXU2-030C " + in + "/small.raw --out " + in, 1, "320x240 frame"},
        {"isp --model VXU2-030C " + in + "/missing.raw --out " + in, 1, "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}
