// The FX2 firmware loader's reading of Intel HEX text (vexausb_download_fx2 is declared in the
// public header include/vexausb.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexausb {

// One record of a firmware file.
struct HexRecord {
    int line = 0;  // line of the file, from 1
    uint16_t address = 0;
    uint8_t type = 0;
    std::vector<uint8_t> data;  // at most 255 bytes
};

// The records of a firmware file before its end-of-file record, or where the file goes wrong.
struct HexFile {
    std::vector<HexRecord> records;
    int error_line = 0;  // 0: the file is well formed
    std::string error;   // what is wrong with that line
};

constexpr int HEX_MAX_RECORD_CHARS = 11 + 2 * 255;  // ':', count, address, type, data, checksum

// A record whose type has the low digit 1 ends the firmware (01 is the end-of-file record);
// every other record, type 04 among them, is data for the controller.
[[nodiscard]] inline bool is_end_record(uint8_t type) {
    return (type & 0x0F) == 1;
}

// Reads `text` line by line (lines end with "\n" or "\r\n") up to the end-of-file record; nothing
// after it is looked at. Every line before it must be a record: ':', then hexadecimal digits
// (either case), as many as the byte count says, and a checksum that brings the sum of the
// record's bytes to 0 modulo 256. A text without an end-of-file record is refused at the line
// after its last.
HexFile parse_hex(std::string_view text);

}  // namespace vexausb
