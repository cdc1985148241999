// The keys of the camera text as a user reads them: the table in emulator/model/README.md and the
// key list of `vexasim-run --help` are both the keys' own table, so neither can drift from what
// the parser takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "camera_options.h"

namespace vexasim::test {
namespace {

// The README's key table: from its header row to the first line that is no table row.
std::string readme_key_table() {
    std::ifstream file(std::string(VEXACAP_SOURCE_DIR) + "/emulator/model/README.md");
    std::string table;
    bool in_table = false;
    for (std::string line; std::getline(file, line);) {
        in_table = in_table ? line.rfind("|", 0) == 0 : line == "| key | meaning | default |";
        if (in_table) table += line + "\n";
    }
    return table;
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(CameraKeys, TheReadmeTableIsTheKeysTable) {
    const std::string readme = readme_key_table();
    ASSERT_FALSE(readme.empty()) << "emulator/model/README.md has no key table";
    EXPECT_EQ(readme, camera_key_table())
        << "emulator/model/README.md's key table differs from the keys of camera_options.cpp; "
           "the table they give:\n"
        << camera_key_table();
}

TEST(CameraKeys, TheLaunchersHelpListsEveryKey) {
    const std::string help = output_of(std::string(VEXASIM_RUN) + " --help");
    EXPECT_NE(help.find("  --camera CAMERA"), std::string::npos) << help;
    EXPECT_NE(help.find(camera_key_help()), std::string::npos)
        << "vexasim-run --help lacks the key list:\n"
        << camera_key_help() << "\nin\n"
        << help;
}

// Every key the table shows is one the parser takes, and an unknown key is refused with a message
// that names it, says why and lists exactly these keys.
TEST(CameraKeys, TheTablesKeysAreTheParsersKeys) {
    CameraOptions refused;
    std::string unknown;
    ASSERT_FALSE(parse_camera_text("VXU2-130C,colour=red", refused, unknown));
    ASSERT_EQ(unknown.rfind("\"colour=red\": unknown key; the keys are ", 0), 0u) << unknown;
    std::set<std::string> listed;
    std::istringstream list(unknown.substr(unknown.find("are ") + 4));
    for (std::string key; std::getline(list >> std::ws, key, ',');) listed.insert(key);

    const std::string table = camera_key_table();
    std::istringstream rows(table.substr(table.find("|---|---|---|\n") + 14));
    std::set<std::string> keys;
    for (std::string row; std::getline(rows, row);) {
        const std::string form = row.substr(3, row.find('`', 3) - 3);  // | `fps=N` | ...
        const std::string key = form.substr(0, form.find('='));
        keys.insert(key);
        CameraOptions o;
        std::string error;
        if (!parse_camera_text("VXU2-130C," + key, o, error)) {  // a switch is taken as it is
            EXPECT_NE(error.find("without =VALUE; it is written " + key + "="), std::string::npos)
                << key << ": " << error;
        }
    }
    EXPECT_GE(keys.size(), 18u) << table;
    EXPECT_EQ(listed, keys) << unknown;
    EXPECT_NE(table.find(std::to_string(long_frame_extra) + " extra bytes"), std::string::npos)
        << "the table says how long an over-long frame is";
}

}  // namespace
}  // namespace vexasim::test
