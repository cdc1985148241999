/*
 * vexacap_frame: a frame with what the reader knew of it, for applications of libVexaCap: its
 * place in the stream, host time stamps of its transfers, the frames lost before it by cause, and
 * the exposure and gain it began with. C (C99 and C++), conventions of VexaCap.h: 0 on success, 1
 * on failure with a code that CameraGetLastError reads; the record is written only on success.
 *
 * What the host can see. The camera neither numbers its frames nor says when it skipped one: it
 * sends the frames it has a host ready for and skips the others. So the counts below are frames
 * the reader saw begin and could not deliver. A frame the camera never sent (skipped because the
 * ring was full, or lost in the camera) leaves no trace in `sequence` or in any count; a ring
 * full wait, which is when the camera skips frames for lack of a host, is counted as a wait.
 */
#ifndef VEXACAP_FRAME_H
#define VEXACAP_FRAME_H

#include <stdint.h>

#include "VexaCap.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VexaCapFrameInfo {
    /* Frames the reader saw since the camera was opened, this one included, less one: every
     * frame it completed and every frame it dropped (broken, or cut by a transfer error) has its
     * own number, from 0. Consecutive delivered frames differ by 1 + lost_broken + lost_restart,
     * plus the frames completed but not delivered (cleared by CameraClearHostBuffer, or of a
     * size that changed before a query took them). */
    uint64_t sequence;
    /* Host time stamps in nanoseconds of the end of the frame's first and last bulk transfer,
     * on CLOCK_MONOTONIC and on the wall clock (CLOCK_REALTIME); first <= last, equal for a
     * frame of one transfer. */
    int64_t first_transfer_mono_ns;
    int64_t last_transfer_mono_ns;
    int64_t first_transfer_wall_ns;
    int64_t last_transfer_wall_ns;
    /* Frames dropped between the previous frame the reader completed and this one, by cause:
     * broken, a camera frame of another length than the frame size (cut short, over-long, begun
     * before a size change) or cut by a transfer time-out; restart, a frame in progress when a
     * transfer failed with another error and the reader reset the device. */
    uint32_t lost_broken;
    uint32_t lost_restart;
    /* Times, since the previous frame the reader completed, that the reader found the slot it
     * fills next still full and waited for a query to free it. The camera skips the frames due
     * while the reader waits; how many, the host cannot see. */
    uint32_t ring_full_waits;
    /* The exposure (CameraGetExposure units) and gain (CameraGetGain) stored in the library when
     * the reader asked for the frame's first transfer. */
    int32_t exposure;
    int32_t gain;
} VexaCapFrameInfo;

/*
 * CameraQueryImage with the record of the delivered frame: the same wait, time-out, formats,
 * buffer size, and `*info` filled when the frame was delivered. Codes: VEXACAP_ERROR_IMAGE_SIZE,
 * VEXACAP_ERROR_ARGUMENT, VEXACAP_ERROR_TIMEOUT in the cases CameraQueryImage names;
 * VEXACAP_ERROR_ARGUMENT also for a null `info` (no frame is consumed).
 */
int CameraQueryImageInfo(int index, unsigned char* buffer, int* size, int format,
                         VexaCapFrameInfo* info) VEXACAP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXACAP_FRAME_H */
