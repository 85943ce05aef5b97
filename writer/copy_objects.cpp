// The object copier: a page (or the catalog entries) of another opened file
// and every object it reaches, renumbered into the document being written.
//
// The walk keeps its own stack: a source may chain objects thousands deep
// (or in a cycle), and the copier must neither recurse per object nor loop.
// Stream bodies come from the reader's undecoded stream (decrypted, still
// encoded); their /Length is always written direct with the size of the body
// actually written, so a source /Length that claims more than the file holds,
// or an AES body that lost its vector and padding, still gives a valid stream.
#include "writer/copy_objects.h"

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// The reader's headers first: Array.h and Dict.h need Object.h before them.
#include "writer/detail/reader_objects.h"

#include <Object.h>
#include <Array.h>
#include <Dict.h>
#include <Stream.h>

#include "writer/detail/writer_imp.h"
#include "writer/pdf_syntax.h"
#include "writer/update.h"

using pw_detail::TextBuilder;

namespace {

constexpr int kFirstSourceSlots = 2048;
constexpr int kFirstMapEntries = 10240;
// Bytes read from a stream at a time.
constexpr int kReadChunk = 0x10000;
// Ancestors looked at for an inherited page attribute (a cycle in /Parent ends here).
constexpr int kMaxAncestors = 64;
// Level of the catalog's node text: it is kept, not listed.
constexpr int kCatalogParent = -3;

CopySource* current_source(WriterContext* ctx)
{
    const int index = ctx->copier->current_copy_source;
    if (!ctx->copier->copy_sources || index < 1 || index > ctx->copier->copy_source_count)
        return nullptr;
    return &ctx->copier->copy_sources[index];
}

// Grows `source`'s map so that `number` has an entry; new entries are -1.
bool reach_map_entry(CopySource* source, int number)
{
    if (number < source->map_capacity)
        return true;
    const long long grown =
        static_cast<long long>(source->map_capacity) * (number / source->map_capacity + 1);
    if (grown > 0x7fffffffLL)
        return false;
    auto* moved = static_cast<int*>(
        std::realloc(source->object_map, static_cast<std::size_t>(grown) * sizeof(int)));
    if (!moved)
        return false;
    for (long long i = source->map_capacity; i < grown; ++i)
        moved[i] = -1;
    source->object_map = moved;
    source->map_capacity = static_cast<int>(grown);
    source->filled = source->map_capacity;
    return true;
}

// The output's current object for encryption, kept across a copy so that a
// caller's own encrypted writing goes on with its own object.
struct SavedCurrentObject {
    WriterContext* ctx;
    int number;
    int generation;
    Rc4Key key;

    explicit SavedCurrentObject(WriterContext* c)
        : ctx(c), number(c->output.object_number), generation(c->output.generation),
          key(c->output.object_key)
    {
    }
    ~SavedCurrentObject()
    {
        ctx->output.object_number = number;
        ctx->output.generation = generation;
        ctx->output.object_key = key;
    }
};

// Encrypts `length` bytes at `*record` + `start` for the output's current
// object; the record grows for what AES adds. Returns the new length.
std::int64_t encrypt_body(WriterContext* ctx, char** record, std::size_t* capacity,
                          std::size_t start, std::size_t length)
{
    if (ctx->encrypt_mode == 0)
        return static_cast<std::int64_t>(length);
    if (ctx->encrypt_mode == 3) {
        // The vector and up to 16 padding bytes are added in place.
        if (!TextBuilder::reserve_work(record, capacity, start + length + 32))
            return -1;
        std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[length + 32]);
        if (!scratch)
            return -1;
        std::int64_t delta = 0;
        pw_aes_encrypt_string(ctx, length, scratch.get(),
                              reinterpret_cast<unsigned char*>(*record + start),
                              ctx->output.object_number, ctx->output.generation, &delta);
        return static_cast<std::int64_t>(length) + delta;
    }
    pw_object_rc4_key(ctx);
    pw_rc4_crypt(ctx, *record + start, length, *record + start);
    return static_cast<std::int64_t>(length);
}

bool is_white(int c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0';
}

// Reads up to `n` bytes of the file from `offset` through the reader's base
// stream (its own file descriptor: the shared open file is left alone).
std::string read_raw(BaseStream* base, Goffset offset, std::size_t n)
{
    std::string out;
    std::unique_ptr<Stream> probe(base->makeSubStream(offset, true, static_cast<Goffset>(n),
                                                      Object(objNull)));
    if (!probe)
        return out;
    probe->reset();
    unsigned char chunk[4096];
    while (out.size() < n) {
        const int want = static_cast<int>(std::min<std::size_t>(sizeof chunk, n - out.size()));
        const int got = probe->doGetChars(want, chunk);
        if (got <= 0)
            break;
        out.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got));
    }
    probe->close();
    return out;
}

// Bytes of stream data really in the file from `start` when the reader took
// `declared`: `declared` when "endstream" follows there; otherwise up to the
// line end before the first "endstream" after `start`, or to the end of the file.
Goffset data_really_there(BaseStream* base, Goffset start, Goffset declared)
{
    const std::string after = read_raw(base, start + declared, 64);
    std::size_t i = 0;
    while (i < after.size() && is_white(static_cast<unsigned char>(after[i])))
        ++i;
    if (after.compare(i, 9, "endstream") == 0)
        return declared;

    static const char kKeyword[] = "endstream";
    const std::size_t keyword = sizeof kKeyword - 1;
    std::unique_ptr<Stream> probe(base->makeSubStream(start, false, 0, Object(objNull)));
    if (!probe)
        return 0;
    probe->reset();
    // Scan with a carry of the last bytes so a keyword across two chunks is found.
    std::string window;
    Goffset window_start = 0;   // offset of window[0] from `start`
    std::vector<unsigned char> chunk(kReadChunk);
    Goffset total = 0;
    Goffset found = -1;
    for (;;) {
        const int got = probe->doGetChars(kReadChunk, chunk.data());
        if (got <= 0)
            break;
        window.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(got));
        total += got;
        const std::size_t at = window.find(kKeyword);
        if (at != std::string::npos) {
            Goffset end = window_start + static_cast<Goffset>(at);
            // The line end before the keyword is not data.
            std::size_t k = at;
            if (k > 0 && window[k - 1] == '\n') {
                --end;
                --k;
            }
            if (k > 0 && window[k - 1] == '\r')
                --end;
            found = end;
            break;
        }
        // Keep the end of the window (keyword length + 2 for the line end).
        const std::size_t keep = std::min(window.size(), keyword + 2);
        window_start += static_cast<Goffset>(window.size() - keep);
        window.erase(0, window.size() - keep);
        if (total > declared + static_cast<Goffset>(kReadChunk))
            break;   // "endstream" would have come before `declared`
    }
    probe->close();
    if (found >= 0 && found < declared)
        return found;
    return std::min(declared, total);
}

// ---------------------------------------------------------------------------
// The walk

enum class WalkKind { Page, Catalog };

struct Frame {
    Object value;                 // the object (resolved)
    int number = 0;               // source number and generation of the reference
    int generation = 0;           // that reached it (is_reference)
    bool is_reference = false;
    int level = 0;
    int parent_number = 0;        // the page's /Parent; -3 the catalog; else 0
    int next = 0;                 // next child to look at
    bool entered = false;
    bool ends_filter = false;     // the page's /Annots value: the filter ends with it
};

struct Walk {
    ReaderDocument* source;
    WriterContext* ctx;
    XRef* xref;
    CopyNode** tail;
    WalkKind kind;
    int page_number;
};

bool is_widget(const Object& annotation)
{
    if (!annotation.isDict())
        return false;
    const Object subtype = annotation.dictLookup("Subtype");
    return subtype.isName("Widget");
}

// The child frame of `unresolved` (an entry or element) at `level`.
Frame make_child(const Walk& walk, const Object& unresolved, int level)
{
    Frame child;
    child.level = level;
    if (unresolved.isRef()) {
        child.is_reference = true;
        child.number = unresolved.getRefNum();
        child.generation = unresolved.getRefGen();
        child.value = walk.xref->fetch(child.number, child.generation);
    } else {
        child.value = unresolved.copy();
    }
    return child;
}

// A copy of page dictionary `page` with the attributes it inherits from its
// ancestors made its own (a page without any media box gets US Letter).
Object with_inherited_attributes(XRef* xref, const Object& page)
{
    Object own(page.getDict()->copy(xref));
    static const char* const kKeys[] = {"MediaBox", "CropBox", "Rotate", "Resources"};
    for (const char* key : kKeys) {
        if (own.getDict()->hasKey(key))
            continue;
        Object node = page.dictLookup("Parent");
        for (int depth = 0; depth < kMaxAncestors && node.isDict(); ++depth) {
            const Object& value = node.dictLookupNF(key);
            if (!value.isNull()) {
                own.dictAdd(key, value.copy());
                break;
            }
            node = node.dictLookup("Parent");
        }
    }
    if (!own.getDict()->hasKey("MediaBox")) {
        auto* box = new Array(xref);
        for (int v : {0, 0, 612, 792})
            box->add(Object(v));
        own.dictAdd("MediaBox", Object(box));
    }
    return own;
}

// Decides whether entry `key` of a page (level 0) is followed; sets the
// annotation filter for /Annots.
bool follow_page_entry(WriterContext* ctx, const char* key, bool* starts_filter)
{
    *starts_filter = false;
    if (std::strcmp(key, "Parent") == 0)
        return false;
    if (std::strcmp(key, "B") == 0)
        return ctx->copier->copy_options[PW_COPY_THREADS] == 1;
    if (std::strcmp(key, "Annots") == 0) {
        const bool others = ctx->copier->copy_options[PW_COPY_ANNOTATIONS] == 1;
        const bool widgets = ctx->copier->copy_options[PW_COPY_ACROFORM] == 1;
        if (!others && !widgets)
            return false;
        ctx->copier->annotation_filter = others && widgets ? 0 : (others ? 1 : 2);
        *starts_filter = true;
    }
    return true;
}

// Decides whether entry `key` of the catalog (level 0) is followed.
bool follow_catalog_entry(WriterContext* ctx, const char* key)
{
    struct Optional {
        const char* key;
        int option;
    };
    static const Optional kOptional[] = {
        {"Outlines", PW_COPY_OUTLINES},     {"Threads", PW_COPY_THREADS},
        {"AcroForm", PW_COPY_ACROFORM},     {"Metadata", PW_COPY_METADATA},
        {"ViewerPreferences", PW_COPY_VIEWER_PREFERENCES},
        {"StructTreeRoot", PW_COPY_STRUCT_TREE},
    };
    if (std::strcmp(key, "Pages") == 0)
        return false;
    for (const Optional& o : kOptional) {
        if (std::strcmp(key, o.key) == 0)
            return ctx->copier->copy_options[o.option] == 1;
    }
    return true;
}

// Produces the next child of `frame` to walk into; false when it has no more.
bool next_child(const Walk& walk, Frame& frame, Frame* child)
{
    const int level = frame.level + 1;
    WriterContext* ctx = walk.ctx;
    if (frame.value.isArray()) {
        Array* array = frame.value.getArray();
        while (frame.next < array->getLength()) {
            const int i = frame.next++;
            const Object& unresolved = array->getNF(i);
            if (walk.kind == WalkKind::Page && level == 2 && ctx->copier->annotation_filter != 0) {
                const bool widget = is_widget(array->get(i));
                if ((ctx->copier->annotation_filter == 1) == widget)
                    continue;
            }
            *child = make_child(walk, unresolved, level);
            return true;
        }
        return false;
    }
    Dict* dict = nullptr;
    if (frame.value.isDict())
        dict = frame.value.getDict();
    else if (frame.value.isStream())
        dict = frame.value.getStream()->getDict();
    if (!dict)
        return false;
    while (frame.next < dict->getLength()) {
        const int i = frame.next++;
        const char* key = dict->getKey(i);
        bool starts_filter = false;
        if (frame.value.isStream()) {
            // The copy writes its own direct /Length.
            if (std::strcmp(key, "Length") == 0)
                continue;
        } else if (frame.level == 0 && walk.kind == WalkKind::Page) {
            if (!follow_page_entry(ctx, key, &starts_filter))
                continue;
        } else if (frame.level == 0 && walk.kind == WalkKind::Catalog) {
            if (!follow_catalog_entry(ctx, key))
                continue;
        }
        *child = make_child(walk, dict->getValNF(i), level);
        child->ends_filter = starts_filter;
        return true;
    }
    return false;
}

// First visit of a frame: false when the walk does not go into it.
bool enter(const Walk& walk, Frame& frame, int* status)
{
    frame.entered = true;
    if (frame.is_reference) {
        if (walk.source->isPageObject(frame.number) &&
            (walk.kind == WalkKind::Catalog || frame.number != walk.page_number))
            return false;   // other pages are never copied
        int already = 0;
        if (pw_map_source_object(walk.ctx, frame.number, &already) < 0) {
            *status = -1;
            return false;
        }
        if (already && frame.level > 0)
            return false;   // copied before, or on the way now (a cycle)
    }
    if (frame.level == 0 && walk.kind == WalkKind::Page && frame.value.isDict()) {
        const Object& parent = frame.value.dictLookupNF("Parent");
        // A page without a parent reference still gets one when it is written.
        frame.parent_number = parent.isRef() ? parent.getRefNum() : frame.number;
        frame.value = with_inherited_attributes(walk.xref, frame.value);
    } else if (frame.level == 0 && walk.kind == WalkKind::Catalog) {
        frame.parent_number = kCatalogParent;
    }
    return true;
}

// Walks the tree under `value` (copied), reached through object `number`
// `generation` when `is_reference` is 1, at depth `level`.
int run_walk(const Walk& walk, const Object& value, int number, int generation, int is_reference,
             int level)
{
    std::vector<Frame> stack;
    Frame root;
    root.value = value.copy();
    root.number = number;
    root.generation = generation;
    root.is_reference = is_reference == 1;
    root.level = level;
    stack.push_back(std::move(root));
    int status = 1;
    while (!stack.empty() && status == 1) {
        Frame& top = stack.back();
        if (!top.entered && !enter(walk, top, &status)) {
            if (top.ends_filter)
                walk.ctx->copier->annotation_filter = 0;
            stack.pop_back();
            continue;
        }
        Frame child;
        if (next_child(walk, top, &child)) {
            stack.push_back(std::move(child));   // `top` is not used after this
            continue;
        }
        // Every child is in the list: the object itself comes after them.
        if (top.is_reference &&
            pw_copy_one_object(walk.source, walk.ctx, top.value, top.number, top.generation,
                               walk.tail, top.parent_number, 0) != 1)
            status = -1;
        if (top.ends_filter)
            walk.ctx->copier->annotation_filter = 0;
        stack.pop_back();
    }
    walk.ctx->copier->annotation_filter = 0;
    return status;
}

bool valid_walk_args(ReaderDocument* source, WriterContext* ctx, CopyNode** tail)
{
    return pw_valid(ctx) && source && source->getXRef() && tail && *tail;
}

// Takes the next page slot for local page object `local`; false on failure.
bool take_page_slot(WriterContext* ctx, int local)
{
    if (!pw_detail::add_page_slot(ctx))
        return false;
    if (ctx->page_objects[ctx->page_count] == -1)
        ctx->page_objects[ctx->page_count] = local;
    return true;
}

// Writes a copied page with its own /Parent (added when absent) set to
// `tree_node` (local).
void write_page_text(WriterContext* ctx, const CopyNode* node, int tree_node)
{
    std::string text(node->text, node->length);
    const std::size_t open = pw_pdf_first_dict(text);
    if (open != PW_PDF_NPOS) {
        char parent[32];
        pw_format(ctx, parent, sizeof parent, "%ld 0 R",
                  static_cast<long long>(tree_node) + ctx->base_object_count);
        pw_pdf_dict_set(&text, open, "/Parent", parent);
    }
    pw_write_bytes(ctx, text.data(), text.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Sources and the map

CopyNode* pw_new_copy_list()
{
    auto* head = static_cast<CopyNode*>(std::calloc(1, sizeof(CopyNode)));
    if (head)
        head->kind = PW_COPY_HEAD;
    return head;
}

int pw_register_source_file(WriterContext* ctx, const char* file_name, int force_new)
{
    if (!pw_valid(ctx) || !file_name)
        return 0;
    if (force_new != 1) {
        for (int i = 1; i <= ctx->copier->copy_source_count; ++i) {
            if (std::strcmp(ctx->copier->copy_sources[i].file_name, file_name) == 0)
                return i;
        }
    }
    if (!ctx->copier->copy_sources || ctx->copier->copy_source_capacity <= 0) {
        ctx->copier->copy_sources = static_cast<CopySource*>(
            pw_calloc(ctx, sizeof(CopySource) * kFirstSourceSlots, "pw_register_source_file"));
        if (!ctx->copier->copy_sources) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
        ctx->copier->copy_source_capacity = kFirstSourceSlots;
        ctx->copier->copy_source_count = 0;
    }
    if (ctx->copier->copy_source_count + 1 >= ctx->copier->copy_source_capacity) {
        const int grown = ctx->copier->copy_source_capacity * 2;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->copier->copy_sources), sizeof(CopySource),
                     static_cast<std::size_t>(ctx->copier->copy_source_capacity),
                     static_cast<std::size_t>(grown), 0))
            return -1;
        ctx->copier->copy_source_capacity = grown;
    }
    CopySource entry{};
    entry.file_name = pw_strdup(ctx, file_name);
    entry.object_map = static_cast<int*>(std::malloc(sizeof(int) * kFirstMapEntries));
    if (!entry.file_name || !entry.object_map) {
        if (entry.file_name)
            ctx->free_proc(ctx, entry.file_name);
        std::free(entry.object_map);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    for (int i = 0; i < kFirstMapEntries; ++i)
        entry.object_map[i] = -1;
    entry.map_capacity = kFirstMapEntries;
    entry.filled = kFirstMapEntries;
    ctx->copier->copy_source_count += 1;
    ctx->copier->copy_sources[ctx->copier->copy_source_count] = entry;
    return ctx->copier->copy_source_count;
}

int pw_map_source_object(WriterContext* ctx, int source_number, int* already_mapped)
{
    if (already_mapped)
        *already_mapped = 0;
    if (!pw_valid(ctx) || source_number < 0)
        return -1;
    CopySource* source = current_source(ctx);
    if (!source)
        return -1;
    if (!reach_map_entry(source, source_number)) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    int& entry = source->object_map[source_number];
    if (entry != -1) {
        if (already_mapped)
            *already_mapped = 1;
        return entry;
    }
    const int local = pw_new_object_number(ctx);
    if (local < 0)
        return -1;
    entry = local;
    return local;
}

int pw_set_copy_option(WriterContext* ctx, int option, int value)
{
    if (!pw_valid(ctx) || option < PW_COPY_OUTLINES || option > PW_COPY_ANNOTATIONS)
        return 0;
    ctx->copier->copy_options[option] = value != 0 ? 1 : 0;
    return 1;
}

int pw_set_copy_source(WriterContext* ctx, const char* file_name)
{
    const int index = pw_register_source_file(ctx, file_name, 1);
    if (index < 1)
        return index;
    ctx->copier->current_copy_source = index;
    ctx->copier->copy_source_fixed = 1;
    return index;
}

void pw_free_copy_sources(WriterContext* ctx)
{
    if (!pw_valid(ctx) || !ctx->copier->copy_sources)
        return;
    for (int i = 1; i <= ctx->copier->copy_source_count; ++i) {
        ctx->free_proc(ctx, ctx->copier->copy_sources[i].file_name);
        std::free(ctx->copier->copy_sources[i].object_map);
    }
    ctx->free_proc(ctx, ctx->copier->copy_sources);
    ctx->copier->copy_sources = nullptr;
    ctx->copier->copy_source_count = 0;
    ctx->copier->copy_source_capacity = 0;
    ctx->copier->current_copy_source = 0;
    ctx->copier->copy_source_fixed = 0;
}

// ---------------------------------------------------------------------------
// Walks

int pw_copy_object_tree(ReaderDocument* source, WriterContext* ctx, const Object& object,
                        int number, int generation, CopyNode** tail, int is_reference,
                        int page_number, int level, int /*length_index*/)
{
    if (!valid_walk_args(source, ctx, tail))
        return 0;
    Walk walk{source, ctx, source->getXRef(), tail, WalkKind::Page, page_number};
    return run_walk(walk, object, number, generation, is_reference, level);
}

int pw_copy_catalog_entries(ReaderDocument* source, WriterContext* ctx, const Object& catalog,
                            int number, int generation, CopyNode** tail, int is_reference,
                            int level)
{
    if (!valid_walk_args(source, ctx, tail) || !catalog.isDict())
        return 0;
    Walk walk{source, ctx, source->getXRef(), tail, WalkKind::Catalog, 0};
    return run_walk(walk, catalog, number, generation, is_reference, level);
}

// ---------------------------------------------------------------------------
// One object

int pw_copy_one_object(ReaderDocument* source, WriterContext* ctx, const Object& object,
                       int number, int generation, CopyNode** tail, int parent_number,
                       int /*length_index*/)
{
    if (!valid_walk_args(source, ctx, tail))
        return 0;
    const int local = pw_map_source_object(ctx, number, nullptr);
    if (local < 0)
        return -1;
    const long long written = static_cast<long long>(local) + ctx->base_object_count;

    TextBuilder text(TextBuilder::WorkBuffer{});
    if (!text.ok())
        return -1;
    char header[64];
    pw_format(ctx, header, sizeof header, "%ld %ld obj ", written, generation);
    text.append(header);

    SavedCurrentObject saved(ctx);
    if (ctx->encrypt_mode != 0)
        pw_set_current_object(ctx, static_cast<int>(written), generation);
    const int mode = parent_number + 1;   // 1 plain, m > 1 a page, -2 the catalog

    const bool is_stream = object.isStream();
    if (is_stream) {
        // The body first: its size is the /Length the dictionary gets.
        TextBuilder body(TextBuilder::WorkBuffer{});
        if (!body.ok())
            return -1;
        const std::int64_t length = pw_copy_stream_data(source, ctx, object, number, generation,
                                                        body.buffer(), body.capacity(), body.position());
        if (length < 0)
            return -1;
        Object dict(object.getStream()->getDict()->copy(source->getXRef()));
        dict.dictSet("Length", length <= 0x7fffffff ? Object(static_cast<int>(length))
                                                    : Object(static_cast<long long>(length)));
        if (!pw_serialize_object(source, ctx, dict, text.buffer(), text.capacity(), text.position(),
                                 mode, 0) ||
            !text.append("stream\r\n") || !text.append(body.data(), body.size()) ||
            !text.append("\rendstream endobj "))
            return -1;
    } else {
        if (!pw_serialize_object(source, ctx, object, text.buffer(), text.capacity(), text.position(),
                                 mode, 0) ||
            !text.append("endobj "))
            return -1;
    }

    if (parent_number == kCatalogParent) {
        // Kept as a text record (a 32-bit length, the text, a NUL) for the save,
        // which writes it as this document's catalog.
        const auto length = static_cast<std::int32_t>(text.size());
        char* kept = static_cast<char*>(
            pw_calloc(ctx, sizeof length + text.size() + 1, "pw_copy_one_object"));
        if (!kept) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
        std::memcpy(kept, &length, sizeof length);
        std::memcpy(kept + sizeof length, text.data(), text.size());
        if (ctx->copier->copied_catalog_text)
            ctx->free_proc(ctx, ctx->copier->copied_catalog_text);
        ctx->copier->copied_catalog_text = kept;
        ctx->root_number = local;
        return 1;
    }

    auto* node = static_cast<CopyNode*>(std::calloc(1, sizeof(CopyNode)));
    if (!node)
        return -1;
    node->kind = is_stream ? PW_COPY_STREAM : (parent_number < 1 ? PW_COPY_PLAIN : PW_COPY_PAGE);
    node->length = text.size();
    node->text = text.release();
    (*tail)->next = node;
    *tail = node;
    return 1;
}

std::int64_t pw_copy_stream_data(ReaderDocument* source, WriterContext* ctx, const Object& stream,
                                 int /*number*/, int /*generation*/, char** record,
                                 std::size_t* capacity, std::size_t* position)
{
    // The reader's stream was made for this object: it knows its number and
    // generation for decryption already.
    if (!pw_valid(ctx) || !source || !stream.isStream() || !record || !*record || !capacity ||
        !position)
        return -1;
    Stream* str = stream.getStream();
    BaseStream* base = str->getBaseStream();
    Stream* undecoded = str->getUndecodedStream();
    if (!base || !undecoded)
        return 0;

    // A /Length beyond the data: only the bytes that stand for the data really
    // there are taken. RC4 and plain bodies keep their size; an AES body loses
    // its 16-byte vector, and its padding, which the reader removes only at the
    // end it believes in, is removed here.
    const Goffset start = base->getStart();
    const Goffset declared = base->getLength();
    const Goffset real = declared > 0 ? data_really_there(base, start, declared) : 0;
    Goffset wanted = -1;   // all the reader gives
    bool strip_padding = false;
    if (real < declared) {
        const int algorithm = source->getEncryption().algorithm;
        if (undecoded->getKind() == strCrypt && algorithm != READER_CRYPT_RC4) {
            wanted = real > 16 ? (real - 16) / 16 * 16 : 0;
            strip_padding = true;
        } else {
            wanted = real;
        }
    }

    const std::size_t begin = *position;
    undecoded->reset();
    for (;;) {
        Goffset room = kReadChunk;
        if (wanted >= 0)
            room = std::min<Goffset>(room, wanted - static_cast<Goffset>(*position - begin));
        if (room <= 0)
            break;
        const std::size_t needed = *position + static_cast<std::size_t>(room);
        if (!TextBuilder::reserve_work(record, capacity, needed)) {
            undecoded->close();
            return -1;
        }
        const int got = undecoded->doGetChars(
            static_cast<int>(room), reinterpret_cast<unsigned char*>(*record + *position));
        if (got <= 0)
            break;
        *position += static_cast<std::size_t>(got);
    }
    undecoded->close();
    if (strip_padding && *position > begin) {
        const auto pad = static_cast<unsigned char>((*record)[*position - 1]);
        bool valid = pad >= 1 && pad <= 16 && pad <= *position - begin;
        for (std::size_t i = 1; valid && i <= pad; ++i)
            valid = static_cast<unsigned char>((*record)[*position - i]) == pad;
        if (valid)
            *position -= pad;
    }

    const std::int64_t length = encrypt_body(ctx, record, capacity, begin, *position - begin);
    if (length < 0)
        return -1;
    *position = begin + static_cast<std::size_t>(length);
    (*record)[*position] = '\0';
    return length;
}

// ---------------------------------------------------------------------------
// Writing and freeing the list

int pw_rewrite_parents(WriterContext* ctx, CopyNode* head)
{
    if (!pw_valid(ctx))
        return 0;
    if (!head || ctx->failed)
        return ctx->failed ? -1 : 1;
    for (const CopyNode* node = head->next; node && !ctx->failed; node = node->next) {
        std::int32_t number = 0;
        std::int32_t generation = 0;
        if (!pw_pdf_object_header(std::string_view(node->text, node->length), &number,
                                  &generation, nullptr))
            continue;
        const long local = number - ctx->base_object_count;
        if (local < 1 || local > ctx->object_count) {
            pw_report(ctx, PW_ERR_OBJECT_NUMBER, "pw_rewrite_parents");
            continue;
        }
        ctx->object_offsets[local] = pw_output_object_start(ctx);
        ctx->object_generations[local] = static_cast<int>(generation);
        if (node->kind == PW_COPY_PAGE) {
            if (!take_page_slot(ctx, static_cast<int>(local)))
                return -1;
            const int tree_node = pw_next_page_tree_slot(ctx);
            if (tree_node < 0)
                return -1;
            write_page_text(ctx, node, tree_node);
        } else {
            pw_write_bytes(ctx, node->text, node->length);
        }
    }
    return ctx->failed ? -1 : 1;
}

void pw_free_copy_list(WriterContext*, CopyNode* head)
{
    while (head) {
        CopyNode* next = head->next;
        std::free(head->text);
        std::free(head);
        head = next;
    }
}

int pw_import_page(WriterContext* ctx, ReaderDocument* source, int page_index)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT, "pw_import_page"))
        return 0;
    if (!source || !source->isOk() || !source->getCatalog() || !source->getXRef())
        return 0;
    Catalog* catalog = source->getCatalog();
    if (page_index < 1 || page_index > catalog->getNumPages())
        return 0;
    const Ref* ref = catalog->getPageRef(page_index);
    if (!ref)
        return 0;
    if (ctx->failed)
        return -1;
    if (ctx->copier->copy_source_fixed != 1) {
        const int index = pw_register_source_file(ctx, source->getFileName().c_str(), 0);
        if (index < 1)
            return -1;
        ctx->copier->current_copy_source = index;
    }
    const Object page = source->getXRef()->fetch(ref->num, ref->gen);
    if (!page.isDict())
        return 0;
    CopyNode* head = pw_new_copy_list();
    if (!head) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    CopyNode* tail = head;
    int result =
        pw_copy_object_tree(source, ctx, page, ref->num, ref->gen, &tail, 1, ref->num, 0, 0);
    if (result == 1)
        result = pw_rewrite_parents(ctx, head);
    pw_free_copy_list(ctx, head);
    if (result != 1) {
        if (!ctx->failed)
            pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    return pw_map_source_object(ctx, ref->num, nullptr);
}

int pw_copy_source_catalog(WriterContext* ctx, ReaderDocument* source)
{
    if (!pw_valid(ctx) || !source || !source->isOk() || !source->getXRef())
        return 0;
    XRef* xref = source->getXRef();
    Object catalog = xref->fetch(xref->getRootNum(), xref->getRootGen());
    if (!catalog.isDict())
        return 0;
    if (ctx->copier->copy_source_fixed != 1) {
        const int index = pw_register_source_file(ctx, source->getFileName().c_str(), 0);
        if (index < 1)
            return -1;
        ctx->copier->current_copy_source = index;
    }
    CopyNode* head = pw_new_copy_list();
    if (!head) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    CopyNode* tail = head;
    int copied = pw_copy_catalog_entries(source, ctx, catalog, xref->getRootNum(),
                                         xref->getRootGen(), &tail, 1, 0);
    if (copied == 1)
        copied = pw_rewrite_parents(ctx, head);
    pw_free_copy_list(ctx, head);
    return copied < 0 ? -1 : 1;
}
