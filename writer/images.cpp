// The image table and the XObject table: opening images through their
// loaders, the image XObject writer, placement, and the /XObject resources of
// new and stamped pages.
#include "writer/images.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "writer/colour.h"
#include "writer/detail/image_loaders.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/scanners.h"

using namespace pw_detail;

// Filter names for the /Filter entry, indexed by a record's filter code; pi_write_image_xobject
// reads only the indices above PI_FILTER_NONE and up to PI_FILTER_FLATE.
const char* const pi_filter_names[6] = {
    "", "LZWDecode", "RunLengthDecode", "CCITTFaxDecode", "DCTDecode", "FlateDecode",
};

namespace {

// Scopes in which images may be opened or closed; pi_open_image and pi_close_image both test
// against these bits.
constexpr int kOpenScopes = PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE;
// Placing an image draws into a content stream, so it needs a page, pattern or template scope;
// document scope alone is refused.
constexpr int kPlaceScopes = PW_SCOPE_PAGE | PW_SCOPE_PATTERN | PW_SCOPE_TEMPLATE;

// Loaders by type name, in the order the names are compared.
struct LoaderEntry {
    const char* type;
    PiLoader loader;
};
// pi_open_image takes the first entry whose name matches without regard to case, so "PNG" and
// "png" select the same loader.
constexpr LoaderEntry kLoaders[] = {
    {"png", pi_load_png},
    {"gif", pi_load_gif},
    {"tiff", pi_load_tiff},
    {"jpeg", pi_load_jpeg},
};

// Soft masks (/SMask) came with PDF 1.4.
constexpr int kSoftMaskVersion = 14;
// Bytes of soft-mask rows made at a time (at least one row).
constexpr std::size_t kAlphaBlock = 65536;

// Type names compare without regard to ASCII case.
bool same_type(const char* a, const char* b)
{
    // Walks both strings in step and folds only ASCII A–Z to lower case; any other byte, including
    // one above 127, must match exactly.
    for (; *a && *b; ++a, ++b) {
        const unsigned char x = static_cast<unsigned char>(*a);
        const unsigned char y = static_cast<unsigned char>(*b);
        const unsigned char lx = (x >= 'A' && x <= 'Z') ? static_cast<unsigned char>(x + 32) : x;
        const unsigned char ly = (y >= 'A' && y <= 'Z') ? static_cast<unsigned char>(y + 32) : y;
        if (lx != ly)
            return false;
    }
    // Equal only if both strings ended together: "png" against "pngx" stops at NUL against 'x' and
    // fails, so a prefix never matches.
    return *a == *b;
}

// An empty range (low above high) makes for_each_used visit nothing until mark_used widens it.
void reset_used_range(WriterContext* ctx)
{
    ctx->xobject_used_low = INT_MAX;
    ctx->xobject_used_high = -1;
}

// Out-of-range indices, including the -1 of a record that has no XObject, are ignored, so callers
// may pass a mask's xobject_index without checking it.
void mark_used(WriterContext* ctx, int index)
{
    if (!ctx->xobjects || index < 0 || index >= ctx->xobject_count)
        return;
    ctx->xobjects[index].flags |= PI_XOBJECT_ON_PAGE;
    // Marking 7 and then 3 leaves the range [3, 7]; entries inside it that carry no flag are
    // skipped by for_each_used.
    ctx->xobject_used_low = std::min(ctx->xobject_used_low, index);
    ctx->xobject_used_high = std::max(ctx->xobject_used_high, index);
}

// The entries marked used on the page lie within [low, high]: the pages of a
// long document do not walk every XObject written before them.
template <typename Visit>
void for_each_used(WriterContext* ctx, Visit visit)
{
    if (!ctx->xobjects)
        return;
    // The upper end is clamped so the scan never reads past xobject_count.
    const int high = std::min(ctx->xobject_used_high, ctx->xobject_count - 1);
    // An empty range starts at INT_MAX, so the loop body does not run.
    for (int i = std::max(ctx->xobject_used_low, 0); i <= high; ++i) {
        if (ctx->xobjects[i].flags & PI_XOBJECT_ON_PAGE)
            visit(i, ctx->xobjects[i]);
    }
}

// Clears the flags inside the range and then empties the range, so the next page starts with no
// XObjects marked.
void clear_used(WriterContext* ctx)
{
    for_each_used(ctx, [](int, XObjectEntry& e) { e.flags &= ~PI_XOBJECT_ON_PAGE; });
    reset_used_range(ctx);
}

// Frees the two strings the record owns and then resets it; the file pointer survives the reset
// because pi_init_image_record keeps it.
void release_record(WriterContext* ctx, int index)
{
    ImageRecord* r = pi_record(ctx, index);
    if (!r)
        return;
    ctx->free_proc(ctx, r->decode_parms);
    ctx->free_proc(ctx, r->name);
    r->decode_parms = nullptr;
    r->name = nullptr;
    pi_init_image_record(ctx, index);
}

// Ends the stream of a length object written after "endstream".
void write_length_object(WriterContext* ctx, int number, std::int64_t length)
{
    // Writes the length as the indirect object whose number the stream dictionary's /Length
    // already names; nothing is written unless beginning the object returns a positive value.
    if (pw_begin_object(ctx, number) > 0) {
        pw_printf(ctx, "%ld ", length);
        pw_write_string(ctx, "endobj ");
    }
}

void write_mask(WriterContext* ctx, const ImageRecord& r)
{
    // Up to four key values are read; a colour key masks one exact value per component, so each is
    // written as a range from itself to itself.
    const int k1 = r.key_values[0], k2 = r.key_values[1], k3 = r.key_values[2],
              k4 = r.key_values[3];
    if (r.color_key) {
        switch (r.color_kind) {
        case PC_COLOR_GRAY:
        // Gray and indexed images have one component: a key of 5 gives /Mask[5 5].
        case PC_COLOR_INDEXED: pw_printf(ctx, "/Mask[%d %d] ", k1, k1); break;
        case PC_COLOR_RGB: pw_printf(ctx, "/Mask[%d %d %d %d %d %d] ", k1, k1, k2, k2, k3, k3); break;
        case PC_COLOR_CMYK:
            pw_printf(ctx, "/Mask[%d %d %d %d %d %d %d %d] ", k1, k1, k2, k2, k3, k3, k4, k4);
            break;
        default:
            // A gray image painted in a colour space keeps its gray key.
            if (r.color_kind >= PI_KIND_COLOR_SPACE && r.components == 1)
                pw_printf(ctx, "/Mask[%d %d] ", k1, k1);
            else
                pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r.color_kind);
            break;
        }
        return;
    }
    if (r.mask_image == -1)
        return;
    // A mask handle whose record is closed, or whose XObject was never added, is reported instead
    // of referenced.
    const ImageRecord* mask = pi_open_record(ctx, r.mask_image);
    if (!mask || mask->xobject_index < 0 || mask->xobject_index >= ctx->xobject_count) {
        pw_error(ctx, PW_ERR_IMAGE_MASK, "%d", r.mask_image);
        return;
    }
    // Object numbers in the XObject table are relative; base_object_count shifts them into the
    // output's numbering, as every reference in this file does.
    pw_printf(ctx, "/Mask %ld 0 R ",
              static_cast<long>(ctx->xobjects[mask->xobject_index].object_number) +
                  ctx->base_object_count);
}

void write_color_space(WriterContext* ctx, ImageRecord& r, int first)
{
    const long base = ctx->base_object_count;
    if (r.color_kind == PC_COLOR_INDEXED) {
        // Only the first write reserves the palette's object number; pi_write_image_xobject writes
        // the palette itself after the image stream, also only when first is set.
        if (first)
            r.palette_object = pw_new_object_number(ctx);
        pw_write_string(ctx, "/ColorSpace[/Indexed/DeviceRGB ");
        // The highest index is the entry count minus one, with the count clamped to 1..256: a
        // 16-colour palette gives 15, and a palette_size of 0 gives 0.
        pw_printf(ctx, "%d %ld 0 R] ", std::clamp(r.palette_size, 1, 256) - 1,
                  static_cast<long>(r.palette_object) + base);
    } else if (r.color_kind == PI_KIND_IMAGE_MASK) {
        pw_write_string(ctx, "/ImageMask true ");
    } else if (r.color_kind >= PI_KIND_COLOR_SPACE) {
        // Kinds at or above PI_KIND_COLOR_SPACE encode an index into ctx->color_spaces; an index
        // past the table is reported and no /ColorSpace is written.
        const int entry = r.color_kind - PI_KIND_COLOR_SPACE;
        if (!ctx->color_spaces || entry >= ctx->color_space_count) {
            pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r.color_kind);
            return;
        }
        ColorSpaceEntry& cs = ctx->color_spaces[entry];
        cs.used_on_page = 1;
        pw_printf(ctx, "/ColorSpace %ld 0 R ", static_cast<long>(cs.object_number) + base);
        // The black pixels of a gray image take the full colorant.
        if (first)
            r.invert_decode = !r.invert_decode;
    } else if (r.color_kind >= 0 && r.color_kind < PC_COLOR_KINDS) {
        // Device kinds map straight to their names in pc_color_space_names.
        pw_printf(ctx, "/ColorSpace/%s ", pc_color_space_names[r.color_kind]);
    } else {
        pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r.color_kind);
    }
}

// "/DecodeParms[<<...>>] " of data that pass through: the loader's text, the
// predictor of LZW and Flate data, the size of CCITT data.
void write_decode_parms(WriterContext* ctx, const ImageRecord& r)
{
    pw_write_string(ctx, "/DecodeParms[<<");
    if (r.decode_parms)
        pw_write_string(ctx, r.decode_parms);
    const int width = truncate_to_int(r.width);
    // A predictor of 1, the default set by pi_init_image_record, means no prediction, so no
    // predictor parameters are added for it.
    if ((r.filter == PI_FILTER_FLATE || r.filter == PI_FILTER_LZW) && r.predictor != 1) {
        pw_printf(ctx, "/Predictor %d", r.predictor);
        pw_printf(ctx, "/Columns %d", width);
        if (r.bits_per_component != 8)
            pw_printf(ctx, "/BitsPerComponent %d", r.bits_per_component);
        if (r.color_kind == PC_COLOR_RGB)
            pw_write_string(ctx, "/Colors 3");
        else if (r.color_kind == PC_COLOR_CMYK)
            pw_write_string(ctx, "/Colors 4");
        else if (r.color_kind != PC_COLOR_GRAY && r.color_kind != PC_COLOR_INDEXED &&
                 r.color_kind != PI_KIND_IMAGE_MASK && r.color_kind < PI_KIND_COLOR_SPACE)
            pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r.color_kind);
    }
    if (r.filter == PI_FILTER_CCITT) {
        // 1728 is the CCITTFaxDecode default for /Columns, so /Columns is written only for other
        // widths.
        if (width != 1728)
            pw_printf(ctx, "/Columns %d", width);
        pw_printf(ctx, "/Rows %d", truncate_to_int(r.height));
    }
    pw_write_string(ctx, ">>] ");
}

void write_palette(WriterContext* ctx, const ImageRecord& r)
{
    // A palette with other than one component is reported, but the palette is still written.
    if (r.components != 1)
        pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r.components);
    // Used as the palette data when r.palette is null; its 768 zero bytes cover 256 RGB entries.
    static const unsigned char kBlack[768] = {};
    const int entries = std::clamp(r.palette_size, 1, 256);
    if (pw_begin_object(ctx, r.palette_object) < 0)
        return;
    pw_write_string(ctx, " <<");
    if (ctx->compress_level != 0)
        pw_write_string(ctx, "/Filter[/FlateDecode] ");
    // The compressed size is not known when the dictionary is written, so /Length names an object
    // written after the stream with the counted size.
    const int length_number = pw_new_object_number(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(length_number) + ctx->base_object_count);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, " stream\r\n");
    // The length counts from the first byte after the line end of the stream keyword to the end of
    // the data.
    const std::int64_t start = pw_output_tell(ctx);
    DataSource palette;
    // Three bytes per entry: a 16-entry palette is 48 bytes of RGB triples.
    pw_init_memory_source(&palette, r.palette ? r.palette : kBlack, entries * 3);
    pw_write_source_compressed(ctx, &palette, r.palette_object, 0);
    const std::int64_t length = pw_output_tell(ctx) - start;
    // The CR before endstream is written after the length is taken, so it is not counted.
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    write_length_object(ctx, length_number, length);
}

// The /SMask image of record `r` as object `number`: its alpha, 8-bit gray,
// the image's size. A soft mask carries no mask of its own.
void write_soft_mask(WriterContext* ctx, const ImageRecord& r, int number)
{
    if (pw_begin_object(ctx, number) < 0)
        return;
    pw_write_string(ctx, " <<");
    pw_printf(ctx, "/Width %d ", truncate_to_int(r.width));
    pw_printf(ctx, "/Height %d ", truncate_to_int(r.height));
    pw_write_string(ctx, "/BitsPerComponent 8 ");
    pw_write_string(ctx, "/Subtype /Image ");
    pw_write_string(ctx, "/Type /XObject ");
    pw_write_string(ctx, "/ColorSpace/DeviceGray ");
    const int length_number = pw_new_object_number(ctx);
    pw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(length_number) + ctx->base_object_count);
    if (ctx->compress_level != 0)
        pw_write_string(ctx, "/Filter[/FlateDecode] ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, " stream\r\n");
    const std::int64_t start = pw_output_tell(ctx);
    // The alpha bytes come from the record's soft_mask source.
    pw_write_source_compressed(ctx, r.soft_mask, number, 0);
    const std::int64_t length = pw_output_tell(ctx) - start;
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    write_length_object(ctx, length_number, length);
}

// Answers the keys imagewidth, imageheight, resx and resy for an image handle and returns 0 for
// any other key; once a key is recognised it returns 1 even for a bad handle, with the value set
// to 0.
int query_image(WriterContext* ctx, const char* key, int handle, float* value)
{
    const bool width = std::strcmp(key, "imagewidth") == 0;
    const bool height = std::strcmp(key, "imageheight") == 0;
    const bool res_x = std::strcmp(key, "resx") == 0;
    const bool res_y = std::strcmp(key, "resy") == 0;
    if (!width && !height && !res_x && !res_y)
        return 0;
    const ImageRecord* r = pi_open_record(ctx, handle);
    if (!r) {
        pw_error(ctx, PW_ERR_IMAGE_HANDLE, "%d %s", handle, key);
        *value = 0;
        return 1;
    }
    *value = width ? r->width : height ? r->height : res_x ? r->resolution_x : r->resolution_y;
    return 1;
}

void reset_images(WriterContext* ctx)
{
    pi_init_images(ctx);
}

int merge_images(WriterContext* ctx, std::string* resources)
{
    // Only a negative result from pi_merge_page_xobjects becomes 0; its result of 0, a merge error
    // without the writer failing, still gives 1.
    return pi_merge_page_xobjects(ctx, resources) < 0 ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

ImageRecord* pi_record(WriterContext* ctx, int index)
{
    // Bounds are checked against capacity, not use, so a closed record is still returned;
    // pi_open_record adds the in_use test.
    if (!pw_valid(ctx) || !ctx->images || index < 0 || index >= ctx->image_capacity)
        return nullptr;
    return &ctx->images[index];
}

ImageRecord* pi_open_record(WriterContext* ctx, int handle)
{
    ImageRecord* r = pi_record(ctx, handle);
    return r && r->in_use ? r : nullptr;
}

void pi_init_image_record(WriterContext* ctx, int index)
{
    ImageRecord* r = pi_record(ctx, index);
    if (!r)
        return;
    // The file pointer is kept across the reset; pi_grow_images sets it to null for new slots
    // before calling this.
    std::FILE* file = r->file;
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->file = file;
    // Defaults other than zero: -1 means no mask, palette object or XObject, a predictor of 1
    // means none, and the image is one strip.
    r->mask_image = -1;
    r->predictor = 1;
    r->strip_count = 1;
    r->rows_per_strip = 1;
    r->palette_object = -1;
    r->xobject_index = -1;
}

int pi_init_images(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return -1;
    // Any earlier tables are freed first, so calling this again resets the whole module.
    pi_free_images(ctx);
    ctx->images = static_cast<ImageRecord*>(
        pw_calloc(ctx, sizeof(ImageRecord) * PI_FIRST_IMAGE_SLOTS, kCaller));
    ctx->xobjects = static_cast<XObjectEntry*>(
        pw_calloc(ctx, sizeof(XObjectEntry) * PI_FIRST_XOBJECT_SLOTS, kCaller));
    // If either allocation failed, pi_free_images releases whichever one succeeded before the
    // failure is reported.
    if (!ctx->images || !ctx->xobjects) {
        pi_free_images(ctx);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    ctx->image_capacity = PI_FIRST_IMAGE_SLOTS;
    // Each record then gets its defaults other than zero.
    for (int i = 0; i < ctx->image_capacity; ++i)
        pi_init_image_record(ctx, i);
    ctx->xobject_capacity = PI_FIRST_XOBJECT_SLOTS;
    ctx->xobject_count = 0;
    reset_used_range(ctx);
    ctx->next_image_masked = 0;
    return 1;
}

int pi_grow_images(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->images)
        return -1;
    const auto old = static_cast<std::size_t>(ctx->image_capacity);
    // Doubles the capacity, n slots becoming 2n, so opening many images costs only a logarithmic
    // number of growths.
    if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->images), sizeof(ImageRecord), old, old * 2, 0))
        return -1;
    ctx->image_capacity = static_cast<int>(old * 2);
    // Only the new slots are set up; existing records, open ones included, keep their contents.
    for (int i = static_cast<int>(old); i < ctx->image_capacity; ++i) {
        ctx->images[i].file = nullptr;
        pi_init_image_record(ctx, i);
    }
    return 1;
}

void pi_free_images(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    if (ctx->images) {
        for (int i = 0; i < ctx->image_capacity; ++i) {
            // Closed records that still hold a name or decode parameters are released too, so
            // those strings are freed.
            if (ctx->images[i].in_use || ctx->images[i].name || ctx->images[i].decode_parms)
                release_record(ctx, i);
        }
        ctx->free_proc(ctx, ctx->images);
    }
    if (ctx->xobjects)
        ctx->free_proc(ctx, ctx->xobjects);
    ctx->images = nullptr;
    ctx->image_capacity = 0;
    ctx->xobjects = nullptr;
    ctx->xobject_count = 0;
    ctx->xobject_capacity = 0;
    reset_used_range(ctx);
}

int pi_add_xobject(WriterContext* ctx, int kind, int number)
{
    // Refused once the writer has failed, so no object number is reserved after an error.
    if (!pw_valid(ctx) || ctx->failed || !ctx->xobjects)
        return -1;
    if (ctx->xobject_count >= ctx->xobject_capacity) {
        const auto old = static_cast<std::size_t>(ctx->xobject_capacity);
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->xobjects), sizeof(XObjectEntry), old,
                     old * 2, 0))
            return -1;
        ctx->xobject_capacity = static_cast<int>(old * 2);
    }
    // A number of 0 asks for a new object begun here, so the dictionary text the caller writes
    // next belongs to this object.
    if (number == 0)
        number = pw_begin_object(ctx, 0);
    // A number that is not positive means beginning the object failed; the count is not advanced
    // and no entry is added.
    if (number <= 0)
        return -1;
    // Entries are never removed except by freeing the whole table, so an index stays valid as the
    // resource name /I<tag><index>.
    const int index = ctx->xobject_count++;
    ctx->xobjects[index] = XObjectEntry{number, PI_XOBJECT_IN_USE, kind};
    return index;
}

// ---------------------------------------------------------------------------
// Opening and closing

int pi_open_image(WriterContext* ctx, const char* type, const char* path, const char* option,
                  int option_value)
{
    if (!pw_valid(ctx))
        return -1;
    // The masked flag asks for a mask on one open only, whatever comes of it.
    ctx->next_image_masked = 0;
    if ((pw_scope(ctx) & kOpenScopes) == 0) {
        // An XObject cannot be written without a document, nor inside a path.
        pw_report(ctx, PW_ERR_SCOPE, "pi_open_image");
        return -1;
    }
    if (ctx->failed || !ctx->images || !type || !*type || !path || !*path)
        return -1;
    // For PDF 1.2 output, the "masked" option is reported but the open is not refused.
    if (option && *option && ctx->pdf_version == 12 && std::strcmp(option, "masked") == 0)
        pw_error(ctx, PW_ERR_IMAGE_VERSION, "%s", option);   // goes on

    int index = -1;
    // Reuses the first closed slot; only when every slot is open is the table grown, and the new
    // record is then the first slot past the old capacity.
    for (int i = 0; i < ctx->image_capacity; ++i) {
        if (!ctx->images[i].in_use) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        index = ctx->image_capacity;
        if (pi_grow_images(ctx) < 0)
            return -1;
    }

    PiLoader loader = nullptr;
    bool known = false;
    for (const LoaderEntry& entry : kLoaders) {
        if (same_type(type, entry.type)) {
            loader = entry.loader;
            known = true;
            break;
        }
    }
    if (!loader) {
        pw_error(ctx, PW_ERR_IMAGE_TYPE, known ? "%s %s (no loader)" : "%s %s", type, path);
        return -1;
    }
    // A reused slot may still hold a name or decode parameters from before; they are freed so the
    // loader starts from a fresh record.
    release_record(ctx, index);
    // An empty option string is passed as null, so loaders see no option at all.
    const int result = loader(ctx, index, path, option && *option ? option : nullptr, option_value);
    // The record is released on any failure, including a loader that reported success after the
    // writer failed, so the slot is free again.
    if (result < 0 || ctx->failed) {
        release_record(ctx, index);
        return -1;
    }
    return result;
}

namespace {

// The type word of image type code `code` (PiImageCode), or null for an
// unknown code, which also drops a pending "masked" of the next image.
const char* type_of_code(WriterContext* ctx, int code)
{
    switch (code) {
    case PI_CODE_TIFF: return "tiff";
    case PI_CODE_JPEG: return "jpeg";
    case PI_CODE_GIF: return "gif";
    case PI_CODE_PNG: return "png";
    default: ctx->next_image_masked = 0; return nullptr;
    }
}

}  // namespace

int pi_open_image_by_code(WriterContext* ctx, int code, const char* path)
{
    if (!pw_valid(ctx))
        return -1;
    // Read before type_of_code, which clears the flag for an unknown code.
    const bool masked = ctx->next_image_masked != 0;
    const char* type = type_of_code(ctx, code);
    if (!type)
        return -1;
    return pi_open_image(ctx, type, path, masked ? "masked" : nullptr, 0);
}

int pi_open_image_page(WriterContext* ctx, int code, const char* path, int page)
{
    if (!pw_valid(ctx))
        return -1;
    const char* type = type_of_code(ctx, code);
    if (!type)
        return -1;
    // Only TIFF takes a page number; for the other types the page is ignored and the image is
    // opened with no option.
    if (code == PI_CODE_TIFF)
        return pi_open_image(ctx, type, path, "page", page);
    return pi_open_image(ctx, type, path, nullptr, 0);
}

void pi_close_image(WriterContext* ctx, int handle)
{
    if (!pw_enter(ctx, kOpenScopes, "pi_close_image"))
        return;
    if (!pi_open_record(ctx, handle)) {
        pw_error(ctx, PW_ERR_IMAGE_HANDLE, "%d", handle);
        return;
    }
    // Only the record is reset; its entry in the XObject table stays, so placements made earlier
    // still name a written object.
    release_record(ctx, handle);
}

int pi_soft_masks_allowed(const WriterContext* ctx)
{
    // pdf_version holds the version times ten, as the test for 12 in pi_open_image shows, so 14
    // here is PDF 1.4.
    return pw_valid(ctx) && ctx->pdf_version >= kSoftMaskVersion ? 1 : 0;
}

int pi_accept_mask(WriterContext* ctx, int index, int handle, const char* path)
{
    ImageRecord* r = pi_record(ctx, index);
    if (!r)
        return 0;
    if (handle < 0) {
        r->mask_image = -1;
        return 1;
    }
    // The handle is checked against the table before its record is read.
    const ImageRecord* mask = handle != index ? pi_open_record(ctx, handle) : nullptr;
    // A mask must be an image mask in a single strip, because placement marks only the mask's one
    // xobject_index.
    if (!mask || mask->color_kind != PI_KIND_IMAGE_MASK || mask->strip_count != 1) {
        pw_error(ctx, PW_ERR_IMAGE_MASK, "%d %s", handle, path);
        return 0;
    }
    pi_record(ctx, index)->mask_image = handle;
    return 1;
}

int pi_set_name(WriterContext* ctx, int index, const char* path)
{
    ImageRecord* r = pi_record(ctx, index);
    if (!r || !path)
        return 0;
    // The path is a plain byte string: copied up to its NUL, never read as UTF-16.
    const std::size_t n = std::strlen(path);
    // n + 1 bytes, so the terminating NUL is copied as well.
    auto* copy = static_cast<char*>(ctx->alloc_proc(ctx, n + 1, kCaller));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    std::memcpy(copy, path, n + 1);
    // The old name is freed only after the copy succeeded, so a failed allocation keeps the
    // previous name.
    ctx->free_proc(ctx, r->name);
    r->name = copy;
    return 1;
}

bool pi_parse_loader_option(WriterContext* ctx, const char* option, int value, const char* path,
                            unsigned accepted, PiLoaderOptions* o)
{
    // A null option is accepted with no flag set.
    if (!option)
        return true;
    struct Word {
        const char* text;
        unsigned bit;
        bool PiLoaderOptions::*flag;
    };
    static constexpr Word kWords[] = {
        {"colorize", PI_OPTION_COLORIZE, &PiLoaderOptions::colorize},
        {"mask", PI_OPTION_MASK, &PiLoaderOptions::mask},
        {"masked", PI_OPTION_MASKED, &PiLoaderOptions::masked},
        {"ignoremask", PI_OPTION_IGNORE_MASK, &PiLoaderOptions::ignore_mask},
        {"invert", PI_OPTION_INVERT, &PiLoaderOptions::invert},
        {"page", PI_OPTION_PAGE, &PiLoaderOptions::page},
    };
    // The value is stored before matching, so it is set whenever an option is given, even one that
    // is then rejected.
    o->value = value;
    for (const Word& word : kWords) {
        // A word missing from accepted counts as unknown: a loader that accepts only
        // PI_OPTION_PAGE reports "invert" as an error.
        if ((accepted & word.bit) && std::strcmp(option, word.text) == 0) {
            o->*word.flag = true;
            return true;
        }
    }
    pw_error(ctx, PW_ERR_IMAGE_OPTION, "%s %s", option, path);
    return false;
}

bool pi_accept_pixels(WriterContext* ctx, std::uint64_t width, std::uint64_t height, const char* path)
{
    // Each side is below 2^32, so the product fits 64 bits.
    if (width <= 0xFFFFFFFFu && height <= 0xFFFFFFFFu &&
        width * height <= static_cast<std::uint64_t>(PI_MAX_PIXELS))
        return true;
    // Either side too large, or a product above PI_MAX_PIXELS, is reported with both sides and the
    // path.
    pw_error(ctx, PW_ERR_IMAGE_TOO_LARGE, "%ld x %ld pixels %s", static_cast<std::int64_t>(width),
             static_cast<std::int64_t>(height), path ? path : "");
    return false;
}

void pi_set_loader_source(DataSource* source, PwSourceProc init, PwSourceFill fill, void* owner)
{
    // Zeroed first, so every field except the four set here starts empty.
    std::memset(source, 0, sizeof *source);
    source->init = init;
    source->fill = fill;
    source->terminate = pw_free_source_buffer;
    source->private_data = owner;
}

namespace {

void alpha_init(WriterContext* ctx, DataSource* source)
{
    auto* rows = static_cast<PiAlphaRows*>(source->private_data);
    // Restarting at row 0 on each init lets the same source be read from the start again.
    rows->next_row = 0;
    // Alpha is one byte per pixel, so the buffer holds at least one row: a 100000-pixel-wide image
    // gets 100000 bytes, a narrow one gets 65536.
    pw_alloc_source_buffer(ctx, source, std::max<std::size_t>(kAlphaBlock, rows->width));
}

int alpha_fill(WriterContext*, DataSource* source)
{
    auto* rows = static_cast<PiAlphaRows*>(source->private_data);
    // No pixel data ends the source at once with 0 bytes.
    if (!rows->pixels || !*rows->pixels)
        return 0;
    // pi_fill_rows advances next_row through height rows, asking the loader's row callback for
    // each row's alpha bytes.
    return pi_fill_rows(source, &rows->next_row, rows->height, rows->width,
                        [rows](std::uint32_t y, unsigned char* out) { rows->row(rows->loader, y, out); });
}

}  // namespace

void pi_set_alpha_source(PiAlphaRows* rows)
{
    pi_set_loader_source(&rows->source, alpha_init, alpha_fill, rows);
}

// Forgets pointers into loader data without freeing them, so a later release or reset of the
// record does not touch them.
void pi_drop_loader_data(WriterContext* ctx, int index)
{
    ImageRecord* r = pi_record(ctx, index);
    if (!r)
        return;
    r->palette = nullptr;
    r->file = nullptr;
    r->soft_mask = nullptr;
    r->source.private_data = nullptr;
}

// ---------------------------------------------------------------------------
// The image XObject

void pi_write_image_xobject(WriterContext* ctx, int index, int first)
{
    if (!pw_valid(ctx))
        return;
    if (ctx->failed || !pi_record(ctx, index)) {
        ctx->next_image_masked = 0;
        return;
    }
    // An object cannot be written inside a stream: the page's stream is
    // closed and a new one opened after, on the same side of the page's own
    // content as the closed one.
    const bool reopen = ctx->content_mode != 0;
    int under = 0;
    if (reopen) {
        if (ctx->content_under && ctx->content_count > 0)
            under = ctx->content_under[ctx->content_count - 1];
        pw_end_content_stream(ctx);
    }

    // Adds the table entry and begins its object, so the dictionary written below goes into it.
    const int xobject = pi_add_xobject(ctx, 1, 0);
    ImageRecord* r = pi_record(ctx, index);
    if (xobject >= 0) {
        r->xobject_index = xobject;
        const int number = ctx->xobjects[xobject].object_number;
        const long base = ctx->base_object_count;
        pw_write_string(ctx, " <<");
        pw_printf(ctx, "/Width %d ", truncate_to_int(r->width));
        pw_printf(ctx, "/Height %d ", truncate_to_int(r->height));
        pw_printf(ctx, "/BitsPerComponent %d ", r->bits_per_component);
        pw_write_string(ctx, "/Subtype /Image ");
        pw_write_string(ctx, "/Type /XObject ");
        write_mask(ctx, *r);
        // A colour key or an image mask is the image's mask; only without
        // them does its alpha become a soft mask.
        int soft_mask = 0;
        // A soft mask is written only on the first write and only for PDF 1.4 or later; otherwise
        // the alpha is left out.
        if (first && r->soft_mask && !r->color_key && r->mask_image == -1 &&
            pi_soft_masks_allowed(ctx)) {
            soft_mask = pw_new_object_number(ctx);
            pw_printf(ctx, "/SMask %ld 0 R ", static_cast<long>(soft_mask) + base);
        }
        write_color_space(ctx, *r, first);
        const int length_number = pw_new_object_number(ctx);
        pw_printf(ctx, "/Length %ld 0 R ", static_cast<long>(length_number) + base);
        // Data that do not pass through are deflated when compression is on; passed-through data
        // keep the loader's filter and get /DecodeParms.
        if (!r->pass_through && ctx->compress_level != 0)
            r->filter = PI_FILTER_FLATE;
        if (r->filter > PI_FILTER_NONE && r->filter <= PI_FILTER_FLATE)
            pw_printf(ctx, "/Filter[/%s] ", pi_filter_names[r->filter]);
        if (r->pass_through)
            write_decode_parms(ctx, *r);
        // Each component is inverted by the pair 1 0: three components give /Decode[1 0 1 0 1 0].
        if (r->invert_decode) {
            pw_write_string(ctx, "/Decode[1 0");
            for (int c = 1; c < r->components; ++c)
                pw_write_string(ctx, " 1 0");
            pw_write_string(ctx, "] ");
        }
        pw_write_string(ctx, ">> ");
        // CR LF: a lone CR is no valid end of line after the keyword.
        pw_write_string(ctx, " stream\r\n");
        const std::int64_t start = pw_output_tell(ctx);
        // Passed-through data are copied as they are; all other data go through the compressing
        // writer.
        if (r->pass_through)
            pw_write_source_stream(ctx, &r->source, number, 0);
        else
            pw_write_source_compressed(ctx, &r->source, number, 0);
        r = pi_record(ctx, index);
        const std::int64_t length = pw_output_tell(ctx) - start;
        pw_write_string(ctx, "\rendstream ");
        pw_write_string(ctx, "endobj ");
        write_length_object(ctx, length_number, length);
        // The palette and the soft mask follow the image's length object, each as its own object
        // with its own length object.
        if (first && r->color_kind == PC_COLOR_INDEXED && r->palette_object > 0)
            write_palette(ctx, *r);
        if (soft_mask > 0)
            write_soft_mask(ctx, *r, soft_mask);
    }

    // After a failure no stream is reopened; otherwise the new stream is put back under the page
    // content if the closed one was.
    if (reopen && !ctx->failed) {
        if (pw_begin_content_stream(ctx) > 0 && under)
            pw_set_content_under(ctx, ctx->content_count - 1, 1);
    }
    // The masked request is cleared on every path, successful or not.
    ctx->next_image_masked = 0;
}

// ---------------------------------------------------------------------------
// Placement

void pi_place_image(WriterContext* ctx, int handle, float x, float y, float scale)
{
    if (!pw_valid(ctx))
        return;
    const ImageRecord* r = pi_open_record(ctx, handle);
    if (!r) {
        pw_error(ctx, PW_ERR_IMAGE_HANDLE, "%d", handle);
        return;
    }
    if ((pw_scope(ctx) & kPlaceScopes) == 0) {
        // A content stream is opened only inside a page.
        pw_report(ctx, PW_ERR_SCOPE, "pi_place_image");
        return;
    }
    // The negated test also catches NaN: a scale below 0.000015 in size, or NaN, is reported, and
    // the image is still drawn.
    if (!(std::fabs(scale) >= 0.000015f))
        pw_error(ctx, PW_ERR_IMAGE_SCALE, "%s", r->name ? r->name : "");   // still drawn
    // Procset bits are set by colour kind; colour-space kinds set none and are not reported.
    switch (r->color_kind) {
    case PC_COLOR_GRAY:
    case PI_KIND_IMAGE_MASK: ctx->procset_bits |= 1; break;
    case PC_COLOR_RGB:
    case PC_COLOR_CMYK: ctx->procset_bits |= 2; break;
    case PC_COLOR_INDEXED: ctx->procset_bits |= 2 | 4; break;
    default:
        if (r->color_kind < PI_KIND_COLOR_SPACE)
            pw_error(ctx, PW_ERR_IMAGE_COLOR_KIND, "%d", r->color_kind);
        break;
    }
    // Any open text object is ended before the image is drawn.
    pc_end_text(ctx);
    if (pw_begin_content_stream(ctx) < 0)
        return;

    const float width = r->width;
    const float height = r->height;
    const int height_rows = truncate_to_int(height);
    // One XObject is one strip; a striped image draws at most its strips.
    const int strips = std::max(r->strip_count, 1);
    // A single strip draws all rows at once; striped images use rows_per_strip, at least 1.
    const int per_strip = strips == 1 ? height_rows : std::max(r->rows_per_strip, 1);
    const int mask = r->mask_image;
    int n = r->xobject_index;
    int done = 0;
    for (int strip = 0; strip < strips && done < height_rows; ++strip, ++n) {
        // The last strip may be short: 100 rows at 30 per strip give 30, 30, 30 and then 10.
        const int rows = done + per_strip > height_rows ? height_rows - done : per_strip;
        // The depth is compared across pc_save to find out whether a save actually happened.
        const int depth = ctx->save_depth;
        pc_save(ctx);
        if (ctx->save_depth == depth)
            return;   // no level left: reported by pc_save, nothing drawn
        // The matrix maps the unit square onto the strip, counting from the top: with height 100,
        // rows 30 and done 0, the strip's bottom lies at y + 70 × scale, so the first strip is the
        // top of the image.
        const float m[6] = {scale * width, 0, 0, scale * static_cast<float>(rows), x,
                            y + scale * (height - static_cast<float>(done) - static_cast<float>(rows))};
        pc_concat(ctx, m);
        // Strip XObjects are taken as consecutive entries from xobject_index on, so they must have
        // been added to the table in order.
        pw_printf(ctx, "/I%s%d Do ", ctx->resource_name_tag, n);
        mark_used(ctx, n);
        // The mask's XObject is marked as well, so the page resources list it beside the image.
        if (const ImageRecord* m_rec = pi_open_record(ctx, mask))
            mark_used(ctx, m_rec->xobject_index);
        pc_restore(ctx);
        // done grows by a full per_strip even after a short last strip, which ends the loop.
        done += per_strip;
    }
}

// ---------------------------------------------------------------------------
// Page resources

void pi_write_page_xobjects(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->xobjects || ctx->xobject_count == 0)
        return;
    // The /XObject key is written only before the first used entry, so a page without images gets
    // no empty dictionary.
    bool any = false;
    for_each_used(ctx, [&](int i, XObjectEntry& e) {
        if (!any) {
            pw_write_string(ctx, "/XObject ");
            pw_write_string(ctx, " <<");
            any = true;
        }
        pw_printf(ctx, "/I%s%d %ld 0 R ", ctx->resource_name_tag, i,
                  static_cast<long>(e.object_number) + ctx->base_object_count);
    });
    if (any)
        pw_write_string(ctx, ">> ");
    // The marks are cleared after writing, so the next page starts with none.
    clear_used(ctx);
}

int pi_merge_page_xobjects(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return -1;
    std::vector<PwResourceEntry> entries;
    for_each_used(ctx, [&](int i, XObjectEntry& e) {
        char name[64];
        char value[32];
        // Names and references are built the same way as in pi_write_page_xobjects, so merged and
        // new pages name XObjects alike.
        pw_format(ctx, name, sizeof name, "/I%s%d", ctx->resource_name_tag, i);
        pw_format(ctx, value, sizeof value, "%ld 0 R",
                  static_cast<long>(e.object_number) + ctx->base_object_count);
        entries.push_back({name, value});
    });
    // With nothing marked there is nothing to merge, which counts as success.
    if (entries.empty())
        return 1;
    // When merging fails the marks are kept and 0 is returned, unless the writer has failed, which
    // gives -1.
    if (pw_merge_resource_entries(ctx, resources, "/XObject", entries) < 0)
        return ctx->failed ? -1 : 0;
    clear_used(ctx);
    return 1;
}

// Hook table: reset, free, writing of the page resources, merging into stamped pages and image
// queries run through the functions above.
const PwModuleHooks pi_image_hooks = {
    "images",
    reset_images,
    pi_free_images,
    pi_write_page_xobjects,
    merge_images,
    nullptr,   // every XObject is written when its image is opened
    nullptr,
    query_image,
    nullptr,
    nullptr,
};
