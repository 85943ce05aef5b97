// Font objects written at the end of a document: the exact dictionaries of the
// standard, full Type 1 and CJK forms, Type 1 programs embedded from PFB
// (whole and split into many segments) and PFA files, damaged or missing font
// files, and encrypted font streams, checked with the outside tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "fonts/font_objects.h"
#include "fonts/font_record.h"
#include "writer/resource_config.h"
#include "minimal_pdf_helpers.h"
#include "writer/security.h"
#include "writer/writer_context.h"

namespace {

const char kNimbusPfb[] = "/usr/share/fonts/X11/Type1/NimbusRoman-Regular.pfb";
const char kFreeEuroPfa[] = "/usr/share/groff/current/font/devps/freeeuro.pfa";
// fonts-urw-base35 installs each font twice: as ".t1" (the encrypted part as
// bytes after the clear text, no segment headers) and as ".pfb".
const char kUrwT1Folder[] = "/usr/share/fonts/type1/urw-base35/";
const char kUrwPfbFolder[] = "/usr/share/fonts/X11/Type1/";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    return std::ifstream(path).good();
}

// The three parts of a Type 1 program read from a PFB file.
struct Type1Parts {
    std::string clear, binary, trailer;
    std::string whole() const { return clear + binary + trailer; }
};

Type1Parts split_pfb(const std::string& pfb)
{
    Type1Parts parts;
    std::size_t i = 0;
    int seen = 0;
    while (i + 6 <= pfb.size() && static_cast<unsigned char>(pfb[i + 1]) != 3) {
        const auto* p = reinterpret_cast<const unsigned char*>(pfb.data() + i + 2);
        const std::uint32_t n = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        std::string data = pfb.substr(i + 6, n);
        (seen == 0 ? parts.clear : seen == 1 ? parts.binary : parts.trailer) = data;
        ++seen;
        i += 6 + n;
    }
    return parts;
}

std::string segment(int type, const std::string& data)
{
    std::string s = "\x80";
    s += static_cast<char>(type);
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int k = 0; k < 4; ++k)
        s += static_cast<char>((n >> (8 * k)) & 0xFF);
    return s + data;
}

// A PFB whose parts are cut into segments of at most `size` bytes.
std::string resegment(const Type1Parts& parts, std::size_t size)
{
    std::string out;
    auto add = [&](int type, const std::string& data) {
        for (std::size_t at = 0; at < data.size(); at += size)
            out += segment(type, data.substr(at, size));
    };
    add(1, parts.clear);
    add(2, parts.binary);
    add(1, parts.trailer);
    return out + "\x80\x03";
}

// The same program as a PFA: CR LF line ends in the clear part, hex lines of
// 64 digits with one line far longer than the 255-byte line buffer and a
// blank line among them, then the trailer.
std::string make_pfa(const Type1Parts& parts)
{
    std::string out;
    for (char c : parts.clear)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    static const char kHex[] = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < parts.binary.size(); ++i) {
        const auto b = static_cast<unsigned char>(parts.binary[i]);
        line += kHex[b >> 4];
        line += kHex[b & 15];
        const std::size_t limit = i < 400 ? 601 : 64;   // the first line: 601 digits, odd
        if (line.size() >= limit || i + 1 == parts.binary.size()) {
            out += line + "\n";
            line.clear();
            if (i < 400)
                out += "\n";
        }
    }
    return out + parts.trailer;
}

// The value of the length object `n` ("n 0 obj v endobj "); -1 when absent.
long object_value(const std::string& pdf, long n)
{
    std::smatch m;
    const std::regex re("(^| )" + std::to_string(n) + " 0 obj (\\d+) endobj ");
    return std::regex_search(pdf, m, re) ? std::stol(m[2]) : -1;
}

long ref_of(const std::string& pdf, const std::string& key)
{
    std::smatch m;
    const std::regex re(key + " (\\d+) 0 R");
    return std::regex_search(pdf, m, re) ? std::stol(m[1]) : -1;
}

// The data of the stream that object `n` holds.
std::string stream_of(const std::string& pdf, long n)
{
    const std::string head = " " + std::to_string(n) + " 0 obj ";
    const std::size_t at = pdf.find(head);
    if (at == std::string::npos)
        return "";
    const std::size_t body = pdf.find(" stream\r\n", at) + 9;
    const std::size_t end = pdf.find("\rendstream ", body);
    return pdf.substr(body, end - body);
}

// The encrypted part of a Type 1 program decrypted (eexec, key 55665), its
// four leading random bytes dropped: two encryptions of one program differ,
// their plain texts do not.
std::string eexec_plain(const std::string& cipher)
{
    std::uint32_t r = 55665;
    std::string plain;
    for (char ch : cipher) {
        const auto c = static_cast<unsigned char>(ch);
        plain += static_cast<char>(c ^ (r >> 8));
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    }
    return plain.size() > 4 ? plain.substr(4) : "";
}

// The lines `program` writes to its standard error that speak of an error
// or of a font (MuPDF reports a broken font there, "error: FT_New_Memory_Face
// (...): broken file", and draws on with a substitute, ending with 0).
std::string tool_errors(const std::string& program, const std::vector<std::string>& args)
{
    char path[] = "/tmp/qc-stderr-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "no file for the errors";
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(fd, 2);
    const minipdf::ToolResult r = minipdf::Run(program, args);
    dup2(saved, 2);
    close(saved);
    close(fd);
    std::istringstream lines(read_file(path));
    std::remove(path);
    std::string errors;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, std::regex("error|font", std::regex::icase)))
            errors += line + "\n";
    }
    if (!r.ran || r.exit_code != 0)
        errors += program + " failed";
    return errors;
}

std::string tool_output(const std::string& program, const std::vector<std::string>& args)
{
    minipdf::ToolResult r = minipdf::Run(program, args);
    EXPECT_TRUE(r.ran) << program;
    EXPECT_EQ(r.exit_code, 0) << program << "\n" << r.output;
    return r.output;
}

// ---------------------------------------------------------------------------
// Exact dictionaries (memory output)

struct MemoryDoc {
    minipdf::ContextPtr ctx{pw_new_document()};
    explicit MemoryDoc(const std::string& config)
    {
        EXPECT_EQ(pw_reset_document(ctx.get()), 1);
        EXPECT_EQ(pw_set_resource_file(ctx.get(), config.c_str()), 1);
    }
    // Writes every font and answers the bytes it added to the output.
    std::string fonts()
    {
        WriterContext* c = ctx.get();
        const std::size_t before = static_cast<std::size_t>(c->output.write - c->output.start);
        pf_write_all_fonts(c);
        return std::string(reinterpret_cast<const char*>(c->output.start) + before,
                           static_cast<std::size_t>(c->output.write - c->output.start) - before);
    }
};

std::string widths_rows(const FontRecord* r)
{
    std::string s;
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col)
            s += " " + std::to_string(r->widths[row * 16 + col]);
        s += " ";
    }
    return s;
}

std::string num(int n)
{
    return std::to_string(n);
}

TEST(FontObjects, StandardFontsShortForm)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    const int times = pf_find_font(c, "Times-Roman", "host", 0);
    const int symbol = pf_find_font(c, "Symbol", "builtin", 0);
    ASSERT_EQ(times, 0);
    ASSERT_EQ(symbol, 1);
    const int t = pf_font(c, times)->object_number;
    const int s = pf_font(c, symbol)->object_number;
    const int before = c->object_count;
    EXPECT_EQ(doc.fonts(),
              num(t) + " 0 obj  <</Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding "
                       "/BaseFont /Times-Roman >> endobj " +
                  num(s) + " 0 obj  <</Type /Font /Subtype /Type1 /BaseFont /Symbol >> endobj ");
    EXPECT_EQ(c->object_count, before);   // the short form reserves nothing
}

TEST(FontObjects, DifferencesEncodingNamesEscaped)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none2.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    const int slot = pf_load_user_encoding(
        c, minipdf::WriteTemp("fo-odd.enc", "space 32\nA 65\nparen(left 66\n").c_str(), "odd");
    ASSERT_EQ(slot, 3);
    const int font = pf_find_font(c, "Times-Roman", "host", 0);
    FontRecord* r = pf_font(c, font);
    r->encoding_index = slot;   // as an AFM-loaded Times-Roman with a loaded encoding would be
    const int e = c->object_count + 1;
    std::string diff;
    for (int code = 0; code < 256; ++code)
        diff += code == 32 ? "/space " : code == 65 ? "/A " : code == 66 ? "/paren#28left " : "/.notdef ";
    EXPECT_EQ(doc.fonts(),
              num(r->object_number) + " 0 obj  <</Type /Font /Subtype /Type1 /Encoding " + num(e) +
                  " 0 R /BaseFont /Times-Roman >> endobj " + num(e) +
                  " 0 obj  <</Type /Encoding /Differences[0 " + diff + "] >> endobj ");
}

TEST(FontObjects, FullFormNamesEscapedAndFontNameEqualsBaseFont)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none3.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    const int font = pf_find_font(c, "Times-Roman", "host", 0);
    FontRecord* r = pf_font(c, font);
    pf_free_font_record(c, r);   // releases the name: give it one that needs escaping
    r->name = pw_strdup(c, "My Font(2)/x");
    r->italic_angle = -15.5f;
    r->stem_h = 0;
    r->x_height = 0;
    r->flags = 34;
    const int d = c->object_count + 1;
    EXPECT_EQ(doc.fonts(),
              num(r->object_number) +
                  " 0 obj  <</Type /Font /Subtype /Type1 /FirstChar 0 /LastChar 255 /Widths[ " +
                  widths_rows(r) + "]  /Encoding /WinAnsiEncoding /BaseFont /My#20Font#282#29#2Fx "
                  "/FontDescriptor " + num(d) + " 0 R >> endobj " + num(d) +
                  " 0 obj  <</Type /FontDescriptor /Ascent " + num(r->ascent) + " /CapHeight " +
                  num(r->cap_height) + " /Descent " + num(r->descent) +
                  " /Flags 34 /FontBBox[-168 -218 1000 898] /FontName /My#20Font#282#29#2Fx "
                  "/ItalicAngle -15 /StemV " + num(r->stem_v) + " >> endobj ");
}

// A font file may give a name of any length, and the CJK lookup takes any
// name, but a PDF name holds at most 127 bytes: every name written from a
// record is cut to fit, never inside an escape, the CMap after a CJK name
// kept whole, and /BaseFont and /FontName stay equal.
TEST(FontObjects, NamesOfAnyLengthAreCutToWhatAPdfNameHolds)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none-long.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    c->pdf_version = 14;
    const int type1 = pf_find_font(c, "Times-Roman", "host", 0);
    FontRecord* r = pf_font(c, type1);
    pf_free_font_record(c, r);
    r->name = pw_strdup(c, (std::string(125, 'N') + " blank").c_str());   // "#20" would pass 127
    const std::string cjk_name(300, 'C');
    ASSERT_GE(pf_find_font(c, cjk_name.c_str(), "UniGB-UCS2-H", 0), 0);
    const std::string written = doc.fonts();

    const std::string type1_name = "/" + std::string(125, 'N') + " ";
    EXPECT_NE(written.find("/BaseFont " + type1_name), std::string::npos) << written;
    EXPECT_NE(written.find("/FontName " + type1_name), std::string::npos) << written;
    const std::string cjk_cut(127, 'C');
    EXPECT_NE(written.find("/BaseFont /" + cjk_cut.substr(13) + "-UniGB-UCS2-H "), std::string::npos);
    EXPECT_NE(written.find("/BaseFont /" + cjk_cut + " "), std::string::npos);
    EXPECT_NE(written.find("/FontName /" + cjk_cut + " "), std::string::npos);
    const std::regex name("/[^\\s/\\[\\]<>()]+");
    int names = 0;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), name); it != std::sregex_iterator();
         ++it, ++names)
        EXPECT_LE(it->length() - 1, 127) << it->str();
    EXPECT_GT(names, 10);
}

TEST(FontObjects, CjkFontType0WithDescendantAndDescriptor)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none4.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    c->pdf_version = 14;
    const int plain = pf_find_font(c, "STSong-Light", "UniGB-UCS2-H", 0);
    const int named = pf_find_font(c, "#CB#CE#CC#E5", "GBK-EUC-H", 0);   // a name-form template name
    ASSERT_GE(plain, 0);
    ASSERT_GE(named, 0);
    const int o1 = pf_font(c, plain)->object_number;
    const int o2 = pf_font(c, named)->object_number;
    const int n = c->object_count;
    const std::string tail =
        " 0 obj  <</Type /FontDescriptor /Ascent 857 /CapHeight 857 /Descent -143 /Flags 4 "
        "/FontBBox[-250 -143 600 857] /FontName /";
    const std::string metrics = " /ItalicAngle 0 /StemV 91 /StemH 91 /XHeight 599 >> endobj ";
    EXPECT_EQ(doc.fonts(),
              num(o1) + " 0 obj  <</Type /Font /Subtype /Type0 /BaseFont /STSong-Light-UniGB-UCS2-H "
                        "/Encoding /UniGB-UCS2-H /DescendantFonts[" + num(n + 1) + " 0 R] >> endobj " +
                  num(n + 1) + " 0 obj  <</Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
                               "/FontDescriptor " + num(n + 2) +
                  " 0 R /CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>> >> endobj " +
                  num(n + 2) + tail + "STSong-Light" + metrics +
                  num(o2) + " 0 obj  <</Type /Font /Subtype /Type0 /BaseFont /#CB#CE#CC#E5-GBK-EUC-H "
                            "/Encoding /GBK-EUC-H /DescendantFonts[" + num(n + 3) + " 0 R] >> endobj " +
                  num(n + 3) + " 0 obj  <</Type /Font /Subtype /CIDFontType0 /BaseFont /#CB#CE#CC#E5 "
                               "/FontDescriptor " + num(n + 4) +
                  " 0 R /CIDSystemInfo<</Registry(Adobe)/Ordering(GB1)/Supplement 0>> >> endobj " +
                  num(n + 4) + tail + "#CB#CE#CC#E5" + metrics);
}

TEST(FontObjects, FontFlagsFromMetrics)
{
    MemoryDoc doc(minipdf::WriteTemp("fo-none5.cfg", ".\n"));
    WriterContext* c = doc.ctx.get();
    struct Case {
        const char* name;
        const char* scheme;
        int fixed;
        float angle;
        int stem_v;
        int kind;
        int flags;
    } cases[] = {
        {"Plain", "AdobeStandardEncoding", 0, 0, 80, 0, 32},
        {"Plain", "FontSpecific", 1, -12, 80, 0, 1 + 4 + 64},
        {"MinionSC", "AdobeStandardEncoding", 0, 0, 80, 3, 32 + 131072},
        {"Some-BoldCaps", nullptr, 0, 0, 80, 0, 4 + 131072 + 262144},
        {"Heavy", "AdobeStandardEncoding", 0, 0, 136, 2, 32 + 262144},
        {"Cjk", "AdobeStandardEncoding", 0, -10, 200, 6, 0},
    };
    for (const Case& k : cases) {
        FontRecord r{};
        r.name = const_cast<char*>(k.name);
        r.encoding_scheme = const_cast<char*>(k.scheme);
        r.fixed_pitch = k.fixed;
        r.italic_angle = k.angle;
        r.stem_v = k.stem_v;
        r.kind = k.kind;
        pf_compute_font_flags(c, &r);
        EXPECT_EQ(r.flags, k.flags) << k.name;
        pf_compute_font_flags(c, &r);   // a second call adds nothing
        EXPECT_EQ(r.flags, k.flags) << k.name;
    }
}

// ---------------------------------------------------------------------------
// Embedded Type 1 programs in complete files

struct FileCase {
    std::string font_file;
    int encrypt_mode = 0;   // 0 none, 1 RC4 128-bit, 3 AES
};

struct Written {
    std::string pdf;
    std::string path;
    long font_file = -1;
    long length1 = -1, length2 = -1, length3 = -1;
    int last_error = 0;
    bool all_numbers_written = true;
};

// A one-page file whose text is set in Times-Roman embedded from `font_file`.
Written write_embedded(const std::string& name, const FileCase& fc)
{
    const std::string config =
        minipdf::WriteTemp(name + ".cfg", ".\nFontOutline\nTimes-Roman=" + fc.font_file + "\n.\n");
    minipdf::ContextPtr ctx = minipdf::OpenDocument(0);
    WriterContext* c = ctx.get();
    EXPECT_EQ(pw_set_resource_file(c, config.c_str()), 1);
    if (fc.encrypt_mode != 0) {
        EXPECT_EQ(pw_setup_encryption(c, fc.encrypt_mode, 0xFFC, 16, "owner", "user"), 1);
    }
    minipdf::WriteHeader(c);
    const int font = pf_find_font(c, "Times-Roman", "host", 1);
    EXPECT_EQ(font, 0);
    EXPECT_EQ(pw_begin_page(c, 200, 100, 0), 1);
    pf_font(c, font)->used_on_page = 1;
    pw_printf(c, "BT /F%s0 12 Tf 10 50 Td (Hello Nimbus) Tj ET ", c->resource_name_tag);
    EXPECT_EQ(pw_end_page(c), 1);
    c->last_error = 0;
    pf_write_all_fonts(c);
    Written w;
    w.last_error = c->last_error;
    w.pdf = minipdf::FinishFile(c);
    for (int n = 1; n <= c->object_count; ++n)
        if (c->object_offsets[n] <= 0)
            w.all_numbers_written = false;
    w.path = minipdf::WriteTemp(name + ".pdf", w.pdf);
    w.font_file = ref_of(w.pdf, "/FontFile");
    if (w.font_file > 0) {
        w.length1 = object_value(w.pdf, ref_of(w.pdf, "/Length1"));
        w.length2 = object_value(w.pdf, ref_of(w.pdf, "/Length2"));
        w.length3 = object_value(w.pdf, ref_of(w.pdf, "/Length3"));
    }
    return w;
}

// The outside tools see a valid file with an embedded Type 1 font and its text.
void expect_readable(const Written& w, const std::vector<std::string>& password = {})
{
    if (!minipdf::HaveTool("qpdf"))
        return;
    std::vector<std::string> qpdf_args;
    if (!password.empty())
        qpdf_args.push_back("--password=user");
    qpdf_args.push_back("--check");
    qpdf_args.push_back(w.path);
    tool_output("qpdf", qpdf_args);
    std::vector<std::string> args = password;
    args.push_back(w.path);
    const std::string fonts = tool_output("pdffonts", args);
    EXPECT_NE(fonts.find("Times-Roman"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Type 1"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;   // emb
    args.push_back("-");
    EXPECT_NE(tool_output("pdftotext", args).find("Hello Nimbus"), std::string::npos);
}

TEST(FontObjects, EmbeddedPfbWholeAndSplitIntoSegments)
{
    if (!exists(kNimbusPfb))
        GTEST_SKIP() << "fonts-urw-base35 not installed";
    const Type1Parts parts = split_pfb(read_file(kNimbusPfb));
    ASSERT_EQ(parts.clear.size(), 908u);
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"fo-pfb-whole", kNimbusPfb},
        {"fo-pfb-4096", minipdf::WriteTemp("fo-4096.pfb", resegment(parts, 4096))},
        {"fo-pfb-100", minipdf::WriteTemp("fo-100.pfb", resegment(parts, 100))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Written w = write_embedded(k.name, {k.file, 0});
        EXPECT_EQ(w.last_error, 0);
        EXPECT_EQ(w.length1, 908);
        EXPECT_EQ(w.length2, 132087);
        EXPECT_EQ(w.length3, 532);
        const std::string body = stream_of(w.pdf, w.font_file);
        EXPECT_TRUE(body == parts.whole()) << body.size();
        EXPECT_EQ(object_value(w.pdf, ref_of(w.pdf, "/Length(?= \\d+ 0 R /Length1)")),
                  static_cast<long>(body.size()));
        EXPECT_TRUE(w.all_numbers_written);
        expect_readable(w);
    }
}

TEST(FontObjects, EmbeddedPfaDecodesHexLines)
{
    if (!exists(kNimbusPfb))
        GTEST_SKIP() << "fonts-urw-base35 not installed";
    const Type1Parts parts = split_pfb(read_file(kNimbusPfb));
    const Written w =
        write_embedded("fo-pfa", {minipdf::WriteTemp("fo-nimbus.pfa", make_pfa(parts)), 0});
    EXPECT_EQ(w.last_error, 0);
    EXPECT_EQ(w.length1, 908);     // CR LF became LF
    EXPECT_EQ(w.length2, 132087);  // hex lines as bytes
    EXPECT_EQ(w.length3, 532);
    EXPECT_TRUE(stream_of(w.pdf, w.font_file) == parts.whole());
    expect_readable(w);

    // An outside PFA (groff's) goes through as well.
    if (exists(kFreeEuroPfa)) {
        const Written euro = write_embedded("fo-euro", {kFreeEuroPfa, 0});
        EXPECT_EQ(euro.last_error, 0);
        EXPECT_GT(euro.length1, 0);
        EXPECT_GT(euro.length2, 0);
        EXPECT_GT(euro.length3, 512);
        if (minipdf::HaveTool("qpdf"))
            tool_output("qpdf", {"--check", euro.path});
    }
}

// The ".t1" form holds the encrypted part as bytes: it was embedded without
// it (/Length2 0), and MuPDF reported a broken font and drew a substitute.
// Every font of the package comes out in the three parts of its ".pfb" twin.
TEST(FontObjects, BinaryEexecT1EmbedsItsThreeParts)
{
    namespace fs = std::filesystem;
    if (!fs::is_directory(kUrwT1Folder) || !exists(kNimbusPfb))
        GTEST_SKIP() << "fonts-urw-base35 not installed";
    int fonts = 0;
    for (const auto& entry : fs::directory_iterator(kUrwT1Folder)) {
        if (entry.path().extension() != ".t1")
            continue;
        const std::string stem = entry.path().stem().string();
        const std::string pfb = kUrwPfbFolder + stem + ".pfb";
        if (!exists(pfb))
            continue;
        SCOPED_TRACE(stem);
        ++fonts;
        const Type1Parts parts = split_pfb(read_file(pfb));
        const Written w = write_embedded("fo-t1-" + stem, {entry.path().string(), 0});
        EXPECT_EQ(w.last_error, 0);
        ASSERT_EQ(w.length1, static_cast<long>(parts.clear.size()));
        ASSERT_EQ(w.length2, static_cast<long>(parts.binary.size()));
        ASSERT_EQ(w.length3, static_cast<long>(parts.trailer.size()));
        const std::string body = stream_of(w.pdf, w.font_file);
        EXPECT_TRUE(body.substr(0, w.length1) == parts.clear);   // line ends made LF as in the .pfb
        const std::string plain = eexec_plain(body.substr(w.length1, w.length2));
        EXPECT_TRUE(plain == eexec_plain(parts.binary));
        EXPECT_NE(plain.find("currentfile closefile"), std::string::npos);
        EXPECT_TRUE(body.substr(w.length1 + w.length2) == parts.trailer);
        if (stem == "NimbusRoman-Regular") {
            expect_readable(w);
            if (minipdf::HaveTool("mutool")) {
                EXPECT_EQ(tool_errors("mutool", {"draw", "-q", "-o", "/dev/null", w.path}), "");
            }
        }
    }
    EXPECT_EQ(fonts, 35);

    // Without a trailer the encrypted part runs to the end of the file.
    const std::string t1 = read_file(std::string(kUrwT1Folder) + "NimbusRoman-Regular.t1");
    const std::size_t zeros = t1.find(std::string(64, '0'));
    ASSERT_NE(zeros, std::string::npos);
    const Written bare =
        write_embedded("fo-t1-bare", {minipdf::WriteTemp("fo-bare.t1", t1.substr(0, zeros)), 0});
    EXPECT_EQ(bare.last_error, 0);
    EXPECT_EQ(bare.length1, 908);
    EXPECT_EQ(bare.length2, 132087);
    EXPECT_EQ(bare.length3, 0);
}

// Damaged font files: the error is reported, the program ends where the
// damage is, and every reserved number is still written.
TEST(FontObjects, DamagedOrMissingFontFiles)
{
    if (!exists(kNimbusPfb))
        GTEST_SKIP() << "fonts-urw-base35 not installed";
    const std::string pfb = read_file(kNimbusPfb);
    const Type1Parts parts = split_pfb(pfb);
    std::string bad_hex = make_pfa(parts);
    bad_hex.insert(bad_hex.find("currentfile eexec") + 19 + 40, "xyz");
    const std::string fifo = minipdf::WriteTemp("fo-fifo.pfb", "");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    alarm(60);   // an open that waits on the FIFO ends the test here, not never
    struct Case {
        const char* name;
        std::string file;
        bool embedded;     // the descriptor names a font file
        long length1, length2, length3;
        int error;         // what is reported
    } cases[] = {
        {"fo-missing", "/nonexistent/NimbusRoman.pfb", false, -1, -1, -1, PW_ERR_FILE_OPEN},
        {"fo-truncated", minipdf::WriteTemp("fo-trunc.pfb", pfb.substr(0, 5000)), true, 908, 0, 0,
         PW_ERR_FONT_FILE},
        {"fo-badtype", minipdf::WriteTemp("fo-badtype.pfb", segment(1, parts.clear) +
                                                                segment(7, parts.binary)),
         true, 908, 0, 0, PW_ERR_FONT_FILE},
        {"fo-badhex", minipdf::WriteTemp("fo-badhex.pfa", bad_hex), true, 908, 0, 0,
         PW_ERR_FONT_FILE},
        // The clear text alone: a program without glyphs, reported.
        {"fo-clear-only", minipdf::WriteTemp("fo-clear.pfa", parts.clear), true, 908, 0, 0,
         PW_ERR_FONT_FILE},
        {"fo-fifo", fifo, false, -1, -1, -1, PW_ERR_FILE_OPEN},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Written w = write_embedded(k.name, {k.file, 0});
        EXPECT_EQ(w.last_error, k.error);
        EXPECT_TRUE(w.all_numbers_written);
        EXPECT_EQ(w.font_file > 0, k.embedded);
        EXPECT_NE(w.pdf.find("/FontDescriptor"), std::string::npos);
        if (k.embedded) {
            EXPECT_EQ(w.length1, k.length1);
            EXPECT_EQ(w.length2, k.length2);
            EXPECT_EQ(w.length3, k.length3);
        }
        if (minipdf::HaveTool("qpdf"))
            tool_output("qpdf", {"--check", w.path});
    }
    alarm(0);
}

// Encrypted font streams decrypt to the program; the program's own text
// holds the word "stream" (so a search for the body's start would go wrong).
TEST(FontObjects, EncryptedFontStreamsDecryptToTheProgram)
{
    if (!exists(kNimbusPfb) || !minipdf::HaveTool("qpdf"))
        GTEST_SKIP() << "fonts-urw-base35 or qpdf not installed";
    Type1Parts parts = split_pfb(read_file(kNimbusPfb));
    parts.trailer += "% endstream endobj stream\n";
    const std::string file = minipdf::WriteTemp("fo-stream.pfb", resegment(parts, 1 << 20));
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        const std::string name = "fo-enc" + std::to_string(mode);
        const Written w = write_embedded(name, {file, mode});
        EXPECT_EQ(w.last_error, 0);
        EXPECT_EQ(w.length3, static_cast<long>(parts.trailer.size()));
        expect_readable(w, {"-upw", "user"});
        const std::string plain = minipdf::WriteTemp(name + "-plain.pdf", "");
        tool_output("qpdf", {"--password=user", "--decrypt", "--compress-streams=n", w.path, plain});
        const std::string decrypted = read_file(plain);
        EXPECT_NE(decrypted.find(parts.whole()), std::string::npos);
    }
}

}  // namespace
