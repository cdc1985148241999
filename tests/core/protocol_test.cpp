// Register access without a device: the prologue of every access function, and the ISP gate by
// firmware version and sensor family, decided before any transfer.
#include "core/protocol/protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/base/catalogue.h"
#include "core/base/context.h"

namespace {

// Never used as a device: every case below must fail or succeed before a transfer.
libusb_device_handle* const fake_handle = reinterpret_cast<libusb_device_handle*>(0x1);

// Puts a bare context into the global slot table for the length of a test. The destructor empties
// the slot before the context is freed, so the table is not left with a dangling pointer.
struct Slot {
    Slot(int index, libusb_device_handle* handle) : index(index) {
        ctx->handle = handle;
        contexts[index].store(ctx.get());
    }
    ~Slot() { contexts[index].store(nullptr); }
    int index;
    // This initialiser runs before the constructor's body, which already uses the context.
    std::unique_ptr<CameraContext> ctx = std::make_unique<CameraContext>();
};

using Access = std::function<bool(int index)>;

const struct {
    const char* name;
    // Fixes all arguments except the index, so functions with different signatures can share one
    // loop.
    Access call;
} ACCESS[] = {
    {"sccb_read",
     [](int i) {
         unsigned v;
         return sccb_read(i, 0, 0x3000, &v, 0);
     }},
    {"sccb_write", [](int i) { return sccb_write(i, 0, 0x3000, 1, 0); }},
    {"isp_read",
     [](int i) {
         unsigned v;
         return isp_read(i, 0, 8, &v, 0);
     }},
    {"isp_write", [](int i) { return isp_write(i, 0, 8, 1, 0); }},
    {"param_write", [](int i) { return param_write(i, 2, 16); }},
    {"eeprom_read",
     [](int i) {
         unsigned char v;
         return eeprom_read(i, 0, 0x1D00, &v, 0);
     }},
    {"eeprom_write", [](int i) { return eeprom_write(i, 0, 0x1D00, 1, 0); }},
    {"erase_firmware", [](int i) { return erase_firmware(i); }},
};

}  // namespace

TEST(Protocol, EveryAccessRunsThePrologue) {
    Slot virtual_camera(5, nullptr);
    // Newer than the 0x82FF that the ISP gate refuses, so a refusal for old firmware cannot hide
    // the missing-device code.
    virtual_camera.ctx->firmware_version = 0x9000;
    const struct {
        int index;
        int code;
    } cases[] = {{-1, VEXACAP_ERROR_INDEX},
                 {256, VEXACAP_ERROR_INDEX},
                 {6, VEXACAP_ERROR_NO_CAMERA},
                 {5, VEXACAP_ERROR_NO_DEVICE}};
    for (const auto& access : ACCESS)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << access.name << " index " << c.index);
            // A marker, so the code checked below must have been stored by this call and not by
            // the one before.
            set_error(-1);
            EXPECT_FALSE(access.call(c.index));
            EXPECT_EQ(get_last_error(), c.code);
        }
}

// Walks catalogue rows through both sides of the firmware limit. At 0x82FF reads and writes both
// fail; from 0x8300 on, a family without an ISP still fails reads, while a write reports success
// without sending anything.
TEST(Protocol, IspGateByFirmwareAndFamily) {
    const struct {
        int pid;  // catalogue row by product id
        int firmware;
        bool write_ok;  // a read always fails here: success would need a transfer
        int code;       // stored by the failing calls
    } cases[] = {
        {0x0130, 0x82FF, false, VEXACAP_ERROR_NOT_SUPPORTED},  // old firmware
        {0x0120, 0x82FF, false, VEXACAP_ERROR_NOT_SUPPORTED},
        {0x0120, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},  // family 0x120: no ISP
        {0x0030, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},
        {0x050B, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},  // mono twin, family 0x500
        {0x0510, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},
        {0x0A00, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},
        {0x0E00, 0x8300, true, VEXACAP_ERROR_NOT_SUPPORTED},  // 0xE00 & 0xBF0 = 0xA00
    };
    // The handle is not null, so the device check passes and the gate alone decides. It points at
    // nothing real, so a row that led to a transfer would use an invalid pointer.
    Slot camera(9, fake_handle);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "pid 0x" << c.pid << " firmware 0x" << c.firmware);
        int row = find_model_by_pid(c.pid);
        // A product id that is not in the catalogue must stop the test here, before the row is
        // used as the model index.
        ASSERT_LT(row, MODEL_COUNT);
        camera.ctx->model_index = row;
        camera.ctx->firmware_version = c.firmware;
        unsigned value = 77;
        set_error(-1);
        EXPECT_FALSE(isp_read(9, 0, 8, &value, 0));
        EXPECT_EQ(get_last_error(), c.code);
        EXPECT_EQ(value, 77u) << "output untouched on failure";
        set_error(-1);
        EXPECT_EQ(isp_write(9, 0, 8, 1, 0), c.write_ok);
        // A skipped write leaves the last error alone, so the marker -1 is still there.
        EXPECT_EQ(get_last_error(), c.write_ok ? -1 : c.code);
    }
}

TEST(Protocol, TransfersRefuseWhatWouldOverrunOrCrash) {
    unsigned char buffer[10] = {};
    // A negative length must be refused even with a good handle and buffer.
    long length = -1;
    EXPECT_FALSE(EP0Read(fake_handle, request::sensor_read, 0, 0, buffer, length));
    // Now matches the buffer's size, so the null buffer, and then the null handle, is the only
    // reason left to refuse.
    length = 10;
    EXPECT_FALSE(EP0Read(fake_handle, request::sensor_read, 0, 0, nullptr, length));
    EXPECT_FALSE(EP0Write(nullptr, request::sensor_write, 0, 0, buffer, length));
    EXPECT_EQ(length, 10) << "length unchanged on failure";
}

TEST(Protocol, StoredIdentityWithoutTransfer) {
    Slot camera(200, nullptr);  // a virtual camera still answers what bring-up stored
    camera.ctx->firmware_version = 0x8301;
    camera.ctx->usb_speed = 3;
    int version = 0, speed = 0;
    EXPECT_EQ(CameraGetFirmVersion(200, &version), 0);
    EXPECT_EQ(version, 0x8301);
    // Returns true on success, whereas the exported getter above returns 0.
    EXPECT_TRUE(get_usb_speed(200, &speed));
    EXPECT_EQ(speed, 3);

    // A value no firmware check here expects, to show that the failing call on the empty slot 201
    // leaves the output alone.
    version = -5;
    EXPECT_EQ(CameraGetFirmVersion(201, &version), 1);
    EXPECT_EQ(get_last_error(), VEXACAP_ERROR_NO_CAMERA);
    EXPECT_EQ(version, -5);
}
