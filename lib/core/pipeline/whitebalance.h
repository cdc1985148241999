// White balance: manual gains, the one-push measurement, the automatic trigger and measurement.
#pragma once

#include <cstdint>

#include "core/base/context.h"

// Gains 0 ... 3 each (code 2, tested before the slot), stored and folded into the curves.
[[nodiscard]] bool set_wb_gain(int index, double r, double g, double b);
// Each non-null pointer receives its gain.
[[nodiscard]] bool get_wb_gain(int index, double* r, double* g, double* b);
[[nodiscard]] bool one_push_wb(int index);
// On raises an automatic measurement for the next colour frame and sets FLAG_AWB; off clears
// the flag only.
[[nodiscard]] bool set_awb(int index, bool on);
[[nodiscard]] int get_awb(int index);

// Called by the pipeline (read lock and pipeline mutex held) on the raw Bayer frame of
// width x height samples.
void AutoWhiteBalance(CameraContext* ctx);
void ManualWhiteBalance(CameraContext* ctx, const unsigned char* raw, int width, int height)
    REQUIRES(ctx->isp_mutex);
void PointWhiteBalance(CameraContext* ctx, const unsigned char* raw, int width, int height)
    REQUIRES(ctx->isp_mutex);
