// The launcher's camera text ("MODEL[,key=value]...") and what it makes of a camera.
#include <functional>
#include <set>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

struct GoodCase {
    const char* text;
    // Checks the parsed options and returns true when the fields named in the text have their
    // values.
    std::function<bool(const CameraOptions&)> holds;
};

TEST(CameraOptionsText, GoodTextsSetTheirFields) {
    // Looked up once by name, so the rows giving the model in lower case or as a product id can be
    // compared with the same index.
    const int row_130c = find_model_by_name("VXU2-130C");
    const GoodCase cases[] = {
        {"VXU2-130C",
         [&](const CameraOptions& o) {
             // A text with just a model must leave these defaults. The value -1 for super_speed
             // means that no speed was asked for; the later rows show 1 for super and 0 for high.
             return o.model_index == row_130c && o.serial.empty() && o.name.empty() && !o.generic &&
                    o.fps == 30 && o.firmware_version > 0x8300 && o.super_speed == -1 &&
                    !o.factory_erased;
         }},
        {"vxu2-130c", [&](const CameraOptions& o) { return o.model_index == row_130c; }},
        {"0x0130", [&](const CameraOptions& o) { return o.model_index == row_130c; }},
        {"0x3B1B",
         [](const CameraOptions& o) { return o.model_index == find_model_by_pid(0x3B1B); }},
        {"VXU2-130C,serial=AB12CD34EF56",
         [](const CameraOptions& o) { return o.serial == "AB12CD34EF56"; }},
        {"VXU2-130C,name=Left camera",
         [](const CameraOptions& o) { return o.name == "Left camera"; }},
        {"VXU2-130C,factory=erased", [](const CameraOptions& o) { return o.factory_erased; }},
        {"VXU2-130C,factory=programmed", [](const CameraOptions& o) { return !o.factory_erased; }},
        {"VXU2-130C,fw=0x4606,caps=0x0007",
         [](const CameraOptions& o) {
             return o.firmware_version == 0x4606 && o.capabilities == 7;
         }},
        {"VXU2-130C,speed=super", [](const CameraOptions& o) { return o.super_speed == 1; }},
        {"VXU3-130C,speed=high", [](const CameraOptions& o) { return o.super_speed == 0; }},
        {"VXU2-130C,generic", [](const CameraOptions& o) { return o.generic; }},
        {"VXU2-130C,fps=0", [](const CameraOptions& o) { return o.fps == 0; }},
        {"VXU2-130C,fps=12.5", [](const CameraOptions& o) { return o.fps == 12.5; }},
        {"VXU2-130C,fail=0xB0:3",
         [](const CameraOptions& o) {
             // The key has two forms: REQUEST:COUNT fails one request code that many times, while
             // a plain COUNT, in the next row, fails the next requests of whatever code.
             return o.faults.fail_request == 0xB0 && o.faults.fail_request_count == 3;
         }},
        {"VXU2-130C,fail=2", [](const CameraOptions& o) { return o.faults.fail_next == 2; }},
        {"VXU2-130C,unplug=1.5", [](const CameraOptions& o) { return o.unplug_after == 1.5; }},
        {"VXU2-130C,replug=2",
         [](const CameraOptions& o) { return o.replug_after == 2 && o.replug_down_ms == 500; }},
        {"VXU2-130C,replug=0.5:1200",
         [](const CameraOptions& o) { return o.replug_after == 0.5 && o.replug_down_ms == 1200; }},
        {"VXU2-130C,replug=1:0",
         [](const CameraOptions& o) { return o.replug_after == 1 && o.replug_down_ms == 0; }},
        {"VXU2-130C,short=1,long=2,drop=3,glitch=0.25,seed=9,cap=40000000,stall",
         [](const CameraOptions& o) {
             // One text combines many keys, so this row also shows that they do not overwrite each
             // other. The last one, stall, is a switch and takes no value.
             const FaultOptions& f = o.faults;
             return f.short_frames == 1 && f.long_frames == 2 && f.missing_frames == 3 &&
                    f.frame_fault_rate == 0.25 && f.seed == 9 && f.throughput_cap == 40e6 &&
                    f.stall_stream;
         }},
    };
    for (const GoodCase& c : cases) {
        // Fresh options for each row, so a field set by one text cannot make a later row pass.
        CameraOptions o;
        // Set before parsing to a value that differs from the first position, 0, so that a parser
        // resetting it would be noticed.
        o.position = 3;
        std::string error;
        ASSERT_TRUE(parse_camera_text(c.text, o, error)) << c.text << ": " << error;
        EXPECT_TRUE(c.holds(o)) << c.text;
        EXPECT_EQ(o.position, 3) << c.text << ": the position is the caller's";
    }
}

struct BadCase {
    const char* text;
    // Searched for anywhere in the message, so the wording around it may change but this piece
    // must stay.
    const char* mentions;  // a piece of the error message
};

TEST(CameraOptionsText, BadTextsAreRefusedWithAReason) {
    // Several rows sit just outside a limit: a serial of 13 characters, a name of 31, caps of
    // 0x10000, request 0x100. Zero depends on the place: replug=0 is refused here, while a down
    // time of 0 in replug=1:0 is accepted above. A trailing comma counts as an empty switch and is
    // refused.
    const BadCase cases[] = {
        {"", "unknown camera model"},
        {"VXU9-000C", "VXU9-000C"},
        {"0x9999", "0x9999"},
        {"VXU2-130C,serial=SHORT", "12 printable"},
        {"VXU2-130C,serial=THIRTEENCHARS", "12 printable"},
        {"VXU2-130C,name=", "1 to 30"},
        {"VXU2-130C,name=0123456789012345678901234567890", "1 to 30"},
        {"VXU2-130C,factory=blank", "programmed"},
        {"VXU2-130C,factory", "without =VALUE"},
        {"VXU2-130C,fw=83x0", "firmware"},
        {"VXU2-130C,caps=0x10000", "capability"},
        {"VXU2-130C,speed=full", "high or super"},
        {"VXU2-130C,generic=1", "no value"},
        {"VXU2-130C,fps=-1", "fps"},
        {"VXU2-130C,fps=fast", "fps"},
        {"VXU2-130C,fail=0x100:1", "fail"},
        {"VXU2-130C,fail=0xB0:0", "fail"},
        {"VXU2-130C,fail=0xB0", "fail"},
        {"VXU2-130C,unplug=0", "unplug"},
        {"VXU2-130C,replug=0", "replug"},
        {"VXU2-130C,replug=1:", "replug"},
        {"VXU2-130C,replug=1:-5", "replug"},
        {"VXU2-130C,replug=1:700000", "replug"},
        {"VXU2-130C,replug=:100", "replug"},
        {"VXU2-130C,glitch=2", "glitch"},
        {"VXU2-130C,colour=red", "unknown key"},
        {"VXU2-130C,fps", "without =VALUE"},
        {"VXU2-130C,", "unknown switch"},
    };
    for (const BadCase& c : cases) {
        CameraOptions o;
        std::string error;
        // Just the result and the message are checked; what a refused text leaves in the options
        // is not covered here.
        EXPECT_FALSE(parse_camera_text(c.text, o, error)) << c.text;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << ": " << error;
    }
}

TEST(CameraOptionsText, DefaultSerialsAreStableAndUniquePerModelAndPosition) {
    // Collects the serials of both models, so a clash between models shows up as well as one
    // between positions.
    std::set<std::string> serials;
    for (const char* name : {"VXU2-130C", "VXU3-130C"}) {
        for (int position = 0; position < 3; ++position) {
            CameraOptions o = model(name);
            o.position = position;
            const std::string serial = effective_serial(o);
            // The same length that the serial= key demands.
            EXPECT_EQ(serial.size(), 12u);
            // A second call must give the same text, since a camera without a given serial has to
            // be found again under the same one.
            EXPECT_EQ(serial, effective_serial(o));
            serials.insert(serial);
            Camera cam(o);
            // The camera must use the value of effective_serial() and not derive one of its own.
            EXPECT_EQ(cam.serial(), serial);
        }
    }
    // Two models at three positions each; any duplicate would make the set smaller.
    EXPECT_EQ(serials.size(), 6u);
}

TEST(CameraOptionsText, OptionsDecideIdentityAndSpeed) {
    CameraOptions o = model("VXU3-130C");
    std::string error;
    // The options already hold a model, and the text names it again because it has to begin with
    // one.
    ASSERT_TRUE(parse_camera_text("VXU3-130C,fw=0x12345678,caps=0x0102,speed=high", o, error))
        << error;
    Camera cam(o);
    EXPECT_FALSE(cam.super_speed());
    // The firmware version is sent with its high byte first.
    EXPECT_EQ(in(cam, 0xB3), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    // The capabilities go the other way round, low byte first: 0x0102 arrives as 0x02, 0x01.
    EXPECT_EQ(in(cam, 0xA8), (std::vector<uint8_t>{0x02, 0x01}));
    // Default options select no model, and the constructor reports that by throwing, so callers
    // must set model_index first, as model() and parse_camera_text() do.
    EXPECT_THROW(Camera(CameraOptions{}), std::invalid_argument) << "no model";
}

}  // namespace
}  // namespace vexasim::test
