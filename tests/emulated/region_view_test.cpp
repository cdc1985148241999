// A region of interest given in view coordinates shows exactly that rectangle of the picture, for
// every combination of the mirror and rotate switches: the raw frames of the region, placed by
// the camera's own pixel map, equal the same rectangle of the whole sensor's picture placed by
// the pixel map of the full size, at places near every edge of the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/pipeline.h"
#include "image/placement.h"
#include "streaming.h"

namespace {

// VXU2-500M: a monochrome 2592 x 1944 sensor that needs even coordinates only.
constexpr const char* MODEL = "VXU2-500M,fps=0";
constexpr int SENSOR_W = 2592, SENSOR_H = 1944;
constexpr int STAMP_PIXELS = 4;  // the camera writes the frame number over the first pixels

struct Switches {
    const char* name;
    bool mirror_x, mirror_y, rotate;
};
constexpr Switches SWITCHES[] = {
    {"plain", false, false, false},          {"mirror_x", true, false, false},
    {"mirror_y", false, true, false},        {"mirror_both", true, true, false},
    {"rotated", false, false, true},         {"rotated_mirror_x", true, false, true},
    {"rotated_mirror_y", false, true, true}, {"rotated_mirror_both", true, true, true},
};

// A view rectangle; `right` and `bottom` place it against the far edges of the view. Every
// region has its own pixel count, so no frame of the previous region can pass for one of the
// next (a query skips frames of another byte count only).
struct Place {
    int x, y, width, height;
    bool right, bottom;
};
constexpr Place PLACES[] = {
    {0, 0, 384, 256, false, false},     // top left corner
    {0, 0, 256, 320, true, true},       // bottom right corner
    {0, 0, 320, 192, true, false},      // top right corner
    {0, 0, 192, 288, false, true},      // bottom left corner
    {160, 96, 448, 128, false, false},  // near the top, away from the corner
    {800, 96, 128, 416, false, false},
};

void PrintTo(const Switches& s, std::ostream* os) {
    *os << s.name;
}

class RegionView : public Streaming, public ::testing::WithParamInterface<Switches> {};

// The whole sensor's picture of frame `number` as the view shows it (VW x VH), and beside it
// which view pixels carry the stamp rather than the picture.
struct View {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels, stamped;
};

View full_view(const vexasim::Camera& cam, uint32_t number, Orientation o) {
    vexasim::SceneFormat format;
    format.width = format.scene_width = SENSOR_W;
    format.height = format.scene_height = SENSOR_H;
    format.bytes_per_pixel = 1;
    format.color_mode = VEXACAP_COLOR_MONO8;
    vexasim::Scene scene;
    scene.configure(format, cam.brightness());
    std::vector<uint8_t> raw(scene.frame_bytes());
    scene.render(number, 0, raw.data(), raw.size());

    std::vector<int32_t> map(size_t(SENSOR_W) * SENSOR_H);
    build_pixel_map(map.data(), SENSOR_W, SENSOR_H, o);
    View v;
    v.width = o.quarter_turn ? SENSOR_H : SENSOR_W;
    v.height = o.quarter_turn ? SENSOR_W : SENSOR_H;
    v.pixels.assign(raw.size(), 0);
    v.stamped.assign(raw.size(), 0);
    for (size_t s = 0; s < raw.size(); ++s) {
        v.pixels[size_t(map[s])] = raw[s];
        v.stamped[size_t(map[s])] = s < STAMP_PIXELS;
    }
    return v;
}

TEST_P(RegionView, RegionShowsTheSameRectangleAsTheWholePicture) {
    const Switches& sw = GetParam();
    vexasim::Camera& cam = plug_camera(MODEL);
    ASSERT_EQ(CameraInit(0), 0);
    ASSERT_EQ(CameraSetExposure(0, 150), 0);  // mid-grey tones, neither dark nor saturated
    ASSERT_EQ(CameraSetMirrorX(0, sw.mirror_x), 0);
    ASSERT_EQ(CameraSetMirrorY(0, sw.mirror_y), 0);
    ASSERT_TRUE(set_rotate(0, sw.rotate));
    CameraContext& ctx = *contexts[0].load();
    const Orientation o = orientation_from_flags(load_flags(ctx), ctx.init_mode);
    const int view_w = sw.rotate ? SENSOR_H : SENSOR_W, view_h = sw.rotate ? SENSOR_W : SENSOR_H;

    for (const Place& p : PLACES) {
        const int x = p.right ? view_w - p.width : p.x, y = p.bottom ? view_h - p.height : p.y;
        SCOPED_TRACE(testing::Message() << "region " << p.width << "x" << p.height << " at (" << x
                                        << ", " << y << ")");
        ASSERT_EQ(CameraSetROI(0, x, y, p.width, p.height), 0) << "code " << error_code();
        int w = 0, h = 0;
        ASSERT_EQ(CameraGetImageSize(0, &w, &h), 0);
        ASSERT_EQ(w, p.width);
        ASSERT_EQ(h, p.height);

        std::vector<uint8_t> frame;
        ASSERT_TRUE(query_raw(0, frame)) << "code " << error_code();
        ASSERT_EQ(frame.size(), size_t(p.width) * p.height);
        const View full = full_view(cam, stamp(frame), o);
        // Where the pipeline places each pixel of this frame: the orientation it holds for it.
        std::vector<int32_t> map(frame.size());
        build_pixel_map(map.data(), ctx.map_width, ctx.map_height, ctx.map_orientation);
        int mismatches = 0, first_source = -1;
        for (size_t s = STAMP_PIXELS; s < frame.size(); ++s) {
            const int vx = map[s] % p.width, vy = map[s] / p.width;
            const size_t at = size_t(y + vy) * full.width + size_t(x + vx);
            if (full.stamped[at] || frame[s] == full.pixels[at]) continue;
            if (mismatches++ == 0) first_source = int(s);
        }
        EXPECT_EQ(mismatches, 0) << "first at source pixel " << first_source;
    }
    CameraFree(0);
}

INSTANTIATE_TEST_SUITE_P(MirrorAndRotate, RegionView, ::testing::ValuesIn(SWITCHES),
                         [](const auto& info) { return std::string(info.param.name); });

// The case that showed the fault: with the quarter turn and the horizontal mirror, a region near
// the view's left edge lies on the sensor and is accepted.
TEST_F(RegionView, RotatedAndMirroredRegionNearTheLeftEdgeIsAccepted) {
    plug_camera(MODEL);
    ASSERT_EQ(CameraInit(0), 0);
    ASSERT_EQ(CameraSetMirrorX(0, true), 0);
    ASSERT_EQ(CameraSetRotate(0, 90), 0);
    int w = 0, h = 0;
    ASSERT_EQ(CameraSetResolution(0, 0, &w, &h), 0);  // the whole sensor, turned
    EXPECT_EQ(w, SENSOR_H);
    EXPECT_EQ(h, SENSOR_W);
    EXPECT_EQ(CameraSetROI(0, 160, 96, 384, 256), 0) << "code " << error_code();
    EXPECT_EQ(CameraSetROI(0, 800, 96, 384, 256), 0) << "code " << error_code();
    CameraFree(0);
}

}  // namespace
