// An emulated FX2 controller without firmware: the built-in loader's memory and CPUCS access.
#include "fx2_device.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vexasim {
namespace {

constexpr uint8_t TYPE_MASK = 0x60, TYPE_VENDOR = 0x40;

// Takes one to four hex digits after an optional prefix; "0x" alone fails. The digit check comes
// first because strtoul would also accept blanks and a sign. `out` is written even when the value
// exceeds `limit`, so it counts only on true.
bool parse_hex(const std::string& text, unsigned long limit, unsigned long& out) {
    const std::string digits =
        text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    out = std::strtoul(digits.c_str(), nullptr, 16);
    return out <= limit;
}

}  // namespace

bool parse_fx2_text(const std::string& text, Fx2Options& options, std::string& error) {
    const size_t comma = text.find(',');
    // Without a comma, npos makes this the whole text.
    const std::string ids = text.substr(0, comma);
    const size_t colon = ids.find(':');
    unsigned long vendor = 0, product = 0;
    if (colon == std::string::npos || !parse_hex(ids.substr(0, colon), 0xFFFF, vendor) ||
        !parse_hex(ids.substr(colon + 1), 0xFFFF, product)) {
        error = "wants 0xVVVV:0xPPPP (hexadecimal vendor and product id), not \"" + ids + "\"";
        return false;
    }
    // The ids are stored before the option is read, so a bad option returns false with the ids
    // already changed.
    options.vendor_id = uint16_t(vendor);
    options.product_id = uint16_t(product);
    if (comma == std::string::npos) return true;
    const std::string option = text.substr(comma + 1);
    unsigned long request = 0;
    // Code 0 is refused because write_request uses 0 for "none".
    if (option.rfind("request=", 0) != 0 || !parse_hex(option.substr(8), 0xFF, request) ||
        request == 0) {
        error = "knows only the option request=0xRR (a request code 0x01 to 0xFF), not \"" +
                option + "\"";
        return false;
    }
    options.write_request = uint8_t(request);
    return true;
}

Fx2Device::Fx2Device(const Fx2Options& options, RequestLog* log)
    : options_(options), log_(log), memory_(MEMORY_SIZE, 0) {}

// One lock spans the answer and its record, so records_ keeps the order in which requests were
// answered. Injected stalls skip answer(), leave memory and reset state alone, and are still
// logged.
int Fx2Device::control(const ControlSetup& setup, uint8_t* data) {
    std::lock_guard<std::mutex> hold(mutex_);
    int result = -1;
    if (stall_next_ > 0) {
        --stall_next_;
    } else {
        result = answer(setup, data);
    }
    log_request(setup, data, result);
    return result;
}

// The loader's rules; -1 stalls.
int Fx2Device::answer(const ControlSetup& s, uint8_t* data) {
    if ((s.request_type & TYPE_MASK) != TYPE_VENDOR) return -1;
    const bool in = s.request_type & 0x80;
    const bool loader = s.request == RQ_LOADER;
    // The further request only writes; sent as an IN request it stalls.
    const bool memory_write =
        !in && options_.write_request != 0 && s.request == options_.write_request;
    if (!loader && !memory_write) return -1;  // no firmware runs that could answer

    // This must come before the range check: 0xE600 lies beyond the 16 KiB of memory and would
    // stall there. It also comes before the reset check, so a host can put a running 8051 back
    // into reset.
    if (loader && s.value == CPUCS && s.length == 1) {
        if (in) {
            data[0] = in_reset_ ? 1 : 0;
        } else {
            in_reset_ = data[0] & 1;
        }
        return 1;
    }
    // The end may touch the limit: 0x10 bytes at 0x3FF0 end at 0x4000 and pass, 0x11 bytes stall.
    if (size_t(s.value) + s.length > MEMORY_SIZE) return -1;
    // Reads are still answered while the 8051 runs.
    if (!in && !in_reset_) return -1;  // writing a running program's memory is refused
    if (s.length == 0) return 0;
    if (in) {
        std::memcpy(data, memory_.data() + s.value, s.length);
    } else {
        std::memcpy(memory_.data() + s.value, data, s.length);
    }
    return s.length;
}

void Fx2Device::log_request(const ControlSetup& s, const uint8_t* data, int result) {
    RequestRecord r = request_record("fx2", s, data, result);
    // The shared log sets r.seq itself; without one, this device counts its own requests from 1.
    if (log_) {
        log_->append(r);
    } else {
        r.seq = ++own_seq_;
    }
    // The oldest record goes before the new one is added, so the deque never holds more than
    // LOG_LIMIT.
    if (records_.size() >= LOG_LIMIT) records_.pop_front();
    records_.push_back(std::move(r));
}

BulkReply Fx2Device::bulk_in(uint8_t, uint8_t*, size_t, Clock::time_point now) {
    return {BulkReply::Kind::wait, 0, now + std::chrono::hours(1)};  // no firmware, no data
}

bool Fx2Device::in_reset() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return in_reset_;
}

std::vector<uint8_t> Fx2Device::memory() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return memory_;
}

void Fx2Device::stall_next_requests(int count) {
    std::lock_guard<std::mutex> hold(mutex_);
    stall_next_ = count;
}

std::vector<RequestRecord> Fx2Device::requests() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return {records_.begin(), records_.end()};
}

}  // namespace vexasim
