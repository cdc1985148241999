// Frame acquisition: reader thread, frame ring, start/stop requests, queries and size queries.
#include "core/areas/acquisition.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/pipeline/pipeline.h"
#include "core/protocol/protocol.h"
#include "core/protocol/sensor_table.h"
#include "vexausb/vexausb.h"

namespace {

constexpr int CLEAR_EMPTY_POLLS = 20;  // 10 ms each
constexpr int CLEAR_POLL_MS = 10;
constexpr int ERROR_PAUSE_MS = 10;  // after the first failed transfer
constexpr int ERROR_PAUSE_MAX_MS = 100;
// How long stream_restarted waits at most for the reader. Its transfers end within their own
// time-out; the rest is for a reader held up on a loaded machine.
constexpr int RESTART_WAIT_MS = 4 * BULK_TIMEOUT_MS;

// w x h x k, or -1 when a factor is not positive; saturates instead of overflowing.
int64_t product(int64_t w, int64_t h, int64_t k) {
    if (w <= 0 || h <= 0 || k <= 0) return -1;
    int64_t wh, whk;
    if (__builtin_mul_overflow(w, h, &wh) || __builtin_mul_overflow(wh, k, &whk)) return INT64_MAX;
    return whk;
}

// The frame format read once. A setter stores it field by field: a query that read it field by
// field for each size could take a frame of one size and copy the bytes of another.
struct Format {
    int width, height, bytes_per_pixel;
};
Format frame_format(const CameraContext& ctx) {
    return {ctx.width.load(), ctx.height.load(), ctx.bytes_per_pixel.load()};
}

// The raw frame size, or -1 when it is not positive.
int64_t raw_frame_bytes(const Format& f) {
    return product(f.width, f.height, f.bytes_per_pixel);
}
int64_t raw_frame_bytes(const CameraContext& ctx) {
    return raw_frame_bytes(frame_format(ctx));
}

// Bytes a pixel of the output of `format` in a query (get_image_buffer_size's rule).
int output_factor(const Format& f, int format) {
    if (format & VEXACAP_FORMAT_RAW) return f.bytes_per_pixel;
    if (format & VEXACAP_FORMAT_GREY) return 1;
    return (format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
}

int64_t output_bytes(const Format& f, int format) {
    return product(f.width, f.height, output_factor(f, format));
}

// The exposure time in milliseconds (exposure value x exposure unit), read without the lock like
// the other fields the query reads: the exposure setter and the timing model store them relaxed.
double exposure_time_ms(const CameraContext& ctx) {
    return double(ctx.exposure.exposure.load()) * ctx.exposure.exposure_unit.load();
}

// Formats a query can deliver: those with one of the three output bits.
bool known_output(int format) {
    return format & (VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_GREY | VEXACAP_FORMAT_COLOR);
}

// A pass copies one byte a pixel for the raw bit: on frames of more bytes a pixel only the word
// that is exactly raw (a copy of the frame itself) fills the buffer the raw bit asks for.
bool fills_raw_buffer(const Format& f, int format) {
    return !(format & VEXACAP_FORMAT_RAW) || format == VEXACAP_FORMAT_RAW || f.bytes_per_pixel == 1;
}

bool send_stream_request(int index, uint8_t request) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (g->model_index < 0 || g->model_index >= MODEL_COUNT) return true;  // no catalogue row
    if (!is_second_line(PID[g->model_index])) return true;
    if (!g->handle) return fail(VEXACAP_ERROR_NO_DEVICE);
    unsigned char reply[REPLY_LENGTH] = {};
    long length = REPLY_LENGTH;
    (void)EP0Read(g->handle, request, 0, 0, reply, length);  // the camera streams regardless
    return true;
}

}  // namespace

unsigned char streaming_endpoint(int model_index) {
    if (model_index < 0 || model_index >= MODEL_COUNT) return 0x82;
    return is_second_line(PID[model_index]) ? 0x81 : 0x82;
}

int max_bytes_per_pixel(int model_index) {
    if (model_index < 0 || model_index >= MODEL_COUNT) return 1;
    return COLOR_MODE[model_index] == COLOR_MONO12 ? 2 : 1;
}

bool set_frame_format(CameraContext& ctx, int width, int height, int bytes_per_pixel) {
    const bool new_width = ctx.width.exchange(width) != width;
    const bool new_height = ctx.height.exchange(height) != height;
    const bool new_depth = ctx.bytes_per_pixel.exchange(bytes_per_pixel) != bytes_per_pixel;
    return new_width || new_height || new_depth;
}

void create_ring(CameraContext& ctx) {
    FrameRing& ring = ctx.ring;
    const int m = ctx.model_index;
    ring.frame_capacity =
        size_t(SENSOR_ARRAY[m][0]) * size_t(SENSOR_ARRAY[m][1]) * size_t(max_bytes_per_pixel(m));
    for (auto& buffer : ring.slot_buffer)
        buffer.reset(new uint8_t[ring.frame_capacity + SLOT_SLACK]);
    std::fill(std::begin(ring.slot_full), std::end(ring.slot_full), SLOT_EMPTY);
    ring.read_index = ring.write_index = 0;
    ring.slot_count = SLOT_COUNT;
}

int64_t query_wait_ms(int timeout_ms, double exposure_ms) {
    // Truncated toward zero; a time beyond a million seconds is as good as endless.
    const int64_t exposure = exposure_ms >= 1e9 ? int64_t(1e9)
                             : exposure_ms > 0  ? int64_t(exposure_ms)
                                                : 0;
    return std::max<int64_t>(timeout_ms, exposure);
}

size_t request_length(size_t frame, size_t offset, size_t capacity) {
    const size_t rest = frame > offset ? frame - offset : 0;
    // The last piece: rounded up past the frame's end, so that the frame ends with a short
    // transfer; every earlier piece exactly PIECE_LENGTH.
    const size_t length = rest > PIECE_LENGTH ? PIECE_LENGTH : (rest & ~size_t(1023)) + 1024;
    const size_t room = offset <= capacity ? ((capacity - offset) & ~size_t(1023)) + 1024 : 0;
    return std::min(length, room);
}

Piece piece_received(size_t frame, size_t offset, size_t length, size_t received) {
    if (offset + received == frame) return Piece::complete;
    if (received == length && offset + received < frame) return Piece::more;
    return received < length ? Piece::other_frame : Piece::longer_frame;
}

namespace {

// A frame already dropped is still one frame; a failure is its cause from then on.
void drop_frame(StreamPlace& place, size_t offset) {
    place.dropping = true;
    place.offset = offset;
}
void drop_frame(StreamPlace& place, LossTally& tally, size_t offset, Loss cause) {
    if (cause == Loss::restart) tally.cause = cause;
    drop_frame(place, offset);
}

// The frame being given up has ended: one more of its cause.
void count_loss(LossTally& tally) {
    ++(tally.cause == Loss::restart ? tally.lost.restart : tally.lost.broken);
    tally.cause = Loss::broken;
}

}  // namespace

void set_place_frame(StreamPlace& place, size_t frame) {
    if (frame == place.frame) return;
    place.frame = frame;
    if (place.offset > 0) drop_frame(place, place.offset);
}

size_t slot_position(const StreamPlace& place) {
    return place.dropping ? 0 : place.offset;
}

size_t next_length(const StreamPlace& place, size_t capacity) {
    if (!place.dropping) return request_length(place.frame, place.offset, capacity);
    // Up to the next piece boundary from the frame's start, into the slot's start. A slot too
    // short for that holds every frame of the camera with room to spare, so such a frame still
    // ends short.
    return std::min(PIECE_LENGTH - place.offset % PIECE_LENGTH, (capacity & ~size_t(1023)) + 1024);
}

bool place_after_transfer(StreamPlace& place, size_t length, TransferEnd end, size_t received) {
    LossTally tally;
    return place_after_transfer(place, tally, length, end, received);
}

bool place_after_transfer(StreamPlace& place, LossTally& tally, size_t length, TransferEnd end,
                          size_t received) {
    if (end == TransferEnd::failed) {
        // The device is reset: in the middle of a frame, where frames start is then unknown.
        if (place.offset > 0 || received > 0) drop_frame(place, tally, 0, Loss::restart);
        return false;
    }
    if (end == TransferEnd::timed_out) {
        // A time-out that moved nothing is repeated. The bytes it moved belong to the frame, which
        // would have ended the transfer had it ended; they are not counted, so the frame is
        // dropped.
        if (received > 0) drop_frame(place, tally, place.offset + received, Loss::broken);
        return false;
    }
    if (place.dropping) {
        // A transfer that ends short ends the camera's frame: the next one starts a frame.
        place.offset += received;
        if (received < length) {
            count_loss(tally);
            place.offset = 0;
            place.dropping = false;
        }
        return false;
    }
    switch (piece_received(place.frame, place.offset, length, received)) {
        case Piece::complete:
            place.offset = 0;
            return true;
        case Piece::more:
            place.offset += received;
            return false;
        case Piece::other_frame:
            count_loss(tally);
            place.offset = 0;
            return false;
        case Piece::longer_frame:
            drop_frame(place, tally, place.offset + received, Loss::broken);
            return false;
    }
    return false;
}

namespace {

int64_t clock_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// What the reader learns of the frame it fills, and the counts it carries from frame to frame.
class FrameFacts {
  public:
    // Before a transfer at the frame's start: the exposure and gain it begins with.
    void at_frame_start(const CameraContext& ctx) {
        info_.exposure = ctx.exposure.exposure.load();
        info_.gain = ctx.gain.gain.load();
    }
    // After a transfer that moved bytes; `first` when it was the frame's first.
    void after_transfer(bool first) {
        info_.last_transfer_mono_ns = clock_ns(CLOCK_MONOTONIC);
        info_.last_transfer_wall_ns = clock_ns(CLOCK_REALTIME);
        if (!first) return;
        info_.first_transfer_mono_ns = info_.last_transfer_mono_ns;
        info_.first_transfer_wall_ns = info_.last_transfer_wall_ns;
    }
    void ring_full_wait() { ++info_.ring_full_waits; }
    // The record of a frame completed with `lost` frames lost so far; the counts start again.
    VexaCapFrameInfo completed(const FramesLost& lost) {
        const uint64_t broken = lost.broken - counted_.broken;
        const uint64_t restart = lost.restart - counted_.restart;
        VexaCapFrameInfo info = info_;
        info.sequence = seen_ + broken + restart;
        info.lost_broken = uint32_t(std::min<uint64_t>(broken, UINT32_MAX));
        info.lost_restart = uint32_t(std::min<uint64_t>(restart, UINT32_MAX));
        seen_ = info.sequence + 1;
        counted_ = lost;
        info_.ring_full_waits = 0;
        return info;
    }

  private:
    VexaCapFrameInfo info_{};
    FramesLost counted_;  // the totals at the last completed frame
    uint64_t seen_ = 0;   // frames completed or lost up to the last completed frame
};

TransferEnd transfer_end(int status) {
    return status == 0                      ? TransferEnd::done
           : status == LIBUSB_ERROR_TIMEOUT ? TransferEnd::timed_out
                                            : TransferEnd::failed;
}

inline bool at_frame_start(const StreamPlace& place) {
    return !place.dropping && place.offset == 0;
}

// One bulk transfer of the stream: the slot and the place in the stream it was asked for at,
// its length, and what stream_restarted needs to know of it.
struct Flight {
    BulkReader bulk;
    int slot = 0;
    StreamPlace place;
    size_t length = 0;
    uint32_t asked_at = 0;    // the stream restarts announced when it was asked for
    bool open_ended = false;  // it may end in the middle of a frame

    // Under ring_mutex: the transfer at `from` into slot `into`. One asked for in the middle of a
    // frame, or at the start of a frame larger than one transfer, may end in the middle of one:
    // should the camera begin its stream afresh meanwhile, the reader cannot tell whether the bytes
    // came before or after, and stream_restarted waits for it.
    void prepare(FrameRing& ring, int into, const StreamPlace& from) {
        slot = into;
        place = from;
        length = next_length(from, ring.frame_capacity);
        asked_at = ring.restarts_announced;
        open_ended = !from.dropping && (from.offset > 0 || length < from.frame);
        if (open_ended) ring.open_ended_in_flight = true;
        ring.transfer_in_flight = true;
    }
    int submit(CameraContext& ctx, unsigned char endpoint) {
        return bulk.submit(ctx.handle, endpoint,
                           ctx.ring.slot_buffer[slot].get() + slot_position(place), int(length),
                           BULK_TIMEOUT_MS);
    }
    // Waits for the end; the bytes it moved, at most its length.
    int wait(size_t* received) {
        int transferred = 0;
        const int status = bulk.wait(&transferred);
        *received = std::min(size_t(std::max(transferred, 0)), length);
        return status;
    }
};

// Never overwrite a frame nobody has taken: waits for the slot at write_index to empty. False
// when acquisition stopped meanwhile.
bool wait_for_empty_slot(FrameRing& ring, FrameFacts& facts) {
    std::unique_lock<std::mutex> hold(ring.ring_mutex);
    const int p = ring.write_index;
    if (ring.slot_full[p] != SLOT_EMPTY) facts.ring_full_wait();
    while (ring.slot_full[p] != SLOT_EMPTY) {
        hold.unlock();
        sysdelay(1);
        if (!ring.acquiring.load()) return false;
        hold.lock();
    }
    return true;
}

// Asks for the transfer after `current` when `current` is the last piece of its frame: the next
// frame then starts at the start of the next slot, if that slot is empty. While a frame is being
// dropped, where it ends is unknown, and nothing is asked for ahead.
void ask_ahead(CameraContext& ctx, unsigned char endpoint, const Flight& current, Flight& ahead) {
    FrameRing& ring = ctx.ring;
    StreamPlace expected = current.place;
    if (ahead.bulk.in_flight() || expected.dropping || expected.offset >= expected.frame ||
        ring.slot_count < 2)
        return;
    const size_t rest = expected.frame - expected.offset;
    if (!place_after_transfer(expected, current.length, TransferEnd::done,
                              std::min(rest, current.length)))
        return;  // a piece with more of the frame after it
    const int next_slot = (current.slot + 1) % ring.slot_count;
    {
        std::lock_guard<std::mutex> hold(ring.ring_mutex);
        if (ring.slot_full[next_slot] != SLOT_EMPTY) return;  // the reader waits for it later
        ahead.prepare(ring, next_slot, expected);
    }
    (void)ahead.submit(ctx, endpoint);  // refused: nothing is in flight
}

// After the transfer before it has settled the stream at `place`: whether the transfer asked for
// ahead is the one the reader asks for now (at a frame start, of the same length). It then
// becomes the slot the reader fills: when the transfer before did not complete its frame (a
// time-out while the camera had nothing to send), its slot and the one asked for ahead, both
// empty and the reader's, swap buffers.
bool take_ahead(CameraContext& ctx, Flight& ahead, StreamPlace& place) {
    FrameRing& ring = ctx.ring;
    const int64_t frame_bytes = raw_frame_bytes(ctx);
    if (frame_bytes <= 0 || uint64_t(frame_bytes) > ring.frame_capacity) return false;
    set_place_frame(place, size_t(frame_bytes));
    if (!at_frame_start(place) || next_length(place, ring.frame_capacity) != ahead.length)
        return false;
    const int p = ring.write_index;
    if (ahead.slot != p) {
        std::scoped_lock both(ring.slot_mutex[p], ring.slot_mutex[ahead.slot]);
        std::swap(ring.slot_buffer[p], ring.slot_buffer[ahead.slot]);
        ahead.slot = p;
    }
    ahead.place = place;
    return true;
}

// A transfer asked for ahead where the stream did not go: ended now. Bytes it moved anyway
// belong to a frame the reader cannot place, which is dropped like a frame cut short.
void give_up_ahead(Flight& ahead, StreamPlace& place, LossTally& tally) {
    ahead.bulk.cancel();
    size_t n = 0;
    const TransferEnd end = transfer_end(ahead.wait(&n));
    if (n == 0) return;
    if (!place.dropping) drop_frame(place, tally, place.offset, Loss::broken);
    if (end == TransferEnd::failed) {
        place.offset += n;  // ended by the cancel, or by the failure already counted
        return;
    }
    (void)place_after_transfer(place, tally, ahead.length, end, n);
}

// Under ring_mutex: a frame the reader is in the middle of when the camera has begun its stream
// afresh since (a restart announced and not yet followed) is given up; the next transfer starts a
// frame. Should the camera have carried on with that frame after all, its rest still ends with a
// short transfer before the frame's size: only full pieces move a place that is not dropping, so
// the rest keeps to the grid of pieces. A frame being dropped keeps its grid as it is.
void give_up_frame_begun_before_restart(const FrameRing& ring, StreamPlace& place,
                                        LossTally& tally) {
    if (ring.restarts_followed == ring.restarts_announced) return;
    if (place.dropping || place.offset == 0) return;
    count_loss(tally);
    place.offset = 0;
}

// Under ring_mutex, with the frame begun before the latest restart given up: that restart is
// followed once no transfer asked for before it is in flight that is open-ended, or that was
// asked for before the latest change of size, for a frame of the old size (stream_restarted then
// returns), as any transfer asked for after it reads the camera's stream as it began afresh.
void follow_restarts(FrameRing& ring, const Flight (&flights)[2]) {
    bool open = false, any = false, stale = false;
    for (const Flight& f : flights) {
        if (!f.bulk.in_flight()) continue;
        any = true;
        open = open || f.open_ended;
        const bool before_size = int32_t(ring.size_restart - f.asked_at) > 0;
        stale = stale || (f.asked_at != ring.restarts_announced && (f.open_ended || before_size));
    }
    ring.open_ended_in_flight = open;
    ring.transfer_in_flight = any;
    if (!stale) ring.restarts_followed = ring.restarts_announced;
}

}  // namespace

void reader(CameraContext* ctx) {
    // Named for debuggers and top -H (and the streaming benchmark, which counts its allocations).
    pthread_setname_np(pthread_self(), READER_THREAD_NAME);
    FrameRing& ring = ctx->ring;
    const unsigned char endpoint = streaming_endpoint(ctx->model_index);
    StreamPlace place;
    LossTally tally;
    FrameFacts facts;
    // Up to two transfers in flight, so that the camera never waits for the reader between
    // frames: while the reader settles the last piece of a frame, the next frame's first is
    // already asked for, in the next slot. `flights[now]` is the older.
    Flight flights[2];
    int now = 0;
    int error_pause = 0;
    while (ring.acquiring.load()) {
        Flight& current = flights[now];
        Flight& ahead = flights[now ^ 1];
        int status = 0;
        if (!current.bulk.in_flight()) {
            if (!wait_for_empty_slot(ring, facts)) return;
            std::unique_lock<std::mutex> hold(ring.ring_mutex);
            // Read under the lock a new size is announced under (stream_restarted): a transfer
            // asked for after the announcement is for a frame of the new size.
            const int64_t frame_bytes = raw_frame_bytes(*ctx);
            // A size the slots cannot hold is never received: wait for a usable one.
            if (frame_bytes <= 0 || uint64_t(frame_bytes) > ring.frame_capacity) {
                hold.unlock();
                sysdelay(1);
                continue;
            }
            set_place_frame(place, size_t(frame_bytes));
            give_up_frame_begun_before_restart(ring, place, tally);
            follow_restarts(ring, flights);  // nothing is in flight
            current.prepare(ring, ring.write_index, place);
            hold.unlock();
            if (at_frame_start(place)) facts.at_frame_start(*ctx);
            status = current.submit(*ctx, endpoint);
        }
        if (status == 0) ask_ahead(*ctx, endpoint, current, ahead);

        size_t n = 0;
        if (status == 0) status = current.wait(&n);
        const TransferEnd end = transfer_end(status);
        if (n > 0) facts.after_transfer(at_frame_start(current.place));
        if (place_after_transfer(place, tally, current.length, end, n)) {
            const VexaCapFrameInfo info = facts.completed(tally.lost);
            std::lock_guard<std::mutex> ring_hold(ring.ring_mutex);
            const int p = ring.write_index;
            ring.slot_full[p] = SLOT_FULL;
            ring.slot_bytes[p] = place.frame;
            ring.slot_info[p] = info;
            ring.write_index = (p + 1) % ring.slot_count;
        }
        {
            std::lock_guard<std::mutex> hold(ring.ring_mutex);
            give_up_frame_begun_before_restart(ring, place, tally);
        }
        if (ahead.bulk.in_flight()) {
            if (end != TransferEnd::failed && take_ahead(*ctx, ahead, place))
                facts.at_frame_start(*ctx);
            else
                give_up_ahead(ahead, place, tally);
        }
        {
            std::lock_guard<std::mutex> hold(ring.ring_mutex);
            follow_restarts(ring, flights);
        }
        now ^= 1;

        if (end == TransferEnd::done) {
            error_pause = 0;
        } else if (end == TransferEnd::failed) {
            // Time-outs are normal while the camera has nothing to send. Other errors repeat
            // while the device is gone (no device, I/O error): pace the retries.
            ring.transfer_errors.update([](uint64_t n) { return n + 1; });
            vexausb_reset_device(ctx->handle);
            error_pause =
                error_pause ? std::min(error_pause * 2, ERROR_PAUSE_MAX_MS) : ERROR_PAUSE_MS;
            sysdelay(error_pause);
        }
    }
    // The flights' destructors end what is still in flight before the slots can go.
}

bool start_video(int index) {
    return send_stream_request(index, request::start);
}
bool stop_video(int index) {
    return send_stream_request(index, request::stop);
}

namespace {

bool query_frame(int index, unsigned char* buffer, int* size, int* slot, int format,
                 VexaCapFrameInfo* info) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    FrameRing& ring = ctx->ring;
    const Format f = frame_format(*ctx);
    const int64_t frame_bytes = raw_frame_bytes(f);
    if (frame_bytes <= 0) return fail(VEXACAP_ERROR_IMAGE_SIZE);
    if (ring.slot_count > 0 && uint64_t(frame_bytes) > ring.frame_capacity)
        return fail(VEXACAP_ERROR_IMAGE_SIZE);
    if (!known_output(format) || !fills_raw_buffer(f, format)) return fail(VEXACAP_ERROR_ARGUMENT);
    const int64_t wanted = output_bytes(f, format);
    if (!size || !buffer || *size != wanted) return fail(VEXACAP_ERROR_ARGUMENT);

    // The wait is measured on the clock, not counted in polls: on a loaded machine a 1 ms sleep
    // takes longer, and a count would stretch the time-out with it.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(
                              query_wait_ms(ctx->ring.timeout_ms.load(), exposure_time_ms(*ctx)));
    std::unique_lock<std::mutex> admitted(ring.query_mutex);
    std::unique_lock<std::mutex> hold(ring.ring_mutex);
    // A complete frame is taken before the flag is looked at: frames in the ring are still
    // handed out after an abort.
    for (;;) {
        // A frame of another size, received before the size changed, is no picture of this
        // size: it is thrown away rather than handed out.
        while (ring.slot_full[ring.read_index] == SLOT_FULL &&
               ring.slot_bytes[ring.read_index] != uint64_t(frame_bytes)) {
            ring.slot_full[ring.read_index] = SLOT_EMPTY;
            ring.read_index = (ring.read_index + 1) % ring.slot_count;
        }
        if (ring.slot_full[ring.read_index] == SLOT_FULL) break;
        hold.unlock();
        sysdelay(1);
        if (std::chrono::steady_clock::now() >= deadline || !ring.acquiring.load())
            return fail(VEXACAP_ERROR_TIMEOUT);
        hold.lock();
    }
    const int r = ring.read_index;
    const VexaCapFrameInfo facts = ring.slot_info[r];
    ring.slot_full[r] = SLOT_TAKEN;
    ring.read_index = (r + 1) % ring.slot_count;
    hold.unlock();
    admitted.unlock();  // the next query may wait while this one delivers

    bool delivered = true;
    {
        std::lock_guard<std::mutex> reading(ring.slot_mutex[r]);
        if (format == VEXACAP_FORMAT_RAW)
            std::memcpy(buffer, ring.slot_buffer[r].get(), size_t(wanted));  // <= frame_capacity
        else
            delivered = pipeline_pass(index, ring.slot_buffer[r].get(), buffer, f.width, f.height,
                                      format) != PassResult::not_written;
    }
    {
        std::lock_guard<std::mutex> ring_hold(ring.ring_mutex);
        ring.slot_full[r] = SLOT_EMPTY;
    }
    // The size changed while the frame waited for the pipeline: it is no picture of the current
    // size any more, and the caller's buffer was not written.
    if (!delivered) return fail(VEXACAP_ERROR_IMAGE_SIZE);
    if (slot) *slot = r;
    if (info) *info = facts;
    return true;
}

}  // namespace

bool query_image2(int index, unsigned char* buffer, int* size, int* slot, int format) {
    return query_frame(index, buffer, size, slot, format, nullptr);
}

bool query_image_info(int index, unsigned char* buffer, int* size, int format,
                      VexaCapFrameInfo* info) {
    if (!info) {
        if (!camera_slot(index)) return false;
        return fail(VEXACAP_ERROR_ARGUMENT);
    }
    return query_frame(index, buffer, size, nullptr, format, info);
}

bool query_image(int index, unsigned char* buffer, int* size, int format) {
    return query_image2(index, buffer, size, nullptr, format);
}

bool query_image_lv(int index, unsigned int* buffer, int* size, int format) {
    if (!size) return query_image(index, reinterpret_cast<unsigned char*>(buffer), nullptr, format);
    const int64_t bytes64 = int64_t(*size) * 4;
    int bytes = bytes64 > INT_MAX ? -1 : int(bytes64);  // too large to match any buffer size
    const bool ok = query_image(index, reinterpret_cast<unsigned char*>(buffer), &bytes,
                                format | VEXACAP_FORMAT_FOUR_BYTES);
    if (bytes >= 0) *size = bytes / 4;
    return ok;
}

bool abort_query(int index) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    ctx->ring.acquiring.store(false);
    return true;
}

void stream_restarted(CameraContext& ctx, Restart restart) {
    FrameRing& ring = ctx.ring;
    uint32_t announced;
    {
        std::lock_guard<std::mutex> hold(ring.ring_mutex);
        announced = ++ring.restarts_announced;
        if (restart == Restart::new_size) ring.size_restart = announced;
        // Nothing in flight can take the next frame in the wrong place (none ends in the middle
        // of a frame, and after a new size none is in flight): the reader gives up a frame begun
        // before this restart when it next asks for a transfer, for a frame of the new size.
        const bool waits =
            restart == Restart::new_size ? ring.transfer_in_flight : ring.open_ended_in_flight;
        if (!waits) return;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(RESTART_WAIT_MS);
    while (ring.acquiring.load() && std::chrono::steady_clock::now() < deadline) {
        sysdelay(1);
        std::lock_guard<std::mutex> hold(ring.ring_mutex);
        if (int32_t(ring.restarts_followed - announced) >= 0) return;
    }
}

bool clear_host_buffer(int index) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    FrameRing& ring = g->ring;
    MyLockHolder clearing(g->buffer_lock);
    std::lock_guard<std::mutex> admitted(ring.query_mutex);
    int discarded = 0, empty_polls = 0;
    while (discarded < ring.slot_count && empty_polls < CLEAR_EMPTY_POLLS) {
        bool took = false;
        {
            std::lock_guard<std::mutex> hold(ring.ring_mutex);
            // A taken slot at read_index means the ring is empty up to a frame in delivery.
            if (ring.slot_full[ring.read_index] == SLOT_FULL) {
                ring.slot_full[ring.read_index] = SLOT_EMPTY;
                ring.read_index = (ring.read_index + 1) % ring.slot_count;
                took = true;
            }
        }
        if (took) {
            ++discarded;
        } else {
            sysdelay(CLEAR_POLL_MS);
            ++empty_polls;
        }
    }
    return true;
}

bool get_image_size(int index, int* width, int* height) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    int w = g->width.load(), h = g->height.load();
    // The pipeline's switches are set in other threads: read the word once, atomically.
    if (g->flags.load() & FLAG_ROTATE) std::swap(w, h);
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool get_image_depth(int index, int* bits) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (bits) *bits = image_depth(g.ctx());
    return true;
}

bool get_image_buffer_size(int index, int* size, int format) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    const int64_t bytes = output_bytes(frame_format(*ctx), format);
    if (bytes > INT_MAX) return fail(VEXACAP_ERROR_IMAGE_SIZE);
    if (size) *size = int(std::max<int64_t>(bytes, 0));
    return true;
}

bool get_isp_image_buffer_size(int index, int* size, int width, int height, int format) {
    if (!camera_slot(index)) return false;
    int k;
    if (format & (VEXACAP_FORMAT_RAW | VEXACAP_FORMAT_GREY))
        k = 1;
    else if (format & VEXACAP_FORMAT_COLOR)
        k = (format & VEXACAP_FORMAT_FOUR_BYTES) ? 4 : 3;
    else
        return fail(VEXACAP_ERROR_ARGUMENT);
    if (width < 0 || height < 0) return fail(VEXACAP_ERROR_ARGUMENT);
    const int64_t bytes = int64_t(width) * height * k;
    if (bytes > INT_MAX) return fail(VEXACAP_ERROR_ARGUMENT);
    if (size) *size = int(bytes);
    return true;
}

bool set_time_out(int index, int ms) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    g->ring.timeout_ms.store(std::clamp(ms, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS));
    return true;
}

bool get_time_out(int index, int* ms) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (ms) *ms = g->ring.timeout_ms.load();
    return true;
}
