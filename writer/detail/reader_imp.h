#pragma once
// The reader library's objects behind a ReaderDocument, for the writer modules
// that read the parsed file (opening for update, the page overlay, the update
// tail, the object copier). Not part of the library's public headers: this one
// includes the reader's own headers.
#include <memory>

#include <goo/GooString.h>
#include <PDFDoc.h>
#include <XRef.h>
#include <Catalog.h>
#include <goo/gfile.h>
#include <Object.h>

#include "writer/reader_document.h"

struct ReaderDocumentImp {
    // Declared before `doc` so it is destroyed after it: the reader's stream
    // reads through this file, which closes its own descriptor (a second one
    // onto the file that ReaderDocument opened for reading and writing).
    std::unique_ptr<GooFile> reader_file;
    std::unique_ptr<PDFDoc> doc;  // null when the file did not open
};

/* The reader's document of `reader`; borrowed, null when the file did not open. */
inline PDFDoc* pw_reader_pdfdoc(const ReaderDocument* reader)
{
    return reader && reader->imp() ? reader->imp()->doc.get() : nullptr;
}

/* The values of information dictionary `info` by the keys the writer carries
   (READER_INFO_KEYS); not present when `info` is no dictionary. */
inline ReaderInfo pw_reader_info_of(const Object& info)
{
    ReaderInfo out;
    if (!info.isDict())
        return out;
    out.present = true;
    for (int i = 0; i < READER_INFO_KEY_COUNT; ++i) {
        Object value = info.dictLookup(READER_INFO_KEYS[i]);
        if (value.isString()) {
            out.values[i].kind = READER_VALUE_STRING;
            out.values[i].bytes = value.getString()->toStr();
        } else if (value.isName()) {
            out.values[i].kind = READER_VALUE_NAME;
            out.values[i].bytes = value.getName();
        }
    }
    return out;
}
