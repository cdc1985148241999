// The record of control requests that cameras answered.
#include "request_log.h"

namespace vexasim {

RequestRecord request_record(const std::string& serial, const ControlSetup& s, const uint8_t* data,
                             int result) {
    RequestRecord r;
    r.serial = serial;
    r.in = s.request_type & 0x80;
    r.request = s.request;
    r.value = s.value;
    r.index = s.index;
    r.length = s.length;
    // A result of 0 is a success without data, not a stall.
    r.ok = result >= 0;
    // An IN record holds the bytes actually returned, which may be fewer than wLength; a stalled
    // one holds none.
    if (r.in && result > 0) r.data.assign(data, data + result);
    // The payload of an OUT request is kept even when it stalled, so the record shows what was
    // refused.
    if (!r.in && data && s.length > 0) r.data.assign(data, data + s.length);
    return r;
}

std::string format_request(const RequestRecord& r) {
    char head[128];
    snprintf(head, sizeof head, "%llu %s %s req=0x%02X value=0x%04X index=0x%04X len=%u data=",
             static_cast<unsigned long long>(r.seq), r.serial.c_str(), r.in ? "IN" : "OUT",
             r.request, r.value, r.index, r.length);
    // The data goes into a growing string because a payload can be far longer than the head
    // buffer.
    std::string line = head;
    if (r.data.empty()) line += '-';
    static const char digits[] = "0123456789abcdef";
    for (uint8_t b : r.data) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    line += r.ok ? " ok" : " fail";
    return line;
}

RequestLog::~RequestLog() {
    if (file_) fclose(file_);
}

bool RequestLog::open(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The new file is opened before the old one is closed, so a failed open leaves the log writing
    // where it did.
    FILE* f = fopen(path.c_str(), "a");
    if (!f) return false;
    if (file_) fclose(file_);
    file_ = f;
    return true;
}

void RequestLog::append(RequestRecord& record) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The number is given under the same lock as the write, so lines reach the file in sequence
    // order; it also advances without a file.
    record.seq = next_seq_++;
    if (file_) {
        std::string line = format_request(record);
        line += '\n';
        fwrite(line.data(), 1, line.size(), file_);
        fflush(file_);  // the launcher's child may be killed; keep what was seen
    }
}

}  // namespace vexasim
