// vexacap fx2-load as a user runs it: against the test's emulated FX2 controllers, and under
// vexasim-run with --fx2. A load that gets through takes two seconds, so each test loads once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "emulated.h"
#include "hex_text.h"
#include "tool_run.h"

namespace {

using hex_text::END;
using hex_text::ramp;
using namespace tool_test;

// Keeps the paths of the firmware files a test writes, so that they are removed even when a failed
// assertion ends the test body early.
class Fx2LoadTool : public Emulated {
  protected:
    // The name becomes part of the path, so two calls with the same name in one test would write
    // the same file.
    std::string firmware(const std::string& name, const std::string& text) {
        const std::string path = scratch(name + ".hex");
        hex_text::write_file(path, text);
        files_.push_back(path);
        return path;
    }
    // GoogleTest destroys the fixture after TearDown, so the files last as long as the test needs
    // them. The result of remove is ignored: a file that is already gone is no failure.
    ~Fx2LoadTool() override {
        for (const std::string& path : files_) std::remove(path.c_str());
    }

  private:
    std::vector<std::string> files_;
};

// An empty part is found at position 0 of any text, so this cannot check that a stream stayed
// empty. The argument table uses shows for that.
bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// getline drops the newline, and a final newline adds no empty element: "a\nb\n" and "a\nb" both
// give two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST_F(Fx2LoadTool, ArgumentErrorsSayWhatIsAccepted) {
    // This test plugs in no device and writes no f.hex, so each case must be settled from the
    // arguments alone. The bad numbers lie just outside their ranges: 0x18613 needs more than 16
    // bits for a product id, and 0x100 is one above the largest request code, 0xFF.
    const struct {
        const char* args;
        int status;
        const char* out;  // a text stdout holds; "": stdout stays empty
        const char* err;  // a text stderr holds; "": stderr stays empty
    } cases[] = {
        {"fx2-load --help", 0, "usage: vexacap fx2-load VID:PID FILE.hex [--request 0xA0]", ""},
        {"fx2-load", 2, "", "needs the device's ids and one firmware file, e.g. 0x04b4:0x8613"},
        {"fx2-load 0x04b4 f.hex", 2, "", "wants the device's ids as VID:PID in hexadecimal"},
        {"fx2-load 0x04b4:0x18613 f.hex", 2, "", "not \"0x04b4:0x18613\""},
        {"fx2-load 0x04b4:0x8613 f.hex --request 0x100", 2, "", "from 0x00 to 0xFF"},
        {"fx2-load 0x04b4:0x8613 f.hex --request", 2, "", "--request needs a vendor request code"},
        {"fx2-load 0x04b4:0x8613 f.hex --speed 2", 2, "", "unknown option --speed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(shows(run.out, c.out)) << run.out;
        EXPECT_TRUE(shows(run.err, c.err)) << run.err;
    }
}

TEST_F(Fx2LoadTool, DeviceNotAttachedOrNotAcceptedIsRefusedNamingTheConfigurationFile) {
    // Both devices are attached but only the camera's ids go into the configuration, so the
    // message has to separate attached from accepted and offer 0x1209:0x0130 alone.
    vexasim::Fx2Device& fx2 = plug_fx2();
    plug_camera("VXU2-130C");
    write_config("<VPD>\n0x1209 0x0130 camera\n</VPD>\n");  // the FX2 is not accepted
    const std::string path = firmware("ok", hex_text::data(0x0100, ramp(16)) + END);
    const Outcome run = vexacap("fx2-load 0x04b4:0x8613 " + path);
    EXPECT_EQ(run.status, 1);
    for (const std::string& part :
         {std::string("no device 0x04b4:0x8613 is attached and accepted"),
          "The configuration file " + emulated::config_path() + " must list its ids",
          std::string("\"0x04b4 0x8613 fx2\""),
          std::string("Attached and accepted now: 0x1209:0x0130")})
        EXPECT_TRUE(holds(run.err, part)) << part << " in\n" << run.err;
    // The refusal must come before the first transfer: the FX2 is on the bus and would have
    // recorded a request.
    EXPECT_TRUE(fx2.requests().empty());
}

TEST_F(Fx2LoadTool, FaultyFileIsRefusedWithItsLineAndNothingIsSent) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    const std::string path = firmware("faulty", hex_text::data(0x0100, ramp(16)) + ":0400\n" + END);
    const Outcome run = vexacap("fx2-load 0x04b4:0x8613 " + path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(holds(run.err, "Firmware file " + path + ", line 2: is too short")) << run.err;
    EXPECT_TRUE(holds(run.err, "is not firmware the loader takes; nothing was sent")) << run.err;
    EXPECT_TRUE(holds(run.err, "end-of-file record :00000001FF")) << run.err;
    EXPECT_TRUE(fx2.requests().empty());

    const Outcome missing = vexacap("fx2-load 0x04b4:0x8613 " + path + ".missing");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(holds(missing.err, "cannot read " + path + ".missing")) << missing.err;
    EXPECT_TRUE(fx2.requests().empty());
}

TEST_F(Fx2LoadTool, LoadsTheFirstMatchingDeviceAndPrintsTheTotal) {
    // The camera is plugged in first, so the FX2 has to be found by its ids and not by its place
    // on the bus.
    plug_camera("VXU2-130C");
    vexasim::Fx2Device& first = plug_fx2();
    vexasim::Fx2Device& second = plug_fx2();
    // The second record starts where the first ends, 0x0100 + 16 = 0x0110, and carries 255 bytes,
    // the most a one-byte count can state. The total is 16 + 255 = 271. Its ramp goes on from 16,
    // so bytes stored at the wrong address show up in the comparison.
    const std::string path = firmware(
        "ok", hex_text::data(0x0100, ramp(16)) + hex_text::data(0x0110, ramp(255, 16)) + END);
    // The ids are written once with an upper-case 0X and once with no prefix; both forms must be
    // read as hexadecimal.
    const Outcome run = vexacap("fx2-load 0X04B4:8613 " + path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Total bytes downloaded = 271\n");
    // One request puts the 8051 in reset, one goes out for each of the two records, and one
    // releases the reset.
    EXPECT_EQ(first.requests().size(), 4u);
    EXPECT_FALSE(first.in_reset());
    const std::vector<uint8_t> memory = first.memory();
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 0x0100, memory.begin() + 0x0110), ramp(16));
    // The end is exclusive: 0x0110 + 255 = 0x020F.
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 0x0110, memory.begin() + 0x020F),
              ramp(255, 16));
    // The second FX2 has the same ids. It must get no request at all and so stays in reset, as it
    // was when plugged in.
    EXPECT_TRUE(second.requests().empty());
    EXPECT_TRUE(second.in_reset());
}

TEST_F(Fx2LoadTool, RefusedTransferLeavesTheCoreInResetAndNamesTheRequestThatWorks) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    const std::string path = firmware("a3", hex_text::data(0x0100, ramp(16)) + END);
    // The emulated FX2 takes 0xA0 by default, so the record sent with 0xA3 is refused. The reset
    // before it still goes through, because the loader sends resets with 0xA0 whatever --request
    // says.
    const Outcome run = vexacap("fx2-load 0x04b4:0x8613 " + path + " --request 0xA3");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    for (const char* part :
         {"Error in control_transfer\n", "0x04b4:0x8613 refused a transfer (",
          "its 8051 is left in reset", "takes request 0xA0 (this load used 0xA3)"})
        EXPECT_TRUE(holds(run.err, part)) << part << " in\n" << run.err;
    // After a refusal the loader must not send the release, or the 8051 would start on half-loaded
    // memory.
    EXPECT_TRUE(fx2.in_reset());
    EXPECT_EQ(fx2.requests().size(), 2u);  // the reset and the refused record
}

TEST_F(Fx2LoadTool, LoadsUnderTheLauncherWhichLogsTheRequests) {
    const std::string path = firmware("launched", hex_text::data(0x0100, ramp(4)) + END);
    const std::string log = scratch("fx2.log");
    // The log is compared as a whole further down, so lines left by an earlier run must not be in
    // it.
    std::remove(log.c_str());
    // The launcher makes its own testbed: it must not inherit this program's.
    const std::string launcher = std::string("env -u LD_PRELOAD -u UMOCKDEV_DIR ") + VEXASIM_RUN;
    const std::string out = scratch("launched.out");
    // The other device shares the vendor id 0x04b4, so the product id has to decide. Here the FX2
    // is told to take 0xA3, which makes --request 0xA3 succeed. Both output streams go into one
    // file, so the comparison with the total also shows that nothing else was printed.
    const int raw = std::system((launcher + " --log " + log +
                                 " --other-device 0x04b4:0x1004 --fx2 0x04b4:0x8613,request=0xA3"
                                 " -- " +
                                 VEXACAP + " fx2-load 0x04b4:0x8613 " + path + " --request 0xA3 >" +
                                 out + " 2>&1")
                                    .c_str());
    // std::system returns a wait status, not an exit code, so it has to be taken apart with the
    // macros.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << slurp(out);
    EXPECT_EQ(slurp(out), "Total bytes downloaded = 4\n");
    // Only the record in the middle carries the chosen request. The writes to 0xE600, 1 to hold
    // the 8051 and 0 to let it run, keep 0xA0.
    EXPECT_EQ(lines(slurp(log)),
              (std::vector<std::string>{
                  "1 fx2 OUT req=0xA0 value=0xE600 index=0x0000 len=1 data=01 ok",
                  "2 fx2 OUT req=0xA3 value=0x0100 index=0x0000 len=4 data=00010203 ok",
                  "3 fx2 OUT req=0xA0 value=0xE600 index=0x0000 len=1 data=00 ok",
              }));
    std::remove(log.c_str());
    std::remove(out.c_str());

    EXPECT_EQ(std::system((launcher + " --help >" + out).c_str()), 0);
    EXPECT_TRUE(holds(slurp(out), "--fx2 0xVVVV:0xPPPP[,request=0xRR]")) << slurp(out);
    // The command after "--" is true, which exits with 0, so a status of 2 can only come from the
    // launcher refusing its own option. 0x1FF does not fit the one byte of a request code.
    for (const char* bad : {"--fx2 0x04b4", "--fx2 0x04b4:0x8613,request=0x1FF"}) {
        const int status = std::system((launcher + " " + bad + " -- true 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
    std::remove(out.c_str());
}
