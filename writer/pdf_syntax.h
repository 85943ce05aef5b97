// The writer's one reader of PDF syntax, and the edits built on it.
//
// The incremental update keeps the objects it changes as PDF text (the
// serialiser's text of a reader object, or the bytes of an object read from
// the source file) and edits that text. Every such edit goes through this
// reader: it knows names with "#xx" escapes, literal strings with escapes and
// nesting, hex strings, comments, arrays, dictionaries and "N G R"
// references, so a key is found only where it stands as a key of the
// dictionary itself — never inside a nested value, a string or a comment, and
// never as the prefix of a longer name ("/Font" is not "/FontDescriptor").
// Names compare exactly (case-sensitive) after their escapes are decoded.
//
// Texts are byte strings (std::string_view; NUL bytes are ordinary bytes).
// Positions are byte offsets into the text; npos means "none". Nothing here
// allocates except the edits, which change a std::string in place. A text that
// ends inside a value (a truncated object) is read as far as it goes: the
// value is marked incomplete and the edits leave such a text alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

constexpr std::size_t PW_PDF_NPOS = std::string_view::npos;

// Nesting depth of arrays and dictionaries beyond which the rest of a text is
// taken as one incomplete value.
constexpr int PW_PDF_MAX_DEPTH = 512;

enum PdfTokenKind : int {
    PDF_TOKEN_END = 0,       // the end of the text
    PDF_TOKEN_NAME,          // "/Name", escapes undecoded
    PDF_TOKEN_NUMBER,        // "12", "-3.5", ".5"
    PDF_TOKEN_STRING,        // "( ... )"
    PDF_TOKEN_HEX_STRING,    // "< ... >"
    PDF_TOKEN_DICT_OPEN,     // "<<"
    PDF_TOKEN_DICT_CLOSE,    // ">>"
    PDF_TOKEN_ARRAY_OPEN,    // "["
    PDF_TOKEN_ARRAY_CLOSE,   // "]"
    PDF_TOKEN_KEYWORD,       // any other run of regular bytes: true, null, R, obj, endobj, operators
    PDF_TOKEN_STRAY,         // a delimiter that opens or closes nothing: ")", "{", "}", a lone ">"
};

struct PdfToken {
    PdfTokenKind kind = PDF_TOKEN_END;
    std::size_t start = PW_PDF_NPOS;   // first byte
    std::size_t end = PW_PDF_NPOS;     // one past the last byte
    bool complete = true;              // false: a string the text ends inside
};

enum PdfValueKind : int {
    PDF_VALUE_NONE = 0,   // no value here: the end of the text or a closing token
    PDF_VALUE_DICT,
    PDF_VALUE_ARRAY,
    PDF_VALUE_REF,        // "N G R"
    PDF_VALUE_NAME,
    PDF_VALUE_NUMBER,
    PDF_VALUE_STRING,     // literal or hex
    PDF_VALUE_KEYWORD,    // true, false, null or any other bare word
    PDF_VALUE_STRAY,
};

struct PdfValue {
    PdfValueKind kind = PDF_VALUE_NONE;
    std::size_t start = PW_PDF_NPOS;
    std::size_t end = PW_PDF_NPOS;     // one past the value ("R" of a reference, ">>", "]")
    bool complete = true;              // false: the text ends inside it
};

// One key of a dictionary and its value.
struct PdfEntry {
    std::size_t key_start = PW_PDF_NPOS;
    std::size_t key_end = PW_PDF_NPOS;
    PdfValue value;                    // kind NONE when the key has no value
};

// ---------------------------------------------------------------------------
// Reading

/* The first token at or after `pos`, white space and comments skipped. */
PdfToken pw_pdf_token(std::string_view text, std::size_t pos);

/* The value that starts with the first token at or after `pos`; a dictionary
   or an array runs through its matching close, "N G R" is one value. */
PdfValue pw_pdf_value(std::string_view text, std::size_t pos);

/* The decoded bytes of the name token at `token` ("#xx" escapes resolved,
   without the slash). */
std::string pw_pdf_name(std::string_view text, const PdfToken& token);

/* True when the name token [start, end) of `text` is `name` ("/Font" or
   "Font") once decoded. */
bool pw_pdf_name_is(std::string_view text, std::size_t start, std::size_t end,
                    std::string_view name);

/* Position of the "<<" of the first dictionary met when `text` is read value by
   value from `from` (so the dictionary of "5 0 obj << ... >>", or the value of
   "/Resources << ... >>"); PW_PDF_NPOS when none comes. */
std::size_t pw_pdf_first_dict(std::string_view text, std::size_t from = 0);

/* Position of the ">>" that closes the dictionary opening at `open`;
   PW_PDF_NPOS when the text ends first. */
std::size_t pw_pdf_dict_close(std::string_view text, std::size_t open);

/* Finds key `key` ("/Font") among the keys of the dictionary opening at `open`
   itself. True with `entry` filled; false when it is not one of them. */
bool pw_pdf_dict_find(std::string_view text, std::size_t open, std::string_view key,
                      PdfEntry* entry);

/* Finds each of the `count` keys `keys` among the keys of the dictionary
   opening at `open`, in one reading: for every key present `found[i]` turns
   true and `entries[i]` (may be null) takes its first occurrence, as
   pw_pdf_dict_find gives it. Returns the number of keys found. */
std::size_t pw_pdf_dict_find_keys(std::string_view text, std::size_t open, const std::string_view* keys,
                                  std::size_t count, PdfEntry* entries, bool* found);

/* True when the array opening at `open` holds the name `name` as an element. */
bool pw_pdf_array_has_name(std::string_view text, std::size_t open, std::string_view name);

/* Reads "N G R" at `value`; true with the numbers. */
bool pw_pdf_read_ref(std::string_view text, const PdfValue& value, std::int32_t* number,
                     std::int32_t* generation);

/* Reads the header "N G obj" of an indirect object's text: true with the
   numbers and `body` (where its value starts). */
bool pw_pdf_object_header(std::string_view text, std::int32_t* number, std::int32_t* generation,
                          std::size_t* body);

/* The value of the indirect object text `text` ("N G obj <value> endobj"),
   kind NONE when the text is not one object whose value ends in "endobj" (a
   stream object, a truncated or a damaged text). */
PdfValue pw_pdf_object_value(std::string_view text);

// ---------------------------------------------------------------------------
// Edits. Each returns true when it changed the text (or, for the inserts,
// found where to insert) and leaves the text alone otherwise. A blank is added
// where two tokens would otherwise run together.

/* Inserts `bytes` right after the "<<" at `open`. */
bool pw_pdf_dict_insert_first(std::string* text, std::size_t open, std::string_view bytes);

/* Inserts `bytes` right before the ">>" that closes the dictionary at `open`. */
bool pw_pdf_dict_insert_last(std::string* text, std::size_t open, std::string_view bytes);

/* Inserts `bytes` right before the "]" that closes the array at `open`. */
bool pw_pdf_array_insert(std::string* text, std::size_t open, std::string_view bytes);

/* Replaces the value of `entry` by `bytes`. */
bool pw_pdf_replace_value(std::string* text, const PdfEntry& entry, std::string_view bytes);

/* Sets key `key` of the dictionary at `open` to `value`: the value of the key
   is replaced, or "key value " is inserted after the "<<" when the key is
   absent. Every other entry stays as it was. */
bool pw_pdf_dict_set(std::string* text, std::size_t open, std::string_view key,
                     std::string_view value);

/* Removes key `key` with its value from the dictionary at `open` (every
   occurrence: a damaged dictionary may hold a key twice). True when one went. */
bool pw_pdf_dict_remove(std::string* text, std::size_t open, std::string_view key);

// ---------------------------------------------------------------------------
// Content streams (the same syntax, read for what a page leaves behind)

// What a page's content does with the graphics-state stack and text objects,
// and what it leaves open where it is cut off.
struct PdfContentBalance {
    std::int64_t unmatched_restores = 0;   // "Q" met with no "q" of the content open
    std::int64_t open_saves = 0;           // "q" still open at the end
    std::int64_t open_marked = 0;          // "BDC" or "BMC" still open at the end
    bool in_text = false;                  // ends between "BT" and "ET"
    std::int64_t string_depth = 0;         // ends inside a literal string this deep
    bool in_hex_string = false;            // ends inside a hexadecimal string
    bool in_inline_data = false;           // ends inside inline image data that an
                                           // "EI" still to come ends
    // Arrays and dictionaries still open, outermost first: '[' an array,
    // 'e' a dictionary holding whole key-value pairs, 'o' one with a key
    // still waiting for its value.
    std::string containers;
    // False when the end cannot be closed from here: the content was not read
    // to its end, it opens more than PW_PDF_CONTENT_MAX_OPEN of one kind, it
    // ends inside an inline image's dictionary or inside image data whose
    // size or end mark is still to come, or image data run on from one
    // stream into the next (where readers part ways).
    bool known = true;
};

// More open saves, restores, nesting or containers than a frame closes.
constexpr std::int64_t PW_PDF_CONTENT_MAX_OPEN = 4096;

// The colour spaces of a page's resources by name, with their number of
// components (those an inline image can name: not /Pattern).
using PdfColourSpaces = std::map<std::string, std::int64_t, std::less<>>;

class PdfInlineDecoder;

/* Reads content-stream bytes one stream after the other, as readers do: the
   end of each stream counts as white space, strings may run on into the
   next. Only the state of the syntax is kept, never the bytes, so any amount
   can be fed in pieces of any size.

   Inline image data end where readers end them: unfiltered samples after
   their size (rows times bytes per row, from the image's dictionary and
   the colour spaces of the page's resources), ASCII85 data at "~",
   ASCIIHex data at ">", Flate, LZW and RunLength data where their decoder
   has put out the samples or reached the data's own end, each followed by
   the next "EI" that a delimiter follows; data of other filters, or of a
   dictionary that gives no size, at an "EI" between white space and a
   delimiter.

   How a stream reads depends only on the state of the syntax it begins in
   (inside a string, a container, image data), never on what was counted
   before it; so one stream can be read once and its result added to every
   reading that meets it in that state (fresh, append, syntax_key). */
class PdfContentScanner {
public:
    /* The next bytes of the current stream. */
    void feed(std::string_view bytes);
    /* The current stream ends here. */
    void end_stream();
    /* What the content read so far leaves. */
    PdfContentBalance balance() const;

    /* A scanner in this one's state of the syntax that has counted nothing. */
    PdfContentScanner fresh() const;
    /* Adds what `next` (made by fresh() of a scanner in this one's state of
       the syntax, then fed) counted, and goes on from where it stopped. */
    void append(const PdfContentScanner& next);
    /* This scanner's state of the syntax as bytes: scanners of equal keys
       read any bytes alike. */
    std::string syntax_key() const;
    /* Bytes of the state of the syntax that grow with the content read (the
       containers open); a bound on what syntax_key() holds besides its
       fixed part. */
    std::size_t syntax_size() const { return containers_.size(); }

    /* The colour spaces that names in inline images stand for (borrowed;
       null: none). Not part of the state of the syntax: readings of one
       stream under other resources are told apart by the caller. */
    void set_colour_spaces(const PdfColourSpaces* spaces) { colour_spaces_ = spaces; }
    /* Bytes of inline image data the scanner may still decode; past them
       the content counts as not read to its end. */
    void set_decode_limit(std::uint64_t limit) { decode_limit_ = limit; }
    /* Bytes decoded since the last call. */
    std::uint64_t take_decoded();

private:
    // Bytes of a name or word kept (the keys and values of an inline
    // image's dictionary; longer ones mean nothing to the scanner).
    static constexpr std::size_t kTokenKeep = 20;

    enum class Mode : unsigned char { Normal, Comment, Name, Word, String, Hex, InlineData };
    // How inline image data end.
    enum class DataEnd : unsigned char {
        Search,   // at an "EI" between white space and a delimiter
        Count,    // after `data_left_` bytes
        Ascii85,  // at "~"
        AsciiHex, // at ">"
        Seek,     // the data are over: at the next "EI" a delimiter follows
        Decode,   // where the decoder stops: after `data_left_` bytes came out
                  // (all ones: only at the data's own end), or where the
                  // data end or break
    };
    // A value of an inline image's dictionary, or the start or end of one.
    enum class Token : unsigned char { Name, Word, Other, OpenArray, OpenDict, Close };

    // The dictionary of the inline image being read. Sizes are -1 where
    // not given (or not a whole number).
    struct InlineImage {
        unsigned char key = 0;        // the key whose value comes next; 0: a key comes next
        unsigned char filter = 0;     // the first filter: 0 none
        unsigned char first = 0;      // the first element of an array value, as a name code
        bool mask = false;            // /ImageMask true
        bool chained = false;         // more than one filter
        bool params = false;          // /DecodeParms given
        bool array = false;           // the value being read is an array
        unsigned char space_length = 0;   // of `space`
        char space[kTokenKeep] = {};  // a colour space named from the resources
        std::int32_t items = 0;       // elements of the array value read so far
        std::int64_t width = -1;
        std::int64_t height = -1;
        std::int64_t bits = -1;
        std::int64_t components = -1; // of the colour space; 0: one the dictionary cannot tell
    };

    void end_word();
    void count_operator(std::size_t length);
    void value_done(Token token);
    void open_container(char kind);
    void close_container(bool array);
    void image_token(Token token);
    void begin_inline_data();
    std::size_t read_inline_data(const char* s, std::size_t p, std::size_t n);
    void end_inline_data();
    std::int64_t resource_components() const;

    // Owns the decoder of the inline image data being read. A copy of the
    // scanner takes none: scanners are copied only between streams, where
    // no data are being decoded.
    struct DecoderSlot {
        DecoderSlot();
        DecoderSlot(const DecoderSlot&);
        DecoderSlot& operator=(const DecoderSlot&);
        ~DecoderSlot();
        std::unique_ptr<PdfInlineDecoder> decoder;
    };

    // The state of the syntax.
    Mode mode_ = Mode::Normal;
    bool escape_ = false;          // a backslash in a string took the next byte
    bool less_ = false;            // a "<" whose next byte tells "<<" from a hex string
    bool greater_ = false;         // a ">" whose next byte may make ">>"
    bool inline_dict_ = false;     // between "BI" and "ID"
    DataEnd data_end_ = DataEnd::Search;
    bool data_skip_ = false;       // the byte after "ID", which is not data
    bool data_crossed_ = false;    // image data met the end of a stream
    int inline_end_ = 0;           // "EI" matched: 1 after white, 2 after "E", 3 after "EI"
    std::uint64_t data_left_ = 0;  // bytes of data still to come (DataEnd::Count)
    std::size_t token_length_ = 0; // of the current name or word, up to kTokenKeep + 1
    char token_[kTokenKeep] = {};
    InlineImage image_;
    std::int64_t string_depth_ = 0;
    std::int64_t containers_overflow_ = 0;
    std::string containers_;       // as PdfContentBalance::containers
    DecoderSlot decoder_;          // DataEnd::Decode

    const PdfColourSpaces* colour_spaces_ = nullptr;
    std::uint64_t decode_limit_ = std::uint64_t{64} << 20;
    std::uint64_t decoded_ = 0;

    // What was counted since the reading began.
    std::int64_t depth_ = 0;       // saves still open
    std::int64_t restores_ = 0;    // restores of states saved before the reading
    std::int64_t marked_ = 0;      // marked-content sequences still open
    std::int64_t marked_ends_ = 0; // ends of sequences begun before the reading
    bool in_text_ = false;
    bool text_set_ = false;        // a "BT" or "ET" was read
    bool lost_ = false;            // image data ran on from one stream into the next
};

/* Reads `content` as one stream and puts what it leaves into `balance`. */
void pw_pdf_content_balance(std::string_view content, PdfContentBalance* balance);

/* The text that closes what `balance` leaves open, from the innermost out:
   inline image data, a string, then each container; begins with a line end
   (which also ends a comment and undoes a trailing escape). Empty when
   nothing is open. Text objects and saves are the frame's. */
std::string pw_pdf_content_closers(const PdfContentBalance& balance);
