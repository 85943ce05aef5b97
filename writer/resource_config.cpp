// Resource configuration file: finding it, reading it into the context's
// category lists and looking names up. All memory comes from the context.
#include "writer/resource_config.h"

#include <cctype>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "writer/writer_context.h"

namespace {

constexpr const char* kCaller = "resource configuration";
// Because fgets fills at most 1023 bytes, a longer physical line is read as several pieces, and a
// piece that does not end in a backslash closes its logical line.
constexpr std::size_t kRawLine = 1024;   // raw lines arrive in pieces of at most 1023 bytes

const char* const kCategories[] = {"FontOutline", "FontAFM", "Encoding", "FontPFM"};

// The match is exact and case-sensitive against the four names; pw_add_resource_entry drops the
// entries of any other section.
bool is_category(const char* name)
{
    for (const char* c : kCategories) {
        if (std::strcmp(c, name) == 0)
            return true;
    }
    return false;
}

// Null is skipped, so callers can release fields whose allocation never happened or failed.
void release(WriterContext* ctx, void* block)
{
    if (block)
        ctx->free_proc(ctx, block);
}

// A copy of `n` bytes of `text` and a NUL from the context; null (and the
// context failed) when memory ran out.
char* copy_bytes(WriterContext* ctx, const char* text, std::size_t n)
{
    // Only `n` bytes of `text` are read, so the source need not end in a NUL; the extra byte holds
    // the one added here.
    auto* copy = static_cast<char*>(ctx->alloc_proc(ctx, n + 1, kCaller));
    if (!copy) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return nullptr;
    }
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

// Appends `piece` to the heap text `*joined` (through the context's realloc).
bool append_text(WriterContext* ctx, char** joined, const char* piece)
{
    // `*joined` must be NUL-terminated text from the context allocator; on failure it is left as
    // it was and still belongs to the caller, which frees it.
    const std::size_t have = std::strlen(*joined);
    const std::size_t more = std::strlen(piece);
    auto* grown = static_cast<char*>(ctx->realloc_proc(ctx, *joined, have + more + 1, kCaller));
    if (!grown) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return false;
    }
    // Copying `more + 1` bytes brings the piece's own NUL along, so the joined text stays
    // terminated.
    std::memcpy(grown + have, piece, more + 1);
    *joined = grown;
    return true;
}

// The folder a prefix line names (see the header for the forms).
std::string prefix_folder(const char* prefix)
{
    // Only one leading slash is dropped before the tests: "/./fonts" gives "fonts", "/C:\fonts"
    // gives "C:\fonts", "//usr/x" gives "/usr/x", and "/usr/x" fails every test and is returned
    // whole, slash included.
    const char* rest = prefix[0] == '/' ? prefix + 1 : prefix;
    if (rest[0] == '.' && rest[1] == '/')
        return rest + 2;                                   // relative: "/./fonts"
    if (std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
        return rest;                                       // drive form: "/C:\fonts"
    if (rest[0] == '/')
        return rest;                                       // doubled: "//usr/share/fonts"
    return prefix;                                         // as written: "/usr/share/fonts"
}

std::string default_file()
{
    // No separator is inserted between the folder and the file name.
    return plat::ExecutableFolder() + PW_RESOURCE_FILE_NAME;
}

ResourceCategory* find_category(WriterContext* ctx, const char* name)
{
    // This is a linear scan; pw_add_resource_entry creates a category only when this finds none,
    // so names are unique in the list.
    for (ResourceCategory* c = ctx->resource_categories; c; c = c->next) {
        if (std::strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

// Handles one logical line inside a section.
void add_entry_line(WriterContext* ctx, const char* section, const char* line,
                    const char* prefix)
{
    // The separator: the first "=" that is neither the first character nor escaped.
    const char* sep = nullptr;
    // The scan starts after the first character, so a key is never empty. In "a\=b=c" the escaped
    // "=" is skipped, giving key "a\=b" (backslash kept) and value "c".
    for (const char* p = line[0] != '\0' ? line + 1 : line; *p != '\0'; ++p) {
        if (*p == '=' && p[-1] != '\\') {
            sep = p;
            break;
        }
    }
    // A line without a separator is dropped silently.
    if (!sep)
        return;
    char* key = copy_bytes(ctx, line, static_cast<std::size_t>(sep - line));
    if (!key)
        return;
    const char* value = sep + 1;
    // In "Times==/abs/t.pfb" the separator is the first "=", so the value starts with "=". It is
    // skipped and no prefix is given, so the path is "/abs/t.pfb".
    if (*value == '=')
        pw_add_resource_entry(ctx, section, key, value + 1, nullptr);
    else
        pw_add_resource_entry(ctx, section, key, value, prefix);
    // The key copy is freed here; pw_add_resource_entry stores copies of its own.
    release(ctx, key);
}

}  // namespace

int pw_set_resource_file(WriterContext* ctx, const char* path)
{
    if (!pw_valid(ctx))
        return 0;
    // The copy is made before the old configuration is freed, so a failed copy leaves the old
    // settings in place.
    char* copy = nullptr;
    if (path && *path) {
        copy = copy_bytes(ctx, path, std::strlen(path));
        if (!copy)
            return 0;
    }
    // This also frees the old file name and clears the loaded flag, so the next lookup reads the
    // file named here. A null copy selects the default file.
    pw_free_resource_config(ctx);
    ctx->resource_file = copy;
    return 1;
}

void pw_strip_config_comment(char* line)
{
    if (!line)
        return;
    for (char* p = line; *p != '\0'; ++p) {
        // A "%" in the first column empties the whole line. "\%" keeps the percent sign, but the
        // backslash stays in the text.
        if (*p == '%' && (p == line || p[-1] != '\\')) {
            *p = '\0';
            break;
        }
    }
    std::size_t n = std::strlen(line);
    // This trims the newline that fgets keeps, along with trailing blanks; leading white space is
    // kept.
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r' ||
                     line[n - 1] == '\n'))
        line[--n] = '\0';
}

char* pw_read_config_line(WriterContext* ctx, std::FILE* file)
{
    if (!pw_valid(ctx) || !file)
        return nullptr;
    char raw[kRawLine];
    // Lines that are blank or hold only a comment are skipped; end of file or a read error gives
    // null.
    for (;;) {
        if (!std::fgets(raw, sizeof raw, file))
            return nullptr;
        pw_strip_config_comment(raw);
        if (raw[0] != '\0')
            break;
    }
    char* joined = copy_bytes(ctx, raw, std::strlen(raw));
    if (!joined)
        return nullptr;
    // A trailing backslash joins the next raw line, stripped the same way.
    for (;;) {
        std::size_t n = std::strlen(joined);
        // Stripping has already removed trailing blanks, so "abc \" followed by spaces still
        // continues. The loop checks again after each append, so chains of several lines are
        // joined.
        if (n == 0 || joined[n - 1] != '\\')
            break;
        joined[n - 1] = '\0';
        // At end of file the text joined so far is returned, without its final backslash.
        if (!std::fgets(raw, sizeof raw, file))
            break;
        pw_strip_config_comment(raw);
        // An empty or comment-only line after a backslash ends the logical line and is consumed.
        if (raw[0] == '\0')
            break;
        if (!append_text(ctx, &joined, raw)) {
            release(ctx, joined);
            return nullptr;
        }
    }
    return joined;
}

int pw_add_resource_entry(WriterContext* ctx, const char* category, const char* key,
                          const char* value, const char* prefix)
{
    // Null arguments give 0. An unknown category returns 1, so the loader treats the ignored entry
    // as a success.
    if (!pw_valid(ctx) || !category || !key || !value)
        return 0;
    if (!is_category(category))
        return 1;

    std::string path;
    // With prefix "/./fonts" and value "t.pfb" the path is "fonts/t.pfb"; with "/C:\fonts" it is
    // "C:\fonts/t.pfb".
    if (prefix) {
        path = prefix_folder(prefix);
        path += '/';
        path += value;
    } else {
        path = (value[0] == '.' && value[1] == '/') ? value + 2 : value;
    }

    ResourceCategory* c = find_category(ctx, category);
    if (!c) {
        c = static_cast<ResourceCategory*>(pw_calloc(ctx, sizeof(ResourceCategory), kCaller));
        if (!c) {
            pw_fail(ctx, PW_ERR_NO_MEMORY);
            return 0;
        }
        c->name = copy_bytes(ctx, category, std::strlen(category));
        if (!c->name) {
            release(ctx, c);
            return 0;
        }
        // New categories go at the tail, which keeps the order of first appearance.
        ResourceCategory** tail = &ctx->resource_categories;
        while (*tail)
            tail = &(*tail)->next;
        *tail = c;
    }

    auto* e = static_cast<ResourceEntry*>(pw_calloc(ctx, sizeof(ResourceEntry), kCaller));
    if (!e) {
        pw_fail(ctx, PW_ERR_NO_MEMORY);
        return 0;
    }
    e->key = copy_bytes(ctx, key, std::strlen(key));
    // The path is copied only when the key copy succeeded. On either failure both are released
    // (null is tolerated) and the entry is never linked in.
    e->path = e->key ? copy_bytes(ctx, path.data(), path.size()) : nullptr;
    if (!e->path) {
        release(ctx, e->key);
        release(ctx, e);
        return 0;
    }
    // The `last` pointer makes appending constant-time. Duplicate keys are kept, and a lookup
    // returns the first one.
    if (c->last)
        c->last->next = e;
    else
        c->entries = e;
    c->last = e;
    return 1;
}

void pw_load_resource_config(WriterContext* ctx)
{
    if (!pw_valid(ctx) || ctx->resource_loaded)
        return;
    // The flag is set before the file is opened, so a missing file is tried and reported only
    // once.
    ctx->resource_loaded = 1;

    const std::string name =
        ctx->resource_file && *ctx->resource_file ? std::string(ctx->resource_file) : default_file();
    std::FILE* file = plat::OpenRegularFile(name.c_str());
    if (!file) {
        if (ctx->report_resource_errors)
            pw_error(ctx, PW_ERR_FILE_OPEN, "%s", name.c_str());
        return;
    }

    // Everything up to the first line that begins with "." is a header.
    char raw[kRawLine];
    bool header_done = false;
    // Header lines are read raw, without comment stripping. Without a line starting with "."
    // nothing after the header is read.
    while (std::fgets(raw, sizeof raw, file)) {
        if (raw[0] == '.') {
            header_done = true;
            break;
        }
    }

    char* prefix = nullptr;
    char* section = nullptr;
    // A prefix line replaces the prefix and survives section ends. A "." line ends the section.
    // The first other line outside a section names a new section, and later lines are its entries.
    while (header_done) {
        char* line = pw_read_config_line(ctx, file);
        if (!line)
            break;
        if (line[0] == '/') {
            release(ctx, prefix);
            prefix = line;          // the prefix keeps the line
            continue;
        }
        if (line[0] == '.') {
            release(ctx, section);
            section = nullptr;
        } else if (!section) {
            section = line;         // the section keeps the line
            continue;
        } else {
            add_entry_line(ctx, section, line, prefix);
        }
        // Lines that did not become the prefix or the section name are freed here.
        release(ctx, line);
    }
    release(ctx, section);
    release(ctx, prefix);
    std::fclose(file);
}

const char* pw_resource_lookup(WriterContext* ctx, const char* category, const char* key,
                               int load)
{
    if (!pw_valid(ctx) || !category || !key)
        return nullptr;
    // Load 1 reads the file up front only when nothing is known yet. The loop below also reads it
    // on a miss for any nonzero `load`.
    if (load == 1 && !ctx->resource_categories && !ctx->resource_loaded)
        pw_load_resource_config(ctx);
    // At most two passes: after pw_load_resource_config the loaded flag is set. A missing key in a
    // loaded category gives null without a report; a missing category after loading is reported.
    for (;;) {
        if (ResourceCategory* c = find_category(ctx, category)) {
            for (ResourceEntry* e = c->entries; e; e = e->next) {
                if (std::strcmp(e->key, key) == 0)
                    return e->path;
            }
            if (ctx->resource_loaded)
                return nullptr;
        }
        if (load == 0)
            return nullptr;
        if (ctx->resource_loaded) {
            if (ctx->report_resource_errors)
                pw_error(ctx, PW_ERR_CONFIG_CATEGORY, "%s", category);
            return nullptr;
        }
        pw_load_resource_config(ctx);
    }
}

void pw_free_resource_config(WriterContext* ctx)
{
    if (!pw_valid(ctx))
        return;
    ResourceCategory* c = ctx->resource_categories;
    while (c) {
        ResourceEntry* e = c->entries;
        while (e) {
            ResourceEntry* next = e->next;
            release(ctx, e->key);
            release(ctx, e->path);
            release(ctx, e);
            e = next;
        }
        ResourceCategory* next = c->next;
        release(ctx, c->name);
        release(ctx, c);
        c = next;
    }
    // Clearing the head and the flag lets the context read a configuration again later.
    ctx->resource_categories = nullptr;
    release(ctx, ctx->resource_file);
    ctx->resource_file = nullptr;
    ctx->resource_loaded = 0;
}
