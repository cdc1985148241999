// Runs vexacap as a user does, as a child process that sees the test's emulated cameras.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tool_test {

struct Outcome {
    int status;  // exit status, -1 when killed
    std::string out, err;
};

inline std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The test program's own folder for the files of its runs, made on first use and removed with
// all it holds when the program ends, so that a run of the suite leaves nothing behind. It is per
// process: ctest runs the tests of one program (and of other builds) side by side.
class ScratchFolder {
  public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() {
        if (path_.empty()) {
            path_ = testing::TempDir() + "vexacap-" + std::to_string(getpid());
            std::filesystem::remove_all(path_);  // left by an earlier process of the same id
            std::filesystem::create_directory(path_);
        }
        return path_;
    }

  private:
    std::string path_;
};
inline ScratchFolder scratch_folder;

inline std::string scratch(const std::string& name) {
    return scratch_folder.path() + "/" + name;
}

// Runs `vexacap ARGS` through the shell and collects its exit status and output.
inline Outcome vexacap(const std::string& args) {
    const std::string out = scratch("stdout"), err = scratch("stderr");
    int raw = std::system((std::string(VEXACAP) + " " + args + " >" + out + " 2>" + err).c_str());
    Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return outcome;
}

// For a table of expected outputs: an empty expectation means the stream stays empty (a usage
// error prints nothing on stdout, a help text nothing on stderr); any other is a text it holds.
inline bool shows(const std::string& stream, const std::string& expected) {
    return expected.empty() ? stream.empty() : stream.find(expected) != std::string::npos;
}

// The "NAME VALUE # what it takes" lines of get and set as NAME -> VALUE (a setting the camera
// does not have as "not available on this camera"); other lines are left out.
inline std::map<std::string, std::string> values_of(const std::string& listing) {
    std::map<std::string, std::string> values;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t name_end = line.find(' ');
        const size_t comment = line.find(" # ");
        const bool missing = line.find("not available on this camera") != std::string::npos;
        if (name_end == std::string::npos || (comment == std::string::npos && !missing)) continue;
        std::string value = line.substr(
            name_end, comment == std::string::npos ? std::string::npos : comment - name_end);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        values[line.substr(0, name_end)] = value;
    }
    return values;
}

// A fresh, empty directory for the files of one run.
inline std::string fresh_dir(const std::string& name) {
    const std::string dir = scratch(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    return dir;
}

// The file `vexacap capture` names frame `n` of camera `camera` in `dir`, with extension `ext`.
inline std::string frame_name(const std::string& dir, int camera, int n, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "/cam%d_%06d.%s", camera, n, ext);
    return dir + name;
}

}  // namespace tool_test
