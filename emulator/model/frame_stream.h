// The steps of a camera's frame stream, each with its own state: the frame clock (FramePacer),
// the faults planned for the frames (FaultPlan) and the link's throughput (ThroughputCap).
// None of them locks: the camera calls them under its own mutex.
#pragma once

#include <cstdint>
#include <optional>

#include "camera_options.h"
#include "usb_device.h"

namespace vexasim {

// `s` seconds as a clock duration.
Clock::duration to_duration(double s);

// The frame clock: frame k of a run is due at start + k / fps. A run starts with the first frame
// asked for after a restart, and again whenever the rate changes.
class FramePacer {
  public:
    struct Slot {
        uint64_t missed = 0;                    // frames the host was too late for, now gone
        std::optional<Clock::time_point> wait;  // the next frame is not due before then
    };

    // Takes the next frame slot at `now` unless it is not yet due (`wait`). `fps` 0 paces
    // nothing. With `late_frames_lost` the slots that passed unasked are lost (a streaming camera
    // has no memory for them); without, each frame keeps its slot (triggered frames).
    Slot next_slot(Clock::time_point now, double fps, bool late_frames_lost);
    void restart() { running_ = false; }

  private:
    bool running_ = false;
    Clock::time_point start_{};
    uint64_t frames_ = 0;  // frames begun or lost since start_
    double fps_ = 0;       // the rate start_ counts with
};

enum class FrameFault { none, cut, lengthened, missing };

// The faults the next frames get: first the counted ones (cut, then over-long, then missing),
// then, at the given share, a random one of the three, drawn from a generator seeded once. The
// same seed picks the same frames.
class FaultPlan {
  public:
    // The frame faults of `faults`; seed 0 runs as seed 1.
    explicit FaultPlan(const FaultOptions& faults = {});

    FrameFault next_frame();
    void cut(int frames) { cut_ = frames; }
    void lengthen(int frames) { lengthen_ = frames; }
    void drop(int frames) { drop_ = frames; }
    // Writes the counts still to come into `faults`.
    void report(FaultOptions& faults) const;

  private:
    uint32_t draw();  // xorshift32

    int cut_, lengthen_, drop_;
    double rate_;
    uint32_t state_;
};

// The stream at a capped throughput: a transfer of n bytes is ready n / cap after the link came
// free, or after its frame was first asked for when the link was idle since.
class ThroughputCap {
  public:
    // When a transfer of `bytes` may not go at `now`, the time it may; otherwise nothing, and the
    // link is busy until the transfer's time. `bytes_per_second` 0 is no cap.
    std::optional<Clock::time_point> hold_back(Clock::time_point now, Clock::time_point frame_asked,
                                               size_t bytes, double bytes_per_second);

  private:
    Clock::time_point link_free_{};
};

}  // namespace vexasim
