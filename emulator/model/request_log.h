// The record of control requests that cameras answered: one entry per request, and the shared text
// sink that numbers the requests of all cameras of one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "usb_device.h"

namespace vexasim {

struct RequestRecord {
    uint64_t seq = 0;  // order of the request among all requests of the run (of this camera alone
                       // when the camera has no shared log)
    std::string serial;
    bool in = false;  // device to host
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;        // wLength
    std::vector<uint8_t> data;  // the reply of an IN request, the payload of an OUT request
    bool ok = false;            // false: the request stalled
};

// The record of one answered request: `result` is what the device's control() returned (negative:
// the request stalled); the data is the reply of an IN request or the payload of an OUT request.
RequestRecord request_record(const std::string& serial, const ControlSetup& setup,
                             const uint8_t* data, int result);

// One line of text: "<seq> <serial> <IN|OUT> req=0xRR value=0xVVVV index=0xIIII len=N
// data=<hex or -> <ok|fail>".
std::string format_request(const RequestRecord& record);

// Shared by the cameras of one run: hands out sequence numbers and, when it has a file, appends
// each request as a line of text.
class RequestLog {
  public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends lines to `path` from now on; false when the file cannot be opened.
    bool open(const std::string& path);

    // Gives `record` its sequence number and writes it to the file, if any.
    void append(RequestRecord& record);

  private:
    std::mutex mutex_;
    uint64_t next_seq_ = 1;
    FILE* file_ = nullptr;
};

}  // namespace vexasim
