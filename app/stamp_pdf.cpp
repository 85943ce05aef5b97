// The watermark post-processing: the one place where the converter uses the
// PDF library. It runs on the worker thread after a produced file has passed
// the size test. A file that is not a PDF at all fails its row; a PDF whose
// watermark could not be applied is kept and told in one line, on standard
// error and in "quillcraft.log" beside Profile.ini.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/convert_dlg.h"
#include "docapi/document.h"
#include "docapi/page_description.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

// The watermark font: a standard font, so nothing is looked up or embedded.
constexpr const char* kWatermarkFont = "Times-Roman";

// The position list runs from "Top-Left" (0) to "Center" (8); its codes run
// from -1 to -9. Values outside the list pass unchecked and then read as a
// coordinate pair.
std::int32_t PositionCode(std::int32_t fpos)
{
    return static_cast<std::int32_t>(-1 - static_cast<std::int64_t>(fpos));
}

// The one stamp every page receives. `text` is borrowed and must outlive the
// item's use; the page descriptions copy it.
TextStampItem WatermarkItem(const WatermarkSettings& w, const std::string& text)
{
    TextStampItem item;
    item.font_name = kWatermarkFont;
    item.text = text.c_str();
    item.x = PositionCode(w.fpos);
    item.y = item.x;
    item.color = w.fcolor;
    item.font_size = w.fsize;
    item.outline = 0;
    item.rotation = w.frotate;
    item.background = w.bground;
    item.box_width = 0;   // the widest line and the line count decide the box
    item.box_height = 0;
    item.alignment = 1;   // neither centred nor right-aligned: lines start at the left
    item.offset_x = w.foffx;
    item.offset_y = w.foffy;
    item.link_kind = LinkNone;
    item.link_target = nullptr;
    item.link_page = 0;
    return item;
}

// Opens `path` for update: first without passwords, then with the stored
// passwords in their roles, then with the roles swapped (a file made by hand
// may have them the other way round). The last attempt's result.
int OpenWithPasswords(Document* document, const std::string& path, const OutputSettings& s)
{
    int result = document->open(path.c_str(), nullptr, nullptr, nullptr, 0);
    if (result == -2)
        result = document->open(path.c_str(), s.opass.c_str(), s.upass.c_str(), nullptr, 0);
    if (result == -2)
        result = document->open(path.c_str(), s.upass.c_str(), s.opass.c_str(), nullptr, 0);
    return result;
}

// Readers look for the header within the first 1024 bytes. True when the
// file cannot be read here: opening it then says why.
bool HasPdfHeader(const std::string& path)
{
    std::FILE* file = plat::OpenRegularFile(path.c_str());
    if (!file)
        return true;
    char head[1024];
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return std::string_view(head, got).find("%PDF-") != std::string_view::npos;
}

}  // namespace

std::string CConvertDlg::StampPdf(const std::string& path)
{
    if (path.empty())
        return std::string();
    if (!HasPdfHeader(path))
        return "the engine's file is not a PDF file: it has no PDF header";

    const WatermarkSettings& w = watermark_settings;
    // The settings hold UTF-8; the writer's host encoding is Windows-1252.
    const std::string host_text = plat::Utf8ToWindows1252(w.text);
    const TextStampItem item = WatermarkItem(w, host_text);
    const PageGeometry geometry;

    // The engine's file as it was written: a save that fails must leave it so.
    const std::optional<uint64_t> engine_size = plat::FileSize(path);
    // The engine writes to a temporary name; the user knows the file by its output name.
    const std::string& shown = current_output.empty() ? path : current_output;

    std::unique_ptr<Document> document(new (std::nothrow) Document);
    if (!document) {
        Log(shown + ": the watermark was not applied: out of memory");
        return std::string();
    }
    std::string reason;   // why the watermark is not on the file; empty when it is
    const int opened = OpenWithPasswords(document.get(), path, output_settings);
    if (opened == -1 && document->openFoundNoPdf()) {
        // The reader could make nothing of it, not even by rebuilding its
        // cross-reference. (A PDF the update cannot take, a file that cannot
        // be opened for writing or memory that ran out are told below.)
        const std::string why = document->lastError();
        return "the engine's file is not a PDF the reader can open: " +
               (why.empty() ? std::string("the reader refused the file") : why);
    }
    if (opened <= 0) {
        reason = document->lastError();
        if (reason.empty())
            reason = "the file cannot be opened";
    } else {
        // The placeholders that name the output (\f, \F) show the name the
        // file is about to take, never its temporary one.
        if (document->setParameter(ParamOutputName, 0, 0, shown.c_str()) != 1)
            reason = "out of memory";
        const std::int32_t pages = document->pageCount();
        for (std::int32_t page = 1; page <= pages && reason.empty(); ++page) {
            std::unique_ptr<PageDescription> description(new (std::nothrow) PageDescription(
                geometry.paper_code, geometry.width, geometry.height, geometry.rotation,
                geometry.margins[0], geometry.margins[1], geometry.margins[2],
                geometry.margins[3], geometry.geometry_extra));
            if (!description) {
                reason = "out of memory";
                break;
            }
            if (w.tuse == 1)
                description->addText(item);
            // A page left unstamped, or stamped without its watermark, leaves
            // the whole file as the engine wrote it. A page-tree entry that
            // names no page is no page: the update leaves it out of the tree.
            const int stamped = document->applyPage(description.get(), ModeStamp, page);
            if (stamped < 0) {
                reason = document->lastError();
                if (reason.empty())
                    reason = "page " + std::to_string(page) + " cannot be stamped";
            } else if (stamped == 1 && !document->warnings().empty()) {
                reason = document->warnings().front();
            }
        }
        // The document closes only by saving; an update that failed, or one left
        // half done, is cut off again so the engine's file stays as it was
        // written. The update path cuts back a failure of its own; this also
        // covers what happened past its reach.
        const bool saved = document->save() == 1;
        if (!saved && reason.empty()) {
            reason = document->lastError();
            if (reason.empty())
                reason = "the update cannot be written";
        }
        if (!reason.empty() && engine_size) {
            const std::optional<uint64_t> now = plat::FileSize(path);
            if (now && *now != *engine_size) {
                std::error_code ec;
                std::filesystem::resize_file(path, *engine_size, ec);
            }
        }
    }
    // The reasons come from the document API and never hold a password.
    if (!reason.empty())
        Log(shown + ": the watermark was not applied: " + reason);
    document.reset();  // a second save after the first does nothing
    return std::string();
}
