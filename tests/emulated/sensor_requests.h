// What the sensor-control tests share: the register requests a setter is expected to send, the
// camera's log cut down to them, and a fixture that opens one emulated camera per case.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/base/flavour.h"
#include "emulated.h"

namespace sensor_test {

constexpr bool X86_64 = FLAVOUR == Flavour::x86_64;  // the rows of the x86-64 flavour

// One register request as the camera logs it: request code, wIndex (the register), wValue.
struct Req {
    uint8_t request;
    uint16_t index;
    uint16_t value;
    bool operator==(const Req& o) const {
        return request == o.request && index == o.index && value == o.value;
    }
};

// Sensor register write and read, ISP register write and read, parameter slot write.
inline Req W(unsigned reg, unsigned value) {
    return {0xA6, uint16_t(reg), uint16_t(value)};
}
inline Req R(unsigned reg) {
    return {0xA7, uint16_t(reg), 0};
}
inline Req IW(unsigned reg, unsigned value) {
    return {0xB6, uint16_t(reg), uint16_t(value)};
}
inline Req IR(unsigned reg) {
    return {0xB7, uint16_t(reg), 0};
}
inline Req PW(unsigned number, unsigned value) {
    return {0xAA, uint16_t(number), uint16_t(value)};
}

inline void PrintTo(const Req& r, std::ostream* os) {
    char text[48];
    switch (r.request) {
        case 0xA6:
            snprintf(text, sizeof text, "W(0x%X, %u)", r.index, r.value);
            break;
        case 0xA7:
            snprintf(text, sizeof text, "R(0x%X)", r.index);
            break;
        case 0xB6:
            snprintf(text, sizeof text, "IW(%u, %u)", r.index, r.value);
            break;
        case 0xB7:
            snprintf(text, sizeof text, "IR(%u)", r.index);
            break;
        case 0xAA:
            snprintf(text, sizeof text, "PW(%u, %u)", r.index, r.value);
            break;
        default:
            snprintf(text, sizeof text, "req 0x%X index 0x%X value 0x%X", r.request, r.index,
                     r.value);
    }
    *os << text;
}

// Every request the camera answered (or stalled) since its log was last cleared.
inline std::vector<Req> logged(const vexasim::Camera& camera) {
    std::vector<Req> out;
    for (const vexasim::RequestRecord& r : camera.requests())
        out.push_back({r.request, r.index, r.value});
    return out;
}

// The first catalogue model with this sensor id on the given camera line.
inline std::string model_of(int sensor_id, bool second_line = false) {
    for (const CatalogueRow& row : CATALOGUE)
        if (row.mid == sensor_id && is_second_line(row.pid) == second_line) return row.model;
    ADD_FAILURE() << "no model with sensor 0x" << std::hex << sensor_id;
    return "";
}

// How a case prepares the opened camera before its log is cleared; may be null.
using Preparation = void (*)(vexasim::Camera&, CameraContext&);

// Opens one emulated camera in slot 0 and closes it after the test.
class SensorTest : public Emulated {
  protected:
    // Plugs a camera ("MODEL[,option=...]") and opens it with CameraInit; null when that failed.
    CameraContext* open(const std::string& description) {
        camera_ = &plug_camera(description);
        if (CameraInit(0) != 0) {
            ADD_FAILURE() << "CameraInit failed for " << description;
            return nullptr;
        }
        opened_ = true;
        return contexts[0].load();
    }
    // Opens, runs `setup`, clears the camera's log.
    CameraContext* prepare(const std::string& description, Preparation setup) {
        CameraContext* ctx = open(description);
        if (ctx && setup) setup(camera(), *ctx);
        camera().clear_requests();
        return ctx;
    }
    vexasim::Camera& camera() { return *camera_; }
    void TearDown() override {
        if (opened_) CameraFree(0);
        opened_ = false;
        Emulated::TearDown();
    }

  private:
    vexasim::Camera* camera_ = nullptr;
    bool opened_ = false;
};

inline int last_error_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

}  // namespace sensor_test
