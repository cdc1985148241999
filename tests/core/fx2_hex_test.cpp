// The firmware loader's reading of Intel HEX text: records up to the end-of-file record, and the
// line and reason of the first fault; the loader's refusal of missing arguments.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../emulated/hex_text.h"
#include "vexausb/fx2.h"
#include "vexausb/vexausb.h"

namespace {

using hex_text::END;
using hex_text::ramp;
using vexausb::HexFile;
using vexausb::parse_hex;

TEST(Fx2Hex, ReadsEveryRecordUpToTheEndRecordAndNothingAfterIt) {
    // A record's byte count is one byte, so 255 data bytes is the most it can announce.
    const std::string full = hex_text::data(0x0200, ramp(255, 7));  // the longest record
    // ':' plus two digits for each of 260 bytes (count 1, address 2, type 1, data 255, checksum 1)
    // makes 521 characters; the extra 1 is the line end.
    ASSERT_EQ(full.size(), 521u + 1);
    std::string lower = hex_text::data(0x1234, {0xAB, 0xCD, 0xEF});
    for (char& c : lower) c = char(std::tolower(c));
    // The six lines differ on purpose: a type 4 record, a plain one, the longest, one in lower
    // case with a CRLF end, one without data, then the end record. Text after the end record would
    // be a fault if it were read, so a clean result shows that reading stopped there.
    const std::string text = hex_text::record(0x0000, 0x04, {0x00, 0x01}) +  // line 1
                             hex_text::data(0x0100, ramp(16)) +              // line 2
                             full +                                          // line 3
                             lower.substr(0, lower.size() - 1) + "\r\n" +    // line 4
                             hex_text::data(0x3000, {}) +                    // line 5
                             END + "not a record, never read\n:FFFF\n";      // line 6, after

    const HexFile file = parse_hex(text);
    EXPECT_EQ(file.error_line, 0) << file.error;
    // Must stop the test on a mismatch, because the loop below indexes the five expected rows by
    // the parsed count.
    ASSERT_EQ(file.records.size(), 5u);
    const struct {
        int line;
        uint16_t address;
        uint8_t type;
        std::vector<uint8_t> data;
    } expected[] = {
        {1, 0x0000, 0x04, {0x00, 0x01}}, {2, 0x0100, 0x00, ramp(16)},
        {3, 0x0200, 0x00, ramp(255, 7)}, {4, 0x1234, 0x00, {0xAB, 0xCD, 0xEF}},
        {5, 0x3000, 0x00, {}},
    };
    for (size_t i = 0; i < file.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.records[i].line, expected[i].line);
        EXPECT_EQ(file.records[i].address, expected[i].address);
        EXPECT_EQ(file.records[i].type, expected[i].type);
        EXPECT_EQ(file.records[i].data, expected[i].data);
    }

    // The end record alone, without a final line end, is a file without data.
    const HexFile end_only = parse_hex(":00000001FF");
    EXPECT_EQ(end_only.error_line, 0) << end_only.error;
    EXPECT_TRUE(end_only.records.empty());
}

TEST(Fx2Hex, FirstFaultyLineIsNamedWithItsReasonAndNoRecordIsKept) {
    const std::string good = hex_text::data(0x0100, ramp(16));
    std::string bad_sum = good;
    // The last character is the line end, so size - 2 is the checksum's low digit. Swapping it for
    // another valid digit keeps the length right and leaves the checksum as the only fault.
    bad_sum[bad_sum.size() - 2] = bad_sum[bad_sum.size() - 2] == '0' ? '1' : '0';
    std::string long_record = hex_text::data(0x0000, ramp(255));
    // Inserted before the two checksum digits and the line end.
    long_record.insert(long_record.size() - 3, "00");  // 523 characters for 255 bytes
    const struct {
        const char* what;
        std::string text;
        // Counted from 1. A missing end record is reported one past the last line: two good
        // records give 3, an empty text gives 1.
        int line;
        const char* reason;  // a text the reason holds
    } cases[] = {
        {"empty file", "", 1, "without an end-of-file record"},
        {"no end record", good + good, 3, "without an end-of-file record"},
        {"bad start", good + " " + good + END, 2, "does not start with ':'"},
        {"blank line", good + "\n" + END, 2, "does not start with ':'"},
        {"too short", ":0001000\n" + std::string(END), 1, "too short"},
        {"non-hex digit", good + ":10010000G0" + good.substr(11) + END, 2,
         "character 10, 'G', is not a hexadecimal digit"},
        {"control byte", good + std::string(":1001\0", 6) + good.substr(6) + END, 2, "byte 0x00"},
        {"count above the data", ":1001000000\n" + good + END, 1,
         "byte count 16 needs 43 characters, the line has 11"},
        {"count below the data", hex_text::data(0, ramp(4)).replace(1, 2, "03") + END, 1,
         "byte count 3 needs 17 characters, the line has 19"},
        {"longer than the longest record", long_record + END, 1, "the line has 523"},
        {"bad checksum", good + bad_sum + END, 2, "checksum"},
        {"bad end record", good + ":00000001FE\n", 2,
         "checksum 0xFE is wrong, the record needs 0xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HexFile file = parse_hex(c.text);
        EXPECT_EQ(file.error_line, c.line);
        EXPECT_NE(file.error.find(c.reason), std::string::npos) << file.error;
        // Good records ahead of the faulty line are dropped too, so a caller cannot load half a
        // file.
        EXPECT_TRUE(file.records.empty());
    }
}

TEST(Fx2Download, MissingHandleOrPathIsRefusedSilently) {
    // Capture has to start before the calls, so that a message from the loader would turn up in
    // the texts compared below; fetching each text also ends its capture.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexausb_download_fx2(nullptr, "firmware.hex", 0xA0), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(vexausb_download_fx2(nullptr, nullptr, 0xA0), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
