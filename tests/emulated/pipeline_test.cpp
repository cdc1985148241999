// The image pipeline on live frames: every output format from emulated cameras of each colour
// mode equals the pipeline of the frame the camera sent, run offline through a virtual camera;
// and the defect list in the camera's EEPROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/corrections.h"
#include "emulated.h"
#include "scene.h"
#include "streaming.h"

namespace {

using Pipeline = Streaming;

constexpr int VIRTUAL = 7;  // slot of the offline twin

// The offline image of frame `number`: the virtual twin with the live camera's settings.
std::vector<uint8_t> offline(const vexasim::Camera& camera, uint32_t number, int format, int size) {
    std::vector<uint8_t> raw = emulated::rendered_frame(camera, number), out(size_t(size), 0);
    EXPECT_EQ(CameraISP(VIRTUAL, raw.data(), out.data(), contexts[VIRTUAL].load()->width.load(),
                        contexts[VIRTUAL].load()->height.load(), format),
              0);
    return out;
}

class LiveFormats : public Pipeline, public ::testing::WithParamInterface<const char*> {};

TEST_P(LiveFormats, EveryFormatIsThePipelineOfTheFrameSent) {
    vexasim::Camera& camera = plug_camera(std::string(GetParam()) + ",fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& live = *contexts[0].load();
    const vexasim::Resolution r = camera.frame_format();
    ASSERT_EQ(r.width, live.width.load());
    ASSERT_EQ(r.height, live.height.load());

    // The twin: the model's full size (resolution 0), bring-up's settings, the live defect list.
    ISPParam param = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1, 1, 1, 1, 1, 0, false, false, false, false, true, true};
    ASSERT_EQ(CameraInitVirtual(VIRTUAL, camera.real_product_id(), &param), 0);
    ASSERT_EQ(contexts[VIRTUAL].load()->pixel_count, live.pixel_count);
    contexts[VIRTUAL].load()->corrections = live.corrections;

    std::vector<uint8_t> frame;
    ASSERT_TRUE(query_raw(0, frame)) << error_code();
    uint32_t next = stamp(frame, r.bytes_per_pixel) + 1;
    const int formats[] = {VEXACAP_FORMAT_GREY, VEXACAP_FORMAT_COLOR,
                           VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_BLUE_FIRST,
                           VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_FOUR_BYTES,
                           VEXACAP_FORMAT_COLOR | VEXACAP_FORMAT_NO_CORRECTIONS};
    for (int format : formats) {
        int size = 0;
        ASSERT_EQ(CameraGetImageBufferSize(0, &size, format), 0);
        std::vector<uint8_t> image(size_t(size), 0);
        ASSERT_EQ(CameraQueryImage(0, image.data(), &size, format), 0) << error_code();
        // The frame taken is the next one sent, or one shortly after if the camera skipped some.
        bool found = false;
        for (uint32_t n = next; n < next + 8 && !found; ++n) {
            if (offline(camera, n, format, size) == image) {
                found = true;
                next = n + 1;
            }
        }
        EXPECT_TRUE(found) << GetParam() << " format 0x" << std::hex << format;
    }
    CameraFree(VIRTUAL);
}

INSTANTIATE_TEST_SUITE_P(ColourModes, LiveFormats,
                         ::testing::Values("VXU2-030C", "VXU3-030C", "VXU2-090C", "VXG3-040C",
                                           "VXU2-030M", "VXG3-1240M12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The defect list in the EEPROM, 16-bit big-endian from 0x1E00.
TEST_F(Pipeline, DefectListLoadsFromTheEeprom) {
    vexasim::Camera& camera = plug_camera("VXU2-030C");
    camera.eeprom_write(0x1E00, {0x00, 0x02, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x0C, 0x00, 0x07});
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    EXPECT_EQ(ctx.corrections.defect_count, 2) << "CameraInit loads the list";
    unsigned list[5] = {};
    ASSERT_TRUE(load_deadpixel(0, list));
    const unsigned expected[5] = {2, 10, 5, 12, 7};
    EXPECT_TRUE(std::equal(list, list + 5, expected));
    camera.eeprom_write(0x1E00, {0xFF, 0xFF});
    unsigned untouched[3] = {77, 77, 77};
    EXPECT_TRUE(load_deadpixel(0, untouched)) << "an erased count is an empty list";
    EXPECT_EQ(ctx.corrections.defect_count, 0);
    EXPECT_EQ(untouched[0], 77u);
    camera.eeprom_write(0x1E00, {0x00, 0x40});  // 64
    EXPECT_TRUE(load_deadpixel(0, nullptr));
    EXPECT_EQ(ctx.corrections.defect_count, 0);
}

TEST_F(Pipeline, DefectListSavesToTheEeprom) {
    vexasim::Camera& camera = plug_camera("VXU2-030C");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext& ctx = *contexts[0].load();
    unsigned list[] = {2, 0x0102, 0x0304, 600, 470};
    ASSERT_TRUE(save_deadpixel(0, list));
    EXPECT_EQ(camera.eeprom_read(0x1E00, 10),
              (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x02, 0x03, 0x04, 0x02, 0x58, 0x01, 0xD6}));
    EXPECT_EQ(ctx.corrections.defect_count, 2);
    EXPECT_EQ(ctx.corrections.defect_list[2], 600);

    // More than 63 entries: refused, nothing written.
    std::vector<unsigned> long_list(1 + 2 * 64, 9);
    long_list[0] = 64;
    camera.clear_requests();
    EXPECT_FALSE(save_deadpixel(0, long_list.data()));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_ARGUMENT);
    for (const auto& request : camera.requests())
        EXPECT_NE(request.request, 0xB1) << "an EEPROM write";
    EXPECT_EQ(camera.eeprom_read(0x1E00, 2), (std::vector<uint8_t>{0x00, 0x02}));
    EXPECT_FALSE(save_deadpixel(0, nullptr));

    // A failed write leaves the context as it was.
    camera.fail_requests(0xB1, 2);  // the transfer and its one retry
    unsigned other[] = {1, 40, 40};
    EXPECT_FALSE(save_deadpixel(0, other));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_WRITE);
    EXPECT_EQ(ctx.corrections.defect_count, 2);
    EXPECT_EQ(ctx.corrections.defect_list[0], 0x0102);
}

// A defect stored in the camera is replaced in the live picture.
TEST_F(Pipeline, StoredDefectIsCorrectedLive) {
    vexasim::Camera& camera = plug_camera("VXU2-030M,fps=0");
    camera.eeprom_write(0x1E00, {0x00, 0x01, 0x00, 0x64, 0x00, 0x32});  // (100, 50)
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraSetDenoise(0, false), 0);
    int size = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &size, VEXACAP_FORMAT_RAW), 0);
    std::vector<uint8_t> image(static_cast<size_t>(size));
    // Grey of a mono camera with bring-up curves is the corrected frame itself.
    std::vector<uint8_t> raw(static_cast<size_t>(size));
    ASSERT_EQ(CameraQueryImage(0, raw.data(), &size, VEXACAP_FORMAT_RAW), 0);
    const uint32_t number = stamp(raw) + 1;
    ASSERT_EQ(CameraQueryImage(0, image.data(), &size, VEXACAP_FORMAT_GREY), 0);
    for (uint32_t n = number; n < number + 8; ++n) {
        std::vector<uint8_t> sent = emulated::rendered_frame(camera, n);
        sent[50 * 640 + 100] = sent[50 * 640 + 98];
        if (sent == image) return;
    }
    ADD_FAILURE() << "no sent frame with the defect replaced matches the grey image";
}

}  // namespace
