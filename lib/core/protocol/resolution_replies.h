// The replies of the resolution and region requests (0xAB, 0xAC, 0xAD), read into bounded
// values: plain functions of the reply bytes and the limits of one camera, no transfer, no code.
// Each refuses a reply too short to carry its fields, or one describing what the sensor or the
// frame slots cannot hold.
#pragma once

#include <cstdint>

// What a camera's frames may be: the model's sensor, and the bytes one frame slot holds.
struct FrameLimits {
    int sensor_width, sensor_height;
    uint64_t frame_bytes;
};

// A frame format a camera reported.
struct FrameFormat {
    int width, height, bytes_per_pixel;
};

// The widest pixel any camera reports (binned sizes carry 4 or 16 bytes a pixel).
constexpr int MAX_BYTES_PER_PIXEL = 16;
// The resolution number is 8 bits wide wherever it is kept.
constexpr int MAX_RESOLUTIONS = 255;

// A size lies on the sensor and a frame of it fits a slot.
[[nodiscard]] bool format_fits(const FrameLimits& limits, const FrameFormat& f);

// Sub-command 1 of 0xAB: bytes 0-1 the number of resolutions, at most MAX_RESOLUTIONS.
[[nodiscard]] bool parse_resolution_count(const uint8_t* reply, long length, int& count);
// Sub-command 2: bytes 0-1 the full width, 2-3 the full height, both on the sensor.
[[nodiscard]] bool parse_resolution_max(const uint8_t* reply, long length,
                                        const FrameLimits& limits, int& width, int& height);
// Sub-command 3 of 0xAB and the selection 0xAC: width, height, bytes per pixel (bytes 0-5).
[[nodiscard]] bool parse_frame_format(const uint8_t* reply, long length, const FrameLimits& limits,
                                      FrameFormat& format);
// The read of 0xAD: byte 0 the bytes per pixel of the region's frames, 0 when the camera refused
// the region. 12-bit models carry 2 bytes a pixel whatever the reply says. The frame format of
// the region is returned in `format`.
[[nodiscard]] bool parse_region_reply(const uint8_t* reply, long length, int width, int height,
                                      bool mono12, const FrameLimits& limits, FrameFormat& format);
