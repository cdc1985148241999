// The virtual camera: creation, its record of settings, what works without a device and what
// does not.
#include <gtest/gtest.h>

#include <vector>

#include "core/base/catalogue.h"
#include "core/pipeline/tone_setters.h"
#include "driver_reference.h"
#include "guarded.h"
#include "virtual_camera.h"

namespace {

// Drives the exported Camera calls on a camera built from a product ID and an optional settings
// record, with no device behind it. Settings read back through the getters show which record
// values took effect, and images from CameraISP are compared with the reference demosaic in ref.
// VirtualCamera holds slot 0 for the length of a scope, so a second camera can take that slot only
// after the first is gone. The last test creates and frees slot 3 by hand to see the slot emptied
// and reused.
TEST(VirtualCamera, DefaultRecordGivesThePlainDemosaic) {
    VirtualCamera cam(0x0E60, nullptr);
    ASSERT_TRUE(cam.ok());
    int w = 0, h = 0, bits = 0, size = 0;
    ASSERT_EQ(CameraGetImageSize(0, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    ASSERT_EQ(CameraGetImageDepth(0, &bits), 0);
    EXPECT_EQ(bits, 8);
    ASSERT_EQ(CameraGetISPImageBufferSize(0, &size, w, h, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(size, 640 * 480 * 3);
    int level = -1;
    ASSERT_EQ(CameraGetBlackLevel(0, &level), 0);
    EXPECT_EQ(level, 5);

    // The tables are those of gamma, contrast, saturation and gains 1.0 and black level 5.
    IspTables t{};
    ref::gamma_table(t.gamma_table, 1.0);
    ref::contrast_table(t.contrast_table, 1.0, 5);
    for (int c = 0; c < 3; ++c) {
        ref::wb_table(t.wb_table[c], 1.0);
        // The curve is composed from the inside out: white balance, then contrast with the black
        // level, then gamma. Swapping two steps would give other values once the settings are not
        // neutral.
        for (int i = 0; i < 256; ++i)
            t.channel_curve[c][i] = t.gamma_table[t.contrast_table[t.wb_table[c][i]]];
    }
    t.saturation = 1.0;
    std::vector<uint8_t> raw(size_t(w) * h);
    fill_random(raw.data(), raw.size(), 3);
    std::vector<uint8_t> expected(size_t(size), 0), out(size_t(size), 0);
    const std::vector<int32_t> map = ref::pixel_map(w, h, false, false, false);
    ref::bayer_rgb(1, raw.data(), w, h, expected.data(), VEXACAP_FORMAT_COLOR, map.data(), t,
                   false);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), w, h, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(out, expected);
    // Corrections off in the default record: the source is untouched.
    std::vector<uint8_t> again(raw);
    // The copy was taken after the pass, and the same seed 3 rebuilds the original frame, so
    // equality shows that CameraISP did not write to its source.
    fill_random(raw.data(), raw.size(), 3);
    EXPECT_EQ(again, raw);
}

TEST(VirtualCamera, ModelFromProductId) {
    struct Case {
        int product_id;
        const char* model;
    };
    for (const Case& c :
         {Case{0x3600, "VXG3-160C"}, Case{0x765B, "VXG3-1240M12"}, Case{0x1234, MODEL[0]}}) {
        // The camera goes out of scope at the end of each turn and must give slot 0 back, since
        // creation on an occupied slot fails.
        VirtualCamera cam(c.product_id, nullptr);
        ASSERT_TRUE(cam.ok());
        EXPECT_STREQ(MODEL[cam.ctx().model_index], c.model);
        EXPECT_EQ(cam.ctx().width.load(), SENSOR_ARRAY[cam.ctx().model_index][0]);
        EXPECT_EQ(cam.ctx().pixel_count, cam.ctx().width.load() * cam.ctx().height.load());
        EXPECT_EQ(cam.ctx().handle, nullptr);
    }
}

TEST(VirtualCamera, RecordSettingsAreApplied) {
    ISPParam p = live_param();
    p.mirror_x = true;
    p.gamma = 3.5;  // refused: stays 1.0
    p.saturation = 1.5;
    p.black_level = 300;  // refused: stays 0
    p.wb_gain_r = 2.0;
    p.enhancement = true;
    // Each row of three sums to 1, for example 1.2 - 0.1 - 0.1, so the matrix alone leaves greys
    // unchanged.
    const double ccm[9] = {1.2, -0.1, -0.1, 0, 1, 0, -0.2, 0, 1.2};
    std::copy(ccm, ccm + 9, p.ccm);
    p.fpn = false;
    VirtualCamera cam(0x0E60, &p);
    ASSERT_TRUE(cam.ok());
    bool on = false;
    ASSERT_EQ(CameraGetMirrorX(0, &on), 0);
    EXPECT_TRUE(on);
    double gamma = 0, saturation = 0, r = 0, g = 0, b = 0;
    ASSERT_EQ(CameraGetGamma(0, &gamma), 0);
    EXPECT_EQ(gamma, 1.0);
    ASSERT_EQ(CameraGetSaturation(0, &saturation), 0);
    EXPECT_EQ(saturation, 1.5);
    ASSERT_EQ(CameraGetWBGain(0, &r, &g, &b), 0);
    EXPECT_EQ(r, 2.0);
    // A camera made without a record reports 5; with a record, the refused 300 leaves 0 instead.
    int level = -1;
    ASSERT_EQ(CameraGetBlackLevel(0, &level), 0);
    EXPECT_EQ(level, 0);
    ASSERT_EQ(CameraGetFPN(0, &on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(CameraGetDenoise(0, &on), 0);
    EXPECT_TRUE(on);
    // The record's matrix is the one in use with enhancement on.
    int32_t expected[9][256];
    ref::saturation_tables(expected, 1.5, ccm);
    for (int n = 0; n < 9; ++n)
        ASSERT_EQ(cam.ctx().isp.colour_tables[n][200], expected[n][200]) << n;
    // Mirrored from the first frame on.
    cam.resize(16, 8);
    std::vector<uint8_t> raw(16 * 8), out(16 * 8);
    // The 128 pixels get the distinct values 0 to 254 in steps of 2 without wrapping, so a pixel
    // taken from the wrong place shows.
    for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 2);
    std::vector<uint8_t> grey(16 * 8);
    const std::vector<int32_t> map = ref::pixel_map(16, 8, true, false, false);
    // The reference borrows the camera's own tables, so a difference here comes from the demosaic
    // or the mirroring and not from the table contents.
    ref::bayer_grey(1, raw.data(), 16, 8, grey.data(), map.data(), cam.ctx().isp);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 16, 8,
                        VEXACAP_FORMAT_GREY | VEXACAP_FORMAT_NO_CORRECTIONS),
              0);
    EXPECT_EQ(out, grey);
    ASSERT_EQ(CameraISP(0, raw.data(), out.data(), 16, 8,
                        VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_NO_CORRECTIONS),
              0);
    EXPECT_EQ(out, raw) << "raw output is a copy, unmirrored";
}

TEST(VirtualCamera, DeviceOperationsFailAndSlotRules) {
    VirtualCamera cam(0x0E60, nullptr);
    ASSERT_TRUE(cam.ok());
    int w = 0, h = 0;
    EXPECT_EQ(CameraSetResolution(0, 0, &w, &h), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_DEVICE);
    EXPECT_EQ(CameraGetGPIO(0, &w), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_DEVICE);
    EXPECT_EQ(CameraInitVirtual(0, 0x0E60, nullptr), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_SLOT_IN_USE);
    // Slots run from 0 to 255, so 256 is the first index out of range.
    EXPECT_EQ(CameraInitVirtual(256, 0x0E60, nullptr), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
    std::vector<uint8_t> buffer(640 * 480 * 3);
    int size = int(buffer.size());
    // The buffer has exactly the size of a colour image, 921600 bytes, so the call gets past the
    // argument checks and fails because no frame arrives.
    EXPECT_EQ(CameraQueryImage(0, buffer.data(), &size, VEXACAP_FORMAT_COLOR), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);
    // 258 is 256 + 2 and reads back as 2: the call succeeds and the value is reduced to its low
    // byte.
    ASSERT_EQ(CameraSetInterpolation(0, 258), 0);
    int mode = -1;
    ASSERT_EQ(CameraGetInterpolation(0, &mode), 0);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(CameraSetTimeout(0, 1000), 0);
    // The size is the model's maximum; any other fails with 2.
    std::vector<uint8_t> small(320 * 240);
    EXPECT_EQ(CameraISP(0, small.data(), buffer.data(), 320, 240, VEXACAP_FORMAT_COLOR), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
}

TEST(VirtualCamera, FreedSlotIsEmptyAndReusable) {
    ASSERT_EQ(CameraInitVirtual(3, 0x765B, nullptr), 0);
    int length = 0;
    // A null table asks for the length alone: 4096 entries for this model, against 256 for the
    // 8-bit one created below.
    ASSERT_EQ(CameraGetLUT(3, nullptr, &length), 0);
    EXPECT_EQ(length, 4096);
    EXPECT_EQ(CameraFree(3), 0);
    EXPECT_EQ(contexts[3].load(), nullptr);
    double gamma = 0;
    EXPECT_EQ(CameraGetGamma(3, &gamma), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
    ASSERT_EQ(CameraInitVirtual(3, 0x0E60, nullptr), 0);
    // The length must follow the new model; 4096 here would mean that state of the freed camera
    // had survived in the slot.
    ASSERT_EQ(CameraGetLUT(3, nullptr, &length), 0);
    EXPECT_EQ(length, 256);
    EXPECT_EQ(CameraFree(3), 0);
}

}  // namespace
