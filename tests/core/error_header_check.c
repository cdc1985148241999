/* The error-text header alone, as a C99 program sees it. */
#include "vexacap_error.h"

#include <stdio.h>

int vexacap_error_header_check(void);
int vexacap_error_header_check(void) {
    int code = VEXACAP_ERROR_NONE_YET;
    CameraGetLastError(&code);
    return puts(vexacap_error_text(code)) < 0;
}
