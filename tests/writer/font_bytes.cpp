/*
 * Produces the big-endian bytes of synthetic TrueType cmap data and a font record the test owns.
 * U16 and U32 write the high byte first; Format4 lays out a format-4 subtable from segments and
 * glyph ids, Format4Run adds one delta-mapped run plus the closing segment, and Cmap puts
 * subtables behind a directory. Record allocates and initialises its FontRecord in the constructor
 * and releases it in the destructor.
 */
#include "font_bytes.h"

namespace fontbytes {

std::string U16(unsigned v)
{
    return {static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string U32(unsigned long v)
{
    return U16(v >> 16 & 0xFFFF) + U16(v & 0xFFFF);
}

std::string Format4(const std::vector<Segment>& segments, const std::vector<unsigned>& glyph_ids,
                    unsigned length)
{
    const unsigned n = static_cast<unsigned>(segments.size());
    // The header takes 16 bytes, each segment 8 and each glyph id 2, so two segments and no ids
    // give a length of 32.
    if (length == 0)
        length = 16 + 8 * n + 2 * static_cast<unsigned>(glyph_ids.size());
    std::string s = U16(4) + U16(length) + U16(0) + U16(2 * n) + U16(0) + U16(0) + U16(0);
    for (const Segment& g : segments)
        s += U16(g.end);
    s += U16(0);
    for (const Segment& g : segments)
        s += U16(g.start);
    for (const Segment& g : segments)
        s += U16(g.delta);
    for (const Segment& g : segments)
        s += U16(g.range_offset);
    for (unsigned id : glyph_ids)
        s += U16(id);
    return s;
}

std::string Format4Run(unsigned first, unsigned last)
{
    // The delta sends first to glyph 1: for 0x20 it is 0xFFE1, and 0x20 + 0xFFE1 wraps to 1 in 16
    // bits.
    return Format4({{first, last, (1u - first) & 0xFFFF, 0}, {0xFFFF, 0xFFFF, 1, 0}});
}

std::string Cmap(const std::vector<Subtable>& subtables)
{
    std::string cmap = U16(0) + U16(static_cast<unsigned>(subtables.size()));
    std::string data;
    // Offsets count from the start of the cmap table, so with two subtables the first subtable's
    // data sits at 20.
    const unsigned header = 4 + 8 * static_cast<unsigned>(subtables.size());
    for (const Subtable& s : subtables) {
        cmap += U16(s.platform) + U16(s.encoding) + U32(header + data.size());
        data += s.bytes;
    }
    return cmap + data;
}

Record::Record(WriterContext* ctx) : ctx_(ctx)
{
    // The memory comes zeroed from the context's allocator before the record is initialised; the
    // destructor undoes both steps in reverse order.
    record_ = static_cast<FontRecord*>(pw_calloc(ctx, sizeof(FontRecord), "test"));
    pf_init_font_record(ctx, record_);
}

Record::~Record()
{
    pf_free_font_record(ctx_, record_);
    ctx_->free_proc(ctx_, record_);
}

}  // namespace fontbytes
