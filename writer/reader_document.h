#pragma once
// The reader document: one existing PDF file parsed by the reader library and
// opened for reading and writing, so that an incremental update can be appended
// to the very file that was parsed. It adds what the writer needs beyond the
// reader's own document: the progress codes of opening, the table of page-object
// numbers, the encryption values the update must keep, the kinds of the
// cross-reference entries, the newest "startxref" and the header version.
//
// This is the only door to the reader library: every other folder learns what
// it needs of a parsed file through the methods below, which return plain
// records. The reader's own classes are only named here; writer modules that
// work on them include writer/detail/reader_imp.h.
//
// The reader's process-wide settings belong to this layer alone: made by the
// first pw_reader_settings_init and deleted by the release that balances the
// last one. Every ReaderDocument holds them while it lives; the document API
// holds them for as long as a Document lives.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class XRef;
class Catalog;
struct ReaderDocumentImp;

/* Error codes of opening, the reader's own numbering. */
enum ReaderError : int32_t {
    READER_ERR_NONE = 0,         // opened and parsed
    READER_ERR_OPEN_FILE = 1,    // the file does not open for reading and writing
    READER_ERR_BAD_CATALOG = 2,  // the catalog or the page tree cannot be read
    READER_ERR_DAMAGED = 3,      // not a PDF file, or damaged beyond reconstruction
    READER_ERR_ENCRYPTED = 4,    // encrypted, and the passwords were refused
};

/* Encryption algorithm of a source file, as the reader reports it. */
enum ReaderCryptAlgorithm : int32_t {
    READER_CRYPT_RC4 = 0,     // RC4 with a 40- to 128-bit key
    READER_CRYPT_AES = 1,     // AES with a 128-bit key
    READER_CRYPT_AES256 = 2,  // AES with a 256-bit key
};

/* What the standard security handler accepted; all zero or empty for a file
   that is not encrypted. */
struct ReaderEncryption {
    bool encrypted = false;          // has a /Encrypt dictionary and it was accepted
    int32_t permission_flags = 0;    // /P
    bool owner_password_ok = false;  // the owner password was the one accepted
    uint8_t file_key[32] = {};       // the document key (not stored in the file)
    int32_t key_length = 0;          // bytes of file_key, at most 32
    int32_t version = 0;             // /V
    int32_t revision = 0;            // /R
    int32_t algorithm = READER_CRYPT_RC4;  // a ReaderCryptAlgorithm
    std::string owner_string;        // raw bytes of /O
    std::string user_string;         // raw bytes of /U
    std::string first_file_id;       // raw bytes of /ID[0]; empty without /ID
    // The entries of the /Encrypt dictionary a copy of the encryption needs.
    bool has_dictionary = false;                 // the trailer's /Encrypt is a dictionary
    std::optional<int32_t> length_entry;         // /Length (bits), when an integer
    std::optional<int32_t> permissions_entry;    // /P, when an integer
    std::optional<bool> encrypt_metadata;        // /EncryptMetadata, when a boolean
};

/* A page's box and turn as the reader gives them (inherited values included). */
struct ReaderPageGeometry {
    double crop_box[4] = {};   // x1, y1, x2, y2: the crop box; the media box when the page has none
    double media_box[4] = {};  // x1, y1, x2, y2
    bool has_crop_box = false; // the page (or a node above it) gives a /CropBox
    int32_t rotation = 0;      // /Rotate as the reader gives it (may be no quarter turn)
};

/* Kind of a value read from a dictionary of the file. */
enum ReaderValueKind : int32_t {
    READER_VALUE_NONE = 0,      // absent, or of another type
    READER_VALUE_STRING = 1,    // a string: its bytes, decrypted
    READER_VALUE_NAME = 2,      // a name: its text without the slash
};

/* Keys of the information dictionary that the writer carries over, in the
   order of ReaderInfo::values. */
inline constexpr int READER_INFO_KEY_COUNT = 9;
inline constexpr const char* READER_INFO_KEYS[READER_INFO_KEY_COUNT] = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer",
    "CreationDate", "ModDate", "Trapped"};

struct ReaderInfoValue {
    int32_t kind = READER_VALUE_NONE;   // a ReaderValueKind
    std::string bytes;                  // the string's bytes or the name
};

/* The values of an information dictionary, by the keys above. */
struct ReaderInfo {
    bool present = false;                               // the dictionary exists
    ReaderInfoValue values[READER_INFO_KEY_COUNT];
};

/* Kind of a cross-reference entry. */
enum ReaderXRefKind : int32_t {
    READER_XREF_FREE = 0,        // free, or not present in any section
    READER_XREF_IN_USE = 1,      // stored at a file offset
    READER_XREF_COMPRESSED = 2,  // stored inside an object stream (no file offset)
};

/* One cross-reference entry. Only an in-use entry has a file offset: an object
   stream number is never an offset. */
struct ReaderXRefEntry {
    int32_t kind = READER_XREF_FREE;  // a ReaderXRefKind
    int64_t offset = -1;              // in use: file offset; else -1
    int32_t generation = 0;           // in use or free: the generation; compressed: 0
    int32_t stream_number = -1;       // compressed: object number of the object stream; else -1
    int32_t stream_index = -1;        // compressed: index inside that stream; else -1
};

class ReaderDocument {
public:
    /* Opens `fileName` for reading and writing and parses it. Passwords may be
       null (absent); `progress` may be null, else it receives 3, 5, 7 and the page
       steps. `openMode` 1 is light mode (no page-object marks). The object always
       exists afterwards; isOk tells whether it can be used. */
    ReaderDocument(const std::string& fileName, const char* ownerPassword,
                   const char* userPassword, int32_t openMode, int32_t* progress);
    /* Releases the reader's objects; closes the file unless it was handed over. */
    ~ReaderDocument();

    ReaderDocument(const ReaderDocument&) = delete;
    ReaderDocument& operator=(const ReaderDocument&) = delete;

    /* True when the file opened, parsed and the passwords were accepted. */
    bool isOk() const;
    /* A ReaderError. */
    int32_t getErrorCode() const;

    /* The reader's cross-reference table and catalog; borrowed, null when not ok. */
    XRef* getXRef() const;
    Catalog* getCatalog() const;

    /* The number after "%PDF-" in the header (from the first 1024 bytes); 0 when
       there is none. Unlike the reader's own version, the catalog's /Version
       does not raise it. */
    double getPDFVersion() const { return pdf_version_; }
    /* Bytes before "%PDF-" (found in the first 1024 bytes, 0 when it is not
       there): readers count the file's offsets from the header, and the
       reader's cross-reference offsets are counted so too. */
    int64_t getHeaderOffset() const { return header_offset_; }
    /* The name the document was opened with. */
    const std::string& getFileName() const { return file_name_; }

    /* The open file ("r+b"); null when it did not open. Shared: the update context
       appends through it, the stream copier reads raw bodies (and restores the
       position); the reader itself reads through a descriptor of its own. */
    FILE* getFile() const { return file_; }
    /* Hands the open file to an update context, which closes it from then on;
       the reader document never closes it after this. Returns the file (null
       when there is none). getFile still returns it while the context shares it. */
    FILE* handOverFile();
    /* True once the file was handed over. */
    bool isFileHandedOver() const { return file_handed_over_; }

    /* 1 when `objectNumber` is the object of a page, else 0; always 0 in light
       mode and outside 0 .. last + 1. */
    int32_t isPageObject(int64_t objectNumber) const;

    /* Name of a rewritten copy that replaces the file at save; null when none. */
    const char* getTempOutputName() const;
    /* Keeps a copy of `name` (null clears it); the previous name is freed. */
    void setTempOutputName(const char* name);

    /* Pages of the file; 0 when not ok. */
    int32_t getPageCount() const;
    /* Box and turn of page `page` (from 1); false (and `out` untouched) when
       there is no such page. */
    bool getPageGeometry(int32_t page, ReaderPageGeometry* out) const;
    /* The trailer's /Info dictionary, read now (not present when not ok). */
    ReaderInfo getInfo() const;

    /* The caller's progress counter, or null. */
    int32_t* getProgress() const { return progress_; }
    /* 0 normal, 1 light mode. */
    int32_t getOpenMode() const { return open_mode_; }

    /* The encryption values (all unset for a file that is not encrypted). */
    const ReaderEncryption& getEncryption() const { return encryption_; }
    /* Copies the file key into `key` (room for 32 bytes) and its length into
       `keyLength`; returns 1, or 0 without copying when there is no key. */
    int32_t getFileKey(uint8_t* key, int32_t* keyLength) const;

    /* Entries of the cross-reference table: object numbers 0 .. last (the
       table's /Size minus 1); 0 when not ok. */
    int32_t getXRefSize() const;
    /* Entry `objectNumber` with its kind; a free entry for a number outside the table. */
    ReaderXRefEntry getXRefEntry(int32_t objectNumber) const;
    /* Offset given by the last "startxref" of the file as it was opened (the
       newest cross-reference section); -1 when the tail has none. */
    int64_t getNewestXRefOffset() const { return newest_xref_offset_; }
    /* True when the newest cross-reference section is a stream. */
    bool isXRefStream() const;
    /* True when the reader had to rebuild the cross-reference table. */
    bool wasXRefReconstructed() const { return xref_reconstructed_; }

    /* The reader's objects, for writer modules (writer/detail/reader_imp.h). */
    ReaderDocumentImp* imp() const { return imp_.get(); }

private:
    void open(const char* ownerPassword, const char* userPassword);
    bool readFileFacts();
    void readEncryption(const char* ownerPassword);
    bool buildPageMarks();

    std::vector<int32_t> page_object_marks_;   // one per object number 0 .. last + 1
    int32_t open_mode_ = 0;
    std::optional<std::string> temp_output_name_;
    int32_t* progress_ = nullptr;               // caller-owned
    std::unique_ptr<ReaderDocumentImp> imp_;    // the reader's document and its file
    std::string file_name_;
    FILE* file_ = nullptr;                      // ours until handed over
    bool file_handed_over_ = false;
    int32_t error_code_ = READER_ERR_NONE;
    bool ok_ = false;
    double pdf_version_ = 0.0;
    int64_t header_offset_ = 0;
    int64_t newest_xref_offset_ = -1;
    bool xref_reconstructed_ = false;
    ReaderEncryption encryption_;
};

/* Takes a hold on the reader's process-wide settings, making them when there
   are none (text encoding "Latin1"; every reader message silenced). Returns 1
   when it made them, 0 when they existed. One thread at a time. */
int pw_reader_settings_init();

/* Gives back a hold taken by pw_reader_settings_init; the last one deletes the
   settings. A release without a hold does nothing. */
void pw_reader_settings_release();

/* Five capital letters from the system tick count for a temporary file name:
   the last five decimal digits, last digit first, each through the table
   0 R, 1 K, 2 W, 3 P, 4 X, 5 V, 6 U, 7 T, 8 E, 9 Q; missing digits give a
   leading X each. `buffer` (at least 6 bytes) receives them and a NUL. */
void pw_make_name_tag_from_ticks(char* buffer);
