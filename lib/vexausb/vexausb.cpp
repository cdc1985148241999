// The USB transport: enumeration, device table and the libusb wrappers.
#include "vexausb/vexausb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexausb/config.h"

namespace vexausb {

VexaDevice vexadev[MAX_DEVICES] = {};
int nid = 0;
libusb_device** list = nullptr;
long numdev = 0;
VpdEntry vpd[VPD_SIZE] = {};
int maxdevices = 0;

const char* config_path() {
    const char* path = secure_getenv("VEXAUSB_CONF");
    return path && *path ? path : "/etc/vexausb.conf";
}

}  // namespace vexausb

using namespace vexausb;

extern "C" {
char logfile[256] = {};
char pidfile[256] = {};
int logfd = 0;
int pidfd = 0;
}

namespace {

// Rebuilds the accepted-device list from the file: 0, or -1 when the file cannot be read (the
// list is kept), -3 on an unknown key (the list is left empty).
int load_config(const char* path) {
    ConfigValues values{vpd, MAX_ENTRIES, 0, logfile, pidfile, int(sizeof logfile)};
    switch (load_config_file(path, values)) {
        case ConfigResult::ok:
            maxdevices = values.count;
            return 0;
        case ConfigResult::unknown_key:
            maxdevices = 0;
            return -3;
        case ConfigResult::cannot_open:
            std::fprintf(stderr, "%s file not found\n", escaped(path).c_str());
            return -1;
        default:
            return -1;
    }
}

UsbLocation location_of(libusb_device* device) {
    UsbLocation where;
    where.bus = libusb_get_bus_number(device);
    where.address = libusb_get_device_address(device);
    const int ports = libusb_get_port_numbers(device, where.ports, UsbLocation::MAX_PORTS);
    where.port_count = uint8_t(ports > 0 ? ports : 0);
    if (ports <= 0) std::memset(where.ports, 0, sizeof where.ports);
    return where;
}

const VpdEntry* find_accepted(uint16_t vendor, uint16_t product) {
    for (int i = 0; i < maxdevices; ++i)
        if (vpd[i].vendor_id == vendor && vpd[i].product_id == product) return &vpd[i];
    return nullptr;
}

void clear_table() {
    for (VexaDevice& entry : vexadev) entry = VexaDevice{};
    nid = 0;
}

}  // namespace

int vexausb_open() {
    // Forget the previous table first, whatever happens next: its handles belong to whoever took
    // them, and a failed enumeration must not leave old entries for callers to close.
    clear_table();
    if (const int failed = load_config(config_path())) return failed;

    if (libusb_init(nullptr) < 0) {
        std::fputs("Error in initializing libusb library...\n", stderr);
        return -2;
    }
    // The previous table's handles keep their own device references, so the old list can go.
    if (list) libusb_free_device_list(list, 1);
    list = nullptr;
    numdev = 0;
    ssize_t count = libusb_get_device_list(nullptr, &list);
    if (count < 0) {
        list = nullptr;
        std::fputs("Library: Error in enumerating devices...\n", stderr);
        return -4;
    }
    numdev = long(count);

    for (long i = 0; i < numdev && nid < MAX_DEVICES; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) < 0) continue;
        if (!find_accepted(descriptor.idVendor, descriptor.idProduct)) continue;
        VexaDevice& entry = vexadev[nid];
        if (libusb_open(list[i], &entry.handle) < 0) {
            std::fputs("Error in opening device\n", stderr);
            vexausb_close_all_except(-1);  // nobody learns of the ones opened so far
            clear_table();
            return -5;
        }
        entry.device = list[i];
        entry.vendor_id = vexausb_getvendor(entry.handle);
        entry.product_id = vexausb_getproduct(entry.handle);
        entry.opened = 1;
        entry.bus_number = libusb_get_bus_number(list[i]);
        entry.device_address = libusb_get_device_address(list[i]);
        entry.location = location_of(list[i]);
        ++nid;
    }
    return nid;
}

// A position from the caller indexes the table only inside it.
libusb_device_handle* vexausb_gethandle(int position) {
    return position >= 0 && position < MAX_DEVICES ? vexadev[position].handle : nullptr;
}
libusb_device* vexausb_getdevice(int position) {
    return position >= 0 && position < MAX_DEVICES ? vexadev[position].device : nullptr;
}

UsbLocation vexausb_location(int position) {
    if (position < 0 || position >= nid) return UsbLocation{};
    return vexadev[position].location;
}

int vexausb_find(const UsbLocation& where) {
    if (!where.known()) return -1;
    for (int position = 0; position < nid; ++position)
        if (vexadev[position].location == where) return position;
    return -1;
}

void vexausb_close_position(int position) {
    if (position < 0 || position >= MAX_DEVICES) return;
    VexaDevice& entry = vexadev[position];
    if (entry.opened && entry.handle) libusb_close(entry.handle);
    entry.handle = nullptr;
    entry.opened = 0;
}

void vexausb_close_all_except(int keep) {
    for (int position = 0; position < MAX_DEVICES; ++position)
        if (position != keep) vexausb_close_position(position);
}

uint16_t vexausb_getvendor(libusb_device_handle* handle) {
    libusb_device_descriptor descriptor{};
    if (vexausb_get_device_descriptor(handle, &descriptor) < 0) return 0;
    return descriptor.idVendor;
}

uint16_t vexausb_getproduct(libusb_device_handle* handle) {
    libusb_device_descriptor descriptor{};
    if (vexausb_get_device_descriptor(handle, &descriptor) < 0) return 0;
    return descriptor.idProduct;
}

void vexausb_close(libusb_device_handle* handle) {
    if (handle) libusb_close(handle);
}

void vexausb_error(int code) {
    static const char* const texts[] = {
        "Input/output error\n",
        "Invalid parameter\n",
        "Access denied (insufficient permissions)\n",
        "No such device. Disconnected...?\n",
        "Entity not found\n",
        "Resource busy\n",
        "Operation timed out\n",
        "Overflow\n",
        "Pipe error\n",
        "System call interrupted, ( due to signal ? )\n",
        "Insufficient memory\n",
        "Operation not supported/implemented\n",
    };
    int n = -code;  // -1 .. -12 name the rows in order
    std::fputs(n >= 1 && n <= 12 ? texts[n - 1] : "Unknown internal error\n", stderr);
}

// A null handle is an invalid parameter here rather than a crash inside libusb.

int vexausb_control_transfer(libusb_device_handle* handle, uint8_t requesttype, uint8_t request,
                             uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                             unsigned int timeout) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_control_transfer(handle, requesttype, request, value, index, data, length,
                                   timeout);
}

int vexausb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                          int length, int* transferred, unsigned int timeout) {
    if (!handle || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeout);
}

namespace {

// The result of a finished transfer, as libusb's synchronous calls give it.
int transfer_result(const libusb_transfer& t) {
    switch (t.status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return 0;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        default:
            return LIBUSB_ERROR_IO;  // error, cancelled
    }
}

}  // namespace

BulkReader::BulkReader() : transfer_(libusb_alloc_transfer(0)) {}

// Runs in whichever thread handles libusb's events. `completed_` is the flag libusb's event
// loop looks at; `done_` publishes the transfer's end to the reading thread.
void LIBUSB_CALL BulkReader::mark_completed(libusb_transfer* transfer) {
    BulkReader& self = *static_cast<BulkReader*>(transfer->user_data);
    self.completed_ = 1;
    self.done_.store(true, std::memory_order_release);
}

BulkReader::~BulkReader() {
    if (in_flight_) {
        cancel();
        (void)wait(nullptr);  // libusb must be done with the transfer before it is freed
    }
    libusb_free_transfer(transfer_);
}

int BulkReader::submit(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                       int length, unsigned int timeout) {
    if (!handle || length < 0 || in_flight_) return LIBUSB_ERROR_INVALID_PARAM;
    if (!transfer_) return LIBUSB_ERROR_NO_MEM;
    completed_ = 0;
    done_.store(false, std::memory_order_relaxed);
    libusb_fill_bulk_transfer(transfer_, handle, endpoint, data, length, mark_completed, this,
                              timeout);
    const int submitted = libusb_submit_transfer(transfer_);
    in_flight_ = submitted == 0;
    return submitted;
}

int BulkReader::wait(int* transferred) {
    if (transferred) *transferred = 0;
    if (!in_flight_) return 0;
    int result = 0;
    while (!done_.load(std::memory_order_acquire)) {
        const int r = libusb_handle_events_completed(nullptr, &completed_);
        if (r >= 0 || r == LIBUSB_ERROR_INTERRUPTED) continue;
        // Event handling failed: take the transfer back before its buffer is reused.
        libusb_cancel_transfer(transfer_);
        while (!done_.load(std::memory_order_acquire))
            if (libusb_handle_events_completed(nullptr, &completed_) < 0) break;
        result = r;
        break;
    }
    in_flight_ = !done_.load(std::memory_order_acquire);
    if (transferred) *transferred = transfer_->actual_length;
    return result < 0 ? result : transfer_result(*transfer_);
}

void BulkReader::cancel() {
    if (in_flight_) libusb_cancel_transfer(transfer_);
}

int BulkReader::read(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                     int length, int* transferred, unsigned int timeout) {
    if (transferred) *transferred = 0;
    const int submitted = submit(handle, endpoint, data, length, timeout);
    if (submitted != 0) return submitted;
    return wait(transferred);
}

int vexausb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint,
                               unsigned char* data, int length, int* transferred,
                               unsigned int timeout) {
    if (!handle || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_interrupt_transfer(handle, endpoint, data, length, transferred, timeout);
}

int vexausb_claim_interface(libusb_device_handle* handle, int interface) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_claim_interface(handle, interface);
}

int vexausb_release_interface(libusb_device_handle* handle, int interface) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_release_interface(handle, interface);
}

int vexausb_set_interface_alt_setting(libusb_device_handle* handle, int interface, int alternate) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_set_interface_alt_setting(handle, interface, alternate);
}

int vexausb_get_configuration(libusb_device_handle* handle, int* config) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_configuration(handle, config);
}

int vexausb_set_configuration(libusb_device_handle* handle, int config) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_set_configuration(handle, config);
}

int vexausb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_clear_halt(handle, endpoint);
}

int vexausb_reset_device(libusb_device_handle* handle) {
    return handle ? libusb_reset_device(handle) : LIBUSB_ERROR_INVALID_PARAM;
}

int vexausb_kernel_driver_active(libusb_device_handle* handle, int interface) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_kernel_driver_active(handle, interface);
}

int vexausb_detach_kernel_driver(libusb_device_handle* handle, int interface) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_detach_kernel_driver(handle, interface);
}

int vexausb_attach_kernel_driver(libusb_device_handle* handle, int interface) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_attach_kernel_driver(handle, interface);
}

int vexausb_get_device_descriptor(libusb_device_handle* handle,
                                  libusb_device_descriptor* descriptor) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_device_descriptor(libusb_get_device(handle), descriptor);
}

int vexausb_get_active_config_descriptor(libusb_device_handle* handle,
                                         libusb_config_descriptor** config) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_active_config_descriptor(libusb_get_device(handle), config);
}

int vexausb_get_config_descriptor(libusb_device_handle* handle, uint8_t config_index,
                                  libusb_config_descriptor** config) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_config_descriptor(libusb_get_device(handle), config_index, config);
}

int vexausb_get_config_descriptor_by_value(libusb_device_handle* handle, uint8_t value,
                                           libusb_config_descriptor** config) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_config_descriptor_by_value(libusb_get_device(handle), value, config);
}

int vexausb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t desc_index,
                                        unsigned char* data, int length) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_string_descriptor_ascii(handle, desc_index, data, length);
}

uint8_t vexausb_get_busnumber(libusb_device_handle* handle) {
    return handle ? libusb_get_bus_number(libusb_get_device(handle)) : 0;
}

uint8_t vexausb_get_devaddr(libusb_device_handle* handle) {
    return handle ? libusb_get_device_address(libusb_get_device(handle)) : 0;
}

int vexausb_get_max_packet_size(libusb_device_handle* handle, unsigned char endpoint) {
    if (!handle) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_get_max_packet_size(libusb_get_device(handle), endpoint);
}

int vexausb_get_device_speed(libusb_device* device) {
    return device ? libusb_get_device_speed(device) : LIBUSB_SPEED_UNKNOWN;
}

int vexausb_get_descriptor(libusb_device_handle* handle, uint8_t desc_type, uint8_t desc_index,
                           unsigned char* data, int length) {
    if (!handle || length < 0 || length > 0xFFFF) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   uint16_t((desc_type << 8) | desc_index), 0, data,
                                   uint16_t(length), 1000);
}

int vexausb_get_string_descriptor(libusb_device_handle* handle, uint8_t desc_index, uint16_t langid,
                                  unsigned char* data, int length) {
    if (!handle || length < 0 || length > 0xFFFF) return LIBUSB_ERROR_INVALID_PARAM;
    return libusb_control_transfer(handle, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                   uint16_t((LIBUSB_DT_STRING << 8) | desc_index), langid, data,
                                   uint16_t(length), 1000);
}
