/*
 * vexacap_error: a short English text for each code the library leaves in last_error, so that
 * applications, the tool and the Python module say the same thing. C (C99 and C++).
 */
#ifndef VEXACAP_ERROR_H
#define VEXACAP_ERROR_H

#include "VexaCap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text of a code of CameraGetLastError (VEXACAP_ERROR_...), e.g. "a control read from the
 * camera failed" for VEXACAP_ERROR_READ; "no reason given" for -1 (no failure yet); "unknown
 * reason" for any other number. The text is static: never free it. */
const char* vexacap_error_text(int code) VEXACAP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
