// The moving test picture an emulated camera streams: colour bars with a bright box over a grey
// ramp, in the camera's raw pixel format. Rows are copied from a few precomputed pattern rows, so
// a frame costs about one memcpy of its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexasim {

// The picture's geometry: frames of `width` x `height` pixels show the part of a scene of
// `scene_width` x `scene_height` that starts at (`origin_x`, `origin_y`) (a region of interest);
// a whole-frame resolution has the scene size equal to the frame size and origin 0.
struct SceneFormat {
    int width = 0, height = 0, bytes_per_pixel = 1;
    int color_mode = 1;  // 1..4 Bayer RGGB, BGGR, GRBG, GBRG; 5 mono 8; 6 mono 12 in 16-bit words
    int scene_width = 0, scene_height = 0, origin_x = 0, origin_y = 0;
    bool operator==(const SceneFormat& o) const;
};

class Scene {
  public:
    // Prepares the pattern rows for this format and brightness (a factor of full scale); does
    // nothing when both are unchanged.
    void configure(const SceneFormat& format, double brightness);

    // Writes bytes [offset, offset + length) of frame number `frame` of the configured format;
    // offset + length must not exceed the frame size (width x height x bytes_per_pixel).
    void render(uint64_t frame, size_t offset, uint8_t* out, size_t length) const;

    size_t frame_bytes() const;

    // The frame number the camera writes into the first four pixels of each frame.
    static uint32_t stamp(const uint8_t* frame, int bytes_per_pixel);

  private:
    enum RowKind { bars, bars_with_box, ramp, kinds };
    const uint8_t* pattern_row(int kind, int scene_row) const;
    size_t row_shift(int kind, uint64_t frame) const;
    int box_top(uint64_t frame) const;

    SceneFormat format_{};
    double brightness_ = -1;
    int period_ = 2;         // pattern period in pixels (the scene width made even)
    size_t row_pixels_ = 0;  // pixels of one pattern row: period + frame width
    int bars_height_ = 0, box_left_ = 0, box_width_ = 0, box_height_ = 0;
    std::vector<uint8_t> pattern_;  // kinds x 2 Bayer row phases rows of row_pixels_ pixels
};

}  // namespace vexasim
