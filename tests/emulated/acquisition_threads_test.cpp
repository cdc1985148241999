// Queries while other threads change the frame size and the settings the pass shares with them
// (run under ThreadSanitizer too): the frame format against the pass's placement and the size
// getters, the frame count against white balance and the exposure switches, the black level
// against the mean level. Every query either delivers or fails with a code that says why.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using AcquisitionThreads = Streaming;

TEST_F(AcquisitionThreads, SizeAndSettingChangesDuringQueries) {
    plug_camera("VXU2-130C,fps=0");  // 1280 x 1024, then 640 x 512 ...
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetAWB(0, true), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0}, unexpected{0};

    std::thread queries([&] {
        const int formats[] = {VEXACAP_FORMAT_GREY, VEXACAP_FORMAT_COLOR, VEXACAP_FORMAT_RAW,
                               VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES};
        std::vector<uint8_t> buffer(1280 * 1024 * 4);
        for (int k = 0; k < 200; ++k) {
            const int format = formats[k % 4];
            int size = 0;
            if (CameraGetImageBufferSize(0, &size, format) != 0) {
                ++unexpected;
                continue;
            }
            if (CameraQueryImage(0, buffer.data(), &size, format) == 0) {
                ++delivered;
                continue;
            }
            // The size changed between the size query and the query (2), before the pass (12),
            // or the frames of the new size had not come yet (17).
            const int code = error_code();
            if (code != VEXACAP_ERROR_ARGUMENT && code != VEXACAP_ERROR_IMAGE_SIZE &&
                code != VEXACAP_ERROR_TIMEOUT)
                ++unexpected;
        }
        stop = true;
    });
    std::thread sizes([&] {
        for (int k = 0; !stop; ++k) {
            int w = 0, h = 0;
            CameraSetResolution(0, k % 2, &w, &h);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread settings([&] {
        for (int k = 0; !stop; ++k) {
            CameraSetBlackLevel(0, k % 16);
            CameraSetAEC(0, k & 1);
            CameraSetAGC(0, k & 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread getters([&] {
        for (int k = 0; !stop; ++k) {
            int w = 0, h = 0, bits = 0, size = 0, mean = 0;
            CameraGetImageSize(0, &w, &h);
            CameraGetImageDepth(0, &bits);
            CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_COLOR);
            CameraGetAvg(0, &mean);
        }
    });
    queries.join();
    sizes.join();
    settings.join();
    getters.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(delivered.load(), 0);

    // Settled at one size, every query delivers again.
    int w = 0, h = 0;
    ASSERT_EQ(CameraSetResolution(0, 0, &w, &h), 0) << error_code();
    ASSERT_EQ(CameraSetTimeout(0, 5000), 0);
    std::vector<uint8_t> frame;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(query_raw(0, frame)) << error_code();
}

// The pass places its output by the frame format, which a size setter stores before it takes
// the pipeline mutex to rebuild the map: those reads race with the stores unless atomic.
TEST_F(AcquisitionThreads, PassesWhileTheFrameFormatIsStored) {
    constexpr int VIRTUAL = 7;
    const int model = find_model_by_name("VXU2-130C");
    ASSERT_GE(model, 0);
    ASSERT_EQ(CameraInitVirtual(VIRTUAL, PID[model], nullptr), 0) << error_code();
    CameraContext& ctx = *contexts[VIRTUAL].load();
    const int width = ctx.width.load(), height = ctx.height.load();
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::thread passes([&] {
        std::vector<uint8_t> raw(size_t(width) * height, 90), out(raw.size() * 3);
        for (int k = 0; k < 40; ++k)
            if (CameraISP(VIRTUAL, raw.data(), out.data(), width, height, VEXACAP_FORMAT_COLOR))
                ++failed;
        stop = true;
    });
    std::thread stores([&] {
        while (!stop) set_frame_format(ctx, width, height, 1);
    });
    std::thread getters([&] {
        for (int w = 0, h = 0, bits = 0; !stop;) {
            CameraGetImageSize(VIRTUAL, &w, &h);
            CameraGetImageDepth(VIRTUAL, &bits);
        }
    });
    passes.join();
    stores.join();
    getters.join();
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
