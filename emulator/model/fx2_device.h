// An emulated Cypress EZ-USB FX2 controller without firmware: its built-in loader (vendor request
// 0xA0) reads and writes program memory and the CPUCS register that holds the 8051 in reset.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "request_log.h"
#include "usb_device.h"

namespace vexasim {

struct Fx2Options {
    uint16_t vendor_id = 0x04B4;  // the ids of an FX2 with no EEPROM
    uint16_t product_id = 0x8613;
    // A further vendor request that writes program memory like 0xA0 (0: none), as on a device
    // whose boot code also takes that request; without it, every vendor request but 0xA0 stalls,
    // as nothing but the controller's own loader answers while no firmware runs.
    uint8_t write_request = 0;
};

// Reads the text of vexasim-run --fx2: "0xVVVV:0xPPPP" (hexadecimal ids, "0x" optional), then
// optionally ",request=0xRR". False with `error` set when the text is not such.
bool parse_fx2_text(const std::string& text, Fx2Options& options, std::string& error);

class Fx2Device : public UsbDevice {
  public:
    static constexpr size_t MEMORY_SIZE = 16 * 1024;  // program memory at 0x0000
    static constexpr uint16_t CPUCS = 0xE600;
    static constexpr uint8_t RQ_LOADER = 0xA0;
    static constexpr size_t LOG_LIMIT = 1 << 16;  // requests kept in memory

    // `log` (may be null) numbers the requests among those of other devices and writes them out;
    // they carry the serial field "fx2".
    explicit Fx2Device(const Fx2Options& options = {}, RequestLog* log = nullptr);

    uint16_t vendor_id() const override { return options_.vendor_id; }
    uint16_t product_id() const override { return options_.product_id; }
    bool super_speed() const override { return false; }
    // Request 0xA0 (type 0x40 or 0xC0), wValue the address: OUT writes, IN reads program memory
    // (the whole transfer inside it) or CPUCS (one byte; bit 0 = 1 holds the 8051 in reset, 0 lets
    // it run). Memory writes while the 8051 runs stall; so does anything else.
    int control(const ControlSetup& setup, uint8_t* data) override;
    BulkReply bulk_in(uint8_t endpoint, uint8_t* buffer, size_t length,
                      Clock::time_point now) override;
    void set_wake(std::function<void()>) override {}

    // For tests.
    bool in_reset() const;  // true from power-up until CPUCS is written with 0
    std::vector<uint8_t> memory() const;
    void stall_next_requests(int count);  // the next `count` requests stall, whatever they are
    std::vector<RequestRecord> requests() const;  // oldest first

  private:
    int answer(const ControlSetup& setup, uint8_t* data);
    void log_request(const ControlSetup& setup, const uint8_t* data, int result);

    const Fx2Options options_;
    RequestLog* const log_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> memory_;
    bool in_reset_ = true;
    int stall_next_ = 0;
    uint64_t own_seq_ = 0;
    std::deque<RequestRecord> records_;
};

}  // namespace vexasim
