// Vendor requests on the control endpoint: the two primitive transfers, and sensor, ISP,
// parameter, EEPROM and flash access built on them.
#pragma once

#include <vexacap_inner.h>  // EP0Read, EP0Write, the register, EEPROM and flash functions

#include <cstdint>

struct libusb_device_handle;
struct CameraContext;

// Request codes the library sends (bRequest of a vendor request).
namespace request {
constexpr uint8_t legacy_init = 0xA1;        // out: once at bring-up, old firmware of sensor 0x300
constexpr uint8_t start = 0xA2;              // in: start acquisition, second camera line
constexpr uint8_t stop = 0xA3;               // in: stop acquisition, second camera line
constexpr uint8_t gpio_set = 0xA4;           // in: index mask, value levels
constexpr uint8_t gpio_get = 0xA5;           // in
constexpr uint8_t sensor_write = 0xA6;       // out: index register, value
constexpr uint8_t sensor_read = 0xA7;        // in: index register
constexpr uint8_t capabilities = 0xA8;       // in
constexpr uint8_t product_id = 0xA9;         // in: real id of a device with the generic one
constexpr uint8_t param_write = 0xAA;        // out: index parameter number, value
constexpr uint8_t resolution = 0xAB;         // in: index sub-command 1..4
constexpr uint8_t resolution_select = 0xAC;  // in: index 3, value resolution number
constexpr uint8_t region = 0xAD;             // out: size; in: bytes per pixel
constexpr uint8_t eeprom_read = 0xB0;        // in: index address
constexpr uint8_t eeprom_write = 0xB1;       // out: index address, value byte
constexpr uint8_t highspeed = 0xB2;          // in: value 1 on, 0 off
constexpr uint8_t firmware_version = 0xB3;   // in: 4 bytes big-endian
constexpr uint8_t snap_mode = 0xB4;          // in: value mode
constexpr uint8_t line_scan = 0xB5;          // in: index sub-command
constexpr uint8_t isp_write = 0xB6;          // out: index register, value
constexpr uint8_t isp_read = 0xB7;           // in: index register
constexpr uint8_t flash_write = 0xC2;        // out: index page; also the firmware erase (value 1)
constexpr uint8_t flash_read = 0xC3;         // in: index page
constexpr uint8_t flash_prepare = 0xC4;      // out: index area, value 1
}  // namespace request

constexpr unsigned CONTROL_TIMEOUT_MS = 100;
constexpr int REPLY_LENGTH = 10;    // wLength of every single-value read
constexpr long FLASH_CHUNK = 4096;  // bytes per flash request
constexpr int FLASH_PAGE = 256;     // bytes per flash page

// EP0Read and EP0Write, the two primitive transfers, and the functions below them that
// applications call too are declared once, in include/vexacap_inner.h.

// ---- Through a handle, without a camera context (discovery, bring-up). No codes stored except
// where said. ----

// A single-value read (wLength 10). `count` receives the bytes transferred; false when the
// request failed.
[[nodiscard]] bool vendor_read(libusb_device_handle* handle, uint8_t request, uint16_t index,
                               uint16_t value, unsigned char (&reply)[REPLY_LENGTH], long& count);
// A register-style read: 2 bytes give a big-endian value, 1 or more the first byte; an empty
// reply fails.
[[nodiscard]] bool register_read_raw(libusb_device_handle* handle, uint8_t request, uint16_t reg,
                                     unsigned* value);
// One EEPROM byte (request 0xB0); an empty reply fails.
[[nodiscard]] bool eeprom_read_raw(libusb_device_handle* handle, unsigned address,
                                   unsigned char* value);
// (sccb_write_raw, a sensor register write through a handle: include/vexacap_inner.h.)
// The firmware version (request 0xB3, 4 bytes big-endian); a shorter reply fails.
[[nodiscard]] bool read_firmware_version_raw(libusb_device_handle* handle, int* version);
// The capability word (request 0xA8): byte 0, plus byte 1 * 256 when sent; an empty reply fails.
[[nodiscard]] bool read_capabilities_raw(libusb_device_handle* handle, uint16_t* capabilities);
// The real product id of a device with the generic id (request 0xA9, 2 bytes little-endian);
// a shorter reply fails.
[[nodiscard]] bool read_product_id_raw(libusb_device_handle* handle, int* product_id);

// ---- For an open camera: sccb_read/sccb_write, isp_read/isp_write, param_write,
// eeprom_read/eeprom_write, erase_firmware, ReadSPI/WirteSPI and get_usb_speed are declared in
// include/vexacap_inner.h. Each runs the per-camera prologue (codes 1, 3, 4). ----

// False for the sensor families whose camera has no ISP register block.
[[nodiscard]] bool has_isp_registers(const CameraContext& ctx);

// The firmware version read at bring-up; no transfer.
[[nodiscard]] bool get_firm_version(int index, int* version);
