// The writer's chief header: the record of one PDF document being written or
// updated (`WriterContext`), its output buffer, callbacks, scopes and error
// numbers, and the core functions every other writer and font module builds on:
// the context's life, the output layer (buffer, number formatter, string, name
// and hex writers, Flate and the per-object encryption), objects, content
// streams and pages.
//
// C-style: every function takes the context first; functions accept a null or
// freed context and then do nothing (returning 0, -1 or nothing as documented).
// Memory of a document comes from the context's allocation callbacks.
//
// Resource modules and the core. The modules that keep document state of
// their own and put entries into page resources (images, fonts, annotations,
// colour spaces, patterns) are never called by name from the core (context,
// output, objects, pages, saving, the update): each one fills a table of
// hooks (`PwModuleHooks`, below) in its slot, and the core calls the slots
// in the fixed order of each moment:
//   document reset    images, fonts, [transition, outlines], annotations,
//                     [output buffer], colour spaces, patterns
//   document release  fonts, [outlines, information], colour spaces, patterns,
//                     images, annotations
//   a new page's /Resources   images (/XObject), [/ProcSet], colour spaces,
//                             patterns, fonts
//   a stamped page's merge    [procedure sets], fonts, colour spaces, patterns,
//                             images (/XObject)
//   document end (new file, rewrite) and update tail   fonts, colour spaces
// (bracketed steps belong to the core). An empty slot or a null hook is
// skipped, so a module that is not part of a build costs nothing.
//
// Registration is explicit, process-wide and happens before the contexts
// that use a module are made: the writer's own images, annotations, colour
// spaces and patterns sit in their slots from the start (constant tables, no constructor runs);
// the font component, which builds on the writer, registers itself with
// `pf_register_fonts()` (fonts/font_record.h). The document API does that in
// its one-time start-up; programs that use the writer directly (tools, tests)
// call it themselves. No static initialiser registers anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "writer/rc4.h"

struct WriterContext;
struct Md5Context;
struct z_stream_s;          // zlib's stream record; the output layer owns one

// Records of modules that own their own state; the context only points at them.
class ReaderDocument;       // an opened source file (update path); borrowed
struct FontRecord;          // one font of the document
struct EncodingTable;       // one single-byte encoding slot
struct ColorSpaceEntry;     // one colour-space object
struct OutlineEntry;        // one outline item (entry 0 is the outline dictionary)
struct AnnotationRecord;    // one annotation of the current page
struct GraphicsStateStack;  // the saved graphics, text and colour states
struct InfoKey;             // an extra key of the information dictionary
struct ResourceCategory;    // one category of the resource configuration
struct PwUpdateState;       // the update of an opened file (writer/update.h)
struct PwCopyState;         // the object copier's state (writer/copy_objects.h)
struct ImageRecord;         // one open image (writer/images.h)
struct XObjectEntry;        // one image XObject written (writer/images.h)
struct PatternEntry;        // one pattern (writer/patterns.h)

// ---------------------------------------------------------------------------
// Constants

constexpr std::uint32_t PW_MAGIC = 0x126960a1u;   // `magic` of a valid context

// Scope bits. The current scope is `scope_stack[scope_depth]`; an operation
// names the set of scopes it accepts.
enum PwScope : int {
    PW_SCOPE_OBJECT = 1,     // no document open
    PW_SCOPE_DOCUMENT = 2,   // a document is open, no page
    PW_SCOPE_PAGE = 4,       // a page is open
    PW_SCOPE_PATTERN = 8,    // the content of a pattern being defined
    PW_SCOPE_TEMPLATE = 16,  // a further content scope
    PW_SCOPE_PATH = 32,      // inside a path construction
};

// Error numbers: the second argument of every report. Each number has one
// cause; 0 means none. The context keeps the latest one with its message.
enum PwError : int {
    PW_ERR_NONE = 0,              // nothing reported
    PW_ERR_CONTEXT = 1,           // the context record cannot be allocated (goes to `error_handler`)
    PW_ERR_SCOPE,                 // an operation was called in a scope (or a content mode)
                                  // that does not allow it
    PW_ERR_NO_MEMORY,             // an allocation through the context's callbacks failed
    PW_ERR_WRITE,                 // the write callback took fewer bytes than it was given
    PW_ERR_FILE_OPEN,             // a file cannot be opened: the output, a configuration,
                                  // encoding or font file, a data source (the file name)
    PW_ERR_SOURCE_SHORT,          // a data source gave fewer bytes than its length (the file name)
    PW_ERR_ENCODING_LINE,         // an encoding-file line is malformed (line number, file name)
    PW_ERR_ENCODING_GLYPH,        // an encoding-file code point has no glyph name
    PW_ERR_ENCODING_SLOTS,        // all encoding slots are in use
    PW_ERR_CONFIG_CATEGORY,       // a resource-configuration category is not found (its name)
    PW_ERR_FONT_UNRESOLVED,       // a font or an encoding name cannot be resolved (the name)
    PW_ERR_FONT_FILE,             // a font file cannot be read or is malformed (the file name)
    PW_ERR_FONT_KIND,             // a font record of an unknown kind is written (the kind)
    PW_ERR_CJK_COLLECTION,        // a CJK font's collection differs from its CMap's
    PW_ERR_NO_FONT,               // text is shown or a font asked for with no font selected
    PW_ERR_FONT_HANDLE,           // a font handle that names no font
    PW_ERR_FONT_SIZE,             // a font size of 0
    PW_ERR_IMAGE_HANDLE,          // an image handle that names no image
    PW_ERR_NO_PAGES,              // a document is ended with no page
    PW_ERR_UNWRITTEN_OUTPUT,      // a context is freed while its memory output still holds bytes
    PW_ERR_PAGE_SIDE,             // a page width or height that is not above 0
    PW_ERR_PAGE_SIZE,             // a page side outside 3..14400 (PDF 1.3 and later)
    PW_ERR_PAGE_SIZE_PDF12,       // a page side outside 72..3240 (PDF 1.2)
    PW_ERR_PAGE_BOX,              // a page box whose corners are swapped
    PW_ERR_SAVES_OPEN,            // a page ends with graphics states still saved
    PW_ERR_SAVE_DEPTH,            // a graphics state saved with no level left to hold it
    PW_ERR_RESTORE_DEPTH,         // a graphics state restored with none saved
    PW_ERR_SCALE_ZERO,            // a scale factor of 0
    PW_ERR_PATH_BEGIN,            // a path begun with no scope level left
    PW_ERR_PATH_END,              // a path ended that was never begun
    PW_ERR_FILL_RULE,             // an unknown fill rule
    PW_ERR_HORIZ_SCALING,         // a horizontal text scaling of 0
    PW_ERR_TEXT_RENDERING,        // a text rendering mode outside 0..7
    PW_ERR_COLOR_WHICH,           // a colour for neither "fill", "stroke" nor "both"
    PW_ERR_COLOR_SPACE,           // a colour space word that is not gray, rgb, cmyk, spot or pattern
    PW_ERR_COLOR_VALUE,           // a gray or RGB component outside 0..1
    PW_ERR_PATTERN_INDEX,         // a pattern index that names no pattern
    PW_ERR_SPOT_INDEX,            // a spot colour index that names no separation
    PW_ERR_SPOT_TINT,             // a spot colour tint outside 0..1 (written all the same)
    PW_ERR_COLOR_SPACE_KIND,      // a colour-space entry of an unknown kind
    PW_ERR_SEPARATION_NAME,       // a separation colour space without a colorant name
    PW_ERR_OBJECT_NUMBER,         // an object number that was never reserved
    PW_ERR_NUMBER_RANGE,          // a number above 2147483647 (or not finite) given to the formatter
    PW_ERR_FORMAT_STRING,         // an unknown conversion, or a missing or mismatched argument
    PW_ERR_ZLIB,                  // zlib reports an error
    PW_ERR_OUTLINE_MODE,          // an outline entry with an unknown destination mode
    PW_ERR_DESTINATION,           // an unknown link destination word (the word)
    PW_ERR_LINK_PAGE,             // a link to a page that does not exist (the page)
    PW_ERR_LINK_TARGET,           // a link without a file name or URI
    PW_ERR_BORDER_STYLE,          // a border style other than "solid" and "dashed" (the word)
    PW_ERR_BORDER_WIDTH,          // a negative border width
    PW_ERR_ANNOTATION_KIND,       // an annotation record of an unknown kind
    PW_ERR_PARAMETER,             // a parameter key that is missing or unknown (the key)
    PW_ERR_PARAMETER_VERSION,     // a parameter that needs a later PDF version (key, version)
    PW_ERR_PARAMETER_VALUE,       // a parameter value out of its range (key or value)
    PW_ERR_PARAMETER_MODIFIER,    // a modifier given to a key that takes none
    PW_ERR_OBJECT_TEXT,           // an object text of an opened file holds no dictionary where
                                  // the update must edit one
    PW_ERR_NO_ROOM,               // an edited object text does not fit the caller's buffer
    PW_ERR_PAGE_UNREACHABLE,      // a page of an opened file has no page object the reader can
                                  // reach (the page number)
    PW_ERR_DIRECT_PAGE,           // the opened file's page tree holds a page dictionary directly
                                  // in /Kids: the update cannot hang it under a new node
    PW_ERR_FONT_METRICS,          // an AFM or PFM file is malformed or holds no character
                                  // metrics (the file name, what is wrong); what was read is used
    PW_ERR_FONT_MISMATCH,         // a font file gives another name or encoding than the one asked
                                  // for; the file's own is kept (the font or file name)
    PW_ERR_FONT_ENCODING,         // a TrueType font has no cmap for the encoding asked for
    PW_ERR_FONT_EMBEDDING,        // the font's licence forbids embedding: it is used unembedded
    PW_ERR_FACE_NAME,             // an installed font's face name is longer than 31 characters
    PW_ERR_IMAGE_TYPE,            // an image type that is none of "png", "gif", "tiff", "jpeg", or
                                  // one whose loader is not part of this build (type and path)
    PW_ERR_IMAGE_OPTION,          // an image option word the loader refuses or does not know, or
                                  // a value it refuses (the word or the value and the path)
    PW_ERR_IMAGE_MASK,            // an image mask handle that names no open one-strip image mask
                                  // (the handle and the path)
    PW_ERR_IMAGE_FILE,            // an image file that is not of its type, is cut short or whose
                                  // lengths lie; the open is refused (the path)
    PW_ERR_IMAGE_UNSUPPORTED,     // an image of a kind PDF cannot carry as it is (interlaced GIF,
                                  // an LZW code size other than 8, a JPEG process, precision or
                                  // component count outside the supported ones, a TIFF
                                  // compression, photometric, sample layout or ink set the TIFF
                                  // loader refuses) (the path)
    PW_ERR_IMAGE_VERSION,         // an image option or JPEG process that PDF 1.2 does not have
                                  // (the word or the path)
    PW_ERR_IMAGE_TOO_LARGE,       // an image that declares more than PI_MAX_PIXELS pixels (its
                                  // width, height and path) or whose decoded size is above
                                  // PI_MAX_DECODED_BYTES (the path); refused before its memory
                                  // is taken
    PW_ERR_IMAGE_DATA,            // an image's coded data are damaged or end early: what could be
                                  // read is written (the path)
    PW_ERR_IMAGE_SCALE,           // an image placed with a scale of (almost) 0 (the path)
    PW_ERR_IMAGE_COLOR_KIND,      // an image record of a colour kind the writer cannot describe
    PW_ERR_IMAGE_PAGE,            // a TIFF page (directory) the file does not hold (the page and
                                  // the path)
    PW_ERR_PATTERN_WHICH,         // a pattern colour for neither "fill", "stroke" nor "both"
    PW_ERR_PATTERN_UNDERLYING,    // an uncoloured pattern over a colour that cannot underlie it
                                  // (a spot colour is reported and used; a pattern is refused)
    PW_ERR_PATTERN_IN_DEFINITION, // the pattern being defined is used inside its own content
    PW_ERR_STREAM_PAST_END,       // a content stream of a page to stamp declares more data than
                                  // the opened file holds (the object number): the update would
                                  // be read as its data
    PW_ERR_FONT_SUBSET,           // the subset of an embedded installed font cannot be built: its
                                  // font program stays empty and its text does not show (the face)
    PW_ERR_FONT_GLYPHS,           // characters shown in an embedded installed font that it has no
                                  // glyph for, or whose glyph cannot be read: they show empty (the
                                  // face, their count and the number of characters listed)
    PW_ERR_LAST = PW_ERR_FONT_GLYPHS
};

// Bytes of the latest error message a context keeps, the NUL included.
constexpr std::size_t PW_MESSAGE_SIZE = 256;

// Slots of `info_values`.
enum PwInfoSlot : int {
    PW_INFO_KEYWORDS = 0,
    PW_INFO_SUBJECT,
    PW_INFO_TITLE,
    PW_INFO_CREATOR,
    PW_INFO_AUTHOR,
    PW_INFO_PRODUCER,
    PW_INFO_CREATION_DATE,
    PW_INFO_MOD_DATE,
    PW_INFO_TRAPPED,
    PW_INFO_SLOTS
};

constexpr int PW_ENCODING_SLOTS = 128;   // size of `user_encodings`
constexpr int PW_SCOPE_LEVELS = 4;       // entries of `scope_stack`

// ---------------------------------------------------------------------------
// Callbacks

/* Hands `count` bytes to their destination; returns the number taken. */
using PwWriteProc = std::size_t (*)(WriterContext* ctx, const void* bytes, std::size_t count);
/* Reads up to `count` bytes back from the output file; returns the number read. */
using PwReadProc = std::size_t (*)(WriterContext* ctx, void* buffer, std::size_t count);
/* Positions the output file (whence 0 start, 1 current, 2 end); 1 on success, 0 on failure. */
using PwSeekProc = int (*)(WriterContext* ctx, std::int64_t offset, int whence);
/* Position of the output file, 0 when unknown. */
using PwTellProc = std::int64_t (*)(WriterContext* ctx);
/* Told when a context cannot be created; `ctx` then holds only `magic` and `user_value`. */
using PwErrorHandler = void (*)(WriterContext* ctx, int number, const char* message);
/* Allocates `size` bytes; null on failure. `ctx` may be null (the record itself). */
using PwAllocProc = void* (*)(WriterContext* ctx, std::size_t size, const char* caller);
/* Resizes `block` to `size` bytes; null on failure (the old block stays valid). */
using PwReallocProc = void* (*)(WriterContext* ctx, void* block, std::size_t size, const char* caller);
/* Releases a block from the two procs above; null is ignored. */
using PwFreeProc = void (*)(WriterContext* ctx, void* block);

// ---------------------------------------------------------------------------
// Records

// The output of one context: a growing buffer handed to `write_proc` at chosen
// moments, the running file offset, and the Flate/encryption state of the
// stream being written. Invariant: start <= write <= end; the current file
// offset is `flushed` + (write - start).
struct OutputBuffer {
    int object_number;          // object whose strings/stream are encrypted (base added)
    int generation;             // its generation
    Rc4Key object_key;          // RC4 state of that object's key
    unsigned char* start;       // first byte of the buffer; null before the first reset
    unsigned char* write;       // next free byte (moves on every reserve: re-read it)
    unsigned char* end;         // one past the last byte
    std::int64_t flushed;       // bytes already handed to `write_proc` (in an update, from
                                // the source length on, so offsets are absolute)
    int compressing;            // 1 while a Flate stream is open: nothing is flushed then
    z_stream_s* deflate;        // zlib state, allocated through the context with the record
    int deflate_open;           // 1 between deflateInit and deflateEnd
    std::int64_t body_start;    // buffer position of the open stream's first data byte
    unsigned char* stage;       // bytes collected for the next deflate round
    std::size_t stage_used;     // bytes in `stage`
    std::size_t stage_size;     // capacity of `stage`
    int capturing;              // 1: writes go to `capture` instead (a content stream
                                // written only once it is closed)
    unsigned char* capture;     // the captured bytes (context allocator)
    std::size_t capture_used;
    std::size_t capture_size;
    unsigned char last_flushed; // the last byte handed to `write_proc` (in an update, first
                                // the source's last byte)
};

// A page object kept as text until the document is saved. One block: this
// record followed by `length` bytes of text and a NUL.
struct PendingObject {
    int object_number;          // with `base_object_count` added
    std::int64_t length;        // bytes of text after the record, without the NUL
};

/* The text that follows a pending record (borrowed from the record). */
inline char* pw_pending_text(PendingObject* p)
{
    return reinterpret_cast<char*>(p + 1);
}

// The record of one document. Allocated zeroed by `pw_new_context`; tables are
// allocated when a document begins (`pw_reset_tables`). Offsets are 64-bit.
struct WriterContext {
    std::uint32_t magic;                    // PW_MAGIC while valid, 0 once freed
    int pdf_version;                        // 10..18 for PDF 1.0..1.8
    int scope_stack[PW_SCOPE_LEVELS];       // scope values; current at `scope_depth`
    int scope_depth;                        // index of the current scope
    int failed;                             // sticky: a write, zlib or allocation failure
                                            // happened; every later result is -1
    int last_error;                         // number of the latest report, 0 none
    char last_message[PW_MESSAGE_SIZE];     // the latest report as text ("" none)
    std::uint32_t report_count;             // reports made in the context's life (wraps);
                                            // never reset, so a mark outlives a document
    char failure_message[PW_MESSAGE_SIZE];  // the report that set `failed` ("" none)

    // Information values (texts owned by the context) and the extra keys.
    char* info_values[PW_INFO_SLOTS];
    InfoKey* info_extra_keys;
    // Form of each value: 0 a NUL-terminated text; n > 0 a UTF-16 value of n
    // bytes (FE FF first) taken over from a file. Kept with the value.
    int info_utf16_lengths[PW_INFO_SLOTS];

    // Output.
    std::FILE* output_file;                 // open output file or the standard output
    int owns_output_file;                   // 1: `pw_close_file` closes `output_file`;
                                            // 0: it belongs to someone else (a reader document)
    char* output_path;                      // copy of the path ("-" = standard output)
    char* shown_path;                       // copy: the output's name as stamp placeholders
                                            // show it (null = output_path)
    OutputBuffer output;                    // created with the context
    std::uint32_t output_flags;             // bit 0: flush after every page
    PwWriteProc write_proc;                 // null = memory output
    PwReadProc read_proc;
    PwSeekProc seek_proc;
    PwTellProc tell_proc;
    int float_digits;                       // fractional digits of %f, 3..6
    PwErrorHandler error_handler;           // called only when creation fails
    PwAllocProc alloc_proc;
    PwReallocProc realloc_proc;
    PwFreeProc free_proc;
    int user_value;                         // the caller's, kept unchanged

    // Resource configuration (owned by the configuration module).
    ResourceCategory* resource_categories;
    char* resource_file;
    int resource_loaded;

    // Catalog.
    int root_number;                        // local number of the catalog
    int info_number;                        // local number of the information dictionary
    int page_mode;                          // 0 none, 1 UseNone .. 6 UseAttachments
    int open_action_mode;                   // 0 none, 1 Fit, 2 FitH, 3 FitV, 4 FitB
    int open_action_page;                   // 1-based
    int outline_dest_mode;                  // mode of new outline entries
    int viewer_flags;                       // viewer-preference bits
    char* base_uri;                         // catalog /URI base

    // Objects: offsets by local number (index 0 unused), -1 = reserved only.
    std::int64_t* object_offsets;
    int object_capacity;
    int object_count;                       // highest local number handed out
    int* object_generations;

    // Pages and page-tree leaves.
    int* page_objects;                      // object number of page n at [n]; -1 none yet
    int page_capacity;
    int page_count;
    int* page_tree_nodes;                   // object number of leaf node k (ten pages each)
    int page_tree_capacity;
    int page_tree_current;
    int page_tree_fill;                     // pages placed in the current node, 0..10

    int base_object_count;                  // added to every local number written (0 for a
                                            // new file; the source's size in an update)
    PwUpdateState* update;                  // owned: the update of an opened file
                                            // (writer/update.h); made with the context
    PwCopyState* copier;                    // owned: the object copier's sources and options
                                            // (writer/copy_objects.h); made with the context
    int save_mode;                          // 0 new file, 1 rewrite, 3 nothing

    // Page objects kept as text until the save.
    PendingObject** pending_objects;
    int pending_count;
    int pending_capacity;

    // Tables of the resource modules, each owned by its module.
    FontRecord** fonts;
    int font_count;
    int font_capacity;
    ColorSpaceEntry* color_spaces;
    int color_space_count;
    int color_space_capacity;
    OutlineEntry* outlines;
    int outline_count;
    int outline_capacity;
    ImageRecord* images;                    // open images by handle (writer/images.h)
    int image_capacity;
    XObjectEntry* xobjects;                 // XObjects written, by resource-name index
    int xobject_count;
    int xobject_capacity;
    int xobject_used_low;                   // lowest and highest index marked used on the
    int xobject_used_high;                  // current page (low > high: none)
    int next_image_masked;                  // 1: the next open by code asks for image 0 as
                                            // its mask; cleared by every open
    PatternEntry* patterns;                 // writer/patterns.h
    int pattern_count;
    int pattern_capacity;

    // The current page.
    int resources_number;                   // its /Resources object
    int length_number;                      // /Length object of the open content stream
    int* content_streams;                   // object numbers of its content streams
    int* content_under;                     // per stream: goes under the page's own contents
    int content_capacity;
    int content_count;
    int content_mode;                       // 0 none, 1 stream, 2 path, 3 text object
    int content_line_ends;                  // 1: content streams begin and end with a line
                                            // end (a stamped page: the page's own last
                                            // stream may end in a comment)
    int content_shared;                     // 1: a content stream is written when it
                                            // closes, once per update for the same bytes
                                            // (a stamped page; `content_streams` then
                                            // holds 0 for a stream left empty)
    int transition_style;
    float transition_duration;
    AnnotationRecord* annotations;          // the page's annotation list
    AnnotationRecord* annotations_tail;
    int border_style;                       // border of new annotations: 0 solid, 1 dashed
    float border_width;                     // (writer/annotations.h keeps them)
    float border_color[3];
    float border_dash[2];
    int procset_bits;                       // 1 ImageB, 2 ImageC, 4 ImageI, 8 Text
    std::int64_t stream_start;              // file offset of the open stream's first data byte
    float page_width;
    float page_height;
    float crop_box[4];                      // llx, lly, urx, ury; all 0 = not set
    float bleed_box[4];
    float trim_box[4];
    float art_box[4];
    int thumb_number;                       // -1 none

    // Graphics state (owned by the graphics-state module).
    int save_depth;
    GraphicsStateStack* graphics_state;
    int fill_rule;                          // 0 nonzero, 1 even-odd
    int text_params_written;
    int decoration_flags[3];                // underline, overline, strike-out

    int compress_level;                     // zlib level 0..9; 0 = plain, unencrypted streams
    unsigned char report_resource_errors;
    Md5Context* document_md5;               // owned; name tag, info strings, /ID

    // Encryption.
    int encrypt_mode;                       // 0 none, 1 RC4, 3 AES
    int encrypt_object_number;              // /Encrypt object (written without the base)
    unsigned char owner_password[32];
    unsigned char user_password[32];
    int owner_password_length;
    int user_password_length;
    int permissions;                        // /P
    int key_length;                         // file-key bytes: 5 or 16 (up to 32)
    unsigned char owner_key[32];
    unsigned char user_key[32];
    unsigned char file_key[32];
    unsigned char file_id[16];
    int file_id_set;                        // 1 once `file_id` holds an identifier

    const EncodingTable* user_encodings[PW_ENCODING_SLOTS];   // slots 0-2 static; the rest owned

    // Page settings read by the placement functions and the item renderers.
    char stamp_font_encoding[64];
    int page_box_x;
    int page_box_y;
    int page_box_width;
    int page_box_height;
    int font_bold;
    int font_italic;

    int page_rotation;                      // /Rotate of the next page: 0, 90, 180, 270
    int insert_position;                    // update: insertion position of the page, 0 append
    int current_page;                       // number (from 1) of the page being written or
                                            // stamped (the overlay sets it); 0 = `page_count`
    char resource_name_tag[6];              // five capital letters and a NUL
};

// ---------------------------------------------------------------------------
// Module hooks (see the top of this header)

// Slots of the resource modules.
enum PwModuleSlot : int {
    PW_MODULE_IMAGES = 0,       // images and their XObjects (writer/images.h)
    PW_MODULE_FONTS,            // the font component (pf_register_fonts)
    PW_MODULE_ANNOTATIONS,      // annotations and links of the current page
    PW_MODULE_COLOR_SPACES,     // the colour-space table
    PW_MODULE_PATTERNS,         // the pattern table (writer/patterns.h)
    PW_MODULE_SLOTS
};

// What the text operators need of a font (1000-unit metrics).
struct PwFontMetrics {
    const std::int32_t* widths;         // 256 advance widths; borrowed from the font
    int cmap_encoded;                   // 1: a CJK font with a predefined CMap (no widths)
    std::int32_t underline_position;
    std::int32_t underline_thickness;
    std::int32_t ascent;
    std::int32_t descent;
    std::int32_t cap_height;
};

// The hooks of one module. Every entry may be null (nothing to do).
struct PwModuleHooks {
    const char* name;                                     // "fonts", ...
    /* A document begins: the module's tables made anew. */
    void (*reset)(WriterContext* ctx);
    /* The document's state of the module goes (also when it never began). */
    void (*release)(WriterContext* ctx);
    /* Writes the module's entries of a new page's resource dictionary. */
    void (*page_resources)(WriterContext* ctx);
    /* Merges what the stamped page used into `resources` ("/Resources" and a
       dictionary text, or a page text from that key on); 1, or 0 when the
       document failed. */
    int (*page_merge)(WriterContext* ctx, std::string* resources);
    /* Writes the module's objects when a new file ends or an opened file is
       rewritten (after the information dictionary, before the page tree). */
    void (*document_end)(WriterContext* ctx);
    /* Writes the module's objects in the tail of an incremental update
       (before the page tree). */
    void (*update_tail)(WriterContext* ctx);
    /* Answers numeric parameter `key` (writer/params.h) about the module's
       record `handle`: 1 with `*value` set when the key is the module's
       (errors reported as its own), else 0. */
    int (*query)(WriterContext* ctx, const char* key, int handle, float* value);
    /* Font slot: the metrics of font `handle` (null `metrics`: only the
       check); 1 when the handle names a font, else 0. */
    int (*font_metrics)(WriterContext* ctx, int handle, PwFontMetrics* metrics);
    /* Font slot: font `handle` is selected on the current page. */
    void (*font_selected)(WriterContext* ctx, int handle);
};

/* Puts `hooks` (a table that lives as long as the process; null empties the
   slot) into `slot`. Process-wide; safe to repeat. Contexts see a slot's
   hooks from the next moment the core calls them. */
void pw_register_module(int slot, const PwModuleHooks* hooks);

/* The hooks in `slot`, or null. */
const PwModuleHooks* pw_module(int slot);

/* Asks the module in `slot` for parameter `key` of record `handle`: 1 with
   `*value` set when it answered, 0 when the slot is empty or the key not its own. */
int pw_module_query(WriterContext* ctx, int slot, const char* key, int handle, float* value);

/* The font module's metrics of font `handle` (null `metrics`: only the
   check); 0 when the handle names no font or no font module is registered. */
int pw_font_metrics(WriterContext* ctx, int handle, PwFontMetrics* metrics);

/* Tells the font module that font `handle` is used on the current page. */
void pw_font_selected(WriterContext* ctx, int handle);

// ---------------------------------------------------------------------------
// Context life

/* Makes a context with the empty error handler and default memory; null on failure. */
WriterContext* pw_new_document();

/* Makes a context; missing `alloc` means default memory for all three procs.
   Null on failure (then `error_handler` is told with number 1). */
WriterContext* pw_new_context(PwErrorHandler error_handler, PwAllocProc alloc,
                              PwReallocProc realloc_fn, PwFreeProc free_fn, int user_value);

/* Zeroed allocation through `alloc_proc` (size 0 gives 1 byte); null on failure. */
void* pw_calloc(WriterContext* ctx, std::size_t size, const char* caller);

/* Releases a block from the context's allocator; null is ignored. */
void pw_free(WriterContext* ctx, void* block);

/* The default memory procs: the process heap; blocks come zeroed. */
void* pw_default_alloc(WriterContext* ctx, std::size_t size, const char* caller);
void* pw_default_realloc(WriterContext* ctx, void* block, std::size_t size, const char* caller);
void pw_default_free(WriterContext* ctx, void* block);

/* File callbacks over `output_file` (installed when a document begins on a path). */
std::size_t pw_file_write(WriterContext* ctx, const void* bytes, std::size_t count);
std::size_t pw_file_read(WriterContext* ctx, void* buffer, std::size_t count);
int pw_file_seek(WriterContext* ctx, std::int64_t offset, int whence);
std::int64_t pw_file_tell(WriterContext* ctx);

/* Resets every module for a new document and makes a new name tag; 1, or -1 on failure. */
int pw_reset_document(WriterContext* ctx);

/* Allocates the tables at their first sizes, clears the document fields and
   enters document scope; 1, or -1 when an allocation failed. */
int pw_reset_tables(WriterContext* ctx);

/* Makes `resource_name_tag` from the tick count through `document_md5`. */
void pw_make_name_tag(WriterContext* ctx);

/* Closes the output when there is a write callback, then releases every table
   and string of the document; the context stays usable. */
void pw_release_document(WriterContext* ctx);

/* Closes `output_file` when the context owns it (never the standard output)
   and forgets the file and the path. */
void pw_close_file(WriterContext* ctx);

/* Ends an open document and frees the context. Null or freed: nothing. */
void pw_free_context(WriterContext* ctx);

/* Opening check of every public operation: false for a null or freed context;
   a scope outside `allowed` is reported (PW_ERR_SCOPE) and true returned. */
bool pw_enter(WriterContext* ctx, int allowed, const char* caller);

/* True for a valid context (present and with the magic). */
bool pw_valid(const WriterContext* ctx);

/* The current scope, 0 for an invalid context. */
int pw_scope(const WriterContext* ctx);

/* Replaces the current scope entry. */
void pw_set_scope(WriterContext* ctx, int scope);

/* Reports error `number` found by operation `where` (a name, or ""):
   records the number in `last_error` and "where: cause" in `last_message`,
   and returns (the operation goes on). */
void pw_report(WriterContext* ctx, int number, const char* where);

/* The cause of error `number` as a short text ("" for 0, "unknown error" for a
   number that is none of PwError). */
const char* pw_error_text(int number);

/* The latest error message of the context: "" when nothing was reported,
   else the cause with its values. It stays after later operations that
   succeed: to learn why one operation failed, mark the reports before it
   (pw_report_mark) and ask pw_message_since. Borrowed from the context. */
const char* pw_last_error_message(const WriterContext* ctx);

/* A mark of the reports made so far, for pw_message_since; 0 for an invalid
   context. */
std::uint32_t pw_report_mark(const WriterContext* ctx);

/* The latest error message when something was reported after `mark` was
   taken, else "": a report made before it is never handed out as the cause
   of what followed. Borrowed from the context. */
const char* pw_message_since(const WriterContext* ctx, std::uint32_t mark);

/* Why the document failed: the message of the report that set the sticky
   failure flag (later reports do not replace it); "" while it has not
   failed. Borrowed from the context. */
const char* pw_failure_message(const WriterContext* ctx);

/* Reports `number` and sets the sticky failure flag. */
void pw_fail(WriterContext* ctx, int number);

/* Sets the sticky failure flag with the latest report as its cause (after a
   pw_error that gave the cause its values). */
void pw_fail_reported(WriterContext* ctx);

/* 1 when the document has failed (or the context is invalid), else 0. */
int pw_failed(const WriterContext* ctx);

/* Grows a table of `count` elements of `element_size` bytes to `new_count`
   through `realloc_proc`; the new tail is filled with `fill` bytes. On failure
   the old table stays, the context fails and false is returned. */
bool pw_grow(WriterContext* ctx, void** table, std::size_t element_size,
             std::size_t count, std::size_t new_count, int fill);

// ---------------------------------------------------------------------------
// Output layer

/* Prepares the output record (no buffer yet); 1, or 0 when memory ran out. */
int pw_output_create(WriterContext* ctx);

/* Releases any buffer and starts a fresh 64 KB one; 1, or 0 on failure. */
int pw_output_reset(WriterContext* ctx);

/* Makes room for `n` more bytes by doubling (never flushes); 1, or 0 when the
   context has failed. Re-read `output.write` afterwards: the buffer moves. */
int pw_output_reserve(WriterContext* ctx, std::size_t n);

/* Hands the buffered bytes to `write_proc` (nothing for memory output or while
   a stream is compressing); a short write fails the context (error 2). */
void pw_output_flush(WriterContext* ctx);

/* Current output offset: flushed bytes plus buffered bytes. */
std::int64_t pw_output_tell(WriterContext* ctx);

/* Where an indirect object about to be written begins; returns the offset
   for its entry. The first object of an update starts a line: after a source
   whose last line has no line end ("%%EOF" and nothing after it) a carriage
   return goes first, or a reader rebuilding the file would take the object
   for part of that comment. */
std::int64_t pw_output_object_start(WriterContext* ctx);

/* 1 when there is no write callback and the buffer holds bytes, else 0. */
int pw_output_pending(WriterContext* ctx);

/* Releases the buffer and the zlib record. */
void pw_output_free(WriterContext* ctx);

/* From now on the bytes written are collected instead of written (a content
   stream that is written only once it is closed); a capture under way starts
   again empty. */
void pw_output_begin_capture(WriterContext* ctx);

/* Ends the capture: the bytes collected and their number in `size`; borrowed
   from the output until the next capture begins. Null (size 0) when no
   capture was under way or nothing came. */
const unsigned char* pw_output_end_capture(WriterContext* ctx, std::size_t* size);

/* Bytes collected so far by the capture under way; 0 when there is none. */
std::size_t pw_output_captured(const WriterContext* ctx);

/* Appends `n` bytes (compressing and encrypting inside a Flate stream). */
void pw_write_bytes(WriterContext* ctx, const void* bytes, std::size_t n);

/* Appends a NUL-terminated text without its terminator; null writes nothing. */
void pw_write_string(WriterContext* ctx, const char* text);

/* Appends one byte. */
void pw_write_char(WriterContext* ctx, int byte);

// One argument of the writer's formatter: an integer, a double or a text.
struct PwArg {
    enum Kind : unsigned char { Integer, Real, Text };
    Kind kind;
    std::int64_t i;
    double f;
    const char* s;

    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr PwArg(T v) : kind(Integer), i(static_cast<std::int64_t>(v)), f(0), s(nullptr) {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    constexpr PwArg(T v) : kind(Integer), i(static_cast<std::int64_t>(v)), f(0), s(nullptr) {}
    constexpr PwArg(double v) : kind(Real), i(0), f(v), s(nullptr) {}
    constexpr PwArg(float v) : kind(Real), i(0), f(v), s(nullptr) {}
    constexpr PwArg(const char* v) : kind(Text), i(0), f(0), s(v) {}
    constexpr PwArg(std::nullptr_t) : kind(Text), i(0), f(0), s(nullptr) {}
    PwArg(const unsigned char* v)
        : kind(Text), i(0), f(0), s(reinterpret_cast<const char*>(v)) {}
};

// Precisions of the writer's number formatter. Every number the writer puts
// into PDF text is written by pw_format_real / pw_format_integer, directly or
// through the formatter's conversions (%f is the content precision) and the
// text builder; none depends on the process locale.
enum PwPrecision : int {
    PW_PRECISION_CONTENT = 0,   // content streams and dictionaries: `float_digits` decimals
                                // (3..6, 4 by default), trailing zeros dropped, below
                                // 0.000015 "0", from 32768 up rounded to an integer, above
                                // 2147483647 reported (PW_ERR_NUMBER_RANGE) and held there
    PW_PRECISION_FIXED = 1,     // page objects and their boxes: exactly six decimals, as
                                // printf's "%f" in the C locale (612.000000)
    PW_PRECISION_SERIAL = 2,    // the object serialiser: up to twelve decimals, trailing
                                // zeros dropped but one kept (612.0, 0.5)
};

// Bytes that hold any number the formatter writes, with its NUL.
constexpr std::size_t PW_NUMBER_TEXT = 64;

/* Writes `value` at `precision` (PwPrecision) into `buffer` of `capacity`
   bytes (cut to fit, NUL-terminated); returns the length of the whole text.
   The content precision takes `float_digits` from `ctx` (4 without a valid
   context) and reports a value out of range to it. NaN counts as 0, an
   infinity as the largest float. */
std::size_t pw_format_real(WriterContext* ctx, char* buffer, std::size_t capacity, double value,
                           int precision);

/* Writes `value` in decimal into `buffer`; as pw_format_real. */
std::size_t pw_format_integer(char* buffer, std::size_t capacity, std::int64_t value);

/* The writer's own number formatter (conversions %% %d %ld %X %lX %c %s %f, an
   optional 0 fill and a width). Writes at most `capacity` - 1 characters and a
   NUL into `buffer`; returns the length the whole text has (like snprintf).
   %d/%ld take any integer (64-bit, no truncation), %X takes its low 32 bits,
   %lX all 64; %f follows `float_digits`. Independent of the locale. */
std::size_t pw_vformat(WriterContext* ctx, char* buffer, std::size_t capacity,
                       const char* format, const PwArg* args, std::size_t count);

/* Formats straight into the output (no length limit). */
void pw_write_format(WriterContext* ctx, const char* format, const PwArg* args,
                     std::size_t count);

/* Type-safe printf of the writer: pw_printf(ctx, "%ld 0 obj ", n). */
template <typename... Args>
inline void pw_printf(WriterContext* ctx, const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        pw_write_format(ctx, format, nullptr, 0);
    } else {
        const PwArg list[] = {PwArg(args)...};
        pw_write_format(ctx, format, list, sizeof...(Args));
    }
}

/* As pw_report, with the values of `format` (the conversions of the writer's
   formatter) added to the message. Never reports anything itself. */
void pw_report_values(WriterContext* ctx, int number, const char* format, const PwArg* args,
                      std::size_t count);

/* Reports error `number` with the values of `format`: pw_error(ctx,
   PW_ERR_FILE_OPEN, "%s", path). */
template <typename... Args>
inline void pw_error(WriterContext* ctx, int number, const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        pw_report_values(ctx, number, format, nullptr, 0);
    } else {
        const PwArg list[] = {PwArg(args)...};
        pw_report_values(ctx, number, format, list, sizeof...(Args));
    }
}

/* Formats into `buffer` of `capacity` bytes; returns the full length. */
template <typename... Args>
inline std::size_t pw_format(WriterContext* ctx, char* buffer, std::size_t capacity,
                             const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return pw_vformat(ctx, buffer, capacity, format, nullptr, 0);
    } else {
        const PwArg list[] = {PwArg(args)...};
        return pw_vformat(ctx, buffer, capacity, format, list, sizeof...(Args));
    }
}

/* Opens the Flate filter around the data of object `number` (local) and
   `generation`; with `compress_level` 0 the data is written plain. */
void pw_stream_begin_filter(WriterContext* ctx, int number, int generation);

/* Finishes the open Flate filter (and encrypts the body in AES mode). */
void pw_stream_end_filter(WriterContext* ctx);

/* Writes `text` (NUL-terminated) encrypted for object `number` (local) as
   upper-case hex digits, without the angle brackets. */
void pw_write_encrypted_hex(WriterContext* ctx, int number, int generation, const char* text);

/* As pw_write_encrypted_hex for `n` bytes that may hold zeros (UTF-16 text). */
void pw_write_encrypted_hex_bytes(WriterContext* ctx, int number, int generation,
                                  const void* bytes, std::size_t n);

/* Encrypts `n` bytes for object `number` (as written, base included) and
   `generation` by the document's method (AES output carries its vector and
   padding); stores the result's size in `length`. The buffer comes from
   `alloc_proc` and the caller frees it; null when the context has failed. */
unsigned char* pw_encrypt_for_object(WriterContext* ctx, int number, int generation,
                                     const void* plain, std::size_t n, std::size_t* length);

/* Writes `n` bytes as a literal string "(...)" with \n, \r, \(, \) and \\. */
void pw_write_text_string(WriterContext* ctx, const void* bytes, std::size_t n);

/* Writes a NUL-terminated or FE FF UTF-16 text as a literal string. */
void pw_write_text(WriterContext* ctx, const char* text);

/* As pw_write_text; in an encrypted document exactly `n` (already encrypted) bytes. */
void pw_write_text_bytes(WriterContext* ctx, const char* text, std::size_t n);

/* Writes name bytes, escaping with #XX everything outside 33..126 and ()<>[]{}/%#. */
void pw_write_name(WriterContext* ctx, const void* bytes, std::size_t n);

/* Length of a text with its terminator (FE FF text: up to its zero unit). */
std::size_t pw_text_length(const char* text);

/* Copy of a text (pw_text_length bytes plus a NUL) from `alloc_proc`; null gives null. */
char* pw_strdup(WriterContext* ctx, const char* text);

// Per-object encryption of strings and streams (the keys are set up elsewhere:
// `file_key`, `key_length` and `encrypt_mode` must be in place).

/* Makes the RC4 state of the output's current object (`output.object_number`,
   `output.generation`) from the file key. */
void pw_object_rc4_key(WriterContext* ctx);

/* RC4-crypts `length` bytes with the current object's state (in place allowed). */
void pw_rc4_crypt(WriterContext* ctx, const void* input, std::size_t length, void* output);

/* AESV2-encrypts `length` bytes at `data` for object `number` (as written) with a
   fresh random initialisation vector; `data` then holds the vector and the
   ciphertext. `data` and `scratch` need `length` + 32 bytes; `length_delta`
   grows by the bytes added. */
void pw_aes_encrypt_string(WriterContext* ctx, std::size_t length, unsigned char* scratch,
                           unsigned char* data, int number, int generation,
                           std::int64_t* length_delta);

// ---------------------------------------------------------------------------
// Objects, content streams and pages

/* Reserves the next local object number (offset -1); -1 on failure. */
int pw_new_object_number(WriterContext* ctx);

/* Starts indirect object `n` (0 = a new number): records its offset and writes
   "n 0 obj "; returns n, or -1 on failure. */
int pw_begin_object(WriterContext* ctx, int n);

/* Opens a page content stream; returns its 1-based index, the current
   `content_mode` when one is open already, or -1 on failure. */
int pw_begin_content_stream(WriterContext* ctx);

/* Closes the open content stream and writes its length object. */
void pw_end_content_stream(WriterContext* ctx);

/* Content streams of the current page so far (the open one included). */
int pw_content_stream_count(const WriterContext* ctx);

/* Puts content stream `index` (0-based, in opening order) of the current page
   under the page's own content (`under` 1) or over it (0); the order of the
   rebuilt /Contents of a stamped page follows. Nothing for an index outside
   the page's streams. */
void pw_set_content_under(WriterContext* ctx, int index, int under);

/* Begins a page of `width` x `height` points; `position` inserts it among the
   source pages of an update (0 appends). 1, -1 on failure, 0 invalid context. */
int pw_begin_page(WriterContext* ctx, float width, float height, int position);

/* Ends the page: keeps its object as text and writes its resources. 1, -1 on
   failure, 0 invalid context. */
int pw_end_page(WriterContext* ctx);

/* Writes the /ProcSet entry of the current page. */
void pw_write_procset(WriterContext* ctx);

/* Places one more page into the page tree; returns the leaf node's number. */
int pw_next_page_tree_slot(WriterContext* ctx);

/* As pw_next_page_tree_slot, but returns the leaf node holding page `n`. */
int pw_page_tree_node(WriterContext* ctx, int n);
