// Live queries of every format while other threads change the pipeline's settings (run under
// ThreadSanitizer too): every query delivers, and once the setters stop, the picture is the
// pipeline of the frame sent with the settings they left.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/pipeline.h"
#include "emulated.h"
#include "scene.h"
#include "streaming.h"

namespace {

using PipelineThreads = Streaming;

constexpr int VIRTUAL = 7;

TEST_F(PipelineThreads, QueriesDuringSettersDeliverEveryFrame) {
    vexasim::Camera& camera = plug_camera("VXU3-030C,fps=0");  // BGGR
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    std::atomic<int> failed{0};
    std::atomic<bool> stop{false};

    std::thread queries([&] {
        const int formats[] = {VEXACAP_FORMAT_COLOR, VEXACAP_FORMAT_GREY,
                               VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES,
                               VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST};
        std::vector<uint8_t> buffer(640 * 480 * 4);
        for (int k = 0; k < 120; ++k) {
            const int format = formats[k % 4];
            int size = 0;
            if (CameraGetImageBufferSize(0, &size, format) != 0 ||
                CameraQueryImage(0, buffer.data(), &size, format) != 0)
                ++failed;
        }
        stop = true;
    });
    std::thread setters([&] {
        for (int k = 0; !stop; ++k) {
            CameraSetGamma(0, 1.0 + (k % 8) * 0.1);
            CameraSetSaturation(0, (k % 5) * 0.4);
            CameraSetWBGain(0, 1.0 + (k % 3) * 0.3, 1.0, 1.1);
            CameraSetMirrorX(0, k & 1);
            CameraSetRotate(0, 90);
            CameraSetEnhancement(0, k & 2);
            CameraSetDenoise(0, k & 4);
            CameraOnePushWB(0);
            CameraSetAWB(0, k & 8);
        }
    });
    std::thread readers([&] {
        for (int k = 0; !stop; ++k) {
            int w = 0, h = 0;
            double gamma = 0;
            bool on = false;
            CameraGetImageSize(0, &w, &h);
            CameraGetGamma(0, &gamma);
            CameraGetMirrorX(0, &on);
        }
    });
    queries.join();
    setters.join();
    readers.join();
    EXPECT_EQ(failed.load(), 0);

    // Settled: the twin with the live tables and switches gives the same picture.
    ASSERT_EQ(CameraSetAWB(0, false), 0);
    CameraContext& live = *contexts[0].load();
    ASSERT_EQ(CameraInitVirtual(VIRTUAL, camera.real_product_id(), nullptr), 0);
    CameraContext& twin = *contexts[VIRTUAL].load();
    std::vector<uint8_t> frame(640 * 480), image(640 * 480 * 3);
    int size = int(image.size());
    ASSERT_EQ(CameraQueryImage(0, image.data(), &size, VEXACAP_FORMAT_COLOR), 0);  // runs requests
    twin.isp = live.isp;
    twin.corrections = live.corrections;
    const uint16_t switches = FLAG_MIRROR_X | FLAG_MIRROR_Y | FLAG_ROTATE | FLAG_ENHANCEMENT |
                              FLAG_DENOISE_OFF | FLAG_FPN_OFF;
    twin.flags.store(uint16_t((twin.flags.load() & ~switches) | (live.flags.load() & switches)));
    UpdateImageIdx(&twin);
    size = int(frame.size());
    ASSERT_EQ(CameraQueryImage(0, frame.data(), &size, VEXACAP_FORMAT_RAW), 0);
    const uint32_t next = vexasim::Scene::stamp(frame.data(), 1) + 1;
    size = int(image.size());
    ASSERT_EQ(CameraQueryImage(0, image.data(), &size, VEXACAP_FORMAT_COLOR), 0);
    bool found = false;
    for (uint32_t n = next; n < next + 8 && !found; ++n) {
        vexasim::SceneFormat format;
        format.width = format.scene_width = 640;
        format.height = format.scene_height = 480;
        format.color_mode = COLOR_BGGR;
        vexasim::Scene scene;
        scene.configure(format, camera.brightness());
        std::vector<uint8_t> raw(scene.frame_bytes()), out(image.size());
        scene.render(n, 0, raw.data(), raw.size());
        ASSERT_EQ(CameraISP(VIRTUAL, raw.data(), out.data(), 640, 480, VEXACAP_FORMAT_COLOR), 0);
        found = out == image;
    }
    EXPECT_TRUE(found);
    CameraFree(VIRTUAL);
}

}  // namespace
