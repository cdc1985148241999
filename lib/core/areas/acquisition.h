// Frame acquisition: the reader thread that streams frames into the ring, the start and stop
// requests, the image queries with their time-out rule, abort and clearing, the size queries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/flavour.h"

struct CameraContext;
struct VexaCapFrameInfo;

// Largest bulk request: a frame larger than this arrives in several transfers. 8 MiB in the
// x86-64 flavour, 4 MiB in the aarch64 one.
constexpr size_t TRANSFER_CAP = FLAVOUR == Flavour::x86_64 ? 0x800000 : 0x400000;
constexpr unsigned BULK_TIMEOUT_MS = 500;
constexpr int TIMEOUT_MIN_MS = 500;
constexpr int TIMEOUT_MAX_MS = 50000;

// Bulk-IN endpoint of a model: 0x81 for the second camera line, 0x82 for the first.
unsigned char streaming_endpoint(int model_index);

// Bytes per sensor pixel that the model's largest frame carries: 2 for 12-bit monochrome,
// else 1. Sizes with 4 or 16 bytes a pixel are binned sizes whose frames (twice or four times
// the nominal width and height) still fit the sensor, so they need no more.
[[nodiscard]] int max_bytes_per_pixel(int model_index);

// Stores a new frame size. The reader and the queries read width, height and bytes_per_pixel
// without the lock, so a size change while the camera streams goes through here (relaxed
// atomic stores); the caller holds the read lock as for any setter. True when the size differs
// from the one before.
bool set_frame_format(CameraContext& ctx, int width, int height, int bytes_per_pixel);

// Allocates the five slots for the model's largest frame and resets the ring; throws
// std::bad_alloc. Called by bring-up with the write lock held, before the reader starts.
void create_ring(CameraContext& ctx);

// The body of the reader thread: streams frames into the ring until `acquiring` is clear.
// Never takes the camera's lock.
void reader(CameraContext* ctx);
// The reader thread's name (at most 15 characters).
constexpr const char* READER_THREAD_NAME = "vexacap-reader";

// The camera marks the end of a frame only by ending the transfer that reaches it (a short
// transfer); a transfer that is filled exactly tells nothing. So the reader asks for a frame in
// pieces of one length PIECE_LENGTH, 1024 x a prime q, and a last piece asked for longer than the
// bytes left. A camera frame of w x h x k bytes, none of w, h, k a multiple of q, is never a whole
// number of pieces: read from its start, whatever its size, it ends inside a piece and so with a
// short transfer. A short transfer at the expected size completes a frame; one anywhere else ends a
// frame of another size, which is dropped, and the next transfer starts at a frame start.
constexpr size_t largest_prime_at_most(size_t n) {
    for (;; --n) {
        bool prime = n >= 2;
        for (size_t d = 2; prime && d * d <= n; ++d) prime = n % d != 0;
        if (prime) return n;
    }
}
constexpr size_t PIECE_UNITS = largest_prime_at_most((TRANSFER_CAP - 1024) / 1024);
constexpr size_t PIECE_LENGTH = 1024 * PIECE_UNITS;
// The last piece asks for up to 1024 bytes more than a piece.
static_assert(PIECE_LENGTH + 1024 <= TRANSFER_CAP);
// Bytes a pixel (up to 16) stay below q. Sensor sides stay below 2q (the rule tests check the
// catalogue); on 4 MiB transfers q itself is below the widest sensors, but sides are even and q
// odd, so no side is a multiple of q.
static_assert(PIECE_UNITS % 2 == 1 && PIECE_UNITS > 16);

// Request length of the next transfer for a frame of `frame` bytes of which `offset` are in the
// slot: a frame below PIECE_LENGTH in one transfer; larger ones in pieces of PIECE_LENGTH and a
// last, longer-than-needed piece. Always ends inside the slot of `capacity` + SLOT_SLACK bytes.
[[nodiscard]] size_t request_length(size_t frame, size_t offset, size_t capacity);

// What a transfer of `received` bytes, asked for with `length` at `offset` of a frame of `frame`
// bytes, means: the frame is complete; a full piece and more to come; a frame of another length
// that ended short (dropped; the next transfer starts at a frame start); or a camera frame longer
// than this one filled the request (dropped up to its end).
enum class Piece { complete, more, other_frame, longer_frame };
Piece piece_received(size_t frame, size_t offset, size_t length, size_t received);

// The reader's place in the camera's stream: `offset` bytes of the current camera frame are behind
// it, counted from the frame's start. While `dropping`, that frame is not the one expected (longer,
// cut by a time-out, begun before a size change): the reader reads the rest into the slot's start
// and keeps to the grid of pieces from the frame's start, so the frame still ends with a short
// transfer and only its own rest is lost. After a failed transfer the place is unknown: counted
// from there, a rest that is a whole number of pieces costs one more frame.
// Every camera frame the reader gives up is counted once, when it ends, by its cause: `broken`, a
// frame of another length (cut short, over-long, begun before a size change, cut by a time-out);
// `restart`, a frame in progress when a transfer failed and the device was reset.
enum class Loss : uint8_t { broken, restart };
struct FramesLost {
    uint64_t broken = 0, restart = 0;
};
struct StreamPlace {
    size_t frame = 0;
    size_t offset = 0;
    bool dropping = false;
};
struct LossTally {
    Loss cause = Loss::broken;  // of the frame being dropped; broken while none is
    FramesLost lost;            // totals since the reader started
};
// The frame size of this pass: a new size in the middle of a frame drops that frame.
void set_place_frame(StreamPlace& place, size_t frame);
// Where the next transfer goes in the slot, and its length.
[[nodiscard]] size_t slot_position(const StreamPlace& place);
[[nodiscard]] size_t next_length(const StreamPlace& place, size_t capacity);
// How a transfer ended: done (status 0), timed out, or failed with another error.
enum class TransferEnd { done, timed_out, failed };
// Moves `place` past a transfer of `length` that moved `received` bytes; true when it completed a
// frame of `place.frame` bytes (the place is then at the next frame's start).
// `tally` counts the frames given up.
[[nodiscard]] bool place_after_transfer(StreamPlace& place, LossTally& tally, size_t length,
                                        TransferEnd end, size_t received);
[[nodiscard]] bool place_after_transfer(StreamPlace& place, size_t length, TransferEnd end,
                                        size_t received);

// How long a query waits for a frame, in milliseconds on the monotonic clock (it looks every
// millisecond): the larger of the time-out and the exposure time, truncated toward zero.
[[nodiscard]] int64_t query_wait_ms(int timeout_ms, double exposure_ms);

// Start (0xA2) and stop (0xA3) requests of the second camera line; nothing for the first line.
// Code 4 when the camera has no device; the request's own outcome is not reported.
[[nodiscard]] bool start_video(int index);
[[nodiscard]] bool stop_video(int index);

// Waits for the oldest complete frame and delivers it into `buffer`: format 1 copies the raw
// frame (width x height x bytes_per_pixel bytes), any other format runs the pipeline. Succeeds
// only when `buffer` holds the whole frame in `format`. Codes: 12 image size not usable (not
// positive, or larger than the slots), or the size changed while the frame waited for the
// pipeline (that frame is dropped, `buffer` not written); 2 `format` has none of the bits raw,
// grey, colour, or `*size` differs from the buffer size of `format`, or a null pointer (no frame
// is consumed); 17 no frame within the larger of the time-out and the exposure time, or
// acquisition stopped. Takes no lock.
[[nodiscard]] bool query_image2(int index, unsigned char* buffer, int* size, int* slot, int format);
[[nodiscard]] bool query_image(int index, unsigned char* buffer, int* size, int format);
// query_image with the record of the delivered frame (include/vexacap_frame.h), written only
// on success; code 2 for a null `info`, before any frame is consumed.
[[nodiscard]] bool query_image_info(int index, unsigned char* buffer, int* size, int format,
                                    VexaCapFrameInfo* info);
// `*size` counts 32-bit words; format gets 0x0200. The word count of the buffer size is
// stored back whether or not the query succeeded.
[[nodiscard]] bool query_image_lv(int index, unsigned int* buffer, int* size, int format);

// Clears `acquiring`: waiting queries end with 17 once the ring is empty, the reader stops.
[[nodiscard]] bool abort_query(int index);
// Discards the buffered frames and those arriving within about 200 ms, at most five. Code 4
// without device.
[[nodiscard]] bool clear_host_buffer(int index);
// The camera has just been told something after which it begins its stream afresh (a change of
// snap mode, or of the frame size): a frame it was in the middle of sending may never end, and
// what it sends next begins a frame. The reader gives up a frame it is in the middle of, so that
// the next frame lands whole in a slot. Returns once no transfer asked for before the call that
// could take the camera's next frame in the wrong place is in flight (within one transfer
// time-out), or when acquisition stops: one asked for in the middle of a frame, and after a new
// size any, as each was asked for a frame of the old size. A new size is stored before the call.
// The caller holds the read lock as for any setter.
enum class Restart { same_size, new_size };
void stream_restarted(CameraContext& ctx, Restart restart);

[[nodiscard]] bool get_image_size(int index, int* width, int* height);
[[nodiscard]] bool get_image_depth(int index, int* bits);
// width x height x (bytes_per_pixel | 1 | 4 | 3) by format. Code 12 when the size does not fit
// an int.
[[nodiscard]] bool get_image_buffer_size(int index, int* size, int format);
// Output size of one pipeline pass over a width x height frame; code 2 without one of the bits
// 0x1, 0x2, 0x4, or for a negative size or one that does not fit an int.
[[nodiscard]] bool get_isp_image_buffer_size(int index, int* size, int width, int height,
                                             int format);
// Clamps to 500 ... 50000 ms.
[[nodiscard]] bool set_time_out(int index, int ms);
[[nodiscard]] bool get_time_out(int index, int* ms);
