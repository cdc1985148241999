// vexacap get / set: camera settings by name, through one table of {name, values and their
// ranges, unit, getter, setter}; `capture --set` and `params save` apply the same table's
// settings.
#include "settings.h"

#include <cctype>
#include <cstdio>

#include "VexaCap.h"
#include "command.h"
#include "ranges.h"

namespace {

// Carries out the get and set commands and applies lists of setting changes to a camera. run_get
// resolves its names first, then opens the camera and has show_setting read and print each row.
// run_set separates --save from the other words, lets parse_changes check them and hands the
// result to change_settings, which opens the camera, applies the changes through apply_changes and
// then saves a parameter group if one was given. Mistakes in the command line are therefore
// reported before a camera is opened.
void print_value(const Setting& s, const std::string& value) {
    std::printf("%-17s %-14s # %s\n", s.name, value.c_str(), describe(s).c_str());
}

// Reads setting `s` of the open camera and prints it. A setting the camera does not have is
// shown so, with `lacking` after it; false (with a message) when the read failed otherwise.
bool show_setting(int index, const Setting& s, const char* lacking = "") {
    std::string text;
    if (s.get(index, text)) return print_value(s, text), true;
    int code = 0;
    // Asked directly after the failed getter, before another library call is made.
    CameraGetLastError(&code);
    // For a row marked missing_when_unread any failed read counts as a missing feature; other rows
    // need the library's not-supported code. Both return true, so a missing setting does not make
    // `get` fail.
    if (s.missing_when_unread || code == VEXACAP_ERROR_NOT_SUPPORTED) {
        std::printf("%-17s not available on this camera%s\n", s.name, lacking);
        return true;
    }
    fail_camera("cannot read " + std::string(s.name) + " of camera " + std::to_string(index));
    return false;
}

// ---- get and set ----

int run_get(const std::vector<std::string>& args);
// Declared ahead because the command objects below point to the functions, while the functions
// name the command objects in their help and usage errors.
int run_set(const std::vector<std::string>& args);
const Command get_command{"get", "INDEX [NAME...]", "show camera settings (all without a NAME)",
                          run_get};
const Command set_command{"set", "INDEX NAME VALUE... [NAME VALUE...] [--save [GROUP]]",
                          "change camera settings while it is open, or store them (--save)",
                          run_set};
Registration get_registration(get_command);
Registration set_registration(set_command);

// Only rows with a setter and no getter, such as roi, get the write-only mark; describe itself
// marks the read-only ones.
void print_settings() {
    std::printf("\nSettings (NAME, what it takes):\n");
    for (const Setting& s : all_settings())
        std::printf("  %-17s %s%s\n", s.name, describe(s).c_str(),
                    s.set && !s.get ? " (write only)" : "");
}

int run_get(const std::vector<std::string>& args) {
    if (wants_help(get_command, args)) {
        std::printf(
            "Opens the camera (which loads its parameter group 0) and prints each setting as\n"
            "NAME VALUE # what it takes. A setting the camera does not have is shown as\n"
            "\"not available on this camera\".\n"
            "Examples:\n"
            "  vexacap get 0\n"
            "  vexacap get 0 exposure exposure-time gain\n");
        print_settings();
        return 0;
    }
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(get_command, "needs one camera index from 0 to 255");
    std::vector<const Setting*> wanted;
    for (size_t i = 1; i < args.size(); ++i) {
        const Setting* s = find_setting(args[i]);
        // A row without a getter, such as trigger, is refused just like an unknown name.
        if (!s || !s->get)
            return fail_usage(
                get_command, "no setting '" + args[i] + "' to show; vexacap get --help lists them");
        wanted.push_back(s);
    }
    // Without names, every row that has a getter is shown, in table order.
    if (wanted.empty())
        for (const Setting& s : all_settings())
            if (s.get) wanted.push_back(&s);
    OpenCamera camera(index, OpenCamera::whole);
    if (!camera.is_open()) return fail_open(index);
    int status = 0;
    // A failed read sets the exit status to 1, but the remaining settings are still shown.
    for (const Setting* s : wanted)
        if (!show_setting(index, *s)) status = 1;
    return status;
}

int run_set(const std::vector<std::string>& args) {
    if (wants_help(set_command, args)) {
        std::printf(
            "Each vexacap command opens the camera, which loads parameter group 0, and closes\n"
            "it when it ends: values set last while the camera stays open, that is until set\n"
            "ends. --save [GROUP] stores all the camera's settings as parameter group GROUP (0\n"
            "unless given; the camera opens with group 0); capture --set applies settings to a\n"
            "capture. Each value is checked before the camera is opened and read back after.\n"
            "Examples:\n"
            "  vexacap set 0 exposure 300 gain 40 aec on\n"
            "  vexacap set 0 gamma 0.8 wb 1.2 1 0.9 --save 1\n");
        print_settings();
        return 0;
    }
    int index = 0;
    if (args.empty() || !parse_index(args[0], index))
        return fail_usage(set_command, "needs one camera index from 0 to 255");
    std::vector<std::string> words;
    // -1 stands for no --save, since 0 is a real group.
    int save_group = -1;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != "--save") {
            words.push_back(args[i]);
            continue;
        }
        save_group = 0;
        // The next word is taken as the group only if it is exactly 0 or 1, and ++i then skips it.
        // In `--save gain 40` the word gain stays a setting name and the group is 0, while `--save
        // 2` is refused here instead of 2 being looked up as a setting.
        if (i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1"))
            save_group = args[++i][0] - '0';
        else if (i + 1 < args.size() && std::isdigit(static_cast<unsigned char>(args[i + 1][0])))
            return fail_usage(set_command, "--save " + args[i + 1] +
                                               ": a camera stores parameter groups 0 and 1");
    }
    // --save alone is allowed: with no changes, the settings are stored as the opening of the
    // camera left them.
    if (words.empty() && save_group < 0)
        return fail_usage(set_command, "needs a setting and its value");
    std::vector<Change> changes;
    std::string message;
    if (!parse_changes(words, changes, message)) return fail_usage(set_command, message);
    return change_settings(index, changes, save_group);
}

}  // namespace

// The caller must have opened the camera. Changes made before a refused one stay in effect;
// nothing is rolled back.
bool apply_changes(int index, const std::vector<Change>& changes, bool show) {
    for (const Change& c : changes) {
        std::string why;
        if (!apply_change(index, c, why)) {
            std::fprintf(stderr, "vexacap: %s\n", why.c_str());
            return false;
        }
        // A setting that cannot be read back shows what it changed: the size of the pictures.
        // The library keeps a value the camera does not take, for a parameter group.
        const Setting& s = *c.setting;
        // Rows with values but no getter (resolution, roi, rotate) show the size row instead, so
        // the table must keep a row of that name. Actions without values, such as trigger, print
        // nothing. The result of show_setting is ignored: a failed read-back does not undo or fail
        // the change.
        if (show && (s.get || s.count > 0))
            show_setting(index, s.get ? s : *find_setting("size"),
                         ": the value is kept only for a parameter group (--save)");
    }
    return true;
}

int change_settings(int index, const std::vector<Change>& changes, int save_group) {
    OpenCamera camera(index, OpenCamera::whole);
    if (!camera.is_open()) return fail_open(index);
    // Saving comes only after every change was accepted, so a refused one leaves the stored group
    // as it was.
    if (!apply_changes(index, changes, true)) {
        if (save_group >= 0) std::fprintf(stderr, "vexacap: nothing was saved\n");
        return 1;
    }
    if (save_group < 0) {
        std::printf(
            "These values last while camera %d stays open, and it closes now: the next opening\n"
            "loads parameter group 0. --save keeps them there; capture --set applies them to a "
            "capture.\n",
            index);
        return 0;
    }
    if (CameraSaveParameter(index, save_group) != 0)
        return fail_camera("saving parameter group " + std::to_string(save_group) +
                           " failed; the group may be partly written");
    // The hint can name group 1 outright, because 0 and 1 are the only groups a caller may pass.
    const std::string note =
        save_group == 0 ? ", which the camera opens with"
                        : " (vexacap params load " + std::to_string(index) + " 1 applies it)";
    std::printf("settings of camera %d saved as parameter group %d%s\n", index, save_group,
                note.c_str());
    return 0;
}
