// Shared by the bring-up, acquisition and unplug tests: a fixture that frees the cameras a test
// opened, and small helpers around raw queries and the frame ring.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "emulated.h"
#include "scene.h"

class Streaming : public Emulated {
  protected:
    // Frees every slot a test left open before the fixture unplugs the cameras.
    void TearDown() override {
        for (int index = 0; index < 8; ++index)
            if (contexts[index].load()) CameraFree(index);
        Emulated::TearDown();
    }
};

inline int error_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

inline int raw_size(int index) {
    int size = -1;
    EXPECT_EQ(CameraGetImageBufferSize(index, &size, VEXACAP_FORMAT_RAW), 0);
    return size;
}

// One raw query into a buffer of the right size; `slot` receives the ring position.
inline bool query_raw(int index, std::vector<uint8_t>& frame, int* slot = nullptr) {
    int size = raw_size(index);
    frame.assign(size_t(size > 0 ? size : 0), 0);
    return CameraQueryImage2(index, frame.data(), &size, slot, VEXACAP_FORMAT_RAW) == 0;
}

// The frame number the emulated camera wrote into the first pixels.
inline uint32_t stamp(const std::vector<uint8_t>& frame, int bytes_per_pixel = 1) {
    return vexasim::Scene::stamp(frame.data(), bytes_per_pixel);
}

inline int full_slots(CameraContext& ctx) {
    std::lock_guard<std::mutex> hold(ctx.ring.ring_mutex);
    int full = 0;
    for (int p = 0; p < SLOT_COUNT; ++p) full += ctx.ring.slot_full[p] == SLOT_FULL;
    return full;
}

// Waits (generously) until the reader has filled `count` slots.
inline bool wait_for_full_slots(CameraContext& ctx, int count,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (full_slots(ctx) < count) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
