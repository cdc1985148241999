// The per-area state of one camera, as CameraContext embeds it: one struct per area, at the
// starting values bring-up leaves. The areas' functions live in their own headers. Setters,
// getters and the pipeline pass of several threads use these fields at once under the shared
// read lock: each is a Shared<T> (core/base/shared.h), unless a named mutex guards it.
#pragma once

#include <cstdint>

#include "core/base/shared.h"

// The context fields of exposure and frame timing (CameraContext::exposure), at their starting
// values. The high-speed and frame-rate-limit switches are the flags bits FLAG_HIGHSPEED and
// FLAG_FRAME_RATE_LIMIT_OFF.
struct ExposureSettings {
    Shared<int32_t> exposure{5};      // exposure units as last requested; stored also when refused
    Shared<int32_t> frame_delay{0};   // extra blanking lines a frame, >= 0
    Shared<double> frame_rate{10.0};  // frames per second of the frame-rate limit; not validated
    Shared<double> exposure_unit{1.0};  // milliseconds per exposure unit, from the timing model
    Shared<int32_t> flicker_step{0};  // exposure units per 1/100 s (1/120 s at 60 Hz); 0: no model
};

// The context fields of gain (CameraContext::gain), at their starting values (the automatic
// exposure sets the gain).
struct GainSettings {
    Shared<int32_t> gain{16};          // 1 to 255; the automatic gain keeps it within 4 to 64
    Shared<uint8_t> advanced_gain{0};  // the extra gain stage; on the 0x600 family it caps the gain
};

// The context fields of automatic exposure (CameraContext::ae), at their starting values. The
// switches are the flags bits FLAG_AEC, FLAG_AGC, FLAG_ANTI_FLICKER_50HZ/60HZ and FLAG_LIBRARY_AE.
struct AutoExposureState {
    Shared<int32_t> ae_target{70};    // target mean level with the black level added
    Shared<int32_t> ae_last_step{0};  // exposure step of the last pass that acted; 0: none
    Shared<int32_t> ae_last_mean{0};  // frame_mean when that step was computed
    // Mean level of the last converted frame, stored by the pipeline from the converter's
    // measurement before it runs the control pass; the pass replaces 0 or less by 1.
    Shared<int32_t> frame_mean{0};
};

// The context fields of resolution and readout (CameraContext::readout), at their starting values.
struct ReadoutSettings {
    Shared<uint8_t> resolution_count{0};  // the count the camera reported last
    Shared<uint8_t> readout_mode{1};      // 0 cropping, 1 skipping, 2 binning, done by the camera
    Shared<uint16_t> line_height{2};      // lines per frame of a line-scan camera
    Shared<uint8_t> line_trigger{0};      // 1: every line is triggered
    Shared<uint8_t> resolution_index{0};  // property "resolution_index"
    Shared<uint8_t> roi_enabled{0};       // property "enable_roi": the size comes from a region
    // The region as the caller gave it, in view coordinates ("roi_offset_x" ... "roi_height").
    Shared<uint16_t> roi_x{0}, roi_y{0}, roi_width{0}, roi_height{0};
};

// The context fields of trigger and strobe (CameraContext::trigger), at their starting values. The
// strobe and global-reset switches are the flags bits FLAG_STROBE_OFF and FLAG_GLOBAL_RESET_OFF.
struct TriggerSettings {
    Shared<uint8_t> snap_mode{1};    // 2: triggered capture; any other value: continuous
    Shared<uint16_t> snap_count{1};  // frames per trigger; never 0
    Shared<uint8_t> trigger_polarity{1};
    Shared<uint8_t> strobe_polarity{1};
    Shared<int32_t> trigger_delay{0};    // caller's unit; the camera gets a tenth
    Shared<int32_t> strobe_delay{0};     // caller's unit; the camera gets a tenth
    Shared<int32_t> strobe_duration{0};  // caller's unit; the camera gets a tenth
    Shared<int32_t> debouncer_time{0};   // passed on unchanged
};

constexpr int SNAP_MODE_TRIGGERED = 2;

// The context fields of white balance (CameraContext::wb); the gains and tables live in IspTables.
// The request bytes are raised by setters and cleared by the pipeline in another thread.
struct WhiteBalanceState {
    Shared<uint8_t> one_push_request{0};  // one-push measurement on the next colour frame
    Shared<uint8_t> awb_request{0};       // automatic measurement on the next colour frame
    Shared<int32_t> awb_reference{0};     // frame_mean at the last automatic trigger
};

constexpr int DEFECT_LIST_MAX = 63;  // entries the camera's EEPROM list holds

// The context fields of corrections (CameraContext::corrections); the fixed-pattern arrays are
// the context's fpn_row, fpn_column_even and fpn_column_odd. Guarded as a whole by the context's
// isp_mutex (the pipeline pass reads them with it held), so plain fields.
struct CorrectionState {
    uint16_t defect_count = 0;                       // 0 or 255: no replacement
    uint16_t defect_list[2 * DEFECT_LIST_MAX] = {};  // x0, y0, x1, y1 ... in sensor coordinates
    bool fpn_zero = true;  // every fixed-pattern entry is 0.0: the stage changes nothing
};
