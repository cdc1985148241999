// Test helpers of the camera-level pipeline tests: a virtual camera that frees its slot, and a
// frame size below the sensor's (a window centred on the sensor, as a live camera delivers).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "VexaCap.h"
#include "core/base/context.h"
#include "core/pipeline/pipeline.h"

inline int error_code() {
    int code = 0;
    CameraGetLastError(&code);
    return code;
}

// The record of a camera as bring-up leaves it: black level 0, corrections on.
inline ISPParam live_param() {
    ISPParam p = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 1, 1, 1, 1, 1, 0, false, false, false, false, true, true};
    return p;
}

class VirtualCamera {
  public:
    VirtualCamera(int product_id, const ISPParam* param, int index = 0) : index_(index) {
        ok_ = CameraInitVirtual(index, product_id, const_cast<ISPParam*>(param)) == 0;
    }
    ~VirtualCamera() {
        if (ok_) CameraFree(index_);
    }
    VirtualCamera(const VirtualCamera&) = delete;
    VirtualCamera& operator=(const VirtualCamera&) = delete;

    bool ok() const { return ok_; }
    int index() const { return index_; }
    CameraContext& ctx() const { return *contexts[index_].load(); }

    // Frames of width x height from now on, as set_resolution leaves a live camera.
    void resize(int width, int height) const {
        ctx().width.store(width);
        ctx().height.store(height);
        UpdateImageIdx(&ctx());
    }

  private:
    int index_;
    bool ok_ = false;
};
