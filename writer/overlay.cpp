// Page overlay: the streams framed around a stamped page and the page object
// written again as an edited copy of its own text (its bytes in the source
// file, or the reader's object written by the serialiser).
#include "writer/overlay.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_objects.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Page.h>
#include <Stream.h>

#include "writer/annotations.h"
#include "writer/colour.h"
#include "writer/detail/update_imp.h"
#include "writer/detail/writer_imp.h"
#include "writer/graphics_state.h"
#include "writer/pdf_syntax.h"
#include "writer/scanners.h"
#include "writer/text.h"
#include "writer/update.h"

namespace {

constexpr std::size_t npos = std::string::npos;
// Serialiser work buffer: first capacity, with the same again as spare room.
constexpr std::size_t kSerializeCapacity = 0x8000;
// /Parent links followed when looking for an inherited attribute (a cycle
// in a damaged tree ends here).
constexpr int kMaxTreeDepth = 64;
// Decoded content bytes of a page read for what it leaves open; a page with
// more gets the frame that holds whatever its content does (the stamp under it).
constexpr std::size_t kMaxContentBytes = 64u << 20;
// Inflate output handed to the scanner at a time.
constexpr std::size_t kInflateChunk = 1u << 16;
// What the update keeps of the content streams it read (the results of
// content_balance), in bytes; each result counts its key and syntax state
// and kKeptScanCost for the rest. Results are kept only for states of the
// syntax of at most kMaxKeptSyntax bytes.
constexpr std::size_t kMaxKeptScans = 16u << 20;
constexpr std::size_t kKeptScanCost = 512;
constexpr std::size_t kMaxKeptSyntax = 256;
// Colour spaces of a page's resources looked at for its inline images.
constexpr int kMaxColourSpaces = 256;
// Extra states saved or restored around a page at most.
constexpr std::int64_t kMaxExtraStates = 4096;

// A reference of the source: "number generation R".
struct SourceRef {
    int number;
    int generation;
};

// A content stream of the page: its reference and, when the view holds it,
// its bytes there (read once for every use).
struct ContentStream {
    SourceRef ref{};
    bool in_view = false;
    PwSourceBytes bytes;
};

// The names of the set procedure-set bits that the array at `open` of `t`
// lacks (all of them for npos).
std::string missing_procsets(WriterContext* ctx, const std::string& t, std::size_t open)
{
    std::string names;
    for (int bit = 0; bit < 4; ++bit) {
        if ((ctx->procset_bits & (1 << bit)) &&
            (open == npos || !pw_pdf_array_has_name(t, open, PW_PROCSET_NAMES[bit])))
            names += PW_PROCSET_NAMES[bit];
    }
    return names;
}

template <typename... Args>
std::string format(WriterContext* ctx, const char* fmt, const Args&... args)
{
    char buffer[96];
    const std::size_t n = pw_format(ctx, buffer, sizeof buffer, fmt, args...);
    return std::string(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
}

// The object a reference of the source names, or null. A number beyond the
// source's table is never asked for: the reader would rebuild its whole
// cross-reference table looking for it.
Object fetch_source(ReaderDocument* reader, const Object& ref)
{
    XRef* xref = reader ? reader->getXRef() : nullptr;
    if (!xref || !ref.isRef() || ref.getRefNum() < 0 || ref.getRefNum() >= xref->getNumObjects())
        return Object(objNull);
    return xref->fetch(ref.getRef());
}

Object ref_object(const SourceRef& r)
{
    return Object(Ref{r.number, r.generation});
}

// Appends the serialiser's text of `object` to `out`; false when memory ran out.
bool serialise(WriterContext* ctx, ReaderDocument* reader, const Object& object, int mode,
               std::string* out)
{
    std::size_t capacity = kSerializeCapacity;
    std::size_t position = 0;
    // The serialiser ends every item with a NUL of its own: no need to clear.
    auto* buffer = static_cast<char*>(std::malloc(capacity + kSerializeCapacity));
    if (!buffer) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    const int ok = pw_serialize_object(reader, ctx, object, &buffer, &capacity, &position, mode, 0);
    if (ok == 1)
        out->append(buffer, position);
    std::free(buffer);
    return ok == 1;
}

// Appends "/<key> " and the first array value of `key` met on the node that
// `parent` names or further up its /Parent chain; false when there is none.
// Each node is parsed once per update (pw_source_node).
bool append_inherited_box(WriterContext* ctx, ReaderDocument* reader, const Object& parent,
                          const char* key, std::string* text)
{
    Object node = pw_source_node(ctx, reader, parent);
    for (int depth = 0; depth < kMaxTreeDepth && node.isDict(); ++depth) {
        Object box = node.dictLookup(key);
        if (box.isArray()) {
            std::string value;
            if (!serialise(ctx, reader, box, PW_SERIALIZE_PLAIN, &value))
                return false;
            *text += "/";
            *text += key;
            *text += " ";
            *text += value;
            return true;
        }
        const Object& up = node.dictLookupNF("Parent");
        node = up.isRef() ? pw_source_node(ctx, reader, up) : Object(objNull);
    }
    return false;
}

// Runs `merge` on a copy of `text` in a buffer with `room` spare bytes.
template <typename Merge>
int merge_in_buffer(std::string* text, std::size_t room, Merge merge)
{
    std::vector<char> buffer(text->size() + room + 1, '\0');
    std::memcpy(buffer.data(), text->data(), text->size());
    const int result = merge(buffer.data(), buffer.size());
    text->assign(buffer.data());
    return result;
}

}  // namespace

int pw_merge_page_resources(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return 0;
    pw_merge_procset(ctx, resources);
    pw_detail::module_merge(ctx, PW_MODULE_FONTS, resources);
    pw_detail::module_merge(ctx, PW_MODULE_COLOR_SPACES, resources);
    pw_detail::module_merge(ctx, PW_MODULE_PATTERNS, resources);
    pw_detail::module_merge(ctx, PW_MODULE_IMAGES, resources);   // /XObject
    return ctx->failed ? -1 : 1;
}

namespace {

// The page object of page `page_number`, or null when the reader cannot reach
// it (a bad number, a kid that is no reference to a page).
Page* reader_page(ReaderDocument* reader, std::int32_t page_number)
{
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        return nullptr;
    Page* page = catalog->getPage(page_number);
    const Ref* ref = page ? catalog->getPageRef(page_number) : nullptr;
    return ref && ref->num >= 1 ? page : nullptr;
}

// The page's object as text up to its dictionary's close and a blank, without
// "endobj": its own bytes in the source file when the view holds them and the
// edits can take them (no NUL byte, which the resource merges cannot carry);
// false otherwise (the reader's object is serialised then).
bool page_text_from_source(WriterContext* ctx, const Ref& ref, std::string* text)
{
    PwSourceBytes bytes;
    if (!pw_source_bytes(ctx, ref.num, &bytes) || bytes.stream ||
        bytes.value.kind != PDF_VALUE_DICT)
        return false;
    std::int32_t generation = -1;
    pw_pdf_object_header(bytes.text, nullptr, &generation, nullptr);
    if (generation != ref.gen)
        return false;   // the reader decides what a reference of another generation names
    const std::string_view object = bytes.text.substr(0, bytes.value.end);
    if (object.find('\0') != std::string_view::npos)
        return false;
    text->assign(object);
    text->push_back(' ');
    return true;
}

// The references among the elements of the array that opens at `open`.
void array_refs(std::string_view text, std::size_t open, std::vector<SourceRef>* out)
{
    const PdfToken first = pw_pdf_token(text, open);
    if (first.kind != PDF_TOKEN_ARRAY_OPEN)
        return;
    std::size_t p = first.end;
    for (;;) {
        const PdfValue v = pw_pdf_value(text, p);
        if (v.kind == PDF_VALUE_NONE || !v.complete)
            return;
        std::int32_t number = 0;
        std::int32_t generation = 0;
        if (pw_pdf_read_ref(text, v, &number, &generation))
            out->push_back(SourceRef{number, generation});
        p = v.end;
    }
}

// Stream `r` as the view holds it (the reference's own generation), or false.
bool stream_bytes(WriterContext* ctx, const SourceRef& r, PwSourceBytes* bytes)
{
    std::int32_t generation = -1;
    return pw_source_bytes(ctx, r.number, bytes) && bytes->stream &&
           pw_pdf_object_header(bytes->text, nullptr, &generation, nullptr) &&
           generation == r.generation;
}

// The elements of the page's /Contents (as the page text gives it) that are
// references: the stream a reference names, or the elements of an array,
// direct or through a reference to an array object. A stream found in the
// view on the way comes with its bytes.
std::vector<ContentStream> content_elements(WriterContext* ctx, ReaderDocument* reader,
                                            const std::string& page_text)
{
    std::vector<SourceRef> refs;
    std::vector<ContentStream> elements;
    const std::size_t open = pw_pdf_first_dict(page_text);
    PdfEntry entry;
    if (open == npos || !pw_pdf_dict_find(page_text, open, "/Contents", &entry))
        return elements;
    const PdfValue& v = entry.value;
    SourceRef r{};
    if (v.kind == PDF_VALUE_ARRAY && v.complete) {
        array_refs(page_text, v.start, &refs);
    } else if (pw_pdf_read_ref(page_text, v, &r.number, &r.generation)) {
        PwSourceBytes bytes;
        std::int32_t generation = -1;
        if (pw_source_bytes(ctx, r.number, &bytes) &&
            pw_pdf_object_header(bytes.text, nullptr, &generation, nullptr) && generation == r.generation) {
            if (bytes.stream) {
                ContentStream one;
                one.ref = r;
                one.in_view = true;
                one.bytes = bytes;
                elements.push_back(one);
                return elements;
            }
            if (bytes.value.kind == PDF_VALUE_ARRAY)
                array_refs(bytes.text, bytes.value.start, &refs);
        } else {
            const Object resolved = fetch_source(reader, ref_object(r));
            if (resolved.isStream()) {
                refs.push_back(r);
            } else if (resolved.isArray()) {
                for (int i = 0; i < resolved.arrayGetLength(); ++i) {
                    const Object& element = resolved.arrayGetNF(i);
                    if (element.isRef())
                        refs.push_back(SourceRef{element.getRefNum(), element.getRefGen()});
                }
            }
        }
    }
    for (const SourceRef& ref : refs) {
        ContentStream element;
        element.ref = ref;
        element.in_view = stream_bytes(ctx, ref, &element.bytes);
        elements.push_back(element);
    }
    return elements;
}

// True when every filter of content stream `stream` is one that content is
// written with. Data of an image filter (JBIG2, DCT, JPX, CCITT) or of one
// readers do not know are no content: they are never decoded to be read as
// such (a JBIG2 page of 100000 by 100000 pixels takes gigabytes).
bool content_filters(const Object& stream)
{
    static constexpr const char* kFilters[] = {"FlateDecode", "Fl", "LZWDecode", "LZW", "ASCII85Decode", "A85",
                                               "ASCIIHexDecode", "AHx", "RunLengthDecode", "RL", "Crypt"};
    const auto known = [](const Object& name) {
        return name.isName() && std::any_of(std::begin(kFilters), std::end(kFilters),
                                            [&name](const char* f) { return name.isName(f); });
    };
    const Object filter = stream.streamGetDict()->lookup("Filter");
    if (filter.isNull())
        return true;
    if (!filter.isArray())
        return known(filter);
    for (int i = 0; i < filter.arrayGetLength(); ++i) {
        if (!known(filter.arrayGet(i)))
            return false;
    }
    return true;
}

// Feeds the decoded bytes of content stream `stream` to `scanner`, at most
// `*left` of them; false once that many were read, or when its data are not
// content (content_filters).
bool scan_decoded(const Object& stream, PdfContentScanner* scanner, std::size_t* left)
{
    if (!stream.isStream())
        return true;
    if (!content_filters(stream))
        return false;
    Stream* str = stream.getStream();
    str->reset();
    unsigned char chunk[4096];
    bool room = true;
    for (;;) {
        const int got = str->doGetChars(static_cast<int>(sizeof chunk), chunk);
        if (got <= 0)
            break;
        const auto n = std::min(static_cast<std::size_t>(got), *left);
        scanner->feed(std::string_view(reinterpret_cast<const char*>(chunk), n));
        *left -= n;
        if (n < static_cast<std::size_t>(got)) {
            room = false;
            break;
        }
    }
    str->close();
    return room;
}

// The integer value of the source object that `ref` (a reference in `text`)
// names, from the view; false when the view does not hold a plain integer there.
bool view_integer(WriterContext* ctx, std::string_view text, const PdfValue& ref, std::int64_t* out)
{
    std::int32_t number = 0;
    std::int32_t generation = 0;
    std::int32_t header_generation = -1;
    PwSourceBytes bytes;
    if (!pw_pdf_read_ref(text, ref, &number, &generation) || !pw_source_bytes(ctx, number, &bytes) ||
        bytes.stream || bytes.value.kind != PDF_VALUE_NUMBER ||
        !pw_pdf_object_header(bytes.text, nullptr, &header_generation, nullptr) ||
        header_generation != generation)
        return false;
    const std::string_view digits =
        bytes.text.substr(bytes.value.start, bytes.value.end - bytes.value.start);
    std::int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9' || v > (std::int64_t{1} << 40))
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return !digits.empty();
}

// The /Length that stream `bytes` (in the view) declares, a number of its
// dictionary or an integer object the view holds; -1 when it is neither.
std::int64_t declared_length(WriterContext* ctx, const PwSourceBytes& bytes)
{
    const std::string_view text = bytes.text;
    PdfEntry entry;
    if (!pw_pdf_dict_find(text, bytes.value.start, "/Length", &entry))
        return -1;
    const PdfValue& v = entry.value;
    std::int64_t length = -1;
    if (v.kind == PDF_VALUE_NUMBER) {
        const std::string_view digits = text.substr(v.start, v.end - v.start);
        length = 0;
        for (char c : digits) {
            if (c < '0' || c > '9' || length > (std::int64_t{1} << 40))
                return -1;
            length = length * 10 + (c - '0');
        }
        return digits.empty() ? -1 : length;
    }
    if (v.kind != PDF_VALUE_REF || !view_integer(ctx, text, v, &length))
        return -1;
    return length;
}

// True when stream `bytes` (in the view) declares more data than the source
// file holds after its start: appended bytes would read as its data.
bool runs_past_end(WriterContext* ctx, const PwSourceBytes& bytes)
{
    const std::int64_t length = declared_length(ctx, bytes);
    const PwUpdateCache* cache = pw_update_cache(ctx);
    if (length < 0 || !cache)
        return false;
    const char* data = bytes.text.data() + bytes.data;
    const char* view_end = cache->view.data() + cache->view.size();
    return length > view_end - data;
}

// Feeds stream `bytes` (in the view) to `scanner`, decoded straight from the
// file when it is plain or Flate-compressed without parameters, its /Length
// is a number the view holds and "endstream" follows its data; anything else
// (another filter, encryption, a length the reader would have to correct,
// damaged data) is left to the reader: false then, with `scanner` as it was.
// At most `*left` decoded bytes are read; `*room` turns false when that ran out.
bool decode_from_view(WriterContext* ctx, const PwSourceBytes& bytes, PdfContentScanner* scanner,
                      std::size_t* left, bool* room)
{
    // RC4 of the standard handler's versions 1 and 2 is undone here (every
    // stream is encrypted with its object's key, and RC4 is its own
    // inverse); crypt filters and AES are the reader's.
    const ReaderDocument* source = ctx->update->source_document;
    const bool rc4 = ctx->encrypt_mode == 1 && source &&
                     (source->getEncryption().version == 1 || source->getEncryption().version == 2);
    if (ctx->encrypt_mode != 0 && !rc4)
        return false;
    const std::string_view text = bytes.text;
    enum { kFilter, kDecodeParms, kFile, kFileFilter, kFileDecodeParms, kKeys };
    static constexpr std::string_view kNames[kKeys] = {"/Filter", "/DecodeParms", "/F", "/FFilter",
                                                      "/FDecodeParms"};
    PdfEntry entries[kKeys];
    bool found[kKeys];
    pw_pdf_dict_find_keys(text, bytes.value.start, kNames, kKeys, entries, found);
    bool flate = false;
    if (found[kFilter]) {
        const PdfValue& f = entries[kFilter].value;
        std::size_t name_start = f.start;
        std::size_t name_end = f.end;
        if (f.kind == PDF_VALUE_ARRAY && f.complete) {
            // One filter in an array.
            const PdfValue first = pw_pdf_value(text, f.start + 1);
            const PdfValue second = pw_pdf_value(text, first.end);
            if (first.kind != PDF_VALUE_NAME || second.kind != PDF_VALUE_NONE || second.start + 1 != f.end)
                return false;
            name_start = first.start;
            name_end = first.end;
        } else if (f.kind != PDF_VALUE_NAME) {
            return false;
        }
        if (!pw_pdf_name_is(text, name_start, name_end, "FlateDecode"))
            return false;
        flate = true;
    }
    for (int key : {kDecodeParms, kFile, kFileFilter, kFileDecodeParms}) {
        const PdfValue& v = entries[key].value;
        if (found[key] && !(v.kind == PDF_VALUE_KEYWORD && text.substr(v.start, v.end - v.start) == "null"))
            return false;
    }
    const std::int64_t length = declared_length(ctx, bytes);
    PwUpdateCache* cache = pw_update_cache(ctx);
    const char* data = text.data() + bytes.data;
    const char* view_end = cache->view.data() + cache->view.size();
    if (length < 0 || length > view_end - data)
        return false;
    const std::string_view after(data + length, static_cast<std::size_t>(view_end - data - length));
    const PdfToken end = pw_pdf_token(after, 0);
    if (end.kind != PDF_TOKEN_KEYWORD || after.substr(end.start, end.end - end.start) != "endstream")
        return false;

    const auto n = static_cast<std::size_t>(length);
    // The decrypted data, freed on every way out.
    struct Decrypted {
        WriterContext* ctx;
        unsigned char* bytes = nullptr;
        ~Decrypted()
        {
            if (bytes)
                ctx->free_proc(ctx, bytes);
        }
    } decrypted{ctx};
    if (rc4) {
        std::int32_t number = 0;
        std::int32_t generation = 0;
        std::size_t size = 0;
        if (!pw_pdf_object_header(text, &number, &generation, nullptr))
            return false;
        decrypted.bytes = pw_encrypt_for_object(ctx, number, generation, data, n, &size);
        if (!decrypted.bytes || size != n)
            return false;
        data = reinterpret_cast<const char*>(decrypted.bytes);
    }
    if (!flate) {
        const std::size_t take = std::min(n, *left);
        scanner->feed(std::string_view(data, take));
        *left -= take;
        *room = take == n;
        return true;
    }
    // The zlib header as the reader checks it; the data then inflated raw,
    // since the reader never looks at the checksum at the end either.
    if (n < 2)
        return false;
    const auto cmf = static_cast<unsigned char>(data[0]);
    const auto flg = static_cast<unsigned char>(data[1]);
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) + flg) % 31 != 0 || (flg & 0x20) != 0)
        return false;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    // Damaged data are the reader's to judge: the scanner goes back to where
    // this stream began.
    const PdfContentScanner before = *scanner;
    const std::size_t left_before = *left;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + 2));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(n - 2, 0x7fffffff));
    std::vector<unsigned char>& buffer = cache->inflated;
    if (buffer.size() < kInflateChunk)
        buffer.resize(kInflateChunk);
    bool ended = false;
    bool full = false;
    for (;;) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(std::min(buffer.size(), *left));
        const uInt out_before = z.avail_out;
        const int result = out_before ? inflate(&z, Z_NO_FLUSH) : Z_BUF_ERROR;
        const std::size_t produced = out_before - z.avail_out;
        scanner->feed(std::string_view(reinterpret_cast<const char*>(buffer.data()), produced));
        *left -= produced;
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (*left == 0) {
            full = true;
            break;
        }
        if (result != Z_OK)
            break;   // damaged or cut short: the reader knows what it makes of that
    }
    inflateEnd(&z);
    if (!ended && !full) {
        *scanner = before;
        *left = left_before;
        return false;
    }
    *room = !full;
    return true;
}

// The components of colour space `space` as an inline image that names it
// takes it; 0 when it cannot tell (a pattern, a space it does not know).
std::int64_t colour_space_components(const Object& space)
{
    const auto device = [](const Object& name) -> std::int64_t {
        if (name.isName("DeviceGray") || name.isName("G") || name.isName("CalGray"))
            return 1;
        if (name.isName("DeviceRGB") || name.isName("RGB") || name.isName("CalRGB") || name.isName("Lab"))
            return 3;
        if (name.isName("DeviceCMYK") || name.isName("CMYK"))
            return 4;
        return 0;
    };
    if (space.isName())
        return device(space);
    if (!space.isArray() || space.arrayGetLength() < 1)
        return 0;
    const Object family = space.arrayGet(0);
    if (family.isName("Indexed") || family.isName("I") || family.isName("Separation"))
        return 1;
    if (family.isName("DeviceN")) {
        const Object names = space.arrayGet(1);
        return names.isArray() ? names.arrayGetLength() : 0;
    }
    if (family.isName("ICCBased")) {
        const Object profile = space.arrayGet(1);
        if (!profile.isStream())
            return 0;
        const Object n = profile.streamGetDict()->lookup("N");
        return n.isInt() && n.getInt() >= 1 && n.getInt() <= 4 ? n.getInt() : 0;
    }
    return device(family);
}

// The colour spaces of the page's resources that inline images can name (the
// first kMaxColourSpaces of them: an image naming one past them is read as
// one whose size is not known).
PdfColourSpaces page_colour_spaces(Page* page)
{
    PdfColourSpaces spaces;
    Dict* resources = page ? page->getResourceDict() : nullptr;
    if (!resources)
        return spaces;
    const Object dict = resources->lookup("ColorSpace");
    if (!dict.isDict())
        return spaces;
    for (int i = 0; i < dict.dictGetLength() && i < kMaxColourSpaces; ++i) {
        const std::int64_t n = colour_space_components(dict.dictGetVal(i));
        if (n > 0)
            spaces.emplace(dict.dictGetKey(i), n);
    }
    return spaces;
}

// What the page's own content (streams `streams`, one after the other)
// leaves open, within the update's budget of decoded bytes and at most
// kMaxContentBytes of them for the page: what a file holds costs the budget
// once, however many pages draw it. Each stream's result is kept for every
// state of the syntax it is met in, while that state is small and the
// results kept stay within kMaxKeptScans; past that, streams are read into
// the page's own reading (and cost the budget again when met again), so a
// page that meets one stream in ever new states (a stream that opens an
// array, listed a million times) takes no more memory than any other.
PdfContentBalance content_balance(WriterContext* ctx, ReaderDocument* reader,
                                  const std::vector<ContentStream>& streams, const PdfColourSpaces& spaces)
{
    if (streams.empty())
        return PdfContentBalance();
    PwUpdateCache* cache = pw_update_cache(ctx);
    std::unordered_map<std::string, PwStreamScan> own_scans;
    std::size_t own_budget = kMaxContentBytes;
    std::size_t own_kept = 0;
    auto& scans = cache ? cache->stream_scans : own_scans;
    std::size_t* budget = cache ? &cache->content_budget : &own_budget;
    std::size_t* kept = cache ? &cache->stream_scans_kept : &own_kept;
    std::size_t left = std::min(kMaxContentBytes, *budget);
    // Reads stream `c` into `scanner`; false when it was not read to its end.
    // Inline images decoded count against the same budget.
    const auto read = [&](const ContentStream& c, PdfContentScanner* scanner) {
        bool whole = true;
        const std::size_t before = left;
        scanner->set_decode_limit(left);
        if (!c.in_view || !decode_from_view(ctx, c.bytes, scanner, &left, &whole))
            whole = scan_decoded(fetch_source(reader, ref_object(c.ref)), scanner, &left);
        scanner->end_stream();
        left -= static_cast<std::size_t>(std::min<std::uint64_t>(left, scanner->take_decoded()));
        *budget -= before - left;
        return whole;
    };
    // A stream reads alike only under the same colour spaces: they are
    // part of the key, as a number for each set met.
    std::string set;
    for (const auto& [name, components] : spaces)
        set += name + '\0' + std::to_string(components) + '\0';
    std::unordered_map<std::string, int> own_sets;
    auto& sets = cache ? cache->colour_space_sets : own_sets;
    const int spaces_id = sets.emplace(set, static_cast<int>(sets.size())).first->second;
    PdfContentScanner scanner;
    scanner.set_colour_spaces(&spaces);
    bool whole = true;
    for (const ContentStream& c : streams) {
        if (scanner.syntax_size() > kMaxKeptSyntax || *kept >= kMaxKeptScans) {
            if (!read(c, &scanner)) {
                whole = false;
                break;
            }
            continue;
        }
        std::string key = format(ctx, "%d %d %d ", c.ref.number, c.ref.generation, spaces_id) + scanner.syntax_key();
        auto it = scans.find(key);
        if (it == scans.end()) {
            PwStreamScan scan{scanner.fresh(), true};
            scan.whole = read(c, &scan.scanner);
            *kept += kKeptScanCost + key.size() + scan.scanner.syntax_size();
            it = scans.emplace(std::move(key), std::move(scan)).first;
        }
        scanner.append(it->second.scanner);
        if (!it->second.whole) {
            whole = false;
            break;
        }
    }
    PdfContentBalance balance = scanner.balance();
    if (!whole)
        balance.known = false;
    return balance;
}

// The page's own content streams as references "N G R ", each one a stream
// the source has; other elements (null, a missing object) are left out.
std::string content_stream_refs(WriterContext* ctx, const std::vector<ContentStream>& streams)
{
    std::string refs;
    for (const ContentStream& c : streams)
        refs += format(ctx, "%ld %ld R ", c.ref.number, c.ref.generation);
    return refs;
}

// The streams among the page's content elements.
std::vector<ContentStream> own_streams(WriterContext* ctx, ReaderDocument* reader,
                                       const std::string& page_text)
{
    std::vector<ContentStream> streams;
    for (ContentStream& c : content_elements(ctx, reader, page_text)) {
        if (c.in_view || fetch_source(reader, ref_object(c.ref)).isStream())
            streams.push_back(c);
    }
    return streams;
}

// The reader's page object serialised with its own arrays made direct,
// after its "N G obj " header; strings are encrypted for the page itself.
bool page_object_text(WriterContext* ctx, ReaderDocument* reader, const Ref& ref,
                      const Object& page_object, std::string* text)
{
    if (ctx->encrypt_mode != 0)
        pw_set_current_object(ctx, ref.num, ref.gen);
    *text = format(ctx, "%ld %ld obj ", ref.num, ref.gen);
    return serialise(ctx, reader, page_object, PW_SERIALIZE_DIRECT_ARRAYS, text);
}

// Rebuilds /Contents: under-streams, the page's own content (`own`, "N G R "
// references), over-streams; with `all_under`, every stream of the overlay
// before the page's own content. A stream slot the overlay left empty
// (nothing was drawn into it) holds no reference.
std::string rebuild_contents(WriterContext* ctx, const std::string& own, bool all_under, std::string page)
{
    const std::size_t open = pw_pdf_first_dict(page);
    PdfEntry contents;
    if (open != npos && pw_pdf_dict_find(page, open, "/Contents", &contents))
        pw_pdf_replace_value(&page, contents, "[ " + own + "]");
    std::string head;
    std::string middle;
    std::string tail;
    pw_split_page_contents(page, &head, &middle, &tail);
    std::string under;
    std::string over;
    for (int i = 0; i < ctx->content_count; ++i) {
        if (ctx->content_streams[i] <= 0)
            continue;
        const std::string ref =
            format(ctx, "%ld 0 R ", static_cast<std::int64_t>(ctx->content_streams[i]) + ctx->base_object_count);
        (ctx->content_under[i] ? under : over) += ref;
    }
    if (all_under)
        return head + under + over + middle + tail;
    return head + under + middle + over + tail;
}

// The page's own resource dictionary as the page text gives it, directly or
// through a reference, as a text the edits can take; false when that takes
// the reader (a value of another kind, an encrypted source whose strings
// belong to another object, an object outside the view).
bool own_resources_text(WriterContext* ctx, const std::string& page_text, std::size_t open,
                        std::string* resources)
{
    PdfEntry entry;
    if (!pw_pdf_dict_find(page_text, open, "/Resources", &entry))
        return false;
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_DICT && v.complete) {
        resources->assign(page_text, v.start, v.end - v.start);
        resources->push_back(' ');
        return true;
    }
    std::int32_t number = 0;
    std::int32_t generation = 0;
    PwSourceBytes bytes;
    std::int32_t header_generation = -1;
    if (ctx->encrypt_mode != 0 || !pw_pdf_read_ref(page_text, v, &number, &generation) ||
        !pw_source_bytes(ctx, number, &bytes) || bytes.stream ||
        bytes.value.kind != PDF_VALUE_DICT ||
        !pw_pdf_object_header(bytes.text, nullptr, &header_generation, nullptr) ||
        header_generation != generation)
        return false;
    const std::string_view dict = bytes.text.substr(bytes.value.start, bytes.value.end - bytes.value.start);
    if (dict.find('\0') != std::string_view::npos)
        return false;
    resources->assign(dict);
    resources->push_back(' ');
    return true;
}

// Makes the page's resources a direct dictionary of the page, merged: its
// own dictionary, the shared one it refers to, or the one it inherits (a
// value that is no dictionary counts as none).
bool rebuild_resources(WriterContext* ctx, ReaderDocument* reader, Page* page, std::string* text)
{
    const std::size_t open = pw_pdf_first_dict(*text);
    if (open == npos) {
        pw_report(ctx, PW_ERR_OBJECT_TEXT, "pw_write_page_overlay");
        return false;
    }
    std::string resources;
    if (!own_resources_text(ctx, *text, open, &resources)) {
        // Through the reader: a reference it resolves, else what the page
        // inherits. Strings are written for the page's own number.
        PdfEntry entry;
        Object resolved(objNull);
        std::int32_t number = 0;
        std::int32_t generation = 0;
        if (pw_pdf_dict_find(*text, open, "/Resources", &entry) &&
            pw_pdf_read_ref(*text, entry.value, &number, &generation))
            resolved = fetch_source(reader, ref_object(SourceRef{number, generation}));
        if (!resolved.isDict() && page->getResourceDictObject() &&
            page->getResourceDictObject()->isDict())
            resolved = page->getResourceDictObject()->copy();
        if (resolved.isDict()) {
            if (!serialise(ctx, reader, resolved, PW_SERIALIZE_PLAIN, &resources))
                return false;
        } else {
            resources = "<< >> ";
        }
    }
    if (pw_merge_page_resources(ctx, &resources) != 1)
        return false;
    // Every /Resources of the page goes (a damaged page may hold two), and the
    // merged dictionary takes their place.
    pw_pdf_dict_remove(text, open, "/Resources");
    pw_pdf_dict_insert_first(text, open, "/Resources " + resources);
    return true;
}

// Reports why page `page_number` has no object to stamp.
void report_unreachable(WriterContext* ctx, ReaderDocument* reader, std::int32_t page_number)
{
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "there is no page %d", page_number);
    else if (ctx->update->source_direct_pages)
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "the page tree holds a page directly in /Kids");
    else
        pw_error(ctx, PW_ERR_PAGE_UNREACHABLE, "its page-tree entry names no page object");
}

// Writes `count` copies of `op` into the open stream (raw: the writer's own
// graphics-state levels are not involved).
void write_repeated(WriterContext* ctx, const char* op, std::int64_t count)
{
    for (std::int64_t i = 0; i < std::min(count, kMaxExtraStates); ++i)
        pw_write_string(ctx, op);
}

// The page object the reader reaches for page `page_number`, with its
// reference and its text: its own bytes when `own_bytes` and the view has
// them (the reader's object is then not fetched: `object` stays null),
// else the reader's object serialised. False when the reader cannot reach it.
bool stamped_page(WriterContext* ctx, ReaderDocument* reader, std::int32_t page_number,
                  bool own_bytes, Page** page, Ref* ref, Object* object, std::string* text)
{
    *page = reader_page(reader, page_number);
    const Ref* r = *page ? reader->getCatalog()->getPageRef(page_number) : nullptr;
    if (!r)
        return false;
    *ref = *r;
    if (own_bytes && page_text_from_source(ctx, *r, text))
        return true;
    // The page comes through the reader wherever the source keeps it (also
    // inside an object stream); its strings are encrypted for its own number.
    *object = reader->getXRef()->fetch(*r);
    if (!object->isDict())
        return false;
    return page_object_text(ctx, reader, *r, *object, text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text edits

std::size_t pw_text_top_level_key(const std::string& text, const char* key)
{
    if (!key)
        return npos;
    const std::size_t open = pw_pdf_first_dict(text);
    PdfEntry entry;
    if (open == npos || !pw_pdf_dict_find(text, open, key, &entry))
        return npos;
    return entry.key_start;
}

void pw_split_page_contents(const std::string& page_text, std::string* head, std::string* middle,
                            std::string* tail)
{
    if (!head || !middle || !tail)
        return;
    const std::size_t open = pw_pdf_first_dict(page_text);
    PdfEntry entry;
    if (open == npos || !pw_pdf_dict_find(page_text, open, "/Contents", &entry)) {
        const std::size_t split = open == npos ? 0 : open + 2;
        *head = page_text.substr(0, split) + " /Contents [ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(split);
        return;
    }
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_ARRAY && v.complete) {
        *head = page_text.substr(0, v.start + 1);
        *middle = " " + page_text.substr(v.start + 1, v.end - v.start - 2) + " ";
        *tail = page_text.substr(v.end - 1);
    } else if (v.kind == PDF_VALUE_REF) {
        *head = page_text.substr(0, v.start) + " [ ";
        *middle = " " + page_text.substr(v.start, v.end - v.start) + " ";
        *tail = " ] " + page_text.substr(v.end);
    } else {
        // null or something unusable: the page's own content is none.
        const std::size_t start = v.kind == PDF_VALUE_NONE ? entry.key_end : v.start;
        const std::size_t end = v.kind == PDF_VALUE_NONE || !v.complete ? start : v.end;
        *head = page_text.substr(0, start) + " [ ";
        *middle = " ";
        *tail = " ] " + page_text.substr(end);
    }
}

int pw_merge_procset_array(WriterContext* ctx, std::string* array_text)
{
    if (!pw_valid(ctx) || !array_text)
        return 0;
    // An array object's text, or an array itself.
    std::size_t open = npos;
    const PdfValue object = pw_pdf_object_value(*array_text);
    if (object.kind == PDF_VALUE_ARRAY) {
        open = object.start;
    } else {
        const PdfValue value = pw_pdf_value(*array_text, 0);
        if (value.kind == PDF_VALUE_ARRAY && value.complete)
            open = value.start;
    }
    if (open == npos)
        return 0;
    const std::string names = missing_procsets(ctx, *array_text, open);
    if (names.empty() || !pw_pdf_array_insert(array_text, open, names))
        return 0;
    int added = 0;
    for (char c : names)
        added += c == '/';
    return added;
}

int pw_merge_procset(WriterContext* ctx, std::string* resources)
{
    if (!pw_valid(ctx) || !resources)
        return 0;
    std::string& t = *resources;
    const std::size_t open = pw_pdf_first_dict(t);
    if (open == npos)
        return 1;   // not a dictionary: nothing to add to
    PdfEntry entry;
    if (!pw_pdf_dict_find(t, open, "/ProcSet", &entry)) {
        pw_pdf_dict_insert_first(&t, open, "/ProcSet[/PDF " + missing_procsets(ctx, t, npos) + "] ");
        return 1;
    }
    const PdfValue& v = entry.value;
    if (v.kind == PDF_VALUE_ARRAY && v.complete) {
        const std::string names = missing_procsets(ctx, t, v.start);
        if (!names.empty())
            pw_pdf_array_insert(&t, v.start, names);
        return 1;
    }
    if (v.kind == PDF_VALUE_NAME) {
        const std::string name = t.substr(v.start, v.end - v.start);
        std::string missing;
        for (int bit = 0; bit < 4; ++bit) {
            if ((ctx->procset_bits & (1 << bit)) &&
                !pw_pdf_name_is(t, v.start, v.end, PW_PROCSET_NAMES[bit]))
                missing += PW_PROCSET_NAMES[bit];
        }
        pw_pdf_replace_value(&t, entry, "[" + name + missing + " ]");
        return 1;
    }
    std::int32_t number = 0;
    if (pw_pdf_read_ref(t, v, &number, nullptr)) {
        // A shared array object: written again with the names it lacks.
        bool array = false;
        pw_edit_source_object(ctx, number, [&](std::string* object, const PdfValue& value) {
            array = value.kind == PDF_VALUE_ARRAY;
            return array && pw_merge_procset_array(ctx, object) > 0;
        });
        if (ctx->failed)
            return -1;
        if (array)
            return 1;
    }
    // Anything else (null, a stream, a missing object): readers take it as
    // no procedure sets, so the page gets an array of its own.
    pw_pdf_replace_value(&t, entry, "[/PDF " + missing_procsets(ctx, t, npos) + "]");
    return 1;
}

int pw_text_has_media_box(const std::string& text)
{
    return pw_text_top_level_key(text, "/MediaBox") != npos ? 1 : 0;
}

int pw_append_inherited_media_box(WriterContext* ctx, ReaderDocument* reader, const Object& page,
                                  std::string* text)
{
    if (!pw_valid(ctx) || !text || !page.isDict())
        return 0;
    Object own = page.dictLookup("MediaBox");
    if (own.isArray()) {
        std::string value;
        if (!serialise(ctx, reader, own, PW_SERIALIZE_PLAIN, &value))
            return 0;
        *text += "/MediaBox " + value;
        return 1;
    }
    return append_inherited_box(ctx, reader, page.dictLookupNF("Parent"), "MediaBox", text) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Framing

std::int32_t pw_source_page_kind(WriterContext* ctx, ReaderDocument* reader, std::int32_t page_number)
{
    if (!pw_updating(ctx))
        return -1;
    Catalog* catalog = reader ? reader->getCatalog() : nullptr;
    if (!catalog || page_number < 1 || page_number > catalog->getNumPages())
        return -1;
    if (reader_page(reader, page_number))
        return 1;
    return ctx->update->source_direct_pages ? -1 : 0;
}

std::int32_t pw_begin_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT, "pw_begin_page_overlay"))
        return 0;
    if (ctx->failed || pw_scope(ctx) != PW_SCOPE_DOCUMENT)
        return -1;
    Page* page = nullptr;
    Ref ref{};
    Object page_object(objNull);
    std::string page_text;
    if (!stamped_page(ctx, reader, page_number, true, &page, &ref, &page_object, &page_text)) {
        // Refused before anything is written for it.
        report_unreachable(ctx, reader, page_number);
        return -1;
    }

    // Whatever the update appends would be read as the data of a stream that
    // runs past the end of the file: such a file is not updated at all.
    const std::vector<ContentStream> streams = own_streams(ctx, reader, page_text);
    for (const ContentStream& c : streams) {
        if (c.in_view && runs_past_end(ctx, c.bytes)) {
            pw_error(ctx, PW_ERR_STREAM_PAST_END, "object %d", c.ref.number);
            pw_fail_reported(ctx);
            return -1;
        }
    }

    // The placement functions work on the visible box in its stored orientation.
    const PDFRectangle* box = page->getCropBox();
    ctx->page_box_x = pw_detail::truncate_to_int(box->x1);
    ctx->page_box_y = pw_detail::truncate_to_int(box->y1);
    ctx->page_box_width = pw_detail::truncate_to_int(box->x2 - box->x1);
    ctx->page_box_height = pw_detail::truncate_to_int(box->y2 - box->y1);
    ctx->page_width = static_cast<float>(box->x2 - box->x1);
    ctx->page_height = static_cast<float>(box->y2 - box->y1);
    ctx->page_rotation = page->getRotate();

    pw_detail::reset_page_state(ctx);
    ctx->current_page = page_number;
    // The overlay's streams begin and end with a line end, and streams of the
    // same bytes are written once in the update and shared by its pages.
    ctx->content_line_ends = 1;
    ctx->content_shared = 1;

    // The page's own content runs between "q q" and "Q", so whatever state
    // it leaves set does not reach the streams drawn over it. A page that
    // restores more states than it saves gets as many more saves first; one
    // that leaves a string, an array, a dictionary, a marked-content
    // sequence (a layer that may be hidden), a text object or states open
    // gets them closed. The second save is never restored: it is the
    // margin that keeps a count off by one either way from mattering (the
    // stamp is still drawn in the state both saves hold, and no "Q" comes
    // without its "q", at which some readers stop drawing the page). A page
    // whose content cannot be read to its end has everything of the overlay
    // drawn before it.
    const PdfContentBalance balance = content_balance(ctx, reader, streams, page_colour_spaces(page));
    if (PwUpdateCache* cache = pw_update_cache(ctx)) {
        cache->overlay_page = page_number;
        cache->overlay_streams = content_stream_refs(ctx, streams);
        cache->overlay_under = !balance.known;
        if (page_object.isNull())
            cache->overlay_text = std::move(page_text);
        else
            cache->overlay_text.clear();
    }
    const int save = pw_begin_content_stream(ctx);
    if (save > 0)
        ctx->content_under[save - 1] = 1;
    pc_save(ctx);
    pw_write_string(ctx, "q ");
    if (balance.known)
        write_repeated(ctx, "q ", balance.unmatched_restores);
    pw_end_content_stream(ctx);
    pw_begin_content_stream(ctx);
    if (balance.known) {
        const std::string closers = pw_pdf_content_closers(balance);
        pw_write_bytes(ctx, closers.data(), closers.size());
        write_repeated(ctx, "EMC ", balance.open_marked);
        if (balance.in_text)
            pw_write_string(ctx, "ET ");
        write_repeated(ctx, "Q ", balance.open_saves);
    }
    pc_restore(ctx);
    pw_end_content_stream(ctx);
    const int drawing = pw_begin_content_stream(ctx);
    if (ctx->failed || drawing < 0) {
        pw_end_content_stream(ctx);
        ctx->content_line_ends = 0;
        ctx->content_shared = 0;
        pw_set_scope(ctx, PW_SCOPE_DOCUMENT);
        return -1;
    }
    return drawing;
}

std::int32_t pw_write_page_overlay(WriterContext* ctx, ReaderDocument* reader,
                                   std::int32_t page_number)
{
    if (!pw_enter(ctx, PW_SCOPE_PAGE, "pw_write_page_overlay"))
        return 0;
    if (pw_scope(ctx) != PW_SCOPE_PAGE)
        return -1;   // no stamped page open: already reported
    pc_reset_text_state(ctx);
    pc_reset_color_state(ctx);
    pw_end_content_stream(ctx);
    ctx->content_line_ends = 0;
    ctx->content_shared = 0;
    pw_set_scope(ctx, PW_SCOPE_DOCUMENT);

    // The page's own bytes serve unless annotations are to be merged into
    // its /Annots: those take the reader's object with its arrays made direct.
    Page* page = nullptr;
    Ref ref{};
    Object page_object(objNull);
    std::string text;
    PwUpdateCache* cache = pw_update_cache(ctx);
    const bool own_bytes = ctx->annotations == nullptr;
    if (own_bytes && cache && cache->overlay_page == page_number && !cache->overlay_text.empty()) {
        // Read when the overlay began.
        page = reader_page(reader, page_number);
        ref = *reader->getCatalog()->getPageRef(page_number);
        text = std::move(cache->overlay_text);
        cache->overlay_text.clear();
    } else if (!stamped_page(ctx, reader, page_number, own_bytes, &page, &ref, &page_object, &text)) {
        pc_free_annotations(ctx);   // nothing refers to them
        if (!ctx->failed)
            report_unreachable(ctx, reader, page_number);
        return -1;
    }
    const int number = ref.num;
    const int generation = ref.gen;
    const std::size_t open = pw_pdf_first_dict(text);
    // Every string written into the page from here on (inherited or shared
    // resources, boxes) is encrypted for the page, not for the stream
    // written last.
    if (ctx->encrypt_mode != 0)
        pw_set_current_object(ctx, number, generation);

    // The page hangs under a new node: what it inherited from its old nodes
    // becomes its own (the crop box as a crop box, not as its media box).
    // Each old node is read once per update, however many pages it holds.
    std::string inherited;
    enum { kMediaBox, kCropBox, kRotate, kParent, kKeys };
    static constexpr std::string_view kNames[kKeys] = {"/MediaBox", "/CropBox", "/Rotate", "/Parent"};
    PdfEntry entries[kKeys];
    bool found[kKeys] = {};
    if (open != npos)
        pw_pdf_dict_find_keys(text, open, kNames, kKeys, entries, found);
    const bool crop_box = found[kCropBox] || !page->isCropped();
    if (!found[kMediaBox] || !crop_box) {
        std::int32_t parent_number = 0;
        std::int32_t parent_generation = 0;
        const Object parent =
            found[kParent] && pw_pdf_read_ref(text, entries[kParent].value, &parent_number, &parent_generation)
                ? ref_object(SourceRef{parent_number, parent_generation})
                : Object(objNull);
        if (!found[kMediaBox])
            append_inherited_box(ctx, reader, parent, "MediaBox", &inherited);
        if (!crop_box)
            append_inherited_box(ctx, reader, parent, "CropBox", &inherited);
    }
    if (!found[kRotate] && page->getRotate() != 0)
        inherited += format(ctx, "/Rotate %d ", page->getRotate());
    // /Parent: the update's leaf of the page, set where the page has its own
    // (the entry just found), else added once the text is complete.
    const int node_index = (page_number - 1) / 10;
    const bool leaf = ctx->page_tree_nodes && node_index <= ctx->page_tree_current;
    const std::string parent_ref =
        leaf ? format(ctx, "%ld 0 R", ctx->page_tree_nodes[node_index] + ctx->base_object_count) : "";
    const bool parent_set = leaf && found[kParent] && pw_pdf_replace_value(&text, entries[kParent], parent_ref);
    if (!inherited.empty() && open != npos)
        pw_pdf_dict_insert_last(&text, open, inherited);
    text += "endobj ";

    const bool began_here = cache && cache->overlay_page == page_number;
    const std::string own =
        began_here ? cache->overlay_streams : content_stream_refs(ctx, own_streams(ctx, reader, text));
    text = rebuild_contents(ctx, own, began_here && cache->overlay_under, text);
    if (ctx->annotations) {
        // The /Annots array that the source gives by reference is direct in
        // the reader's object, so the room needed is that of the new references.
        std::size_t annots_room = 256;
        for (const AnnotationRecord* r = ctx->annotations; r; r = r->next)
            annots_room += 64;
        merge_in_buffer(&text, annots_room, [ctx](char* page_text, std::size_t capacity) {
            return pc_merge_page_annots(ctx, page_text, capacity);
        });
    }
    if (!rebuild_resources(ctx, reader, page, &text)) {
        pc_free_annotations(ctx);
        return -1;
    }
    text += " ";

    const std::size_t page_open = leaf && !parent_set ? pw_pdf_first_dict(text) : npos;
    if (page_open != npos)
        pw_pdf_dict_set(&text, page_open, "/Parent", parent_ref);

    pw_set_xref_entry(ctx, number, pw_output_object_start(ctx), generation, PW_XREF_REPLACE);
    pw_write_bytes(ctx, text.data(), text.size());
    pc_write_annotations(ctx);
    pc_free_annotations(ctx);
    if (cache) {
        cache->overlay_page = 0;
        cache->overlay_text.clear();
        cache->overlay_under = false;
    }

    // Reader and writer share the file: the update's write callback puts the
    // bytes at its end, wherever the file was read last.
    if (ctx->output_flags & 1u)
        pw_output_flush(ctx);
    return ctx->failed ? -1 : 1;
}
