// The emulated USB bus: devices on a umockdev testbed that the real libusb of this process (or of
// a child started under the preload) sees as USB devices behind usbdevfs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "usb_device.h"

namespace vexasim {

// One bus per process. Create it before any other thread starts and before libusb is first
// initialised: the testbed sets UMOCKDEV_DIR in the environment. umockdev's thread reads the
// environment from then on, so add environment variables before creating the bus (giving an
// existing one a new value is safe). Close every libusb handle on its devices before the bus is
// destroyed.
//
// Devices appear at bus 1 with device addresses 1, 2, 3, ... in plug order, the 128th on bus 2
// (an address is never reused); each on a port of the same number, unless plugged back into the
// port of a device that went away. libusb lists them in plug order: see Impl::announce. The bus
// answers standard control requests itself from the device's descriptors and passes vendor and
// class requests to UsbDevice::control(); pending bulk-IN transfers are completed from
// UsbDevice::bulk_in() by a service thread of the bus.
class Bus {
  public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Puts `device` on the bus and announces it; returns its id (1, 2, ...). The device gets a
    // port of its own, unless `same_port_as` names an unplugged device: then it comes back on
    // that device's port (port path), with a new device address, as a camera plugged back in.
    // Throws std::invalid_argument when that device is unknown or still plugged.
    int plug(std::shared_ptr<UsbDevice> device, int same_port_as = 0);

    // Removes device `id`: transfers in flight fail with "no device", the device disappears
    // from sysfs and a "remove" event is sent. Unknown or already unplugged ids are ignored.
    void unplug(int id);

    bool plugged(int id) const;
    // Device nodes of `id` open now (libusb handles, in this process or a child), and interfaces
    // claimed through them. Closing a handle is seen a moment after libusb_close() returns.
    int open_count(int id) const;
    int claimed_count(int id) const;
    // USB resets of device `id` the host asked for.
    int reset_count(int id) const;
    // Bytes of the transfers queued for device `id` and not yet reaped: in a real host, usbfs
    // memory in the kernel rather than the process's heap.
    size_t queued_bytes(int id) const;

    // Where libusb finds device `id` (0 for an unknown id).
    uint8_t bus_number(int id) const;
    uint8_t device_address(int id) const;
    // The testbed's root directory (UMOCKDEV_DIR).
    std::string root_dir() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A device of another maker: it has vendor:product ids and bulk endpoints like a camera, but
// stalls every vendor request and never sends bulk data.
std::shared_ptr<UsbDevice> make_other_device(uint16_t vendor_id, uint16_t product_id);

// Re-executes the running program with the umockdev preload library in LD_PRELOAD unless it is
// already there, keeping a sanitizer runtime first. Returns when the preload is in place (or
// when a re-exec has already been tried, to avoid a loop); does not return after a re-exec.
void ensure_preloaded(int argc, char** argv);

}  // namespace vexasim
