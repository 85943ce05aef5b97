// Data sources and the stream data writers: file blocks within an offset and a
// limit, memory blocks, the hexadecimal writer, and streams copied plain,
// compressed and encrypted that qpdf reads back byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "minimal_pdf_helpers.h"
#include "writer/data_source.h"
#include "writer/security.h"

using minipdf::ContextPtr;

namespace {

// Bytes whose value follows their position, with the word "stream" and line
// ends sprinkled in (a body searched for that word would be found too late).
std::string pattern_bytes(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xff);
    for (std::size_t at = 300; at + 8 < n; at += 700)
        bytes.replace(at, 8, "stream\r\n");
    return bytes;
}

// Every block a source delivers, init to terminate.
std::vector<std::string> blocks_of(WriterContext* ctx, DataSource* source)
{
    std::vector<std::string> blocks;
    if (source->init)
        source->init(ctx, source);
    while (source->fill(ctx, source))
        blocks.emplace_back(reinterpret_cast<const char*>(source->data), source->length);
    EXPECT_EQ(source->fill(ctx, source), 0);   // and keeps saying so
    if (source->terminate)
        source->terminate(ctx, source);
    return blocks;
}

TEST(DataSource, FileBlocksWithinOffsetAndLimit)
{
    const std::string bytes = pattern_bytes(5000);
    const std::string path = minipdf::WriteTemp("source_5000.bin", bytes);
    const std::string empty = minipdf::WriteTemp("source_empty.bin", "");
    struct Case {
        const char* name;
        std::string path;
        int start, limit;
        std::vector<std::size_t> sizes;
        int error;
    } cases[] = {
        {"offset and limit", path, 100, 2500, {1024, 1024, 452}, 0},
        {"whole file", path, 0, 0, {1024, 1024, 1024, 1024, 904}, 0},
        {"empty file", empty, 0, 0, {}, 0},
        {"limit beyond the end", path, 4500, 1000, {500}, PW_ERR_SOURCE_SHORT},
        {"missing file", path + ".missing", 0, 0, {}, PW_ERR_FILE_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContextPtr ctx = minipdf::OpenDocument(6);
        DataSource source;
        pw_init_file_source(&source, c.path.c_str(), c.start, c.limit);
        std::vector<std::string> blocks = blocks_of(ctx.get(), &source);
        std::string joined;
        std::vector<std::size_t> sizes;
        for (const std::string& b : blocks) {
            sizes.push_back(b.size());
            joined += b;
        }
        EXPECT_EQ(sizes, c.sizes);
        if (!blocks.empty()) {
            EXPECT_EQ(joined, bytes.substr(static_cast<std::size_t>(c.start), joined.size()));
        }
        EXPECT_EQ(ctx->last_error, c.error);
        EXPECT_EQ(source.buffer, nullptr);   // terminate released the block buffer
    }
    std::remove(path.c_str());
    std::remove(empty.c_str());
}

// The reason of a failure stays readable after the call: the cause and its
// values, cut to the context's message size.
TEST(DataSource, MissingFileLeavesItsNameInTheMessage)
{
    for (const std::string& name : {std::string("/nonexistent/a.bin"), "/" + std::string(400, 'n')}) {
        ContextPtr ctx = minipdf::OpenDocument(6);
        DataSource source;
        pw_init_file_source(&source, name.c_str(), 0, 0);
        blocks_of(ctx.get(), &source);
        const std::string expected = ("a file cannot be opened: " + name).substr(0, PW_MESSAGE_SIZE - 1);
        EXPECT_EQ(pw_last_error_message(ctx.get()), expected);
    }
}

TEST(DataSource, FifoIsRefusedWithoutBlocking)
{
    minipdf::TempDir dir;
    const std::string fifo = dir / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In a child with an alarm: an open that waits for a writer on the FIFO
    // is ended by it instead of hanging the test.
    EXPECT_EXIT(
        {
            ::alarm(30);
            ContextPtr ctx = minipdf::OpenDocument(6);
            DataSource source;
            pw_init_file_source(&source, fifo.c_str(), 0, 0);
            const bool empty = blocks_of(ctx.get(), &source).empty();
            std::_Exit(empty && ctx->last_error == PW_ERR_FILE_OPEN ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DataSource, MemoryBlockAndHexWriter)
{
    ContextPtr ctx = minipdf::OpenDocument(6);
    const std::string bytes = pattern_bytes(768);
    DataSource source;
    pw_init_memory_source(&source, bytes.data(), 768);
    EXPECT_EQ(blocks_of(ctx.get(), &source), std::vector<std::string>{bytes});

    unsigned char forty[40];
    for (int i = 0; i < 40; ++i)
        forty[i] = static_cast<unsigned char>(i * 6 + 1);
    pw_init_memory_source(&source, forty, sizeof forty);
    pw_write_source_hex(ctx.get(), &source);
    pw_output_flush(ctx.get());
    EXPECT_EQ(minipdf::Written(),
              "01070D13191F252B31373D43494F555B61676D73797F858B91979DA3A9AFB5BB\r"
              "C1C7CDD3D9DFE5EB> ");
}

// One stream object per copy kind, each with its /Length object after it.
TEST(DataSource, StreamsReadBackThroughQpdf)
{
    if (!minipdf::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    const std::string bytes = pattern_bytes(2600);
    const std::string path = minipdf::WriteTemp("source_stream.bin", bytes);
    struct Mode {
        const char* name;
        int mode, key_length, compress;
    } modes[] = {
        {"plain", 0, 16, 6}, {"rc4_40", 1, 5, 6}, {"rc4_128", 1, 16, 6},
        {"aes", 3, 16, 6}, {"aes_uncompressed", 3, 16, 0}, {"rc4_uncompressed", 1, 16, 0},
    };
    enum Kind { kStream, kCompressed, kMemory };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        ContextPtr ctx = minipdf::OpenDocument(6);
        pw_setup_encryption(ctx.get(), m.mode, 0, m.key_length, "o", "u");
        minipdf::WriteHeader(ctx.get());
        minipdf::WritePage(ctx.get(), "0 0 m 10 10 l S ");
        ctx->compress_level = m.compress;   // the page's own stream stays compressed
        std::vector<int> numbers;
        for (Kind kind : {kStream, kCompressed, kMemory}) {
            int number = pw_begin_object(ctx.get(), 0);
            int length_number = pw_new_object_number(ctx.get());
            pw_printf(ctx.get(), " <</Length %d 0 R ", length_number);
            if (kind != kStream && ctx->compress_level != 0)
                pw_write_string(ctx.get(), "/Filter /FlateDecode ");
            pw_write_string(ctx.get(), ">>  stream\r\n");
            std::int64_t start = pw_output_tell(ctx.get());
            DataSource source;
            if (kind == kMemory)
                pw_init_memory_source(&source, bytes.data(), static_cast<std::int32_t>(bytes.size()));
            else
                pw_init_file_source(&source, path.c_str(), 0, 0);
            if (kind == kStream)
                pw_write_source_stream(ctx.get(), &source, number, 0);
            else
                pw_write_source_compressed(ctx.get(), &source, number, 0);
            std::int64_t length = pw_output_tell(ctx.get()) - start;
            pw_write_string(ctx.get(), "\rendstream endobj ");
            pw_begin_object(ctx.get(), length_number);
            pw_printf(ctx.get(), "%ld endobj ", length);
            numbers.push_back(number);
            if (m.mode == 3 && kind == kStream) {   // vector + data + one block of padding
                EXPECT_EQ(length, 16 + (2600 / 16 + 1) * 16);
            }
        }
        std::string file = minipdf::WriteTemp(std::string("source_") + m.name + ".pdf",
                                              minipdf::FinishFile(ctx.get()));
        if (m.mode != 0) {   // encrypted: the data must not show in clear
            EXPECT_EQ(minipdf::Written().find(bytes.substr(0, 64)), std::string::npos);
        }
        minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", "--password=u", file});
        EXPECT_EQ(check.exit_code, 0) << check.output;
        for (int number : numbers) {
            minipdf::ToolResult data = minipdf::Run(
                "qpdf", {"--password=u", "--show-object=" + std::to_string(number),
                         "--filtered-stream-data", file});
            EXPECT_EQ(data.exit_code, 0) << number;
            EXPECT_TRUE(data.output == bytes) << "object " << number << " differs";
        }
        std::remove(file.c_str());
    }
    std::remove(path.c_str());
}

}  // namespace
