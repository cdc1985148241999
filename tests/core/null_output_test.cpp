// Every exported getter given a null output fails with code 2 once the index and camera checks
// have passed, and with their codes (1, 3, 4) before that; nothing is stored anywhere.
#include <gtest/gtest.h>

#include "VexaCap.h"
#include "core/base/context.h"

namespace {

constexpr int VIRTUAL = 5;  // slot of the virtual camera
// The index itself is valid here, so the failure must come from the camera check, code 3.
constexpr int EMPTY = 6;    // a slot nobody opened

// One getter called with null outputs; `code` is what it leaves on the virtual camera, which
// has no device (4) and no trigger/strobe block (8).
struct Getter {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one hides its
    // getter's own signature and leaves the index as the only argument, so one loop can drive them
    // all.
    int (*call)(int index);
    // A 4 or 8 means that the missing device or block is reported instead of the missing output,
    // although the output is null as well.
    int code;
};

// clang-format off
const Getter GETTERS[] = {
    {"FirmVersion", [](int i) { return CameraGetFirmVersion(i, nullptr); }, 2},
    {"ImageSize", [](int i) { return CameraGetImageSize(i, nullptr, nullptr); }, 2},
    {"ImageSizeHeightOnly", [](int i) { int w; return CameraGetImageSize(i, &w, nullptr); }, 2},
    {"ImageDepth", [](int i) { return CameraGetImageDepth(i, nullptr); }, 2},
    {"ImageBufferSize", [](int i) { return CameraGetImageBufferSize(i, nullptr, VEXACAP_FORMAT_COLOR); }, 2},
    {"ISPImageBufferSize", [](int i) { return CameraGetISPImageBufferSize(i, nullptr, 64, 64, VEXACAP_FORMAT_GREY); }, 2},
    {"Timeout", [](int i) { return CameraGetTimeout(i, nullptr); }, 2},
    {"Exposure", [](int i) { return CameraGetExposure(i, nullptr); }, 2},
    {"ExposureUnit", [](int i) { return CameraGetExposureUnit(i, nullptr); }, 2},
    {"ExposureTime", [](int i) { return CameraGetExposureTime(i, nullptr); }, 2},
    {"Delay", [](int i) { return CameraGetDelay(i, nullptr); }, 4},
    {"Highspeed", [](int i) { return CameraGetHighspeed(i, nullptr); }, 2},
    {"FrameRate", [](int i) { bool e; return CameraGetFrameRate(i, &e, nullptr); }, 2},
    {"AEC", [](int i) { return CameraGetAEC(i, nullptr); }, 2},
    {"AGC", [](int i) { return CameraGetAGC(i, nullptr); }, 2},
    {"AETarget", [](int i) { return CameraGetAETarget(i, nullptr); }, 2},
    {"Avg", [](int i) { return CameraGetAvg(i, nullptr); }, 2},
    {"Gain", [](int i) { return CameraGetGain(i, nullptr); }, 2},
    {"AdvancedGain", [](int i) { return CameraGetAdvancedGain(i, nullptr); }, 2},
    {"ResolutionCount", [](int i) { return CameraGetResolutionCount(i, nullptr); }, 4},
    {"ResolutionMax", [](int i) { return CameraGetResolutionMax(i, nullptr, nullptr); }, 4},
    {"Resolution", [](int i) { return CameraGetResolution(i, 0, nullptr, nullptr); }, 4},
    {"ResolutionMode", [](int i) { return CameraGetResolutionMode(i, nullptr); }, 2},
    {"LineHeight", [](int i) { return CameraGetLineHeight(i, nullptr); }, 2},
    {"LineTrigger", [](int i) { return CameraGetLineTrigger(i, nullptr); }, 2},
    {"GPIO", [](int i) { return CameraGetGPIO(i, nullptr); }, 4},
    {"TriggerPolarity", [](int i) { return CameraGetTriggerPolarity(i, nullptr); }, 2},
    {"TriggerDelay", [](int i) { return CameraGetTriggerDelay(i, nullptr); }, 8},
    {"StrobeDelay", [](int i) { return CameraGetStrobeDelay(i, nullptr); }, 8},
    {"StrobeDuration", [](int i) { return CameraGetStrobeDuration(i, nullptr); }, 8},
    {"DebouncerTime", [](int i) { return CameraGetDebouncerTime(i, nullptr); }, 8},
    {"SnapMode", [](int i) { return CameraGetSnapMode(i, nullptr); }, 2},
    {"SnapNum", [](int i) { return CameraGetSnapNum(i, nullptr); }, 2},
    {"MirrorX", [](int i) { return CameraGetMirrorX(i, nullptr); }, 2},
    {"MirrorY", [](int i) { return CameraGetMirrorY(i, nullptr); }, 2},
    {"Interpolation", [](int i) { return CameraGetInterpolation(i, nullptr); }, 2},
    {"WBGain", [](int i) { double r, g; return CameraGetWBGain(i, &r, &g, nullptr); }, 2},
    {"AWB", [](int i) { return CameraGetAWB(i, nullptr); }, 2},
    {"Gamma", [](int i) { return CameraGetGamma(i, nullptr); }, 2},
    {"Contrast", [](int i) { return CameraGetContrast(i, nullptr); }, 2},
    {"Saturation", [](int i) { return CameraGetSaturation(i, nullptr); }, 2},
    {"BlackLevel", [](int i) { return CameraGetBlackLevel(i, nullptr); }, 2},
    {"Enhancement", [](int i) { return CameraGetEnhancement(i, nullptr); }, 2},
    {"Denoise", [](int i) { return CameraGetDenoise(i, nullptr); }, 2},
    {"FPN", [](int i) { return CameraGetFPN(i, nullptr); }, 2},
};
// clang-format on

int code() {
    // If the library stored nothing, this would return 0, which no row expects.
    int c = 0;
    CameraGetLastError(&c);
    return c;
}

// Opens a fresh virtual camera for each test and frees it afterwards, so the next test can open
// the same slot again. If opening fails, the fatal assertion in SetUp keeps the test body from
// running.
class NullOutputs : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CameraInitVirtual(VIRTUAL, 0x0130, nullptr), 0); }
    void TearDown() override { CameraFree(VIRTUAL); }
};

// Runs each getter through four indices that fail at successive checks: out of range on either
// side (1), no camera in the slot (3), and last the virtual camera, where the getter's own code is
// expected. A getter that looked at its output first would give 2 too early.
TEST_F(NullOutputs, FailWithCode2AfterTheIndexAndCameraChecks) {
    for (const Getter& g : GETTERS) {
        SCOPED_TRACE(g.name);
        struct {
            int index, code;
        } calls[] = {{256, 1}, {-1, 1}, {EMPTY, 3}, {VIRTUAL, g.code}};
        for (const auto& c : calls) {
            // Clears the code left by the call before. Without this, -1 would pass on the 1 that
            // index 256 had just stored, even if the getter set no code itself.
            set_error(0);
            // The return value is 1 for every kind of failure; only the last error tells the
            // reasons apart.
            EXPECT_EQ(g.call(c.index), 1) << "index " << c.index;
            EXPECT_EQ(code(), c.code) << "index " << c.index;
        }
    }
}

// The same getters with their outputs given succeed on the virtual camera: the code 2 above
// comes from the missing output alone.
TEST_F(NullOutputs, TheSameGettersSucceedWithTheirOutputs) {
    // The outputs are shared by the calls below and overwritten by them, so a value has to be
    // checked right after the call that stores it, as the width is.
    int i = 0, j = 0;
    double d = 0, e = 0, f = 0;
    bool b = false, c = false;
    // The calls here are a sample of the getters listed with code 2. Those listed with 4 or 8 are
    // left out, since on the virtual camera they fail whatever outputs they are given.
    EXPECT_EQ(CameraGetFirmVersion(VIRTUAL, &i), 0);
    EXPECT_EQ(CameraGetImageSize(VIRTUAL, &i, &j), 0);
    EXPECT_EQ(i, 1280);
    EXPECT_EQ(CameraGetImageBufferSize(VIRTUAL, &i, VEXACAP_FORMAT_COLOR), 0);
    EXPECT_EQ(CameraGetExposureTime(VIRTUAL, &d), 0);
    // Both outputs are given here, while the table passes the flag and leaves out only the rate;
    // one missing output is enough for code 2.
    EXPECT_EQ(CameraGetFrameRate(VIRTUAL, &b, &d), 0);
    EXPECT_EQ(CameraGetAETarget(VIRTUAL, &i), 0);
    EXPECT_EQ(CameraGetResolutionMode(VIRTUAL, &i), 0);
    EXPECT_EQ(CameraGetTriggerPolarity(VIRTUAL, &c), 0);
    EXPECT_EQ(CameraGetSnapNum(VIRTUAL, &i), 0);
    EXPECT_EQ(CameraGetMirrorX(VIRTUAL, &b), 0);
    EXPECT_EQ(CameraGetWBGain(VIRTUAL, &d, &e, &f), 0);
    EXPECT_EQ(CameraGetGamma(VIRTUAL, &d), 0);
    EXPECT_EQ(CameraGetDenoise(VIRTUAL, &b), 0);
}

}  // namespace
