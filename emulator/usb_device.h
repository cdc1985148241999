// The seam between an emulated device and the emulated bus that carries it to libusb.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace vexasim {

using Clock = std::chrono::steady_clock;

// The setup packet of one control transfer.
struct ControlSetup {
    uint8_t request_type;  // bit 7 set: device to host (IN)
    uint8_t request;
    uint16_t value;
    uint16_t index;
    uint16_t length;  // wLength: the data stage's size
};

// The texts of a device's string descriptors (manufacturer, product, serial number); an empty
// text has no descriptor, and the device descriptor names index 0 for it.
struct UsbStrings {
    std::string manufacturer, product, serial;
};

// What a device answers to a pending bulk-IN transfer.
struct BulkReply {
    enum class Kind {
        data,   // `bytes` were written; fewer than asked ends the transfer with a short packet
        wait,   // nothing to send yet; ask again at `retry_at`, or earlier after a wake-up
        stall,  // the endpoint stalls: the transfer fails with a pipe error
    };
    Kind kind = Kind::wait;
    size_t bytes = 0;
    Clock::time_point retry_at{};
};

// One device on the emulated bus.
//
// Contract:
//  - The bus calls control() on umockdev's ioctl thread and bulk_in() on its own service thread;
//    test code may call a device's own accessors from further threads. A device therefore guards
//    its state itself. None of these calls may block or sleep: time is modelled through
//    BulkReply::retry_at, never by waiting.
//  - The identity (ids, speed) is fixed for the device's life.
//  - A device that changes what bulk_in() would answer (a trigger, a new frame rate, a start
//    request) calls the wake-up the bus installed with set_wake(), so that the bus asks again at
//    once instead of at the last retry_at.
class UsbDevice {
  public:
    virtual ~UsbDevice() = default;

    virtual uint16_t vendor_id() const = 0;
    virtual uint16_t product_id() const = 0;  // the id in the device descriptor
    virtual bool super_speed() const = 0;     // 5 Gbit/s link instead of 480 Mbit/s
    // Its string descriptors, fixed for its life like the ids.
    virtual UsbStrings strings() const { return {"VexaSim", "VexaSim emulated device", ""}; }

    // Answers a vendor or standard control transfer that the bus does not answer itself.
    // IN (request_type bit 7): write at most setup.length bytes into `data` and return how many.
    // OUT: `data` holds setup.length bytes; return setup.length.
    // A negative result stalls the request: the host sees a pipe error. CONTROL_NO_ANSWER
    // leaves it unanswered, as a hung device does: the host's time-out (or an unplug) ends it.
    virtual int control(const ControlSetup& setup, uint8_t* data) = 0;
    static constexpr int CONTROL_NO_ANSWER = std::numeric_limits<int>::min();

    // Offers `buffer` of `length` bytes to bulk-IN `endpoint` at time `now`.
    virtual BulkReply bulk_in(uint8_t endpoint, uint8_t* buffer, size_t length,
                              Clock::time_point now) = 0;

    // Installed by the bus when the device is plugged; empty before and after.
    virtual void set_wake(std::function<void()> wake) = 0;
};

}  // namespace vexasim
