// The configuration file: reading it safely, and its parser.
#include "vexausb/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int NAME_CHARS = 29;
constexpr size_t PRINTED_LINE_MAX = 256;  // an unknown key's line is echoed up to this length

constexpr std::string_view BLANKS = " \t";
constexpr std::string_view KEY_END = " =\t";

// The next token of `rest`: leading `skip` characters dropped, then up to the first character
// of `end`. `rest` is left after the character that ended the token.
std::string_view next_token(std::string_view& rest, std::string_view skip, std::string_view end) {
    const size_t start = std::min(rest.find_first_not_of(skip), rest.size());
    rest.remove_prefix(start);
    const size_t length = std::min(rest.find_first_of(end), rest.size());
    std::string_view token = rest.substr(0, length);
    rest.remove_prefix(std::min(length + 1, rest.size()));
    return token;
}

bool is_blank_or_comment(std::string_view line) {
    return line.empty() || line[0] == '#' || line.find_first_not_of(BLANKS) == line.npos;
}

void copy_value(char* to, int size, std::string_view value) {
    std::snprintf(to, size_t(size), "%.*s", int(std::min<size_t>(value.size(), size_t(size))),
                  value.data());
}

// Hexadecimal with an optional 0x, as far as it reads as one; kept as 16 bits.
uint16_t parse_id(std::string_view token) {
    char text[32] = {};
    std::memcpy(text, token.data(), std::min(token.size(), sizeof text - 1));
    return uint16_t(std::strtoul(text, nullptr, 16));
}

// The entry a block line describes; false when the line is not one.
bool parse_entry(std::string_view line, VpdEntry& entry) {
    const std::string_view vendor = next_token(line, BLANKS, BLANKS);
    const std::string_view product = next_token(line, BLANKS, BLANKS);
    const std::string_view name = next_token(line, BLANKS, BLANKS);
    if (vendor.empty() || product.empty()) return false;
    entry.vendor_id = parse_id(vendor);
    entry.product_id = parse_id(product);
    const size_t length = std::min<size_t>(name.size(), NAME_CHARS);
    std::memset(entry.name, 0, sizeof entry.name);
    std::copy(name.data(), name.data() + length, entry.name);
    return true;
}

void print_unknown_key(const char* path, std::string_view line) {
    std::string shown = escaped(line.substr(0, PRINTED_LINE_MAX));
    if (line.size() > PRINTED_LINE_MAX) shown += "...";
    std::fprintf(stderr, "Error in config file %s: %s \n", escaped(path).c_str(), shown.c_str());
}

void print_unreadable(const char* path, const char* reason) {
    std::fprintf(stderr, "Cannot read config file %s: %s\n", escaped(path).c_str(), reason);
}

// Reads the whole of an open file, refusing more than CONFIG_MAX_BYTES (it may grow after the
// size check).
ConfigResult read_all(int fd, std::string& text) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ConfigResult::read_error;
        if (got == 0) return ConfigResult::ok;
        if (text.size() + size_t(got) > CONFIG_MAX_BYTES) return ConfigResult::too_large;
        text.append(chunk, size_t(got));
    }
}

}  // namespace

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

bool read_config(std::string_view text, const char* path, ConfigValues& values) {
    bool in_block = false;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view whole = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // '\r' ends the line too, so CRLF files read the same.
        const std::string_view line = whole.substr(0, whole.find('\r'));
        if (is_blank_or_comment(line)) continue;
        std::string_view rest = line;
        if (in_block) {
            // A full list ignores this line and all that follow, the closing line included.
            if (values.count >= values.capacity) return true;
            if (next_token(rest, BLANKS, BLANKS) == "</VPD>") {
                in_block = false;
                continue;
            }
            if (parse_entry(line, values.entries[values.count])) ++values.count;
            continue;
        }
        const std::string_view key = next_token(rest, KEY_END, KEY_END);
        const std::string_view value = next_token(rest, BLANKS, BLANKS);
        if (key.empty()) continue;  // a line of '=' only: nothing to name
        if (key == "LogFile") {
            copy_value(values.logfile, values.value_size, value);
        } else if (key == "PIDFile") {
            copy_value(values.pidfile, values.value_size, value);
        } else if (key == "<VPD>") {
            in_block = true;
        } else {
            print_unknown_key(path, line);
            return false;
        }
    }
    return true;
}

ConfigResult load_config_file(const char* path, ConfigValues& values) {
    // Non-blocking, so that a FIFO without a writer cannot hold the caller in open().
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is said once, by the transport's own "file not found" line.
        if (errno != ENOENT) print_unreadable(path, std::strerror(errno));
        return ConfigResult::cannot_open;
    }
    struct stat info {};
    std::string text;
    ConfigResult result = ConfigResult::ok;
    if (fstat(fd, &info) != 0) {
        result = ConfigResult::read_error;
    } else if (!S_ISREG(info.st_mode)) {
        result = ConfigResult::not_regular;
    } else if (size_t(info.st_size) > CONFIG_MAX_BYTES) {
        result = ConfigResult::too_large;
    } else {
        result = read_all(fd, text);
    }
    const int read_errno = errno;
    close(fd);
    switch (result) {
        case ConfigResult::not_regular:
            print_unreadable(path, "not a regular file");
            break;
        case ConfigResult::too_large:
            print_unreadable(path, "larger than 256 KiB");
            break;
        case ConfigResult::read_error:
            print_unreadable(path, std::strerror(read_errno));
            break;
        default:
            break;
    }
    if (result != ConfigResult::ok) return result;
    return read_config(text, path, values) ? ConfigResult::ok : ConfigResult::unknown_key;
}
