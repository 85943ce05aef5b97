// What the benchmark programs share: the peak resident memory and the output
// size they print, the time a run took, the reports of a library that is not
// built in or that failed, and libharu's error report and page set-up.
// Header only: every .cpp file of this folder is a program of its own.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#ifdef QC_BENCH_HARU
#include <hpdf.h>
#endif

namespace bench {

/* Peak resident memory of this process so far, in KB. */
inline long peak_kb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/* Bytes of file `path`, -1 when it cannot be looked at. */
inline long file_size(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

/* Seconds since `begin`. */
inline double seconds_since(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

/* Says that `library` is not built into this program; the exit status of that. */
inline int not_built(const std::string& library)
{
    std::fprintf(stderr, "%s: not built into this program\n", library.c_str());
    return 2;
}

/* Says that the run of `library` failed; the exit status of that. */
inline int failed(const std::string& library)
{
    std::fprintf(stderr, "%s failed\n", library.c_str());
    return 1;
}

#ifdef QC_BENCH_HARU
/* libharu's error handler: the error and its detail on stderr. */
inline void haru_error(HPDF_STATUS error, HPDF_STATUS detail, void*)
{
    std::fprintf(stderr, "libharu error %04X detail %u\n", static_cast<unsigned>(error),
                 static_cast<unsigned>(detail));
}

/* A new libharu page of `width` x `height` points. */
inline HPDF_Page haru_page(HPDF_Doc pdf, HPDF_REAL width, HPDF_REAL height)
{
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, width);
    HPDF_Page_SetHeight(page, height);
    return page;
}
#endif

}  // namespace bench
