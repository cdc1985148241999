// The soak's check of raw frames against the emulated cameras' scene.
#include "frame_check.h"

#include <algorithm>
#include <cmath>

#include "core/base/catalogue.h"

namespace soak {
namespace {

// The brightness range searched, as logarithms: far beyond what exposure and gain reach, so
// that every sample of a frame lies inside the range's renderings.
const double LOG_MIN = std::log(1e-6), LOG_MAX = std::log(1e6);
// The logarithmic range is about 27.6 wide, so 40 halvings leave about 2.5e-11, a negligible
// relative step in brightness.
constexpr int BISECTIONS = 40;
constexpr double SATURATED = 1e12;  // every sample of a non-zero scene value at full scale
// An even number of bytes, so a two-byte sample never straddles two chunks.
constexpr size_t CHUNK = 1 << 20;   // rendered at a time in the full comparison

// Two-byte samples are read low byte first: 0x34 0x12 gives 0x1234.
uint32_t sample(const uint8_t* p, int bytes_per_pixel) {
    return bytes_per_pixel == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
}

}  // namespace

// Calls add up. The first listed resolution is taken as the full sensor, against which the regions
// are checked and mirrored.
void FrameCheck::add_camera(const vexasim::Camera& camera, const std::vector<Region>& regions) {
    const int color_mode = COLOR_MODE[find_model_by_pid(camera.real_product_id())];
    const vexasim::Resolution full = camera.resolutions().front();
    for (const vexasim::Resolution& r : camera.resolutions()) {
        vexasim::SceneFormat f;
        f.width = f.scene_width = r.width;
        f.height = f.scene_height = r.height;
        f.bytes_per_pixel = r.bytes_per_pixel;
        f.color_mode = color_mode;
        formats_.push_back({&camera, f});
    }
    for (const Region& r : regions) {
        if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > full.width ||
            r.y + r.height > full.height)
            continue;  // the camera refuses it
        // On a 1280-wide sensor, x = 32 with width 320 gives origins 32 and 928; a centred region
        // gives the same origin twice.
        for (const int x : {r.x, full.width - r.x - r.width})
            for (const int y : {r.y, full.height - r.y - r.height}) {
                vexasim::SceneFormat f;
                f.width = r.width;
                f.height = r.height;
                f.bytes_per_pixel = full.bytes_per_pixel;
                f.color_mode = color_mode;
                f.scene_width = full.width;
                f.scene_height = full.height;
                f.origin_x = x;
                f.origin_y = y;
                // Skips origins that coincide, so that a frame is not compared twice with the same
                // candidate.
                if (std::none_of(formats_.begin(), formats_.end(), [&](const Format& g) {
                        return g.camera == &camera && g.scene == f;
                    }))
                    formats_.push_back({&camera, f});
            }
    }
}

// Tries the candidates in turn and stops at the first match; on failure `number_out` is left
// untouched. The scratch scenes and buffers are members, so one object must not serve two threads
// at once.
bool FrameCheck::is_camera_frame(const uint8_t* frame, size_t bytes, uint32_t* number_out) {
    for (const Format& f : formats_) {
        const size_t size = size_t(f.scene.width) * f.scene.height * f.scene.bytes_per_pixel;
        if (size != bytes) continue;
        const uint32_t number = vexasim::Scene::stamp(frame, f.scene.bytes_per_pixel);
        // Read after the query: a frame delivered whole has been counted as sent.
        if (number >= f.camera->frames_sent() + f.camera->frames_skipped()) continue;
        if (!matches(frame, f.scene, number)) continue;
        if (number_out) *number_out = number;
        return true;
    }
    return false;
}

// `offset` and `length` are in bytes and must be whole samples. Both bits can be set: rendered 10,
// 12 against received 11, 11 gives 3.
int FrameCheck::compare(const vexasim::SceneFormat& format, double brightness, uint32_t number,
                        const uint8_t* frame, size_t offset, size_t length) {
    scene_.configure(format, brightness);
    rendered_.resize(length);
    scene_.render(number, offset, rendered_.data(), length);
    const int bpp = format.bytes_per_pixel;
    int result = 0;
    for (size_t i = 0; i < length; i += size_t(bpp)) {
        const uint32_t r = sample(&rendered_[i], bpp), v = sample(frame + offset + i, bpp);
        result |= (r < v ? 1 : 0) | (r > v ? 2 : 0);
    }
    return result;
}

// Two rows keep the search cheap: `matches` may call this 84 times for one candidate.
int FrameCheck::compare_probe(const vexasim::SceneFormat& format, double brightness,
                              uint32_t number, const uint8_t* frame) {
    const size_t row = size_t(format.width) * format.bytes_per_pixel;
    const size_t last = row * size_t(format.height - 1);
    return compare(format, brightness, number, frame, 0, row) |
           compare(format, brightness, number, frame, last, row);
}

bool FrameCheck::matches(const uint8_t* frame, const vexasim::SceneFormat& format,
                         uint32_t number) {
    // False at low brightness and true from some point up; `rendered_not_above` runs the other
    // way. Each changes once, which is what lets bisection work.
    auto rendered_not_below = [&](double b) {
        return (compare_probe(format, b, number, frame) & 1) == 0;
    };
    auto rendered_not_above = [&](double b) {
        return (compare_probe(format, b, number, frame) & 2) == 0;
    };
    // The lower end: just below the least brightness whose probe rendering reaches the frame.
    if (!rendered_not_below(std::exp(LOG_MAX))) return false;
    // Stays 0 when even the dimmest rendering reaches the probe rows, as with black ones.
    double low = 0;
    if (!rendered_not_below(std::exp(LOG_MIN))) {
        double below = LOG_MIN, reached = LOG_MAX;
        for (int i = 0; i < BISECTIONS; ++i) {
            const double mid = (below + reached) / 2;
            (rendered_not_below(std::exp(mid)) ? reached : below) = mid;
        }
        // Takes the end that still fails, so rounding widens the range slightly instead of cutting
        // off the true brightness.
        low = std::exp(below);
    }
    // The upper end: just above the greatest brightness whose rendering stays under the frame.
    if (!rendered_not_above(std::exp(LOG_MIN))) return false;
    // Kept when even the brightest rendering in the search never exceeds the probe rows, as when
    // they are saturated.
    double high = SATURATED;
    if (!rendered_not_above(std::exp(LOG_MAX))) {
        double under = LOG_MIN, over = LOG_MAX;
        for (int i = 0; i < BISECTIONS; ++i) {
            const double mid = (under + over) / 2;
            (rendered_not_above(std::exp(mid)) ? under : over) = mid;
        }
        high = std::exp(over);
    }
    // No single brightness explains both rows: if one needs at least 2 and the other at most 1,
    // low is near 2 and high near 1.
    if (low > high) return false;

    // Every sample between the renderings at both ends.
    low_.configure(format, low);
    high_.configure(format, high);
    const int bpp = format.bytes_per_pixel;
    const size_t bytes = size_t(format.width) * format.height * bpp;
    // `compare` left this buffer one row long; it is reused here, as the probing is over.
    rendered_.resize(CHUNK);
    rendered_high_.resize(CHUNK);
    for (size_t offset = 0; offset < bytes; offset += CHUNK) {
        // A 1280x1024 one-byte frame takes two passes, of 1048576 and 262144 bytes.
        const size_t length = std::min(CHUNK, bytes - offset);
        low_.render(number, offset, rendered_.data(), length);
        high_.render(number, offset, rendered_high_.data(), length);
        const uint8_t* f = frame + offset;
        for (size_t i = 0; i < length; i += size_t(bpp)) {
            const uint32_t v = sample(f + i, bpp);
            // The bounds are inclusive: where both renderings round to the same value, the sample
            // must equal it.
            if (v < sample(&rendered_[i], bpp) || v > sample(&rendered_high_[i], bpp)) return false;
        }
    }
    return true;
}

}  // namespace soak
