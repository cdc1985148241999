// The FX2 firmware loader: Intel HEX records into the controller's memory while its 8051 is held
// in reset.
#include "vexausb/fx2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "vexausb/vexausb.h"

namespace vexausb {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[160];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Reads one line as a record; returns what is wrong with it, or nothing.
std::string parse_record(std::string_view line, HexRecord& record) {
    if (line.empty() || line[0] != ':') return "does not start with ':'";
    if (line.size() < 11)
        return format("is too short for a record: %zu characters, a record has at least 11",
                      line.size());
    for (size_t i = 1; i < line.size(); ++i) {
        if (hex_digit(line[i]) >= 0) continue;
        const unsigned char c = static_cast<unsigned char>(line[i]);
        return c >= 0x20 && c < 0x7F
                   ? format("character %zu, '%c', is not a hexadecimal digit", i + 1, c)
                   : format("character %zu, byte 0x%02X, is not a hexadecimal digit", i + 1, c);
    }
    auto byte_at = [&](size_t i) {
        return uint8_t(hex_digit(line[i]) << 4 | hex_digit(line[i + 1]));
    };
    const size_t count = byte_at(1);
    const size_t wanted = 11 + 2 * count;
    if (line.size() != wanted)
        return format("its byte count %zu needs %zu characters, the line has %zu", count, wanted,
                      line.size());
    uint8_t sum = 0;
    for (size_t i = 1; i < line.size(); i += 2) sum += byte_at(i);
    if (sum != 0) {
        const uint8_t stated = byte_at(line.size() - 2);
        return format("checksum 0x%02X is wrong, the record needs 0x%02X", stated,
                      uint8_t(stated - sum));
    }
    record.address = uint16_t(byte_at(3) << 8 | byte_at(5));
    record.type = byte_at(7);
    record.data.resize(count);
    for (size_t k = 0; k < count; ++k) record.data[k] = byte_at(9 + 2 * k);
    return {};
}

}  // namespace

HexFile parse_hex(std::string_view text) {
    HexFile file;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
        start = end == text.npos ? text.size() : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        HexRecord record;
        std::string error = parse_record(line, record);
        if (!error.empty()) {
            file.records.clear();
            file.error_line = number;
            file.error = std::move(error);
            return file;
        }
        if (is_end_record(record.type)) return file;
        record.line = number;
        file.records.push_back(std::move(record));
    }
    file.records.clear();
    file.error_line = number + 1;
    file.error = "the file ends without an end-of-file record (:00000001FF)";
    return file;
}

}  // namespace vexausb

using namespace vexausb;

namespace {

constexpr uint8_t REQUEST_TYPE_VENDOR_OUT = 0x40;
constexpr uint8_t RQ_FX2_MEMORY = 0xA0;  // the controller's own loader: memory and registers
constexpr uint16_t CPUCS = 0xE600;       // bit 0 holds the 8051 in reset
constexpr unsigned TIMEOUT_MS = 1000;
// Far beyond any firmware for a controller with 64 KiB of address space; bounds what is read.
constexpr size_t MAX_FILE_BYTES = size_t(16) << 20;

int unreadable(const char* path, const char* reason) {
    std::fprintf(stderr, "Cannot read firmware file %s: %s\n", path, reason);
    return LIBUSB_ERROR_NOT_FOUND;
}

// Opens a regular file only, without blocking: a blocking open of a FIFO without a writer would
// wait for one for ever, and a device such as /dev/zero never ends.
std::FILE* open_regular(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        unreadable(path, std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        unreadable(path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        unreadable(path, std::strerror(errno));
        close(fd);
    }
    return file;
}

// Reads the file at `path` into `text`: 0, or the code the loader returns for it.
int read_firmware(const char* path, std::string& text) {
    std::FILE* file = open_regular(path);
    if (!file) return LIBUSB_ERROR_NOT_FOUND;
    char chunk[1 << 16];
    size_t n;
    bool too_large = false;
    while (!too_large && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        too_large = text.size() + n > MAX_FILE_BYTES;
        if (!too_large) text.append(chunk, n);
    }
    const int read_error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (read_error) return unreadable(path, std::strerror(read_error));
    if (too_large) {
        std::fprintf(stderr,
                     "Firmware file %s is larger than %zu MiB, far more than an FX2 holds\n", path,
                     MAX_FILE_BYTES >> 20);
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    return 0;
}

// One vendor OUT request: 0 when every byte went, else a negative code (a short write is an
// input/output error).
int write_fx2(libusb_device_handle* handle, uint8_t request, uint16_t address, uint8_t* data,
              uint16_t length) {
    const int result = vexausb_control_transfer(handle, REQUEST_TYPE_VENDOR_OUT, request, address,
                                                0, data, length, TIMEOUT_MS);
    if (result < 0) return result;
    return result == length ? 0 : LIBUSB_ERROR_IO;
}

int write_cpucs(libusb_device_handle* handle, uint8_t value) {
    return write_fx2(handle, RQ_FX2_MEMORY, CPUCS, &value, 1);
}

int transfer_failed(int code) {
    std::fputs("Error in control_transfer\n", stderr);
    return code;
}

int download(libusb_device_handle* handle, const char* path, uint8_t request) {
    std::string text;
    if (const int refused = read_firmware(path, text)) return refused;
    HexFile firmware = parse_hex(text);
    if (firmware.error_line) {
        std::fprintf(stderr, "Firmware file %s, line %d: %s\n", path, firmware.error_line,
                     firmware.error.c_str());
        return LIBUSB_ERROR_INVALID_PARAM;
    }

    if (const int failed = write_cpucs(handle, 1)) return transfer_failed(failed);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int total = 0;
    for (HexRecord& record : firmware.records) {
        const int failed = write_fx2(handle, request, record.address, record.data.data(),
                                     uint16_t(record.data.size()));
        if (failed) return transfer_failed(failed);  // the 8051 stays in reset
        total += int(record.data.size());
    }
    std::fprintf(stderr, "Total bytes downloaded = %d\n", total);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Not checked: a controller whose new firmware re-enumerates may leave the bus before it
    // answers this write.
    write_cpucs(handle, 0);
    return 0;
}

}  // namespace

int vexausb_download_fx2(libusb_device_handle* handle, const char* path, unsigned char request) {
    if (!handle || !path) return LIBUSB_ERROR_INVALID_PARAM;
    try {
        return download(handle, path, request);
    } catch (const std::bad_alloc&) {
        return LIBUSB_ERROR_NO_MEM;
    } catch (...) {
        return LIBUSB_ERROR_OTHER;
    }
}
