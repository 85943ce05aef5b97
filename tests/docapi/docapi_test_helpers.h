#pragma once
// Shared by the document-level tests: a scratch folder per test and whole-file
// reads. The outside-tool runner is the writer tests' (minipdf::Run), linked in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/minimal_pdf_helpers.h"

namespace docapitest {

using minipdf::ToolResult;

/* Runs /usr/bin/`program` with `args` (no shell); see minipdf::Run. */
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args)
{
    return minipdf::Run(program, args);
}

/* The whole file at `path` (empty when it cannot be read). */
std::string ReadFile(const std::string& path);

/* A fixture whose tests each get a fresh folder `dir_` ("/"-terminated, under
   the test temp folder, named after the suite and test), removed afterwards. */
class ScratchFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir_;
};

}  // namespace docapitest
