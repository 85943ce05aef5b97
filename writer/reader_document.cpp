#include "writer/reader_document.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <Error.h>
#include <GlobalParams.h>
#include <Object.h>
#include <Page.h>
#include <Stream.h>

#include "platform/clock.h"
#include "platform/files.h"
#include "writer/writer_context.h"
#include "writer/detail/reader_imp.h"

namespace {

// The header must start within the first 1024 bytes; "%PDF-" may begin at 0 .. 1018.
constexpr size_t kHeaderWindow = 1024;
// "startxref" and its number sit within the last bytes of the file; readers look at
// the last 1024, this window is more lenient towards trailing garbage.
constexpr int64_t kTailWindow = 4096;

// The reader reports syntax problems it works around; the system only wants the
// ok flag and the error code, so every message ends here.
void SilentReaderMessage(ErrorCategory, Goffset, const char*) {}

std::optional<GooString> PasswordOf(const char* password)
{
    if (!password)
        return std::nullopt;
    return GooString(password);
}

bool IsPdfBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// Position of "%PDF-" in the first bytes of the file, as readers search it;
// npos when absent.
size_t HeaderPosition(std::string_view head)
{
    const std::string_view tag = "%PDF-";
    for (size_t i = 0; i + tag.size() <= head.size() && i + tag.size() < kHeaderWindow; ++i) {
        if (head.compare(i, tag.size(), tag) == 0)
            return i;
    }
    return std::string_view::npos;
}

// The version number after "%PDF-" in the first bytes of the file; 0 when absent.
// Parsed without the C library's locale (a German locale must still read 1.4).
double HeaderVersion(std::string_view head)
{
    const std::string_view tag = "%PDF-";
    for (size_t i = 0; i + tag.size() <= head.size() && i + tag.size() < kHeaderWindow; ++i) {
        if (head.compare(i, tag.size(), tag) != 0)
            continue;
        const char* first = head.data() + i + tag.size();
        const char* last = first;
        const char* end = head.data() + head.size();
        while (last < end && ((*last >= '0' && *last <= '9') || *last == '.'))
            ++last;
        double version = 0.0;
        auto [ptr, ec] = std::from_chars(first, last, version, std::chars_format::fixed);
        (void)ptr;
        return ec == std::errc() ? version : 0.0;
    }
    return 0.0;
}

// The offset after the last "startxref" in the file's tail; -1 when there is none.
int64_t LastStartXRef(std::string_view tail)
{
    const size_t at = tail.rfind("startxref");
    if (at == std::string_view::npos)
        return -1;
    size_t pos = at + std::strlen("startxref");
    while (pos < tail.size() && IsPdfBlank(tail[pos]))
        ++pos;
    int64_t offset = -1;
    auto [ptr, ec] = std::from_chars(tail.data() + pos, tail.data() + tail.size(), offset);
    (void)ptr;
    return ec == std::errc() && offset >= 0 ? offset : -1;
}

// True when `owner` opens the file as its owner password. The reader keeps which
// password it accepted to itself, so the file is opened twice more with `owner`
// and two user passwords that differ in their first byte: both open only when
// the owner password was accepted (no user password equals both).
bool OwnerPasswordOpens(GooFile* file, const char* owner)
{
    for (const char* wrong_user : {"\x01 no user password", "\x02 no user password"}) {
        auto* stream = new FileStream(file, 0, false, file->size(), Object(objNull));
        PDFDoc probe(stream, GooString(owner), GooString(wrong_user));
        if (!probe.isOk())
            return false;
    }
    return true;
}

std::string StringBytes(const Object& obj)
{
    if (!obj.isString())
        return {};
    return obj.getString()->toStr();
}

}  // namespace

namespace {

// Holds on the reader's settings. Unlocked: the library is used by one thread
// at a time.
int g_settings_holds = 0;

}  // namespace

int pw_reader_settings_init()
{
    int created = 0;
    if (!globalParams) {
        globalParams = std::make_unique<GlobalParams>();
        created = 1;
    }
    globalParams->setTextEncoding("Latin1");
    globalParams->setErrQuiet(true);
    setErrorCallback(&SilentReaderMessage);
    ++g_settings_holds;
    return created;
}

void pw_reader_settings_release()
{
    if (g_settings_holds <= 0)
        return;
    if (--g_settings_holds == 0)
        globalParams.reset();
}

void pw_make_name_tag_from_ticks(char* buffer)
{
    // Digit d becomes the letter at (character code of d) mod 26 of this alphabet.
    static const char kAlphabet[] = "XVUTEQYONMLGIHJZFSDCBARKWP";
    char digits[16];
    const int count = static_cast<int>(pw_format_integer(digits, sizeof digits, plat::TickCount()));
    const int used = std::min(count, 5);
    const int missing = 5 - used;
    for (int k = 0; k < missing; ++k)
        buffer[k] = 'X';
    for (int j = 0; j < used; ++j)
        buffer[missing + j] = kAlphabet[static_cast<unsigned char>(digits[count - 1 - j]) % 26];
    buffer[5] = '\0';
}

ReaderDocument::ReaderDocument(const std::string& fileName, const char* ownerPassword,
                               const char* userPassword, int32_t openMode, int32_t* progress)
    : open_mode_(openMode), progress_(progress), imp_(std::make_unique<ReaderDocumentImp>()),
      file_name_(fileName)
{
    pw_reader_settings_init();   // held for the life of this document
    open(ownerPassword, userPassword);
}

ReaderDocument::~ReaderDocument()
{
    // The reader's document goes first: its stream reads through reader_file.
    imp_.reset();
    // After a hand-over the update context has closed the file already.
    if (file_ && !file_handed_over_)
        std::fclose(file_);
    file_ = nullptr;
    pw_reader_settings_release();
}

void ReaderDocument::open(const char* ownerPassword, const char* userPassword)
{
    if (progress_)
        *progress_ = 3;

    // Only the name as given: on this file system another letter case can name
    // another file. The update is appended through this stream: never through
    // a symbolic link put at the name.
    file_ = plat::OpenRegularFileForUpdate(file_name_.c_str());
    if (!file_) {
        error_code_ = READER_ERR_OPEN_FILE;
        return;
    }
    if (!readFileFacts()) {
        error_code_ = READER_ERR_OPEN_FILE;
        return;
    }

    // The reader gets a descriptor of its own onto the same file: it closes what it
    // is given, and must not move the position of the file the update appends through.
    const int fd = ::open(file_name_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_code_ = READER_ERR_OPEN_FILE;
        return;
    }
    struct stat ours {}, theirs {};
    if (::fstat(fileno(file_), &ours) != 0 || ::fstat(fd, &theirs) != 0 ||
        ours.st_dev != theirs.st_dev || ours.st_ino != theirs.st_ino) {
        ::close(fd);  // the name was replaced between the two opens
        error_code_ = READER_ERR_OPEN_FILE;
        return;
    }
    imp_->reader_file = GooFile::open(fd);
    if (!imp_->reader_file) {
        ::close(fd);
        error_code_ = READER_ERR_OPEN_FILE;
        return;
    }
    // The document owns the stream; the stream borrows reader_file.
    auto* stream = new FileStream(imp_->reader_file.get(), 0, false,
                                  imp_->reader_file->size(), Object(objNull));
    imp_->doc = std::make_unique<PDFDoc>(stream, PasswordOf(ownerPassword),
                                         PasswordOf(userPassword), nullptr,
                                         [this] { xref_reconstructed_ = true; });
    PDFDoc* doc = imp_->doc.get();
    error_code_ = doc->isOk() ? READER_ERR_NONE : doc->getErrorCode();

    // The reader reads the cross-reference table, checks the passwords and reads
    // the catalog in one go; the codes follow what it got through.
    const bool xref_read = error_code_ == READER_ERR_NONE ||
                           error_code_ == READER_ERR_ENCRYPTED ||
                           error_code_ == READER_ERR_BAD_CATALOG;
    if (progress_ && xref_read)
        *progress_ = 5;
    if (error_code_ != READER_ERR_NONE)
        return;
    readEncryption(ownerPassword);
    if (progress_)
        *progress_ = 7;

    if (open_mode_ != 1 && !buildPageMarks()) {
        error_code_ = READER_ERR_DAMAGED;
        return;
    }
    ok_ = true;
}

bool ReaderDocument::readFileFacts()
{
    char head[kHeaderWindow];
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        return false;
    const size_t head_len = std::fread(head, 1, sizeof head, file_);
    pdf_version_ = HeaderVersion(std::string_view(head, head_len));
    const size_t header = HeaderPosition(std::string_view(head, head_len));
    header_offset_ = header == std::string_view::npos ? 0 : static_cast<int64_t>(header);

    if (fseeko(file_, 0, SEEK_END) != 0)
        return false;
    const int64_t size = ftello(file_);
    if (size < 0)
        return false;
    const int64_t tail_start = std::max<int64_t>(0, size - kTailWindow);
    std::string tail(static_cast<size_t>(size - tail_start), '\0');
    if (fseeko(file_, tail_start, SEEK_SET) != 0)
        return false;
    tail.resize(std::fread(tail.data(), 1, tail.size(), file_));
    newest_xref_offset_ = LastStartXRef(tail);
    std::rewind(file_);
    return true;
}

void ReaderDocument::readEncryption(const char* ownerPassword)
{
    PDFDoc* doc = imp_->doc.get();
    XRef* xref = doc->getXRef();
    if (!xref->isEncrypted())
        return;
    ReaderEncryption& enc = encryption_;
    enc.encrypted = true;
    enc.permission_flags = xref->getPermFlags();

    unsigned char* key = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int key_length = 0;
    xref->getEncryptionParameters(&key, &algorithm, &key_length);
    enc.key_length = std::clamp(key_length, 0, 32);
    if (key && enc.key_length > 0)
        std::memcpy(enc.file_key, key, static_cast<size_t>(enc.key_length));
    enc.algorithm = algorithm == cryptAES ? READER_CRYPT_AES
                    : algorithm == cryptAES256 ? READER_CRYPT_AES256
                                               : READER_CRYPT_RC4;

    // The /Encrypt dictionary is stored in the clear: keep the reader from
    // decrypting its /O and /U as it fetches it.
    xref->markUnencrypted();
    Object trailer_encrypt = xref->getTrailerDict()->dictLookup("Encrypt");
    if (trailer_encrypt.isDict()) {
        Object v = trailer_encrypt.dictLookup("V");
        Object r = trailer_encrypt.dictLookup("R");
        enc.version = v.isInt() ? v.getInt() : 0;
        enc.revision = r.isInt() ? r.getInt() : 0;
        enc.owner_string = StringBytes(trailer_encrypt.dictLookup("O"));
        enc.user_string = StringBytes(trailer_encrypt.dictLookup("U"));
        enc.has_dictionary = true;
        Object length = trailer_encrypt.dictLookup("Length");
        if (length.isInt())
            enc.length_entry = length.getInt();
        Object permissions = trailer_encrypt.dictLookup("P");
        if (permissions.isInt())
            enc.permissions_entry = permissions.getInt();
        Object metadata = trailer_encrypt.dictLookup("EncryptMetadata");
        if (metadata.isBool())
            enc.encrypt_metadata = metadata.getBool();
    }
    enc.owner_password_ok = ownerPassword && OwnerPasswordOpens(imp_->reader_file.get(), ownerPassword);

    Object id = xref->getTrailerDict()->dictLookup("ID");
    if (id.isArray() && id.arrayGetLength() > 0)
        enc.first_file_id = StringBytes(id.arrayGet(0));
}

bool ReaderDocument::buildPageMarks()
{
    PDFDoc* doc = imp_->doc.get();
    const int64_t last_plus_one = doc->getXRef()->getNumObjects();
    if (last_plus_one <= 0)
        return false;
    page_object_marks_.assign(static_cast<size_t>(last_plus_one) + 1, 0);

    Catalog* catalog = doc->getCatalog();
    const int pages = catalog->getNumPages();
    // Up to 8 pages add one step each; more pages add one at about every eighth.
    const double step = pages * 0.125;
    double threshold = step;
    for (int i = 1; i <= pages; ++i) {
        const Ref* ref = catalog->getPageRef(i);
        if (ref && ref->num >= 0 && ref->num <= last_plus_one)
            page_object_marks_[static_cast<size_t>(ref->num)] = 1;
        if (progress_ && (step <= 1 || i >= static_cast<int>(threshold))) {
            ++*progress_;
            threshold += step;
        }
    }
    return true;
}

int32_t ReaderDocument::getPageCount() const
{
    return ok_ ? imp_->doc->getCatalog()->getNumPages() : 0;
}

bool ReaderDocument::getPageGeometry(int32_t page, ReaderPageGeometry* out) const
{
    if (!ok_ || !out || page < 1 || page > getPageCount())
        return false;
    Page* p = imp_->doc->getCatalog()->getPage(page);
    if (!p)
        return false;
    // The reader gives the media box as the crop box of a page that has none.
    const PDFRectangle* crop = p->getCropBox();
    const PDFRectangle* media = p->getMediaBox();
    const double crop_box[4] = {crop->x1, crop->y1, crop->x2, crop->y2};
    const double media_box[4] = {media->x1, media->y1, media->x2, media->y2};
    std::copy(crop_box, crop_box + 4, out->crop_box);
    std::copy(media_box, media_box + 4, out->media_box);
    out->has_crop_box = p->isCropped();
    out->rotation = p->getRotate();
    return true;
}

ReaderInfo ReaderDocument::getInfo() const
{
    if (!ok_)
        return {};
    return pw_reader_info_of(imp_->doc->getXRef()->getTrailerDict()->dictLookup("Info"));
}

bool ReaderDocument::isOk() const
{
    return ok_;
}

int32_t ReaderDocument::getErrorCode() const
{
    return error_code_;
}

XRef* ReaderDocument::getXRef() const
{
    return ok_ ? imp_->doc->getXRef() : nullptr;
}

Catalog* ReaderDocument::getCatalog() const
{
    return ok_ ? imp_->doc->getCatalog() : nullptr;
}

FILE* ReaderDocument::handOverFile()
{
    if (file_)
        file_handed_over_ = true;
    return file_;
}

int32_t ReaderDocument::isPageObject(int64_t objectNumber) const
{
    if (open_mode_ == 1 || objectNumber < 0 ||
        objectNumber >= static_cast<int64_t>(page_object_marks_.size()))
        return 0;
    return page_object_marks_[static_cast<size_t>(objectNumber)];
}

const char* ReaderDocument::getTempOutputName() const
{
    return temp_output_name_ ? temp_output_name_->c_str() : nullptr;
}

void ReaderDocument::setTempOutputName(const char* name)
{
    if (name)
        temp_output_name_ = name;
    else
        temp_output_name_.reset();
}

int32_t ReaderDocument::getFileKey(uint8_t* key, int32_t* keyLength) const
{
    if (encryption_.key_length == 0)
        return 0;
    std::memcpy(key, encryption_.file_key, static_cast<size_t>(encryption_.key_length));
    *keyLength = encryption_.key_length;
    return 1;
}

int32_t ReaderDocument::getXRefSize() const
{
    return ok_ ? imp_->doc->getXRef()->getNumObjects() : 0;
}

ReaderXRefEntry ReaderDocument::getXRefEntry(int32_t objectNumber) const
{
    ReaderXRefEntry out;
    if (objectNumber < 0 || objectNumber >= getXRefSize())
        return out;
    // Older sections load on demand, entry by entry.
    const XRefEntry* entry = imp_->doc->getXRef()->getEntry(objectNumber, false);
    if (!entry)
        return out;
    switch (entry->type) {
    case xrefEntryUncompressed:
        out.kind = READER_XREF_IN_USE;
        out.offset = entry->offset;
        out.generation = entry->gen;
        break;
    case xrefEntryCompressed:
        out.kind = READER_XREF_COMPRESSED;
        out.stream_number = static_cast<int32_t>(entry->offset);
        out.stream_index = entry->gen;
        break;
    case xrefEntryFree:
        out.generation = entry->gen;
        break;
    default:
        break;
    }
    return out;
}

bool ReaderDocument::isXRefStream() const
{
    return ok_ && imp_->doc->getXRef()->isXRefStream();
}
