// Objects, content streams and pages, and the writer context's life: the
// first page byte for byte, page-tree leaves, size checks, the name tag,
// allocation failure at every step, and a page checked by qpdf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "minimal_pdf_helpers.h"
#include "platform/clock.h"
#include "support/counting_heap.h"
#include "writer/writer_context.h"

namespace {

using minipdf::ContextPtr;

// Nothing is written before the page, so the content stream is object 2 at offset 0. Its length
// follows it as object 3, whose value 4 is the byte count of "q Q ". The resources are object 5,
// and the page is object 1 with parent 4.
TEST(Pages, FirstPageObjectsByteForByte)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    EXPECT_EQ(pw_begin_content_stream(ctx.get()), 1);   // open already: nothing written
    pw_write_string(ctx.get(), "q Q ");
    ASSERT_EQ(pw_end_page(ctx.get()), 1);

    EXPECT_EQ(minipdf::Written(),
              "2 0 obj  <</Length 3 0 R >>  stream\r\nq Q \rendstream endobj "
              "3 0 obj 4 endobj "
              "5 0 obj  <</ProcSet[/PDF ] >> endobj ");
    // The page dictionary is held back as the one pending object rather than written, so its text
    // is read through pw_pending_text.
    ASSERT_EQ(ctx->pending_count, 1);
    PendingObject* page = ctx->pending_objects[0];
    EXPECT_EQ(page->object_number, 1);
    EXPECT_STREQ(pw_pending_text(page),
                 "1 0 obj  <</Parent 4     0 R /MediaBox[0 0 612.000000 792.000000] /Type /Page "
                 "/Contents[2 0 R ] /Resources 5 0 R >> endobj ");
    // Written objects record their byte offset: object 2 starts the output and object 3 starts
    // where its header appears.
    EXPECT_EQ(ctx->object_offsets[2], 0);
    EXPECT_EQ(ctx->object_offsets[3], static_cast<std::int64_t>(minipdf::Written().find("3 0 obj")));
    EXPECT_EQ(ctx->object_offsets[1], -1);   // written only at the save
    // Ending the page returns the context to document scope.
    EXPECT_EQ(pw_scope(ctx.get()), PW_SCOPE_DOCUMENT);
}

TEST(Pages, BoxesRotationTextObjectAndProcsets)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    // The rotation is set before the page begins, and the boxes are set after it begins. The
    // expected dictionary shows that pw_end_page reads both of them when it builds the page.
    ctx->page_rotation = 90;
    ASSERT_EQ(pw_begin_page(ctx.get(), 100, 200, 0), 1);
    ctx->crop_box[0] = 10; ctx->crop_box[1] = 10; ctx->crop_box[2] = 90; ctx->crop_box[3] = 190;
    // The swapped corners make pw_end_page report PW_ERR_PAGE_BOX, yet the box is still written
    // exactly as given: 50 0 40 10.
    ctx->trim_box[0] = 50; ctx->trim_box[2] = 40; ctx->trim_box[3] = 10;   // corners swapped
    pw_write_string(ctx.get(), "BT ");
    // With content_mode 3 and "BT " open, pw_end_page closes the text object itself, which is why
    // the stream reads "BT ET ".
    ctx->content_mode = 3;
    // Bits 8 and 2 add /ImageC and /Text after the /PDF entry that every page carries.
    ctx->procset_bits = 8 | 2;
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    EXPECT_EQ(ctx->last_error, PW_ERR_PAGE_BOX);
    EXPECT_NE(minipdf::Written().find("stream\r\nBT ET \rendstream"), std::string::npos);
    EXPECT_NE(minipdf::Written().find("/ProcSet[/PDF /ImageC/Text] "), std::string::npos);
    std::string page = pw_pending_text(ctx->pending_objects[0]);
    EXPECT_NE(page.find("/MediaBox[0 0 100.000000 200.000000] "
                        "/CropBox[10.000000 10.000000 90.000000 190.000000] "
                        "/TrimBox[50.000000 0.000000 40.000000 10.000000] /Type /Page /Rotate 90 "),
              std::string::npos) << page;
}

TEST(Pages, SizeChecksByVersion)
{
    struct Case {
        int version;
        float width, height;
        int error;
    } cases[] = {
        {14, 2, 2, PW_ERR_PAGE_SIZE}, {14, 14401, 100, PW_ERR_PAGE_SIZE}, {12, 100, 100, 0},
        {12, 50, 100, PW_ERR_PAGE_SIZE_PDF12}, {10, 2, 2, 0}, {14, 0, 100, PW_ERR_PAGE_SIDE},
    };
    // Each case gets a fresh context, so last_error starts at 0 and the zero rows prove that no
    // report was made. Version 14 rejects 2x2 and a 14401-wide page, version 12 has its own code
    // for a 50-wide side, version 10 accepts 2x2, and a zero side gets PW_ERR_PAGE_SIDE.
    for (const Case& c : cases) {
        ContextPtr ctx = minipdf::OpenDocument(0);
        ctx->pdf_version = c.version;
        EXPECT_EQ(pw_begin_page(ctx.get(), c.width, c.height, 0), 1);
        EXPECT_EQ(pw_end_page(ctx.get()), 1);   // written all the same
        EXPECT_EQ(ctx->last_error, c.error) << c.version << " " << c.width << "x" << c.height;
    }
}

TEST(Pages, EleventhPageStartsSecondLeafAndTablesGrow)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    for (int i = 0; i < 600; ++i) {   // past 512 page slots and 2048 object numbers
        ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
        pw_write_string(ctx.get(), "q Q ");
        ASSERT_EQ(pw_end_page(ctx.get()), 1);
    }
    auto parent_of = [&](int page) {
        std::string text = pw_pending_text(ctx->pending_objects[page - 1]);
        // "/Parent " is 8 characters, so atoi starts at the object number that follows it.
        return std::atoi(text.c_str() + text.find("/Parent ") + 8);
    };
    // Leaves hold ten pages each: pages 1 to 10 share object 4, 11 to 20 share another leaf, and
    // page 21 starts a third.
    EXPECT_EQ(parent_of(1), 4);
    EXPECT_EQ(parent_of(10), 4);
    EXPECT_NE(parent_of(11), 4);
    EXPECT_EQ(parent_of(11), parent_of(20));
    EXPECT_NE(parent_of(21), parent_of(20));
    // 600 pages at ten per leaf make 60 leaves, indexed 0 to 59.
    EXPECT_EQ(ctx->page_tree_current, 59);
    // page_objects is indexed from 1. Slot 601, past the last page, still reads -1 after the table
    // has grown past 512 slots.
    EXPECT_EQ(ctx->page_objects[1], 1);
    EXPECT_EQ(ctx->page_objects[601], -1);
    EXPECT_GT(ctx->object_count, 2048);
    // Every object number has a recorded offset except the pending page dictionaries and the leaf
    // nodes, which are written only at the save. This holds in both directions.
    for (int n = 1; n <= ctx->object_count; ++n) {
        bool pending_page = false;
        for (int p = 1; p <= ctx->page_count; ++p)
            pending_page = pending_page || ctx->page_objects[p] == n;
        bool leaf = false;
        for (int k = 0; k <= ctx->page_tree_current; ++k)
            leaf = leaf || ctx->page_tree_nodes[k] == n;
        EXPECT_EQ(ctx->object_offsets[n] == -1, pending_page || leaf) << n;
    }
}

TEST(WriterContext, NameTagFollowsTheTickCount)
{
    const struct {
        std::uint32_t tick;
        const char* tag;
    } cases[] = {{0, "EIZMX"}, {12345, "YQBUH"}, {4294967295u, "WTUMV"}};
    for (const auto& c : cases) {
        // The hook pins the tick, so both contexts made inside one case see the same value.
        plat::SetTickHook([&] { return c.tick; });
        ContextPtr first(pw_new_document());
        ContextPtr second(pw_new_document());
        ASSERT_EQ(pw_reset_document(first.get()), 1);
        ASSERT_EQ(pw_reset_document(second.get()), 1);
        EXPECT_STREQ(first->resource_name_tag, c.tag);
        EXPECT_STREQ(second->resource_name_tag, c.tag);   // same millisecond, same tag
    }
    // Clearing the hook returns later tests to the real clock.
    plat::SetTickHook(nullptr);
}

TEST(WriterContext, SecondDocumentStartsFromFreshTables)
{
    ContextPtr ctx = minipdf::OpenDocument(0);
    ASSERT_EQ(pw_begin_page(ctx.get(), 612, 792, 0), 1);
    ASSERT_EQ(pw_end_page(ctx.get()), 1);
    pw_release_document(ctx.get());
    // The scope is forced to object before the reset. pw_begin_object still succeeds afterwards,
    // and no pending objects or pages remain from the first document.
    pw_set_scope(ctx.get(), PW_SCOPE_OBJECT);
    ASSERT_EQ(pw_reset_document(ctx.get()), 1);
    EXPECT_EQ(pw_begin_object(ctx.get(), 0), 1);
    EXPECT_EQ(ctx->pending_count, 0);
    EXPECT_EQ(ctx->page_count, 0);
}

// ---------------------------------------------------------------------------
// Allocation failure: the allocator fails at its Nth call.

int g_creation_errors = 0;
// Error handler for the sweep: only a failed context creation may call it, with the user value 77
// passed to the sweep.
void count_error(WriterContext* ctx, int number, const char*)
{
    EXPECT_EQ(number, PW_ERR_CONTEXT);
    EXPECT_EQ(ctx->user_value, 77);
    ++g_creation_errors;
}

TEST(WriterContext, AllocationFailureAtEveryCall)
{
    qctest::SweepAllocationFailures(
        25,   // the run really allocates: context, tables, zlib, pages
        [](WriterContext* ctx) {
            // A context that could not be made is reported once; one that was, never.
            EXPECT_EQ(std::exchange(g_creation_errors, 0), ctx ? 0 : 1);
            if (!ctx)
                return;
            minipdf::ClearWritten();
            // Output is captured so the page calls below write through the test buffer.
            ctx->write_proc = minipdf::CaptureWrite;
            int reset = pw_reset_document(ctx);
            int result = 1;
            for (int page = 0; page < 3 && result == 1; ++page) {
                result = pw_begin_page(ctx, 612, 792, 0);
                for (int i = 0; i < 3000; ++i)
                    pw_printf(ctx, "%f %f m %f %f l S ", i * 1.5, 3.0, 700.0 - i, 9.5);
                // pw_end_page is called even after a failed begin so the page is closed. Its
                // result counts only while everything before it succeeded, so the first -1 is
                // kept.
                int ended = pw_end_page(ctx);
                if (result == 1)
                    result = ended;
            }
            // When the heap refused a call, the failure must surface as -1 from the reset or from
            // the page calls; otherwise both must report success.
            if (qctest::Heap().failed) {
                EXPECT_TRUE(reset == -1 || result == -1) << "the failure went unnoticed";
            } else {
                EXPECT_EQ(reset, 1);
                EXPECT_EQ(result, 1);
            }
        },
        count_error, 77);
}

// ---------------------------------------------------------------------------
// A page in a minimal file, checked by qpdf.

TEST(Pages, MinimalFilePassesQpdf)
{
    if (!minipdf::HaveTool("qpdf"))
        GTEST_SKIP() << "qpdf not installed";
    // Level 6 compresses the content stream, so qpdf checks a filtered stream as well as the page
    // tree.
    minipdf::ContextPtr ctx = minipdf::OpenDocument(6);
    minipdf::WriteHeader(ctx.get());
    ASSERT_EQ(pw_begin_page(ctx.get(), 612.5f, 792, 0), 1);
    pw_printf(ctx.get(), "%f %f %f %f re f ", 10.0, 20.0, 300.25, 400.0);
    ASSERT_EQ(pw_end_page(ctx.get()), 1);

    // FinishFile returns the complete file bytes, and they are written to a temporary path for
    // qpdf.
    std::string path = minipdf::WriteTemp("writer_core_page.pdf", minipdf::FinishFile(ctx.get()));
    minipdf::ToolResult check = minipdf::Run("qpdf", {"--check", path});
    EXPECT_EQ(check.exit_code, 0) << check.output;
    // A zero exit is not enough on its own; any warning in the output also fails the test.
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    std::remove(path.c_str());
}

}  // namespace
