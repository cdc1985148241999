/*
 * vexacap_identity: what a camera is and what it can do, for applications of libVexaCap: its
 * model, pixel format, sensor size, USB speed, firmware and capability bits, in one record.
 * C (C99 and C++), conventions of VexaCap.h: 0 on success, 1 on failure with a code that
 * CameraGetLastError reads; the record is written only on success.
 */
#ifndef VEXACAP_IDENTITY_H
#define VEXACAP_IDENTITY_H

#include "VexaCap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capability bits of CameraIdentity::capabilities. */
enum {
    VEXACAP_CAPABILITY_TRIGGER_STROBE = 0x1, /* programmable trigger and strobe timing */
    VEXACAP_CAPABILITY_CAMERA_AE = 0x2,      /* the camera runs automatic exposure itself */
    VEXACAP_CAPABILITY_GLOBAL_RESET = 0x4    /* global-reset shutter */
};

/* USB speeds of CameraIdentity::usb_speed: libusb's speed code minus one. */
enum {
    VEXACAP_USB_SPEED_UNKNOWN = -1, /* also a virtual camera, which has no device */
    VEXACAP_USB_SPEED_LOW = 0,
    VEXACAP_USB_SPEED_FULL = 1,
    VEXACAP_USB_SPEED_HIGH = 2,
    VEXACAP_USB_SPEED_SUPER = 3,
    VEXACAP_USB_SPEED_SUPER_PLUS = 4
};

typedef struct CameraIdentity {
    int model_index;     /* catalogue row; VEXACAP_MODEL_UNKNOWN when not in the catalogue */
    char model[32];      /* model name ("VXU3-500C"); empty when unknown */
    char serial[16];     /* 12-character serial number and a terminating zero */
    int product_id;      /* USB product id (the real one of a device with the generic id) */
    int sensor_id;       /* 0 when unknown */
    int color_mode;      /* VEXACAP_COLOR_ of the raw frames; 0 when unknown */
    char bayer_order[8]; /* "RGGB", "BGGR", "GRBG" or "GBRG"; empty for monochrome or unknown */
    int bits_per_pixel;  /* of a raw sample: 8, or 12 for VEXACAP_COLOR_MONO12; 0 when unknown */
    int bytes_per_pixel; /* of a raw frame: 2 for VEXACAP_COLOR_MONO12, else 1; 0 when unknown */
    int sensor_width;    /* full sensor size in pixels; 0 when unknown */
    int sensor_height;
    int usb_speed;        /* VEXACAP_USB_SPEED_ */
    int firmware_version; /* as CameraGetFirmVersion; -1 when it could not be read */
    int capabilities;     /* VEXACAP_CAPABILITY_ bits; 0 when the firmware reports none */
} CameraIdentity;

/*
 * The identity of the camera open in slot `index` (CameraInit, CameraInitIO or, without USB
 * speed and firmware, CameraInitVirtual), from what was read when it was opened: nothing is sent
 * to the camera, so it may be called while the camera streams. Codes: VEXACAP_ERROR_ARGUMENT
 * for a null `identity`.
 */
int CameraGetIdentity(int index, CameraIdentity* identity) VEXACAP_NOEXCEPT;

/*
 * The identity of the index-th attached camera (0-based, as CameraGetName counts), read from the
 * camera without opening it for streaming: its EEPROM (serial number), its firmware version and
 * capability word, and the bus (speed). Codes: VEXACAP_ERROR_INDEX, VEXACAP_ERROR_ARGUMENT for
 * a null `identity`, VEXACAP_ERROR_NOT_FOUND when no accepted device or fewer cameras than
 * index + 1 are attached, VEXACAP_ERROR_NO_DEVICE when the bus could not be enumerated (as
 * CameraGetName describes). An unreadable serial byte
 * becomes 0 and an unreadable firmware version -1, and leave VEXACAP_ERROR_READ, yet the call
 * succeeds. Not while CameraInit, CameraGetName or another enumeration runs in another thread.
 */
int CameraGetAttachedIdentity(int index, CameraIdentity* identity) VEXACAP_NOEXCEPT;

/* "RGGB", "BGGR", "GRBG", "GBRG", "mono 8-bit", "mono 12-bit", or "unknown". */
const char* vexacap_color_mode_name(int color_mode) VEXACAP_NOEXCEPT;

/* "low (1.5 Mbit/s)", "full (12 Mbit/s)", "high (480 Mbit/s)", "super (5 Gbit/s)",
 * "super-plus (10 Gbit/s)", or "unknown". */
const char* vexacap_usb_speed_name(int usb_speed) VEXACAP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* VEXACAP_IDENTITY_H */
