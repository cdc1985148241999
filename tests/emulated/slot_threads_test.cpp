// CameraFree and CameraInit of a camera while other threads keep calling its getters, setters and
// queries: a call that meets the teardown fails with code 3, a call on the open camera works,
// and none touches a context that is being freed. Also run under ASan and TSan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using SlotThreads = Streaming;

// Codes a call of this test may leave besides 3: a query's 17 (no frame, or acquisition stopped
// by CameraFree) and 2 (its buffer size met the size of a start sequence in progress).
const std::set<int> QUERY_CODES = {VEXACAP_ERROR_TIMEOUT, VEXACAP_ERROR_ARGUMENT};

struct Hammer {
    std::string name;
    std::function<std::vector<int>()> calls;  // exported calls on slot 0: their statuses
};

// What one hammering thread saw.
struct Tally {
    int succeeded = 0;
    int no_camera = 0;          // failed with code 3
    std::set<int> other_codes;  // any other code read back after a failure
    std::set<int> statuses;     // every status returned
};

std::vector<int> each(std::initializer_list<int> statuses) {
    return statuses;
}

}  // namespace

TEST_F(SlotThreads, CallsDuringFreeAndInitFailWithThreeOrWork) {
    vexasim::Camera& camera = plug_camera("VXU2-130C,fps=200");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    int raw = 0, colour = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &raw, VEXACAP_FORMAT_RAW), 0);
    ASSERT_EQ(CameraGetImageBufferSize(0, &colour, VEXACAP_FORMAT_COLOR), 0);

    const std::vector<Hammer> hammers = {
        {"getters",
         [] {
             int w = 0, h = 0, exposure = 0, gain = 0;
             double gamma = 0;
             bool aec = false;
             return each({CameraGetImageSize(0, &w, &h), CameraGetExposure(0, &exposure),
                          CameraGetGain(0, &gain), CameraGetGamma(0, &gamma),
                          CameraGetAEC(0, &aec)});
         }},
        {"setters",
         [] {
             return each({CameraSetGamma(0, 1.2), CameraSetExposure(0, 20),
                          CameraSetMirrorX(0, true), CameraSetMirrorX(0, false)});
         }},
        {"lock-free calls",
         [] {
             int size = 0;
             return each({CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_RAW), CameraReset(0),
                          CameraClearHostBuffer(0)});
         }},
        {"raw queries",
         [raw] {
             std::vector<uint8_t> frame(static_cast<size_t>(raw));
             int size = raw;
             return each({CameraQueryImage(0, frame.data(), &size, VEXACAP_FORMAT_RAW)});
         }},
        {"colour queries",  // the pipeline pass takes the guard inside the query
         [colour] {
             std::vector<uint8_t> picture(static_cast<size_t>(colour));
             int size = colour;
             return each({CameraQueryImage(0, picture.data(), &size, VEXACAP_FORMAT_COLOR)});
         }},
    };

    std::atomic<bool> done{false};
    std::vector<Tally> tallies(hammers.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < hammers.size(); ++t)
        threads.emplace_back([&, t] {
            Tally& tally = tallies[t];
            while (!done) {
                bool failed = false;
                for (int status : hammers[t].calls()) {
                    tally.statuses.insert(status);
                    failed = failed || status != 0;
                }
                if (!failed) {
                    ++tally.succeeded;
                    continue;
                }
                const int code = error_code();  // may be another thread's: all share one code
                if (code == VEXACAP_ERROR_NO_CAMERA)
                    ++tally.no_camera;
                else
                    tally.other_codes.insert(code);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    // Each cycle lets every thread meet an open camera, then a closing and an empty slot.
    constexpr int CYCLES = 6;
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(CameraFree(0), 0);
        EXPECT_EQ(contexts[0].load(), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(CameraInit(0), 0) << "cycle " << cycle << ", code " << error_code();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    done = true;
    for (std::thread& t : threads) t.join();

    for (size_t t = 0; t < hammers.size(); ++t) {
        const Tally& tally = tallies[t];
        SCOPED_TRACE(hammers[t].name);
        for (int status : tally.statuses) EXPECT_TRUE(status == 0 || status == 1) << status;
        EXPECT_GT(tally.succeeded, 0) << "never met the open camera";
        EXPECT_GT(tally.no_camera, 0) << "never met the freed slot";
        for (int code : tally.other_codes)
            EXPECT_EQ(QUERY_CODES.count(code), 1u) << "code " << code;
    }

    // The camera works as before, through one handle: no cycle left one behind.
    std::vector<uint8_t> frame;
    EXPECT_TRUE(query_raw(0, frame)) << error_code();
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(camera), 1));
    EXPECT_EQ(bus().claimed_count(id_of(camera)), 1);
}
