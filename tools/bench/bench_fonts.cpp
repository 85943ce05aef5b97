// A text document in a TrueType font embedded in the file, written by this
// library (the whole font from the resource configuration, or DejaVu Sans as
// an installed font embedded as a subset) and, for comparison, by libharu
// and by cairo (cairo embeds a subset): the same lines on every page, set
// with each library's next-line operator where it has one (cairo places every
// line), the same font file, Flate at the libraries' usual level.
//
//   bench_fonts quillcraft|subset|haru|cairo OUTPUT.pdf [pages] [font.ttf]
//
// "subset" finds "DejaVu Sans" through the system's installed-font host
// (fontconfig) and answers a Chinese character set for it, so that the
// library writes it in the Identity-H form with a subset of the glyphs shown
// and a ToUnicode map; the font file argument is not used.
//
// Prints one line: library, pages, seconds, output bytes, peak resident
// memory (KB) of the process. scripts/bench-fonts.sh runs each library in a
// process of its own, so the peaks do not mix.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fonts/encoding_table.h"
#include "fonts/font_record.h"
#include "fonts/host_fonts.h"
#include "platform/font_host.h"
#include "tools/bench/bench_support.h"
#include "writer/resource_config.h"
#include "writer/save.h"
#include "writer/text.h"
#include "writer/writer_context.h"

#ifdef QC_BENCH_CAIRO
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

constexpr float kPageWidth = 595;    // A4
constexpr float kPageHeight = 842;
constexpr float kFontSize = 10;
constexpr float kLeading = 13;
constexpr int kLinesPerPage = 58;

// The lines of every page, in WinAnsi bytes and in UTF-8: words from a small
// vocabulary (with an accented one) drawn by a fixed sequence.
struct Text {
    std::vector<std::string> winansi;
    std::vector<std::string> utf8;
};

Text make_text(int pages)
{
    static const char* const kWords[] = {
        "print", "job", "converted", "page", "watermark", "font", "glyph", "width", "stream",
        "object", "caf\xE9", "Quillcraft", "PDF", "TrueType", "metrics", "embedded", "the", "of",
        "and", "a", "number", "12345", "(draft)", "quick", "brown", "fox", "jumps", "lazy", "dog"};
    const int words = static_cast<int>(sizeof kWords / sizeof kWords[0]);
    Text text;
    unsigned seed = 12345;
    for (int line = 0; line < pages * kLinesPerPage; ++line) {
        std::string w;
        while (w.size() < 90) {
            seed = seed * 1103515245u + 12345u;
            if (!w.empty())
                w += ' ';
            w += kWords[(seed >> 16) % words];
        }
        std::string u;
        for (unsigned char c : w) {
            if (c < 0x80) {
                u += static_cast<char>(c);
            } else {
                u += static_cast<char>(0xC0 | c >> 6);
                u += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        text.winansi.push_back(w);
        text.utf8.push_back(u);
    }
    return text;
}

bool write_quillcraft(const std::string& out, const std::string& font, const Text& text, int pages)
{
    // The font reaches the library through a resource configuration.
    const std::string config = out + ".cfg";
    std::ofstream(config) << "bench\n.\nFontOutline\nBenchFont==" << font << "\n";
    WriterContext* ctx = pw_create_writer(out.c_str(), 14);
    if (!ctx)
        return false;
    pw_set_resource_file(ctx, config.c_str());
    const int handle = pf_find_font(ctx, "BenchFont", "winansi", 1);
    bool ok = handle >= 0;
    for (int p = 0; ok && p < pages; ++p) {
        ok = pw_begin_page(ctx, kPageWidth, kPageHeight, 0) == 1;
        pc_set_font(ctx, handle, kFontSize);
        pc_set_leading(ctx, kLeading);
        pc_show_xy(ctx, text.winansi[p * kLinesPerPage].c_str(), 40, kPageHeight - 50);
        for (int l = 1; l < kLinesPerPage; ++l)
            pc_continue_text(ctx, text.winansi[p * kLinesPerPage + l].c_str());
        ok = ok && pw_end_page(ctx) == 1;
    }
    ok = pw_close_document(ctx) == 1 && ok;
    std::remove(config.c_str());
    return ok;
}

// The system's installed font, of a Chinese character set.
class ChineseFont final : public plat::HostFont {
public:
    explicit ChineseFont(std::unique_ptr<plat::HostFont> font) : font_(std::move(font)) {}
    int Charset() override { return 134; }
    std::int64_t ReadData(std::uint32_t tag, std::uint32_t offset, void* buffer,
                          std::uint32_t size) override
    {
        return font_->ReadData(tag, offset, buffer, size);
    }

private:
    std::unique_ptr<plat::HostFont> font_;
};

class ChineseHost final : public plat::FontHost {
public:
    std::unique_ptr<plat::HostFont> Open(const std::string& face, int weight, bool italic) override
    {
        std::unique_ptr<plat::HostFont> font = plat::SystemFontHost().Open(face, weight, italic);
        return font ? std::make_unique<ChineseFont>(std::move(font)) : nullptr;
    }
};

bool write_subset(const std::string& out, const Text& text, int pages)
{
    ChineseHost host;
    plat::SetFontHost(&host);
    WriterContext* ctx = pw_create_writer(out.c_str(), 14);
    if (!ctx)
        return false;
    const int handle = pf_find_host_font(ctx, "DejaVu Sans", 1);
    bool ok = handle >= 0;
    // The two-byte code of every WinAnsi byte, taken from the font's glyph
    // list the first time the byte is shown.
    const EncodingTable* winansi = pf_encoding(ctx, 0);
    int code_of[256];
    for (int& c : code_of)
        c = -1;
    std::vector<char> codes;
    auto line = [&](const std::string& bytes) {
        codes.resize(2 * bytes.size());
        char* out = codes.data();
        for (unsigned char b : bytes) {
            if (code_of[b] < 0)
                code_of[b] = pf_host_glyph_code(ctx, handle, winansi->unicode_values[b]);
            *out++ = static_cast<char>(code_of[b] >> 8);
            *out++ = static_cast<char>(code_of[b] & 0xFF);
        }
        return codes.size();
    };
    for (int p = 0; ok && p < pages; ++p) {
        ok = pw_begin_page(ctx, kPageWidth, kPageHeight, 0) == 1;
        pc_set_font(ctx, handle, kFontSize);
        pc_set_leading(ctx, kLeading);
        std::size_t n = line(text.winansi[p * kLinesPerPage]);
        pc_show_xy_len(ctx, codes.data(), n, 40, kPageHeight - 50);
        for (int l = 1; l < kLinesPerPage; ++l) {
            n = line(text.winansi[p * kLinesPerPage + l]);
            pc_continue_text_len(ctx, codes.data(), n);
        }
        ok = ok && pw_end_page(ctx) == 1;
    }
    ok = pw_close_document(ctx) == 1 && ok;
    plat::SetFontHost(nullptr);
    return ok;
}

#ifdef QC_BENCH_HARU
bool write_haru(const std::string& out, const std::string& font, const Text& text, int pages)
{
    HPDF_Doc pdf = HPDF_New(bench::haru_error, nullptr);
    if (!pdf)
        return false;
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    const char* name = HPDF_LoadTTFontFromFile(pdf, font.c_str(), HPDF_TRUE);
    HPDF_Font f = name ? HPDF_GetFont(pdf, name, "WinAnsiEncoding") : nullptr;
    bool ok = f != nullptr;
    for (int p = 0; ok && p < pages; ++p) {
        HPDF_Page page = bench::haru_page(pdf, kPageWidth, kPageHeight);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, f, kFontSize);
        HPDF_Page_SetTextLeading(page, kLeading);
        HPDF_Page_MoveTextPos(page, 40, kPageHeight - 50);
        HPDF_Page_ShowText(page, text.winansi[p * kLinesPerPage].c_str());
        for (int l = 1; l < kLinesPerPage; ++l)
            HPDF_Page_ShowTextNextLine(page, text.winansi[p * kLinesPerPage + l].c_str());
        HPDF_Page_EndText(page);
    }
    ok = ok && HPDF_SaveToFile(pdf, out.c_str()) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}
#endif

#ifdef QC_BENCH_CAIRO
bool write_cairo(const std::string& out, const std::string& font, const Text& text, int pages)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, font.c_str(), 0, &face) != 0)
        return false;
    cairo_font_face_t* cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, cairo_face);
    cairo_set_font_size(cr, kFontSize);
    for (int p = 0; p < pages; ++p) {
        for (int l = 0; l < kLinesPerPage; ++l) {
            cairo_move_to(cr, 40, 50 + l * kLeading);
            cairo_show_text(cr, text.utf8[p * kLinesPerPage + l].c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(cairo_face);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s quillcraft|subset|haru|cairo OUTPUT.pdf [pages] [font.ttf]\n",
                     argv[0]);
        return 2;
    }
    pf_register_fonts();
    const std::string library = argv[1];
    const std::string out = argv[2];
    const int pages = argc > 3 ? std::atoi(argv[3]) : 1000;
    const std::string font = argc > 4 ? argv[4] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const Text text = make_text(pages);

    const auto begin = std::chrono::steady_clock::now();
    bool ok = false;
    if (library == "quillcraft") {
        ok = write_quillcraft(out, font, text, pages);
    } else if (library == "subset") {
        ok = write_subset(out, text, pages);
#ifdef QC_BENCH_HARU
    } else if (library == "haru") {
        ok = write_haru(out, font, text, pages);
#endif
#ifdef QC_BENCH_CAIRO
    } else if (library == "cairo") {
        ok = write_cairo(out, font, text, pages);
#endif
    } else {
        return bench::not_built(library);
    }
    const double seconds = bench::seconds_since(begin);
    if (!ok)
        return bench::failed(library);
    std::printf("%-10s %5d pages  %7.3f s  %10ld bytes  peak RSS %7ld KB\n", library.c_str(), pages,
                seconds, bench::file_size(out), bench::peak_kb());
    return 0;
}
