// Discovery against emulated cameras: indexes and positions, names from the EEPROM, generic
// product ids, serial lookup, unreadable EEPROM, and no handle left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/areas/discovery.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/protocol.h"
#include "emulated.h"

namespace {

// Plugs devices through camera() and other() and records their bus ids, so that a test can end
// with expect_no_handles_open(). A device plugged straight through the base class is not in that
// list and would escape the check.
class Discovery : public Emulated {
  protected:
    // Every handle an enumeration opened is closed again by the time a lookup returns.
    void expect_no_handles_open() {
        // The wait is needed because a close reaches the bus late; each device gets the default
        // limit. EXPECT keeps the loop going, so one run reports every device left open.
        for (int id : ids_)
            EXPECT_TRUE(emulated::wait_for_open_count(id, 0)) << "device " << id << " left open";
    }
    vexasim::Camera& camera(const std::string& description) {
        vexasim::Camera& cam = plug_camera(description);
        ids_.push_back(id_of(cam));
        return cam;
    }
    int other(uint16_t vendor, uint16_t product) {
        ids_.push_back(plug_other_device(vendor, product));
        return ids_.back();
    }
    // Filled at plug time. A replug gives the camera a new bus id that this list does not follow.
    std::vector<int> ids_;
};

// The declared length is independent of the text, so a record can disagree with itself: length 5
// with "Left camera" gives 12 bytes, a 5 followed by all 11 characters.
std::vector<uint8_t> name_record(int length, const std::string& text) {
    std::vector<uint8_t> bytes(1 + text.size());
    bytes[0] = uint8_t(length);
    std::copy(text.begin(), text.end(), bytes.begin() + 1);
    return bytes;
}

}  // namespace

TEST_F(Discovery, CamerasByIndexWhileOtherDevicesShiftPositions) {
    other(0xABCD, 0x0001);
    camera("VXU2-130C,serial=LEFT00000001");
    camera("VXU2-500C,serial=RIGHT0000002");

    int count = -1;
    EXPECT_EQ(CameraGetCount(&count), 0);
    EXPECT_EQ(count, 2);
    const struct {
        // An index counts cameras, a position counts the foreign device too: it was plugged first
        // and takes position 0, so camera index 0 sits at position 1.
        int index, position;
        const char* serial;
        const char* name;
        int pid;
    } cases[] = {
        {0, 1, "LEFT00000001", "VXU2-130C(0)", 0x0130},
        {1, 2, "RIGHT0000002", "VXU2-500C(1)", 0x0500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        char serial[16], name[NAME_BUFFER];
        // Without a zero byte in the buffers, the string comparisons below hold only if the call
        // wrote the terminators itself.
        std::memset(serial, 'x', sizeof serial);
        std::memset(name, 'x', sizeof name);
        int model = -1, pid = -1;
        EXPECT_EQ(get_camera_name(c.index, serial, name, &model, &pid), c.position);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(pid, c.pid);
        EXPECT_EQ(model, find_model_by_pid(c.pid));
        EXPECT_EQ(CameraGetName(c.index, serial, name), 0);
        EXPECT_EQ(CameraGetID(c.index, &model, &pid), 0);
        EXPECT_EQ(pid, c.pid);
    }

    // -7 is planted as a marker: finding it again shows that the call left the last error alone.
    set_error(-7);
    char name[NAME_BUFFER] = "untouched";
    // Index 2 is a legal index with no camera behind it, unlike -1 and 256 below, which are
    // outside the range and set a code.
    EXPECT_EQ(CameraGetName(2, nullptr, name), 1);
    EXPECT_EQ(get_last_error(), -7) << "fewer cameras is no error of its own";
    for (int index : {-1, 256}) {
        EXPECT_EQ(CameraGetName(index, nullptr, name), 1);
        EXPECT_EQ(get_last_error(), VEXACAP_ERROR_INDEX);
    }
    expect_no_handles_open();
}

TEST_F(Discovery, GenericProductIdIsAskedFor) {
    vexasim::Camera& generic = camera("VXU2-130C,generic,serial=GENERIC00001");
    camera("VXU2-500C,serial=PLAIN0000001");

    int model = -1, pid = -1;
    ASSERT_EQ(CameraGetID(0, &model, &pid), 0);
    EXPECT_EQ(pid, 0x0130) << "the real id, not 0x3FF0";
    EXPECT_EQ(model, find_model_by_pid(0x0130));
    bool asked = false;
    // Each matching request overwrites the verdict, so the last one counts; with none in the log
    // it stays false.
    for (const auto& r : generic.requests())
        if (r.request == request::product_id)
            asked = r.in && r.value == 0 && r.index == 0 && r.length == REPLY_LENGTH;
    EXPECT_TRUE(asked) << "request 0xA9, value 0, index 0, length 10";

    // A generic device that does not answer (both attempts) is no camera for the lookup...
    generic.fail_requests(request::product_id, 2);
    // The silent device is skipped, so index 0 now means the second camera.
    ASSERT_EQ(CameraGetID(0, &model, &pid), 0);
    EXPECT_EQ(pid, 0x0500);
    // ...while the count, which asks nothing, still counts it.
    int count = -1;
    CameraGetCount(&count);
    EXPECT_EQ(count, 2);
    expect_no_handles_open();
}

TEST_F(Discovery, NameStoredInTheEepromByLength) {
    vexasim::Camera& cam = camera("VXU2-130C");
    const std::string thirty(30, 'N');
    // A stored length of 1, 5 or 30 takes that many bytes and appends the index: 5 of "Left
    // camera" is "Left " with its space, giving "Left (0)". Lengths 0, 31 and 0xFF fall back to
    // the catalogue name.
    const struct {
        std::vector<uint8_t> record;  // at 0x1D50: length, then the name bytes
        std::string name;
    } cases[] = {
        {name_record(0, "ignored"), "VXU2-130C(0)"},
        {name_record(0xFF, "ignored"), "VXU2-130C(0)"},
        {name_record(31, thirty + "X"), "VXU2-130C(0)"},
        {name_record(1, "Qrest"), "Q(0)"},
        {name_record(5, "Left camera"), "Left (0)"},
        {name_record(30, thirty + "tail"), thirty + "(0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The records overwrite one another on the same camera, so bytes of a longer earlier one
        // stay behind the new text; the length keeps them out of the name.
        cam.eeprom_write(EEPROM_NAME_LENGTH, c.record);
        char name[NAME_BUFFER] = {};
        ASSERT_EQ(CameraGetName(0, nullptr, name), 0);
        EXPECT_EQ(std::string(name), c.name);
    }
}

TEST_F(Discovery, SerialLookupGivesThePosition) {
    other(0xABCD, 0x0002);
    camera("VXU2-130C,serial=AAAA00000001");
    camera("VXU2-130C,serial=BBBB00000002");
    EXPECT_EQ(get_camera_idx("BBBB00000002"), 2);
    EXPECT_EQ(get_camera_idx("AAAA00000001"), 1);
    set_error(-7);
    EXPECT_EQ(get_camera_idx("CCCC00000003"), -1);
    EXPECT_EQ(get_camera_idx("BBBB0000000"), -1) << "a prefix is no match";
    EXPECT_EQ(get_last_error(), -7);
    expect_no_handles_open();
}

TEST_F(Discovery, UnreadableEepromAndUnknownModel) {
    // The cameras' vendor, a product id missing from the catalogue, and no vendor request answered.
    other(camera_vendor_id, 0x7777);
    int model = -1, pid = -1;
    set_error(-7);
    ASSERT_EQ(CameraGetID(0, &model, &pid), 0);
    // MODEL_COUNT stands for a product id without a catalogue row; the lookup itself still
    // succeeds.
    EXPECT_EQ(model, MODEL_COUNT);
    EXPECT_EQ(pid, 0x7777);
    char serial[16], name[NAME_BUFFER];
    std::memset(serial, 'x', sizeof serial);
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(CameraGetName(0, serial, name), 0);
    EXPECT_EQ(std::memcmp(serial, std::string(13, '\0').data(), 13), 0) << "unread bytes are 0";
    EXPECT_STREQ(name, "") << "no catalogue row: no name";
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_READ);
    expect_no_handles_open();
}

TEST_F(Discovery, FailedEepromReadCostsOneSerialByteOrTheName) {
    vexasim::Camera& cam = camera("VXU2-130C,serial=SERIAL000042");
    cam.fail_requests(request::eeprom_read, 2);  // the first byte, both attempts
    char serial[16];
    std::memset(serial, 'x', sizeof serial);
    set_error(-7);
    ASSERT_EQ(CameraGetName(0, serial, nullptr), 0);
    EXPECT_EQ(serial[0], '\0');
    // The first byte is 0, so a plain string comparison would see an empty serial; this compares
    // the other 11 characters and the terminator.
    EXPECT_EQ(std::string(serial + 1, 12), std::string("ERIAL000042") + '\0');
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_READ);

    // With a name asked for, its length is read first: when that fails the camera has no name.
    cam.eeprom_write(EEPROM_NAME_LENGTH, name_record(4, "Left"));
    cam.fail_requests(request::eeprom_read, 2);
    char name[NAME_BUFFER];
    std::memset(name, 'x', sizeof name);
    set_error(-7);
    ASSERT_EQ(CameraGetName(0, serial, name), 0);
    // The fallback is the catalogue name; a successful length read would have given "Left(0)".
    EXPECT_STREQ(name, "VXU2-130C(0)");
    EXPECT_STREQ(serial, "SERIAL000042") << "the serial's reads all succeed";
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_READ);
}

TEST_F(Discovery, NothingAcceptedOrNoConfiguration) {
    camera("VXU2-130C");
    // The file names a different device, so the plugged camera is not accepted. That sets a code
    // here, unlike an index beyond the accepted cameras.
    write_config("# accepts nothing\n<VPD>\n1209 0999 none\n</VPD>\n");
    int count = -1;
    EXPECT_EQ(CameraGetCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CameraGetName(0, nullptr, nullptr), 1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NOT_FOUND);
    set_error(-7);
    EXPECT_EQ(get_camera_idx("VX0130000000"), -1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NOT_FOUND);

    // TearDown writes the file again, so later tests find it.
    std::remove(emulated::config_path().c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    count = -1;
    EXPECT_EQ(CameraGetCount(&count), 0) << "never fails";
    EXPECT_EQ(count, 0);
    set_error(-7);
    EXPECT_EQ(CameraGetName(0, nullptr, nullptr), 1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NO_DEVICE) << "a missing file leaves a code too";
    const std::string line = emulated::config_path() + " file not found\n";
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library never writes to stdout";
    // Two calls look for the configuration, CameraGetCount and CameraGetName, and each reports the
    // missing file once.
    EXPECT_EQ(errors, line + line);
}
