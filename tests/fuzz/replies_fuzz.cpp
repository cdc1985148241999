// Fuzz target: the replies of the resolution list (requests 0xAB, 0xAC) and of the region read
// (0xAD) on arbitrary bytes. Whatever a camera answers, a value that comes out lies on the sensor
// and fits the frame slots, and no parser reads past the reply.
//
// Input: byte 0 chooses the reply, byte 1 the catalogue model whose limits apply, bytes 2-5 the
// region size (for 0xAD) and byte 6 whether the slots are those of a camera opened for I/O only
// (sized by the sensor); the rest is the reply.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/catalogue.h"
#include "core/protocol/resolution_replies.h"

namespace {

constexpr size_t HEADER = 7;
constexpr uint64_t SLOT_SLACK = 1024;  // the frame ring's slots hold a frame and this much more

void check_format(const FrameLimits& limits, const FrameFormat& f) {
    if (f.width < 1 || f.height < 1 || f.width > limits.sensor_width ||
        f.height > limits.sensor_height)
        __builtin_trap();
    if (f.bytes_per_pixel < 1 || f.bytes_per_pixel > MAX_BYTES_PER_PIXEL) __builtin_trap();
    if (uint64_t(f.width) * uint64_t(f.height) * uint64_t(f.bytes_per_pixel) > limits.frame_bytes)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < HEADER) return 0;
    const int model = data[1] % MODEL_COUNT;
    const int sensor_w = SENSOR_ARRAY[model][0], sensor_h = SENSOR_ARRAY[model][1];
    const uint64_t pixel = COLOR_MODE[model] == COLOR_MONO12 ? 2 : 1;
    const uint64_t frame = uint64_t(sensor_w) * uint64_t(sensor_h) * pixel;
    const FrameLimits limits{sensor_w, sensor_h, data[6] & 1 ? frame : frame + SLOT_SLACK};
    const int region_w = data[2] | data[3] << 8, region_h = data[4] | data[5] << 8;
    // The reply in a buffer of exactly its length, so that a read past it is seen.
    const std::vector<uint8_t> reply(data + HEADER, data + size);
    const uint8_t* bytes = reply.empty() ? nullptr : reply.data();
    const long length = long(reply.size());

    switch (data[0] % 4) {
        case 0: {
            int count = -1;
            if (parse_resolution_count(bytes, length, count) &&
                (count < 0 || count > MAX_RESOLUTIONS))
                __builtin_trap();
            break;
        }
        case 1: {
            int w = 0, h = 0;
            if (parse_resolution_max(bytes, length, limits, w, h) &&
                (w < 1 || h < 1 || w > sensor_w || h > sensor_h))
                __builtin_trap();
            break;
        }
        case 2: {
            FrameFormat f{};
            if (parse_frame_format(bytes, length, limits, f)) check_format(limits, f);
            break;
        }
        default: {
            FrameFormat f{};
            const bool mono12 = COLOR_MODE[model] == COLOR_MONO12;
            if (parse_region_reply(bytes, length, region_w, region_h, mono12, limits, f)) {
                check_format(limits, f);
                if (f.width != region_w || f.height != region_h) __builtin_trap();
                if (mono12 && f.bytes_per_pixel != 2) __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
