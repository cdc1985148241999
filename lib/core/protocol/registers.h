// The registers the library writes and reads, named once: one namespace per sensor family (the
// sensors that share a register map), then the camera's ISP registers and parameter slots.
// Sensor registers have 16-bit addresses and values; a comment gives the families that use one
// where the namespace covers several.
#pragma once

// 0x030, 0x03B
namespace sensor_030 {
constexpr unsigned H_BLANK = 0x05;           // extra pixel clocks a line
constexpr unsigned V_BLANK = 0x06;           // frame delay + 45
constexpr unsigned SNAPSHOT_CONTROL = 0x07;  // bit 0x10: triggered capture
constexpr unsigned SHUTTER_PLUS_ONE = 0x0B;  // exposure + 1 in lines
constexpr unsigned STROBE_CONTROL = 0x1B;    // bit 0x01 clear: strobe on; bit 0x02 polarity
constexpr unsigned GLOBAL_GAIN = 0x35;
constexpr unsigned AUTO_CONTROL = 0xAF;  // 0: the sensor's own exposure and gain loops off
}  // namespace sensor_030

// 0x130, 0x13B, 0x300, 0x500, 0x50B
namespace sensor_300 {
constexpr unsigned H_BLANK = 0x05;
constexpr unsigned V_BLANK = 0x06;        // frame delay (at most 700) + 45
constexpr unsigned SHUTTER_WIDTH = 0x09;  // exposure in lines
constexpr unsigned WAKE_UP = 0x0A;        // old firmware: 0x8000 wakes 0x300
constexpr unsigned RESTART = 0x0B;        // 1 restarts the readout
constexpr unsigned RESET = 0x0D;          // old firmware: 0x300 pulsed 1, 0
constexpr unsigned READ_MODE = 0x1E;      // bit 0x100 triggered capture; strobe bits by family
constexpr unsigned GLOBAL_GAIN = 0x35;
}  // namespace sensor_300

// 0x120, 0x12B, 0x180, 0x18B, 0x200, 0x20B, 0x510, 0x51B, 0xA00, 0xA0B, 0xE00
namespace sensor_120 {
constexpr unsigned FRAME_LENGTH = 0x300A;        // height + frame delay + the family's blanking
constexpr unsigned LINE_LENGTH = 0x300C;         // pixel clocks a line
constexpr unsigned COARSE_INTEGRATION = 0x3012;  // exposure in lines
constexpr unsigned RESET_REGISTER = 0x301A;      // bit 0x04 clear: triggered capture
constexpr unsigned FLASH_CONTROL = 0x3046;       // 0x120: bit 0x100 strobe on, 0x80 polarity
constexpr unsigned ANALOG_GAIN = 0x305E;         // 0x180: bits 2..0 the advanced gain
constexpr unsigned DIGITAL_GAIN = 0x3060;        // 0x200: the advanced gain codes
constexpr unsigned DIGITAL_TEST = 0x30B0;        // 0x120: advanced gain in bits 5..4
constexpr unsigned FRAME_LINES_180 = 0x0340;     // 0x180: exposure + 116 at least
}  // namespace sensor_120

// 0xE60, 0xE6B, 0xE70, 0xE7B
namespace sensor_e60 {
constexpr unsigned TIMING = 0x04;    // low byte x 16 = line length; frame delay + 112 | 0xF000
constexpr unsigned MODE = 0x0B;      // bit 0x100 triggered capture; 0xE6B strobe bits
constexpr unsigned EXPOSURE = 0x0E;  // exposure in lines
constexpr unsigned GAIN = 0x11;
}  // namespace sensor_e60

// The microsecond sensors: 0xA30, 0xA3B, 0xB10, 0xB1B, 0xB20, 0xB2B, 0xB50, 0xB5B
namespace sensor_line_scan {
constexpr unsigned MODE = 0xC0;      // bit 0x10 triggered capture
constexpr unsigned FRAME = 0xC8;     // frame length (in line mode: the exposure's)
constexpr unsigned EXPOSURE = 0xC9;  // exposure in microseconds
constexpr unsigned GAIN = 0xCD;      // ((gain + 32) & 0x3FFF) << 2
}  // namespace sensor_line_scan

// 0x400, 0x40B, 0x410, 0x41B, 0x3130, 0x313B
namespace sensor_400 {
constexpr unsigned GROUP_HOLD = 0x3800;       // 0x400: 0 opens a group write, 0x10 and 0x60 end it
constexpr unsigned GROUP_HOLD_410 = 0x3812;   // 0x410: 0 opens, 0x30 ends
constexpr unsigned EXPOSURE_HIGH = 0x3E00;    // exposure bits 19..12
constexpr unsigned EXPOSURE_MID = 0x3E01;     // exposure bits 11..4
constexpr unsigned EXPOSURE_LOW = 0x3E02;     // exposure bits 3..0 in the high nibble
constexpr unsigned ADVANCED_COARSE = 0x3E06;  // 0x400: the advanced-gain pair (and 0x3E07)
constexpr unsigned GAIN_COARSE = 0x3E08;
constexpr unsigned GAIN_FINE = 0x3E09;
constexpr unsigned HTS_HIGH = 0x320C;  // line length
constexpr unsigned HTS_LOW = 0x320D;
constexpr unsigned VTS_HIGH = 0x320E;  // frame length: frame delay + the readout's base
constexpr unsigned VTS_LOW = 0x320F;
constexpr unsigned FRAME_LENGTH_HIGH = 0x3230;  // 0x400, 0x410: follows the exposure
constexpr unsigned FRAME_LENGTH_LOW = 0x3231;
constexpr unsigned TRIGGER_MODE = 0x3222;       // 0x400, 0x410: 3 triggered, 1 continuous
constexpr unsigned TRIGGER_MODE_3130 = 0x3234;  // 0x3130: 0xB0 triggered, 0x30 continuous
constexpr unsigned PLL_DIVIDER = 0x36EA;        // 0x410: low nibble - 1 divides the pixel clock
}  // namespace sensor_400

// Group P without 0xC30: 0x600 ... 0x71B
namespace sensor_600 {
constexpr unsigned GAIN = 0x3204;           // gain - 1
constexpr unsigned ADVANCED_GAIN = 0x3205;  // 1: on
}  // namespace sensor_600

// 0xC30, 0xC3B, 0xC50, 0xC5B, 0xC80, 0xC8B
namespace sensor_c30 {
constexpr unsigned GAIN_HIGH = 0x13;  // 25 x (gain - 1), at most 896
constexpr unsigned GAIN_LOW = 0x14;
constexpr unsigned STAGE_GAIN = 0x15;  // four stages: 0x15, 0x17, 0x19, 0x1B
}  // namespace sensor_c30

// 0xDC0, 0xDCB
namespace sensor_dc0 {
constexpr unsigned EXPOSURE_HIGH = 0x0E;
constexpr unsigned EXPOSURE_LOW = 0x0F;
constexpr unsigned GAIN = 0x15;
constexpr unsigned STAGE_GAIN = 0x16;  // four stages: 0x16, 0x18, 0x1A, 0x1C
constexpr unsigned FRAME_HIGH = 0x1E;  // frame length, at least 3250
constexpr unsigned FRAME_LOW = 0x1F;
constexpr unsigned LINE_HIGH = 0x20;  // line length
constexpr unsigned LINE_LOW = 0x21;
}  // namespace sensor_dc0

// The frame-timer families: their share of the frame (frame length - exposure, "the gap").
// 0x860, 0x86B
namespace sensor_860 {
constexpr unsigned GAP_HOLD = 0x3007;  // 1 while the gap is written
constexpr unsigned GAP = 0x3034;       // 0x3034..0x3036, 24 bits
constexpr unsigned ADVANCED_GAIN = 0x301B;
constexpr unsigned GAIN = 0x301F;  // gain - 1
}  // namespace sensor_860
// 0x3200, 0x320B
namespace sensor_3200 {
constexpr unsigned GAIN = 0x3014;  // (gain - 1) x 0.4
constexpr unsigned GAP = 0x3020;   // 0x3020..0x3021
}  // namespace sensor_3200
// 0x910, 0x91B, 0x920, 0x92B
namespace sensor_910 {
constexpr unsigned GLOBAL_RESET = 0x08;  // 0x920: 1 on
constexpr unsigned GAIN_LOW = 0x09;
constexpr unsigned GAIN_HIGH = 0x0A;
constexpr unsigned GAP_LOW = 0x0B;
constexpr unsigned GAP_HIGH = 0x0C;
constexpr unsigned ADVANCED_GAIN = 0x11;
constexpr unsigned ADVANCED_LEVEL = 0x45;  // 0x920: the level of the advanced gain
constexpr unsigned GAIN_RANGE_1 = 0x352;   // 0x910: the pair follows the gain's range
constexpr unsigned GAIN_RANGE_2 = 0x353;
}  // namespace sensor_910

// ISP registers of the camera (decimal numbers, 16-bit values).
namespace isp_reg {
constexpr unsigned VERSION = 0;  // 260 or more: the in-camera exposure loop takes register 25
constexpr unsigned ARM =
    1;  // 1 arms the trigger; after the rate limit goes off, restarts the timer
constexpr unsigned TRIGGER_POLARITY = 3;
constexpr unsigned STROBE = 4;  // bit 15 output enabled, bit 0 level of the line
constexpr unsigned SNAP_COUNT = 5;
constexpr unsigned DEBOUNCER = 6;
constexpr unsigned FRAME_RATE_ON = 8;  // 1: frames no faster than FRAME_RATE / 10 per second
constexpr unsigned FRAME_RATE = 9;     // frames per second x 10
constexpr unsigned EXPOSURE_LOW = 10;  // exposure in microseconds (0x920: frame length - gap)
constexpr unsigned EXPOSURE_HIGH = 11;
constexpr unsigned TRIGGER_DELAY = 12, STROBE_DELAY = 13, STROBE_DURATION = 14;
constexpr unsigned FRAME_LENGTH_LOW = 20;
constexpr unsigned FRAME_LENGTH_BASE = 21;  // the frame length the sensor runs with by default
constexpr unsigned AUTO_EXPOSURE = 25;      // bit 0: the camera runs its own exposure loop
constexpr unsigned AUTO_TARGET = 26;        // the loop's target mean level x 16
constexpr unsigned GLOBAL_RESET = 28;
constexpr unsigned FRAME_LENGTH_HIGH = 30;
}  // namespace isp_reg

// Parameter slots of the camera (request 0xAA).
namespace camera_param {
constexpr unsigned GAIN = 2;  // 0xC30, 0xC50, 0xC80
}  // namespace camera_param
