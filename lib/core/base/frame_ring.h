// The host frame ring of one camera: five frame slots, their hand-over flags and mutexes, the
// acquisition flag and the reader thread. Embedded in CameraContext as `ring`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/shared.h"
#include "vexacap_frame.h"

constexpr int SLOT_COUNT = 5;
// Bytes every slot holds beyond the largest frame: room for the tail of an over-long transfer.
constexpr size_t SLOT_SLACK = 1024;

// States of FrameRing::slot_full.
enum : uint8_t { SLOT_EMPTY = 0, SLOT_FULL = 1, SLOT_TAKEN = 2 };

// Lock order: query_mutex, then ring_mutex. ring_mutex is held for a few instructions only and
// never together with a slot_mutex. The reader fills only empty slots, which no query reads; it
// takes two slot mutexes at once (std::scoped_lock) only to swap the buffers of two empty slots.
struct FrameRing {
    int slot_count = 0;  // 5 once bring-up allocated the slots; 0 for an I/O-only camera
    std::unique_ptr<uint8_t[]> slot_buffer[SLOT_COUNT];
    // The largest frame (bytes) a slot takes; each slot_buffer is frame_capacity + SLOT_SLACK
    // bytes. Every frame size is checked against it before it sizes a transfer or a copy.
    size_t frame_capacity = 0;
    // Under ring_mutex: SLOT_EMPTY, SLOT_FULL from completion until a query takes it, SLOT_TAKEN
    // while that query delivers it. Only SLOT_EMPTY lets the reader refill a slot, and only
    // SLOT_FULL is handed out or cleared: a frame being delivered is never discarded.
    uint8_t slot_full[SLOT_COUNT] = {};
    size_t slot_bytes[SLOT_COUNT] = {};  // under ring_mutex: size of the frame a full slot holds
    // Under ring_mutex: what the reader knew of the frame a full slot holds; written with SLOT_FULL
    // and read by the query that takes the slot.
    VexaCapFrameInfo slot_info[SLOT_COUNT] = {};
    std::mutex slot_mutex[SLOT_COUNT];  // held while a query reads, or the reader swaps, the slot
    int write_index = 0;                // under ring_mutex: the slot the reader fills next
    int read_index = 0;                 // under ring_mutex: the slot the next query takes
    // Under ring_mutex: the times the camera was told to begin its stream afresh
    // (stream_restarted), how many of them the reader's place in the stream accounts for, the
    // latest of them that changed the frame size, whether a transfer in flight may end in the
    // middle of a frame, and whether one is in flight at all.
    uint32_t restarts_announced = 0;
    uint32_t restarts_followed = 0;
    uint32_t size_restart = 0;
    bool open_ended_in_flight = false;
    bool transfer_in_flight = false;
    std::mutex ring_mutex;
    std::mutex query_mutex;  // one waiting query, or one clearing, at a time
    // The reader loops and queries wait while set; cleared by abort_query and teardown, never
    // set again for the same context.
    Shared<bool> acquiring{false};
    std::thread reader_thread;    // joinable from bring-up until teardown
    Shared<int> timeout_ms{500};  // query time-out, 500 ... 50000
    // Failed bulk transfers (time-outs aside) since bring-up; only for diagnostics.
    Shared<uint64_t> transfer_errors{0};
};
