// A camera unplugged while it streams: it stays in its slot, buffered frames are still handed
// out, then queries time out and register calls fail; the reader paces its retries; CameraFree
// releases everything promptly; another camera streams on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using Unplug = Streaming;
using Clock = std::chrono::steady_clock;

}  // namespace

TEST_F(Unplug, WhileStreaming) {
    vexasim::Camera& camera = plug_camera("VXU3-500C,fps=60");
    vexasim::Camera& other = plug_camera("VXU2-130C,fps=60");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraInit(1), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    std::vector<uint8_t> frame;
    ASSERT_TRUE(query_raw(0, frame)) << error_code();
    ASSERT_TRUE(wait_for_full_slots(ctx, 5));

    const int id = id_of(camera);
    unplug(camera);

    // The frames complete before the unplug are handed out; the query after them times out.
    int delivered = 0;
    while (query_raw(0, frame)) ++delivered;
    EXPECT_EQ(delivered, 5);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);

    // The camera stays in its slot; what needs no transfer still works, transfers fail.
    ASSERT_EQ(contexts[0].load(), &ctx);
    int width = 0, height = 0, version = 0;
    EXPECT_EQ(CameraGetImageSize(0, &width, &height), 0);
    EXPECT_EQ(CameraGetFirmVersion(0, &version), 0);
    unsigned value = 0;
    EXPECT_FALSE(sccb_read(0, 0, 0x3012, &value, 0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_READ);
    EXPECT_FALSE(sccb_write(0, 0, 0x3012, 1, 0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_WRITE);

    // The reader keeps trying, but paced: about ten attempts a second, not a hundred or more.
    const uint64_t before = ctx.ring.transfer_errors.load();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t attempts = ctx.ring.transfer_errors.load() - before;
    EXPECT_GE(attempts, 1u);
    EXPECT_LE(attempts, 30u);

    // The other camera never noticed.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(query_raw(1, frame)) << error_code();

    const auto start = Clock::now();
    EXPECT_EQ(CameraFree(0), 0);
    EXPECT_LT(seconds_since(start), 3.0);  // about a second at most, with room for a slow machine
    EXPECT_EQ(contexts[0].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id, 0));
    EXPECT_TRUE(query_raw(1, frame)) << error_code();
    EXPECT_EQ(CameraFree(1), 0);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(other), 0));
}

// A query already waiting when the camera goes away waits on and ends with the time-out.
TEST_F(Unplug, AQueryWaitingAcrossTheUnplugTimesOut) {
    vexasim::Camera& camera = plug_camera("VXU3-500C,stall");  // no frame ever arrives
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 3000), 0);
    FrameRing& ring = contexts[0].load()->ring;
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::vector<uint8_t> frame;
        result = query_raw(0, frame) ? 0 : error_code();
    });
    // A query holds the ring's admission mutex for as long as it waits for a frame: once this
    // thread cannot take it, the query is waiting.
    while (result == -1 && ring.query_mutex.try_lock()) {
        ring.query_mutex.unlock();
        std::this_thread::yield();
    }
    EXPECT_EQ(result, -1) << "the query ended before the unplug";
    unplug(camera);
    waiter.join();
    EXPECT_EQ(result, VEXACAP_ERROR_TIMEOUT);
    EXPECT_EQ(CameraFree(0), 0);
}

TEST_F(Unplug, BeforeTheFirstFrame) {
    vexasim::Camera& camera = plug_camera("VXG3-2000C,fps=5");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    unplug(camera);
    std::vector<uint8_t> frame;
    // A frame in flight is cut off; at most what was complete is handed out.
    int delivered = 0;
    while (delivered <= 5 && query_raw(0, frame)) ++delivered;
    EXPECT_LE(delivered, 5);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);
    EXPECT_FALSE(query_raw(0, frame));
    const auto start = Clock::now();
    EXPECT_EQ(CameraFree(0), 0);
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_EQ(contexts[0].load(), nullptr);
}
