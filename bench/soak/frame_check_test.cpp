// The soak's frame check against frames the camera model streams: every whole frame passes at
// any brightness and size the soak selects; stitched, shifted and partly stale frames fail.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "camera.h"
#include "frame_check.h"

namespace {

using vexasim::Camera;

constexpr uint8_t RQ_REGION = 0xAD, RQ_START = 0xA2;

struct Setup {
    const char* text;
    std::vector<soak::Region> regions;  // centred, and one off-centre (read from both ends)
    uint16_t exposure_register;         // the family's exposure: brightness follows it
    int exposure_max;
};
const Setup SETUPS[] = {
    {"VXU2-130C,fps=0",
     {{160, 128, 960, 768}, {128, 192, 1024, 640}, {32, 64, 320, 256}},
     0x09,
     4000},
    {"VXL3-1260M12,fps=0",
     {{0, 512, 4096, 2048}, {1024, 512, 2048, 2048}, {512, 384, 3072, 2304}, {160, 128, 960, 768}},
     0xC9,
     30000},
};

class FrameCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            vexasim::CameraOptions options;
            std::string error;
            options.position = i;
            ASSERT_TRUE(vexasim::parse_camera_text(SETUPS[i].text, options, error)) << error;
            cameras_.push_back(std::make_unique<Camera>(options));
            check_.add_camera(*cameras_.back(), SETUPS[i].regions);
        }
        vexasim::ControlSetup start{0xC0, RQ_START, 0, 0, 10};
        uint8_t reply[16];
        cameras_[1]->control(start, reply);  // the second line streams after its start request
    }

    // The camera's next frame, received as the host would, in transfers of up to 8 MiB.
    std::vector<uint8_t> next_frame(Camera& camera) {
        const vexasim::Resolution r = camera.frame_format();
        const size_t bytes = size_t(r.width) * r.height * r.bytes_per_pixel;
        std::vector<uint8_t> frame(bytes + 1024);
        size_t got = 0;
        vexasim::Clock::time_point now = vexasim::Clock::now();
        while (got < bytes) {
            const vexasim::BulkReply reply =
                camera.bulk_in(camera.streaming_endpoint(), frame.data() + got,
                               std::min<size_t>(8 << 20, frame.size() - got), now);
            if (reply.kind == vexasim::BulkReply::Kind::data)
                got += reply.bytes;
            else
                now = reply.retry_at;
        }
        frame.resize(bytes);
        return frame;
    }

    // The region as the camera receives it, counted from the far end of each axis when `flip`.
    void select_region(Camera& camera, soak::Region r, bool flip) {
        const vexasim::Resolution full = camera.resolutions().front();
        const int x = flip ? full.width - r.x - r.width : r.x;
        const int y = flip ? full.height - r.y - r.height : r.y;
        uint8_t data[4] = {uint8_t(r.width), uint8_t(r.width >> 8), uint8_t(r.height),
                           uint8_t(r.height >> 8)};
        vexasim::ControlSetup s{0x40, RQ_REGION, uint16_t(x), uint16_t(y), 4};
        ASSERT_EQ(camera.control(s, data), 4);
    }

    std::vector<std::unique_ptr<Camera>> cameras_;
    soak::FrameCheck check_;
};

TEST_F(FrameCheckTest, WholeFramesPassAtAnyBrightnessAndSize) {
    std::mt19937 rng(7);
    for (int i = 0; i < 2; ++i) {
        Camera& camera = *cameras_[size_t(i)];
        for (size_t region = 0; region <= SETUPS[i].regions.size(); ++region) {
            if (region > 0) select_region(camera, SETUPS[i].regions[region - 1], region % 2);
            for (int round = 0; round < 3; ++round) {
                // From nearly black to far beyond full scale.
                camera.set_sensor_register(SETUPS[i].exposure_register,
                                           uint16_t(1 + rng() % SETUPS[i].exposure_max));
                const std::vector<uint8_t> frame = next_frame(camera);
                EXPECT_TRUE(check_.is_camera_frame(frame.data(), frame.size()))
                    << SETUPS[i].text << " region " << region << " brightness "
                    << camera.brightness();
            }
        }
    }
}

TEST_F(FrameCheckTest, FramesNotSentWholeFail) {
    for (int i = 0; i < 2; ++i) {
        Camera& camera = *cameras_[size_t(i)];
        const std::vector<uint8_t> a = next_frame(camera), b = next_frame(camera);
        const size_t n = a.size();
        std::vector<uint8_t> stitched(a.begin(), a.begin() + long(n / 3));  // ends of two frames
        stitched.insert(stitched.end(), b.begin() + long(n / 3), b.end());
        std::vector<uint8_t> shifted(a.begin() + long(n / 3), a.end());  // boundaries lost
        shifted.insert(shifted.end(), b.begin(), b.begin() + long(n / 3));
        std::vector<uint8_t> stale_tail = a;  // the last rows of another frame
        std::memcpy(stale_tail.data() + n - 4096, b.data() + n - 4096, 4096);
        std::vector<uint8_t> unsent = b;  // a frame number the camera has not reached
        unsent[0] = uint8_t(unsent[0] + 50);
        for (const auto* frame : {&stitched, &shifted, &stale_tail, &unsent})
            EXPECT_FALSE(check_.is_camera_frame(frame->data(), frame->size())) << SETUPS[i].text;
        EXPECT_FALSE(check_.is_camera_frame(a.data(), n - 2)) << "a size no camera sends";
    }
}

TEST_F(FrameCheckTest, SmallerFramesGluedToTheSizeOfALargerOneFail) {
    // Three whole 8 MiB region frames taken as one full 24 MiB frame of the same camera.
    Camera& camera = *cameras_[1];
    select_region(camera, SETUPS[1].regions[1], false);
    std::vector<uint8_t> glued;
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> frame = next_frame(camera);
        ASSERT_TRUE(check_.is_camera_frame(frame.data(), frame.size()));
        glued.insert(glued.end(), frame.begin(), frame.end());
    }
    EXPECT_FALSE(check_.is_camera_frame(glued.data(), glued.size()));
}

}  // namespace
