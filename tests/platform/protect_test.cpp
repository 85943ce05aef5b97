/*
 * Checks ProtectString and UnprotectString with the key file moved by the fixture into a fresh
 * folder per test. Stored values start with "qcp1:" and differ on each call; the key file is made
 * on first use as 32 bytes with mode 0600 inside a 0700 folder. UnprotectString reports Plain for
 * unprefixed text and Failed with an empty result for damaged values or another key. It also
 * refuses key files readable by others, of the wrong size or owned by another user.
 */
#include "platform/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

using plat::ProtectString;
using plat::UnprotectStatus;
using plat::UnprotectString;

// Points the key file into a private folder for one test.
class Protect : public ::testing::Test {
protected:
    void SetUp() override { plat::SetProtectKeyFile(key_file_); }
    // Clears the setting so no later test uses a file inside the removed folder.
    void TearDown() override { plat::SetProtectKeyFile(""); }
    TempDir dir_;
    // Neither folder exists yet; the first ProtectString makes them.
    std::string key_file_ = dir_ / "cfg/quillcraft/secret.key";
};

TEST_F(Protect, RoundTripAndKeyFile)
{
    for (const std::string& secret : {std::string("s3cret"), std::string("pass word with blanks"), std::string(300, 'p'),
                                     std::string("\xC3\xA9t\xC3\xA9")}) {
        std::string stored = ProtectString(secret);
        ASSERT_EQ(stored.rfind("qcp1:", 0), 0u);
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_NE(ProtectString(secret), stored);  // a fresh nonce every time
        std::string back;
        EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Ok);
        EXPECT_EQ(back, secret);
    }
    EXPECT_EQ(ProtectString(""), "");

    struct stat st;
    ASSERT_EQ(stat(key_file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(stat((dir_ / "cfg/quillcraft").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Protect, PlainValuesPassThrough)
{
    std::string back = "junk";
    // Text without the prefix comes back unchanged, overwriting what back held.
    EXPECT_EQ(UnprotectString("typed by hand", &back), UnprotectStatus::Plain);
    EXPECT_EQ(back, "typed by hand");
    EXPECT_EQ(UnprotectString("", &back), UnprotectStatus::Plain);
    EXPECT_EQ(back, "");
}

TEST_F(Protect, DamagedOrForeignValuesFail)
{
    const std::string stored = ProtectString("s3cret");
    ASSERT_FALSE(stored.empty());
    std::string flipped = stored;
    // Index 10 lies past the five-character prefix, and the swap always changes the character.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::string damaged[] = {
        flipped,
        stored.substr(0, stored.size() - 4),  // cut
        "qcp1:",                              // nothing
        "qcp1:!!!not base64!!!",
        "qcp1:AAAA",                          // too short for nonce and tag
    };
    for (const std::string& v : damaged) {
        std::string back = "junk";
        EXPECT_EQ(UnprotectString(v, &back), UnprotectStatus::Failed) << v;
        EXPECT_EQ(back, "");
    }

    // Another key (another user, another machine): fails, never a wrong value.
    plat::SetProtectKeyFile(dir_ / "other/secret.key");
    std::string back;
    // The other key file does not exist yet; ProtectString below creates it, and a value made with
    // the first key still fails.
    EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Failed);  // no key: not made here
    ASSERT_FALSE(ProtectString("x").empty());
    EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Failed);
    EXPECT_EQ(back, "");
}

TEST_F(Protect, UnsafeKeyFileIsRefused)
{
    const std::string stored = ProtectString("s3cret");
    ASSERT_FALSE(stored.empty());
    std::string back;

    ASSERT_EQ(chmod(key_file_.c_str(), 0644), 0);  // readable by others
    EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Failed);
    EXPECT_EQ(ProtectString("x"), "");
    ASSERT_EQ(chmod(key_file_.c_str(), 0600), 0);
    EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Ok);

    // ProtectString neither uses nor replaces a 16-byte key, as the size check below shows.
    ASSERT_EQ(truncate(key_file_.c_str(), 16), 0);  // wrong size: not replaced either
    EXPECT_EQ(ProtectString("x"), "");
    struct stat st;
    ASSERT_EQ(stat(key_file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16);

    if (geteuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    // Size restored so that only the owner differs.
    ASSERT_EQ(truncate(key_file_.c_str(), 32), 0);
    ASSERT_EQ(chown(key_file_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(UnprotectString(stored, &back), UnprotectStatus::Failed);
}

}  // namespace
