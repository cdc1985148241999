// The camera's EEPROM and SPI flash through their requests, and the state files that keep them.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The fixed 12-character serial also names the state files, so a second camera built from these
// options finds what the first one saved. The name is 11 characters long, which the length byte
// and the erased-byte count below rely on.
CameraOptions named_camera() {
    CameraOptions o = model("VXL3-1260M");  // pid 0x3B1B: the library keeps its FPN tables in flash
    o.serial = "ABCDEFGH0123";
    o.name = "Line 4 left";
    return o;
}

// Parameter group 0 or 1 as a camera leaves the factory, byte by byte (big-endian fields).
// clang-format off
const Bytes FACTORY_GROUP = {
    0x00, 0x10,  0x00, 0x05,  0x00, 0x64,  0x00, 0x64,  // gain 16, exposure 5, gamma 1.0, contrast 1.0
    0x10, 0x00,                                         // flags: frame-rate limit off
    0x00, 0x64,  0x00, 0x64,  0x00, 0x64,               // white balance 1.0, 1.0, 1.0
    0x00, 0x00,  0x00, 0x46,  0x00, 0x64,               // black level 0, AE target 70, saturation 1.0
    0x00, 0x01,  0x00, 0x00,  0x00, 0x00,  0x00, 0x00,  // interpolation, readout mode 1, delay,
                                                        // advanced gain, image format, resolution, ROI off
    0x00, 0x00,  0x00, 0x00,  0x00, 0x00,  0x00, 0x00,  // ROI x, y, width, height
    0x01, 0xF4,  0x01,  0x00, 0x02,  0x00, 0x00,  0x00, // time-out 500, snap mode 1, line height 2, 0, line trigger
    0x00, 0x01,  0x00, 0x64,  0x01,  0x01,              // snap count 1, frame rate 10.0, polarities 1, 1
    0x00, 0x00,  0x00, 0x00,  0x00, 0x00,  0x00, 0x00,  // trigger delay, strobe delay and duration, debouncer
    0xFF, 0xFF,  0x00,  0xFF,                           // spare, exposure bits 16..23, spare
};
// clang-format on

// The identity colour matrix, x 100, row by row.
const Bytes IDENTITY_MATRIX = {0, 100, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 100};

// Copies the bytes from at up to, but not including, at + count. The range must lie inside memory,
// as nothing here checks it.
Bytes slice(const Bytes& memory, size_t at, size_t count) {
    return Bytes(memory.begin() + long(at), memory.begin() + long(at + count));
}

TEST(CameraMemories, FactoryEepromHoldsIdentitySettingsMatrixAndEmptyDefectList) {
    Camera cam(named_camera());
    Bytes eeprom = cam.eeprom_read(0, Camera::EEPROM_SIZE);
    ASSERT_EQ(eeprom.size(), 8192u);
    ASSERT_EQ(FACTORY_GROUP.size(), 64u);
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D00, eeprom.begin() + 0x1D0C), "ABCDEFGH0123");
    // The name is stored as a length byte at 0x1D50 followed by its characters, without a
    // terminator: 0x1D51 + 11 = 0x1D5C.
    EXPECT_EQ(eeprom[0x1D50], 11);
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D51, eeprom.begin() + 0x1D5C), "Line 4 left");
    // Nine big-endian 16-bit values, 18 bytes in total.
    EXPECT_EQ(slice(eeprom, 0x1D20, 18), IDENTITY_MATRIX);
    EXPECT_EQ(slice(eeprom, 0x1E00, 2), (Bytes{0, 0})) << "a defect list of no entries";
    EXPECT_EQ(slice(eeprom, 0x1F00, 64), FACTORY_GROUP);
    EXPECT_EQ(slice(eeprom, 0x1F40, 64), FACTORY_GROUP);
    // 0x1F80 + 128 = 0x2000, so the two unprogrammed groups of 64 bytes run to the end of the
    // EEPROM.
    EXPECT_EQ(slice(eeprom, 0x1F80, 128), Bytes(128, 0xFF)) << "groups 2 and 3 are not programmed";

    // Everything else is erased: the user data, the defect entries, the gaps between items.
    for (auto [at, count] : {std::pair<size_t, size_t>{0x1D0C, 0x14},
                             {0x1D32, 0x1E},
                             {0x1D5C, 0xA4},
                             {0x1E02, 0x100 - 2},
                             {0, 0x1D00}})
        EXPECT_EQ(slice(eeprom, at, count), Bytes(count, 0xFF)) << std::hex << at;

    // The requests read the same bytes.
    EXPECT_EQ(in(cam, 0xB0, 0x1F08), Bytes{0x10});
    // Offset 9 of group 1, the low byte of the flags 0x1000. The helper asks for 10 bytes, and
    // comparing with a one-byte vector also checks that the camera answers with a single byte.
    EXPECT_EQ(in(cam, 0xB0, 0x1F49), Bytes{0x00});
    // Offset 9 of the matrix: the low byte of its fifth value, the middle of the diagonal, 100 =
    // 0x64.
    EXPECT_EQ(in(cam, 0xB0, 0x1D29), Bytes{0x64});

    Camera unnamed(model("VXU2-130C"));
    EXPECT_EQ(in(unnamed, 0xB0, 0x1D50), Bytes{0xFF}) << "no name: length byte erased";
    EXPECT_EQ(unnamed.eeprom_read(0x1F00, 64), FACTORY_GROUP) << "every model leaves alike";
}

TEST(CameraMemories, ErasedFactoryMemoryHoldsOnlySerialAndName) {
    CameraOptions o = named_camera();
    o.factory_erased = true;
    Camera cam(o);
    Bytes eeprom = cam.eeprom_read(0, Camera::EEPROM_SIZE);
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D00, eeprom.begin() + 0x1D0C), "ABCDEFGH0123");
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D51, eeprom.begin() + 0x1D5C), "Line 4 left");
    size_t erased = 0;
    for (uint8_t b : eeprom) erased += b == 0xFF;
    // What is left is 12 bytes of serial and 12 of name, its length byte included. The sum works
    // because none of those bytes is 0xFF itself.
    EXPECT_EQ(erased, 8192u - 12 - 12);
    EXPECT_EQ(in(cam, 0xB0, 0x1F00), Bytes{0xFF});
}

TEST(CameraMemories, TwelveBitModelsLeaveTheFactoryWithTheirSampleTableInFlash) {
    Bytes table(4096);
    // Maps a 12-bit sample to its upper eight bits: 0 to 15 give 0, 2048 gives 128 and 4095 gives
    // 255.
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i >> 4);
    Camera mono12(model("VXL3-1260M12"));
    // Page 1536 of 256 bytes is the start of area 6, as 1536 * 256 = 6 * 65536. The byte behind
    // the table must still be erased.
    EXPECT_EQ(mono12.flash_read(1536 * 256, 4096), table);
    EXPECT_EQ(mono12.flash_read(1536 * 256 + 4096, 1), Bytes{0xFF});

    CameraOptions erased = model("VXL3-1260M12");
    erased.factory_erased = true;
    EXPECT_EQ(Camera(erased).flash_read(1536 * 256, 4096), Bytes(4096, 0xFF));
    // From area 4 up to the end of the 1 MiB flash; areas 0 to 3 hold the firmware and are left
    // out.
    EXPECT_EQ(Camera(named_camera()).flash_read(4 * 65536, 12 * 65536), Bytes(12 * 65536, 0xFF))
        << "other models: nothing beside the firmware";
}

// Flash writes of the library: 4096-byte chunks, wIndex = the chunk's first page.
void write_flash(Camera& cam, int page, const Bytes& data) {
    // A chunk of 4096 bytes covers 16 pages of 256, so both counters must advance together. 10944
    // bytes from page 1024 go out as 4096, 4096 and 2752 bytes at pages 1024, 1040 and 1056.
    for (size_t done = 0; done < data.size(); done += 4096, page += 16) {
        Bytes chunk(data.begin() + done, data.begin() + std::min(data.size(), done + 4096));
        ASSERT_TRUE(out(cam, 0xC2, uint16_t(page), 0, chunk));
    }
}

// Mirrors write_flash() chunk by chunk. A stalled chunk is reported and left out, so the result
// comes back short and the caller's comparison fails too.
Bytes read_flash(Camera& cam, int page, size_t size) {
    Bytes all;
    for (size_t done = 0; done < size; done += 4096, page += 16) {
        auto chunk =
            in(cam, 0xC3, uint16_t(page), 0, uint16_t(std::min<size_t>(4096, size - done)));
        EXPECT_TRUE(chunk);
        if (chunk) all.insert(all.end(), chunk->begin(), chunk->end());
    }
    return all;
}

TEST(CameraMemories, FlashKeepsWhatAPreparedAreaWasWrittenWith) {
    Camera cam(named_camera());
    Bytes table(10944);
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 13 + 5);
    ASSERT_TRUE(out(cam, 0xC4, 4, 1));  // prepare area 4: pages 1024..1279
    write_flash(cam, 1024, table);
    EXPECT_EQ(read_flash(cam, 1024, table.size()), table);
    // Reads the same bytes past the request, which ties the page number in wIndex to the byte
    // address page * 256.
    EXPECT_EQ(cam.flash_read(1024 * 256, table.size()), table);
}

TEST(CameraMemories, FlashProgrammingOnlyClearsBitsUntilTheAreaIsPreparedAgain) {
    Camera cam(named_camera());
    ASSERT_TRUE(out(cam, 0xC4, 6, 1));
    ASSERT_TRUE(out(cam, 0xC2, 1536, 0, {0xF0, 0x0F}));
    // Programming can turn a 1 into a 0 but not back, so the result is the AND of both writes:
    // 0xF0 & 0x3C = 0x30 and 0x0F & 0xFF = 0x0F.
    ASSERT_TRUE(out(cam, 0xC2, 1536, 0, {0x3C, 0xFF}));  // written again without preparing
    EXPECT_EQ(in(cam, 0xC3, 1536, 0, 2), (Bytes{0x30, 0x0F}));
    // Preparing erases the area to 0xFF, which is what makes it writable with new data.
    ASSERT_TRUE(out(cam, 0xC4, 6, 1));
    EXPECT_EQ(in(cam, 0xC3, 1536, 0, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(cam.flash_read(1536 * 256 - 1, 1), Bytes{0xFF}) << "area 5 is untouched";

    // Sixteen areas of 64 KiB, numbered 0 to 15, fill the flash, so 16 is the first invalid
    // number.
    EXPECT_FALSE(out(cam, 0xC4, 16, 1)) << "areas end with the 1 MiB flash";
    EXPECT_FALSE(out(cam, 0xC4, 6, 0)) << "prepare takes wValue 1";
    // Page 4095 is the last one and has room for 256 bytes; 512 would run 256 bytes over.
    EXPECT_FALSE(out(cam, 0xC2, 4095, 0, Bytes(512))) << "a write past the end";
    EXPECT_FALSE(out(cam, 0xC2, 0, 0, Bytes(4097))) << "a chunk of more than 4096 bytes";
}

TEST(CameraMemories, FirmwareEraseClearsTheFirmwareAreasOnly) {
    Camera cam(named_camera());
    // A marker on the first byte behind the firmware areas, to show where the erase stops.
    cam.flash_write(4 * 65536, {0x12});
    // Without firmware bytes here beforehand, the check after the erase would prove nothing.
    ASSERT_NE(cam.flash_read(0, 1), Bytes{0xFF});
    EXPECT_FALSE(cam.firmware_erased());
    // With wValue 1 this request erases areas 0 to 3 instead of programming. Its payload byte 0 is
    // not stored, since the whole range reads 0xFF afterwards.
    ASSERT_TRUE(out(cam, 0xC2, 0, 1, {0}));
    EXPECT_TRUE(cam.firmware_erased());
    EXPECT_EQ(cam.flash_read(0, 4 * 65536), Bytes(4 * 65536, 0xFF));
    EXPECT_EQ(cam.flash_read(4 * 65536, 1), Bytes{0x12});
}

class StateFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // directory.
        dir = ::testing::TempDir() + "vexasim_state_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears leftovers of an aborted run that had the same process id, so that a test starts
        // with no state files.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, error;
};

TEST_F(StateFiles, SavedMemoriesComeBackInANewCamera) {
    {
        // The inner scope ends this camera before the next one is built, so the values can reach
        // it through the files alone.
        Camera cam(named_camera());
        ASSERT_TRUE(out(cam, 0xB1, 0x1F00, 0x42));  // a parameter group byte
        ASSERT_TRUE(out(cam, 0xC4, 4, 1));
        ASSERT_TRUE(out(cam, 0xC2, 1024, 0, {1, 2, 3}));
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    // Files are named after the serial and hold the full memory images, not just the changed
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(dir + "/ABCDEFGH0123.eeprom"), 8192u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/ABCDEFGH0123.flash"), Camera::FLASH_SIZE);
    Camera again(named_camera());
    ASSERT_TRUE(again.load_state(dir, error)) << error;
    EXPECT_EQ(in(again, 0xB0, 0x1F00), Bytes{0x42});
    EXPECT_EQ(in(again, 0xC3, 1024, 0, 3), (Bytes{1, 2, 3}));
}

TEST_F(StateFiles, MissingFilesKeepTheFreshMemoriesAndWrongSizesAreRefused) {
    Camera cam(named_camera());
    // No file is not an error: loading succeeds and the camera keeps its factory content.
    ASSERT_TRUE(cam.load_state(dir, error)) << error;
    EXPECT_EQ(in(cam, 0xB0, 0x1D00), Bytes{'A'});

    // The temporary stream is closed at the end of this statement, so the five bytes are on disk
    // before load_state() reads them.
    std::ofstream(dir + "/ABCDEFGH0123.eeprom", std::ios::binary) << "short";
    EXPECT_FALSE(cam.load_state(dir, error));
    EXPECT_NE(error.find("ABCDEFGH0123.eeprom"), std::string::npos) << error;
    EXPECT_EQ(in(cam, 0xB0, 0x1D00), Bytes{'A'}) << "a refused file changes nothing";
}

TEST_F(StateFiles, ACameraWithAStateFileStartsFromTheFileNotFromTheFactory) {
    {
        Camera cam(named_camera());
        ASSERT_TRUE(out(cam, 0xB1, 0x1F00, 0x00));  // group 0: gain 0x0010 becomes 0x0000
        // Unlike flash, an EEPROM byte takes the new value whatever it held: 0x10 becomes 0x28,
        // which sets bits that were 0.
        ASSERT_TRUE(out(cam, 0xB1, 0x1F01, 0x28));  // ... then 0x0028
        ASSERT_TRUE(out(cam, 0xB1, 0x1E01, 0x02));  // two defect entries
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    Camera again(named_camera());
    ASSERT_TRUE(again.load_state(dir, error)) << error;
    EXPECT_EQ(again.eeprom_read(0x1F00, 2), (Bytes{0x00, 0x28}));
    EXPECT_EQ(again.eeprom_read(0x1E00, 2), (Bytes{0x00, 0x02}));
    // Skips the two gain bytes changed above; the rest of the group must come back as it was
    // saved.
    EXPECT_EQ(slice(again.eeprom_read(0x1F00, 64), 2, 62), slice(FACTORY_GROUP, 2, 62));

    // A state file of an erased camera stays erased: the factory content is not laid over it.
    CameraOptions blank = named_camera();
    blank.factory_erased = true;
    {
        // Has the same serial as the first camera, so saving replaces its files.
        Camera cam(blank);
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    // Built with factory content, which the loaded image must then replace completely.
    Camera programmed(named_camera());
    ASSERT_TRUE(programmed.load_state(dir, error)) << error;
    EXPECT_EQ(programmed.eeprom_read(0x1D20, 18), Bytes(18, 0xFF));
    EXPECT_EQ(programmed.eeprom_read(0x1E00, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(programmed.eeprom_read(0x1F00, 256), Bytes(256, 0xFF));
}

TEST_F(StateFiles, ANameGivenOnTheCommandLineWinsOverTheSavedOne) {
    CameraOptions o = named_camera();
    o.name = "";
    {
        // Saves an image whose name length byte is erased.
        Camera cam(o);
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    Camera renamed(named_camera());
    ASSERT_TRUE(renamed.load_state(dir, error)) << error;
    // The name from the options is put over the loaded image, so the length byte reads 11 although
    // the file holds none.
    EXPECT_EQ(in(renamed, 0xB0, 0x1D50), Bytes{11});
    // The file still has no name, because the renamed camera was not saved.
    Camera unnamed(o);
    ASSERT_TRUE(unnamed.load_state(dir, error)) << error;
    EXPECT_EQ(in(unnamed, 0xB0, 0x1D50), Bytes{0xFF});
}

}  // namespace
}  // namespace vexasim::test
