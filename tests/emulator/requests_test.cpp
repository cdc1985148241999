// The camera's control requests answered as the library relies on: replies, stalls, round trips,
// the request log and injected request failures.
#include <unistd.h>
#include <cstdio>
#include <fstream>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Camera most tests here start from. Its firmware 0x8320 lies above 0x82FF, so the ISP requests
// 0xB6 and 0xB7 are answered, and the fixed serial is what the EEPROM and log expectations spell
// out. A test that needs another option edits the returned copy before it builds the Camera.
CameraOptions frame_timer_camera() {
    CameraOptions o = model("VXF3-830C");  // sensor 0x860, 3840 x 2160, pid 0x3860
    o.serial = "SERIAL000001";
    o.firmware_version = 0x8320;
    return o;
}

// One IN request and the answer it must get. The fields run index before value, the same order as
// the arguments of in() and out(), so swapping them in a row would silently ask something else.
struct ReadCase {
    const char* what;
    uint8_t request;
    uint16_t index, value, length;
    std::optional<Bytes> reply;  // nullopt: the camera stalls
};

// Multi-byte replies differ in byte order from request to request. Firmware 0x8320 comes as 00 00
// 83 20, high byte first, while the full size comes low byte first: 3840 is 0x0F00, sent as 00 0F,
// and 2160 is 0x0870, sent as 70 08. The list has 4 resolutions, so number 3 is the last and 4
// must stall.
TEST(CameraRequests, ReadsAnswerAsTheLibraryDecodesThem) {
    const ReadCase cases[] = {
        {"firmware version, 4 bytes big-endian", 0xB3, 0, 0, 10, Bytes{0x00, 0x00, 0x83, 0x20}},
        {"capability word, little-endian", 0xA8, 0, 0, 10, Bytes{0x05, 0x00}},
        {"real product id, little-endian", 0xA9, 0, 0, 10, Bytes{0x60, 0x38}},
        {"resolution count", 0xAB, 1, 0, 10, Bytes{4, 0}},
        {"full size", 0xAB, 2, 0, 10, Bytes{0x00, 0x0F, 0x70, 0x08}},
        {"resolution 1: half size, 1 byte a pixel", 0xAB, 3, 1, 10,
         Bytes{0x80, 0x07, 0x38, 0x04, 1, 0}},
        {"resolution past the list", 0xAB, 3, 4, 10, std::nullopt},
        {"unknown resolution sub-command", 0xAB, 5, 0, 10, std::nullopt},
        {"select resolution 2", 0xAC, 3, 2, 10, Bytes{0xC0, 0x03, 0x1C, 0x02, 1, 0}},
        {"select with a wrong sub-command", 0xAC, 2, 0, 10, std::nullopt},
        {"select past the list", 0xAC, 3, 4, 10, std::nullopt},
        {"ISP register 21: the sensor's frame length", 0xB7, 21, 0, 10, Bytes{0x08, 0xB3}},
        {"sensor register, 2 bytes big-endian", 0xA7, 0x301F, 0, 10, Bytes{0x00, 0x0F}},
        {"first serial byte", 0xB0, 0x1D00, 0, 10, Bytes{'S'}},
        {"erased EEPROM byte after the serial", 0xB0, 0x1D0C, 0, 10, Bytes{0xFF}},
        {"EEPROM address past 8 KiB", 0xB0, 0x2000, 0, 10, std::nullopt},
        {"GPIO state", 0xA5, 0, 0, 10, Bytes{0}},
        {"reply cut to wLength", 0xB3, 0, 0, 2, Bytes{0x00, 0x00}},
        {"snap mode", 0xB4, 0, 0, 10, Bytes{1}},
        {"high speed", 0xB2, 0, 1, 10, Bytes{1}},
        {"line-scan sub-command 2 does not exist", 0xB5, 2, 0, 10, std::nullopt},
        {"flash read past the last page", 0xC3, 4096, 0, 1, std::nullopt},
        {"flash read longer than 4096 bytes", 0xC3, 0, 0, 4097, std::nullopt},
        {"unknown request", 0xEE, 0, 0, 10, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // Each row gets a new camera, because requests such as 0xAC change state even though they
        // are reads; a shared camera would make the rows depend on their order.
        Camera cam(frame_timer_camera());
        // A stall compares as nullopt, which is not equal to an empty reply, so this one check
        // tells the two apart.
        EXPECT_EQ(in(cam, c.request, c.index, c.value, c.length), c.reply) << c.what;
    }
}

// The first two requests go straight to control() to choose the request type byte. 0x80 is a
// standard request to the device and 0xC1 a vendor request to an interface; both are reads, but
// neither is the vendor request to the device (0xC0) that the camera answers. A negative result is
// the stall.
TEST(CameraRequests, RequestsOfTheWrongKindOrDirectionStall) {
    Camera cam(frame_timer_camera());
    uint8_t data[10] = {};
    EXPECT_LT(cam.control({0x80, 0xB3, 0, 0, 10}, data), 0) << "standard request type";
    EXPECT_LT(cam.control({0xC1, 0xB3, 0, 0, 10}, data), 0) << "interface recipient";
    EXPECT_FALSE(out(cam, 0xB0, 0x1D00, 0)) << "EEPROM read sent as a write";
    EXPECT_FALSE(in(cam, 0xA6, 0x301F)) << "sensor write sent as a read";
}

// Each write is checked through its matching read or accessor. The 16-bit registers come back high
// byte first: 0x1234 written to sensor register 0x3034 reads as 12 34.
TEST(CameraRequests, WritesAreReadBack) {
    Camera cam(frame_timer_camera());
    ASSERT_TRUE(out(cam, 0xA6, 0x3034, 0x1234));
    EXPECT_EQ(in(cam, 0xA7, 0x3034), (Bytes{0x12, 0x34}));
    ASSERT_TRUE(out(cam, 0xB6, 20, 0xBEEF));
    EXPECT_EQ(in(cam, 0xB7, 20), (Bytes{0xBE, 0xEF}));
    ASSERT_TRUE(out(cam, 0xB1, 0x1D70, 0x15A));  // an EEPROM byte is the low 8 bits of wValue
    EXPECT_EQ(in(cam, 0xB0, 0x1D70), (Bytes{0x5A}));
    ASSERT_TRUE(out(cam, 0xAA, 2, 48));
    EXPECT_EQ(cam.param_slot(2), 48);
    EXPECT_FALSE(out(cam, 0xAA, 256, 1)) << "parameter slots end at 255";
    // The readout mode is set by a request that travels as a read: index 4 is the sub-command and
    // value 2 the mode, so in() is used although state changes.
    ASSERT_TRUE(in(cam, 0xAB, 4, 2));
    EXPECT_EQ(cam.readout_mode(), 2);
    ASSERT_TRUE(out(cam, 0xA1, 0, 0));
    EXPECT_EQ(cam.a1_requests(), 1);
}

// The two firmware versions sit on either side of the limit: 0x82FF is refused and 0x8300
// accepted. Reads and writes of the block are both refused on the old one.
TEST(CameraRequests, IspBlockNeedsFirmwareAbove82FFAndAFamilyThatHasIt) {
    CameraOptions old_firmware = frame_timer_camera();
    old_firmware.firmware_version = 0x82FF;
    Camera old_cam(old_firmware);
    EXPECT_FALSE(in(old_cam, 0xB7, 21));
    EXPECT_FALSE(out(old_cam, 0xB6, 21, 1));

    CameraOptions recent = frame_timer_camera();
    recent.firmware_version = 0x8300;
    Camera recent_cam(recent);
    EXPECT_TRUE(in(recent_cam, 0xB7, 21));

    Camera no_isp(model("VXU3-120C"));  // sensor 0x120 has no ISP block
    EXPECT_FALSE(in(no_isp, 0xB7, 0));
    EXPECT_FALSE(out(no_isp, 0xB6, 4, 1));
    // The capability word itself is still answered without an ISP block, as zero and not as a
    // stall.
    EXPECT_EQ(in(no_isp, 0xA8), (Bytes{0, 0})) << "no trigger/strobe block without ISP";
}

// The id the camera shows is 0x3FF0, while request 0xA9 returns the real one low byte first: 30 01
// is 0x0130. Endpoint and speed must follow the real id, or a generic camera would be streamed
// from the wrong endpoint.
TEST(CameraRequests, GenericCameraReportsTheGenericIdAndTellsItsOwn) {
    CameraOptions o = model("VXU2-130C");
    o.generic = true;
    Camera cam(o);
    EXPECT_EQ(cam.product_id(), 0x3FF0);
    EXPECT_EQ(in(cam, 0xA9), (Bytes{0x30, 0x01}));
    EXPECT_EQ(cam.streaming_endpoint(), 0x82) << "the real id decides the camera line";
    EXPECT_FALSE(cam.super_speed());
    EXPECT_EQ(Camera(model("VXU3-130C")).super_speed(), true);
}

// For 0xA4 the index is the mask and the value the levels. Mask 0x81 with 0xFF gives 0x81; mask
// 0x01 with 0x00 then clears bit 0 alone and leaves 0x80. Bit 3 (0x08) is the exception: it
// pulses, so the reply already shows it low.
TEST(CameraRequests, GpioWritesMaskedLevelsAndLineThreeIsAPulse) {
    Camera cam(frame_timer_camera());
    EXPECT_EQ(in(cam, 0xA4, 0x81, 0xFF), (Bytes{0x81}));
    EXPECT_EQ(in(cam, 0xA4, 0x01, 0x00), (Bytes{0x80})) << "only masked lines change";
    EXPECT_EQ(in(cam, 0xA4, 0x08, 0x08), (Bytes{0x80})) << "the trigger line falls again";
    // The levels set here replace what a read returns: 0x24 comes back without the 0x80 left by
    // the writes above.
    cam.set_gpio(0x24);  // input levels
    EXPECT_EQ(in(cam, 0xA5), (Bytes{0x24}));
}

struct RegionCase {
    const char* what;
    uint16_t x, y, width, height;
    bool accepted;
};

// The limits apply to origin plus size: 2 + 3840 is 3842, past the width of 3840, and 2000 + 162
// is 2162, past the height of 2160. The too-wide row uses x = 2 because an odd x would be refused
// for its own reason.
TEST(CameraRequests, RegionIsAcceptedOnlyInsideTheSensorAndEvenAligned) {
    const RegionCase cases[] = {
        {"centre window", 640, 360, 1280, 720, true},
        {"whole sensor", 0, 0, 3840, 2160, true},
        {"one pixel too wide", 2, 0, 3840, 2160, false},
        {"below the sensor", 0, 2000, 64, 162, false},
        {"odd x", 1, 0, 64, 64, false},
        {"odd height", 0, 0, 64, 63, false},
        {"empty", 0, 0, 0, 64, false},
    };
    for (const RegionCase& c : cases) {
        Camera cam(frame_timer_camera());
        // The write succeeds even for a region the camera refuses; the verdict only comes with the
        // read that follows. Index is y and value is x, and the payload holds width and height low
        // byte first, so 1280 (0x0500) goes out as 00 05.
        ASSERT_TRUE(out(
            cam, 0xAD, c.y, c.x,
            {uint8_t(c.width), uint8_t(c.width >> 8), uint8_t(c.height), uint8_t(c.height >> 8)}))
            << c.what;
        EXPECT_EQ(in(cam, 0xAD, c.y, c.x), Bytes{uint8_t(c.accepted ? 1 : 0)}) << c.what;
        // A refused region must leave the full frame in force, not a clipped or empty one.
        Resolution r = cam.frame_format();
        EXPECT_EQ(r.width, c.accepted ? c.width : 3840) << c.what;
        EXPECT_EQ(r.height, c.accepted ? c.height : 2160) << c.what;
    }
    Camera cam(frame_timer_camera());
    EXPECT_FALSE(out(cam, 0xAD, 0, 0, {64, 0})) << "the size payload has 4 bytes";
    ASSERT_TRUE(out(cam, 0xAD, 0, 0, {64, 0, 64, 0}));
    EXPECT_EQ(in(cam, 0xAD, 2, 0), Bytes{0}) << "a read for another origin reports no region";
}

// 10 10 C0 0B decodes to 4112 x 3008, followed by 2 bytes a pixel. The read after an accepted
// region answers with that same pixel size, so it is 2 here where the 8-bit camera above gives 1;
// a caller must not test it for 1.
TEST(CameraRequests, TwelveBitModelsReportTwoBytesAPixel) {
    Camera cam(model("VXG3-1240M12"));
    EXPECT_EQ(in(cam, 0xAB, 3, 0), (Bytes{0x10, 0x10, 0xC0, 0x0B, 2, 0}));
    ASSERT_TRUE(out(cam, 0xAD, 0, 0, {0, 1, 0, 1}));
    EXPECT_EQ(in(cam, 0xAD, 0, 0), Bytes{2});
}

// fail_next_requests counts down on whatever request comes next, while fail_requests counts down
// only on its own code. The requests sent in between must succeed and must not use up the count.
TEST(CameraRequests, InjectedFailuresStallTheNamedRequestsOnly) {
    Camera cam(frame_timer_camera());
    cam.fail_next_requests(2);
    EXPECT_FALSE(in(cam, 0xB3));
    EXPECT_FALSE(in(cam, 0xA8));
    EXPECT_TRUE(in(cam, 0xB3));

    cam.fail_requests(0xB0, 2);
    EXPECT_TRUE(in(cam, 0xB3));
    EXPECT_FALSE(in(cam, 0xB0, 0x1D00));
    EXPECT_TRUE(out(cam, 0xB1, 0x1D70, 1)) << "another code goes through";
    EXPECT_FALSE(in(cam, 0xB0, 0x1D00));
    EXPECT_TRUE(in(cam, 0xB0, 0x1D00)) << "the count is used up";

    CameraOptions o = frame_timer_camera();
    std::string error;
    // The same fault given as camera text: request code, colon, count. Here the first 0xA9 fails
    // and the second is answered.
    ASSERT_TRUE(parse_camera_text("VXF3-830C,fail=0xA9:1", o, error)) << error;
    Camera from_text(o);
    EXPECT_FALSE(in(from_text, 0xA9));
    EXPECT_TRUE(in(from_text, 0xA9));
}

// A failed request is logged too, with ok false and no data, so three calls give three records.
// For a read, length keeps the 10 bytes asked for while data holds the 4 bytes returned; for a
// write, data is the payload sent.
TEST(CameraRequests, LogRecordsEveryAnsweredRequest) {
    Camera cam(frame_timer_camera());
    cam.fail_next_requests(1);
    EXPECT_FALSE(in(cam, 0xB3));
    EXPECT_TRUE(in(cam, 0xB3, 0, 0, 10));
    EXPECT_TRUE(out(cam, 0xAD, 2, 4, {0x40, 0x00, 0x20, 0x00}));
    std::vector<RequestRecord> log = cam.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_FALSE(log[0].ok);
    EXPECT_TRUE(log[0].data.empty());
    EXPECT_EQ(log[1].seq, log[0].seq + 1);
    EXPECT_TRUE(log[1].in);
    EXPECT_EQ(log[1].length, 10);
    EXPECT_EQ(log[1].data, (Bytes{0x00, 0x00, 0x83, 0x20}));
    EXPECT_FALSE(log[2].in);
    EXPECT_EQ(log[2].request, 0xAD);
    EXPECT_EQ(log[2].index, 2);
    EXPECT_EQ(log[2].value, 4);
    EXPECT_EQ(log[2].data, (Bytes{0x40, 0x00, 0x20, 0x00}));
    EXPECT_EQ(log[2].serial, "SERIAL000001");
    cam.clear_requests();
    EXPECT_TRUE(cam.requests().empty());
}

TEST(CameraRequests, SharedLogNumbersTheRequestsOfAllCamerasAndWritesLines) {
    // Unique per process: two builds' suites may run at once.
    const std::string path =
        ::testing::TempDir() + "vexasim_requests_" + std::to_string(getpid()) + ".log";
    // The comparison at the end covers the whole file, so lines left by an earlier process with
    // the same id must not be in it.
    std::remove(path.c_str());
    {
        // This block ends before the file is read, so that the log is destroyed and its output
        // complete. The cameras hold a pointer to the log; declared after it, they are destroyed
        // first.
        RequestLog log;
        ASSERT_TRUE(log.open(path));
        CameraOptions a = frame_timer_camera(), b = frame_timer_camera();
        b.serial = "SERIAL000002";
        Camera first(a, &log), second(b, &log);
        EXPECT_TRUE(in(first, 0xB3, 0, 0, 4));
        EXPECT_TRUE(out(second, 0xA6, 0x3012, 0x00C8));
        second.fail_next_requests(1);
        EXPECT_FALSE(in(second, 0xA9));
        // The camera's own list holds just its own requests, but their numbers come from the
        // shared log: its first one is number 2, after the one of the other camera.
        EXPECT_EQ(second.requests().front().seq, 2u);
    }
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    std::remove(path.c_str());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "1 SERIAL000001 IN req=0xB3 value=0x0000 index=0x0000 len=4 data=00008320 ok",
                  "2 SERIAL000002 OUT req=0xA6 value=0x00C8 index=0x3012 len=0 data=- ok",
                  "3 SERIAL000002 IN req=0xA9 value=0x0000 index=0x0000 len=10 data=- fail",
              }));
}

}  // namespace
}  // namespace vexasim::test
