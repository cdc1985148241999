// Frame acquisition: the reader thread that streams frames into the ring, the start and stop
// requests, the image queries with their time-out rule, abort and clearing, the size queries.
#pragma once

#include <cstddef>
#include <cstdint>

struct CameraContext;

// Largest bulk request: a frame larger than this arrives in several transfers.
#if defined(__aarch64__)
constexpr size_t TRANSFER_CAP = 0x400000;  // 4 MiB
#else
constexpr size_t TRANSFER_CAP = 0x800000;  // 8 MiB
#endif
constexpr unsigned BULK_TIMEOUT_MS = 500;
constexpr int TIMEOUT_MIN_MS = 500;
constexpr int TIMEOUT_MAX_MS = 50000;

// Bulk-IN endpoint of a model: 0x81 for the second camera line, 0x82 for the first.
unsigned char streaming_endpoint(int model_index);

// Bytes per sensor pixel that the model's largest frame carries: 2 for 12-bit monochrome,
// else 1. Sizes with 4 or 16 bytes a pixel are binned sizes whose frames (twice or four times
// the nominal width and height) still fit the sensor, so they need no more.
int max_bytes_per_pixel(int model_index);

// Stores a new frame size. The reader and the queries read width, height and bytes_per_pixel
// without the lock, so a size change while the camera streams goes through here (relaxed
// atomic stores); the caller holds the read lock as for any setter.
void set_frame_format(CameraContext& ctx, int width, int height, int bytes_per_pixel);

// Allocates the five slots for the model's largest frame and resets the ring; throws
// std::bad_alloc. Called by bring-up with the write lock held, before the reader starts.
void create_ring(CameraContext& ctx);

// The body of the reader thread: streams frames into the ring until `acquiring` is clear.
// Never takes the camera's lock.
void reader(CameraContext* ctx);

// The camera marks the end of a frame only by ending the transfer that reaches it (a short
// transfer); a transfer that is filled exactly tells nothing. The reader therefore asks for a
// frame in pieces such that its last piece is always asked for longer than the bytes left: a
// frame of the expected size ends with a short transfer, and wherever the reader lost its place
// (a cut, an over-long or a missing frame, a size change in the middle of a frame), the next
// short transfer, at the latest the one of the last piece, puts it back at a frame start.
//
// Request length of the next transfer for a frame of `frame` bytes of which `offset` are in the
// slot: a frame below TRANSFER_CAP in one transfer; larger ones in full pieces of TRANSFER_CAP
// (one of them 1024 bytes shorter where a piece would end at the frame's end or middle) and a
// last, longer-than-needed piece. Always ends inside the slot of `capacity` + SLOT_SLACK bytes.
size_t request_length(size_t frame, size_t offset, size_t capacity);

// What a transfer of `received` bytes, asked for with `length` at `offset` of a frame of `frame`
// bytes, means: the frame is complete; a full piece and more to come; or a frame of another
// length, which is dropped.
enum class Piece { complete, more, broken };
Piece piece_received(size_t frame, size_t offset, size_t length, size_t received);

// The query's wait limit in 1 ms polls: the larger of the time-out and the exposure time in
// milliseconds, truncated toward zero.
int64_t wait_polls(int timeout_ms, double exposure_ms);

// Start (0xA2) and stop (0xA3) requests of the second camera line; nothing for the first line.
// Code 4 when the camera has no device; the request's own outcome is not reported.
bool start_video(int index);
bool stop_video(int index);

// Waits for the oldest complete frame and delivers it into `buffer`: format 1 copies the raw
// frame (width x height x bytes_per_pixel bytes), any other format runs the pipeline. Succeeds
// only when `buffer` holds the whole frame in `format`. Codes: 12 image size not usable (not
// positive, or larger than the slots), or the size changed while the frame waited for the
// pipeline (that frame is dropped, `buffer` not written); 2 `format` has none of the bits raw,
// grey, colour, or `*size` differs from the buffer size of `format`, or a null pointer (no frame
// is consumed); 17 no frame within the larger of the time-out and the exposure time, or
// acquisition stopped. Takes no lock.
bool query_image2(int index, unsigned char* buffer, int* size, int* slot, int format);
bool query_image(int index, unsigned char* buffer, int* size, int format);
// `*size` counts 32-bit words; format gets 0x0200. The word count of the buffer size is
// stored back whether or not the query succeeded.
bool query_image_lv(int index, unsigned int* buffer, int* size, int format);

// Clears `acquiring`: waiting queries end with 17 once the ring is empty, the reader stops.
bool abort_query(int index);
// Waits until no query runs on the camera any more; with `acquiring` clear every query ends
// within a frame copy or one poll. Teardown calls it before it takes the write lock, because the
// pipeline pass of a query takes the read lock.
void wait_for_queries(CameraContext& ctx);
// Discards the buffered frames and those arriving within about 200 ms, at most five. Code 4
// without device.
bool clear_host_buffer(int index);

bool get_image_size(int index, int* width, int* height);
bool get_image_depth(int index, int* bits);
// width x height x (bytes_per_pixel | 1 | 4 | 3) by format. Code 12 when the size does not fit
// an int.
bool get_image_buffer_size(int index, int* size, int format);
// Output size of one pipeline pass over a width x height frame; code 2 without one of the bits
// 0x1, 0x2, 0x4, or for a negative size or one that does not fit an int.
bool get_isp_image_buffer_size(int index, int* size, int width, int height, int format);
// Clamps to 500 ... 50000 ms.
bool set_time_out(int index, int ms);
bool get_time_out(int index, int* ms);
