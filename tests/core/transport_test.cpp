// The transport without a bus: positions outside the device table, error texts and the
// enumeration's configuration-file failures.
#include "vexausb/vexausb.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// A position outside the device table names no device: no handle, no device, nothing read past
// the table.
TEST(Transport, PositionsOutsideTheTableNameNoDevice) {
    // The two limits of the table and the two of int: with valid positions running from 0 to
    // MAX_DEVICES - 1, MAX_DEVICES is the first one past the end, and the negative values catch a
    // check of the upper bound alone.
    for (const int position :
         {-1, vexausb::MAX_DEVICES, vexausb::MAX_DEVICES + 1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(vexausb_gethandle(position), nullptr);
        EXPECT_EQ(vexausb_getdevice(position), nullptr);
    }
}

// Codes -1 to -12 have a text of their own; -13, 0 and 12 share the fallback. The 12 shows that
// the sign counts: it must not get the text of -12.
TEST(Transport, ErrorTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-1, "Input/output error\n"},
        {-2, "Invalid parameter\n"},
        {-3, "Access denied (insufficient permissions)\n"},
        {-4, "No such device. Disconnected...?\n"},
        {-5, "Entity not found\n"},
        {-6, "Resource busy\n"},
        {-7, "Operation timed out\n"},
        {-8, "Overflow\n"},
        {-9, "Pipe error\n"},
        {-10, "System call interrupted, ( due to signal ? )\n"},
        {-11, "Insufficient memory\n"},
        {-12, "Operation not supported/implemented\n"},
        {-13, "Unknown internal error\n"},
        {0, "Unknown internal error\n"},
        {12, "Unknown internal error\n"},
    };
    for (const Case& c : cases) {
        // A capture has to be ended before the next one of the same stream starts, so each case
        // opens and reads its own.
        testing::internal::CaptureStderr();
        vexausb_error(c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text) << c.code;
    }
}

// Points VEXAUSB_CONF at a path named after the running test. The variable belongs to the whole
// process, so TearDown unsets it for the tests that follow.
class TransportConfig : public testing::Test {
  protected:
    void SetUp() override {
        path_ = testing::TempDir() + "vexausb-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".conf";
        // A file left by an aborted run would defeat the missing-file tests; a test that needs
        // contents writes them itself.
        std::remove(path_.c_str());
        setenv("VEXAUSB_CONF", path_.c_str(), 1);
    }
    void TearDown() override {
        std::remove(path_.c_str());
        unsetenv("VEXAUSB_CONF");
    }
    // Returns the result of vexausb_open and puts its stderr text in `printed`; both captures end
    // here, so a test can call it again.
    int open_capturing(std::string& printed) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = vexausb_open();
        printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "")
            << "the library never writes to stdout";
        return result;
    }
    std::string path_;
};

TEST_F(TransportConfig, MissingFileFailsWithThePathUsed) {
    std::string printed;
    EXPECT_EQ(open_capturing(printed), -1);
    EXPECT_EQ(printed, path_ + " file not found\n");
}

TEST_F(TransportConfig, UnknownKeyFailsTheEnumerationInsteadOfEndingTheProcess) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // open reads it. The bad key comes last, after a valid log file and device entry.
    std::ofstream(path_) << "LogFile /var/log/cam.log\n<VPD>\n1209 1 cam\n</VPD>\nLogFlie x\n";
    std::string printed;
    EXPECT_EQ(open_capturing(printed), -3);
    EXPECT_EQ(printed, "Error in config file " + path_ + ": LogFlie x \n");
    // The log file name read before the bad line stays set, unlike the device entries.
    EXPECT_STREQ(logfile, "/var/log/cam.log");
    EXPECT_EQ(vexausb::maxdevices, 0) << "nothing is accepted from a broken file";
    EXPECT_EQ(vexausb::nid, 0);
}

TEST_F(TransportConfig, FailedEnumerationForgetsThePreviousTable) {
    // An entry of an earlier enumeration whose handle a camera now owns. Closing it through the
    // table later (a lookup's clean-up) would close the camera's device under it.
    auto* owned = reinterpret_cast<libusb_device_handle*>(0x1);
    // The handle is a made-up address, only compared and never to be dereferenced.
    vexausb::vexadev[0] = VexaDevice{nullptr, owned, 0x1209, 0x130, 1, 1, 1};
    vexausb::nid = 1;
    std::string printed;
    EXPECT_EQ(open_capturing(printed), -1);
    EXPECT_EQ(vexausb::nid, 0);
    EXPECT_EQ(vexausb::vexadev[0].handle, nullptr);
    vexausb_close_all_except(-1);  // must not touch the handle it no longer knows
}

// Without the fixture, this test sets and clears the variable itself; EXPECT rather than ASSERT
// lets a failure still reach the last unsetenv.
TEST(TransportPath, DefaultFileWithoutTheVariable) {
    unsetenv("VEXAUSB_CONF");
    EXPECT_STREQ(vexausb::config_path(), "/etc/vexausb.conf");
    setenv("VEXAUSB_CONF", "", 1);
    EXPECT_STREQ(vexausb::config_path(), "/etc/vexausb.conf") << "an empty value names no file";
    unsetenv("VEXAUSB_CONF");
}
