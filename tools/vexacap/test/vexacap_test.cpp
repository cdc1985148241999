// vexacap as a user runs it: a child process that sees the test's emulated cameras.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "emulated.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

// Drives the vexacap program as a child process and checks what a user would see: exit status,
// stdout and stderr. A test plugs the emulated devices it needs into the fixture first, then
// passes an argument string to vexacap(), which returns once the child has ended, and compares the
// Outcome. The status tells failures apart: 2 for wrong arguments, 1 for a camera that is not
// there, and 0 for a listing, even an empty one.
class Vexacap : public Emulated {};

}  // namespace

TEST_F(Vexacap, UsageAndArgumentErrors) {
    const struct {
        const char* args;
        int status;
        const char* out;  // a text stdout holds; "": stdout stays empty
        const char* err;  // a text stderr holds; "": stderr stays empty
    } cases[] = {
        {"--help", 0, "list", ""},
        {"info --help", 0, "usage: vexacap info INDEX", ""},
        {"", 2, "", "usage: vexacap COMMAND"},
        {"capture-everything", 2, "", "unknown command 'capture-everything'"},
        {"info", 2, "", "usage: vexacap info INDEX"},
        {"info 256", 2, "", "needs one camera index from 0 to 255"},
        {"info -1", 2, "", "needs one camera index"},
        {"list extra", 2, "", "takes no arguments"},
    };
    // The trace adds the arguments of the current row to a failure message, since all rows share
    // the same three checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(shows(run.out, c.out)) << run.out;
        EXPECT_TRUE(shows(run.err, c.err)) << run.err;
    }
}

TEST_F(Vexacap, ListsAndDescribesTheAttachedCameras) {
    // Plugged first, so that it takes device position 0 and pushes the cameras to 1 and 2 while
    // their indexes still start at 0.
    plug_other_device(0xABCD, 0x0001);
    plug_camera("VXU2-130C,serial=LEFT00000001,name=Left");
    plug_camera("VXU2-500M,serial=RIGHT0000002,fw=0x8321,caps=0x5");

    Outcome list = vexacap("list");
    EXPECT_EQ(list.status, 0) << list.err;
    // Column by column: the camera indexes skip the other device, the device positions count it.
    std::vector<std::vector<std::string>> rows;
    // Splitting at white space keeps the check independent of column widths, but it needs cells
    // without spaces: a name such as "Left eye" would become two cells.
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        rows.emplace_back(std::istream_iterator<std::string>(words),
                          std::istream_iterator<std::string>());
    }
    using Row = std::vector<std::string>;
    // The second camera was plugged without a name, so its model stands in the NAME column.
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"INDEX", "POS", "NAME", "SERIAL", "MODEL", "PID"},
                        {"0", "1", "Left(0)", "LEFT00000001", "VXU2-130C", "0x0130"},
                        {"1", "2", "VXU2-500M(1)", "RIGHT0000002", "VXU2-500M", "0x050B"},
                    }))
        << list.out;

    Outcome info = vexacap("info 1");
    EXPECT_EQ(info.status, 0) << info.err;
    // The capability value 0x5 has two bits set, and the line is expected to show two names after
    // it.
    for (const char* text :
         {"VXU2-500M(1)", "RIGHT0000002", "firmware version: 0x8321",
          "sensor size:      2592 x 1944", "colour mode:      mono 8-bit",
          "capabilities:     0x0005 trigger/strobe global-reset", "usb speed:        high"})
        EXPECT_NE(info.out.find(text), std::string::npos) << text << " in\n" << info.out;

    // With two cameras attached, 2 is the first index past the end. It is well formed, hence
    // status 1 and not the 2 of a usage error.
    Outcome missing = vexacap("info 2");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no camera 2: 2 camera(s) attached, numbered from 0"),
              std::string::npos)
        << missing.err;
}

TEST_F(Vexacap, NoCamerasSaysWhereItLookedAndHowToGetEmulatedOnes) {
    const char* conf = std::getenv("VEXAUSB_CONF");
    ASSERT_NE(conf, nullptr) << "the fixture names its configuration file";
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string named = conf;
    const std::string example =
        "A device is a line \"0xVENDOR 0xPRODUCT NAME\" between <VPD> and "
        "</VPD>, e.g.:\n  <VPD>\n  0x1209 0x3B1B VXU3-camera\n  </VPD>\n"
        "Without a camera, vexasim-run gives emulated ones:\n"
        "  vexasim-run --camera VXU3-500C --camera VXU2-130M -- vexacap list\n";
    Outcome list = vexacap("list");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "No cameras attached.\nThe library accepts the USB devices that " + named +
                            " lists (named by VEXAUSB_CONF); it accepts none of the devices "
                            "attached.\n" +
                            example);

    const std::string missing = scratch("missing.conf");
    // The child inherits this process's environment, so changing it here is enough to redirect the
    // next run.
    setenv("VEXAUSB_CONF", missing.c_str(), 1);
    list = vexacap("list");
    // Put back right after the run, so that whatever follows in this process finds the fixture's
    // file again.
    setenv("VEXAUSB_CONF", named.c_str(), 1);
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("No cameras attached.\nThe library accepts the USB devices that " +
                            missing + " lists (named by VEXAUSB_CONF); it does not exist.\n"),
              std::string::npos)
        << list.out;
}
