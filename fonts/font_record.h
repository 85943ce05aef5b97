// The font component's chief header: one `FontRecord` per font a document
// uses, the font list of the writer context that holds them, the lookups that
// turn a font name and an encoding name into a font handle, the context's
// encoding slots, and the page-level font resources.
//
// A font handle is the record's 0-based index in the context's font list; the
// same number appears in the font's page resource name "/F<tag><index>". The
// list only grows until the document is closed, so a handle keeps its meaning;
// callers hold handles, never record pointers.
//
// C-style like the writer: every function takes the context first and accepts
// a null or freed context (doing nothing and answering as documented).
#pragma once

#include <cstdint>

#include "fonts/encoding_table.h"
#include "fonts/font_tables.h"
#include "writer/writer_context.h"

struct HostFontTables;   // tables of an installed font; released by the font writers

// ---------------------------------------------------------------------------
// Records

// One ligature pair of an AFM character metric.
struct AfmLigature {
    char* successor;        // glyph that follows; owned
    char* ligature;         // glyph that replaces the pair; owned
    AfmLigature* next;      // file order; owned
};

// One character metric line of an AFM file.
struct AfmCharMetric {
    int32_t code;           // character code; -1 for an unencoded glyph
    int32_t wx;             // horizontal advance
    int32_t wy;             // vertical advance
    char* glyph_name;       // owned
    float char_bbox[4];     // glyph bounding box
    AfmLigature* ligatures; // owned list
};

// One glyph shown with an installed font: read by the ToUnicode CMap and the subset.
struct FontGlyphEntry {
    int32_t glyph;          // glyph index in the font
    uint16_t unicode;       // the value it stands for
};

// Font kinds (`FontRecord::kind`).
enum PfFontKind : int32_t {
    PF_KIND_TYPE1 = 0,           // Type 1 (the standard fonts, AFM and PFM metrics)
    PF_KIND_OPENTYPE_CFF = 1,    // OpenType with CFF outlines
    PF_KIND_TRUETYPE = 2,        // TrueType
    PF_KIND_MULTIPLE_MASTER = 3, // Type 1 multiple master
    PF_KIND_CJK = 6,             // CJK font used with a predefined CMap
};

// Special values of `FontRecord::encoding_index` (0..127 are encoding slots).
inline constexpr int32_t PF_ENCODING_BUILTIN = -1;   // the font's own built-in encoding
inline constexpr int32_t PF_ENCODING_CMAP = -2;      // CJK font with a predefined CMap

// Longest font name the lookups accept (bytes, without the NUL).
inline constexpr int PF_MAX_FONT_NAME = 63;

// One font of a document. Made zeroed, given its defaults by
// `pf_init_font_record`, then filled by the source of its metrics. Every owned
// block comes from the context's allocator and goes back through
// `pf_free_font_record`.
struct FontRecord {
    char* name;                     // /BaseFont and /FontName; owned
    int32_t encoding_index;         // -2 CJK with a CMap, -1 built-in, else an encoding slot
    int32_t used_on_page;           // 1 once selected on the page being written; cleared
                                    // when the page's font resources are written or merged
    int32_t embed;                  // 1: the font program is embedded
    int32_t embedding_refused;      // 1: the font's licence forbids embedding, so the
                                    // lookup makes it an unembedded font
    const char* font_file_path;     // font program to embed; borrowed from the resource
                                    // configuration
    int32_t object_number;          // font dictionary (local number), reserved with the record
    int32_t flags;                  // font descriptor flags
    int32_t kind;                   // a PfFontKind
    char* postscript_name;          // TrueType/OpenType PostScript name; owned
    char* encoding_scheme;          // "AdobeStandardEncoding", "FontSpecific", ...; the CMap
                                    // name for kind 6; owned
    int32_t collection_index;       // index into pf_collection_table; 5 none
    float italic_angle;             // degrees
    int32_t fixed_pitch;            // 1 for a fixed-pitch font
    float bbox[4];                  // llx, lly, urx, ury
    int32_t underline_position;
    int32_t underline_thickness;
    int32_t cap_height;
    int32_t x_height;
    int32_t ascent;
    int32_t descent;
    int32_t stem_v;                 // dominant vertical stem width
    int32_t stem_h;                 // dominant horizontal stem width
    int32_t char_metrics_count;     // AFM character metrics (256 with none for TrueType)
    AfmCharMetric* char_metrics;    // owned, with their names and ligature lists
    int32_t widths[256];            // advance width of every single-byte code (1000 units)
    int32_t font_data_length;       // bytes of `font_data`
    unsigned char* font_data;       // whole TrueType/OpenType file in memory; owned
    int32_t cff_offset;             // "CFF " table inside `font_data` (kind 1)
    int32_t cff_length;
    HostFontTables* host_tables;    // installed font's tables; released by the font writers
    unsigned char* used_glyphs;     // 65535-bit set (pf_new_bitset) of an embedded installed
                                    // font; owned
    int32_t glyph_list_count;
    int32_t glyph_list_capacity;
    FontGlyphEntry* glyph_list;     // owned
    uint8_t windows_charset;        // character set of an installed font
    int32_t double_byte;            // 1 for the character sets 128, 129, 134 and 136
};

// ---------------------------------------------------------------------------
// Registration

/* Puts the font component into the writer's font slot (the module hooks of
   writer/writer_context.h): the font list made and released with every
   document, the "/Font" entries of new and stamped pages, the font objects
   at the end of a document and in the update tail, the metrics the text
   operators measure with and the font keys of the parameter query.
   Process-wide and idempotent; call it before making the contexts that use
   fonts (the document API does at its start-up). */
void pf_register_fonts();

/* The font component's hooks, as pf_register_fonts installs them. */
extern const PwModuleHooks pf_font_hooks;

// ---------------------------------------------------------------------------
// Font list

/* Makes the empty font list (room for 16) and the encoding slots (0-2 built
   in, 3-127 empty), releasing any previous list first; 1, or -1 when memory
   ran out. Called when a document begins. */
int pf_init_fonts(WriterContext* ctx);

/* Releases every record, the list and the loaded encodings (slots 3-127),
   emptying those slots. Nothing when the list is absent. */
void pf_free_fonts(WriterContext* ctx);

/* Releases the blocks `record` owns (names, metrics, font data, glyph set,
   glyph list and the installed-font tables the font writers have not
   released yet; not the record itself) and zeroes the pointers. Null is
   ignored. */
void pf_free_font_record(WriterContext* ctx, FontRecord* record);

/* Sets the record defaults (names none, metrics empty, no font data),
   releasing the names, metrics and font data it held (so `record` must be
   zeroed or filled by this module); leaves the widths, host tables, glyph
   list, character set and double-byte flag. */
void pf_init_font_record(WriterContext* ctx, FontRecord* record);

/* Doubles the capacity of the font list; 1, or 0 when memory ran out (the
   list stays as it was). */
int pf_grow_font_array(WriterContext* ctx);

/* The record of handle `font`, or null for a bad context or handle. Borrowed:
   valid until the document is closed. */
FontRecord* pf_font(WriterContext* ctx, int font);

// ---------------------------------------------------------------------------
// Lookups

/* The public lookup: font `name` with encoding `encoding` ("builtin", "host"
   = "winansi", a slot name, a CMap name, or an "Encoding" entry of the
   resource configuration) and `embed` 0/1. Answers the font handle, reusing a
   record of the same name and encoding, or -1 (bad context, bad arguments,
   nothing found). Nothing found is reported as a font that cannot be
   resolved, unless a source reported why it could not give the font (a file
   it refused and what is wrong with it): that report stays the message. */
int pf_find_font(WriterContext* ctx, const char* name, const char* encoding, int embed);

/* Fills `record` from the standard-font template of `name` (exact) and
   `encoding_index`, with its own copies of the strings; 1 on a hit, else 0. */
int pf_find_core_font(WriterContext* ctx, FontRecord* record, const char* name,
                      int encoding_index);

/* CJK font `name` with predefined CMap `cmap`; answers the handle (reusing a
   record of the same name and CMap) or -1. */
int pf_find_cjk_font(WriterContext* ctx, const char* name, const char* cmap);

/* Fills `record` for CJK font `name` with CMap `cmap` (the CMap must be known
   and allowed at the document's version): a template matched ignoring case,
   else the default CJK metrics; 1, or 0 when the CMap is refused. */
int pf_load_cjk_font(WriterContext* ctx, FontRecord* record, const char* name, const char* cmap);

/* The public lookup of an installed font by face name (fonts/host_fonts.h);
   answers the handle (reusing any record of that name) or -1. With `embed` 1
   the record gets a set of used glyphs and an empty glyph list, which
   pf_host_glyph_code fills. */
int pf_find_host_font(WriterContext* ctx, const char* name, int embed);

/* The font handle selected at the current graphics-state level, -1 when none
   (also for a bad context); no font list or no font selected is reported (3). */
int pf_get_current_font(WriterContext* ctx);

/* The font size at the current graphics-state level (0 before any state). */
float pf_get_current_font_size(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Encoding slots (`user_encodings` of the context)

/* Slot of the encoding with short name `name` (exact), scanning up to the
   first empty slot; -1 when none. */
int pf_encoding_slot(WriterContext* ctx, const char* name);

/* The table in slot `index`, or null (bad context, index or empty slot). Borrowed. */
const EncodingTable* pf_encoding(WriterContext* ctx, int index);

/* Releases a table loaded from a file (its name, values, glyph names and the
   table) through the context's free callback. Built-in tables and null are ignored. */
void pf_free_encoding(WriterContext* ctx, const EncodingTable* table);

/* Loads the encoding file at `path` (found through the resource
   configuration, writer/resource_config.h) into the first empty encoding slot
   under the short name `name`; answers the slot (3..127), or -3 when the
   slots are full or the file cannot be opened or is malformed (nothing is
   stored then). The table belongs to the context. */
int pf_load_user_encoding(WriterContext* ctx, const char* path, const char* name);

// ---------------------------------------------------------------------------
// Page font resources

/* Writes the "/Font" entry of a new page's resource dictionary, one
   "/F<tag><i> <n> 0 R " per font used on the page (clearing the flags);
   nothing when no font is used. */
void pf_write_page_font_resources(WriterContext* ctx);

/* Adds the fonts used on a stamped page to `resources`, the text of an
   existing page's resource dictionary, in place (the caller leaves room for
   the entries: see pf_font_entries_room), through the resource merge of
   writer/scanners.h: only the dictionary's own /Font counts, an entry already
   present is not added again, a /Font given by reference is rewritten into
   the output as a new version of that object, and a /Font that is no
   dictionary is replaced by one. Flags are cleared. 1, or 0 when the document
   failed. */
int pf_merge_page_font_resources(WriterContext* ctx, char* resources);

/* Bytes a merge may add to a resource or /Font dictionary text for the fonts
   flagged used now (an upper bound). */
int pf_font_entries_room(WriterContext* ctx);

// ---------------------------------------------------------------------------
// Font sources read from files or the system

// Loaders of the metric-file and font-file readers. `pf_find_font` tries them
// in its fixed order; a null entry is a source not built into this library and
// is skipped. Each answers 1 when it filled `record`, else 0, having reported
// what is wrong with a file it refused (the lookup then adds no report of its
// own).
struct PfFontSources {
    // AFM metrics file at `path` for `name` with encoding slot `encoding_index`.
    int (*load_afm)(WriterContext* ctx, FontRecord* record, const char* name,
                    int encoding_index, const char* path);
    // PFM metrics file, same arguments.
    int (*load_pfm)(WriterContext* ctx, FontRecord* record, const char* name,
                    int encoding_index, const char* path);
    // TrueType/OpenType font: the file at `path`, or the installed font of
    // that name when `path` is null.
    int (*load_truetype)(WriterContext* ctx, FontRecord* record, const char* name,
                         int encoding_index, const char* path, int embed);
    // Installed font by face name.
    int (*load_host)(WriterContext* ctx, FontRecord* record, const char* name, int embed);
};

// The sources this build has (defined in fonts/font_sources.cpp). Process-wide;
// tests may replace entries to watch the order in which sources are tried.
extern PfFontSources pf_font_sources;
