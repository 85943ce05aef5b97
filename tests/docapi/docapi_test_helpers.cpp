/*
 * Helpers for the document-level tests. OpenPage makes an uncompressed in-memory writer with one
 * page begun and its rotation and page-box origin set, and Position measures how far its output
 * has filled. ReadFile and WriteBytes move whole files as bytes, and ExpectUpdateOf checks an
 * appended update with qpdf. ScratchFolderTest gives each test a folder of its own in SetUp and
 * removes it in TearDown.
 */
#include "docapi_test_helpers.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "writer/params.h"
#include "writer/save.h"

namespace docapitest {

Context OpenPage(float width, float height, int rotation, int ox, int oy)
{
    Context ctx(pw_create_writer(nullptr, 14));
    EXPECT_TRUE(ctx);
    // An empty context is returned as it is, so callers must test it before dereferencing.
    if (!ctx)
        return ctx;
    pw_set_value(ctx.get(), "compress", 0);
    ctx->page_rotation = rotation;
    EXPECT_EQ(pw_begin_page(ctx.get(), width, height, 0), 1);
    ctx->page_box_x = ox;
    ctx->page_box_y = oy;
    return ctx;
}

std::size_t Position(WriterContext* ctx)
{
    // The count is the distance between the output buffer's start and its write pointer.
    return static_cast<std::size_t>(ctx->output.write - ctx->output.start);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void ExpectUpdateOf(const std::string& path, const std::string& before)
{
    const std::string after = ReadFile(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the source is a prefix";
    EXPECT_EQ(RunTool("qpdf", {"--check", path}).exit_code, 0);
}

void ScratchFolderTest::SetUp()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::random_device chance;
    // The random suffix keeps reruns and concurrent runs of the same test from sharing a folder.
    dir_ = testing::TempDir() + info->test_suite_name() + "_" + info->name() + "_" +
           std::to_string(chance()) + "/";
    std::filesystem::create_directories(dir_);
}

void ScratchFolderTest::TearDown()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace docapitest
