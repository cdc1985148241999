// Settings across processes: every run of vexacap opens the camera afresh and gets the settings
// its parameter group 0 holds, whatever an earlier run changed without saving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/context.h"
#include "core/setup/persistence.h"
#include "emulated.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

class StoredSettings : public Emulated {};

// The value `vexacap get` prints for setting `name`.
std::string setting(const std::string& listing, const std::string& name) {
    const auto values = values_of(listing);
    const auto found = values.find(name);
    return found == values.end() ? "(missing)" : found->second;
}

}  // namespace

TEST_F(StoredSettings, EachProcessOpensTheCameraWithGroupZero) {
    vexasim::Camera& cam = plug_camera("VXG3-160C");
    const Outcome first = vexacap("get 0");
    ASSERT_EQ(first.status, 0) << first.err;

    const Outcome changed = vexacap("set 0 gain 40 gamma 0.5");
    ASSERT_EQ(changed.status, 0) << changed.err;
    const Outcome again = vexacap("get 0");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out) << "a setting changed without saving outlived its process";

    // Group 0 as another run would have saved it: the next process opens with it.
    CameraParameter stored;
    initial_parameters(stored);
    stored.flags = FLAG_FRAME_RATE_LIMIT_OFF;
    stored.gain = 40;
    stored.gamma = 0.5;
    std::vector<uint8_t> group(GROUP_SIZE);
    encode_group(stored, group.data());
    cam.eeprom_write(EEPROM_GROUPS, group);
    const Outcome loaded = vexacap("get 0");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out, first.out);
    EXPECT_EQ(setting(first.out, "gain"), "16") << first.out;
    EXPECT_EQ(setting(loaded.out, "gain"), "40") << loaded.out;
    EXPECT_EQ(setting(loaded.out, "gamma"), "0.5") << loaded.out;
    EXPECT_EQ(vexacap("get 0").out, loaded.out);
}
