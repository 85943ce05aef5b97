// The TrueType subset of an embedded installed font: a complete font program
// of only the glyphs the record's glyph list asks for, numbered in list order
// (so glyph k is the one the Identity-H code k shows), built in memory from
// the tables the loader kept and from the font opened again through the
// installed-font host for the name table, the glyph outlines and the cmap.
//
// Twelve tables, laid out one after the other from offset 204 in this order:
// head, hhea, maxp, fpgm, cvt, prep, post, loca, hmtx, cmap, name, glyf.
// Composite glyphs bring their components along (after the listed glyphs),
// and the component numbers inside the copied composites are rewritten to
// the subset's numbering. Nothing read from the font is trusted for a bound:
// glyph numbers are checked against the glyph count, glyph extents against
// the glyf table, and a composite that cannot be followed becomes an empty
// glyph.
#include <cmath>
#include <cstring>
#include <memory>

#include "fonts/detail/host_font_tables.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "platform/byte_order.h"
#include "platform/font_host.h"
#include "writer/writer_context.h"

using plat::Be16;

namespace {

constexpr const char* kCaller = "subset";
constexpr int kTables = 12;
constexpr std::uint32_t kFirstTable = 12 + 16 * kTables;   // 204
constexpr std::int32_t kMostListed = 32767;                 // glyph-list entries a subset takes
constexpr std::uint32_t kMostGlyphs = 65535;                // glyphs a font can number
constexpr std::uint32_t kCopyPiece = 2048;                  // bytes per outline read
constexpr std::uint32_t kGlyf = 0x676C7966;                 // "glyf"
constexpr std::uint32_t kName = 0x6E616D65;                 // "name"

// Composite glyph flags.
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

std::uint32_t padding_length(std::uint64_t n)
{
    return static_cast<std::uint32_t>((4 - n % 4) % 4);
}

// A block of `count` elements from the context's allocator, zeroed and
// released at the end of the scope unless handed out.
template <typename T>
class Block {
public:
    Block(WriterContext* ctx, std::size_t count) : ctx_(ctx)
    {
        data_ = static_cast<T*>(pw_calloc(ctx, sizeof(T) * (count ? count : 1), kCaller));
        if (!data_)
            pw_fail(ctx, PW_ERR_NO_MEMORY);
    }
    ~Block()
    {
        if (data_)
            ctx_->free_proc(ctx_, data_);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }
    T* release()
    {
        T* d = data_;
        data_ = nullptr;
        return d;
    }

private:
    WriterContext* ctx_;
    T* data_ = nullptr;
};

// A growing byte string from the context's allocator: the font program.
class Bytes {
public:
    explicit Bytes(WriterContext* ctx) : ctx_(ctx) {}
    ~Bytes()
    {
        if (data_)
            ctx_->free_proc(ctx_, data_);
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    // Room for `n` more bytes, zeroed, at the end; null when it cannot be had.
    unsigned char* extend(std::uint64_t n)
    {
        if (!ok_ || n > 0x7FFFFFFFu - size_) {
            fail();
            return nullptr;
        }
        if (size_ + n > capacity_) {
            std::uint64_t grown = capacity_ ? capacity_ : 4096;
            while (grown < size_ + n)
                grown *= 2;
            if (grown > 0x7FFFFFFFu)
                grown = 0x7FFFFFFFu;
            auto* block = static_cast<unsigned char*>(
                data_ ? ctx_->realloc_proc(ctx_, data_, grown, kCaller)
                      : ctx_->alloc_proc(ctx_, grown, kCaller));
            if (!block) {
                fail();
                return nullptr;
            }
            data_ = block;
            capacity_ = grown;
        }
        unsigned char* at = data_ + size_;
        std::memset(at, 0, n);
        size_ += n;
        return at;
    }
    void shrink_to(std::uint64_t n)
    {
        if (n < size_)
            size_ = n;
    }
    void u16(std::uint32_t v)
    {
        if (unsigned char* p = extend(2))
            put16(p, v);
    }
    void u32(std::uint32_t v)
    {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void bytes(const void* b, std::uint64_t n)
    {
        if (n == 0)
            return;
        if (unsigned char* p = extend(n))
            std::memcpy(p, b, n);
    }
    void pad() { extend(padding_length(size_)); }

    bool ok() const { return ok_; }
    std::uint64_t size() const { return size_; }
    unsigned char* data() const { return data_; }
    unsigned char* release()
    {
        unsigned char* d = data_;
        data_ = nullptr;
        return d;
    }

private:
    void fail()
    {
        if (ok_)
            pw_fail(ctx_, PW_ERR_NO_MEMORY);
        ok_ = false;
    }

    WriterContext* ctx_;
    unsigned char* data_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t capacity_ = 0;
    bool ok_ = true;
};

// The glyphs of the subset: source glyph numbers in subset order, and for
// each source glyph its first subset number (-1 none yet).
struct GlyphSet {
    Block<std::uint16_t> sources;
    Block<std::int32_t> subset_of;
    std::uint32_t count = 0;

    GlyphSet(WriterContext* ctx, std::uint32_t source_glyphs)
        : sources(ctx, kMostGlyphs), subset_of(ctx, source_glyphs)
    {
        for (std::uint32_t g = 0; subset_of.get() && g < source_glyphs; ++g)
            subset_of[g] = -1;
    }
    // The subset number of source glyph `g`, added when new; -1 when the
    // subset is full.
    std::int32_t add(std::uint16_t g, bool reuse)
    {
        if (reuse && subset_of[g] >= 0)
            return subset_of[g];
        if (count >= kMostGlyphs)
            return -1;
        sources[count] = g;
        if (subset_of[g] < 0)
            subset_of[g] = static_cast<std::int32_t>(count);
        return static_cast<std::int32_t>(count++);
    }
};

// Copies the outline of source glyph `g` to the end of `glyf` in pieces;
// answers the bytes copied (an extent the loca gives backwards, or outside
// the glyf table, copies what the table holds of it, or nothing) and sets
// `*damaged` when that is less than the loca gives.
std::uint64_t copy_outline(plat::HostFont* font, const HostFontTables* t, std::uint16_t g,
                           Bytes& glyf, bool* damaged)
{
    const std::uint32_t from = t->loca[g];
    const std::uint32_t to = t->loca[g + 1];
    *damaged = to < from;
    if (to <= from)
        return 0;
    *damaged = true;
    const std::int64_t held = font->ReadData(kGlyf, from, nullptr, 0);
    if (held <= 0)
        return 0;
    const std::uint64_t length =
        static_cast<std::uint64_t>(held) < to - from ? static_cast<std::uint64_t>(held) : to - from;
    const std::uint64_t start = glyf.size();
    if (!glyf.extend(length))
        return 0;
    std::uint64_t done = 0;
    while (done < length) {
        const std::uint32_t piece =
            static_cast<std::uint32_t>(length - done < kCopyPiece ? length - done : kCopyPiece);
        const std::int64_t n =
            font->ReadData(kGlyf, from + static_cast<std::uint32_t>(done), glyf.data() + start + done, piece);
        if (n <= 0)
            break;
        done += static_cast<std::uint64_t>(n);
    }
    glyf.shrink_to(start + done);
    *damaged = done < to - from;
    return done;
}

// Bytes of one component of a composite glyph with `flags`: flags, glyph
// index, the two arguments and the transformation.
std::uint64_t component_bytes(std::uint16_t flags)
{
    std::uint64_t n = 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale)
        n += 2;
    else if (flags & kHaveXYScale)
        n += 4;
    else if (flags & kHaveTwoByTwo)
        n += 8;
    return n;
}

// The composite glyph of `length` bytes at `glyph`: every component brought
// into the subset and its number rewritten. False (the glyph is to be
// dropped) when the description ends inside a component or names a glyph
// the font does not have.
bool renumber_components(unsigned char* glyph, std::uint64_t length, const HostFontTables* t,
                         GlyphSet& set)
{
    // First the whole walk, so that a broken composite adds nothing.
    std::uint64_t at = 10;
    for (;;) {
        if (at + 4 > length)
            return false;
        const std::uint16_t flags = Be16(glyph + at);
        if (Be16(glyph + at + 2) >= t->num_glyphs)
            return false;
        at += component_bytes(flags);
        if (at > length)
            return false;
        if (!(flags & kMoreComponents))
            break;
    }
    at = 10;
    for (;;) {
        const std::uint16_t flags = Be16(glyph + at);
        const std::int32_t number = set.add(Be16(glyph + at + 2), true);
        if (number < 0)
            return false;
        put16(glyph + at + 2, static_cast<std::uint32_t>(number));
        at += component_bytes(flags);
        if (!(flags & kMoreComponents))
            return true;
    }
}

struct TableOut {
    const char* tag;
    std::uint32_t length;     // as the directory gives it
    std::uint32_t offset;
};

}  // namespace

int pf_build_truetype_subset(WriterContext* ctx, int index, PfSubset* subset)
{
    if (!subset)
        return 0;
    *subset = {};
    FontRecord* r = pf_font(ctx, index);
    if (!r || !r->host_tables)
        return 0;
    const HostFontTables* t = r->host_tables;
    if (!t->loca || t->loca_count < t->num_glyphs + 1 || t->num_glyphs == 0 || !t->advances ||
        !t->left_side_bearings)
        return 0;   // CFF outlines, or no glyph locations: nothing to take glyphs from
    std::unique_ptr<plat::HostFont> font = plat::CurrentFontHost().Open(t->face, 0, false);
    if (!font)
        return 0;

    const std::int32_t listed = r->glyph_list
                                    ? (r->glyph_list_count < 0 ? 0
                                       : r->glyph_list_count > kMostListed ? kMostListed
                                                                           : r->glyph_list_count)
                                    : 0;
    GlyphSet set(ctx, t->num_glyphs);
    if (!set.sources.get() || !set.subset_of.get())
        return 0;

    // The listed glyphs, looked up in the font's own Unicode subtable, read
    // once for all of them.
    std::uint32_t cmap_size = 0;
    pf_read_host_cmap_format4(font.get(), nullptr, 0, &cmap_size);
    Block<unsigned char> cmap(ctx, cmap_size);
    if (!cmap.get())
        return 0;
    const bool have_cmap =
        cmap_size > 0 && pf_read_host_cmap_format4(font.get(), cmap.get(), cmap_size, &cmap_size) == 1;
    // Characters that come out empty: listed without a glyph (the .notdef
    // box or nothing is drawn), or whose outline is damaged.
    std::int32_t empty = 0;
    for (std::int32_t i = 0; i < listed; ++i) {
        const std::uint16_t g =
            have_cmap ? pf_format4_subtable_glyph(cmap.get(), r->glyph_list[i].unicode, t->num_glyphs) : 0;
        if (g == 0)
            ++empty;
        set.add(g, false);
    }
    // A font of no glyph is refused by font loaders: an empty list still
    // gets the font's .notdef glyph.
    if (set.count == 0)
        set.add(0, false);

    // Outlines, the components of composites following as they are met.
    Bytes glyf(ctx);
    Block<std::uint32_t> loca(ctx, kMostGlyphs + 1u);
    if (!loca.get())
        return 0;
    for (std::uint32_t j = 0; j < set.count && glyf.ok(); ++j) {
        const std::uint64_t start = glyf.size();
        loca[j] = static_cast<std::uint32_t>(start);
        bool damaged = false;
        const std::uint64_t length = copy_outline(font.get(), t, set.sources[j], glyf, &damaged);
        unsigned char* glyph = glyf.data() + start;
        if (length >= 10 && static_cast<std::int16_t>(Be16(glyph)) < 0 &&
            !renumber_components(glyph, length, t, set)) {
            glyf.shrink_to(start);
            damaged = true;
        } else if (length > 0 && length < 10) {
            glyf.shrink_to(start);   // too short for a glyph header
            damaged = true;
        }
        if (damaged && set.sources[j] != 0)
            ++empty;   // a damaged .notdef is counted with the characters that show it
    }
    const std::uint32_t count = set.count;
    loca[count] = static_cast<std::uint32_t>(glyf.size());

    // The name table as the font stores it (a bare header when it cannot be read).
    const std::int64_t name_held = font->ReadData(kName, 0, nullptr, 0);
    const std::uint32_t name_wanted =
        name_held <= 0 ? 0
        : static_cast<std::uint64_t>(name_held) < t->name_length ? static_cast<std::uint32_t>(name_held)
                                                                 : t->name_length;
    Block<unsigned char> name(ctx, name_wanted);
    std::uint32_t name_length = 0;
    if (name.get() && name_wanted > 0) {
        const std::int64_t n = font->ReadData(kName, 0, name.get(), name_wanted);
        name_length = n > 0 ? static_cast<std::uint32_t>(n) : 0;
    }
    static const unsigned char kBareName[6] = {0, 0, 0, 0, 0, 6};
    const unsigned char* name_bytes = name_length >= 6 ? name.get() : kBareName;
    if (name_length < 6)
        name_length = sizeof kBareName;
    font.reset();
    if (!glyf.ok() || pw_failed(ctx))
        return 0;

    auto padded = [](std::uint64_t n) { return static_cast<std::uint32_t>(n + padding_length(n)); };
    const std::uint32_t cvt_length = 2u * static_cast<std::uint32_t>(t->cvt_count);
    TableOut tables[kTables] = {
        {"head", 56, 0},
        {"hhea", 36, 0},
        {"maxp", 32, 0},
        {"fpgm", padded(t->fpgm_length), 0},
        {"cvt ", padded(cvt_length), 0},
        {"prep", padded(t->prep_length), 0},
        {"post", 32, 0},
        {"loca", 4 * count + 4, 0},
        {"hmtx", 4 * count, 0},
        {"cmap", padded(2ull * listed + 22), 0},
        {"name", name_length, 0},
        {"glyf", static_cast<std::uint32_t>(glyf.size()), 0},
    };
    std::uint64_t offset = kFirstTable;
    for (TableOut& table : tables) {
        table.offset = static_cast<std::uint32_t>(offset);
        offset += table.length;
    }
    if (offset > 0x7FFFFFFFu)
        return 0;

    Bytes out(ctx);
    // Offset table: 12 tables, searchRange 128, entrySelector 3, rangeShift 64.
    out.u32(t->sfnt_version);
    out.u16(kTables);
    out.u16(128);
    out.u16(3);
    out.u16(64);
    for (const TableOut& table : tables) {
        out.bytes(table.tag, 4);
        out.u32(0);
        out.u32(table.offset);
        out.u32(table.length);
    }
    // head: glyph locations are 32-bit (the loader made them so).
    out.bytes(t->head, sizeof t->head);
    out.u16(0);
    // hhea and maxp with the subset's glyph count.
    unsigned char hhea[sizeof t->hhea];
    std::memcpy(hhea, t->hhea, sizeof hhea);
    put16(hhea + 34, count);
    out.bytes(hhea, sizeof hhea);
    unsigned char maxp[sizeof t->maxp];
    std::memcpy(maxp, t->maxp, sizeof maxp);
    put16(maxp + 4, count);
    out.bytes(maxp, sizeof maxp);
    out.bytes(t->fpgm, t->fpgm_length);
    out.pad();
    out.bytes(t->cvt, cvt_length);
    out.pad();
    out.bytes(t->prep, t->prep_length);
    out.pad();
    // post: a header without glyph names is version 3.0.
    out.u32(0x00030000);
    out.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(t->italic_angle * 65536.0))));
    out.u16(static_cast<std::uint16_t>(t->underline_position));
    out.u16(static_cast<std::uint16_t>(t->underline_thickness));
    out.bytes(t->post + 12, 20);
    for (std::uint32_t j = 0; j <= count; ++j)
        out.u32(loca[j]);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint16_t g = set.sources[j];
        const std::uint32_t last = t->number_of_hmetrics - 1u;
        out.u16(t->advances[g < last ? g : last]);
        out.u16(static_cast<std::uint16_t>(t->left_side_bearings[g]));
    }
    // cmap: one Macintosh record with a format-6 subtable giving code i the
    // glyph i AND 0xFF.
    out.u16(0);
    out.u16(1);
    out.u16(1);
    out.u16(0);
    out.u32(12);
    out.u16(6);
    out.u16(10 + 2 * static_cast<std::uint32_t>(listed));
    out.u16(0);
    out.u16(0);
    out.u16(static_cast<std::uint32_t>(listed));
    for (std::int32_t i = 0; i < listed; ++i)
        out.u16(static_cast<std::uint32_t>(i) & 0xFF);
    out.pad();
    out.bytes(name_bytes, name_length);
    out.bytes(glyf.data(), glyf.size());
    if (!out.ok() || out.size() != offset)
        return 0;

    Block<std::int32_t> widths(ctx, static_cast<std::size_t>(listed));
    if (!widths.get())
        return 0;
    for (std::int32_t i = 0; i < listed; ++i)
        widths[i] = pf_host_glyph_width(t, set.sources[i]);

    if (empty > 0)
        pw_error(ctx, PW_ERR_FONT_GLYPHS, "%s: %d of %d", t->face, empty, listed);

    subset->length = static_cast<std::int32_t>(out.size());
    subset->data = out.release();
    subset->width_count = listed;
    subset->widths = widths.release();
    return 1;
}

int pf_host_glyph_code(WriterContext* ctx, int font, std::uint16_t unicode)
{
    FontRecord* r = pf_font(ctx, font);
    if (!r || !r->host_tables || !r->glyph_list)
        return -1;
    const std::uint16_t glyph = pf_host_format4_glyph(r->host_tables, unicode);
    if (!r->used_glyphs || pf_bitset_test(r->used_glyphs, glyph)) {
        for (std::int32_t i = 0; i < r->glyph_list_count; ++i) {
            if (r->glyph_list[i].unicode == unicode)
                return i;
        }
    }
    if (r->glyph_list_count >= kMostListed)
        return -1;
    if (r->glyph_list_count >= r->glyph_list_capacity) {
        const std::size_t grown = r->glyph_list_capacity > 0 ? 2u * r->glyph_list_capacity : 1024u;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&r->glyph_list), sizeof(FontGlyphEntry),
                     static_cast<std::size_t>(r->glyph_list_capacity), grown, 0))
            return -1;
        r->glyph_list_capacity = static_cast<std::int32_t>(grown);
    }
    r->glyph_list[r->glyph_list_count] = {glyph, unicode};
    pf_bitset_set(r->used_glyphs, glyph);
    return r->glyph_list_count++;
}
