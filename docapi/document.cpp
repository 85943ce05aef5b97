#include "docapi/document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "fonts/font_record.h"
#include "writer/copy_objects.h"
#include "writer/info.h"
#include "writer/placement.h"
#include "writer/reader_document.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/stamp_expansion.h"
#include "writer/update.h"
#include "writer/writer_context.h"

namespace {

// Live Document objects. Unlocked: documents are made and destroyed on one
// thread (the converter's worker).
std::int32_t g_instance_count = 0;

// A heap copy of a password; null stays null.
char* copy_secret(const char* text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// Overwrites a password before its memory goes back to the heap.
void wipe_secret(char*& text)
{
    if (!text)
        return;
    explicit_bzero(text, std::strlen(text));
    delete[] text;
    text = nullptr;
}

// Bytes of a reason kept by a Document.
constexpr std::size_t kReasonSize = PW_MESSAGE_SIZE;

// Lines of warnings kept by a Document; the last one counts those past it.
constexpr std::size_t kMaxWarnings = 100;

// What a refused open means, for lastError.
const char* open_failure(std::int32_t code)
{
    switch (code) {
    case READER_ERR_OPEN_FILE: return "the file cannot be opened for reading and writing";
    case READER_ERR_BAD_CATALOG: return "the file's catalog or page tree cannot be read";
    case READER_ERR_DAMAGED: return "not a PDF file, or damaged beyond repair";
    case READER_ERR_ENCRYPTED: return "the file is encrypted and the passwords were refused";
    default: return "the reader refused the file";
    }
}

std::int32_t round_half_up(double v)
{
    return static_cast<std::int32_t>(std::floor(v + 0.5));
}

// Copies the first `count` bytes of `bytes` into `out`, zero-filling what
// they do not hold.
void copy_string_bytes(const std::string& bytes, unsigned char* out, std::size_t count)
{
    std::memset(out, 0, count);
    std::memcpy(out, bytes.data(), std::min(count, bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Life

Document::Document()
{
    // The library's one-time start-up: the font component takes its slot in
    // the writer's module hooks (its constant tables need nothing more).
    static const bool started = [] {
        pf_register_fonts();
        return true;
    }();
    (void)started;
    // The reader's settings live at least as long as any Document.
    pw_reader_settings_init();
    ++g_instance_count;
}

Document::~Document()
{
    save();
    if (g_instance_count > 0)
        --g_instance_count;
    pw_reader_settings_release();
}

std::int32_t Document::instanceCount()
{
    return g_instance_count;
}

void Document::setLastError(const std::string& reason)
{
    last_error_ = reason.substr(0, kReasonSize - 1);
}

void Document::addWarning(const std::string& line)
{
    if (warnings_.size() < kMaxWarnings - 1) {
        warnings_.push_back(line);
        return;
    }
    if (warnings_.size() == kMaxWarnings - 1)
        warnings_.emplace_back();
    ++warnings_over_;
    warnings_.back() = std::to_string(warnings_over_) + " more item" + (warnings_over_ == 1 ? "" : "s") +
                       " not drawn";
}

void Document::takeWarnings(Document& other)
{
    if (&other == this)
        return;
    const std::size_t lines = other.warnings_.size() - (other.warnings_over_ > 0 ? 1 : 0);
    for (std::size_t i = 0; i < lines; ++i)
        addWarning(other.warnings_[i]);
    // What the other only counted is counted here too: it kept a full list,
    // so this one is full by now and the empty lines are never kept.
    for (std::int32_t k = 0; k < other.warnings_over_; ++k)
        addWarning(std::string());
    other.warnings_.clear();
    other.warnings_over_ = 0;
}

void Document::forgetPasswords()
{
    wipe_secret(owner_password);
    wipe_secret(user_password);
}

// ---------------------------------------------------------------------------
// Opening and saving

int Document::create(const char* path, std::int32_t versionCode)
{
    last_error_.clear();
    if (!path || !*path || state > DocumentClosed)
        return 0;
    writer = pw_create_writer(path, versionCode);
    if (!writer) {
        setLastError("the file cannot be created");
        return 0;
    }
    warnings_.clear();
    warnings_over_ = 0;
    pw_reset_page_settings(writer, 0);
    state = DocumentCreating;
    return 1;
}

int Document::createOn(std::FILE* file, const char* path, std::int32_t versionCode)
{
    last_error_.clear();
    if (!file || !path || !*path || state > DocumentClosed) {
        if (file)
            std::fclose(file);
        return 0;
    }
    writer = pw_create_writer_on(file, path, versionCode);
    if (!writer) {
        setLastError("the file cannot be written");
        return 0;
    }
    warnings_.clear();
    warnings_over_ = 0;
    pw_reset_page_settings(writer, 0);
    state = DocumentCreating;
    return 1;
}

int Document::open(const char* path, const char* ownerPassword, const char* userPassword,
                   std::int32_t* progress, std::int32_t flags)
{
    open_flags = flags;
    last_error_.clear();
    open_found_no_pdf_ = false;
    if (!path || !*path || state > DocumentClosed)
        return 0;
    try {
        std::unique_ptr<ReaderDocument> opened(
            new ReaderDocument(path, ownerPassword, userPassword, open_flags, progress));
        // Kept also when the open fails; a later open replaces them.
        forgetPasswords();
        owner_password = copy_secret(ownerPassword);
        user_password = copy_secret(userPassword);

        if (!opened->isOk()) {
            const std::int32_t code = opened->getErrorCode();
            opened.reset();
            open_found_no_pdf_ = code == READER_ERR_DAMAGED || code == READER_ERR_BAD_CATALOG;
            setLastError(open_failure(code));
            return code == READER_ERR_ENCRYPTED ? -2 : -1;
        }
        writer = pw_open_for_update(opened.get(), progress);
        if (!writer) {
            setLastError("the file's encryption cannot be carried on by an update");
            return -1;
        }
        warnings_.clear();
        warnings_over_ = 0;
        reader = opened.release();
        state = DocumentUpdating;
        pw_reset_page_settings(writer, 0);
        return 1;
    } catch (const std::bad_alloc&) {
        // Nothing was written: the file is as it was.
        last_error_ = "out of memory";
        return -1;
    }
}

int Document::outOfMemory()
{
    if (writer)
        pw_fail(writer, PW_ERR_NO_MEMORY);
    if (rewrite_document && rewrite_document->writer)
        pw_fail(rewrite_document->writer, PW_ERR_NO_MEMORY);
    stamping_page = 0;
    last_error_ = "out of memory";
    return -1;
}

int Document::save()
{
    try {
        return finishAndClose();
    } catch (const std::bad_alloc&) {
        // The failed writer takes its update back off the file as the
        // document closes.
        outOfMemory();
    }
    try {
        finishAndClose();
    } catch (const std::bad_alloc&) {
    }
    last_error_ = "out of memory";
    return -1;
}

int Document::finishAndClose()
{
    last_error_.clear();
    int result = 0;
    if (state == DocumentCreating) {
        // Ended and freed apart, so the cause of a failure is read in between.
        result = pw_end_document(writer) == 1 ? 1 : -1;
        const std::string why = pw_failure_message(writer);
        pw_free_context(writer);
        writer = nullptr;
        reader = nullptr;   // borrowed from a source document
        if (result != 1)
            setLastError("the new file cannot be written" + (why.empty() ? "" : ": " + why));
    } else if (state == DocumentUpdating) {
        // A document that failed before it is saved fails for that cause,
        // whatever was reported after it.
        const std::string failed_before = pw_failure_message(writer);
        // What the close needs is copied before the update is written: from
        // there on nothing that allocates may fail a written update.
        const std::string file_name = reader->getFileName();
        const char* temp_name = reader->getTempOutputName();
        const std::string temp = temp_name ? temp_name : "";
        char reason[kReasonSize];
        bool ok = pw_finish_update(writer, reader, reason, sizeof reason) == 1;
        writer = nullptr;
        if (!ok)
            setLastError("the update cannot be written: " + (failed_before.empty() ? reason : failed_before));
        if (rewrite_document) {
            // Saving the rewrite document completes the copy.
            if (rewrite_document->save() < 0) {
                if (ok)
                    setLastError(std::string("the rewritten copy cannot be written: ") +
                                 rewrite_document->lastError());
                ok = false;
            }
            rewrite_document.reset();
        }
        std::int32_t* progress = reader->getProgress();
        // The file is closed already when an update context was made on it; in
        // light mode the reader document closes it now.
        delete reader;
        reader = nullptr;
        if (!temp.empty()) {
            // One rename replaces the file: at no moment is there no file under
            // its name. On any failure the file stays as it was opened.
            if (!ok || std::rename(temp.c_str(), file_name.c_str()) != 0) {
                if (ok)
                    setLastError("the rewritten copy cannot take the file's place");
                std::remove(temp.c_str());
                ok = false;
            }
        }
        if (progress)
            *progress = 99;
        result = ok ? 1 : -1;
    }
    forgetPasswords();
    state = DocumentClosed;
    open_flags = 0;
    writer = nullptr;
    reader = nullptr;
    rewrite_document.reset();
    return result;
}

// ---------------------------------------------------------------------------
// Pages

std::int32_t Document::pageCount() const
{
    return reader ? reader->getPageCount() : 0;
}

Document* Document::selectPage(std::int32_t n)
{
    ReaderPageGeometry page;
    if (!reader || n < 1 || n > pageCount() || !reader->getPageGeometry(n, &page))
        return nullptr;
    const int r = page.rotation;
    // The reader gives the media box when the page has no crop box.
    const double* box = page.crop_box;
    std::int32_t w = round_half_up(box[2] - box[0]);
    std::int32_t h = round_half_up(box[3] - box[1]);
    // The description holds the page as displayed.
    if (r == 90 || r == 270)
        std::swap(w, h);
    setup(0, w, h, 0, 64, 64, 64, 64, 4);
    source_document = this;
    source_page = n;
    return this;
}

int Document::validatePage(const PageDescription*)
{
    return 1;
}

std::int32_t Document::encryptionKind() const
{
    if (!writer || !reader)
        return 0;
    const ReaderEncryption& enc = reader->getEncryption();
    if (!enc.encrypted)
        return 0;
    switch (enc.algorithm) {
    case READER_CRYPT_RC4:
        return enc.version == 1 ? 1 : 2;
    case READER_CRYPT_AES:
        return 3;
    case READER_CRYPT_AES256:
        return 4;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Parameters

int Document::setParameter(std::int32_t type, std::int32_t value, std::int32_t flags,
                           const char* text1, const char* text2)
{
    if (!writer)
        return 0;
    switch (type) {
    case ParamCopyOutlines:
    case ParamCopyThreads:
    case ParamCopyAcroForm:
    case ParamCopyMetadata:
    case ParamCopyViewerPreferences:
    case ParamCopyStructTree:
    case ParamCopyAnnotations:
        return pw_set_copy_option(writer, PW_COPY_OUTLINES + (type - ParamCopyOutlines), value);
    case ParamCopySource: {
        if (!text1 || !*text1)
            return 1;
        // Always a new entry: importPage then takes this source and does not
        // register its own.
        return pw_set_copy_source(writer, text1) < 1 ? -1 : 1;
    }
    case ParamPageMask:
        return setPageMask(text1);
    case ParamOutputEncryption:
        return setOutputEncryption(value, flags, text1, text2);
    case ParamOutputName:
        return pc_set_stamp_output_name(writer, text1);
    default:
        // 177 carries a Document, which a number cannot hold: only the typed
        // overload takes it.
        return 0;
    }
}

int Document::setParameter(std::int32_t type, Document* other, std::int32_t flags)
{
    if (!writer || type != ParamCopyEncryption)
        return 0;
    return copyEncryptionFrom(other, flags);
}

int Document::setPageMask(const char* text)
{
    if (!text)
        return 1;
    const std::int32_t pages = pageCount();
    // Without an opened file there are no pages to mask.
    if (pages <= 0)
        return 0;
    // One byte per page, as many as there are pages: a zero byte is a page
    // to skip, not the end of the mask.
    return pw_set_page_mask(writer, reinterpret_cast<const unsigned char*>(text), pages) == 1 ? 1 : -1;
}

int Document::setOutputEncryption(std::int32_t value, std::int32_t flags, const char* owner,
                                  const char* user)
{
    // Encryption of an update is the source file's own.
    if (state != DocumentCreating)
        return 0;
    if (value == 0 && flags == 0 && !owner && !user)
        return pw_setup_encryption(writer, 0, 64, 16, nullptr, nullptr) == 1 ? 1 : 0;

    int mode = 0;
    int key_length = 0;
    switch (value) {
    case 1: case 5: case 40:
        mode = 1;
        key_length = 5;
        break;
    case 2: case 16: case 128:
        mode = 1;
        key_length = 16;
        break;
    case OutputEncryptionAes128:
        mode = 3;
        key_length = 16;
        break;
    default:
        return -1;   // never a weaker method in place of one asked for
    }

    std::uint32_t bits = 0;
    if (flags & PermitPrinting) {
        pw_set_bit(&bits, 3);
        pw_set_bit(&bits, 12);
    }
    if (flags & PermitCopying) {
        pw_set_bit(&bits, 5);
        pw_set_bit(&bits, 10);
    }
    if (flags & PermitModifying) {
        pw_set_bit(&bits, 4);
        pw_set_bit(&bits, 6);
        pw_set_bit(&bits, 9);
        pw_set_bit(&bits, 11);
    }
    char owner_cut[33] = {};
    char user_cut[33] = {};
    if (owner)
        std::memcpy(owner_cut, owner, strnlen(owner, 32));
    if (user)
        std::memcpy(user_cut, user, strnlen(user, 32));
    const int done = pw_setup_encryption(writer, mode, static_cast<int>(bits), key_length,
                                         owner_cut, user_cut);
    explicit_bzero(owner_cut, sizeof owner_cut);
    explicit_bzero(user_cut, sizeof user_cut);
    return done == 1 ? 1 : 0;
}

int Document::copyEncryptionFrom(Document* other, std::int32_t flags)
{
    if (state != DocumentCreating)
        return 0;
    if (!other || !other->reader)
        return 1;
    // The writer's own encryption stays unless the caller asks for the other's.
    if (flags == 0 && pw_encryption_mode(writer) != 0)
        return 1;
    const ReaderEncryption& enc = other->reader->getEncryption();
    if (!enc.encrypted)
        return 1;

    // The copy must be the very method of the source, or its keys do not open
    // it: anything the writer does not write again exactly is refused.
    int mode = 0;
    const std::int32_t kind = other->encryptionKind();
    if (kind == 1 || kind == 2)
        mode = 1;
    else if (kind == 3)
        mode = 3;
    else
        return -1;   // AES-256 or an unknown method

    std::uint8_t key[32] = {};
    std::int32_t key_length = 0;
    if (!other->reader->getFileKey(key, &key_length))
        return -1;
    if (!enc.has_dictionary)
        return -1;
    if (enc.length_entry && *enc.length_entry / 8 != key_length)
        return -1;
    const int r = enc.revision;
    // The writer writes revision 2 for 5-byte RC4 keys, 3 for 16-byte ones and
    // 4 for AES with its metadata encrypted.
    if (mode == 1 && !((key_length == 5 && r == 2) || (key_length == 16 && r == 3)))
        return -1;
    if (mode == 3 && (key_length != 16 || r != 4 || (enc.encrypt_metadata && !*enc.encrypt_metadata)))
        return -1;
    // The keys hang on the first identifier: it must travel whole.
    if (enc.first_file_id.size() != 16)
        return -1;

    PwCopiedEncryption copied{};
    copied.mode = mode;
    copied.key_length = key_length;
    std::memcpy(copied.file_key, key, static_cast<std::size_t>(key_length));
    explicit_bzero(key, sizeof key);
    copy_string_bytes(enc.owner_string, copied.owner_key, 32);
    copy_string_bytes(enc.user_string, copied.user_key, 32);
    std::memcpy(copied.file_id, enc.first_file_id.data(), 16);
    copied.permissions = enc.permissions_entry ? *enc.permissions_entry : enc.permission_flags;
    const int set = pw_set_copied_encryption(writer, &copied);
    explicit_bzero(&copied, sizeof copied);
    return set == 1 ? 1 : -1;
}

// ---------------------------------------------------------------------------
// Information

int Document::copyInfoFrom(Document* other)
{
    if (!other || !other->reader || !writer)
        return 0;
    ReaderDocument* source = other->reader;
    if (!source->isOk())
        return 0;
    // Catalog entries go into the catalog of a new file only; an update keeps
    // its own catalog.
    if (state == DocumentCreating && pw_copy_source_catalog(writer, source) < 0)
        return -1;
    pw_take_info_values(writer, source->getInfo(), 1);
    return 1;
}
