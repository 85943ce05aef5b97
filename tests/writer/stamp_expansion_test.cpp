// Placeholder expansion of stamp texts, with the clock fixed through the
// platform's clock hook.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "writer/info.h"
#include "writer/stamp_expansion.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace {

class StampTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetClockHook([] {
            std::tm t{};
            t.tm_year = 2024 - 1900;
            t.tm_mon = 1;   // February
            t.tm_mday = 7;
            t.tm_hour = 3;
            t.tm_min = 4;
            t.tm_sec = 5;
            return t;
        });
        ctx = pw_new_document();
        ASSERT_NE(ctx, nullptr);
        ctx->current_page = 4;
        ctx->update->source_page_count = 12;
        ctx->output_path = pw_strdup(ctx, "/out/dir/report.pdf");
    }

    void TearDown() override
    {
        // Set by hand here (no document was begun), so released by hand too.
        ctx->free_proc(ctx, ctx->output_path);
        ctx->output_path = nullptr;
        pw_free_context(ctx);
        plat::SetClockHook({});
    }

    std::string expand(const char* source)
    {
        char* text = pc_expand_stamp_text(ctx, source);
        if (!text)
            return "(null)";
        std::string result = text;
        ctx->free_proc(ctx, text);
        return result;
    }

    WriterContext* ctx = nullptr;
};

// Page 4 of a 12-page file, written to /out/dir/report.pdf, on 7 February 2024
// at 03:04:05, Title "Quarterly", no Author.
TEST_F(StampTextTest, PlaceholderTable)
{
    ASSERT_EQ(pw_set_info_text(ctx, PW_INFO_TITLE, "Quarterly"), 1);
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"Page \\p of \\c", "Page 4 of 12"},
        {"\\P", "4"},
        {"\\P5", "9"},
        {"\\P12x", "16x"},
        {"\\P+10", "14"},
        {"\\P-1", "3"},
        {"\\P-9", "-5"},
        {"\\P3+0", "004"},
        {"\\P3-1", "003"},
        {"\\P3-5", "-001"},            // the padding counts digits only
        {"\\P0+3", "4+3"},             // 0 is no width: page + 0, then plain text
        {"\\P99999999999999999999", "10000000000003"},   // saturates, never overflows
        {"\\b[1]", "4"},
        {"\\b[001]", "004"},
        {"\\b[10]", "13"},
        {"\\b[-3]", "04"},             // a first number below 1 counts as 1
        {"\\B[1]", "12"},
        {"\\B[0001]", "0012"},
        {"\\b[1 2]", "[1 2]"},         // no closing bracket: the "[" and the rest are copied
        {"x\\b[", "x["},
        {"\\D", "07-02-2024"},
        {"\\d", "02-07-2024"},
        {"\\t", "03:04:05"},
        {"\\T", "Quarterly"},
        {"\\A", "\\A"},                // not set: left as written
        {"\\S", "\\S"},
        {"\\f", "report.pdf"},
        {"\\F", "/out/dir"},
        {"one\\ntwo", "one\ntwo"},
        {"\\\\p", "\\p"},
        {"\\x", "\\x"},
        {"\\h \\H", "1 XXX"},
        {"", ""},
        // A backslash or a placeholder letter at the very end ends the scan.
        {"end\\", "end\\"},
        {"on \\p", "on 4"},
        {"\\P3", "7"},
        {"\\P+", "4"},
        {"\\P3-", "004"},
        {"x\\b", "x"},
        {"x\\B", "x"},
        {"\\T\\", "Quarterly\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expand(c.source), c.expected) << c.source;
}

TEST_F(StampTextTest, FileNamePlaceholdersSplitAtSlash)
{
    struct Case {
        const char* path;    // null: no output path
        const char* expected;
    };
    const Case cases[] = {
        {"/out/dir/report.pdf", "[report.pdf][/out/dir]"},
        {"report.pdf", "[report.pdf][]"},
        {"/report.pdf", "[report.pdf][]"},
        {"C:\\docs\\a.pdf", "[C:\\docs\\a.pdf][]"},   // a backslash is part of the name here
        {"/out/Gr\xC3\xBC\xC3\x9F" "e.pdf", "[Gr\xFC\xDF" "e.pdf][/out]"},   // host text
        {nullptr, "[][]"},
    };
    for (const Case& c : cases) {
        ctx->free_proc(ctx, ctx->output_path);
        ctx->output_path = c.path ? pw_strdup(ctx, c.path) : nullptr;
        EXPECT_EQ(expand("[\\f][\\F]"), c.expected) << (c.path ? c.path : "(none)");
    }
}

TEST_F(StampTextTest, InformationFromFileIsHostText)
{
    // UTF-16 as taken over from a file: "Ünïcode €" plus a character host text lacks.
    const unsigned char subject[] = {0xFE, 0xFF, 0x00, 0xDC, 0x00, 'n', 0x00, 0xEF, 0x00, 'c',
                                     0x00, ' ',  0x20, 0xAC, 0x00, ' ', 0xD8, 0x3D, 0xDE, 0x00};
    ASSERT_EQ(pw_set_info_utf16(ctx, PW_INFO_SUBJECT, subject, sizeof subject), 1);
    EXPECT_EQ(expand("\\S"), "\xDCn\xEF" "c \x80 ?");
}

TEST_F(StampTextTest, LongInformationGrowsTheOutput)
{
    std::string author(100000, 'a');
    author.back() = 'z';
    ASSERT_EQ(pw_set_info_text(ctx, PW_INFO_AUTHOR, author.c_str()), 1);
    std::string result = expand("<\\A|\\A|\\A>");
    EXPECT_EQ(result, "<" + author + "|" + author + "|" + author + ">");
}

TEST_F(StampTextTest, CurrentPageFallsBackToPageCount)
{
    ctx->current_page = 0;
    ctx->page_count = 2;
    EXPECT_EQ(expand("\\p"), "2");
}

TEST_F(StampTextTest, RefusesNullSourceAndInvalidContext)
{
    EXPECT_EQ(pc_expand_stamp_text(ctx, nullptr), nullptr);
    EXPECT_EQ(pc_expand_stamp_text(nullptr, "\\p"), nullptr);
}

TEST(TextRenderingKey, WritesKeyWithItsTerminator)
{
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(pc_text_rendering_key(buffer), buffer);
    EXPECT_EQ(std::memcmp(buffer, "textrendering\0", 14), 0);
    EXPECT_EQ(buffer[14], 'x');
}

// Growing fails at the first reallocation: no text, the context fails, nothing leaks.
TEST(StampTextMemory, FailedGrowthGivesNullAndFailsTheContext)
{
    auto alloc = [](WriterContext*, std::size_t size, const char*) -> void* {
        return std::calloc(1, size ? size : 1);
    };
    static bool refuse = false;
    auto grow = [](WriterContext*, void* block, std::size_t size, const char*) -> void* {
        return refuse ? nullptr : std::realloc(block, size ? size : 1);
    };
    auto release = [](WriterContext*, void* block) { std::free(block); };
    WriterContext* ctx = pw_new_context(nullptr, alloc, grow, release, 0);
    ASSERT_NE(ctx, nullptr);
    std::string title(5000, 't');
    ASSERT_EQ(pw_set_info_text(ctx, PW_INFO_TITLE, title.c_str()), 1);
    refuse = true;
    EXPECT_EQ(pc_expand_stamp_text(ctx, "\\T"), nullptr);
    EXPECT_EQ(pw_failed(ctx), 1);
    refuse = false;
    pw_free_context(ctx);
}

}  // namespace
