// vexacapsrc in pipelines of this process, against the cameras vexasim-run gives it
// (tests/gst/CMakeLists.txt names them per test): caps of each kind of camera, time stamps and
// offsets, lost frames, settings, stopping and unplugging. The element and this program share
// the one libVexaCap of the process, so the tests read back what the element set.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pipeline from a gst-launch description, stopped and freed on every path.
class Pipeline {
  public:
    explicit Pipeline(const std::string& description) {
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(description.c_str(), &error);
        if (error) {
            ADD_FAILURE() << description << ": " << error->message;
            g_error_free(error);
        }
    }
    ~Pipeline() {
        if (!pipeline_) return;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    GstElement* get() const { return pipeline_; }
    GstElement* element(const char* name) const {
        GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline_), name);
        if (e) gst_object_unref(e);  // the pipeline holds it
        return e;
    }
    GstAppSink* sink() const { return GST_APP_SINK(element("sink")); }
    GstStateChangeReturn play() { return gst_element_set_state(pipeline_, GST_STATE_PLAYING); }

    // The next ERROR or EOS within `seconds`, or null. The caller unrefs it.
    GstMessage* end(double seconds) const {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* m =
            gst_bus_timed_pop_filtered(bus, GstClockTime(seconds * GST_SECOND),
                                       GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
        gst_object_unref(bus);
        return m;
    }
    // Every message of `type` posted so far. The caller unrefs them.
    std::vector<GstMessage*> messages(GstMessageType type) const {
        GstBus* bus = gst_element_get_bus(pipeline_);
        std::vector<GstMessage*> found;
        while (GstMessage* m = gst_bus_pop_filtered(bus, type)) found.push_back(m);
        gst_object_unref(bus);
        return found;
    }

  private:
    GstElement* pipeline_ = nullptr;
};

std::string error_text(GstMessage* m) {
    if (!m || GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return "";
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(m, &error, &debug);
    std::string text = error->message;
    g_error_free(error);
    g_free(debug);
    return text;
}

struct Pulled {
    GstSample* sample = nullptr;
    ~Pulled() {
        if (sample) gst_sample_unref(sample);
    }
    GstBuffer* buffer() const { return gst_sample_get_buffer(sample); }
    const GstStructure* caps() const {
        return gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    }
    int integer(const char* field) const {
        int value = -1;
        gst_structure_get_int(caps(), field, &value);
        return value;
    }
    std::string format() const {
        const char* f = gst_structure_get_string(caps(), "format");
        return f ? f : "";
    }
};

// Plays the pipeline (its appsink named "sink") and pulls one sample.
bool pull_one(Pipeline& p, Pulled& pulled, double seconds = 10) {
    if (p.play() == GST_STATE_CHANGE_FAILURE) return false;
    pulled.sample = gst_app_sink_try_pull_sample(p.sink(), GstClockTime(seconds * GST_SECOND));
    return pulled.sample != nullptr;
}

const char SINK[] = " ! appsink name=sink sync=false max-buffers=8 drop=false";

// ---- Caps ----

// Each colour camera streams Bayer frames in its own order at its full size; another order is
// refused. Cameras 0 to 3: VXU2-040C, VXU2-130C, VXU2-120C, VXU3-500C.
TEST(Caps, BayerFramesCarryTheOrderOfTheModel) {
    const struct {
        int camera;
        const char* order;
        const char* other;
        int width, height;
    } cases[] = {
        {0, "bggr", "rggb", 752, 480},
        {1, "rggb", "gbrg", 1280, 1024},
        {2, "grbg", "bggr", 1280, 960},
        {3, "gbrg", "grbg", 2592, 1944},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        const std::string source = "vexacapsrc camera=" + std::to_string(c.camera);
        {
            Pipeline p(source + " ! video/x-bayer" + SINK);
            Pulled frame;
            ASSERT_TRUE(pull_one(p, frame)) << error_text(p.end(0));
            EXPECT_EQ(frame.format(), c.order);
            EXPECT_EQ(frame.integer("width"), c.width);
            EXPECT_EQ(frame.integer("height"), c.height);
            EXPECT_EQ(gst_buffer_get_size(frame.buffer()), size_t(c.width) * c.height);
        }
        Pipeline wrong(source + " ! video/x-bayer,format=" + c.other + SINK);
        wrong.play();
        GstMessage* m = wrong.end(10);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
        gst_message_unref(m);
    }
}

// The pictures of the library's pipeline in every format, with GStreamer's row layout, on the
// colour camera 1 (VXU2-130C) and the monochrome camera 4 (VXU2-130M), whose own picture is
// GRAY8 and which has no Bayer frames.
TEST(Caps, ProcessedFormatsOfColourAndMonochromeCameras) {
    const struct {
        int camera;
        const char* caps;
        const char* format;
        int bytes_per_pixel;
    } cases[] = {
        {1, "video/x-raw", "RGB", 3},
        {1, "video/x-raw,format=BGR", "BGR", 3},
        {1, "video/x-raw,format=BGRx", "BGRx", 4},
        {1, "video/x-raw,format=RGBx", "RGBx", 4},
        {1, "video/x-raw,format=GRAY8", "GRAY8", 1},
        {4, "video/x-raw", "GRAY8", 1},
        {4, "video/x-raw,format=BGR", "BGR", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.camera) + " " + c.caps);
        Pipeline p("vexacapsrc camera=" + std::to_string(c.camera) + " ! " + c.caps + SINK);
        Pulled frame;
        ASSERT_TRUE(pull_one(p, frame)) << error_text(p.end(0));
        EXPECT_EQ(frame.format(), c.format);
        EXPECT_EQ(frame.integer("width"), 1280);
        EXPECT_EQ(frame.integer("height"), 1024);
        EXPECT_EQ(gst_buffer_get_size(frame.buffer()), size_t(1280) * 1024 * c.bytes_per_pixel);
    }
    Pipeline bayer("vexacapsrc camera=4 ! video/x-bayer" + std::string(SINK));
    bayer.play();
    GstMessage* m = bayer.end(10);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
    gst_message_unref(m);
}

// A 12-bit camera (camera 0, VXG3-1240M12) streams GRAY16_LE: its 12-bit samples at its current
// size by default, and at another of its resolutions when downstream asks.
TEST(Caps, TwelveBitCameraStreamsGray16AtTheNegotiatedResolution) {
    {
        Pipeline p("vexacapsrc ! video/x-raw" + std::string(SINK));
        Pulled frame;
        ASSERT_TRUE(pull_one(p, frame)) << error_text(p.end(0));
        EXPECT_EQ(frame.format(), "GRAY16_LE");
        EXPECT_EQ(frame.integer("width"), 4112);
        EXPECT_EQ(frame.integer("height"), 3008);
        EXPECT_EQ(gst_buffer_get_size(frame.buffer()), size_t(4112) * 3008 * 2);
    }
    Pipeline p("vexacapsrc ! video/x-raw,format=GRAY16_LE,width=1028,height=752" +
               std::string(SINK));
    Pulled frame;
    ASSERT_TRUE(pull_one(p, frame)) << error_text(p.end(0));
    EXPECT_EQ(frame.integer("width"), 1028);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(frame.buffer(), &map, GST_MAP_READ));
    ASSERT_EQ(map.size, size_t(1028) * 752 * 2);
    uint16_t top = 0;
    for (size_t n = 0; n + 1 < map.size; n += 2)
        top = std::max<uint16_t>(top, uint16_t(map.data[n] | map.data[n + 1] << 8));
    gst_buffer_unmap(frame.buffer(), &map);
    EXPECT_GT(top, 0);
    EXPECT_LE(top, 4095);
}

// A region whose rows are no multiple of 4 bytes (642 pixels, camera 0, VXU3-130M): an appsink,
// which reads no GstVideoMeta, gets GStreamer's padded rows; videoconvert, which does, gets the
// library's packed rows described by the meta. Both show the same picture.
TEST(Caps, RowsOfARegionFollowWhatDownstreamReads) {
    const std::string source = "vexacapsrc settings=\"roi=0,0,642,480\" ! video/x-raw,format=GRAY8";
    {  // one pipeline of the camera at a time
        Pipeline padded(source + SINK);
        Pulled frame;
        ASSERT_TRUE(pull_one(padded, frame)) << error_text(padded.end(0));
        EXPECT_EQ(frame.integer("width"), 642);
        EXPECT_EQ(gst_buffer_get_size(frame.buffer()), size_t(644) * 480);
        EXPECT_EQ(gst_buffer_get_video_meta(frame.buffer()), nullptr);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(frame.sample)));
        GstVideoFrame view;
        ASSERT_TRUE(gst_video_frame_map(&view, &info, frame.buffer(), GST_MAP_READ));
        int lit_rows = 0;  // the moving test picture is not black
        for (int y = 0; y < 480; ++y) {
            const guint8* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&view, 0)) +
                                y * GST_VIDEO_FRAME_PLANE_STRIDE(&view, 0);
            lit_rows += std::any_of(row, row + 642, [](guint8 v) { return v != 0; });
        }
        gst_video_frame_unmap(&view);
        EXPECT_GT(lit_rows, 400);
    }
    Pipeline described(source + " ! videoconvert ! video/x-raw,format=GRAY8" + SINK);
    Pulled converted;
    ASSERT_TRUE(pull_one(described, converted)) << error_text(described.end(0));
    EXPECT_EQ(converted.integer("width"), 642);
}

// ---- Time stamps and offsets ----

struct Stream {
    std::vector<GstClockTime> pts;
    std::vector<uint64_t> offsets, ends;
    std::vector<bool> discont;
    GstClockTime duration = 0;
    int fps_n = -1, fps_d = -1;
    double worst_age_s = 0;  // of a buffer when pulled, against its PTS
};

// Pulls `count` buffers, noting each one's age: the running time when pulled less its PTS.
Stream pull(Pipeline& p, int count) {
    Stream run;
    if (p.play() == GST_STATE_CHANGE_FAILURE) return run;
    for (int n = 0; n < count; ++n) {
        GstSample* sample = gst_app_sink_try_pull_sample(p.sink(), 10 * GST_SECOND);
        if (!sample) break;
        GstBuffer* b = gst_sample_get_buffer(sample);
        GstClock* clock = gst_element_get_clock(p.get());
        if (clock) {
            const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(p.get());
            run.worst_age_s =
                std::max(run.worst_age_s, (double(now) - double(GST_BUFFER_PTS(b))) / 1e9);
            gst_object_unref(clock);
        }
        run.pts.push_back(GST_BUFFER_PTS(b));
        run.offsets.push_back(GST_BUFFER_OFFSET(b));
        run.ends.push_back(GST_BUFFER_OFFSET_END(b));
        run.discont.push_back(GST_BUFFER_FLAG_IS_SET(b, GST_BUFFER_FLAG_DISCONT));
        run.duration = GST_BUFFER_DURATION(b);
        gst_structure_get_fraction(gst_caps_get_structure(gst_sample_get_caps(sample), 0),
                                   "framerate", &run.fps_n, &run.fps_d);
        gst_sample_unref(sample);
    }
    return run;
}

void expect_rising(const Stream& run) {
    for (size_t n = 0; n < run.pts.size(); ++n) {
        ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(run.pts[n])) << n;
        EXPECT_EQ(run.ends[n], run.offsets[n] + 1) << n;
        if (n == 0) continue;
        EXPECT_GT(run.pts[n], run.pts[n - 1]) << n;
        EXPECT_GE(run.offsets[n], run.ends[n - 1]) << n;
    }
}

double mean_spacing_ms(const Stream& run) {
    return double(run.pts.back() - run.pts.front()) / double(run.pts.size() - 1) / 1e6;
}

// 300 buffers of a 30 fps camera (camera 0, VXU3-130C): offsets and PTS rise, PTS lie about
// 33 ms apart on average, and each PTS is a moment of the pipeline's running time just past.
TEST(Timing, ThreeHundredBuffersOfAThirtyFpsCamera) {
    Pipeline p("vexacapsrc" + std::string(SINK));
    const Stream run = pull(p, 300);
    ASSERT_EQ(run.pts.size(), 300u) << error_text(p.end(0));
    expect_rising(run);
    // The camera sends a frame each 33.3 ms; a host late for one makes it skip to the next.
    const double mean = mean_spacing_ms(run);
    EXPECT_GT(mean, 30.0);
    EXPECT_LT(mean, 50.0);
    EXPECT_GE(run.worst_age_s, 0.0);
    EXPECT_LT(run.worst_age_s, 5.0);
    // The camera's rate is not known to the host: no duration, framerate 0/1.
    EXPECT_FALSE(GST_CLOCK_TIME_IS_VALID(run.duration));
    EXPECT_EQ(run.fps_n, 0);
}

// With the camera's frame-rate limit on, the caps carry that rate and buffers a duration.
TEST(Timing, AFrameRateLimitGivesCapsRateAndDurations) {
    Pipeline p("vexacapsrc settings=\"frame-rate=on,15\"" + std::string(SINK));
    const Stream run = pull(p, 45);
    ASSERT_EQ(run.pts.size(), 45u) << error_text(p.end(0));
    expect_rising(run);
    EXPECT_EQ(run.fps_n, 15);
    EXPECT_EQ(run.fps_d, 1);
    EXPECT_EQ(run.duration, GST_SECOND / 15);
    const double mean = mean_spacing_ms(run);
    EXPECT_GT(mean, 60.0);
    EXPECT_LT(mean, 90.0);
}

// Frames the camera cut short or sent over-long (camera 0: VXU3-130C with glitches, as fast as
// read) leave gaps in the offsets; each gap marks its buffer DISCONT and posts QoS, whose
// dropped count covers every gap.
TEST(Timing, LostFramesLeaveGapsAndPostQos) {
    Pipeline p("vexacapsrc" + std::string(SINK));
    const Stream run = pull(p, 150);
    ASSERT_EQ(run.pts.size(), 150u) << error_text(p.end(0));
    expect_rising(run);
    uint64_t gaps = 0;
    for (size_t n = 1; n < run.offsets.size(); ++n) {
        const uint64_t gap = run.offsets[n] - run.ends[n - 1];
        gaps += gap;
        if (gap) {
            EXPECT_TRUE(run.discont[n]) << n;
        }
    }
    EXPECT_GT(gaps, 0u);
    uint64_t dropped = 0, processed = 0;
    const std::vector<GstMessage*> qos = p.messages(GST_MESSAGE_QOS);
    for (GstMessage* m : qos) {
        GstFormat format;
        guint64 now_processed = 0, now_dropped = 0;
        gst_message_parse_qos_stats(m, &format, &now_processed, &now_dropped);
        EXPECT_EQ(format, GST_FORMAT_BUFFERS);
        EXPECT_GT(now_dropped, dropped);  // a running count
        dropped = now_dropped, processed = now_processed;
        gst_message_unref(m);
    }
    EXPECT_FALSE(qos.empty());
    EXPECT_GE(dropped, gaps);
    EXPECT_LE(processed, 150u + 8u);  // at most what appsink holds beyond those pulled
}

// ---- Settings ----

// Settings and properties reach the camera through the tool's table (read back here through
// the library the element shares), at start and while playing; a new size while playing comes
// with new caps.
TEST(Settings, PropertiesAndSettingsReachTheCamera) {
    Pipeline p("vexacapsrc name=src gain=50 settings=\"exposure=300 mirror-x=on wb=1.2,1,0.9\"" +
               std::string(SINK));
    Pulled frame;
    ASSERT_TRUE(pull_one(p, frame)) << error_text(p.end(0));
    int gain = 0, exposure = 0;
    bool mirror = false;
    double r = 0, g = 0, b = 0;
    EXPECT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 50);
    EXPECT_EQ(CameraGetExposure(0, &exposure), 0);
    EXPECT_EQ(exposure, 300);
    EXPECT_EQ(CameraGetMirrorX(0, &mirror), 0);
    EXPECT_TRUE(mirror);
    EXPECT_EQ(CameraGetWBGain(0, &r, &g, &b), 0);
    EXPECT_DOUBLE_EQ(r, 1.2);
    EXPECT_DOUBLE_EQ(b, 0.9);

    g_object_set(p.element("src"), "gain", 70, "settings", "mirror-x=off", nullptr);
    EXPECT_EQ(CameraGetGain(0, &gain), 0);
    EXPECT_EQ(gain, 70);
    EXPECT_EQ(CameraGetMirrorX(0, &mirror), 0);
    EXPECT_FALSE(mirror);
    // A refusal while playing is a warning: the stream goes on.
    g_object_set(p.element("src"), "settings", "gamma=9", nullptr);
    const std::vector<GstMessage*> warnings = p.messages(GST_MESSAGE_WARNING);
    EXPECT_EQ(warnings.size(), 1u);
    for (GstMessage* m : warnings) gst_message_unref(m);
    // A setting that changes the size while playing renegotiates the caps.
    g_object_set(p.element("src"), "settings", "resolution=1", nullptr);
    bool resized = false;
    for (int n = 0; n < 20 && !resized; ++n) {
        Pulled next;
        next.sample = gst_app_sink_try_pull_sample(p.sink(), 10 * GST_SECOND);
        ASSERT_NE(next.sample, nullptr) << error_text(p.end(0));
        resized = next.integer("width") == 640 && next.integer("height") == 512 &&
                  gst_buffer_get_size(next.buffer()) == size_t(640) * 512 * 3;
    }
    EXPECT_TRUE(resized);
}

// A settings string the table refuses stops the element before a frame with an error that says
// what was refused, why, and what would be accepted.
TEST(Settings, ARefusedSettingPostsAnErrorThatSaysWhatIsAccepted) {
    const struct {
        const char* settings;
        const char* says[2];
    } cases[] = {
        {"exposure=300 colour=warm",
         {"no setting 'colour' to change", "the settings are: exposure"}},
        {"gain=400", {"gain 400 is out of range", "gain takes 1 to 255"}},
        {"mirror-x=maybe", {"mirror-x maybe is not a switch", "on or off"}},
        {"wb=1.2,1", {"wb needs 3 value(s)", "RED GREEN BLUE"}},
        {"resolution=9", {"not sent to camera 0", "it offers 4 resolutions"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        Pipeline p(std::string("vexacapsrc settings=\"") + c.settings + "\"" + SINK);
        EXPECT_EQ(p.play(), GST_STATE_CHANGE_FAILURE);
        GstMessage* m = p.end(10);
        const std::string text = error_text(m);
        if (m) gst_message_unref(m);
        for (const char* part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

// ---- Stopping ----

// PLAYING to NULL while the element waits in a query (triggered capture with no trigger: no
// frame comes; an exposure of 10 s, so that each query waits that long) returns without waiting
// for the query's end; PLAYING to PAUSED and back goes on with
// rising offsets.
TEST(Stop, StateChangesDoNotWaitForFrames) {
    {
        Pipeline p("vexacapsrc settings=\"snap-mode=2 exposure=740000\"" + std::string(SINK));
        ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // in the query
        const auto start = Clock::now();
        EXPECT_EQ(gst_element_set_state(p.get(), GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
        EXPECT_LT(seconds_since(start), 3.0);  // teardown takes about 0.1 s
    }
    Pipeline p("vexacapsrc" + std::string(SINK));
    Stream before = pull(p, 10);
    ASSERT_EQ(before.pts.size(), 10u) << error_text(p.end(0));
    ASSERT_NE(gst_element_set_state(p.get(), GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
    gst_element_get_state(p.get(), nullptr, nullptr, 5 * GST_SECOND);
    // Drain what appsink holds, then play on.
    while (GstSample* s = gst_app_sink_try_pull_sample(p.sink(), 0)) gst_sample_unref(s);
    const Stream after = pull(p, 10);
    ASSERT_EQ(after.pts.size(), 10u) << error_text(p.end(0));
    expect_rising(after);
    EXPECT_GT(after.offsets.front(), before.offsets.back());
}

// An unplugged camera (camera 0, unplugged by vexasim-run 3 s after it started) ends the stream
// with an error, not EOS, soon after, and the pipeline stops promptly.
TEST(Unplug, EndsTheStreamWithAnError) {
    Pipeline p("vexacapsrc ! fakesink");
    ASSERT_NE(p.play(), GST_STATE_CHANGE_FAILURE);
    const auto start = Clock::now();
    GstMessage* m = p.end(20);
    ASSERT_NE(m, nullptr) << "no error within 20 s of playing";
    EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_ERROR);
    const std::string text = error_text(m);
    gst_message_unref(m);
    EXPECT_NE(text.find("is gone"), std::string::npos) << text;
    EXPECT_LT(seconds_since(start), 3.0 + 5.0);
    const auto stopping = Clock::now();
    gst_element_set_state(p.get(), GST_STATE_NULL);
    EXPECT_LT(seconds_since(stopping), 3.0);
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
