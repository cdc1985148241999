// vexacap params: the parameter groups a camera stores (show, save, load, export, import). One
// table of named fields serves show, export and import; a group file is the text show prints.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "VexaCap.h"
#include "command.h"
#include "core/areas/discovery.h"
#include "core/base/catalogue.h"
#include "core/base/context.h"
#include "core/setup/persistence.h"
#include "ranges.h"
#include "settings.h"

namespace {

// ---- The fields of a group ----

struct Field {
    // Both the name printed by show and export and the key that find_field looks up on import, so
    // renaming a field makes group files with the old name fail.
    const char* name;
    Range range;       // as `vexacap set` takes the setting, where it is one
    double step;       // what the group keeps: 0.01 for a value stored x 100, 10 for a delay / 10
    const char* note;  // written beside the value
    // get and set translate between the group's member and the value the user sees, and have to be
    // inverses of each other so that an exported file imports back to the same group.
    double (*get)(const CameraParameter&);
    void (*set)(CameraParameter&, double);  // the value is in range and whole for an integer
};

template <auto Member>
double get_member(const CameraParameter& p) {
    // A double holds every 32-bit integer exactly, so one signature serves integer and real
    // members alike.
    return double(p.*Member);
}
template <auto Member>
void set_member(CameraParameter& p, double value) {
    using Type = std::remove_reference_t<decltype(p.*Member)>;
    // Decided at compile time from the member's own type. Integers are rounded, since a plain cast
    // drops the fraction: 2.9999 would become 2, while llround gives 3.
    if constexpr (std::is_floating_point_v<Type>)
        p.*Member = Type(value);
    else
        p.*Member = Type(std::llround(value));
}
// The gains need their own pair of accessors because a pointer to member can name the array but
// not one element of it.
template <int Channel>
double get_wb(const CameraParameter& p) {
    return p.wb_gain[Channel];
}
template <int Channel>
void set_wb(CameraParameter& p, double value) {
    p.wb_gain[Channel] = value;
}
// A switch of the flags word; `on_when_set` tells which state of the bit the name stands for.
template <uint16_t Bit, bool OnWhenSet>
double get_switch(const CameraParameter& p) {
    // Example for denoise, whose bit is FLAG_DENOISE_OFF with OnWhenSet false: with the bit set,
    // true == false gives 0, shown as off; with the bit clear, false == false gives 1, shown as
    // on.
    return ((p.flags & Bit) != 0) == OnWhenSet ? 1 : 0;
}
template <uint16_t Bit, bool OnWhenSet>
void set_switch(CameraParameter& p, double on) {
    // The inverse of get_switch: turning denoise on compares true with false and so clears its
    // bit. The other bits of the word are kept, which lets the switch rows be applied one after
    // another. The casts bring the promoted int back to 16 bits.
    if ((on != 0) == OnWhenSet)
        p.flags = uint16_t(p.flags | Bit);
    else
        p.flags = uint16_t(p.flags & ~Bit);
}
// The group keeps the target plus the black level; the file holds the target the camera aims
// at, as `vexacap set ae-target` takes it. The black level row comes first in the table, and
// import applies the rows in table order.
double get_ae_target(const CameraParameter& p) {
    // A stored 130 with black level 10 shows as 120. A stored target at or below the black level
    // shows as 0 instead of a negative number, which a byte range could not take back.
    return p.ae_target > p.black_level ? p.ae_target - p.black_level : 0;
}
void set_ae_target(CameraParameter& p, double target) {
    // Uses the black level p holds at this moment. Importing black level 10 and target 120 stores
    // 130. If the target row ran first while p still had black level 0, 120 would be stored and
    // the next show would print 110.
    p.ae_target = int32_t(std::llround(target)) + p.black_level;
}

// Each macro expands to two initialisers, the get and then the set of a row, so both sides of a
// row name the same member or bit. They are undefined again below the table.
#define MEMBER(m) get_member<&CameraParameter::m>, set_member<&CameraParameter::m>
#define SWITCH(bit, on_when_set) get_switch<bit, on_when_set>, set_switch<bit, on_when_set>

namespace r = range;

// In the order of the group's bytes; the switches are the flags word at offset 8.
// clang-format off
const Field FIELDS[] = {
    {"gain", r::gain,           1,    "",                                MEMBER(gain)},
    {"exposure", r::exposure,       1,    "lines",                           MEMBER(exposure)},
    {"gamma", r::gamma,          0.01, "",                                MEMBER(gamma)},
    {"contrast", r::contrast,       0.01, "",                                MEMBER(contrast)},
    {"mirror-x", r::on_off,         1,    "",                                SWITCH(FLAG_MIRROR_X, true)},
    {"mirror-y", r::on_off,         1,    "",                                SWITCH(FLAG_MIRROR_Y, true)},
    {"agc", r::on_off,         1,    "automatic gain",                  SWITCH(FLAG_AGC, true)},
    {"aec", r::on_off,         1,    "automatic exposure",              SWITCH(FLAG_AEC, true)},
    {"quarter-turn", r::on_off,         1,    "picture rotated by 90 degrees",   SWITCH(FLAG_ROTATE, true)},
    {"enhancement", r::on_off,         1,    "colour matrix of the camera",     SWITCH(FLAG_ENHANCEMENT, true)},
    {"awb", r::on_off,         1,    "automatic white balance",         SWITCH(FLAG_AWB, true)},
    {"anti-flicker-50", r::on_off,         1,    "50 Hz mains",                     SWITCH(FLAG_ANTI_FLICKER_50HZ, true)},
    {"anti-flicker-60", r::on_off,         1,    "60 Hz mains",                     SWITCH(FLAG_ANTI_FLICKER_60HZ, true)},
    {"highspeed", r::on_off,         1,    "",                                SWITCH(FLAG_HIGHSPEED, true)},
    {"denoise", r::on_off,         1,    "",                                SWITCH(FLAG_DENOISE_OFF, false)},
    {"fpn", r::on_off,         1,    "fixed-pattern correction",        SWITCH(FLAG_FPN_OFF, false)},
    {"frame-rate-limit", r::on_off,         1,    "frames no faster than frame-rate", SWITCH(FLAG_FRAME_RATE_LIMIT_OFF, false)},
    {"library-ae", r::on_off,         1,    "the library's exposure loop may change the exposure", SWITCH(FLAG_LIBRARY_AE, true)},
    {"strobe", r::on_off,         1,    "",                                SWITCH(FLAG_STROBE_OFF, false)},
    {"global-reset", r::on_off,         1,    "",                                SWITCH(FLAG_GLOBAL_RESET_OFF, false)},
    {"wb-red", r::wb_gain,        0.01, "white-balance gain",              get_wb<0>, set_wb<0>},
    {"wb-green", r::wb_gain,        0.01, "",                                get_wb<1>, set_wb<1>},
    {"wb-blue", r::wb_gain,        0.01, "",                                get_wb<2>, set_wb<2>},
    {"black-level", r::byte,           1,    "",                                MEMBER(black_level)},
    {"ae-target", r::byte,           1,    "mean level above the black level", get_ae_target, set_ae_target},
    {"saturation", r::saturation,     0.01, "",                                MEMBER(saturation)},
    {"interpolation", r::interpolation,  1,    "",                                MEMBER(interpolation)},
    {"readout-mode", r::readout_mode,   1,    "0 cropping, 1 skipping, 2 binning", MEMBER(readout_mode)},
    {"delay", r::delay,          1,    "frame delay",                     MEMBER(frame_delay)},
    {"advanced-gain", r::byte,           1,    "",                                MEMBER(advanced_gain)},
    {"image-format", r::byte,           1,    "kept for the application",        MEMBER(image_format)},
    {"resolution-index", r::resolution,     1,    "",                                MEMBER(resolution_index)},
    {"roi", r::on_off,         1,    "region of interest instead of the resolution", MEMBER(roi_enabled)},
    {"roi-x", r::coordinate,     1,    "",                                MEMBER(roi_x)},
    {"roi-y", r::coordinate,     1,    "",                                MEMBER(roi_y)},
    {"roi-width", r::coordinate,     1,    "",                                MEMBER(roi_width)},
    {"roi-height", r::coordinate,     1,    "",                                MEMBER(roi_height)},
    {"timeout", r::timeout,        1,    "ms",                              MEMBER(timeout_ms)},
    {"snap-mode", r::snap_mode,      1,    "1 streaming, 2 triggered",        MEMBER(snap_mode)},
    {"line-height", r::line_height,    1,    "",                                MEMBER(line_height)},
    {"line-trigger", r::flag,           1,    "",                                MEMBER(line_trigger)},
    {"snap-count", r::snap_count,     1,    "frames per trigger",              MEMBER(snap_count)},
    {"frame-rate", r::frame_rate,     0.1,  "frames per second",               MEMBER(frame_rate)},
    {"trigger-polarity", r::flag,           1,    "",                                MEMBER(trigger_polarity)},
    {"strobe-polarity", r::flag,           1,    "",                                MEMBER(strobe_polarity)},
    {"trigger-delay", r::trigger_timing, 10,   "",                                MEMBER(trigger_delay)},
    {"strobe-delay", r::trigger_timing, 10,   "",                                MEMBER(strobe_delay)},
    {"strobe-duration", r::trigger_timing, 10,   "",                                MEMBER(strobe_duration)},
    {"debouncer", r::debouncer,      1,    "",                                MEMBER(debouncer_time)},
};
// clang-format on
constexpr size_t FIELD_COUNT = sizeof FIELDS / sizeof FIELDS[0];

#undef MEMBER
#undef SWITCH

// Returns a pointer into FIELDS, or null for an unknown name. The table is constant, so the
// pointer stays valid, and subtracting FIELDS from it gives the row number.
const Field* find_field(const std::string& name) {
    for (const Field& f : FIELDS)
        if (name == f.name) return &f;
    return nullptr;
}

std::string show_value(const Field& f, double value) {
    // Goes by the kind of range, not by the value: a row with another kind prints a number even if
    // it just takes 0 or 1.
    if (f.range.kind == Kind::on_off) return value != 0 ? "on" : "off";
    return show_number(value);
}

// What the field accepts, for the file's comments and for refusals.
std::string accepted(const Field& f) {
    // Starts from the text for the range alone and adds what is lost in storing, so that a user is
    // not surprised when a value comes back shorter. With step 0.01 the addition is "kept to
    // 0.01"; an integer field with step 1 gets none.
    std::string text = accepted(f.range);
    if (f.range.kind == Kind::real)
        text += ", kept to " + show_number(f.step) + " (more digits dropped)";
    if (f.range.kind == Kind::integer && f.step > 1)
        text += ", kept to tens (the last digit dropped)";
    return text;
}

// ---- Group files ----

std::string trim(const std::string& text) {
    // \r is in the set so that files with Windows line ends parse: getline leaves that character
    // at the end of each line.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    // The third part is a length, hence the + 1: in "  gain " the first kept character is at 2 and
    // the last at 5, so 4 characters are taken.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The group as text: a heading comment, then one "name = value" line a field, in table order.
std::string group_text(const CameraParameter& p, const std::string& heading) {
    std::string text = "# " + heading +
                       "\n# name = value, one a line; '#' starts a comment. Fields left out of a "
                       "file\n# keep the value the group holds.\n";
    // Everything after the value is written behind a '#', which parse_group_file cuts off, so the
    // text can be imported again unchanged.
    for (const Field& f : FIELDS) {
        // snprintf cuts a row at 159 characters, and the newline would be lost with the rest,
        // joining the next row to this one's comment. Keep names, ranges and notes short enough to
        // fit.
        char line[160];
        std::snprintf(line, sizeof line, "%-17s = %-9s # %s%s%s\n", f.name,
                      show_value(f, f.get(p)).c_str(), accepted(f).c_str(), *f.note ? "; " : "",
                      f.note);
        text += line;
    }
    return text;
}

// One accepted line of a group file. field points into FIELDS and is not owned.
struct Assignment {
    const Field* field;
    double value;
};

// Parses a group file. On a bad line returns false and says, in `error`, which line and field
// and what would be accepted; nothing is then to be written.
bool parse_group_file(const std::string& path, std::vector<Assignment>& assignments,
                      std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // For each row of FIELDS, the line that named it, or 0 for none yet. Line numbers start at 1,
    // so 0 is free for that meaning.
    std::vector<int> named_on(FIELD_COUNT, 0);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = path + " line " + std::to_string(number) + ": ";
        // Without a '#', find gives npos and substr keeps the whole line. Blank lines and pure
        // comments end up empty and are skipped, but they are still counted, so the numbers in
        // messages match an editor's.
        const std::string content = trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        // Splits at the first '='. Without one, npos makes name the whole content, and the test
        // below refuses the line.
        const size_t eq = content.find('=');
        const std::string name = trim(content.substr(0, eq));
        const std::string text = eq == std::string::npos ? "" : trim(content.substr(eq + 1));
        if (eq == std::string::npos || name.empty() || text.empty()) {
            error = where + "'" + content +
                    "' is not a field: a line is 'name = value' (or a comment after #)";
            return false;
        }
        const Field* f = find_field(name);
        if (!f) {
            error = where + "no field '" + name + "' in a parameter group; the fields are";
            // Lists every name from the table, so the message stays right when a field is added.
            for (const Field& known : FIELDS) error += std::string(" ") + known.name;
            return false;
        }
        const size_t row = size_t(f - FIELDS);
        // A repeated field is refused instead of letting the last one win, and the message gives
        // both lines. import() relies on this: each field has at most one value, so the order of
        // the lines cannot matter.
        if (named_on[row]) {
            error = where + name + " is given again (first on line " +
                    std::to_string(named_on[row]) + "); a field is named once";
            return false;
        }
        named_on[row] = number;
        double value = 0;
        std::string why;
        // Checks the value against the same range that the comments in an exported file describe.
        if (!parse_value(f->range, text, value, why)) {
            error =
                where + name + " = " + text + " " + why + "; " + name + " takes " + accepted(*f);
            return false;
        }
        // Kept in file order; import() puts them into table order when it applies them.
        assignments.push_back({f, value});
    }
    // getline ends the loop both at the end of the file and on a read error, and bad() tells them
    // apart. Without it a file read halfway would be imported as if it were complete.
    if (in.bad()) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- Arguments and the camera ----

bool parse_group(const std::string& text, int& group) {
    // Compares the whole text, so "01" and "1 " are refused; group keeps its old value on failure.
    if (text != "0" && text != "1") return false;
    group = text[0] - '0';
    return true;
}

std::string heading(int index, int group) {
    char serial[16] = {}, name[NAME_BUFFER] = {};
    int model = MODEL_COUNT;
    std::string text =
        "parameter group " + std::to_string(group) + " of camera " + std::to_string(index);
    // If the camera cannot be named the title just leaves that part out; the open that follows is
    // what reports a missing camera.
    if (get_camera_name(index, serial, name, &model, nullptr) >= 0)
        text += std::string(" (") + name + ", serial " + serial + ")";
    return text;
}

// Reads group `group` of the open camera `index` as the library decodes it.
bool read_group(int index, int group, CameraParameter& p) {
    // Callers pass a CameraParameter without values, so it is filled first: a member the load does
    // not set still has a defined value.
    initial_parameters(p);
    return LoadParameter(index, &p, group);
}

// Declared ahead because the command below stores its address, while the body comes after the
// actions it calls.
int run(const std::vector<std::string>& args);
const Command params{"params",
                     "show INDEX [GROUP] | save INDEX GROUP [NAME VALUE...] | load INDEX GROUP |\n"
                     "       export INDEX GROUP FILE | import INDEX GROUP FILE",
                     "show, save, load, export and import the parameter groups a camera stores",
                     run};
Registration registration(params);

const char DETAILS[] =
    "\n"
    "A camera stores parameter groups 0 and 1 (GROUP); opening a camera loads group 0.\n"
    "  show INDEX [GROUP]       every field of the group (default 0), as export writes it\n"
    "  save INDEX GROUP [NAME VALUE...]\n"
    "                           open the camera (which loads group 0), change the settings\n"
    "                           named as 'vexacap set' does, and store them all as GROUP\n"
    "  load INDEX GROUP         load GROUP into the camera and apply it (the next opening of\n"
    "                           the camera loads group 0 again)\n"
    "  export INDEX GROUP FILE  write the group to FILE: 'name = value' lines with comments\n"
    "  import INDEX GROUP FILE  write the fields of FILE to the group; fields left out keep\n"
    "                           their value. Every value is checked first: a bad file is\n"
    "                           refused, naming the line and the field, and nothing is written.\n"
    "Examples:\n"
    "  vexacap params show 0 1\n"
    "  vexacap params save 0 1 gain 40 exposure 300\n"
    "  vexacap params load 0 1\n"
    "  vexacap params export 0 0 group0.txt\n"
    "  vexacap params import 0 0 group0.txt\n"
    "Fields, in file order:\n";

// The field list is printed from FIELDS, so a new row shows up in the help by itself.
void print_help() {
    std::printf("usage: vexacap params %s\n%s\n%s", params.usage, params.summary, DETAILS);
    for (const Field& f : FIELDS)
        std::printf("  %-17s %s%s%s\n", f.name, accepted(f).c_str(), *f.note ? "; " : "", f.note);
}

// An empty file name means print to stdout; show passes "" and export the name given. Both use the
// same text, so redirected show output can be imported too.
int show_or_export(int index, int group, const std::string& file) {
    const std::string title = heading(index, group);  // enumerates: before the camera is open
    OpenCamera camera(index, OpenCamera::io_only);
    if (!camera.is_open()) return fail_open(index);
    CameraParameter p;
    if (!read_group(index, group, p))
        return fail_camera("cannot read parameter group " + std::to_string(group) + " of camera " +
                           std::to_string(index));
    // The text is complete before the file is opened, because trunc empties an existing file: a
    // camera that cannot be opened or read leaves an earlier export as it was.
    const std::string text = group_text(p, title);
    if (file.empty()) return std::fputs(text.c_str(), stdout), 0;
    std::ofstream out(file, std::ios::trunc);
    out << text;
    // The text may still sit in the stream's buffer, so the flush is what brings out a full disk.
    // A file that could not be opened ends up here as well, since its stream is already in a
    // failed state.
    if (!out.flush()) {
        std::fprintf(stderr, "vexacap: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    std::printf("parameter group %d of camera %d written to %s\n", group, index, file.c_str());
    return 0;
}

// The file is parsed in full before the camera is opened, then the group is read, changed in
// memory and written back as a whole. A bad file returns 2 like a usage error; camera failures
// return 1.
int import(int index, int group, const std::string& file) {
    std::vector<Assignment> assignments;
    std::string error;
    if (!parse_group_file(file, assignments, error)) {
        std::fprintf(stderr, "vexacap params import: %s\nnothing was written\n", error.c_str());
        return 2;
    }
    OpenCamera camera(index, OpenCamera::io_only);
    if (!camera.is_open()) return fail_open(index);
    CameraParameter p;
    // The stored group is the starting point, so fields the file leaves out go back with the value
    // they had. If the read fails nothing may be written, or those fields would be replaced by
    // initial values.
    if (!read_group(index, group, p))
        return fail_camera("cannot read parameter group " + std::to_string(group) +
                           " to keep the fields the file leaves out; nothing was written");
    // The outer loop runs over the table and not over the file. A file that puts ae-target above
    // black-level still gets its black level set first, which set_ae_target needs.
    for (const Field& f : FIELDS)  // table order: the black level before the target
        for (const Assignment& a : assignments)
            if (a.field == &f) f.set(p, a.value);
    if (!SaveParameter(index, &p, group))
        return fail_camera("writing parameter group " + std::to_string(group) +
                           " failed; the group may be partly written");
    std::printf("%zu field(s) of %s written to parameter group %d of camera %d\n",
                assignments.size(), file.c_str(), group, index);
    return 0;
}

int save(int index, int group, const std::vector<std::string>& words) {
    // The whole line is checked before the camera is opened.
    std::vector<Change> changes;
    std::string message;
    // A single bad name or value refuses the whole line, so no setting is changed and no group is
    // stored.
    if (!parse_changes(words, changes, message))
        return fail_usage(params, message + "; nothing was saved");
    // The group is handed on as the place to store the settings once they are changed; this
    // function does not open the camera itself.
    return change_settings(index, changes, group);
}

int load(int index, int group) {
    // Opened whole, unlike for show, export and import, which just transfer the stored group: here
    // the values are applied to the camera. Opening loads group 0 first, and the load below then
    // replaces it.
    OpenCamera camera(index, OpenCamera::whole);
    if (!camera.is_open()) return fail_open(index);
    if (CameraLoadParameter(index, group) != 0)
        return fail_camera("loading parameter group " + std::to_string(group) +
                           " failed (a read failed or the camera refused a value); the other "
                           "values were applied");
    std::printf("parameter group %d loaded into camera %d\n", group, index);
    return 0;
}

int run(const std::vector<std::string>& args) {
    // Comes before every other check, so help works with no action or with a wrong one.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return print_help(), 0;
    if (args.empty())
        return fail_usage(params, "needs an action: show, save, load, export, import");
    const std::string& action = args[0];
    const struct {
        const char* name;
        // Checking these counts up front is what makes the accesses to args[1] to args[3] below
        // valid. size_t(-1) is the largest value and so means no upper limit, for the NAME VALUE
        // pairs of save.
        size_t min_args, max_args;  // after the action, INDEX included
    } ACTIONS[] = {
        {"show", 1, 2}, {"save", 2, size_t(-1)}, {"load", 2, 2}, {"export", 3, 3}, {"import", 3, 3},
    };
    const auto* found = std::find_if(std::begin(ACTIONS), std::end(ACTIONS),
                                     [&](const auto& a) { return action == a.name; });
    if (found == std::end(ACTIONS))
        return fail_usage(
            params, "no action '" + action + "'; the actions are show, save, load, export, import");
    // args is not empty here, so the subtraction cannot wrap. "show 0 1" has three words and gives
    // 2.
    const size_t given = args.size() - 1;
    if (given < found->min_args || given > found->max_args)
        return fail_usage(params, action + " takes " +
                                      (action == "show"   ? "INDEX [GROUP]"
                                       : action == "save" ? "INDEX GROUP [NAME VALUE...]"
                                       : action == "load" ? "INDEX GROUP"
                                                          : "INDEX GROUP FILE"));
    // Group 0 is what show uses when GROUP is left out; for the other actions the word is required
    // and replaces it.
    int index = 0, group = 0;
    if (!parse_index(args[1], index))
        return fail_usage(params, "'" + args[1] + "' is no camera index: give 0 to 255");
    // given has to be tested first, because args[2] does not exist for "show 0".
    if (given >= 2 && !parse_group(args[2], group))
        return fail_usage(
            params, "'" + args[2] + "' is no parameter group: a camera stores groups 0 and 1");
    if (action == "show") return show_or_export(index, group, "");
    // args[3] exists because export and import take exactly three words after the action.
    if (action == "export") return show_or_export(index, group, args[3]);
    if (action == "import") return import(index, group, args[3]);
    if (action == "load") return load(index, group);
    // What remains is save, as the table has let through just the five names. A new action needs
    // its own line above, or it would run as a save. For "save 0 1" begin() + 3 equals end(), so
    // the list of changes is empty.
    return save(index, group, std::vector<std::string>(args.begin() + 3, args.end()));
}

}  // namespace
