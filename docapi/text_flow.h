// The text-flow renderer: a text file flowed onto pages (`TextFlowItem`).
//
// The file is read whole and taken as host text (Windows-1252), UTF-8 or
// UTF-16 (little- or big-endian), told by its byte-order mark or, without
// one, by its bytes; UTF-8 and UTF-16 are converted to host text, characters
// it has no byte for becoming '?'. The text is split into lines (CR LF, CR
// or LF; tabs expanded to blanks; form feeds kept as page breaks when the
// item paginates), the lines are wrapped to the description's width (at word
// boundaries or at any character) and paginated against its height, and drawn
// line by line in the item's font, colour and rotation, a new page begun at
// every page break; the page may instead grow wider or taller to fit.
//
// A file is outside input: its size, the text its lines expand to, the
// number of lines and pages are bounded (the limits below, checked before
// the memory for them is taken), and the wrapping always advances, so no
// file can make the flow loop or exhaust memory: it flows or is refused.
//
// The pieces are public so that each can be used and checked on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "writer/writer_context.h"

// What detectTextFileEncoding tells.
enum TextFileEncoding : int {
    TextFileHost = 1,      // host text (Windows-1252), taken as it is
    TextFileUtf8 = 2,
    TextFileUtf16Le = 3,   // UTF-16, little-endian
    TextFileUtf16Be = 4,   // UTF-16, big-endian
};

// Limits of a flowed file.
constexpr std::size_t kMaxTextFlowFileBytes = std::size_t{16} << 20;   // the file itself
constexpr std::size_t kMaxTextFlowTextBytes = std::size_t{64} << 20;   // its lines, tabs expanded
constexpr std::size_t kMaxTextFlowLines = 1000000;                     // wrapped and paginated
constexpr std::size_t kMaxTextFlowPages = 20000;                       // pages one flow draws

// Bytes of the lowest and highest tab widths; other widths count as these
// (above the highest: the highest; below the lowest: kDefaultTabWidth).
constexpr std::int32_t kMinTabWidth = 1;
constexpr std::int32_t kMaxTabWidth = 16;
constexpr std::int32_t kDefaultTabWidth = 4;

// A line that is exactly this byte is a page break.
constexpr char kPageBreak = '\f';

// Where readTextFlowLine reads next in a text of `length` bytes (borrowed).
struct TextFlowCursor {
    const char* text = nullptr;
    std::size_t length = 0;
    std::size_t position = 0;               // next byte to read
    std::size_t room = kMaxTextFlowTextBytes;   // bytes of lines still allowed
    bool over = false;                      // a line would have passed `room`: not read
};

/* The encoding of a text file's first `length` bytes: UTF-16 little-endian
   (FF FE), big-endian (FE FF) and UTF-8 (EF BB BF) by their byte-order mark;
   without a mark, UTF-16 when at least half of the first 2048 code units are
   a nonzero byte beside a zero byte on the same side and none the other way
   round, else UTF-8 when the bytes are well-formed UTF-8 with at least one
   character beyond ASCII; else host text. */
int detectTextFileEncoding(const unsigned char* bytes, std::size_t length);

/* Reads the next line at `cursor` into `out` (replaced) and moves past it;
   returns its length, 0 at the end of the text. A line ends at CR LF, a lone
   CR or LF (all consumed) or the end of the text; a tab becomes `tab_width`
   blanks (held to 1..16; below 1 counts as 4); a zero byte is dropped. With
   `form_feeds` nonzero a form feed ends a line before it, and alone it is a
   line of its own (kPageBreak); otherwise it is dropped. An empty line
   becomes one blank. A line longer than the cursor's room is not read: 0,
   `over` set, the cursor unmoved. */
std::size_t readTextFlowLine(TextFlowCursor* cursor, std::string* out, std::int32_t tab_width,
                             int form_feeds);

/* The bytes of a text file turned into lines: the encoding told, UTF-8 and
   UTF-16 converted to host text (after their mark), then split with
   readTextFlowLine. `lines` is replaced. 1; 0 when the text's lines would
   pass kMaxTextFlowTextBytes or be more than kMaxTextFlowLines (`lines` then
   empty; the reading stops at the limit). */
int splitTextFlowBytes(const char* bytes, std::size_t length, std::int32_t tab_width,
                       int form_feeds, std::vector<std::string>* lines);

/* Reads `item`'s file and splits it (its tab width; form feeds kept when it
   paginates without growing taller). 1; 0 when the file cannot be opened as
   a regular file (a FIFO or a device is never waited on), cannot be read, is
   larger than kMaxTextFlowFileBytes or its text passes the limits. */
int loadTextFlowFile(const TextFlowItem& item, std::vector<std::string>* lines);

/* Where a break before character `at` of `text` (`length` bytes) moves to a
   word boundary (letters are A-Z and a-z): n letters from the break on, m
   from the break back (the one at the break counted in both); n when n < m
   (the piece takes the rest of the word), else -m (the break moves before the
   word and the character in front of it). Never back to the start of the
   text: when the word begins the text, 0 (the word is broken at `at`). */
std::ptrdiff_t wordBoundaryShift(const char* text, std::size_t length, std::size_t at);

/* Cuts the next piece of `*rest` (`*rest_length` bytes) that fits between the
   item's margins on a page `page_width` points wide in `font` at the item's
   size into `out`, and moves `*rest` past it. With wrap mode 1 the piece ends
   at a word boundary (wordBoundaryShift). A piece holds at least one
   character: a character or word wider than the room is broken. 1 while a
   piece was cut, 0 when nothing is left. */
int fitTextFlowLine(WriterContext* ctx, const TextFlowItem& item, int font,
                    std::int32_t page_width, const char** rest, std::size_t* rest_length,
                    std::string* out);

/* Wraps every line wider than the room on a page `page_width` points wide
   into pieces (fitTextFlowLine), when the item wraps (wrap mode nonzero) and
   does not grow wider. false, the lines left as they were, when there would
   be more than kMaxTextFlowLines. */
bool wrapTextFlowLines(WriterContext* ctx, const TextFlowItem& item, int font,
                       std::int32_t page_width, std::vector<std::string>* lines);

/* Page breaks and growth against a page `page_height` points high. Growing
   taller: the height the lines need (count x size + top and bottom margins,
   at most 14400) when that is more than `page_height`, else 0; the lines
   stay. Paginating: a page break is put before every line that would not fit
   (never before a page break of the file's own) and 0 returned; -1, the
   lines left as they were, when that would make more than kMaxTextFlowLines
   lines or kMaxTextFlowPages pages. Else 0. */
std::int32_t paginateTextFlowLines(const TextFlowItem& item, std::int32_t page_height,
                                   std::vector<std::string>* lines);

/* The item's font (a standard font with the page settings' encoding, else an
   installed font), selected at the item's size; its handle or a negative
   value when it cannot be had. */
int selectTextFlowFont(WriterContext* ctx, const TextFlowItem& item);

/* Flows `item`'s file onto the context's open page and, at every page break,
   onto a new page of `description`'s size and rotation (the rotation is set
   for the pages the flow writes). With `stamping` nonzero the open page is a
   page of an opened file being stamped: pages cannot be added or grown, so
   the flow draws up to its first page break. 1 drawn; 0 when the file cannot
   be read or is over the limits, the font cannot be had, a new page cannot
   be begun, or memory ran out (the open page then holds what was drawn).
   Borrowed: `item` and `description` are only read. */
int drawTextFlowItem(WriterContext* ctx, const TextFlowItem& item,
                     const PageDescription& description, int stamping);
