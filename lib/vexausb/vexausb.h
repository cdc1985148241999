// The USB transport: configuration file, enumeration, device table, and the libusb wrappers.
// The only code of the library that calls libusb.
#pragma once

#include <libusb.h>
#include <vexausb.h>  // include/vexausb.h: the functions offered to applications, with their contracts

#include <cstdint>

#include "usb_location.h"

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
    // Bus number and port path (or address): names the device across enumerations.
    UsbLocation location = {};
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

// Where the device of a table entry sits (unknown for a position outside the table), and the
// position of the entry at `where` in the last enumeration, or -1.
UsbLocation vexausb_location(int position);
int vexausb_find(const UsbLocation& where);

// Further transport functions, with C linkage like those of the public header. vexausb_open
// empties the table first, so after a failure it is empty.
extern "C" {

// Closes the table entry's handle if it is still open and clears it; positions outside the
// table are ignored.
void vexausb_close_position(int position);
// Closes every open table handle except the one at `keep` (-1: all of them).
void vexausb_close_all_except(int keep);

// Thin wrappers beside those of the public header: the libusb call of the same meaning, its
// result unchanged.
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
int vexausb_get_max_packet_size(libusb_device_handle* handle, unsigned char endpoint);
int vexausb_get_device_speed(libusb_device* device);
// GET_DESCRIPTOR (type 0x80, request 6, value type * 256 + index, index 0, 1000 ms).
int vexausb_get_descriptor(libusb_device_handle* handle, uint8_t desc_type, uint8_t desc_index,
                           unsigned char* data, int length);
// GET_DESCRIPTOR of a string (value 0x300 + index, index the language id, 1000 ms).
int vexausb_get_string_descriptor(libusb_device_handle* handle, uint8_t desc_index, uint16_t langid,
                                  unsigned char* data, int length);

}  // extern "C"
