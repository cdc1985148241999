// Fuzz target: the parameter-group decoding on arbitrary bytes, with and without unread bytes, and
// the encoding of arbitrary records.
//
// Input: 64 group bytes; then optionally 8 bytes, one bit per group byte, marking bytes as unread;
// then optionally raw bytes that fill a record's numbers for the encoder.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/setup/persistence.h"

namespace {

void check(bool holds) {
    if (!holds) __builtin_trap();
}

// The decoding rules bound every field, whatever the bytes. With unread bytes the target may keep
// its initial value below a black level that was read (it is applied as a relative target of 0).
void check_ranges(const CameraParameter& p, bool whole = true) {
    check(p.timeout_ms >= 500 && p.timeout_ms <= 50000);
    check(p.snap_mode == 1 || p.snap_mode == 2);
    check(p.roi_enabled <= 1);
    check(p.line_height >= 1);
    check(p.snap_count != 0xFFFF);
    check(p.exposure >= 0 && p.exposure <= 0xFEFFFF);
    check((!whole || p.ae_target >= p.black_level) && p.ae_target <= 0xFFFF);
    for (int32_t delay : {p.trigger_delay, p.strobe_delay, p.strobe_duration})
        check(delay >= 0 && delay <= 0xFFFE * 10 && delay % 10 == 0);
    check(p.debouncer_time >= 0 && p.debouncer_time < 0xFFFF);
    for (double v : {p.gamma, p.contrast, p.saturation, p.wb_gain[0], p.wb_gain[1], p.wb_gain[2]})
        check(std::isfinite(v) && v >= 0 && v <= 655.35 + 1e-9);
    check(std::isfinite(p.frame_rate) && p.frame_rate >= 0 && p.frame_rate <= 6553.4 + 1e-9);
}

bool same(const CameraParameter& a, const CameraParameter& b) {
    uint8_t x[GROUP_SIZE], y[GROUP_SIZE];
    encode_group(a, x);
    encode_group(b, y);
    return std::memcmp(x, y, GROUP_SIZE) == 0 && a.gamma == b.gamma && a.contrast == b.contrast &&
           a.saturation == b.saturation && a.wb_gain[0] == b.wb_gain[0] &&
           a.wb_gain[1] == b.wb_gain[1] && a.wb_gain[2] == b.wb_gain[2] &&
           a.frame_rate == b.frame_rate && a.exposure == b.exposure && a.ae_target == b.ae_target &&
           a.timeout_ms == b.timeout_ms && a.trigger_delay == b.trigger_delay &&
           a.strobe_duration == b.strobe_duration && a.snap_count == b.snap_count;
}

template <class T>
void take(const uint8_t*& data, size_t& size, T& field) {
    if (size < sizeof field) return;
    std::memcpy(&field, data, sizeof field);
    data += sizeof field;
    size -= sizeof field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < GROUP_SIZE) return 0;
    const uint8_t* group = data;
    data += GROUP_SIZE;
    size -= GROUP_SIZE;

    // A decoded record encodes to bytes that decode to the same record.
    CameraParameter p, q;
    initial_parameters(p);
    decode_group(group, p);
    check_ranges(p);
    uint8_t bytes[GROUP_SIZE];
    encode_group(p, bytes);
    initial_parameters(q);
    decode_group(bytes, q);
    check(same(p, q));

    // Unread bytes: the fields they belong to keep the initial values, the rest stay in range.
    if (size >= 8) {
        bool valid[GROUP_SIZE];
        for (int i = 0; i < GROUP_SIZE; ++i) valid[i] = !(data[i / 8] >> (i % 8) & 1);
        data += 8;
        size -= 8;
        CameraParameter masked;
        initial_parameters(masked);
        decode_group(group, valid, masked);
        check_ranges(masked, false);
        if (!valid[0] || !valid[1]) check(masked.gain == 16);
        if (!valid[2] || !valid[3] || !valid[62]) check(masked.exposure == 5);
        if (!valid[38] || !valid[39]) check(masked.timeout_ms == 500);
    }

    // Any record encodes without undefined behaviour (NaN, infinities, huge or negative values).
    CameraParameter r;
    initial_parameters(r);
    take(data, size, r.gamma);
    take(data, size, r.contrast);
    take(data, size, r.saturation);
    take(data, size, r.wb_gain);
    take(data, size, r.frame_rate);
    take(data, size, r.gain);
    take(data, size, r.exposure);
    take(data, size, r.black_level);
    take(data, size, r.ae_target);
    take(data, size, r.frame_delay);
    take(data, size, r.timeout_ms);
    take(data, size, r.trigger_delay);
    take(data, size, r.strobe_delay);
    take(data, size, r.strobe_duration);
    take(data, size, r.debouncer_time);
    encode_group(r, bytes);
    return 0;
}
