#pragma once
// A small file end for writer tests that run before the new-file save exists:
// the test writes a header and pages through the writer, then this writes the
// page-tree leaf, the catalog, the pending pages, the information dictionary,
// the /Encrypt dictionary when the document is encrypted, the cross-reference
// section and a trailer with /ID. Plus a runner for the outside validators.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "writer/writer_context.h"

namespace minipdf {

struct ContextDeleter {
    void operator()(WriterContext* ctx) const { pw_free_context(ctx); }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

/* The bytes the open context has handed to its write callback so far. */
const std::string& Written();

/* Empties Written() (for a context whose capture starts over). */
void ClearWritten();

/* The write callback OpenDocument installs: appends to Written(). */
std::size_t CaptureWrite(WriterContext* ctx, const void* bytes, std::size_t count);

/* A context with a document begun and its output captured (Written()). */
ContextPtr OpenDocument(int compress_level = 6);

/* Writes "%PDF-1.4" and the binary marker line. */
void WriteHeader(WriterContext* ctx);

/* Writes one page of `content` (operators) through the page writer. */
void WritePage(WriterContext* ctx, const std::string& content);

/* Writes the file end described above and returns the whole file. */
std::string FinishFile(WriterContext* ctx);

/* Writes `bytes` into a scratch file named `name`; returns its path. */
std::string WriteTemp(const std::string& name, const std::string& bytes);

// A private folder for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /* Writes `bytes` into the file `name` of the folder; returns its path. */
    std::string write(const std::string& name, const std::string& bytes) const;
    /* The path of `name` in the folder. */
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;   // ends in '/'
};

struct ToolResult {
    bool ran = false;      // the program exists and started
    int exit_code = -1;
    std::string output;    // standard output (standard error goes to the test log)
};

/* Runs /usr/bin/`program` with `args` (no shell). With `with_errors` its
   standard error is read into `output` too. */
ToolResult Run(const std::string& program, const std::vector<std::string>& args,
               bool with_errors = false);

/* True when /usr/bin/`program` exists. */
bool HaveTool(const std::string& program);

// The pixels of a binary PPM ("P6", maxval 255), as pdftoppm, mutool and
// ImageMagick write one.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    /* The red, green and blue of the pixel at (x, y). */
    const unsigned char* at(int x, int y) const
    {
        return rgb.data() + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(x));
    }
};

/* The pixels of PPM `bytes` (comments allowed); empty when they are no such file. */
Pixels ReadPpm(const std::string& bytes);

}  // namespace minipdf
