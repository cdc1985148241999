// The steps of a camera's frame stream: pacing, the fault plan, the throughput cap.
#include "frame_stream.h"

#include <algorithm>

namespace vexasim {

Clock::duration to_duration(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

FramePacer::Slot FramePacer::next_slot(Clock::time_point now, double fps, bool late_frames_lost) {
    // Frames counted at the old rate would put the next due time wrong, so a new rate starts a new
    // run, whose frame 0 is due at once.
    if (!running_ || fps != fps_) {  // exposure or frame length changed the rate: count anew
        running_ = true;
        fps_ = fps;
        start_ = now;
        frames_ = 0;
    }
    Slot slot;
    if (fps > 0) {
        // The fraction is cut off: at 30 fps, 0.25 s after the start, 7.5 gives 7. With frames_ at
        // 3, slots 3 to 6 are lost and frame 7, due at 0.233 s, goes out now.
        const uint64_t due_now =
            uint64_t(std::chrono::duration<double>(now - start_).count() * fps);
        if (late_frames_lost && due_now > frames_) {
            slot.missed = due_now - frames_;
            frames_ = due_now;
        }
        const Clock::time_point due = start_ + to_duration(double(frames_) / fps);
        if (now < due) {
            // frames_ stays unchanged, so the next call asks for this same slot.
            slot.wait = due;
            return slot;
        }
    }
    ++frames_;
    return slot;
}

FaultPlan::FaultPlan(const FaultOptions& faults)
    : cut_(faults.short_frames),
      lengthen_(faults.long_frames),
      drop_(faults.missing_frames),
      rate_(faults.frame_fault_rate),
      state_(faults.seed ? faults.seed : 1) {}  // xorshift32 stays at 0 from 0

FrameFault FaultPlan::next_frame() {
    if (cut_ > 0) {
        --cut_;
        return FrameFault::cut;
    }
    if (lengthen_ > 0) {
        --lengthen_;
        return FrameFault::lengthened;
    }
    if (drop_ > 0) {
        --drop_;
        return FrameFault::missing;
    }
    if (rate_ <= 0) return FrameFault::none;
    static const FrameFault DRAWN[] = {FrameFault::cut, FrameFault::lengthened,
                                       FrameFault::missing};
    // One draw settles both questions: its upper 24 bits give a share from 0 to just under 1, and
    // its remainder by 3 picks the fault.
    const uint32_t r = draw();
    const double share = (r >> 8) / double(1 << 24);
    return share < rate_ ? DRAWN[r % 3] : FrameFault::none;
}

void FaultPlan::report(FaultOptions& faults) const {
    faults.short_frames = cut_;
    faults.long_frames = lengthen_;
    faults.missing_frames = drop_;
}

uint32_t FaultPlan::draw() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
}

std::optional<Clock::time_point> ThroughputCap::hold_back(Clock::time_point now,
                                                          Clock::time_point frame_asked,
                                                          size_t bytes, double bytes_per_second) {
    if (bytes_per_second <= 0) return std::nullopt;
    // At 1,000,000 bytes per second, 500,000 bytes asked for at 2 s on a link free since 1 s are
    // ready at 2.5 s.
    const Clock::time_point ready =
        std::max(link_free_, frame_asked) + to_duration(double(bytes) / bytes_per_second);
    // link_free_ moves only when the transfer may go, so repeated calls for a held transfer do not
    // add its time twice.
    if (now < ready) return ready;
    link_free_ = ready;
    return std::nullopt;
}

}  // namespace vexasim
