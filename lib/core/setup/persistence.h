// Stored settings: the parameter groups, colour matrix, fixed-pattern and 12-bit tables the
// camera keeps in its EEPROM and flash; the properties; the serial number and user data.
#pragma once

#include <cstdint>

// Where the camera keeps what (EEPROM byte addresses, flash pages of 256 bytes); the serial
// number's address, EEPROM_SERIAL, is discovery's.
constexpr unsigned EEPROM_MATRIX = 0x1D20;  // 9 signed 16-bit big-endian values, x 100
constexpr unsigned EEPROM_USER_DATA = 0x1D70;
constexpr unsigned EEPROM_GROUPS = 0x1F00;  // group g at EEPROM_GROUPS + GROUP_SIZE * g
constexpr int GROUP_SIZE = 64;
constexpr int GROUP_COUNT = 4;
constexpr int SERIAL_LENGTH = 12;
constexpr int USER_DATA_MAX = 63;
constexpr int FLASH_FPN_EVEN_PAGE = 1024;  // signed 16-bit little-endian values, x 10000
constexpr int FLASH_FPN_ODD_PAGE = 1088;
constexpr int FLASH_FPN_ROW_PAGE = 1152;
constexpr int FLASH_FPN_AREA = 4;          // 64 KiB flash area prepared (0xC4) before a write
constexpr int FLASH_TABLE_12_PAGE = 1536;  // sample_table_12, 4096 bytes (colour mode 6)
constexpr int FLASH_TABLE_12_AREA = 6;

// One parameter group as decoded: the settings a group stores, in the units of their setters.
// The live settings stay in the context's areas; save gathers this record from them, load
// decodes into a scratch record and applies it through the setters.
struct CameraParameter {
    double gamma = 1.0;
    double contrast = 1.0;
    double saturation = 1.0;
    int32_t gain = 16;
    uint8_t advanced_gain = 0;
    int32_t exposure = 5;  // 24 bits used
    int32_t black_level = 0;
    int32_t ae_target = 70;  // absolute: the relative target plus the black level
    int32_t frame_delay = 0;
    int32_t timeout_ms = 500;
    uint8_t interpolation = 0;
    uint8_t readout_mode = 1;
    uint16_t line_height = 2;
    uint8_t line_trigger = 0;
    uint16_t snap_count = 1;
    uint8_t image_format = 0;
    uint8_t resolution_index = 0;
    uint8_t roi_enabled = 0;
    uint16_t roi_x = 0, roi_y = 0, roi_width = 0, roi_height = 0;
    double wb_gain[3] = {1.0, 1.0, 1.0};  // red, green, blue
    uint16_t flags = 0;                   // FLAG_ bits of the context
    uint8_t snap_mode = 1;
    double frame_rate = 10.0;
    uint8_t trigger_polarity = 1, strobe_polarity = 1;
    int32_t trigger_delay = 0, strobe_delay = 0, strobe_duration = 0, debouncer_time = 0;
};

// The values a load starts from before it reads the camera.
void initial_parameters(CameraParameter& p);

// The 64 bytes of a group: big-endian values, x 100 values truncated and cut to 16 bits, the
// delays divided by 10, exposure bits 16..23 at offset 62. The unused bytes 60, 61 and 63 are
// 0xFF (as erased), 43 and 44 are 0. No context, no transfer.
void encode_group(const CameraParameter& p, uint8_t out[GROUP_SIZE]);
// Decodes 64 bytes with the camera's plausibility rules (an erased 0xFFFF reads as the initial
// value where a field has one, the time-out is brought into 500 ... 50000 ms, ...). Every field
// is written.
void decode_group(const uint8_t in[GROUP_SIZE], CameraParameter& p);
// As decode_group, but only the fields whose bytes are all marked in `valid` (one flag per
// byte) are written; the others keep what `p` holds.
void decode_group(const uint8_t in[GROUP_SIZE], const bool valid[GROUP_SIZE], CameraParameter& p);

// ---- On an open camera. Codes 1, 3, 4 of the prologue; 10 for a failed EEPROM read, 11 for
// a failed write. ----

// Writes `*block` as group `group` (1 to 3; anything else means 0): bytes 0 to 62 of its
// encoding, one EEPROM write each. False at the first failed write, the group then partly
// written.
[[nodiscard]] bool SaveParameter(int index, CameraParameter* block, int group);
// Reads group `group` (as above) into `*block`. Every byte is tried; a field with a byte that
// could not be read keeps what `*block` held. False with code 10 when any read failed.
[[nodiscard]] bool LoadParameter(int index, CameraParameter* block, int group);

// The colour matrix used with enhancement, nine values row by row, at EEPROM 0x1D20.
// ReadCcm replaces a matrix whose diagonal lies outside 0.1 ... 5 by the identity; a failed
// read leaves the matrix as read so far (unread entries unchanged) and fails with 10.
[[nodiscard]] bool WriteCcm(int index, double* matrix);
[[nodiscard]] bool ReadCcm(int index, double* matrix);

// The whole save and load of group `group` (0 or 1; anything else means 0): the group, the
// colour matrix, the fixed-pattern tables and (colour mode 6) the 12-bit table. Load applies the
// settings through the setters. Save fails with the code of a failed EEPROM write; load fails
// when a read failed or a setter refused a value (the setters keep their own bounds).
[[nodiscard]] bool save_parameter(int index, int group);
[[nodiscard]] bool load_parameter(int index, int group);

// Properties "image_format", "resolution_index", "enable_roi", "roi_offset_x", "roi_offset_y",
// "roi_width", "roi_height": the value is cut to the field's width when set. An unknown key (or
// a null key or output) returns false without a code.
[[nodiscard]] bool set_property(int index, const char* key, int value);
[[nodiscard]] bool get_property(int index, const char* key, int* value);

// The serial number kept in the context: `size` at least 12 (else code 2); a terminator is added
// when `size` exceeds 12.
[[nodiscard]] bool get_serialnumber(int index, char* buffer, int size);
// The same from EEPROM 0x1D00; a failed read stores 0 at that position and fails with 10.
[[nodiscard]] bool read_serialnumber(int index, char* buffer, int size);
// Writes exactly 12 characters (else code 2) to EEPROM 0x1D00, stopping at the first failure.
[[nodiscard]] bool writer_serialnumber(int index, char* data, int size);

// User data at EEPROM 0x1D70: `count` 0 to 63 (else code 2, nothing moved), one byte at a time,
// stopping with failure at the first failed transfer. No terminator.
[[nodiscard]] bool read_user_data(int index, char* buffer, int count);
[[nodiscard]] bool write_user_data(int index, char* data, int count);

// Sends every setting held in the context to the camera again; the result covers the steps up to
// the advanced gain. Codes 1, 3, 4 and those of the setters.
[[nodiscard]] bool set_parameter(int index);
