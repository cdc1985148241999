// The shared library exports exactly what the public headers declare: the 113 Camera...
// functions of VexaCap.h, the functions of the further headers, the inner functions, tables and
// data of vexacap_inner.h, and nothing of its own helpers, classes or template instances.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The header's text without comments and preprocessor lines.
std::string declarations(const std::string& path) {
    std::string text =
        std::regex_replace(read_text(path), std::regex(R"(/\*[\s\S]*?\*/|//[^\n]*)"), " ");
    return std::regex_replace(text, std::regex(R"((^|\n)[ \t]*#[^\n]*)"), "\n");
}

// Names of the functions a header declares (a prototype ends in ';') and of the data it declares
// extern: `int last_error;`, `char logfile[256];`, `const int (&PID)[82];`.
std::set<std::string> declared_names(const std::string& path) {
    const std::string text = declarations(path);
    std::set<std::string> names;
    const std::regex function(
        R"(\b(\w+)\s*\([^;{}()]*(\([^;{}()]*\)[^;{}()]*)*\)\s*(VEXACAP_NOEXCEPT\s*)?;)");
    const std::regex data(
        R"(\bextern\s+(?:"C"\s+)?[\w\s\*]*?(?:\(&\s*(\w+)\)|\b(\w+))\s*(\[[^\]]*\]\s*)*;)");
    for (std::sregex_iterator m(text.begin(), text.end(), function), end; m != end; ++m)
        names.insert((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), data), end; m != end; ++m)
        names.insert((*m)[1].matched ? (*m)[1].str() : (*m)[2].str());
    return names;
}

// Defined dynamic symbols of the shared library, demangled and without their argument list or
// version: "sccb_read", "CameraInit", "last_error".
std::set<std::string> exported_names() {
    const std::string command = "nm -D --defined-only -C '" VEXACAP_LIBRARY_FILE "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    std::set<std::string> names;
    if (!pipe) return names;
    const std::regex symbol(R"(^[0-9a-f]+ ([A-Za-z]) ([^(@]+))");
    char buffer[1024];
    std::smatch m;
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        const std::string line(buffer);
        if (!std::regex_search(line, m, symbol) || m[1] == "A") continue;  // A: the version node
        names.insert(m[2]);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

const char* const PUBLIC_HEADERS[] = {"VexaCap.h",        "vexausb.h",       "vexacap_identity.h",
                                      "vexacap_frame.h",  "vexacap_inner.h", "vexacap_error.h",
                                      "vexacap_threads.h"};

}  // namespace

TEST(Exports, VexaCapHeaderDeclaresThe113CameraFunctions) {
    const std::set<std::string> declared = declared_names(VEXACAP_INCLUDE_DIR "/VexaCap.h");
    size_t camera = 0;
    for (const std::string& name : declared) camera += name.rfind("Camera", 0) == 0;
    EXPECT_EQ(camera, 113u);
    EXPECT_EQ(declared.size(), 113u) << "VexaCap.h holds the 113 functions and nothing else";
}

TEST(Exports, LibraryExportsWhatThePublicHeadersDeclareAndNothingElse) {
    std::set<std::string> declared;
    for (const char* header : PUBLIC_HEADERS) {
        const std::set<std::string> names =
            declared_names(std::string(VEXACAP_INCLUDE_DIR "/") + header);
        EXPECT_FALSE(names.empty()) << header;
        declared.insert(names.begin(), names.end());
    }
    const std::set<std::string> exported = exported_names();
    for (const std::string& name : declared)
        EXPECT_TRUE(exported.count(name)) << name << " declared but not exported";
    for (const std::string& name : exported)
        EXPECT_TRUE(declared.count(name)) << name << " exported but declared in no public header";
    for (const char* name : {"last_error", "logfile", "pidfile", "logfd", "pidfd", "MODEL", "PID",
                             "MID", "COLOR_MODE", "SENSOR_ARRAY", "sccb_read", "eeprom_write",
                             "CameraGetIdentity", "vexausb_get_string_descriptor"})
        EXPECT_TRUE(exported.count(name)) << name;
    for (const char* name : {"contexts", "vexausb_close_all_except", "read_config", "isp"})
        EXPECT_FALSE(exported.count(name)) << name << " is the library's own";
}
