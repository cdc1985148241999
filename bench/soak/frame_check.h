// Decides whether a raw frame the library delivered is a frame an emulated camera sent, whole:
// the soak's check of every raw query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera.h"
#include "scene.h"

namespace soak {

// A region the soak asks a camera for, as the application gives it. The library counts a
// mirrored axis from the far edge of the sensor, so the camera reads it from either end.
struct Region {
    int x, y, width, height;
};

class FrameCheck {
  public:
    // Every frame `camera` may send during the soak: its resolution list and the `regions` that
    // lie on its sensor, each read from either end of either axis. The camera must outlive the
    // check.
    void add_camera(const vexasim::Camera& camera, const std::vector<Region>& regions);

    // True when `frame` (`bytes` long) is frame number N of one of the cameras, at one of its
    // sizes of that length, where N is the stamp in its first pixels and N has been sent.
    //
    // The brightness of a frame follows the exposure and gain in force when the camera began it,
    // which the setters and the automatic exposure change at any moment. So the check finds
    // the range of brightness for which the frame's first and last rows are rendered as they
    // arrived, and requires every pixel to lie between the renderings at both ends of that
    // range. A pixel's value never falls as the brightness rises, so a whole frame always
    // passes; a stitched, shifted or partly stale one does not (its bars are in other places).
    // `number`, when not null, receives N.
    bool is_camera_frame(const uint8_t* frame, size_t bytes, uint32_t* number = nullptr);

  private:
    struct Format {
        const vexasim::Camera* camera;
        vexasim::SceneFormat scene;
    };
    bool matches(const uint8_t* frame, const vexasim::SceneFormat& format, uint32_t number);
    // Bit 0: some rendered sample is below the frame's; bit 1: some is above.
    int compare(const vexasim::SceneFormat& format, double brightness, uint32_t number,
                const uint8_t* frame, size_t offset, size_t length);
    // The probe rows: the first and the last.
    int compare_probe(const vexasim::SceneFormat& format, double brightness, uint32_t number,
                      const uint8_t* frame);

    std::vector<Format> formats_;
    vexasim::Scene scene_, low_, high_;
    std::vector<uint8_t> rendered_, rendered_high_;
};

}  // namespace soak
