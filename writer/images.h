// Images of a document: the image table (open images by handle), the XObject
// table (every image XObject written, by the index in its resource name
// "/I<tag><index>"), opening an image file by type through its loader, the
// image XObject writer the loaders call while their file is open, placing an
// open image on the page, the /XObject resources of a new page and their
// merge into the resources of a page that is stamped in an update.
//
// A loader (writer/image_jpeg.cpp, image_gif.cpp, image_png.cpp,
// image_tiff.cpp) fills the record it is given, installs its data source and
// calls pi_write_image_xobject once per XObject (a striped image: once per
// strip) before it closes its file. The XObject is in the output when the open
// returns; closing the handle only frees the record, so a page that placed the
// image keeps its resource entry.
//
// Records live in one table that grows by moving: nothing may keep a pointer
// to a record across an open. Handles stay valid.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "writer/data_source.h"
#include "writer/writer_context.h"

// Filters of image data (`ImageRecord::filter`), indexes of `pi_filter_names`.
enum PiImageFilter : int {
    PI_FILTER_NONE = 0,
    PI_FILTER_LZW = 1,
    PI_FILTER_RUN_LENGTH = 2,
    PI_FILTER_CCITT = 3,
    PI_FILTER_DCT = 4,
    PI_FILTER_FLATE = 5,
};

// Colour kinds of an image beyond those of the colour module (writer/colour.h:
// 0 gray, 1 rgb, 2 cmyk, 6 indexed): an image mask, and colour-space entry n
// of the colour-space table as PI_KIND_COLOR_SPACE + n.
constexpr int PI_KIND_IMAGE_MASK = 9;
constexpr int PI_KIND_COLOR_SPACE = 10;

// Image type codes of pi_open_image_by_code and pi_open_image_page.
enum PiImageCode : int {
    PI_CODE_TIFF = 1,
    PI_CODE_JPEG = 2,
    PI_CODE_GIF = 3,
    PI_CODE_PNG = 4,
};

constexpr int PI_FIRST_IMAGE_SLOTS = 128;     // records after a reset; doubled when full
constexpr int PI_FIRST_XOBJECT_SLOTS = 128;   // XObject entries after a reset; doubled when full

// The most bytes a loader decodes an image into (or, streaming, writes
// decoded): width x height x components. A larger image is refused
// (PW_ERR_IMAGE_TOO_LARGE) rather than allocated or written.
constexpr std::int64_t PI_MAX_DECODED_BYTES = std::int64_t{1} << 30;

// The most pixels (width x height) an image may declare, whichever way its
// data are written: what the decoded road holds at 4 bytes a pixel (16384 x
// 16384). Data that pass through are capped alike, since a reader decodes
// them to at least that size to draw them.
constexpr std::int64_t PI_MAX_PIXELS = PI_MAX_DECODED_BYTES / 4;

// Bytes of a decode-parameter text, its NUL included.
constexpr int PI_DECODE_PARMS_SIZE = 128;

// Flags of an XObject entry.
enum PiXObjectFlag : int {
    PI_XOBJECT_IN_USE = 1,
    PI_XOBJECT_ON_PAGE = 2,   // used on the current page: in its resources when they are written
};

// One image XObject written into the document.
struct XObjectEntry {
    int object_number;   // local
    int flags;           // PiXObjectFlag bits
    int kind;            // 1 image: the only kind this library makes
};

// One open image. Loaders fill it; pi_init_image_record gives the reset values.
struct ImageRecord {
    std::FILE* file;               // the image file while its loader runs
    char* name;                    // copy of the path (bytes as given), while in use
    float width;                   // pixels per row
    float height;                  // rows; while strips are written, the rows of the strip
    int bits_per_component;        // 1, 2, 4 or 8
    int components;                // 1, 3 or 4
    int filter;                    // PiImageFilter
    int color_kind;                // PcColorKind 0, 1, 2, 6, PI_KIND_IMAGE_MASK, or a
                                   // colour-space entry PI_KIND_COLOR_SPACE + n
    int invert_decode;             // 1: an inverted /Decode array
    int color_key;                 // 1: a colour-key /Mask array of `key_values`
    unsigned char key_values[4];   // one value per component (gray or palette index first)
    int mask_image;                // handle of the image mask that masks this image, -1 none
    int predictor;                 // /Predictor of LZW and Flate data, 1 none
    int palette_size;              // entries of `palette`
    unsigned char* palette;        // R, G, B per entry; borrowed from the loader
    float resolution_x;            // dots per inch; negative: only the aspect ratio x : y;
    float resolution_y;            // 0 not given
    int in_use;                    // 1 from a successful open to the close
    char* decode_parms;            // extra text of /DecodeParms (owned, < 128 bytes) or null
    int strip_count;               // XObjects that make up the image (1 unless striped)
    int rows_per_strip;            // rows of every strip but the last
    int palette_object;            // local number of the palette stream, -1 none
    int pass_through;              // 1: data copied as they are (encoded with `filter`);
                                   // 0: compressed by the writer
    std::int64_t start_offset;     // JPEG: file offset of the SOI marker
    int xobject_index;             // index of the (first) XObject in the XObject table
    DataSource source;             // delivers the data while the XObject is written
    DataSource* soft_mask;         // the alpha of each pixel (8 bits, width x height) for a
                                   // /SMask image, or null; borrowed from the loader while
                                   // it writes, written only in PDF 1.4 and later
};

// ---------------------------------------------------------------------------
// Public operations (scope: document or page)

/* Opens image file `path` of type `type` ("png", "gif", "tiff", "jpeg"; case
   does not matter) and writes its XObject; returns the image handle or -1
   (the record reset, nothing of the image in the output). `option` (null or
   empty: none) is one loader option word with `option_value`: "mask",
   "masked" (value: handle of an open image mask), "colorize" (value: a
   colour-space entry), "ignoremask", "invert", "page". Copies `path`.
   Outside the document and page scopes the scope is reported and -1 given. */
int pi_open_image(WriterContext* ctx, const char* type, const char* path, const char* option,
                  int option_value);

/* As pi_open_image with a type code (PiImageCode); the option "masked" with
   value 0 when `next_image_masked` is set, else none. -1 for any other code. */
int pi_open_image_by_code(WriterContext* ctx, int code, const char* path);

/* As pi_open_image_by_code for page `page` (TIFF: its directory, 1-based;
   other types ignore it). */
int pi_open_image_page(WriterContext* ctx, int code, const char* path, int page);

/* Draws open image `handle` with its lower-left corner at (`x`, `y`) and one
   pixel per `scale` points: "q", "cm", "/I<tag><n> Do", "Q" per strip, the
   top strip at the top. An invalid handle is reported and nothing drawn. */
void pi_place_image(WriterContext* ctx, int handle, float x, float y, float scale);

/* Closes image `handle` (its XObject stays); an invalid handle is reported. */
void pi_close_image(WriterContext* ctx, int handle);

// ---------------------------------------------------------------------------
// For the loaders and the core

/* A loader: fills record `index` from `path`, writes its XObject(s), returns
   `index` or -1 (the caller resets the record). */
using PiLoader = int (*)(WriterContext* ctx, int index, const char* path, const char* option,
                         int option_value);

/* The loader of each type. */
int pi_load_jpeg(WriterContext* ctx, int index, const char* path, const char* option,
                 int option_value);
int pi_load_gif(WriterContext* ctx, int index, const char* path, const char* option,
                int option_value);
int pi_load_png(WriterContext* ctx, int index, const char* path, const char* option,
                int option_value);
int pi_load_tiff(WriterContext* ctx, int index, const char* path, const char* option,
                 int option_value);

/* 1 when an image's alpha can be kept as a soft mask (PDF 1.4 and later); a
   loader drops the alpha otherwise. */
int pi_soft_masks_allowed(const WriterContext* ctx);

/* Record `index` of the table (borrowed; moves when the table grows), or null
   when the index lies outside it. */
ImageRecord* pi_record(WriterContext* ctx, int index);

/* The record of open image `handle`, or null (out of range or not in use). */
ImageRecord* pi_open_record(WriterContext* ctx, int handle);

/* Checks the "masked" option value of a loader: a negative `handle` means no
   mask (-1 stored); otherwise it must name an open image mask of one strip.
   1 accepted (mask stored in record `index`), 0 refused (reported with
   `path`). */
int pi_accept_mask(WriterContext* ctx, int index, int handle, const char* path);

/* Copies `path` (a plain byte string) into the record's name; 1, or 0 when
   memory ran out (the context fails). */
int pi_set_name(WriterContext* ctx, int index, const char* path);

/* Writes the image XObject of record `index` from its source (`first` 1 for
   the first XObject of an image, 0 for its further strips): dictionary,
   masks, colour space, /Length object, filter and decode parameters, data,
   for an indexed image its palette object, and for an image with a soft mask
   (first XObject, no colour key or image mask) the /SMask image after it. Inside a page the open
   content stream is closed first and a new one (under or over the page's
   content as the closed one was) opened after. Clears `next_image_masked`. */
void pi_write_image_xobject(WriterContext* ctx, int index, int first);

/* Appends an XObject entry of `kind` for object `number` (0: begins a new
   object with pw_begin_object); returns its index, -1 on failure. */
int pi_add_xobject(WriterContext* ctx, int kind, int number);

/* Writes "/XObject <<" with every entry used on the page (clearing the marks)
   and ">> "; nothing when none is used. */
void pi_write_page_xobjects(WriterContext* ctx);

/* Merges the entries used on the page into `resources` (a text whose first
   dictionary is the page's resource dictionary) through the resource merge of
   writer/scanners.h; clears the marks. 1, 0 when the text holds no
   dictionary (reported; marks kept), -1 when the document failed. */
int pi_merge_page_xobjects(WriterContext* ctx, std::string* resources);

/* Resets record `index` to the values of an unused record. */
void pi_init_image_record(WriterContext* ctx, int index);

/* Makes fresh image and XObject tables (freeing old ones); 1 or -1. */
int pi_init_images(WriterContext* ctx);

/* Doubles the image table; 1, or -1 when memory ran out (the context fails). */
int pi_grow_images(WriterContext* ctx);

/* Releases every open record, then both tables. */
void pi_free_images(WriterContext* ctx);

/* PDF names of the filters: "" then LZWDecode .. FlateDecode. */
extern const char* const pi_filter_names[6];

/* The image module's hooks (its slot of writer/writer_context.h). */
extern const PwModuleHooks pi_image_hooks;
