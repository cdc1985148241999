// Counting, naming and identifying the attached cameras; each call enumerates the bus afresh.
#pragma once

struct libusb_device_handle;

// Where discovery finds a camera's identity texts in its EEPROM.
constexpr unsigned EEPROM_SERIAL = 0x1D00;  // 12 characters, no terminator
constexpr int SERIAL_CHARS = 12;
constexpr unsigned EEPROM_NAME_LENGTH = 0x1D50;  // 1 to 30; any other value: no name
constexpr unsigned EEPROM_NAME = 0x1D51;
constexpr int NAME_CHARS = 30;
constexpr int NAME_BUFFER = 36;  // what callers provide for a name

// Attached devices of the cameras' vendor among the accepted ones; 0 when enumeration fails.
// Closes every handle the enumeration opened.
[[nodiscard]] int get_camera_count();

// Looks up the index-th attached camera (0-based) and returns its device-table position, or -1:
// code 1 for an index above 255, 5 when no accepted device is attached, no code when there are
// fewer cameras. A device with the generic product id is asked for its real one and skipped when
// it does not answer. Non-null outputs receive: `serial` (16 bytes) the 12 serial characters and
// a zero; `name` (36 bytes) the stored name or the model name, then "(index)", or the empty text
// when the product id is not in the catalogue; `model_index` the catalogue row (MODEL_COUNT when
// none); `product_id` the product id. An unreadable EEPROM byte becomes 0 and stores code 10.
// Every handle the enumeration opened is closed again, the camera's own included: nothing uses
// it, and bring-up enumerates anew.
[[nodiscard]] int get_camera_name(int index, char* serial, char* name, int* model_index,
                                  int* product_id);

// The lookup of bring-up: as get_camera_name, but fewer cameras than index + 1 stores code 5 too,
// since the camera to open is not attached.
[[nodiscard]] int find_camera_to_open(int index, char* serial, int* model_index);

// The lookup's walk: the device-table position of the index-th attached camera, its handle left
// open and every other handle closed, and its product id (after the generic id's translation).
// -1 when the enumeration failed, with code 5 (nothing accepted) or 4 (no enumeration), or
// CAMERA_NOT_ATTACHED, without a code, when fewer cameras are attached.
constexpr int CAMERA_NOT_ATTACHED = -2;
[[nodiscard]] int find_camera(int index, int* product_id);
// The 12 serial characters at EEPROM 0x1D00 and a zero; an unreadable byte is 0 and stores 10.
void read_serial(libusb_device_handle* handle, char (&serial)[SERIAL_CHARS + 1]);

// The catalogue product id of the camera open in slot `index`; no transfer, no lock. -1 with
// code 1 or 3, or 8 when the camera's model is not in the catalogue.
[[nodiscard]] int get_camera_pid(int index);

// The device-table position of the first attached camera whose serial number is `serial`, or -1
// (code 5 when no accepted device is attached, 2 for a null serial). Closes every handle.
[[nodiscard]] int get_camera_idx(const char* serial);
