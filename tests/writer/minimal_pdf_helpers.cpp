/*
 * Captures a writer context's output and finishes minimal files around it. OpenDocument clears one
 * process-wide string and installs CaptureWrite, so every byte the context writes lands there;
 * since the string is shared, opening a second context discards the first one's capture. Tests
 * write the header and pages through the writer, then FinishFile writes the rest and returns the
 * whole file for the outside tools started by Run, while TempDir, WriteTemp and ReadPpm handle the
 * files those tools read and write.
 */
#include "minimal_pdf_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/process.h"
#include "writer/info.h"
#include "writer/security.h"

namespace minipdf {
namespace {

std::string g_written;

}  // namespace

const std::string& Written()
{
    return g_written;
}

void ClearWritten()
{
    g_written.clear();
}

// Reports every byte as taken, so the writer never sees a short write.
std::size_t CaptureWrite(WriterContext*, const void* bytes, std::size_t count)
{
    g_written.append(static_cast<const char*>(bytes), count);
    return count;
}

ContextPtr OpenDocument(int compress_level)
{
    g_written.clear();
    ContextPtr ctx(pw_new_document());
    // Set before the reset that begins the document; a failed reset is only recorded as a test
    // failure.
    ctx->write_proc = CaptureWrite;
    ctx->compress_level = compress_level;
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    return ctx;
}

void WriteHeader(WriterContext* ctx)
{
    pw_write_string(ctx, "%PDF-1.4\r%\xE2\xE3\xCF\xD3\r");
}

void WritePage(WriterContext* ctx, const std::string& content)
{
    EXPECT_EQ(pw_begin_page(ctx, 200, 100, 0), 1);
    pw_write_string(ctx, content.c_str());
    EXPECT_EQ(pw_end_page(ctx), 1);
}

std::string FinishFile(WriterContext* ctx)
{
    pw_write_info_dict(ctx);
    // The leaf's number was already taken by the page writer; its kids are page_objects from index
    // 1.
    int leaf = ctx->page_tree_nodes[0];
    pw_begin_object(ctx, leaf);
    pw_printf(ctx, " <</Type /Pages /Count %d /Kids[", ctx->page_count);
    for (int p = 1; p <= ctx->page_count; ++p)
        pw_printf(ctx, "%d 0 R ", ctx->page_objects[p]);
    pw_write_string(ctx, "]>> endobj ");
    int catalog = pw_begin_object(ctx, 0);
    pw_printf(ctx, " <</Type /Catalog /Pages %d 0 R ", leaf);
    pw_write_outlines_entry(ctx);
    pw_write_string(ctx, ">> endobj ");
    pw_write_outlines(ctx);
    // Pending pages are written as plain text, so each offset is recorded by hand first.
    for (int i = 0; i < ctx->pending_count; ++i) {
        PendingObject* page = ctx->pending_objects[i];
        ctx->object_offsets[page->object_number] = pw_output_tell(ctx);
        pw_write_string(ctx, pw_pending_text(page));
    }
    if (ctx->encrypt_mode != 0)
        pw_write_encrypt_dict_rc4(ctx);
    pw_write_string(ctx, "\r");
    std::int64_t xref = pw_output_tell(ctx);
    // Object 0 plus every number handed out; each entry is 20 bytes, and a number never given an
    // offset is listed as free.
    pw_printf(ctx, "xref\r\n0 %d\r\n0000000000 65535 f\r\n", ctx->object_count + 1);
    for (int n = 1; n <= ctx->object_count; ++n) {
        if (ctx->object_offsets[n] > 0)
            pw_printf(ctx, "%010ld 00000 n\r\n", ctx->object_offsets[n]);
        else
            pw_write_string(ctx, "0000000000 00000 f\r\n");
    }
    pw_printf(ctx, "trailer\r\n<</Size %d /Root %d 0 R /Info %d 0 R ", ctx->object_count + 1,
              catalog, ctx->info_number);
    if (ctx->encrypt_mode != 0)
        pw_printf(ctx, "/Encrypt %d 0 R ", ctx->encrypt_object_number);
    pw_write_file_id(ctx);
    pw_printf(ctx, ">>\r\nstartxref\r\n%ld\r\n%%%%EOF\r\n", xref);
    pw_output_flush(ctx);
    EXPECT_EQ(pw_failed(ctx), 0);
    return g_written;
}

std::string WriteTemp(const std::string& name, const std::string& bytes)
{
    // The process id keeps test programs of two build folders running at once apart.
    std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TempDir::TempDir()
{
    // mkdtemp fills in the Xs and creates the folder; on failure path_ stays empty, so nothing is
    // removed and write uses bare names.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qcwriter-XXXXXX").string();
    if (mkdtemp(tmpl.data()))
        path_ = tmpl + "/";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(path_ + name, std::ios::binary) << bytes;
    return path_ + name;
}

bool HaveTool(const std::string& program)
{
    // Only checks that the file opens for reading in /usr/bin; PATH is not searched.
    return std::ifstream("/usr/bin/" + program).good();
}

ToolResult Run(const std::string& program, const std::vector<std::string>& args, bool with_errors)
{
    ToolResult result;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    plat::RunOptions options;
    options.exit_grace_ms = 10000;
    options.on_output = [&](const char* bytes, size_t n) { result.output.append(bytes, n); };
    options.error_to_output = with_errors;
    plat::RunResult run = plat::RunProcess("/usr/bin/" + program, argv, options);
    // ran needs a successful start and a normal exit; exit_code is -1 unless the program exited
    // normally.
    result.ran = run.result == 1 && run.exited;
    result.exit_code = run.exited ? run.exit_code : -1;
    return result;
}

// Reads a binary PPM (P6, maxval 255; ImageMagick puts a GIF's comment in).
Pixels ReadPpm(const std::string& bytes)
{
    std::size_t at = 0;
    // Skips whitespace and #-comments to their newline, then returns the next run of non-space
    // bytes.
    auto field = [&] {
        for (;;) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at])))
                ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                at = bytes.find('\n', at);
                continue;
            }
            break;
        }
        const std::size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at])))
            ++at;
        return bytes.substr(start, at - start);
    };
    Pixels p;
    const std::string magic = field();
    p.width = std::atoi(field().c_str());
    p.height = std::atoi(field().c_str());
    const std::string maxval = field();
    // Exactly one whitespace byte follows maxval; pixel bytes may look like whitespace, so no more
    // are skipped.
    ++at;
    const std::size_t n = static_cast<std::size_t>(p.width) * p.height * 3;
    // Wrong magic or maxval, or fewer bytes than width × height × 3 (12 for 2 × 2), gives empty
    // Pixels.
    if (magic != "P6" || maxval != "255" || at + n > bytes.size())
        return Pixels{};
    p.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    return p;
}

}  // namespace minipdf
