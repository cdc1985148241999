// Resolutions, readout mode, regions of interest and line-scan settings against emulated cameras:
// the requests each call sends (checked in the camera's request log), what the context and the
// frame stream take from the replies, and replies the library must not believe.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/areas/exposure.h"
#include "core/areas/resolution.h"
#include "core/areas/trigger.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/setup/persistence.h"
#include "emulated.h"

namespace {

// One control request as the camera logged it; the data is compared for OUT requests only.
struct Req {
    bool in;
    uint8_t request;
    uint16_t value, index;
    std::vector<uint8_t> data = {};
    bool operator==(const Req& o) const {
        return in == o.in && request == o.request && value == o.value && index == o.index &&
               (in || data == o.data);
    }
};

void PrintTo(const Req& r, std::ostream* os) {
    char text[64];
    snprintf(text, sizeof text, "%s 0x%02X value=0x%04X index=0x%04X", r.in ? "IN" : "OUT",
             r.request, r.value, r.index);
    *os << text;
    if (!r.in && !r.data.empty()) {
        *os << " data=";
        for (uint8_t b : r.data) *os << int(b) << ' ';
    }
}

std::vector<Req> logged(const vexasim::Camera& cam) {
    std::vector<Req> out;
    for (const vexasim::RequestRecord& r : cam.requests())
        out.push_back({r.in, r.request, r.value, r.index, r.in ? std::vector<uint8_t>{} : r.data});
    return out;
}

std::vector<Req> logged_of(const vexasim::Camera& cam, uint8_t request) {
    std::vector<Req> out;
    for (const Req& r : logged(cam))
        if (r.request == request) out.push_back(r);
    return out;
}

Req region_write(int x, int y, int w, int h) {
    return {false,
            0xAD,
            uint16_t(x),
            uint16_t(y),
            {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)}};
}
Req region_read(int x, int y) {
    return {true, 0xAD, uint16_t(x), uint16_t(y)};
}

int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

struct Size {
    int width, height, bytes_per_pixel;
    bool operator==(const Size& o) const {
        return width == o.width && height == o.height && bytes_per_pixel == o.bytes_per_pixel;
    }
};
std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << s.width << "x" << s.height << "x" << s.bytes_per_pixel;
}

// A camera that answers the selection (0xAC) and the region read (0xAD) with replies a test sets,
// and everything else as the emulated camera does.
class MisreportingCamera : public vexasim::Camera {
  public:
    using Camera::Camera;
    void report_selection(std::vector<uint8_t> reply) {
        std::lock_guard<std::mutex> hold(mutex_);
        selection_ = std::move(reply);
    }
    void report_region(int bytes_per_pixel) {
        std::lock_guard<std::mutex> hold(mutex_);
        region_ = bytes_per_pixel;
    }
    int control(const vexasim::ControlSetup& s, uint8_t* data) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const bool in = s.request_type & 0x80;
            if (in && s.request == 0xAC && !selection_.empty()) {
                std::copy(selection_.begin(), selection_.end(), data);
                return int(selection_.size());
            }
            if (in && s.request == 0xAD && region_ >= 0) {
                data[0] = uint8_t(region_);
                return 1;
            }
        }
        return Camera::control(s, data);
    }

  private:
    std::mutex mutex_;
    std::vector<uint8_t> selection_;
    int region_ = -1;
};

std::vector<uint8_t> le16s(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    return out;
}

// Every test opens one camera in slot 0 with CameraInit and frees it at the end; the log is
// cleared after the bring-up so that it holds what the call under test sent.
class Readout : public Emulated {
  protected:
    vexasim::Camera& open(const std::string& description) {
        vexasim::Camera& cam = plug_camera(description);
        open_plugged(cam);
        return cam;
    }
    void open_plugged(vexasim::Camera& cam) {
        EXPECT_EQ(CameraInit(0), 0) << "bring-up failed with code " << last_code();
        opened_ = contexts[0].load() != nullptr;
        cam.clear_requests();
    }
    std::shared_ptr<MisreportingCamera> plug_misreporting(const std::string& description) {
        vexasim::CameraOptions options;
        std::string error;
        EXPECT_TRUE(vexasim::parse_camera_text(description, options, error)) << error;
        auto cam = std::make_shared<MisreportingCamera>(options);
        plug_device(cam);
        return cam;
    }
    void TearDown() override {
        if (opened_) CameraFree(0);
        Emulated::TearDown();
    }
    CameraContext& ctx() { return *contexts[0].load(); }
    Size size() { return {ctx().width.load(), ctx().height.load(), ctx().bytes_per_pixel.load()}; }

    // One raw frame of the current size; false when none arrives.
    bool raw_frame_arrives() {
        int bytes = 0;
        if (CameraGetImageBufferSize(0, &bytes, VEXACAP_FORMAT_RAW) != 0) return false;
        std::vector<unsigned char> frame(size_t(bytes) + 1);
        return CameraQueryImage(0, frame.data(), &bytes, VEXACAP_FORMAT_RAW) == 0;
    }

  private:
    bool opened_ = false;
};

// ---------------------------------------------------------------- resolution list

TEST_F(Readout, ResolutionListAndMaximumComeFromTheCamera) {
    vexasim::Camera& cam = open("VXU2-130C");
    const auto& list = cam.resolutions();
    int count = -1;
    ASSERT_EQ(CameraGetResolutionCount(0, &count), 0);
    EXPECT_EQ(count, int(list.size()));
    EXPECT_EQ(ctx().readout.resolution_count.load(), list.size());
    int w = 0, h = 0;
    ASSERT_EQ(CameraGetResolutionMax(0, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    for (int n = 0; n < count; ++n) {
        int bpp = 0;
        ASSERT_TRUE(get_resolution(0, n, &w, &h, &bpp)) << n;
        EXPECT_EQ((Size{w, h, bpp}),
                  (Size{list[n].width, list[n].height, list[n].bytes_per_pixel}));
    }
    std::vector<Req> expected = {{true, 0xAB, 0, 1}, {true, 0xAB, 0, 2}};
    for (int n = 0; n < count; ++n) expected.push_back({true, 0xAB, uint16_t(n), 3});
    EXPECT_EQ(logged(cam), expected);

    // The quarter turn exchanges width and height of the entries, not of the maximum.
    ctx().flags.store(ctx().flags.load() | FLAG_ROTATE);
    ASSERT_EQ(CameraGetResolution(0, 1, &w, &h), 0);
    EXPECT_EQ(w, list[1].height);
    EXPECT_EQ(h, list[1].width);
    ASSERT_EQ(CameraGetResolutionMax(0, &w, &h), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);

    cam.fail_requests(0xAB, 2);  // the request and its retry
    EXPECT_EQ(CameraGetResolutionCount(0, &count), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
}

TEST_F(Readout, SelectedResolutionSizesContextPixelMapAndFrames) {
    vexasim::Camera& cam = open("VXU3-310C");
    const vexasim::Resolution r = cam.resolutions().at(2);
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(set_resolution(0, 2, &w, &h, &bpp));
    EXPECT_EQ((Size{w, h, bpp}), (Size{r.width, r.height, r.bytes_per_pixel}));
    EXPECT_EQ(size(), (Size{r.width, r.height, r.bytes_per_pixel}));
    EXPECT_EQ(ctx().pixel_count, r.width * r.height);
    EXPECT_EQ(ctx().readout.resolution_index.load(), 2);
    EXPECT_EQ(ctx().readout.roi_enabled.load(), 0);
    const std::vector<Req> log = logged(cam);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], (Req{true, 0xAC, 2, 3}));
    EXPECT_EQ(cam.frame_format().width, r.width);
    EXPECT_TRUE(raw_frame_arrives());

    // A region first, then a resolution: the resolution wins and the region flag clears.
    ASSERT_TRUE(set_ROI(0, 0, 0, 256, 128));
    EXPECT_EQ(ctx().readout.roi_enabled.load(), 1);
    ASSERT_TRUE(set_resolution(0, 3));
    EXPECT_EQ(ctx().readout.roi_enabled.load(), 0);
    EXPECT_EQ(ctx().readout.resolution_index.load(), 3);

    cam.fail_requests(0xAC, 2);
    const Size before = size();
    EXPECT_FALSE(set_resolution(0, 1));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
    EXPECT_EQ(size(), before);
    EXPECT_EQ(ctx().readout.resolution_index.load(), 3);
}

// A size change whose frame delay or exposure the camera does not take fails with the code of
// the write; the new size holds. A change that went through leaves no code.
TEST_F(Readout, SizeChangeReportsTheFollowUpWrites) {
    vexasim::Camera& cam = open("VXU2-130C");  // delay in sensor register 0x06, exposure in 0x09
    int w = 0, h = 0;
    set_error(0);
    ASSERT_EQ(CameraSetResolution(0, 1, &w, &h), 0);
    EXPECT_EQ(last_code(), 0);
    ASSERT_EQ(CameraSetROI(0, 0, 0, 640, 480), 0);
    EXPECT_EQ(last_code(), 0);

    cam.fail_requests(0xA6, 4);  // the delay and the exposure, each with its retry
    EXPECT_EQ(CameraSetResolution(0, 0, &w, &h), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_WRITE);
    EXPECT_EQ(size(), (Size{1280, 1024, 1})) << "the camera sends the new size";
    EXPECT_EQ(ctx().readout.roi_enabled.load(), 0);

    cam.fail_requests(0xA6, 2);
    set_error(0);
    EXPECT_EQ(CameraSetROI(0, 0, 0, 320, 240), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_WRITE);
    EXPECT_EQ(size(), (Size{320, 240, 1}));
    EXPECT_TRUE(raw_frame_arrives());
}

TEST_F(Readout, ExportedSizeSettersReapplyTheExposure) {
    vexasim::Camera& cam = open("VXU2-130C");
    ASSERT_TRUE(set_exposure(0, 300));
    cam.clear_requests();
    ASSERT_TRUE(set_exposure(0, get_exposure(0)));
    const std::vector<Req> exposure_writes = logged(cam);
    ASSERT_FALSE(exposure_writes.empty());

    auto ends_with_exposure = [&](const std::vector<Req>& log) {
        return log.size() > exposure_writes.size() &&
               std::equal(exposure_writes.rbegin(), exposure_writes.rend(), log.rbegin());
    };
    cam.clear_requests();
    int w, h;
    ASSERT_EQ(CameraSetResolution(0, 1, &w, &h), 0);
    EXPECT_TRUE(ends_with_exposure(logged(cam)));
    cam.clear_requests();
    ASSERT_EQ(CameraSetROI(0, 0, 0, 640, 480), 0);
    EXPECT_TRUE(ends_with_exposure(logged(cam)));
    EXPECT_EQ(get_exposure(0), 300);

    // A refused change sends no exposure.
    cam.clear_requests();
    EXPECT_EQ(CameraSetROI(0, 8, 0, 640, 480), 1);
    EXPECT_TRUE(logged(cam).empty());
}

// ---------------------------------------------------------------- replies the library refuses

struct Reported {
    const char* name;
    int width, height, bytes_per_pixel;
    bool accepted;
};
void PrintTo(const Reported& r, std::ostream* os) {
    *os << r.name;
}

class Misreported : public Readout, public ::testing::WithParamInterface<Reported> {};

// On VXU2-130C (1280 x 1024, one byte a pixel): the frame slots hold 1280 x 1024 bytes.
const Reported REPORTED[] = {
    {"full_sensor", 1280, 1024, 1, true},
    {"wider_than_the_sensor", 1282, 512, 1, false},
    {"taller_than_the_sensor", 640, 1026, 1, false},
    {"no_width", 0, 480, 1, false},
    {"no_bytes_per_pixel", 640, 480, 0, false},
    {"two_bytes_at_full_size", 1280, 1024, 2, false},
    {"four_bytes_at_half_size", 640, 512, 4, true},
    {"sixteen_bytes_at_quarter_size", 320, 256, 16, true},
    {"seventeen_bytes", 64, 64, 17, false},
};

TEST_P(Misreported, SelectionBeyondSensorOrSlotsIsRefusedAndChangesNothing) {
    const Reported& p = GetParam();
    auto cam = plug_misreporting("VXU2-130C");
    open_plugged(*cam);
    ASSERT_TRUE(set_resolution(0, 2));
    const Size before = size();
    cam->report_selection(le16s({p.width, p.height, p.bytes_per_pixel}));
    int w = -1, h = -1, bpp = -1;
    EXPECT_EQ(set_resolution(0, 1, &w, &h, &bpp), p.accepted);
    if (p.accepted) {
        EXPECT_EQ(size(), (Size{p.width, p.height, p.bytes_per_pixel}));
        EXPECT_EQ(ctx().pixel_count, p.width * p.height);
        EXPECT_EQ(ctx().readout.resolution_index.load(), 1);
    } else {
        EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
        EXPECT_EQ(size(), before);
        EXPECT_EQ(ctx().readout.resolution_index.load(), 2);
        EXPECT_EQ((Size{w, h, bpp}), (Size{-1, -1, -1})) << "outputs written on failure";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, Misreported, ::testing::ValuesIn(REPORTED),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Readout, RegionTheCameraRefusesOrCannotDeliverChangesNothing) {
    auto cam = plug_misreporting("VXU2-130C");
    open_plugged(*cam);
    const Size before = size();

    cam->fail_requests(0xAD, 2);  // the write and its retry
    EXPECT_FALSE(set_ROI(0, 0, 0, 640, 480));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_WRITE);
    EXPECT_EQ(logged_of(*cam, 0xAD).size(), 2u) << "no read after a failed write";

    const struct {
        int reply;
        int width, height;
    } refusals[] = {{0, 640, 480}, {2, 1280, 1024}, {17, 64, 64}};
    for (const auto& r : refusals) {
        cam->report_region(r.reply);
        EXPECT_FALSE(set_ROI(0, 0, 0, r.width, r.height)) << r.reply;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
        EXPECT_EQ(size(), before);
        EXPECT_EQ(ctx().readout.roi_enabled.load(), 0);
    }
    cam->report_region(2);  // two bytes fit a region of half the sensor
    EXPECT_TRUE(set_ROI(0, 0, 0, 640, 1024));
    EXPECT_EQ(size(), (Size{640, 1024, 2}));
}

// ---------------------------------------------------------------- readout mode

TEST_F(Readout, ReadoutModeIsStoredThenSentAndStaysStoredWhenSendingFails) {
    vexasim::Camera& cam = open("VXU2-130C");
    int mode = -1;
    ASSERT_EQ(CameraGetResolutionMode(0, &mode), 0);
    EXPECT_EQ(mode, 1);  // skipping after bring-up
    ASSERT_EQ(CameraSetResolutionMode(0, 0x102), 0);
    EXPECT_EQ(logged(cam), (std::vector<Req>{{true, 0xAB, 0x02, 4}}));
    EXPECT_EQ(cam.readout_mode(), 2);
    cam.fail_requests(0xAB, 2);
    EXPECT_EQ(CameraSetResolutionMode(0, 0), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
    ASSERT_EQ(CameraGetResolutionMode(0, &mode), 0);
    EXPECT_EQ(mode, 0);
}

// ---------------------------------------------------------------- regions: mapping

struct Mapping {
    const char* name;
    uint16_t flags;
    int x, y, width, height;                              // view
    int sensor_x, sensor_y, sensor_width, sensor_height;  // expected at the camera
};
void PrintTo(const Mapping& m, std::ostream* os) {
    *os << m.name;
}

class RegionMapping : public Readout, public ::testing::WithParamInterface<Mapping> {};

// VXU2-130C: 1280 x 1024. The view region (320, 32, 320 x 240) has mx = 640, my = 752. The
// turned view is 1024 wide and 1280 high: its rows run along sensor columns (from the right with
// the horizontal mirror: 1280 - 32 - 240 = 1008), its columns along sensor rows from the bottom
// unless the vertical mirror is on (1024 - 320 - 320 = 384).
constexpr uint16_t MX = FLAG_MIRROR_X, MY = FLAG_MIRROR_Y, ROT = FLAG_ROTATE;
const Mapping MAPPINGS[] = {
    {"plain", 0, 320, 32, 320, 240, 320, 32, 320, 240},
    {"mirror_x", MX, 320, 32, 320, 240, 640, 32, 320, 240},
    {"mirror_y", MY, 320, 32, 320, 240, 320, 752, 320, 240},
    {"mirror_both", MX | MY, 320, 32, 320, 240, 640, 752, 320, 240},
    {"rotated", ROT, 320, 32, 320, 240, 32, 384, 240, 320},
    {"rotated_mirror_x", ROT | MX, 320, 32, 320, 240, 1008, 384, 240, 320},
    {"rotated_mirror_y", ROT | MY, 320, 32, 320, 240, 32, 320, 240, 320},
    {"rotated_mirror_both", ROT | MX | MY, 320, 32, 320, 240, 1008, 320, 240, 320},
    {"mirror_x_left_half", MX, 0, 0, 640, 480, 640, 0, 640, 480},
};

TEST_P(RegionMapping, ReachesTheSensorAtMappedCoordinates) {
    const Mapping& m = GetParam();
    vexasim::Camera& cam = open("VXU2-130C");
    ctx().flags.store(ctx().flags.load() | m.flags);
    ASSERT_TRUE(set_ROI(0, m.x, m.y, m.width, m.height)) << "code " << last_code();
    const std::vector<Req> log = logged(cam);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], region_write(m.sensor_x, m.sensor_y, m.sensor_width, m.sensor_height));
    EXPECT_EQ(log[1], region_read(m.sensor_x, m.sensor_y));
    // The context describes the frames as the camera sends them; the view is that size turned.
    EXPECT_EQ(size(), (Size{m.sensor_width, m.sensor_height, 1}));
    EXPECT_EQ(cam.frame_format().width, m.sensor_width);
    EXPECT_EQ(cam.frame_format().height, m.sensor_height);
    int w = 0, h = 0;
    ASSERT_EQ(CameraGetImageSize(0, &w, &h), 0);
    EXPECT_EQ(w, m.width);
    EXPECT_EQ(h, m.height);
    const ReadoutSettings& r = ctx().readout;
    EXPECT_EQ(r.roi_enabled.load(), 1);
    EXPECT_EQ(r.resolution_index.load(), 0);
    EXPECT_EQ((Size{r.roi_x.load(), r.roi_y.load(), 0}), (Size{m.x, m.y, 0}));
    EXPECT_EQ((Size{r.roi_width.load(), r.roi_height.load(), 0}), (Size{m.width, m.height, 0}));
    EXPECT_TRUE(raw_frame_arrives());
}

INSTANTIATE_TEST_SUITE_P(MirrorAndRotate, RegionMapping, ::testing::ValuesIn(MAPPINGS),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- regions: alignment and bounds

struct Alignment {
    const char* name;
    const char* model;
    int x, y, width, height;
    bool accepted;
};
void PrintTo(const Alignment& a, std::ostream* os) {
    *os << a.model << " " << a.name;
}

class RegionAlignment : public Readout, public ::testing::WithParamInterface<Alignment> {};

// One family key per row of the alignment table, an aligned region and the smallest
// misalignment of each required multiple; then regions off the sensor.
const Alignment ALIGNMENTS[] = {
    // x and width multiples of 32: wide family 0x180 and 0x510, family 0xB20 and 0xB50
    {"f180_aligned", "VXU3-310C", 32, 2, 64, 2, true},
    {"f180_x16", "VXU3-310C", 16, 2, 64, 2, false},
    {"f510_width48", "VXU2-370C", 32, 0, 48, 64, false},
    {"fB20_x16", "VXL3-420C", 16, 0, 64, 64, false},
    {"fB50_aligned", "VXL3-1970C", 64, 6, 96, 10, true},
    // x and width multiples of 16: family 0x130 (also 0x3130), 0xA30, 0xB10
    {"f130_x16", "VXU2-130C", 16, 2, 32, 2, true},
    {"f130_x8", "VXU2-130C", 8, 0, 32, 32, false},
    {"f3130_x8", "VXU3-030C", 8, 0, 32, 32, false},
    {"fA30_width24", "VXL3-220C", 0, 0, 24, 32, false},
    {"fB10_aligned", "VXL3-1260M", 48, 2, 16, 2, true},
    // x, y multiples of 8, width, height multiples of 16: families 0xC30, 0xC50, 0xC80
    {"fC30_aligned", "VXA3-090C", 8, 8, 16, 16, true},
    {"fC30_y4", "VXA3-090C", 8, 4, 16, 16, false},
    {"fC50_height24", "VXA3-490C", 8, 8, 16, 24, false},
    {"fC80_x4", "VXA3-800C", 4, 8, 16, 16, false},
    // x and width multiples of 8: 0x680, 0x720, 0x920, 0x860, 0x910, wide 0x3200, & 0xFE0 = 0x400
    {"f680_x4", "VXG3-2000C", 4, 0, 8, 8, false},
    {"f720_width12", "VXG3-630C", 0, 0, 12, 8, false},
    {"f920_aligned", "VXF3-1590C", 8, 2, 8, 2, true},
    {"f860_x4", "VXF3-830C", 4, 0, 8, 8, false},
    {"f910_x4", "VXF3-1230C", 4, 0, 8, 8, false},
    {"f3200_x4", "VXF3-210C", 4, 0, 8, 8, false},
    {"f410_x4", "VXU3-410C", 4, 0, 8, 8, false},
    {"f40B_aligned", "VXU3-210M", 8, 2, 8, 2, true},
    // evenness only: e.g. 0x200 (whose & 0xFF0 equals that of 0x3200) and 0x600
    {"f200_even", "VXU2-100C", 2, 2, 2, 2, true},
    {"f200_odd_x", "VXU2-100C", 1, 2, 2, 2, false},
    {"f600_odd_height", "VXG3-160C", 2, 2, 2, 3, false},
    // on the sensor: VXU2-100C is 1280 x 800
    {"whole_sensor", "VXU2-100C", 0, 0, 1280, 800, true},
    {"two_pixels_too_wide", "VXU2-100C", 2, 0, 1280, 800, false},
    {"two_pixels_too_high", "VXU2-100C", 0, 2, 1280, 800, false},
    {"negative_x", "VXU2-100C", -2, 0, 64, 64, false},
    {"empty", "VXU2-100C", 0, 0, 0, 64, false},
    {"mirrored_past_the_edge", "VXU2-100C", 1282, 0, 2, 2, false},
};

TEST_P(RegionAlignment, AlignedRegionOnTheSensorIsSentOthersRefusedWithCode2) {
    const Alignment& a = GetParam();
    vexasim::Camera& cam = open(a.model);
    const Size before = size();
    const bool ok = set_ROI(0, a.x, a.y, a.width, a.height);
    EXPECT_EQ(ok, a.accepted) << "code " << last_code();
    if (a.accepted) {
        const std::vector<Req> log = logged(cam);
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], region_write(a.x, a.y, a.width, a.height));
        EXPECT_EQ(size().width, a.width);
        EXPECT_EQ(size().height, a.height);
    } else {
        EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_TRUE(logged(cam).empty());
        EXPECT_EQ(size(), before);
        EXPECT_EQ(ctx().readout.roi_enabled.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RegionAlignment, ::testing::ValuesIn(ALIGNMENTS),
                         [](const auto& info) { return std::string(info.param.name); });

// In the turned view the sensor's columns run down the view: the family's column alignment falls
// on the view's y and height. VXU2-130C (family 0x130) needs sensor x and width in 16s.
TEST_F(Readout, TurnedViewIsAlignedByTheWindowTheSensorReceives) {
    struct {
        int x, y, width, height;
        bool accepted;
    } regions[] = {{8, 16, 32, 32, true}, {16, 8, 32, 32, false}, {16, 16, 32, 24, false}};
    vexasim::Camera& cam = open("VXU2-130C");
    ctx().flags.store(ctx().flags.load() | FLAG_ROTATE);
    for (const auto& r : regions) {
        SCOPED_TRACE(testing::Message() << r.x << " " << r.y << " " << r.width << " " << r.height);
        cam.clear_requests();
        EXPECT_EQ(set_ROI(0, r.x, r.y, r.width, r.height), r.accepted);
        if (r.accepted) {
            ASSERT_FALSE(logged(cam).empty());
            EXPECT_EQ(logged(cam)[0], region_write(16, 1024 - 8 - 32, 32, 32));
        } else {
            EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
            EXPECT_TRUE(logged(cam).empty());
        }
    }
}

// ---------------------------------------------------------------- line scan

struct LineScan {
    const char* model;
    bool line_scan;
};
void PrintTo(const LineScan& l, std::ostream* os) {
    *os << l.model;
}

class LineScanSettings : public Readout, public ::testing::WithParamInterface<LineScan> {};

const LineScan LINE_SCANS[] = {
    {"VXL3-220C", true},     // family 0xA30
    {"VXL3-1260M12", true},  // 0xB1B: & 0xFB0 = 0xB10
    {"VXL3-420C", true},     // family 0xB20
    {"VXL3-1970C", true},    // 0xB50: & 0xFB0 = 0xB10
    {"VXU3-030C", false},    // 0x3130: & 0xFB0 = 0x130
    {"VXU2-130C", false},
};

TEST_P(LineScanSettings, SentOnlyToLineScanCamerasAndStoredForAll) {
    const LineScan& p = GetParam();
    vexasim::Camera& cam = open(p.model);
    int v = -1;
    ASSERT_EQ(CameraGetLineHeight(0, &v), 0);
    EXPECT_EQ(v, 2);
    ASSERT_EQ(CameraSetLineHeight(0, 100), 0);
    ASSERT_EQ(CameraSetLineTrigger(0, 1), 0);
    ASSERT_EQ(CameraGetLineTrigger(0, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(CameraSetLineTrigger(0, 2), 0);  // only exactly 1 means on
    ASSERT_EQ(CameraGetLineTrigger(0, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(CameraGetLineHeight(0, &v), 0);
    EXPECT_EQ(v, 100);
    if (p.line_scan) {
        EXPECT_EQ(logged(cam),
                  (std::vector<Req>{{true, 0xB5, 100, 1}, {true, 0xB5, 1, 3}, {true, 0xB5, 0, 3}}));
        EXPECT_EQ(cam.line_height(), 100);
        cam.fail_requests(0xB5, 2);
        EXPECT_EQ(CameraSetLineHeight(0, 7), 1);
        EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
        ASSERT_EQ(CameraGetLineHeight(0, &v), 0);
        EXPECT_EQ(v, 7);  // stored before it was sent
    } else {
        EXPECT_TRUE(logged(cam).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, LineScanSettings, ::testing::ValuesIn(LINE_SCANS),
                         [](const auto& info) {
                             std::string n = info.param.model;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// A context without device, as a virtual camera has: only line-scan cameras need one.
TEST_F(Readout, LineScanSettingsWithoutDevice) {
    const struct {
        const char* model;
        bool ok;
    } cases[] = {{"VXU2-130C", true}, {"VXL3-220C", false}};
    constexpr int SLOT = 9;
    for (const auto& c : cases) {
        auto ctx = std::make_unique<CameraContext>();
        ctx->model_index = find_model_by_name(c.model);
        contexts[SLOT].store(ctx.get());
        EXPECT_EQ(set_line_height(SLOT, 40), c.ok) << c.model;
        EXPECT_EQ(set_line_trigger(SLOT, 1), c.ok) << c.model;
        if (!c.ok) {
            EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE);
        }
        EXPECT_EQ(get_line_height(SLOT), c.ok ? 40 : 2);
        EXPECT_FALSE(set_ROI(SLOT, 0, 0, 64, 64));
        EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE);
        EXPECT_FALSE(set_parameter(SLOT));
        EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE);
        contexts[SLOT].store(nullptr);
    }
}

// ---------------------------------------------------------------- re-sending the settings

// The positions of `wanted` in `log`, in order, or fewer when one is missing.
size_t in_order(const std::vector<Req>& log, const std::vector<Req>& wanted) {
    size_t found = 0;
    for (const Req& r : log)
        if (found < wanted.size() && r == wanted[found]) ++found;
    return found;
}

TEST_F(Readout, SetParameterResendsReadoutAndTriggerSettingsThenTheSize) {
    vexasim::Camera& cam = open("VXL3-220C");
    ASSERT_EQ(CameraSetResolutionMode(0, 2), 0);
    ASSERT_EQ(CameraSetLineHeight(0, 64), 0);
    ASSERT_EQ(CameraSetLineTrigger(0, 1), 0);
    ASSERT_EQ(CameraSetSnapNum(0, 3), 0);
    ctx().readout.resolution_index.store(255);
    cam.clear_requests();

    EXPECT_TRUE(set_parameter(0)) << "code " << last_code();
    const std::vector<Req> wanted = {{true, 0xAB, 2, 4}, {true, 0xB5, 64, 1}, {true, 0xB5, 1, 3},
                                     {true, 0xB5, 3, 4}, {true, 0xB4, 0, 0},  {true, 0xAC, 0, 3}};
    EXPECT_EQ(in_order(logged(cam), wanted), wanted.size());
    EXPECT_EQ(ctx().readout.resolution_index.load(), 0);

    // With a region stored, the region is sent instead of a resolution.
    ASSERT_TRUE(set_ROI(0, 64, 2, 512, 256));
    ASSERT_TRUE(set_resolution(0, 1));
    ctx().readout.roi_enabled.store(1);  // as a loaded parameter group leaves it
    cam.clear_requests();
    EXPECT_TRUE(set_parameter(0));
    EXPECT_EQ(logged_of(cam, 0xAC).size(), 0u);
    EXPECT_EQ(logged_of(cam, 0xAD).front(), region_write(64, 2, 512, 256));
    EXPECT_EQ(size(), (Size{512, 256, 1}));
}

}  // namespace
