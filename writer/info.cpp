// Document information values and dictionaries, dates, the outline tree and
// page transitions.
#include "writer/info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "writer/detail/writer_imp.h"
#include "writer/md5.h"
#include "writer/update.h"

using namespace pw_detail;

namespace {

constexpr char kDefaultProducer[] = "                       ";   // 23 blanks

bool valid_slot(int slot)
{
    return slot >= 0 && slot < PW_INFO_SLOTS;
}

void clear_slot(WriterContext* ctx, int slot)
{
    if (ctx->info_values[slot])
        ctx->free_proc(ctx, ctx->info_values[slot]);
    ctx->info_values[slot] = nullptr;
    ctx->info_utf16_lengths[slot] = 0;
}

// Stores `n` bytes followed by three zero bytes (a NUL and a zero unit, so
// the copy reads safely as either kind of text).
int store_slot(WriterContext* ctx, int slot, const void* bytes, std::size_t n, bool utf16)
{
    // The copy is made before the old value is freed, so a failed allocation leaves the slot as it
    // was. The three zero bytes after `n` let the value be read as a NUL-ended string or as UTF-16
    // text.
    auto* copy = static_cast<char*>(ctx->alloc_proc(ctx, n + 3, kCaller));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    std::memcpy(copy, bytes, n);
    std::memset(copy + n, 0, 3);
    clear_slot(ctx, slot);
    ctx->info_values[slot] = copy;
    // A length is kept only for UTF-16 values. Zero marks plain text, whose length is then taken
    // with strlen. This is why pw_set_info_utf16 refuses a length of 0.
    ctx->info_utf16_lengths[slot] = utf16 ? static_cast<int>(n) : 0;
    return 1;
}

void feed_md5(WriterContext* ctx, const void* bytes, std::size_t n)
{
    // The hash is fed only while a document MD5 context exists. Callers decide how many bytes
    // count: plain text passes its NUL as well (n + 1), UTF-16 passes exactly its length.
    if (ctx->document_md5)
        md5_update(ctx->document_md5, bytes, n);
}

// "<" hex digits ">" of the bytes encrypted for the information dictionary.
void write_encrypted_hex(WriterContext* ctx, const void* plain, std::size_t n, bool lower_case)
{
    std::size_t length = 0;
    // The value is encrypted as a string of the information object (`info_number`, generation 0).
    // When this gives null, the value is left out, but the key that the caller has already written
    // stays in the output.
    unsigned char* bytes = pw_encrypt_for_object(ctx, ctx->info_number, 0, plain, n, &length);
    if (!bytes)
        return;
    const char* digits = lower_case ? "0123456789abcdef" : "0123456789ABCDEF";
    pw_write_char(ctx, '<');
    for (std::size_t i = 0; i < length; ++i) {
        char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
        pw_write_bytes(ctx, pair, 2);
    }
    pw_write_char(ctx, '>');
    // The encrypted bytes come back allocated, and this function frees them once they are written
    // as hex.
    ctx->free_proc(ctx, bytes);
}

bool has_extra_key(const WriterContext* ctx, const char* key)
{
    // This is a linear walk of the extra-key list in the order the keys were added. Only an exact,
    // case-sensitive match counts.
    for (const InfoKey* k = ctx->info_extra_keys; k; k = k->next) {
        if (std::strcmp(k->key, key) == 0)
            return true;
    }
    return false;
}

// The dictionary from " <<" to "endobj " (everything after the object header).
void write_info_body(WriterContext* ctx)
{
    struct Entry {
        const char* key;
        int slot;
    };
    // These five standard keys come first, in this fixed order. pw_write_info_text writes nothing
    // for a slot whose value is null, so unset entries are left out.
    static const Entry kEntries[] = {
        {"/Title ", PW_INFO_TITLE},       {"/Author ", PW_INFO_AUTHOR},
        {"/Subject ", PW_INFO_SUBJECT},   {"/Keywords ", PW_INFO_KEYWORDS},
        {"/Creator ", PW_INFO_CREATOR},
    };
    pw_write_string(ctx, " <<");
    for (const Entry& e : kEntries) {
        pw_write_info_text(ctx, e.key, ctx->info_values[e.slot],
                           static_cast<std::size_t>(ctx->info_utf16_lengths[e.slot]));
    }
    // /Producer is always present. When no value was set, the blank default is written as plain
    // text.
    if (ctx->info_values[PW_INFO_PRODUCER])
        pw_write_info_text(ctx, "/Producer ", ctx->info_values[PW_INFO_PRODUCER],
                           static_cast<std::size_t>(ctx->info_utf16_lengths[PW_INFO_PRODUCER]));
    else
        pw_write_info_text(ctx, "/Producer ", kDefaultProducer, 0);

    // Extra keys are written in the order they were added. A key added twice is written twice.
    // Each entry ends with a carriage return, whatever its value type.
    for (const InfoKey* k = ctx->info_extra_keys; k; k = k->next) {
        pw_write_char(ctx, '/');
        pw_write_name(ctx, k->key, std::strlen(k->key));
        pw_write_char(ctx, ' ');
        std::size_t n = std::strlen(k->value);
        // A Trapped value is a name, not a string, so it is written with a slash and never
        // encrypted.
        if (std::strcmp(k->key, "Trapped") == 0) {
            pw_write_char(ctx, '/');
            pw_write_name(ctx, k->value, n);
        } else if (ctx->encrypt_mode == 0) {
            pw_write_text_string(ctx, k->value, n);
        } else {
            write_encrypted_hex(ctx, k->value, n, false);
        }
        pw_write_char(ctx, '\r');
        // The hash gets the plain value and its NUL, even when the value was written encrypted or
        // as a name.
        feed_md5(ctx, k->value, n + 1);
    }
    // A Trapped value taken over from an opened file is a name as well.
    const char* trapped = ctx->info_values[PW_INFO_TRAPPED];
    // The stored Trapped value is written only when it is plain text (no UTF-16 length) and no
    // extra key "Trapped" was added. This keeps the dictionary from holding the key twice.
    if (trapped && ctx->info_utf16_lengths[PW_INFO_TRAPPED] == 0 &&
        !has_extra_key(ctx, "Trapped")) {
        pw_write_string(ctx, "/Trapped /");
        pw_write_name(ctx, trapped, std::strlen(trapped));
        pw_write_char(ctx, '\r');
    }

    // The modification date is always now; one taken over from a file is dropped.
    pw_write_info_date(ctx, ctx->info_values[PW_INFO_CREATION_DATE], 0);
    // A null date makes pw_write_info_date format the current local time.
    pw_write_info_date(ctx, nullptr, 1);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

void free_title(WriterContext* ctx, OutlineEntry& e)
{
    if (e.title)
        ctx->free_proc(ctx, e.title);
    e.title = nullptr;
}

// The number (base added) of a page for a destination, clamped to the pages there are.
long page_reference(const WriterContext* ctx, int page)
{
    // Destinations are clamped to pages that exist. With 5 pages, page 7 becomes 5 and page 0
    // becomes 1. `page_objects` is indexed from 1, and the base object count turns a local number
    // into a file number.
    if (page > ctx->page_count)
        page = ctx->page_count;
    if (page < 1)
        page = 1;
    return static_cast<long>(ctx->page_objects[page]) + ctx->base_object_count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Values

int pw_set_info_text(WriterContext* ctx, int slot, const char* text)
{
    if (!pw_valid(ctx) || !valid_slot(slot))
        return 0;
    // A null text empties the slot and counts as success.
    if (!text) {
        clear_slot(ctx, slot);
        return 1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // A text starting with the bytes FE FF is stored as UTF-16, with those two bytes kept at the
    // front of the copy. Its length comes from pw_text_length less 2. Any other text is stored up
    // to its NUL.
    if (p[0] == 0xFE && p[1] == 0xFF)
        return store_slot(ctx, slot, text, pw_text_length(text) - 2, true);
    return store_slot(ctx, slot, text, std::strlen(text), false);
}

int pw_set_info_utf16(WriterContext* ctx, int slot, const void* bytes, std::size_t length)
{
    // The length is capped at the int range because store_slot keeps it in an int.
    if (!pw_valid(ctx) || !valid_slot(slot) || !bytes || length == 0 || length > 0x7fffffff)
        return 0;
    return store_slot(ctx, slot, bytes, length, true);
}

int pw_add_info_key(WriterContext* ctx, const char* key, const char* value)
{
    // Bad arguments give 0 and leave the context alone. Running out of memory below gives -1 and
    // fails the context.
    if (!pw_valid(ctx) || !key || !*key || !value)
        return 0;
    auto* node = static_cast<InfoKey*>(pw_calloc(ctx, sizeof(InfoKey), kCaller));
    if (!node) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    std::size_t key_length = std::strlen(key);
    std::size_t value_length = std::strlen(value);
    node->key = static_cast<char*>(ctx->alloc_proc(ctx, key_length + 1, kCaller));
    node->value = static_cast<char*>(ctx->alloc_proc(ctx, value_length + 1, kCaller));
    // When either copy fails, whichever allocation did succeed is freed along with the node, so
    // nothing is linked or leaked.
    if (!node->key || !node->value) {
        if (node->key)
            ctx->free_proc(ctx, node->key);
        if (node->value)
            ctx->free_proc(ctx, node->value);
        ctx->free_proc(ctx, node);
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return -1;
    }
    std::memcpy(node->key, key, key_length + 1);
    std::memcpy(node->value, value, value_length + 1);
    // The new node goes at the tail, so keys are written in the order they were added.
    InfoKey** tail = &ctx->info_extra_keys;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 1;
}

std::size_t pw_info_value_length(const WriterContext* ctx, int slot)
{
    if (!pw_valid(ctx) || !valid_slot(slot) || !ctx->info_values[slot])
        return 0;
    // A UTF-16 value reports its stored byte length, and plain text reports its strlen. An empty
    // or out-of-range slot gives 0.
    if (ctx->info_utf16_lengths[slot] > 0)
        return static_cast<std::size_t>(ctx->info_utf16_lengths[slot]);
    return std::strlen(ctx->info_values[slot]);
}

void pw_free_info(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    for (int slot = 0; slot < PW_INFO_SLOTS; ++slot)
        clear_slot(ctx, slot);
    // Each node owns its key, its value and itself, and all three are freed. The `next` link is
    // read before the node is freed.
    InfoKey* k = ctx->info_extra_keys;
    while (k) {
        InfoKey* next = k->next;
        ctx->free_proc(ctx, k->key);
        ctx->free_proc(ctx, k->value);
        ctx->free_proc(ctx, k);
        k = next;
    }
    ctx->info_extra_keys = nullptr;
}

void pw_reset_info(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    pw_free_info(ctx);
    // Besides the values, the object number is forgotten, so the next pw_write_info_dict begins a
    // new object.
    ctx->info_number = 0;
}

// ---------------------------------------------------------------------------
// Dictionary

void pw_write_info_text(WriterContext* ctx, const char* key, const char* value,
                        std::size_t utf16_length)
{
    // Nothing is written when the value is null, which is how unset slots are skipped.
    if (!pw_valid(ctx) || ctx->failed || !value)
        return;
    pw_write_string(ctx, key);
    // UTF-16 text is always written as lower-case hex between angle brackets: encrypted when
    // encryption is on, otherwise plain and fed to the hash. Plain text is written as an escaped
    // string, or as upper-case encrypted hex.
    if (utf16_length > 0) {
        if (ctx->encrypt_mode != 0) {
            write_encrypted_hex(ctx, value, utf16_length, true);
        } else {
            static const char kDigits[] = "0123456789abcdef";
            const auto* p = reinterpret_cast<const unsigned char*>(value);
            pw_write_char(ctx, '<');
            for (std::size_t i = 0; i < utf16_length; ++i) {
                char pair[2] = {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
                pw_write_bytes(ctx, pair, 2);
            }
            pw_write_char(ctx, '>');
            feed_md5(ctx, value, utf16_length);
        }
        pw_write_char(ctx, ' ');
        return;
    }
    std::size_t n = std::strlen(value);
    if (ctx->encrypt_mode != 0) {
        write_encrypted_hex(ctx, value, n, false);
    } else {
        pw_write_text_string(ctx, value, n);
        feed_md5(ctx, value, n + 1);
    }
    pw_write_char(ctx, ' ');
}

char* pw_format_date_now(char* buffer, std::size_t capacity)
{
    if (!buffer || capacity == 0)
        return buffer;
    std::tm now = plat::LocalTimeNow();
    // The offset is taken from `tm_gmtoff` in seconds east of UTC. For example, 19800 gives
    // "+05'30'" and -18000 gives "-05'00'". Zero keeps "Z".
    long offset = now.tm_gmtoff;
    char zone[16] = "Z";
    if (offset != 0) {
        char sign = offset < 0 ? '-' : '+';
        long magnitude = offset < 0 ? -offset : offset;
        // "% 100" keeps the hour field to two digits for any offset.
        pw_format(nullptr, zone, sizeof zone, "%c%02ld'%02ld'", sign, (magnitude / 3600) % 100,
                  (magnitude % 3600) / 60);
    }
    // The result has the form "D:YYYYMMDDHHmmSS" followed by the zone text.
    pw_format(nullptr, buffer, capacity, "D:%04d%02d%02d%02d%02d%02d%s", now.tm_year + 1900,
              now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, zone);
    return buffer;
}

void pw_write_info_date(WriterContext* ctx, const char* date, int which)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    char now[48];
    const char* text = date ? date : pw_format_date_now(now, sizeof now);
    std::size_t n = std::strlen(text);
    // `which` 1 selects /ModDate, and any other value selects /CreationDate.
    pw_write_string(ctx, which == 1 ? "/ModDate " : "/CreationDate ");
    // A date taken over from a file may hold any byte: it is written escaped.
    if (ctx->encrypt_mode == 0)
        pw_write_text_string(ctx, text, n);
    else
        write_encrypted_hex(ctx, text, n, false);
    pw_write_char(ctx, ' ');
}

void pw_write_info_dict(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    // With save mode 1 (an update), the dictionary is written through pw_write_update_info_dict
    // instead.
    if (ctx->save_mode == 1) {
        pw_write_update_info_dict(ctx);
        return;
    }
    // The object is begun under the remembered number. The number it gets is kept in `info_number`
    // as a local number, with no base added.
    int n = pw_begin_object(ctx, ctx->info_number);
    if (n <= 0)
        return;
    ctx->info_number = n;
    write_info_body(ctx);
}

void pw_write_update_info_dict(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed)
        return;
    // A dictionary already numbered is written again under its number, with the generation that
    // number has in the source file.
    if (ctx->info_number) {
        pw_printf(ctx, "%ld %ld obj ", ctx->info_number, pw_source_generation(ctx, ctx->info_number));
    } else {
        int n = pw_begin_object(ctx, 0);
        if (n <= 0)
            return;
        // A new dictionary gets a number after the source file's objects. That number is recorded
        // in the update as its information reference.
        ctx->info_number = n + ctx->base_object_count;
        ctx->update->info_ref = ctx->info_number;
    }
    write_info_body(ctx);
}

// ---------------------------------------------------------------------------
// Outlines

int pw_add_outline(WriterContext* ctx, const char* title, int parent, int open, long top)
{
    if (!pw_enter(ctx, PW_SCOPE_DOCUMENT | PW_SCOPE_PAGE, "pw_add_outline"))
        return -1;
    // Parent 0 is the root of the tree. Items occupy indexes 1 to `outline_count`, so any of these
    // can be a parent.
    if (ctx->failed || !title || parent < 0 || parent > ctx->outline_count)
        return -1;
    // The table is allocated on first use. Index 0 holds the root entry.
    if (!ctx->outlines) {
        ctx->outlines = static_cast<OutlineEntry*>(
            pw_calloc(ctx, sizeof(OutlineEntry) * PW_OUTLINE_SLOTS, kCaller));
        if (!ctx->outlines) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return -1;
        }
        ctx->outline_capacity = PW_OUTLINE_SLOTS;
    }
    // The root is set up, open and with its own object number, each time the first item is added,
    // including after pw_reset_outlines.
    if (ctx->outline_count == 0) {
        std::memset(&ctx->outlines[0], 0, sizeof(OutlineEntry));
        ctx->outlines[0].open = 1;
        ctx->outlines[0].object_number = pw_new_object_number(ctx);
        if (ctx->outlines[0].object_number < 0)
            return -1;
    }
    // The table grows before index `outline_count + 1` would fall outside it. With a capacity of 8
    // and 7 items, 8 >= 8 doubles it to 16.
    if (ctx->outline_count + 1 >= ctx->outline_capacity) {
        int grown = ctx->outline_capacity * 2;
        if (!pw_grow(ctx, reinterpret_cast<void**>(&ctx->outlines), sizeof(OutlineEntry),
                     static_cast<std::size_t>(ctx->outline_capacity),
                     static_cast<std::size_t>(grown), 0))
            return -1;
        ctx->outline_capacity = grown;
    }
    char* copy = pw_strdup(ctx, title);
    if (!copy)
        return -1;
    // If no object number can be had, the title copy is freed and the tree is left unchanged.
    int number = pw_new_object_number(ctx);
    if (number < 0) {
        ctx->free_proc(ctx, copy);
        return -1;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(title);
    bool utf16 = p[0] == 0xFE && p[1] == 0xFF;

    int index = ctx->outline_count + 1;
    OutlineEntry& e = ctx->outlines[index];
    std::memset(&e, 0, sizeof e);
    e.object_number = number;
    e.parent = parent;
    e.title = copy;
    // The title length excludes the terminator counted by pw_text_length: 2 bytes for text
    // beginning FE FF, 1 byte otherwise.
    e.title_length = pw_text_length(title) - (utf16 ? 2 : 1);
    e.open = open ? 1 : 0;
    e.dest_mode = ctx->outline_dest_mode;
    // The destination is the current page and the destination mode in force when the item is
    // added.
    e.page = ctx->page_count;
    e.top = top;

    // Sibling links (`next`, `previous`) hold object numbers, while a parent's `first` and `last`
    // hold table indexes. The writers use each kind accordingly.
    OutlineEntry& up = ctx->outlines[parent];
    if (up.last) {
        OutlineEntry& sibling = ctx->outlines[up.last];
        sibling.next = number;
        e.previous = sibling.object_number;
    } else {
        up.first = index;
    }
    up.last = index;
    ctx->outline_count = index;

    // The new item is shown wherever every entry above it is open; a closed
    // ancestor counts it among the items it would show and hides it above.
    for (int a = parent;; a = ctx->outlines[a].parent) {
        // For example, with root, then A open, then B closed: an item under B adds 1 to B only. An
        // item under A adds 1 to A and to the root.
        ctx->outlines[a].count += 1;
        if (a == 0 || !ctx->outlines[a].open)
            break;
    }
    return index;
}

void pw_write_outline_item(WriterContext* ctx, int index)
{
    if (!pw_valid(ctx) || ctx->failed || index < 1 || index > ctx->outline_count)
        return;
    const long base = ctx->base_object_count;
    const OutlineEntry& e = ctx->outlines[index];
    const OutlineEntry& parent = ctx->outlines[e.parent];
    if (pw_begin_object(ctx, e.object_number) <= 0)
        return;
    pw_write_string(ctx, " <<");
    pw_printf(ctx, "/Parent %ld 0 R  ", parent.object_number + base);
    long page = page_reference(ctx, e.page);
    // An unknown mode is reported and no /Dest is written, but the item itself is still written.
    switch (e.dest_mode) {
    case 0:
        // /XYZ receives a top only between 1 and 99999. Any other value writes null, which keeps
        // the current top.
        if (e.top >= 1 && e.top <= 99999)
            pw_printf(ctx, "/Dest[%ld 0 R /XYZ null %ld 0] ", page, e.top);
        else
            pw_printf(ctx, "/Dest[%ld 0 R /XYZ null null 0] ", page);
        break;
    case 1: pw_printf(ctx, "/Dest[%ld 0 R /Fit] ", page); break;
    case 2: pw_printf(ctx, "/Dest[%ld 0 R /FitH 2000] ", page); break;
    case 3: pw_printf(ctx, "/Dest[%ld 0 R /FitV 0] ", page); break;
    case 4: pw_printf(ctx, "/Dest[%ld 0 R /FitB]  ", page); break;
    default: pw_report(ctx, PW_ERR_OUTLINE_MODE, ""); break;
    }
    pw_write_string(ctx, "/Title");
    if (ctx->encrypt_mode == 0) {
        pw_write_text_string(ctx, e.title, e.title_length);
    } else {
        // The title is encrypted under the item's file object number (base added), generation 0.
        std::size_t length = 0;
        unsigned char* bytes = pw_encrypt_for_object(ctx, static_cast<int>(e.object_number + base),
                                                     0, e.title, e.title_length, &length);
        if (bytes) {
            pw_write_text_bytes(ctx, reinterpret_cast<const char*>(bytes), length);
            ctx->free_proc(ctx, bytes);
        }
    }
    pw_write_char(ctx, ' ');
    if (e.previous)
        pw_printf(ctx, "/Prev %ld 0 R  ", e.previous + base);
    if (e.next)
        pw_printf(ctx, "/Next %ld 0 R  ", e.next + base);
    if (e.first) {
        pw_printf(ctx, "/First %ld 0 R  ", ctx->outlines[e.first].object_number + base);
        pw_printf(ctx, "/Last %ld 0 R  ", ctx->outlines[e.last].object_number + base);
    }
    // A closed item writes its count as a negative number, and an item with no descendants writes
    // no /Count.
    if (e.count != 0)
        pw_printf(ctx, "/Count %d  ", e.open ? e.count : -e.count);
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
}

void pw_write_outlines(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->failed || ctx->outline_count <= 0 || !ctx->outlines)
        return;
    const long base = ctx->base_object_count;
    const OutlineEntry& root = ctx->outlines[0];
    // The root object is written first, followed by every item in table order.
    if (pw_begin_object(ctx, root.object_number) <= 0)
        return;
    pw_write_string(ctx, " <<");
    if (root.count != 0)
        pw_printf(ctx, "/Count %d ", root.count);
    if (root.first) {
        pw_printf(ctx, "/First %ld 0 R ", ctx->outlines[root.first].object_number + base);
        pw_printf(ctx, "/Last %ld 0 R ", ctx->outlines[root.last].object_number + base);
    }
    pw_write_string(ctx, ">> ");
    pw_write_string(ctx, "endobj ");
    for (int i = 1; i <= ctx->outline_count; ++i)
        pw_write_outline_item(ctx, i);
}

void pw_write_outlines_entry(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->outline_count <= 0 || !ctx->outlines)
        return;
    // Nothing is written when the tree has no items.
    pw_printf(ctx, "/Outlines %ld 0 R ",
              static_cast<long>(ctx->outlines[0].object_number) + ctx->base_object_count);
}

void pw_reset_outlines(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // Only the titles are freed. The table stays allocated for reuse, and the next add re-creates
    // the root.
    if (ctx->outlines) {
        for (int i = 1; i <= ctx->outline_count; ++i)
            free_title(ctx, ctx->outlines[i]);
    }
    ctx->outline_count = 0;
}

void pw_free_outlines(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    pw_reset_outlines(ctx);
    // After the reset the table itself is released, so the next pw_add_outline allocates a fresh
    // one.
    if (ctx->outlines)
        ctx->free_proc(ctx, ctx->outlines);
    ctx->outlines = nullptr;
    ctx->outline_capacity = 0;
}

// ---------------------------------------------------------------------------
// Transitions

void pw_set_duration(WriterContext* ctx, float seconds)
{
    if (pw_valid(ctx))
        ctx->transition_duration = seconds;
}

int pw_set_transition(WriterContext* ctx, const char* name)
{
    static const char* const kNames[] = {"none", "split", "blinds", "box",
                                         "wipe", "dissolve", "glitter", "replace"};
    if (!pw_valid(ctx) || !name)
        return 0;
    // The match is exact and case-sensitive. An unknown name gives 0 and leaves the current style
    // unchanged.
    for (int i = 0; i < 8; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            ctx->transition_style = i;
            return 1;
        }
    }
    return 0;
}

const char* pw_transition_entry(const WriterContext* ctx)
{
    static const char* const kEntries[] = {
        "", "/Trans <</S/Split>> ", "/Trans <</S/Blinds>> ", "/Trans <</S/Box>> ",
        "/Trans <</S/Wipe>> ", "/Trans <</S/Dissolve>> ", "/Trans <</S/Glitter>> ",
        "/Trans <</S/R>> ",
    };
    // Style 0 ("none") and any style out of range give an empty string. Styles 1 to 7 follow the
    // order of the names in pw_set_transition.
    if (!pw_valid(ctx) || ctx->transition_style < 1 || ctx->transition_style > 7)
        return "";
    return kEntries[ctx->transition_style];
}

void pw_reset_transition(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    // The duration is cleared together with the style.
    ctx->transition_style = 0;
    ctx->transition_duration = 0;
}
