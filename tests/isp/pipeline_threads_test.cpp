// Pipeline passes while setters in other threads rebuild the tables, the pixel map and the
// switches (run under ThreadSanitizer too): every pass succeeds, and once the setters stop the
// output is the reference image of the final settings.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/pipeline/corrections.h"
#include "core/pipeline/tone_setters.h"
#include "driver_reference.h"
#include "guarded.h"
#include "virtual_camera.h"

namespace {

// Starts one thread that pushes random frames through CameraISP and two that change tone settings
// and switches on the same virtual camera. The setter threads are joined before stop is raised, so
// passes run alongside all of their work. With every thread joined, the test reads the final
// flags, correction tables and tone tables from the camera's context, lets ref::pass compute the
// expected image from them, and compares one more CameraISP output with it.
TEST(PipelineThreads, SettersDuringPassesKeepEveryPassWhole) {
    const ISPParam param = live_param();
    VirtualCamera cam(0x0E60, &param);
    ASSERT_TRUE(cam.ok());
    cam.resize(96, 64);
    const int w = 96, h = 64;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0}, failures{0};

    std::thread pipeline([&] {
        std::vector<uint8_t> raw(size_t(w) * h), out(size_t(w) * h * 4);
        // Both conditions have to end: if the setters finish early, the loop still goes on until
        // 20 passes are made.
        for (uint32_t seed = 0; !stop.load() || passes.load() < 20; ++seed) {
            fill_random(raw.data(), raw.size(), seed);
            const int format = seed % 3 == 0 ? VEXACAP_FORMAT_GREY : VEXACAP_FORMAT_COLOR;
            if (CameraISP(0, raw.data(), out.data(), w, h, format) != 0) ++failures;
            ++passes;
        }
    });
    std::thread tones([&] {
        for (int k = 0; k < 200; ++k) {
            CameraSetGamma(0, 1.0 + (k % 10) * 0.1);
            CameraSetContrast(0, 0.8 + (k % 5) * 0.1);
            CameraSetSaturation(0, (k % 4) * 0.5);
            CameraSetBlackLevel(0, k % 20);
            CameraSetWBGain(0, 1.0 + (k % 3) * 0.2, 1.0, 0.8);
            CameraOnePushWB(0);
            CameraSetAWB(0, k % 2);
        }
    });
    std::thread switches([&] {
        std::vector<double> table(640, 0.01);
        // The low bits of k drive the switches in different rhythms. The last round, k = 199, asks
        // for both mirrors and enhancement, with denoise and FPN off.
        for (int k = 0; k < 200; ++k) {
            CameraSetMirrorX(0, k & 1);
            CameraSetMirrorY(0, k & 2);
            CameraSetRotate(0, 90);
            CameraSetEnhancement(0, k & 4);
            CameraSetDenoise(0, k & 8);
            CameraSetFPN(0, k & 16);
            EXPECT_TRUE(set_fpn_data(0, table.data(), table.data(), table.data(), 64, 64));
            bool on;
            CameraGetMirrorX(0, &on);
        }
    });
    tones.join();
    switches.join();
    stop = true;
    pipeline.join();
    EXPECT_EQ(failures.load(), 0);

    // Settled: the image is the reference of the final settings.
    ASSERT_EQ(CameraSetAWB(0, false), 0);
    // The last tone round (199 % 2 = 1) left automatic white balance on, hence the switch-off
    // above. The pass below must come before the reference is computed, since a pending white
    // balance could still change the tables in ctx.isp.
    std::vector<uint8_t> raw(size_t(w) * h), out(size_t(w) * h * 3, 0);
    fill_random(raw.data(), raw.size(), 1234);
    CameraISP(0, raw.data(), out.data(), w, h, VEXACAP_FORMAT_COLOR);  // runs a pending request
    ref::PassSettings s;
    CameraContext& ctx = cam.ctx();
    s.mirror_x = ctx.flags.load() & FLAG_MIRROR_X, s.mirror_y = ctx.flags.load() & FLAG_MIRROR_Y;
    s.rotate = ctx.flags.load() & FLAG_ROTATE, s.enhancement = ctx.flags.load() & FLAG_ENHANCEMENT;
    // These two flags mark the off state, so they are inverted here, unlike the four above.
    s.fpn = !(ctx.flags.load() & FLAG_FPN_OFF), s.denoise = !(ctx.flags.load() & FLAG_DENOISE_OFF);
    s.corrections.sensor_width = 640, s.corrections.sensor_height = 480;
    s.corrections.row.assign(ctx.fpn_row.get(), ctx.fpn_row.get() + 480);
    s.corrections.column_even.assign(ctx.fpn_column_even.get(), ctx.fpn_column_even.get() + 640);
    s.corrections.column_odd.assign(ctx.fpn_column_odd.get(), ctx.fpn_column_odd.get() + 640);
    fill_random(raw.data(), raw.size(), 99);
    // The reference works on its own copy, so CameraISP below gets the frame as it was filled.
    std::vector<uint8_t> copy = raw;
    const std::vector<uint8_t> expected =
        ref::pass(s, ctx.isp, copy, w, h, VEXACAP_FORMAT_COLOR, out);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), w, h, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(out, expected);
}

}  // namespace
