// Wire-format USB descriptors of an emulated device.
#include "descriptors.h"

namespace vexasim {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

const char* const STRINGS[] = {nullptr, "VexaSim", "VexaSim emulated device"};

}  // namespace

Descriptors make_descriptors(uint16_t vendor_id, uint16_t product_id, bool super_speed) {
    Descriptors d;
    auto& dev = d.device;
    dev = {18, 0x01};
    put16(dev, super_speed ? 0x0300 : 0x0200);  // bcdUSB
    dev.insert(dev.end(), {0x00, 0x00, 0x00});  // class at interface level
    dev.push_back(super_speed ? 9 : 64);        // bMaxPacketSize0 (2^9 for super speed)
    put16(dev, vendor_id);
    put16(dev, product_id);
    put16(dev, 0x0100);  // bcdDevice
    dev.insert(dev.end(), {STRING_MANUFACTURER, STRING_PRODUCT, 0x00, 0x01});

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
    return d;
}

std::vector<uint8_t> string_descriptor(uint8_t index) {
    if (index == STRING_LANGUAGES) return {4, 0x03, 0x09, 0x04};  // US English
    if (index >= sizeof STRINGS / sizeof STRINGS[0]) return {};
    std::vector<uint8_t> out = {0, 0x03};
    for (const char* c = STRINGS[index]; *c; ++c) put16(out, static_cast<uint8_t>(*c));
    out[0] = static_cast<uint8_t>(out.size());
    return out;
}

}  // namespace vexasim
