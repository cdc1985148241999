// Test helpers: save a bitmap and read the file's bytes back.
#pragma once

#include <bmpfile.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

// Writes a bitmap to a temporary file, reads the bytes back and deletes the file, so tests can
// check the format byte by byte. The process id in the path keeps parallel test processes apart,
// but two saves under one name share a path and must not overlap. The le16 and le32 readers throw
// std::out_of_range past the end of the bytes.
inline std::string temp_bmp_path(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/bmpfile_" + std::to_string(getpid()) + "_" + name +
           ".bmp";
}

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators keep whitespace bytes; a file that cannot be opened gives an empty
    // vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Saves `bmp` under a fresh name and returns the file's bytes (empty when the save failed).
inline std::vector<uint8_t> saved_bytes(const bmpfile_t* bmp, const std::string& name) {
    const std::string path = temp_bmp_path(name);
    std::vector<uint8_t> bytes;
    if (bmp_save(bmp, path.c_str())) bytes = read_file(path);
    // Runs after a failed save too, so a partly written file does not stay behind.
    std::remove(path.c_str());
    return bytes;
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
    // overflow int.
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

inline uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

inline rgb_pixel_t rgb(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 0) {
    // The struct is filled blue first, while callers pass red first.
    return rgb_pixel_t{blue, green, red, alpha};
}

struct BmpDeleter {
    void operator()(bmpfile_t* b) const { bmp_destroy(b); }
};
using Bmp = std::unique_ptr<bmpfile_t, BmpDeleter>;
