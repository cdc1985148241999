// Fuzz target: the configuration-file parser on arbitrary text.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "vexausb/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VpdEntry entries[100];
    char logfile[256] = {};
    char pidfile[256] = {};
    ConfigValues values{entries, 99, 0, logfile, pidfile, sizeof(logfile)};
    // Accepted or refused, what it stored must hold to the checks below.
    (void)read_config(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.conf",
                      values);

    // What the parser stored must stay within what it was given.
    if (values.count < 0 || values.count > values.capacity) __builtin_trap();
    for (int i = 0; i < values.count; ++i)
        if (std::memchr(entries[i].name, '\0', sizeof(entries[i].name)) == nullptr)
            __builtin_trap();
    if (!std::memchr(logfile, '\0', sizeof(logfile)) ||
        !std::memchr(pidfile, '\0', sizeof(pidfile)))
        __builtin_trap();
    return 0;
}
