// The read window over the source file: values read through it (direct
// values, references, an object longer than the window), plain values that
// must never read the file, an object kept in an object stream (fetched
// through the reader instead of at the stream number as an offset), objects
// whose bytes are not where the table says, and the resource merge that
// follows a reference into the source.
#include <gtest/gtest.h>

#include <Catalog.h>
#include <Dict.h>
#include <Page.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/process.h"
#include "writer/detail/reader_imp.h"
#include "writer/pdf_syntax.h"
#include "writer/reader_document.h"
#include "writer/scanners.h"
#include "writer/update.h"

namespace fs = std::filesystem;

namespace {

struct ContextDeleter {
    void operator()(WriterContext* ctx) const
    {
        ctx->output_file = nullptr;   // borrowed by the tests
        pw_free_context(ctx);
    }
};
using ContextPtr = std::unique_ptr<WriterContext, ContextDeleter>;

ContextPtr new_context()
{
    ContextPtr ctx(pw_new_document());
    EXPECT_EQ(pw_reset_document(ctx.get()), 1);
    return ctx;
}

struct Window : ScanWindow {
    explicit Window(std::size_t capacity = PW_SCAN_WINDOW_SIZE) : ScanWindow{}
    {
        EXPECT_EQ(pw_scan_window_init(this, capacity), 1);
    }
    ~Window() { pw_scan_window_free(this); }
    std::string text() const { return std::string(data, static_cast<std::size_t>(count)); }
};

// ---------------------------------------------------------------------------
// The read window over a source file

struct MemorySource {
    std::string bytes;
    std::vector<std::int64_t> offsets = std::vector<std::int64_t>(20, -1);
    FILE* file = nullptr;

    void add(int number, const std::string& body)
    {
        offsets[number] = static_cast<std::int64_t>(bytes.size());
        bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    std::string object(int number) const
    {
        const std::size_t at = static_cast<std::size_t>(offsets[number]);
        return bytes.substr(at, bytes.find("endobj", at) + 6 - at);
    }
    // Installs the source as the context's file, as the update opener does.
    void install(WriterContext* ctx)
    {
        file = fmemopen(bytes.data(), bytes.size(), "r");
        ASSERT_NE(file, nullptr);
        ctx->output_file = file;
        ctx->read_proc = pw_file_read;
        ctx->seek_proc = pw_file_seek;
        ctx->tell_proc = pw_file_tell;
        for (std::size_t n = 0; n < offsets.size(); ++n)
            ctx->update->source_offsets[n] = offsets[n];
        ctx->output.flushed = static_cast<std::int64_t>(bytes.size());
    }
    ~MemorySource()
    {
        if (file)
            std::fclose(file);
    }
};

MemorySource make_source()
{
    MemorySource source;
    source.bytes = "%PDF-1.4\n";
    source.add(12, "<< /F1 4 0 R /F2 5 0 R >>");
    std::string longArray = "<< /Widths [";
    for (int i = 0; i < 300; ++i)
        longArray += " " + std::to_string(i);
    source.add(13, longArray + " ] >>");
    source.add(14, "[/PDF /Text]");
    return source;
}

TEST(Scanners, ReadWindowOverAnInMemoryFile)
{
    ContextPtr ctx = new_context();
    MemorySource source = make_source();
    source.install(ctx.get());
    ASSERT_GT(source.object(13).size(), 1000u);
    std::fseek(source.file, 5, SEEK_SET);

    const char* resources =
        "<< /Font 12 0 R /ProcSet 14 0 R /XObject << /Im1 3 0 R /Sub << >> >> "
        "/Pattern [1 [2] 3] /Shading 13 0 R >>";
    struct Case {
        const char* key;
        int result;
        std::string value;
    } cases[] = {
        {"/Font", 1, source.object(12)},
        {"/ProcSet", 1, source.object(14)},
        {"/XObject", 1, "<< /Im1 3 0 R /Sub << >> >>"},
        {"/Pattern", 1, "[1 [2] 3]"},
        {"/Shading", 1, source.object(13)},   // longer than the window: read whole
        {"/ExtGState", 0, source.object(13)},  // absent: the window keeps the last value
    };
    Window out(64);
    for (const Case& c : cases) {
        EXPECT_EQ(pw_text_dict_value(ctx.get(), resources, &out, c.key), c.result) << c.key;
        EXPECT_EQ(out.text(), c.value) << c.key;
        EXPECT_EQ(out.data[out.count], '\0') << c.key;
    }
    EXPECT_GT(out.capacity, 1000u);
    EXPECT_EQ(std::ftell(source.file), 5);   // the shared file's position is kept

    // The merges read the object number from the fetched header.
    ASSERT_EQ(pw_text_dict_value(ctx.get(), resources, &out, "/Font"), 1);
    std::int32_t number = 0;
    EXPECT_TRUE(pw_pdf_object_header(out.text(), &number, nullptr, nullptr));
    EXPECT_EQ(number, 12);

    // The text may stand in the window it is copied into.
    std::strcpy(out.data, "<< /ColorSpace << /CS0 [/Pattern] >> >>");
    out.count = static_cast<std::int32_t>(std::strlen(out.data));
    EXPECT_EQ(pw_text_dict_value(ctx.get(), out.data, &out, "/ColorSpace"), 1);
    EXPECT_EQ(out.text(), "<< /CS0 [/Pattern] >>");
}

// The merge of named entries into a resource sub-dictionary: a direct one
// gets them, a shared object is written again, and any value that is no
// dictionary (readers take it as none) is replaced by one.
TEST(Scanners, ResourceMergeTable)
{
    MemorySource source = make_source();
    source.add(15, "<< /Length 6 >>\nstream\n[/PDF]\nendstream");
    struct Case {
        const char* name;
        const char* before;
        int added;
        const char* after;         // the resource text afterwards
        const char* rewritten;     // the object written again, or ""
    } cases[] = {
        {"direct", "<< /Font << /F1 4 0 R >> >>", 1, "<< /Font << /F1 4 0 R /FX0 7 0 R >> >>", ""},
        {"present", "<< /Font << /FX0 7 0 R >> >>", 0, "<< /Font << /FX0 7 0 R >> >>", ""},
        {"absent", "<< /ProcSet 14 0 R >>", 1, "<</Font << /FX0 7 0 R  >>  /ProcSet 14 0 R >>", ""},
        {"shared object", "<< /Font 12 0 R >>", 1, "<< /Font 12 0 R >>",
         "12 0 obj\n<< /F1 4 0 R /F2 5 0 R /FX0 7 0 R >>\nendobj "},
        {"missing object", "<< /Font 19 0 R >>", 1, "<< /Font << /FX0 7 0 R >> >>", ""},
        {"an array object", "<< /Font 14 0 R >>", 1, "<< /Font << /FX0 7 0 R >> >>", ""},
        {"a stream", "<< /Font 15 0 R >>", 1, "<< /Font << /FX0 7 0 R >> >>", ""},
        {"null", "<< /Font null /X 1 >>", 1, "<< /Font << /FX0 7 0 R >> /X 1 >>", ""},
        {"no dictionary", "/Font 12 0 R", -1, "/Font 12 0 R", ""},
    };
    for (const Case& c : cases) {
        ContextPtr ctx = new_context();
        source.install(ctx.get());
        std::string text = c.before;
        const std::int64_t at = pw_output_tell(ctx.get());
        EXPECT_EQ(pw_merge_resource_entries(ctx.get(), &text, "/Font", {{"/FX0", "7 0 R"}}), c.added)
            << c.name;
        EXPECT_EQ(text, c.after) << c.name;
        const std::string written(reinterpret_cast<const char*>(ctx->output.start),
                                  static_cast<std::size_t>(pw_output_tell(ctx.get()) - at));
        EXPECT_EQ(written, c.rewritten) << c.name;
        EXPECT_EQ(pw_object_noted(ctx.get(), 12), *c.rewritten ? 1 : 0) << c.name;
        std::fclose(source.file);
        source.file = nullptr;
    }
}

int g_reads = 0;

std::size_t counting_read(WriterContext*, void*, std::size_t)
{
    ++g_reads;
    return 0;
}

int counting_seek(WriterContext*, std::int64_t, int)
{
    ++g_reads;
    return 1;
}

TEST(Scanners, PlainValuesNeverReadTheFile)
{
    ContextPtr ctx = new_context();
    ctx->read_proc = counting_read;
    ctx->seek_proc = counting_seek;
    ctx->update->source_offsets[12] = 0;   // would be read if the value were taken as a reference
    ctx->output.flushed = 1000;
    g_reads = 0;

    Window out(64);
    std::strcpy(out.data, "kept");
    out.count = 4;
    const char* texts[] = {
        "<< /Font /Helv >>",          // a name
        "<< /Font 12 >>",             // a number without generation and R
        "<< /Font 12 0 >>",
        "<< /Font 12 0 Rx >>",
        "<< /Font (12 0 R) >>",       // a string
        "<< /Font",                   // the key ends the text
        "<< /Font <ab> >>",           // not a dictionary: unbalanced
    };
    for (const char* text : texts) {
        EXPECT_EQ(pw_text_dict_value(ctx.get(), text, &out, "/Font"), 0) << text;
        EXPECT_EQ(out.text(), "kept") << text;
    }
    EXPECT_EQ(g_reads, 0);
}

// ---------------------------------------------------------------------------
// An object kept in an object stream

std::string find_program(const std::string& name)
{
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return name;
}

void run_tool(const std::vector<std::string>& argv)
{
    plat::RunOptions options;
    options.on_output = [](const char*, size_t) {};
    const plat::RunResult result = plat::RunProcess(find_program(argv[0]), argv, options);
    ASSERT_TRUE(result.exited) << argv[0];
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 3) << argv[0];   // 3: warnings
}

TEST(Scanners, CompressedObjectIsFetchedThroughTheReader)
{
    const fs::path dir = fs::temp_directory_path() / ("qc-scanners-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path plain = dir / "plain.pdf";
    const fs::path packed = dir / "objstm.pdf";
    run_tool({"python3", std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py",
              "--pages", "1", plain.string()});
    run_tool({"qpdf", "--object-streams=generate", plain.string(), packed.string()});

    {
        ReaderDocument reader(packed.string(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        // The font dictionary of page 1, wherever qpdf numbered it.
        Dict* resources = reader.getCatalog()->getPage(1)->getResourceDict();
        ASSERT_NE(resources, nullptr);
        const Object fonts = resources->lookup("Font");
        ASSERT_TRUE(fonts.isDict());
        const Object& ref = fonts.getDict()->lookupNF("F1");
        ASSERT_TRUE(ref.isRef());
        const int font = ref.getRefNum();
        const ReaderXRefEntry entry = reader.getXRefEntry(font);
        ASSERT_EQ(entry.kind, READER_XREF_COMPRESSED);

        ContextPtr ctx = new_context();
        ctx->update->source_document = &reader;
        ctx->output_file = reader.getFile();
        ctx->read_proc = pw_file_read;
        ctx->seek_proc = pw_file_seek;
        ctx->tell_proc = pw_file_tell;
        ctx->output.flushed = static_cast<std::int64_t>(fs::file_size(packed));
        // What the cross-reference copy holds for it: the object stream's
        // number, which is no offset.
        ctx->update->source_offsets[font] = entry.stream_number;

        const std::string resource_text = "<< /Font " + std::to_string(font) + " 0 R >>";
        Window out;
        ASSERT_EQ(pw_text_dict_value(ctx.get(), resource_text.c_str(), &out, "/Font"), 1);
        const std::string header = std::to_string(font) + " 0 obj ";
        // qpdf sorts the keys as it packs the object.
        EXPECT_EQ(out.text(), header + "<< /BaseFont /Helvetica /Subtype /Type1 /Type /Font >> endobj");

        // Once the update has written the object again (not yet flushed),
        // its new text is what a later page reads.
        const std::int64_t at = pw_output_tell(ctx.get());
        pw_printf(ctx.get(), "%d 0 obj << /Type /Font /Added true >> endobj ", font);
        ctx->update->source_offsets[font] = at;
        ASSERT_EQ(pw_note_object_number(ctx.get(), font), 1);
        ASSERT_EQ(pw_text_dict_value(ctx.get(), resource_text.c_str(), &out, "/Font"), 1);
        EXPECT_EQ(out.text(), header + "<< /Type /Font /Added true >> endobj");
    }
    pw_reader_settings_release();
    fs::remove_all(dir);
}

}  // namespace
