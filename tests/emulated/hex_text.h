// Intel HEX text for the firmware loader's tests: records with their checksums, and files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hex_text {

// One record line (with "\n") of `type` at `address` holding `data`, checksum included.
inline std::string record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address),
                                  type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(-sum));
    std::string line = ":";
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        line += digits;
    }
    return line + "\n";
}

inline std::string data(uint16_t address, const std::vector<uint8_t>& bytes) {
    return record(address, 0x00, bytes);
}

const char END[] = ":00000001FF\n";

// `count` bytes counting up from `first`.
inline std::vector<uint8_t> ramp(size_t count, uint8_t first = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(first + i);
    return bytes;
}

inline void write_file(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace hex_text
