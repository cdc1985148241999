// The replies of the resolution and region requests, read into bounded values.
#include "core/protocol/resolution_replies.h"

namespace {

unsigned le16(const uint8_t* p) {
    return p[0] | unsigned(p[1]) << 8;
}

}  // namespace

bool format_fits(const FrameLimits& limits, const FrameFormat& f) {
    if (f.width < 1 || f.height < 1 || f.width > limits.sensor_width ||
        f.height > limits.sensor_height)
        return false;
    if (f.bytes_per_pixel < 1 || f.bytes_per_pixel > MAX_BYTES_PER_PIXEL) return false;
    return uint64_t(f.width) * uint64_t(f.height) * uint64_t(f.bytes_per_pixel) <=
           limits.frame_bytes;
}

bool parse_resolution_count(const uint8_t* reply, long length, int& count) {
    if (!reply || length < 2) return false;
    const int n = int(le16(reply));
    if (n > MAX_RESOLUTIONS) return false;
    count = n;
    return true;
}

bool parse_resolution_max(const uint8_t* reply, long length, const FrameLimits& limits, int& width,
                          int& height) {
    if (!reply || length < 4) return false;
    const int w = int(le16(reply)), h = int(le16(reply + 2));
    if (w < 1 || h < 1 || w > limits.sensor_width || h > limits.sensor_height) return false;
    width = w;
    height = h;
    return true;
}

bool parse_frame_format(const uint8_t* reply, long length, const FrameLimits& limits,
                        FrameFormat& format) {
    if (!reply || length < 6) return false;
    const FrameFormat f{int(le16(reply)), int(le16(reply + 2)), int(le16(reply + 4))};
    if (!format_fits(limits, f)) return false;
    format = f;
    return true;
}

bool parse_region_reply(const uint8_t* reply, long length, int width, int height, bool mono12,
                        const FrameLimits& limits, FrameFormat& format) {
    if (!reply || length < 1 || reply[0] == 0) return false;
    const FrameFormat f{width, height, mono12 ? 2 : int(reply[0])};
    if (!format_fits(limits, f)) return false;
    format = f;
    return true;
}
