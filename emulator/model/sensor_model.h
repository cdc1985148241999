// How the emulated sensors behave per family: the registers the library writes and the camera
// reads (named once), starting register values, and how exposure, gain and trigger mode are
// decoded from the registers.
#pragma once

#include <cstdint>
#include <vector>

namespace vexasim {

// Sensor registers (16-bit addresses, 16-bit values).
namespace sensor_reg {
constexpr uint16_t H_BLANK = 0x05;               // 0x030, 0x300, 0x130: extra pixel clocks per line
constexpr uint16_t SHUTTER_WIDTH = 0x09;         // 0x300, 0x130, 0x500: exposure in lines
constexpr uint16_t SHUTTER_PLUS_ONE = 0x0B;      // 0x030: exposure + 1 in lines
constexpr uint16_t SNAPSHOT_CONTROL = 0x07;      // 0x030: bit 0x10 triggered capture
constexpr uint16_t READ_MODE = 0x1E;             // 0x300, 0x130, 0x500: bit 0x100 triggered capture
constexpr uint16_t STROBE_CONTROL = 0x1B;        // 0x030
constexpr uint16_t GLOBAL_GAIN = 0x35;           // 0x030, 0x300, 0x130, 0x500
constexpr uint16_t COARSE_INTEGRATION = 0x3012;  // 0x120 ... 0xE00, 0x180: exposure in lines
constexpr uint16_t ANALOG_GAIN = 0x305E;         // 0x120 ... 0xE00, 0x180
constexpr uint16_t RESET_REGISTER = 0x301A;      // 0x120, 0x200, ...: bit 0x04 clear = triggered
constexpr uint16_t LINE_LENGTH = 0x300C;         // 0x120 ... 0xE00, 0x180: pixel clocks per line
constexpr uint16_t FLASH_CONTROL = 0x3046;       // 0x120
constexpr uint16_t DIGITAL_TEST = 0x30B0;        // 0x120: advanced gain bits 5..4
constexpr uint16_t E60_TIMING = 0x04;            // 0xE60, 0xE70: low byte x 16 = line length
constexpr uint16_t E60_MODE = 0x0B;              // 0xE60, 0xE70: bit 0x100 triggered capture
constexpr uint16_t E60_EXPOSURE = 0x0E;          // 0xE60, 0xE70: exposure in lines
constexpr uint16_t E60_GAIN = 0x11;
constexpr uint16_t US_MODE = 0xC0;  // 0xA30, 0xB10, 0xB20, 0xB50: bit 0x10 triggered capture
constexpr uint16_t US_FRAME = 0xC8;
constexpr uint16_t US_EXPOSURE = 0xC9;      // exposure in microseconds
constexpr uint16_t US_GAIN = 0xCD;          // ((gain + 32) & 0x3FFF) << 2
constexpr uint16_t EXPOSURE_HIGH = 0x3E00;  // 0x400, 0x410: exposure bits 19..12
constexpr uint16_t EXPOSURE_MID = 0x3E01;   // exposure bits 11..4 (0x3130: bits 11..4 of 12)
constexpr uint16_t EXPOSURE_LOW = 0x3E02;   // exposure bits 3..0 in the high nibble
constexpr uint16_t GAIN_COARSE = 0x3E08;
constexpr uint16_t GAIN_FINE = 0x3E09;
constexpr uint16_t HTS_HIGH = 0x320C;  // 0x3130, 0x400, 0x410: line length
constexpr uint16_t HTS_LOW = 0x320D;
constexpr uint16_t PLL_DIVIDER = 0x36EA;   // 0x410: low nibble - 1 divides the pixel clock
constexpr uint16_t TRIGGER_MODE = 0x3222;  // 0x400, 0x410: 3 triggered, 1 continuous
constexpr uint16_t P_GAIN = 0x3204;        // 0x600 ... 0x710: gain - 1
constexpr uint16_t F860_GAIN = 0x301F;     // gain - 1
constexpr uint16_t F860_GAP = 0x3034;      // 0x3034..0x3036: frame length - exposure, 24 bits
constexpr uint16_t F3200_GAIN = 0x3014;    // (gain - 1) x 0.4
constexpr uint16_t F3200_GAP = 0x3020;     // 0x3020..0x3021: frame length - exposure - 1
constexpr uint16_t F9X0_GAIN_LOW = 0x09;   // 0x910, 0x920: (gain - 1) x 6.2 or x 5.34
constexpr uint16_t F9X0_GAIN_HIGH = 0x0A;
constexpr uint16_t F9X0_GAP_LOW =
    0x0B;  // 0x910: frame length - exposure - 3; 0x920: - exposure + 1
constexpr uint16_t F9X0_GAP_HIGH = 0x0C;
constexpr uint16_t DC0_EXPOSURE_HIGH = 0x0E;
constexpr uint16_t DC0_EXPOSURE_LOW = 0x0F;
constexpr uint16_t DC0_GAIN = 0x15;
constexpr uint16_t DC0_LINE_HIGH = 0x20;
constexpr uint16_t DC0_LINE_LOW = 0x21;
}  // namespace sensor_reg

// ISP registers of the camera (decimal numbers, 16-bit values).
namespace isp_reg {
constexpr uint16_t VERSION = 0;  // 260 or more: the in-camera exposure loop takes register 25
constexpr uint16_t STROBE = 4;
constexpr uint16_t SNAP_COUNT = 5;
constexpr uint16_t FRAME_RATE_ON = 8;  // 1: frames no faster than FRAME_RATE / 10 per second
constexpr uint16_t FRAME_RATE = 9;     // frames per second x 10
constexpr uint16_t EXPOSURE_LOW = 10;  // exposure in microseconds (0x920: frame length - gap)
constexpr uint16_t EXPOSURE_HIGH = 11;
constexpr uint16_t FRAME_LENGTH_LOW = 20;
constexpr uint16_t FRAME_LENGTH_BASE = 21;  // the frame length the sensor runs with by default
constexpr uint16_t AUTO_EXPOSURE = 25;      // bit 0: the camera runs its own exposure loop
constexpr uint16_t AUTO_TARGET = 26;        // the loop's target mean level x 16
constexpr uint16_t FRAME_LENGTH_HIGH = 30;
}  // namespace isp_reg

// Parameter slots (request 0xAA).
constexpr uint16_t PARAM_GAIN = 2;  // 0xC30, 0xC50, 0xC80

// The register files one camera holds.
struct Registers {
    std::vector<uint16_t> sensor = std::vector<uint16_t>(65536);
    std::vector<uint16_t> isp = std::vector<uint16_t>(65536);
    std::vector<uint16_t> param = std::vector<uint16_t>(256);
};

// Where a family's camera learns that capture is triggered.
enum class TriggerSource {
    snap_request,  // request 0xB4 with value 1
    bit_set,       // `reg` has `mask` set
    bit_clear,     // `reg` has `mask` clear
    equals,        // `reg` holds `mask`
};

struct RegisterValue {
    uint16_t reg;
    uint16_t value;
};

// One sensor family: the sensor ids it covers and what its camera does.
struct SensorFamily {
    const char* name;
    uint16_t ids[24];  // sensor ids, 0-terminated
    double unit_us;    // microseconds per exposure unit (a line, or 1 for microsecond registers)
    // Exposure in units from the registers; null: the family's brightness is fixed.
    double (*exposure)(const Registers&);
    // Gain as a factor, 1.0 at the library's starting gain of 16; null: 1.0.
    double (*gain)(const Registers&);
    TriggerSource trigger;
    uint16_t trigger_reg, trigger_mask;
    bool snap_count_by_request;  // request 0xB5 sub-command 4 sets the snap count, else ISP reg 5
    // LINE_LENGTH starts at scale x (sensor width + 370) when not 0.
    int line_length_scale;
    std::vector<RegisterValue> sensor_presets;
    std::vector<RegisterValue> isp_presets;
};

// The family of a sensor id; a neutral family (fixed brightness, trigger by request 0xB4, no
// presets, ISP block present) when the id is in no row.
const SensorFamily& sensor_family(int sensor_id);

// True when the sensor's family has no ISP register block (its camera stalls 0xB6 and 0xB7).
bool lacks_isp(int sensor_id);

// Mean level (of 255) of the test picture at brightness 1.0.
constexpr double SCENE_MEAN_AT_FULL_SCALE = 128;

// Picture brightness as a factor of full scale (1.0: the scene at its designed levels) for the
// exposure and gain the registers hold.
double scene_brightness(const SensorFamily& family, const Registers& regs);

// The fastest frame rate the sensor's timing allows for the registers it holds: no frame is
// shorter than its exposure, and the frame-timer families (0x860, 0x3200, 0x910, 0x920) run one
// frame per programmed frame length (ISP registers 20/30) at their line rate. 0: no limit known.
double sensor_fps_limit(int sensor_id, const SensorFamily& family, const Registers& regs);

}  // namespace vexasim
