// Throughput of the writer's output layer: content-stream operators formatted
// by the writer and compressed with Flate, into memory or into a file, against
// the same bytes pushed through zlib alone at the same level.
//
//   bench_output memory|file|zlib [megabytes] [file path]
//
// Prints one line: mode, input MB, seconds, MB/s, peak resident memory (KB).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/bench_support.h"
#include "writer/writer_context.h"

namespace {

// Each page is closed once its formatted content reaches at least this many bytes, so a page
// overshoots by up to one operator line; 50 MB of input plans about 50 pages.
constexpr std::size_t kPageBytes = 1 << 20;   // content per page (one stream each)

// One operator line, varied with `i` so the compressor has real work.
template <typename Sink>
std::size_t emit_operator(Sink&& sink, long i)
{
    // x runs over 0 to 611.9 and y over 0 to 791.9, the 612 x 792 page that run_writer opens; for
    // example, i = 6121 gives x = 0.1.
    double x = static_cast<double>(i % 6120) * 0.1;
    double y = static_cast<double>((i * 7) % 7920) * 0.1;
    // The four operator shapes rotate with i, so consecutive lines differ in both form and
    // numbers.
    switch (i % 4) {
    case 0: return sink("%f %f %f %f re f ", x, y, 12.5 + i % 13, 3.75);
    case 1: return sink("%f %f m %f %f l S ", x, y, y * 0.5, x + 1.25);
    case 2: return sink("q 1 0 0 1 %f %f cm %f w Q ", x, -y, 0.25 * (i % 9));
    // 1.0 / 3 gives %f a long fraction that the compressor cannot shorten.
    default: return sink("%f %f %f rg %ld %ld Td ", (i % 255) / 255.0, 0.5, 1.0 / 3, i % 1000, -(i % 77));
    }
}

// Operators per page, so every page holds about kPageBytes of content (the
// formatting done here is not timed).
std::vector<long> plan_pages(std::size_t total)
{
    std::vector<long> pages;
    std::size_t written = 0;
    long i = 0;
    // The last page can carry the total past `total`; a total of 0 plans no page at all.
    while (written < total) {
        std::size_t page = 0;
        long count = 0;
        while (page < kPageBytes) {
            page += emit_operator(
                [](const char* format, const auto&... args) {
                    char line[160];
                    // Only the length returned here is kept, summed into the page size; the
                    // 160-byte buffer holds the widest of the four formats.
                    return pw_format(nullptr, line, sizeof line, format, args...);
                },
                i++);
            ++count;
        }
        pages.push_back(count);
        written += page;
    }
    return pages;
}

double run_writer(WriterContext* ctx, const std::vector<long>& pages)
{
    auto begin = std::chrono::steady_clock::now();
    // i starts at 0 again and runs on across pages, as in plan_pages, so each page receives
    // exactly the operators that were measured for it.
    long i = 0;
    for (long count : pages) {
        pw_begin_page(ctx, 612, 792, 0);
        for (long k = 0; k < count; ++k) {
            emit_operator(
                [&](const char* format, const auto&... args) {
                    pw_printf(ctx, format, args...);
                    // The writer's lambda returns 0 because this pass never uses the byte counts.
                    return std::size_t{0};
                },
                i++);
        }
        pw_end_page(ctx);
    }
    return bench::seconds_since(begin);
}

double run_zlib(const std::vector<long>& pages, int level, std::size_t* input, std::size_t* compressed)
{
    std::string page;
    // Half a page of spare room lets one deflate call with Z_FINISH take a whole page, including
    // its overshoot.
    std::vector<unsigned char> out(kPageBytes + kPageBytes / 2);
    double seconds = 0;
    long i = 0;
    *input = 0;
    *compressed = 0;
    for (long count : pages) {
        page.clear();
        for (long k = 0; k < count; ++k) {
            emit_operator(
                [&](const char* format, const auto&... args) {
                    char line[160];
                    std::size_t n = pw_format(nullptr, line, sizeof line, format, args...);
                    page.append(line, n);
                    return n;
                },
                i++);
        }
        // The clock starts only after the page is formatted, so only the compression is timed,
        // matching the writer modes where formatting happens before this loop.
        auto begin = std::chrono::steady_clock::now();
        z_stream z{};
        deflateInit(&z, level);
        z.next_in = reinterpret_cast<Bytef*>(page.data());
        z.avail_in = static_cast<uInt>(page.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        *compressed += z.total_out;
        deflateEnd(&z);
        seconds += bench::seconds_since(begin);
        *input += page.size();
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "memory";
    // A non-numeric argument parses as 0 and yields an empty run.
    std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 50;
    std::string path = argc > 3 ? argv[3] : "/tmp/bench_output.pdf";
    const int level = 6;
    // All the pages are planned here, before any timing starts.
    std::vector<long> pages = plan_pages(megabytes << 20);

    double seconds = 0;
    std::size_t input = 0;
    // Signed because it also receives pw_output_tell's result.
    std::int64_t output_bytes = 0;
    if (mode == "zlib") {
        std::size_t compressed = 0;
        seconds = run_zlib(pages, level, &input, &compressed);
        output_bytes = static_cast<std::int64_t>(compressed);
    } else {
        std::size_t unused = 0;
        // run_zlib starts the count from zero and formats the same operators as run_writer, so
        // both kinds of mode report the same input size.
        run_zlib(pages, 0, &input, &unused);   // the input size only; not timed
        WriterContext* ctx = pw_new_document();
        ctx->compress_level = level;
        pw_reset_document(ctx);
        if (mode == "file") {
            ctx->output_file = std::fopen(path.c_str(), "wb");
            if (!ctx->output_file) {
                std::perror(path.c_str());
                return 1;
            }
            ctx->owns_output_file = 1;
            ctx->write_proc = pw_file_write;
        }
        seconds = run_writer(ctx, pages);
        pw_output_flush(ctx);
        // The size is read after the flush.
        output_bytes = pw_output_tell(ctx);
        if (pw_failed(ctx))
            std::fprintf(stderr, "the writer failed\n");
        ctx->output.write = ctx->output.start;   // memory output: the bytes are dropped
        pw_release_document(ctx);
        pw_set_scope(ctx, PW_SCOPE_OBJECT);
        pw_free_context(ctx);
        if (mode == "file")
            std::remove(path.c_str());
    }
    // MB/s is computed on the uncompressed input, so the zlib and writer modes are compared over
    // the same bytes.
    double mb = static_cast<double>(input) / (1 << 20);
    std::printf("%-7s %6.1f MB in %7.3f s  %7.1f MB/s  output %6.2f MB  peak RSS %7ld KB\n", mode.c_str(), mb,
                seconds, mb / seconds, static_cast<double>(output_bytes) / (1 << 20), bench::peak_kb());
    return 0;
}
