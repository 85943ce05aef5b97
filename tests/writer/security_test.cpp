// The standard security handler: files encrypted with RC4-40, RC4-128 and
// AES-128 are opened by qpdf and pdfinfo with the user and the owner password
// (and not without), permissions and the file key read back; the empty-owner
// rule, the /Encrypt dictionaries and the wiping of secrets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "minimal_pdf_helpers.h"
#include "platform/clock.h"
#include "writer/info.h"
#include "writer/security.h"

using minipdf::ContextPtr;

namespace {

std::string hex(const unsigned char* bytes, std::size_t n)
{
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The value of one "Key:   value" line of pdfinfo's report.
std::string field(const std::string& report, const std::string& key)
{
    std::size_t at = report.find("\n" + key + ":");
    if (at == std::string::npos)
        return "<missing>";
    at = report.find_first_not_of(' ', at + key.size() + 2);
    return report.substr(at, report.find('\n', at) - at);
}

struct EncryptCase {
    const char* name;
    int mode;
    int key_length;
    int permission_bits;
    const char* owner;
    const char* user;
    const char* revision;     // qpdf's "R = n" line; null when not encrypted
    int p;                    // the /P value
};

// Writes a one-page file with a title, a UTF-16 author and a fixed creation
// date, encrypted as the case says; returns its path and the file key.
std::string write_case(const EncryptCase& c, std::string* file_key)
{
    ContextPtr ctx = minipdf::OpenDocument(6);
    EXPECT_EQ(pw_setup_encryption(ctx.get(), c.mode, c.permission_bits, c.key_length, c.owner,
                                  c.user), 1);
    minipdf::WriteHeader(ctx.get());
    pw_set_info_text(ctx.get(), PW_INFO_TITLE, "Quarterly (draft)");
    const unsigned char author[] = {0xFE, 0xFF, 0x00, 0xC4, 0x00, 'n', 0x00, 'n', 0x00, 'a'};
    pw_set_info_utf16(ctx.get(), PW_INFO_AUTHOR, author, sizeof author);
    pw_set_info_text(ctx.get(), PW_INFO_CREATION_DATE, "D:20240101120000-08'00'");
    minipdf::WritePage(ctx.get(), "0 0 m 200 100 l S 10 10 50 50 re f ");
    std::string bytes = minipdf::FinishFile(ctx.get());
    *file_key = hex(ctx->file_key, static_cast<std::size_t>(ctx->key_length));
    return minipdf::WriteTemp(std::string("security_") + c.name + ".pdf", bytes);
}

TEST(Security, EncryptedFilesOpenWithEitherPasswordOnly)
{
    if (!minipdf::HaveTool("qpdf") || !minipdf::HaveTool("pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo not installed";
    const EncryptCase cases[] = {
        {"plain", 0, 16, 0, nullptr, nullptr, nullptr, -4},
        {"rc4_40", 1, 5, 0, "owner", "user", "R = 2", -3904},
        {"rc4_128", 1, 16, 0xF3C, "Owner Pass", "u", "R = 3", -4},
        {"aes_128", 3, 16, 4, "own", "usr", "R = 4", -3900},
        // Owner password longer than 32 bytes: only the first 32 count.
        {"rc4_128_long_owner", 1, 16, 0x804, "0123456789abcdef0123456789abcdefXYZ", "user",
         "R = 3", -1852},
    };
    for (const EncryptCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key;
        std::string path = write_case(c, &key);
        const std::string user_arg = std::string("--password=") + (c.user ? c.user : "");
        const std::string owner_arg = std::string("--password=") + (c.owner ? c.owner : "");

        minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", user_arg, path});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        EXPECT_FALSE(contains(check.output, "WARNING")) << check.output;

        minipdf::ToolResult info = minipdf::Run(
            "pdfinfo", {"-isodates", "-upw", c.user ? c.user : "", path});
        EXPECT_EQ(info.exit_code, 0);
        info.output = "\n" + info.output;
        EXPECT_EQ(field(info.output, "Title"), "Quarterly (draft)");
        EXPECT_EQ(field(info.output, "Author"), "\xC3\x84nna");
        EXPECT_EQ(field(info.output, "CreationDate"), "2024-01-01T12:00:00-08");
        if (!c.revision)
            continue;

        // The owner password alone opens the file and recovers the user password.
        minipdf::ToolResult owner = minipdf::Run(
            "qpdf", {"--show-encryption", "--show-encryption-key", owner_arg, path});
        EXPECT_EQ(owner.exit_code, 0) << owner.output;
        EXPECT_TRUE(contains(owner.output, std::string(c.revision) + "\n")) << owner.output;
        EXPECT_TRUE(contains(owner.output, "P = " + std::to_string(c.p) + "\n")) << owner.output;
        EXPECT_TRUE(contains(owner.output, std::string("User password = ") + c.user + "\n"))
            << owner.output;
        EXPECT_TRUE(contains(owner.output, "Supplied password is owner password")) << owner.output;
        EXPECT_TRUE(contains(owner.output, "Encryption key = " + key + "\n")) << owner.output;

        minipdf::ToolResult none = minipdf::Run("qpdf", {"--check", path});
        EXPECT_NE(none.exit_code, 0) << "opened without a password";
        minipdf::ToolResult wrong = minipdf::Run("qpdf", {"--check", "--password=nope", path});
        EXPECT_NE(wrong.exit_code, 0) << "opened with a wrong password";
        std::remove(path.c_str());
    }
}

TEST(Security, EmptyOwnerPasswordTakesTheUserPassword)
{
    if (!minipdf::HaveTool("qpdf") || !minipdf::HaveTool("pdftotext"))
        GTEST_SKIP() << "qpdf or pdftotext not installed";
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        EncryptCase c{"empty_owner", mode, 16, 0, "", "secret", "R = 3", -3904};
        std::string key;
        std::string path = write_case(c, &key);
        // With the standard's padding for an empty owner password the file
        // would open with no password at all.
        minipdf::ToolResult none = minipdf::Run("pdftotext", {path, "-"});
        EXPECT_NE(none.exit_code, 0);
        minipdf::ToolResult plain = minipdf::Run("qpdf", {"--check", path});
        EXPECT_NE(plain.exit_code, 0);
        minipdf::ToolResult user = minipdf::Run("qpdf", {"--show-encryption", "--password=secret", path});
        EXPECT_EQ(user.exit_code, 0) << user.output;
        // The password opens the file as owner too: /O was made from it.
        EXPECT_TRUE(contains(user.output, "Supplied password is owner password")) << user.output;
        std::remove(path.c_str());
    }
}

TEST(Security, SetupValuesAndDictionaries)
{
    struct Case {
        int mode, bits, key_length, compress;
        int want_mode, want_key, want_p;
        const char* dict;   // pattern of the /Encrypt object
    } cases[] = {
        {1, 0, 5, 6, 1, 5, -3904,
         "^1 0 obj  <</Filter /Standard /V 2 /Length 40 /R 2 /P -3904 /O<[0-9A-F]{64}> "
         "/U<[0-9A-F]{64}> >> endobj $"},
        {1, 0xF3F, 16, 6, 1, 16, -4,
         "^1 0 obj  <</Filter /Standard /V 2 /Length 128 /R 3 /P -4 /O<[0-9A-F]{64}> "
         "/U<[0-9A-F]{32}0{32}> >> endobj $"},
        // AES ignores a 40-bit request; compression level 0 still encrypts.
        {3, 0, 5, 0, 3, 16, -3904,
         "^1 0 obj  <</Filter/Standard/Length 128/R 4/V 4/CF<</StdCF<</Length 16/AuthEvent/DocOpen"
         "/CFM/AESV2>>>>/StrF/StdCF/StmF/StdCF /P -3904 /O<[0-9A-F]{64}> /U<[0-9A-F]{32}0{32}> "
         ">> endobj $"},
        {0, 0, 16, 6, 0, 0, -4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ContextPtr ctx = minipdf::OpenDocument(c.compress);
        EXPECT_EQ(pw_setup_encryption(ctx.get(), c.mode, c.bits, c.key_length, "o", "u"), 1);
        EXPECT_EQ(ctx->encrypt_mode, c.want_mode);
        EXPECT_EQ(ctx->key_length, c.want_key);
        EXPECT_EQ(ctx->permissions, c.want_p);
        if (!c.dict)
            continue;
        EXPECT_EQ(ctx->file_id_set, 1);
        pw_write_encrypt_dict_rc4(ctx.get());
        pw_output_flush(ctx.get());
        EXPECT_EQ(ctx->encrypt_object_number, 1);
        EXPECT_TRUE(std::regex_match(minipdf::Written(), std::regex(c.dict))) << minipdf::Written();
    }
}

TEST(Security, IdentifierIsKeptAndNeverHashesThePasswords)
{
    plat::SetClockHook([] {
        std::tm t{};
        t.tm_year = 124;
        t.tm_mday = 1;
        return t;
    });
    plat::SetRandomHook([](void* buf, size_t n) { std::memset(buf, 0x5A, n); });
    unsigned char ids[2][16];
    const char* passwords[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        ContextPtr ctx = minipdf::OpenDocument(6);
        pw_set_info_text(ctx.get(), PW_INFO_TITLE, "T");
        pw_setup_encryption(ctx.get(), 1, 0, 16, passwords[i], passwords[i]);
        std::memcpy(ids[i], ctx->file_id, 16);
        // An identifier that is set (even one starting with a zero byte) stays.
        ctx->file_id[0] = 0;
        unsigned char before[16];
        std::memcpy(before, ctx->file_id, 16);
        pw_setup_encryption(ctx.get(), 1, 0, 16, "x", "y");
        EXPECT_EQ(std::memcmp(before, ctx->file_id, 16), 0);
    }
    // Same information values, time and chance: the same identifier whatever
    // the passwords are.
    EXPECT_EQ(std::memcmp(ids[0], ids[1], 16), 0);
    plat::SetClockHook({});
    plat::SetRandomHook({});
}

// The record reaches free_proc last; at that moment no secret may be left in it.
bool g_secrets_left = true;

void inspecting_free(WriterContext* ctx, void* block)
{
    if (block == ctx) {
        static const unsigned char zeros[32] = {};
        g_secrets_left = std::memcmp(ctx->owner_password, zeros, 32) != 0 ||
                         std::memcmp(ctx->user_password, zeros, 32) != 0 ||
                         std::memcmp(ctx->file_key, zeros, 32) != 0;
    }
    pw_default_free(ctx, block);
}

TEST(Security, FreeingTheContextWipesPasswordsAndKeys)
{
    WriterContext* ctx =
        pw_new_context(nullptr, pw_default_alloc, pw_default_realloc, inspecting_free, 0);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(pw_reset_document(ctx), 1);
    pw_setup_encryption(ctx, 3, 0, 16, "owner secret", "user secret");
    pw_free_context(ctx);
    EXPECT_FALSE(g_secrets_left);
}

}  // namespace
