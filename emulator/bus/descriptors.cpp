// Wire-format USB descriptors of an emulated device.
#include "descriptors.h"

namespace vexasim {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

const std::string* text_at(const UsbStrings& strings, uint8_t index) {
    switch (index) {
        case STRING_MANUFACTURER:
            return &strings.manufacturer;
        case STRING_PRODUCT:
            return &strings.product;
        case STRING_SERIAL:
            return &strings.serial;
        default:
            return nullptr;
    }
}

uint8_t index_of(const UsbStrings& strings, StringIndex index) {
    const std::string* text = text_at(strings, index);
    return text && !text->empty() ? uint8_t(index) : 0;
}

// BOS of a SuperSpeed device: the USB 2.0 extension (link power management) and the SuperSpeed
// capability (full, high and super speed; full functionality from full speed on).
std::vector<uint8_t> super_speed_bos() {
    std::vector<uint8_t> bos = {5, 0x0F, 0, 0, 2};
    bos.insert(bos.end(), {7, 0x10, 0x02, 0x02, 0x00, 0x00, 0x00});  // bmAttributes: LPM
    bos.insert(bos.end(), {10, 0x10, 0x03, 0x00});                   // no LTM
    put16(bos, 0x000E);                                              // full, high, super speed
    bos.insert(bos.end(), {0x01, 0x0A});                             // from full speed; U1 10 us
    put16(bos, 0x07FF);                                              // U2 exit latency, us
    bos[2] = uint8_t(bos.size());
    return bos;
}

}  // namespace

Descriptors make_descriptors(uint16_t vendor_id, uint16_t product_id, bool super_speed,
                             const UsbStrings& strings) {
    Descriptors d;
    d.strings = strings;
    auto& dev = d.device;
    dev = {18, 0x01};
    put16(dev, super_speed ? 0x0300 : 0x0200);  // bcdUSB
    dev.insert(dev.end(), {0x00, 0x00, 0x00});  // class at interface level
    dev.push_back(super_speed ? 9 : 64);        // bMaxPacketSize0 (2^9 for super speed)
    put16(dev, vendor_id);
    put16(dev, product_id);
    put16(dev, 0x0100);  // bcdDevice
    dev.insert(dev.end(),
               {index_of(strings, STRING_MANUFACTURER), index_of(strings, STRING_PRODUCT),
                index_of(strings, STRING_SERIAL), 0x01});

    const uint16_t max_packet = super_speed ? 1024 : 512;
    const uint8_t endpoint_count = sizeof BULK_ENDPOINTS;
    const uint16_t total = 9 + 9 + endpoint_count * (7 + (super_speed ? 6 : 0));
    auto& cfg = d.config;
    cfg = {9, 0x02};
    put16(cfg, total);
    // One interface, configuration value 1, bus powered: the most a port gives, 500 mA at high
    // speed (units of 2 mA) and 896 mA at super speed (units of 8 mA).
    cfg.insert(cfg.end(), {0x01, 0x01, 0x00, 0x80, uint8_t(super_speed ? 112 : 250)});
    cfg.insert(cfg.end(), {9, 0x04, 0x00, 0x00, endpoint_count, 0xFF, 0x00, 0x00, 0x00});
    for (uint8_t ep : BULK_ENDPOINTS) {
        cfg.insert(cfg.end(), {7, 0x05, ep, 0x02});  // bulk
        put16(cfg, max_packet);
        cfg.push_back(0);
        if (super_speed) cfg.insert(cfg.end(), {6, 0x30, 15, 0, 0, 0});  // burst of 16 packets
    }

    if (super_speed) {
        d.bos = super_speed_bos();
    } else {
        // What the device would be at full speed: the same but a 64-byte endpoint 0.
        d.qualifier = {10, 0x06};
        put16(d.qualifier, 0x0200);
        d.qualifier.insert(d.qualifier.end(), {0x00, 0x00, 0x00, 64, 0x01, 0x00});
    }
    return d;
}

std::vector<uint8_t> string_descriptor(const UsbStrings& strings, uint8_t index) {
    if (index == STRING_LANGUAGES) return {4, 0x03, 0x09, 0x04};  // US English
    const std::string* text = text_at(strings, index);
    if (!text || text->empty()) return {};
    std::vector<uint8_t> out = {0, 0x03};
    // UTF-16LE of the text's bytes; at most 126 characters fit the one-byte length.
    for (size_t i = 0; i < text->size() && out.size() + 2 <= 254; ++i)
        put16(out, static_cast<uint8_t>((*text)[i]));
    out[0] = static_cast<uint8_t>(out.size());
    return out;
}

}  // namespace vexasim
