// The transport against the emulated bus: which devices an enumeration opens, the device table,
// repeated enumerations, the 16-entry limit, and handles that outlive the device list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/protocol.h"
#include "emulated.h"
#include "vexausb/vexausb.h"

namespace {

// Drives enumerations against emulated devices and checks the device table, the return value and
// how many handles each device has open. A test plugs its devices, calls vexausb_open, reads
// entries and handles by table position, and closes them again. The table and its counters are
// shared by the whole process, so handles must not carry over from one test to the next.
class Transport : public Emulated {
  protected:
    void TearDown() override {
        // An exception of -1 matches no table position, so every handle of the latest enumeration
        // is closed. This goes first, while the devices are still plugged.
        vexausb_close_all_except(-1);
        Emulated::TearDown();
    }
};

}  // namespace

TEST_F(Transport, OpensTheAcceptedDevicesInBusOrder) {
    int a = id_of(plug_camera("VXU2-130C"));
    int other = plug_other_device(0xABCD, 0x0001);
    int b = id_of(plug_camera("VXU2-500C"));
    // Plugged like the others but missing from the accepted list, so it must take no table
    // position and never be opened.
    int not_listed = id_of(plug_camera("VXU2-120C"));
    // IDs are hexadecimal with or without the prefix: 1209 and 0x1209 both match vendor 0x1209.
    write_config("<VPD>\n1209 0130 a\nABCD 0001 other\n0x1209 0x0500 b\n</VPD>\n");

    ASSERT_EQ(vexausb_open(), 3);
    const struct {
        int id;
        uint16_t vendor, product;
    } expected[] = {{a, 0x1209, 0x0130}, {other, 0xABCD, 0x0001}, {b, 0x1209, 0x0500}};
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        const VexaDevice& entry = vexausb::vexadev[position];
        EXPECT_EQ(entry.vendor_id, expected[position].vendor);
        EXPECT_EQ(entry.product_id, expected[position].product);
        EXPECT_EQ(entry.opened, 1);
        EXPECT_EQ(entry.bus_number, bus().bus_number(expected[position].id));
        EXPECT_EQ(entry.device_address, expected[position].id);
        EXPECT_EQ(vexausb_getvendor(vexausb_gethandle(position)), expected[position].vendor);
        EXPECT_EQ(vexausb_getproduct(vexausb_gethandle(position)), expected[position].product);
        EXPECT_TRUE(emulated::wait_for_open_count(expected[position].id, 1));
    }
    EXPECT_TRUE(emulated::wait_for_open_count(not_listed, 0));

    // The same devices give the same positions again; the caller closes what it does not keep.
    vexausb_close_all_except(-1);
    // Three again, with b at position 2: the device that is not listed leaves no gap in the table.
    ASSERT_EQ(vexausb_open(), 3);
    EXPECT_EQ(vexausb::vexadev[2].device_address, b);
    vexausb_close_all_except(-1);
    for (int id : {a, other, b}) EXPECT_TRUE(emulated::wait_for_open_count(id, 0));

    // Without a VPD section nothing is accepted. Four devices are still plugged, yet the result is
    // 0 and not an error code.
    write_config("# nothing accepted\n\n");
    EXPECT_EQ(vexausb_open(), 0);
    EXPECT_EQ(vexausb::maxdevices, 0);
}

TEST_F(Transport, KeptHandleOutlivesTheNextEnumeration) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    cam.set_sensor_register(0x3012, 0x4321);
    ASSERT_EQ(vexausb_open(), 1);
    // From here the test owns this handle. Later enumerations rebuild the table, and closing by
    // table no longer reaches it.
    libusb_device_handle* kept = vexausb_gethandle(0);  // as bring-up keeps one
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(vexausb_open(), 1) << "each enumeration releases the list before";
        // Closes only the handle this round opened; the kept one belongs to an earlier enumeration
        // and stays usable.
        vexausb_close_all_except(-1);
    }
    unsigned value = 0;
    // Reading back the value set on the camera shows that the kept handle still reaches the
    // device, not merely that the pointer survived.
    EXPECT_TRUE(register_read_raw(kept, request::sensor_read, 0x3012, &value));
    EXPECT_EQ(value, 0x4321u);
    // The kept handle has to be closed by hand. A count of 0 afterwards also shows that none of
    // the loop's handles leaked.
    vexausb_close(kept);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(cam), 0));
}

TEST_F(Transport, AtMostSixteenDevicesAreOpened) {
    std::vector<int> ids;
    std::string config = "<VPD>\n";
    for (int i = 0; i < 18; ++i) {
        ids.push_back(plug_other_device(0xABCD, uint16_t(0x100 + i)));
        char line[32];
        // Gives every device its own accepted line, from 0100 up to 0111 for i = 17, so only the
        // table limit can keep a device out.
        std::snprintf(line, sizeof line, "ABCD %04X d\n", 0x100 + i);
        config += line;
    }
    write_config(config + "</VPD>\n");
    // Surplus devices are no error: the call reports the 16 it opened, and the last two plugged
    // stay closed.
    ASSERT_EQ(vexausb_open(), 16);
    for (int i = 0; i < 18; ++i)
        EXPECT_TRUE(emulated::wait_for_open_count(ids[i], i < 16 ? 1 : 0)) << i;
}

TEST_F(Transport, UnpluggedDeviceLeavesTheTable) {
    vexasim::Camera& first = plug_camera("VXU2-130C");
    int second = id_of(plug_camera("VXU2-500C"));
    ASSERT_EQ(vexausb_open(), 2);
    vexausb_close_all_except(-1);
    EXPECT_TRUE(emulated::wait_for_open_count(id_of(first), 0));
    unplug(first);
    int devices = -1;
    // The bus announces the removal; libusb learns of it a moment later.
    for (int tries = 0; tries < 300 && (devices = vexausb_open()) != 1; ++tries) {
        // An enumeration that still saw the old device list may have opened handles, so they are
        // released before the next try. With 300 tries 10 ms apart, the sleeps add up to about 3 s
        // at most.
        vexausb_close_all_except(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(devices, 1);
    // The remaining camera moves up to position 0; a table position is not a lasting identity for
    // a device.
    EXPECT_EQ(vexausb::vexadev[0].device_address, second);
}

TEST_F(Transport, WrappersReachTheDeviceOfTheHandle) {
    vexasim::Camera& cam = plug_camera("VXU3-500C");  // super speed: 1024-byte bulk packets
    const int id = id_of(cam);
    ASSERT_EQ(vexausb_open(), 1);
    libusb_device_handle* handle = vexausb_gethandle(0);

    // GET_DESCRIPTOR through the transport: a wrong request field is a stall, not these bytes.
    unsigned char bytes[64] = {};
    // The buffer holds 64 bytes, but a device descriptor is 18 long, and the result is the number
    // of bytes received.
    ASSERT_EQ(vexausb_get_descriptor(handle, LIBUSB_DT_DEVICE, 0, bytes, sizeof bytes), 18);
    EXPECT_EQ(bytes[1], LIBUSB_DT_DEVICE);
    // Descriptor fields are little-endian: bytes 0x09, 0x12 combine to 0x1209.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 0x1209);
    EXPECT_EQ(bytes[10] | bytes[11] << 8, 0x3500);
    // Only the 9-byte header is requested, so the reply ends there although the whole
    // configuration is longer.
    ASSERT_EQ(vexausb_get_descriptor(handle, LIBUSB_DT_CONFIG, 0, bytes, 9), 9);
    EXPECT_EQ(bytes[1], LIBUSB_DT_CONFIG);
    // String index 0 holds a two-byte header and one 16-bit language ID, hence 4 bytes.
    ASSERT_EQ(vexausb_get_string_descriptor(handle, 0, 0, bytes, sizeof bytes), 4);
    EXPECT_EQ(bytes[2] | bytes[3] << 8, 0x0409) << "the language list";
    const std::string product = "VXU3-500C";  // the camera's product string: its model
    ASSERT_EQ(vexausb_get_string_descriptor(handle, 2, 0x0409, bytes, sizeof bytes),
              int(2 + 2 * product.size()));
    EXPECT_EQ(bytes[2], 'V');
    // Characters are UTF-16, two bytes each after the two-byte header. The ninth character of the
    // model starts at byte 2 + 2 * 8 = 18, and the whole descriptor takes 2 + 2 * 9 = 20.
    EXPECT_EQ(bytes[2 + 2 * 8], 'C') << "index 2 is the product string";
    ASSERT_EQ(vexausb_get_string_descriptor_ascii(handle, 1, bytes, sizeof bytes), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 7), "VexaSim");

    libusb_device_descriptor device{};
    ASSERT_EQ(vexausb_get_device_descriptor(handle, &device), 0);
    EXPECT_EQ(device.idProduct, 0x3500);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(vexausb_get_active_config_descriptor(handle, &config), 0);
    EXPECT_EQ(config->bConfigurationValue, 1);
    // libusb allocates each configuration descriptor for the caller, so it is freed before the
    // pointer is reused.
    libusb_free_config_descriptor(config);
    ASSERT_EQ(vexausb_get_config_descriptor(handle, 0, &config), 0);
    EXPECT_EQ(config->interface[0].altsetting[0].bNumEndpoints, 2);
    libusb_free_config_descriptor(config);
    // Looks up by configuration value, which is 1 here, whereas the call before takes the
    // zero-based index 0.
    ASSERT_EQ(vexausb_get_config_descriptor_by_value(handle, 1, &config), 0);
    libusb_free_config_descriptor(config);
    EXPECT_EQ(vexausb_get_max_packet_size(handle, 0x81), 1024);
    EXPECT_EQ(vexausb_get_busnumber(handle), bus().bus_number(id));
    EXPECT_EQ(vexausb_get_devaddr(handle), bus().device_address(id));
    EXPECT_EQ(vexausb_get_device_speed(vexausb_getdevice(0)), LIBUSB_SPEED_SUPER);

    int configuration = 0;
    EXPECT_EQ(vexausb_get_configuration(handle, &configuration), 0);
    EXPECT_EQ(configuration, 1);
    EXPECT_EQ(vexausb_set_configuration(handle, 1), 0);
    EXPECT_EQ(vexausb_kernel_driver_active(handle, 0), 0);
    // libusb requires the interface to be claimed before its alternate setting can be selected.
    ASSERT_EQ(vexausb_claim_interface(handle, 0), 0);
    EXPECT_EQ(bus().claimed_count(id), 1);
    EXPECT_EQ(vexausb_set_interface_alt_setting(handle, 0, 0), 0);
    EXPECT_EQ(vexausb_clear_halt(handle, 0x81), 0);
    unsigned char reply[10] = {};
    // Empties the request log so that the transfer below is the only entry.
    cam.clear_requests();
    EXPECT_EQ(vexausb_control_transfer(handle, 0xC0, request::firmware_version, 0, 0, reply,
                                       sizeof reply, 100),
              4);
    ASSERT_EQ(cam.requests().size(), 1u);
    // The reply is 4 bytes, but the request must carry the caller's full length of 10.
    EXPECT_EQ(cam.requests()[0].length, 10);
    EXPECT_EQ(vexausb_release_interface(handle, 0), 0);
    EXPECT_EQ(bus().claimed_count(id), 0);

    // A null handle, or a negative length, is refused before libusb sees it.
    int value = 0, transferred = 0;
    // The reader is tried with a null handle and then with a valid one and length -1, so that each
    // argument is refused on its own account.
    BulkReader reader;
    for (int result :
         {vexausb_control_transfer(nullptr, 0xC0, 0xB3, 0, 0, reply, 10, 100),
          vexausb_bulk_transfer(nullptr, 0x81, reply, 10, &transferred, 100),
          reader.read(nullptr, 0x81, reply, 10, &transferred, 100),
          reader.read(handle, 0x81, reply, -1, &transferred, 100),
          vexausb_claim_interface(nullptr, 0), vexausb_get_configuration(nullptr, &value),
          vexausb_get_descriptor(nullptr, LIBUSB_DT_DEVICE, 0, bytes, 18)})
        EXPECT_EQ(result, LIBUSB_ERROR_INVALID_PARAM);
}

TEST_F(Transport, DeviceThatCannotBeOpenedFailsTheEnumerationAndLeavesNothingOpen) {
    int first = id_of(plug_camera("VXU2-130C"));
    int second = id_of(plug_camera("VXU2-500C"));
    char node[32];
    // Builds the usbfs path with zero-padded numbers: bus 1, address 2 would give
    // /dev/bus/usb/001/002.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", bus().bus_number(second),
                  bus().device_address(second));
    // Still listed in sysfs, but its node is gone: libusb_open fails.
    ASSERT_EQ(std::remove((bus().root_dir() + node).c_str()), 0);

    // Capture starts before the enumeration because the exact message on stderr is checked as
    // well.
    testing::internal::CaptureStderr();
    int result = vexausb_open();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error in opening device\n");
    // A negative result tells a failed enumeration from one that accepted no device, which returns
    // 0.
    EXPECT_EQ(result, -5);
    EXPECT_EQ(vexausb::nid, 0) << "the callers learn of no device";
    EXPECT_TRUE(emulated::wait_for_open_count(first, 0)) << "the device opened before is closed";
}
