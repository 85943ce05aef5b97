// Beginning and ending a document: header, output on a path, the end of a
// new file (objects, page tree, catalog, cross-reference section, trailer)
// and the rewrite of an opened file.
#include "writer/save.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "writer/copy_objects.h"
#include "writer/detail/reader_imp.h"
#include "writer/detail/writer_imp.h"
#include "writer/info.h"
#include "writer/md5.h"
#include "writer/pdf_syntax.h"
#include "writer/security.h"
#include "writer/update.h"

using namespace pw_detail;

namespace {

// A percent sign and four bytes above 127 tell transfer programs that the
// file is binary. The CR ends the header line; every version's header has the
// same length, so the header written again at the end overwrites it exactly.
constexpr char kHeaderTail[] = " %\xE2\xE3\xCF\xD3\r";

constexpr char kHex[] = "0123456789ABCDEF";

// Each byte becomes two uppercase digits, high nibble first: 0x3A gives "3A".
void write_hex(WriterContext* ctx, const unsigned char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const char pair[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
        pw_write_bytes(ctx, pair, 2);
    }
}

// The identifier of an unencrypted file: `document_md5` (which holds the
// information values already) finished over the cross-reference offset, a
// snapshot of the document's counters, the time, random bytes and the path.
// The context record itself is never hashed: it may hold passwords.
void make_document_digest(WriterContext* ctx, std::int64_t xref_offset, unsigned char digest[16])
{
    Md5Context fallback;
    Md5Context* md5 = ctx->document_md5;
    // Without a running digest a fresh one is used, so the identifier still covers the values
    // hashed below.
    if (!md5) {
        md5_init(&fallback);
        md5 = &fallback;
    }
    // Only the low 32 bits of the offset are hashed, low byte first on every host: 0x12345 gives
    // 45 23 01 00.
    const unsigned char offset_bytes[4] = {
        static_cast<unsigned char>(xref_offset & 0xff),
        static_cast<unsigned char>((xref_offset >> 8) & 0xff),
        static_cast<unsigned char>((xref_offset >> 16) & 0xff),
        static_cast<unsigned char>((xref_offset >> 24) & 0xff),
    };
    md5_update(md5, offset_bytes, sizeof offset_bytes);
    // The raw arrays of longs are hashed, so the digest also depends on the host's width and byte
    // order; only variation matters here.
    const long snapshot[] = {ctx->object_count, ctx->page_count, ctx->pending_count,
                             ctx->font_count, ctx->outline_count,
                             static_cast<long>(plat::TickCount())};
    md5_update(md5, snapshot, sizeof snapshot);
    md5_update(md5, ctx->resource_name_tag, sizeof ctx->resource_name_tag);
    std::tm now = plat::LocalTimeNow();
    const long fields[] = {now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
    md5_update(md5, fields, sizeof fields);
    unsigned char chance[16];
    plat::RandomBytes(chance, sizeof chance);
    md5_update(md5, chance, sizeof chance);
    // The name "-" (standard output) is not hashed.
    if (ctx->output_path && std::strcmp(ctx->output_path, "-") != 0)
        md5_update(md5, ctx->output_path, std::strlen(ctx->output_path));
    md5_final(digest, md5);
}

void write_xref_entry(WriterContext* ctx, std::int64_t offset, int generation)
{
    // A zero or negative offset is written as a free entry. An offset of 1234 with generation 0
    // gives "0000001234 00000 n".
    if (offset > 0)
        pw_printf(ctx, "%010ld %05ld n\r\r", offset, generation);
    else
        pw_printf(ctx, "%010ld %05ld f\r\r", 0, 0);
}

// Writes a /Pages node; `parent` is as written (base included), -1 for none.
void write_node(WriterContext* ctx, int node, long parent, const int* kids, int kid_count,
                int page_count)
{
    // `node` and `kids` are local numbers; the base is added so that in an update they follow the
    // source's objects.
    const long base = ctx->base_object_count;
    if (pw_begin_object(ctx, node) <= 0)
        return;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Pages ");
    pw_printf(ctx, "/Count %d ", page_count);
    if (parent >= 0)
        pw_printf(ctx, "/Parent %d 0 R ", parent);
    pw_write_string(ctx, "/Kids[");
    for (int i = 0; i < kid_count; ++i)
        pw_printf(ctx, "%ld 0 R ", kids[i] + base);
    pw_write_string(ctx, "]");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

// The tree of both save modes; `parent` is as written (base included).
int write_tree(WriterContext* ctx, long parent, const int* leaf_slots, const int* kids, int count)
{
    if (ctx->failed || count < 0)
        return -1;
    // Up to ten kids hang directly on one node. A positive preassigned slot is used as this leaf
    // node's number; interior nodes always take new numbers.
    if (count <= 10) {
        // A document without pages still gets a (childless) root.
        int node = leaf_slots && leaf_slots[0] > 0 ? leaf_slots[0] : pw_new_object_number(ctx);
        if (node <= 0)
            return -1;
        write_node(ctx, node, parent, kids, count, count);
        return node;
    }
    // The parent's number is taken before the children are written, so that each child can name it
    // as /Parent; the parent itself is written last.
    int node = pw_new_object_number(ctx);
    if (node <= 0)
        return -1;
    // The largest power of ten below `count`: 10 for 11..100, 100 for 101..1000.
    int group = 10;
    // Tracing 25 pages: group 10, two full subtrees of 10 using slots 0 and 1, then 5 using slot
    // 2, so the root has 3 kids. The wide multiply keeps large counts from overflowing.
    while (static_cast<long long>(group) * 10 < count)
        group *= 10;
    // Because group times 10 is at least `count`, there are at most 10 full groups, and with a
    // remainder at most 9 full groups plus one. Eleven slots are enough.
    int roots[11];
    int root_count = 0;
    const long me = static_cast<long>(node) + ctx->base_object_count;
    const int full = count / group;
    for (int g = 0; g < full; ++g) {
        // A subtree of `group` pages holds group/10 leaf nodes, which is why the slot pointer
        // moves by that much per group.
        int sub = write_tree(ctx, me, leaf_slots + g * (group / 10), kids + g * group, group);
        if (sub <= 0)
            return -1;
        roots[root_count++] = sub;
    }
    if (count % group) {
        int sub = write_tree(ctx, me, leaf_slots + full * (group / 10), kids + full * group,
                             count % group);
        if (sub <= 0)
            return -1;
        roots[root_count++] = sub;
    }
    write_node(ctx, node, parent, roots, root_count, count);
    return node;
}

// Clamps the open-action page into 1..`pages`.
int clamped_open_page(const WriterContext* ctx, int pages)
{
    // Callers pass pages > 0; for 0 the result would be 0.
    int page = ctx->open_action_page;
    if (page < 1)
        page = 1;
    if (page > pages)
        page = pages;
    return page;
}

// The /OpenAction entry for the page object `page_ref` (as written); nothing
// when the mode writes none.
void write_open_action(WriterContext* ctx, long page_ref, int page)
{
    // An unknown page (reference 0) writes no action.
    if (page_ref <= 0)
        return;
    switch (ctx->open_action_mode) {
    // Mode 0 writes an action only for a page past the first; modes 1 to 4 choose the fit form,
    // and any other mode writes nothing.
    case 0:
        if (page > 1)
            pw_printf(ctx, "/OpenAction[%ld 0 R /Fit] ", page_ref);
        break;
    case 1:
        pw_printf(ctx, "/OpenAction[%ld 0 R /Fit] ", page_ref);
        break;
    case 2:
        pw_printf(ctx, "/OpenAction[%ld 0 R /FitH] ", page_ref);
        break;
    case 3:
        pw_printf(ctx, "/OpenAction[%ld 0 R /FitV 0] ", page_ref);
        break;
    case 4:
        pw_printf(ctx, "/OpenAction[%ld 0 R /FitB] ", page_ref);
        break;
    default:
        break;
    }
}

void write_page_mode(WriterContext* ctx)
{
    static const char* const kModes[] = {
        nullptr, "/PageMode /UseNone ", "/PageMode /UseOutlines ", "/PageMode /UseThumbs ",
        "/PageMode /FullScreen ", "/PageMode /UseOC ", "/PageMode /UseAttachments ",
    };
    // Mode 0 and values outside 1..6 write nothing, so the null first entry is never used.
    if (ctx->page_mode >= 1 && ctx->page_mode <= 6)
        pw_write_string(ctx, kModes[ctx->page_mode]);
}

void write_viewer_preferences(WriterContext* ctx)
{
    const int flags = ctx->viewer_flags;
    if (flags == 0)
        return;
    pw_write_string(ctx, "/ViewerPreferences <<");
    if (flags & 0x1000)
        pw_write_string(ctx, "/HideToolbar true ");
    if (flags & 0x2000)
        pw_write_string(ctx, "/HideMenubar true ");
    if (flags & 0x4000)
        pw_write_string(ctx, "/HideWindowUI true ");
    if (flags & 0x8000)
        pw_write_string(ctx, "/FitWindow true ");
    if (flags & 0x10000)
        pw_write_string(ctx, "/CenterWindow true ");
    // /DisplayDocTitle is also written when none of the bits 0x1000..0x10000 is set: flags 0x40
    // give a dictionary holding only it.
    if ((flags & 0x20000) || (flags & 0x1F000) == 0)
        pw_write_string(ctx, "/DisplayDocTitle true ");
    pw_write_string(ctx, ">> ");
}

// The catalog's /URI base; `number` is the catalog's local number, whose key
// encrypts the string in an encrypted document.
void write_base_uri(WriterContext* ctx, int number)
{
    if (!ctx->base_uri)
        return;
    pw_write_string(ctx, "/URI<</Base ");
    // When encrypted, the string is written as hexadecimal encrypted with the key of object
    // `number`, generation 0; otherwise it is written as plain text.
    if (ctx->encrypt_mode != 0) {
        pw_write_char(ctx, '<');
        pw_write_encrypted_hex(ctx, number, 0, ctx->base_uri);
        pw_write_char(ctx, '>');
    } else {
        pw_write_text(ctx, ctx->base_uri);
    }
    pw_write_string(ctx, ">> ");
}

// A copied catalog: a 32-bit length, then the text of a whole catalog object
// that starts with its number. Written with the new tree's root as /Pages.
void write_copied_catalog(WriterContext* ctx, int root)
{
    std::int32_t length = 0;
    // memcpy reads the length without assuming the buffer is aligned. A length of zero or less
    // gives an empty catalog, and strnlen stops at an embedded NUL.
    std::memcpy(&length, ctx->copier->copied_catalog_text, sizeof length);
    const char* text = ctx->copier->copied_catalog_text + sizeof length;
    std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
    n = strnlen(text, n);
    std::string catalog(text, n);
    std::int32_t number = 0;
    pw_pdf_object_header(catalog, &number, nullptr, nullptr);
    // The offset is recorded only when the object number falls in this document's range, so the
    // cross-reference entry points at this copy.
    long local = number - ctx->base_object_count;
    if (local >= 1 && local <= ctx->object_count)
        ctx->object_offsets[local] = pw_output_tell(ctx);
    const std::size_t open = pw_pdf_first_dict(catalog);
    if (open != PW_PDF_NPOS) {
        char pages[32];
        pw_format(ctx, pages, sizeof pages, "%ld 0 R", static_cast<long>(root) + ctx->base_object_count);
        // Only /Pages is replaced, so the copy points at the tree just written.
        pw_pdf_dict_set(&catalog, open, "/Pages", pages);
    }
    pw_write_bytes(ctx, catalog.data(), catalog.size());
    // The text is freed and its pointer cleared once written, so it is written only once.
    ctx->free_proc(ctx, ctx->copier->copied_catalog_text);
    ctx->copier->copied_catalog_text = nullptr;
}

void write_catalog(WriterContext* ctx, int root)
{
    if (ctx->copier->copied_catalog_text) {
        write_copied_catalog(ctx, root);
        return;
    }
    const long base = ctx->base_object_count;
    // The number returned becomes `root_number`, which the trailer's /Root uses.
    int number = pw_begin_object(ctx, ctx->root_number);
    if (number <= 0)
        return;
    ctx->root_number = number;
    pw_write_string(ctx, " <<");
    pw_write_string(ctx, "/Type /Catalog ");
    if (ctx->page_count > 0) {
        int page = clamped_open_page(ctx, ctx->page_count);
        // The clamped page is stored back in the context.
        ctx->open_action_page = page;
        // `page_objects` is indexed from 1; a slot of 0 or less gives reference 0, so no
        // /OpenAction is written.
        long ref = ctx->page_objects[page] > 0 ? ctx->page_objects[page] + base : 0;
        write_open_action(ctx, ref, page);
    }
    write_page_mode(ctx);
    write_viewer_preferences(ctx);
    write_base_uri(ctx, number);
    pw_printf(ctx, "/Pages %ld 0 R ", static_cast<long>(root) + base);
    pw_write_outlines_entry(ctx);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

void write_pending_pages(WriterContext* ctx)
{
    // The loop stops at the first failure and skips empty slots. Each page's offset is recorded as
    // it is written.
    for (int i = 0; i < ctx->pending_count && !ctx->failed; ++i) {
        PendingObject* page = ctx->pending_objects[i];
        if (!page)
            continue;
        long local = static_cast<long>(page->object_number) - ctx->base_object_count;
        if (local >= 1 && local <= ctx->object_count)
            ctx->object_offsets[local] = pw_output_tell(ctx);
        pw_write_bytes(ctx, pw_pending_text(page), static_cast<std::size_t>(page->length));
    }
}

// The object number of source page `page` (1-based) through the reader, 0
// when unknown.
long source_page_ref(const WriterContext* ctx, int page)
{
    PDFDoc* doc = pw_reader_pdfdoc(ctx->update->source_document);
    // Out of range or unreadable gives 0, which makes write_open_action write nothing.
    if (!doc || !doc->getCatalog() || page < 1 || page > doc->getNumPages())
        return 0;
    Ref* ref = doc->getCatalog()->getPageRef(page);
    return ref ? ref->num : 0;
}

bool catalog_options_set(const WriterContext* ctx)
{
    // When none of these is set, the source catalog stays as it is and is not rewritten.
    return ctx->viewer_flags != 0 || ctx->page_mode != 0 || ctx->open_action_mode != 0 ||
           ctx->open_action_page > 1 || ctx->base_uri;
}

// Writes the source catalog with the catalog options replaced or added.
void write_patched_catalog(WriterContext* ctx, const int* new_kids, int new_count)
{
    std::string text(ctx->update->catalog_text);
    const std::size_t dict = pw_pdf_first_dict(text);
    if (dict == PW_PDF_NPOS)
        return;
    // The keys this function writes itself are removed first, so the dictionary never holds them
    // twice; /URI is removed only when a new base replaces it.
    pw_pdf_dict_remove(&text, dict, "/OpenAction");
    pw_pdf_dict_remove(&text, dict, "/ViewerPreferences");
    pw_pdf_dict_remove(&text, dict, "/PageMode");
    if (ctx->base_uri)
        pw_pdf_dict_remove(&text, dict, "/URI");
    // New entries are written just after the opening "<<", followed by the rest of the source
    // dictionary.
    const std::size_t open = dict + 2;
    pw_write_bytes(ctx, text.data(), open);
    const int pages = ctx->update->source_page_count + new_count;
    if (pages > 0) {
        int page = clamped_open_page(ctx, pages);
        // Pages past the source's count are new: with 3 source pages, page 5 is new_kids[1] plus
        // the base.
        long ref = page > ctx->update->source_page_count
                       ? new_kids[page - ctx->update->source_page_count - 1] + static_cast<long>(ctx->base_object_count)
                       : source_page_ref(ctx, page);
        write_open_action(ctx, ref, page);
    }
    write_viewer_preferences(ctx);
    write_page_mode(ctx);
    // The catalog's number is turned into the local numbering that write_base_uri takes.
    write_base_uri(ctx, ctx->update->root_ref - ctx->base_object_count);
    pw_write_bytes(ctx, text.data() + open, text.size() - open);
}

// Writes the source's /Pages object with its new /Count and the new subtree.
void write_patched_pages(WriterContext* ctx, int new_root, int new_count)
{
    std::string text(ctx->update->pages_text);
    const std::size_t dict = pw_pdf_first_dict(text);
    if (dict != PW_PDF_NPOS) {
        char count[PW_NUMBER_TEXT];
        pw_format(ctx, count, sizeof count, "%d", ctx->update->source_page_count + new_count);
        pw_pdf_dict_set(&text, dict, "/Count", count);
        PdfEntry kids;
        // The new subtree's root goes into /Kids only when a subtree was written and /Kids is an
        // array; /Count is set in either case.
        if (new_root > 0 && pw_pdf_dict_find(text, dict, "/Kids", &kids) &&
            kids.value.kind == PDF_VALUE_ARRAY) {
            char kid[PW_NUMBER_TEXT];
            pw_format(ctx, kid, sizeof kid, " %ld 0 R", static_cast<long>(new_root) + ctx->base_object_count);
            pw_pdf_array_insert(&text, kids.value.start, kid);
        }
    }
    pw_write_bytes(ctx, text.data(), text.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Beginning

namespace {

// Begins a new document on `path`, or on `given` (a stream open for writing,
// taken over: closed on every failure) that `path` names.
int begin_document(WriterContext* ctx, const char* path, std::FILE* given)
{
    if (!pw_enter(ctx, PW_SCOPE_OBJECT, "pw_begin_document")) {
        // The given stream is closed on every failure, so the caller never closes it after handing
        // it in.
        if (given)
            std::fclose(given);
        return -1;
    }
    ctx->save_mode = 0;
    // A document begun over an open one does not leak its file.
    if (ctx->output_file)
        pw_close_file(ctx);
    // On failure the document is released and the scope reset, so the context can begin another
    // document.
    if (pw_reset_document(ctx) != 1) {
        if (given)
            std::fclose(given);
        pw_release_document(ctx);
        ctx->scope_depth = 0;
        pw_set_scope(ctx, PW_SCOPE_OBJECT);
        return -1;
    }
    // An empty path counts as none unless a stream was given.
    if (given || (path && *path)) {
        std::FILE* file = given;
        if (given) {
            ctx->owns_output_file = 1;
        } else if (std::strcmp(path, "-") == 0) {
            file = stdout;   // binary already: Linux makes no text/binary difference
            ctx->owns_output_file = 0;
        } else {
            file = std::fopen(path, "wb");
            if (!file) {
                pw_error(ctx, PW_ERR_FILE_OPEN, "%s", path);
                pw_release_document(ctx);
                ctx->scope_depth = 0;
                pw_set_scope(ctx, PW_SCOPE_OBJECT);
                return -1;
            }
            ctx->owns_output_file = 1;
        }
        ctx->output_file = file;
        ctx->write_proc = pw_file_write;
        ctx->read_proc = pw_file_read;
        ctx->seek_proc = pw_file_seek;
        ctx->tell_proc = pw_file_tell;
        // With only a stream given the name is stored as "". A failed copy marks the context
        // failed, and begin_document then returns -1.
        ctx->output_path = pw_strdup(ctx, path ? path : "");
        if (!ctx->output_path)
            pw_fail(ctx, PW_ERR_NO_MEMORY);
    } else {
        ctx->write_proc = nullptr;
        ctx->read_proc = nullptr;
        ctx->seek_proc = nullptr;
        ctx->tell_proc = nullptr;
    }
    pw_write_header(ctx);
    return ctx->failed ? -1 : 1;
}

WriterContext* create_writer(const char* path, std::FILE* given, int version)
{
    // On every failure the given stream is closed (here or in begin_document) and the context
    // freed, so the caller gets null and nothing else.
    WriterContext* ctx = pw_new_document();
    if (!ctx) {
        if (given)
            std::fclose(given);
        return nullptr;
    }
    ctx->pdf_version = version;
    if (begin_document(ctx, path, given) != 1) {
        pw_free_context(ctx);
        return nullptr;
    }
    return ctx;
}

}  // namespace

WriterContext* pw_create_writer(const char* path, int version)
{
    return create_writer(path, nullptr, version);
}

WriterContext* pw_create_writer_on(std::FILE* file, const char* path, int version)
{
    // A null stream is refused before any context is made.
    if (!file)
        return nullptr;
    return create_writer(path, file, version);
}

int pw_begin_document(WriterContext* ctx, const char* path)
{
    return begin_document(ctx, path, nullptr);
}

void pw_raise_pdf_version(WriterContext* ctx, int version)
{
    // The version is only ever raised, never lowered.
    if (pw_valid(ctx) && version > ctx->pdf_version)
        ctx->pdf_version = version;
}

void pw_write_header(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    int version = ctx->pdf_version;
    // The version is held as 10 plus the minor number: 17 writes "%PDF-1.7", and anything outside
    // 10..18 writes "%PDF-1.4". "%%" prints one percent sign.
    if (version < 10 || version > 18)
        version = 14;
    pw_printf(ctx, "%%PDF-1.%d", version - 10);
    pw_write_string(ctx, kHeaderTail);
}

// ---------------------------------------------------------------------------
// Ending

int pw_end_document(WriterContext* ctx)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE | PW_SCOPE_PATH, "pw_end_document"))
        return 0;
    // A page still open would take the end of the file into its compressed
    // stream: end it first.
    if (ctx->scope_depth > 0) {
        // Nested scopes are collapsed to the page level, so pw_end_page below can close the page.
        ctx->scope_depth = 0;
        pw_set_scope(ctx, PW_SCOPE_PAGE);
    }
    if (pw_scope(ctx) == PW_SCOPE_PAGE)
        pw_end_page(ctx);
    // A document without pages is reported but still written, with a childless root.
    if (ctx->page_count == 0)
        pw_report(ctx, PW_ERR_NO_PAGES, "");
    // Without offsets nothing is written. Mode 0 writes a new file and mode 1 rewrites an opened
    // one.
    if (ctx->object_offsets) {
        switch (ctx->save_mode) {
        case 0:
            pw_write_document(ctx);
            break;
        case 1:
            pw_rewrite_document(ctx);
            break;
        default:
            break;
        }
    }
    pw_output_flush(ctx);
    // The result is taken before the release, which resets the document's state.
    const int result = ctx->failed ? -1 : 1;
    pw_release_document(ctx);
    ctx->scope_depth = 0;
    pw_set_scope(ctx, PW_SCOPE_OBJECT);
    return result;
}

int pw_close_document(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return 0;
    int result = pw_end_document(ctx);
    // The context is freed even when ending failed.
    pw_free_context(ctx);
    return result;
}

const unsigned char* pw_get_buffer(WriterContext* ctx, std::size_t* size)
{
    // The size is cleared first, so every null return comes with size 0.
    if (size)
        *size = 0;
    if (!pw_valid(ctx) || !ctx->output.start || ctx->output.write == ctx->output.start)
        return nullptr;
    if (size)
        *size = static_cast<std::size_t>(ctx->output.write - ctx->output.start);
    return ctx->output.start;
}

void pw_write_document(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || !ctx->object_offsets)
        return;
    // The information dictionary comes first: make_document_digest assumes document_md5 already
    // holds its values.
    pw_write_info_dict(ctx);
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::document_end);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::document_end);

    // `page_objects` is indexed from 1, so the kids start at page 1's slot.
    const int* kids = ctx->page_count > 0 ? ctx->page_objects + 1 : nullptr;
    int root = write_tree(ctx, -1, ctx->page_tree_nodes, kids, ctx->page_count);
    if (root <= 0)
        return;
    write_catalog(ctx, root);
    pw_write_outlines(ctx);
    write_pending_pages(ctx);
    // The encryption dictionary is written before the table, so it gets an offset of its own.
    if (ctx->encrypt_mode != 0)
        pw_write_encrypt_dict_rc4(ctx);   // writes the AES dictionary in AES mode

    pw_write_string(ctx, "\r");
    // The offset is taken after the CR, so startxref points at "xref" itself.
    const std::int64_t xref = pw_output_tell(ctx);
    pw_write_string(ctx, "xref\r");
    // One subsection covers objects 0 to object_count; entry 0 is the head of the free list.
    pw_printf(ctx, "0 %ld\r", ctx->object_count + 1);
    pw_write_string(ctx, "0000000000 65535 f\r\r");
    for (int n = 1; n <= ctx->object_count; ++n)
        write_xref_entry(ctx, ctx->object_offsets[n], ctx->object_generations[n]);

    pw_write_string(ctx, "trailer\r");
    pw_write_string(ctx, " <<");
    pw_printf(ctx, "/Size %ld ", ctx->object_count + 1);
    pw_printf(ctx, "/Root %ld 0 R ", static_cast<long>(ctx->root_number) + ctx->base_object_count);
    pw_printf(ctx, "/Info %ld 0 R ", static_cast<long>(ctx->info_number) + ctx->base_object_count);
    // An encrypted file takes the identifier from pw_write_file_id, to which its key belongs.
    // Otherwise a new digest fills both halves.
    if (ctx->encrypt_mode != 0) {
        pw_printf(ctx, "/Encrypt %ld 0 R ", ctx->encrypt_object_number);
        pw_write_file_id(ctx);
    } else {
        unsigned char digest[16];
        make_document_digest(ctx, xref, digest);
        pw_write_string(ctx, "/ID[<");
        write_hex(ctx, digest, 16);
        pw_write_string(ctx, "><");
        write_hex(ctx, digest, 16);
        pw_write_string(ctx, ">] ");
    }
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "\rstartxref");
    pw_printf(ctx, "\r%ld\r", xref);
    pw_write_string(ctx, "%%EOF\r\n");
    pw_output_flush(ctx);

    // The version may have been raised while the document was written: the
    // header goes again over the first one, which has the same length.
    if (ctx->write_proc && ctx->seek_proc && !ctx->failed && ctx->seek_proc(ctx, 0, 0)) {
        pw_write_header(ctx);
        pw_output_flush(ctx);
    }
}

void pw_rewrite_document(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || !ctx->object_offsets)
        return;
    const long base = ctx->base_object_count;
    module_hook(ctx, PW_MODULE_FONTS, &PwModuleHooks::document_end);
    module_hook(ctx, PW_MODULE_COLOR_SPACES, &PwModuleHooks::document_end);

    // The pages made in this document: slots holding a number of its own.
    std::string kid_bytes;
    int new_count = 0;
    for (int k = 1; k <= ctx->page_count; ++k) {
        if (ctx->page_objects[k] > 0) {
            int number = ctx->page_objects[k];
            kid_bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
            ++new_count;
        }
    }
    const int* new_kids = reinterpret_cast<const int*>(kid_bytes.data());
    int new_root = 0;
    if (new_count > 0) {
        // The new subtree's root names the source /Pages object as its parent; write_patched_pages
        // links it into /Kids.
        new_root = write_tree(ctx, ctx->update->pages_ref, ctx->page_tree_nodes, new_kids, new_count);
        write_pending_pages(ctx);
    }

    std::int64_t catalog_offset = 0;
    // An offset of 0 means the catalog was not rewritten and gets no cross-reference entry.
    if (ctx->update->catalog_text && catalog_options_set(ctx)) {
        catalog_offset = pw_output_tell(ctx);
        write_patched_catalog(ctx, new_kids, new_count);
    }

    // Reusing the source's /Info number makes the new dictionary replace the old object.
    if (ctx->info_number == 0 && ctx->update->info_ref > 0)
        ctx->info_number = ctx->update->info_ref;
    const std::int64_t info_offset = pw_output_tell(ctx);
    pw_write_info_dict(ctx);
    // A number in the source's range needs a subsection of its own; otherwise it is one of this
    // document's objects and is covered below.
    const bool info_is_source = ctx->update->info_ref > 0 && ctx->update->info_ref <= base;

    std::int64_t pages_offset = 0;
    if (ctx->update->pages_text && ctx->update->pages_ref > 0) {
        pages_offset = pw_output_tell(ctx);
        write_patched_pages(ctx, new_root, new_count);
    }

    pw_write_string(ctx, "\r");
    const std::int64_t xref = pw_output_tell(ctx);
    pw_write_string(ctx, "xref\r");
    // Each rewritten source object gets a one-entry subsection, numbered as in the source.
    pw_printf(ctx, "0 %ld\r", 1);
    pw_write_string(ctx, "0000000000 65535 f\r\r");
    if (catalog_offset > 0) {
        pw_printf(ctx, "%ld %ld\r", ctx->update->root_ref, 1);
        pw_printf(ctx, "%010ld 00000 n\r\r", catalog_offset);
    }
    if (pages_offset > 0) {
        pw_printf(ctx, "%ld %ld\r", ctx->update->pages_ref, 1);
        pw_printf(ctx, "%010ld 00000 n\r\r", pages_offset);
    }
    if (info_is_source) {
        pw_printf(ctx, "%ld %ld\r", ctx->update->info_ref, 1);
        pw_printf(ctx, "%010ld 00000 n\r\r", info_offset);
    }
    if (ctx->object_count > 0) {
        // This document's objects run from base + 1 to base + object_count in a single subsection.
        pw_printf(ctx, "%ld %ld\r", base + 1, ctx->object_count);
        for (int n = 1; n <= ctx->object_count; ++n)
            write_xref_entry(ctx, ctx->object_offsets[n], ctx->object_generations[n]);
    }

    pw_write_string(ctx, "trailer");
    pw_write_string(ctx, " <<");
    // /Size covers the source's objects and the new ones.
    pw_printf(ctx, "/Size %ld ", base + ctx->object_count + 1);
    if (ctx->update->info_ref > 0)
        pw_printf(ctx, "/Info %ld 0 R ", ctx->update->info_ref);
    if (ctx->update->root_ref > 0)
        pw_printf(ctx, "/Root %ld 0 R ", ctx->update->root_ref);
    // /Prev chains to the source's newest section, so readers still find the older entries.
    if (ctx->update->prev_xref_offset > 0)
        pw_printf(ctx, "/Prev %ld ", ctx->update->prev_xref_offset);
    if (ctx->encrypt_mode != 0)
        pw_printf(ctx, "/Encrypt %ld 0 R ", ctx->encrypt_object_number);
    unsigned char digest[16];
    make_document_digest(ctx, xref, digest);
    // Both identifiers as hexadecimal strings: the source's first one keeps
    // the encryption keys valid, the second marks this revision.
    pw_write_string(ctx, "/ID[<");
    // Up to 64 bytes of the source's first identifier are kept; a source without one gets the new
    // digest in both halves.
    if (ctx->update->source_id_first_length > 0) {
        write_hex(ctx, ctx->update->source_id_first,
                  static_cast<std::size_t>(std::min(ctx->update->source_id_first_length, 64)));
    } else {
        write_hex(ctx, digest, 16);
    }
    pw_write_string(ctx, "><");
    write_hex(ctx, digest, 16);
    pw_write_string(ctx, ">] ");
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "\rstartxref\r");
    pw_printf(ctx, "\r%ld\r", xref);
    pw_write_string(ctx, "%%EOF\r\n");
    pw_output_flush(ctx);
}
