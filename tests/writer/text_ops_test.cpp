// Text operators: the bytes each sequence writes into a content stream (lazy
// leading and spacings, "'", clipping modes, decorations), string widths from
// the standard-font metrics, and calls that must write nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "fonts/font_record.h"
#include "minimal_pdf_helpers.h"
#include "writer/graphics_state.h"
#include "writer/text.h"
#include "writer/writer_context.h"

namespace {

using namespace std::string_literals;

// Lets a unique_ptr release the context through pw_free_context, so every Page frees its document
// when it leaves scope, even after a failed ASSERT.
struct ContextDeleter {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

// A document in memory output with an open, uncompressed page.
struct Page {
    ContextPtr ctx{pw_new_document()};
    int helvetica = -1;

    // Order matters: compression is switched off and the document reset before the page begins, so
    // the content stream stays plain text that content() can compare byte for byte.
    Page()
    {
        ctx->compress_level = 0;
        EXPECT_EQ(pw_reset_document(ctx.get()), 1);
        // Stays -1 if the lookup fails; each test checks it with ASSERT_GE before using it.
        helvetica = pf_find_font(ctx.get(), "Helvetica", "host", 0);
        EXPECT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    }

    WriterContext* get() const { return ctx.get(); }

    // Bytes written into the open content stream so far (memory output keeps
    // everything in the buffer).
    std::string content() const
    {
        // The open stream runs from stream_start bytes into the buffer up to the write pointer, so
        // the result holds only what the page's operators have written.
        const auto* start = reinterpret_cast<const char*>(ctx->output.start);
        return std::string(start + ctx->stream_start, reinterpret_cast<const char*>(ctx->output.write));
    }

    // Replaces every "{T}" with the context's resource-name tag.
    std::string expand(std::string text) const
    {
        // Each pass searches again from the start, so "/F{T}0" becomes "/F" followed by the tag
        // and then "0".
        for (std::size_t at; (at = text.find("{T}")) != std::string::npos;)
            text.replace(at, 3, ctx->resource_name_tag);
        return text;
    }
};

using Ops = std::function<void(WriterContext*, int font)>;

// Each case gets a fresh Page, so no text state carries over from one case to the next, and the
// whole stream is compared exactly.
TEST(TextOps, BytesWritten)
{
    const struct {
        const char* name;
        Ops ops;
        std::string bytes;
    } cases[] = {
        {"font opens the object; first show writes TL, no Tm",
         [](WriterContext* c, int f) { pc_set_font(c, f, 16); pc_show(c, "A"); pc_show(c, "B"); },
         "BT /F{T}0 16 Tf 16 TL (A)Tj (B)Tj "},
        {"next line with ' and a line feed",
         [](WriterContext* c, int f) {
             // The "'" operator moves down by the leading, so the second line starts at y 700 - 12
             // = 688.
             pc_set_font(c, f, 12); pc_set_text_pos(c, 100, 700); pc_show(c, "A"); pc_continue_text(c, "B");
         },
         "BT /F{T}0 12 Tf 1 0 0 1 100 700 Tm 12 TL (A)Tj (B)'\n"},
        {"next line after a restore opens BT with the moved Tm",
         [](WriterContext* c, int f) {
             pc_set_font(c, f, 12); pc_set_text_pos(c, 100, 700); pc_show(c, "A");
             // Saving closes the text object with ET before q; after Q the next line reopens BT at
             // the moved line start (100 688) and sends TL again.
             pc_save(c); pc_restore(c); pc_continue_text(c, "B");
         },
         "BT /F{T}0 12 Tf 1 0 0 1 100 700 Tm 12 TL (A)Tj ET q Q BT 1 0 0 1 100 688 Tm 12 TL (B)Tj "},
        {"empty next line still shown",
         [](WriterContext* c, int f) { pc_set_font(c, f, 10); pc_show(c, "A"); pc_continue_text(c, ""); pc_continue_text(c, nullptr); },
         "BT /F{T}0 10 Tf 10 TL (A)Tj ()'\n()'\n"},
        {"string escapes",
         [](WriterContext* c, int f) { pc_set_font(c, f, 10); pc_show(c, "a(b)\\\n"); },
         "BT /F{T}0 10 Tf 10 TL (a\\(b\\)\\\\\\n)Tj "},
        {"byte count shows part of a string and embedded NULs",
         [](WriterContext* c, int f) { pc_set_font(c, f, 10); pc_show_len(c, "abc", 2); pc_show_len(c, "x\0y", 3); },
         "BT /F{T}0 10 Tf 10 TL (ab)Tj (x\0y)Tj "s},
        {"non-zero spacings wait for the show, Tw before Tc",
         [](WriterContext* c, int f) {
             // Both spacings are held until the show and come out as Tw then Tc, whatever order
             // they were set in.
             pc_set_font(c, f, 10); pc_set_char_spacing(c, 2); pc_set_word_spacing(c, 3); pc_show(c, "A");
         },
         "BT /F{T}0 10 Tf 10 TL 3 Tw 2 Tc (A)Tj "},
        {"zero spacing written at once; the next show re-sends TL",
         [](WriterContext* c, int f) {
             // A zero spacing is written at once, and it makes the next show write TL again.
             pc_set_font(c, f, 10); pc_set_char_spacing(c, 2); pc_show(c, "A"); pc_set_char_spacing(c, 0);
             pc_show(c, "B");
         },
         "BT /F{T}0 10 Tf 10 TL 2 Tc (A)Tj 0 Tc 10 TL (B)Tj "},
        {"zero word spacing opens a text object",
         [](WriterContext* c, int) { pc_set_word_spacing(c, 0); }, "BT 0 Tw "},
        {"leading lazily, unchanged leading and Tf not skipped",
         [](WriterContext* c, int f) {
             // Setting the leading to its current value 10 writes nothing, and 14 is held until C
             // is shown. Tf is written on every set_font call, even an unchanged one, and the
             // leading returns to the size, so TL 10 comes before D.
             pc_set_font(c, f, 10); pc_show(c, "A"); pc_set_leading(c, 10); pc_show(c, "B");
             pc_set_leading(c, 14); pc_show(c, "C"); pc_set_font(c, f, 10); pc_set_font(c, f, 10);
             pc_show(c, "D");
         },
         "BT /F{T}0 10 Tf 10 TL (A)Tj (B)Tj 14 TL (C)Tj /F{T}0 10 Tf /F{T}0 10 Tf 10 TL (D)Tj "},
        {"scaling, rise and rendering written once each",
         [](WriterContext* c, int) {
             // Repeating a value writes nothing, and mode 8 is refused and writes nothing, so each
             // operator appears once.
             pc_set_horiz_scaling(c, 50); pc_set_horiz_scaling(c, 50); pc_set_text_rise(c, 3);
             pc_set_text_rise(c, 3); pc_set_text_rendering(c, 2); pc_set_text_rendering(c, 2);
             pc_set_text_rendering(c, 8);
         },
         "BT 50 Tz 3 Ts 2 Tr "},
        {"clipping mode ends every show",
         [](WriterContext* c, int f) {
             // In mode 7 every show ends with ET. The next one reopens with Tm at the advanced x:
             // Helvetica A is 667, and 667 * 10 / 1000 gives 6.67.
             pc_set_font(c, f, 10); pc_set_text_rendering(c, 7); pc_show(c, "A"); pc_show(c, "B");
         },
         "BT /F{T}0 10 Tf 7 Tr 10 TL (A)Tj ET BT 1 0 0 1 6.67 0 Tm 10 TL (B)Tj ET "},
        {"show at a position always writes Tm",
         [](WriterContext* c, int f) { pc_set_font(c, f, 10); pc_show_xy(c, "A", 10, 20); pc_show_xy(c, "B", 30, 40); },
         "BT /F{T}0 10 Tf 1 0 0 1 10 20 Tm 10 TL (A)Tj 1 0 0 1 30 40 Tm (B)Tj "},
        {"null string at a position only moves",
         [](WriterContext* c, int f) { pc_set_font(c, f, 10); pc_show_xy(c, nullptr, 10, 20); pc_continue_text(c, "A"); },
         "BT /F{T}0 10 Tf 10 TL (A)'\n"},
        {"underline drawn before the text, which then reopens",
         [](WriterContext* c, int f) {
             pc_set_font(c, f, 10); pc_set_text_pos(c, 100, 700);
             // Turns on underlining by hand. The text object is closed, a 0.5-wide line is drawn
             // one unit below the baseline, as long as "ab" (2 * 556 * 10 / 1000 = 11.12), and
             // then BT and Tm are written again before the text.
             c->decoration_flags[0] = 1;
             pc_show(c, "ab");
         },
         "BT /F{T}0 10 Tf 1 0 0 1 100 700 Tm ET q 0.5 w 100 699 m 111.12 699 l S Q "
         "BT 1 0 0 1 100 700 Tm 10 TL (ab)Tj "},
    };
    for (const auto& c : cases) {
        Page page;
        ASSERT_GE(page.helvetica, 0);
        c.ops(page.get(), page.helvetica);
        EXPECT_EQ(page.content(), page.expand(c.bytes)) << c.name;
    }
}

TEST(TextOps, ShowsAdvanceTheTextPosition)
{
    Page page;
    WriterContext* ctx = page.get();
    pc_set_font(ctx, page.helvetica, 12);
    pc_set_text_pos(ctx, 100, 700);
    pc_show(ctx, "A");
    pc_continue_text(ctx, "B");
    const TextStateLevel* t = pc_text_state(ctx);
    // The x position after "B" is the line start plus B's advance: 100 + 667 * 12 / 1000.
    EXPECT_FLOAT_EQ(t->text_matrix[4], 100 + 667 * 12 * 0.001f);   // Helvetica B = 667
    // The text matrix is one leading (12) below the first line, 700 - 12.
    EXPECT_FLOAT_EQ(t->text_matrix[5], 688);
    EXPECT_FLOAT_EQ(t->line_matrix[5], 700);   // the line start stays at the first line
    EXPECT_EQ(ctx->procset_bits & 8, 8);
}

TEST(TextOps, StringWidths)
{
    Page page;
    WriterContext* ctx = page.get();
    const int h = page.helvetica;   // a = b = 556, blank = 278
    // 556 + 556 = 1112 units at size 10 gives 11.12.
    EXPECT_FLOAT_EQ(pc_string_width(ctx, "ab", h, 10), 11.12f);
    // The byte count limits the measurement to "a", so the width is 5.56.
    EXPECT_FLOAT_EQ(pc_string_width_len(ctx, "abc", 1, h, 10), 5.56f);
    EXPECT_EQ(pc_string_width(ctx, "", h, 10), 0);
    EXPECT_EQ(pc_string_width(ctx, nullptr, h, 10), 0);

    // Summed in extended precision: fifty widths of 2.78 ("t" = 278) make 139
    // and not a hair less, which a caller's truncation would turn into 138.
    std::string many(50, 't');
    EXPECT_EQ(static_cast<int>(pc_string_width(ctx, many.c_str(), h, 10)), 139);

    pc_set_char_spacing(ctx, 1);
    pc_set_word_spacing(ctx, 2);
    // Three characters each add the character spacing of 1, and the single blank adds the word
    // spacing of 2 on top of the glyph widths.
    EXPECT_FLOAT_EQ(pc_string_width(ctx, "a b", h, 10), 5.56f + 2.78f + 5.56f + 3 + 2);
    pc_set_horiz_scaling(ctx, 50);
    // A horizontal scaling of 50 halves the whole sum, spacings included.
    EXPECT_FLOAT_EQ(pc_string_width(ctx, "a b", h, 10), (5.56f + 2.78f + 5.56f + 3 + 2) * 0.5f);
    EXPECT_EQ(ctx->last_error, 0);

    // Also measured between pages and inside a path, where nothing is written.
    ASSERT_EQ(pw_end_page(ctx), 1);
    // pw_end_page has just closed the page, yet the width still comes from the metrics alone, and
    // no error is raised.
    EXPECT_FLOAT_EQ(pc_string_width(ctx, "ab", h, 10), 11.12f);
    EXPECT_EQ(ctx->last_error, 0);
}

TEST(TextOps, ErrorsAndCallsThatWriteNothing)
{
    // Each call must leave the stream as it was and report `error`.
    const struct {
        const char* name;
        std::function<void(WriterContext*, int)> call;
        int error;
    } cases[] = {
        {"show without a font", [](WriterContext* c, int) { pc_show(c, "A"); }, PW_ERR_NO_FONT},
        {"next line without a font", [](WriterContext* c, int) { pc_continue_text(c, "A"); }, PW_ERR_NO_FONT},
        {"font outside the list", [](WriterContext* c, int f) { pc_set_font(c, f + 1, 10); }, PW_ERR_FONT_HANDLE},
        {"negative font", [](WriterContext* c, int) { pc_set_font(c, -1, 10); }, PW_ERR_FONT_HANDLE},
        {"rendering mode 8", [](WriterContext* c, int) { pc_set_text_rendering(c, 8); }, PW_ERR_TEXT_RENDERING},
        {"rendering mode -1", [](WriterContext* c, int) { pc_set_text_rendering(c, -1); }, PW_ERR_TEXT_RENDERING},
    };
    // A fresh page per case, so the stream snapshot and last_error belong to that call alone.
    for (const auto& c : cases) {
        Page page;
        std::string before = page.content();
        c.call(page.get(), page.helvetica);
        EXPECT_EQ(page.content(), before) << c.name;
        EXPECT_EQ(page.get()->last_error, c.error) << c.name;
    }

    Page page;
    WriterContext* ctx = page.get();
    // A handle one past the only font found is out of range: the result is 0 and the error is set.
    EXPECT_EQ(pc_string_width(ctx, "ab", page.helvetica + 1, 10), 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_FONT_HANDLE);
    ctx->last_error = 0;
    // After this call the stream holds "BT 0 Tz", so a scaling of 0 is both reported and written.
    pc_set_horiz_scaling(ctx, 0);   // reported, and applied all the same
    EXPECT_EQ(ctx->last_error, PW_ERR_HORIZ_SCALING);
    EXPECT_EQ(page.content(), "BT 0 Tz ");
    ctx->last_error = 0;
    // A size of 0 likewise sets the error and is still written after the earlier Tz.
    pc_set_font(ctx, page.helvetica, 0);   // reported and written
    EXPECT_EQ(ctx->last_error, PW_ERR_FONT_SIZE);
    EXPECT_EQ(page.content(), page.expand("BT 0 Tz /F{T}0 0 Tf "));
    // A null context gives a width of 0.
    EXPECT_EQ(pc_string_width(nullptr, "ab", 0, 10), 0);
}

// Every call is tried twice: once after the page has ended and once inside an open path. Neither
// place may gain a byte.
TEST(TextOps, WrongScopeWritesNothing)
{
    const std::function<void(WriterContext*, int)> calls[] = {
        [](WriterContext* c, int f) { pc_set_font(c, f, 10); },
        [](WriterContext* c, int) { pc_set_text_pos(c, 1, 2); },
        [](WriterContext* c, int) { pc_show(c, "A"); },
        [](WriterContext* c, int) { pc_show_xy(c, "A", 1, 2); },
        [](WriterContext* c, int) { pc_continue_text(c, "A"); },
        [](WriterContext* c, int) { pc_set_char_spacing(c, 0); },
        [](WriterContext* c, int) { pc_set_word_spacing(c, 0); },
        [](WriterContext* c, int) { pc_set_horiz_scaling(c, 50); },
        [](WriterContext* c, int) { pc_set_text_rendering(c, 3); },
        [](WriterContext* c, int) { pc_set_text_rise(c, 2); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // Between pages: no stream is open.
        {
            Page page;
            WriterContext* ctx = page.get();
            pc_set_font(ctx, page.helvetica, 10);
            ASSERT_EQ(pw_end_page(ctx), 1);
            // The output position after pw_end_page is the mark that the call must not move.
            std::int64_t end = pw_output_tell(ctx);
            calls[i](ctx, page.helvetica);
            EXPECT_EQ(pw_output_tell(ctx), end) << "between pages, call " << i;
        }
        // Inside a path: text and text state are not allowed there.
        {
            Page page;
            WriterContext* ctx = page.get();
            pc_set_font(ctx, page.helvetica, 10);
            // The moveto opens a path, and text operators are out of scope inside one.
            pc_moveto(ctx, 1, 1);
            std::int64_t end = pw_output_tell(ctx);
            // The error is cleared so only the error from the tested call is checked.
            ctx->last_error = 0;
            calls[i](ctx, page.helvetica);
            EXPECT_EQ(pw_output_tell(ctx), end) << "in a path, call " << i;
            EXPECT_EQ(ctx->last_error, PW_ERR_SCOPE) << "in a path, call " << i;
        }
    }
}

// Font, spacing, decoration and the written-parameters flag are changed on one page. The next page
// must start again with no font (-1), spacing 0, scaling 1 and all flags cleared.
TEST(TextOps, StateIsResetForEveryPage)
{
    Page page;
    WriterContext* ctx = page.get();
    pc_set_font(ctx, page.helvetica, 10);
    pc_set_char_spacing(ctx, 3);
    ctx->decoration_flags[1] = 1;
    ASSERT_EQ(pw_end_page(ctx), 1);
    ASSERT_EQ(pw_begin_page(ctx, 612, 792, 0), 1);
    const TextStateLevel* t = pc_text_state(ctx);
    EXPECT_EQ(t->font_index, -1);
    EXPECT_EQ(t->char_spacing, 0);
    EXPECT_EQ(t->horiz_scaling, 1);
    EXPECT_EQ(ctx->decoration_flags[1], 0);
    EXPECT_EQ(ctx->text_params_written, 0);
}

// One page of Helvetica text in a small file, read back by poppler's tools.
// The font dictionary is written here by hand: only the font writer of the
// document end knows the real one.
TEST(TextOps, PageTextReadBackByPdftotext)
{
    if (!minipdf::HaveTool("pdftotext") || !minipdf::HaveTool("pdffonts"))
        GTEST_SKIP() << "poppler-utils not installed";
    minipdf::ContextPtr ctx = minipdf::OpenDocument(6);
    WriterContext* c = ctx.get();
    minipdf::WriteHeader(c);
    int font = pf_find_font(c, "Helvetica", "host", 0);
    ASSERT_GE(font, 0);
    ASSERT_EQ(pw_begin_page(c, 300, 200, 0), 1);
    pc_set_font(c, font, 12);
    pc_set_text_pos(c, 20, 150);
    pc_show(c, "Hello (brackets)");
    pc_continue_text(c, "second line");
    pc_show_xy(c, "placed", 20, 40);
    ASSERT_EQ(pw_end_page(c), 1);
    // Fills the object number the font record holds, so the file's font reference resolves.
    pw_begin_object(c, pf_font(c, font)->object_number);
    pw_write_string(c, " <</Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                       "/Encoding /WinAnsiEncoding >> endobj ");
    std::string path = minipdf::WriteTemp("text_ops_page.pdf", minipdf::FinishFile(c));

    minipdf::ToolResult text = minipdf::Run("pdftotext", {"-layout", path, "-"});
    ASSERT_TRUE(text.ran);
    EXPECT_EQ(text.exit_code, 0);
    EXPECT_NE(text.output.find("Hello (brackets)"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("second line"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("placed"), std::string::npos) << text.output;
    // Checks that the first line comes before the line written with "'" in pdftotext's layout
    // output.
    EXPECT_LT(text.output.find("Hello"), text.output.find("second")) << text.output;

    minipdf::ToolResult fonts = minipdf::Run("pdffonts", {path});
    ASSERT_TRUE(fonts.ran);
    EXPECT_EQ(fonts.exit_code, 0);
    EXPECT_NE(fonts.output.find("Helvetica"), std::string::npos) << fonts.output;
    // pdffonts must list the hand-written font as Helvetica with type Type 1.
    EXPECT_NE(fonts.output.find("Type 1"), std::string::npos) << fonts.output;
    std::remove(path.c_str());
}

}  // namespace
