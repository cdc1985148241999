// The shared library exports exactly the Camera... functions the public header declares.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

std::set<std::string> declared_functions() {
    std::ifstream header(VEXACAP_HEADER_FILE);
    EXPECT_TRUE(header) << VEXACAP_HEADER_FILE;
    const std::regex prototype(R"(^int (Camera\w+)\()");
    std::set<std::string> names;
    std::smatch m;
    for (std::string line; std::getline(header, line);)
        if (std::regex_search(line, m, prototype)) names.insert(m[1]);
    return names;
}

std::set<std::string> exported_functions() {
    const std::string command = "nm -D --defined-only '" VEXACAP_LIBRARY_FILE "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::set<std::string> names;
    if (!pipe) return names;
    const std::regex symbol(R"(^[0-9a-f]+ T (Camera\w+)$)");
    char buffer[512];
    std::smatch m;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (std::regex_search(line, m, symbol)) names.insert(m[1]);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

}  // namespace

TEST(Exports, LibraryAndHeaderNameTheSame113Functions) {
    const std::set<std::string> declared = declared_functions(), exported = exported_functions();
    EXPECT_EQ(declared.size(), 113u);
    for (const std::string& name : declared)
        EXPECT_TRUE(exported.count(name)) << name << " declared but not exported";
    for (const std::string& name : exported)
        EXPECT_TRUE(declared.count(name)) << name << " exported but not declared";
}
