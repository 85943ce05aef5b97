// Cost of the watermark post-processing on one file: the converter's own
// CConvertDlg::StampPdf (open for update, stamp every page, save the update in
// place), as the worker runs it after the engine.
//
//   bench_stamp FILE [TEXT [OWNER USER]]
//
// FILE is changed in place (the caller copies the input first); an encrypted
// FILE opens with the passwords given, as the converter's settings hold them.
// Prints one
// line: seconds spent in the post-processing, file size before and
// after. scripts/bench-stamp.sh runs it beside the tools a user would pick
// instead and measures peak memory from outside.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/convert_dlg.h"
#include "platform/files.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_stamp FILE [TEXT [OWNER USER]]\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto size_before = plat::FileSize(path);
    if (!size_before) {
        std::fprintf(stderr, "bench_stamp: cannot read %s\n", path.c_str());
        return 1;
    }

    // The dialog without a window: the post-processing reads only its settings.
    CConvertDlg dialog(nullptr);
    WatermarkSettings& w = dialog.watermark_settings;
    w.tuse = 1;
    w.text = argc > 2 ? argv[2] : "CONFIDENTIAL";
    w.fsize = 48;
    w.fcolor = 255;
    w.fpos = 8;       // centre of the page
    w.frotate = 0;
    if (argc > 4) {
        dialog.output_settings.opass = argv[3];
        dialog.output_settings.upass = argv[4];
    }

    const auto start = std::chrono::steady_clock::now();
    dialog.StampPdf(path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    const auto size_after = plat::FileSize(path);
    std::printf("seconds %.4f before %llu after %llu\n", took.count(),
                static_cast<unsigned long long>(*size_before),
                static_cast<unsigned long long>(size_after ? *size_after : 0));
    return size_after && *size_after > *size_before ? 0 : 1;
}
