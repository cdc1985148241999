// Vendor requests on the control endpoint.
#include "core/protocol/protocol.h"

#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/protocol/sensor_table.h"
#include "vexausb/vexausb.h"

namespace {

// Bit 7 of the request type is the direction, set for device to host; the 0x40 both values share
// marks a vendor request, addressed to the device as a whole.
constexpr uint8_t TYPE_VENDOR_IN = 0xC0;
constexpr uint8_t TYPE_VENDOR_OUT = 0x40;

// Common path of all vendor requests. `length` is the buffer size on entry and the bytes actually
// moved on success; on failure it keeps its old value. A short transfer counts as success, so
// callers that need a minimum must check the count. No error code is stored here.
bool transfer(uint8_t type, libusb_device_handle* handle, unsigned char request,
              unsigned short index, unsigned short value, unsigned char* data, long& length) {
    // A null buffer is accepted only with length 0, the form write_value uses.
    if (!handle || length < 0 || (!data && length > 0)) return false;
    auto wlength = uint16_t(length & 0xFFFF);
    int result = -1;
    // A negative result is tried once more, so a request may reach the device twice and a dead one
    // can hold the caller for two timeouts, about 200 ms. The USB call takes value before index,
    // the reverse of this function's order.
    for (int attempt = 0; attempt < 2 && result < 0; ++attempt)
        result = vexausb_control_transfer(handle, type, request, value, index, data, wlength,
                                          CONTROL_TIMEOUT_MS);
    if (result < 0) return false;
    length = result;
    return true;
}

// Bytes 0x12 0x34 give 0x1234. Any count other than 2 yields the first byte alone, so the caller
// must have ruled out an empty reply.
unsigned decode_register(const unsigned char* reply, long count) {
    return count == 2 ? unsigned(reply[0]) << 8 | reply[1] : reply[0];
}

// A write without data stage.
bool write_value(libusb_device_handle* handle, uint8_t request, unsigned index, unsigned value) {
    // transfer takes the length by reference, hence a variable for the zero. Index and value are
    // cut to 16 bits.
    long length = 0;
    return EP0Write(handle, request, uint16_t(index), uint16_t(value), nullptr, length);
}

// A register read for a context whose guard is held: register_lock, code 10 on failure.
bool locked_read(CameraContext& ctx, uint8_t request, unsigned reg, unsigned* value) {
    // The result goes to a local first, so the caller's `value` is untouched on failure, and a
    // null `value` still performs the read.
    unsigned got = 0;
    bool ok;
    {
        // The inner block ends the lock before the error code is stored.
        MyLockHolder hold(ctx.register_lock);
        ok = register_read_raw(ctx.handle, request, uint16_t(reg), &got);
    }
    if (!ok) return fail(VEXACAP_ERROR_READ);
    if (value) *value = got;
    return true;
}

// Counterpart of locked_read for sensor, ISP and EEPROM writes; `request` selects the target. The
// caller must hold the guard.
bool locked_write(CameraContext& ctx, uint8_t request, unsigned index, unsigned value) {
    bool ok;
    {
        MyLockHolder hold(ctx.register_lock);
        ok = write_value(ctx.handle, request, index, value);
    }
    return ok || fail(VEXACAP_ERROR_WRITE);
}

bool isp_allowed(const CameraContext& ctx) {
    // 0x8300 is the lowest version that passes.
    return ctx.firmware_version > 0x82FF || fail(VEXACAP_ERROR_NOT_SUPPORTED);
}

// Moves `size` bytes in flash chunks; `move` sends one chunk and tells whether it went through.
// Stops at the first chunk that did not: the later ones would land beside a hole.
template <class Move>
bool flash_chunks(int page, unsigned char* data, long size, Move move) {
    // Without a buffer, only an empty job succeeds.
    if (!data) return size <= 0;
    // Offset and page advance together, 16 pages per chunk. From page 5, 10000 bytes go as 4096 at
    // page 5, 4096 at page 21 and 1808 at page 37. A size of 0 or less sends nothing and succeeds.
    for (long offset = 0; offset < size; offset += FLASH_CHUNK, page += FLASH_CHUNK / FLASH_PAGE) {
        long length = size - offset < FLASH_CHUNK ? size - offset : FLASH_CHUNK;
        if (!move(uint16_t(page), data + offset, length)) return false;  // a short chunk passes
    }
    return true;
}

}  // namespace

bool has_isp_registers(const CameraContext& ctx) {
    // An unknown model counts as having the registers, so its requests are sent and the device
    // decides; the test also keeps the MID lookup in range.
    if (ctx.model_index < 0 || ctx.model_index >= MODEL_COUNT) return true;  // family unknown
    return !NO_ISP_SENSORS.has(MID[ctx.model_index]);
}

// Takes no lock itself; locked_read and eeprom_read hold register_lock around their calls.
bool EP0Read(libusb_device_handle* handle, unsigned char request, unsigned short index,
             unsigned short value, unsigned char* data, long& length) {
    return transfer(TYPE_VENDOR_IN, handle, request, index, value, data, length);
}

bool EP0Write(libusb_device_handle* handle, unsigned char request, unsigned short index,
              unsigned short value, unsigned char* data, long& length) {
    return transfer(TYPE_VENDOR_OUT, handle, request, index, value, data, length);
}

// `count` is set only on success and may be anything from 0 to 10, so each caller checks for the
// bytes it decodes.
bool vendor_read(libusb_device_handle* handle, uint8_t request, uint16_t index, uint16_t value,
                 unsigned char (&reply)[REPLY_LENGTH], long& count) {
    long length = REPLY_LENGTH;
    if (!EP0Read(handle, request, index, value, reply, length)) return false;
    count = length;
    return true;
}

// `value` must not be null and is written only on success.
bool register_read_raw(libusb_device_handle* handle, uint8_t request, uint16_t reg,
                       unsigned* value) {
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    if (!vendor_read(handle, request, reg, 0, reply, count) || count < 1) return false;
    *value = decode_register(reply, count);
    return true;
}

bool eeprom_read_raw(libusb_device_handle* handle, unsigned address, unsigned char* value) {
    unsigned char reply[REPLY_LENGTH] = {};
    long count = 0;
    if (!vendor_read(handle, request::eeprom_read, uint16_t(address), 0, reply, count) || count < 1)
        return false;
    *value = reply[0];
    return true;
}

bool sccb_write_raw(libusb_device_handle* handle, unsigned reg, unsigned value) {
    // Stores the write code itself, unlike the raw reads here, which only return false. It takes
    // no register_lock.
    return write_value(handle, request::sensor_write, reg, value) || fail(VEXACAP_ERROR_WRITE);
}

bool read_firmware_version_raw(libusb_device_handle* handle, int* version) {
    unsigned char r[REPLY_LENGTH] = {};
    long count = 0;
    // Each byte is widened to uint32_t before the shift, so a high first byte is not shifted into
    // the sign bit of an int. Bytes 00 00 83 00 give 0x8300.
    if (!vendor_read(handle, request::firmware_version, 0, 0, r, count) || count < 4) return false;
    *version = int(uint32_t(r[0]) << 24 | uint32_t(r[1]) << 16 | uint32_t(r[2]) << 8 | r[3]);
    return true;
}

bool read_capabilities_raw(libusb_device_handle* handle, uint16_t* capabilities) {
    unsigned char r[REPLY_LENGTH] = {};
    long count = 0;
    // A one-byte reply is valid and leaves the high byte 0: 0x34 alone gives 0x0034, while 0x34
    // 0x12 gives 0x1234.
    if (!vendor_read(handle, request::capabilities, 0, 0, r, count) || count < 1) return false;
    *capabilities = uint16_t(r[0] | (count >= 2 ? r[1] << 8 : 0));
    return true;
}

bool read_product_id_raw(libusb_device_handle* handle, int* product_id) {
    unsigned char r[REPLY_LENGTH] = {};
    long count = 0;
    if (!vendor_read(handle, request::product_id, 0, 0, r, count) || count < 2) return false;
    *product_id = r[0] | r[1] << 8;
    return true;
}

// The unnamed parameters are ignored. If the guard fails, `&&` skips the transfer.
bool sccb_read(int index, int, unsigned reg, unsigned* value, int) {
    CameraGuard g(index, Need::device);
    return g && locked_read(g.ctx(), request::sensor_read, reg, value);
}

bool sccb_write(int index, int, unsigned reg, unsigned value, int) {
    CameraGuard g(index, Need::device);
    return g && locked_write(g.ctx(), request::sensor_write, reg, value);
}

bool isp_read(int index, int, unsigned reg, unsigned* value, int) {
    CameraGuard g(index, Need::device);
    // The firmware test comes before the family test, so old firmware is refused whatever the
    // sensor.
    if (!g || !isp_allowed(g.ctx())) return false;
    if (!has_isp_registers(g.ctx())) return fail(VEXACAP_ERROR_NOT_SUPPORTED);
    return locked_read(g.ctx(), request::isp_read, reg, value);
}

bool isp_write(int index, int, unsigned reg, unsigned value, int) {
    CameraGuard g(index, Need::device);
    if (!g || !isp_allowed(g.ctx())) return false;
    // Unlike isp_read, which has no value to return and fails, a write here reports success
    // without a transfer.
    if (!has_isp_registers(g.ctx())) return true;  // nothing to write on these families
    return locked_write(g.ctx(), request::isp_write, reg, value);
}

bool param_write(int index, unsigned number, unsigned value) {
    const SlotRef ctx = camera_slot(index);
    if (!ctx) return false;
    // Tested here so that a closed device gives the no-device code; transfer would also refuse a
    // null handle, but that would surface as a write error.
    if (!ctx->handle) return fail(VEXACAP_ERROR_NO_DEVICE);
    return write_value(ctx->handle, request::param_write, number, value) ||
           fail(VEXACAP_ERROR_WRITE);
}

bool eeprom_read(int index, int, unsigned address, unsigned char* value, int) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    unsigned char got = 0;
    bool ok;
    {
        // Locks for itself instead of using locked_read, which would join a two-byte reply into
        // one value; an EEPROM read wants the first byte only.
        MyLockHolder hold(g->register_lock);
        ok = eeprom_read_raw(g->handle, address, &got);
    }
    if (!ok) return fail(VEXACAP_ERROR_READ);
    if (value) *value = got;
    return true;
}

bool eeprom_write(int index, int, unsigned address, unsigned char value, int) {
    CameraGuard g(index, Need::device);
    if (!g || !locked_write(g.ctx(), request::eeprom_write, address, value)) return false;
    // The delay follows successful writes only. register_lock is already free by then, but the
    // guard is still held.
    sysdelay(5);
    return true;
}

bool erase_firmware(int index) {
    CameraGuard g(index, Need::device);
    if (!g) return false;
    unsigned char zero = 0;
    long length = 1;
    // Value 1 sets the erase apart from the page writes of WirteSPI, which use the same request
    // with value 0. One zero byte goes along as data.
    return EP0Write(g->handle, request::flash_write, 0, 1, &zero, length) ||
           fail(VEXACAP_ERROR_WRITE);
}

// Takes no lock and no guard. After a failure the chunks already read remain in `data`.
bool ReadSPI(libusb_device_handle* handle, int page, unsigned char* data, long size) {
    return flash_chunks(page, data, size,
                        [&](uint16_t chunk_page, unsigned char* chunk, long length) {
                            return EP0Read(handle, request::flash_read, chunk_page, 0, chunk,
                                           length);
                        }) ||
           fail(VEXACAP_ERROR_READ);
}

// A failure part way leaves the earlier chunks written to the flash.
bool WirteSPI(libusb_device_handle* handle, int page, unsigned char* data, long size) {
    return flash_chunks(page, data, size,
                        [&](uint16_t chunk_page, unsigned char* chunk, long length) {
                            return EP0Write(handle, request::flash_write, chunk_page, 0, chunk,
                                            length);
                        }) ||
           fail(VEXACAP_ERROR_WRITE);
}

bool get_firm_version(int index, int* version) {
    // Need::context is enough, as the value comes from the context and not from the device. A null
    // `version` merely tests the index.
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (version) *version = g->firmware_version;
    return true;
}

bool get_usb_speed(int index, int* speed) {
    CameraGuard g(index, Need::context);
    if (!g) return false;
    if (speed) *speed = g->usb_speed;
    return true;
}
