// Wire-format USB descriptors of an emulated device: what sysfs shows and GET_DESCRIPTOR returns.
#pragma once

#include <cstdint>
#include <vector>

namespace vexasim {

// Bulk-IN endpoints every emulated device offers on interface 0.
constexpr uint8_t BULK_ENDPOINTS[] = {0x81, 0x82};

// String descriptor indices used by the device descriptor.
enum StringIndex : uint8_t { STRING_LANGUAGES = 0, STRING_MANUFACTURER = 1, STRING_PRODUCT = 2 };

struct Descriptors {
    std::vector<uint8_t> device;  // the 18-byte device descriptor
    std::vector<uint8_t> config;  // configuration 1 with its interface, endpoints and companions
};

// One configuration, one vendor-class interface, bulk-IN endpoints 0x81 and 0x82 with a maximum
// packet of 512 bytes (high speed) or 1024 bytes (super speed, with endpoint companions).
Descriptors make_descriptors(uint16_t vendor_id, uint16_t product_id, bool super_speed);

// The string descriptor at `index` (0: the language list), empty when there is none.
std::vector<uint8_t> string_descriptor(uint8_t index);

}  // namespace vexasim
