// Frames a second of one emulated camera through three ways in, in the same run: the C API
// (CameraQueryImage into the caller's buffer), GStreamer (vexacapsrc ! fakesink, buffers counted
// on the sink pad) and Python (/usr/bin/python3 with vexacap.Camera.grab, a child process). The
// rounds interleave (C, GStreamer, Python, C, ...), so that a busy machine weighs on all three
// alike; each way opens the camera, warms up, counts, and closes it.
//
//   vexasim-run --camera VXU3-130C,fps=0 -- ecosystem_bench [SECONDS [ROUNDS]]
//
// Prints min/median/max frames/s of each way per format (rgb: the library's colour pipeline;
// raw: the camera's frames) and the ratio of the medians to the C API's; the goal is 0.9 or more.
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "VexaCap.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_per_round = 2.0;
int rounds = 5;
constexpr double WARM_UP_S = 0.5;

struct Way {
    const char* format;  // Python's and the table's name
    int library_format;  // the C API's
    const char* caps;    // GStreamer's
};
const Way WAYS[] = {
    {"rgb", VEXACAP_FORMAT_COLOR, "video/x-raw,format=RGB"},
    {"raw", VEXACAP_FORMAT_RAW, "video/x-bayer"},
};

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double c_api_rate(const Way& way) {
    if (CameraInit(0) != 0) return 0;
    int size = 0;
    CameraGetImageBufferSize(0, &size, way.library_format);
    std::vector<unsigned char> frame(static_cast<size_t>(size));
    for (auto start = Clock::now(); since(start) < WARM_UP_S;)
        CameraQueryImage(0, frame.data(), &size, way.library_format);
    long frames = 0;
    const auto start = Clock::now();
    while (since(start) < seconds_per_round)
        frames += CameraQueryImage(0, frame.data(), &size, way.library_format) == 0;
    const double rate = frames / since(start);
    CameraFree(0);
    return rate;
}

GstPadProbeReturn count_buffer(GstPad*, GstPadProbeInfo*, gpointer frames) {
    g_atomic_int_inc(static_cast<gint*>(frames));
    return GST_PAD_PROBE_OK;
}

double gstreamer_rate(const Way& way) {
    const std::string description =
        std::string("vexacapsrc ! ") + way.caps + " ! fakesink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline) return 0;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gint frames = 0;
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_buffer, &frames, nullptr);
    double rate = 0;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        std::this_thread::sleep_for(std::chrono::duration<double>(WARM_UP_S));
        const gint first = g_atomic_int_get(&frames);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_round));
        rate = (g_atomic_int_get(&frames) - first) / since(start);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return rate;
}

double python_rate(const Way& way) {
    if (!*PYTHON_MODULE_DIR) return 0;
    const std::string command = std::string("PYTHONPATH=") + PYTHON_MODULE_DIR +
                                " /usr/bin/python3 " + GRAB_RATE_PY + " " + way.format + " " +
                                std::to_string(seconds_per_round) + " " + std::to_string(WARM_UP_S);
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return 0;
    double rate = 0;
    if (std::fscanf(child, "%lf", &rate) != 1) rate = 0;
    return pclose(child) == 0 ? rate : 0;
}

struct Figures {
    double min, median, max;
};
Figures figures(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    return {rates.front(), rates[rates.size() / 2], rates.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds_per_round = std::atof(argv[1]);
    if (argc > 2) rounds = std::max(1, std::atoi(argv[2]));
    setenv("GST_PLUGIN_PATH", GST_PLUGIN_DIR, 0);
    gst_init(&argc, &argv);
    int count = 0;
    CameraGetCount(&count);
    if (count < 1) {
        std::fprintf(stderr,
                     "ecosystem_bench: no camera; run it under vexasim-run --camera "
                     "VXU3-130C,fps=0 -- ...\n");
        return 1;
    }
    char serial[16] = "", name[36] = "";
    CameraGetName(0, serial, name);
    std::printf("camera 0: %s, %d rounds of %.1f s each way, interleaved\n", name, rounds,
                seconds_per_round);
    bool met = true;
    for (const Way& way : WAYS) {
        std::vector<double> c, gst, py;
        for (int r = 0; r < rounds; ++r) {
            c.push_back(c_api_rate(way));
            gst.push_back(gstreamer_rate(way));
            py.push_back(python_rate(way));
        }
        const Figures base = figures(c);
        std::printf("\n%s frames        min      median   max      (frames/s)  ratio to C API\n",
                    way.format);
        const struct {
            const char* label;
            std::vector<double>* rates;
        } rows[] = {{"C API", &c}, {"GStreamer", &gst}, {"Python", &py}};
        for (const auto& row : rows) {
            const Figures f = figures(*row.rates);
            const double ratio = base.median > 0 ? f.median / base.median : 0;
            std::printf("  %-12s %8.1f %8.1f %8.1f   %.3f\n", row.label, f.min, f.median, f.max,
                        ratio);
            met = met && ratio >= 0.9;
        }
    }
    std::printf("\ngoal (GStreamer and Python at 0.9 x the C API or more): %s\n",
                met ? "met" : "NOT met");
    return 0;
}
