// The formats table of vexacapsrc and the caps built from it.
#include "output_formats.h"

#include <cstring>

#include "VexaCap.h"

namespace {

// Keeps one row per output format and answers from it what a camera may offer, which row
// negotiated caps mean, and what the pad template lists. The kind of camera, taken from its colour
// mode, selects rows through one bit each: bayer 1, mono8 2, mono12 4, so MONO is 6 and ALL is 7.
// Row order is preference order, and rows are handed out as pointers into the constant table, so
// callers never free them.
constexpr unsigned BAYER = 1u << unsigned(CameraKind::bayer);
constexpr unsigned MONO8 = 1u << unsigned(CameraKind::mono8);
constexpr unsigned MONO12 = 1u << unsigned(CameraKind::mono12);
constexpr unsigned MONO = MONO8 | MONO12;
constexpr unsigned ALL = BAYER | MONO;

constexpr int COLOR = VEXACAP_FORMAT_COLOR;
constexpr int BLUE_FIRST = VEXACAP_FORMAT_BLUE_FIRST;
constexpr int FOUR = VEXACAP_FORMAT_FOUR_BYTES;

// In order of preference: a camera's own kind of picture first. The raw formats (Bayer, and
// GRAY16_LE of 12-bit cameras: 12-bit samples in 16-bit words) are the frames as the camera sends
// them; the others come from the library's image pipeline (corrections, mirror and rotation,
// tone, white balance, automatic exposure). The fourth byte of BGRx and RGBx is not written.
// clang-format off
const OutputFormat FORMATS[] = {
    {"video/x-raw", "GRAY16_LE", GST_VIDEO_FORMAT_GRAY16_LE, VEXACAP_FORMAT_RAW, 2, MONO12},
    {"video/x-raw", "GRAY8", GST_VIDEO_FORMAT_GRAY8, VEXACAP_FORMAT_GREY, 1, MONO},
    {"video/x-raw", "RGB", GST_VIDEO_FORMAT_RGB, COLOR, 3, ALL},
    {"video/x-raw", "BGR", GST_VIDEO_FORMAT_BGR, COLOR | BLUE_FIRST, 3, ALL},
    {"video/x-raw", "BGRx", GST_VIDEO_FORMAT_BGRx, COLOR | BLUE_FIRST | FOUR, 4, ALL},
    {"video/x-raw", "RGBx", GST_VIDEO_FORMAT_RGBx, COLOR | FOUR, 4, ALL},
    {"video/x-raw", "GRAY8", GST_VIDEO_FORMAT_GRAY8, VEXACAP_FORMAT_GREY, 1, BAYER},
    {"video/x-bayer", nullptr, GST_VIDEO_FORMAT_UNKNOWN, VEXACAP_FORMAT_RAW, 1, BAYER},
};
// clang-format on

const char* const BAYER_ORDERS[] = {"bggr", "rggb", "grbg", "gbrg"};

}  // namespace

// Any colour mode other than the two mono ones counts as Bayer, unknown values included.
CameraKind camera_kind(int color_mode) {
    if (color_mode == VEXACAP_COLOR_MONO12) return CameraKind::mono12;
    if (color_mode == VEXACAP_COLOR_MONO8) return CameraKind::mono8;
    return CameraKind::bayer;
}

// Keeps table order, so a mono12 camera gets GRAY16_LE before GRAY8, while a Bayer camera gets RGB
// first and its raw mosaic last.
std::vector<const OutputFormat*> formats_of(CameraKind kind) {
    std::vector<const OutputFormat*> rows;
    for (const OutputFormat& f : FORMATS)
        if (f.kinds & (1u << unsigned(kind))) rows.push_back(&f);
    return rows;
}

const OutputFormat* format_of(const GstStructure* s, CameraKind kind, const char* bayer_order) {
    const char* format = gst_structure_get_string(s, "format");
    // The field is also null here when it holds a list, so caps that are not yet fixed match no
    // row.
    if (!format) return nullptr;
    for (const OutputFormat* f : formats_of(kind)) {
        if (!gst_structure_has_name(s, f->media)) continue;
        // A Bayer row has no name of its own, so the camera's order stands in and must not be null
        // for a Bayer camera.
        if (std::strcmp(format, f->name ? f->name : bayer_order) == 0) return f;
    }
    return nullptr;
}

GstCaps* template_caps() {
    GstCaps* caps = gst_caps_new_empty();
    GValue raw = G_VALUE_INIT, bayer = G_VALUE_INIT, one = G_VALUE_INIT;
    g_value_init(&raw, GST_TYPE_LIST);
    g_value_init(&bayer, GST_TYPE_LIST);
    g_value_init(&one, G_TYPE_STRING);
    for (const OutputFormat& f : FORMATS) {
        if (!f.name) continue;
        bool listed = false;  // GRAY8 has two rows
        for (const OutputFormat& g : FORMATS) {
            // Only earlier rows count, so the first GRAY8 row is kept and the second skipped:
            // seven named rows give six names.
            if (&g == &f) break;
            listed = listed || (g.name && std::strcmp(g.name, f.name) == 0);
        }
        if (listed) continue;
        g_value_set_string(&one, f.name);
        // The list stores a copy, which lets `one` be reused for the next string.
        gst_value_list_append_value(&raw, &one);
    }
    for (const char* order : BAYER_ORDERS) {
        g_value_set_string(&one, order);
        gst_value_list_append_value(&bayer, &one);
    }
    for (const char* media : {"video/x-raw", "video/x-bayer"}) {
        // The range starts at 0/1 because that is the rate offered when the camera's is not known.
        GstStructure* s = gst_structure_new(media, "width", GST_TYPE_INT_RANGE, 1, G_MAXINT,
                                            "height", GST_TYPE_INT_RANGE, 1, G_MAXINT, "framerate",
                                            GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, nullptr);
        gst_structure_set_value(s, "format",
                                std::strcmp(media, "video/x-raw") == 0 ? &raw : &bayer);
        // The caps take ownership of the structure, so it is not freed here; the caller owns the
        // returned caps.
        gst_caps_append_structure(caps, s);
    }
    g_value_unset(&raw);
    g_value_unset(&bayer);
    g_value_unset(&one);
    return caps;
}

GstStructure* format_structure(const OutputFormat& format, const char* bayer_order, int width,
                               int height, int fps_n, int fps_d) {
    // The strings are copied into the structure, which the caller owns until it hands it to caps.
    return gst_structure_new(format.media, "format", G_TYPE_STRING,
                             format.name ? format.name : bayer_order, "width", G_TYPE_INT, width,
                             "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps_n,
                             fps_d, nullptr);
}
