// Opening an existing file for an incremental update, the object serialiser,
// and the tail that closes the update.
#include "writer/update.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_objects.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <GlobalParams.h>
#include <PDFDocEncoding.h>
#include <Stream.h>
#include <UnicodeMap.h>

#include "writer/colour.h"
#include "writer/copy_objects.h"
#include "writer/detail/update_imp.h"
#include "writer/detail/writer_imp.h"
#include "writer/info.h"
#include "writer/pdf_syntax.h"
#include "writer/scanners.h"

using namespace pw_detail;

namespace {

// A serialiser run over one object.
struct Serializer {
    ReaderDocument* reader;
    WriterContext* ctx;
    TextBuilder& out;
    int mode;
    int length_flag;

    void real(double v)
    {
        out.append_real(v, PW_PRECISION_SERIAL);
        out.append(" ");
    }

    void name(const char* n)
    {
        static const char kHex[] = "0123456789abcdef";
        std::string text = "/";
        for (const auto* p = reinterpret_cast<const unsigned char*>(n); *p; ++p) {
            bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
                         (*p >= 'A' && *p <= 'Z');
            if (plain) {
                text += static_cast<char>(*p);
            } else {
                text += '#';
                text += kHex[*p >> 4];
                text += kHex[*p & 15];
            }
        }
        text += ' ';
        out.append(text.c_str(), text.size());
    }

    void string(const GooString* s)
    {
        static const char kHex[] = "0123456789abcdef";
        const auto* bytes = reinterpret_cast<const unsigned char*>(s->c_str());
        const std::size_t n = static_cast<std::size_t>(s->getLength());
        if (ctx->encrypt_mode != 0) {
            std::vector<unsigned char> data(n + 32), scratch(n + 32);
            if (n)
                std::memcpy(data.data(), bytes, n);
            std::int64_t delta = 0;
            OutputBuffer& o = ctx->output;
            if (ctx->encrypt_mode == 3) {
                pw_aes_encrypt_string(ctx, n, scratch.data(), data.data(), o.object_number,
                                      o.generation, &delta);
            } else {
                // A fresh key per string; an RC4 stream may run on the same state.
                Rc4Key saved = o.object_key;
                pw_object_rc4_key(ctx);
                pw_rc4_crypt(ctx, data.data(), n, data.data());
                o.object_key = saved;
            }
            std::string text = "<";
            for (std::size_t i = 0; i < n + static_cast<std::size_t>(delta); ++i) {
                text += kHex[data[i] >> 4];
                text += kHex[data[i] & 15];
            }
            text += "> ";
            out.append(text.c_str(), text.size());
            return;
        }
        std::string text;
        if (std::memchr(bytes, '\0', n)) {
            text = "<";
            for (std::size_t i = 0; i < n; ++i) {
                text += kHex[bytes[i] >> 4];
                text += kHex[bytes[i] & 15];
            }
            text += ">";
        } else {
            text = "(";
            for (std::size_t i = 0; i < n; ++i) {
                switch (bytes[i]) {
                case '\n': text += "\\n"; break;
                case '\r': text += "\\r"; break;
                case '(':
                case ')':
                case '\\': text += '\\'; text += static_cast<char>(bytes[i]); break;
                default: text += static_cast<char>(bytes[i]); break;
                }
            }
            text += ")";
        }
        text += ' ';
        out.append(text.c_str(), text.size());
    }

    void reference(const Ref& ref)
    {
        int number = ref.num;
        // Copy modes renumber through the copier's map; mode m > 1 keeps the
        // reference to object m - 1 (the /Parent of a copied page).
        if (mode == PW_SERIALIZE_COPY || mode == PW_SERIALIZE_CATALOG_COPY ||
            (mode > 1 && ref.num != mode - 1)) {
            int local = pw_map_source_object(ctx, ref.num, nullptr);
            if (local < 0) {
                out.fail();
                return;
            }
            number = local + ctx->base_object_count;
        }
        out.append_integer(number);
        out.append(" ");
        out.append_integer(ref.gen);
        out.append(" R ");
    }

    // True when the reader's table has object `number`: a number beyond it is
    // never fetched (the reader would rebuild its whole table looking for it).
    bool known_number(int number) const
    {
        XRef* xref = reader ? reader->getXRef() : nullptr;
        return xref && number >= 0 && number < xref->getNumObjects();
    }

    void dict(Dict* d, int depth)
    {
        out.append("<< ");
        for (int i = 0; i < d->getLength() && out.ok(); ++i) {
            const char* key = d->getKey(i);
            if (mode == PW_SERIALIZE_CATALOG_COPY && std::strcmp(key, "Pages") == 0)
                continue;
            const Object& value = d->getValNF(i);
            name(key);
            // /Parent names a page-tree node, never an array: resolving it would
            // parse a node that may list thousands of kids, once for every page.
            // Only the object's own entries are made direct: arrays that refer
            // back to themselves through nested dictionaries would otherwise be
            // written out again at every level.
            if (mode == PW_SERIALIZE_DIRECT_ARRAYS && depth == 0 && value.isRef() &&
                std::strcmp(key, "Parent") != 0 && known_number(value.getRefNum())) {
                Object resolved = d->getVal(i);
                if (resolved.isArray()) {
                    object(resolved, depth + 1);
                    continue;
                }
            }
            object(value, depth + 1);
        }
        out.append(">> ");
    }

    void object(const Object& obj, int depth)
    {
        if (!out.ok())
            return;
        if (depth > PW_SERIALIZE_MAX_DEPTH) {
            out.append("null ");
            return;
        }
        switch (obj.getType()) {
        case objBool:
            out.append(obj.getBool() ? "true " : "false ");
            break;
        case objInt: {
            std::int64_t n = obj.getInt();
            if (length_flag == -1)
                n = (n / 16 + 2) * 16;
            out.append_integer(n);
            out.append(" ");
            break;
        }
        case objInt64: {
            std::int64_t n = obj.getInt64();
            if (length_flag == -1)
                n = (n / 16 + 2) * 16;
            out.append_integer(n);
            out.append(" ");
            break;
        }
        case objReal:
            real(obj.getReal());
            break;
        case objString:
            string(obj.getString());
            break;
        case objName:
            name(obj.getName());
            break;
        case objNull:
            out.append("null ");
            break;
        case objArray: {
            Array* a = obj.getArray();
            out.append("[ ");
            for (int i = 0; i < a->getLength() && out.ok(); ++i)
                object(a->getNF(i), depth + 1);
            out.append("] ");
            break;
        }
        case objDict:
            dict(obj.getDict(), depth);
            break;
        case objStream:
            dict(obj.getStream()->getDict(), depth);
            break;
        case objRef:
            reference(obj.getRef());
            break;
        default:
            break;
        }
    }
};

// ---------------------------------------------------------------------------
// Opening helpers

// The update appends: whatever was read last, every write goes to the end of
// the file (stdio also needs a positioning call between a read and a write).
// Writes that follow one another need no seek: the file stands at its end, and
// stdio gathers the small ones.
std::size_t update_file_write(WriterContext* ctx, const void* bytes, std::size_t count)
{
    if (!ctx || !ctx->output_file)
        return 0;
    if (!ctx->update->file_at_end && fseeko(ctx->output_file, 0, SEEK_END) != 0)
        return 0;
    const std::size_t written = std::fwrite(bytes, 1, count, ctx->output_file);
    ctx->update->file_at_end = written == count ? 1 : 0;
    return written;
}

// Reads and seeks of the shared file move it away from its end.
std::size_t update_file_read(WriterContext* ctx, void* buffer, std::size_t count)
{
    if (ctx && ctx->update)
        ctx->update->file_at_end = 0;
    return pw_file_read(ctx, buffer, count);
}

int update_file_seek(WriterContext* ctx, std::int64_t offset, int whence)
{
    if (ctx && ctx->update)
        ctx->update->file_at_end = 0;
    return pw_file_seek(ctx, offset, whence);
}

void set_progress(std::int32_t* progress, std::int32_t code)
{
    if (progress)
        *progress = code;
}

// Grows the source tables so that `number` fits.
bool reserve_source(WriterContext* ctx, int number)
{
    if (number < ctx->update->source_capacity)
        return true;
    const int capacity = ctx->update->source_capacity > 0 ? ctx->update->source_capacity : kSourceSlots;
    const std::int64_t wanted64 = static_cast<std::int64_t>(capacity) * (number / capacity + 1);
    if (wanted64 > 0x7fffffff) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    const auto old = static_cast<std::size_t>(ctx->update->source_capacity);
    const auto wanted = static_cast<std::size_t>(wanted64);
    if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->update->source_offsets), sizeof(std::int64_t), old,
                 wanted, 0xff) ||
        !pw_grow(ctx, reinterpret_cast<void**>(&ctx->update->source_generations), sizeof(int), old, wanted,
                 0xff))
        return false;
    if (ctx->update->source_kinds &&
        !pw_grow(ctx, reinterpret_cast<void**>(&ctx->update->source_kinds), 1, old, wanted, 0))
        return false;
    ctx->update->source_capacity = static_cast<int>(wanted);
    return true;
}

// Starts the text of indirect object `number`, `generation` (absolute) with
// "n g obj " and makes it the output's current object for string encryption.
void begin_indirect_text(WriterContext* ctx, TextBuilder& out, int number, int generation)
{
    out.append_integer(number);
    out.append(" ");
    out.append_integer(generation);
    out.append(" obj ");
    pw_set_current_object(ctx, number, generation);
}

// Serialises a whole indirect object: "n g obj " + the object + "endobj ".
// Strings are encrypted for that object. Returns a process-heap text or null.
char* serialize_indirect(ReaderDocument* reader, WriterContext* ctx, const Object& obj,
                         int number, int generation)
{
    char* buffer = nullptr;
    std::size_t capacity = kWorkSpare;
    std::size_t position = 0;
    TextBuilder out(&buffer, &capacity, &position);
    begin_indirect_text(ctx, out, number, generation);
    if (out.ok() &&
        pw_serialize_object(reader, ctx, obj, &buffer, &capacity, &position, 0, 0) == 1)
        out.append("endobj ");
    else
        out.fail();
    if (!out.ok()) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

// Copies the bytes of an /ID element (at most 64) and, when `first16` is given,
// its first 16 (zero-filled).
void take_id(const Object& element, unsigned char* full, int* full_length, unsigned char* first16)
{
    if (!element.isString())
        return;
    const GooString* s = element.getString();
    int n = std::min(s->getLength(), 64);
    std::memcpy(full, s->c_str(), static_cast<std::size_t>(n));
    *full_length = n;
    if (first16) {
        std::memset(first16, 0, 16);
        std::memcpy(first16, s->c_str(), static_cast<std::size_t>(std::min(n, 16)));
    }
}

// Takes one more page slot holding `local` and places it in the page tree.
bool add_source_page(WriterContext* ctx, int local)
{
    if (!add_page_slot(ctx))
        return false;
    ctx->page_objects[ctx->page_count] = local;
    return pw_next_page_tree_slot(ctx) > 0;
}

// Whether the source's encryption can be carried on; fills the context.
bool take_encryption(WriterContext* ctx, ReaderDocument* reader, XRef* xref)
{
    if (!xref->isEncrypted())
        return true;
    const ReaderEncryption& enc = reader->getEncryption();
    // The update points at the source's own /Encrypt object; a direct
    // dictionary has no number to point at.
    const Object& encrypt = xref->getTrailerDict()->dictLookupNF("Encrypt");
    if (!encrypt.isRef())
        return false;
    std::uint8_t key[32];
    std::int32_t key_length = 0;
    if (!reader->getFileKey(key, &key_length))
        return false;
    if (enc.algorithm == READER_CRYPT_AES256) {
        if (key_length != 32)
            return false;   // never RC4 or AES-128 with a 256-bit key
        ctx->encrypt_mode = 3;
    } else if (enc.algorithm == READER_CRYPT_AES) {
        if (key_length != 16)
            return false;
        ctx->encrypt_mode = 3;
    } else {
        if (key_length < 5 || key_length > 16)
            return false;
        ctx->encrypt_mode = 1;
    }
    ctx->encrypt_object_number = encrypt.getRefNum();
    std::memcpy(ctx->file_key, key, static_cast<std::size_t>(key_length));
    ctx->key_length = key_length;
    ctx->permissions = enc.permission_flags;
    return true;
}

// ---------------------------------------------------------------------------
// Tail helpers

// One 20-byte entry of the classic section: offset and generation, in use.
void write_entry(WriterContext* ctx, std::int64_t offset, int generation)
{
    if (offset < 0) {
        // Reserved and never written: listed as free so no reader looks there.
        pw_write_string(ctx, "0000000000 65535 f\r\r");
        return;
    }
    // "%010ld %05d n\r\r", written digit by digit: an update lists an entry
    // for every page it stamps.
    char entry[20] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', ' ',
                      '0', '0', '0', '0', '0', ' ', 'n', '\r', '\r'};
    std::int64_t v = offset;
    for (int i = 9; i >= 0 && v > 0; --i, v /= 10)
        entry[i] = static_cast<char>('0' + v % 10);
    if (v > 0) {
        // Wider than ten digits: as the formatter writes it.
        pw_printf(ctx, "%010ld %05d n\r\r", offset, std::clamp(generation, 0, 65535));
        return;
    }
    int g = std::clamp(generation, 0, 65535);
    for (int i = 15; i >= 11 && g > 0; --i, g /= 10)
        entry[i] = static_cast<char>('0' + g % 10);
    pw_write_bytes(ctx, entry, sizeof entry);
}

std::int64_t noted_offset(const WriterContext* ctx, int number)
{
    return number < ctx->update->source_capacity ? ctx->update->source_offsets[number] : -1;
}

void write_trailer_id(WriterContext* ctx)
{
    // The source's identifier, byte for byte; none when it has none (the keys
    // of an encrypted file depend on it).
    if (ctx->update->source_id_first_length <= 0 && ctx->update->source_id_second_length <= 0)
        return;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "/ID [<";
    for (int i = 0; i < ctx->update->source_id_first_length; ++i) {
        text += kHex[ctx->update->source_id_first[i] >> 4];
        text += kHex[ctx->update->source_id_first[i] & 15];
    }
    text += "><";
    for (int i = 0; i < ctx->update->source_id_second_length; ++i) {
        text += kHex[ctx->update->source_id_second[i] >> 4];
        text += kHex[ctx->update->source_id_second[i] & 15];
    }
    text += ">] ";
    pw_write_string(ctx, text.c_str());
}

// The update chains to the source's section (/Prev) unless it lists every
// object itself (`full`).
void write_trailer_references(WriterContext* ctx, bool full)
{
    if (ctx->update->info_ref)
        pw_printf(ctx, "/Info %ld %ld R ", ctx->update->info_ref, pw_source_generation(ctx, ctx->update->info_ref));
    if (ctx->update->root_ref)
        pw_printf(ctx, "/Root %ld %ld R ", ctx->update->root_ref, pw_source_generation(ctx, ctx->update->root_ref));
    if (ctx->update->prev_xref_offset && !full)
        pw_printf(ctx, "/Prev %ld ", ctx->update->prev_xref_offset);
    if (ctx->encrypt_object_number)
        pw_printf(ctx, "/Encrypt %ld %ld R ", ctx->encrypt_object_number,
                  pw_source_generation(ctx, ctx->encrypt_object_number));
    write_trailer_id(ctx);
}

// One entry of the update's cross-reference section.
struct SectionEntry {
    int type;              // 0 free, 1 at an offset, 2 inside an object stream
    std::int64_t field;    // offset, or the object stream's number
    int second;            // generation, or the index in the object stream
};

// Every entry the update's section lists, by object number. `full`: every
// object of the source too, as the reader has it (its table was rebuilt, so
// no older section may be relied on).
std::map<int, SectionEntry> section_entries(WriterContext* ctx, ReaderDocument* reader,
                                            std::int64_t info_offset,
                                            std::int64_t catalog_offset, bool full)
{
    std::map<int, SectionEntry> entries;
    entries[0] = {0, 0, 65535};
    const int base = ctx->base_object_count;
    if (full && reader) {
        for (int n = 1; n <= base; ++n) {
            const ReaderXRefEntry e = reader->getXRefEntry(n);
            if (e.kind == READER_XREF_IN_USE)
                entries[n] = {1, e.offset, e.generation};
            else if (e.kind == READER_XREF_COMPRESSED)
                entries[n] = {2, e.stream_number, e.stream_index};
        }
    }
    for (int i = 1; i <= ctx->object_count; ++i) {
        // Reserved and never written: listed as free so no reader looks there.
        const std::int64_t offset = ctx->object_offsets[i];
        entries[i + base] = offset >= 0 ? SectionEntry{1, offset, ctx->object_generations[i]}
                                        : SectionEntry{0, 0, 65535};
    }
    for (int i = 0; i < ctx->update->noted_capacity && ctx->update->noted_objects[i] != -1; ++i) {
        const int n = ctx->update->noted_objects[i];
        const std::int64_t offset = noted_offset(ctx, n);
        entries[n] = offset >= 0 ? SectionEntry{1, offset, pw_source_generation(ctx, n)}
                                 : SectionEntry{0, 0, 65535};
    }
    if (info_offset)
        entries[ctx->update->info_ref] = {1, info_offset, pw_source_generation(ctx, ctx->update->info_ref)};
    if (catalog_offset)
        entries[ctx->update->root_ref] = {1, catalog_offset, pw_source_generation(ctx, ctx->update->root_ref)};
    return entries;
}

// One subsection of a cross-reference stream's /Index: "first count ".
std::string subsection(WriterContext* ctx, int first, int count)
{
    char text[2 * PW_NUMBER_TEXT];
    const std::size_t n = pw_format(ctx, text, sizeof text, "%d %d ", first, count);
    return std::string(text, std::min(n, sizeof text - 1));
}

// The update's cross-reference section as a stream (for sources whose newest
// section is one, and rebuilt sources that keep objects in object streams).
// Never encrypted, no filter. Returns the stream's offset.
std::int64_t write_xref_stream(WriterContext* ctx, ReaderDocument* reader,
                               std::int64_t info_offset, std::int64_t catalog_offset, bool full)
{
    const int own = pw_new_object_number(ctx);
    if (own < 0)
        return -1;
    const std::int64_t own_offset = pw_output_object_start(ctx);
    ctx->object_offsets[own] = own_offset;
    const int base = ctx->base_object_count;
    std::map<int, SectionEntry> entries =
        section_entries(ctx, reader, info_offset, catalog_offset, full);
    // Free numbers of a source listed whole need no entry: no older section
    // is read.
    for (auto it = entries.begin(); full && it != entries.end();) {
        if (it->first != 0 && it->second.type == 0)
            it = entries.erase(it);
        else
            ++it;
    }

    int width = 1;
    for (const auto& [n, e] : entries) {
        while (e.field >= 0 && width < 8 && (e.field >> (8 * width)) != 0)
            ++width;
    }
    std::string index;
    std::string data;
    int run_start = -1;
    int run_length = 0;
    for (const auto& [n, e] : entries) {
        if (run_start >= 0 && n == run_start + run_length) {
            ++run_length;
        } else {
            if (run_start >= 0)
                index += subsection(ctx, run_start, run_length);
            run_start = n;
            run_length = 1;
        }
        data += static_cast<char>(e.type);
        const std::uint64_t field = e.type == 0 ? 0 : static_cast<std::uint64_t>(e.field);
        for (int b = width - 1; b >= 0; --b)
            data += static_cast<char>((field >> (8 * b)) & 0xff);
        const int second = std::clamp(e.second, 0, 65535);
        data += static_cast<char>((second >> 8) & 0xff);
        data += static_cast<char>(second & 0xff);
    }
    if (run_start >= 0)
        index += subsection(ctx, run_start, run_length);

    pw_printf(ctx, "%ld 0 obj ", own + base);
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /XRef ");
    pw_printf(ctx, "/Size %ld ", ctx->object_count + base + 1);
    pw_printf(ctx, "/W [1 %d 2] ", width);
    pw_write_string(ctx, "/Index [");
    pw_write_string(ctx, index.c_str());
    pw_write_string(ctx, "] ");
    write_trailer_references(ctx, full);
    pw_printf(ctx, "/Length %ld ", static_cast<std::int64_t>(data.size()));
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, " stream\r\n");
    pw_write_bytes(ctx, data.data(), data.size());
    pw_write_string(ctx, "\rendstream ");
    pw_write_string(ctx, "endobj ");
    return own_offset;
}

// The classic section of a source whose table was rebuilt: a subsection for
// every run of numbers in use (a number in no subsection of a file without
// /Prev is free), then the trailer without /Prev.
void write_full_classic_section(WriterContext* ctx, ReaderDocument* reader,
                                std::int64_t info_offset, std::int64_t catalog_offset)
{
    std::map<int, SectionEntry> entries =
        section_entries(ctx, reader, info_offset, catalog_offset, true);
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->first != 0 && it->second.type != 1)
            it = entries.erase(it);
        else
            ++it;
    }
    pw_write_string(ctx, "xref\r");
    for (auto it = entries.begin(); it != entries.end();) {
        auto end = it;
        int count = 0;
        while (end != entries.end() && end->first == it->first + count) {
            ++end;
            ++count;
        }
        pw_printf(ctx, "%ld %ld\r", it->first, count);
        for (; it != end; ++it) {
            if (it->first == 0)
                pw_write_string(ctx, "0000000000 65535 f\r\r");
            else
                write_entry(ctx, it->second.field, it->second.second);
        }
    }
    pw_write_string(ctx, "trailer");
    pw_write_string(ctx, " <<");
    pw_printf(ctx, "/Size %ld ", ctx->object_count + ctx->base_object_count + 1);
    write_trailer_references(ctx, true);
    pw_write_string(ctx, ">> ");
}

// Copies the entries of `obj` (a reader dictionary) that a page inherits and
// lacks from its old ancestors, as "/Key value " texts.
void append_inherited(ReaderDocument* reader, WriterContext* ctx, Dict* page, TextBuilder& out,
                      char** buffer, std::size_t* capacity, std::size_t* position)
{
    static const char* const kInherited[] = {"Resources", "MediaBox", "CropBox", "Rotate"};
    bool missing[4];
    int wanted = 0;
    for (int k = 0; k < 4; ++k) {
        missing[k] = !page->hasKey(kInherited[k]);
        wanted += missing[k] ? 1 : 0;
    }
    // Each node is parsed once per update, whatever the number of its pages.
    const Object& first = page->lookupNF("Parent");
    Object node = first.isRef() ? pw_source_node(ctx, reader, first) : page->lookup("Parent");
    std::vector<int> seen;
    if (first.isRef())
        seen.push_back(first.getRefNum());
    for (int depth = 0; wanted > 0 && node.isDict() && depth < 64; ++depth) {
        Dict* d = node.getDict();
        for (int k = 0; k < 4; ++k) {
            if (!missing[k] || !d->hasKey(kInherited[k]))
                continue;
            const Object& value = d->lookupNF(kInherited[k]);
            if (value.isNull())
                continue;
            out.append("/");
            out.append(kInherited[k]);
            out.append(" ");
            pw_serialize_object(reader, ctx, value, buffer, capacity, position, 0, 0);
            missing[k] = false;
            --wanted;
        }
        const Object& up = d->lookupNF("Parent");
        if (up.isRef()) {
            if (std::find(seen.begin(), seen.end(), up.getRefNum()) != seen.end())
                break;   // a cycle in the old tree
            seen.push_back(up.getRefNum());
            node = pw_source_node(ctx, reader, up);
        } else {
            node = d->lookup("Parent");
        }
    }
}

// True when the bytes at `offset` (counted from the header) of the source
// begin a cross-reference section: "xref", or the "N G obj" of a
// cross-reference stream.
bool points_at_section(WriterContext* ctx, std::int64_t offset)
{
    if (offset <= 0 || !ctx->output_file || offset >= ctx->update->source_length)
        return false;
    char bytes[64] = {};
    ctx->update->file_at_end = 0;
    const off_t saved = ftello(ctx->output_file);
    std::size_t got = 0;
    if (fseeko(ctx->output_file, static_cast<off_t>(offset + ctx->update->header_offset), SEEK_SET) == 0)
        got = std::fread(bytes, 1, sizeof bytes - 1, ctx->output_file);
    if (saved >= 0)
        fseeko(ctx->output_file, saved, SEEK_SET);
    const std::string_view text(bytes, got);
    const PdfToken first = pw_pdf_token(text, 0);
    if (first.kind == PDF_TOKEN_KEYWORD && text.substr(first.start, first.end - first.start) == "xref")
        return true;
    return pw_pdf_object_header(text, nullptr, nullptr, nullptr);
}

// True when a page-tree node reachable from `node` holds a dictionary directly
// in its /Kids: a page the reader cannot reach, which a new page tree made of
// references would lose.
bool tree_holds_direct_kid(ReaderDocument* reader, const Object& node)
{
    XRef* xref = reader->getXRef();
    auto fetch = [xref](const Object& ref) {
        if (!ref.isRef() || ref.getRefNum() < 0 || ref.getRefNum() >= xref->getNumObjects())
            return Object(objNull);
        return xref->fetch(ref.getRef());
    };
    std::vector<Object> pending;
    pending.push_back(node.copy());
    std::unordered_set<int> seen;
    constexpr std::size_t kMaxNodes = 100000;
    while (!pending.empty() && seen.size() < kMaxNodes) {
        const Object current = std::move(pending.back());
        pending.pop_back();
        if (!current.isDict())
            continue;
        const Object& kids_entry = current.dictLookupNF("Kids");
        const Object kids = kids_entry.isRef() ? fetch(kids_entry) : kids_entry.copy();
        if (!kids.isArray())
            continue;
        for (int i = 0; i < kids.arrayGetLength(); ++i) {
            const Object& kid = kids.arrayGetNF(i);
            if (kid.isDict())
                return true;
            if (!kid.isRef() || !seen.insert(kid.getRefNum()).second)
                continue;
            Object child = fetch(kid);
            if (child.isDict() && !child.dictLookupNF("Kids").isNull())
                pending.push_back(std::move(child));
        }
    }
    return false;
}

// True when source information dictionary `number` is a plain dictionary of
// its own: not the catalog, a page or a page-tree node, and of generation 0
// (the update writes it again as "N 0 obj").
bool plain_info_dictionary(WriterContext* ctx, ReaderDocument* reader, XRef* xref, int number)
{
    if (number <= 0 || number >= xref->getNumObjects() || number == ctx->update->root_ref ||
        number == ctx->update->pages_ref || reader->isPageObject(number))
        return false;
    const ReaderXRefEntry entry = reader->getXRefEntry(number);
    if (entry.kind == READER_XREF_FREE || (entry.kind == READER_XREF_IN_USE && entry.generation != 0))
        return false;
    const Object info = xref->fetch(number, 0);
    if (!info.isDict())
        return false;
    const Object type = info.dictLookup("Type");
    return !type.isName("Catalog") && !type.isName("Pages") && !type.isName("Page");
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

int pw_set_xref_entry(WriterContext* ctx, int object_number, std::int64_t offset, int generation,
                      int operation)
{
    if (!pw_valid(ctx) || object_number < 0 || !ctx->update->source_offsets)
        return 0;
    if (!reserve_source(ctx, object_number))
        return 0;
    if (operation == PW_XREF_KEEP_FIRST || operation == PW_XREF_REPLACE) {
        if (operation == PW_XREF_REPLACE || ctx->update->source_offsets[object_number] == -1) {
            ctx->update->source_offsets[object_number] = offset;
            if (generation > 0)
                ctx->update->source_generations[object_number] = generation;
            if (ctx->update->source_kinds && offset >= 0)
                ctx->update->source_kinds[object_number] = PW_SOURCE_IN_USE;
        }
    }
    if (operation == PW_XREF_REPLACE || operation == PW_XREF_NOTE_ONLY)
        return pw_note_object_number(ctx, object_number) == 1 ? 1 : 0;
    return 1;
}

int pw_note_object_number(WriterContext* ctx, int object_number)
{
    if (!pw_valid(ctx))
        return 0;
    if (object_number < 0)
        return 0;   // no object has such a number (and -1 ends the list)
    if (pw_object_noted(ctx, object_number))
        return 1;
    if (!ctx->update->noted_objects || ctx->update->noted_capacity <= 0) {
        ctx->update->noted_objects = static_cast<int*>(
            ctx->alloc_proc(ctx, sizeof(int) * static_cast<std::size_t>(kNotedSlots), kCaller));
        if (!ctx->update->noted_objects) {
            ctx->update->noted_capacity = 0;
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
        std::memset(ctx->update->noted_objects, 0xff, sizeof(int) * static_cast<std::size_t>(kNotedSlots));
        ctx->update->noted_capacity = kNotedSlots;
        ctx->update->noted_count = 0;
    }
    // Membership bits, grown to the number noted (doubling keeps growth rare).
    const int byte = object_number / 8;
    if (byte >= ctx->update->noted_bits_capacity) {
        const auto old = static_cast<std::size_t>(ctx->update->noted_bits_capacity);
        const std::size_t wanted = std::max<std::size_t>({static_cast<std::size_t>(byte) + 1,
                                                          old * 2, 256});
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->update->noted_bits), 1, old, wanted, 0))
            return -1;
        ctx->update->noted_bits_capacity = static_cast<int>(wanted);
    }
    // One slot stays free for the -1 that ends the list.
    if (ctx->update->noted_count + 1 >= ctx->update->noted_capacity) {
        auto capacity = static_cast<std::size_t>(ctx->update->noted_capacity);
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->update->noted_objects), sizeof(int), capacity,
                     capacity * 2, 0xff))
            return -1;
        ctx->update->noted_capacity *= 2;
    }
    ctx->update->noted_objects[ctx->update->noted_count++] = object_number;
    ctx->update->noted_bits[byte] = static_cast<unsigned char>(ctx->update->noted_bits[byte] | (1u << (object_number % 8)));
    return 1;
}

int pw_object_noted(const WriterContext* ctx, int object_number)
{
    if (!pw_valid(ctx) || !ctx->update->noted_bits || object_number < 0 ||
        object_number / 8 >= ctx->update->noted_bits_capacity)
        return 0;
    return (ctx->update->noted_bits[object_number / 8] >> (object_number % 8)) & 1;
}

int pw_updating(const WriterContext* ctx)
{
    return pw_valid(ctx) && ctx->update->source_document ? 1 : 0;
}

int pw_source_generation(const WriterContext* ctx, int number)
{
    if (!pw_valid(ctx) || !ctx->update || !ctx->update->source_generations || number < 0 ||
        number >= ctx->update->source_capacity)
        return 0;
    return std::max(ctx->update->source_generations[number], 0);
}

std::int64_t pw_update_start(const WriterContext* ctx)
{
    return pw_updating(ctx) ? ctx->update->source_length - ctx->update->header_offset : -1;
}

int pw_source_page_count(const WriterContext* ctx)
{
    return pw_updating(ctx) ? ctx->update->source_page_count : -1;
}

void pw_mark_update_pending(WriterContext* ctx)
{
    if (pw_valid(ctx))
        ctx->update->update_pending = 1;
}

int pw_update_pending(const WriterContext* ctx)
{
    return pw_valid(ctx) && ctx->update->update_pending ? 1 : 0;
}

int pw_set_page_mask(WriterContext* ctx, const unsigned char* mask, int length)
{
    if (!pw_valid(ctx))
        return 0;
    PwUpdateState& u = *ctx->update;
    if (!mask || length <= 0) {
        if (u.page_mask)
            ctx->free_proc(ctx, u.page_mask);
        u.page_mask = nullptr;
        u.page_mask_length = 0;
        return 1;
    }
    auto* copy = static_cast<unsigned char*>(
        pw_calloc(ctx, static_cast<std::size_t>(length), "pw_set_page_mask"));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    std::memcpy(copy, mask, static_cast<std::size_t>(length));
    if (u.page_mask)
        ctx->free_proc(ctx, u.page_mask);
    u.page_mask = copy;
    u.page_mask_length = length;
    return 1;
}

const unsigned char* pw_page_mask(const WriterContext* ctx, int* length)
{
    const bool set = pw_valid(ctx) && ctx->update->page_mask;
    if (length)
        *length = set ? ctx->update->page_mask_length : 0;
    return set ? ctx->update->page_mask : nullptr;
}

void pw_set_current_object(WriterContext* ctx, int number, int generation)
{
    if (!pw_valid(ctx))
        return;
    ctx->output.object_number = number;
    ctx->output.generation = generation;
}

PwUpdateCache::PwUpdateCache() = default;
PwUpdateCache::~PwUpdateCache() = default;

Object pw_source_node(WriterContext* ctx, ReaderDocument* reader, const Object& ref)
{
    XRef* xref = reader ? reader->getXRef() : nullptr;
    if (!xref || !ref.isRef() || ref.getRefNum() < 0 || ref.getRefNum() >= xref->getNumObjects())
        return Object(objNull);
    PwUpdateCache* cache = pw_update_cache(ctx);
    if (!cache)
        return xref->fetch(ref.getRef());
    std::unique_ptr<Object>& node = cache->nodes[ref.getRefNum()];
    if (!node)
        node = std::make_unique<Object>(xref->fetch(ref.getRef()));
    return node->copy();
}

PwUpdateCache* pw_update_cache(const WriterContext* ctx)
{
    return pw_valid(ctx) && ctx->update ? ctx->update->cache : nullptr;
}

void pw_free_update_cache(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->update)
        return;
    delete ctx->update->cache;
    ctx->update->cache = nullptr;
}

// ---------------------------------------------------------------------------
// Values of reader dictionaries

void pw_take_info_values(WriterContext* ctx, const ReaderInfo& info, int merge)
{
    if (!pw_valid(ctx) || !info.present)
        return;
    // Slot of each key of READER_INFO_KEYS, in that order.
    static const int kSlots[READER_INFO_KEY_COUNT] = {
        PW_INFO_TITLE,    PW_INFO_AUTHOR,   PW_INFO_SUBJECT,
        PW_INFO_KEYWORDS, PW_INFO_CREATOR,  PW_INFO_PRODUCER,
        PW_INFO_CREATION_DATE, PW_INFO_MOD_DATE, PW_INFO_TRAPPED,
    };
    for (int i = 0; i < READER_INFO_KEY_COUNT; ++i) {
        const int slot = kSlots[i];
        // A merge keeps the target's values; its /ModDate is the date of its own writing.
        if (merge && (ctx->info_values[slot] || slot == PW_INFO_MOD_DATE))
            continue;
        const ReaderInfoValue& value = info.values[i];
        if (value.kind == READER_VALUE_STRING) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(value.bytes.data());
            const std::size_t n = value.bytes.size();
            if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
                pw_set_info_utf16(ctx, slot, bytes, n);
            } else {
                // A text value ends at a NUL.
                pw_set_info_text(ctx, slot, std::string(value.bytes.c_str()).c_str());
            }
        } else if (slot == PW_INFO_TRAPPED && value.kind == READER_VALUE_NAME) {
            pw_set_info_text(ctx, slot, value.bytes.c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// Serialiser

int pw_serialize_object(ReaderDocument* reader, WriterContext* ctx, const Object& object,
                        char** buffer, std::size_t* capacity, std::size_t* position, int mode,
                        int length_flag)
{
    if (!pw_valid(ctx) || !buffer || !capacity || !position)
        return 0;
    TextBuilder out(buffer, capacity, position);
    Serializer s{reader, ctx, out, mode, length_flag};
    s.object(object, 0);
    return out.ok() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Opening

namespace {

// pw_open_for_update; the context is in `*made` as soon as it exists.
WriterContext* open_for_update(ReaderDocument* reader, std::int32_t* progress, WriterContext** made)
{
    if (!reader)
        return nullptr;
    WriterContext* ctx = pw_new_document();
    if (!ctx)
        return nullptr;
    *made = ctx;
    if (pw_reset_document(ctx) != 1) {
        pw_free_context(ctx);
        return nullptr;
    }
    if (reader->getOpenMode() == 1)
        return ctx;

    PDFDoc* doc = pw_reader_pdfdoc(reader);
    XRef* xref = reader->getXRef();
    Catalog* catalog = reader->getCatalog();
    if (!reader->isOk() || !doc || !xref || !catalog || !reader->getFile() ||
        reader->isFileHandedOver() || !take_encryption(ctx, reader, xref)) {
        // Nothing was taken over: the file stays the reader's, untouched.
        pw_free_context(ctx);
        return nullptr;
    }

    ctx->update->source_document = reader;
    ctx->output_file = reader->handOverFile();
    ctx->owns_output_file = 1;
    ctx->output_path = pw_strdup(ctx, reader->getFileName().c_str());
    ctx->write_proc = update_file_write;
    ctx->read_proc = update_file_read;
    ctx->seek_proc = update_file_seek;
    ctx->tell_proc = pw_file_tell;
    ctx->update->file_at_end = 0;

    if (fseeko(ctx->output_file, 0, SEEK_END) == 0) {
        off_t length = ftello(ctx->output_file);
        ctx->update->source_length = length > 0 ? static_cast<std::int64_t>(length) : 0;
    }
    // Readers count offsets from the header: so do the update's.
    ctx->update->header_offset = std::clamp<std::int64_t>(reader->getHeaderOffset(), 0, ctx->update->source_length);
    // The source's objects are read through one view of its bytes; without
    // one (the file cannot be mapped) they are read object by object.
    ctx->update->cache = new (std::nothrow) PwUpdateCache();
    if (ctx->update->cache) {
        ctx->update->cache->view.Map(ctx->output_file, static_cast<std::uint64_t>(ctx->update->source_length));
        const auto length = static_cast<std::size_t>(ctx->update->source_length);
        ctx->update->cache->content_budget =
            PW_CONTENT_BUDGET_BASE +
            std::min(length, (SIZE_MAX - PW_CONTENT_BUDGET_BASE) / PW_CONTENT_BUDGET_PER_BYTE) *
                PW_CONTENT_BUDGET_PER_BYTE;
    }

    // Entry kinds travel with the offsets: an object-stream number is never
    // an offset, its index never a generation.
    ctx->update->source_kinds = static_cast<signed char*>(
        pw_calloc(ctx, static_cast<std::size_t>(ctx->update->source_capacity), kCaller));
    if (!ctx->update->source_kinds)
        pw_fail(ctx, PW_ERR_NO_MEMORY);
    set_progress(progress, 17);
    const int last = reader->getXRefSize() - 1;
    for (int i = 0; i <= last && !ctx->failed; ++i) {
        const ReaderXRefEntry entry = reader->getXRefEntry(i);
        if (entry.kind == READER_XREF_IN_USE) {
            pw_set_xref_entry(ctx, i, entry.offset, entry.generation, PW_XREF_KEEP_FIRST);
        } else if (entry.kind == READER_XREF_COMPRESSED && reserve_source(ctx, i)) {
            ctx->update->source_generations[i] = 0;
            if (ctx->update->source_kinds)
                ctx->update->source_kinds[i] = PW_SOURCE_COMPRESSED;
        }
        if (i == (last + 1) / 2)
            set_progress(progress, 18);
    }
    ctx->base_object_count = std::max(last, 0);
    ctx->update->root_ref = xref->getRootNum();
    if (ctx->update->root_ref > 0 && reserve_source(ctx, ctx->update->root_ref) && xref->getRootGen() > 0)
        ctx->update->source_generations[ctx->update->root_ref] = xref->getRootGen();

    Object* trailer = xref->getTrailerDict();
    const Object& info_ref = trailer->dictLookupNF("Info");
    if (info_ref.isRef())
        ctx->update->info_ref = info_ref.getRefNum();

    Object id = trailer->dictLookup("ID");
    if (id.isArray() && id.arrayGetLength() >= 2) {
        take_id(id.arrayGet(0), ctx->update->source_id_first, &ctx->update->source_id_first_length, ctx->file_id);
        take_id(id.arrayGet(1), ctx->update->source_id_second, &ctx->update->source_id_second_length,
                nullptr);
        ctx->file_id_set = 1;
    }

    // /Prev only when "startxref" points at a real section; otherwise the
    // tail lists every object of the source (as the reader rebuilt them).
    ctx->update->prev_xref_offset = std::max<std::int64_t>(reader->getNewestXRefOffset(), 0);
    if (!points_at_section(ctx, ctx->update->prev_xref_offset))
        ctx->update->prev_xref_offset = 0;

    Object root = xref->fetch(ctx->update->root_ref, xref->getRootGen());
    if (root.isDict()) {
        ctx->update->catalog_text = serialize_indirect(reader, ctx, root, ctx->update->root_ref, xref->getRootGen());
        const Object& pages_ref = root.dictLookupNF("Pages");
        if (pages_ref.isRef())
            ctx->update->pages_ref = pages_ref.getRefNum();
        Object pages = root.dictLookup("Pages");
        if (pages.isDict()) {
            Object count = pages.dictLookup("Count");
            if (count.isInt())
                ctx->update->source_page_count = count.getInt();
            if (pages_ref.isRef())
                ctx->update->pages_text = serialize_indirect(reader, ctx, pages, ctx->update->pages_ref,
                                                     pages_ref.getRefGen());
        }
    }

    // The information dictionary is written again under its own number only
    // when it is a dictionary of its own: /Info naming the catalog or a page
    // must not have that object replaced.
    if (ctx->update->info_ref && !plain_info_dictionary(ctx, reader, xref, ctx->update->info_ref))
        ctx->update->info_ref = 0;
    if (ctx->update->info_ref) {
        Object info = xref->fetch(ctx->update->info_ref, 0);
        if (info.isDict())
            pw_take_info_values(ctx, pw_reader_info_of(info), 0);
    }

    set_progress(progress, 19);
    const int count = catalog->getNumPages();
    if (ctx->update->source_page_count <= 0)
        ctx->update->source_page_count = count;
    int unreachable = 0;
    for (int i = 1; i <= count && !ctx->failed; ++i) {
        // A page the reader cannot reach has no number (slot 0 - base): the
        // new page tree leaves it out.
        const Ref* ref = catalog->getPage(i) ? catalog->getPageRef(i) : nullptr;
        const int number = ref && ref->num > 0 ? ref->num : 0;
        if (number == 0)
            ++unreachable;
        if (ref && ref->gen > 0 && number > 0 && reserve_source(ctx, number))
            ctx->update->source_generations[number] = ref->gen;
        add_source_page(ctx, number - ctx->base_object_count);
        if (i == count / 2)
            set_progress(progress, 20);
    }
    if (unreachable > 0 && root.isDict())
        ctx->update->source_direct_pages = tree_holds_direct_kid(reader, root.dictLookup("Pages")) ? 1 : 0;

    ctx->output.flushed = ctx->update->source_length - ctx->update->header_offset;
    // The update goes on after the source's last byte, which may end a line or not.
    ctx->output.last_flushed = '\n';
    if (ctx->update->source_length > 0) {
        const plat::FileView* view = ctx->update->cache ? &ctx->update->cache->view : nullptr;
        if (view && view->size() == static_cast<std::size_t>(ctx->update->source_length)) {
            ctx->output.last_flushed = static_cast<unsigned char>(view->data()[view->size() - 1]);
        } else if (fseeko(ctx->output_file, ctx->update->source_length - 1, SEEK_SET) == 0) {
            const int last = std::fgetc(ctx->output_file);
            if (last != EOF)
                ctx->output.last_flushed = static_cast<unsigned char>(last);
        }
    }
    ctx->root_number = ctx->update->root_ref;
    ctx->info_number = ctx->update->info_ref;
    ctx->update->update_pending = 0;
    return ctx;
}

}  // namespace

WriterContext* pw_open_for_update(ReaderDocument* reader, std::int32_t* progress)
{
    WriterContext* made = nullptr;
    try {
        return open_for_update(reader, progress, &made);
    } catch (const std::bad_alloc&) {
        // What was made goes, with the file it took over; the caller learns
        // that memory ran out.
        if (made) {
            pw_release_document(made);
            pw_free_context(made);
        }
        throw;
    }
}

// ---------------------------------------------------------------------------
// Tail

int pw_reparent_source_page(WriterContext* ctx, ReaderDocument* reader, int local_page,
                            int parent_local)
{
    if (!pw_valid(ctx) || !reader || ctx->failed)
        return 0;
    const int base = ctx->base_object_count;
    const int number = local_page + base;
    // A page stamped in this update already hangs under its new leaf.
    if (number <= 0 || pw_object_noted(ctx, number))
        return 0;
    XRef* xref = reader->getXRef();
    if (!xref)
        return 0;
    int generation = pw_source_generation(ctx, number);
    Object page = xref->fetch(number, generation);
    if (page.isNull() && generation == 0) {
        Catalog* catalog = reader->getCatalog();
        for (int i = 1; catalog && i <= catalog->getNumPages(); ++i) {
            const Ref* ref = catalog->getPageRef(i);
            if (ref && ref->num == number && ref->gen != 0) {
                generation = ref->gen;
                page = xref->fetch(number, generation);
                break;
            }
        }
    }
    if (!page.isDict())
        return 0;

    char* buffer = nullptr;
    std::size_t capacity = kWorkSpare;
    std::size_t position = 0;
    TextBuilder out(&buffer, &capacity, &position);
    begin_indirect_text(ctx, out, number, generation);
    out.append("<< ");
    Dict* dict = page.getDict();
    bool parent_written = false;
    for (int i = 0; i < dict->getLength() && out.ok(); ++i) {
        const char* key = dict->getKey(i);
        if (std::strcmp(key, "Parent") == 0) {
            out.append("/Parent ");
            out.append_integer(parent_local + base);
            out.append(" 0 R ");
            parent_written = true;
            continue;
        }
        Object name(objName, key);
        pw_serialize_object(reader, ctx, name, &buffer, &capacity, &position, 0, 0);
        pw_serialize_object(reader, ctx, dict->getValNF(i), &buffer, &capacity, &position, 0, 0);
    }
    if (!parent_written) {
        out.append("/Parent ");
        out.append_integer(parent_local + base);
        out.append(" 0 R ");
    }
    // The page leaves its old nodes: what it inherited from them becomes its own.
    append_inherited(reader, ctx, dict, out, &buffer, &capacity, &position);
    out.append(">> endobj ");
    if (!out.ok()) {
        std::free(buffer);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    const std::int64_t offset = pw_output_object_start(ctx);
    pw_write_bytes(ctx, buffer, position);
    std::free(buffer);
    pw_set_xref_entry(ctx, number, offset, generation, PW_XREF_REPLACE);
    return ctx->failed ? 0 : 1;
}

int pw_reparent_pending_page(WriterContext* ctx, int local_page, int parent_local)
{
    if (!pw_valid(ctx) || !ctx->pending_objects || local_page <= 0 ||
        local_page > ctx->object_count)
        return 0;
    const int number = local_page + ctx->base_object_count;
    for (int i = 0; i < ctx->pending_count; ++i) {
        PendingObject* p = ctx->pending_objects[i];
        if (!p || p->object_number != number)
            continue;
        std::string text(pw_pending_text(p), static_cast<std::size_t>(p->length));
        const std::size_t open = pw_pdf_first_dict(text);
        char parent[32];
        pw_format(ctx, parent, sizeof parent, "%d 0 R", parent_local + ctx->base_object_count);
        if (open != PW_PDF_NPOS)
            pw_pdf_dict_set(&text, open, "/Parent", parent);
        ctx->object_offsets[local_page] = pw_output_object_start(ctx);
        pw_write_bytes(ctx, text.data(), text.size());
        return 1;
    }
    return 0;
}

void pw_write_update_pages_node(WriterContext* ctx, ReaderDocument* reader, int node, int parent,
                                const int* kids, int kid_count, int page_count, int is_leaf)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    const int base = ctx->base_object_count;
    if (pw_begin_object(ctx, node) < 0)
        return;
    pw_write_string(ctx, " <<");
    if (parent != -1)
        pw_printf(ctx, "/Parent %d 0 R ", parent);
    pw_write_string(ctx, "/Type /Pages ");
    pw_write_string(ctx, "/Kids[");
    for (int i = 0; i < kid_count; ++i) {
        // A page of the source keeps its generation; new pages and nodes have 0.
        const std::int64_t number = static_cast<std::int64_t>(kids[i]) + base;
        pw_printf(ctx, "%ld %ld R ", number,
                  is_leaf && kids[i] <= 0 ? pw_source_generation(ctx, static_cast<int>(number)) : 0);
    }
    pw_write_string(ctx, "]");
    pw_printf(ctx, "/Count %d ", page_count);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
    if (!is_leaf)
        return;
    // Every page under a new leaf gets the leaf as its parent: pages of the
    // source keep what they inherited, new pages are written here at last.
    for (int i = 0; i < kid_count; ++i) {
        if (kids[i] <= 0)
            pw_reparent_source_page(ctx, reader, kids[i], node);
        else
            pw_reparent_pending_page(ctx, kids[i], node);
    }
}

namespace {

// True when page slot `local` names a page the tree can hold: a page of the
// source the reader reached (0 or below, with a number), or a new page.
bool page_slot_usable(const WriterContext* ctx, int local)
{
    return local > 0 || local + ctx->base_object_count >= 1;
}

// Writes the subtree over `count` page slots; `*pages_written` receives the
// pages it holds. The local number of its root; 0 when it holds no page (no
// node written: the reserved leaves stay unwritten); -1 on failure.
int write_subtree(WriterContext* ctx, ReaderDocument* reader, int parent, const int* nodes,
                  const int* pages, int count, int* pages_written)
{
    *pages_written = 0;
    if (count <= 10) {
        std::vector<int> kids;
        for (int i = 0; i < count; ++i) {
            if (page_slot_usable(ctx, pages[i]))
                kids.push_back(pages[i]);
        }
        if (kids.empty())
            return 0;
        const int kid_count = static_cast<int>(kids.size());
        pw_write_update_pages_node(ctx, reader, nodes[0], parent, kids.data(), kid_count,
                                   kid_count, 1);
        *pages_written = kid_count;
        return ctx->failed ? -1 : nodes[0];
    }
    const int r = pw_new_object_number(ctx);
    if (r < 0)
        return -1;
    std::int64_t g = 10;
    while (g * 10 < count)
        g *= 10;
    std::vector<int> kids;
    int done = 0;
    int total = 0;
    while (done < count) {
        const int take = static_cast<int>(std::min<std::int64_t>(g, count - done));
        int held = 0;
        const int kid = write_subtree(ctx, reader, r + ctx->base_object_count, nodes, pages, take,
                                      &held);
        if (kid < 0)
            return -1;
        if (kid > 0) {
            kids.push_back(kid);
            total += held;
        }
        pages += take;
        nodes += g / 10;
        done += take;
    }
    if (kids.empty())
        return 0;
    pw_write_update_pages_node(ctx, reader, r, parent, kids.data(), static_cast<int>(kids.size()),
                               total, 0);
    *pages_written = total;
    return ctx->failed ? -1 : r;
}

}  // namespace

int pw_write_update_page_tree(WriterContext* ctx, ReaderDocument* reader, int parent,
                              const int* nodes, const int* pages, int count)
{
    if (!pw_valid(ctx) || ctx->failed || count <= 0)
        return -1;
    int held = 0;
    return write_subtree(ctx, reader, parent, nodes, pages, count, &held);
}

void pw_patch_catalog_pages(WriterContext* ctx, int pages_number)
{
    if (!pw_valid(ctx) || !ctx->update->catalog_text)
        return;
    // Only the catalog's own /Pages changes; a "/Pages" inside a string or a
    // nested dictionary is text like any other.
    std::string text(ctx->update->catalog_text);
    const std::size_t open = pw_pdf_first_dict(text);
    char value[32];
    pw_format(ctx, value, sizeof value, "%ld 0 R", pages_number);
    if (open != PW_PDF_NPOS)
        pw_pdf_dict_set(&text, open, "/Pages", value);
    pw_write_bytes(ctx, text.data(), text.size());
}

void pw_write_xref_and_trailer_raw(WriterContext* ctx, std::int64_t info_offset,
                                   std::int64_t catalog_offset)
{
    if (!pw_valid(ctx))
        return;
    // Every entry the update lists, by number: the information dictionary,
    // the catalog, the source objects written again and the new objects. A
    // number listed twice (a new information dictionary is also a new
    // object) takes the place written last.
    struct Entry {
        int number;
        std::int64_t offset;
        int generation;
    };
    std::vector<Entry> entries;
    const int base = ctx->base_object_count;
    entries.reserve(static_cast<std::size_t>(ctx->update->noted_count) +
                    static_cast<std::size_t>(std::max(ctx->object_count, 0)) + 2);
    if (info_offset)
        entries.push_back({ctx->update->info_ref, info_offset, pw_source_generation(ctx, ctx->update->info_ref)});
    if (catalog_offset)
        entries.push_back({ctx->update->root_ref, catalog_offset, pw_source_generation(ctx, ctx->update->root_ref)});
    for (int i = 0; i < ctx->update->noted_capacity && ctx->update->noted_objects[i] != -1; ++i) {
        const int n = ctx->update->noted_objects[i];
        entries.push_back({n, noted_offset(ctx, n), pw_source_generation(ctx, n)});
    }
    for (int i = 1; i <= ctx->object_count; ++i)
        entries.push_back({base + i, ctx->object_offsets[i], ctx->object_generations[i]});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.number < b.number || (a.number == b.number && a.offset < b.offset);
    });
    // Of equal numbers the last (the greatest offset) stays.
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    for (const Entry& e : entries) {
        if (!unique.empty() && unique.back().number == e.number)
            unique.back() = e;
        else
            unique.push_back(e);
    }

    // One subsection for every run of consecutive numbers.
    pw_write_string(ctx, "xref\r");
    pw_printf(ctx, "0 %ld\r", 1);
    pw_write_string(ctx, "0000000000 65535 f\r\r");
    for (std::size_t i = 0; i < unique.size();) {
        std::size_t end = i + 1;
        while (end < unique.size() && unique[end].number == unique[end - 1].number + 1)
            ++end;
        pw_printf(ctx, "%ld %ld\r", unique[i].number, static_cast<std::int64_t>(end - i));
        for (; i < end; ++i)
            write_entry(ctx, unique[i].offset, unique[i].generation);
    }
    pw_write_string(ctx, "trailer");
    pw_write_string(ctx, " <<");
    pw_printf(ctx, "/Size %ld ", ctx->object_count + base + 1);
    write_trailer_references(ctx, false);
    pw_write_string(ctx, ">> ");
}

void pw_write_update_tail(WriterContext* ctx, ReaderDocument* reader)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    if (ctx->update->source_direct_pages) {
        // A new tree of references would lose the page written in /Kids.
        pw_fail(ctx, PW_ERR_DIRECT_PAGE);
        return;
    }
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::update_tail);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::update_tail);

    int root = 0;
    if (ctx->page_count >= 1) {
        root = pw_write_update_page_tree(ctx, reader, -1, ctx->page_tree_nodes,
                                         ctx->page_objects + 1, ctx->page_count);
        if (root < 0)
            root = 0;
    }

    // The information dictionary never takes the number of an object the
    // update wrote for another purpose.
    if (ctx->update->info_ref && pw_object_noted(ctx, ctx->update->info_ref)) {
        ctx->update->info_ref = 0;
        ctx->info_number = 0;
    }
    const std::int64_t info_offset = pw_output_object_start(ctx);
    pw_write_update_info_dict(ctx);
    ctx->update->info_ref = ctx->info_number;

    std::int64_t catalog_offset = 0;
    if (root >= 1 && ctx->update->catalog_text) {
        catalog_offset = pw_output_object_start(ctx);
        pw_patch_catalog_pages(ctx, root + ctx->base_object_count);
    }

    // A source whose table the reader rebuilt (or whose "startxref" points at
    // no section) is listed whole, so the result reads without repair.
    const bool full = ctx->update->prev_xref_offset == 0 || (reader && reader->wasXRefReconstructed());
    bool compressed = false;
    for (int n = 1; full && reader && !compressed && n <= ctx->base_object_count; ++n)
        compressed = reader->getXRefEntry(n).kind == READER_XREF_COMPRESSED;

    pw_write_string(ctx, "\r");
    std::int64_t xref_offset = pw_output_tell(ctx);
    if ((reader && reader->isXRefStream()) || compressed)
        xref_offset = write_xref_stream(ctx, reader, info_offset, catalog_offset, full);
    else if (full)
        write_full_classic_section(ctx, reader, info_offset, catalog_offset);
    else
        pw_write_xref_and_trailer_raw(ctx, info_offset, catalog_offset);
    pw_write_string(ctx, "\rstartxref\r");
    pw_printf(ctx, "\r%ld\r", xref_offset);
    pw_write_string(ctx, "%%EOF\r\n");
}

int pw_finish_update(WriterContext* ctx, ReaderDocument* reader, char* message,
                     std::size_t message_size)
{
    if (message && message_size > 0)
        message[0] = '\0';
    if (!pw_valid(ctx))
        return 0;
    const std::int64_t source_length = ctx->update->source_length;
    const bool appends = ctx->output_file && ctx->owns_output_file && ctx->output_path;
    std::string path = appends ? ctx->output_path : "";
    if (ctx->update->update_pending == 1) {
        // Memory that runs out while the tail is written fails the update,
        // which then goes back off the file like any other failure.
        try {
            pw_write_update_tail(ctx, reader);
        } catch (const std::bad_alloc&) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
        }
    }
    pw_output_flush(ctx);
    bool failed = ctx->failed != 0;
    if (appends && std::fflush(ctx->output_file) != 0) {
        if (!failed)
            pw_report(ctx, PW_ERR_WRITE, "pw_finish_update");
        failed = true;
    }
    // The context goes: a failure's reason is handed out first.
    if (failed && message && message_size > 0) {
        // The failure that came first, else (a write that failed only now) the latest report.
        const char* why = ctx->failed ? pw_failure_message(ctx) : ctx->last_message;
        const std::size_t n = std::min(std::strlen(why), message_size - 1);
        std::memcpy(message, why, n);
        message[n] = '\0';
    }
    // Closes the shared file (once: the reader document never closes it again).
    pw_release_document(ctx);
    pw_set_scope(ctx, PW_SCOPE_OBJECT);
    ctx->scope_depth = 0;
    pw_free_context(ctx);
    if (failed && appends) {
        // Nothing is lost: the file goes back to what it was before the update.
        std::error_code ec;
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(source_length), ec);
    }
    return failed ? -1 : 1;
}
