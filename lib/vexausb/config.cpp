// The configuration file parser.
#include "config.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int LINE_BUFFER = 120;  // so a piece of a line holds at most 119 characters
constexpr int NAME_CHARS = 29;

// Blanks-only lines are skipped; '\r' counts as line end, so CRLF files read the same.
bool is_blank_or_comment(const char* line) {
    if (line[0] == '#') return true;
    size_t blanks = std::strspn(line, " \t");
    return line[blanks] == '\0' || line[blanks] == '\n' || line[blanks] == '\r';
}

void copy_value(char* to, int size, const char* value) {
    std::snprintf(to, size_t(size), "%s", value ? value : "");
}

void strip_line_end(char* line) {
    line[std::strcspn(line, "\r\n")] = '\0';
}

// Appends the entry a block line describes; false when the line is not one.
bool parse_entry(char* line, VpdEntry& entry) {
    char* rest = nullptr;
    const char* vendor = strtok_r(line, " \t\r\n", &rest);
    const char* product = strtok_r(nullptr, " \t", &rest);
    // The product id ends at a blank or tab only, so "1209 \n" leaves a token of the line end.
    if (product && product[std::strspn(product, "\r\n")] == '\0') product = nullptr;
    const char* name = strtok_r(nullptr, " \t\r\n", &rest);
    if (!vendor || !product) return false;
    entry.vendor_id = uint16_t(std::strtoul(vendor, nullptr, 16));
    entry.product_id = uint16_t(std::strtoul(product, nullptr, 16));
    std::snprintf(entry.name, sizeof entry.name, "%.*s", NAME_CHARS, name ? name : "");
    return true;
}

}  // namespace

bool read_config(std::FILE* file, const char* path, ConfigValues& values) {
    char line[LINE_BUFFER];
    char work[LINE_BUFFER];
    bool in_block = false;
    while (std::fgets(line, sizeof line, file)) {
        if (is_blank_or_comment(line)) continue;
        std::memcpy(work, line, sizeof line);
        char* rest = nullptr;
        if (in_block) {
            // A full list ignores this line and all that follow, the closing line included.
            if (values.count >= values.capacity) return true;
            char first[LINE_BUFFER];
            std::memcpy(first, line, sizeof line);
            const char* token = strtok_r(first, " \t\r\n", &rest);
            if (token && std::strcmp(token, "</VPD>") == 0) {
                in_block = false;
                continue;
            }
            if (parse_entry(work, values.entries[values.count])) ++values.count;
            continue;
        }
        const char* key = strtok_r(work, " =\t\r\n", &rest);
        const char* value = strtok_r(nullptr, " \t\r\n", &rest);
        if (!key) continue;  // a line of '=' only: nothing to name
        if (std::strcmp(key, "LogFile") == 0) {
            copy_value(values.logfile, values.value_size, value);
        } else if (std::strcmp(key, "PIDFile") == 0) {
            copy_value(values.pidfile, values.value_size, value);
        } else if (std::strcmp(key, "<VPD>") == 0) {
            in_block = true;
        } else {
            strip_line_end(line);
            std::printf("Error in config file %s: %s \n", path, line);
            return false;
        }
    }
    return true;
}
