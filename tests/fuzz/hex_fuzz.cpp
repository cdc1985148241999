// Fuzz target: the firmware loader's reading of Intel HEX text. Every record it keeps must be its
// line, byte for byte; a refused text keeps no record and names a line.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vexausb/fx2.h"

namespace {

// Rebuilds the line a record should have come from, in upper-case hex. The length is narrowed to
// one byte, so the caller first rules out data over 255 bytes.
std::string record_text(const vexausb::HexRecord& r) {
    std::vector<uint8_t> bytes = {uint8_t(r.data.size()), uint8_t(r.address >> 8),
                                  uint8_t(r.address), r.type};
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    // Two's complement of the sum, so all bytes add up to 0 modulo 256: 00 00 00 01 sums to 1 and
    // gives FF.
    bytes.push_back(uint8_t(-sum));
    std::string text = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// The views point into text. A final newline opens no further line: "a\n" gives one line, "a\n\n"
// two.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == text.npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vexausb::HexFile file = vexausb::parse_hex(text);
    const std::vector<std::string_view> lines = split_lines(text);

    if (file.error_line != 0) {
        if (!file.records.empty() || file.error.empty()) __builtin_trap();
        if (file.error_line < 1 || size_t(file.error_line) > lines.size() + 1) __builtin_trap();
        return 0;
    }
    int previous = 0;
    for (const vexausb::HexRecord& r : file.records) {
        // Lines count from 1 and must rise strictly, so no line yields two records; the upper
        // bound keeps the index below valid.
        if (r.line <= previous || size_t(r.line) > lines.size()) __builtin_trap();
        if (r.data.size() > 255 || vexausb::is_end_record(r.type)) __builtin_trap();
        std::string line(lines[size_t(r.line) - 1]);
        // Folds lower-case digits to match record_text; the cast avoids passing toupper a negative
        // value, which is undefined.
        for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (line != record_text(r)) __builtin_trap();
        previous = r.line;
    }
    return 0;
}
