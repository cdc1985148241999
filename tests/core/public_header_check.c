/* The public header alone, as a C99 program sees it: it must compile without any C++. */
#include "VexaCap.h"

int vexacap_public_header_check(void);
int vexacap_public_header_check(void) {
    int major = 0, minor = 0, code = 0;
    bool ok = CameraGetVersion(&major, &minor) == 0 && CameraGetLastError(&code) == 0;
    return ok ? VEXACAP_ERROR_NONE_YET : VEXACAP_FORMAT_RAW | VEXACAP_COLOR_MONO12;
}
