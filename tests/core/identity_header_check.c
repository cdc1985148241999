/* The identity header alone, as a C99 program sees it. */
#include "vexacap_identity.h"

#include <stdio.h>

/* Asks for the identity of the camera at index 0 from plain C, prints its names and sensor size,
   and returns a flag taken from its capability bits. */
int vexacap_identity_header_check(void);
int vexacap_identity_header_check(void) {
    CameraIdentity identity;
    if (CameraGetAttachedIdentity(0, &identity) != 0) return 1;
    printf("%s %s %s %dx%d\n", identity.model, vexacap_color_mode_name(identity.color_mode),
           vexacap_usb_speed_name(identity.usb_speed), identity.sensor_width,
           identity.sensor_height);
    return (identity.capabilities & VEXACAP_CAPABILITY_TRIGGER_STROBE) != 0;
}
