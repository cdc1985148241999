// The USB transport: configuration file, enumeration, device table, and the libusb wrappers.
// The only code of the library that calls libusb.
#pragma once

#include <libusb.h>
#include <vexausb.h>  // include/vexausb.h: the functions offered to applications, with their contracts

#include <atomic>
#include <cstdint>

#include "vexausb/usb_location.h"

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
[[nodiscard]] int vexausb_find(const UsbLocation& where);

// Further transport functions, with C linkage like those of the public header. vexausb_open
// empties the table first, so after a failure it is empty.
extern "C" {

// Closes the table entry's handle if it is still open and clears it; positions outside the
// table are ignored.
void vexausb_close_position(int position);
// Closes every open table handle except the one at `keep` (-1: all of them).
void vexausb_close_all_except(int keep);

}  // extern "C"

// A bulk-IN transfer allocated once and submitted again for every read of one stream:
// libusb's synchronous call allocates and frees a transfer each time. A stream may have several
// in flight (one reader each); the device fills them in the order they were submitted. Used by
// one thread; another thread may run libusb's events for it.
class BulkReader {
  public:
    BulkReader();
    ~BulkReader();  // ends a read still in flight first
    BulkReader(const BulkReader&) = delete;
    BulkReader& operator=(const BulkReader&) = delete;

    // False when the transfer could not be allocated; reads then fail with LIBUSB_ERROR_NO_MEM.
    explicit operator bool() const { return transfer_ != nullptr; }
    // Starts a read of up to `length` bytes into `data`: 0 when it is on its way, otherwise the
    // libusb error, and nothing is in flight.
    int submit(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
               int length, unsigned int timeout);
    // Waits until the read in flight completed, timed out, failed or was cancelled, and returns
    // as vexausb_bulk_transfer does (a cancelled read as LIBUSB_ERROR_IO). Nothing in flight: 0
    // and nothing transferred.
    int wait(int* transferred);
    // Asks the read in flight to end now; wait() tells how it ended and what it moved.
    void cancel();
    bool in_flight() const { return in_flight_; }
    // As vexausb_bulk_transfer: submit, then wait.
    int read(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
             int* transferred, unsigned int timeout);

  private:
    static void LIBUSB_CALL mark_completed(libusb_transfer* transfer);

    libusb_transfer* transfer_;
    bool in_flight_ = false;
    int completed_ = 0;              // for libusb's event loop
    std::atomic<bool> done_{false};  // for the reading thread
};
