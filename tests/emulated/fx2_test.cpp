// The FX2 firmware loader against an emulated FX2 controller through the real libusb: what reaches
// the device, in which order, what lands in its memory, and what a faulty file or a refusing
// device leaves behind. A load that gets through waits two seconds, so each test loads once or
// twice and ctest runs the tests side by side.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "emulated.h"
#include "hex_text.h"
#include "vexausb/fx2.h"
#include "vexausb/vexausb.h"

namespace {

using hex_text::END;
using hex_text::ramp;
using vexasim::RequestRecord;

// What one run of the loader gave back: its return code (0 or a libusb error), the texts it
// printed, and the time of the download call alone, without the enumeration before it.
struct Load {
    int result;
    std::string out, err;
    std::chrono::steady_clock::duration took;
};

// What a request of the log should be.
struct Expected {
    // Direction and index have no field here because expect_requests holds them fixed: each
    // request must go out to the device with index 0.
    uint8_t request;
    uint16_t value;
    std::vector<uint8_t> data;
    // False for a request the device stalled. Such a request is still logged with its data, so a
    // refused write is listed with its full bytes.
    bool ok;
};

class Fx2Load : public Emulated {
  protected:
    // Closes handles before the base class tears down. A test normally closes its own, but an
    // ASSERT that fails between vexausb_open and the close returns early and leaves one open.
    void TearDown() override {
        vexausb_close_all_except(-1);
        Emulated::TearDown();
    }

    std::string file(const std::string& name, const std::string& text) {
        // The process id keeps test processes that run side by side from overwriting each other's
        // files. Within one test the names must differ.
        const std::string path =
            testing::TempDir() + "fx2-" + std::to_string(getpid()) + "-" + name + ".hex";
        hex_text::write_file(path, text);
        files_.push_back(path);
        return path;
    }

    // Loads `path` into the first FX2 (vendor 0x04B4) of an enumeration, catching what the
    // loader prints.
    Load load(const std::string& path, uint8_t request = 0xA0) {
        const int count = vexausb_open();
        libusb_device_handle* handle = nullptr;
        // Stops at the first match. A count of zero or less skips the loop and leaves the handle
        // null, which the check below reports.
        for (int i = 0; i < count && !handle; ++i)
            if (vexausb::vexadev[i].vendor_id == 0x04B4) handle = vexausb_gethandle(i);
        EXPECT_NE(handle, nullptr) << "no FX2 enumerated";
        // Capturing starts only after enumeration, so the tests can compare the loader's whole
        // output for equality. Both captures must be ended before returning, since gtest allows
        // one capture per stream at a time.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        const int result = vexausb_download_fx2(handle, path.c_str(), request);
        const auto took = std::chrono::steady_clock::now() - start;
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        // Leaves nothing open, so a test can call load repeatedly and each call enumerates afresh.
        vexausb_close_all_except(-1);
        return {result, out, err, took};
    }

    static void expect_requests(const vexasim::Fx2Device& fx2,
                                const std::vector<Expected>& expected) {
        const std::vector<RequestRecord> log = fx2.requests();
        // The loop indexes both lists by the same i, so unequal sizes must stop here. ASSERT
        // returns from this function only; the calling test goes on with its remaining checks.
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i) + ": " + vexasim::format_request(log[i]));
            EXPECT_FALSE(log[i].in);
            EXPECT_EQ(log[i].request, expected[i].request);
            EXPECT_EQ(log[i].value, expected[i].value);
            EXPECT_EQ(log[i].index, 0);
            EXPECT_EQ(log[i].length, expected[i].data.size());
            EXPECT_EQ(log[i].data, expected[i].data);
            EXPECT_EQ(log[i].ok, expected[i].ok);
        }
    }

    // gtest destroys the fixture after TearDown even when the test failed, so the files are
    // removed in either case.
    ~Fx2Load() override {
        for (const std::string& path : files_) std::remove(path.c_str());
    }

  private:
    std::vector<std::string> files_;
};

// Writing 1 to address 0xE600 holds the core in reset and writing 0 lets it run. Both go through
// request 0xA0 whatever request carries the data.
const Expected RESET{0xA0, 0xE600, {1}, true};
const Expected RELEASE{0xA0, 0xE600, {0}, true};

// Copies the half-open range from address to address + count out of a snapshot of the memory. The
// range must lie inside that memory, as nothing checks it here.
std::vector<uint8_t> bytes_at(const vexasim::Fx2Device& fx2, size_t address, size_t count) {
    const std::vector<uint8_t> memory = fx2.memory();
    return {memory.begin() + address, memory.begin() + address + count};
}

}  // namespace

TEST_F(Fx2Load, WritesEachRecordWholeBetweenResetAndRelease) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    // The text after END lacks the leading ':' and would be refused as a bad start if it were
    // parsed, so success shows that reading stops at the end record.
    const std::string path = file("records", hex_text::record(0x0000, 0x04, {0xAB, 0xCD}) +
                                                 hex_text::data(0x0100, ramp(16, 0x40)) +
                                                 hex_text::data(0x0200, ramp(255, 1)) + END +
                                                 "whatever follows the end is not read\n");
    const Load run = load(path);
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.out, "") << "the library never writes to stdout";
    // 2 + 16 + 255 = 273: the total counts the data bytes of the type 04 record too.
    EXPECT_EQ(run.err, "Total bytes downloaded = 273\n");
    // Type 04 goes out as data to its address field; the longest record in one transfer.
    expect_requests(fx2, {RESET,
                          {0xA0, 0x0000, {0xAB, 0xCD}, true},
                          {0xA0, 0x0100, ramp(16, 0x40), true},
                          {0xA0, 0x0200, ramp(255, 1), true},
                          RELEASE});
    EXPECT_EQ(bytes_at(fx2, 0x0000, 2), (std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(bytes_at(fx2, 0x0100, 16), ramp(16, 0x40));
    EXPECT_EQ(bytes_at(fx2, 0x0200, 255), ramp(255, 1));
    EXPECT_FALSE(fx2.in_reset());
    EXPECT_GE(run.took, std::chrono::seconds(2));  // a second after the reset, one before release
}

TEST_F(Fx2Load, EndRecordAloneStillResetsAndReleases) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    const Load run = load(file("end-only", END));
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "Total bytes downloaded = 0\n");
    expect_requests(fx2, {RESET, RELEASE});
    EXPECT_FALSE(fx2.in_reset());
}

TEST_F(Fx2Load, FaultyOrUnreadableFileIsRefusedBeforeTheDeviceIsTouched) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    const std::string good = hex_text::data(0x0100, ramp(16));
    std::string bad_sum = good;
    // The record ends in a newline, so size - 2 is the low digit of its checksum. A '0' becomes
    // '1' and anything else becomes '0', so the digit always changes.
    bad_sum[bad_sum.size() - 2] = bad_sum[bad_sum.size() - 2] == '0' ? '1' : '0';
    const std::string missing = testing::TempDir() + "fx2-no-such-file.hex";
    const std::string folder = testing::TempDir() + "fx2-folder-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    const std::string fifo = testing::TempDir() + "fx2-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
    const struct {
        const char* what;
        std::string path;
        int result;
        const char* message;  // what stderr says after the file's name
    } cases[] = {
        {"bad start", file("start", good + "x" + good + END), LIBUSB_ERROR_INVALID_PARAM,
         ", line 2: does not start with ':'"},
        {"non-hex digit", file("digit", good + ":0101000Z" + good.substr(9) + END),
         LIBUSB_ERROR_INVALID_PARAM, ", line 2: character 9, 'Z', is not a hexadecimal digit"},
        {"count not matching", file("count", ":02010000AA54\n" + std::string(END)),
         LIBUSB_ERROR_INVALID_PARAM, ", line 1: its byte count 2 needs 15 characters"},
        {"bad checksum", file("checksum", good + good + bad_sum + END), LIBUSB_ERROR_INVALID_PARAM,
         ", line 3: checksum"},
        {"no end record", file("no-end", good + good), LIBUSB_ERROR_INVALID_PARAM,
         ", line 3: the file ends without an end-of-file record"},
        {"missing file", missing, LIBUSB_ERROR_NOT_FOUND, ": No such file or directory"},
        {"a folder", folder, LIBUSB_ERROR_NOT_FOUND, ": Is a directory"},
        {"a FIFO without a writer", fifo, LIBUSB_ERROR_NOT_FOUND, ": not a regular file"},
        {"a device that never ends", "/dev/zero", LIBUSB_ERROR_NOT_FOUND, ": not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Load run = load(c.path);
        EXPECT_EQ(run.result, c.result);
        EXPECT_NE(run.err.find(c.path + c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Checked once after all cases: the log and memory belong to the same device throughout, so a
    // write by any one of them would show here.
    EXPECT_TRUE(fx2.requests().empty());
    EXPECT_EQ(fx2.memory(), std::vector<uint8_t>(vexasim::Fx2Device::MEMORY_SIZE, 0));
    // The folder and the FIFO were not made by file(), so the destructor does not know them.
    rmdir(folder.c_str());
    unlink(fifo.c_str());
}

TEST_F(Fx2Load, FailedResetWriteEndsTheLoadAtOnce) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    // The first request of a load is the reset write, so that is the one stalled. The log must end
    // there, with neither data nor release.
    fx2.stall_next_requests(1);
    const Load run = load(file("reset", hex_text::data(0x0100, ramp(16)) + END));
    EXPECT_EQ(run.result, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(run.err, "Error in control_transfer\n");
    expect_requests(fx2, {{0xA0, 0xE600, {1}, false}});
}

TEST_F(Fx2Load, StalledDataWriteLeavesTheCoreInResetAndSendsNothingMore) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    // The second record lies beyond the controller's 16 KiB: the loader stalls it.
    const Load run = load(file("beyond", hex_text::data(0x0000, ramp(4, 0x10)) +
                                             hex_text::data(0x8000, ramp(4)) +
                                             hex_text::data(0x0010, ramp(4)) + END));
    EXPECT_EQ(run.result, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(run.err, "Error in control_transfer\n");
    expect_requests(fx2,
                    {RESET, {0xA0, 0x0000, ramp(4, 0x10), true}, {0xA0, 0x8000, ramp(4), false}});
    // No release follows a failed data write, so the core does not start on a half-written
    // program.
    EXPECT_TRUE(fx2.in_reset());
    EXPECT_EQ(bytes_at(fx2, 0x0000, 4), ramp(4, 0x10));
    // The third record's address is within memory and would have been accepted, so zeros here show
    // that it was never sent.
    EXPECT_EQ(bytes_at(fx2, 0x0010, 4), std::vector<uint8_t>(4, 0));
}

TEST_F(Fx2Load, RunningCoreIsPutBackInResetAndStaysThereWhenItsLoaderRefusesTheRequest) {
    vexasim::Fx2Device& fx2 = plug_fx2();
    ASSERT_EQ(vexausb_open(), 1);
    // Starts the core by hand, so that being in reset at the end can only come from the loader's
    // own reset write. This request stays in the log, which is why RELEASE comes first in the
    // expected list.
    uint8_t run_byte = 0;
    ASSERT_EQ(
        vexausb_control_transfer(vexausb_gethandle(0), 0x40, 0xA0, 0xE600, 0, &run_byte, 1, 1000),
        1);
    vexausb_close_all_except(-1);
    ASSERT_FALSE(fx2.in_reset());

    // Without firmware nothing answers request 0xA3: the first data record stalls.
    const Load run = load(file("a3", hex_text::data(0x0100, ramp(16)) + END), 0xA3);
    EXPECT_EQ(run.result, LIBUSB_ERROR_PIPE);
    EXPECT_EQ(run.err, "Error in control_transfer\n");
    expect_requests(fx2, {RELEASE, RESET, {0xA3, 0x0100, ramp(16), false}});
    EXPECT_TRUE(fx2.in_reset());
}

TEST_F(Fx2Load, GivenRequestCarriesTheDataAndResetAndReleaseStayOn0xA0) {
    vexasim::Fx2Options options;
    // Makes the emulated device take data on 0xA3, the request that stalls in the test above.
    options.write_request = 0xA3;
    vexasim::Fx2Device& fx2 = plug_fx2(options);
    const Load run = load(file("a3-taken", hex_text::data(0x0100, ramp(16)) + END), 0xA3);
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "Total bytes downloaded = 16\n");
    expect_requests(fx2, {RESET, {0xA3, 0x0100, ramp(16), true}, RELEASE});
    EXPECT_EQ(bytes_at(fx2, 0x0100, 16), ramp(16));
}
