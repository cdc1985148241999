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
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "acquisition.h"
#include "bringup.h"
#include "catalogue.h"
#include "context.h"
#include "emulated.h"
#include "scene.h"
#include "streaming.h"

namespace {

using Acquisition = Streaming;
using Clock = std::chrono::steady_clock;

// Sets one of the size fields the way a setter does while the reader runs.
void store_field(std::atomic<int>& field, int value) {
    field.store(value, std::memory_order_relaxed);
}

}  // namespace

TEST_F(Acquisition, OldestFrameFirstAndTheReaderNeverOverwrites) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0];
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
    ASSERT_TRUE(wait_for_full_slots(*contexts[0], 5));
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
    EXPECT_EQ(full_slots(*contexts[0]), 5);

    int slot = -1;
    EXPECT_EQ(CameraQueryImage2(0, buffer.data(), &given, &slot, VEXACAP_FORMAT_RAW), 0);
    EXPECT_EQ(slot, 0);  // the first frame was still there
}

TEST_F(Acquisition, WaitLastsTheLargerOfTimeOutAndExposureTime) {
    // A second-line camera opened without the start request sends nothing.
    plug_camera("VXU3-040C");
    ASSERT_TRUE(init_camera(0)) << error_code();
    ExposureSettings& exposure = contexts[0]->exposure;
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
        __atomic_store_n(&exposure.exposure, c.exposure, __ATOMIC_RELAXED);
        double unit = c.unit;
        __atomic_store(&exposure.exposure_unit, &unit, __ATOMIC_RELAXED);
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
        int64_t polls;
    } cases[] = {
        {500, 5.0, 500},  {500, 499.9, 500},        {500, 2000.7, 2000},     {50000, 2000.0, 50000},
        {500, -3.0, 500}, {500, std::nan(""), 500}, {500, 1e15, 1000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exposure_ms);
        EXPECT_EQ(wait_polls(c.timeout, c.exposure_ms), c.polls);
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
    ASSERT_TRUE(wait_for_full_slots(*contexts[0], 5));  // taken + 1 ... taken + 5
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
    ASSERT_TRUE(wait_for_full_slots(*contexts[0], 5));  // five full-size frames wait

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
    ASSERT_TRUE(wait_for_full_slots(*contexts[0], 5));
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
    abort_query(0);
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
            CameraContext& ctx = *contexts[0];
            ASSERT_EQ(ctx.bytes_per_pixel, m.bytes_per_pixel);
            ASSERT_GE(ctx.ring.frame_capacity, size_t(ctx.width) * ctx.height * m.bytes_per_pixel);
            ASSERT_TRUE(start_video(0));  // the second line streams from here
            // Dropping the broken frame costs a frame time: 24 MiB on a loaded machine may
            // take longer than the starting half second.
            ASSERT_EQ(CameraSetTimeout(0, 10000), 0);

            std::vector<uint8_t> frame;
            ASSERT_TRUE(query_raw(0, frame)) << error_code();
            ASSERT_EQ(frame.size(), size_t(ctx.width) * ctx.height * m.bytes_per_pixel);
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

TEST(RequestLength, WholeFramesUpToTheCapAndNeverPastTheSlot) {
    const size_t cap = TRANSFER_CAP, mp20 = size_t(5472) * 3648;
    const struct {
        size_t frame, offset, capacity, length;
    } cases[] = {
        {1048576, 0, 1048576, 1049600},  // a frame of exactly 1 MiB: one transfer, short end
        {1000, 0, 1000, 1024},
        {1023, 0, 1000 * 1000, 1024},
        {cap - 1024, 0, cap, cap},  // the largest frame of one transfer
        {mp20, 0, mp20, cap},
        {mp20, cap, mp20, cap},
        {mp20, 2 * cap, mp20, ((mp20 - 2 * cap) & ~size_t(1023)) + 1024},
        // Whole numbers of transfers: no piece ends at the frame's end or middle, the last
        // piece is asked for longer than the rest.
        {cap, 0, cap, cap - 1024},
        {cap, cap - 1024, cap, 2048},
        {2 * cap, 0, 2 * cap, cap - 1024},
        {2 * cap, cap - 1024, 2 * cap, cap},
        {2 * cap, 2 * cap - 1024, 2 * cap, 2048},
        {3 * cap, 0, 3 * cap, cap},
        {3 * cap, cap, 3 * cap, cap},
        {3 * cap, 2 * cap, 3 * cap, cap - 1024},
        {3 * cap, 3 * cap - 1024, 3 * cap, 2048},
        // A larger frame than the slots were made for never reaches past the slack.
        {mp20, 0, 4096, 4096 + 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame) + " at " + std::to_string(c.offset));
        const size_t length = request_length(c.frame, c.offset, c.capacity);
        EXPECT_EQ(length, c.length);
        EXPECT_LE(c.offset + length, c.capacity + SLOT_SLACK);
    }
}

// The reader's rule (request_length, piece_received) against a camera that ends each transfer at
// the end of its frame, as the emulated and real cameras do: whatever the reader's starting place
// and whatever frames are cut short, over-long or of another size, every frame it completes is
// one whole camera frame of its size, and it is back at frame starts within one frame.
class StreamModel {
  public:
    enum Kind { whole, cut, over_long };
    struct Frame {
        size_t bytes;
        Kind kind;
    };
    StreamModel(size_t reader_frame, std::vector<Frame> frames, size_t start_position)
        : reader_frame_(reader_frame), frames_(std::move(frames)), position_(start_position) {}

    // Runs until the camera's frames are used up; returns the frames completed, by index.
    std::vector<size_t> run(size_t capacity) {
        std::vector<size_t> delivered;
        size_t offset = 0, begun_frame = 0, begun_position = 0;
        for (int transfers = 0; current_ < frames_.size(); ++transfers) {
            if (transfers > 1000000) {
                ADD_FAILURE() << "endless";
                break;
            }
            if (offset == 0) begun_frame = current_, begun_position = position_;
            const size_t length = request_length(reader_frame_, offset, capacity);
            const size_t ending = current_;
            const size_t n = transfer(length);
            switch (piece_received(reader_frame_, offset, length, n)) {
                case Piece::complete:
                    EXPECT_TRUE(begun_frame == ending && begun_position == 0 &&
                                frames_[ending].kind == whole)
                        << "delivered bytes from frame " << begun_frame << " at " << begun_position
                        << " to the end of frame " << ending;
                    delivered.push_back(ending);
                    offset = 0;
                    break;
                case Piece::more:
                    offset += n;
                    break;
                case Piece::broken:
                    offset = 0;
                    break;
            }
        }
        return delivered;
    }

  private:
    size_t transfer(size_t length) {
        const size_t n = std::min(length, frames_[current_].bytes - position_);
        position_ += n;
        if (position_ == frames_[current_].bytes) ++current_, position_ = 0;
        return n;
    }

    size_t reader_frame_;
    std::vector<Frame> frames_;
    size_t current_ = 0, position_;
};

TEST(ReaderRule, EveryCompletedFrameIsWholeAndFrameStartsAreFoundWithinOneFrame) {
    const size_t cap = TRANSFER_CAP, line = 8192;
    std::vector<size_t> sizes = {640 * 480, 1048576, cap - 1024, size_t(5472) * 3648};
    for (size_t k = 1; k <= 3; ++k)
        for (long d : {-long(line), -1024L, 0L, 1024L, long(line)}) sizes.push_back(k * cap + d);
    using F = StreamModel::Frame;
    const auto W = StreamModel::whole;
    for (const size_t size : sizes) {
        const F whole{size, W}, cut{size / 2, StreamModel::cut},
            over_long{size + 512, StreamModel::over_long};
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
            {"another size", {F{size / 3 + 4096, W}, F{size * 2 / 3, W}, whole, whole, whole}, 2},
        };
        // The reader may start anywhere in the first frame (bring-up, a size change).
        for (const size_t start : {size_t(0), size_t(1024), size / 2, std::min(cap, size - 1024),
                                   size - 1024, size - 1}) {
            for (const auto& s : streams) {
                SCOPED_TRACE(std::to_string(size) + " " + s.name + " from " +
                             std::to_string(start));
                if (start >= s.frames[0].bytes) continue;
                const size_t capacity = size_t(4608) * 3456 * 2;
                const std::vector<size_t> delivered =
                    StreamModel(size, s.frames, start).run(capacity);
                // Every whole frame after the disturbed ones (and the first, entered at `start`)
                // arrives.
                std::vector<size_t> expected;
                for (size_t i = std::max<size_t>(s.disturbed, start ? 1 : 0) + 1;
                     i < s.frames.size(); ++i)
                    if (s.frames[i].kind == W && s.frames[i].bytes == size) expected.push_back(i);
                std::vector<size_t> tail;
                for (size_t i : delivered)
                    if (i > std::max<size_t>(s.disturbed, start ? 1 : 0)) tail.push_back(i);
                EXPECT_EQ(tail, expected);
            }
        }
    }
}

// A frame below the cap is one transfer; a larger one ends with a transfer shorter than asked.
TEST(ReaderRule, FramesBelowTheCapAreOneTransfer) {
    for (size_t size :
         {size_t(1), size_t(1024), size_t(640 * 480), TRANSFER_CAP - 1024, TRANSFER_CAP - 1}) {
        SCOPED_TRACE(size);
        EXPECT_GT(request_length(size, 0, size), size);
        EXPECT_EQ(piece_received(size, 0, request_length(size, 0, size), size), Piece::complete);
    }
}

TEST_F(Acquisition, UnusableImageSizeFailsWithTwelveAndTouchesNothing) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0];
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
        store_field(ctx.width, c.width);
        store_field(ctx.height, c.height);
        store_field(ctx.bytes_per_pixel, c.bytes_per_pixel);
        std::vector<uint8_t> buffer(16);
        int size = 16;
        EXPECT_EQ(CameraQueryImage(0, buffer.data(), &size, VEXACAP_FORMAT_RAW), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_IMAGE_SIZE);
        EXPECT_EQ(full_slots(ctx), 5);
    }
    store_field(ctx.width, 1280);
    store_field(ctx.height, 1024);
    store_field(ctx.bytes_per_pixel, 1);
    std::vector<uint8_t> frame;
    int slot = -1;
    EXPECT_TRUE(query_raw(0, frame, &slot));
    EXPECT_EQ(slot, 0);
}

TEST_F(Acquisition, BufferSizesDepthAndRotation) {
    plug_camera("VXU2-130C");
    ASSERT_EQ(CameraInit(0), 0);
    CameraContext& ctx = *contexts[0];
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
        ctx.flags = rotated ? FLAG_ROTATE : 0;
        int width = 0, height = 0;
        EXPECT_EQ(CameraGetImageSize(0, &width, &height), 0);
        EXPECT_EQ(width, rotated ? 1024 : 1280);
        EXPECT_EQ(height, rotated ? 1280 : 1024);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.format);
            ctx.bytes_per_pixel = c.bytes_per_pixel;
            int size = -1;
            EXPECT_EQ(CameraGetImageBufferSize(0, &size, c.format), 0);
            EXPECT_EQ(size, c.size);
        }
    }
    ctx.flags = 0;

    const struct {
        int bytes_per_pixel, bits;
    } depths[] = {{1, 8}, {2, 8}, {3, 24}, {4, 32}, {16, 128}};
    for (const auto& d : depths) {
        ctx.bytes_per_pixel = d.bytes_per_pixel;
        int bits = 0;
        EXPECT_EQ(CameraGetImageDepth(0, &bits), 0);
        EXPECT_EQ(bits, d.bits);
    }
    ctx.bytes_per_pixel = 1;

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
    CameraContext& ctx = *contexts[0];
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    const int frames = ctx.frame_count;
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
    EXPECT_EQ(ctx.frame_count, frames);
}

// A size change between the moment a query takes its frame and its pipeline pass: the frame is no
// picture of the current size. The query fails with 12, writes nothing, reports no slot, counts
// no frame, and the slot is free again.
TEST_F(Acquisition, APassThatFindsTheSizeChangedFailsTheQuery) {
    plug_camera("VXU2-130C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0];
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));
    // What a size setter leaves: the size stored and the pixel map rebuilt for it.
    const auto resize = [&](int width, int height) {
        set_frame_format(ctx, width, height, 1);
        ctx.pixel_count = width * height;
    };
    const auto taken_slots = [&] {
        std::lock_guard<std::mutex> hold(ctx.ring.ring_mutex);
        return int(
            std::count(std::begin(ctx.ring.slot_full), std::end(ctx.ring.slot_full), SLOT_TAKEN));
    };
    const int frames = ctx.frame_count;
    for (const int format : {int(VEXACAP_FORMAT_GREY), int(VEXACAP_FORMAT_COLOR),
                             VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES}) {
        SCOPED_TRACE(format);
        int size = -1;
        ASSERT_EQ(CameraGetImageBufferSize(0, &size, format), 0);
        std::vector<uint8_t> buffer(size_t(size), 0xAB);
        const std::vector<uint8_t> untouched = buffer;
        int result = -1, code = 0, slot = -1;
        std::unique_lock<std::mutex> pass(ctx.isp_mutex);  // the pass waits here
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
        EXPECT_EQ(ctx.frame_count, frames);
        EXPECT_EQ(taken_slots(), 0);
        pass.lock();
        resize(1280, 1024);
        pass.unlock();
    }
    // Back at the camera's size, the next frame goes through and counts.
    std::vector<uint8_t> grey(1280 * 1024);
    int size = int(grey.size());
    EXPECT_EQ(CameraQueryImage(0, grey.data(), &size, VEXACAP_FORMAT_GREY), 0) << error_code();
    EXPECT_EQ(ctx.frame_count, frames + 1);
}

TEST_F(Acquisition, StartStopAndClearNeedADevice) {
    // A context without device (as a virtual camera has).
    plug_camera("VXU3-040C");
    ASSERT_EQ(CameraInitIO(0), 0);
    CameraContext& ctx = *contexts[0];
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
