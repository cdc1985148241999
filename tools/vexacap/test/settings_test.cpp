// vexacap get and set as a user runs them: what each setting takes, what a camera lacks, what is
// refused and why, and how long a value lasts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "emulated.h"
#include "tool_run.h"

namespace {

using namespace tool_test;
using Values = std::map<std::string, std::string>;

class Settings : public Emulated {};

}  // namespace

TEST_F(Settings, GetShowsWhatEachSettingTakesAndWhatTheCameraLacks) {
    plug_camera("VXU3-500C");                     // the demo's first camera: no trigger block
    plug_camera("VXU2-500M,fw=0x8321,caps=0x5");  // trigger/strobe block and global reset
    const char* const BLOCK[] = {"trigger-delay", "debouncer", "strobe-delay", "strobe-duration",
                                 "global-reset"};
    Outcome lacking = vexacap("get 0");
    EXPECT_EQ(lacking.status, 0) << lacking.err;
    EXPECT_EQ(lacking.err, "");
    Values values = values_of(lacking.out);
    for (const char* name : BLOCK) EXPECT_EQ(values[name], "not available on this camera") << name;
    EXPECT_EQ(values["gain"], "16");
    EXPECT_EQ(values["frame-rate"], "off 10");

    Outcome having = vexacap("get 1");
    EXPECT_EQ(having.status, 0) << having.err;
    values = values_of(having.out);
    for (const char* name : BLOCK)
        EXPECT_NE(values[name], "not available on this camera") << name << "\n" << having.out;

    // Each line says what the setting takes, from the same ranges set checks.
    for (const char* line :
         {"gain              16             # 1 to 255\n", "# 0.3 to 2\n", "exposure-time     ",
          "# ms (read only)\n", "# on or off\n",
          "frame-rate        off 10         # on|off FPS: on or off, then 0.1 to 6553.4; frames "
          "a second\n",
          "# off, 50 or 60; Hz of the mains\n", "# 1 to 2; 1 streaming, 2 triggered\n"})
        EXPECT_NE(lacking.out.find(line), std::string::npos) << line << " in\n" << lacking.out;
}

TEST_F(Settings, RefusalsNameTheSettingTheValueAndWhatWouldBeAccepted) {
    plug_camera("VXU3-500C");
    const struct {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        // Checked against the setting's range before the camera is opened.
        {"set 0 rotate 45", 2,
         "rotate 45 is not one of the choices; rotate takes 90, 180, 270 or 360"},
        {"set 0 readout-mode 7", 2, "readout-mode 7 is out of range; readout-mode takes 0 to 3"},
        {"set 0 snap-mode 5", 2, "snap-mode 5 is out of range; snap-mode takes 1 to 2"},
        {"set 0 frame-rate on -5", 2, "frame-rate on -5: -5 is out of range; frame-rate takes"},
        {"set 0 frame-rate maybe 5", 2, "frame-rate maybe 5: maybe is not a switch"},
        {"set 0 exposure 99999999", 2,
         "exposure 99999999 is out of range; exposure takes 1 to 16711679"},
        {"set 0 exposure 2.5", 2, "exposure 2.5 is not a whole number"},
        {"set 0 gamma 5", 2, "gamma 5 is out of range; gamma takes 0.3 to "},
        {"set 0 gain 400", 2, "gain 400 is out of range; gain takes 1 to 255"},
        {"set 0 gain loud", 2, "gain loud is not a number; gain takes 1 to 255"},
        {"set 0 wb 1 1 9", 2, "wb 1 1 9: 9 is out of range; wb takes RED GREEN BLUE: 0 to 3 each"},
        {"set 0 trigger-delay 655350", 2, "trigger-delay takes 0 to 655340"},
        {"set 0 gain", 2, "gain needs 1 value(s): 1 to 255"},
        {"set 0 speed 4", 2, "no setting 'speed' to change; vexacap set --help lists them"},
        {"set 0 exposure-time 4", 2, "no setting 'exposure-time' to change"},
        {"get 0 speed", 2, "no setting 'speed' to show"},
        // Checked against what this camera offers before it is sent.
        {"set 0 resolution 9", 1,
         "resolution 9 not sent to camera 0: it offers 4 resolutions, numbered 0 to 3"},
        // Refused by the library: its reason, and what the setting needs.
        {"set 0 trigger", 1,
         "camera 0 refused trigger: value not accepted (library error 2); the software trigger "
         "works in snap mode 2 only"},
        {"set 0 roi 1 1 100 100", 1,
         "camera 0 refused roi 1 1 100 100: value not accepted (library error 2); x, y, width "
         "and height must be even"},
        // A camera that is not there.
        {"get 5", 1, "no camera 5: 1 camera(s) attached, numbered from 0; vexacap list shows them"},
        {"set 5 gain 20", 1, "no camera 5: 1 camera(s) attached"},
        {"info 5", 1,
         "no camera 5: 1 camera(s) attached, numbered from 0; vexacap list shows them"},
        {"capture 5 --count 1", 1, "no camera 5: 1 camera(s) attached"},
        // A group the camera does not have is no setting name.
        {"set 0 gain 20 --save 2", 2, "--save 2: a camera stores parameter groups 0 and 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("library error -1"), std::string::npos) << run.err;
    }
    // In snap mode 2 the trigger goes through, in the same line.
    Outcome triggered = vexacap("set 0 snap-mode 2 trigger");
    EXPECT_EQ(triggered.status, 0) << triggered.err;
}

TEST_F(Settings, SetOfASettingTheCameraLacksSaysTheValueIsKeptForAGroup) {
    plug_camera("VXU3-500C");  // no trigger block
    Outcome set = vexacap("set 0 trigger-delay 50 --save 1");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("trigger-delay     not available on this camera: the value is kept "
                           "only for a parameter group (--save)"),
              std::string::npos)
        << set.out;
    // What it says holds: the group has the value.
    Outcome group = vexacap("params show 0 1");
    ASSERT_EQ(group.status, 0) << group.err;
    EXPECT_NE(group.out.find("trigger-delay     = 50 "), std::string::npos) << group.out;
}

TEST_F(Settings, SetSaysHowLongAValueLastsAndSaveKeepsIt) {
    plug_camera("VXU3-500C");
    Outcome set = vexacap("set 0 gain 40 mirror-x on");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(values_of(set.out), (Values{{"gain", "40"}, {"mirror-x", "on"}})) << set.out;
    EXPECT_NE(set.out.find("These values last while camera 0 stays open"), std::string::npos)
        << set.out;
    EXPECT_EQ(values_of(vexacap("get 0 gain").out), (Values{{"gain", "16"}}));
    // A setting without a getter shows what it changed.
    set = vexacap("set 0 resolution 2 rotate 90");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("size              648x486 "), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("size              486x648 "), std::string::npos) << set.out;

    Outcome saved = vexacap("set 0 gain 40 --save");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("saved as parameter group 0, which the camera opens with"),
              std::string::npos)
        << saved.out;
    EXPECT_EQ(values_of(vexacap("get 0 gain").out), (Values{{"gain", "40"}}));

    // Group 1 keeps them without changing what the camera opens with.
    saved = vexacap("set 0 --save 1 gamma 0.5");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("saved as parameter group 1 (vexacap params load 0 1 applies it)"),
              std::string::npos)
        << saved.out;
    EXPECT_EQ(values_of(vexacap("get 0 gamma gain").out), (Values{{"gamma", "1"}, {"gain", "40"}}));
    const std::string group1 = vexacap("params show 0 1").out;
    EXPECT_NE(group1.find("gamma             = 0.5 "), std::string::npos) << group1;
    EXPECT_NE(group1.find("gain              = 40 "), std::string::npos) << group1;

    // A refused value saves nothing.
    Outcome refused = vexacap("set 0 gain 30 resolution 9 --save");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("nothing was saved"), std::string::npos) << refused.err;
    EXPECT_EQ(values_of(vexacap("get 0 gain").out), (Values{{"gain", "40"}}));
}
