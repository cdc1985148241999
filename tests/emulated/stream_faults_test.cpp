// Frames of whole numbers of transfers and sizes around them, through every fault the emulated
// stream injects: each delivered frame is checked against the camera's picture of its number, and
// no frame the camera sent cut short or over-long is ever delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "core/base/context.h"
#include "emulated.h"
#include "streaming.h"

namespace {

// 12-bit, 4096 x 3072 at 2 bytes a pixel (24 MiB), line-scan family: regions in steps of 16
// columns.
constexpr const char* MODEL = "VXL3-1260M12";
constexpr int WIDTH = 4096, HEIGHT = 3072, BYTES = 2;
constexpr int LINES_PER_TRANSFER = int(TRANSFER_CAP / (WIDTH * BYTES));

using Clock = std::chrono::steady_clock;

// Takes `count` raw frames and checks each against the camera's picture of its number; the
// numbers rise, and none is a frame the camera sent broken. `last` carries the last number over.
void expect_whole_frames(vexasim::Camera& camera, int count, int64_t& last) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(query_raw(0, frame)) << "query " << i << ": code " << error_code();
        const uint32_t number = stamp(frame, BYTES);
        EXPECT_GT(int64_t(number), last) << "query " << i;
        last = number;
        const std::vector<uint64_t> broken = camera.broken_frames();
        EXPECT_EQ(std::count(broken.begin(), broken.end(), number), 0)
            << "frame " << number << " was sent broken";
        const std::vector<uint8_t> expected = emulated::rendered_frame(camera, number);
        ASSERT_EQ(frame.size(), expected.size());
        // memcmp first: a byte loop over 24 MiB is slow in unoptimised sanitizer builds.
        if (std::memcmp(frame.data(), expected.data(), frame.size()) != 0) {
            const auto differs = std::mismatch(frame.begin(), frame.end(), expected.begin());
            ADD_FAILURE() << "differs from byte " << (differs.first - frame.begin()) << ": "
                          << "frame " << number << " is not the camera's picture of that number";
        }
    }
}

// Opens the camera with a picture of half full scale, and takes the frames the camera began at
// the exposure that opening loaded from its group 0 (a frame's brightness is fixed when it
// begins; frames are numbered sent + skipped). A long time-out covers the throughput cap.
void start(vexasim::Camera& camera) {
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 10000), 0);
    ASSERT_EQ(CameraSetExposure(0, 5000), 0) << error_code();
    ASSERT_DOUBLE_EQ(camera.brightness(), 0.5);
    const uint64_t first_new = camera.frames_sent() + camera.frames_skipped() + 1;
    std::vector<uint8_t> frame;
    do {
        ASSERT_TRUE(query_raw(0, frame)) << "code " << error_code();
    } while (stamp(frame, BYTES) < first_new);
}

// One fault after another on the same stream; each is followed by enough frames that the five
// buffered before it are gone and the faulted ones have passed.
struct Fault {
    const char* name;
    std::function<void(vexasim::Camera&)> inject, clear;
};
const Fault FAULTS[] = {
    {"none", [](vexasim::Camera&) {}, [](vexasim::Camera&) {}},
    {"short", [](vexasim::Camera& c) { c.cut_frames(1); }, [](vexasim::Camera&) {}},
    {"long", [](vexasim::Camera& c) { c.lengthen_frames(1); }, [](vexasim::Camera&) {}},
    {"dropped", [](vexasim::Camera& c) { c.drop_frames(2); }, [](vexasim::Camera&) {}},
    {"glitch",
     [](vexasim::Camera& c) {
         vexasim::FaultOptions f;
         f.frame_fault_rate = 0.4;
         f.seed = 7;
         c.set_faults(f);
     },
     [](vexasim::Camera& c) { c.set_faults({}); }},
    {"stall",
     [](vexasim::Camera& c) {
         c.set_stream_stalled(true);
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         c.set_stream_stalled(false);
     },
     [](vexasim::Camera&) {}},
    {"cap", [](vexasim::Camera& c) { c.set_throughput_cap(200e6); },
     [](vexasim::Camera& c) { c.set_throughput_cap(0); }},
};
constexpr int FRAMES_AFTER_FAULT = SLOT_COUNT + 4;

// A frame size: a region, or an entry the test adds to the camera's resolution list (odd line
// counts, which regions cannot have); the full sensor as the camera starts.
struct Size {
    const char* name;
    int lines;
    enum { full, region, listed } how;
};

class StreamFaults : public Streaming, public ::testing::WithParamInterface<Size> {};

TEST_P(StreamFaults, EveryDeliveredFrameIsWholeAndNoBrokenFrameIsDelivered) {
    const Size& size = GetParam();
    vexasim::Camera& camera = plug_camera(std::string(MODEL) + ",fps=0");
    if (size.how == Size::listed) camera.add_resolution({WIDTH, size.lines, BYTES});
    ASSERT_NO_FATAL_FAILURE(start(camera));
    if (size.how == Size::region) {
        ASSERT_EQ(CameraSetROI(0, 0, 0, WIDTH, size.lines), 0) << error_code();
    } else if (size.how == Size::listed) {
        int w = 0, h = 0;
        const int number = int(camera.resolutions().size()) - 1;
        ASSERT_EQ(CameraSetResolution(0, number, &w, &h), 0) << error_code();
        ASSERT_EQ(h, size.lines);
    }
    ASSERT_EQ(raw_size(0), WIDTH * size.lines * BYTES);

    int64_t last = -1;
    for (const Fault& fault : FAULTS) {
        SCOPED_TRACE(fault.name);
        fault.inject(camera);
        expect_whole_frames(camera, FRAMES_AFTER_FAULT, last);
        fault.clear(camera);
        if (HasFatalFailure()) return;
    }
}

constexpr int L = LINES_PER_TRANSFER;
INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamFaults,
    ::testing::Values(Size{"full_sensor", HEIGHT, Size::full},
                      Size{"one_transfer_less_a_line", L - 1, Size::listed},
                      Size{"one_transfer", L, Size::region},
                      Size{"one_transfer_and_a_line", L + 1, Size::listed},
                      Size{"two_transfers_less_a_line", 2 * L - 1, Size::listed},
                      Size{"two_transfers", 2 * L, Size::region},
                      Size{"two_transfers_and_a_line", 2 * L + 1, Size::listed},
                      Size{"three_transfers_less_a_line", 3 * L - 1, Size::listed},
                      Size{"three_transfers", 3 * L, Size::region}),
    [](const ::testing::TestParamInfo<Size>& info) { return std::string(info.param.name); });

// A change of size while a frame is on its way (region of two transfers to the full sensor of
// three, and back): the frames of the new size are whole from the first delivered on.
TEST_F(Streaming, SizeChangeInTheMiddleOfAFrame) {
    vexasim::Camera& camera = plug_camera(std::string(MODEL) + ",fps=0");
    ASSERT_NO_FATAL_FAILURE(start(camera));
    int64_t last = -1;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(CameraSetROI(0, 0, 0, WIDTH, 2 * L), 0) << error_code();
        expect_whole_frames(camera, 3, last);
        // The query frees a slot; the reader is receiving the next frame when the size changes.
        expect_whole_frames(camera, 1, last);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        int w = 0, h = 0;
        ASSERT_EQ(CameraSetResolution(0, 0, &w, &h), 0) << error_code();
        ASSERT_EQ(h, HEIGHT);
        expect_whole_frames(camera, 4, last);
    }
}

}  // namespace
