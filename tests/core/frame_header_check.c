/* The frame header alone, as a C99 program sees it. */
#include "vexacap_frame.h"

#include <stdio.h>

int vexacap_frame_header_check(unsigned char* buffer, int size);
int vexacap_frame_header_check(unsigned char* buffer, int size) {
    VexaCapFrameInfo info;
    if (CameraQueryImageInfo(0, buffer, &size, 1, &info) != 0) return 1;
    printf("%llu %u %u %u\n", (unsigned long long)info.sequence, info.lost_broken,
           info.lost_restart, info.ring_full_waits);
    return info.last_transfer_mono_ns < info.first_transfer_mono_ns;
}
