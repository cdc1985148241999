// The frame ring under concurrent use: two threads query one camera raw and a third through the
// pipeline, while another clears the ring and one more changes the time-out, until CameraFree
// ends it all. Also run under TSan.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using RingThreads = Streaming;

}  // namespace

TEST_F(RingThreads, QueriesClearsAndTimeOutChangesEndedByFree) {
    plug_camera("VXU2-040C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    const int size = raw_size(0);

    // Each query thread runs until its first failure, which CameraFree's abort brings about.
    std::vector<uint32_t> stamps[2];
    std::thread queries[2];
    for (int t = 0; t < 2; ++t)
        queries[t] = std::thread([&, t] {
            std::vector<uint8_t> frame(static_cast<size_t>(size));
            for (;;) {
                int given = size;
                if (CameraQueryImage(0, frame.data(), &given, VEXACAP_FORMAT_RAW) != 0) return;
                stamps[t].push_back(stamp(frame));
            }
        });
    // Colour pictures take the pipeline pass, which holds the read lock while the query holds
    // its slot.
    std::atomic<int> pictures{0};
    std::thread colour([&] {
        int colour_size = 0;
        EXPECT_EQ(CameraGetImageBufferSize(0, &colour_size, VEXACAP_FORMAT_COLOR), 0);
        std::vector<uint8_t> picture(static_cast<size_t>(colour_size));
        for (int given = colour_size;; given = colour_size) {
            if (CameraQueryImage(0, picture.data(), &given, VEXACAP_FORMAT_COLOR) != 0) return;
            ++pictures;
        }
    });
    std::atomic<bool> stop{false};
    std::atomic<int> clears{0}, changes{0};
    std::thread clearer([&] {
        while (!stop) {
            EXPECT_EQ(CameraClearHostBuffer(0), 0);
            ++clears;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread timer([&] {
        for (int ms = 500; !stop; ms = ms == 500 ? 1500 : 500) {
            EXPECT_EQ(CameraSetTimeout(0, ms), 0);
            int read = 0;
            EXPECT_EQ(CameraGetTimeout(0, &read), 0);
            EXPECT_TRUE(read == 500 || read == 1500) << read;
            ++changes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    clearer.join();
    timer.join();
    // Only the queries run now; CameraFree ends their waits before it frees the camera.
    EXPECT_EQ(CameraFree(0), 0);
    for (std::thread& q : queries) q.join();
    colour.join();
    EXPECT_EQ(contexts[0].load(), nullptr);

    EXPECT_GT(clears, 0);
    EXPECT_GT(pictures, 0);
    EXPECT_GT(changes, 0);
    std::set<uint32_t> all;
    for (const auto& s : stamps) {
        EXPECT_FALSE(s.empty());
        // Oldest first: each thread sees ever later frames, and no frame goes out twice.
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
        EXPECT_TRUE(std::adjacent_find(s.begin(), s.end()) == s.end());
        all.insert(s.begin(), s.end());
    }
    EXPECT_EQ(all.size(), stamps[0].size() + stamps[1].size());
}
