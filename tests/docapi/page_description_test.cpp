// Page geometry and its paper table, and the ownership of page items.
// Leaks and double frees of item strings show under the sanitizer build.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "docapi/page_description.h"

namespace {

// The list head lives inside the description, so a copy would share items.
static_assert(!std::is_copy_constructible_v<PageDescription>);
static_assert(!std::is_copy_assignable_v<PageDescription>);

// lookupPaperSize knows paper codes 1 to 12 only. For those it returns 1 and writes the width and
// height, for example code 9 gives 612 x 792. Any other code returns 0, and the -7 each output
// starts with shows that neither output was touched.
TEST(PaperTable, CodesOneToTwelveOnly)
{
    struct Case {
        int code;
        int result;
        int width;
        int height;
    };
    const Case cases[] = {
        {1, 1, 594, 792},  {2, 1, 2380, 3368}, {6, 1, 421, 595}, {9, 1, 612, 792},
        {12, 1, 792, 1224}, {0, 0, -7, -7},     {13, 0, -7, -7},  {-1, 0, -7, -7},
    };
    for (const Case& c : cases) {
        int w = -7;
        int h = -7;
        EXPECT_EQ(lookupPaperSize(c.code, &w, &h), c.result) << c.code;
        EXPECT_EQ(w, c.width) << c.code;
        EXPECT_EQ(h, c.height) << c.code;
    }
}

// An argument of 0 or less only queries; a positive one sets. A width or height set turns the
// paper code to 0 (custom). The other side is filled from the old code's table only when it was
// stored as 0: code 2 with height 0 gets 3368, but a stale 500 stays. A rotation is snapped to the
// nearest quarter turn modulo 360, with a tie going down: 45 gives 0, 46 gives 90, 330 gives 0 and
// 450 gives 90.
TEST(PageGeometry, GetterSetterTable)
{
    struct Case {
        const char* name;
        int paper, width, height, rotation;   // set up first
        char op;                              // 'w' width, 'h' height, 'r' rotation
        int argument;
        int result;
        // The stored geometry expected after the call, read straight from the fields rather than
        // through the getters.
        int paper_after, width_after, height_after, rotation_after;
    };
    const Case cases[] = {
        {"default width", 1, 594, 792, 0, 'w', 0, 594, 1, 594, 792, 0},
        {"default height", 1, 594, 792, 0, 'h', 0, 792, 1, 594, 792, 0},
        {"table width over stored", 9, 594, 792, 0, 'w', -1, 612, 9, 594, 792, 0},
        {"unknown code reads stored", 13, 500, 600, 0, 'w', 0, 500, 13, 500, 600, 0},
        {"custom reads stored", 0, 500, 600, 0, 'h', 0, 600, 0, 500, 600, 0},
        {"width fills empty height", 2, 594, 0, 0, 'w', 500, 500, 0, 500, 3368, 0},
        {"width keeps stale height", 9, 594, 500, 0, 'w', 300, 300, 0, 300, 500, 0},
        {"height fills empty width", 2, -5, 792, 0, 'h', 700, 700, 0, 2380, 700, 0},
        {"height keeps stale width", 9, 100, 792, 0, 'h', 700, 700, 0, 100, 700, 0},
        {"rotation query", 1, 594, 792, 0, 'r', 0, 0, 1, 594, 792, 0},
        {"negative not stored", 1, 594, 792, 0, 'r', -90, 0, 1, 594, 792, 0},
        {"negative query of 180", 1, 594, 792, 180, 'r', -90, 180, 1, 594, 792, 180},
        {"100 snaps to 90", 1, 594, 792, 0, 'r', 100, 90, 1, 594, 792, 90},
        {"300 snaps to 270", 1, 594, 792, 0, 'r', 300, 270, 1, 594, 792, 270},
        {"330 snaps to 0", 1, 594, 792, 90, 'r', 330, 0, 1, 594, 792, 0},
        {"46 snaps to 90", 1, 594, 792, 0, 'r', 46, 90, 1, 594, 792, 90},
        {"45 snaps to 0", 1, 594, 792, 0, 'r', 45, 0, 1, 594, 792, 0},
        {"360 resets", 1, 594, 792, 270, 'r', 360, 0, 1, 594, 792, 0},
        {"450 is a quarter", 1, 594, 792, 0, 'r', 450, 90, 1, 594, 792, 90},
        {"stored -90 normalised", 1, 594, 792, -90, 'r', 0, 270, 1, 594, 792, 270},
    };
    for (const Case& c : cases) {
        // The four 64s are the margins and 4 is the extra geometry field, the same values the
        // default constructor gives, so only paper, size and rotation vary between cases.
        PageDescription d(c.paper, c.width, c.height, c.rotation, 64, 64, 64, 64, 4);
        int result = c.op == 'w' ? d.width(c.argument)
                   : c.op == 'h' ? d.height(c.argument)
                                 : d.rotation(c.argument);
        EXPECT_EQ(result, c.result) << c.name;
        // The fields are checked directly because a getter answers from the paper table for a
        // known code: with code 9 the width getter says 612 while the stored 594 stays.
        EXPECT_EQ(d.geometry.paper_code, c.paper_after) << c.name;
        EXPECT_EQ(d.geometry.width, c.width_after) << c.name;
        EXPECT_EQ(d.geometry.height, c.height_after) << c.name;
        EXPECT_EQ(d.geometry.rotation, c.rotation_after) << c.name;
    }
}

// The item list starts empty: the head is a sentinel node of kind -1 that holds no item, and the
// tail points at the head, so the first added item links right after it.
TEST(PageDescription, DefaultsAndConstructorValues)
{
    PageDescription d;
    EXPECT_EQ(d.geometry.paper_code, 1);
    EXPECT_EQ(d.width(), 594);
    EXPECT_EQ(d.height(), 792);
    EXPECT_EQ(d.rotation(), 0);
    EXPECT_EQ(d.geometry.margins[3], 64);
    EXPECT_EQ(d.geometry.geometry_extra, 4);
    EXPECT_EQ(d.items_head.kind, -1);
    EXPECT_EQ(d.items_head.next, nullptr);
    EXPECT_EQ(d.items_tail, &d.items_head);
    EXPECT_EQ(d.source_document, nullptr);

    // Paper code 0 is custom, so width() answers the stored 300 rather than a table value.
    PageDescription e(0, 300, 400, 90, 1, 2, 3, 4, 5);
    EXPECT_EQ(e.geometry.margins[0], 1);
    EXPECT_EQ(e.geometry.margins[3], 4);
    EXPECT_EQ(e.geometry.geometry_extra, 5);
    EXPECT_EQ(e.width(), 300);
}

// The default font is a string literal and text is null, so a default item is refused by addText
// until its text is set.
TEST(TextStampItem, Defaults)
{
    TextStampItem t;
    EXPECT_STREQ(t.font_name, "Courier");
    EXPECT_EQ(t.text, nullptr);
    EXPECT_EQ(t.x, 64);
    EXPECT_EQ(t.y, 64);
    EXPECT_EQ(t.color, 255);
    EXPECT_EQ(t.font_size, 16);
    EXPECT_EQ(t.reserved_a, 1);
    EXPECT_EQ(t.word_wrap, 1);
    EXPECT_EQ(t.box_width, -1);
    EXPECT_EQ(t.box_height, -1);
    EXPECT_EQ(t.reserved_b, -1);
    EXPECT_EQ(t.alignment, 0);
    EXPECT_EQ(t.link_kind, 0);
    EXPECT_EQ(t.link_target, nullptr);
}

// addText appends a new node at the tail holding a copy of the item, with its own copies of the
// font name, text and link target.
TEST(PageDescription, AddTextCopiesEveryFieldAndOwnsItsStrings)
{
    PageDescription d;
    char font[] = "Times-Roman";
    char text[] = "first \\p";
    char target[] = "https://example.org/";
    TextStampItem t;
    t.font_name = font;
    t.text = text;
    t.x = PositionCenter;
    t.y = PositionCenter;
    t.color = 0x00FF00;
    t.font_size = 20;
    t.outline = 1;
    t.rotation = 45;
    t.background = 1;
    t.word_wrap = 0;
    t.box_width = 300;
    t.box_height = 40;
    t.alignment = AlignCentre;
    t.offset_x = 7;
    t.offset_y = -3;
    t.link_kind = LinkWeb;
    t.link_target = target;
    t.link_page = 2;
    ASSERT_EQ(d.addText(t), 1);

    TextStampItem second;
    second.text = text;
    // The second item has default fields apart from the same caller text buffer, so each of the
    // two nodes must hold its own copy.
    ASSERT_EQ(d.addText(second), 1);

    // The caller's buffers change afterwards; the description keeps its copies.
    std::memcpy(font, "XXXXX", 5);
    std::memcpy(text, "XXXXX", 5);
    std::memcpy(target, "XXXXX", 5);

    // The first real item follows the sentinel head, and the tail has moved to the newest node.
    TaggedListNode* first = d.items_head.next;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(d.items_tail, first->next);
    EXPECT_EQ(first->next->next, nullptr);
    EXPECT_EQ(first->kind, PageItemText);

    const auto* a = static_cast<const TextStampItem*>(first->item);
    EXPECT_STREQ(a->font_name, "Times-Roman");
    EXPECT_STREQ(a->text, "first \\p");
    EXPECT_STREQ(a->link_target, "https://example.org/");
    EXPECT_EQ(a->x, PositionCenter);
    EXPECT_EQ(a->y, PositionCenter);
    EXPECT_EQ(a->color, 0x00FF00);
    EXPECT_EQ(a->font_size, 20);
    EXPECT_EQ(a->outline, 1);
    EXPECT_EQ(a->rotation, 45);
    EXPECT_EQ(a->background, 1);
    EXPECT_EQ(a->word_wrap, 0);
    EXPECT_EQ(a->box_width, 300);
    EXPECT_EQ(a->box_height, 40);
    EXPECT_EQ(a->alignment, AlignCentre);
    EXPECT_EQ(a->offset_x, 7);
    EXPECT_EQ(a->offset_y, -3);
    EXPECT_EQ(a->link_kind, LinkWeb);
    EXPECT_EQ(a->link_page, 2);

    const auto* b = static_cast<const TextStampItem*>(first->next->item);
    EXPECT_STREQ(b->font_name, "Courier");
    // Even the default literal font name is duplicated, so the destructor can free every string
    // the same way.
    EXPECT_NE(b->font_name, second.font_name);   // a copy, not the literal
    EXPECT_EQ(b->link_target, nullptr);
}

// A text item needs its text, an image item its image path, and a text flow its font name even
// when a file path is set. A refused add returns 0 and leaves the list as it was, with the tail
// still at the head.
TEST(PageDescription, RefusesItemsWithoutTheirStrings)
{
    PageDescription d;
    TextStampItem no_text;
    EXPECT_EQ(d.addText(no_text), 0);
    ImageStampItem no_path;
    EXPECT_EQ(d.addImage(no_path), 0);
    TextFlowItem no_font;
    no_font.file_path = "a.txt";
    EXPECT_EQ(d.addTextFlow(no_font), 0);
    EXPECT_EQ(d.items_head.next, nullptr);
    EXPECT_EQ(d.items_tail, &d.items_head);
}

// Every kind in one list: the destructor frees each with the strings it owns.
TEST(PageDescription, OwnsAndFreesItemsOfEveryKind)
{
    std::string long_text(5000, 'x');
    // One item of each of the four kinds, each with the strings that kind needs; the line item has
    // none.
    auto fill = [&](PageDescription& d) {
        TextStampItem t;
        t.text = long_text.c_str();
        t.link_target = "C:\\docs\\report.pdf";
        d.addText(t);
        ImageStampItem i;
        i.image_path = "logo.png";
        i.link_target = "https://example.org/";
        d.addImage(i);
        LineStampItem l;
        l.line_width = 3;
        d.addLine(l);
        TextFlowItem f;
        f.file_path = "notes.txt";
        f.font_name = "Helvetica";
        d.addTextFlow(f);
    };

    PageDescription d;
    fill(d);
    int kinds[4] = {};
    int n = 0;
    // The index is clamped to 3, so a list longer than four cannot write past the array; the
    // assertion on n then reports it.
    for (TaggedListNode* node = d.items_head.next; node; node = node->next, ++n)
        kinds[n < 4 ? n : 3] = node->kind;
    ASSERT_EQ(n, 4);
    EXPECT_EQ(kinds[0], PageItemText);
    EXPECT_EQ(kinds[1], PageItemImage);
    EXPECT_EQ(kinds[2], PageItemLine);
    EXPECT_EQ(kinds[3], PageItemTextFlow);
    // The line item is the third node after the head; its width is read back through the node's
    // untyped item pointer.
    EXPECT_EQ(static_cast<const LineStampItem*>(d.items_head.next->next->next->item)->line_width,
              3);

    // Setting the description up again empties the list (the old items are freed).
    EXPECT_EQ(d.setup(0, 612, 792, 0, 64, 64, 64, 64, 4), 1);
    // setup returns 1 and puts the list back into its empty sentinel state.
    EXPECT_EQ(d.items_head.next, nullptr);
    EXPECT_EQ(d.items_tail, &d.items_head);
    fill(d);   // and it takes items again; the destructor frees these
    EXPECT_NE(d.items_head.next, nullptr);

    // A description on the heap is freed through delete, so the destructor also runs outside a
    // scope exit.
    auto* heap = new PageDescription;
    fill(*heap);
    delete heap;
}

}  // namespace
