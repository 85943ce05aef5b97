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
