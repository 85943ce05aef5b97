// New files of plain text written by this library through its writer API and,
// for comparison, by libharu and by cairo's PDF surface: every page A4 with 60
// lines of 80 characters in Helvetica 10 pt (the standard font, not
// embedded), every line placed at its own position, content compressed with
// Flate at each library's usual level (zlib's default, 6).
//
//   bench_newfile quillcraft|haru|cairo OUTPUT.pdf [pages] [plain|aes] [fixed]
//
// "aes" encrypts the output: this library and libharu with the owner and
// user passwords "owner" and "user" (this library in AES-128; libharu has no
// AES and writes 128-bit RC4, the nearest it has); cairo cannot encrypt.
// "fixed" pins the clock, the tick count and the random bytes, so that two
// builds of this library can be compared byte for byte.
//
// Prints one line: library, pages, mode, seconds, output bytes, peak resident
// memory (KB) of the process. scripts/bench-newfile.sh runs each library in a
// process of its own, so the peaks do not mix.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fonts/font_record.h"
#include "platform/clock.h"
#include "tools/bench/bench_support.h"
#include "writer/save.h"
#include "writer/security.h"
#include "writer/text.h"
#include "writer/writer_context.h"

#ifdef QC_BENCH_CAIRO
#include <cairo-pdf.h>
#include <cairo.h>
#endif

namespace {

constexpr float kPageWidth = 595;    // A4
constexpr float kPageHeight = 842;
constexpr float kFontSize = 10;
constexpr float kLeading = 12.5f;
constexpr float kLeft = 40;
constexpr float kTop = 60;           // first baseline, from the top
constexpr int kLinesPerPage = 60;
constexpr int kLineLength = 80;

// The lines of one page: words from a small vocabulary drawn by a fixed
// sequence, cut to exactly 80 characters. Made page by page, so that the
// text held by the program stays one page whatever the page count.
class PageText {
public:
    const std::vector<std::string>& next()
    {
        static const char* const kWords[] = {
            "print", "job", "converted", "page", "watermark", "font", "glyph", "width", "stream",
            "object", "Quillcraft", "PDF", "Helvetica", "metrics", "the", "of", "and", "a",
            "number", "12345", "(draft)", "quick", "brown", "fox", "jumps", "lazy", "dog"};
        const unsigned words = sizeof kWords / sizeof kWords[0];
        lines_.resize(kLinesPerPage);
        for (std::string& w : lines_) {
            w.clear();
            while (w.size() < kLineLength) {
                seed_ = seed_ * 1103515245u + 12345u;
                if (!w.empty())
                    w += ' ';
                w += kWords[(seed_ >> 16) % words];
            }
            w.resize(kLineLength);
        }
        return lines_;
    }

private:
    unsigned seed_ = 12345;
    std::vector<std::string> lines_;
};

float baseline(int line)
{
    return kPageHeight - kTop - static_cast<float>(line) * kLeading;
}

// The clock, tick count and random bytes of a fixed moment.
void pin_time_and_chance()
{
    plat::SetClockHook([] {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 0;
        t.tm_mday = 2;
        t.tm_hour = 3;
        t.tm_min = 4;
        t.tm_sec = 5;
        return t;
    });
    plat::SetTickHook([] { return 123456u; });
    plat::SetRandomHook([](void* buffer, std::size_t n) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    });
}

bool write_quillcraft(const std::string& out, int pages, bool aes)
{
    WriterContext* ctx = pw_create_writer(out.c_str(), 14);
    if (!ctx)
        return false;
    if (aes)
        pw_setup_encryption(ctx, 3, 0, 16, "owner", "user");
    const int font = pf_find_font(ctx, "Helvetica", "winansi", 0);
    bool ok = font >= 0;
    PageText text;
    for (int p = 0; ok && p < pages; ++p) {
        const std::vector<std::string>& lines = text.next();
        ok = pw_begin_page(ctx, kPageWidth, kPageHeight, 0) == 1;
        pc_set_font(ctx, font, kFontSize);
        for (int l = 0; l < kLinesPerPage; ++l)
            pc_show_xy(ctx, lines[l].c_str(), kLeft, baseline(l));
        ok = ok && pw_end_page(ctx) == 1;
    }
    ok = pw_close_document(ctx) == 1 && ok;
    return ok;
}

#ifdef QC_BENCH_HARU
bool write_haru(const std::string& out, int pages, bool rc4)
{
    HPDF_Doc pdf = HPDF_New(bench::haru_error, nullptr);
    if (!pdf)
        return false;
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    if (rc4) {
        HPDF_SetPassword(pdf, "owner", "user");
        HPDF_SetEncryptionMode(pdf, HPDF_ENCRYPT_R3, 16);
    }
    HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", "WinAnsiEncoding");
    bool ok = font != nullptr;
    PageText text;
    for (int p = 0; ok && p < pages; ++p) {
        const std::vector<std::string>& lines = text.next();
        HPDF_Page page = bench::haru_page(pdf, kPageWidth, kPageHeight);
        HPDF_Page_BeginText(page);
        HPDF_Page_SetFontAndSize(page, font, kFontSize);
        for (int l = 0; l < kLinesPerPage; ++l)
            HPDF_Page_TextOut(page, kLeft, baseline(l), lines[l].c_str());
        HPDF_Page_EndText(page);
    }
    ok = ok && HPDF_SaveToFile(pdf, out.c_str()) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}
#endif

#ifdef QC_BENCH_CAIRO
bool write_cairo(const std::string& out, int pages)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), kPageWidth, kPageHeight);
    cairo_t* cr = cairo_create(surface);
    // Cairo's own font naming; on Debian fontconfig answers Helvetica with a
    // metric-compatible face, which cairo embeds as a subset.
    cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    PageText text;
    for (int p = 0; p < pages; ++p) {
        const std::vector<std::string>& lines = text.next();
        for (int l = 0; l < kLinesPerPage; ++l) {
            cairo_move_to(cr, kLeft, kTop + static_cast<float>(l) * kLeading);
            cairo_show_text(cr, lines[l].c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s quillcraft|haru|cairo OUTPUT.pdf [pages] [plain|aes] [fixed]\n",
                     argv[0]);
        return 2;
    }
    pf_register_fonts();
    const std::string library = argv[1];
    const std::string out = argv[2];
    const int pages = argc > 3 ? std::atoi(argv[3]) : 10000;
    const std::string mode = argc > 4 ? argv[4] : "plain";
    const bool encrypted = mode == "aes";
    if (argc > 5 && std::strcmp(argv[5], "fixed") == 0)
        pin_time_and_chance();

    const auto begin = std::chrono::steady_clock::now();
    bool ok = false;
    if (library == "quillcraft") {
        ok = write_quillcraft(out, pages, encrypted);
#ifdef QC_BENCH_HARU
    } else if (library == "haru") {
        ok = write_haru(out, pages, encrypted);
#endif
#ifdef QC_BENCH_CAIRO
    } else if (library == "cairo") {
        if (encrypted) {
            std::fprintf(stderr, "cairo cannot encrypt\n");
            return 2;
        }
        ok = write_cairo(out, pages);
#endif
    } else {
        return bench::not_built(library);
    }
    const double seconds = bench::seconds_since(begin);
    if (!ok)
        return bench::failed(library);
    std::printf("%-10s %6d pages %-5s %8.3f s %11ld bytes  peak RSS %7ld KB\n", library.c_str(),
                pages, mode.c_str(), seconds, bench::file_size(out), bench::peak_kb());
    return 0;
}
