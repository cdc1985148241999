// The formats vexacapsrc offers: one table row each, with the library's format word that
// delivers it and the cameras (by the colour mode of their raw frames) that offer it.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <vector>

// A camera's kind, from the colour mode of its raw frames.
enum class CameraKind { bayer, mono8, mono12 };
CameraKind camera_kind(int color_mode);

struct OutputFormat {
    const char* media;     // "video/x-raw" or "video/x-bayer"
    const char* name;      // the caps' format; null for Bayer, whose order is the camera's
    GstVideoFormat video;  // GST_VIDEO_FORMAT_UNKNOWN for Bayer
    int library_format;    // VEXACAP_FORMAT_ word of the query
    int bytes_per_pixel;   // of the frame as the library writes it
    unsigned kinds;        // bits (1 << CameraKind) of the cameras that offer it
};

// The rows a camera of `kind` offers, its preferred format first.
std::vector<const OutputFormat*> formats_of(CameraKind kind);

// The row of caps structure `s` for a camera of `kind`, or null; a Bayer row only when the
// structure's order is `bayer_order` ("bggr", ...).
const OutputFormat* format_of(const GstStructure* s, CameraKind kind, const char* bayer_order);

// Everything the element can offer, for its pad template.
GstCaps* template_caps();

// One caps structure: `format` at width x height and `framerate` (0/1 when not known).
GstStructure* format_structure(const OutputFormat& format, const char* bayer_order, int width,
                               int height, int fps_n, int fps_d);
