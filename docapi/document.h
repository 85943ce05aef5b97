// The document API's chief header: a `Document` is the one object through which
// callers use the PDF library. It stands for one PDF file that is either being
// written from nothing (`create`) or opened for an incremental update (`open`),
// and owns the writer context of that file and, for an opened file, the reader
// document that parsed it.
//
// Results: 1 success; 0 bad arguments, wrong state or not found; -1 failure;
// -2 (`open` only) the passwords were refused.
//
// A Document is also the page description of the page it selected last
// (`selectPage`), so it can be handed to another Document's `applyPage` as the
// description of one of its pages. Plain class, not polymorphic.
//
// One thread at a time: the process-wide count of documents and the reader's
// settings object that the first document creates are not locked. Create and
// destroy documents on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "docapi/page_description.h"

struct WriterContext;
class ReaderDocument;

// `state` of a Document.
enum DocumentState : std::int32_t {
    DocumentClosed = 0,     // nothing open
    DocumentCreating = 1,   // a new file being written (`create`)
    DocumentUpdating = 2,   // an existing file opened for an incremental update (`open`)
};

// `mode` of applyPage.
constexpr std::int32_t ModeStamp = 1;             // stamp the items onto an existing page
// `n` of applyByRewrite: stamp every page of the page mask.
constexpr std::int32_t RewriteAllMasked = -888;

// `type` of setParameter.
enum DocumentParameter : std::int32_t {
    ParamCopyEncryption = 177,        // another Document's encryption (typed overload only)
    ParamCopyOutlines = 301,          // copy option: the catalog's /Outlines
    ParamCopyThreads = 302,           // copy option: /Threads and article beads
    ParamCopyAcroForm = 303,          // copy option: /AcroForm and widget annotations
    ParamCopyMetadata = 304,          // copy option: /Metadata
    ParamCopyViewerPreferences = 305, // copy option: /ViewerPreferences
    ParamCopyStructTree = 306,        // copy option: /StructTreeRoot
    ParamCopyAnnotations = 307,       // copy option: annotations other than form fields
    ParamCopySource = 311,            // text1: the file that copied pages come from
    ParamPageMask = 312,              // text1: pageCount bytes, one per page: nonzero =
                                      // apply, zero = skip
    ParamOutputEncryption = 313,      // value kind, flags permissions, text1/text2 passwords
    ParamOutputName = 314,            // text1: the name stamps show for the file (\f, \F);
                                      // null: the file's own
};

// `value` of setParameter type 313 (output encryption of a new file).
enum OutputEncryption : std::int32_t {
    OutputEncryptionRc4Kind40 = 1,    // RC4, 40-bit key (also 5 and 40)
    OutputEncryptionRc4Kind128 = 2,   // RC4, 128-bit key (also 16 and 128)
    OutputEncryptionAes128 = 3,       // AES, 128-bit key (AESV2)
};

// `flags` bits of setParameter type 313.
enum OutputPermission : std::int32_t {
    PermitPrinting = 1,               // print, also at high quality
    PermitCopying = 2,                // copy and extract text and graphics
    PermitModifying = 4,              // modify, annotate, fill forms, assemble
};

class Document : public PageDescription {
public:
    /* An empty, closed document. The first live Document of the process makes
       the reader's settings object; the count of live documents goes up. */
    Document();
    /* Saves (see `save`), then the count goes down; the last Document releases
       the reader's settings object. Passwords are wiped. */
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    /* Starts a new PDF file at `path` with header version code `versionCode`
       (10..18). 1, or 0 for a null or empty path, a document already open or a
       writer that cannot be made. Copies `path`. */
    int create(const char* path, std::int32_t versionCode);

    /* Opens an existing file for an incremental update. Passwords may be null;
       `progress` (caller-owned, may be null) receives 3, 5, 7, page steps and
       17..20; `flags` 1 opens in light mode. 1 opened; 0 null or empty path or
       a document already open; -2 encrypted and the passwords were refused; -1
       any other failure (the file is untouched). A failed open leaves the
       document closed and may be repeated. The passwords are kept (wiped when
       replaced, saved or destroyed) and never logged. */
    int open(const char* path, const char* ownerPassword, const char* userPassword,
             std::int32_t* progress, std::int32_t flags);

    /* Finishes and closes whatever is open and returns to `closed`: a new file
       is written in full; an update is appended to the file, and a rewritten
       copy (when one was made) then replaces the file by one rename. 1 saved;
       0 nothing was open; -1 something failed (the file as it was opened stays,
       the copy is removed). The progress counter of `open` receives 99. */
    int save();
    // Memory that runs out inside open, save or a page application never
    // ends the process: the call fails with "out of memory" and the file is
    // left as it was opened.

    /* Makes this document's page description describe page `n` of the opened
       file (its crop box in displayed orientation, paper code 0) with this
       document as its source. This document, or null when there is no file or
       `n` is outside 1..pageCount. */
    Document* selectPage(std::int32_t n);

    /* Pages of the opened file; 0 when there is none. */
    std::int32_t pageCount() const;

    /* Encryption of the opened file: 0 none (or no file), 1 RC4 with /V 1,
       2 RC4 otherwise, 3 AES with a 128-bit key, 4 AES with a 256-bit key. */
    std::int32_t encryptionKind() const;

    /* Sets parameter `type` (DocumentParameter) on the writer. 1 done; 0 no
       writer, unknown type or wrong state (177 is passed through the typed
       overload; 177 and 313 only on a new file; 312 only on an opened file,
       whose `pageCount` bytes `text1` must hold, zero bytes included); -1
       refused (313: a kind the writer does not make) or out of memory. */
    int setParameter(std::int32_t type, std::int32_t value, std::int32_t flags,
                     const char* text1 = nullptr, const char* text2 = nullptr);

    /* Type 177: the output of this new file takes `other`'s encryption whole
       (method, key, /O, /U, /P and the first identifier). Null `other` or an
       unencrypted one: 1, nothing changes. When this writer has encryption of
       its own and `flags` is 0 it stays: 1. A method the writer cannot make
       again exactly is refused: -1, nothing changes. 0 for another type, no
       writer or wrong state. */
    int setParameter(std::int32_t type, Document* other, std::int32_t flags);

    /* Copies another opened document's catalog entries (a new file only) and
       its information values that this writer does not hold yet (never
       /ModDate: the output writes its own). 1; 0 when `other` has no file or
       this document has no writer; -1 when memory ran out while copying. */
    int copyInfoFrom(Document* other);

    /* Checks a description before it is applied; always 1. */
    int validatePage(const PageDescription* description);

    // Page application (built with the item renderers).
    /* Puts `description` into the file: a new page, a copied page, or stamped
       onto page `n` (mode ModeStamp). 1, 0, or an applyByRewrite result <= 0;
       in mode ModeStamp 0 also when the page tree names no page object at `n`
       (nothing to stamp there; `warnings` says so), -1 when page `n` cannot be
       stamped (a page the update cannot rewrite, or the document failed; see
       lastError): a page is never answered 1 unless it was stamped. An item that cannot be drawn (a file
       missing or damaged, a font not found) leaves the page without it and
       the result as it is: `warnings` names it. */
    int applyPage(const PageDescription* description, std::int32_t mode, std::int32_t n);
    /* Draws every item of `description` onto the current page; 1, 0 for null.
       Items not drawn are added to `warnings`. */
    int drawItems(const PageDescription* description);
    /* Copies the page `description` stands for into this new file; 1 or 0. */
    int importPage(const PageDescription* description);
    /* Applies `description` on a rewritten copy of the file; 1, or 0 or a
       negative `open` result. */
    int applyByRewrite(const PageDescription* description, std::int32_t n);

    /* Number of live Document objects in the process. */
    static std::int32_t instanceCount();

    /* Why the latest create, open, page application or save of this document
       failed, as one line of text; "" when it did not fail (each of them
       clears it as it begins: a failure is never reported again after a later
       success). Never holds a password. Borrowed; valid until the next
       operation. */
    const char* lastError() const { return last_error_.c_str(); }

    /* True when the latest open failed because the reader found no PDF in
       the file: no document it could read, not even by rebuilding the
       cross-reference table, or no catalog and page tree in what it read.
       False after any other failure (passwords, encryption the update
       cannot continue, a file that cannot be opened, memory). */
    bool openFoundNoPdf() const { return open_found_no_pdf_; }

    /* The items that the latest page application (applyPage or
       applyByRewrite, and drawItems called since) could not draw, one line
       each: the page, the item's place in its description, its kind and
       file, and why, e.g. `page 2, item 1 (image "logo.png"): not drawn: No
       such file or directory`. At most 100 lines; the last one then counts
       the rest. Empty when every item was drawn; cleared as a page
       application begins and by create and open, kept by save. Borrowed. */
    const std::vector<std::string>& warnings() const { return warnings_; }

    // The document's record. Readable by the page application and tests;
    // change only through the operations above.
    std::int32_t state = DocumentClosed;      // a DocumentState
    std::int32_t open_flags = 0;              // reader open mode given to the last `open`
    std::unique_ptr<Document> rewrite_document;   // a rewritten copy receiving later pages
    WriterContext* writer = nullptr;          // owned; freed by `save`
    ReaderDocument* reader = nullptr;         // owned while updating; borrowed while creating
                                              // (a source of copied pages)
    char* owner_password = nullptr;           // process heap; wiped before it is freed
    char* user_password = nullptr;            // process heap; wiped before it is freed
    std::int32_t stamping_page = 0;           // 1 while drawItems draws onto a page of the
                                              // opened file (no page can be added there)

    /* Records `reason` as the latest failure (see lastError). */
    void setLastError(const std::string& reason);
    /* Adds `line` to the warnings (see warnings); past the limit it is counted. */
    void addWarning(const std::string& line);
    /* Moves `other`'s warnings to the end of this document's. */
    void takeWarnings(Document& other);

private:
    /* `create` on `file`, a stream already open for writing that `path`
       names; the writer takes it over (also when 0 is returned). */
    int createOn(std::FILE* file, const char* path, std::int32_t versionCode);
    int copyEncryptionFrom(Document* other, std::int32_t flags);
    int setOutputEncryption(std::int32_t value, std::int32_t flags, const char* owner,
                            const char* user);
    int setPageMask(const char* text);
    void forgetPasswords();
    /* save's work; see save. */
    int finishAndClose();
    /* Memory ran out inside an operation: the document fails (an update then
       goes back off the file when it is saved) and lastError says so. -1. */
    int outOfMemory();

    std::string last_error_;   // see lastError
    bool open_found_no_pdf_ = false;   // see openFoundNoPdf
    std::vector<std::string> warnings_;   // see warnings
    std::int32_t warnings_over_ = 0;      // lines past the limit, counted in the last one
};
