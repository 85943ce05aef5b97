/*
 * Checks the INI profile reader and writer against files in a temporary folder. Reads are checked
 * for section and key case, blanks, quotes, integer parsing, the 255-byte cut and missing files.
 * Writes are checked for in-place replacement, where new keys and sections go, the line ends used,
 * file mode, leftover files, exact round trips of awkward values and refused input. Each test
 * writes its own file.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

using plat::ProfileGetInt;
using plat::ProfileGetString;
using plat::ProfileWriteString;

// Longer than the 255 bytes a default read returns.
const std::string kLong(300, 'x');

// Windows line ends, a comment, a section before and a second "Set" after.
std::string Fixture()
{
    // The first "Set" has blanks inside its brackets and around key and value; the later "[set]"
    // repeats the section in another case, and the values cover the integer and quoting rules the
    // cases below check.
    return "; settings\r\n"
           "[Other]\r\n"
           "mode=9\r\n"
           "[ Set ]\r\n"
           "  Mode = 2 \r\n"
           "xdpi=12abc\r\n"
           "ydpi=abc\r\n"
           "neg=-5\r\n"
           "pos=+7\r\n"
           "big=2147483648\r\n"
           "empty=\r\n"
           "q1=\"quoted value\"\r\n"
           "q2='single'\r\n"
           "q3=\"unmatched\r\n"
           "q4=\" 17\"\r\n"
           "blank =  spaced out  \r\n"
           "long=" + kLong + "\r\n"
           "utf8=" + std::string(254, 'a') + "\xC3\xA9\r\n"
           "dup=first\r\n"
           "dup=second\r\n"
           "novalue\r\n"
           "[set]\r\n"
           "extra=in the second Set\r\n";
}

TEST(Profile, ReadsIntegersLikeTheWindowsReader)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    WriteFileBytes(ini, Fixture());
    struct Case {
        const char* section;
        const char* key;
        int def;
        int want;
    } cases[] = {
        {"Set", "mode", 99, 2},      // blanks trimmed, key case ignored
        {"SET", "MODE", 99, 2},      // section case ignored
        {"Other", "mode", 99, 9},
        {"Set", "xdpi", 99, 12},     // leading digits
        {"Set", "ydpi", 99, 0},      // no digits
        {"Set", "neg", 99, -5},
        {"Set", "pos", 99, 7},
        {"Set", "big", 99, -2147483647 - 1},  // wraps modulo 2^32
        {"Set", "q4", 99, 17},       // quotes go before the number is read
        {"Set", "q1", 99, 0},
        {"Set", "missing", 42, 42},
        {"Set", "empty", 42, 42},    // empty value: the default, as on Windows
        {"Set", "novalue", 42, 42},  // a line without '=' is no key
        {"Set", "extra", 42, 42},    // only the first "Set" section counts
        {"Nowhere", "mode", 5, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileGetInt(ini, c.section, c.key, c.def), c.want) << c.section << "/" << c.key;
    // A file that does not exist gives the default, as a missing key does.
    EXPECT_EQ(ProfileGetInt(dir / "absent.ini", "Set", "mode", 3), 3);
}

TEST(Profile, ReadsTextsTrimmedUnquotedAndCut)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    WriteFileBytes(ini, Fixture());
    struct Case {
        const char* key;
        std::string want;
    } cases[] = {
        {"q1", "quoted value"},
        {"q2", "single"},
        {"q3", "\"unmatched"},       // quotes must match to go
        {"blank", "spaced out"},
        {"long", std::string(255, 'x')},
        {"utf8", std::string(254, 'a')},  // the two-byte character would be split: dropped whole
        {"dup", "first"},
        {"empty", ""},
        {"missing", "def"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileGetString(ini, "set", c.key, "def"), c.want) << c.key;
    // A size argument of 10 cuts the 300-byte value to 10 bytes.
    EXPECT_EQ(ProfileGetString(ini, "Set", "long", "", 10), std::string(10, 'x'));
    EXPECT_EQ(ProfileGetString(dir / "absent.ini", "Set", "text", "watermark"), "watermark");
    EXPECT_EQ(ProfileGetString(dir.path(), "Set", "text", "watermark"), "watermark");  // a folder
}

TEST(Profile, WriteReplacesInPlaceAndKeepsEverythingElse)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    // The starting file has CRLF line ends, a key spelt "Mode = 2", a blank line, and a last line
    // with no line end.
    WriteFileBytes(ini, "; mine\r\n[set]\r\nMode = 2\r\nxdpi=300\r\n\r\n[Other]\r\nmode=9");

    ASSERT_TRUE(ProfileWriteString(ini, "Set", "mode", "1"));
    ASSERT_TRUE(ProfileWriteString(ini, "Set", "ydpi", "150"));       // new key: after the last
    ASSERT_TRUE(ProfileWriteString(ini, "Third", "a", "b"));          // new section: at the end
    // The expected bytes show the rewritten line takes the caller's key spelling without blanks,
    // the new key lands before the blank line, and the unterminated last line gets CRLF before the
    // new section.
    EXPECT_EQ(ReadFileBytes(ini),
              "; mine\r\n[set]\r\nmode=1\r\nxdpi=300\r\nydpi=150\r\n\r\n[Other]\r\nmode=9\r\n"
              "[Third]\r\na=b\r\n");
    EXPECT_EQ(ProfileGetInt(ini, "Other", "mode", 0), 9);

    // A new file uses LF and is made with the section.
    const std::string fresh = dir / "fresh.ini";
    ASSERT_TRUE(ProfileWriteString(fresh, "Set", "path0", "/home/me/My Doc/PDF_Output.pdf"));
    EXPECT_EQ(ReadFileBytes(fresh), "[Set]\npath0=/home/me/My Doc/PDF_Output.pdf\n");

    // No temporary file stays behind.
    int entries = 0;
    // Only Profile.ini and fresh.ini may be listed; a leftover temporary file would make three.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(Profile, WrittenValuesReadBackUnchanged)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    // Blanks and surrounding quotes would be trimmed or stripped on reading, so each write must
    // store the value in a form that reads back exactly, empty text included.
    const std::string values[] = {"plain", "  padded  ", "\"quoted\"", "'q'", "", "a=b;c",
                                  "x\"y", "\"", "qcp1:AbC+/=="};
    for (const std::string& v : values) {
        ASSERT_TRUE(ProfileWriteString(ini, "Set", "upass", v)) << v;
        EXPECT_EQ(ProfileGetString(ini, "Set", "upass", "def"), v);
    }
}

TEST(Profile, RefusesLineBreaksAndForeignFiles)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    ASSERT_TRUE(ProfileWriteString(ini, "Set", "title", "ok"));
    const std::string before = ReadFileBytes(ini);
    // A CR or LF in the value, '=' in the key, ']' in the section or a missing folder each make
    // the write fail, and none of them change the file.
    EXPECT_FALSE(ProfileWriteString(ini, "Set", "title", "two\nlines"));
    EXPECT_FALSE(ProfileWriteString(ini, "Set", "title", "cr\r"));
    EXPECT_FALSE(ProfileWriteString(ini, "Set", "a=b", "x"));
    EXPECT_FALSE(ProfileWriteString(ini, "Se]t", "a", "x"));
    EXPECT_FALSE(ProfileWriteString(dir / "no/such/folder.ini", "Set", "a", "x"));
    EXPECT_EQ(ReadFileBytes(ini), before);

    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    // Another user's file is neither read nor written.
    ASSERT_EQ(chown(ini.c_str(), 65534, 65534), 0);
    // The file now belongs to uid 65534, so the read gives the default and the write fails.
    EXPECT_EQ(ProfileGetString(ini, "Set", "title", "def"), "def");
    EXPECT_FALSE(ProfileWriteString(ini, "Set", "title", "new"));
}

TEST(Profile, WriteKeepsTheFileMode)
{
    TempDir dir;
    const std::string ini = dir / "Profile.ini";
    WriteFileBytes(ini, "[Set]\nmode=1\n");
    ASSERT_EQ(chmod(ini.c_str(), 0640), 0);
    ASSERT_TRUE(ProfileWriteString(ini, "Set", "mode", "2"));
    struct stat st;
    ASSERT_EQ(stat(ini.c_str(), &st), 0);
    // The rewrite keeps the 0640 set beforehand; the 07777 mask also covers the setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
