// Wire-format USB descriptors of an emulated device: what sysfs shows and GET_DESCRIPTOR returns.
#pragma once

#include <cstdint>
#include <vector>

#include "usb_device.h"

namespace vexasim {

// Bulk-IN endpoints every emulated device offers on interface 0.
constexpr uint8_t BULK_ENDPOINTS[] = {0x81, 0x82};

// String descriptor indices the device descriptor names (0 for a text the device lacks).
enum StringIndex : uint8_t {
    STRING_LANGUAGES = 0,
    STRING_MANUFACTURER = 1,
    STRING_PRODUCT = 2,
    STRING_SERIAL = 3
};

struct Descriptors {
    std::vector<uint8_t> device;  // the 18-byte device descriptor
    std::vector<uint8_t> config;  // configuration 1 with its interface, endpoints and companions
    std::vector<uint8_t> bos;     // USB 3: USB 2.0 extension and SuperSpeed capability; else empty
    std::vector<uint8_t> qualifier;  // USB 2: the device qualifier (full-speed view); else empty
    UsbStrings strings;
};

// One configuration, one vendor-class interface, bulk-IN endpoints 0x81 and 0x82 with a maximum
// packet of 512 bytes (high speed) or 1024 bytes (super speed, with endpoint companions).
Descriptors make_descriptors(uint16_t vendor_id, uint16_t product_id, bool super_speed,
                             const UsbStrings& strings);

// The string descriptor at `index` (0: the language list), empty when there is none.
std::vector<uint8_t> string_descriptor(const UsbStrings& strings, uint8_t index);

}  // namespace vexasim
