// The document API's chief header for pages: the page geometry with its paper
// table, the page description (a geometry and an ordered list of page items)
// and the records of the four item kinds the renderers draw.
//
// A description owns its items and every string they hold; the caller keeps
// the item and strings it hands to `addText` (and its siblings), which are
// copied. Records and strings of a description come from the process heap: a
// description lives outside any writer context.
#pragma once

#include <cstdint>

#include "writer/placement.h"     // PagePosition codes held in an item's x and y
#include "writer/tagged_list.h"

class Document;

// ---------------------------------------------------------------------------
// Item kinds and codes

// The kind of a node in a description's item list.
enum PageItemKind : std::int32_t {
    PageItemText = 0,       // TextStampItem
    PageItemImage = 1,      // ImageStampItem
    PageItemLine = 2,       // LineStampItem
    PageItemTextFlow = 3,   // TextFlowItem
};

// `alignment` values of a text stamp; any other value aligns left.
enum TextAlignment : std::int32_t {
    AlignCentre = 17,
    AlignRight = 18,
};

// `link_kind` values of text and image stamps.
enum LinkKind : std::int32_t {
    LinkNone = 0,
    LinkWeb = 1,          // `link_target` is a URI
    LinkPage = 2,         // `link_page` of this file
    LinkLaunch = 3,       // `link_target` is a file to open
    LinkRemotePage = 4,   // `link_page` of the file `link_target`
};

// ---------------------------------------------------------------------------
// Geometry

/* Size of paper `code` (1..12) in points: 1 with *width and *height set; 0 for
   any other code (outputs unchanged). Null outputs are skipped. */
int lookupPaperSize(std::int32_t code, std::int32_t* width, std::int32_t* height);

// A page's size and rotation. The margins and the last value are carried for
// callers and read by no renderer.
struct PageGeometry {
    /* Paper code 1 (594 x 792), rotation 0, margins 64, last value 4. */
    PageGeometry() = default;

    std::int32_t paper_code = 1;            // 0 custom size, 1..12 the paper table
    std::int32_t width = 594;               // used when paper_code is 0
    std::int32_t height = 792;              // used when paper_code is 0
    std::int32_t rotation = 0;              // degrees; 0, 90, 180, 270 once normalised
    std::int32_t margins[4] = {64, 64, 64, 64};
    std::int32_t geometry_extra = 4;
};

// ---------------------------------------------------------------------------
// Item records. String fields of a caller's record are borrowed; in a
// description's list they are the description's own copies.

// A text stamp (kind 0): placeholders expanded, laid out in a box, placed by
// position or code, turned, coloured, optionally outlined and linked.
struct TextStampItem {
    /* The defaults: "Courier" 16 pt red at (64, 64), word wrap on, no box, no link. */
    TextStampItem() = default;

    const char* font_name = "Courier";  // a standard font name, else an installed font's
    const char* text = nullptr;         // with placeholders; byte 10 separates lines
    std::int32_t x = 64;                // box left from the page's left edge, or a PagePosition
    std::int32_t y = 64;                // box top downwards from the page's top, or the same code
    std::int32_t color = 255;           // COLORREF: red in the low byte, then green, blue
    std::int32_t font_size = 16;        // points; also the line pitch unit
    std::int32_t outline = 0;           // nonzero: outlined text
    std::int32_t rotation = 0;          // degrees counter-clockwise, added to the page's
    std::int32_t background = 0;        // 1: under the page's own content
    std::int32_t reserved_a = 1;        // read by nothing
    std::int32_t word_wrap = 1;         // nonzero: too-wide lines break at a blank
    std::int32_t box_width = -1;        // > 0: lines wrap at it; else the widest line
    std::int32_t box_height = -1;       // > 0: limits lines to box_height / font_size
    std::int32_t reserved_b = -1;       // read by nothing
    std::int32_t alignment = 0;         // AlignCentre, AlignRight, anything else left
    std::int32_t offset_x = 0;          // points to the right, as displayed
    std::int32_t offset_y = 0;          // points downwards, as displayed
    std::int32_t link_kind = LinkNone;  // a LinkKind
    const char* link_target = nullptr;  // URI or file name, by link_kind
    std::int32_t link_page = 0;         // page for LinkPage and LinkRemotePage
};

// An image file stamped onto the page (kind 1).
struct ImageStampItem {
    std::int32_t reserved_a = 0;        // read by nothing
    const char* image_path = nullptr;   // JPEG, PNG, TIFF or GIF file
    std::int32_t tiff_page = 1;         // page of a multi-page TIFF file
    std::int32_t x = 64;                // as in TextStampItem
    std::int32_t y = 64;
    std::int32_t width = 0;             // points; 0 = the image's own size
    std::int32_t height = 0;
    std::int32_t reserved_b = 0;        // read by nothing
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t rotation = 0;
    std::int32_t background = 0;
    std::int32_t width_percent = 0;     // > 0: scales the image's own width
    std::int32_t height_percent = 0;    // > 0: scales the image's own height
    std::int32_t link_kind = LinkNone;
    const char* link_target = nullptr;
    std::int32_t link_page = 0;
};

// A straight line (kind 2); it holds no strings.
struct LineStampItem {
    std::int32_t reserved_a = 0;        // read by nothing
    std::int32_t reserved_b = 0;        // read by nothing
    std::int32_t x = 64;                // as in TextStampItem
    std::int32_t y = 64;
    std::int32_t reserved_c = 0;        // read by nothing
    std::int32_t reserved_d = 0;        // read by nothing
    std::int32_t color = 0;             // COLORREF
    std::int32_t line_width = 1;        // points
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    std::int32_t rotation = 0;
    std::int32_t background = 0;
    std::int32_t width_percent = 0;     // length as a percentage of the page width
    std::int32_t height_percent = 0;    // length as a percentage of the page height
};

// A text file flowed onto pages (kind 3).
struct TextFlowItem {
    const char* file_path = nullptr;    // ANSI, UTF-8 or UTF-16 text file
    const char* font_name = nullptr;
    std::int32_t font_size = 12;        // points; also the line pitch
    std::int32_t reserved_a = 0;        // read by nothing
    std::int32_t color = 0;             // COLORREF
    std::int32_t line_background = -1;  // COLORREF, -1 none
    std::int32_t margin_left = 64;      // points
    std::int32_t margin_right = 64;
    std::int32_t margin_top = 64;
    std::int32_t margin_bottom = 64;
    std::int32_t tab_width = 4;         // 1..16; above 16 counts as 16, below 1 as 4
    std::int32_t outline = 0;
    std::int32_t rotation = 0;
    std::int32_t reserved_b = 0;        // read by nothing
    std::int32_t grow_width = 0;
    std::int32_t wrap_mode = 1;         // 0 none, 1 at word boundaries, other at the character
    std::int32_t grow_height = 0;
    std::int32_t paginate = 1;
};

// ---------------------------------------------------------------------------
// Description

// One page to add or to stamp. A `Document` is a description of the page it
// selected last. Plain class, not polymorphic: never delete a derived object
// through a PageDescription pointer. Not copyable: the list head is held by
// value and the tail may point at it.
class PageDescription {
public:
    /* The PageGeometry defaults, an empty item list, no source. */
    PageDescription();
    /* The nine geometry values, an empty item list, no source. */
    PageDescription(std::int32_t paper_code, std::int32_t width, std::int32_t height,
                    std::int32_t rotation, std::int32_t margin1, std::int32_t margin2,
                    std::int32_t margin3, std::int32_t margin4, std::int32_t geometry_extra);
    PageDescription(const PageDescription&) = delete;
    PageDescription& operator=(const PageDescription&) = delete;
    /* Frees every item with the strings it owns, and every node. */
    ~PageDescription();

    /* Sets the nine geometry values and empties the item list (freeing any
       items it held); returns 1. */
    int setup(std::int32_t paper_code, std::int32_t width, std::int32_t height,
              std::int32_t rotation, std::int32_t margin1, std::int32_t margin2,
              std::int32_t margin3, std::int32_t margin4, std::int32_t geometry_extra);

    /* Appends a copy of `item` (its strings copied; font_name and text must be
       present); returns 1, 0 when either is missing. */
    int addText(const TextStampItem& item);
    /* Appends a copy of an image item (image_path must be present); 1, or 0. */
    int addImage(const ImageStampItem& item);
    /* Appends a copy of a line item; returns 1. */
    int addLine(const LineStampItem& item);
    /* Appends a copy of a text-flow item (both strings must be present); 1, or 0. */
    int addTextFlow(const TextFlowItem& item);

    /* w <= 0: the page width (the paper table's for codes 1..12). w > 0: sets a
       custom width (paper code 0; the table's height fills in a stored height
       that is <= 0, any other stored height stays) and returns w. */
    std::int32_t width(std::int32_t w = 0);
    /* As width, with the roles of width and height exchanged. */
    std::int32_t height(std::int32_t h = 0);
    /* r > 0 is stored; r <= 0 only queries. Returns the stored rotation
       normalised to 0, 90, 180 or 270 (and keeps it so). */
    std::int32_t rotation(std::int32_t r = 0);

    PageGeometry geometry;
    TaggedListNode items_head;               // kind -1, no item; `next` is the first item
    TaggedListNode* items_tail = &items_head;
    Document* source_document = nullptr;     // set when this stands for a page of an opened file
    std::int32_t source_page = 0;            // page number in source_document

private:
    void append(std::int32_t kind, void* item);
    void freeItems();
};
