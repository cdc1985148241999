/*
 * vexacap_inner: the inner functions and tables of libVexaCap that have no Camera... function of
 * their own and that applications call by their C++ names: register, EEPROM and flash access,
 * the start and stop requests, lookups, the packed-pixel converters, the colour matrix, the
 * fixed-pattern and defect data, and the model catalogue.
 *
 * C++ only (the names are C++ names). Conventions of VexaCap.h, except that a function returns
 * true (or a value of 0 or more) on success and false (or -1) on failure, with the code that
 * CameraGetLastError reads. A function that takes a camera index first checks it (code 1), the
 * slot (code 3) and, where it talks to the camera, the device (code 4: a virtual camera has
 * none). None of them throws.
 */
#ifndef VEXACAP_INNER_H
#define VEXACAP_INNER_H

#ifndef __cplusplus
#error "vexacap_inner.h declares C++ functions: include it from C++, or use VexaCap.h from C"
#endif

#include "VexaCap.h"

/* A result that must be looked at: a failure is reported only there. */
#if __cplusplus >= 201703L
#define VEXACAP_NODISCARD [[nodiscard]]
#else
#define VEXACAP_NODISCARD
#endif

struct libusb_device_handle;
struct CameraContext;

/* ---- Exported data ---- */

/* The code of the most recent failure, as CameraGetLastError stores it (-1 before any). */
extern "C" int last_error;
/* The values of the configuration file's keys LogFile and PIDFile; kept, not used. */
extern "C" char logfile[256];
extern "C" char pidfile[256];
/* Left to applications: the library never reads or writes them. */
extern "C" int logfd;
extern "C" int pidfd;

/* ---- Register protocol: vendor requests on endpoint 0, 100 ms each, sent a second time after a
 * failure. A failed read leaves VEXACAP_ERROR_READ, a failed write VEXACAP_ERROR_WRITE; outputs
 * are written only on success. The second and fifth arguments of the register and EEPROM
 * functions are ignored (pass 0). The library's own code uses these same declarations. ---- */

/* A vendor read (request type 0xC0) of `length` bytes (its low 16 bits are wLength) into `data`;
 * on success `length` receives the count transferred, on failure it is unchanged. A null
 * handle, a negative length or a null buffer fails. No code is stored. */
VEXACAP_NODISCARD bool EP0Read(libusb_device_handle* handle, unsigned char request,
                               unsigned short index, unsigned short value, unsigned char* data,
                               long& length);
/* A vendor write (request type 0x40) with a data stage of `length` bytes; otherwise as EP0Read. */
VEXACAP_NODISCARD bool EP0Write(libusb_device_handle* handle, unsigned char request,
                                unsigned short index, unsigned short value, unsigned char* data,
                                long& length);

/* Image-sensor registers (requests 0xA7 read, 0xA6 write). A 2-byte reply is a big-endian value,
 * a shorter one its first byte. Each register function for a camera index holds the camera's
 * register lock for its transfer. */
VEXACAP_NODISCARD bool sccb_read(int index, int, unsigned reg, unsigned* value, int);
VEXACAP_NODISCARD bool sccb_write(int index, int, unsigned reg, unsigned value, int);
/* A sensor register write through a handle, before or without a camera context; a failure
 * stores VEXACAP_ERROR_WRITE. */
VEXACAP_NODISCARD bool sccb_write_raw(libusb_device_handle* handle, unsigned reg, unsigned value);
/* ISP registers (requests 0xB7 read, 0xB6 write): VEXACAP_ERROR_NOT_SUPPORTED when the firmware
 * version is 0x82FF or lower; on sensor families without ISP registers a write succeeds without
 * a transfer and a read fails with VEXACAP_ERROR_NOT_SUPPORTED. */
VEXACAP_NODISCARD bool isp_read(int index, int, unsigned reg, unsigned* value, int);
VEXACAP_NODISCARD bool isp_write(int index, int, unsigned reg, unsigned value, int);
/* One camera parameter slot (request 0xAA). It takes no lock of its own (the library's callers
 * hold the camera's read lock) but still checks index, slot and device (codes 1, 3, 4). */
VEXACAP_NODISCARD bool param_write(int index, unsigned number, unsigned value);
/* One EEPROM byte (requests 0xB0 read, 0xB1 write); a successful write returns 5 ms after the
 * transfer, the EEPROM's write time. */
VEXACAP_NODISCARD bool eeprom_read(int index, int, unsigned address, unsigned char* value, int);
VEXACAP_NODISCARD bool eeprom_write(int index, int, unsigned address, unsigned char value, int);
/* Erases the camera's firmware (request 0xC2, value 1, one data byte 0); a failure stores
 * VEXACAP_ERROR_WRITE. */
VEXACAP_NODISCARD bool erase_firmware(int index);
/* The SPI flash from page `page` (256 bytes each) on, `size` bytes in requests of at most 4096
 * bytes (0xC3 read, 0xC2 write): chunk k covers the buffer offsets [4096k, min(4096(k+1), size))
 * at page + 16k. A request that fails after its one retry ends the transfer: false, code 10 for
 * a read, 11 for a write. A short chunk is not retried and not reported. */
VEXACAP_NODISCARD bool ReadSPI(libusb_device_handle* handle, int page, unsigned char* data,
                               long size);
VEXACAP_NODISCARD bool WirteSPI(libusb_device_handle* handle, int page, unsigned char* data,
                                long size);
/* The bus speed read when the camera was opened: libusb's speed code minus one; no transfer. */
VEXACAP_NODISCARD bool get_usb_speed(int index, int* speed);

/* ---- Discovery and bring-up ---- */

/* The catalogue product id of the camera open in slot `index`; no transfer. */
int get_camera_pid(int index);
/* The device position of the first attached camera with this serial number, or -1
 * (VEXACAP_ERROR_NOT_FOUND when no accepted device is attached). */
int get_camera_idx(const char* serial);
/* Brings up the camera of slot `index` as CameraInitIO (mode 1) does, or with mode 0 without the
 * start sequence of CameraInit; mode bit 1 takes the vertical mirror inverted. `name` and
 * `reserved` are not used. Codes: VEXACAP_ERROR_INDEX, VEXACAP_ERROR_SLOT_IN_USE,
 * VEXACAP_ERROR_NOT_FOUND, VEXACAP_ERROR_NOT_SUPPORTED, VEXACAP_ERROR_NO_DEVICE, in the cases
 * CameraInit names. */
bool init_camera_ex(int index, const char* name, unsigned int reserved, int mode);

/* The model catalogue: parallel columns indexed by the model index (VEXACAP_MODEL_UNKNOWN rows):
 * model name, USB product id, sensor id, VEXACAP_COLOR_ mode, full sensor width and height. */
extern const char* const (&MODEL)[VEXACAP_MODEL_UNKNOWN];
extern const int (&PID)[VEXACAP_MODEL_UNKNOWN];
extern const int (&MID)[VEXACAP_MODEL_UNKNOWN];
extern const int (&COLOR_MODE)[VEXACAP_MODEL_UNKNOWN];
extern const int (&SENSOR_ARRAY)[VEXACAP_MODEL_UNKNOWN][2];

/* ---- Acquisition ---- */

/* The start (0xA2) and stop (0xA3) requests of the second camera line (product ids with a bit
 * of 0x3000); nothing is sent for the first line. The request's own outcome is not reported. */
bool start_video(int index);
bool stop_video(int index);
/* Ends waiting image queries (VEXACAP_ERROR_TIMEOUT) and the reader of the camera. */
bool abort_query(int index);

/* ---- Packed pixel converters: width x height pixels of 2 bytes into 3 bytes each (red, green,
 * blue), in the same order; `context` and `format` are not used, a non-positive pixel count
 * writes nothing. `destination` holds width x height x 3 bytes. ---- */

void UYVYtoRGB888(CameraContext* context, unsigned char* source, int width, int height,
                  unsigned char* destination, int format); /* U, Y0, V, Y1 per pixel pair */
void RGB565toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                    unsigned char* destination, int format); /* 5-6-5, high bits first */
void RGB555toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                    unsigned char* destination, int format); /* 1-5-5-5, top bit unused */
void RGBx444toRGB888(CameraContext* context, unsigned char* source, int width, int height,
                     unsigned char* destination, int format); /* 4 unused bits, then 4-4-4 */
void RGB444xtoRGB888(CameraContext* context, unsigned char* source, int width, int height,
                     unsigned char* destination, int format); /* 4-4-4, then 4 unused bits */

/* ---- Colour matrix, fixed-pattern and defect data ---- */

/* The colour-correction matrix used with enhancement, nine values row by row; no table is
 * rebuilt, so a new matrix shows after the next CameraSetSaturation or CameraSetEnhancement.
 * VEXACAP_ERROR_ARGUMENT for a null matrix. */
bool set_ccm(int index, const double* m);
bool get_ccm(int index, double* m);
/* The fixed-pattern tables: `columns` values of both column tables, `rows` of the row table.
 * VEXACAP_ERROR_ARGUMENT for more columns or rows than the sensor has. */
bool set_fpn_data(int index, double* column_even, double* column_odd, double* row, int columns,
                  int rows);
/* The defect list in the camera's EEPROM as n, x0, y0, x1, y1, ... (2n + 1 values, n at most
 * 63). load: `list` may be null; a stored count above 63 loads as an empty list. save:
 * VEXACAP_ERROR_ARGUMENT for a null list or more than 63 entries. */
bool load_deadpixel(int index, unsigned int* list);
bool save_deadpixel(int index, unsigned int* list);

#endif /* VEXACAP_INNER_H */
