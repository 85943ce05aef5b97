// Content-stream operators: graphics state, transformations, line state,
// paths and colours byte for byte on an uncompressed memory output; save and
// restore at the ends of the stack; nothing written without an open stream;
// colour-space objects and page resources; the merge into an existing page's
// resources; a drawn page checked by qpdf and mutool.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "minimal_pdf_helpers.h"
#include "platform/clock.h"
#include "writer/colour.h"
#include "writer/graphics_state.h"
#include "writer/writer_context.h"
#include "writer/update.h"

namespace {

constexpr int kNone = -1;   // expected `last_error` when nothing is reported

// Hands each test's context to unique_ptr, so it is freed when the test's scope ends, including
// when an ASSERT returns early.
struct ContextDeleter {
    void operator()(WriterContext* ctx) const
    {
        // Memory output still holding bytes is reported on free; drop them.
        ctx->output.write = ctx->output.start;
        pw_free_context(ctx);
    }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

// Each call starts a separate document, so no state carries over from one case to the next.
ContextPtr open_document()
{
    ContextPtr ctx(pw_new_document());
    // Level 0 leaves content streams as plain text in the memory output, which the byte-for-byte
    // comparisons below need.
    ctx->compress_level = 0;
    // EXPECT rather than ASSERT, so a failed reset is still reported while the context is handed
    // back.
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    return ctx;
}

// The bytes a context without a write callback holds in its output buffer.
std::string memory_output(const WriterContext* ctx)
{
    // The held bytes run from `start` up to, but not including, `write`.
    const OutputBuffer& out = ctx->output;
    return std::string(reinterpret_cast<const char*>(out.start),
                       static_cast<std::size_t>(out.write - out.start));
}

// Used as a mark before a step: the substring of the output from the mark onward is exactly what
// that step wrote.
std::size_t output_size(WriterContext* ctx)
{
    return memory_output(ctx).size();
}

// Replaces every "{tag}" by the context's resource-name tag.
std::string with_tag(const WriterContext* ctx, std::string text)
{
    // Each pass replaces the first "{tag}" left; for example "/CS{tag}0" with tag "EIZMX" becomes
    // "/CSEIZMX0".
    for (std::size_t at; (at = text.find("{tag}")) != std::string::npos;)
        text.replace(at, 5, ctx->resource_name_tag);
    return text;
}

void open_text(WriterContext* ctx)
{
    // Stands in for the text operators: what "BT " leaves behind.
    pw_write_string(ctx, "BT ");
    // Operators consult `content_mode`, not the bytes, so setting it is what makes the next
    // operator treat "BT " as an open text object.
    ctx->content_mode = PC_MODE_TEXT;
}

// One operator case: a label for failure messages, the drawing to run on a fresh page, the bytes
// it should add (with "{tag}" placeholders), and the expected `last_error`.
struct OpCase {
    const char* name;
    void (*draw)(WriterContext*);
    const char* bytes;
    int error;
};

// A value equal to the current state writes nothing, and refused values mostly write nothing
// without an error. Some steps report an error and still write: a zero scale, a lineto outside a
// path, a spot tint outside 0..1. Gray 1.00001 is written as "1", while 1.0001 is refused with an
// error. Out-of-range cmyk is dropped silently.
const OpCase kOperatorCases[] = {
    // Line state
    {"line width at its reset value", [](WriterContext* c) { pc_set_line_width(c, 1); }, "", kNone},
    {"line width written once",
     [](WriterContext* c) { pc_set_line_width(c, 2); pc_set_line_width(c, 2); }, "2 w ", kNone},
    {"line width not above 0",
     [](WriterContext* c) { pc_set_line_width(c, 0); pc_set_line_width(c, -1); }, "", kNone},
    {"dash every time, ended once",
     [](WriterContext* c) {
         // The dash is written on every non-zero call, but turning it off is written once, because
         // the second "0, 0" matches the state.
         pc_set_dash(c, 3, 3); pc_set_dash(c, 3, 3); pc_set_dash(c, 0, 0); pc_set_dash(c, 0, 0);
     },
     "[3 3] 0 d [3 3] 0 d [] 0 d ", kNone},
    {"dash with a negative length",
     [](WriterContext* c) { pc_set_dash(c, -1, 2); pc_set_dash(c, 0, 0); }, "", kNone},
    {"flatness bounds",
     [](WriterContext* c) {
         // 100 is written; 100.5 and -1 are dropped without an error, and the repeated 100 matches
         // the state.
         pc_set_flatness(c, 100); pc_set_flatness(c, 100.5f); pc_set_flatness(c, 100);
         pc_set_flatness(c, -1);
     },
     "100 i ", kNone},
    {"join, cap and miter limit",
     [](WriterContext* c) {
         // Join 3, cap -1 and miter 0.5 are dropped. Miter 10 also writes nothing, so only "1 j",
         // "2 J" and "4.5 M" appear.
         pc_set_line_join(c, 1); pc_set_line_join(c, 1); pc_set_line_join(c, 3);
         pc_set_line_cap(c, 2); pc_set_line_cap(c, -1);
         pc_set_miter_limit(c, 0.5f); pc_set_miter_limit(c, 10); pc_set_miter_limit(c, 4.5f);
     },
     "1 j 2 J 4.5 M ", kNone},
    {"line state stays inside a text object",
     [](WriterContext* c) { open_text(c); pc_set_line_width(c, 2); }, "BT 2 w ", kNone},
    {"default state on a fresh page", [](WriterContext* c) { pc_write_default_graphics_state(c); },
     "", kNone},
    {"default state re-asserts what differs",
     [](WriterContext* c) {
         pc_set_color(c, "fill", "gray", 0.5f, 0, 0, 0); pc_set_line_width(c, 2);
         pc_set_line_cap(c, 1); pc_set_dash(c, 2, 2); pc_set_flatness(c, 5);
         // Each value that differs is written back, which reveals the fresh-page state: fill gray
         // 0, width 1, cap 0, no dash, flatness 1.
         pc_write_default_graphics_state(c);
     },
     "0.5 g 2 w 1 J [2 2] 0 d 5 i 0 g 1 w 0 J [] 0 d 1 i ", kNone},

    // Transformations, save and restore
    {"identity transformations",
     [](WriterContext* c) { pc_translate(c, 0, 0); pc_scale(c, 1, 1); pc_rotate(c, 0); }, "", kNone},
    {"translate and scale",
     [](WriterContext* c) { pc_translate(c, 10, -20.5f); pc_scale(c, 2, 3); },
     "1 0 0 1 10 -20.5 cm 2 0 0 3 0 0 cm ", kNone},
    {"rotate 90", [](WriterContext* c) { pc_rotate(c, 90); }, "0 1 -1 0 0 0 cm ", kNone},
    {"zero scale reported and written", [](WriterContext* c) { pc_scale(c, 0, 2); },
     "0 0 0 2 0 0 cm ", PW_ERR_SCALE_ZERO},
    {"restore brings back the saved width",
     [](WriterContext* c) {
         // After Q the state is back to width 1, so setting 3 again differs and is written a
         // second time.
         pc_save(c); pc_set_line_width(c, 3); pc_restore(c); pc_set_line_width(c, 3);
     },
     "q 3 w Q 3 w ", kNone},
    {"save closes a text object", [](WriterContext* c) { open_text(c); pc_save(c); },
     "BT ET q ", kNone},
    {"cm closes a text object", [](WriterContext* c) { open_text(c); pc_translate(c, 5, 5); },
     "BT ET 1 0 0 1 5 5 cm ", kNone},

    // Paths
    {"rectangle stroked",
     [](WriterContext* c) { pc_rect(c, 10, 20, 30, 40); pc_stroke(c); }, "10 20 30 40 re S ", kNone},
    {"moveto closes a text object",
     [](WriterContext* c) { open_text(c); pc_moveto(c, 1, 2); pc_stroke(c); }, "BT ET 1 2 m S ",
     kNone},
    {"lines and fill-stroke",
     [](WriterContext* c) {
         // The second moveto is still written, even though the path scope is pushed only once.
         pc_moveto(c, 1, 2); pc_moveto(c, 3, 4); pc_lineto(c, 5, 6.25f); pc_fill_stroke(c);
     },
     "1 2 m 3 4 m 5 6.25 l B ", kNone},
    {"even-odd fill-stroke",
     [](WriterContext* c) { c->fill_rule = 1; pc_rect(c, 0, 0, 1, 1); pc_fill_stroke(c); },
     "0 0 1 1 re B* ", kNone},
    {"unknown fill rule writes no operator",
     [](WriterContext* c) { c->fill_rule = 5; pc_rect(c, 0, 0, 1, 1); pc_fill_stroke(c); },
     "0 0 1 1 re ", PW_ERR_FILL_RULE},
    {"fill-stroke outside a path", [](WriterContext* c) { pc_fill_stroke(c); }, "", kNone},
    {"lineto outside a path reported and written", [](WriterContext* c) { pc_lineto(c, 1, 1); },
     "1 1 l ", PW_ERR_SCOPE},
    {"state and colour inside a path write nothing",
     [](WriterContext* c) {
         // Inside a path, width, save and translate write nothing, and the colour set here is not
         // recorded either.
         pc_moveto(c, 1, 2); pc_set_line_width(c, 5); pc_save(c); pc_translate(c, 1, 1);
         pc_set_color(c, "fill", "gray", 0.5f, 0, 0, 0); pc_stroke(c);
         // That is why the same 0.5 gray is written after the stroke ends the path; the scope
         // error comes from the steps inside the path.
         pc_set_color(c, "fill", "gray", 0.5f, 0, 0, 0);
     },
     "1 2 m S 0.5 g ", PW_ERR_SCOPE},

    // Colours
    {"rgb both, then again",
     [](WriterContext* c) {
         // "both" writes the fill operator and then the stroke operator; the repeat matches both
         // and writes nothing.
         pc_set_color(c, "both", "rgb", 1, 0, 0, 0); pc_set_color(c, "both", "rgb", 1, 0, 0, 0);
     },
     "1 0 0 rg 1 0 0 RG ", kNone},
    {"equal rgb components are gray",
     [](WriterContext* c) {
         // Equal rgb components are written as a gray, so the gray 0.5 that follows matches and
         // adds nothing.
         pc_set_color(c, "fill", "rgb", 0.5f, 0.5f, 0.5f, 0);
         pc_set_color(c, "fill", "gray", 0.5f, 0, 0, 0);
     },
     "0.5 g ", kNone},
    {"1.00001 is accepted",
     [](WriterContext* c) { pc_set_color(c, "stroke", "gray", 1.00001f, 0, 0, 0); }, "1 G ", kNone},
    {"1.0001 is refused",
     [](WriterContext* c) { pc_set_color(c, "fill", "gray", 1.0001f, 0, 0, 0); }, "", PW_ERR_COLOR_VALUE},
    {"rgb out of range", [](WriterContext* c) { pc_set_color(c, "fill", "rgb", 0, 2, 0, 0); }, "",
     PW_ERR_COLOR_VALUE},
    {"cmyk out of range reports nothing",
     [](WriterContext* c) { pc_set_color(c, "fill", "cmyk", 0, 0, 1.1f, 0); }, "", kNone},
    {"cmyk stroke once",
     [](WriterContext* c) {
         pc_set_color(c, "stroke", "cmyk", 0, 0.5f, 1, 0);
         // The repeat matches the stroke state, so "K" appears once.
         pc_set_color(c, "stroke", "cmyk", 0, 0.5f, 1, 0);
     },
     "0 0.5 1 0 K ", kNone},
    {"spot both, then again",
     [](WriterContext* c) {
         // Adding the colour space writes nothing to the stream; it creates entry 0, which the
         // spot colour selects by index.
         pc_add_color_space(c, PC_COLOR_SEPARATION, "Gold");
         // A spot colour writes the space selection and then the tint, for fill (cs/scn) and
         // stroke (CS/SCN).
         pc_set_color(c, "both", "spot", 0, 0.5f, 0, 0);
         pc_set_color(c, "both", "spot", 0, 0.5f, 0, 0);
     },
     "/CS{tag}0 cs 0.5 scn /CS{tag}0 CS 0.5 SCN ", kNone},
    {"spot tint out of range reported and written",
     [](WriterContext* c) {
         pc_add_color_space(c, PC_COLOR_SEPARATION, "Gold");
         // Unlike an out-of-range gray, the tint is both reported and written.
         pc_set_color(c, "fill", "spot", 0, 1.5f, 0, 0);
     },
     "/CS{tag}0 cs 1.5 scn ", PW_ERR_SPOT_TINT},
    {"spot index outside the table",
     [](WriterContext* c) { pc_set_color(c, "fill", "spot", 3, 0.5f, 0, 0); }, "", PW_ERR_SPOT_INDEX},
    {"spot on a pattern colour space",
     [](WriterContext* c) {
         pc_add_color_space(c, PC_COLOR_PATTERN, nullptr);
         // Entry 0 exists but is a pattern space, and it is refused with the same error as a
         // missing index.
         pc_set_color(c, "fill", "spot", 0, 0.5f, 0, 0);
     },
     "", PW_ERR_SPOT_INDEX},
    {"unknown which", [](WriterContext* c) { pc_set_color(c, "neither", "gray", 0.5f, 0, 0, 0); },
     "", PW_ERR_COLOR_WHICH},
    {"null which and space",
     [](WriterContext* c) {
         pc_set_color(c, nullptr, "gray", 0.5f, 0, 0, 0);
         // Nothing is written for either call, and `last_error` afterwards is PW_ERR_COLOR_WHICH.
         pc_set_color(c, "fill", nullptr, 0.5f, 0, 0, 0);
     },
     "", PW_ERR_COLOR_WHICH},
    {"unknown space", [](WriterContext* c) { pc_set_color(c, "fill", "hsv", 0.5f, 0, 0, 0); }, "",
     PW_ERR_COLOR_SPACE},
    {"no pattern can be selected",
     [](WriterContext* c) { pc_set_color(c, "fill", "pattern", 0, 0, 0, 0); }, "", PW_ERR_PATTERN_INDEX},
    {"colour inside a text object",
     [](WriterContext* c) { open_text(c); pc_set_color(c, "fill", "gray", 0.5f, 0, 0, 0); },
     "BT 0.5 g ", kNone},
};

// Each case runs on its own 612 by 792 page. Afterwards the page scope must be back at depth 0, so
// every case that opens a path must also close it, and ending the page must succeed.
TEST(ContentOps, OperatorBytes)
{
    for (const OpCase& c : kOperatorCases) {
        ContextPtr ctx = open_document();
        ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
        // Marked after pw_begin_page, so the page's own opening bytes are not part of the
        // comparison.
        std::size_t mark = output_size(ctx.get());
        // Cleared just before the drawing, so any error seen afterwards comes from the case
        // itself.
        ctx->last_error = kNone;
        c.draw(ctx.get());
        EXPECT_EQ(memory_output(ctx.get()).substr(mark), with_tag(ctx.get(), c.bytes))
            << c.name;
        EXPECT_EQ(ctx->last_error, c.error) << c.name;
        EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_PAGE) << c.name;
        EXPECT_EQ(ctx->scope_depth, 0) << c.name;
        EXPECT_EQ(pw_end_page(ctx.get()), 1) << c.name;
    }
}

TEST(ContentOps, PathStateAfterPainting)
{
    ContextPtr ctx = open_document();
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    pc_moveto(ctx.get(), 7, 8);
    pc_moveto(ctx.get(), 9, 10);   // the path scope is pushed once
    EXPECT_EQ(ctx->scope_depth, 1);
    EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_PATH);
    EXPECT_EQ(ctx->content_mode, PC_MODE_PATH);
    // The subpath start follows the last moveto, here x 9.
    EXPECT_EQ(pc_general_state(ctx.get())->subpath_x, 9);
    pc_stroke(ctx.get());
    EXPECT_EQ(ctx->scope_depth, 0);
    EXPECT_EQ(ctx->content_mode, PC_MODE_STREAM);
    // Painting pops the path scope, returns the mode to the plain stream, and resets the current
    // point to 0.
    EXPECT_EQ(pc_general_state(ctx.get())->current_x, 0);

    // A stroke outside a path has no path scope to pop: reported, page scope kept.
    ctx->last_error = kNone;
    pc_stroke(ctx.get());
    EXPECT_EQ(ctx->last_error, PW_ERR_PATH_END);
    EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_PAGE);
    EXPECT_EQ(pw_end_page(ctx.get()), 1);
}

TEST(GraphicsState, SavesStayBalancedAtDepthNineAndZero)
{
    ContextPtr ctx = open_document();
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    std::size_t mark = output_size(ctx.get());
    // Each level sets a width and then saves, so the widths 2..10 are each written once, before
    // their "q".
    for (int i = 0; i < 9; ++i) {
        pc_set_line_width(ctx.get(), static_cast<float>(i + 2));
        pc_save(ctx.get());
    }
    EXPECT_EQ(ctx->save_depth, 9);
    ctx->last_error = kNone;
    // The tenth save is refused: the depth stays 9 and no tenth "q" is written.
    pc_save(ctx.get());
    EXPECT_EQ(ctx->last_error, PW_ERR_SAVE_DEPTH);
    EXPECT_EQ(ctx->save_depth, 9);
    // Restores write only "Q" and take the width from the saved state, so no "w" follows them.
    for (int i = 0; i < 9; ++i)
        pc_restore(ctx.get());
    EXPECT_EQ(ctx->save_depth, 0);
    EXPECT_EQ(pc_general_state(ctx.get())->line_width, 2);   // the width before the first save
    ctx->last_error = kNone;
    // A restore at depth 0 is reported and writes no "Q", which the expected bytes confirm.
    pc_restore(ctx.get());
    EXPECT_EQ(ctx->last_error, PW_ERR_RESTORE_DEPTH);
    EXPECT_EQ(ctx->save_depth, 0);

    std::string expected;
    for (int i = 0; i < 9; ++i)
        expected += std::to_string(i + 2) + " w q ";
    for (int i = 0; i < 9; ++i)
        expected += "Q ";
    EXPECT_EQ(memory_output(ctx.get()).substr(mark), expected);
    EXPECT_EQ(pw_end_page(ctx.get()), 1);
}

TEST(ContentOps, NothingWrittenWithoutAnOpenStream)
{
    ContextPtr ctx = open_document();
    // One call of each operator family, run first between pages and then on a page whose stream is
    // closed.
    auto draw_everything = [](WriterContext* c) {
        pc_save(c);
        pc_restore(c);
        pc_translate(c, 1, 2);
        pc_set_line_width(c, 3);
        pc_set_dash(c, 1, 1);
        pc_moveto(c, 1, 1);
        pc_lineto(c, 2, 2);
        pc_rect(c, 0, 0, 5, 5);
        pc_stroke(c);
        pc_set_color(c, "fill", "rgb", 1, 0, 0, 0);
    };

    // Between pages: no bytes between objects; the colour is kept for nothing.
    std::size_t before = output_size(ctx.get());
    draw_everything(ctx.get());
    // Nothing reaches the output between pages, and moveto pushes no path scope here.
    EXPECT_EQ(output_size(ctx.get()), before);
    EXPECT_EQ(ctx->content_mode, PC_MODE_NONE);
    EXPECT_EQ(ctx->scope_depth, 0);

    // The next page starts black again.
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    std::size_t mark = output_size(ctx.get());
    // "0 g" writes nothing, so the red set between pages never became the page's fill colour.
    pc_set_color(ctx.get(), "fill", "gray", 0, 0, 0, 0);
    EXPECT_EQ(output_size(ctx.get()), mark);

    // A page whose stream has been closed.
    pw_end_content_stream(ctx.get());
    before = output_size(ctx.get());
    ctx->last_error = kNone;
    draw_everything(ctx.get());
    EXPECT_EQ(output_size(ctx.get()), before);
    EXPECT_EQ(ctx->last_error, PW_ERR_SCOPE);
    // The refused save leaves the depth at 0, and the refused width leaves width 1.
    EXPECT_EQ(ctx->save_depth, 0);
    EXPECT_EQ(pc_general_state(ctx.get())->line_width, 1);
    EXPECT_EQ(pw_end_page(ctx.get()), 1);
}

// ---------------------------------------------------------------------------
// Colour spaces

TEST(ColourSpaces, ObjectsAndResourcesOfANewPage)
{
    ContextPtr ctx = open_document();
    WriterContext* c = ctx.get();
    ASSERT_EQ(pw_begin_page(c, 612, 792, 0), 1);   // page 1, stream 2, length 3
    // A separation's alternate colour is taken from the current fill colour when it is added. For
    // example, "Gold Ink" is added after rgb 1 0.8 0, so object 4 gets /DeviceRGB with C1[1 0.8
    // 0].
    pc_set_color(c, "fill", "rgb", 1, 0.8f, 0, 0);
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_SEPARATION, "Gold Ink"), 0);   // object 4
    pc_set_color(c, "fill", "gray", 0.25f, 0, 0, 0);
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_SEPARATION, "Black"), 1);      // 5
    pc_set_color(c, "fill", "cmyk", 0, 0, 0.5f, 1);
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_SEPARATION, "Key"), 2);        // 6
    // A pattern added while the fill is cmyk gets /DeviceCMYK as its base space (object 7).
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_PATTERN, nullptr), 3);         // 7
    // With a spot fill current, later entries take that separation's own alternate. The pattern at
    // 8 gets the Gold Ink separation as its base, and "Copy" at 9 reuses Gold's alternate.
    pc_set_color(c, "fill", "spot", 0, 0.5f, 0, 0);
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_PATTERN, nullptr), 4);         // 8: grows the table
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_SEPARATION, "Copy"), 5);       // 9
    // The fifth entry grew the table; after six entries the capacity is eight.
    EXPECT_EQ(c->color_space_capacity, 8);
    c->last_error = kNone;
    // A Lab space cannot be added: the call returns -1 and sets PW_ERR_COLOR_SPACE_KIND.
    EXPECT_EQ(pc_add_color_space(c, PC_COLOR_LAB, nullptr), -1);
    EXPECT_EQ(c->last_error, PW_ERR_COLOR_SPACE_KIND);

    std::size_t mark = output_size(c);
    ASSERT_EQ(pw_end_page(c), 1);
    std::string page_end = memory_output(c).substr(mark);
    // All six entries are listed, including ones never selected, because adding an entry marks it
    // used on the page. The space in "Gold Ink" is written as #20.
    std::string resources = page_end.substr(page_end.find("11 0 obj "));
    EXPECT_EQ(resources, with_tag(c, "11 0 obj  <</ProcSet[/PDF ] /ColorSpace <<"
                                     "/CS{tag}0 4 0 R /CS{tag}1 5 0 R /CS{tag}2 6 0 R "
                                     "/CS{tag}3 7 0 R /CS{tag}4 8 0 R /CS{tag}5 9 0 R >> >> endobj "));

    // A later page that uses none of them lists none.
    ASSERT_EQ(pw_begin_page(c, 612, 792, 0), 1);
    mark = output_size(c);
    ASSERT_EQ(pw_end_page(c), 1);
    // Ending a page clears the used marks, so this page's resources have no /ColorSpace entry.
    EXPECT_EQ(memory_output(c).substr(mark).find("/ColorSpace"), std::string::npos);

    mark = output_size(c);
    // The objects are written only now, under the numbers reserved when each entry was added.
    pc_write_color_spaces(c);
    const char* gold_alternate =
        "/DeviceRGB<< /Range[0 1 0 1 0 1] /C0[1 1 1] /C1[1 0.8 0] /FunctionType 2 /Domain[0 1] "
        "/N 1 >> ] ";
    EXPECT_EQ(memory_output(c).substr(mark),
              std::string("4 0 obj [/Separation/Gold#20Ink ") + gold_alternate + "endobj "
              "5 0 obj [/Separation/Black /DeviceGray<< /Range[0 1] /C0[1] /C1[0.25] "
              "/FunctionType 2 /Domain[0 1] /N 1 >> ] endobj "
              "6 0 obj [/Separation/Key /DeviceCMYK<< /Range[0 1 0 1 0 1 0 1] /C0[0 0 0 0] "
              "/C1[0 0 0.5 1] /FunctionType 2 /Domain[0 1] /N 1 >> ] endobj "
              "7 0 obj [/Pattern/DeviceCMYK] endobj "
              "8 0 obj [/Pattern[/Separation/Gold#20Ink " + gold_alternate + "] endobj "
              "9 0 obj [/Separation/Copy " + gold_alternate + "endobj ");
}

// Resources texts merged with entries 0 and 1 used; the tag is fixed by the
// tick count so that a text can already hold one of the names.
struct MergeCase {
    // Label for failure messages.
    const char* name;
    // Resources text before merging.
    const char* resources;
    const char* merged;   // null: unchanged
};

// Only entries 0 and 1 are merged, and the insertion point depends on where a top-level
// /ColorSpace dictionary is found. Without one, a new key is put first inside the resources. If
// one exists, the names go before its closing ">>", past nested dictionaries, hex strings and
// "(>>)". Neither a nested /ColorSpace nor /ColorSpaceX counts as a match, and neither does a key
// after the first dictionary. A name already present is not repeated.
const MergeCase kMergeCases[] = {
    {"no key", "/Resources <</Font <</F1 5 0 R>> >> /Contents 9 0 R",
     "/Resources <</ColorSpace << /CSEIZMX0 4 0 R /CSEIZMX1 5 0 R  >> /Font <</F1 5 0 R>> >> "
     "/Contents 9 0 R"},
    {"direct dictionary", "<</ColorSpace <</CS0 7 0 R>> /Font 9 0 R>>",
     "<</ColorSpace <</CS0 7 0 R/CSEIZMX0 4 0 R /CSEIZMX1 5 0 R >> /Font 9 0 R>>"},
    {"nested dictionary and hex string",
     "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <00ff00ff0000>] /CS1 << /N 3 >> /S (>>) >> >>",
     "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <00ff00ff0000>] /CS1 << /N 3 >> /S (>>) "
     "/CSEIZMX0 4 0 R /CSEIZMX1 5 0 R >> >>"},
    {"key only inside a nested value",
     "<</Properties <</P0 <</ColorSpace <</X 1 0 R>> >> >> /ColorSpaceX 3>>",
     "<</ColorSpace << /CSEIZMX0 4 0 R /CSEIZMX1 5 0 R  >> /Properties <</P0 <</ColorSpace "
     "<</X 1 0 R>> >> >> /ColorSpaceX 3>>"},
    {"key after the resource dictionary", "/Resources <<>> /ColorSpace <</A 1 0 R>>",
     "/Resources <</ColorSpace << /CSEIZMX0 4 0 R /CSEIZMX1 5 0 R  >> >> /ColorSpace <</A 1 0 R>>"},
    {"name already present", "<</ColorSpace <</CSEIZMX0 4 0 R>> >>",
     "<</ColorSpace <</CSEIZMX0 4 0 R/CSEIZMX1 5 0 R >> >>"},
};

ContextPtr context_with_used_entries()
{
    // With a tick count of 0 the tag comes out as EIZMX, which the merge texts depend on.
    plat::SetTickHook([] { return std::uint32_t{0}; });   // tag "EIZMX"
    ContextPtr ctx = open_document();
    // Cleared so that later contexts get their tag from the real clock again.
    plat::SetTickHook(nullptr);
    EXPECT_STREQ(ctx->resource_name_tag, "EIZMX");
    ctx->object_count = 3;   // entries get objects 4 and 5
    EXPECT_EQ(pc_add_color_space(ctx.get(), PC_COLOR_SEPARATION, "A"), 0);
    EXPECT_EQ(pc_add_color_space(ctx.get(), PC_COLOR_SEPARATION, "B"), 1);
    // Adding marks each entry used on the page; the pattern entry is then unmarked, so merges skip
    // it.
    EXPECT_EQ(pc_add_color_space(ctx.get(), PC_COLOR_PATTERN, nullptr), 2);
    ctx->color_spaces[2].used_on_page = 0;
    return ctx;
}

TEST(ColourSpaces, MergeIntoPageResources)
{
    for (const MergeCase& m : kMergeCases) {
        ContextPtr ctx = context_with_used_entries();
        // Zero-filled, so the copied text stays terminated within its 512 bytes.
        char text[512] = {};
        std::strcpy(text, m.resources);
        EXPECT_EQ(pc_merge_page_color_spaces(ctx.get(), text, sizeof text), 1) << m.name;
        EXPECT_STREQ(text, m.merged) << m.name;
        // A successful merge clears the marks of the names it added.
        EXPECT_EQ(ctx->color_spaces[0].used_on_page + ctx->color_spaces[1].used_on_page, 0) << m.name;
        // Direct dictionaries are edited in the buffer only, and nothing is written to the output.
        EXPECT_EQ(output_size(ctx.get()), 0u) << m.name;

        // Nothing used any more: a second merge changes nothing.
        EXPECT_EQ(pc_merge_page_color_spaces(ctx.get(), text, sizeof text), 1) << m.name;
        EXPECT_STREQ(text, m.merged) << m.name;
    }

    // A buffer without room: reported, text and marks unchanged.
    ContextPtr ctx = context_with_used_entries();
    // 40 bytes cannot hold the added /ColorSpace dictionary, so the merge fails with 0.
    char small[40] = "<</Font <</F1 5 0 R>> >>";
    ctx->last_error = kNone;
    EXPECT_EQ(pc_merge_page_color_spaces(ctx.get(), small, sizeof small), 0);
    EXPECT_EQ(ctx->last_error, PW_ERR_NO_ROOM);
    EXPECT_STREQ(small, "<</Font <</F1 5 0 R>> >>");
    // The mark is kept, so the names are still pending for a later merge.
    EXPECT_EQ(ctx->color_spaces[0].used_on_page, 1);
}

TEST(ColourSpaces, MergeIntoReferencedObjectOncePerName)
{
    ContextPtr ctx = context_with_used_entries();
    WriterContext* c = ctx.get();
    // The source file's bytes stand at the start of the output, as in an update.
    const std::string source = "%PDF-1.4\n12 0 obj <</CS0 7 0 R>> endobj\n";
    // The output now starts with the source's bytes, so object 12 can be read back from it.
    pw_write_string(c, source.c_str());
    // Offset 9 is the length of "%PDF-1.4\n", where "12 0 obj" begins.
    c->update->source_offsets[12] = 9;

    const char* resources = "<</ColorSpace 12 0 R /Font 9 0 R>>";
    char text[256];
    std::strcpy(text, resources);
    // The ColorSpace value is a reference, so object 12 is rewritten as a new version appended to
    // the output, while the page text is left as it is.
    EXPECT_EQ(pc_merge_page_color_spaces(c, text, sizeof text), 1);
    EXPECT_STREQ(text, resources);   // the page still refers to object 12
    const std::string rewritten = "12 0 obj <</CS0 7 0 R/CSEIZMX0 4 0 R /CSEIZMX1 5 0 R >> endobj ";
    EXPECT_EQ(memory_output(c), source + rewritten);
    // The offset for object 12 now points at the appended version, which starts at the source's
    // end.
    EXPECT_EQ(c->update->source_offsets[12], static_cast<std::int64_t>(source.size()));
    EXPECT_EQ(c->update->noted_objects[0], 12);
    // Object 12 is noted once, and the list ends with -1.
    EXPECT_EQ(c->update->noted_objects[1], -1);

    // The next page uses the same names: the shared object is not written again.
    c->color_spaces[0].used_on_page = 1;
    c->color_spaces[1].used_on_page = 1;
    // Both names are already in the rewritten version, so nothing is written, though the marks are
    // still cleared.
    EXPECT_EQ(pc_merge_page_color_spaces(c, text, sizeof text), 1);
    EXPECT_EQ(memory_output(c), source + rewritten);
    EXPECT_EQ(c->color_spaces[0].used_on_page, 0);

    // A new name is added to the rewritten version, noted once.
    c->color_spaces[2].used_on_page = 1;
    // Entry 2 is new, so another version is appended with all three names. Object 12 is not noted
    // a second time.
    EXPECT_EQ(pc_merge_page_color_spaces(c, text, sizeof text), 1);
    EXPECT_EQ(memory_output(c),
              source + rewritten +
                  "12 0 obj <</CS0 7 0 R/CSEIZMX0 4 0 R /CSEIZMX1 5 0 R /CSEIZMX2 6 0 R >> endobj ");
    EXPECT_EQ(c->update->noted_objects[1], -1);
}

// ---------------------------------------------------------------------------
// A drawn page read back by qpdf and mutool.

TEST(ContentOps, DrawnPagePassesQpdfAndMutool)
{
    if (!minipdf::HaveTool("qpdf") || !minipdf::HaveTool("mutool"))
        GTEST_SKIP() << "qpdf or mutool not installed";
    // Writes a real file through the helper, unlike the memory contexts above.
    minipdf::ContextPtr ctx = minipdf::OpenDocument(6);
    WriterContext* c = ctx.get();
    minipdf::WriteHeader(c);
    ASSERT_EQ(pw_begin_page(c, 612, 792, 0), 1);
    pc_save(c);
    pc_translate(c, 100, 200);
    pc_rotate(c, 90);
    // Translating by 100, 200 and then rotating by 90 gives [0 1 -1 0 100 200]: the translation
    // stays in e and f.
    const float* ctm = pc_general_state(c)->ctm;   // rotation applied before the translation
    // Compared with NEAR, because cos 90 in float is not exactly 0.
    EXPECT_NEAR(ctm[0], 0, 1e-6);
    EXPECT_EQ(ctm[1], 1);
    EXPECT_EQ(ctm[2], -1);
    EXPECT_NEAR(ctm[3], 0, 1e-6);
    EXPECT_EQ(ctm[4], 100);
    EXPECT_EQ(ctm[5], 200);
    pc_set_color(c, "fill", "rgb", 1, 0, 0, 0);
    pc_set_color(c, "stroke", "cmyk", 0, 0, 1, 0);
    pc_set_line_width(c, 2);
    pc_rect(c, 0, 0, 50, 25);
    pc_fill_stroke(c);
    // The restore brings back width 1, black and the identity matrix, so the later path strokes in
    // DeviceGray 0.
    pc_restore(c);
    pc_set_color(c, "fill", "rgb", 0, 0.5f, 1, 0);
    // Added after the blue fill is set, so Gold's alternate is /DeviceRGB.
    int gold = pc_add_color_space(c, PC_COLOR_SEPARATION, "Gold");
    pc_set_color(c, "fill", "spot", static_cast<float>(gold), 0.5f, 0, 0);
    pc_moveto(c, 10, 10);
    pc_lineto(c, 60, 10);
    pc_lineto(c, 60, 60);
    pc_fill_stroke(c);
    ASSERT_EQ(pw_end_page(c), 1);
    // The colour-space objects must exist before the file is finished, or the page's resources
    // would point at nothing.
    pc_write_color_spaces(c);

    std::string path = minipdf::WriteTemp("content_drawn_page.pdf", minipdf::FinishFile(c));
    minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // A zero exit code alone is not enough: any warning qpdf prints also fails the test.
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    minipdf::ToolResult draw = minipdf::Run("mutool", {"draw", "-F", "trace", "-o", "-", path});
    ASSERT_EQ(draw.exit_code, 0) << draw.output;
    const std::string& trace = draw.output;
    // Each painted path: its colour space, colour and device matrix (mutool
    // adds the page's flip: y' = 792 - y).
    const struct {
        // mutool element prefix to look for.
        const char* element;
        // Text that must appear on the same trace line.
        const char* colour;
        // The expected device matrix, which is the page matrix followed by the flip. For example,
        // [0 1 -1 0 100 200] becomes [0 -1 -1 0 100 592], since 792 - 200 = 592. The last two
        // paths have the identity matrix, so only the flip remains.
        float matrix[6];
    } expected[] = {
        {"<fill_path", "colorspace=\"DeviceRGB\" color=\"1 0 0\"", {0, -1, -1, 0, 100, 592}},
        {"<stroke_path linewidth=\"2\"", "colorspace=\"DeviceCMYK\" color=\"0 0 1 0\"",
         {0, -1, -1, 0, 100, 592}},
        {"<fill_path", "colorspace=\"Separation(DeviceRGB,Gold)\" color=\".5\"",
         {1, 0, 0, -1, 0, 792}},
        {"<stroke_path linewidth=\"1\"", "colorspace=\"DeviceGray\" color=\"0\"",
         {1, 0, 0, -1, 0, 792}},
    };
    std::size_t at = 0;
    for (const auto& e : expected) {
        // Each search starts where the last one ended, so the four elements must appear in this
        // order.
        at = trace.find(e.element, at);
        ASSERT_NE(at, std::string::npos) << e.element << "\n" << trace;
        std::string line = trace.substr(at, trace.find('\n', at) - at);
        EXPECT_NE(line.find(e.colour), std::string::npos) << line;
        float m[6] = {};
        std::size_t t = line.find("transform=\"");
        ASSERT_NE(t, std::string::npos) << line;
        // 11 skips the characters of `transform="`.
        ASSERT_EQ(std::sscanf(line.c_str() + t + 11, "%f %f %f %f %f %f", &m[0], &m[1], &m[2], &m[3],
                              &m[4], &m[5]), 6) << line;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(m[i], e.matrix[i], 1e-4) << line;
        // Moves past the matched line, so the next element is found after it.
        at += line.size();
    }
    std::remove(path.c_str());
}

}  // namespace
