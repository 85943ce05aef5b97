#pragma once
// What the font files and the installed-font tests share: bytes of synthetic
// TrueType fonts (big-endian numbers, the cmap table with its format-4
// subtables) and a font record of the test's own.
#include <string>
#include <vector>

#include "fonts/font_record.h"
#include "writer/writer_context.h"

namespace fontbytes {

/* `v` as 2 and as 4 big-endian bytes. */
std::string U16(unsigned v);
std::string U32(unsigned long v);

// One format-4 segment: codes start..end, their delta and idRangeOffset.
struct Segment {
    unsigned start, end, delta, range_offset;
};

/* A format-4 subtable of `segments` (the closing 0xFFFF segment is the
   caller's) and a glyph index array; `length` 0 writes the right one. */
std::string Format4(const std::vector<Segment>& segments, const std::vector<unsigned>& glyph_ids = {},
                    unsigned length = 0);

/* Codes `first`..`last` map to glyphs 1.. (delta), everything else to glyph
   0; the closing 0xFFFF segment included. */
std::string Format4Run(unsigned first, unsigned last);

// One subtable of a cmap table: its platform, encoding and bytes.
struct Subtable {
    unsigned platform, encoding;
    std::string bytes;
};

/* A cmap table of `subtables`, in their order. */
std::string Cmap(const std::vector<Subtable>& subtables);

// A record owned by the test, as the font list would hold it: made with the
// context's allocator, released with its free callback.
class Record {
public:
    explicit Record(WriterContext* ctx);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    FontRecord* operator->() const { return record_; }
    FontRecord* get() const { return record_; }

private:
    WriterContext* ctx_;
    FontRecord* record_;
};

}  // namespace fontbytes
