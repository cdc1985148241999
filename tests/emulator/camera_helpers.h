// Small helpers for driving an emulated camera by its control requests in tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera.h"
#include "core/base/catalogue.h"

namespace vexasim::test {

inline CameraOptions model(const char* name) {
    CameraOptions o;
    o.model_index = find_model_by_name(name);
    EXPECT_NE(o.model_index, MODEL_COUNT) << name;
    return o;
}

// A control read; nullopt when the camera stalls.
inline std::optional<std::vector<uint8_t>> in(Camera& cam, uint8_t request, uint16_t index = 0,
                                              uint16_t value = 0, uint16_t length = 10) {
    std::vector<uint8_t> data(length);
    int n = cam.control({0xC0, request, value, index, length}, data.data());
    if (n < 0) return std::nullopt;
    data.resize(size_t(n));
    return data;
}

// A control write; false when the camera stalls.
inline bool out(Camera& cam, uint8_t request, uint16_t index, uint16_t value,
                std::vector<uint8_t> payload = {}) {
    int n = cam.control({0x40, request, value, index, uint16_t(payload.size())}, payload.data());
    return n == int(payload.size());
}

// One bulk-IN transfer of `length` bytes at `now`.
struct Transfer {
    BulkReply reply;
    std::vector<uint8_t> data;
};
inline Transfer bulk(Camera& cam, size_t length, Clock::time_point now) {
    Transfer t;
    t.data.resize(length);
    t.reply = cam.bulk_in(cam.streaming_endpoint(), t.data.data(), length, now);
    t.data.resize(t.reply.kind == BulkReply::Kind::data ? t.reply.bytes : 0);
    return t;
}

inline size_t frame_bytes(const Camera& cam) {
    Resolution r = cam.frame_format();
    return size_t(r.width) * r.height * r.bytes_per_pixel;
}

// Starts the stream of a second-line camera (a first-line camera streams anyway).
inline void start(Camera& cam) {
    ASSERT_TRUE(in(cam, 0xA2));
}

}  // namespace vexasim::test
