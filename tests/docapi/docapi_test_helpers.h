#pragma once
// Shared by the document-level tests: pages of a memory document for the
// renderers, a scratch folder per test, whole-file reads and writes. The
// outside-tool runner is the writer tests' (minipdf::Run), linked in.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "writer/minimal_pdf_helpers.h"
#include "writer/writer_context.h"

namespace docapitest {

using minipdf::ToolResult;

// A writer context that is freed with its owner.
using Context = minipdf::ContextPtr;

/* A memory document with plain streams and one page begun: `width` x
   `height`, /Rotate `rotation`, the page box's origin moved to (ox, oy) as a
   stamped page's crop box would put it. */
Context OpenPage(float width = 612, float height = 792, int rotation = 0, int ox = 0, int oy = 0);

/* How many bytes the memory document has written so far. */
std::size_t Position(WriterContext* ctx);

/* Runs /usr/bin/`program` with `args` (no shell); see minipdf::Run. */
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          bool with_errors = false)
{
    return minipdf::Run(program, args, with_errors);
}

/* The whole file at `path` (empty when it cannot be read). */
std::string ReadFile(const std::string& path);

/* Writes `bytes` into the file at `path`, replacing what was there. */
void WriteBytes(const std::string& path, const std::string& bytes);

/* Checks that the file at `path` is `before` with an incremental update
   appended: longer, `before` its prefix, and passed by qpdf --check. */
void ExpectUpdateOf(const std::string& path, const std::string& before);

/* A fixture whose tests each get a fresh folder `dir_` ("/"-terminated, under
   the test temp folder, named after the suite and test), removed afterwards. */
class ScratchFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir_;
};

}  // namespace docapitest
