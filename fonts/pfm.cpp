// PFM (Windows Printer Font Metrics) files of PostScript Type 1 fonts: the
// name, the descriptor metrics, the character set (which decides the
// encoding) and the widths of the codes the file covers. All values are
// little-endian at fixed offsets from the start of the file.
#include <cstdint>
#include <cstring>
#include <limits>

#include "fonts/detail/fonts_imp.h"
#include "fonts/font_files.h"
#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "platform/files.h"
#include "writer/writer_context.h"

namespace {

constexpr const char* kCaller = "pfm";

// Fixed offsets of the PFM header and its extended text metrics.
constexpr std::size_t kVersion = 0;
constexpr std::size_t kAscent = 74;
constexpr std::size_t kItalic = 80;
constexpr std::size_t kWeight = 83;
constexpr std::size_t kCharSet = 85;
constexpr std::size_t kPitchAndFamily = 90;
constexpr std::size_t kMaxWidth = 93;
constexpr std::size_t kFirstChar = 95;
constexpr std::size_t kLastChar = 96;
constexpr std::size_t kExtentTable = 123;
constexpr std::size_t kDriverInfo = 139;
constexpr std::size_t kCapHeight = 161;
constexpr std::size_t kXHeight = 163;
constexpr std::size_t kLowerCaseDescent = 167;
constexpr std::size_t kSlant = 169;
constexpr std::size_t kUnderlineOffset = 179;
constexpr std::size_t kUnderlineWidth = 181;
constexpr std::size_t kDeviceName = 199;          // "PostScript"
constexpr std::size_t kSmallestFile = kDeviceName + 10;

constexpr int kDefaultWidth = 250;

struct Bytes {
    const unsigned char* data;
    std::size_t size;

    unsigned u8(std::size_t at) const { return data[at]; }
    unsigned u16(std::size_t at) const { return data[at] | data[at + 1] << 8; }
    int s16(std::size_t at) const { return static_cast<int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const
    {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
};

// The header checks: a PostScript PFM file whose driver-info name and extent
// table lie whole inside it. Null when it passes, else what is wrong.
const char* header_fault(const Bytes& b)
{
    if (b.size < kSmallestFile)
        return "it is shorter than a PFM header";
    const unsigned version = b.u16(kVersion);
    if (version != 0x100 && version != 0x200)
        return "its version is neither 1.0 nor 2.0";
    if (std::memcmp(b.data + kDeviceName, "PostScript", 10) != 0)
        return "it is not the metrics of a PostScript font";
    const std::uint64_t name = b.u32(kDriverInfo);
    if (name >= b.size || !std::memchr(b.data + name, '\0', b.size - name))
        return "its font name lies outside the file";
    const unsigned first = b.u8(kFirstChar);
    const unsigned last = b.u8(kLastChar);
    const std::uint64_t count = last >= first ? last - first + 1 : 0;
    if (static_cast<std::uint64_t>(b.u32(kExtentTable)) + 2 * count > b.size)
        return "its width table lies outside the file";
    return nullptr;
}

// The whole file in a block from the context's allocator; null when it
// cannot be read (or is 2 GB or more).
unsigned char* read_whole(WriterContext* ctx, std::FILE* file, std::size_t* size)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return nullptr;
    const long length = std::ftell(file);
    if (length < 0 || length >= std::numeric_limits<int32_t>::max() ||
        std::fseek(file, 0, SEEK_SET) != 0)
        return nullptr;
    auto* block = static_cast<unsigned char*>(ctx->alloc_proc(ctx, length > 0 ? length : 1, kCaller));
    if (!block) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    if (std::fread(block, 1, static_cast<std::size_t>(length), file) !=
        static_cast<std::size_t>(length)) {
        ctx->free_proc(ctx, block);
        return nullptr;
    }
    *size = static_cast<std::size_t>(length);
    return block;
}

constexpr const char* kUnknownCharset = "its character set is neither ANSI (0) nor symbol (2)";

// Fills the record from an accepted file; false for an unknown character set
// (`*why` set) or when memory ran out.
bool fill_record(WriterContext* ctx, const Bytes& b, FontRecord* r, const char** why)
{
    pf_init_font_record(ctx, r);
    r->kind = PF_KIND_TYPE1;

    const double weight = b.u16(kWeight) / 65.0;
    r->stem_v = static_cast<int32_t>(weight * weight + 50);

    unsigned charset = b.u8(kCharSet);
    switch (b.u8(kPitchAndFamily) & 0xF0) {
    case 0x10:
        r->flags |= 2;   // serif (roman family)
        break;
    case 0x40:
        r->flags |= 8;   // script
        break;
    case 0x50:
        charset = 2;     // decorative: the font's own symbols
        break;
    default:
        break;
    }
    const char* scheme = nullptr;
    if (charset == 0) {
        r->encoding_index = 0;
        scheme = "AdobeStandardEncoding";
    } else if (charset == 2) {
        r->encoding_index = PF_ENCODING_BUILTIN;
        scheme = "FontSpecific";
    } else {
        *why = kUnknownCharset;
        return false;
    }
    r->encoding_scheme = pf_detail::copy_text(ctx, scheme);
    r->name = pf_detail::copy_text(ctx, reinterpret_cast<const char*>(b.data + b.u32(kDriverInfo)));
    if (!r->encoding_scheme || !r->name)
        return false;

    for (int32_t& w : r->widths)
        w = kDefaultWidth;
    const unsigned first = b.u8(kFirstChar);
    const unsigned last = b.u8(kLastChar);
    const std::size_t extents = b.u32(kExtentTable);
    r->fixed_pitch = 1;
    for (unsigned code = first; code <= last; ++code) {
        r->widths[code] = static_cast<int32_t>(b.u16(extents + 2 * (code - first)));
        if (r->widths[code] != r->widths[first])
            r->fixed_pitch = 0;
    }

    r->italic_angle = b.u8(kItalic) != 0 ? static_cast<float>(b.s16(kSlant) * 0.1) : 0.0f;
    r->cap_height = b.s16(kCapHeight);
    r->x_height = b.s16(kXHeight);
    r->descent = -b.s16(kLowerCaseDescent);
    r->ascent = static_cast<int32_t>(b.u16(kAscent));
    r->underline_position = -b.s16(kUnderlineOffset);
    r->underline_thickness = b.s16(kUnderlineWidth);
    r->bbox[0] = -200;
    r->bbox[1] = static_cast<float>(r->descent);
    r->bbox[2] = static_cast<float>(b.u16(kMaxWidth));
    r->bbox[3] = static_cast<float>(r->ascent);
    return true;
}

}  // namespace

int pf_parse_pfm(WriterContext* ctx, std::FILE* file, FontRecord* record, const char* path)
{
    if (!pw_valid(ctx) || !file || !record)
        return 0;
    std::size_t size = 0;
    unsigned char* block = read_whole(ctx, file, &size);
    const char* why = nullptr;
    bool ok = false;
    if (block) {
        const Bytes bytes{block, size};
        why = header_fault(bytes);
        ok = !why && fill_record(ctx, bytes, record, &why);
        ctx->free_proc(ctx, block);
    } else if (!pw_failed(ctx)) {
        why = "it cannot be read";
    }
    if (!ok && why)
        pw_error(ctx, PW_ERR_FONT_METRICS, "%s: %s", path ? path : "", why);
    return ok ? 1 : 0;
}

int pf_load_pfm_font(WriterContext* ctx, FontRecord* record, const char* name,
                     int encoding_index, const char* path)
{
    if (!pw_valid(ctx) || !record || !path)
        return 0;
    std::FILE* file = plat::OpenRegularFile(path);
    if (!file) {
        pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
        return 0;
    }
    const int parsed = pf_parse_pfm(ctx, file, record, path);   // a refusal says why
    std::fclose(file);
    if (parsed != 1)
        return 0;
    // The file's character set decides: the record keeps its own encoding.
    if (encoding_index != record->encoding_index)
        pw_error(ctx, PW_ERR_FONT_MISMATCH, "%s", record->name);
    if (name && std::strcmp(name, record->name) != 0)
        pw_error(ctx, PW_ERR_FONT_MISMATCH, "%s", path);
    pf_compute_font_flags(ctx, record);
    return 1;
}
