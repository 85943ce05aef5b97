// Document information: dates with a fixed clock and its offset from UTC, the
// dictionary byte for byte (plain, UTF-16, extra keys, escaping), its update
// and rewrite variants, the encrypted form; the outline tree and destinations;
// page transitions.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "minimal_pdf_helpers.h"
#include "platform/clock.h"
#include "writer/info.h"
#include "writer/security.h"
#include "writer/update.h"

using minipdf::ContextPtr;
using namespace std::string_literals;

namespace {

// Expected whenever no producer is set; the expected strings are built by concatenation, so the
// spaces inside the parentheses and the trailing space must match the writer's default byte for
// byte.
const std::string kProducer = "/Producer (                       ) ";

// Fixes the clock at 2024-01-01 12:00:00 with the given offset from UTC.
class FixedClock : public testing::Test {
protected:
    // Every fixture test starts eight hours west of UTC, hence -08'00' in the dates below;
    // TearDown reinstalls an empty hook so later tests read the real clock.
    void SetUp() override { SetOffset(-8 * 3600); }
    void TearDown() override { plat::SetClockHook({}); }
    static void SetOffset(long seconds)
    {
        plat::SetClockHook([seconds] {
            std::tm t{};
            // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024; minutes
            // and seconds stay zero.
            t.tm_year = 124;
            t.tm_mon = 0;
            t.tm_mday = 1;
            t.tm_hour = 12;
            // Seconds east of UTC: -8 * 3600 prints as -08'00', and 0 prints as Z.
            t.tm_gmtoff = seconds;
            return t;
        });
    }
    // Returns everything captured since OpenDocument cleared the capture, not only the bytes this
    // flush pushed out.
    static std::string flushed(WriterContext* ctx)
    {
        pw_output_flush(ctx);
        return minipdf::Written();
    }
};

using InfoDates = FixedClock;
using InfoDict = FixedClock;
using Outlines = FixedClock;

TEST_F(InfoDates, CarryTheLocalOffset)
{
    // Worked rows: 19800 seconds print as +05'30'; -12600 keeps a single leading minus, -03'30';
    // zero ends in Z with no hours.
    const struct {
        long offset;
        const char* text;
    } cases[] = {
        {-8 * 3600, "D:20240101120000-08'00'"},
        {5 * 3600 + 1800, "D:20240101120000+05'30'"},
        {0, "D:20240101120000Z"},
        {-(3 * 3600 + 30 * 60), "D:20240101120000-03'30'"},
    };
    for (const auto& c : cases) {
        SetOffset(c.offset);
        char buffer[48];
        EXPECT_STREQ(pw_format_date_now(buffer, sizeof buffer), c.text);
    }
}

TEST_F(InfoDict, NoValuesGiveProducerAndDatesOnly)
{
    // With nothing written before it the dictionary becomes object 1, and info_number keeps that
    // number for the trailer.
    ContextPtr ctx = minipdf::OpenDocument(6);
    pw_write_info_dict(ctx.get());
    EXPECT_EQ(flushed(ctx.get()),
              "1 0 obj  <<" + kProducer +
                  "/CreationDate (D:20240101120000-08'00') /ModDate (D:20240101120000-08'00') "
                  ">> endobj ");
    EXPECT_EQ(ctx->info_number, 1);
}

TEST_F(InfoDict, ValuesKeysAndGivenDateByteForByte)
{
    ContextPtr ctx = minipdf::OpenDocument(6);
    pw_set_info_text(ctx.get(), PW_INFO_TITLE, "A (b) \\ c");
    const unsigned char author[] = {0xFE, 0xFF, 0x00, 0xC4, 0x00, 'n'};
    pw_set_info_utf16(ctx.get(), PW_INFO_AUTHOR, author, sizeof author);
    // A UTF-16 text handed over with its zero unit keeps its form too.
    pw_set_info_text(ctx.get(), PW_INFO_SUBJECT, "\xFE\xFF\x00S\x00\x00");
    pw_set_info_text(ctx.get(), PW_INFO_PRODUCER, "Quillcraft");
    pw_set_info_text(ctx.get(), PW_INFO_CREATION_DATE, "D:2023)\\");
    pw_add_info_key(ctx.get(), "Trapped", "True");
    // The exact key Trapped writes its value as the name /True while the lowercase twin keeps a
    // string, so keys are compared with case.
    pw_add_info_key(ctx.get(), "trapped", "False");
    pw_add_info_key(ctx.get(), "My Key/1", "x)y");
    pw_write_info_dict(ctx.get());
    // Standard fields come first, then extra keys in the order added, each ended by CR instead of
    // a space, then the dates. My Key/1 gets #20 and #2F, UTF-16 values become lowercase hex
    // without a closing zero unit, and the given CreationDate is escaped while ModDate still comes
    // from the clock.
    EXPECT_EQ(flushed(ctx.get()),
              "1 0 obj  <</Title (A \\(b\\) \\\\ c) /Author <feff00c4006e> /Subject <feff0053> "
              "/Producer (Quillcraft) /Trapped /True\r/trapped (False)\r/My#20Key#2F1 (x\\)y)\r"
              "/CreationDate (D:2023\\)\\\\) /ModDate (D:20240101120000-08'00') >> endobj ");
    // Lengths are of the stored values: six bytes including the FE FF mark, and the nine raw title
    // characters before escaping.
    EXPECT_EQ(pw_info_value_length(ctx.get(), PW_INFO_AUTHOR), 6u);
    EXPECT_EQ(pw_info_value_length(ctx.get(), PW_INFO_TITLE), 9u);
}

TEST_F(InfoDict, UpdateAndRewriteVariants)
{
    // A preset of 7 reuses the source's dictionary number in both save paths; a preset of 0 takes
    // 21, the first number after the 20 that base_object_count gives the source.
    const struct {
        const char* name;
        int save_mode;
        bool update;
        int preset;
        const char* header;
        int info_number;
    } cases[] = {
        {"update, source dictionary", 0, true, 7, "7 0 obj  <<", 7},
        {"update, new dictionary", 0, true, 0, "21 0 obj  <<", 21},
        {"rewrite, source dictionary", 1, false, 7, "7 0 obj  <<", 7},
        {"rewrite, new dictionary", 1, false, 0, "21 0 obj  <<", 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContextPtr ctx = minipdf::OpenDocument(6);
        ctx->base_object_count = 20;
        ctx->save_mode = c.save_mode;
        ctx->info_number = c.preset;
        // Values as the update path takes them over: ModDate is replaced by
        // now, Trapped stays a name.
        pw_set_info_text(ctx.get(), PW_INFO_MOD_DATE, "D:19990101000000Z");
        pw_set_info_text(ctx.get(), PW_INFO_TRAPPED, "False");
        if (c.update)
            pw_write_update_info_dict(ctx.get());
        else
            pw_write_info_dict(ctx.get());
        EXPECT_EQ(flushed(ctx.get()),
                  c.header + kProducer +
                      "/Trapped /False\r/CreationDate (D:20240101120000-08'00') "
                      "/ModDate (D:20240101120000-08'00') >> endobj ");
        // A newly taken number is also stored in update->info_ref.
        EXPECT_EQ(ctx->info_number, c.info_number);
        if (c.preset == 0) {
            EXPECT_EQ(ctx->update->info_ref, c.info_number);
        }
    }
}

TEST_F(InfoDict, EncryptedValuesAreHex)
{
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ContextPtr ctx = minipdf::OpenDocument(6);
        pw_setup_encryption(ctx.get(), mode, 0, 16, "o", "u");
        pw_set_info_text(ctx.get(), PW_INFO_TITLE, "Title");
        const unsigned char author[] = {0xFE, 0xFF, 0x00, 'A'};
        pw_set_info_utf16(ctx.get(), PW_INFO_AUTHOR, author, sizeof author);
        pw_add_info_key(ctx.get(), "Company", "Q");
        pw_write_info_dict(ctx.get());
        // AES adds a 16-byte vector and pads to whole blocks.
        const std::string b = mode == 3 ? "{64}" : "{10}";
        const std::string u = mode == 3 ? "{64}" : "{8}";
        const std::string date = mode == 3 ? "{96}" : "{46}";
        // Only the UTF-16 Author is lowercase hex; Producer and Company are matched by form, not
        // length.
        std::regex form("1 0 obj  <</Title <[0-9A-F]" + b + "> /Author <[0-9a-f]" + u + "> "
                        "/Producer <[0-9A-F]+> /Company <[0-9A-F]+>\r"
                        "/CreationDate <[0-9A-F]" + date + "> /ModDate <[0-9A-F]" + date +
                        "> >> endobj ");
        std::string text = flushed(ctx.get());
        EXPECT_TRUE(std::regex_match(text, form)) << text;
    }
}

// A tree of four items: A (open, two levels) and B (closed) with one child each.
TEST_F(Outlines, SmallTreeByteForByte)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    minipdf::WritePage(ctx.get(), "");   // page 1, objects 1 to 5
    pw_output_flush(ctx.get());
    // Measured so the comparison below covers only the outline output.
    const std::size_t page_bytes = minipdf::Written().size();
    int a = pw_add_outline(ctx.get(), "A", 0, 1, 700);
    EXPECT_EQ(pw_add_outline(ctx.get(), "A1", a, 1, 0), 2);
    // outline_dest_mode is read when an item is added: A and A1 keep mode 0's /XYZ, B gets /Fit
    // and B1 /FitB.
    ctx->outline_dest_mode = 1;
    int b = pw_add_outline(ctx.get(), "B", 0, 0, 0);
    ctx->outline_dest_mode = 4;
    const char b1[] = "\xFE\xFF\x00(\x00\x00";   // UTF-16 "(" with its zero unit
    EXPECT_EQ(pw_add_outline(ctx.get(), b1, b, 1, 0), 4);
    // A parent index naming no item gives -1 and adds nothing; only four items are written.
    EXPECT_EQ(pw_add_outline(ctx.get(), "bad parent", 9, 1, 0), -1);

    pw_write_outlines(ctx.get());
    pw_write_outlines_entry(ctx.get());
    // Root 6, items 7 to 10 in the order added. The root's /Count 3 counts A, A1 and B but not B1,
    // since B is closed (/Count -1). A1's top of 0 becomes null; B1's title loses its closing zero
    // unit and escapes its parenthesis.
    std::string text = flushed(ctx.get()).substr(page_bytes);
    // The last title holds a NUL byte: a std::string literal keeps it.
    EXPECT_EQ(text,
              "6 0 obj  <</Count 3 /First 7 0 R /Last 9 0 R >> endobj "
              "7 0 obj  <</Parent 6 0 R  /Dest[1 0 R /XYZ null 700 0] /Title(A) "
              "/Next 9 0 R  /First 8 0 R  /Last 8 0 R  /Count 1  >> endobj "
              "8 0 obj  <</Parent 7 0 R  /Dest[1 0 R /XYZ null null 0] /Title(A1) >> endobj "
              "9 0 obj  <</Parent 6 0 R  /Dest[1 0 R /Fit] /Title(B) /Prev 7 0 R  "
              "/First 10 0 R  /Last 10 0 R  /Count -1  >> endobj "
              "10 0 obj  <</Parent 9 0 R  /Dest[1 0 R /FitB]  /Title(\xFE\xFF\x00\\() "
              ">> endobj /Outlines 6 0 R "s);
}

TEST_F(Outlines, DestinationModes)
{
    // Tops of 1 to 99999 are written, 100000 becomes null; mode 5 writes the item with no
    // destination and sets last_error.
    const struct {
        int mode;
        long top;
        const char* dest;   // null: none written and error 10
    } cases[] = {
        {0, 1, "/Dest[1 0 R /XYZ null 1 0] "},
        {0, 99999, "/Dest[1 0 R /XYZ null 99999 0] "},
        {0, 100000, "/Dest[1 0 R /XYZ null null 0] "},
        {2, 0, "/Dest[1 0 R /FitH 2000] "},
        {3, 0, "/Dest[1 0 R /FitV 0] "},
        {5, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ContextPtr ctx = minipdf::OpenDocument(0);
        minipdf::WritePage(ctx.get(), "");
        ctx->outline_dest_mode = c.mode;
        ASSERT_EQ(pw_add_outline(ctx.get(), "T", 0, 1, c.top), 1);
        pw_write_outline_item(ctx.get(), 1);
        std::string text = flushed(ctx.get());
        std::string item = text.substr(text.rfind("7 0 obj"));
        EXPECT_EQ(item, std::string("7 0 obj  <</Parent 6 0 R  ") + (c.dest ? c.dest : "") +
                            "/Title(T) >> endobj ");
        EXPECT_EQ(ctx->last_error, c.dest ? 0 : PW_ERR_OUTLINE_MODE);
    }
}

// Outlines and information in an AES file: qpdf decrypts the titles.
TEST_F(Outlines, EncryptedTitlesReadBack)
{
    if (!minipdf::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ContextPtr ctx = minipdf::OpenDocument(6);
        pw_setup_encryption(ctx.get(), mode, 0, 16, "o", "u");
        minipdf::WriteHeader(ctx.get());
        minipdf::WritePage(ctx.get(), "0 0 m 9 9 l S ");
        // Its parentheses must come back escaped in qpdf's decrypted view.
        int chapter = pw_add_outline(ctx.get(), "Chapter (one)", 0, 1, 50);
        pw_add_outline(ctx.get(), "Section", chapter, 0, 0);
        std::string path = minipdf::WriteTemp("outlines.pdf", minipdf::FinishFile(ctx.get()));
        minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", "--password=u", path});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        for (int i = 1; i <= 2; ++i) {
            // outlines is indexed from 1, like the numbers pw_add_outline returns.
            minipdf::ToolResult shown = minipdf::Run(
                "qpdf", {"--password=u", "--show-object=" +
                                             std::to_string(ctx->outlines[i].object_number), path});
            EXPECT_NE(shown.output.find(i == 1 ? "/Title (Chapter \\(one\\))" : "/Title (Section)"),
                      std::string::npos)
                << shown.output;
        }
    }
}

TEST(Transitions, EntriesNamesAndReset)
{
    // A plain TEST, as no clock is involved; one context is reused, and each accepted name
    // replaces the previous style.
    ContextPtr ctx = minipdf::OpenDocument(6);
    const struct {
        const char* name;
        const char* entry;
    } cases[] = {
        {"none", ""},
        {"split", "/Trans <</S/Split>> "},
        {"blinds", "/Trans <</S/Blinds>> "},
        {"box", "/Trans <</S/Box>> "},
        {"wipe", "/Trans <</S/Wipe>> "},
        {"dissolve", "/Trans <</S/Dissolve>> "},
        {"glitter", "/Trans <</S/Glitter>> "},
        {"replace", "/Trans <</S/R>> "},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(pw_set_transition(ctx.get(), c.name), 1) << c.name;
        EXPECT_STREQ(pw_transition_entry(ctx.get()), c.entry);
    }
    EXPECT_EQ(pw_set_transition(ctx.get(), "Dissolve"), 0);   // names are exact
    // Style 8, stored without the name check, yields no /Trans entry.
    ctx->transition_style = 8;
    EXPECT_STREQ(pw_transition_entry(ctx.get()), "");
    pw_set_duration(ctx.get(), 2.5f);
    EXPECT_EQ(ctx->transition_duration, 2.5f);
    // Resetting the document clears both the style and the duration.
    ASSERT_EQ(pw_reset_document(ctx.get()), 1);
    EXPECT_EQ(ctx->transition_style, 0);
    EXPECT_EQ(ctx->transition_duration, 0.0f);
}

}  // namespace
