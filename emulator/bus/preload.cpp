// Re-executes the running program under the umockdev preload library, so that its libusb (and
// the testbed's uevents) reach the emulated bus.
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bus.h"

namespace vexasim {
namespace {

constexpr const char* PRELOAD = "libumockdev-preload.so.0";
constexpr const char* TRIED = "VEXASIM_PRELOAD_TRIED";

// The ASan or TSan runtime loaded into this process, if the program is sanitized: it must stay
// first in LD_PRELOAD, before umockdev's library.
std::string sanitizer_runtime() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name && (strstr(name, "/libasan.so") || strstr(name, "/libtsan.so"))) {
                *static_cast<std::string*>(data) = name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find_first_of(": ", start);
        if (end == std::string::npos) end = list.size();
        if (end > start) out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

void ensure_preloaded(int argc, char** argv) {
    const char* current = getenv("LD_PRELOAD");
    const std::string existing = current ? current : "";
    if (existing.find("libumockdev-preload.so") != std::string::npos) {
        unsetenv(TRIED);  // so that a child stripped of the preload may try again
        return;
    }
    if (getenv(TRIED) || argc < 1) return;  // the loader did not take it: carry on without

    const std::string runtime = sanitizer_runtime();
    std::string value = runtime.empty() ? PRELOAD : runtime + ":" + PRELOAD;
    for (const std::string& entry : split(existing))
        if (entry != runtime) value += ":" + entry;
    setenv("LD_PRELOAD", value.c_str(), 1);
    setenv(TRIED, "1", 1);
    execv("/proc/self/exe", argv);
    // exec failed: go on without the preload; no emulated device will be seen.
}

}  // namespace vexasim
