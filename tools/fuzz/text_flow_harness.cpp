// The text-flow reader over fuzzer input, with the reader's promises checked.
#include "tools/fuzz/text_flow_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "docapi/text_flow.h"
#include "fonts/font_record.h"
#include "tools/fuzz/scratch_file.h"
#include "writer/save.h"

namespace {

// Built once per process from the process id, so every call reuses the same file name, and
// concurrent fuzzing processes get different files.
const std::string& scratch_path()
{
    static const std::string path = qc_fuzz_scratch_path("qc_fuzz_text_flow_", ".txt");
    return path;
}

// Aborts instead of returning, so the fuzzer and the replay runners both see a crash, with the
// broken promise named on stderr.
void check(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "text flow: %s\n", what);
        std::abort();
    }
}

// form_feeds says whether the split was asked to turn form feeds into page breaks. A break shows
// up as a line holding only kPageBreak, and every other line must be free of line endings, zero
// bytes and page breaks.
void check_lines(const std::vector<std::string>& lines, int form_feeds)
{
    std::size_t total = 0;
    for (const std::string& line : lines) {
        check(!line.empty(), "an empty line");
        total += line.size();
        if (line.size() == 1 && line[0] == kPageBreak) {
            check(form_feeds != 0, "a page break with form feeds off");
            continue;
        }
        for (char c : line)
            check(c != '\r' && c != '\n' && c != '\0' && c != kPageBreak, "a line ending inside a line");
    }
    // The total counts every byte, break markers included.
    check(total <= kMaxTextFlowTextBytes, "lines over the limit");
}

// Wraps every line and checks that the pieces make the line again.
void check_wrap(WriterContext* ctx, int font, const std::vector<std::string>& lines,
                std::int32_t page_width, std::int32_t wrap_mode)
{
    TextFlowItem item;
    item.font_size = 12;
    item.margin_left = 0;
    item.margin_right = 0;
    item.wrap_mode = wrap_mode;
    for (const std::string& line : lines) {
        const char* rest = line.data();
        std::size_t rest_length = line.size();
        std::string piece;
        std::string joined;
        // Each successful call moves rest past one piece. An empty piece aborts through the check
        // below before the loop can spin on it forever.
        while (fitTextFlowLine(ctx, item, font, page_width, &rest, &rest_length, &piece) == 1) {
            check(!piece.empty(), "an empty piece");
            joined += piece;
        }
        check(joined == line, "wrapping lost or added bytes");
    }
}

}  // namespace

int qc_fuzz_text_flow_one(const std::uint8_t* data, std::size_t size)
{
    // The fonts are registered only once per process, however many inputs the fuzzer feeds in.
    static const bool registered = [] {
        pf_register_fonts();
        return true;
    }();
    (void)registered;

    const char* bytes = reinterpret_cast<const char*>(data);
    std::vector<std::string> lines;
    // Tab width 16 with form feeds off. A refusal must leave the vector empty.
    check(splitTextFlowBytes(bytes, size, 16, 0, &lines) == 1 || lines.empty(), "lines kept on refusal");
    check_lines(lines, 0);
    // The same vector is reused, so a refusal here also proves that the reader cleared the lines
    // left by the first call.
    const int read = splitTextFlowBytes(bytes, size, 4, 1, &lines);
    check(read == 1 || lines.empty(), "lines kept on refusal");
    check_lines(lines, 1);
    // The line count from this second reading (tab width 4, form feeds on) is the result, even
    // when no page can be begun.
    const int count = static_cast<int>(lines.size());

    WriterContext* ctx = pw_create_writer(nullptr, 14);
    if (!ctx)
        return -1;
    if (pw_begin_page(ctx, 612, 792, 0) == 1) {
        const int font = pf_find_font(ctx, "Helvetica", "host", 0);
        // Room for some characters, and room for none (one character a piece).
        check_wrap(ctx, font, lines, 300, 1);
        check_wrap(ctx, font, lines, 0, 1);
        check_wrap(ctx, font, lines, 0, 2);

        TextFlowItem item;
        item.font_name = "Helvetica";
        item.font_size = 12;
        std::vector<std::string> paged = lines;
        paginateTextFlowLines(item, 792, &paged);
        // Pagination may add page-break lines but must never drop one.
        check(paged.size() >= lines.size(), "pagination lost lines");

        if (qc_fuzz_write_scratch(scratch_path(), data, size)) {
            item.file_path = scratch_path().c_str();
            // The first two input bytes pick the options. For example, data[0] = 45 gives a tab
            // width of 5, and data[1] = 7 gives 7 % 4 * 90 = 270. Empty or one-byte input falls
            // back to 4 and 0.
            item.tab_width = size > 0 ? data[0] % 20 : 4;
            item.rotation = size > 1 ? data[1] % 4 * 90 : 0;
            item.line_background = 0xC0C0C0;
            PageDescription description;
            drawTextFlowItem(ctx, item, description, 0);
            // When the scratch file cannot be written, drawing is simply skipped and the pass goes
            // on.
            std::remove(scratch_path().c_str());
        }
        pw_end_page(ctx);
    }
    pw_free_context(ctx);
    return count;
}
