// The configuration file parser, over a table of file texts.
#include "vexausb/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    std::vector<VpdEntry> entries;
    std::string logfile, pidfile, printed;
};

constexpr int CAPACITY = 99;

Parsed parse(const std::string& text) {
    VpdEntry entries[CAPACITY + 1] = {};
    entries[CAPACITY].vendor_id = 0xDEAD;  // guard entry: must never be written
    char logfile[256] = "unset", pidfile[256] = "unset";
    ConfigValues values{entries, CAPACITY, 0, logfile, pidfile, 256};
    std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    testing::internal::CaptureStdout();
    bool ok = read_config(file, "/tmp/test.conf", values);
    std::string printed = testing::internal::GetCapturedStdout();
    std::fclose(file);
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

TEST(Config, PieceOfALongLineIsALineOfItsOwn) {
    Parsed p = parse("LogFile " + std::string(111, 'a') + "PIDFile /p\n");
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.logfile, std::string(111, 'a'));
    EXPECT_EQ(p.pidfile, "/p");
    // The second piece of a long comment is no comment.
    p = parse("#" + std::string(118, '-') + "tail\n");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.printed, "Error in config file /tmp/test.conf: tail \n");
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
