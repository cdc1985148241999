// vexacap fx2-load: loads Intel HEX firmware into the first attached device with the given ids
// that is built on an FX2 controller, through the library's firmware loader.
#include <libusb.h>
#include <vexausb.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "vexausb/vexausb.h"  // the configuration file's name, closing through the device table

namespace {

int run(const std::vector<std::string>& args);
const Command fx2_load{"fx2-load", "VID:PID FILE.hex [--request 0xA0]",
                       "load Intel HEX firmware into an FX2-based device", run};
Registration registration(fx2_load);

// A hexadecimal number of 1 to 4 digits, "0x" optional, at most `limit`.
bool parse_hex(const std::string& text, unsigned long limit, unsigned long& out) {
    const bool prefixed = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    const std::string digits = prefixed ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = std::stoul(digits, nullptr, 16);
    return out <= limit;
}

bool parse_ids(const std::string& text, uint16_t& vendor, uint16_t& product) {
    const size_t colon = text.find(':');
    unsigned long v = 0, p = 0;
    if (colon == std::string::npos || !parse_hex(text.substr(0, colon), 0xFFFF, v) ||
        !parse_hex(text.substr(colon + 1), 0xFFFF, p))
        return false;
    vendor = uint16_t(v);
    product = uint16_t(p);
    return true;
}

std::string ids_text(uint16_t vendor, uint16_t product) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x:0x%04x", vendor, product);
    return text;
}

// Says why a load failed; the loader has already printed its own line.
void explain_failure(int result, const std::string& file, const std::string& ids, int request) {
    if (result == LIBUSB_ERROR_NOT_FOUND) {
        std::fprintf(stderr, "vexacap fx2-load: cannot read %s; nothing was sent to %s\n",
                     file.c_str(), ids.c_str());
    } else if (result == LIBUSB_ERROR_INVALID_PARAM) {
        std::fprintf(stderr,
                     "vexacap fx2-load: %s is not firmware the loader takes; nothing was sent to "
                     "%s.\nIt takes Intel HEX: every line a record, ':' then byte count, address, "
                     "type, data and checksum\nin hexadecimal, up to the end-of-file record "
                     ":00000001FF\n",
                     file.c_str(), ids.c_str());
    } else if (result == LIBUSB_ERROR_NO_MEM) {
        std::fprintf(stderr, "vexacap fx2-load: not enough memory to load %s\n", file.c_str());
    } else {
        std::fprintf(stderr,
                     "vexacap fx2-load: %s refused a transfer (%s) while loading %s; its 8051 is "
                     "left in reset.\nThe FX2's own loader takes request 0xA0 (this load used "
                     "0x%02X), at addresses inside\nthe controller's memory\n",
                     ids.c_str(), libusb_strerror(libusb_error(result)), file.c_str(), request);
    }
}

int run(const std::vector<std::string>& args) {
    if (wants_help(fx2_load, args)) {
        std::printf(
            "The device must be listed in the configuration file like a camera. The file is\n"
            "checked whole first; a faulty one is refused with its line before anything is sent.\n"
            "Examples:\n"
            "  vexacap fx2-load 0x04b4:0x8613 firmware.hex\n");
        return 0;
    }
    std::vector<std::string> operands;
    unsigned long request = 0xA0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--request" || arg.rfind("--request=", 0) == 0) {
            if (arg == "--request" && i + 1 == args.size())
                return fail_usage(fx2_load, "--request needs a vendor request code, e.g. 0xA0");
            const std::string code = arg == "--request" ? args[++i] : arg.substr(10);
            if (!parse_hex(code, 0xFF, request))
                return fail_usage(fx2_load,
                                  "--request wants a vendor request code in hexadecimal "
                                  "from 0x00 to 0xFF (0xA0: the FX2's own loader), "
                                  "not \"" +
                                      code + "\"");
        } else if (arg.rfind("--", 0) == 0) {
            return fail_usage(fx2_load, "unknown option " + arg + " (it takes --request 0xRR)");
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 2)
        return fail_usage(fx2_load,
                          "needs the device's ids and one firmware file, e.g. "
                          "0x04b4:0x8613 firmware.hex");
    uint16_t vendor = 0, product = 0;
    if (!parse_ids(operands[0], vendor, product))
        return fail_usage(fx2_load,
                          "wants the device's ids as VID:PID in hexadecimal, e.g. "
                          "0x04b4:0x8613, not \"" +
                              operands[0] + "\"");
    const std::string ids = ids_text(vendor, product), file = operands[1];

    const int count = vexausb_open();
    if (count < 0) {
        std::fprintf(stderr,
                     "vexacap fx2-load: cannot enumerate the USB devices (transport "
                     "result %d, see above)\n",
                     count);
        return 1;
    }
    int position = -1;
    std::string attached;
    for (int i = 0; i < count; ++i) {
        libusb_device_handle* handle = vexausb_gethandle(i);
        const uint16_t v = vexausb_getvendor(handle), p = vexausb_getproduct(handle);
        if (position < 0 && v == vendor && p == product) position = i;
        attached += (attached.empty() ? "" : ", ") + ids_text(v, p);
    }
    vexausb_close_all_except(position);
    if (position < 0) {
        std::fprintf(stderr,
                     "vexacap fx2-load: no device %s is attached and accepted.\nThe configuration "
                     "file %s must list its ids in its <VPD> block, e.g. \"0x%04x 0x%04x fx2\".\n"
                     "Attached and accepted now: %s\n",
                     ids.c_str(), vexausb::config_path(), vendor, product,
                     attached.empty() ? "none" : attached.c_str());
        return 1;
    }

    libusb_device_handle* handle = vexausb_gethandle(position);
    const int result = vexausb_download_fx2(handle, file.c_str(), uint8_t(request));
    vexausb_close_position(position);
    if (result == 0) return 0;
    explain_failure(result, file, ids, int(request));
    return 1;
}

}  // namespace
