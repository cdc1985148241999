// The record beside each delivered frame: its number in the reader's stream, the frames the reader
// gave up before it by cause, transfer time stamps, and the exposure and gain it began with. The
// emulated camera writes each frame's number into its first pixels and keeps the numbers of the
// frames it sent broken; unpaced (fps=0), it skips only the frames a fault drops. So the numbers
// on the frames tell the test exactly what the camera did.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "streaming.h"
#include "vexacap_frame.h"

namespace {

struct Frame {
    uint32_t number;  // the camera's
    VexaCapFrameInfo info;
};

Frame query_info(int index) {
    int size = raw_size(index);
    std::vector<uint8_t> pixels(size_t(std::max(size, 0)));
    Frame f{};
    EXPECT_EQ(CameraQueryImageInfo(index, pixels.data(), &size, VEXACAP_FORMAT_RAW, &f.info), 0)
        << "code " << error_code();
    f.number = stamp(pixels);
    return f;
}

int64_t now_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// 1280 x 1024, one transfer a frame.
constexpr const char* CAMERA = "VXU2-130C,fps=0";

class FrameInfo : public Streaming {
  protected:
    vexasim::Camera& open() {
        vexasim::Camera& camera = plug_camera(CAMERA);
        EXPECT_EQ(CameraInit(0), 0) << error_code();
        EXPECT_EQ(CameraSetTimeout(0, 10000), 0);
        return camera;
    }
};

TEST_F(FrameInfo, WithoutFaultsFramesFollowOneAnotherAndCarryTheirTimes) {
    open();
    Frame previous = query_info(0);
    for (int i = 0; i < 3 * SLOT_COUNT; ++i) {
        SCOPED_TRACE(i);
        const int64_t mono = now_ns(CLOCK_MONOTONIC), wall = now_ns(CLOCK_REALTIME);
        const Frame f = query_info(0);
        EXPECT_EQ(f.number, previous.number + 1);
        EXPECT_EQ(f.info.sequence, previous.info.sequence + 1);
        EXPECT_EQ(f.info.lost_broken, 0u);
        EXPECT_EQ(f.info.lost_restart, 0u);
        EXPECT_LE(f.info.first_transfer_mono_ns, f.info.last_transfer_mono_ns);
        EXPECT_LE(f.info.first_transfer_wall_ns, f.info.last_transfer_wall_ns);
        EXPECT_GE(f.info.first_transfer_mono_ns, previous.info.last_transfer_mono_ns);
        // Received before the query returned; the wall clock within a minute of the host's.
        EXPECT_LE(f.info.last_transfer_mono_ns, now_ns(CLOCK_MONOTONIC));
        EXPECT_GT(f.info.last_transfer_mono_ns, mono - 60 * int64_t(1000000000));
        EXPECT_LT(std::abs(f.info.last_transfer_wall_ns - wall), 60 * int64_t(1000000000));
        previous = f;
    }
}

TEST_F(FrameInfo, AFullRingIsCountedAsAWaitOnTheFrameAfterIt) {
    open();
    CameraContext& ctx = *contexts[0].load();
    ASSERT_TRUE(wait_for_full_slots(ctx, SLOT_COUNT));
    // Time for the reader to come round to the full slot (a few instructions) and wait there:
    // the frame after the five in the ring carries that wait. A wait ends with that slot
    // filled, so no frame carries two.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<Frame> frames;
    for (int i = 0; i < 2 * SLOT_COUNT; ++i) frames.push_back(query_info(0));
    EXPECT_EQ(frames[SLOT_COUNT].info.ring_full_waits, 1u);
    for (int i = 0; i < 2 * SLOT_COUNT; ++i) EXPECT_LE(frames[i].info.ring_full_waits, 1u) << i;
}

// Exposure and gain set while the camera streams: the frames the reader began before keep the old
// values, every later one has the new; at most the five in the ring and the one being filled are
// old. (A frame may begin between the two setters.)
TEST_F(FrameInfo, ExposureAndGainAreThoseSetWhenTheFrameBegan) {
    open();
    ASSERT_EQ(CameraSetExposure(0, 40), 0) << error_code();
    ASSERT_EQ(CameraSetGain(0, 20), 0) << error_code();
    for (int i = 0; i < SLOT_COUNT + 2; ++i) query_info(0);
    const Frame before = query_info(0);
    EXPECT_EQ(before.info.exposure, 40);
    EXPECT_EQ(before.info.gain, 20);

    ASSERT_EQ(CameraSetExposure(0, 60), 0) << error_code();
    ASSERT_EQ(CameraSetGain(0, 30), 0) << error_code();
    // Each value goes from old to new once, and within the frames that had begun.
    struct Value {
        const char* name;
        int32_t VexaCapFrameInfo::*field;
        int32_t old_value, new_value;
        int first_new = -1;
    } values[] = {{"exposure", &VexaCapFrameInfo::exposure, 40, 60},
                  {"gain", &VexaCapFrameInfo::gain, 20, 30}};
    for (int i = 0; i < 2 * SLOT_COUNT + 2; ++i) {
        const Frame f = query_info(0);
        for (Value& v : values) {
            SCOPED_TRACE(std::string(v.name) + " of frame " + std::to_string(i));
            const int32_t x = f.info.*v.field;
            if (x == v.new_value && v.first_new < 0) v.first_new = i;
            EXPECT_EQ(x, v.first_new < 0 ? v.old_value : v.new_value);
        }
    }
    for (const Value& v : values) {
        EXPECT_GE(v.first_new, 0) << v.name;
        EXPECT_LE(v.first_new, SLOT_COUNT + 1) << v.name;
    }
}

// The window of frames a fault falls into: `inject` starts it, `clear` ends it, then enough frames
// follow that every faulted one has passed the ring.
// `broken` and `dropped`: the frames the fault injects, -1 when the seed decides.
struct Fault {
    const char* name;
    std::function<void(vexasim::Camera&)> inject, clear;
    int broken, dropped;
};
const Fault FAULTS[] = {
    {"cut", [](vexasim::Camera& c) { c.cut_frames(3); }, [](vexasim::Camera&) {}, 3, 0},
    {"lengthened", [](vexasim::Camera& c) { c.lengthen_frames(3); }, [](vexasim::Camera&) {}, 3, 0},
    {"dropped", [](vexasim::Camera& c) { c.drop_frames(3); }, [](vexasim::Camera&) {}, 0, 3},
    {"glitch_every_tenth_frame",
     [](vexasim::Camera& c) {
         vexasim::FaultOptions f;
         f.frame_fault_rate = 0.1;  // cut, over-long or dropped at random
         f.seed = 11;
         c.set_faults(f);
     },
     [](vexasim::Camera& c) { c.set_faults({}); }, -1, -1},
};
constexpr int FRAMES_IN_FAULT = 60;
constexpr int FRAMES_AFTER_FAULT = 2 * SLOT_COUNT + 2;

class FrameLosses : public FrameInfo, public ::testing::WithParamInterface<Fault> {};

// Broken frames (cut or over-long) are counted one by one; a dropped frame never reaches the host
// and leaves no trace but the gap in the camera's own numbers.
TEST_P(FrameLosses, CountsByCauseAreWhatTheCameraDid) {
    const Fault& fault = GetParam();
    vexasim::Camera& camera = open();
    const Frame start = query_info(0);
    const uint64_t skipped_before = camera.frames_skipped();

    std::vector<Frame> frames{start};
    fault.inject(camera);
    for (int i = 0; i < FRAMES_IN_FAULT; ++i) frames.push_back(query_info(0));
    fault.clear(camera);
    for (int i = 0; i < FRAMES_AFTER_FAULT; ++i) frames.push_back(query_info(0));
    const uint32_t last = frames.back().number;

    uint64_t broken = 0, restart = 0, gaps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const VexaCapFrameInfo& info = frames[i].info;
        SCOPED_TRACE("frame " + std::to_string(frames[i].number));
        EXPECT_EQ(info.sequence - frames[i - 1].info.sequence,
                  1u + info.lost_broken + info.lost_restart);
        broken += info.lost_broken;
        restart += info.lost_restart;
        gaps += frames[i].number - frames[i - 1].number - 1;
    }
    const std::vector<uint64_t> sent_broken = camera.broken_frames();
    const uint64_t broken_in_window =
        uint64_t(std::count_if(sent_broken.begin(), sent_broken.end(),
                               [&](uint64_t n) { return n > start.number && n < last; }));
    const uint64_t dropped = camera.frames_skipped() - skipped_before;

    EXPECT_EQ(broken, broken_in_window);
    EXPECT_EQ(restart, 0u);
    EXPECT_EQ(gaps, broken_in_window + dropped);
    if (fault.broken >= 0) {
        EXPECT_EQ(broken, uint64_t(fault.broken));
    }
    if (fault.dropped >= 0) {
        EXPECT_EQ(dropped, uint64_t(fault.dropped));
    }
    // The seed cuts, lengthens and drops some of the frames; all three are seen.
    if (fault.broken < 0) {
        EXPECT_GT(broken, 1u);
    }
    if (fault.dropped < 0) {
        EXPECT_GT(dropped, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FrameLosses, ::testing::ValuesIn(FAULTS),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

// The reader's rule: every frame it gives up counts once, when that frame has ended, by its
// cause. A frame of three pieces; each step is one transfer.
TEST(ReaderLosses, EachFrameGivenUpCountsOnceByItsCause) {
    const size_t P = PIECE_LENGTH, frame = 2 * P + 4096;
    const auto D = TransferEnd::done, T = TransferEnd::timed_out, E = TransferEnd::failed;
    struct Step {
        TransferEnd end;
        size_t received;  // of a request of next_length
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        uint64_t broken, restart, completed;
    } cases[] = {
        {"whole", {{D, P}, {D, P}, {D, 4096}}, 0, 0, 1},
        {"cut_short", {{D, P}, {D, 100}, {D, P}, {D, P}, {D, 4096}}, 1, 0, 1},
        {"over_long", {{D, P}, {D, P}, {D, 4608}, {D, P}, {D, P}, {D, 4096}}, 1, 0, 1},
        {"over_long_by_a_request", {{D, P}, {D, P}, {D, 5120}, {D, 512}}, 1, 0, 0},
        {"cut_by_a_time_out", {{D, P}, {T, 512}, {D, 100}, {D, P}, {D, P}, {D, 4096}}, 1, 0, 1},
        {"time_out_between_pieces", {{D, P}, {T, 0}, {D, P}, {D, 4096}}, 0, 0, 1},
        {"failed_in_a_frame", {{D, P}, {E, 0}, {D, P}, {D, 100}}, 0, 1, 0},
        {"failed_while_dropping", {{D, P}, {D, P}, {D, 5120}, {E, 0}, {D, 100}}, 0, 1, 0},
        {"failed_between_frames", {{E, 0}, {D, P}, {D, P}, {D, 4096}}, 0, 0, 1},
        {"two_broken", {{D, 100}, {D, 200}, {D, P}, {D, P}, {D, 4096}}, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPlace place{frame};
        LossTally tally;
        uint64_t completed = 0;
        for (const Step& step : c.steps) {
            const size_t length = next_length(place, frame);
            ASSERT_LE(step.received, length);
            completed += place_after_transfer(place, tally, length, step.end, step.received);
        }
        EXPECT_EQ(tally.lost.broken, c.broken);
        EXPECT_EQ(tally.lost.restart, c.restart);
        EXPECT_EQ(completed, c.completed);
    }
}

TEST_F(FrameInfo, NullRecordFailsWithCode2AndTakesNoFrame) {
    open();
    CameraContext& ctx = *contexts[0].load();
    ASSERT_TRUE(wait_for_full_slots(ctx, SLOT_COUNT));
    int size = raw_size(0);
    std::vector<uint8_t> pixels(size_t(std::max(size, 0)));
    EXPECT_EQ(CameraQueryImageInfo(0, pixels.data(), &size, VEXACAP_FORMAT_RAW, nullptr), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_EQ(full_slots(ctx), SLOT_COUNT);
    // Arguments the query refuses leave the record as it was.
    VexaCapFrameInfo info{};
    info.sequence = 12345;
    int wrong = size - 1;
    EXPECT_EQ(CameraQueryImageInfo(0, pixels.data(), &wrong, VEXACAP_FORMAT_RAW, &info), 1);
    EXPECT_EQ(info.sequence, 12345u);
}

}  // namespace
