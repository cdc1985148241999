// vexacap capture as a user runs it: a child process that streams the test's emulated cameras.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulated.h"
#include "scene.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

// Tests plug their cameras first, and the order they do it in gives the index: the first one
// plugged is "capture 0", the second "capture 1". The expected texts below rely on this.
class Capture : public Emulated {};

}  // namespace

TEST_F(Capture, RawFramesOfTwoCamerasAtOnce) {
    plug_camera("VXU3-500C,fps=0");
    plug_camera("VXU2-130M,fps=0");
    const std::string dir = fresh_dir("raw");
    Outcome run = vexacap("capture 0 1 --count 6 --raw --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("camera 0: 6 frames of 2592x1944"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("camera 1: 6 frames of 1280x1024"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no progress bar without a terminal";

    // Index, size and whole .txt for each camera. The text is compared for equality, so a line
    // added to the .txt or put in another place fails here.
    const struct {
        int camera, width, height;
        const char* sidecar;
    } cameras[] = {
        {0, 2592, 1944, "width 2592\nheight 1944\nbytes_per_pixel 1\ncolour_mode 4 GBRG\n"},
        {1, 1280, 1024, "width 1280\nheight 1024\nbytes_per_pixel 1\ncolour_mode 5 mono8\n"},
    };
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.camera);
        uint32_t previous = 0;
        for (int n = 1; n <= 6; ++n) {
            const std::string frame = slurp(frame_name(dir, c.camera, n, "raw"));
            // One byte a pixel and no header: camera 0's frame must be 2592 x 1944 = 5038848
            // bytes. It stops the test at a short file, before the stamp is read out of the bytes.
            ASSERT_EQ(frame.size(), size_t(c.width) * c.height) << n;
            const uint32_t number =
                vexasim::Scene::stamp(reinterpret_cast<const uint8_t*>(frame.data()), 1);
            // The first frame has nothing before it to compare with. Later numbers need only grow,
            // not by one each, so a skipped frame passes while a repeated or swapped one fails.
            if (n > 1) {
                EXPECT_GT(number, previous) << "frames in the order they were taken";
            }
            previous = number;
            EXPECT_EQ(slurp(frame_name(dir, c.camera, n, "txt")), c.sidecar);
        }
        // Six frames were asked for, so a seventh file would mean the count was overrun; an empty
        // read stands for no file.
        EXPECT_TRUE(slurp(frame_name(dir, c.camera, 7, "raw")).empty());
    }
}

TEST_F(Capture, PicturesByColourMode) {
    plug_camera("VXU2-130C,fps=0");
    plug_camera("VXU2-130M,fps=0");
    const std::string dir = fresh_dir("pictures");
    Outcome run = vexacap("capture 0 1 --count 2 --pnm --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string colour = slurp(frame_name(dir, 0, 2, "ppm"));
    const std::string grey = slurp(frame_name(dir, 1, 2, "pgm"));
    // P6 is binary colour and P5 binary grey. Either header is 17 bytes, so the colour file must
    // be 17 + 1280 x 1024 x 3 = 3932177 bytes and the grey one 17 + 1310720 = 1310737.
    const std::string colour_head = "P6\n1280 1024\n255\n", grey_head = "P5\n1280 1024\n255\n";
    EXPECT_EQ(colour.substr(0, colour_head.size()), colour_head);
    EXPECT_EQ(colour.size(), colour_head.size() + size_t(1280) * 1024 * 3);
    EXPECT_EQ(grey.substr(0, grey_head.size()), grey_head);
    EXPECT_EQ(grey.size(), grey_head.size() + size_t(1280) * 1024);

    // Without a choice, pictures are PNG, into a folder made for them; each camera's line says
    // what it writes and where before it streams.
    const std::string made = dir + "/new/deeper";
    // Neither "new" nor "deeper" exists yet, so the tool has to create both levels.
    run = vexacap("capture 0 1 --count 2 --out " + made);
    ASSERT_EQ(run.status, 0) << run.err;
    for (int camera : {0, 1})
        for (int n : {1, 2})
            EXPECT_EQ(slurp(frame_name(made, camera, n, "png")).substr(1, 3), "PNG");
    EXPECT_TRUE(slurp(frame_name(made, 0, 1, "ppm")).empty());
    // The limit is the unpacked size: 2 pictures x 1280 x 1024 x 3 bytes = 7864320, or 7.9 MB. The
    // monochrome camera has one byte a pixel, which gives 2.6 MB.
    EXPECT_NE(
        run.out.find("camera 0: 2 PNG picture(s) of 1280x1024 into " + made + "/ (at most 7.9 MB)"),
        std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("camera 1: 2 PNG picture(s) of 1280x1024 into " + made + "/ (at most 2.6 MB)"),
        std::string::npos)
        << run.out;
}

TEST_F(Capture, SaysWhatItWritesAndTheRateOfWhatTheCameraSent) {
    plug_camera("VXU2-130C,fps=20");
    const std::string dir = fresh_dir("announced");
    Outcome run = vexacap("capture 0 --count 6 --raw --out " + dir);
    ASSERT_EQ(run.status, 0) << run.err;
    // 6 x 1280 x 1024 bytes = 7864320. Raw frames are not packed, so the size stands without "at
    // most".
    EXPECT_NE(run.out.find("camera 0: 6 raw frame(s) of 1280x1024, each with a .txt, into " + dir +
                           "/ (7.9 MB)"),
              std::string::npos)
        << run.out;
    // Writing slows the rate (no frame is taken meanwhile): the summary says how much of the
    // time went into the files (PNG pictures take the longest).
    Outcome pictures = vexacap("capture 0 --count 3 --out " + dir);
    ASSERT_EQ(pictures.status, 0) << pictures.err;
    double total = 0, writing = -1;
    // The search for " in " starts at the summary, so earlier output cannot match. If the summary
    // is missing, the inner find gives npos, the outer one then finds nothing either, and the
    // assertion below catches both cases.
    const size_t in = pictures.out.find(" in ", pictures.out.find("camera 0: 3 frames of"));
    ASSERT_NE(in, std::string::npos) << pictures.out;
    ASSERT_EQ(std::sscanf(pictures.out.c_str() + in, " in %lf s, %lf s of it writing files", &total,
                          &writing),
              2)
        << pictures.out;
    EXPECT_GT(writing, 0.0) << pictures.out;
    // The slack is for the rounding of the two printed figures.
    EXPECT_LE(writing, total + 0.01) << pictures.out;
    // The camera sends 20 frames a second. The rate counts the ten intervals after the first
    // frame, not the frames already waiting when the capture began (which would come at once:
    // about 37 fps); MB/s is what the camera sent, the raw frame's 1280 x 1024 bytes, not the
    // three times as large colour picture.
    run = vexacap("capture 0 --count 11");
    ASSERT_EQ(run.status, 0) << run.err;
    double fps = 0, megabytes = 0;
    const size_t at = run.out.find("s, ", run.out.find("camera 0: 11 frames"));
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(
        std::sscanf(run.out.c_str() + at, "s, %lf fps, %lf MB/s from the camera", &fps, &megabytes),
        2)
        << run.out;
    EXPECT_GT(fps, 0.0) << run.out;
    // The limit lies between the camera's 20 fps and the 37 or so that counting the waiting frames
    // would give. There is no tight lower limit, as a slow machine may fall behind.
    EXPECT_LT(fps, 30.0) << run.out;
    // At 20 fps this is 26.2 MB/s; counting the colour picture instead would give 78.6. The
    // tolerance covers rounding: 0.1 fps more or less moves the product by 0.13.
    EXPECT_NEAR(megabytes, fps * 1280 * 1024 / 1e6, 0.2) << run.out;

    // Nothing is written at all for a capture the folder's disk cannot hold.
    const std::string small = fresh_dir("too-much");
    // A thousand million frames of 1.3 MB need about 1.3 petabytes. The arguments are well formed,
    // so the status is 1, not the 2 of a usage error.
    run = vexacap("capture 0 --count 1000000000 --raw --out " + small);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the capture needs "), std::string::npos) << run.err;
    EXPECT_TRUE(slurp(frame_name(small, 0, 1, "raw")).empty());
}

// A camera that cuts or lengthens about one frame in ten: the summary counts those the library
// gave up; a sound one has none.
TEST_F(Capture, SummaryCountsTheLostFramesByCause) {
    plug_camera("VXU2-130C,fps=0,glitch=0.1,seed=5");
    plug_camera("VXU2-130M,fps=0");
    Outcome run = vexacap("capture 0 1 --count 60");
    ASSERT_EQ(run.status, 0) << run.err;
    unsigned long long broken = 0, restart = 0, waits = 0;
    const size_t at = run.out.find("camera 0: frames lost: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    // All three numbers must be read for the line to count as well formed, but the waits for a
    // full ring are not checked, here or for camera 1, whose expected text ends at the semicolon.
    ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                          "camera 0: frames lost: %llu broken, %llu in a restart after an error; "
                          "%llu waits for a full ring",
                          &broken, &restart, &waits),
              3)
        << run.out;
    EXPECT_GT(broken, 0u) << run.out;
    EXPECT_EQ(restart, 0u) << run.out;
    EXPECT_NE(run.out.find("camera 1: frames lost: 0 broken, 0 in a restart after an error;"),
              std::string::npos)
        << run.out;
}

TEST_F(Capture, AStalledCameraEndsAfterThreeTimeOuts) {
    plug_camera("VXU2-130C,stall");
    // 500 ms is the shortest time-out the tool accepts, so the three take about 1.5 s. The summary
    // must still come on stdout, with the reason on stderr.
    Outcome run = vexacap("capture 0 --count 2 --timeout 500");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("camera 0: 0 frames"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 time-outs"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("no frames any more: no frame within the time-out, or streaming stopped "
                           "(library error 17)"),
              std::string::npos)
        << run.err;
}

TEST_F(Capture, ArgumentAndCameraErrors) {
    plug_camera("VXU2-130C");
    const std::string file = scratch("a-file");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool runs.
    std::ofstream(file) << "not a folder";
    // Status 2 is for what the arguments alone show to be wrong, 1 for what only the attached
    // cameras can tell. So gain 400 fails with 2 against the table's range, while resolution 9
    // passes the table and fails with 1 because this camera does not offer it.
    const struct {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"capture", 2, "needs at least one camera index"},
        {"capture 0 0", 2, "camera 0 named twice"},
        {"capture 0 --count 0", 2, "--count needs a positive number"},
        {"capture 0 --count", 2, "--count needs a positive number"},
        {"capture 0 --timeout 60000", 2, "--timeout needs milliseconds from 500 to 50000"},
        {"capture 0 --timeout 100", 2, "--timeout needs milliseconds from 500 to 50000"},
        {"capture 0 --set gain 400", 2, "gain 400 is out of range; gain takes 1 to 255"},
        {"capture 0 --set gain", 2, "gain needs 1 value(s): 1 to 255"},
        {"capture 0 --set frame-rate on -5", 2, "frame-rate on -5: -5 is out of range"},
        {"capture 0 --set speed 4", 2, "no setting 'speed' to change"},
        {"capture 0 --set resolution 9 --count 1", 1,
         "resolution 9 not sent to camera 0: it offers"},
        {"capture 0 --frames 3", 2, "unknown argument '--frames'"},
        {"capture 3", 1, "no camera 3: 1 camera(s) attached, numbered from 0"},
    };
    // A folder below a regular file cannot be made, whatever the user's rights, which gives the
    // system's "Not a directory".
    const std::string folder = file + "/frames";
    Outcome unwritable = vexacap("capture 0 --count 1 --out " + folder);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot create the folder " + folder + ": Not a directory"),
              std::string::npos)
        << unwritable.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

TEST_F(Capture, InterruptClosesTheCamerasAndSumsUp) {
    plug_camera("VXU2-130C,fps=30");
    // A shell without job control starts a command behind & with SIGINT ignored, so the tool must
    // set its own handler for the signal to act. A million frames at 30 a second would take over
    // nine hours, so the capture cannot end by itself first. The script ends with wait, which
    // passes on the tool's status.
    const std::string script = "sh -c '" + std::string(VEXACAP) +
                               " capture 0 --count 1000000 & p=$!; sleep 2; kill -INT $p; wait $p'";
    const std::string out = scratch("interrupt.out");
    const int raw = std::system((script + " >" + out + " 2>&1").c_str());
    // 130 is 128 + 2, the number of SIGINT. A tool simply killed by the signal would give the same
    // through the shell, so the texts below are what show that it ended in order.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 130) << raw;
    const std::string text = slurp(out);
    EXPECT_NE(text.find("camera 0: "), std::string::npos) << text;
    EXPECT_NE(text.find("capture interrupted"), std::string::npos) << text;
}
