// Snap mode, software trigger, strobe, trigger/strobe timing, GPIO and global reset against
// emulated cameras: the requests of every sensor row (checked in the camera's request log), the
// stored state, the error codes, and the frames a trigger yields.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VexaCap.h"
#include "core/areas/acquisition.h"
#include "core/areas/exposure.h"
#include "core/areas/trigger.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/base/flavour.h"
#include "core/base/frame_ring.h"
#include "emulated.h"
#include "scene.h"

namespace {

// One control request as the camera logged it; the data is compared for OUT requests only.
struct Req {
    bool in;
    uint8_t request;
    uint16_t value, index;
    bool operator==(const Req& o) const {
        return in == o.in && request == o.request && value == o.value && index == o.index;
    }
};

void PrintTo(const Req& r, std::ostream* os) {
    char text[64];
    snprintf(text, sizeof text, "%s 0x%02X value=0x%04X index=0x%04X", r.in ? "IN" : "OUT",
             r.request, r.value, r.index);
    *os << text;
}

using Log = std::vector<Req>;

Log logged(const vexasim::Camera& cam) {
    Log out;
    for (const vexasim::RequestRecord& r : cam.requests())
        out.push_back({r.in, r.request, r.value, r.index});
    return out;
}

Req sensor_read(unsigned reg) {
    return {true, 0xA7, 0, uint16_t(reg)};
}
Req sensor_write(unsigned reg, unsigned v) {
    return {false, 0xA6, uint16_t(v), uint16_t(reg)};
}
Req isp_read(unsigned reg) {
    return {true, 0xB7, 0, uint16_t(reg)};
}
Req isp_write(unsigned reg, unsigned v) {
    return {false, 0xB6, uint16_t(v), uint16_t(reg)};
}
Req snap_request(bool triggered) {
    return {true, 0xB4, uint16_t(triggered ? 1 : 0), 0};
}
Req gpio_write(unsigned mask, unsigned v) {
    return {true, 0xA4, uint16_t(v), uint16_t(mask)};
}
const Req TRIGGER_PULSE = gpio_write(8, 8);

// Read-modify-write of a sensor register as the camera holds it now.
Log bits(const vexasim::Camera& cam, unsigned reg, unsigned set, unsigned clear) {
    return {sensor_read(reg),
            sensor_write(reg, (cam.sensor_register(uint16_t(reg)) & ~clear) | set)};
}

Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int last_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

std::string test_name(std::string n) {
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// Every test opens its cameras with CameraInit and frees them at the end; the logs are cleared
// after bring-up so that they hold what the call under test sent.
class Trigger : public Emulated {
  protected:
    vexasim::Camera& open(const std::string& description, int index = 0) {
        vexasim::Camera& cam = plug_camera(description);
        EXPECT_EQ(CameraInit(index), 0) << "bring-up failed with code " << last_code();
        if (contexts[index].load()) opened_.push_back(index);
        cam.clear_requests();
        return cam;
    }
    // Two cameras in slots 0 and 1: both plugged before either is opened, since a slot opens the
    // camera at its position among those attached. Returned in slot order.
    std::pair<vexasim::Camera*, vexasim::Camera*> open_two(const std::string& a,
                                                           const std::string& b) {
        vexasim::Camera* cams[] = {&plug_camera(a), &plug_camera(b)};
        for (int index : {0, 1}) {
            EXPECT_EQ(CameraInit(index), 0) << "bring-up failed with code " << last_code();
            if (contexts[index].load()) opened_.push_back(index);
        }
        if (!contexts[0].load() || !contexts[1].load()) return {cams[0], cams[1]};
        const bool in_order = std::string(contexts[0].load()->serial) == cams[0]->serial();
        EXPECT_NE(std::string(contexts[0].load()->serial), std::string(contexts[1].load()->serial));
        for (vexasim::Camera* cam : cams) cam->clear_requests();
        return in_order ? std::make_pair(cams[0], cams[1]) : std::make_pair(cams[1], cams[0]);
    }
    void TearDown() override {
        for (int index : opened_) CameraFree(index);
        Emulated::TearDown();
    }
    CameraContext& ctx(int index = 0) { return *contexts[index].load(); }

    // The frame number of the next raw frame, or -1 when none arrives within the time-out.
    long next_frame() {
        int bytes = 0;
        if (CameraGetImageBufferSize(0, &bytes, VEXACAP_FORMAT_RAW) != 0) return -2;
        std::vector<unsigned char> frame(static_cast<size_t>(bytes));
        if (CameraQueryImage(0, frame.data(), &bytes, VEXACAP_FORMAT_RAW) != 0) return -1;
        return long(vexasim::Scene::stamp(frame.data(), ctx().bytes_per_pixel.load()));
    }

  private:
    std::vector<int> opened_;
};

// ---------------------------------------------------------------- snap-mode groups

struct SnapRow {
    const char* model;
    Log (*to_triggered)(const vexasim::Camera&);  // expected requests, from the registers now
    Log (*to_continuous)(const vexasim::Camera&);
};
void PrintTo(const SnapRow& p, std::ostream* os) {
    *os << p.model;
}

// One camera per group, in the groups' order.
const SnapRow SNAP_ROWS[] = {
    /* 1 */ {"VXU2-500C", [](const vexasim::Camera& c) { return bits(c, 0x1E, 0x100, 0); },
             [](const vexasim::Camera& c) {
                 return bits(c, 0x1E, 0, 0x100) + Log{sensor_write(0x0B, 1)};
             }},
    /* 2 */
    {"VXU2-040C", [](const vexasim::Camera& c) { return bits(c, 0x07, 0x10, 0); },
     [](const vexasim::Camera& c) { return bits(c, 0x07, 0, 0x10); }},
    /* 3 */
    {"VXU2-100C", [](const vexasim::Camera& c) { return bits(c, 0x301A, 0, 0x04); },
     [](const vexasim::Camera& c) { return bits(c, 0x301A, 0x104, 0); }},
    /* 4 */
    {"VXU3-210C",
     [](const vexasim::Camera&) {
         return Log{sensor_write(0x3222, 3), TRIGGER_PULSE};
     },
     [](const vexasim::Camera&) {
         return Log{sensor_write(0x3222, 1), TRIGGER_PULSE};
     }},
    // Group 5: at the starting exposure of 5 lines the switch raises it to 16 lines and back,
    // except in an x86-64 build, which handles the group like group 4.
    /* 5 */
    {"VXU3-410C",
     [](const vexasim::Camera&) {
         if (FLAVOUR == Flavour::x86_64) return Log{sensor_write(0x3222, 3), TRIGGER_PULSE};
         return Log{};  // exposure writes around the switch: Group5LengthensAShortExposure...
     },
     [](const vexasim::Camera&) {
         return Log{sensor_write(0x3222, 1), TRIGGER_PULSE};
     }},
    /* 6 */
    {"VXU2-090C",
     [](const vexasim::Camera& c) { return bits(c, 0x301A, 0, 0x04) + Log{snap_request(true)}; },
     [](const vexasim::Camera& c) { return bits(c, 0x301A, 0x04, 0) + Log{snap_request(false)}; }},
    /* 7 */
    {"VXU2-1000C", [](const vexasim::Camera&) { return Log{snap_request(true)}; },
     [](const vexasim::Camera&) { return Log{snap_request(false)}; }},
    /* 8 */
    {"VXU2-120C", [](const vexasim::Camera&) { return Log{sensor_write(0x301A, 0x1D8)}; },
     [](const vexasim::Camera&) { return Log{sensor_write(0x301A, 0x1DC)}; }},
    /* 9 */
    {"VXU3-130C", [](const vexasim::Camera&) { return Log{sensor_write(0x0B, 0x104)}; },
     [](const vexasim::Camera&) { return Log{sensor_write(0x0B, 0x006)}; }},
    /* 10 */
    {"VXU3-030C",
     [](const vexasim::Camera&) {
         return Log{sensor_write(0x3234, 0xB0), snap_request(true), TRIGGER_PULSE};
     },
     [](const vexasim::Camera&) {
         return Log{sensor_write(0x3234, 0x30), snap_request(false), TRIGGER_PULSE};
     }},
    /* 11 */
    {"VXL3-1970C",
     [](const vexasim::Camera& c) { return bits(c, 0xC0, 0x10, 0) + Log{snap_request(true)}; },
     [](const vexasim::Camera& c) { return bits(c, 0xC0, 0, 0x10) + Log{snap_request(false)}; }},
    /* 12 */
    {"VXA3-800C",
     [](const vexasim::Camera&) {
         return Log{snap_request(true), isp_write(1, 1)};
     },
     [](const vexasim::Camera&) { return Log{snap_request(false)}; }},
    // Group 13: sensor 0x920 with the global reset on (as after bring-up) also writes 0x08.
    /* 13 */
    {"VXF3-1590M",
     [](const vexasim::Camera&) {
         return Log{snap_request(true), sensor_write(0x08, 1)};
     },
     [](const vexasim::Camera&) {
         return Log{snap_request(false), sensor_write(0x08, 1)};
     }},
    /* 13 */
    {"VXF3-210C", [](const vexasim::Camera&) { return Log{snap_request(true)}; },
     [](const vexasim::Camera&) { return Log{snap_request(false)}; }},
};

class SnapGroups : public Trigger, public ::testing::WithParamInterface<SnapRow> {};

TEST_P(SnapGroups, SwitchWritesTheGroupsRegistersAndTheCameraFollows) {
    const SnapRow& row = GetParam();
    vexasim::Camera& cam = open(row.model);
    EXPECT_FALSE(cam.triggered());

    Log expected = row.to_triggered(cam);
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0) << "code " << last_code();
    if (!expected.empty()) {
        EXPECT_EQ(logged(cam), expected);
    }
    EXPECT_TRUE(cam.triggered());
    int mode = 0;
    ASSERT_EQ(CameraGetSnapMode(0, &mode), 0);
    EXPECT_EQ(mode, 2);

    cam.clear_requests();
    expected = row.to_continuous(cam);
    ASSERT_EQ(CameraSetSnapMode(0, 1), 0) << "code " << last_code();
    EXPECT_EQ(logged(cam), expected);
    EXPECT_FALSE(cam.triggered());
    ASSERT_EQ(CameraGetSnapMode(0, &mode), 0);
    EXPECT_EQ(mode, 1);
}

INSTANTIATE_TEST_SUITE_P(Groups, SnapGroups, ::testing::ValuesIn(SNAP_ROWS),
                         [](const auto& info) { return test_name(info.param.model); });

// Group 5 (sensor 0x410) needs at least 16 lines of exposure while it switches to triggered
// capture: the aarch64 flavour lengthens a shorter one for the switch and restores it after; the
// x86-64 flavour switches without.
TEST_F(Trigger, Group5LengthensAShortExposureForTheSwitch) {
    vexasim::Camera& cam = open("VXU3-410C");
    ASSERT_EQ(get_exposure(0), 5);
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0) << "code " << last_code();
    Log switches;  // writes of the exposure's low bits (lines + 3) and of the mode, in order
    for (const Req& r : logged(cam))
        if (r == sensor_write(r.index, r.value) && (r.index == 0x3E02 || r.index == 0x3222))
            switches.push_back(r);
    const Log expected =
        FLAVOUR == Flavour::x86_64
            ? Log{sensor_write(0x3222, 3)}
            : Log{sensor_write(0x3E02, ((16 + 3) & 0xF) << 4), sensor_write(0x3222, 3),
                  sensor_write(0x3E02, ((5 + 3) & 0xF) << 4)};
    EXPECT_EQ(switches, expected);
    ASSERT_FALSE(logged(cam).empty());
    EXPECT_EQ(logged(cam).back(), TRIGGER_PULSE);
    EXPECT_TRUE(cam.triggered());
    EXPECT_EQ(get_exposure(0), 5);
}

TEST_F(Trigger, Group12ArmsTheTriggerOnlyOnTheSwitchIntoMode2) {
    vexasim::Camera& cam = open("VXG3-160C");
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    cam.clear_requests();
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    EXPECT_EQ(logged(cam), (Log{snap_request(true)}));
}

// The mode is stored in 8 bits; the camera is programmed for what is stored.
TEST_F(Trigger, SnapModeBeyond8BitsProgramsTheStoredMode) {
    vexasim::Camera& cam = open("VXG3-160C");
    ASSERT_EQ(CameraSetSnapMode(0, 0x102), 0);
    EXPECT_EQ(get_snap_mode(0), 2);
    EXPECT_TRUE(cam.triggered());
    ASSERT_EQ(CameraSetSnapMode(0, 0x201), 0);
    EXPECT_EQ(get_snap_mode(0), 1);
    EXPECT_FALSE(cam.triggered());
}

TEST_F(Trigger, Group10LimitsTheExposureToTriggeredCapture) {
    vexasim::Camera& cam = open("VXU3-030C");
    ASSERT_TRUE(set_exposure(0, 600));
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    EXPECT_EQ(get_exposure(0), 520);
    EXPECT_EQ(cam.sensor_register(0x3E01), 520 >> 4);
    EXPECT_EQ(cam.sensor_register(0x3E02), (520 & 0xF) << 4);
}

TEST_F(Trigger, SensorOfNoGroupRefusesSnapModeAndTrigger) {
    vexasim::Camera& cam = open("VXG3-630C");  // sensor 0x720
    EXPECT_EQ(CameraSetSnapMode(0, 2), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(get_snap_mode(0), 1);
    EXPECT_TRUE(logged(cam).empty());
    ctx().trigger.snap_mode.store(2);  // as a loaded parameter group may leave it
    EXPECT_EQ(CameraTriggerShot(0), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(logged(cam).empty());
}

struct SnapFailure {
    const char* model;
    uint8_t failing_request;
    int code;
};
void PrintTo(const SnapFailure& p, std::ostream* os) {
    *os << p.model;
}

class SnapFailures : public Trigger, public ::testing::WithParamInterface<SnapFailure> {};

const SnapFailure SNAP_FAILURES[] = {
    {"VXU2-130C", 0xA7, VEXACAP_ERROR_NOT_SUPPORTED},  // group 1: register access
    {"VXU2-040C", 0xA7, VEXACAP_ERROR_NOT_SUPPORTED},  // group 2
    {"VXL3-220C", 0xA7, VEXACAP_ERROR_NOT_SUPPORTED},  // group 11: register read
    {"VXU3-370C", 0xB4, VEXACAP_ERROR_READ},           // group 6: request 0xB4
    {"VXU3-1000C", 0xB4, VEXACAP_ERROR_READ},          // group 7
    // The other groups fail with the code of the transfer that failed.
    {"VXU2-100C", 0xA7, VEXACAP_ERROR_READ},  // group 3: read-modify-write
    {"VXU2-100M", 0xA6, VEXACAP_ERROR_WRITE},
    {"VXU3-210C", 0xA6, VEXACAP_ERROR_WRITE},  // group 4: mode register
    {"VXU3-210M", 0xA4, VEXACAP_ERROR_READ},   // group 4: the pulse of line 3
    {"VXU3-370M", 0xA6, VEXACAP_ERROR_WRITE},  // group 6: reset register
    {"VXU2-120C", 0xA6, VEXACAP_ERROR_WRITE},  // group 8
    {"VXU2-030C", 0xA6, VEXACAP_ERROR_WRITE},  // group 9
    {"VXU3-030C", 0xB4, VEXACAP_ERROR_READ},   // group 10: request 0xB4
    {"VXL3-420C", 0xB4, VEXACAP_ERROR_READ},   // group 11: request 0xB4
    {"VXG3-160C", 0xB4, VEXACAP_ERROR_READ},   // group 12: request 0xB4
    {"VXG3-160M", 0xB6, VEXACAP_ERROR_WRITE},  // group 12: arming the trigger
    {"VXF3-210C", 0xB4, VEXACAP_ERROR_READ},   // group 13
};

TEST_P(SnapFailures, FailedAccessEndsTheSwitchWithTheGroupsCode) {
    const SnapFailure& f = GetParam();
    vexasim::Camera& cam = open(f.model);
    cam.fail_requests(f.failing_request, 2);  // the request and its retry
    set_error(0);
    EXPECT_EQ(CameraSetSnapMode(0, 2), 1);
    EXPECT_EQ(last_code(), f.code);
    EXPECT_EQ(get_snap_mode(0), 1);
}

// Every setter of this area that sends something reports a camera that is gone, with the code of
// its failed transfer; the snap mode stays as it was.
TEST_F(Trigger, SettersOnAnUnpluggedCameraFail) {
    using Setter = int (*)();
    const Setter snap_mode = [] { return CameraSetSnapMode(0, 2); },
                 snap_num = [] { return CameraSetSnapNum(0, 3); },
                 strobe = [] { return CameraEnableStrobe(0, 0); },
                 strobe_polarity = [] { return CameraSetStrobePolarity(0, 0); },
                 trigger_polarity = [] { return CameraSetTriggerPolarity(0, 0); },
                 trigger_delay = [] { return CameraSetTriggerDelay(0, 20); },
                 strobe_delay = [] { return CameraSetStrobeDelay(0, 20); },
                 strobe_duration = [] { return CameraSetStrobeDuration(0, 20); },
                 debouncer = [] { return CameraSetDebouncerTime(0, 20); },
                 gpio = [] { return CameraSetGPIO(0, 1, 1); };
    const struct {
        const char* model;  // with the trigger/strobe block, then two of sensor strobe rows
        std::vector<Setter> setters;
    } cameras[] = {
        {"VXG3-160C",
         {snap_mode, snap_num, strobe, strobe_polarity, trigger_polarity, trigger_delay,
          strobe_delay, strobe_duration, debouncer, gpio}},
        {"VXU2-500C", {snap_mode, strobe, strobe_polarity, gpio}},
        {"VXU2-120C", {snap_mode, strobe, strobe_polarity}},
    };
    for (const auto& c : cameras) {
        vexasim::Camera& cam = plug_camera(c.model);
        ASSERT_EQ(CameraInit(0), 0);
        unplug(cam);
        for (size_t k = 0; k < c.setters.size(); ++k) {
            SCOPED_TRACE(testing::Message() << c.model << " setter " << k);
            set_error(0);
            EXPECT_EQ(c.setters[k](), 1);
            // 8 where a snap-mode group reports a failed register access so.
            const int code = last_code();
            EXPECT_TRUE(code == VEXACAP_ERROR_READ || code == VEXACAP_ERROR_WRITE ||
                        code == VEXACAP_ERROR_NOT_SUPPORTED)
                << "code " << code;
        }
        EXPECT_EQ(get_snap_mode(0), 1);
        CameraFree(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, SnapFailures, ::testing::ValuesIn(SNAP_FAILURES),
                         [](const auto& info) { return test_name(info.param.model); });

// ---------------------------------------------------------------- software trigger and frames

struct Shot {
    const char* model;
    int snap_count;
    int frames;  // what the camera delivers per trigger (cameras without ISP block take no count)
};
void PrintTo(const Shot& p, std::ostream* os) {
    *os << p.model;
}

class SoftwareTrigger : public Trigger, public ::testing::WithParamInterface<Shot> {};

const Shot SHOTS[] = {
    {"VXG3-160C", 3, 3},  // group 12, count in ISP register 5
    {"VXU2-130C", 3, 3},  // group 1
    {"VXL3-220C", 2, 2},  // group 11, count by request 0xB5
    {"VXU3-210C", 2, 2},  // group 4: the switch itself ends with a pulse of line 3
    {"VXU3-030C", 2, 2},  // group 10
    {"VXU2-040C", 3, 1},  // group 2, no ISP block
};

TEST_P(SoftwareTrigger, YieldsTheSnapCountOfNewFramesAndNoStaleOne) {
    const Shot& s = GetParam();
    vexasim::Camera& cam = open(s.model + std::string(",fps=60"));
    long newest = -1;
    for (int i = 0; i < 3; ++i) newest = std::max(newest, next_frame());
    ASSERT_GE(newest, 0) << "no frames in continuous capture";

    EXPECT_EQ(CameraTriggerShot(0), 1) << "a software trigger outside mode 2 is refused";
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
    ASSERT_EQ(CameraSetSnapNum(0, s.snap_count), 0);
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0) << "code " << last_code();
    cam.clear_requests();
    EXPECT_EQ(next_frame(), -1) << "a frame without trigger";
    EXPECT_EQ(last_code(), VEXACAP_ERROR_TIMEOUT);

    // Frames the camera made before the trigger carry smaller numbers than this.
    const long first_new = long(cam.frames_sent() + cam.frames_skipped());
    ASSERT_EQ(CameraTriggerShot(0), 0) << "code " << last_code();
    EXPECT_EQ(logged(cam), (Log{TRIGGER_PULSE}));
    for (int i = 0; i < s.frames; ++i) {
        const long frame = next_frame();
        ASSERT_GE(frame, 0) << "frame " << i << " of the trigger missing";
        EXPECT_GE(frame, first_new) << "stale frame";
        EXPECT_GT(frame, newest);
        newest = frame;
    }
    EXPECT_EQ(next_frame(), -1) << "more frames than the snap count";
}

INSTANTIATE_TEST_SUITE_P(Groups, SoftwareTrigger, ::testing::ValuesIn(SHOTS),
                         [](const auto& info) { return test_name(info.param.model); });

// The trigger discards complete frames waiting in the ring: frames left over from before it are
// never delivered after it.
TEST_F(Trigger, TriggerDrainsFramesWaitingFromBeforeIt) {
    vexasim::Camera& cam = open("VXG3-160C,fps=60");
    ASSERT_EQ(CameraSetSnapNum(0, 2), 0);
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    ASSERT_EQ(CameraTriggerShot(0), 0);
    // Leave the two frames of the first trigger complete in the ring.
    auto complete_frames = [&] {
        std::lock_guard<std::mutex> hold(ctx().ring.ring_mutex);
        int n = 0;
        for (int i = 0; i < SLOT_COUNT; ++i) n += ctx().ring.slot_full[i] == SLOT_FULL;
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (complete_frames() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(complete_frames(), 2);
    const long first_new = long(cam.frames_sent() + cam.frames_skipped());
    ASSERT_EQ(CameraTriggerShot(0), 0);
    for (int i = 0; i < 2; ++i) {
        const long frame = next_frame();
        ASSERT_GE(frame, 0);
        EXPECT_GE(frame, first_new) << "a frame of the first trigger was delivered";
    }
}

// A camera begins its stream afresh when its capture mode changes, and drops a frame it was in the
// middle of without ending it. A switch into triggered capture between two transfers of a frame
// must not cost a triggered frame: each trigger's frame arrives whole within the time-out. One
// row per snap-mode group with frames of several transfers; VXG3-500C's frame spans two in the
// aarch64 flavour and is one transfer in the x86-64 one, where the switch falls anywhere.
class SwitchMidFrame : public Trigger, public ::testing::WithParamInterface<const char*> {};

const char* const MID_FRAME_MODELS[] = {
    "VXG3-500C",   // group 12, 5.0 MB
    "VXG3-1240C",  // group 12, 12.4 MB
    "VXU2-500C",   // group 1, 5.0 MB, triggered capture by a sensor register
    "VXU3-1000C",  // group 7, 10.0 MB
    "VXL3-1260C",  // group 11, 12.6 MB
    "VXF3-1590C",  // group 13, 15.9 MB
};

TEST_P(SwitchMidFrame, TriggeredFramesArriveWholeAfterASwitchBetweenTransfers) {
    vexasim::Camera& cam = open(GetParam() + std::string(",fps=30"));
    ASSERT_EQ(CameraSetTimeout(0, 5000), 0);
    const size_t frame_bytes = size_t(ctx().width.load()) * size_t(ctx().height.load());
    if (frame_bytes > PIECE_LENGTH) {
        cam.hold_mid_frame(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cam.held_mid_frame() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(cam.held_mid_frame()) << "the camera sent no frame";
    }
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0) << "code " << last_code();
    cam.hold_mid_frame(false);
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE("trigger " + std::to_string(shot));
        const long first_new = long(cam.frames_sent() + cam.frames_skipped());
        ASSERT_EQ(CameraTriggerShot(0), 0) << "code " << last_code();
        int bytes = 0;
        ASSERT_EQ(CameraGetImageBufferSize(0, &bytes, VEXACAP_FORMAT_RAW), 0);
        std::vector<uint8_t> frame(size_t(bytes), 0);
        ASSERT_EQ(CameraQueryImage(0, frame.data(), &bytes, VEXACAP_FORMAT_RAW), 0)
            << "the trigger's frame was lost (code " << last_code() << ")";
        const uint32_t number = vexasim::Scene::stamp(frame.data(), 1);
        EXPECT_GE(long(number), first_new) << "a frame from before the trigger";
        EXPECT_TRUE(frame == emulated::rendered_frame(cam, number)) << "frame " << number;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SwitchMidFrame, ::testing::ValuesIn(MID_FRAME_MODELS),
                         [](const auto& info) { return test_name(info.param); });

// A change of the frame size also makes the camera begin its stream afresh, and the transfers
// the reader asked for before it were asked for frames of the old size. In triggered capture the
// trigger's frame after each change must arrive within the time-out, whole, of the new size and
// newer than the trigger: a smaller size, a region, and the full size again. A small frame, and
// frames of several transfers in both flavours.
class SizeChangeWhileTriggered : public Trigger,
                                 public ::testing::WithParamInterface<const char*> {};

const char* const SIZE_CHANGE_MODELS[] = {
    "VXG3-160C",   // 1.6 MB, one transfer
    "VXG3-500C",   // 5.0 MB
    "VXG3-1240C",  // 12.4 MB
    "VXU2-500C",   // triggered capture by a sensor register
};

struct SizeChange {
    const char* name;
    int (*apply)();
};

const SizeChange SIZE_CHANGES[] = {
    {"the second resolution", [] { return CameraSetResolution(0, 1, nullptr, nullptr); }},
    {"a region", [] { return CameraSetROI(0, 0, 0, 640, 480); }},
    {"the full size", [] { return CameraSetResolution(0, 0, nullptr, nullptr); }},
};

TEST_P(SizeChangeWhileTriggered, TheTriggersFrameArrivesInTheNewSize) {
    vexasim::Camera& cam = open(GetParam() + std::string(",fps=30"));
    ASSERT_EQ(CameraSetTimeout(0, 5000), 0);
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0) << "code " << last_code();
    int bytes_before = 0;
    ASSERT_EQ(CameraGetImageBufferSize(0, &bytes_before, VEXACAP_FORMAT_RAW), 0);
    for (const SizeChange& change : SIZE_CHANGES) {
        SCOPED_TRACE(change.name);
        ASSERT_EQ(change.apply(), 0) << "code " << last_code();
        const long first_new = long(cam.frames_sent() + cam.frames_skipped());
        ASSERT_EQ(CameraTriggerShot(0), 0) << "code " << last_code();
        int bytes = 0;
        ASSERT_EQ(CameraGetImageBufferSize(0, &bytes, VEXACAP_FORMAT_RAW), 0);
        const vexasim::SceneFormat sent = cam.scene_format();
        ASSERT_EQ(int64_t(bytes), int64_t(sent.width) * sent.height * sent.bytes_per_pixel);
        ASSERT_NE(bytes, bytes_before) << "the size did not change";
        bytes_before = bytes;
        std::vector<uint8_t> frame(size_t(bytes), 0);
        ASSERT_EQ(CameraQueryImage(0, frame.data(), &bytes, VEXACAP_FORMAT_RAW), 0)
            << "the trigger's frame was lost (code " << last_code() << ")";
        const uint32_t number = vexasim::Scene::stamp(frame.data(), sent.bytes_per_pixel);
        EXPECT_GE(long(number), first_new) << "a frame from before the trigger";
        EXPECT_TRUE(frame == emulated::rendered_frame(cam, number)) << "frame " << number;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SizeChangeWhileTriggered, ::testing::ValuesIn(SIZE_CHANGE_MODELS),
                         [](const auto& info) { return test_name(info.param); });

TEST_F(Trigger, TriggerWithoutDeviceOrOnAnExcludedSensorFails) {
    auto virtual_ctx = std::make_unique<CameraContext>();
    virtual_ctx->model_index = find_model_by_name("VXG3-160C");
    virtual_ctx->trigger.snap_mode.store(2);
    contexts[9].store(virtual_ctx.get());
    EXPECT_EQ(CameraTriggerShot(9), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE);
    EXPECT_EQ(CameraSetSnapMode(9, 2), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NO_DEVICE);
    contexts[9].store(nullptr);
}

// An x86-64 build triggers none of the 0x910 sensors by software (code 8, nothing sent); an
// aarch64 build does, and has trigger_shot_ex beside trigger_shot.
TEST_F(Trigger, SoftwareTriggerOf0x910SensorsFollowsTheFlavour) {
    vexasim::Camera& cam = open("VXF3-1230C");
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    cam.clear_requests();
    if (FLAVOUR == Flavour::x86_64) {
        EXPECT_EQ(CameraTriggerShot(0), 1);
        EXPECT_EQ(last_code(), VEXACAP_ERROR_NOT_SUPPORTED);
        EXPECT_TRUE(logged(cam).empty());
        return;
    }
    EXPECT_EQ(CameraTriggerShot(0), 0) << "code " << last_code();
    EXPECT_EQ(logged(cam), (Log{TRIGGER_PULSE}));
#if VEXACAP_FLAVOUR_AARCH64
    cam.clear_requests();
    EXPECT_TRUE(trigger_shot_ex(0, false)) << "code " << last_code();
    EXPECT_TRUE(trigger_shot_ex(0, true)) << "code " << last_code();
    EXPECT_EQ(logged(cam), (Log{TRIGGER_PULSE, TRIGGER_PULSE}));
    ctx().trigger.snap_mode.store(1);
    EXPECT_FALSE(trigger_shot_ex(0, true));
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
#endif
}

// ---------------------------------------------------------------- snap count

TEST_F(Trigger, SnapCountGoesToIspRegisterOrLineScanRequest) {
    auto [slot0, slot1] = open_two("VXG3-160C", "VXL3-220C");
    const int isp_slot = slot0->sensor_id() == 0x600 ? 0 : 1, line_slot = 1 - isp_slot;
    vexasim::Camera& isp = isp_slot == 0 ? *slot0 : *slot1;
    vexasim::Camera& line = isp_slot == 0 ? *slot1 : *slot0;
    const struct { int count, stored; } counts[] = {{0, 1}, {7, 7}, {65536, 1}, {65537, 1}};
    for (const auto& c : counts) {
        isp.clear_requests();
        line.clear_requests();
        ASSERT_EQ(CameraSetSnapNum(isp_slot, c.count), 0);
        ASSERT_EQ(CameraSetSnapNum(line_slot, c.count), 0);
        EXPECT_EQ(logged(isp), (Log{isp_write(5, c.stored)})) << c.count;
        EXPECT_EQ(logged(line), (Log{{true, 0xB5, uint16_t(c.stored), 4}})) << c.count;
        int n = 0;
        ASSERT_EQ(CameraGetSnapNum(isp_slot, &n), 0);
        EXPECT_EQ(n, c.stored);
        EXPECT_EQ(isp.snap_count(), c.stored);
        EXPECT_EQ(line.snap_count(), c.stored);
    }
    line.fail_requests(0xB5, 2);
    EXPECT_EQ(CameraSetSnapNum(line_slot, 9), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
    EXPECT_EQ(get_snap_num(line_slot), 9) << "the count stays stored";
}

// ---------------------------------------------------------------- strobe

struct StrobeCase {
    const char* model;
    Log (*on)(const vexasim::Camera&);
    Log (*off)(const vexasim::Camera&);
    bool has_output;
};
void PrintTo(const StrobeCase& p, std::ostream* os) {
    *os << p.model;
}

class StrobeEnable : public Trigger, public ::testing::WithParamInterface<StrobeCase> {};

const StrobeCase STROBES[] = {
    {"VXU2-500C", [](const vexasim::Camera& c) { return bits(c, 0x1E, 0x10, 0); },
     [](const vexasim::Camera& c) { return bits(c, 0x1E, 0, 0x10); }, true},
    {"VXU2-310C", [](const vexasim::Camera& c) { return bits(c, 0x1E, 0x600, 0); },
     [](const vexasim::Camera& c) { return bits(c, 0x1E, 0, 0x600); }, true},
    {"VXU2-040C", [](const vexasim::Camera& c) { return bits(c, 0x1B, 0, 0x01); },
     [](const vexasim::Camera& c) { return bits(c, 0x1B, 0x01, 0); }, true},
    {"VXU3-120M", [](const vexasim::Camera& c) { return bits(c, 0x3046, 0x100, 0); },
     [](const vexasim::Camera& c) { return bits(c, 0x3046, 0, 0x100); }, true},
    {"VXU2-030M", [](const vexasim::Camera&) { return Log{sensor_write(0x0B, 0x46)}; },
     [](const vexasim::Camera&) { return Log{sensor_write(0x0B, 0x46)}; }, true},
    // Others with the trigger/strobe block (polarity 1): ISP register 4.
    {"VXG3-160C", [](const vexasim::Camera&) { return Log{isp_write(4, 0x8001)}; },
     [](const vexasim::Camera&) { return Log{isp_write(4, 0x0000)}; }, true},
    // Others: nothing to program, no strobe output.
    {"VXG3-160C,caps=0x4", [](const vexasim::Camera&) { return Log{}; },
     [](const vexasim::Camera&) { return Log{}; }, false},
    {"VXU3-310C", [](const vexasim::Camera&) { return Log{}; },
     [](const vexasim::Camera&) { return Log{}; }, false},
};

TEST_P(StrobeEnable, ProgramsTheSensorsStrobeAndRecordsTheState) {
    const StrobeCase& s = GetParam();
    vexasim::Camera& cam = open(s.model);
    bool on = false;
    EXPECT_EQ(CameraGetStrobe(0, &on), s.has_output ? 0 : 1);
    EXPECT_TRUE(on) << "on after bring-up";

    Log expected = s.off(cam);
    ASSERT_EQ(CameraEnableStrobe(0, false), 0);
    EXPECT_EQ(logged(cam), expected);
    EXPECT_EQ(CameraGetStrobe(0, &on), s.has_output ? 0 : 1);
    EXPECT_FALSE(on);

    cam.clear_requests();
    expected = s.on(cam);
    ASSERT_EQ(CameraEnableStrobe(0, true), 0);
    EXPECT_EQ(logged(cam), expected);
    CameraGetStrobe(0, &on);
    EXPECT_TRUE(on);
}

INSTANTIATE_TEST_SUITE_P(Sensors, StrobeEnable, ::testing::ValuesIn(STROBES),
                         [](const auto& info) { return test_name(info.param.model); });

TEST_F(Trigger, StrobeOfSensorE6BFollowsTheSnapMode) {
    vexasim::Camera& cam = open("VXU2-030M");
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    cam.clear_requests();
    ASSERT_EQ(CameraEnableStrobe(0, true), 0);
    EXPECT_EQ(logged(cam), (Log{sensor_write(0x0B, 0x144)}));
}

TEST_F(Trigger, FailedStrobeRegisterReadLeavesTheStateAsItWas) {
    vexasim::Camera& cam = open("VXU2-500C");
    const uint16_t before = cam.sensor_register(0x1E);
    cam.fail_requests(0xA7, 2);
    EXPECT_EQ(CameraEnableStrobe(0, false), 1);
    bool on = false;
    CameraGetStrobe(0, &on);
    EXPECT_TRUE(on);
    EXPECT_EQ(cam.sensor_register(0x1E), before);
}

// Bit 0 of ISP register 4 is the line's level: the polarity while enabled, its inverse at rest.
TEST_F(Trigger, IspStrobeLevelFollowsThePolarity) {
    vexasim::Camera& cam = open("VXG3-160C");
    const struct {
        bool polarity, on;
        uint16_t value;
    } cases[] = {
        {true, true, 0x8001}, {true, false, 0x0000}, {false, true, 0x8000}, {false, false, 0x0001}};
    for (const auto& c : cases) {
        ctx().trigger.strobe_polarity.store(c.polarity);
        ASSERT_EQ(CameraEnableStrobe(0, c.on), 0);
        EXPECT_EQ(cam.isp_register(4), c.value) << c.polarity << c.on;
    }
}

struct PolarityCase {
    const char* model;
    Log (*to_zero)(const vexasim::Camera&);
    bool has_output;
};
void PrintTo(const PolarityCase& p, std::ostream* os) {
    *os << p.model;
}

class StrobePolarity : public Trigger, public ::testing::WithParamInterface<PolarityCase> {};

const PolarityCase POLARITIES[] = {
    {"VXU2-500M", [](const vexasim::Camera& c) { return bits(c, 0x1E, 0, 0x20); }, true},
    {"VXU3-040C", [](const vexasim::Camera& c) { return bits(c, 0x1B, 0, 0x02); }, true},
    {"VXU2-120C", [](const vexasim::Camera& c) { return bits(c, 0x3046, 0, 0x80); }, true},
    // With the block: read register 4; bit 0 is the line's level: the polarity while the strobe
    // (bit 15) is on, else its inverse.
    {"VXG3-160C",
     [](const vexasim::Camera& c) {
         const unsigned r = c.isp_register(4);
         return Log{isp_read(4), isp_write(4, (r & ~1u) | (r & 0x8000 ? 0 : 1))};
     },
     true},
    {"VXU2-030C,caps=0", [](const vexasim::Camera&) { return Log{}; },
     false},  // 0xE60: no polarity
};

TEST_P(StrobePolarity, WritesThePolarityBitAndStoresIt) {
    const PolarityCase& p = GetParam();
    vexasim::Camera& cam = open(p.model);
    bool polarity = false;
    EXPECT_EQ(CameraGetStrobePolarity(0, &polarity), p.has_output ? 0 : 1);
    EXPECT_TRUE(polarity);
    const Log expected = p.to_zero(cam);
    ASSERT_EQ(CameraSetStrobePolarity(0, false), 0);
    EXPECT_EQ(logged(cam), expected);
    CameraGetStrobePolarity(0, &polarity);
    EXPECT_FALSE(polarity);
}

INSTANTIATE_TEST_SUITE_P(Sensors, StrobePolarity, ::testing::ValuesIn(POLARITIES),
                         [](const auto& info) { return test_name(info.param.model); });

TEST_F(Trigger, TriggerPolarityGoesToIspRegister3) {
    vexasim::Camera& cam = open("VXG3-160C");
    ASSERT_EQ(CameraSetTriggerPolarity(0, false), 0);
    EXPECT_EQ(logged(cam), (Log{isp_write(3, 0)}));
    bool polarity = true;
    ASSERT_EQ(CameraGetTriggerPolarity(0, &polarity), 0);
    EXPECT_FALSE(polarity);
}

// ---------------------------------------------------------------- GPIO

TEST_F(Trigger, GpioReadsAndWritesLinesAndGuardsTheStrobeLine) {
    vexasim::Camera& cam = open("VXG3-160C");
    ASSERT_EQ(CameraSetGPIO(0, 0x03, 0x01), 0);
    cam.set_gpio(uint8_t(cam.gpio() | 0x40));  // an input line goes high
    int state = -1;
    ASSERT_EQ(CameraGetGPIO(0, &state), 0);
    EXPECT_EQ(state, 0x41);
    EXPECT_EQ(logged(cam), (Log{gpio_write(0x03, 0x01), {true, 0xA5, 0, 0}}));

    // Line 7 is the strobe output while the strobe is on.
    cam.clear_requests();
    EXPECT_EQ(CameraSetGPIO(0, 0x80, 0), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
    EXPECT_TRUE(logged(cam).empty());
    ASSERT_EQ(CameraEnableStrobe(0, false), 0);
    EXPECT_EQ(CameraSetGPIO(0, 0x80, 0x80), 0);
    EXPECT_EQ(cam.gpio() & 0x80, 0x80);

    cam.fail_requests(0xA5, 2);
    state = -1;
    EXPECT_EQ(CameraGetGPIO(0, &state), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_READ);
    EXPECT_EQ(state, -1);
}

TEST_F(Trigger, GpioLine7IsFreeWithoutTheTriggerStrobeBlock) {
    vexasim::Camera& cam = open("VXG3-160C,caps=0x4");
    EXPECT_EQ(CameraSetGPIO(0, 0x80, 0x80), 0);
    EXPECT_EQ(logged(cam), (Log{gpio_write(0x80, 0x80)}));
}

// ---------------------------------------------------------------- trigger and strobe timing

struct Timing {
    const char* name;
    int (*set)(int, int);
    int (*get)(int, int*);
    uint16_t isp_register;
    int value;
    uint16_t written;
};

const Timing TIMINGS[] = {
    {"trigger delay", CameraSetTriggerDelay, CameraGetTriggerDelay, 12, 25, 2},
    {"strobe delay", CameraSetStrobeDelay, CameraGetStrobeDelay, 13, 1234, 123},
    {"strobe duration", CameraSetStrobeDuration, CameraGetStrobeDuration, 14, 700009,
     70000 & 0xFFFF},
    {"debouncer time", CameraSetDebouncerTime, CameraGetDebouncerTime, 6, 77, 77},
};

TEST_F(Trigger, TimingGoesToTheBlockOfTheCameraNamed) {
    auto [in_slot0, in_slot1] = open_two("VXG3-160C", "VXG3-160C");
    vexasim::Camera& named = *in_slot1;
    vexasim::Camera& other = *in_slot0;
    for (const Timing& t : TIMINGS) {
        named.clear_requests();
        other.clear_requests();
        ASSERT_EQ(t.set(1, t.value), 0) << t.name;
        EXPECT_EQ(logged(named), (Log{isp_write(t.isp_register, t.written)})) << t.name;
        EXPECT_TRUE(logged(other).empty()) << t.name;
        int v = -1;
        ASSERT_EQ(t.get(1, &v), 0) << t.name;
        EXPECT_EQ(v, t.value) << t.name;

        named.clear_requests();
        EXPECT_EQ(t.set(1, -1), 1) << t.name;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
        EXPECT_TRUE(logged(named).empty());
        ASSERT_EQ(t.get(1, &v), 0);
        EXPECT_EQ(v, t.value) << "a refused value is not stored";
    }
}

TEST_F(Trigger, TimingWithoutTheBlockIsStoredButNotReadable) {
    vexasim::Camera& cam = open("VXG3-160C,caps=0x4");
    for (const Timing& t : TIMINGS) {
        ASSERT_EQ(t.set(0, t.value), 0) << t.name;
        int v = -1;
        EXPECT_EQ(t.get(0, &v), 1) << t.name;
        EXPECT_EQ(last_code(), VEXACAP_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(v, -1);
    }
    EXPECT_TRUE(logged(cam).empty());
    EXPECT_EQ(ctx().trigger.strobe_delay.load(), 1234);
}

// ---------------------------------------------------------------- global reset

TEST_F(Trigger, GlobalResetOn920ProgramsSensorAndIspAndReappliesTheExposure) {
    vexasim::Camera& cam = open("VXF3-1590C");
    ASSERT_EQ(CameraSetGlobalReset(0, false), 0);
    const Log switched = logged(cam);
    cam.clear_requests();
    ASSERT_TRUE(set_exposure(0, get_exposure(0)));
    const Log exposure = logged(cam);
    EXPECT_EQ(switched, (Log{sensor_write(0x08, 0), isp_write(28, 0)} + exposure));
    bool on = true;
    ASSERT_EQ(CameraGetGlobalReset(0, &on), 0);
    EXPECT_FALSE(on);

    ASSERT_EQ(CameraSetGlobalReset(0, true), 0);
    ASSERT_EQ(CameraGetGlobalReset(0, &on), 0);
    EXPECT_TRUE(on);
    EXPECT_EQ(cam.sensor_register(0x08), 1);
    EXPECT_EQ(cam.isp_register(28), 1);

    // Refused in triggered capture, whatever the camera.
    ASSERT_EQ(CameraSetSnapMode(0, 2), 0);
    EXPECT_EQ(CameraSetGlobalReset(0, false), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_ARGUMENT);
    ASSERT_EQ(CameraGetGlobalReset(0, &on), 0);
    EXPECT_TRUE(on);
}

TEST_F(Trigger, GlobalResetWithoutTheShutterChangesNothing) {
    vexasim::Camera& cam = open("VXF3-1590C,caps=0x1");
    EXPECT_EQ(CameraSetGlobalReset(0, false), 0);
    EXPECT_TRUE(logged(cam).empty());
    bool on = true;
    EXPECT_EQ(CameraGetGlobalReset(0, &on), 1);
    EXPECT_EQ(last_code(), VEXACAP_ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(on) << "a failing flag getter reports false";
    EXPECT_EQ(ctx().flags.load() & FLAG_GLOBAL_RESET_OFF, 0);
}

// Frames exposed before the global reset was switched on are not delivered after it; switching it
// off keeps them.
TEST_F(Trigger, SwitchingGlobalResetOnDiscardsTheWaitingFrames) {
    vexasim::Camera& cam = open("VXG3-160C,fps=100");
    auto ring_full = [&] {
        std::lock_guard<std::mutex> hold(ctx().ring.ring_mutex);
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (ctx().ring.slot_full[i] != SLOT_FULL) return false;
        return true;
    };
    const struct { bool on, discards; } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ring_full() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(ring_full());
        const long first_new = long(cam.frames_sent() + cam.frames_skipped());
        ASSERT_EQ(CameraSetGlobalReset(0, c.on), 0);
        const long frame = next_frame();
        ASSERT_GE(frame, 0);
        EXPECT_EQ(frame >= first_new, c.discards) << "global reset " << c.on;
    }
}

// Other sensors with the shutter: the switch is a flag only; group 13 then writes no 0x08.
TEST_F(Trigger, GlobalResetElsewhereIsAFlagOnly) {
    vexasim::Camera& cam = open("VXF3-830C");
    ASSERT_EQ(CameraSetGlobalReset(0, false), 0);
    EXPECT_TRUE(logged(cam).empty());
    EXPECT_EQ(get_global_reset(0), 0);
}

}  // namespace
