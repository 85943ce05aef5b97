/*
 * Implements the page description as a geometry plus a singly linked list of tagged item records,
 * kept behind a head node held by value. Each add method copies the caller's record and its
 * strings onto the heap and appends a node at items_tail. freeItems walks the list, frees each
 * record by its kind and resets the tail to the head, so both destruction and setup leave an empty
 * list. Width and height queries read the paper table for codes 1..12 and the stored size
 * otherwise; setting either one moves the page to code 0. Each rotation call normalises the stored
 * angle to a quarter turn.
 */
#include "docapi/page_description.h"

#include <cstring>

namespace {

struct PaperSize {
    std::int32_t width;
    std::int32_t height;
};

// Points. Code 1 is the system's letter-like 594 x 792, not A4.
constexpr PaperSize kPaper[12] = {
    {594, 792},   {2380, 3368}, {1684, 2380}, {1190, 1684}, {842, 1190},  {421, 595},
    {297, 421},   {501, 709},   {612, 792},   {612, 1008},  {1224, 792},  {792, 1224},
};

// A heap copy of a text, owned by the description; null stays null.
const char* copy_text(const char* text)
{
    if (!text)
        return nullptr;
    // The +1 copies the terminating NUL along with the text, so "Courier" takes 8 bytes.
    std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

void free_text(const char* text)
{
    // The copies come from copy_text's new[], hence delete[]; the const is dropped only so they
    // can be freed.
    delete[] const_cast<char*>(text);
}

void free_item(std::int32_t kind, void* item)
{
    // The kind chooses which record type to delete and which of its string fields it owns; a kind
    // outside 0..3 frees nothing.
    switch (kind) {
    case PageItemText: {
        auto* t = static_cast<TextStampItem*>(item);
        free_text(t->font_name);
        free_text(t->text);
        free_text(t->link_target);
        delete t;
        break;
    }
    case PageItemImage: {
        auto* i = static_cast<ImageStampItem*>(item);
        free_text(i->image_path);
        free_text(i->link_target);
        delete i;
        break;
    }
    case PageItemLine:
        delete static_cast<LineStampItem*>(item);
        break;
    case PageItemTextFlow: {
        auto* f = static_cast<TextFlowItem*>(item);
        free_text(f->file_path);
        free_text(f->font_name);
        delete f;
        break;
    }
    default:
        break;   // the head carries no record
    }
}

}  // namespace

int lookupPaperSize(std::int32_t code, std::int32_t* width, std::int32_t* height)
{
    // Codes start at 1, so code 1 reads kPaper[0]; code 0 (custom) and anything past 12 fail and
    // leave the outputs unchanged.
    if (code < 1 || code > 12)
        return 0;
    if (width)
        *width = kPaper[code - 1].width;
    if (height)
        *height = kPaper[code - 1].height;
    return 1;
}

PageDescription::PageDescription() = default;

PageDescription::PageDescription(std::int32_t paper_code, std::int32_t width,
                                 std::int32_t height, std::int32_t rotation,
                                 std::int32_t margin1, std::int32_t margin2,
                                 std::int32_t margin3, std::int32_t margin4,
                                 std::int32_t geometry_extra)
{
    setup(paper_code, width, height, rotation, margin1, margin2, margin3, margin4,
          geometry_extra);
}

PageDescription::~PageDescription()
{
    freeItems();
}

void PageDescription::freeItems()
{
    // The walk starts past the head, which holds no item; next is read before the node is deleted.
    TaggedListNode* node = items_head.next;
    while (node) {
        TaggedListNode* next = node->next;
        free_item(node->kind, node->item);
        delete node;
        node = next;
    }
    // Resetting the head and pointing the tail back at it lets append link the next item straight
    // after the head.
    items_head.next = nullptr;
    items_head.kind = -1;
    items_head.item = nullptr;
    items_tail = &items_head;
}

int PageDescription::setup(std::int32_t paper_code, std::int32_t width, std::int32_t height,
                           std::int32_t rotation, std::int32_t margin1, std::int32_t margin2,
                           std::int32_t margin3, std::int32_t margin4,
                           std::int32_t geometry_extra)
{
    geometry.paper_code = paper_code;
    geometry.width = width;
    geometry.height = height;
    geometry.rotation = rotation;
    geometry.margins[0] = margin1;
    geometry.margins[1] = margin2;
    geometry.margins[2] = margin3;
    geometry.margins[3] = margin4;
    geometry.geometry_extra = geometry_extra;
    // A description reused for another page starts without the old page's items.
    freeItems();
    return 1;
}

void PageDescription::append(std::int32_t kind, void* item)
{
    auto* node = new TaggedListNode;
    node->kind = kind;
    node->item = item;
    // The tail always points at the last node or at items_head, so appending never walks the list.
    items_tail->next = node;
    items_tail = node;
}

int PageDescription::addText(const TextStampItem& item)
{
    if (!item.font_name || !item.text)
        return 0;
    // The copy starts with the caller's string pointers, which are replaced at once with owned
    // copies; link_target stays null when the caller's is null.
    auto* copy = new TextStampItem(item);
    copy->font_name = copy_text(item.font_name);
    copy->text = copy_text(item.text);
    copy->link_target = copy_text(item.link_target);
    append(PageItemText, copy);
    return 1;
}

int PageDescription::addImage(const ImageStampItem& item)
{
    if (!item.image_path)
        return 0;
    auto* copy = new ImageStampItem(item);
    copy->image_path = copy_text(item.image_path);
    copy->link_target = copy_text(item.link_target);
    append(PageItemImage, copy);
    return 1;
}

int PageDescription::addLine(const LineStampItem& item)
{
    // A line record holds no strings, so a plain copy owns everything it needs.
    append(PageItemLine, new LineStampItem(item));
    return 1;
}

int PageDescription::addTextFlow(const TextFlowItem& item)
{
    if (!item.file_path || !item.font_name)
        return 0;
    auto* copy = new TextFlowItem(item);
    copy->file_path = copy_text(item.file_path);
    copy->font_name = copy_text(item.font_name);
    append(PageItemTextFlow, copy);
    return 1;
}

std::int32_t PageDescription::width(std::int32_t w)
{
    std::int32_t table_width = 0;
    std::int32_t table_height = 0;
    // For example, code 9 gives 612 x 792, so width(0) returns 612 whatever width is stored.
    bool on_table = lookupPaperSize(geometry.paper_code, &table_width, &table_height) != 0;
    if (w <= 0)
        return on_table ? table_width : geometry.width;
    // Leaving the table keeps a stored height that is above 0, even when it is
    // not the paper's.
    if (on_table && geometry.height <= 0)
        geometry.height = table_height;
    // From here the stored width and height are the page size, because code 0 fails the table
    // lookup.
    geometry.paper_code = 0;
    geometry.width = w;
    return w;
}

std::int32_t PageDescription::height(std::int32_t h)
{
    std::int32_t table_width = 0;
    std::int32_t table_height = 0;
    bool on_table = lookupPaperSize(geometry.paper_code, &table_width, &table_height) != 0;
    if (h <= 0)
        return on_table ? table_height : geometry.height;
    // For example, with code 1 and a stored width of 0, height(1000) stores width 594, height 1000
    // and code 0.
    if (on_table && geometry.width <= 0)
        geometry.width = table_width;
    geometry.paper_code = 0;
    geometry.height = h;
    return h;
}

std::int32_t PageDescription::rotation(std::int32_t r)
{
    // Only a positive angle is stored: 0 and below query (360 sets 0).
    if (r > 0)
        geometry.rotation = r;
    // Adding 360 before the second modulo folds negative stored angles into 0..359, so -90 becomes
    // 270.
    std::int32_t v = ((geometry.rotation % 360) + 360) % 360;
    // Each quarter turn takes the angles up to 45 degrees either side of it: 100 rounds to 90, 300
    // to 270, and 316..359 wrap to 0.
    if (v <= 45)
        v = 0;
    else if (v <= 135)
        v = 90;
    else if (v <= 225)
        v = 180;
    else if (v <= 315)
        v = 270;
    else
        v = 0;
    // Storing the normalised angle means later queries return the same quarter turn.
    geometry.rotation = v;
    return v;
}
