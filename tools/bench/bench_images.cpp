// Image benchmark: every image file named on the command line on a page of
// its own (the page the image's size in points), written as one new PDF by
// this library or by libharu (JPEG and PNG: HPDF_LoadJpegImageFromFile and
// HPDF_LoadPngImageFromFile, with its compression on; it has no GIF or TIFF
// loader). The type comes from the file name's extension. Prints the time,
// the output size and the peak resident memory. scripts/bench-images.sh runs
// it beside img2pdf.
//
// Usage: bench_images quillcraft|haru OUTPUT.pdf IMAGE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/bench_support.h"
#include "writer/images.h"
#include "writer/params.h"
#include "writer/save.h"


namespace {

const char* type_of(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "gif" || ext == "png")
        return ext == "gif" ? "gif" : "png";
    return ext == "tif" || ext == "tiff" ? "tiff" : "jpeg";
}

bool write_quillcraft(const char* out, const std::vector<std::string>& images)
{
    WriterContext* ctx = pw_create_writer(out, 14);
    if (!ctx)
        return false;
    for (const std::string& path : images) {
        const int handle = pi_open_image(ctx, type_of(path), path.c_str(), nullptr, 0);
        if (handle < 0) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), pw_last_error_message(ctx));
            pw_close_document(ctx);
            return false;
        }
        const float w = pw_get_value(ctx, "imagewidth", static_cast<float>(handle));
        const float h = pw_get_value(ctx, "imageheight", static_cast<float>(handle));
        pw_begin_page(ctx, w, h, 0);
        pi_place_image(ctx, handle, 0, 0, 1);
        pw_end_page(ctx);
        pi_close_image(ctx, handle);
    }
    return pw_close_document(ctx) == 1;
}

#ifdef QC_BENCH_HARU
bool write_haru(const char* out, const std::vector<std::string>& images)
{
    HPDF_Doc pdf = HPDF_New(bench::haru_error, nullptr);
    if (!pdf)
        return false;
    // Compressed like the other writers' output (PNG rows are decoded and
    // compressed again).
    HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
    bool ok = true;
    for (const std::string& path : images) {
        const char* type = type_of(path);
        if (std::strcmp(type, "jpeg") != 0 && std::strcmp(type, "png") != 0) {
            std::fprintf(stderr, "libharu reads no %s: %s\n", type, path.c_str());
            ok = false;
            break;
        }
        HPDF_Image image = std::strcmp(type, "png") == 0 ? HPDF_LoadPngImageFromFile(pdf, path.c_str())
                                                          : HPDF_LoadJpegImageFromFile(pdf, path.c_str());
        if (!image) {
            ok = false;
            break;
        }
        const auto w = static_cast<HPDF_REAL>(HPDF_Image_GetWidth(image));
        const auto h = static_cast<HPDF_REAL>(HPDF_Image_GetHeight(image));
        HPDF_Page page = bench::haru_page(pdf, w, h);
        HPDF_Page_DrawImage(page, image, 0, 0, w, h);
    }
    ok = ok && HPDF_SaveToFile(pdf, out) == HPDF_OK;
    HPDF_Free(pdf);
    return ok;
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s quillcraft|haru OUTPUT.pdf IMAGE...\n", argv[0]);
        return 2;
    }
    const std::string library = argv[1];
    const char* out = argv[2];
    const std::vector<std::string> images(argv + 3, argv + argc);
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (library == "quillcraft") {
        ok = write_quillcraft(out, images);
#ifdef QC_BENCH_HARU
    } else if (library == "haru") {
        ok = write_haru(out, images);
#endif
    } else {
        return bench::not_built(library);
    }
    const double seconds = bench::seconds_since(start);
    if (!ok)
        return bench::failed(library);
    std::printf("%-10s %5zu images  %7.3f s  %10ld bytes  peak RSS %7ld KB\n", library.c_str(),
                images.size(), seconds, bench::file_size(out), bench::peak_kb());
    return 0;
}
