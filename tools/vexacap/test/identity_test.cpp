// vexacap serial and user-data as a user runs them, against emulated cameras.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulated.h"
#include "tool_run.h"

namespace {

using namespace tool_test;
using Bytes = std::vector<uint8_t>;

// Counts the OUT requests with code 0xB1 in the camera's log; each comparison adds 0 or 1. The log
// grows over the whole test, so call clear_requests first to count the writes of one command.
int eeprom_writes(const vexasim::Camera& camera) {
    int writes = 0;
    for (const auto& r : camera.requests()) writes += !r.in && r.request == 0xB1;
    return writes;
}

class Identity : public Emulated {};

}  // namespace

TEST_F(Identity, SerialIsReadAndWritten) {
    vexasim::Camera& cam = plug_camera("VXU2-130C,serial=FIRST0000001");
    Outcome read = vexacap("serial 0");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "FIRST0000001\n");

    // The message names the old serial number too, so the tool has to read it before it overwrites
    // it.
    Outcome write = vexacap("serial 0 --write SECOND-00002");
    ASSERT_EQ(write.status, 0) << write.err;
    EXPECT_EQ(write.out, "serial number of camera 0: SECOND-00002 (was FIRST0000001)\n");
    // Reads one byte more than the 12 of the serial number. The 13th must still be 0xFF, the
    // erased state.
    const Bytes stored = cam.eeprom_read(0x1D00, 13);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 12), "SECOND-00002");
    EXPECT_EQ(stored[12], 0xFF) << "no terminator after the 12 characters";
    EXPECT_EQ(vexacap("serial 0").out, "SECOND-00002\n");
    EXPECT_NE(vexacap("list").out.find("SECOND-00002"), std::string::npos);

    // Each text breaks one rule: SHORT has 5 characters and TOOLONG000001 has 13, while 'WITH
    // SPACE12' has exactly 12 and so can only fail for its space.
    const struct {
        const char* args;
        const char* err;
    } refused[] = {
        {"serial 0 --write SHORT", "'SHORT' is no serial number: give exactly 12"},
        {"serial 0 --write 'WITH SPACE12'", "no spaces"},
        {"serial 0 --write TOOLONG000001", "exactly 12 visible ASCII characters"},
        {"serial 0 --write", "INDEX --write TEXT"},
        {"serial", "needs one camera index"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        // The successful write above left its requests in the log; without this the count of 0
        // below would fail.
        cam.clear_requests();
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(eeprom_writes(cam), 0);
    }
    EXPECT_EQ(vexacap("serial 0").out, "SECOND-00002\n");
    // Only camera 0 is attached. The command is well formed but its camera is missing, which gives
    // status 1, where a wrong argument gives 2.
    EXPECT_EQ(vexacap("serial 1").status, 1);
    EXPECT_EQ(vexacap("serial --help").status, 0);
}

TEST_F(Identity, UserDataIsWrittenAndReadBack) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    Outcome empty = vexacap("user-data 0");
    ASSERT_EQ(empty.status, 0) << empty.err;
    EXPECT_EQ(empty.out, "\n") << "erased: no text";

    Outcome write = vexacap("user-data 0 --write 'line 4, left camera'");
    ASSERT_EQ(write.status, 0) << write.err;
    // The text has 19 characters and is stored with a 0 byte behind it, hence 20.
    EXPECT_EQ(write.out, "20 bytes written to the user data of camera 0\n");
    EXPECT_EQ(vexacap("user-data 0").out, "line 4, left camera\n");
    // A shorter text ends at its 0 byte; the longer one's tail stays behind it, unread.
    ASSERT_EQ(vexacap("user-data 0 --write right").status, 0);
    EXPECT_EQ(vexacap("user-data 0").out, "right\n");
    const Bytes stored = cam.eeprom_read(0x1D70, 8);
    EXPECT_EQ(stored, (Bytes{'r', 'i', 'g', 'h', 't', 0, ',', ' '}));

    // A file is stored as it is, all 63 bytes, and --hex shows them.
    const std::string file = fresh_dir("user-data") + "/data.bin";
    std::string bytes;
    // Gives 3, 7, 11 and so on up to 62 * 4 + 3 = 251. No byte is 0, so the text form is not cut
    // short, and none is 0xFF, so each differs from erased memory.
    for (int i = 0; i < 63; ++i) bytes += char(i * 4 + 3);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    Outcome from_file = vexacap("user-data 0 --file " + file);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(cam.eeprom_read(0x1D70, 63), Bytes(bytes.begin(), bytes.end()));
    EXPECT_EQ(cam.eeprom_read(0x1D70 + 63, 1), Bytes{0xFF}) << "nothing past the 63 bytes";
    Outcome hex = vexacap("user-data 0 --hex");
    ASSERT_EQ(hex.status, 0) << hex.err;
    EXPECT_EQ(hex.out.substr(0, 12), "03 07 0B 0F ");
    // Each byte takes two digits and one separator, 63 * 3 = 189 characters in all.
    EXPECT_EQ(hex.out.size(), 63u * 3) << hex.out;
    // The bytes 3, 7 and 11 are control characters, shown as four characters each, so the first 12
    // characters cover three of them.
    EXPECT_EQ(vexacap("user-data 0").out.substr(0, 12), "\\x03\\x07\\x0B") << "escaped";

    const std::string too_long = fresh_dir("user-data-long") + "/long.bin";
    std::ofstream(too_long, std::ios::binary) << std::string(64, 'x');
    const std::string blank = fresh_dir("user-data-empty") + "/empty.bin";
    std::ofstream(blank, std::ios::binary) << "";
    // Text and file have different limits: a text needs room for its 0 byte, so 63 letters would
    // take 64 bytes and are refused, while a file of 63 bytes fits.
    const struct {
        std::string args;
        const char* err;
    } refused[] = {
        {"user-data 0 --write " + std::string(63, 'a'), "at most 62"},
        {"user-data 0 --file " + too_long, "is too long: the camera keeps 1 to 63 bytes"},
        {"user-data 0 --file " + blank, "is empty"},
        {"user-data 0 --file /nonexistent/data", "cannot read /nonexistent/data"},
        {"user-data 0 --file " + fresh_dir("user-data-folder"), ": Is a directory"},
        {"user-data 0 --text hello", "--hex, --write TEXT or --file FILE"},
    };
    // Takes the 63 bytes of user data and the one after them, so a write past the end would show
    // as well.
    const Bytes before = cam.eeprom_read(0x1D70, 64);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args);
        cam.clear_requests();
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(eeprom_writes(cam), 0);
    }
    EXPECT_EQ(cam.eeprom_read(0x1D70, 64), before);
    // The longest text that fits, with its 0 byte.
    ASSERT_EQ(vexacap("user-data 0 --write " + std::string(62, 'z')).status, 0);
    EXPECT_EQ(vexacap("user-data 0").out, std::string(62, 'z') + "\n");
    EXPECT_EQ(vexacap("user-data --help").status, 0);
}
