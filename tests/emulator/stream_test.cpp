// The camera's frame stream: transfer semantics, pixel formats, motion, pacing, triggered capture
// and the stream faults.
#include <atomic>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

using namespace std::chrono_literals;
using Kind = BulkReply::Kind;

// The time is handed to each bulk call as an argument, so the tests move it by adding to t0 and
// never sleep.
const Clock::time_point t0 = Clock::now();

// A frame rate of 0 turns pacing off: a frame is ready whenever it is asked for, and a test can
// read many of them at the same t0.
CameraOptions fast(const char* name) {
    CameraOptions o = model(name);
    o.fps = 0;
    return o;
}

// Reads the frame number carried in the picture's first row. The transfer must therefore begin at
// a frame's start; the later pieces of a split frame have no number to read.
uint32_t stamp(const Transfer& t, int bpp = 1) {
    return Scene::stamp(t.data.data(), bpp);
}

// No transfer holds bytes of two frames. The frame has 640 x 480 = 307200 bytes, so reads of
// 100000 give three full pieces and a rest of 7200, although more was asked for. A read of exactly
// the frame size is not followed by an empty transfer: the next one is already frame 1.
TEST(CameraStream, TransfersEndAtTheFrameEndWhateverTheirLength) {
    const size_t F = 640 * 480;  // VXU2-030C
    struct Case {
        const char* what;
        size_t length;
        std::vector<size_t> pieces;  // bytes of each transfer of frame 0
    } cases[] = {
        {"longer than the frame: one short transfer", F + 1024, {F}},
        {"exactly the frame", F, {F}},
        {"smaller than the frame: full pieces, then the short rest",
         100000,
         {100000, 100000, 100000, 7200}},
    };
    // Frame 0 read in one piece from a separate camera of the same model, as the picture the
    // pieces must add up to.
    Camera reference(fast("VXU2-030C"));
    const Transfer whole = bulk(reference, F + 1024, t0);
    ASSERT_EQ(whole.data.size(), F);
    for (const Case& c : cases) {
        Camera cam(fast("VXU2-030C"));
        std::vector<uint8_t> frame;
        for (size_t piece : c.pieces) {
            Transfer t = bulk(cam, c.length, t0);
            ASSERT_EQ(t.reply.kind, Kind::data) << c.what;
            EXPECT_EQ(t.data.size(), piece) << c.what;
            frame.insert(frame.end(), t.data.begin(), t.data.end());
        }
        EXPECT_EQ(frame, whole.data) << c.what << ": the pieces make up the same frame";
        EXPECT_EQ(cam.frames_sent(), 1u) << c.what;
        EXPECT_EQ(stamp(bulk(cam, c.length, t0)), 1u)
            << c.what << ": the next transfer starts frame 1";
    }
}

// A sample of the yellow bar (red + green) and of the blue bar, by Bayer site.
struct FormatCase {
    const char* model;
    int bytes_per_pixel;
    const char*
        sites;  // bright sites of yellow for (even x, even y), (odd, even), (even, odd), (odd, odd)
};

// Value of one pixel; two-byte samples are put together low byte first. Nothing checks the
// position, so x and y must lie inside the frame.
int sample(const std::vector<uint8_t>& frame, int width, int bpp, int x, int y) {
    const uint8_t* p = frame.data() + (size_t(y) * width + x) * bpp;
    return bpp == 1 ? p[0] : p[0] | p[1] << 8;
}

TEST(CameraStream, FramesCarryTheModelsPixelFormat) {
    const FormatCase cases[] = {
        {"VXU2-030C", 1, "RGGB"},  // R G / G B: yellow bright at R and G, blue bright at B
        {"VXU3-030C", 1, "BGGR"},  {"VXU2-120C", 1, "GRBG"},     {"VXA3-090C", 1, "GBRG"},
        {"VXU2-030M", 1, nullptr}, {"VXG3-1240M12", 2, nullptr},
    };
    for (const FormatCase& c : cases) {
        Camera cam(fast(c.model));
        // Some of these models send nothing until they are started, so all are started alike.
        start(cam);
        ASSERT_TRUE(in(cam, 0xAC, 3, uint16_t(cam.resolutions().size() - 1)));  // small frames
        const Resolution r = cam.frame_format();
        ASSERT_EQ(r.bytes_per_pixel, c.bytes_per_pixel) << c.model;
        Transfer t = bulk(cam, frame_bytes(cam) + 1024, t0);
        ASSERT_EQ(t.data.size(), frame_bytes(cam)) << c.model;
        // 3/16 and 13/16 of the width are the middles of the second and the seventh of eight equal
        // bars, well away from the edges: 120 and 520 at a width of 640. Clearing the lowest bit
        // makes the positions even, so that adding dx and dy lands on the site the table names.
        const int yellow_x = (r.width * 3 / 16) & ~1, blue_x = (r.width * 13 / 16) & ~1;
        const int y = (r.height / 2) & ~1;
        const int full = c.bytes_per_pixel == 1 ? 255 : 4095;
        if (c.sites) {
            for (int site = 0; site < 4; ++site) {
                const char colour = c.sites[site];
                // Bit 0 of the site number is the column and bit 1 the row: site 2 is (even x, odd
                // y), as the table orders them.
                const int dx = site & 1, dy = site >> 1;
                // Yellow is red plus green, so it lights every site but B, and blue lights B
                // alone. Each bar is thus bright exactly where the other is dark, and a wrong
                // Bayer order fails at some site.
                const bool yellow_bright = colour != 'B', blue_bright = colour == 'B';
                EXPECT_EQ(sample(t.data, r.width, 1, yellow_x + dx, y + dy) > full / 4,
                          yellow_bright)
                    << c.model << " site " << colour;
                EXPECT_EQ(sample(t.data, r.width, 1, blue_x + dx, y + dy) > full / 4, blue_bright)
                    << c.model << " site " << colour;
            }
        } else {
            // Monochrome frames have no sites to tell apart, so the brightness of the two bars is
            // compared instead.
            EXPECT_GT(sample(t.data, r.width, c.bytes_per_pixel, yellow_x, y),
                      2 * sample(t.data, r.width, c.bytes_per_pixel, blue_x, y))
                << c.model << ": yellow is brighter than blue";
        }
        if (c.bytes_per_pixel == 2) {
            int over = 0;
            // Samples are low byte first, so the odd offsets hold the high bytes.
            for (size_t i = 1; i < t.data.size(); i += 2) over += t.data[i] > 0x0F;
            EXPECT_EQ(over, 0) << "12-bit samples leave the upper 4 bits 0";
        }
    }
}

// Between two frames the bars (row 200) move 4 pixels right and the ramp (row 400) 2 pixels left.
// So the second frame at x must equal the first at x - 4 or at x + 2. Columns 8 to 629 keep both
// inside the row and make 622 comparisons, all of which must match.
TEST(CameraStream, BarsMoveRightAndTheRampMovesLeft) {
    Camera cam(fast("VXU2-030C"));
    const Transfer first = bulk(cam, 640 * 480, t0), second = bulk(cam, 640 * 480, t0);
    ASSERT_EQ(stamp(second), 1u);
    auto at = [](const Transfer& t, int x, int y) { return t.data[size_t(y) * 640 + x]; };
    int bar_moved = 0, ramp_moved = 0, bar_changed = 0;
    for (int x = 8; x < 630; ++x) {
        bar_moved += at(second, x, 200) == at(first, x - 4, 200);
        // Inside a bar neighbouring pixels are equal, so a row of a single colour would also pass
        // the shift check; counting real changes rules that out.
        bar_changed += at(second, x, 200) != at(first, x, 200);
        ramp_moved += at(second, x, 400) == at(first, x + 2, 400);
    }
    EXPECT_EQ(bar_moved, 622);
    EXPECT_EQ(ramp_moved, 622);
    EXPECT_GT(bar_changed, 0) << "the picture is not still";
}

// Both cameras are at frame 0, so their pictures can be compared pixel by pixel. The region starts
// at x = 64, y = 32 (index is y, value is x), hence pixel (0, 1) of the cut frame is pixel (64,
// 33) of the full one.
TEST(CameraStream, RegionFramesShowThatPartOfTheSensorsPicture) {
    Camera whole(fast("VXU2-030C")), part(fast("VXU2-030C"));
    ASSERT_TRUE(out(part, 0xAD, 32, 64, {128, 0, 64, 0}));
    ASSERT_EQ(frame_bytes(part), 128u * 64);
    const Transfer full = bulk(whole, 640 * 480, t0), cut = bulk(part, 128 * 64 + 1024, t0);
    ASSERT_EQ(cut.data.size(), 128u * 64);
    for (int y = 1; y < 64; ++y)  // row 0 carries the frame number
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(cut.data[size_t(y) * 128 + x], full.data[size_t(y + 32) * 640 + x + 64])
                << x << "," << y;
}

// At 10 fps frame n is due at n x 100 ms. At 450 ms the newest frame due is 4, so 2 and 3 count as
// skipped and the frames sent are 0, 1 and 4.
TEST(CameraStream, FramesComeAtTheFrameRateAndLateOnesAreSkipped) {
    CameraOptions o = model("VXU2-030C");
    o.fps = 10;
    Camera cam(o);
    const size_t L = 640 * 480 + 1024;
    EXPECT_EQ(stamp(bulk(cam, L, t0)), 0u);
    Transfer early = bulk(cam, L, t0 + 10ms);
    ASSERT_EQ(early.reply.kind, Kind::wait);
    EXPECT_EQ(early.reply.retry_at, t0 + 100ms);
    EXPECT_EQ(stamp(bulk(cam, L, t0 + 100ms)), 1u);
    // The host comes back after 4.5 frame periods: frames 2 and 3 are gone, frame 4 is sent.
    EXPECT_EQ(stamp(bulk(cam, L, t0 + 450ms)), 4u);
    EXPECT_EQ(cam.frames_skipped(), 2u);
    EXPECT_EQ(cam.frames_sent(), 3u);
    // The schedule keeps its grid: the next frame is due at 500 ms, not one period after the late
    // read at 450 ms.
    EXPECT_EQ(bulk(cam, L, t0 + 460ms).reply.retry_at, t0 + 500ms);
}

TEST(CameraStream, IspFrameRateLimitSlowsTheStream) {
    Camera cam(model("VXU3-030C"));  // 30 fps of its own
    start(cam);
    // ISP register 9 holds the limit in tenths of a frame per second, so 50 is 5 fps or 200 ms a
    // frame. Register 8 switches the limit on and off, and switching it off brings back the
    // camera's own 30 fps.
    ASSERT_TRUE(out(cam, 0xB6, 9, 50));
    ASSERT_TRUE(out(cam, 0xB6, 8, 1));
    EXPECT_DOUBLE_EQ(cam.fps(), 5.0);
    ASSERT_EQ(bulk(cam, 1 << 20, t0).reply.kind, Kind::data);
    EXPECT_EQ(bulk(cam, 1 << 20, t0).reply.retry_at, t0 + 200ms);
    ASSERT_TRUE(out(cam, 0xB6, 8, 0));
    EXPECT_DOUBLE_EQ(cam.fps(), 30.0);
}

// A second-line camera that is not started answers with wait, not stall: its endpoint exists but
// has nothing to send. Starting it calls the wake-up once, which lets a bus with a waiting
// transfer ask again.
TEST(CameraStream, SecondLineStreamsOnlyBetweenStartAndStop) {
    std::atomic<int> wakes{0};
    Camera cam(fast("VXU3-030C"));
    cam.set_wake([&] { ++wakes; });
    EXPECT_EQ(cam.streaming_endpoint(), 0x81);
    EXPECT_FALSE(cam.streaming());
    EXPECT_EQ(bulk(cam, 1 << 20, t0).reply.kind, Kind::wait);
    start(cam);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(bulk(cam, 1 << 20, t0).reply.kind, Kind::data);
    ASSERT_TRUE(in(cam, 0xA3));
    EXPECT_EQ(bulk(cam, 1 << 20, t0).reply.kind, Kind::wait);

    Camera first_line(fast("VXU2-030C"));
    EXPECT_EQ(first_line.streaming_endpoint(), 0x82);
    EXPECT_EQ(bulk(first_line, 1 << 20, t0).reply.kind, Kind::data) << "streams from power-up";
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(first_line.bulk_in(0x81, buffer.data(), buffer.size(), t0).kind, Kind::stall)
        << "a first-line camera has no endpoint 0x81";
}

// How one camera family is put into trigger mode and told to send 2 frames a trigger. The
// functions return nothing because ASSERT_TRUE needs that; when it fails it leaves only the
// function, and the test body goes on.
struct TriggerCase {
    const char* model;
    std::function<void(Camera&)> enter_trigger_mode;
    std::function<void(Camera&)> set_snap_count_2;
};

TEST(CameraStream, TriggeredCaptureSendsSnapCountFramesPerTrigger) {
    const TriggerCase cases[] = {
        {"VXU3-030C", [](Camera& c) { ASSERT_TRUE(in(c, 0xB4, 0, 1)); },
         [](Camera& c) { ASSERT_TRUE(out(c, 0xB6, 5, 2)); }},
        {"VXU2-310C",  // sensor 0x300: snapshot bit of register 0x1E
         [](Camera& c) { ASSERT_TRUE(out(c, 0xA6, 0x1E, c.sensor_register(0x1E) | 0x100)); },
         [](Camera& c) { ASSERT_TRUE(out(c, 0xB6, 5, 2)); }},
        {"VXU3-210C",  // sensor 0x400: trigger mode register
         [](Camera& c) { ASSERT_TRUE(out(c, 0xA6, 0x3222, 3)); },
         [](Camera& c) { ASSERT_TRUE(out(c, 0xB6, 5, 2)); }},
        {"VXL3-220C",  // line-scan family: the snap count comes by request 0xB5
         [](Camera& c) { ASSERT_TRUE(in(c, 0xB4, 0, 1)); },
         [](Camera& c) { ASSERT_TRUE(in(c, 0xB5, 4, 2)); }},
    };
    for (const TriggerCase& c : cases) {
        std::atomic<int> wakes{0};
        Camera cam(fast(c.model));
        cam.set_wake([&] { ++wakes; });
        start(cam);
        ASSERT_TRUE(in(cam, 0xAC, 3, uint16_t(cam.resolutions().size() - 1)));  // small frames
        const size_t L = frame_bytes(cam) + 1024;
        // Reading a whole frame in one transfer leaves no half-sent frame behind when the mode
        // changes below.
        ASSERT_EQ(bulk(cam, L, t0).reply.kind, Kind::data) << c.model << ": continuous at first";
        c.enter_trigger_mode(cam);
        c.set_snap_count_2(cam);
        EXPECT_TRUE(cam.triggered()) << c.model;
        EXPECT_EQ(cam.snap_count(), 2) << c.model;
        EXPECT_EQ(bulk(cam, L, t0).reply.kind, Kind::wait)
            << c.model << ": nothing before a trigger";
        // Starting the camera has already woken the bus, so only the difference from here on shows
        // what the trigger did.
        const int before = wakes;
        // Bit 3 is the trigger line. The reply is 0 because the line has fallen again by the time
        // the levels are returned.
        EXPECT_EQ(in(cam, 0xA4, 8, 8), std::vector<uint8_t>{0}) << c.model;
        EXPECT_EQ(wakes, before + 1) << c.model << ": a trigger wakes the bus";
        EXPECT_EQ(bulk(cam, L, t0).reply.kind, Kind::data) << c.model;
        EXPECT_EQ(bulk(cam, L, t0).reply.kind, Kind::data) << c.model;
        EXPECT_EQ(bulk(cam, L, t0).reply.kind, Kind::wait) << c.model << ": two frames a trigger";
    }
}

// The frame numbers run on through the faults: 0 is cut to half, 1 is over-long, 2 is over-long
// and read in two transfers, 3 and 4 are dropped, so the next one read is 5. Dropped frames are
// counted as skipped, cut and over-long ones are not.
TEST(CameraStream, FrameFaultsCutLengthenAndDropFrames) {
    const size_t F = 640 * 480, L = F + 1024;
    Camera cam(fast("VXU2-030C"));
    cam.cut_frames(1);
    EXPECT_EQ(bulk(cam, L, t0).data.size(), F / 2);
    cam.lengthen_frames(1);
    Transfer long_frame = bulk(cam, L, t0);
    EXPECT_EQ(long_frame.data.size(), F + long_frame_extra);
    EXPECT_EQ(long_frame.data.back(), 0);
    cam.lengthen_frames(1);
    EXPECT_EQ(bulk(cam, F, t0).data.size(), F) << "a frame-sized transfer leaves the surplus";
    // The surplus still belongs to frame 2, so this read ends after it although a whole frame more
    // would fit.
    EXPECT_EQ(bulk(cam, L, t0).data.size(), long_frame_extra) << "for the next one";
    cam.drop_frames(2);
    EXPECT_EQ(stamp(bulk(cam, L, t0)), 5u) << "frames 3 and 4 never come";
    EXPECT_EQ(cam.frames_skipped(), 2u);
    // Each fault lasts for the number of frames given and then ends by itself.
    EXPECT_EQ(bulk(cam, L, t0).data.size(), F);
}

TEST(CameraStream, RandomFrameFaultsRepeatForTheSameSeed) {
    auto sizes = [](uint32_t seed) {
        CameraOptions o = fast("VXU2-030C");
        o.faults.frame_fault_rate = 0.5;
        o.faults.seed = seed;
        Camera cam(o);
        std::vector<size_t> seen;
        for (int i = 0; i < 40; ++i) seen.push_back(bulk(cam, 640 * 480 + 1024, t0).data.size());
        // Dropped frames leave no trace among the sizes, so their count is added as a last
        // element. The counts below stop at a.end() - 1 to leave it out.
        seen.push_back(size_t(cam.frames_skipped()));
        return seen;
    };
    const std::vector<size_t> a = sizes(7);
    EXPECT_EQ(a, sizes(7));
    EXPECT_NE(a, sizes(8));
    EXPECT_GT(std::count(a.begin(), a.end() - 1, size_t(640 * 480)), 5);
    EXPECT_GT(std::count(a.begin(), a.end() - 1, size_t(640 * 480 / 2)), 2);
}

// A seed names the same faulty frames in every version of the camera, so that a run a user
// noted down (glitch=RATE,seed=N) can be repeated: the frames sent, by number, with c for cut,
// l for over-long; the numbers missing are the dropped frames.
TEST(CameraStream, ASeedPicksTheSameFaultyFramesInEveryVersion) {
    const size_t F = 640 * 480;
    // A frame missing from a list was dropped: with seed 7 these are 8, 9, 18 and 24, so 24 frames
    // sent reach number 27. Changing how the camera draws its random numbers for a frame would
    // change these lists.
    const struct {
        uint32_t seed;
        double rate;
        const char* frames;
    } cases[] = {
        {7, 0.5, "0c 1l 2 3 4 5c 6l 7l 10 11c 12c 13 14l 15 16 17 19c 20l 21 22 23 25 26l 27 "},
        // seed 0 runs as seed 1
        {0, 0.3, "0c 1l 2 4 5l 6l 7c 8 9 10 11 12 15 16l 17 18c 19 20 21 22 23 24c 25 26 "},
        {0xDEADBEEF, 0.25, "0 1 2 3 4 5 6 8 9 10 11 12 14 15 16 17l 18 19 21 22 23 24 26l 28c "},
    };
    for (const auto& c : cases) {
        CameraOptions o = fast("VXU2-030C");
        o.faults.frame_fault_rate = c.rate;
        o.faults.seed = c.seed;
        // Faults given at construction and faults set before the first frame must pick the same
        // frames, so both cameras are held to one list.
        Camera at_start(o), told_later(fast("VXU2-030C"));
        told_later.set_faults(o.faults);
        for (Camera* cam : {&at_start, &told_later}) {
            std::string frames;
            for (int i = 0; i < 24; ++i) {
                const Transfer t = bulk(*cam, F + 1024, t0);
                ASSERT_EQ(t.reply.kind, Kind::data) << c.seed;
                frames += std::to_string(stamp(t));
                // Each entry ends in a space, the last one too, which is why the expected strings
                // do as well.
                frames += t.data.size() == F / 2 ? "c" : t.data.size() > F ? "l" : "";
                frames += ' ';
            }
            EXPECT_EQ(frames, c.frames) << "seed " << c.seed;
        }
    }
}

// The cap is 3072000 bytes a second, and the time counts the bytes really sent: 307200 take 100
// ms, although the transfer asks for 1024 more. The first request only starts that time and gets a
// wait; the data comes when it is asked for again at retry_at.
TEST(CameraStream, ThroughputCapDelaysEachTransferByItsSize) {
    Camera cam(fast("VXU2-030C"));
    cam.set_throughput_cap(640 * 480 * 10.0);  // a frame takes 100 ms
    const size_t L = 640 * 480 + 1024;
    Transfer first = bulk(cam, L, t0);
    ASSERT_EQ(first.reply.kind, Kind::wait);
    EXPECT_EQ(first.reply.retry_at, t0 + 100ms);
    EXPECT_EQ(bulk(cam, L, t0 + 100ms).data.size(), 640u * 480);
    EXPECT_EQ(bulk(cam, L, t0 + 100ms).reply.retry_at, t0 + 200ms);
    EXPECT_EQ(bulk(cam, L, t0 + 2s).reply.kind, Kind::data) << "frame 1 waited since 100 ms";
    // After an idle link the next frame takes its time from when it was first asked for.
    EXPECT_EQ(bulk(cam, L, t0 + 2s).reply.retry_at, t0 + 2100ms);
}

// The stall is a switch, not a count: it holds until it is turned off, and the stream then goes on
// without a restart.
TEST(CameraStream, StalledStreamFailsTransfersUntilItRecovers) {
    Camera cam(fast("VXU2-030C"));
    cam.set_stream_stalled(true);
    EXPECT_EQ(bulk(cam, 4096, t0).reply.kind, Kind::stall);
    cam.set_stream_stalled(false);
    EXPECT_EQ(bulk(cam, 4096, t0).reply.kind, Kind::data);
}

TEST(CameraStream, ResolutionChangeTakesEffectAtTheNextFrame) {
    Camera cam(fast("VXU2-120C"));
    ASSERT_EQ(bulk(cam, 4096, t0).data.size(), 4096u);  // frame 0 begun at full size
    // Only 4096 bytes of frame 0 have been read here. Were its rest still sent, the next transfer
    // would mix the old size with the new one; instead it is a whole frame of 640 x 480.
    ASSERT_TRUE(in(cam, 0xAC, 3, 1));
    EXPECT_EQ(bulk(cam, 1 << 20, t0).data.size(), 640u * 480) << "the partial frame is dropped";
}

}  // namespace
}  // namespace vexasim::test
