// The camera's EEPROM and SPI flash through their requests, and the state files that keep them.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "camera_helpers.h"

namespace vexasim::test {
namespace {

using Bytes = std::vector<uint8_t>;

CameraOptions named_camera() {
    CameraOptions o = model("VXL3-1260M");  // pid 0x3B1B: the library keeps its FPN tables in flash
    o.serial = "ABCDEFGH0123";
    o.name = "Line 4 left";
    return o;
}

TEST(CameraMemories, EepromHoldsSerialAndNameAndIsErasedElsewhere) {
    Camera cam(named_camera());
    Bytes eeprom = cam.eeprom_read(0, Camera::EEPROM_SIZE);
    ASSERT_EQ(eeprom.size(), 8192u);
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D00, eeprom.begin() + 0x1D0C), "ABCDEFGH0123");
    EXPECT_EQ(eeprom[0x1D50], 11);
    EXPECT_EQ(std::string(eeprom.begin() + 0x1D51, eeprom.begin() + 0x1D5C), "Line 4 left");
    size_t erased = 0;
    for (uint8_t b : eeprom) erased += b == 0xFF;
    EXPECT_EQ(erased, 8192u - 12 - 12);

    Camera unnamed(model("VXU2-130C"));
    EXPECT_EQ(in(unnamed, 0xB0, 0x1D50), Bytes{0xFF}) << "no name: length byte erased";
}

// Flash writes of the library: 4096-byte chunks, wIndex = the chunk's first page.
void write_flash(Camera& cam, int page, const Bytes& data) {
    for (size_t done = 0; done < data.size(); done += 4096, page += 16) {
        Bytes chunk(data.begin() + done, data.begin() + std::min(data.size(), done + 4096));
        ASSERT_TRUE(out(cam, 0xC2, uint16_t(page), 0, chunk));
    }
}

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
    EXPECT_EQ(cam.flash_read(1024 * 256, table.size()), table);
}

TEST(CameraMemories, FlashProgrammingOnlyClearsBitsUntilTheAreaIsPreparedAgain) {
    Camera cam(named_camera());
    ASSERT_TRUE(out(cam, 0xC4, 6, 1));
    ASSERT_TRUE(out(cam, 0xC2, 1536, 0, {0xF0, 0x0F}));
    ASSERT_TRUE(out(cam, 0xC2, 1536, 0, {0x3C, 0xFF}));  // written again without preparing
    EXPECT_EQ(in(cam, 0xC3, 1536, 0, 2), (Bytes{0x30, 0x0F}));
    ASSERT_TRUE(out(cam, 0xC4, 6, 1));
    EXPECT_EQ(in(cam, 0xC3, 1536, 0, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(cam.flash_read(1536 * 256 - 1, 1), Bytes{0xFF}) << "area 5 is untouched";

    EXPECT_FALSE(out(cam, 0xC4, 16, 1)) << "areas end with the 1 MiB flash";
    EXPECT_FALSE(out(cam, 0xC4, 6, 0)) << "prepare takes wValue 1";
    EXPECT_FALSE(out(cam, 0xC2, 4095, 0, Bytes(512))) << "a write past the end";
    EXPECT_FALSE(out(cam, 0xC2, 0, 0, Bytes(4097))) << "a chunk of more than 4096 bytes";
}

TEST(CameraMemories, FirmwareEraseClearsTheFirmwareAreasOnly) {
    Camera cam(named_camera());
    cam.flash_write(4 * 65536, {0x12});
    ASSERT_NE(cam.flash_read(0, 1), Bytes{0xFF});
    EXPECT_FALSE(cam.firmware_erased());
    ASSERT_TRUE(out(cam, 0xC2, 0, 1, {0}));
    EXPECT_TRUE(cam.firmware_erased());
    EXPECT_EQ(cam.flash_read(0, 4 * 65536), Bytes(4 * 65536, 0xFF));
    EXPECT_EQ(cam.flash_read(4 * 65536, 1), Bytes{0x12});
}

class StateFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = ::testing::TempDir() + "vexasim_state_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir, error;
};

TEST_F(StateFiles, SavedMemoriesComeBackInANewCamera) {
    {
        Camera cam(named_camera());
        ASSERT_TRUE(out(cam, 0xB1, 0x1F00, 0x42));  // a parameter group byte
        ASSERT_TRUE(out(cam, 0xC4, 4, 1));
        ASSERT_TRUE(out(cam, 0xC2, 1024, 0, {1, 2, 3}));
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    EXPECT_EQ(std::filesystem::file_size(dir + "/ABCDEFGH0123.eeprom"), 8192u);
    EXPECT_EQ(std::filesystem::file_size(dir + "/ABCDEFGH0123.flash"), Camera::FLASH_SIZE);
    Camera again(named_camera());
    ASSERT_TRUE(again.load_state(dir, error)) << error;
    EXPECT_EQ(in(again, 0xB0, 0x1F00), Bytes{0x42});
    EXPECT_EQ(in(again, 0xC3, 1024, 0, 3), (Bytes{1, 2, 3}));
}

TEST_F(StateFiles, MissingFilesKeepTheFreshMemoriesAndWrongSizesAreRefused) {
    Camera cam(named_camera());
    ASSERT_TRUE(cam.load_state(dir, error)) << error;
    EXPECT_EQ(in(cam, 0xB0, 0x1D00), Bytes{'A'});

    std::ofstream(dir + "/ABCDEFGH0123.eeprom", std::ios::binary) << "short";
    EXPECT_FALSE(cam.load_state(dir, error));
    EXPECT_NE(error.find("ABCDEFGH0123.eeprom"), std::string::npos) << error;
    EXPECT_EQ(in(cam, 0xB0, 0x1D00), Bytes{'A'}) << "a refused file changes nothing";
}

TEST_F(StateFiles, ANameGivenOnTheCommandLineWinsOverTheSavedOne) {
    CameraOptions o = named_camera();
    o.name = "";
    {
        Camera cam(o);
        ASSERT_TRUE(cam.save_state(dir, error)) << error;
    }
    Camera renamed(named_camera());
    ASSERT_TRUE(renamed.load_state(dir, error)) << error;
    EXPECT_EQ(in(renamed, 0xB0, 0x1D50), Bytes{11});
    Camera unnamed(o);
    ASSERT_TRUE(unnamed.load_state(dir, error)) << error;
    EXPECT_EQ(in(unnamed, 0xB0, 0x1D50), Bytes{0xFF});
}

}  // namespace
}  // namespace vexasim::test
