/*
 * vexausb: the USB transport of libVexaCap for applications. It finds the USB devices that the
 * configuration file accepts, hands out their libusb handles, carries transfers, and loads
 * firmware into devices built on a Cypress EZ-USB FX2 controller.
 *
 * The handle and device types are libusb's (include <libusb.h> to use them further); this header
 * needs no libusb header itself. Results of the transfer functions are libusb's: 0 or a byte
 * count on success, a negative LIBUSB_ERROR_ code on failure. None of these functions throws.
 * Enumeration and the device table are not locked: call them from one thread at a time, and not
 * while CameraGetCount, CameraGetName, CameraGetID or CameraInit run in another.
 */
#ifndef VEXAUSB_H
#define VEXAUSB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct libusb_device;
struct libusb_device_handle;
struct libusb_device_descriptor;
struct libusb_config_descriptor;

/* ---- Enumeration and the device table ---- */

/*
 * Reads the configuration file ("/etc/vexausb.conf", or the file VEXAUSB_CONF names), enumerates
 * the bus and opens every attached device the file accepts, at most 16, into the device table in
 * bus order. Returns the number opened, or: -1 configuration file missing or unreadable (not a
 * regular file, larger than 256 KiB, a read error), -2 libusb not
 * initialised, -3 configuration file with an unknown key, -4 no device list, -5 an accepted
 * device could not be opened (then none stays open). Every handle opened belongs to the caller,
 * who closes with vexausb_close each one it does not keep. The next enumeration replaces the
 * table without closing anything.
 */
int vexausb_open(void);

/* The handle and the device at `position` (0 to the count vexausb_open returned, exclusive);
 * null for a position outside the device table. */
struct libusb_device_handle* vexausb_gethandle(int position);
struct libusb_device* vexausb_getdevice(int position);

/* Vendor and product id from the device descriptor of the handle's device; 0 when unreadable. */
uint16_t vexausb_getvendor(struct libusb_device_handle* handle);
uint16_t vexausb_getproduct(struct libusb_device_handle* handle);

/* Where the handle's device sits: libusb's bus number and device address (0 for a null handle). */
uint8_t vexausb_get_busnumber(struct libusb_device_handle* handle);
uint8_t vexausb_get_devaddr(struct libusb_device_handle* handle);

/* Closes a handle (null is ignored). */
void vexausb_close(struct libusb_device_handle* handle);

/* Prints one line naming a libusb error code on the standard error stream. */
void vexausb_error(int code);

/* ---- Transfers: the libusb calls of the same names; a null handle gives
 * LIBUSB_ERROR_INVALID_PARAM ---- */

int vexausb_control_transfer(struct libusb_device_handle* handle, uint8_t requesttype,
                             uint8_t request, uint16_t value, uint16_t index, unsigned char* data,
                             uint16_t length, unsigned int timeout);
int vexausb_bulk_transfer(struct libusb_device_handle* handle, unsigned char endpoint,
                          unsigned char* data, int length, int* transferred, unsigned int timeout);
int vexausb_interrupt_transfer(struct libusb_device_handle* handle, unsigned char endpoint,
                               unsigned char* data, int length, int* transferred,
                               unsigned int timeout);
int vexausb_claim_interface(struct libusb_device_handle* handle, int interface_number);
int vexausb_release_interface(struct libusb_device_handle* handle, int interface_number);
int vexausb_set_interface_alt_setting(struct libusb_device_handle* handle, int interface_number,
                                      int alternate_setting);
int vexausb_get_configuration(struct libusb_device_handle* handle, int* config);
int vexausb_set_configuration(struct libusb_device_handle* handle, int config);
int vexausb_clear_halt(struct libusb_device_handle* handle, unsigned char endpoint);
int vexausb_reset_device(struct libusb_device_handle* handle);
int vexausb_kernel_driver_active(struct libusb_device_handle* handle, int interface_number);
int vexausb_detach_kernel_driver(struct libusb_device_handle* handle, int interface_number);
int vexausb_attach_kernel_driver(struct libusb_device_handle* handle, int interface_number);

/* ---- Descriptors: the libusb calls of the same names on the handle's device (free a
 * configuration descriptor with libusb_free_config_descriptor) ---- */

int vexausb_get_device_descriptor(struct libusb_device_handle* handle,
                                  struct libusb_device_descriptor* descriptor);
int vexausb_get_active_config_descriptor(struct libusb_device_handle* handle,
                                         struct libusb_config_descriptor** config);
int vexausb_get_config_descriptor(struct libusb_device_handle* handle, uint8_t config_index,
                                  struct libusb_config_descriptor** config);
int vexausb_get_config_descriptor_by_value(struct libusb_device_handle* handle, uint8_t value,
                                           struct libusb_config_descriptor** config);
int vexausb_get_string_descriptor_ascii(struct libusb_device_handle* handle, uint8_t desc_index,
                                        unsigned char* data, int length);
int vexausb_get_max_packet_size(struct libusb_device_handle* handle, unsigned char endpoint);
/* libusb's speed code of a device (not a handle): 0 unknown, 1 low ... 5 super-plus. */
int vexausb_get_device_speed(struct libusb_device* device);
/* A standard GET_DESCRIPTOR request (type 0x80, request 6, value type * 256 + index, index 0,
 * 1000 ms): the byte count, or a libusb error. */
int vexausb_get_descriptor(struct libusb_device_handle* handle, uint8_t desc_type,
                           uint8_t desc_index, unsigned char* data, int length);
/* GET_DESCRIPTOR of string `desc_index` in language `langid` (value 0x300 + index, 1000 ms). */
int vexausb_get_string_descriptor(struct libusb_device_handle* handle, uint8_t desc_index,
                                  uint16_t langid, unsigned char* data, int length);

/* ---- FX2 firmware loader ---- */

/*
 * Loads the Intel HEX firmware file at `path` into the FX2 behind `handle`: holds the 8051 in
 * reset (request 0xA0, CPUCS register 0xE600 = 1), waits one second, writes each data record
 * with vendor request `request` (0xA0 for the controller's own memory) at the record's address,
 * prints "Total bytes downloaded = N" on the standard error stream, waits one second and lets the
 * 8051 run (CPUCS = 0, request 0xA0; the device may leave the bus as its firmware starts, so that
 * write is not checked). A record type 04 is written as data like any other; reading ends at the
 * end-of-file record, and nothing after it is looked at.
 *
 * The file is checked whole before anything is sent: every line up to the end-of-file record
 * must be a record (':' then hexadecimal digits, the byte count matching the line's length, a
 * correct checksum), and the end-of-file record must be there.
 *
 * Returns 0 when every transfer succeeded, or:
 *   LIBUSB_ERROR_NOT_FOUND      the file cannot be read (a message names it; nothing is sent)
 *   LIBUSB_ERROR_INVALID_PARAM  the file is not such a firmware file (a message names the file
 *                               and the line; nothing is sent), or `handle` or `path` is null
 *                               (nothing is printed)
 *   LIBUSB_ERROR_NO_MEM         no memory for the file
 *   another negative code       a transfer failed or was cut short: "Error in control_transfer"
 *                               is printed, nothing more is sent, the 8051 stays in reset
 */
int vexausb_download_fx2(struct libusb_device_handle* handle, const char* path,
                         unsigned char request);

#ifdef __cplusplus
}
#endif

#endif /* VEXAUSB_H */
