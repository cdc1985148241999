// The emulated FX2 controller alone: its loader's memory and CPUCS rules, its request log, and the
// text of vexasim-run --fx2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fx2_device.h"

namespace {

using vexasim::ControlSetup;
using vexasim::Fx2Device;
using vexasim::Fx2Options;

// USB bmRequestType values of a vendor request to the device: 0x40 sends data to it, 0xC0 reads
// data from it.
constexpr uint8_t OUT = 0x40, IN = 0xC0;

// Returns the number of bytes taken, or a negative value for a stall. The vector is taken by value
// because control() wants a writable buffer, and wIndex stays 0.
int send(Fx2Device& fx2, uint8_t type, uint8_t request, uint16_t value, std::vector<uint8_t> data) {
    return fx2.control(ControlSetup{type, request, value, 0, uint16_t(data.size())}, data.data());
}

TEST(Fx2Device, LoaderWritesMemoryOnlyWhileTheCoreIsHeldInReset) {
    Fx2Device fx2;
    EXPECT_TRUE(fx2.in_reset());  // as from power-up without firmware
    EXPECT_EQ(fx2.vendor_id(), 0x04B4);
    EXPECT_EQ(fx2.product_id(), 0x8613);

    EXPECT_EQ(send(fx2, OUT, 0xA0, 0x0100, {1, 2, 3}), 3);
    // 0x3FFE + 2 = 0x4000, exactly the end of memory, so this must be accepted whole.
    EXPECT_EQ(send(fx2, OUT, 0xA0, 0x3FFE, {4, 5}), 2);  // the last two bytes
    uint8_t reply[3] = {};
    EXPECT_EQ(fx2.control(ControlSetup{IN, 0xA0, 0x0100, 0, 3}, reply), 3);
    EXPECT_EQ(std::vector<uint8_t>(reply, reply + 3), (std::vector<uint8_t>{1, 2, 3}));

    // Several rows aim at address 0 or 0x3FFF, whose content is checked at the end. The first row
    // starts on the last valid byte and runs one byte over: it must be refused as a whole, without
    // storing its first byte.
    const struct {
        const char* what;
        uint8_t type, request;
        uint16_t value;
        std::vector<uint8_t> data;
    } stalled[] = {
        {"past the end of memory", OUT, 0xA0, 0x3FFF, {1, 2}},
        {"no memory there", OUT, 0xA0, 0x8000, {1}},
        {"CPUCS is one byte", OUT, 0xA0, 0xE600, {0, 0}},
        {"another vendor request", OUT, 0xA3, 0x0000, {1}},
        {"a class request", 0x20, 0xA0, 0x0000, {1}},
    };
    for (const auto& s : stalled)
        EXPECT_LT(send(fx2, s.type, s.request, s.value, s.data), 0) << s.what;

    // Bit 0 of CPUCS holds the 8051 in reset: writing 0 releases it and 1 stops it again. This
    // register must stay writable while the program runs, or the loader could not get the memory
    // back.
    EXPECT_EQ(send(fx2, OUT, 0xA0, 0xE600, {0}), 1);  // let the 8051 run
    EXPECT_FALSE(fx2.in_reset());
    EXPECT_LT(send(fx2, OUT, 0xA0, 0x0100, {9, 9, 9}), 0) << "memory of a running program";
    // CPUCS can also be read while the core runs, unlike the memory write just refused.
    EXPECT_EQ(fx2.control(ControlSetup{IN, 0xA0, 0xE600, 0, 1}, reply), 1);
    EXPECT_EQ(reply[0], 0);
    EXPECT_EQ(send(fx2, OUT, 0xA0, 0xE600, {1}), 1);
    EXPECT_TRUE(fx2.in_reset());

    // Compared after the core is back in reset: the 9s sent while it ran must not have replaced 1,
    // 2, 3.
    const std::vector<uint8_t> memory = fx2.memory();
    ASSERT_EQ(memory.size(), Fx2Device::MEMORY_SIZE);
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + 0x0100, memory.begin() + 0x0103),
              (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(memory[0x3FFE], 4);
    EXPECT_EQ(memory[0x3FFF], 5);
    EXPECT_EQ(memory[0x0000], 0);  // nothing of the refused writes landed
}

TEST(Fx2Device, FurtherWriteRequestWritesMemoryAndInjectedStallsComeFirst) {
    Fx2Options options;
    // Adds 0xA3 as a second request that writes memory, beside 0xA0, which keeps working below.
    options.write_request = 0xA3;
    Fx2Device fx2(options);
    EXPECT_EQ(send(fx2, OUT, 0xA3, 0x0010, {7, 8}), 2);
    EXPECT_LT(send(fx2, OUT, 0xA3, 0xE600, {0}), 0) << "CPUCS is the loader's alone";
    EXPECT_TRUE(fx2.in_reset());

    // The two injected stalls are used up by the next two requests, valid as they are, and store
    // nothing. The third request goes through.
    fx2.stall_next_requests(2);
    EXPECT_LT(send(fx2, OUT, 0xA0, 0x0000, {1}), 0);
    EXPECT_LT(send(fx2, OUT, 0xA0, 0x0001, {1}), 0);
    EXPECT_EQ(send(fx2, OUT, 0xA0, 0x0002, {1}), 1);
    EXPECT_EQ(fx2.memory()[0x0010], 7);
    EXPECT_EQ(fx2.memory()[0x0000], 0);

    // Every request is logged, stalled ones too, as the --log lines of serial "fx2".
    const std::vector<vexasim::RequestRecord> log = fx2.requests();
    // Two 0xA3 requests and three 0xA0 requests. Numbering starts at 1, so log[3], the second
    // injected stall, is printed as 4.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(vexasim::format_request(log[0]),
              "1 fx2 OUT req=0xA3 value=0x0010 index=0x0000 len=2 data=0708 ok");
    EXPECT_EQ(vexasim::format_request(log[3]),
              "4 fx2 OUT req=0xA0 value=0x0001 index=0x0000 len=1 data=01 fail");
}

TEST(Fx2Device, TextOfTheLauncherOption) {
    // IDs are read as hex with or without 0x, so 1004 means 0x1004. The refused rows include one
    // digit too many for 16 bits, 0x100 for an 8-bit request, and request 0, which is the value
    // that stands for no further request.
    const struct {
        const char* text;
        bool ok;
        uint16_t vendor, product;
        uint8_t write_request;
    } cases[] = {
        {"0x04b4:0x8613", true, 0x04B4, 0x8613, 0},
        {"04B4:1004", true, 0x04B4, 0x1004, 0},
        {"0x04b4:0x8613,request=0xA3", true, 0x04B4, 0x8613, 0xA3},
        {"0x04b4", false, 0, 0, 0},
        {"0x04b4:0x18613", false, 0, 0, 0},
        {"0x04b4:", false, 0, 0, 0},
        {"zz:0001", false, 0, 0, 0},
        {"0x04b4:0x8613,request=0x100", false, 0, 0, 0},
        {"0x04b4:0x8613,request=0", false, 0, 0, 0},
        {"0x04b4:0x8613,speed=super", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Fx2Options options;
        std::string error;
        ASSERT_EQ(vexasim::parse_fx2_text(c.text, options, error), c.ok) << error;
        if (!c.ok) {
            // A refusal must come with a message; the field columns of a refused row are fillers
            // and are skipped.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.vendor_id, c.vendor);
        EXPECT_EQ(options.product_id, c.product);
        EXPECT_EQ(options.write_request, c.write_request);
    }
}

}  // namespace
