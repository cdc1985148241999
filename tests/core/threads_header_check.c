/* The thread-count header alone, as a C99 program sees it. */
#include "vexacap_threads.h"

#include <stdio.h>

int vexacap_threads_header_check(int index);
int vexacap_threads_header_check(int index) {
    int threads = 0;
    if (CameraSetPipelineThreads(index, VEXACAP_PIPELINE_THREADS_MAX) != 0) return 1;
    if (CameraGetPipelineThreads(index, &threads) != 0) return 1;
    printf("%d\n", threads);
    return threads != VEXACAP_PIPELINE_THREADS_MAX;
}
