// The output layer: the number formatter, the string/name/hex writers, Flate
// streams with their /Length, per-object encryption, failing writes and the
// process locale.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <string>

#include "minimal_pdf_helpers.h"
#include "writer/aes.h"
#include "writer/md5.h"
#include "writer/rc4.h"
#include "writer/writer_context.h"

namespace {

using minipdf::ContextPtr;

// Everything written so far: flushed bytes plus what is still buffered.
std::string output_of(WriterContext* ctx)
{
    // The pointer difference is the number of bytes still buffered; the flushed bytes go first so
    // the result is in file order.
    return minipdf::Written() +
           std::string(reinterpret_cast<char*>(ctx->output.start),
                       static_cast<std::size_t>(ctx->output.write - ctx->output.start));
}

// Inflates `data` in a single Z_FINISH call into a 1 MiB buffer and trims the result to total_out;
// only a complete zlib stream whose output fits in that buffer reaches Z_STREAM_END.
std::string inflate_all(const std::string& data)
{
    z_stream z{};
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_EQ(inflateInit(&z), Z_OK);
    std::string out(1 << 20, '\0');
    // zlib declares next_in as non-const, so the cast is needed even though inflate only reads the
    // input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Body and declared length of the first stream object in `pdf`.
struct StreamParts {
    std::string body;
    // Stays -1 when the stream markers are not found, so a missing stream fails the length
    // comparison instead of matching an empty body.
    long declared_length = -1;
};

StreamParts first_stream(const std::string& pdf)
{
    StreamParts parts;
    std::size_t begin = pdf.find(" stream\r\n");
    std::size_t end = pdf.find("\rendstream ");
    if (begin == std::string::npos || end == std::string::npos)
        return parts;
    // 9 is the length of " stream\r\n", so the body starts at the first data byte.
    begin += 9;
    parts.body = pdf.substr(begin, end - begin);
    // "L 0 obj N endobj " right after "endobj " of the stream.
    std::size_t after = pdf.find("endobj ", end) + 7;
    std::size_t obj = pdf.find(" 0 obj ", after);
    // stol stops at the first non-digit, so the trailing " endobj" does not matter.
    parts.declared_length = std::stol(pdf.substr(obj + 7));
    return parts;
}

// Two hex digits per byte: "48656c" gives "Hel". Because the loop needs i + 1 < size, a trailing
// odd digit is ignored.
std::string hex_decode(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Per-object AES key in the manner of PDF's standard security handler: MD5 over the 16-byte file
// key, the low three bytes of the object number, the low two bytes of the generation, then the
// four bytes 's' 'A' 'l' 'T'.
void object_key_aes(const unsigned char file_key[16], int number, int generation, unsigned char key[16])
{
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, file_key, 16);
    unsigned char tail[9] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                             static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(generation),
                             static_cast<unsigned char>(generation >> 8), 's', 'A', 'l', 'T'};
    md5_update(&md5, tail, sizeof tail);
    md5_final(key, &md5);
}

// The leading 16 bytes of `data` go to makeKey together with the object key and are skipped before
// decrypting. The rest is decrypted in CBC mode in place. The generation is always 0 here.
std::string aes_decrypt(const unsigned char file_key[16], int number, const std::string& data)
{
    unsigned char key[16];
    object_key_aes(file_key, number, 0, key);
    AesCipher cipher;
    cipher.makeKey(key, data.data(), 16, 16);
    std::string plain = data.substr(16);
    cipher.decrypt(plain.data(), plain.data(), plain.size(), AES_MODE_CBC);
    // The last plaintext byte gives the pad count. "Hello" (5 bytes) is padded with 11 bytes of
    // value 11 to one 16-byte block, so pad is 11 and 5 bytes remain.
    unsigned pad = static_cast<unsigned char>(plain.back());
    EXPECT_TRUE(pad >= 1 && pad <= 16);
    plain.resize(plain.size() - pad);
    return plain;
}

// RC4 per-object key: MD5 over key_length bytes of the file key, the low three bytes of the number
// and two zero bytes for generation 0, with no AES suffix. Only min(key_length + 5, 16) digest
// bytes are used: a 5-byte file key gives a 10-byte RC4 key, and a 16-byte file key gives 16.
void rc4_object_key(const unsigned char* file_key, int key_length, int number, Rc4Key* key)
{
    Md5Context md5;
    md5_init(&md5);
    md5_update(&md5, file_key, static_cast<std::size_t>(key_length));
    unsigned char tail[5] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                             static_cast<unsigned char>(number >> 16), 0, 0};
    md5_update(&md5, tail, sizeof tail);
    unsigned char digest[16];
    md5_final(digest, &md5);
    rc4_set_key(key, std::min(key_length + 5, 16), digest);
}

// ---------------------------------------------------------------------------

struct FormatCase {
    const char* label;
    // Captureless lambdas convert to this function pointer, so the cases can live in a plain const
    // array.
    std::string (*run)(WriterContext*);
    const char* expected;
    // Checked against last_error after each run. A nonzero value means the formatter still
    // produced the output in `expected` while recording the error.
    int error;   // expected last_error after the run (0 none)
};

// Formats into a 256-byte stack buffer. As the bounded-buffer test shows, longer output is cut and
// terminated within the buffer.
template <typename... A>
std::string fmt(WriterContext* ctx, const char* format, const A&... args)
{
    char buffer[256];
    pw_format(ctx, buffer, sizeof buffer, format, args...);
    return buffer;
}

TEST(OutputFormat, ConversionsAndNumbers)
{
    // Cases to note. %f drops trailing zeros and rounds to float_digits (4 by default), so 0.99999
    // gives "1" and -0.00004 gives "0" with no sign. From 32768 up, values print as integers, so
    // 40000.7 gives "40001". Values past the int range clamp to ±2147483647 and set
    // PW_ERR_NUMBER_RANGE, while NaN gives "0" without an error. %c keeps the low byte, so 'A' +
    // 256 prints 'A'.
    const FormatCase cases[] = {
        {"xref entry", [](WriterContext* c) { return fmt(c, "%010ld %05ld n\r\r", 1234L, 0L); },
         "0000001234 00000 n\r\r", 0},
        {"zero", [](WriterContext* c) { return fmt(c, "%d", 0); }, "0", 0},
        {"zero width 3", [](WriterContext* c) { return fmt(c, "%3d", 0); }, "  0", 0},
        {"hex", [](WriterContext* c) { return fmt(c, "%X", 255); }, "FF", 0},
        {"hex of -1", [](WriterContext* c) { return fmt(c, "%X", -1); }, "FFFFFFFF", 0},
        {"long hex of -1", [](WriterContext* c) { return fmt(c, "%lX", -1L); }, "FFFFFFFFFFFFFFFF", 0},
        {"width counts digits", [](WriterContext* c) { return fmt(c, "%05ld", -42L); }, "-00042", 0},
        {"INT_MIN", [](WriterContext* c) { return fmt(c, "%d", INT_MIN); }, "-2147483648", 0},
        {"64-bit offset", [](WriterContext* c) { return fmt(c, "%010ld", 3000000000L); }, "3000000000", 0},
        {"char and percent", [](WriterContext* c) { return fmt(c, "%c%%%s", 'A' + 256, "bc"); }, "A%bc", 0},
        {"unknown conversion skipped", [](WriterContext* c) { return fmt(c, "a%qb"); }, "ab", PW_ERR_FORMAT_STRING},
        {"trailing percent ends", [](WriterContext* c) { return fmt(c, "abc%"); }, "abc", 0},
        {"missing argument", [](WriterContext* c) { return fmt(c, "x%dy"); }, "xy", PW_ERR_FORMAT_STRING},
        {"1.5", [](WriterContext* c) { return fmt(c, "%f", 1.5); }, "1.5", 0},
        {"2.0", [](WriterContext* c) { return fmt(c, "%f", 2.0); }, "2", 0},
        {"0.05", [](WriterContext* c) { return fmt(c, "%f", 0.05); }, "0.05", 0},
        {"1/3", [](WriterContext* c) { return fmt(c, "%f", 1.0 / 3); }, "0.3333", 0},
        {"0.99999", [](WriterContext* c) { return fmt(c, "%f", 0.99999); }, "1", 0},
        {"-0.00004", [](WriterContext* c) { return fmt(c, "%f", -0.00004); }, "0", 0},
        {"-12.25", [](WriterContext* c) { return fmt(c, "%f", -12.25); }, "-12.25", 0},
        {"595.276", [](WriterContext* c) { return fmt(c, "%f", 595.276); }, "595.276", 0},
        {"40000.7", [](WriterContext* c) { return fmt(c, "%f", 40000.7); }, "40001", 0},
        {"0.00001", [](WriterContext* c) { return fmt(c, "%f", 0.00001); }, "0", 0},
        {"32767.99999", [](WriterContext* c) { return fmt(c, "%f", 32767.99999); }, "32768", 0},
        {"1e10 clamped", [](WriterContext* c) { return fmt(c, "%f", 1e10); }, "2147483647", PW_ERR_NUMBER_RANGE},
        {"-inf clamped", [](WriterContext* c) { return fmt(c, "%f", -HUGE_VAL); }, "-2147483647", PW_ERR_NUMBER_RANGE},
        {"NaN", [](WriterContext* c) { return fmt(c, "%f", std::nan("")); }, "0", 0},
        {"float argument", [](WriterContext* c) { return fmt(c, "%f %f", 612.5f, 3); }, "612.5 3", 0},
        {"six digits", [](WriterContext* c) { c->float_digits = 6; return fmt(c, "%f", 1.0 / 3); }, "0.333333", 0},
    };
    // A fresh document per case, so a last_error set by one case cannot leak into the next.
    for (const FormatCase& test : cases) {
        ContextPtr ctx(pw_new_document());
        EXPECT_EQ(test.run(ctx.get()), test.expected) << test.label;
        EXPECT_EQ(ctx->last_error, test.error) << test.label;
    }
}

TEST(OutputFormat, BoundedBufferKeepsFullLength)
{
    ContextPtr ctx(pw_new_document());
    char buffer[4];
    // The return value is the full length "abcdef!" would need (7), not the three characters that
    // fit before the terminator.
    EXPECT_EQ(pw_format(ctx.get(), buffer, sizeof buffer, "%s!", "abcdef"), 7u);
    EXPECT_STREQ(buffer, "abc");
}

// The formatter's named precisions, each with the values where its rule shows.
TEST(OutputFormat, NamedPrecisions)
{
    // CONTENT follows %f's rules, FIXED always prints six decimals, and SERIAL keeps at least one
    // decimal and up to twelve digits. -0.0 prints as "0.0" with no sign.
    ContextPtr ctx(pw_new_document());
    const struct {
        int precision;
        double value;
        const char* expected;
    } cases[] = {
        {PW_PRECISION_CONTENT, 612.5, "612.5"},
        {PW_PRECISION_CONTENT, -0.12345, "-0.1235"},        // float_digits 4, rounded
        {PW_PRECISION_CONTENT, 0.00001, "0"},               // below 0.000015
        {PW_PRECISION_CONTENT, 40000.6, "40001"},           // from 32768 up an integer
        {PW_PRECISION_FIXED, 612.5, "612.500000"},
        {PW_PRECISION_FIXED, -3.0, "-3.000000"},
        {PW_PRECISION_SERIAL, 612.0, "612.0"},
        {PW_PRECISION_SERIAL, -0.0, "0.0"},
        {PW_PRECISION_SERIAL, 0.125, "0.125"},
        {PW_PRECISION_SERIAL, 1.0 / 3.0, "0.333333333333"},
    };
    for (const auto& c : cases) {
        char text[PW_NUMBER_TEXT];
        const std::size_t n = pw_format_real(ctx.get(), text, sizeof text, c.value, c.precision);
        EXPECT_STREQ(text, c.expected) << c.precision << " " << c.value;
        EXPECT_EQ(n, std::strlen(c.expected));
    }
    char text[PW_NUMBER_TEXT];
    // The minimum 64-bit value is written as an expression because 9223372036854775808 does not
    // fit a long long literal. Integer formatting takes the full range and sets no error.
    EXPECT_EQ(pw_format_integer(text, sizeof text, -9223372036854775807LL - 1), 20u);
    EXPECT_STREQ(text, "-9223372036854775808");
    EXPECT_EQ(ctx->last_error, PW_ERR_NONE);
    // 3e9 is above INT_MAX, so it clamps to 2147483647 and records the range error on the context.
    pw_format_real(ctx.get(), text, sizeof text, 3e9, PW_PRECISION_CONTENT);
    EXPECT_STREQ(text, "2147483647");
    EXPECT_EQ(ctx->last_error, PW_ERR_NUMBER_RANGE);
}

struct WriterCase {
    const char* label;
    void (*run)(WriterContext*);
    std::string expected;
};

TEST(OutputWriters, StringsNamesAndTexts)
{
    // Static, so the captureless lambda below can use it without capturing it.
    static const std::string long_name(5000, 'n');
    // Literal strings escape parentheses, backslash, CR and LF. Names write '#' plus two hex
    // digits for blanks, '/', '#', '%', parentheses and bytes from 0x7F up. Text opening with FE
    // FF is taken as UTF-16 and ends at the first aligned pair of zero bytes, so embedded zeros
    // survive.
    const WriterCase cases[] = {
        {"literal escapes", [](WriterContext* c) { pw_write_text(c, "a(b)\\c\r\n"); },
         "(a\\(b\\)\\\\c\\r\\n)"},
        {"name escapes", [](WriterContext* c) { pw_write_name(c, "A B/C", 5); }, "A#20B#2FC"},
        {"name delimiters and high bytes",
         [](WriterContext* c) { pw_write_name(c, "#%()\x7f\xe9!~", 8); }, "#23#25#28#29#7F#E9!~"},
        {"UTF-16 text keeps its zero bytes",
         [](WriterContext* c) { pw_write_text(c, "\xFE\xFF\x4E\x00\x00\x41\x00\x00"); },
         std::string("(\xFE\xFF\x4E\x00\x00\x41)", 8)},
        {"text bytes unencrypted ignore n", [](WriterContext* c) { pw_write_text_bytes(c, "xyz", 1); }, "(xyz)"},
        {"long %s is not cut", [](WriterContext* c) { pw_printf(c, "/%s ", long_name.c_str()); },
         "/" + long_name + " "},
        {"printf with numbers", [](WriterContext* c) { pw_printf(c, "%f %f m ", 10.0, -2.5); }, "10 -2.5 m "},
    };
    for (const WriterCase& test : cases) {
        ContextPtr ctx = minipdf::OpenDocument();
        test.run(ctx.get());
        // The expected text is compared with the whole output, so each case relies on the freshly
        // opened document having written nothing yet.
        EXPECT_EQ(output_of(ctx.get()), test.expected) << test.label;
    }
    // The length includes the terminator: the two zero bytes of the UTF-16 text (8) and the single
    // zero after "abc" (4).
    EXPECT_EQ(pw_text_length("\xFE\xFF\x4E\x00\x00\x41\x00\x00"), 8u);
    EXPECT_EQ(pw_text_length("abc"), 4u);
}

TEST(OutputStreams, DeflateRoundTripMatchesLength)
{
    ContextPtr ctx = minipdf::OpenDocument();
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    std::string content;
    for (int i = 0; i < 20000; ++i) {
        pw_printf(ctx.get(), "%f %f %f %f re f ", i * 0.5, 792.0 - i, 3.25, 25.0);
        char line[128];
        // The same arguments are formatted a second time into `content`, so the inflated stream
        // must equal it byte for byte.
        pw_format(ctx.get(), line, sizeof line, "%f %f %f %f re f ", i * 0.5, 792.0 - i, 3.25, 25.0);
        content += line;
    }
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    StreamParts parts = first_stream(minipdf::Written());
    // The indirect /Length object must agree with the bytes actually between "stream" and
    // "endstream".
    EXPECT_EQ(parts.declared_length, static_cast<long>(parts.body.size()));
    EXPECT_NE(minipdf::Written().find("/Filter /FlateDecode >>  stream\r\n"), std::string::npos);
    EXPECT_EQ(inflate_all(parts.body), content);
}

TEST(OutputStreams, AesStreamAndStringDecryptWithFreshVectors)
{
    ContextPtr ctx = minipdf::OpenDocument();
    // Mode 3 with a 16-byte key is decrypted below as AES. The page's content stream is decrypted
    // as object 2.
    ctx->encrypt_mode = 3;
    ctx->key_length = 16;
    for (int i = 0; i < 16; ++i)
        ctx->file_key[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    pw_write_string(ctx.get(), "0 0 m 100 100 l S ");
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    StreamParts parts = first_stream(minipdf::Written());
    EXPECT_EQ(parts.declared_length, static_cast<long>(parts.body.size()));
    // AES output is a 16-byte vector followed by whole blocks, so any other size means broken
    // padding.
    ASSERT_EQ(parts.body.size() % 16, 0u);
    // Decrypt first, then inflate: the stream is compressed before it is encrypted.
    EXPECT_EQ(inflate_all(aes_decrypt(ctx->file_key, 2, parts.body)), "0 0 m 100 100 l S ");

    // Strings: the same text twice gives two different ciphertexts that both decrypt.
    minipdf::ClearWritten();
    // ClearWritten empties the flushed part, and `mark` skips the bytes still buffered, so `all`
    // holds only the two hex strings and the blank between them.
    std::size_t mark = static_cast<std::size_t>(ctx->output.write - ctx->output.start);
    pw_write_encrypted_hex(ctx.get(), 7, 0, "Hello");
    pw_write_char(ctx.get(), ' ');
    pw_write_encrypted_hex(ctx.get(), 7, 0, "Hello");
    std::string all = output_of(ctx.get()).substr(mark);
    std::string first = all.substr(0, all.find(' '));
    std::string second = all.substr(all.find(' ') + 1);
    // The hex is written as bare digits with no angle brackets, which is why 32 bytes give exactly
    // 64 characters.
    EXPECT_EQ(first.size(), 64u);   // 16-byte vector + one block, as hex
    // Each string gets a fresh vector, so equal plaintexts must not give equal ciphertexts.
    EXPECT_NE(first, second);
    EXPECT_EQ(aes_decrypt(ctx->file_key, 7, hex_decode(first)), "Hello");
    EXPECT_EQ(aes_decrypt(ctx->file_key, 7, hex_decode(second)), "Hello");
}

// A hex string encrypted under object 9's key is written into a content stream encrypted under
// object 2's key. The stream must still decrypt as one continuous RC4 run with object 2's key.
TEST(OutputStreams, Rc4StringInsideRc4StreamKeepsStreamKey)
{
    ContextPtr ctx = minipdf::OpenDocument();
    ctx->encrypt_mode = 1;
    ctx->key_length = 5;
    const unsigned char file_key[5] = {1, 2, 3, 4, 5};
    std::memcpy(ctx->file_key, file_key, 5);
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    pw_write_string(ctx.get(), std::string(40000, 'a').c_str());   // past one deflate round
    pw_write_encrypted_hex(ctx.get(), 9, 0, "abc");
    pw_write_string(ctx.get(), " q Q ");
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    StreamParts parts = first_stream(minipdf::Written());
    EXPECT_EQ(parts.declared_length, static_cast<long>(parts.body.size()));
    Rc4Key key;
    rc4_object_key(file_key, 5, 2, &key);
    std::string plain = parts.body;
    // RC4 is symmetric, so the same call decrypts.
    rc4_crypt(&key, plain.size(), plain.data(), plain.data());
    std::string content = inflate_all(plain);
    // 40000 'a's, then "abc" as 6 bare hex digits, then the 5 bytes of " q Q ".
    ASSERT_EQ(content.size(), 40000u + 6 + 5);
    EXPECT_EQ(content.substr(40000 + 6), " q Q ");
    Rc4Key string_key;
    rc4_object_key(file_key, 5, 9, &string_key);
    std::string text = hex_decode(content.substr(40000, 6));
    rc4_crypt(&string_key, text.size(), text.data(), text.data());
    EXPECT_EQ(text, "abc");
}

// Level 0 drops the compression, never the encryption.
TEST(OutputStreams, LevelZeroStillEncryptsStreams)
{
    // For AES only the first five key bytes are set here. aes_decrypt reads ctx->file_key, so
    // encryption and decryption see the same 16 bytes.
    const unsigned char file_key[5] = {9, 8, 7, 6, 5};
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        ContextPtr ctx = minipdf::OpenDocument(0);
        ctx->encrypt_mode = mode;
        ctx->key_length = mode == 3 ? 16 : 5;
        std::memcpy(ctx->file_key, file_key, 5);
        ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
        pw_write_string(ctx.get(), std::string(50000, 'b').c_str());   // past the staging area
        pw_write_string(ctx.get(), "q Q ");
        ASSERT_EQ(pw_end_page(ctx.get()), 1);
        // At level 0 no stream carries a /Filter, yet the body must still be ciphertext.
        EXPECT_EQ(minipdf::Written().find("/Filter"), std::string::npos);
        StreamParts parts = first_stream(minipdf::Written());
        EXPECT_EQ(parts.declared_length, static_cast<long>(parts.body.size()));
        std::string plain;
        if (mode == 3) {
            plain = aes_decrypt(ctx->file_key, 2, parts.body);
        } else {
            Rc4Key key;
            rc4_object_key(file_key, 5, 2, &key);
            plain = parts.body;
            rc4_crypt(&key, plain.size(), plain.data(), plain.data());
        }
        EXPECT_EQ(plain, std::string(50000, 'b') + "q Q ");
    }
}

// ---------------------------------------------------------------------------
// Failures are sticky

std::size_t short_write(WriterContext*, const void*, std::size_t count)
{
    // Reports one byte fewer than asked, so every nonempty write counts as short.
    return count ? count - 1 : 0;
}

TEST(OutputFailure, ShortWriteFailsEveryLaterResult)
{
    ContextPtr ctx(pw_new_document());
    ctx->write_proc = short_write;
    // The reset succeeds: the short write only shows up at the first flush, after the page.
    ASSERT_EQ(pw_reset_document(ctx.get()), 1);
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    EXPECT_EQ(pw_end_page(ctx.get()), -1);   // the flush after the page was short
    EXPECT_EQ(ctx->last_error, PW_ERR_WRITE);
    // After the first write error, every later call returns -1 without trying to write.
    EXPECT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), -1);
    EXPECT_EQ(pw_begin_object(ctx.get(), 0), -1);
    pw_write_string(ctx.get(), "ignored");   // must not touch the released buffer
    EXPECT_EQ(pw_failed(ctx.get()), 1);
}

// Without a write_proc, the output stays in memory: the flush keeps all 200000 bytes buffered,
// tell still counts them, and pending reports them.
TEST(OutputFailure, MemoryOutputTellsEveryByteAndNeverFlushes)
{
    ContextPtr ctx(pw_new_document());
    ASSERT_EQ(pw_reset_document(ctx.get()), 1);
    pw_write_string(ctx.get(), std::string(200000, 'x').c_str());
    pw_output_flush(ctx.get());
    EXPECT_EQ(pw_output_tell(ctx.get()), 200000);
    EXPECT_EQ(pw_output_pending(ctx.get()), 1);
    ctx->output.write = ctx->output.start;   // the caller took the bytes
}

// ---------------------------------------------------------------------------
// Locale

struct CommaDecimal : std::numpunct<char> {
    // Together these make a numpunct that formats 612.5 as "612,5", the form the writer's output
    // must never take.
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(OutputLocale, GermanNumbersStayPdfNumbers)
{
    // The new locale is unnamed, so std::locale::global leaves the C locale alone. The previous
    // global locale is kept for restoring at the end.
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // Copied into a std::string, because the pointer setlocale returns may be overwritten by the
    // next setlocale call.
    std::string c_locale = std::setlocale(LC_ALL, nullptr);
    // A real German C locale too, where the machine has one.
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;

    ContextPtr ctx = minipdf::OpenDocument(0);
    pw_printf(ctx.get(), "%f", 612.5);
    // The fractional width reaches the MediaBox, which is written with six fixed decimals.
    ASSERT_EQ(pw_begin_page(ctx.get(), 612.5f, 792, 0), 1);
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    std::string all = output_of(ctx.get());
    // The first bytes are the pw_printf output, checked for a '.' decimal point.
    EXPECT_EQ(all.substr(0, 5), "612.5");
    // The page object's text is still pending, so the MediaBox can be checked before it is written
    // out.
    std::string page = pw_pending_text(ctx->pending_objects[0]);
    EXPECT_NE(page.find("/MediaBox[0 0 612.500000 792.000000] "), std::string::npos) << page;

    // The C locale is restored before the C++ global locale, the reverse of the order they were
    // set.
    std::setlocale(LC_ALL, c_locale.c_str());
    std::locale::global(previous);
    if (!german)
        GTEST_LOG_(INFO) << "de_DE.UTF-8 not installed: checked with a comma numpunct only";
}

}  // namespace
