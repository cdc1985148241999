// The USB transport: configuration file, enumeration, device table, and the libusb wrappers.
// The only code of the library that calls libusb.
#pragma once

#include <libusb.h>

#include <cstdint>

// One accepted device of the configuration file.
struct VpdEntry {
    uint16_t vendor_id;
    uint16_t product_id;
    char name[30];  // at most 29 characters; kept, never compared
};

// One device opened by the last enumeration.
struct VexaDevice {
    libusb_device* device;         // from the libusb device list `list`
    libusb_device_handle* handle;  // opened by the enumeration; null once closed through the table
    uint16_t vendor_id;
    uint16_t product_id;
    uint8_t opened;  // 1 while `handle` is open
    uint8_t bus_number;
    uint8_t device_address;
};

namespace vexausb {

constexpr int MAX_DEVICES = 16;  // device table size: further accepted devices are not opened
constexpr int VPD_SIZE = 100;
constexpr int MAX_ENTRIES = 99;  // entries the configuration file may fill

// The transport's tables. Not locked: enumerations must not run in two threads at once.
extern VexaDevice vexadev[MAX_DEVICES];
extern int nid;               // entries of vexadev filled by the last enumeration
extern libusb_device** list;  // libusb device list of the last enumeration
extern long numdev;           // its length
extern VpdEntry vpd[VPD_SIZE];
extern int maxdevices;  // entries of vpd in use

// The configuration file: VEXAUSB_CONF when set (and the process is not set-id), else
// "/etc/vexausb.conf".
const char* config_path();

}  // namespace vexausb

// Values of the configuration keys LogFile and PIDFile; stored, otherwise unused.
extern "C" char logfile[256];
extern "C" char pidfile[256];
// Exported for applications; nothing in the library reads or writes them.
extern "C" int logfd;
extern "C" int pidfd;

// Reads the configuration file, enumerates the bus and opens the accepted devices (at most 16).
// Returns the number opened, or: -1 configuration file missing or unreadable (not a regular
// file, larger than CONFIG_MAX_BYTES, a read error), -2 libusb not initialised,
// -3 configuration file has an unknown key, -4 no device list, -5 an accepted device could not be
// opened. The table is emptied first, so after a failure it is empty. The handles it opens belong
// to the caller, who closes those it does not keep; on a failure none stays open. The previous
// enumeration's device list is released (an open camera's handle keeps its own reference to its
// device).
int vexausb_open();

// Device-table entries; the position is not checked (callers pass positions below nid).
libusb_device_handle* vexausb_gethandle(int position);
libusb_device* vexausb_getdevice(int position);
// Closes the table entry's handle if it is still open and clears it; positions outside the
// table are ignored.
void vexausb_close_position(int position);
// Closes every open table handle except the one at `keep` (-1: all of them).
void vexausb_close_all_except(int keep);

uint16_t vexausb_getvendor(libusb_device_handle* handle);
uint16_t vexausb_getproduct(libusb_device_handle* handle);
void vexausb_close(libusb_device_handle* handle);

// Prints one line on stderr naming a libusb error code.
void vexausb_error(int code);

// Thin wrappers: the libusb call of the same meaning, its result unchanged.
int vexausb_control_transfer(libusb_device_handle* handle, uint8_t requesttype, uint8_t request,
                             uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                             unsigned int timeout);
int vexausb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                          int length, int* transferred, unsigned int timeout);
int vexausb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint,
                               unsigned char* data, int length, int* transferred,
                               unsigned int timeout);
int vexausb_claim_interface(libusb_device_handle* handle, int interface);
int vexausb_release_interface(libusb_device_handle* handle, int interface);
int vexausb_set_interface_alt_setting(libusb_device_handle* handle, int interface, int alternate);
int vexausb_get_configuration(libusb_device_handle* handle, int* config);
int vexausb_set_configuration(libusb_device_handle* handle, int config);
int vexausb_clear_halt(libusb_device_handle* handle, unsigned char endpoint);
int vexausb_reset_device(libusb_device_handle* handle);
int vexausb_kernel_driver_active(libusb_device_handle* handle, int interface);
int vexausb_detach_kernel_driver(libusb_device_handle* handle, int interface);
int vexausb_attach_kernel_driver(libusb_device_handle* handle, int interface);
int vexausb_get_device_descriptor(libusb_device_handle* handle,
                                  libusb_device_descriptor* descriptor);
int vexausb_get_active_config_descriptor(libusb_device_handle* handle,
                                         libusb_config_descriptor** config);
int vexausb_get_config_descriptor(libusb_device_handle* handle, uint8_t config_index,
                                  libusb_config_descriptor** config);
int vexausb_get_config_descriptor_by_value(libusb_device_handle* handle, uint8_t value,
                                           libusb_config_descriptor** config);
int vexausb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t desc_index,
                                        unsigned char* data, int length);
uint8_t vexausb_get_busnumber(libusb_device_handle* handle);
uint8_t vexausb_get_devaddr(libusb_device_handle* handle);
int vexausb_get_max_packet_size(libusb_device_handle* handle, unsigned char endpoint);
int vexausb_get_device_speed(libusb_device* device);
// GET_DESCRIPTOR (type 0x80, request 6, value type * 256 + index, index 0, 1000 ms).
int vexausb_get_descriptor(libusb_device_handle* handle, uint8_t desc_type, uint8_t desc_index,
                           unsigned char* data, int length);
// GET_DESCRIPTOR of a string (value 0x300 + index, index the language id, 1000 ms).
int vexausb_get_string_descriptor(libusb_device_handle* handle, uint8_t desc_index, uint16_t langid,
                                  unsigned char* data, int length);
