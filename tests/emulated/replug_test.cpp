// A camera unplugged and plugged back while it is open: enumeration positions shift, yet one
// device is never open in two slots. The slot that held the camera keeps its port until it is
// freed; then the camera opens again and streams its own frames.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "emulated.h"
#include "streaming.h"

namespace {

using Replug = Streaming;

// A few raw frames of slot `index`, each exactly what `camera` rendered under its stamp.
void expect_frames_of(int index, const vexasim::Camera& camera) {
    std::vector<uint8_t> frame;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(query_raw(index, frame)) << "slot " << index << ", code " << error_code();
        const uint32_t number = stamp(frame);
        EXPECT_TRUE(frame == emulated::rendered_frame(camera, number))
            << "slot " << index << " frame " << number << " is not " << camera.serial() << "'s";
    }
}

std::string serial_in(int index) {
    return contexts[index].load() ? contexts[index].load()->serial : "";
}

}  // namespace

TEST_F(Replug, CameraOpensAgainInItsOldSlotOnceThatIsFreed) {
    vexasim::Camera& camera = plug_camera("VXU2-130C,fps=60");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    const int old_id = id_of(camera);
    replug(camera);
    ASSERT_NE(id_of(camera), old_id);
    EXPECT_NE(bus().device_address(id_of(camera)), bus().device_address(old_id));

    // The slot still holds the device that went away; it cannot reach the camera through it.
    unsigned value = 0;
    EXPECT_FALSE(sccb_read(0, 0, 0x3012, &value, 0));
    EXPECT_EQ(error_code(), VEXACAP_ERROR_READ);

    EXPECT_EQ(CameraFree(0), 0);
    EXPECT_TRUE(emulated::wait_for_open_count(old_id, 0));
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    EXPECT_EQ(serial_in(0), camera.serial());
    expect_frames_of(0, camera);
    EXPECT_TRUE(sccb_read(0, 0, 0x3012, &value, 0)) << error_code();
    EXPECT_EQ(bus().claimed_count(id_of(camera)), 1);
}

TEST_F(Replug, CameraBackInItsPortBelongsToItsOldSlotUntilThatIsFreed) {
    vexasim::Camera& camera = plug_camera("VXU2-130C,fps=60");
    vexasim::Camera& other = plug_camera("VXU3-500C,fps=60");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(serial_in(0), camera.serial());

    // Back on the bus, the camera comes after the other one: index 1 now names it.
    replug(camera);
    char serial[16] = {};
    ASSERT_EQ(CameraGetName(1, serial, nullptr), 0);
    ASSERT_EQ(std::string(serial), camera.serial());

    // Slot 0 still holds it (through the device that went away): no second slot gets it.
    EXPECT_EQ(CameraInit(1), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_SLOT_IN_USE);
    EXPECT_EQ(contexts[1].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(camera), 0));

    EXPECT_EQ(CameraFree(0), 0);
    ASSERT_EQ(CameraInit(1), 0) << error_code();
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    EXPECT_EQ(serial_in(1), camera.serial());
    EXPECT_EQ(serial_in(0), other.serial());
    expect_frames_of(1, camera);
    expect_frames_of(0, other);
    EXPECT_EQ(bus().claimed_count(id_of(camera)), 1);
    EXPECT_EQ(bus().claimed_count(id_of(other)), 1);
}

TEST_F(Replug, ShiftedPositionsNeverOpenACameraInASecondSlot) {
    vexasim::Camera& first = plug_camera("VXU2-130C,fps=60");
    vexasim::Camera& second = plug_camera("VXU3-500C,fps=60");
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraInit(1), 0) << error_code();
    ASSERT_EQ(serial_in(0), first.serial());
    ASSERT_EQ(serial_in(1), second.serial());

    // The second camera comes back ahead of the first, which is open: index 1 now names the
    // first camera.
    replug(second);
    char serial[16] = {};
    ASSERT_EQ(CameraGetName(1, serial, nullptr), 0);
    ASSERT_EQ(std::string(serial), first.serial());

    // The application frees the slot that lost its camera and opens index 1 again: that is the
    // camera open in slot 0, which must not stream into two slots.
    EXPECT_EQ(CameraFree(1), 0);
    EXPECT_EQ(CameraInit(1), 1);
    EXPECT_EQ(error_code(), VEXACAP_ERROR_SLOT_IN_USE);
    EXPECT_EQ(contexts[1].load(), nullptr);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(first), 1));  // slot 0's handle only
    EXPECT_EQ(bus().claimed_count(id_of(first)), 1);
    expect_frames_of(0, first);

    // Every camera gets one slot again once the slots follow the new order.
    EXPECT_EQ(CameraFree(0), 0);
    ASSERT_EQ(CameraInit(0), 0) << error_code();
    ASSERT_EQ(CameraInit(1), 0) << error_code();
    EXPECT_EQ(serial_in(0), second.serial());
    EXPECT_EQ(serial_in(1), first.serial());
    expect_frames_of(0, second);
    expect_frames_of(1, first);
}

TEST(Launcher, ReplugOptionPlugsTheCameraBackAsANewDevice) {
    // The command lists the devices until the camera is back with another address (at most
    // 10 s), then lists once more.
    const std::string list = LIST_USB;
    const std::string script = list + "; i=0; while " + list +
                               " | grep -q \"^1209:[0-9a-f]* 1 1 \" && [ $i -lt 200 ]; do sleep "
                               "0.05; i=$((i+1)); done; while ! " +
                               list +
                               " | grep -q ^1209 && [ $i -lt 200 ]; do sleep 0.05; "
                               "i=$((i+1)); done; " +
                               list;
    const std::string command = std::string(VEXASIM_RUN) + " --camera " + CATALOGUE[0].model +
                                ",replug=0.5:300 -- sh -c '" + script + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> seen;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) seen.emplace_back(line);
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(seen.size(), 2u);
    char camera[16];
    std::snprintf(camera, sizeof camera, "1209:%04x 1 ", CATALOGUE[0].pid);
    EXPECT_EQ(seen[0].rfind(std::string(camera) + "1 ", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1].rfind(std::string(camera) + "2 ", 0), 0u) << seen[1];
}
