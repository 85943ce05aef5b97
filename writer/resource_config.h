// Resource configuration: the text file that maps font and encoding names to
// files in four categories ("FontOutline", "FontAFM", "Encoding", "FontPFM").
// The font component looks names up here and loads the files it is pointed
// at (encoding files: pf_load_user_encoding of fonts/font_record.h).
//
// Where the configuration file is: the name set on the context with
// `pw_set_resource_file` when there is one; otherwise "pdfwriter.cfg" in the
// folder of the running executable (PW_RESOURCE_FILE_NAME). No environment
// variable is consulted. The file is read at most once per context.
//
// File form: raw lines up to the first one that begins with "." are a header
// and skipped. Then, in logical lines ("%" starts a comment unless written
// "\%", a trailing "\" joins the next line):
//   /folder           sets the folder prefixed to the following entries
//   Section           starts a section; its entries follow up to a line
//   key=value         beginning with "." (only the four categories are kept)
//   key==value        an entry that takes no prefix
// A prefix line names its folder after the leading "/": "/usr/share/fonts" and
// "//usr/share/fonts" both mean the absolute folder /usr/share/fonts,
// "/./fonts" the relative folder fonts, and "/C:\fonts" the drive form C:\fonts
// that files written for the Windows library carry. Keys and values are taken
// exactly as written (nothing is trimmed).
#pragma once

#include <cstdio>

struct WriterContext;

// File name of the configuration file in the executable's folder.
inline constexpr const char PW_RESOURCE_FILE_NAME[] = "pdfwriter.cfg";

// One entry of a category: a key and the full path it maps to.
struct ResourceEntry {
    char* key;                  // owned
    char* path;                 // owned; the prefix already applied
    ResourceEntry* next;        // file order; owned
};

// One category of the configuration, in order of first appearance.
struct ResourceCategory {
    char* name;                 // owned
    ResourceEntry* entries;     // owned list
    ResourceEntry* last;        // tail of `entries` (borrowed)
    ResourceCategory* next;     // owned
};

/* Sets the configuration file of `ctx` (a copy; null or "" returns to the
   default beside the executable) and forgets any configuration read so far,
   so the next lookup reads the new file. 1, or 0 for a bad context or no memory. */
int pw_set_resource_file(WriterContext* ctx, const char* path);

/* Path of `key` in `category`, reading the configuration first when `load`
   is 1 and it has not been read; null when there is none. The text belongs to
   the context (valid until the configuration is released). */
const char* pw_resource_lookup(WriterContext* ctx, const char* category, const char* key,
                               int load);

/* Reads the configuration file once per context (a file that cannot be
   opened is reported once, error 2, and not tried again). */
void pw_load_resource_config(WriterContext* ctx);

/* Adds one entry to `category` (ignored unless it is one of the four): its
   path is `value` under `prefix` (the prefix line's text) or, without one,
   `value` less a leading "./". 1 when added or ignored, 0 when memory ran out. */
int pw_add_resource_entry(WriterContext* ctx, const char* category, const char* key,
                          const char* value, const char* prefix);

/* The next logical line of `file` (comments cut, trailing white space
   removed, empty lines skipped, continuations joined) as a new text from the
   context's allocator (free it through the context), or null at the end. */
char* pw_read_config_line(WriterContext* ctx, std::FILE* file);

/* Cuts `line` in place at its first "%" not preceded by a backslash and
   removes blanks, tabs, CRs and LFs at its end. */
void pw_strip_config_comment(char* line);

/* Releases every category and entry and the configuration file name, and
   clears the loaded flag. Called when the context is freed. */
void pw_free_resource_config(WriterContext* ctx);
