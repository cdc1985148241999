// Resolutions, readout modes, the region of interest and the line-scan settings.
#include "core/areas/resolution.h"

#include "core/areas/acquisition.h"
#include "core/areas/exposure.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/pipeline.h"
#include "core/protocol/protocol.h"
#include "core/protocol/resolution_replies.h"
#include "core/protocol/sensor_table.h"
#include "image/placement.h"

namespace {

// Sub-commands of request 0xAB (wIndex).
constexpr uint16_t RES_COUNT = 1, RES_MAXIMUM = 2, RES_DESCRIBE = 3, RES_READOUT_MODE = 4;
constexpr uint16_t SELECT_DESCRIBED = 3;  // wIndex of request 0xAC
// Sub-commands of request 0xB5 (wIndex).
constexpr uint16_t LINE_HEIGHT = 1, LINE_TRIGGER = 3;
constexpr long REGION_PAYLOAD = 4;  // sensor width and height, 16-bit little-endian

// One request with a reply under register_lock, so that the reply belongs to this request.
// `count` receives the bytes received.
bool read_reply(CameraContext& ctx, uint8_t request, uint16_t index, uint16_t value,
                unsigned char (&reply)[REPLY_LENGTH], long& count) {
    MyLockHolder hold(ctx.register_lock);
    return vendor_read(ctx.handle, request, index, value, reply, count);
}

// A size or pixel size the camera reports is used for the slots, the copies and the pixel map
// only when it lies on the model's sensor and fits the frame slots.
FrameLimits frame_limits(const CameraContext& ctx) {
    const int* sensor = SENSOR_ARRAY[ctx.model_index];
    // A camera opened for I/O only has no slots; its frames would still have to fit them.
    const uint64_t capacity = ctx.ring.slot_count > 0
                                  ? uint64_t(ctx.ring.frame_capacity)
                                  : uint64_t(sensor[0]) * uint64_t(sensor[1]) *
                                        uint64_t(max_bytes_per_pixel(ctx.model_index));
    return {sensor[0], sensor[1], capacity};
}

void report(const CameraContext& ctx, const FrameFormat& f, int* width, int* height,
            int* bytes_per_pixel) {
    const bool rotated = ctx.flags.load() & FLAG_ROTATE;
    if (width) *width = rotated ? f.height : f.width;
    if (height) *height = rotated ? f.width : f.height;
    if (bytes_per_pixel) *bytes_per_pixel = f.bytes_per_pixel;
}

// After every change of size: the line timing depends on the size, and the converters write
// through a map of the new size. The camera begins its stream afresh in the new size, and the
// transfers the reader asked for before were asked for frames of the old one: returns once none
// of them can take the next frame. The same size again (`new_size` false) waits only for a
// transfer that may end in the middle of a frame. The caller holds the read lock.
// False (with the code of the write) when the camera did not take the frame delay; the new size
// holds all the same.
bool size_changed(int index, CameraContext& ctx, bool new_size) {
    const bool delay_sent = set_delay(index, get_delay(index));
    UpdateImageIdx(&ctx);  // under the pipeline mutex: no pass reads a half-built map
    stream_restarted(ctx, new_size ? Restart::new_size : Restart::same_size);
    return delay_sent;
}

// Region alignment by sensor family, in the table's fixed row order; the first row that matches
// applies, and a sensor of no row needs evenness only. A wide family also compares the bits
// 12..15 (0x3200 is not 0x200).
constexpr int WIDE = 0xFFF0;

struct AlignmentRow {
    SensorIds ids;
    int x, y, width, height;
};

// clang-format off
constexpr AlignmentRow ALIGNMENT[] = {
    {{family(0x180, WIDE), family(0x510, WIDE), family(0xB20), family(0xB50)}, 32, 2, 32, 2},
    {{family(0x130), family(0xA30), family(0xB10)}, 16, 2, 16, 2},
    {{family(0xC30), family(0xC50), family(0xC80)}, 8, 8, 16, 16},
    {{family(0x680), family(0x720), family(0x920), family(0x860), family(0x910),
      family(0x3200, WIDE), family(0x400, 0xFE0)}, 8, 2, 8, 2},
};
// clang-format on
constexpr AlignmentRow EVEN_ONLY = {{}, 2, 2, 2, 2};

const AlignmentRow& alignment(int sensor_id) {
    const AlignmentRow* row = find_row(ALIGNMENT, sensor_id);
    return row ? *row : EVEN_ONLY;
}

bool aligned(int x, int y, int width, int height, const AlignmentRow& a) {
    return x % a.x == 0 && y % a.y == 0 && width % a.width == 0 && height % a.height == 0;
}

// A line-scan request: stored value first, sent only where the camera has line scan.
bool line_scan_setting(int index, uint16_t sub_command, int value,
                       void (*store)(CameraContext&, int)) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (!LINE_SCAN_SENSORS.has(MID[g->model_index])) {
        store(g.ctx(), value);
        return true;
    }
    if (!g->handle) return fail(VEXACAP_ERROR_NO_DEVICE);
    store(g.ctx(), value);
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    return read_reply(g.ctx(), request::line_scan, sub_command, uint16_t(value), reply, count) ||
           fail(VEXACAP_ERROR_READ);
}

}  // namespace

int get_resolution_count(int index) {
    CameraGuard g(index, Need::device);
    if (!g) return -1;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    int n = 0;
    if (!read_reply(g.ctx(), request::resolution, RES_COUNT, 0, reply, count) ||
        !parse_resolution_count(reply, count, n))
        return fail(VEXACAP_ERROR_READ), -1;
    g->readout.resolution_count.store(uint8_t(n));
    return n;
}

bool get_resolution_max(int index, int* width, int* height) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    int w = 0, h = 0;
    if (!read_reply(g.ctx(), request::resolution, RES_MAXIMUM, 0, reply, count) ||
        !parse_resolution_max(reply, count, frame_limits(g.ctx()), w, h))
        return fail(VEXACAP_ERROR_READ);
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool get_resolution(int index, int number, int* width, int* height, int* bytes_per_pixel) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    FrameFormat f{};
    if (!read_reply(g.ctx(), request::resolution, RES_DESCRIBE, uint16_t(number), reply, count) ||
        !parse_frame_format(reply, count, frame_limits(g.ctx()), f))
        return fail(VEXACAP_ERROR_READ);
    report(g.ctx(), f, width, height, bytes_per_pixel);
    return true;
}

bool set_resolution(int index, int number, int* width, int* height, int* bytes_per_pixel) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    FrameFormat f{};
    if (!read_reply(ctx, request::resolution_select, SELECT_DESCRIBED, uint16_t(number), reply,
                    count) ||
        !parse_frame_format(reply, count, frame_limits(ctx), f))
        return fail(VEXACAP_ERROR_READ);
    // The reader reads the size unlocked.
    const bool new_size = set_frame_format(ctx, f.width, f.height, f.bytes_per_pixel);
    report(ctx, f, width, height, bytes_per_pixel);
    const bool delay_sent = size_changed(index, ctx, new_size);
    ctx.readout.resolution_index.store(uint8_t(number));
    ctx.readout.roi_enabled.store(0);
    return delay_sent;
}

bool set_resolution_mode(int index, int mode) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    g->readout.readout_mode.store(uint8_t(mode));
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    return read_reply(g.ctx(), request::resolution, RES_READOUT_MODE, uint16_t(mode & 0xFF), reply,
                      count) ||
           fail(VEXACAP_ERROR_READ);
}

int get_resolution_mode(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->readout.readout_mode.load() : -1;
}

bool MapViewToSensor(CameraContext* context, int x, int y, int width, int height, int* sensor_x,
                     int* sensor_y, int* sensor_width, int* sensor_height) {
    if (!context || context->model_index < 0 || context->model_index >= MODEL_COUNT) return false;
    const long W = SENSOR_ARRAY[context->model_index][0];
    const long H = SENSOR_ARRAY[context->model_index][1];
    if (((x | y | width | height) & 1) != 0) return false;

    // The window of the sensor whose pixels the picture shows in the view rectangle: the inverse
    // of the pixel map of the full sensor, read with the same switches. Without the quarter turn
    // a mirrored coordinate counts from the far edge of the sensor. With it the view is H wide
    // and W high: view rows run along sensor columns (from the right with the horizontal mirror)
    // and view columns along sensor rows, from the bottom unless the vertical mirror is on.
    const Orientation o = orientation_from_flags(load_flags(*context), context->init_mode);
    long sx, sy, sw, sh;
    if (!o.quarter_turn) {
        sx = o.mirror_x ? W - x - width : x;
        sy = o.mirror_y ? H - y - height : y;
        sw = width;
        sh = height;
    } else {
        sx = o.mirror_x ? W - y - height : y;
        sy = o.mirror_y ? x : H - x - width;
        sw = height;
        sh = width;
    }
    if (sx < 0 || sy < 0 || sw < 1 || sh < 1 || sx + sw > W || sy + sh > H) return false;
    // The family's alignment is the readout's: it applies to the window the sensor is sent.
    if (!aligned(int(sx), int(sy), int(sw), int(sh), alignment(MID[context->model_index])))
        return false;
    if (sensor_x) *sensor_x = int(sx);
    if (sensor_y) *sensor_y = int(sy);
    if (sensor_width) *sensor_width = int(sw);
    if (sensor_height) *sensor_height = int(sh);
    return true;
}

bool set_ROI(int index, int x, int y, int width, int height) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    CameraContext& ctx = g.ctx();
    int sx, sy, sw, sh;
    if (!MapViewToSensor(&ctx, x, y, width, height, &sx, &sy, &sw, &sh))
        return fail(VEXACAP_ERROR_ARGUMENT);

    unsigned char payload[REGION_PAYLOAD] = {uint8_t(sw), uint8_t(sw >> 8), uint8_t(sh),
                                             uint8_t(sh >> 8)};
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    bool written, answered;
    {
        // Write and read as one exchange: the reply tells about this region.
        MyLockHolder hold(ctx.register_lock);
        long length = REGION_PAYLOAD;
        written =
            EP0Write(ctx.handle, request::region, uint16_t(sy), uint16_t(sx), payload, length);
        answered = written && vendor_read(ctx.handle, request::region, uint16_t(sy), uint16_t(sx),
                                          reply, count);
    }
    if (!written) return fail(VEXACAP_ERROR_WRITE);
    FrameFormat f{};
    if (!answered ||
        !parse_region_reply(reply, count, int(sw), int(sh),
                            COLOR_MODE[ctx.model_index] == COLOR_MONO12, frame_limits(ctx), f))
        return fail(VEXACAP_ERROR_READ);

    // The size of the frames the camera sends: the view size, exchanged while the view is
    // rotated, as for a selected resolution (the pipeline reads rows of `width` pixels).
    // The reader reads the size unlocked.
    const bool new_size = set_frame_format(ctx, f.width, f.height, f.bytes_per_pixel);
    const bool delay_sent = size_changed(index, ctx, new_size);
    ctx.readout.resolution_index.store(0);
    ctx.readout.roi_enabled.store(1);
    ctx.readout.roi_x.store(uint16_t(x));
    ctx.readout.roi_y.store(uint16_t(y));
    ctx.readout.roi_width.store(uint16_t(width));
    ctx.readout.roi_height.store(uint16_t(height));
    return delay_sent;
}

bool set_line_height(int index, int lines) {
    return line_scan_setting(index, LINE_HEIGHT, lines, [](CameraContext& c, int v) {
        c.readout.line_height.store(uint16_t(v));
    });
}

bool set_line_trigger(int index, int on) {
    return line_scan_setting(index, LINE_TRIGGER, on == 1 ? 1 : 0, [](CameraContext& c, int v) {
        c.readout.line_trigger.store(uint8_t(v));
    });
}

int get_line_height(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->readout.line_height.load() : -1;
}

int get_line_trigger(int index) {
    CameraGuard g(index, Need::context);
    return g ? g->readout.line_trigger.load() : -1;
}

bool reapply_exposure(int index) {
    return set_exposure(index, get_exposure(index));
}

// clang-format off
namespace sensor_tables {
const SensorTable alignment = sensor_table<ALIGNMENT>("ALIGNMENT", Coverage::some_sensors);
}  // namespace sensor_tables
// clang-format on
