// The configuration file: the parser over a table of file texts, and the reading of files that
// are not what they should be.
#include "vexausb/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VexaCap.h"

using namespace std::string_literals;

namespace {

struct Parsed {
    bool ok;
    std::vector<VpdEntry> entries;
    std::string logfile, pidfile, printed;  // printed: what went to stderr
};

constexpr int CAPACITY = 99;

Parsed parse(const std::string& text) {
    VpdEntry entries[CAPACITY + 1] = {};
    entries[CAPACITY].vendor_id = 0xDEAD;  // guard entry: must never be written
    char logfile[256] = "unset", pidfile[256] = "unset";
    ConfigValues values{entries, CAPACITY, 0, logfile, pidfile, 256};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool ok = read_config(text, "/tmp/test.conf", values);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the library never writes to stdout";
    EXPECT_EQ(entries[CAPACITY].vendor_id, 0xDEAD) << "wrote past the capacity";
    return {ok, std::vector<VpdEntry>(entries, entries + values.count), logfile, pidfile, printed};
}

struct Id {
    uint16_t vendor, product;
    const char* name;
};

std::string entries_of(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "1209 " + std::to_string(1000 + i) + " cam\n";
    return text;
}

}  // namespace

TEST(Config, FileTexts) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::vector<Id> ids;
        const char* logfile;
        const char* pidfile;
    } cases[] = {
        {"comments and blank lines only",
         "# a comment\n\n   \n\t \n#LogFile /x\n",
         true,
         {},
         "unset",
         "unset"},
        {"key forms",
         "LogFile=/var/log/v.log\nPIDFile\t /run/v.pid\n",
         true,
         {},
         "/var/log/v.log",
         "/run/v.pid"},
        {"'=' between blanks is the value", "LogFile = /var/log/v.log\n", true, {}, "=", "unset"},
        {"key without value stores empty text", "LogFile\nPIDFile=\n", true, {}, "", ""},
        {"CRLF line ends",
         "LogFile /l\r\n<VPD>\r\n1209 0001 cam\r\n</VPD>\r\n",
         true,
         {{0x1209, 0x0001, "cam"}},
         "/l",
         "unset"},
        {"ids with and without 0x",
         "<VPD>\n0x1209 0xab01 a\n1209\tAB01\tb\n</VPD>\n",
         true,
         {{0x1209, 0xAB01, "a"}, {0x1209, 0xAB01, "b"}},
         "unset",
         "unset"},
        {"ids kept as 16 bits",
         "<VPD>\n11209 2ffff x\n</VPD>\n",
         true,
         {{0x1209, 0xFFFF, "x"}},
         "unset",
         "unset"},
        {"name cut to 29 characters",
         "<VPD>\n1209 1 ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789\n</VPD>\n",
         true,
         {{0x1209, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123"}},
         "unset",
         "unset"},
        {"entry without name; one-token lines ignored, a trailing blank too",
         "<VPD>\n1209 5\n1209\n1209 \n1209\t\r\n</VPD>\n",
         true,
         {{0x1209, 5, ""}},
         "unset",
         "unset"},
        {"comments, blanks inside the block; '#' after blanks is an entry",
         "<VPD>\n# c\n\n  \t\n  # comment here\n</VPD>\n",
         true,
         {{0, 0xC, "here"}},
         "unset",
         "unset"},
        {"closing token after blanks, with trailing words",
         "<VPD>\n1 2 a\n  </VPD> end\nLogFile /l\n",
         true,
         {{1, 2, "a"}},
         "/l",
         "unset"},
        {"several blocks append",
         "<VPD>\n1 2 a\n</VPD>\nLogFile /l\n<VPD>\n3 4 b\n</VPD>\n",
         true,
         {{1, 2, "a"}, {3, 4, "b"}},
         "/l",
         "unset"},
        {"end of file ends the block", "<VPD>\n1 2 a\n", true, {{1, 2, "a"}}, "unset", "unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p = parse(c.text);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.printed, "");
        ASSERT_EQ(p.entries.size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(p.entries[i].vendor_id, c.ids[i].vendor) << i;
            EXPECT_EQ(p.entries[i].product_id, c.ids[i].product) << i;
            EXPECT_STREQ(p.entries[i].name, c.ids[i].name) << i;
        }
        EXPECT_EQ(p.logfile, c.logfile);
        EXPECT_EQ(p.pidfile, c.pidfile);
    }
}

TEST(Config, LinesOfAnyLength) {
    // A long comment is one comment, however long.
    Parsed p = parse("#" + std::string(5000, '-') + "tail\nLogFile /l\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.printed, "");
    EXPECT_EQ(p.logfile, "/l");
    // A long value stays one value, cut to the room for it; the words after it are not a key.
    p = parse("LogFile " + std::string(300, 'a') + " PIDFile /p\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.logfile, std::string(255, 'a'));
    EXPECT_EQ(p.pidfile, "unset");
    // A long entry line: the name cut as always, the next line read as the next line.
    p = parse("<VPD>\n1209 1 " + std::string(200, 'n') + "\n1209 2 b\n</VPD>\n");
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_STREQ(p.entries[0].name, std::string(29, 'n').c_str());
    EXPECT_EQ(p.entries[1].product_id, 2);
}

TEST(Config, BytesThatAreNotText) {
    // A NUL is a character of the line: it neither ends the line nor makes it blank.
    Parsed p = parse("LogFile /l\n\0PIDFile /p\n"s);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printed, "Error in config file /tmp/test.conf: \\x00PIDFile /p \n");
    // Garbage is echoed escaped, never raw, and a huge line only in part.
    p = parse("\x1b[2J\xff\xfe=1\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printed, "Error in config file /tmp/test.conf: \\x1B[2J\\xFF\\xFE=1 \n");
    p = parse(std::string(100000, 'x') + "\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printed,
              "Error in config file /tmp/test.conf: " + std::string(256, 'x') + "... \n");
    // A NUL inside an entry ends its name.
    p = parse("<VPD>\n1209 1 ab\0cd\n"s);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_STREQ(p.entries[0].name, "ab");
}

TEST(Config, FullListIgnoresTheRestOfTheFile) {
    Parsed p = parse("<VPD>\n" + entries_of(100) + "</VPD>\nLogFile /l\nBogus key\n");
    EXPECT_TRUE(p.ok) << "the unknown key after the limit is never read";
    ASSERT_EQ(p.entries.size(), 99u);
    EXPECT_EQ(p.entries[98].product_id, 0x1098);
    EXPECT_EQ(p.logfile, "unset");

    // The limit spans blocks.
    p = parse("<VPD>\n" + entries_of(98) + "</VPD>\n<VPD>\n" + entries_of(3) +
              "</VPD>\nPIDFile /p\n");
    EXPECT_EQ(p.entries.size(), 99u);
    EXPECT_EQ(p.pidfile, "unset");
}

TEST(Config, UnknownKeyOutsideTheBlockFails) {
    struct Case {
        const char* text;
        const char* line;  // as printed
    } cases[] = {
        {"LogFile /l\nFoo = bar\nPIDFile /p\n", "Foo = bar"},
        {"  # comment after blanks\n", "  # comment after blanks"},
        {"logfile /l\n", "logfile /l"},  // keys are case-sensitive
        {"<VPD>\n1 2 a\n</VPD>\n1209 1 a\n", "1209 1 a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.printed, std::string("Error in config file /tmp/test.conf: ") + c.line + " \n");
        EXPECT_EQ(p.pidfile, "unset") << "reading stops at the unknown key";
    }
}

namespace {

// A scratch folder for the files of one test, removed afterwards. A read that blocks would hang
// the test: the alarm ends the program instead, which fails it.
class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexausb_config_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        alarm(60);
    }
    void TearDown() override {
        alarm(0);
        std::string command = "rm -rf '" + dir_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string write(const char* name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    struct Loaded {
        ConfigResult result;
        int count;
        std::string logfile, errors;  // errors: what went to stderr
    };
    static Loaded load(const std::string& file) {
        VpdEntry entries[99] = {};
        char logfile[256] = "unset", pidfile[256] = "unset";
        ConfigValues values{entries, 99, 0, logfile, pidfile, 256};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const ConfigResult result = load_config_file(file.c_str(), values);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "")
            << "the library never writes to stdout";
        return {result, values.count, logfile, errors};
    }

    std::string dir_;
};

}  // namespace

TEST_F(ConfigFile, OnlyRegularFilesOfSoundSizeAreRead) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);  // no writer: a blocking open would hang
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::string file;
        ConfigResult result;
        const char* reason;  // the end of the stderr line
    } cases[] = {
        {"a good file", write("good", "LogFile /l\n<VPD>\n1209 1 a\n"), ConfigResult::ok, ""},
        {"a FIFO without a writer", path("fifo"), ConfigResult::not_regular, "not a regular file"},
        {"an endless device", "/dev/zero", ConfigResult::not_regular, "not a regular file"},
        {"a folder", path("folder"), ConfigResult::not_regular, "not a regular file"},
        // A missing file is said by the transport, not here.
        {"a missing file", path("missing"), ConfigResult::cannot_open, ""},
        {"a path through a file", write("plain", "") + "/x", ConfigResult::cannot_open,
         "Not a directory"},
        {"a huge file", write("huge", std::string(CONFIG_MAX_BYTES + 1, '#')),
         ConfigResult::too_large, "larger than 256 KiB"},
        {"binary garbage",
         write("garbage",
               "\x7f"
               "ELF\x02\x01\x01\0\0\n"s),
         ConfigResult::unknown_key, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded l = load(c.file);
        EXPECT_EQ(l.result, c.result);
        if (*c.reason) {
            EXPECT_EQ(l.errors, "Cannot read config file " + c.file + ": " + c.reason + "\n");
            EXPECT_EQ(l.count, 0);
            EXPECT_EQ(l.logfile, "unset") << "nothing is read from a refused file";
        } else if (c.result != ConfigResult::unknown_key) {  // its line: below
            EXPECT_EQ(l.errors, "");
        }
    }
    EXPECT_EQ(load(path("good")).count, 1);
    EXPECT_EQ(load(path("good")).logfile, "/l");
    EXPECT_EQ(load(path("garbage")).errors,
              "Error in config file " + path("garbage") + ": \\x7FELF\\x02\\x01\\x01\\x00\\x00 \n");
    // Exactly at the bound is still read.
    EXPECT_EQ(load(write("largest", std::string(CONFIG_MAX_BYTES - 1, '#') + "\n")).result,
              ConfigResult::ok);
}

TEST_F(ConfigFile, UnreadableFile) {
    const std::string file = write("locked", "LogFile /l\n");
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    auto refused = [&] {
        const Loaded l = load(file);
        return l.result == ConfigResult::cannot_open && l.logfile == "unset" &&
               l.errors == "Cannot read config file " + file + ": Permission denied\n";
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    // Root reads a file whatever its permissions: read it as nobody, in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(setresuid(65534, 65534, 65534) == 0 && refused() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ConfigFile, PathIsShownEscaped) {
    // A path through a plain file: it cannot be opened, and the reason is printed with the path.
    const std::string file = write("odd\x1b[1mname", "") + "/x";
    const Loaded l = load(file);
    EXPECT_EQ(l.errors,
              "Cannot read config file " + path("odd\\x1B[1mname") + "/x: Not a directory\n");
}

// Every way the file can fail leaves a code: the caller learns why CameraInit failed.
TEST_F(ConfigFile, EveryFailureLeavesACode) {
    const std::string files[] = {path("missing"), "/dev/zero", dir_, write("bad_key", "Bogus 1\n")};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        ASSERT_EQ(setenv("VEXAUSB_CONF", file.c_str(), 1), 0);
        struct Call {
            const char* name;
            int (*run)();
        } calls[] = {
            {"CameraInit", [] { return CameraInit(0); }},
            {"CameraInitIO", [] { return CameraInitIO(1); }},
            {"CameraGetName", [] { return CameraGetName(0, nullptr, nullptr); }},
            {"CameraGetID", [] { return CameraGetID(0, nullptr, nullptr); }},
        };
        for (const Call& call : calls) {
            SCOPED_TRACE(call.name);
            int code = 0;
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const int result = call.run();
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(result, 1);
            CameraGetLastError(&code);
            EXPECT_EQ(code, VEXACAP_ERROR_NO_DEVICE);
        }
        int count = -1;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(CameraGetCount(&count), 0);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(count, 0);
    }
    unsetenv("VEXAUSB_CONF");
}
