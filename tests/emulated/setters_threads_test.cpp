// The readout, trigger and frame-timing settings set in one thread while another reads them (run
// under TSan as well): every pair of setter and getter must leave a value one of the setters
// stored.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VexaCap.h"
#include "core/base/context.h"
#include "emulated.h"

namespace {

class SettersThreads : public Emulated {
  protected:
    void TearDown() override {
        CameraFree(0);
        Emulated::TearDown();
    }
};

constexpr int ROUNDS = 100;

// One setting: `set` stores value k % 2 (as the setting spells it), `get` reads it back.
struct Pair {
    const char* name;
    int (*set)(int k);
    int (*get)(int* value);
    int low, high;  // the two values the setter stores
};

// clang-format off
const Pair PAIRS[] = {
    {"resolution mode", [](int k) { return CameraSetResolutionMode(0, k % 2); },
     [](int* v) { return CameraGetResolutionMode(0, v); }, 0, 1},
    {"line height", [](int k) { return CameraSetLineHeight(0, 2 + 2 * (k % 2)); },
     [](int* v) { return CameraGetLineHeight(0, v); }, 2, 4},
    {"line trigger", [](int k) { return CameraSetLineTrigger(0, k % 2); },
     [](int* v) { return CameraGetLineTrigger(0, v); }, 0, 1},
    {"trigger polarity", [](int k) { return CameraSetTriggerPolarity(0, k % 2); },
     [](int* v) { bool b = false; int r = CameraGetTriggerPolarity(0, &b); *v = b; return r; }, 0, 1},
    {"strobe polarity", [](int k) { return CameraSetStrobePolarity(0, k % 2); },
     [](int* v) { bool b = false; int r = CameraGetStrobePolarity(0, &b); *v = b; return r; }, 0, 1},
    {"trigger delay", [](int k) { return CameraSetTriggerDelay(0, 10 * (k % 2)); },
     [](int* v) { return CameraGetTriggerDelay(0, v); }, 0, 10},
    {"advanced gain", [](int k) { return CameraSetAdvancedGain(0, k % 2); },
     [](int* v) { return CameraGetAdvancedGain(0, v); }, 0, 1},
    {"snap count", [](int k) { return CameraSetSnapNum(0, 1 + k % 2); },
     [](int* v) { return CameraGetSnapNum(0, v); }, 1, 2},
    {"frame delay", [](int k) { return CameraSetDelay(0, 3 * (k % 2)); },
     [](int* v) { return CameraGetDelay(0, v); }, 0, 3},
    {"frame rate", [](int k) { return CameraSetFrameRate(0, true, 10.0 + 5 * (k % 2)); },
     [](int* v) { bool on = false; double fps = -1; int r = CameraGetFrameRate(0, &on, &fps);
                  *v = int(fps); return r; }, 10, 15},
};
// clang-format on

// A camera with the trigger/strobe block (ISP strobe and polarity registers).
TEST_F(SettersThreads, EveryGetterReadsAValueASetterStored) {
    plug_camera("VXG3-160C");
    ASSERT_EQ(CameraInit(0), 0);
    for (const Pair& p : PAIRS) {
        SCOPED_TRACE(p.name);
        int failed_sets = 0;
        std::atomic<bool> setting{true};
        std::thread setter([&] {
            for (int k = 0; k < ROUNDS; ++k) failed_sets += p.set(k);
            setting = false;
        });
        // Reads for as long as the setter runs, so that the two overlap.
        int failed_gets = 0, strays = 0;
        while (setting) {
            int v = -1;
            failed_gets += p.get(&v);
            strays += v != p.low && v != p.high;
        }
        setter.join();
        EXPECT_EQ(failed_sets, 0);
        EXPECT_EQ(failed_gets, 0);
        EXPECT_EQ(strays, 0);
    }
}

}  // namespace
