// The command lines a user reads run as typed: those of README.md and the examples of every
// `vexacap COMMAND --help`, taken from the texts themselves (not from a copy kept here), run in
// order in a shell under vexasim-run with emulated cameras like those of scripts/demo.
//
// What is run:
// - README.md: the lines of its ```sh blocks. A line starting with "vexacap" runs in the shell
//   that the README's own session line opens (the one line "vexasim-run ... -- bash"), in one
//   folder, in the README's order, so that a line finds the files an earlier one wrote. A line
//   starting with "vexasim-run" runs on its own, after the substitutions below. A line marked
//   "[hardware]" (in its comment) needs a device and a file of the user's own and is not run.
//   The other lines (scripts/..., cmake ..., export PATH=..., export GST_PLUGIN_PATH=...) build
//   and set up what this test runs: the test puts the build's vexacap and vexasim-run first in
//   PATH itself, and its GStreamer plugin in GST_PLUGIN_PATH; a build without the plugin skips
//   the lines that run gst-launch-1.0.
// - every --help: the lines of `vexacap --help` and of each `vexacap COMMAND --help` that start
//   with "vexacap", each command's in order in a fresh folder, in a shell under vexasim-run with
//   the demo's two cameras and an FX2 controller; the folder holds firmware.hex (below).
// A line passes when it exits with status 0. Comments (from "  #" on) are not part of a line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

using namespace tool_test;

// Placeholders of the README's lines and what stands for them here.
const struct {
    const char* placeholder;
    const char* value;
} SUBSTITUTIONS[] = {
    {"MODEL[,serial=TEXT][,name=TEXT][,fps=N][,factory=erased]…",
     "VXU2-130C,serial=TRYING000001,name=Left,fps=15,factory=erased"},
    {"./my-application", "vexacap list"},
};

// The files that help examples name and that the user brings: a one-byte Intel HEX firmware.
const struct {
    const char* name;
    const char* text;
} USER_FILES[] = {
    {"firmware.hex", ":0100000000FF\n:00000001FF\n"},
};

const char DEMO_CAMERAS[] = "--camera VXU3-500C --camera VXU2-130M";

std::string folder_of(const std::string& path) {
    return path.substr(0, path.find_last_of('/'));
}

// The build's folder of the GStreamer plugin (VEXACAP is ROOT/tools/vexacap/vexacap).
std::string plugin_folder() {
    return folder_of(folder_of(folder_of(VEXACAP))) + "/gst";
}

// Runs `command` through sh as a user's shell would: without this program's preload and testbed,
// the build's tools first in PATH, in `folder`, `input` on its standard input. Output and errors
// go to one text.
Outcome shell(const std::string& command, const std::string& folder,
              const std::string& input = "") {
    const std::string in = scratch("shell.in"), out = scratch("shell.out");
    std::ofstream(in) << input;
    const std::string line = "cd '" + folder + "' && env -u LD_PRELOAD -u UMOCKDEV_DIR -u " +
                             "VEXAUSB_CONF PATH='" + folder_of(VEXACAP) + ":" +
                             folder_of(VEXASIM_RUN) + "':\"$PATH\" GST_PLUGIN_PATH='" +
                             plugin_folder() + "' GST_REGISTRY='" + scratch("gst-registry.bin") +
                             "' sh -c '" + command + "' <" + in + " >" + out + " 2>&1";
    const int raw = std::system(line.c_str());
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), ""};
    std::remove(in.c_str());
    std::remove(out.c_str());
    return outcome;
}

// A script for a shell: each line, then a mark with its status.
std::string script_of(const std::vector<std::string>& lines) {
    std::string script;
    for (size_t n = 0; n < lines.size(); ++n)
        script += lines[n] + "\necho \"@@ " + std::to_string(n) + " $?\"\n";
    return script;
}

// Checks from a session's output that every line of the script ran and exited with 0.
void expect_all_passed(const std::vector<std::string>& lines, const Outcome& session) {
    size_t from = 0;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string mark = "@@ " + std::to_string(n) + " ";
        const size_t at = session.out.find(mark, from);
        if (at == std::string::npos) {
            ADD_FAILURE() << "did not run: " << lines[n] << "\n" << session.out.substr(from);
            return;
        }
        const int status = std::atoi(session.out.c_str() + at + mark.size());
        EXPECT_EQ(status, 0) << lines[n] << "\n" << session.out.substr(from, at - from);
        from = session.out.find('\n', at);
    }
}

std::string without_comment(const std::string& line) {
    static const std::regex comment(R"(\s+#(\s.*)?$)");
    return std::regex_replace(line, comment, "");
}

struct Readme {
    std::string session;                  // the line that opens the emulated shell
    std::vector<std::string> tool_lines;  // vexacap ..., in order
    std::vector<std::string> launcher;    // other vexasim-run lines, substituted
    std::vector<std::string> hardware;    // marked [hardware], not run
};

Readme read_readme() {
    std::ifstream file(std::string(VEXACAP_SOURCE_DIR) + "/README.md");
    Readme readme;
    bool in_sh = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("```", 0) == 0) {
            in_sh = !in_sh && line == "```sh";
            continue;
        }
        if (!in_sh || line.empty() || line[0] == ' ' || line[0] == '#') continue;
        if (line.find("[hardware]") != std::string::npos) {
            readme.hardware.push_back(line);
            continue;
        }
        std::string command = without_comment(line);
        for (const auto& s : SUBSTITUTIONS)
            for (size_t at; (at = command.find(s.placeholder)) != std::string::npos;)
                command.replace(at, std::string(s.placeholder).size(), s.value);
        if (command.rfind("vexacap ", 0) == 0) {
            readme.tool_lines.push_back(command);
        } else if (command.rfind("vexasim-run ", 0) == 0) {
            if (command.size() > 8 && command.compare(command.size() - 8, 8, " -- bash") == 0)
                readme.session = command;
            else
                readme.launcher.push_back(command);
        }
    }
    return readme;
}

// The lines of a help text that are commands: those starting with "vexacap".
std::vector<std::string> examples_in(const std::string& help) {
    std::vector<std::string> lines;
    std::istringstream text(help);
    for (std::string line; std::getline(text, line);) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("vexacap ", 0) == 0) lines.push_back(without_comment(line));
    }
    return lines;
}

}  // namespace

TEST(Readme, EveryCommandLineRunsAsTyped) {
    const Readme readme = read_readme();
    ASSERT_FALSE(readme.session.empty())
        << "README.md opens no emulated shell (vexasim-run ... -- bash)";
    EXPECT_NE(readme.session.find(DEMO_CAMERAS), std::string::npos)
        << "the README's shell has the demo's cameras: " << readme.session;
    ASSERT_GE(readme.tool_lines.size(), 10u) << "the README's vexacap lines were not found";
    // The capture, offline processing and settings chain a new user tries first.
    for (const char* first : {"vexacap capture ", "vexacap isp ", "vexacap get ", "vexacap set "}) {
        bool found = false;
        for (const std::string& line : readme.tool_lines)
            found = found || line.rfind(first, 0) == 0;
        EXPECT_TRUE(found) << first;
    }

    const std::string folder = fresh_dir("readme");
    Outcome session = shell(readme.session, folder, script_of(readme.tool_lines));
    EXPECT_EQ(session.status, 0) << session.out;
    expect_all_passed(readme.tool_lines, session);

    const bool plugin = access((plugin_folder() + "/libgstvexacap.so").c_str(), F_OK) == 0;
    for (const std::string& line : readme.launcher) {
        SCOPED_TRACE(line);
        if (!plugin && line.find("gst-launch-1.0") != std::string::npos) continue;
        Outcome run = shell(line, folder);
        EXPECT_EQ(run.status, 0) << run.out;
    }
    std::remove(scratch("gst-registry.bin").c_str());
    for (const std::string& line : readme.hardware)
        EXPECT_EQ(line.rfind("vexacap fx2-load ", 0), 0u)
            << "only fx2-load needs hardware: " << line;
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(Readme, EveryHelpExampleRunsAsTyped) {
    const std::string folder = fresh_dir("help");
    const Outcome overview = shell("vexacap --help", folder);
    ASSERT_EQ(overview.status, 0) << overview.out;
    // "Commands:" lines: two blanks, the name, its summary.
    std::vector<std::pair<std::string, std::string>> helps{{"vexacap", overview.out}};
    std::istringstream lines(overview.out.substr(overview.out.find("Commands:")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        helps.push_back({name, shell("vexacap " + name + " --help", folder).out});
    }
    ASSERT_GE(helps.size(), 10u) << overview.out;

    for (const auto& [name, help] : helps) {
        SCOPED_TRACE(name);
        const std::vector<std::string> examples = examples_in(help);
        EXPECT_FALSE(examples.empty()) << "no examples in\n" << help;
        const std::string own = fresh_dir("help-" + name);
        for (const auto& f : USER_FILES) std::ofstream(own + "/" + f.name) << f.text;
        Outcome session =
            shell(std::string("vexasim-run ") + DEMO_CAMERAS + " --fx2 0x04b4:0x8613 -- bash", own,
                  script_of(examples));
        EXPECT_EQ(session.status, 0) << session.out;
        expect_all_passed(examples, session);
        std::system(("rm -rf '" + own + "'").c_str());
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

// The README's build paths (the PATH line of its shell, where the programs and the library are
// after a build) are this build's: a user who types them finds the programs there.
TEST(Readme, BuildPathsNameWhatTheBuildMade) {
    std::ifstream file(std::string(VEXACAP_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    // VEXACAP is ROOT/tools/vexacap/vexacap.
    const std::string root = folder_of(folder_of(folder_of(VEXACAP)));
    static const std::regex path(R"(build/release/([A-Za-z0-9_./-]*[A-Za-z0-9_]))");
    std::vector<std::string> folders;
    for (std::sregex_iterator it(readme.begin(), readme.end(), path), end; it != end; ++it) {
        const std::string relative = (*it)[1];
        if (relative.rfind("viewer", 0) == 0 && access((root + "/viewer").c_str(), F_OK) != 0)
            continue;  // a build without Qt has no viewer
        EXPECT_EQ(access((root + "/" + relative).c_str(), F_OK), 0)
            << "README names build/release/" << relative << "; this build has no " << root << "/"
            << relative;
        folders.push_back(relative);
    }
    // The shell's PATH line reaches every program the README's lines run.
    std::string path_line;
    for (std::istringstream lines(readme); std::getline(lines, path_line);)
        if (path_line.rfind("export PATH=", 0) == 0) break;
    ASSERT_EQ(path_line.rfind("export PATH=", 0), 0u) << "README.md has no export PATH line";
    for (const char* program : {"vexacap", "vexasim-run", "lumaview"}) {
        if (std::string(program) == "lumaview" && access((root + "/viewer").c_str(), F_OK) != 0)
            continue;
        bool reached = false;
        for (const std::string& folder : folders)
            reached =
                reached || (path_line.find("build/release/" + folder + ":") != std::string::npos &&
                            access((root + "/" + folder + "/" + program).c_str(), X_OK) == 0);
        EXPECT_TRUE(reached) << program << " is in none of the folders of " << path_line;
    }
}
