/*
 * vexacap_threads: the pipeline pass (CameraQueryImage, CameraISP) of one camera on several
 * threads, for applications of libVexaCap. C (C99 and C++), conventions of VexaCap.h: 0 on
 * success, 1 on failure with a code that CameraGetLastError reads.
 *
 * A camera's pass converts a frame of at least 2,000,000 pixels in bands, which the calling
 * thread and threads - 1 workers of the camera take as they come free (the workers are started
 * when the count is set and ended by the next setting or CameraFree, named "vexacap-band"). The
 * image and the frame mean that automatic exposure and white balance use are exactly those of
 * one thread. The conversion, the fixed-pattern correction and the 12-bit mapping run in bands;
 * noise reduction finds the rows it changes in bands and changes them in the calling thread;
 * defect replacement and smaller frames run in the calling thread. A camera starts with one
 * thread, or with the count the environment variable VEXACAP_PIPELINE_THREADS gives at
 * CameraInit or CameraInitVirtual (a whole number 1 to VEXACAP_PIPELINE_THREADS_MAX; any other
 * value is ignored). Works for virtual cameras too.
 */
#ifndef VEXACAP_THREADS_H
#define VEXACAP_THREADS_H

#include "VexaCap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest thread count of one camera's pass. */
enum { VEXACAP_PIPELINE_THREADS_MAX = 64 };

/*
 * Sets the threads of camera `index`'s pass, 1 to VEXACAP_PIPELINE_THREADS_MAX; waits for a pass
 * in progress. VEXACAP_ERROR_ARGUMENT for another count, VEXACAP_ERROR_NO_DEVICE when the system
 * cannot start the threads; either way the previous count stays.
 */
int CameraSetPipelineThreads(int index, int threads) VEXACAP_NOEXCEPT;
/* The threads of camera `index`'s pass. VEXACAP_ERROR_ARGUMENT for a null `threads`. */
int CameraGetPipelineThreads(int index, int* threads) VEXACAP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXACAP_THREADS_H */
