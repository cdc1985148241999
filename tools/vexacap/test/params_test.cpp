// vexacap params as a user runs it: parameter groups shown, saved, loaded, exported and imported
// on emulated cameras, and kept across runs of vexasim-run --state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/pipeline/tone_setters.h"
#include "emulated.h"
#include "tool_run.h"

namespace {

using namespace tool_test;
using Bytes = std::vector<uint8_t>;
using Fields = std::map<std::string, std::string>;

// The "name = value" lines of a group text, comments dropped.
Fields fields_of(const std::string& text) {
    Fields fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Without a '#' find gives npos, and substr then keeps the whole line.
        line = line.substr(0, line.find('#'));
        const size_t eq = line.find('=');
        // Drops comment lines, blank lines and anything else that has no '='.
        if (eq == std::string::npos) continue;
        // Reading with >> skips the blanks around the name and the value and keeps the first word
        // of each, so "  gain=40   # brighter" gives gain and 40. A value of several words would
        // be cut after the first.
        std::istringstream name(line.substr(0, eq)), value(line.substr(eq + 1));
        std::string n, v;
        name >> n;
        value >> v;
        // A name given twice keeps its last value, so a comparison of fields does not notice a
        // repeated line.
        fields[n] = v;
    }
    return fields;
}

// Every field of a group as the camera leaves the factory.
const Fields FACTORY = {
    {"gain", "16"},
    {"exposure", "5"},
    {"gamma", "1"},
    {"contrast", "1"},
    {"mirror-x", "off"},
    {"mirror-y", "off"},
    {"agc", "off"},
    {"aec", "off"},
    {"quarter-turn", "off"},
    {"enhancement", "off"},
    {"awb", "off"},
    {"anti-flicker-50", "off"},
    {"anti-flicker-60", "off"},
    {"highspeed", "off"},
    {"denoise", "on"},
    {"fpn", "on"},
    {"frame-rate-limit", "off"},
    {"library-ae", "off"},
    {"strobe", "on"},
    {"global-reset", "on"},
    {"wb-red", "1"},
    {"wb-green", "1"},
    {"wb-blue", "1"},
    {"black-level", "0"},
    {"ae-target", "70"},
    {"saturation", "1"},
    {"interpolation", "0"},
    {"readout-mode", "1"},
    {"delay", "0"},
    {"advanced-gain", "0"},
    {"image-format", "0"},
    {"resolution-index", "0"},
    {"roi", "off"},
    {"roi-x", "0"},
    {"roi-y", "0"},
    {"roi-width", "0"},
    {"roi-height", "0"},
    {"timeout", "500"},
    {"snap-mode", "1"},
    {"line-height", "2"},
    {"line-trigger", "0"},
    {"snap-count", "1"},
    {"frame-rate", "10"},
    {"trigger-polarity", "1"},
    {"strobe-polarity", "1"},
    {"trigger-delay", "0"},
    {"strobe-delay", "0"},
    {"strobe-duration", "0"},
    {"debouncer", "0"},
};

// Replaces the whole file, so a test can use one path for several texts. The temporary stream is
// closed when the statement ends, before the tool runs.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// Counts the one-byte EEPROM writes, OUT requests with code 0xB1, since the log was last cleared.
int eeprom_writes(const vexasim::Camera& camera) {
    int writes = 0;
    for (const auto& r : camera.requests()) writes += !r.in && r.request == 0xB1;
    return writes;
}

class Params : public Emulated {};

}  // namespace

TEST_F(Params, ShowListsEveryFieldOfTheGroupByName) {
    plug_camera("VXU2-130C");
    // Both groups hold the same values when a camera is new, so one table serves for all three
    // commands. The first form leaves out the group.
    for (const char* args : {"params show 0", "params show 0 0", "params show 0 1"}) {
        SCOPED_TRACE(args);
        Outcome show = vexacap(args);
        ASSERT_EQ(show.status, 0) << show.err;
        // The maps are compared whole, so a field that is missing and one that is not in the table
        // both fail.
        EXPECT_EQ(fields_of(show.out), FACTORY) << show.out;
        EXPECT_NE(show.out.find("# parameter group"), std::string::npos) << show.out;
        EXPECT_NE(show.out.find("1 to 255"), std::string::npos) << "ranges in the comments";
    }

    // An erased group shows what a load makes of 0xFF bytes.
    plug_camera("VXU2-130C,factory=erased");
    Outcome erased = vexacap("params show 1");
    ASSERT_EQ(erased.status, 0) << erased.err;
    const Fields f = fields_of(erased.out);
    // gain and exposure show the two bytes 0xFF 0xFF as they are, 65535, though an import takes at
    // most 255 for gain. Other fields, such as timeout and frame-rate, show their factory values
    // instead. The switches differ: mirror-x reads as on, but denoise and roi as off.
    for (auto [name, value] : {std::pair<const char*, const char*>{"gain", "65535"},
                               {"exposure", "65535"},
                               {"mirror-x", "on"},
                               {"denoise", "off"},
                               {"roi", "off"},
                               {"timeout", "500"},
                               {"snap-mode", "1"},
                               {"snap-count", "1"},
                               {"frame-rate", "10"},
                               {"trigger-delay", "0"},
                               {"debouncer", "0"}})
        EXPECT_EQ(f.at(name), value) << name;
}

TEST_F(Params, ExportEditImportShow) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    const std::string dir = fresh_dir("params-edit"), file = dir + "/group1.txt";
    Outcome exported = vexacap("params export 0 1 " + file);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string text = slurp(file);
    EXPECT_EQ(text, vexacap("params show 0 1").out) << "export writes what show prints";
    EXPECT_EQ(fields_of(text), FACTORY);

    // Edit: change some lines, drop one, add comments and blank lines; the order is free.
    std::string edited;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Exported lines have the form "name = value", so the name ends at the first space.
        const std::string name = line.substr(0, line.find(' '));
        // No blanks around the '=', some in front and a comment behind: the import has to accept
        // all of these.
        if (name == "gain") line = "  gain=40   # brighter";
        if (name == "gamma") line = "gamma = 0.57";
        if (name == "mirror-x") line = "mirror-x = on";
        if (name == "ae-target") line = "ae-target = 50";
        // The line is dropped here and put back at the top of the file with a new value, which
        // tests the free order without giving the field twice.
        if (name == "black-level") continue;
        if (name == "frame-rate") line = "frame-rate = 2.3";
        if (name == "saturation") line = "saturation = 0.456";
        if (name == "trigger-delay") line = "trigger-delay = 125";
        edited += line + "\n";
    }
    edited = "\n# edited by hand\nblack-level = 10\n" + edited;
    write_text(file, edited);
    // The earlier commands must not count towards the writes of the import.
    cam.clear_requests();
    Outcome imported = vexacap("params import 0 1 " + file);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_NE(imported.out.find("written to parameter group 1"), std::string::npos) << imported.out;
    EXPECT_EQ(eeprom_writes(cam), 63) << "bytes 0 to 62 of the group, one write each";

    // Starts from the factory values, so the fields that were not edited are checked for being
    // unchanged as well.
    Fields expected = FACTORY;
    expected["gain"] = "40";
    expected["gamma"] = "0.57";
    expected["mirror-x"] = "on";
    expected["ae-target"] = "50";
    expected["black-level"] = "10";
    expected["frame-rate"] = "2.3";
    // The third decimal is cut off, not rounded: 0.456 would round to 0.46.
    expected["saturation"] = "0.45";    // the group keeps hundredths
    // 125 is kept as 12 tens, so 5 is lost and 120 comes back.
    expected["trigger-delay"] = "120";  // the group keeps tens
    EXPECT_EQ(fields_of(vexacap("params show 0 1").out), expected);
    EXPECT_EQ(fields_of(vexacap("params show 0 0").out), FACTORY) << "group 0 untouched";

    // The bytes as the camera keeps them (big-endian; the target with the black level).
    const Bytes group = cam.eeprom_read(0x1F40, 64);
    // Two bytes each for gain 40, exposure 5, gamma 57 and contrast 100, the last two in
    // hundredths. In double arithmetic 0.57 * 100 comes out just below 57, so a plain cut to a
    // whole number would store 56 here.
    EXPECT_EQ(Bytes(group.begin(), group.begin() + 10),
              (Bytes{0x00, 40, 0x00, 5, 0x00, 57, 0x00, 100, 0x10, 0x01}));
    // Black level 10, then 60 for the target: 50 + 10. A show must subtract the black level again
    // to print 50.
    EXPECT_EQ(Bytes(group.begin() + 16, group.begin() + 20), (Bytes{0x00, 10, 0x00, 60}));
    // The frame rate is kept in tenths: 2.3 becomes 23.
    EXPECT_EQ(Bytes(group.begin() + 48, group.begin() + 50), (Bytes{0x00, 23}));
    // The trigger delay is kept in tens: 125 becomes 12.
    EXPECT_EQ(Bytes(group.begin() + 52, group.begin() + 54), (Bytes{0x00, 12}));

    // A file of one field changes that field only.
    write_text(file, "exposure = 300\n");
    ASSERT_EQ(vexacap("params import 0 1 " + file).status, 0);
    expected["exposure"] = "300";
    EXPECT_EQ(fields_of(vexacap("params show 0 1").out), expected);
}

TEST_F(Params, ABadFileIsRefusedNamingLineAndFieldAndNothingIsWritten) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    const std::string file = fresh_dir("params-bad") + "/bad.txt";
    // The table below keeps a pointer into this string, so it has to live as long as the table
    // does.
    const std::string gamma_range = "0.3 to " + std::to_string(int(GAMMA_MAX));  // by flavour
    const struct {
        const char* text;
        const char* mentions[3];  // pieces of the message
    } cases[] = {
        {"exposure = 40\n\ngain = 300\n", {"line 3", "gain = 300", "1 to 255"}},
        {"# ok\ngian = 4\n", {"line 2", "no field 'gian'", "exposure"}},
        {"gain 40\n", {"line 1", "'gain 40' is not a field", "name = value"}},
        {"gain =\n", {"line 1", "is not a field", "name = value"}},
        {"exposure = 100\ngamma = bright\n", {"line 2", "gamma", gamma_range.c_str()}},
        {"gain = 4.5\n", {"line 1", "not a whole number", "1 to 255"}},
        {"exposure = 0\n", {"line 1", "out of range", "1 to 16711679"}},
        {"timeout = 100\n", {"line 1", "timeout", "500 to 50000"}},
        {"mirror-x = yes\n", {"line 1", "mirror-x", "on or off"}},
        {"snap-mode = 3\n", {"line 1", "snap-mode", "1 to 2"}},
        {"gain = 20\nexposure = 9\ngain = 30\n", {"line 3", "given again", "first on line 1"}},
    };
    // 128 bytes from 0x1F00 cover both groups, so a write to the wrong group is caught as well.
    const Bytes before = cam.eeprom_read(0x1F00, 128);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_text(file, c.text);
        cam.clear_requests();
        Outcome run = vexacap("params import 0 0 " + file);
        EXPECT_EQ(run.status, 2);
        for (const char* piece : c.mentions)
            EXPECT_NE(run.err.find(piece), std::string::npos) << piece << " in\n" << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
        // Both checks are needed: writing back the same bytes would leave the contents equal, and
        // only the request log would show it.
        EXPECT_EQ(eeprom_writes(cam), 0);
        EXPECT_EQ(cam.eeprom_read(0x1F00, 128), before);
    }
}

TEST_F(Params, ArgumentsAreCheckedWithWhatWouldBeAccepted) {
    plug_camera("VXU2-130C");
    // Status 2 means the command itself is refused, which includes a group file that cannot be
    // read. Status 1 means the command is acceptable but the camera is not there: index 3 lies
    // within 0 to 255, yet only camera 0 is attached, while 256 is refused whatever is attached.
    const struct {
        const char* args;
        int status;
        const char* err;
    } cases[] = {
        {"params", 2, "needs an action: show, save, load, export, import"},
        {"params shw 0", 2, "no action 'shw'"},
        {"params show", 2, "show takes INDEX [GROUP]"},
        {"params show 0 2", 2, "a camera stores groups 0 and 1"},
        {"params show 256", 2, "give 0 to 255"},
        {"params save 0", 2, "save takes INDEX GROUP"},
        {"params save 0 1 brightness 3", 2, "no setting 'brightness'"},
        {"params save 0 1 gain", 2, "gain needs 1 value(s)"},
        {"params load 0 1 extra", 2, "load takes INDEX GROUP"},
        {"params export 0 0", 2, "export takes INDEX GROUP FILE"},
        {"params import 0 0 /nonexistent/group.txt", 2, "cannot read /nonexistent/group.txt"},
        {"params import 0 0 /", 2, "cannot read /: Is a directory"},
        {"params show 3", 1, "no camera 3: 1 camera(s) attached, numbered from 0"},
        {"params save 0 1 gamma 9", 2, "gamma 9 is out of range; gamma takes 0.3 to "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = vexacap(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    Outcome help = vexacap("params --help");
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"usage: vexacap params show INDEX [GROUP]", "import INDEX GROUP FILE",
                             "ae-target", "kept to 0.01"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
}

TEST_F(Params, SaveStoresTheSettingsAndLoadAppliesThem) {
    vexasim::Camera& cam = plug_camera("VXU2-130C");
    Outcome save = vexacap("params save 0 1 gain 40 exposure 300 mirror-x on");
    ASSERT_EQ(save.status, 0) << save.err;
    // A save stores the whole set of current settings, not just those named. The camera started
    // with factory values, so all the other fields must equal the table.
    Fields expected = FACTORY;
    expected["gain"] = "40";
    expected["exposure"] = "300";
    expected["mirror-x"] = "on";
    EXPECT_EQ(fields_of(vexacap("params show 0 1").out), expected);
    EXPECT_EQ(fields_of(vexacap("params show 0 0").out), FACTORY);

    // A refused setting saves nothing.
    cam.clear_requests();
    Outcome refused = vexacap("params save 0 0 gain 999");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("gain 999 is out of range; gain takes 1 to 255; nothing was saved"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(eeprom_writes(cam), 0);
    // One the camera refuses (its list has fewer resolutions) saves nothing either.
    refused = vexacap("params save 0 0 gain 30 resolution 200");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("resolution 200 not sent to camera 0: it offers "),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("nothing was saved"), std::string::npos) << refused.err;
    EXPECT_EQ(eeprom_writes(cam), 0);

    // Only the status and the message are checked. Reading the settings back with another run
    // would not show them, because opening the camera loads group 0 again.
    Outcome load = vexacap("params load 0 1");
    ASSERT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find("parameter group 1 loaded into camera 0"), std::string::npos);
}

// ---------------------------------------------------------------- under the launcher

namespace {

// Runs vexasim-run as a user does: without this program's preload and testbed.
Outcome launched(const std::string& args) {
    const std::string out = scratch("launched.out"), err = scratch("launched.err");
    const std::string line = "env -u LD_PRELOAD -u UMOCKDEV_DIR " + std::string(VEXASIM_RUN) + " " +
                             args + " >" + out + " 2>" + err;
    // The line goes through a shell, which handles the redirections and any quotes in args.
    const int raw = std::system(line.c_str());
    // A launcher that did not exit normally gives -1, which matches no expected status. Both files
    // are read here, before they are removed.
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

}  // namespace

// Uses no fixture, because the launcher sets up its own emulated cameras.
TEST(ParamsAcrossRuns, ASettingSavedInOneRunIsLoadedByTheNext) {
    const std::string dir = fresh_dir("params-state");
    // Each launch names the same directory, model and serial number. The text ends with the tool's
    // path, so a command only adds its arguments.
    const std::string run =
        "--state " + dir + " --camera VXU2-130C,serial=KEEPSETTING1 -- " + std::string(VEXACAP);
    // The state directory is still empty, so this fixes the starting value: 16 before the save and
    // 40 after it.
    Outcome fresh = launched(run + " get 0 gain");
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    using Values = std::map<std::string, std::string>;
    EXPECT_EQ(values_of(fresh.out), (Values{{"gain", "16"}})) << "the factory's group 0";

    // Group 0 is the one a camera loads when it is opened, so the next run sees these values
    // without a load command.
    Outcome saved = launched(run + " params save 0 0 gain 40 exposure 300");
    ASSERT_EQ(saved.status, 0) << saved.err;
    Outcome opened = launched(run + " get 0 gain exposure");
    ASSERT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(values_of(opened.out), (Values{{"gain", "40"}, {"exposure", "300"}}))
        << "opening the camera loads group 0";
    EXPECT_EQ(fields_of(launched(run + " params show 0 0").out).at("gain"), "40");
    EXPECT_EQ(fields_of(launched(run + " params show 0 1").out), FACTORY);

    // Without the state directory the camera leaves the factory again.
    Outcome elsewhere = launched("--camera VXU2-130C,serial=KEEPSETTING1 -- " +
                                 std::string(VEXACAP) + " get 0 gain");
    EXPECT_EQ(values_of(elsewhere.out), (Values{{"gain", "16"}})) << elsewhere.err;
    std::system(("rm -rf '" + dir + "'").c_str());
}

// Many settings saved as group 1 in one run; a later run copies group 1 to group 0 (export,
// import) and the run after that opens the camera with every one of them.
TEST(ParamsAcrossRuns, EverySettingOfGroupOneComesBackInALaterRun) {
    const std::string dir = fresh_dir("params-state-many");
    const std::string file = scratch("group-1.txt");
    const std::string run =
        "--state " + dir + " --camera VXG3-160C,serial=KEEPSETTING2 -- " + std::string(VEXACAP);
    // With no names given, get lists the settings. This output is the reference for group 0 being
    // left alone.
    const Outcome before = launched(run + " get 0");
    ASSERT_EQ(before.status, 0) << before.err;

    // Most values differ from the factory's, so a field that is not stored comes back as its old
    // value and is noticed. Exposure 74565 is 0x12345, more than the two bytes at the start of the
    // group can hold, so its upper part has to survive too.
    const Outcome saved = launched(
        run +
        " params save 0 1 global-reset off exposure 74565 gain 40 advanced-gain 3 delay 7"
        " highspeed on frame-rate on 15 aec on agc on black-level 10 ae-target 50 readout-mode 2"
        " line-height 4 line-trigger 1 snap-mode 2 snap-count 3 trigger-polarity 0"
        " trigger-delay 1234 debouncer 12 strobe off strobe-polarity 0 strobe-delay 50"
        " strobe-duration 995 mirror-x on mirror-y on interpolation 1 gamma 0.456 contrast 1.5"
        " saturation 0.29 wb 1.25 0.5 2.05 enhancement on denoise off anti-flicker 50");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(launched(run + " get 0").out, before.out) << "group 0 untouched by a save of 1";

    // Opening a camera loads group 0 only, so the saved group 1 reaches the settings that get
    // prints by way of the file.
    ASSERT_EQ(launched(run + " params export 0 1 " + file).status, 0);
    const Outcome imported = launched(run + " params import 0 0 " + file);
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome opened = launched(run + " get 0");
    ASSERT_EQ(opened.status, 0) << opened.err;
    // Four values come back smaller because the group keeps fewer digits or because of its steps
    // of ten, or would if cut wrongly: trigger-delay 1234 gives 1230, strobe-duration 995 gives
    // 990, gamma 0.456 gives 0.45, and saturation must stay 0.29 although 0.29 * 100 falls just
    // below 29 in double arithmetic. Some lines join several stored fields, such as wb with its
    // three gains and frame-rate with its switch and number.
    const char* const expected[] = {
        "exposure 74565",
        "delay 7",
        "highspeed on",
        "frame-rate on 15",
        "gain 40",
        "advanced-gain 3",
        "aec on",
        "agc on",
        "ae-target 50",
        "anti-flicker 50",
        "readout-mode 2",
        "line-height 4",
        "line-trigger 1",
        "snap-mode 2",
        "snap-count 3",
        "trigger-polarity 0",
        "trigger-delay 1230",
        "debouncer 12",
        "strobe off",
        "strobe-polarity 0",
        "strobe-delay 50",
        "strobe-duration 990",
        "global-reset off",
        "mirror-x on",
        "mirror-y on",
        "interpolation 1",
        "gamma 0.45",
        "contrast 1.5",
        "saturation 0.29",
        "black-level 10",
        "wb 1.25 0.5 2.05",
        "enhancement on",
        "denoise off",
    };
    const std::map<std::string, std::string> got = values_of(opened.out);
    for (const std::string line : expected) {
        // The name ends at the first space and the rest is the value, so "wb 1.25 0.5 2.05" is
        // looked up as wb and compared with all three gains.
        const std::string name = line.substr(0, line.find(' '));
        const auto found = got.find(name);
        // This has to stop the test: the next line reads through found, which must not be the end
        // of the map.
        ASSERT_NE(found, got.end()) << name << " missing from\n" << opened.out;
        EXPECT_EQ(name + " " + found->second, line);
    }
    std::remove(file.c_str());
    std::system(("rm -rf '" + dir + "'").c_str());
}
