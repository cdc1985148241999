// Runs vexacap as a user does, as a child process that sees the test's emulated cameras.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// Names are per process: ctest runs the tests of one program (and of other builds) side by side.
inline std::string scratch(const std::string& name) {
    return testing::TempDir() + "vexacap-" + std::to_string(getpid()) + "-" + name;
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

// A fresh, empty directory for the files of one run.
inline std::string fresh_dir(const std::string& name) {
    const std::string dir = scratch(name);
    std::system(("rm -rf '" + dir + "'").c_str());
    mkdir(dir.c_str(), 0755);
    return dir;
}

}  // namespace tool_test
