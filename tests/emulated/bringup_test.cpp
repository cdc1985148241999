// Bring-up and teardown against emulated cameras: starting values, one handle kept, identity by
// firmware version, the second line's start and stop requests, I/O-only cameras, failure codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <libusb.h>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "core/setup/bringup.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using Bringup = Streaming;

int count_requests(const vexasim::Camera& camera, uint8_t code) {
    const auto log = camera.requests();
    return int(std::count_if(log.begin(), log.end(),
                             [&](const vexasim::RequestRecord& r) { return r.request == code; }));
}

// (register, value) of every sensor write the camera received.
std::vector<std::pair<int, int>> sensor_writes(const vexasim::Camera& camera) {
    std::vector<std::pair<int, int>> writes;
    for (const vexasim::RequestRecord& r : camera.requests())
        if (r.request == request::sensor_write && r.ok) writes.emplace_back(r.index, r.value);
    return writes;
}

}  // namespace

TEST_F(Bringup, OpensWithStartingValuesKeepsOneHandleAndFreesEverything) {
    vexasim::Camera& other = plug_camera("VXU2-130C");
    vexasim::Camera& camera = plug_camera("VXU2-500C,serial=BRINGUP00001,fw=0x8321,caps=0x0003");
    ASSERT_EQ(CameraInit(1), 0) << error_code();

    CameraContext* ctx = contexts[1].load();
    ASSERT_NE(ctx, nullptr);
    const int model = find_model_by_pid(0x0500);
    EXPECT_EQ(ctx->init_mode, 0);
    EXPECT_EQ(ctx->model_index, model);
    EXPECT_EQ(ctx->width.load(), 2592);
    EXPECT_EQ(ctx->height.load(), 1944);
    EXPECT_EQ(ctx->bytes_per_pixel.load(), 1);
    EXPECT_STREQ(ctx->serial, "BRINGUP00001");
    EXPECT_EQ(ctx->firmware_version, 0x8321);
    EXPECT_EQ(ctx->capabilities, 0x0003);
    EXPECT_EQ(ctx->flags.load(), FLAG_FRAME_RATE_LIMIT_OFF);  // as parameter group 0 holds them
    EXPECT_EQ(ctx->usb_speed, LIBUSB_SPEED_HIGH - 1);
    EXPECT_EQ(ctx->frame_count.load(),
              2);  // rewound by the automatic exposure switches of the load
    EXPECT_EQ(ctx->ring.slot_count, 5);
    EXPECT_EQ(ctx->ring.frame_capacity, size_t(2592) * 1944);
    EXPECT_EQ(ctx->ring.timeout_ms.load(), 500);
    EXPECT_TRUE(ctx->ring.acquiring.load());
    EXPECT_TRUE(ctx->ring.reader_thread.joinable());
    // The pass takes the full sensor; the table of output positions (4 bytes a pixel) and the
    // 12-bit work frame are left to the first frame that needs them.
    EXPECT_EQ(ctx->pixel_count, 2592 * 1944);
    EXPECT_FALSE(ctx->pixel_map);
    EXPECT_FALSE(ctx->work_frame);
    ASSERT_TRUE(ctx->fpn_column_even && ctx->fpn_column_odd && ctx->fpn_row);
    // Loaded from the camera's erased flash: 0xFFFF is -1 x 0.0001.
    for (double v : {ctx->fpn_column_even[2591], ctx->fpn_column_odd[0], ctx->fpn_row[1943]})
        EXPECT_DOUBLE_EQ(v, -0.0001);
    int version = 0;
    EXPECT_EQ(CameraGetFirmVersion(1, &version), 0);
    EXPECT_EQ(version, 0x8321);

    // Exactly one handle stays open, on the camera of the slot; the lookup's and the other
    // camera's handles are closed.
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(camera), 1));
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(other), 0));
    EXPECT_EQ(bus().claimed_count(id_of(camera)), 1);

    std::vector<uint8_t> frame;
    EXPECT_TRUE(query_raw(1, frame)) << error_code();

    EXPECT_EQ(CameraFree(1), 0);
    EXPECT_EQ(contexts[1].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(camera), 0));
    EXPECT_EQ(bus().claimed_count(id_of(camera)), 0);
    EXPECT_EQ(CameraGetImageSize(1, nullptr, nullptr), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
}

TEST_F(Bringup, IdentityStepsFollowTheFirmwareVersion) {
    const struct {
        const char* description;
        int firmware, capabilities;
        bool asks_capabilities;
        std::vector<std::pair<int, int>> writes;  // sensor register, value
        int a1_requests;
    } cases[] = {
        {"VXU2-310C,fw=0x4607,caps=0x0005", 0x4607, 0, false, {{13, 1}, {13, 0}, {10, 0x8000}}, 1},
        {"VXU2-310C,fw=0x4608,caps=0x0005", 0x4608, 0, false, {{13, 1}, {13, 0}}, 0},
        {"VXU2-310C,fw=0x8000,caps=0x0005", 0x8000, 0, false, {{13, 1}, {13, 0}}, 0},
        {"VXU2-310C,fw=0x8001,caps=0x0004", 0x8001, 0x0004, true, {}, 0},
        {"VXU2-500C,fw=0x4000,caps=0x0005", 0x4000, 0, false, {}, 0},
        // An unreadable version (one retry, so two failures) stays 0: old firmware rules.
        {"VXU2-500C,fw=0x8320,caps=0x0005,fail=0xB3:2", 0, 0, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        vexasim::Camera& camera = plug_camera(c.description);
        ASSERT_TRUE(init_camera(0)) << error_code();
        EXPECT_EQ(contexts[0].load()->firmware_version, c.firmware);
        EXPECT_EQ(contexts[0].load()->capabilities, c.capabilities);
        EXPECT_EQ(count_requests(camera, request::capabilities) > 0, c.asks_capabilities);
        EXPECT_EQ(sensor_writes(camera), c.writes);
        EXPECT_EQ(camera.a1_requests(), c.a1_requests);
        CameraFree(0);
        TearDown();
    }
}

TEST_F(Bringup, SecondLineCamerasAreResetAndGetStartAndStopRequests) {
    for (const char* model : {"VXU3-500C", "VXU2-500C"}) {
        SCOPED_TRACE(model);
        vexasim::Camera& camera = plug_camera(model);
        const bool second_line = is_second_line(camera.real_product_id());
        ASSERT_EQ(CameraInit(0), 0) << error_code();
        EXPECT_EQ(bus().reset_count(id_of(camera)), second_line ? 1 : 0);
        EXPECT_EQ(count_requests(camera, request::start), second_line ? 1 : 0);
        EXPECT_EQ(count_requests(camera, request::stop), 0);
        EXPECT_TRUE(camera.streaming());
        std::vector<uint8_t> frame;
        EXPECT_TRUE(query_raw(0, frame)) << error_code();

        EXPECT_EQ(CameraFree(0), 0);
        EXPECT_EQ(count_requests(camera, request::stop), second_line ? 1 : 0);
        if (second_line) {
            const auto log = camera.requests();
            EXPECT_TRUE(log.back().in && log.back().request == request::stop &&
                        log.back().length == 10);
            EXPECT_FALSE(camera.streaming());
        }
        TearDown();
    }
}

TEST_F(Bringup, IoOnlyCameraHasNoRingAndNoReader) {
    vexasim::Camera& camera = plug_camera("VXU3-500C");
    ASSERT_EQ(CameraInitIO(0), 0) << error_code();
    CameraContext* ctx = contexts[0].load();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->init_mode, 1);
    EXPECT_NE(ctx->handle, nullptr);
    EXPECT_EQ(ctx->ring.slot_count, 0);
    EXPECT_FALSE(ctx->ring.reader_thread.joinable());
    EXPECT_FALSE(ctx->ring.slot_buffer[0]);
    EXPECT_FALSE(ctx->pixel_map);
    EXPECT_EQ(ctx->firmware_version, 0);  // identity steps are skipped
    EXPECT_EQ(count_requests(camera, request::firmware_version), 0);
    EXPECT_EQ(CameraClearHostBuffer(0), 0);

    // Nothing ever arrives: the query waits out its time-out.
    std::vector<uint8_t> frame;
    EXPECT_FALSE(query_raw(0, frame));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_TIMEOUT);

    EXPECT_EQ(CameraFree(0), 0);
    EXPECT_EQ(contexts[0].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(camera), 0));
}

TEST_F(Bringup, RefusalsLeaveTheSlotEmpty) {
    vexasim::Camera& first = plug_camera("VXU2-130C");
    vexasim::Camera& second = plug_camera("VXU3-040C");

    // Fewer cameras than index + 1: the camera to open is not found (5), and the lookup leaves
    // nothing open.
    set_error(-1);
    EXPECT_EQ(CameraInit(3), 1);
    EXPECT_EQ(contexts[3].load(), nullptr);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NOT_FOUND);
    set_error(-1);
    EXPECT_EQ(CameraInitIO(2), 1);
    EXPECT_EQ(contexts[2].load(), nullptr);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NOT_FOUND);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(first), 0));
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(second), 0));

    for (int index : {256, -1}) {
        EXPECT_EQ(CameraInit(index), 1);
        EXPECT_EQ(error_code(), VEXACAP_ERROR_INDEX);
    }

    // A second bring-up of a slot in use fails with 6; the first camera keeps streaming.
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    CameraContext* occupant = contexts[0].load();
    EXPECT_EQ(CameraInit(0), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_SLOT_IN_USE);
    EXPECT_EQ(contexts[0].load(), occupant);
    std::vector<uint8_t> frame;
    EXPECT_TRUE(query_raw(0, frame)) << error_code();
    EXPECT_EQ(bus().open_count(id_of(first)), 1);
}

TEST_F(Bringup, UnknownProductIdIsRefusedWithEight) {
    const int id = plug_other_device(camera_vendor_id, 0x0FFF);
    EXPECT_EQ(CameraInit(0), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(contexts[0].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id, 0));
}

TEST_F(Bringup, NoAcceptedDeviceFailsWithFive) {
    plug_camera("VXU2-130C");
    write_config("<VPD>\n</VPD>\n");
    EXPECT_EQ(CameraInit(0), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NOT_FOUND);
    EXPECT_EQ(contexts[0].load(), nullptr);
}

TEST_F(Bringup, FreeResetAndReconnectOnEmptyAndOpenSlots) {
    EXPECT_EQ(CameraFree(5), 0);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_NO_CAMERA);
    const struct {
        int index, result, code;
    } empty[] = {{0, 1, VEXACAP_ERROR_NO_CAMERA},
                 {256, 1, VEXACAP_ERROR_INDEX},
                 {-1, 1, VEXACAP_ERROR_INDEX}};
    for (const auto& c : empty) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(CameraReset(c.index), c.result);
        EXPECT_EQ(error_code(), c.code);
        EXPECT_EQ(CameraReconnect(c.index), c.result);
        EXPECT_EQ(error_code(), c.code);
    }

    vexasim::Camera& camera = plug_camera("VXU2-130C");
    ASSERT_EQ(CameraInit(0), 0);
    camera.clear_requests();
    EXPECT_EQ(CameraReset(0), 0);
    EXPECT_EQ(CameraReconnect(0), 0);
    EXPECT_TRUE(camera.requests().empty());  // nothing is sent
}

TEST_F(Bringup, TwoCamerasOpenSideBySide) {
    plug_camera("VXU2-130C,fps=0");
    plug_camera("VXU3-040C,fps=0");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraInit(1), 0) << error_code();
    EXPECT_EQ(contexts[0].load()->model_index, find_model_by_pid(0x0130));
    EXPECT_EQ(contexts[1].load()->model_index, find_model_by_pid(0x3030));
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(query_raw(0, a)) << error_code();
        ASSERT_TRUE(query_raw(1, b)) << error_code();
    }
    EXPECT_EQ(a.size(), size_t(1280) * 1024);
    EXPECT_EQ(b.size(), size_t(752) * 480);
}

TEST_F(Bringup, SensorE00ThrowsAwayItsFirstFrames) {
    // The cameras send as fast as they are read.
    const struct {
        const char* description;
        bool cleared;
    } cases[] = {{"VXU2-1000C,fps=0", true}, {"VXU2-130C,fps=0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        plug_camera(c.description);
        ASSERT_TRUE(init_camera(0)) << error_code();
        std::vector<uint8_t> frame;
        ASSERT_TRUE(query_raw(0, frame)) << error_code();
        // What arrived during the 300 ms (up to five frames, fewer on a slow machine) is gone;
        // otherwise the very first frame is the first delivered.
        if (c.cleared) {
            EXPECT_GE(stamp(frame), 1u);
        } else {
            EXPECT_EQ(stamp(frame), 0u);
        }
        CameraFree(0);
        TearDown();
    }
}
