// Where a USB device sits on the bus: what names one device across enumerations, unlike its
// position in the device table, which shifts when devices come and go.
#pragma once

#include <cstdint>
#include <cstring>

// The bus number and the port path from the root hub. A port path stays the same for a device
// across enumerations, and for a device plugged back into the same port after an unplug (which
// gives it a new device address). When the port path is unknown (port_count 0), the device
// address names the device instead.
struct UsbLocation {
    static constexpr int MAX_PORTS = 7;  // the USB limit of tiers below the root hub
    uint8_t bus = 0;
    uint8_t port_count = 0;
    uint8_t ports[MAX_PORTS] = {};
    uint8_t address = 0;

    bool known() const { return bus != 0; }
    bool operator==(const UsbLocation& o) const {
        if (bus != o.bus || port_count != o.port_count) return false;
        if (port_count == 0) return address == o.address;
        return std::memcmp(ports, o.ports, port_count) == 0;
    }
    bool operator!=(const UsbLocation& o) const { return !(*this == o); }
};
