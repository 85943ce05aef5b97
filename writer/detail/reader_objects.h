// The writer's functions over the reader's own objects: the object
// serialiser, the object copier's walk and the inherited media box. Private
// to the writer (they take the reader library's `Object`); other folders
// reach a parsed file through ReaderDocument's plain records only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "writer/copy_objects.h"
#include "writer/detail/reader_imp.h"
#include "writer/overlay.h"
#include "writer/update.h"

// ---------------------------------------------------------------------------
// Object serialiser (writer/update.h)

/* Appends the PDF text of `object` at `*position` of `*buffer` (process heap,
   `*capacity` + 0x8000 bytes allocated; grows with realloc), each item followed
   by one blank and the text by a NUL. Strings are encrypted for the output's
   current object (`output.object_number` / `generation`, absolute) when the
   document is encrypted. `mode` is a PwSerializeMode; `length_flag` -1 writes
   an integer n as (n / 16 + 2) x 16. Returns 1, or 0 when memory ran out. */
int pw_serialize_object(ReaderDocument* reader, WriterContext* ctx, const Object& object,
                        char** buffer, std::size_t* capacity, std::size_t* position, int mode,
                        int length_flag);

// ---------------------------------------------------------------------------
// Object copier (writer/copy_objects.h)

/* Copies object `object` of `source` (number and generation of the reference
   that reached it when `is_reference` is 1) and everything it refers to into
   the list after `*tail`, which moves to the last node. For a page: called
   with `page_number` = its own number and level 0; other pages of the source
   are never followed, /Parent is kept for pw_rewrite_parents, annotations and
   article beads follow the copy options. Inherited attributes (/MediaBox,
   /CropBox, /Rotate, /Resources) are made the page's own. Objects come into
   the list after the objects they refer to; the page itself last. The walk
   keeps its own stack (no recursion), ends at objects already mapped (cycles,
   shared objects) and leaves `length_index` unused (lengths are always
   written direct). 1, 0 for bad arguments, -1 when memory ran out. */
int pw_copy_object_tree(ReaderDocument* source, WriterContext* ctx, const Object& object,
                        int number, int generation, CopyNode** tail, int is_reference,
                        int page_number, int level, int length_index);

/* Copies the entries of source catalog `catalog` (reached through object
   `number`, `generation`) with everything they refer to: /Pages and page
   objects never, the optional entries by the copy options. The catalog's own
   text (its /Pages left out) replaces `copied_catalog_text` (context
   allocator: a 32-bit length, the text, a NUL) and its number becomes
   `root_number`; the other objects go into the list after `*tail`. 1, 0 for
   bad arguments, -1 when memory ran out. */
int pw_copy_catalog_entries(ReaderDocument* source, WriterContext* ctx, const Object& catalog,
                            int number, int generation, CopyNode** tail, int is_reference,
                            int level);

/* Makes the text of one source object (number and generation as in the source)
   with its references renumbered and, for a stream, its body; appends it to the
   list after `*tail` (which moves on). `parent_number` above 0: a page whose
   /Parent is that source number (kept for pw_rewrite_parents); 0 an ordinary
   object; -3 the catalog (/Pages left out; its text goes to
   `copied_catalog_text`, not into the list). 1, -1 when memory ran out or a
   stream body cannot be read, 0 for bad arguments. */
int pw_copy_one_object(ReaderDocument* source, WriterContext* ctx, const Object& object,
                       int number, int generation, CopyNode** tail, int parent_number,
                       int length_index);

/* Appends the body of source stream `stream` (object `number`, `generation` in
   the source) at `*position` of `*record` (process heap, `*capacity` + 0x8000
   bytes; grows): the reader's undecoded bytes (decrypted, still encoded), cut
   to the data really in the file when /Length claims more, then encrypted for
   the output's current object when this document is encrypted. Returns the
   number of bytes appended (the stream's new /Length), -1 on failure. */
std::int64_t pw_copy_stream_data(ReaderDocument* source, WriterContext* ctx, const Object& stream,
                                 int number, int generation, char** record, std::size_t* capacity,
                                 std::size_t* position);

// ---------------------------------------------------------------------------
// Page overlay (writer/overlay.h)

/* Appends "/MediaBox [ ... ] " with the first /MediaBox found on `page` (a
   reader page dictionary) or up its /Parent chain; 1 appended, 0 none found.
   Elements are written as the serialiser writes numbers. */
int pw_append_inherited_media_box(WriterContext* ctx, ReaderDocument* reader, const Object& page,
                                  std::string* text);

// ---------------------------------------------------------------------------
// Page-tree nodes of an update's source (writer/detail/update_imp.h)

/* The object that `ref` (a reference to a page-tree node of the source)
   names, as the reader reads it: parsed once per update and kept, so that
   looking up what the pages under a node inherit does not parse the node
   (with all its kids) once per page. A copy (the reader's copies share
   their dictionaries); null when `ref` is no reference to an object of the
   source's table. */
Object pw_source_node(WriterContext* ctx, ReaderDocument* reader, const Object& ref);
