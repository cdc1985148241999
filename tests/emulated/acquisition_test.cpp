// Frame acquisition against emulated cameras: ring order, the wait rule, the size check, clear
// and abort, frames of several transfers and of two bytes a pixel, broken transfers, sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/setup/bringup.h"
#include "emulated.h"
#include "scene.h"
#include "streaming.h"

namespace {

using Acquisition = Streaming;
using Clock = std::chrono::steady_clock;

}  // namespace

TEST_F(Acquisition, OldestFrameFirstAndTheReaderNeverOverwrites) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    // The camera would send at once; the reader stops at five untaken frames.
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::vector<uint8_t> frame;
    int slot = -1;
    ASSERT_TRUE(query_raw(0, frame, &slot)) << error_code();
    const uint32_t first = stamp(frame);
    EXPECT_EQ(slot, 0);
    for (int i = 1; i < 12; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(query_raw(0, frame, &slot)) << error_code();
        EXPECT_EQ(slot, i % 5);
        EXPECT_EQ(stamp(frame), first + uint32_t(i));  // no frame dropped, none overwritten
    }
}

TEST_F(Acquisition, SizeMismatchFailsWithTwoAndConsumesNoFrame) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_TRUE(wait_for_full_slots(*contexts[0].load(), 5));
    const int size = raw_size(0);
    std::vector<uint8_t> buffer(size_t(size) + 1);
    for (int wrong : {size - 1, size + 1, 0, -1}) {
        SCOPED_TRACE(wrong);
        int given = wrong;
        EXPECT_EQ(CameraQueryImage(0, buffer.data(), &given, VEXACAP_FORMAT_RAW), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_EQ(given, wrong);
    }
    int given = size;
    EXPECT_EQ(CameraQueryImage(0, buffer.data(), nullptr, VEXACAP_FORMAT_RAW), 1);
    EXPECT_EQ(CameraQueryImage(0, nullptr, &given, VEXACAP_FORMAT_RAW), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_EQ(full_slots(*contexts[0].load()), 5);

    int slot = -1;
    EXPECT_EQ(CameraQueryImage2(0, buffer.data(), &given, &slot, VEXACAP_FORMAT_RAW), 0);
    EXPECT_EQ(slot, 0);  // the first frame was still there
}

TEST_F(Acquisition, WaitLastsTheLargerOfTimeOutAndExposureTime) {
    // A second-line camera opened without the start request sends nothing.
    plug_camera("VXU3-040C");
    ASSERT_TRUE(init_camera(0)) << error_code();
    ExposureSettings& exposure = contexts[0].load()->exposure;
    const struct {
        int timeout, exposure;
        double unit, waits;  // seconds
    } cases[] = {
        {100, 5, 1.0, 0.5},  // clamped to 500 ms; the starting exposure is far shorter
        {1500, 5, 1.0, 1.5},
        {500, 4000, 0.5, 2.0},  // a 2 s exposure lengthens the wait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waits);
        ASSERT_EQ(CameraSetTimeout(0, c.timeout), 0);
        exposure.exposure.store(c.exposure);
        exposure.exposure_unit.store(c.unit);
        std::vector<uint8_t> frame;
        const auto start = Clock::now();
        EXPECT_FALSE(query_raw(0, frame));
        const double waited = seconds_since(start);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);
        EXPECT_GE(waited, c.waits);
        EXPECT_LT(waited, c.waits + 5.0);
    }
}

TEST(WaitRule, LargerOfTimeOutAndExposureTime) {
    const struct {
        int timeout;
        double exposure_ms;
        int64_t ms;
    } cases[] = {
        {500, 5.0, 500},  {500, 499.9, 500},        {500, 2000.7, 2000},     {50000, 2000.0, 50000},
        {500, -3.0, 500}, {500, std::nan(""), 500}, {500, 1e15, 1000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure_ms);
        EXPECT_EQ(query_wait_ms(c.timeout, c.exposure_ms), c.ms);
    }
}

TEST_F(Acquisition, TimeOutIsClampedAndReadBack) {
    plug_camera("VXU2-130C");
    ASSERT_EQ(CameraInit(0), 0);
    int ms = 0;
    EXPECT_EQ(CameraGetTimeout(0, &ms), 0);
    EXPECT_EQ(ms, 500);
    const struct {
        int set, stored;
    } cases[] = {{100, 500}, {-5, 500}, {500, 500}, {1234, 1234}, {50000, 50000}, {60000, 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(CameraSetTimeout(0, c.set), 0);
        EXPECT_EQ(CameraGetTimeout(0, &ms), 0);
        EXPECT_EQ(ms, c.stored);
    }
    for (int index : {1, 256}) {
        EXPECT_EQ(CameraSetTimeout(index, 600), 1);
        EXPECT_EQ(CameraGetTimeout(index, &ms), 1);
    }
}

TEST_F(Acquisition, ClearDiscardsTheBacklog) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(query_raw(0, frame));
    const uint32_t taken = stamp(frame);
    ASSERT_TRUE(wait_for_full_slots(*contexts[0].load(), 5));  // taken + 1 ... taken + 5
    EXPECT_EQ(CameraClearHostBuffer(0), 0);
    ASSERT_TRUE(query_raw(0, frame));
    EXPECT_GT(stamp(frame), taken + 5);
}

TEST_F(Acquisition, FramesOfAnEarlierSizeAreNotHandedOut) {
    vexasim::Camera& camera = plug_camera("VXU3-500C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(query_raw(0, frame));
    const uint32_t taken = stamp(frame);
    ASSERT_TRUE(wait_for_full_slots(*contexts[0].load(), 5));  // five full-size frames wait

    int width = 0, height = 0;
    ASSERT_EQ(CameraSetResolution(0, 1, &width, &height), 0) << error_code();
    ASSERT_LT(width, 2592);
    ASSERT_TRUE(query_raw(0, frame)) << error_code();
    EXPECT_EQ(frame.size(), size_t(width) * height);
    EXPECT_GT(stamp(frame), taken + 5);  // not the top of a full-size frame
    EXPECT_EQ(camera.frame_format().width, width);
}

TEST_F(Acquisition, AbortHandsOutBufferedFramesThenEndsEveryWait) {
    vexasim::Camera& camera = plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 50000), 0);
    ASSERT_TRUE(wait_for_full_slots(*contexts[0].load(), 5));
    camera.set_stream_stalled(true);

    ASSERT_TRUE(abort_query(0));
    std::vector<uint8_t> frame;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(query_raw(0, frame)) << i;
    auto start = Clock::now();
    EXPECT_FALSE(query_raw(0, frame));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(start), 5.0);  // not the 50 s time-out
    EXPECT_FALSE(abort_query(256));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
}

TEST_F(Acquisition, AbortEndsAWaitingQuery) {
    vexasim::Camera& camera = plug_camera("VXU2-130C,stall");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 50000), 0);
    std::atomic<int> result{-1};
    std::atomic<bool> started{false};
    std::thread waiter([&] {
        std::vector<uint8_t> frame;
        started = true;
        result = query_raw(0, frame) ? 0 : error_code();
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(result, -1);  // still waiting
    const auto start = Clock::now();
    EXPECT_TRUE(abort_query(0));
    waiter.join();
    EXPECT_EQ(result, VEXACAP_ERROR_TIMEOUT);
    EXPECT_LT(seconds_since(start), 5.0);
    camera.set_stream_stalled(false);
}

// Whole frames in one transfer, in several (20 MP beyond the transfer cap), and 12-bit frames
// of two bytes a pixel; each once with a short and once with an over-long first frame, which
// the reader drops, refilling the slot from its start.
TEST_F(Acquisition, FramesArriveWholeThroughFaultsAndTransferSizes) {
    const struct {
        const char* model;
        int bytes_per_pixel;
    } models[] = {{"VXU2-130C", 1}, {"VXG3-2000C", 1}, {"VXL3-1260M12", 2}};
    for (const auto& m : models) {
        for (const char* fault : {"short=1", "long=1"}) {
            SCOPED_TRACE(std::string(m.model) + " " + fault);
            vexasim::Camera& camera = plug_camera(std::string(m.model) + ",fps=0," + fault);
            // Bring-up and the start request alone: the reader starts with the frame the camera
            // sends after power-up, its full sensor in its own pixel size.
            ASSERT_TRUE(init_camera(0)) << error_code();
            CameraContext& ctx = *contexts[0].load();
            ASSERT_EQ(ctx.bytes_per_pixel.load(), m.bytes_per_pixel);
            ASSERT_GE(ctx.ring.frame_capacity,
                      size_t(ctx.width.load()) * ctx.height.load() * m.bytes_per_pixel);
            ASSERT_TRUE(start_video(0));  // the second line streams from here
            // Dropping the broken frame costs a frame time: 24 MiB on a loaded machine may
            // take longer than the starting half second.
            ASSERT_EQ(CameraSetTimeout(0, 10000), 0);

            std::vector<uint8_t> frame;
            ASSERT_TRUE(query_raw(0, frame)) << error_code();
            ASSERT_EQ(frame.size(),
                      size_t(ctx.width.load()) * ctx.height.load() * m.bytes_per_pixel);
            const uint32_t number = stamp(frame, m.bytes_per_pixel);
            // Frame 0 was the broken one and is dropped. The camera sends on demand (fps=0), so
            // the next frame follows at once; on a loaded machine a transfer that times out in
            // the middle of a frame costs that frame too, so later numbers may skip, but every
            // delivered frame is whole.
            EXPECT_GE(number, 1u) << "the broken frame was delivered";
            EXPECT_TRUE(frame == emulated::rendered_frame(camera, number)) << "frame " << number;
            ASSERT_TRUE(query_raw(0, frame)) << error_code();
            const uint32_t next = stamp(frame, m.bytes_per_pixel);
            EXPECT_GT(next, number);
            EXPECT_TRUE(frame == emulated::rendered_frame(camera, next)) << "frame " << next;
            CameraFree(0);
            TearDown();
        }
    }
}

TEST(RequestLength, PiecesOfOneLengthAndALongerLastPieceNeverPastTheSlot) {
    const size_t piece = PIECE_LENGTH, cap = TRANSFER_CAP, mp20 = size_t(5472) * 3648;
    const size_t mp20_last = mp20 / piece * piece;  // 2 pieces at the 8 MiB cap, 4 at 4 MiB
    const struct {
        size_t frame, offset, capacity, length;
    } cases[] = {
        {1048576, 0, 1048576, 1049600},  // a frame of exactly 1 MiB: one transfer, short end
        {1000, 0, 1000, 1024},
        {1023, 0, 1000 * 1000, 1024},
        {piece - 1, 0, piece, piece},  // the largest frames of one transfer
        {piece, 0, piece, piece + 1024},
        {mp20, 0, mp20, piece},
        {mp20, piece, mp20, piece},
        {mp20, mp20_last - piece, mp20, piece},
        {mp20, mp20_last, mp20, ((mp20 - mp20_last) & ~size_t(1023)) + 1024},
        // Whole numbers of transfer caps: pieces of one length, the last one longer than the rest.
        {cap, 0, cap, piece},
        {cap, piece, cap, cap - piece + 1024},
        {3 * cap, 0, 3 * cap, piece},
        {3 * cap, 2 * piece, 3 * cap, piece},
        {3 * cap, 3 * piece, 3 * cap, 3 * cap - 3 * piece + 1024},
        {3 * piece, 2 * piece, 3 * piece, piece + 1024},
        // A larger frame than the slots were made for never reaches past the slack.
        {mp20, 0, 4096, 4096 + 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.offset));
        const size_t length = request_length(c.frame, c.offset, c.capacity);
        EXPECT_EQ(length, c.length);
        EXPECT_LE(c.offset + length, c.capacity + SLOT_SLACK);
    }
    // Discarding stays inside the slot too, however small.
    for (const size_t capacity :
         {size_t(640 * 480), size_t(1280) * 1024, size_t(4096) * 3072 * 2}) {
        for (const size_t offset :
             {size_t(0), size_t(1024), PIECE_LENGTH + 512, 5 * PIECE_LENGTH}) {
            const StreamPlace dropping{capacity, offset, true};
            const size_t length = next_length(dropping, capacity);
            EXPECT_EQ(slot_position(dropping), 0u);
            EXPECT_LE(length, capacity + SLOT_SLACK);
            // To the next piece boundary, or past every frame the slot holds.
            EXPECT_TRUE((offset + length) % PIECE_LENGTH == 0 || length > capacity) << offset;
        }
    }
}

// A camera frame is w x h x k bytes; it ends with a short transfer as long as it is no whole
// number of pieces, which holds while no side of any sensor is a multiple of the prime q.
TEST(RequestLength, NoSensorSideIsAMultipleOfThePieceUnits) {
    static_assert(PIECE_LENGTH % 1024 == 0 && PIECE_LENGTH + 1024 <= TRANSFER_CAP);
    for (size_t d = 2; d * d <= PIECE_UNITS; ++d) EXPECT_NE(PIECE_UNITS % d, 0u) << d;
    for (size_t n = PIECE_UNITS + 1; (n + 1) * 1024 <= TRANSFER_CAP; ++n) {
        bool prime = true;
        for (size_t d = 2; prime && d * d <= n; ++d) prime = n % d != 0;
        EXPECT_FALSE(prime) << n << " is a larger prime within the cap";
    }
    for (int m = 0; m < MODEL_COUNT; ++m) {
        for (const int side : SENSOR_ARRAY[m]) {
            SCOPED_TRACE(std::string(MODEL[m]) + " " + std::to_string(side));
            EXPECT_LT(size_t(side), 2 * PIECE_UNITS);
            EXPECT_NE(size_t(side), PIECE_UNITS);
        }
    }
}

namespace {

// The reader's rule against a camera that ends each transfer at the end of its frame, as the
// emulated and real cameras do: a transfer gets the rest of the frame or its own length,
// whichever is less. Frames may be cut short, over-long, of other sizes, or stall (a transfer
// that times out or fails after moving some bytes); the reader's own size may change between
// transfers. Every frame the reader completes must be one whole camera frame of its size.
struct CameraFrame {
    size_t bytes;
    bool whole = true;    // false: cut short or over-long, never a frame to deliver
    size_t stall_at = 0;  // > 0: the transfer that reaches this position stops there
    TransferEnd stall = TransferEnd::timed_out;
};
struct SizeChange {
    size_t transfer, frame;
};

// The rule as the reader applies it.
struct ReaderRuleNow {
    StreamPlace place;
    void set_frame(size_t frame) { set_place_frame(place, frame); }
    size_t frame() const { return place.frame; }
    bool at_frame_start() const { return !place.dropping && place.offset == 0; }
    size_t length(size_t capacity) const { return next_length(place, capacity); }
    bool after(size_t length, TransferEnd end, size_t received) {
        return place_after_transfer(place, length, end, received);
    }
};

// The rule the reader had before: full pieces of the cap, 1024 bytes shorter where a piece would
// end at the frame's end or middle; the bytes of a timed-out transfer not counted; a new size
// restarts the frame at offset 0.
struct ReaderRuleBefore {
    size_t frame_ = 0, offset = 0;
    void set_frame(size_t frame) {
        if (frame != frame_) offset = 0;
        frame_ = frame;
    }
    size_t frame() const { return frame_; }
    bool at_frame_start() const { return offset == 0; }
    size_t length(size_t capacity) const {
        const size_t rest = frame_ > offset ? frame_ - offset : 0;
        size_t length = std::min((rest & ~size_t(1023)) + 1024, TRANSFER_CAP);
        if (rest >= TRANSFER_CAP) {
            const size_t end = offset + TRANSFER_CAP;
            length = end == frame_ || end == frame_ / 2 ? TRANSFER_CAP - 1024 : TRANSFER_CAP;
        }
        const size_t room = offset <= capacity ? ((capacity - offset) & ~size_t(1023)) + 1024 : 0;
        return std::min(length, room);
    }
    bool after(size_t length, TransferEnd end, size_t received) {
        if (end != TransferEnd::done) return false;
        if (offset + received == frame_) return offset = 0, true;
        if (received == length && offset + received < frame_) return offset += received, false;
        offset = 0;
        return false;
    }
};

struct StreamResult {
    std::vector<size_t> delivered;  // camera frames delivered whole, by index
    size_t wrong = 0;               // deliveries that were not one whole camera frame
    std::string first_wrong;
    size_t last_change_frame = 0;  // the camera frame in which the reader's size last changed
};

template <class Rule>
StreamResult run_stream(size_t reader_frame, std::vector<CameraFrame> frames, size_t capacity,
                        std::vector<SizeChange> changes = {}, size_t start_position = 0) {
    Rule rule;
    StreamResult result;
    size_t current = 0, position = start_position;
    size_t begun_frame = 0, begun_position = 0, moved = 0;  // since the reader's frame began
    size_t next_change = 0;
    for (size_t transfers = 0; current < frames.size(); ++transfers) {
        if (transfers > 1000000) {
            ADD_FAILURE() << "endless";
            break;
        }
        while (next_change < changes.size() && changes[next_change].transfer <= transfers) {
            reader_frame = changes[next_change++].frame;
            result.last_change_frame = current;
        }
        rule.set_frame(reader_frame);
        if (rule.at_frame_start()) begun_frame = current, begun_position = position, moved = 0;
        const size_t length = rule.length(capacity);
        EXPECT_LE(length, TRANSFER_CAP);
        EXPECT_LE(length, capacity + SLOT_SLACK);

        // The camera's side of the transfer.
        CameraFrame& f = frames[current];
        size_t n = std::min(length, f.bytes - position);
        TransferEnd end = TransferEnd::done;
        if (f.stall_at > position && f.stall_at < position + n) {
            n = f.stall_at - position;
            end = f.stall;
            f.stall_at = 0;
        }
        position += n;
        moved += n;
        const size_t ending = current;
        if (position == f.bytes) ++current, position = 0;

        if (rule.after(length, end, n)) {
            const CameraFrame& e = frames[ending];
            const bool one_whole = begun_frame == ending && begun_position == 0 && e.whole &&
                                   e.bytes == rule.frame() && moved == e.bytes && position == 0 &&
                                   current == ending + 1;
            if (one_whole) {
                result.delivered.push_back(ending);
            } else if (result.wrong++ == 0) {
                result.first_wrong = "delivered " + std::to_string(rule.frame()) +
                                     " bytes from frame " + std::to_string(begun_frame) + " at " +
                                     std::to_string(begun_position) + " to frame " +
                                     std::to_string(ending);
            }
        }
    }
    return result;
}

constexpr size_t MiB = 1024 * 1024;

}  // namespace

// The existing stream model: whatever the reader's starting place and whatever frames are cut
// short, over-long or of another size, every frame it completes is one whole camera frame of its
// size, and it is back at frame starts within one frame.
TEST(ReaderRule, EveryCompletedFrameIsWholeAndFrameStartsAreFoundWithinOneFrame) {
    const size_t cap = TRANSFER_CAP, line = 8192;
    std::vector<size_t> sizes = {640 * 480, 1048576, cap - 1024, size_t(5472) * 3648};
    for (size_t k = 1; k <= 3; ++k)
        for (long d : {-long(line), -1024L, 0L, 1024L, long(line)}) sizes.push_back(k * cap + d);
    using F = CameraFrame;
    for (const size_t size : sizes) {
        const F whole{size}, cut{size / 2, false}, over_long{size + 512, false};
        const struct {
            const char* name;
            std::vector<F> frames;
            size_t disturbed;  // index of the last frame that may be lost
        } streams[] = {
            {"clean", {whole, whole, whole}, 0},
            {"cut", {whole, cut, whole, whole, whole}, 2},
            {"two cut", {whole, cut, cut, whole, whole, whole}, 3},
            {"over-long", {whole, over_long, whole, whole}, 1},
            {"cut, over-long", {whole, cut, over_long, whole, whole, whole}, 3},
            {"another size", {F{size / 3 + 4096}, F{size * 2 / 3}, whole, whole, whole}, 2},
        };
        // The reader may start anywhere in the first frame (bring-up, a size change), also a
        // whole number of pieces into it (a frame given up at a restart the camera did not make).
        for (const size_t start : {size_t(0), size_t(1024), size / 2, std::min(cap, size - 1024),
                                   size - 1024, size - 1, PIECE_LENGTH, 2 * PIECE_LENGTH}) {
            for (const auto& s : streams) {
                SCOPED_TRACE(std::to_string(size) + " " + s.name + " from " +
                             std::to_string(start));
                if (start >= s.frames[0].bytes) continue;
                const size_t capacity = size_t(4608) * 3456 * 2;
                const StreamResult r =
                    run_stream<ReaderRuleNow>(size, s.frames, capacity, {}, start);
                EXPECT_EQ(r.wrong, 0u) << r.first_wrong;
                // Every whole frame after the disturbed ones (and the first, entered at `start`)
                // arrives.
                const size_t last_lost = std::max<size_t>(s.disturbed, start ? 1 : 0);
                std::vector<size_t> expected, tail;
                for (size_t i = last_lost + 1; i < s.frames.size(); ++i)
                    if (s.frames[i].bytes == size) expected.push_back(i);
                for (size_t i : r.delivered)
                    if (i > last_lost) tail.push_back(i);
                EXPECT_EQ(tail, expected);
            }
        }
    }
}

// Frames of other sizes than the reader expects, among them whole multiples of the transfer cap,
// which fill a request exactly: the soak's case is a reader that switched to 4096 x 3072 x 2
// (24 MiB) while the camera still sends 2048 x 2048 x 2 regions (8 MiB). The rule before glued
// three of those to one frame; now each shows its end with a short transfer and is dropped.
TEST(ReaderRule, FramesOfOtherSizesAreNeverGluedIntoOne) {
    const size_t full = size_t(4096) * 3072 * 2, capacity = full;
    const size_t others[] = {8 * MiB,
                             16 * MiB,
                             4 * MiB,
                             TRANSFER_CAP,
                             2 * TRANSFER_CAP,
                             size_t(2048) * 1536 * 2,
                             size_t(1280) * 1024,
                             size_t(640) * 480};
    using F = CameraFrame;
    size_t glued_before = 0;
    for (const size_t expected : {full, 16 * MiB, 8 * MiB, TRANSFER_CAP, 3 * TRANSFER_CAP}) {
        for (const size_t other : others) {
            if (other == expected) continue;
            SCOPED_TRACE(std::to_string(expected) + " expected, camera sends " +
                         std::to_string(other));
            std::vector<F> frames(7, F{other});
            for (int i = 0; i < 3; ++i) frames.push_back(F{expected});
            const StreamResult now = run_stream<ReaderRuleNow>(expected, frames, capacity);
            EXPECT_EQ(now.wrong, 0u) << now.first_wrong;
            // The camera's first frame of the expected size follows a short transfer: all three.
            EXPECT_EQ(now.delivered, (std::vector<size_t>{7, 8, 9}));
            glued_before += run_stream<ReaderRuleBefore>(expected, frames, capacity).wrong;
        }
    }
    if (TRANSFER_CAP == 8 * MiB) {  // the x86-64 flavour's cap
        // The soak's case itself fails the rule before.
        const StreamResult before =
            run_stream<ReaderRuleBefore>(full, std::vector<F>(6, F{8 * MiB}), capacity);
        EXPECT_GT(before.wrong, 0u) << before.first_wrong;
        RecordProperty("soak_case_before", before.first_wrong);
    }
    RecordProperty("glued_by_the_rule_before", int(glued_before));
    EXPECT_GT(glued_before, 0u) << "the cases do not tell the rules apart";
}

// The ways the reader loses its place: a transfer that times out or fails after moving bytes, a
// size change in the middle of a frame, a camera frame longer than the request. The reader then
// discards until a transfer ends short, at the cost of the rest of one camera frame (and, when
// that rest is a whole number of pieces, one more); nothing glued is delivered.
TEST(ReaderRule, ALostPlaceIsFoundAgainWithinTwoFrames) {
    const size_t full = size_t(4096) * 3072 * 2, region = 8 * MiB, capacity = full;
    using F = CameraFrame;
    const F w{full};
    const struct {
        const char* name;
        size_t reader;
        std::vector<F> frames;
        std::vector<SizeChange> changes;
        size_t first_sure;  // from this frame on every whole frame of the reader's size arrives
    } cases[] = {
        {"time-out after bytes, first piece", full, {F{full, true, 4096}, w, w, w}, {}, 1},
        {"time-out after bytes, last piece", full, {F{full, true, full - 4096}, w, w, w}, {}, 1},
        {"time-out after a whole piece", full, {F{full, true, PIECE_LENGTH}, w, w, w}, {}, 1},
        {"error after bytes", full, {F{full, true, 3 * MiB, TransferEnd::failed}, w, w, w}, {}, 1},
        {"time-out in a smaller frame",
         region,
         {F{region, true, 1024}, F{region}, F{region}},
         {},
         1},
        {"size change in a frame", region, {F{region}, F{full}, w, w, w}, {{1, full}}, 3},
        {"size change after a piece", full, {w, F{region}, F{region}, F{region}}, {{1, region}}, 2},
        {"over-long by one piece",
         region,
         {F{region + PIECE_LENGTH, false}, F{region}, F{region}, F{region}},
         {},
         3},
        {"over-long to a whole number of pieces",
         full,
         {F{3 * PIECE_LENGTH, false}, w, w, w},
         {},
         2},
        {"longer camera frames", region, {w, w, F{region}, F{region}}, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamResult r = run_stream<ReaderRuleNow>(c.reader, c.frames, capacity, c.changes);
        EXPECT_EQ(r.wrong, 0u) << r.first_wrong;
        for (size_t i = c.first_sure; i < c.frames.size(); ++i)
            EXPECT_NE(std::find(r.delivered.begin(), r.delivered.end(), i), r.delivered.end())
                << "frame " << i << " lost";
    }
}

// Random streams (fixed seed): frames of many sizes, cut, over-long and stalled ones, size changes
// of the reader in between; then four whole frames of the reader's last size, of which at least
// the last two arrive. The rule before glues frames in some of the same streams.
TEST(ReaderRule, RandomStreamsDeliverOnlyWholeFrames) {
    const size_t capacity = size_t(5472) * 3648 * 2;
    const size_t sizes[] = {size_t(4096) * 3072 * 2,
                            16 * MiB,
                            8 * MiB,
                            4 * MiB,
                            size_t(5472) * 3648,
                            size_t(5472) * 3648 * 2,
                            size_t(2048) * 1536,
                            size_t(1280) * 1024,
                            size_t(640) * 480,
                            size_t(4608) * 3456 * 2,
                            size_t(1920) * 1080 * 2};
    const size_t size_count = sizeof sizes / sizeof sizes[0];
    std::mt19937 random(20261231);
    size_t glued_before = 0;
    for (int stream = 0; stream < 2000; ++stream) {
        const auto pick = [&](size_t n) { return size_t(random() % n); };
        const size_t first_reader = sizes[pick(size_count)];
        size_t reader = first_reader;
        std::vector<CameraFrame> frames;
        std::vector<SizeChange> changes;
        const size_t prefix = 2 + pick(8);
        size_t transfers_so_far = 0;  // a rough clock for the size changes
        for (size_t i = 0; i < prefix; ++i) {
            CameraFrame f{random() % 3 == 0 ? reader : sizes[pick(size_count)]};
            switch (pick(8)) {
                case 0:
                    f.bytes /= 2, f.whole = false;
                    break;  // cut
                case 1:
                    f.bytes += 512, f.whole = false;
                    break;  // over-long
                case 2:
                    f.bytes += 1024 * (1 + pick(8)), f.whole = false;
                    break;
                case 3:
                    f.stall_at = 1 + pick(f.bytes - 1);
                    break;  // times out
                case 4:
                    f.stall_at = 1 + pick(f.bytes - 1), f.stall = TransferEnd::failed;
                    break;
                default:
                    break;
            }
            // A damaged frame that happens to have a size of the table is a frame of that size
            // as far as any length tells: the stream keeps it whole.
            if (std::find(std::begin(sizes), std::end(sizes), f.bytes) != std::end(sizes))
                f.whole = true;
            frames.push_back(f);
            transfers_so_far += 1 + f.bytes / PIECE_LENGTH;
            if (pick(3) == 0) {
                reader = sizes[pick(size_count)];
                changes.push_back({transfers_so_far - pick(2), reader});
            }
        }
        for (int i = 0; i < 4; ++i) frames.push_back(CameraFrame{reader});
        SCOPED_TRACE("stream " + std::to_string(stream));
        const StreamResult now = run_stream<ReaderRuleNow>(first_reader, frames, capacity, changes);
        EXPECT_EQ(now.wrong, 0u) << now.first_wrong;
        glued_before += run_stream<ReaderRuleBefore>(first_reader, frames, capacity, changes).wrong;
        if (now.last_change_frame >= prefix) continue;  // the size changed within the last frames
        for (size_t i = frames.size() - 2; i < frames.size(); ++i)
            EXPECT_NE(std::find(now.delivered.begin(), now.delivered.end(), i), now.delivered.end())
                << "frame " << i << " lost";
    }
    RecordProperty("glued_by_the_rule_before", int(glued_before));
    EXPECT_GT(glued_before, 0u) << "the streams do not tell the rules apart";
}

// A time-out that moved nothing is the normal wait for the next frame: the request is repeated
// where it was. Anything that moved bytes without ending the transfer leaves the frame unusable.
TEST(ReaderRule, OnlyTransfersThatMovedNothingKeepTheFrame) {
    const size_t full = size_t(4096) * 3072 * 2, P = PIECE_LENGTH;
    const auto T = TransferEnd::timed_out, E = TransferEnd::failed;
    const struct {
        StreamPlace before;
        TransferEnd end;
        size_t received;
        StreamPlace after;
    } cases[] = {
        {{full, 0, false}, T, 0, {full, 0, false}},
        {{full, P, false}, T, 0, {full, P, false}},
        {{full, P, false}, T, 4096, {full, P + 4096, true}},  // still on the frame's grid
        {{full, 0, false}, E, 0, {full, 0, false}},
        {{full, P, false}, E, 0, {full, 0, true}},  // the reset may restart the frame
        {{full, 0, false}, E, 512, {full, 0, true}},
        {{full, 3 * P, true}, T, 0, {full, 3 * P, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.offset) + (c.end == T ? " time-out " : " error ") +
                     std::to_string(c.received));
        StreamPlace place = c.before;
        EXPECT_FALSE(place_after_transfer(place, P, c.end, c.received));
        EXPECT_EQ(place.offset, c.after.offset);
        EXPECT_EQ(place.dropping, c.after.dropping);
    }
}

// A frame below a piece is one transfer; a larger one ends with a transfer shorter than asked.
TEST(ReaderRule, FramesBelowAPieceAreOneTransfer) {
    for (size_t size : {size_t(1), size_t(1024), size_t(640 * 480), PIECE_LENGTH - 1024,
                        PIECE_LENGTH - 1, PIECE_LENGTH}) {
        SCOPED_TRACE(size);
        EXPECT_GT(request_length(size, 0, size), size);
        EXPECT_EQ(piece_received(size, 0, request_length(size, 0, size), size), Piece::complete);
    }
}

TEST_F(Acquisition, UnusableImageSizeFailsWithTwelveAndTouchesNothing) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    const struct {
        int width, height, bytes_per_pixel;
    } cases[] = {
        {1280, 1024, 0},       {0, 1024, 1},
        {1280, -2, 1},         {1280, 1024, 16},  // more than the slots hold
        {65535, 65535, 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes_per_pixel);
        ctx.width.store(c.width);
        ctx.height.store(c.height);
        ctx.bytes_per_pixel.store(c.bytes_per_pixel);
        std::vector<uint8_t> buffer(16);
        int size = 16;
        EXPECT_EQ(CameraQueryImage(0, buffer.data(), &size, VEXACAP_FORMAT_RAW), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_IMAGE_SIZE);
        EXPECT_EQ(full_slots(ctx), 5);
    }
    ctx.width.store(1280);
    ctx.height.store(1024);
    ctx.bytes_per_pixel.store(1);
    std::vector<uint8_t> frame;
    int slot = -1;
    EXPECT_TRUE(query_raw(0, frame, &slot));
    EXPECT_EQ(slot, 0);
}

TEST_F(Acquisition, BufferSizesDepthAndRotation) {
    plug_camera("VXU2-130C");
    ASSERT_EQ(CameraInit(0), 0);
    CameraContext& ctx = *contexts[0].load();
    const int pixels = 1280 * 1024;
    const struct {
        int format, bytes_per_pixel, size;
    } cases[] = {
        {VEXACAP_FORMAT_COLOR, 1, pixels * 3},
        {VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES, 1, pixels * 4},
        {VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST, 1, pixels * 3},
        {VEXACAP_FORMAT_GREY, 2, pixels},
        {VEXACAP_FORMAT_RAW, 1, pixels},
        {VEXACAP_FORMAT_RAW, 2, pixels * 2},
        {VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_GREY, 2, pixels * 2},
        {8, 1, pixels * 3},
    };
    for (bool rotated : {false, true}) {
        ctx.flags.store(rotated ? FLAG_ROTATE : 0);
        int width = 0, height = 0;
        EXPECT_EQ(CameraGetImageSize(0, &width, &height), 0);
        EXPECT_EQ(width, rotated ? 1024 : 1280);
        EXPECT_EQ(height, rotated ? 1280 : 1024);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.format);
            ctx.bytes_per_pixel.store(c.bytes_per_pixel);
            int size = -1;
            EXPECT_EQ(CameraGetImageBufferSize(0, &size, c.format), 0);
            EXPECT_EQ(size, c.size);
        }
    }
    ctx.flags.store(0);

    const struct {
        int bytes_per_pixel, bits;
    } depths[] = {{1, 8}, {2, 8}, {3, 24}, {4, 32}, {16, 128}};
    for (const auto& d : depths) {
        ctx.bytes_per_pixel.store(d.bytes_per_pixel);
        int bits = 0;
        EXPECT_EQ(CameraGetImageDepth(0, &bits), 0);
        EXPECT_EQ(bits, d.bits);
    }
    ctx.bytes_per_pixel.store(1);

    const struct {
        int width, height, format, result, size;
    } isp[] = {
        {640, 480, VEXACAP_FORMAT_RAW, 0, 640 * 480},
        {640, 480, VEXACAP_FORMAT_GREY, 0, 640 * 480},
        {640, 480, VEXACAP_FORMAT_COLOR, 0, 640 * 480 * 3},
        {640, 480, VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES, 0, 640 * 480 * 4},
        {640, 480, 8, 1, -7},
        {-640, 480, VEXACAP_FORMAT_GREY, 1, -7},
        {65536, 65536, VEXACAP_FORMAT_COLOR, 1, -7},
    };
    for (const auto& c : isp) {
        SCOPED_TRACE(c.format);
        int size = -7;
        EXPECT_EQ(CameraGetISPImageBufferSize(0, &size, c.width, c.height, c.format), c.result);
        EXPECT_EQ(size, c.size);
        if (c.result) {
            EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        }
    }
    int size = 0;
    EXPECT_EQ(CameraGetImageBufferSize(256, &size, 1), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
    EXPECT_EQ(CameraGetISPImageBufferSize(3, &size, 1, 1, 1), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
}

TEST_F(Acquisition, TwelveBitModelsReportTwelveBits) {
    plug_camera("VXL3-1260M12");
    ASSERT_EQ(CameraInitIO(0), 0);
    int bits = 0;
    EXPECT_EQ(CameraGetImageDepth(0, &bits), 0);
    EXPECT_EQ(bits, 12);
}

// Formats other than raw go through the pipeline; the query takes a frame and succeeds whatever
// the pipeline reports. The 32-bit-word variant keeps a matching word count.
TEST_F(Acquisition, PipelineFormatsTakeAFrameAndSucceed) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    const int pixels = 1280 * 1024;
    std::vector<unsigned int> words(static_cast<size_t>(pixels));
    int size = pixels;
    int slot = -1;
    EXPECT_EQ(CameraQueryImageLV(0, words.data(), &size, VEXACAP_FORMAT_COLOR), 0) << error_code();
    EXPECT_EQ(size, pixels);
    std::vector<uint8_t> rgb(size_t(pixels) * 3);
    size = pixels * 3;
    EXPECT_EQ(CameraQueryImage2(0, rgb.data(), &size, &slot, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(slot, 1);

    size = pixels - 1;
    EXPECT_EQ(CameraQueryImageLV(0, words.data(), &size, VEXACAP_FORMAT_COLOR), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_EQ(size, pixels - 1);
    EXPECT_EQ(CameraQueryImage(256, rgb.data(), &size, VEXACAP_FORMAT_COLOR), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
}

// A format word without one of the raw, grey and colour bits would write nothing: refused before
// a frame is taken, even with the buffer size the size query gives for it.
TEST_F(Acquisition, FormatWordsWithoutAnOutputBitAreRefusedBeforeAFrameIsTaken) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    const int frames = ctx.frame_count.load();
    for (const int format :
         {0, 0x8, INT_MIN,
          VEXACAP_FORMAT_BLUE_FIRST | VEXACAP_FORMAT_FOUR_BYTES | VEXACAP_FORMAT_NO_CORRECTIONS}) {
        SCOPED_TRACE(format);
        int size = -1;
        ASSERT_EQ(CameraGetImageBufferSize(0, &size, format), 0);
        std::vector<uint8_t> buffer(size_t(size), 0xAB);
        const std::vector<uint8_t> untouched = buffer;
        int slot = -1;
        EXPECT_EQ(CameraQueryImage2(0, buffer.data(), &size, &slot, format), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_EQ(slot, -1);
        EXPECT_TRUE(buffer == untouched);
        int words = size / 4;
        EXPECT_EQ(CameraQueryImageLV(0, reinterpret_cast<unsigned int*>(buffer.data()), &words,
                                     format & ~VEXACAP_FORMAT_FOUR_BYTES),
                  1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_EQ(full_slots(ctx), 5);
    }
    EXPECT_EQ(ctx.frame_count.load(), frames);
}

// On a camera of two bytes a pixel the raw buffer holds two bytes a pixel, but a pass copies one
// byte a pixel: a raw word other than exactly 1 is refused before a frame is taken, where it
// would have filled half the buffer and succeeded. The word 1 itself delivers the whole frame.
TEST_F(Acquisition, RawWordsThatWouldFillHalfTheBufferAreRefused) {
    vexasim::Camera& camera = plug_camera("VXL3-1260M12,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 10000), 0);
    CameraContext& ctx = *contexts[0].load();
    ASSERT_EQ(ctx.bytes_per_pixel.load(), 2);
    ASSERT_TRUE(wait_for_full_slots(ctx, 1));
    const int frames = ctx.frame_count.load();
    for (const int format :
         {VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_GREY,
          VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_NO_CORRECTIONS,
          VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES}) {
        SCOPED_TRACE(format);
        int size = -1;
        ASSERT_EQ(CameraGetImageBufferSize(0, &size, format), 0);
        ASSERT_EQ(size, raw_size(0));
        std::vector<uint8_t> buffer(size_t(size), 0xAB);
        const std::vector<uint8_t> untouched = buffer;
        int slot = -1;
        EXPECT_EQ(CameraQueryImage2(0, buffer.data(), &size, &slot, format), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_EQ(slot, -1);
        EXPECT_TRUE(buffer == untouched);
    }
    EXPECT_EQ(ctx.frame_count.load(), frames);
    std::vector<uint8_t> frame;
    ASSERT_TRUE(query_raw(0, frame)) << error_code();
    EXPECT_TRUE(frame == emulated::rendered_frame(camera, stamp(frame, 2)));
}

// A size change between the moment a query takes its frame and its pipeline pass: the frame is no
// picture of the current size. The query fails with 12, writes nothing, reports no slot, counts
// no frame, and the slot is free again.
TEST_F(Acquisition, APassThatFindsTheSizeChangedFailsTheQuery) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    // What a size setter leaves: the size stored and the pixel map rebuilt for it.
    const auto resize = [&](int width, int height) {
        set_frame_format(ctx, width, height, 1);
        ctx.pixel_count = width * height;  // the caller holds the pipeline mutex
    };
    const auto taken_slots = [&] {
        std::lock_guard<std::mutex> hold(ctx.ring.ring_mutex);
        return int(
            std::count(std::begin(ctx.ring.slot_full), std::end(ctx.ring.slot_full), SLOT_TAKEN));
    };
    const int frames = ctx.frame_count.load();
    for (const int format : {int(VEXACAP_FORMAT_GREY), int(VEXACAP_FORMAT_COLOR),
                             VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES}) {
        SCOPED_TRACE(format);
        int size = -1;
        ASSERT_EQ(CameraGetImageBufferSize(0, &size, format), 0);
        std::vector<uint8_t> buffer(size_t(size), 0xAB);
        const std::vector<uint8_t> untouched = buffer;
        int result = -1, code = 0, slot = -1;
        std::unique_lock<Mutex> pass(ctx.isp_mutex);  // the pass waits here
        std::thread query([&] {
            result = CameraQueryImage2(0, buffer.data(), &size, &slot, format);
            code = error_code();
        });
        while (taken_slots() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        resize(640, 512);
        pass.unlock();
        query.join();
        EXPECT_EQ(result, 1);
        EXPECT_EQ(code, VEXACAP_ERROR_IMAGE_SIZE);
        EXPECT_EQ(slot, -1);
        EXPECT_TRUE(buffer == untouched);
        EXPECT_EQ(ctx.frame_count.load(), frames);
        EXPECT_EQ(taken_slots(), 0);
        pass.lock();
        resize(1280, 1024);
        pass.unlock();
    }
    // Back at the camera's size, the next frame goes through and counts.
    std::vector<uint8_t> grey(1280 * 1024);
    int size = int(grey.size());
    EXPECT_EQ(CameraQueryImage(0, grey.data(), &size, VEXACAP_FORMAT_GREY), 0) << error_code();
    EXPECT_EQ(ctx.frame_count.load(), frames + 1);
}

TEST_F(Acquisition, StartStopAndClearNeedADevice) {
    // A context without device (as a virtual camera has).
    plug_camera("VXU3-040C");
    ASSERT_EQ(CameraInitIO(0), 0);
    CameraContext& ctx = *contexts[0].load();
    libusb_device_handle* handle = ctx.handle;
    ctx.handle = nullptr;
    EXPECT_FALSE(start_video(0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_DEVICE);
    EXPECT_FALSE(stop_video(0));
    EXPECT_FALSE(clear_host_buffer(0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_DEVICE);
    ctx.handle = handle;
    EXPECT_TRUE(start_video(0));
    EXPECT_FALSE(start_video(7));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
}
