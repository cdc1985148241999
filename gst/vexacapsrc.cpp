// vexacapsrc: a live source of one camera of libVexaCap.
//
// The camera opens when the element starts (READY to PAUSED) and closes when it stops. `settings`
// and the properties exposure, gain and auto-exposure go through the table of named settings
// that the vexacap tool uses (tools/vexacap/settings_table), so both take the same names, values
// and refusals; properties not set leave the camera's stored settings (parameter group 0).
//
// Frames: each buffer comes from the element's own buffer pool and the library writes the frame
// straight into its memory (CameraQueryImageInfo): no other copy, except when GStreamer's row
// layout (rows padded to 4 bytes) differs from the library's packed rows and downstream cannot
// read a GstVideoMeta, the one case where the rows are copied.
//
// Time stamps: the frame's record holds the CLOCK_MONOTONIC time at which its first bulk
// transfer ended, the moment closest to its exposure that the host sees. That time is carried
// over to the pipeline clock (its reading now, less the frame's age on CLOCK_MONOTONIC) and the
// element's base time is taken off, as do-timestamp does for the moment of capture rather than
// the moment of pushing: PTS is the running time at which the frame arrived. A frame that
// arrived before the element went to PLAYING is dropped. The duration is one frame at the
// camera's frame-rate limit when that is on, else unknown. OFFSET and OFFSET_END are the frame's
// number in the camera's stream and the next number; a gap, or frames the record counts as lost,
// posts a QoS message with the dropped count and marks the buffer DISCONT.
//
// Stopping: unlock aborts the camera's waiting query (abort_query), so PLAYING to NULL returns at
// once. An aborted camera delivers no more frames, so a flush that ends while the element keeps
// running (unlock_stop) opens the camera again with the same settings and size. A query that
// times out while the camera no longer answers a control request ends the stream with an error:
// the camera is gone.
#include "vexacapsrc.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "VexaCap.h"
#include "output_formats.h"
#include "settings_table.h"
#include "vexacap_error.h"
#include "vexacap_frame.h"
#include "vexacap_identity.h"
#include "vexacap_inner.h"

GST_DEBUG_CATEGORY_STATIC(vexacap_src_debug);
#define GST_CAT_DEFAULT vexacap_src_debug

namespace {

// The frame the element negotiated and how its buffers are laid out.
struct Negotiated {
    const OutputFormat* format = nullptr;
    int width = 0, height = 0;
    int frame_bytes = 0;  // as the library writes it: rows without padding
    GstVideoInfo info{};  // video/x-raw: GStreamer's layout of the caps
    bool raw_video = false;
    bool video_meta = false;  // downstream reads GstVideoMeta: the packed rows are described
    bool staged = false;      // it does not and the layouts differ: rows are copied
    GstClockTime duration = GST_CLOCK_TIME_NONE;
};

struct SrcState {
    // Properties, under the object lock.
    int camera = 0;
    std::string serial;
    int exposure = 0, gain = 0;
    int auto_exposure = -1;  // -1 not set, else 0 or 1
    std::string settings;

    // The camera, under camera_mutex: open, close, abort, settings, caps.
    std::mutex camera_mutex;
    int index = -1;  // slot of the open camera, -1 when closed
    CameraKind kind = CameraKind::bayer;
    char bayer_order[8] = "";  // "bggr", ... for Bayer cameras
    std::atomic<bool> flushing{false};
    bool reopen = false;  // aborted: open again before the next frame

    // The stream, in the streaming thread (and set_caps, decide_allocation under its lock).
    Negotiated negotiated;
    std::vector<unsigned char> staging;
    uint64_t offset_base = 0, next_offset = 0;
    bool have_previous = false;
    uint64_t previous_sequence = 0;
    bool discont = true;
    uint64_t delivered = 0, dropped = 0;
};

// CameraInit and the enumeration are not for two threads at once: one lock for every element.
std::mutex& open_mutex() {
    static std::mutex m;
    return m;
}

int last_error_code() {
    int code = VEXACAP_ERROR_NONE_YET;
    CameraGetLastError(&code);
    return code;
}

// The library's last code as "<its meaning> (library error N)", as the vexacap tool says it.
std::string last_error_text() {
    const int code = last_error_code();
    return std::string(vexacap_error_text(code)) + " (library error " + std::to_string(code) + ")";
}

// The words of one item of a settings text, as vexacap set takes them: "wb=1.2,1,0.9" gives
// wb 1.2 1 0.9, "one-push-wb" gives one-push-wb, "gamma=" an empty value (refused as no number).
std::vector<std::string> item_words(const std::string& item) {
    const size_t equals = item.find('=');
    std::vector<std::string> words{item.substr(0, equals)};
    if (equals == std::string::npos) return words;
    const std::string values = item.substr(equals + 1);
    for (size_t from = 0;;) {
        const size_t comma = values.find(',', from);
        words.push_back(values.substr(from, comma - from));
        if (comma == std::string::npos) return words;
        from = comma + 1;
    }
}

const std::string UNKNOWN_HINT = "the settings are: ";

}  // namespace

struct _GstVexaCapSrc {
    GstPushSrc parent;
    SrcState* state;
};

G_DEFINE_TYPE(GstVexaCapSrc, gst_vexacap_src, GST_TYPE_PUSH_SRC)

namespace {

enum {
    PROP_0,
    PROP_CAMERA,
    PROP_SERIAL,
    PROP_EXPOSURE,
    PROP_GAIN,
    PROP_AUTO_EXPOSURE,
    PROP_SETTINGS
};

SrcState& state_of(gpointer object) {
    return *GST_VEXACAP_SRC(object)->state;
}

// Reads a settings text ("exposure=300 gain=40 mirror-x=on"), each item through the table, and
// only then applies the changes in order to the open camera; false with `message` at the first
// item refused, or the first change the camera refused.
bool apply_settings(const SrcState& st, const std::string& text, std::string& message) {
    std::vector<Change> changes;
    std::istringstream items(text);
    for (std::string item; items >> item;) {
        const std::vector<std::string> words = item_words(item);
        const int arity = setting_arity(words[0]);
        if (arity >= 0 && words.size() > size_t(arity) + 1) {
            message = words[0] + " takes " + std::to_string(arity) + " value(s), not " +
                      std::to_string(words.size() - 1) + ": " + describe(*find_setting(words[0]));
            return false;
        }
        if (!parse_changes(words, changes, message, UNKNOWN_HINT + setting_names())) return false;
    }
    for (const Change& change : changes)
        if (!apply_change(st.index, change, message)) return false;
    return true;
}

// The properties that were set, as a settings text.
std::string property_settings(GstVexaCapSrc* self) {
    SrcState& st = *self->state;
    std::string text;
    GST_OBJECT_LOCK(self);
    if (st.exposure > 0) text += " exposure=" + std::to_string(st.exposure);
    if (st.gain > 0) text += " gain=" + std::to_string(st.gain);
    if (st.auto_exposure >= 0) text += st.auto_exposure ? " aec=on" : " aec=off";
    GST_OBJECT_UNLOCK(self);
    return text;
}

// Applies the properties that were set and `settings`; posts an error and returns false at the
// first refusal. Under camera_mutex, the camera open.
bool apply_configured(GstVexaCapSrc* self) {
    SrcState& st = *self->state;
    std::string message;
    if (!apply_settings(st, property_settings(self), message)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", message.c_str()), (nullptr));
        return false;
    }
    GST_OBJECT_LOCK(self);
    const std::string settings = st.settings;
    GST_OBJECT_UNLOCK(self);
    if (!apply_settings(st, settings, message)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("settings \"%s\": %s", settings.c_str(), message.c_str()), (nullptr));
        return false;
    }
    return true;
}

// Finds the camera that `serial` or `camera` names, opens it and applies the configured settings.
// Posts an error and returns false when any step fails. Under camera_mutex.
bool open_camera(GstVexaCapSrc* self) {
    SrcState& st = *self->state;
    std::lock_guard<std::mutex> opening(open_mutex());
    GST_OBJECT_LOCK(self);
    const std::string serial = st.serial;
    int position = st.camera;
    GST_OBJECT_UNLOCK(self);

    int count = 0;
    CameraGetCount(&count);
    if (!serial.empty()) {
        position = -1;
        for (int n = 0; n < count && position < 0; ++n) {
            char found[16] = "";
            if (CameraGetName(n, found, nullptr) == 0 && serial == found) position = n;
        }
        if (position < 0) {
            GST_ELEMENT_ERROR(
                self, RESOURCE, NOT_FOUND,
                ("No camera with serial number %s: %d camera(s) attached", serial.c_str(), count),
                (nullptr));
            return false;
        }
    } else if (position >= count) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND,
                          ("No camera %d: %d camera(s) attached, numbered from 0", position, count),
                          (nullptr));
        return false;
    }
    if (CameraInit(position) != 0) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ,
                          ("Cannot open camera %d: %s", position, last_error_text().c_str()),
                          (nullptr));
        return false;
    }
    st.index = position;
    CameraIdentity identity{};
    CameraGetIdentity(position, &identity);
    st.kind = camera_kind(identity.color_mode);
    for (size_t n = 0; n < sizeof st.bayer_order; ++n)
        st.bayer_order[n] = char(g_ascii_tolower(identity.bayer_order[n]));
    if (!apply_configured(self)) {
        CameraFree(position);
        st.index = -1;
        return false;
    }
    GST_INFO_OBJECT(self, "camera %d open: %s, serial %s", position, identity.model,
                    identity.serial);
    return true;
}

void close_camera(SrcState& st) {
    if (st.index < 0) return;
    CameraFree(st.index);
    st.index = -1;
}

// The number of the camera's resolution of width x height, or -1.
int resolution_number(int index, int width, int height) {
    int count = 0;
    if (CameraGetResolutionCount(index, &count) != 0) return -1;
    for (int n = 0; n < count; ++n) {
        int w = 0, h = 0;
        if (CameraGetResolution(index, n, &w, &h) == 0 && w == width && h == height) return n;
    }
    return -1;
}

// Brings the camera to width x height: nothing when it has that size (a resolution or a region
// of the settings), else the resolution of that size. Under camera_mutex.
bool select_size(SrcState& st, int width, int height) {
    int w = 0, h = 0;
    if (CameraGetImageSize(st.index, &w, &h) == 0 && w == width && h == height) return true;
    const int n = resolution_number(st.index, width, height);
    return n >= 0 && CameraSetResolution(st.index, n, nullptr, nullptr) == 0;
}

// Opens the camera again after an abort, with the settings and the size it had.
bool reopen_camera(GstVexaCapSrc* self) {
    SrcState& st = *self->state;
    close_camera(st);
    st.reopen = false;
    if (!open_camera(self)) return false;
    const Negotiated& n = st.negotiated;
    if (n.format && !select_size(st, n.width, n.height)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Camera %d opened again but cannot take %dx%d: %s", st.index, n.width,
                           n.height, last_error_text().c_str()),
                          (nullptr));
        return false;
    }
    st.offset_base = st.next_offset;
    st.have_previous = false;
    st.discont = true;
    return true;
}

// The camera's frame-rate limit as a fraction, 0/1 when it is off.
void frame_rate(int index, int& fps_n, int& fps_d) {
    bool on = false;
    double fps = 0;
    fps_n = 0, fps_d = 1;
    if (CameraGetFrameRate(index, &on, &fps) == 0 && on && fps > 0)
        gst_util_double_to_fraction(fps, &fps_n, &fps_d);
}

// A change of a property while the camera is open, applied at once; a refusal is a warning, the
// stream goes on. Called without camera_mutex.
void apply_now(GstVexaCapSrc* self, const std::string& settings) {
    SrcState& st = *self->state;
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    if (st.index < 0 || st.reopen) return;  // applied when the camera opens
    std::string message;
    if (!apply_settings(st, settings, message))
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS,
                            ("settings \"%s\": %s", settings.c_str(), message.c_str()), (nullptr));
}

// ---- GObject ----

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    GstVexaCapSrc* self = GST_VEXACAP_SRC(object);
    SrcState& st = *self->state;
    std::string change;  // applied at once when the camera is open
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_CAMERA:
            st.camera = g_value_get_int(value);
            break;
        case PROP_SERIAL:
            st.serial = g_value_get_string(value) ? g_value_get_string(value) : "";
            break;
        case PROP_EXPOSURE:
            st.exposure = g_value_get_int(value);
            if (st.exposure > 0) change = "exposure=" + std::to_string(st.exposure);
            break;
        case PROP_GAIN:
            st.gain = g_value_get_int(value);
            if (st.gain > 0) change = "gain=" + std::to_string(st.gain);
            break;
        case PROP_AUTO_EXPOSURE:
            st.auto_exposure = g_value_get_boolean(value) ? 1 : 0;
            change = st.auto_exposure ? "aec=on" : "aec=off";
            break;
        case PROP_SETTINGS:
            st.settings = g_value_get_string(value) ? g_value_get_string(value) : "";
            change = st.settings;
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
    if (!change.empty()) apply_now(self, change);
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    GstVexaCapSrc* self = GST_VEXACAP_SRC(object);
    SrcState& st = *self->state;
    GST_OBJECT_LOCK(self);
    switch (id) {
        case PROP_CAMERA:
            g_value_set_int(value, st.camera);
            break;
        case PROP_SERIAL:
            g_value_set_string(value, st.serial.empty() ? nullptr : st.serial.c_str());
            break;
        case PROP_EXPOSURE:
            g_value_set_int(value, st.exposure);
            break;
        case PROP_GAIN:
            g_value_set_int(value, st.gain);
            break;
        case PROP_AUTO_EXPOSURE:
            g_value_set_boolean(value, st.auto_exposure == 1);
            break;
        case PROP_SETTINGS:
            g_value_set_string(value, st.settings.empty() ? nullptr : st.settings.c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    delete GST_VEXACAP_SRC(object)->state;
    G_OBJECT_CLASS(gst_vexacap_src_parent_class)->finalize(object);
}

// ---- GstBaseSrc: start, stop, unlock ----

gboolean start(GstBaseSrc* src) {
    SrcState& st = state_of(src);
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    st.flushing = false;
    st.reopen = false;
    st.negotiated = Negotiated{};
    st.offset_base = st.next_offset = 0;
    st.have_previous = false;
    st.discont = true;
    st.delivered = st.dropped = 0;
    return open_camera(GST_VEXACAP_SRC(src));
}

gboolean stop(GstBaseSrc* src) {
    SrcState& st = state_of(src);
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    close_camera(st);
    st.staging = std::vector<unsigned char>();
    return TRUE;
}

// Ends a waiting query at once. The abort also stops the camera's reader, so the camera opens
// again if the element runs on (unlock_stop).
gboolean unlock(GstBaseSrc* src) {
    SrcState& st = state_of(src);
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    st.flushing = true;
    if (st.index >= 0) {
        abort_query(st.index);
        st.reopen = true;
    }
    return TRUE;
}

gboolean unlock_stop(GstBaseSrc* src) {
    SrcState& st = state_of(src);
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    st.flushing = false;
    return TRUE;
}

// ---- Caps ----

GstCaps* get_caps(GstBaseSrc* src, GstCaps* filter) {
    SrcState& st = state_of(src);
    GstCaps* caps;
    {
        std::lock_guard<std::mutex> hold(st.camera_mutex);
        if (st.index < 0) {
            caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(src));
        } else {
            // The current size first, so that it is the one chosen unless downstream wants
            // another of the camera's resolutions.
            std::vector<std::pair<int, int>> sizes(1);
            CameraGetImageSize(st.index, &sizes[0].first, &sizes[0].second);
            int count = 0;
            CameraGetResolutionCount(st.index, &count);
            for (int n = 0; n < count; ++n) {
                std::pair<int, int> size;
                if (CameraGetResolution(st.index, n, &size.first, &size.second) != 0) continue;
                if (size != sizes[0] && size.first > 0 && size.second > 0) sizes.push_back(size);
            }
            int fps_n = 0, fps_d = 1;
            frame_rate(st.index, fps_n, fps_d);
            caps = gst_caps_new_empty();
            for (const OutputFormat* f : formats_of(st.kind))
                for (const auto& [w, h] : sizes)
                    if (w > 0 && h > 0)
                        gst_caps_append_structure(
                            caps, format_structure(*f, st.bayer_order, w, h, fps_n, fps_d));
        }
    }
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Prefers the camera's current size among the sizes downstream accepts.
GstCaps* fixate(GstBaseSrc* src, GstCaps* caps) {
    SrcState& st = state_of(src);
    int width = 0, height = 0;
    {
        std::lock_guard<std::mutex> hold(st.camera_mutex);
        if (st.index >= 0) CameraGetImageSize(st.index, &width, &height);
    }
    for (guint n = 0; n < gst_caps_get_size(caps); ++n) {
        const GstStructure* s = gst_caps_get_structure(caps, n);
        int w = 0, h = 0;
        if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h) &&
            w == width && h == height) {
            GstCaps* current = gst_caps_copy_nth(caps, n);
            gst_caps_unref(caps);
            caps = current;
            break;
        }
    }
    caps = gst_caps_make_writable(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "width", width > 0 ? width : 640);
    gst_structure_fixate_field_nearest_int(s, "height", height > 0 ? height : 480);
    gst_structure_fixate_field_nearest_fraction(s, "framerate", 0, 1);
    return GST_BASE_SRC_CLASS(gst_vexacap_src_parent_class)->fixate(src, caps);
}

gboolean set_caps(GstBaseSrc* src, GstCaps* caps) {
    GstVexaCapSrc* self = GST_VEXACAP_SRC(src);
    SrcState& st = *self->state;
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    if (st.index < 0) return FALSE;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    Negotiated n;
    n.format = format_of(s, st.kind, st.bayer_order);
    int fps_n = 0, fps_d = 1;
    if (!n.format || !gst_structure_get_int(s, "width", &n.width) ||
        !gst_structure_get_int(s, "height", &n.height)) {
        GST_WARNING_OBJECT(self, "caps the camera does not offer: %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    if (!select_size(st, n.width, n.height)) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS,
                          ("Camera %d cannot take %dx%d: %s", st.index, n.width, n.height,
                           last_error_text().c_str()),
                          (nullptr));
        return FALSE;
    }
    // The library's size of the frame is the packed rows of the caps.
    int bytes = 0;
    if (CameraGetImageBufferSize(st.index, &bytes, n.format->library_format) != 0 ||
        int64_t(bytes) != int64_t(n.width) * n.height * n.format->bytes_per_pixel) {
        GST_WARNING_OBJECT(self, "the library's frame of %dx%d is %d bytes", n.width, n.height,
                           bytes);
        return FALSE;
    }
    n.frame_bytes = bytes;
    n.raw_video = n.format->video != GST_VIDEO_FORMAT_UNKNOWN;
    if (n.raw_video && !gst_video_info_from_caps(&n.info, caps)) return FALSE;
    if (gst_structure_get_fraction(s, "framerate", &fps_n, &fps_d) && fps_n > 0)
        n.duration = gst_util_uint64_scale_int(GST_SECOND, fps_d, fps_n);
    st.negotiated = n;
    GST_INFO_OBJECT(self, "camera %d delivers %" GST_PTR_FORMAT, st.index, caps);
    return TRUE;
}

// A pool of the element's own, of buffers the size the library writes (or GStreamer's layout
// when the rows must be copied), so that the library writes straight into them.
gboolean decide_allocation(GstBaseSrc* src, GstQuery* query) {
    SrcState& st = state_of(src);
    Negotiated& n = st.negotiated;
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    if (!caps || !n.format) return FALSE;
    const bool packed_rows = !n.raw_video || GST_VIDEO_INFO_PLANE_STRIDE(&n.info, 0) ==
                                                 n.width * n.format->bytes_per_pixel;
    n.video_meta =
        n.raw_video && gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    n.staged = !packed_rows && !n.video_meta;
    st.staging.assign(n.staged ? size_t(n.frame_bytes) : 0, 0);
    const guint size = n.staged ? guint(GST_VIDEO_INFO_SIZE(&n.info)) : guint(n.frame_bytes);

    guint min = 2;
    if (gst_query_get_n_allocation_pools(query) > 0) {
        guint downstream_min = 0;
        gst_query_parse_nth_allocation_pool(query, 0, nullptr, nullptr, &downstream_min, nullptr);
        min = MAX(min, downstream_min);
    }
    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    if (gst_query_get_n_allocation_params(query) > 0)
        gst_query_parse_nth_allocation_param(query, 0, &allocator, &params);

    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, 0);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    const gboolean configured = gst_buffer_pool_set_config(pool, config);
    if (configured) {
        if (gst_query_get_n_allocation_pools(query) > 0)
            gst_query_set_nth_allocation_pool(query, 0, pool, size, min, 0);
        else
            gst_query_add_allocation_pool(query, pool, size, min, 0);
    }
    gst_object_unref(pool);
    if (allocator) gst_object_unref(allocator);
    GST_DEBUG_OBJECT(src, "pool of %u-byte buffers; video meta %d, rows copied %d", size,
                     n.video_meta, n.staged);
    return configured;
}

gboolean query(GstBaseSrc* src, GstQuery* q) {
    if (GST_QUERY_TYPE(q) != GST_QUERY_LATENCY)
        return GST_BASE_SRC_CLASS(gst_vexacap_src_parent_class)->query(src, q);
    SrcState& st = state_of(src);
    GstClockTime frame;
    {
        std::lock_guard<std::mutex> hold(st.camera_mutex);
        if (st.index < 0) return FALSE;
        frame = st.negotiated.duration;
    }
    // A frame reaches downstream about one frame after it arrived (30 fps when the rate is not
    // known); the camera holds up to five frames.
    if (!GST_CLOCK_TIME_IS_VALID(frame)) frame = GST_SECOND / 30;
    gst_query_set_latency(q, TRUE, frame, 5 * frame);
    return TRUE;
}

// ---- Frames ----

// Writes the next frame into `buffer`: straight into its memory, or through the staging rows.
// False with the library's code when no frame came.
bool query_into(SrcState& st, int index, GstBuffer* buffer, VexaCapFrameInfo& info, int& code) {
    const Negotiated& n = st.negotiated;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return code = VEXACAP_ERROR_ARGUMENT, false;
    unsigned char* target = n.staged ? st.staging.data() : map.data;
    int size = n.frame_bytes;
    const bool ok =
        map.size >= size_t(n.frame_bytes) &&
        CameraQueryImageInfo(index, target, &size, n.format->library_format, &info) == 0;
    if (!ok) code = map.size >= size_t(n.frame_bytes) ? last_error_code() : VEXACAP_ERROR_ARGUMENT;
    if (ok && n.staged) {
        const int row = n.width * n.format->bytes_per_pixel;
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&n.info, 0);
        const size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&n.info, 0);
        for (int y = 0; y < n.height; ++y)
            std::memcpy(map.data + offset + size_t(y) * stride, target + size_t(y) * row, row);
    }
    gst_buffer_unmap(buffer, &map);
    if (ok && n.video_meta && !gst_buffer_get_video_meta(buffer)) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {0};
        gint strides[GST_VIDEO_MAX_PLANES] = {n.width * n.format->bytes_per_pixel};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, n.format->video,
                                       guint(n.width), guint(n.height), 1, offsets, strides);
    }
    return ok;
}

// The running time at which the frame arrived, from its CLOCK_MONOTONIC stamp; false for a frame
// that arrived before the element's base time (before PLAYING). NONE without a clock.
bool arrival_time(GstElement* element, const VexaCapFrameInfo& info, GstClockTime& pts) {
    pts = GST_CLOCK_TIME_NONE;
    GstClock* clock = gst_element_get_clock(element);
    if (!clock) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const GstClockTime clock_now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const int64_t mono_now = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    const int64_t age = std::max<int64_t>(0, mono_now - info.first_transfer_mono_ns);
    const GstClockTime base = gst_element_get_base_time(element);
    if (GstClockTime(age) > clock_now || clock_now - GstClockTime(age) < base) return false;
    pts = clock_now - GstClockTime(age) - base;
    return true;
}

// Frames given up since the previous one delivered: the gap in the numbers, and at least what
// the record counts.
uint64_t frames_lost(const SrcState& st, const VexaCapFrameInfo& info) {
    const uint64_t counted = uint64_t(info.lost_broken) + info.lost_restart;
    if (!st.have_previous || info.sequence <= st.previous_sequence) return counted;
    return std::max(counted, info.sequence - st.previous_sequence - 1);
}

void stamp(GstVexaCapSrc* self, GstBuffer* buffer, const VexaCapFrameInfo& info, GstClockTime pts) {
    SrcState& st = *self->state;
    const uint64_t lost = frames_lost(st, info);
    st.have_previous = true;
    st.previous_sequence = info.sequence;
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = st.negotiated.duration;
    GST_BUFFER_OFFSET(buffer) = st.offset_base + info.sequence;
    GST_BUFFER_OFFSET_END(buffer) = st.offset_base + info.sequence + 1;
    st.next_offset = GST_BUFFER_OFFSET_END(buffer);
    ++st.delivered;
    if (lost > 0 || st.discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    st.discont = false;
    if (lost == 0) return;
    st.dropped += lost;
    GST_DEBUG_OBJECT(self, "%" G_GUINT64_FORMAT " frame(s) lost before frame %" G_GUINT64_FORMAT,
                     lost, info.sequence);
    GstMessage* qos =
        gst_message_new_qos(GST_OBJECT(self), TRUE, pts, pts, pts, st.negotiated.duration);
    gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, st.delivered, st.dropped);
    gst_element_post_message(GST_ELEMENT(self), qos);
}

// Whether the open camera stopped answering: a query timed out, and a control read fails too.
bool camera_gone(SrcState& st) {
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    if (st.index < 0 || st.flushing) return false;
    int lines = 0;
    if (CameraGetGPIO(st.index, &lines) == 0) return false;
    const int code = last_error_code();
    return code == VEXACAP_ERROR_READ || code == VEXACAP_ERROR_NO_DEVICE;
}

bool size_changed(SrcState& st) {
    std::lock_guard<std::mutex> hold(st.camera_mutex);
    int w = 0, h = 0;
    return st.index >= 0 && CameraGetImageSize(st.index, &w, &h) == 0 &&
           (w != st.negotiated.width || h != st.negotiated.height);
}

GstFlowReturn create(GstPushSrc* push, GstBuffer** out) {
    GstVexaCapSrc* self = GST_VEXACAP_SRC(push);
    GstBaseSrc* src = GST_BASE_SRC(push);
    SrcState& st = *self->state;
    for (;;) {
        int index;
        {
            std::lock_guard<std::mutex> hold(st.camera_mutex);
            if (st.flushing) return GST_FLOW_FLUSHING;
            if (st.reopen && !reopen_camera(self)) return GST_FLOW_ERROR;
            index = st.index;
        }
        if (index < 0) return GST_FLOW_FLUSHING;
        // A setting changed the size: the caps follow before a buffer is taken.
        if (size_changed(st) && !gst_base_src_negotiate(src)) return GST_FLOW_NOT_NEGOTIATED;
        GstBufferPool* pool = gst_base_src_get_buffer_pool(src);
        if (!pool) return GST_FLOW_NOT_NEGOTIATED;
        GstBuffer* buffer = nullptr;
        const GstFlowReturn acquired = gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
        gst_object_unref(pool);
        if (acquired != GST_FLOW_OK) return acquired;

        VexaCapFrameInfo info{};
        int code = 0;
        if (!query_into(st, index, buffer, info, code)) {
            gst_buffer_unref(buffer);
            if (st.flushing) return GST_FLOW_FLUSHING;
            if (code == VEXACAP_ERROR_TIMEOUT) {
                if (!camera_gone(st)) continue;  // no frame yet: a trigger, a slow rate
                GST_ELEMENT_ERROR(self, RESOURCE, READ,
                                  ("Camera %d is gone: no frame within the time-out and it no "
                                   "longer answers (unplugged?)",
                                   index),
                                  ("%s", last_error_text().c_str()));
                return GST_FLOW_ERROR;
            }
            if ((code == VEXACAP_ERROR_ARGUMENT || code == VEXACAP_ERROR_IMAGE_SIZE) &&
                size_changed(st))
                continue;
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Camera %d delivered no frame", index),
                              ("%s", last_error_text().c_str()));
            return GST_FLOW_ERROR;
        }
        GstClockTime pts;
        if (!arrival_time(GST_ELEMENT(self), info, pts)) {
            // Waited in the camera while the pipeline was not playing: no picture of now.
            st.have_previous = true;
            st.previous_sequence = info.sequence;
            gst_buffer_unref(buffer);
            continue;
        }
        stamp(self, buffer, info, pts);
        *out = buffer;
        return GST_FLOW_OK;
    }
}

}  // namespace

static void gst_vexacap_src_class_init(GstVexaCapSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* push = GST_PUSH_SRC_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vexacap_src_debug, "vexacapsrc", 0, "VexaCap camera source");

    object->set_property = set_property;
    object->get_property = get_property;
    object->finalize = finalize;
    const auto ready =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    const auto playing =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object, PROP_CAMERA,
        g_param_spec_int("camera", "Camera",
                         "Position of the camera among those attached, from 0 (when serial is "
                         "not set)",
                         0, 255, 0, ready));
    g_object_class_install_property(
        object, PROP_SERIAL,
        g_param_spec_string("serial", "Serial number",
                            "The camera with this 12-character serial number (vexacap list "
                            "shows them); overrides camera",
                            nullptr, ready));
    g_object_class_install_property(
        object, PROP_EXPOSURE,
        g_param_spec_int("exposure", "Exposure",
                         "Exposure in the camera's exposure units (vexacap get exposure-unit); 0 "
                         "keeps the camera's stored exposure",
                         0, int(range::exposure.max), 0, playing));
    g_object_class_install_property(
        object, PROP_GAIN,
        g_param_spec_int("gain", "Gain", "Sensor gain; 0 keeps the camera's stored gain", 0,
                         int(range::gain.max), 0, playing));
    g_object_class_install_property(
        object, PROP_AUTO_EXPOSURE,
        g_param_spec_boolean("auto-exposure", "Automatic exposure",
                             "The library's automatic exposure (the setting aec); applied once "
                             "set, until then the camera's stored switch holds",
                             FALSE, playing));
    g_object_class_install_property(
        object, PROP_SETTINGS,
        g_param_spec_string(
            "settings", "Settings",
            "Named settings of vexacap set, applied in order after the properties: NAME=VALUE, "
            "several values separated by commas (\"exposure=300 gain=40 mirror-x=on "
            "wb=1.2,1,0.9\"); vexacap set --help lists them",
            nullptr, playing));

    gst_element_class_set_static_metadata(element, "VexaCap camera source", "Source/Video/Hardware",
                                          "Frames of a USB industrial camera through libVexaCap",
                                          "VexaCap developers");
    GstCaps* caps = template_caps();
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    base->start = start;
    base->stop = stop;
    base->unlock = unlock;
    base->unlock_stop = unlock_stop;
    base->get_caps = get_caps;
    base->fixate = fixate;
    base->set_caps = set_caps;
    base->decide_allocation = decide_allocation;
    base->query = query;
    push->create = create;
}

static void gst_vexacap_src_init(GstVexaCapSrc* self) {
    self->state = new SrcState;
    GstBaseSrc* base = GST_BASE_SRC(self);
    gst_base_src_set_live(base, TRUE);
    gst_base_src_set_format(base, GST_FORMAT_TIME);
    gst_base_src_set_do_timestamp(base, FALSE);
}
