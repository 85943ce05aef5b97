// Page application: a page description put into the file of a Document. In a
// new file it becomes a new page (or a copied page of another opened
// Document); in an opened file it is stamped onto existing pages (one page, or
// every page of the page mask) or becomes a new page of the update.
//
// Files whose newest cross-reference section is a stream do not take masked
// stamps or new pages in place: the whole file is copied into a temporary file
// beside it, reopened for update, and that copy (the "rewrite document") takes
// this and every later stamp or page; `save` then puts it in place of the file.
#include "docapi/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "docapi/image_item.h"
#include "docapi/line_item.h"
#include "docapi/text_flow.h"
#include "docapi/text_stamp.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "writer/copy_objects.h"
#include "writer/overlay.h"
#include "writer/placement.h"
#include "writer/reader_document.h"
#include "writer/save.h"
#include "writer/update.h"
#include "writer/writer_context.h"

namespace {

// Progress codes of page application, written through the reader document's
// progress counter.
constexpr std::int32_t kProgressMaskBegins = 21;
constexpr std::int32_t kProgressCopied = 51;
constexpr std::int32_t kProgressCopyWritten = 52;
constexpr std::int32_t kProgressCopyReopened = 53;

// Shares of the progress counter: page steps taken by each stage.
constexpr double kStepsStampInPlace = 59.0;
constexpr double kStepsCopy = 28.0;
constexpr double kStepsStampCopy = 27.0;

// Header version of the temporary copy before the copied pages raise it.
constexpr std::int32_t kCopyVersion = 14;

// Attempts at a temporary name before giving up (each name is random).
constexpr int kTempNameAttempts = 100;

void set_progress(std::int32_t* progress, std::int32_t code)
{
    if (progress)
        *progress = code;
}

// Page steps of one stage: about `share` steps over `pages` pages, one per
// page when there are no more pages than steps.
class ProgressSteps {
public:
    ProgressSteps(std::int32_t* progress, std::int32_t pages, double share)
        : progress_(progress), step_(pages * (1.0 / share)), next_(step_)
    {
    }

    void pageDone(std::int32_t page)
    {
        if (!progress_)
            return;
        if (step_ <= 1.0 || page >= static_cast<std::int32_t>(next_)) {
            ++*progress_;
            next_ += step_;
        }
    }

private:
    std::int32_t* progress_;
    double step_;
    double next_;
};

// A password held while a document is closed and opened again; wiped when it goes.
class HeldSecret {
public:
    explicit HeldSecret(const char* text) : present_(text != nullptr), text_(text ? text : "") {}
    ~HeldSecret() { explicit_bzero(text_.data(), text_.size()); }
    HeldSecret(const HeldSecret&) = delete;
    HeldSecret& operator=(const HeldSecret&) = delete;
    const char* get() const { return present_ ? text_.c_str() : nullptr; }

private:
    bool present_;
    std::string text_;
};

// The description's page size. The width and height queries of a description
// never change it; they are only not marked const.
float description_width(const PageDescription& description)
{
    return static_cast<float>(const_cast<PageDescription&>(description).width(-1));
}

float description_height(const PageDescription& description)
{
    return static_cast<float>(const_cast<PageDescription&>(description).height(-1));
}

// Records why `what` failed: the cause of the document's failure, else what
// the writer reported since `mark` (when it began) — never a report of
// something earlier that went on to succeed.
void record_failure(Document& doc, const std::string& what, std::uint32_t mark)
{
    const char* why = pw_failed(doc.writer) ? pw_failure_message(doc.writer)
                                            : pw_message_since(doc.writer, mark);
    doc.setLastError(what + ": " + (why && *why ? why : "refused by the writer"));
}

// A new page of the description's size at `position` (0 appends), with the
// description's items drawn on it. 1; 0 when the writer refused the page;
// -1 when the document failed.
int add_page(Document& doc, const PageDescription& description, std::int32_t position)
{
    // A text flow sets the rotation of the pages it writes; the pages of
    // later descriptions do not inherit it.
    const std::int32_t rotation = doc.writer->page_rotation;
    const std::uint32_t mark = pw_report_mark(doc.writer);
    const int begun = pw_begin_page(doc.writer, description_width(description),
                                    description_height(description), position);
    if (begun != 1) {
        record_failure(doc, "the new page cannot be begun", mark);
        return pw_failed(doc.writer) ? -1 : 0;
    }
    doc.drawItems(&description);
    const std::uint32_t end_mark = pw_report_mark(doc.writer);
    const int ended = pw_end_page(doc.writer);
    pw_set_page_rotation(doc.writer, rotation);
    if (doc.state == DocumentUpdating)
        pw_mark_update_pending(doc.writer);
    if (ended == 1 && !pw_failed(doc.writer))
        return 1;
    record_failure(doc, "the new page cannot be written", end_mark);
    return -1;
}

// The number of the page items are being drawn on: the stamped page, else
// the new page (at its insert position in an update, else the last).
std::int32_t drawing_page(const WriterContext* ctx, std::int32_t stamping)
{
    if (stamping)
        return ctx->current_page;
    return ctx->insert_position > 0 ? ctx->insert_position : ctx->page_count;
}

// Why an item was not drawn: the cause of the document's failure, else what
// the writer reported while it was drawn (since `mark`), else what opening
// its file says, else what its kind's renderer refuses without a report.
std::string not_drawn_cause(const WriterContext* ctx, std::uint32_t mark, std::int32_t kind,
                            const char* file)
{
    const char* why = pw_failed(ctx) ? pw_failure_message(ctx) : pw_message_since(ctx, mark);
    if (why && *why)
        return why;
    if (file) {
        std::FILE* opened = plat::OpenRegularFile(file);
        if (!opened)
            return errno == EINVAL ? "not a regular file" : std::generic_category().message(errno);
        std::fclose(opened);
    }
    switch (kind) {
    case PageItemImage:
        return "not a JPEG, PNG, GIF or TIFF image that can be placed (14400 points or more on a "
               "side, or no area)";
    case PageItemTextFlow:
        return "the text is over the limits of a text flow";
    case PageItemText:
        return "its text or font cannot be had";
    default:
        return "it cannot be drawn";
    }
}

// Stamps the description's items onto page `page` of an opened document.
// 1 stamped; 0 when the page tree names no page there (a warning says so);
// -1 when the page was refused (a page the update cannot rewrite: nothing
// was written for it) or the document failed (its update is then cut off
// the file when it is saved). Never 1 for a page left as it was.
int stamp_page(Document& doc, const PageDescription& description, std::int32_t page)
{
    // A page-tree entry that names no page object (a missing object, a
    // number, a /Count above the pages there are) is no page: there is
    // nothing to stamp, and the update's page tree leaves it out.
    if (pw_source_page_kind(doc.writer, doc.reader, page) == 0) {
        doc.addWarning("page " + std::to_string(page) +
                       ": the page tree names no page object there; nothing stamped");
        return 0;
    }
    const std::uint32_t mark = pw_report_mark(doc.writer);
    const std::int32_t drawing = pw_begin_page_overlay(doc.writer, doc.reader, page);
    if (drawing <= 0) {
        record_failure(doc, "page " + std::to_string(page), mark);
        return -1;
    }
    doc.stamping_page = 1;
    doc.drawItems(&description);
    doc.stamping_page = 0;
    // The items' own reports are in the warnings: the page's cause is what
    // writing it reports.
    const std::uint32_t written_mark = pw_report_mark(doc.writer);
    const std::int32_t written = pw_write_page_overlay(doc.writer, doc.reader, page);
    pw_mark_update_pending(doc.writer);
    if (written != 1 || pw_failed(doc.writer)) {
        record_failure(doc, "page " + std::to_string(page), written_mark);
        return -1;
    }
    return 1;
}

// Stamps every page of `doc` that `mask` (one byte per page, `mask_pages`
// bytes; nonzero = stamp) selects, taking a progress step per stamped page;
// pages past the mask are not stamped. 1, or -1 when the document failed
// (the rest is not stamped).
int stamp_masked(Document& doc, const PageDescription& description, const unsigned char* mask,
                 std::int32_t mask_pages, std::int32_t* progress, double share)
{
    ProgressSteps steps(progress, doc.pageCount(), share);
    int result = 1;
    for (std::int32_t i = 1; i <= doc.pageCount(); ++i) {
        if (i > mask_pages || mask[i - 1] == 0)
            continue;
        if (stamp_page(doc, description, i) < 0) {
            result = -1;
            break;
        }
        steps.pageDone(i);
    }
    pw_mark_update_pending(doc.writer);
    return result;
}

// Creates the temporary copy's file beside `file_name`: that name, five
// random capital letters and ".pdf". Created exclusively, so an existing file
// or link of that name is never written through, and handed over open: the
// copy is written into the very file created, whatever is put at its name
// meanwhile. It takes the original's access mode, since it will stand in its
// place. Null, with the cause in `why`, when no name was free or the folder
// refuses new files.
std::FILE* create_temp_file(const std::string& file_name, std::string* temp, std::string* why)
{
    struct stat original {};
    const bool have_mode = ::stat(file_name.c_str(), &original) == 0;
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        unsigned char chance[5];
        plat::RandomBytes(chance, sizeof chance);
        std::string name = file_name;
        for (unsigned char c : chance)
            name += static_cast<char>('A' + c % 26);
        name += ".pdf";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *why = std::generic_category().message(errno);
            return nullptr;
        }
        if (have_mode)
            (void)::fchmod(fd, original.st_mode & 0777);
        std::FILE* file = ::fdopen(fd, "wb");
        if (!file) {
            *why = std::generic_category().message(errno);
            ::close(fd);
            ::unlink(name.c_str());
            return nullptr;
        }
        *temp = std::move(name);
        return file;
    }
    *why = "no free name";
    return nullptr;
}

// The page mask over the pages the file has once its update is in it:
// source pages keep their bytes in their order (pages added in place go
// between them), added pages get 0, and pages past the mask stay unstamped.
std::vector<unsigned char> mask_after_update(const WriterContext* ctx, const unsigned char* mask,
                                             int length)
{
    std::vector<unsigned char> after;
    int source = 0;
    for (int k = 1; k <= ctx->page_count; ++k) {
        // Pages of the opened file carry local numbers of 0 or below, pages
        // added by the update numbers of their own above 0.
        const bool added = ctx->page_objects[k] > 0;
        after.push_back(!added && source < length ? mask[source] : 0);
        if (!added)
            ++source;
    }
    return after;
}

// Finishes the update made so far into the file and opens the file again, so
// a copy made from it holds the pages stamped or added in place. The page
// mask and the progress counter's value are kept. 1; -1 when the update
// failed (the file is as it was) or the file does not open again (the
// document is then closed); -2 when its passwords are refused.
int commit_in_place(Document& doc)
{
    const std::string path = doc.reader->getFileName();
    std::int32_t* progress = doc.reader->getProgress();
    const std::int32_t shown = progress ? *progress : 0;
    const std::int32_t flags = doc.open_flags;
    int length = 0;
    std::vector<unsigned char> mask;
    if (const unsigned char* held = pw_page_mask(doc.writer, &length))
        mask = mask_after_update(doc.writer, held, length);
    const HeldSecret owner(doc.owner_password);
    const HeldSecret user(doc.user_password);

    const int saved = doc.save();
    const std::string save_failure = doc.lastError();
    const int opened = doc.open(path.c_str(), owner.get(), user.get(), progress, flags);
    // Saving and opening write their own codes; the caller's stage goes on.
    set_progress(progress, shown);
    if (opened != 1)
        return opened == 0 ? -1 : opened;
    if (!mask.empty() &&
        pw_set_page_mask(doc.writer, mask.data(), static_cast<int>(mask.size())) != 1) {
        doc.setLastError("out of memory");
        return -1;
    }
    if (saved != 1) {
        doc.setLastError(save_failure);
        return -1;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------

int Document::applyPage(const PageDescription* description, std::int32_t mode, std::int32_t n)
try {
    validatePage(description);
    last_error_.clear();
    warnings_.clear();
    warnings_over_ = 0;
    if (!description)
        return 0;

    if (state == DocumentCreating) {
        if (description->source_document)
            return importPage(description);
        return add_page(*this, *description, 0);
    }
    if (state != DocumentUpdating)
        return 0;

    // After a rewrite the copy is the file that will be kept: stamps and
    // pages go there, and so do its reasons and warnings.
    const auto from_copy = [this](int r) {
        if (rewrite_document) {
            if (r <= 0)
                setLastError(rewrite_document->lastError());
            takeWarnings(*rewrite_document);
        }
        return r;
    };
    std::int32_t* progress = reader->getProgress();
    if (mode == ModeStamp) {
        std::int32_t mask_pages = 0;
        const unsigned char* mask = pw_page_mask(writer, &mask_pages);
        if (!mask) {
            Document& target = rewrite_document ? *rewrite_document : *this;
            if (n < 1 || n > target.pageCount())
                return 0;
            return from_copy(stamp_page(target, *description, n));
        }
        set_progress(progress, kProgressMaskBegins);
        if (rewrite_document)
            return from_copy(stamp_masked(*rewrite_document, *description, mask, mask_pages, progress,
                                          kStepsStampInPlace));
        if (reader->isXRefStream()) {
            const int r = applyByRewrite(description, RewriteAllMasked);
            return r > 0 ? 1 : r;
        }
        return stamp_masked(*this, *description, mask, mask_pages, progress, kStepsStampInPlace);
    }

    // A new page at position n.
    if (rewrite_document)
        return from_copy(add_page(*rewrite_document, *description, n));
    if (!reader->isXRefStream())
        return add_page(*this, *description, n);
    const int r = applyByRewrite(description, n);
    return r > 0 ? 1 : r;
} catch (const std::bad_alloc&) {
    return outOfMemory();
}

int Document::drawItems(const PageDescription* description)
{
    if (!description)
        return 0;
    std::int32_t place = 0;
    for (const TaggedListNode* node = description->items_head.next; node; node = node->next) {
        ++place;
        // A text flow may begin pages: each item is told on the page it began on.
        const std::int32_t page = drawing_page(writer, stamping_page);
        const std::uint32_t mark = pw_report_mark(writer);
        int drawn = 1;
        std::string what;
        const char* file = nullptr;
        switch (node->kind) {
        case PageItemText: {
            const auto& item = *static_cast<const TextStampItem*>(node->item);
            drawn = drawTextStampItem(writer, item);
            what = std::string("text stamp, font \"") + (item.font_name ? item.font_name : "") + "\"";
            break;
        }
        case PageItemImage: {
            const auto& item = *static_cast<const ImageStampItem*>(node->item);
            drawn = drawImageStampItem(writer, item);
            file = item.image_path;
            what = std::string("image \"") + (file ? file : "") + "\"";
            break;
        }
        case PageItemLine:
            drawn = drawLineStampItem(writer, *static_cast<const LineStampItem*>(node->item));
            what = "line";
            break;
        case PageItemTextFlow: {
            const auto& item = *static_cast<const TextFlowItem*>(node->item);
            drawn = drawTextFlowItem(writer, item, *description, stamping_page);
            file = item.file_path;
            what = std::string("text flow \"") + (file ? file : "") + "\", font \"" +
                   (item.font_name ? item.font_name : "") + "\"";
            break;
        }
        default:
            --place;
            break;   // the head, or a kind nothing draws
        }
        // The page is written all the same; the caller learns what is missing.
        if (drawn != 1)
            addWarning("page " + std::to_string(page) + ", item " + std::to_string(place) + " (" + what +
                       "): not drawn: " + not_drawn_cause(writer, mark, node->kind, file));
    }
    return 1;
}

int Document::importPage(const PageDescription* description)
{
    last_error_.clear();
    // Copied pages go into new files only: an opened file's reader is its own.
    if (!description || !description->source_document || state != DocumentCreating)
        return 0;
    Document* source_doc = description->source_document;
    ReaderDocument* source = source_doc->reader;
    const std::int32_t page = description->source_page;
    if (!source || !source->isOk() || page < 1 || page > source_doc->pageCount())
        return 0;

    // A new file takes the highest version of the sources copied into it.
    const int version = static_cast<int>(source->getPDFVersion() * 10.0 + 1e-6);
    pw_raise_pdf_version(writer, version);

    // Borrowed: pageCount and selectPage now answer for the source; the source
    // Document keeps it and must outlive this one's save.
    reader = source;
    const std::uint32_t mark = pw_report_mark(writer);
    const int imported = pw_import_page(writer, source, page);
    if (imported > 0)
        return 1;
    record_failure(*this, "page " + std::to_string(page) + " cannot be copied", mark);
    return imported < 0 ? -1 : 0;
}

int Document::applyByRewrite(const PageDescription* description, std::int32_t n)
try {
    last_error_.clear();
    warnings_.clear();
    warnings_over_ = 0;
    if (!description || state != DocumentUpdating || !reader)
        return 0;
    std::int32_t* progress = reader->getProgress();

    // One copy per document: once made, it takes everything (a second copy
    // would leave the first one's file behind and lose what it holds).
    if (rewrite_document) {
        std::int32_t mask_pages = 0;
        const unsigned char* mask = pw_page_mask(writer, &mask_pages);
        const int r = n == RewriteAllMasked
                          ? stamp_masked(*rewrite_document, *description, mask, mask_pages, progress,
                                         kStepsStampInPlace)
                          : add_page(*rewrite_document, *description, n);
        if (r < 0)
            setLastError(rewrite_document->lastError());
        takeWarnings(*rewrite_document);
        return r;
    }

    // Pages stamped or added in place so far go into the file first, so the
    // copy is made with them.
    if (pw_update_pending(writer)) {
        const int r = commit_in_place(*this);
        if (r <= 0)
            return r;
        progress = reader->getProgress();
    }

    std::string temp;
    std::string why;
    std::FILE* temp_file = create_temp_file(reader->getFileName(), &temp, &why);
    if (!temp_file) {
        setLastError("the copy cannot be created beside the file: " + why);
        return 0;
    }

    {
        auto copy = std::make_unique<Document>();
        // The file just created, never opened again by its name.
        const int created = copy->createOn(temp_file, temp.c_str(), kCopyVersion);
        if (created <= 0) {
            setLastError(std::string("the copy cannot be written: ") + copy->lastError());
            copy.reset();
            std::remove(temp.c_str());
            return created;
        }
        // The copy carries this file's encryption exactly, or is not made: a
        // copy must never stand in the file's place with weaker protection.
        bool ok = copy->setParameter(ParamCopyEncryption, this, 0) == 1;
        if (!ok)
            setLastError("the file's encryption cannot be carried into a copy");
        for (std::int32_t type = ParamCopyOutlines; ok && type <= ParamCopyAnnotations; ++type)
            ok = copy->setParameter(type, 1, 0) == 1;
        if (!ok) {
            if (last_error_.empty())
                setLastError("out of memory");
            copy.reset();
            std::remove(temp.c_str());
            return -1;
        }

        const std::int32_t pages = pageCount();
        ProgressSteps steps(progress, pages, kStepsCopy);
        for (std::int32_t i = 1; ok && i <= pages; ++i) {
            ok = copy->applyPage(selectPage(i), -1, -1) == 1;
            if (!ok)
                setLastError(copy->lastError());
            steps.pageDone(i);
        }
        if (ok && copy->copyInfoFrom(this) != 1) {
            ok = false;
            setLastError("the document information cannot be copied: out of memory");
        }
        set_progress(progress, kProgressCopied);
        if (copy->save() != 1 && ok) {
            ok = false;
            setLastError(std::string("the copy cannot be written: ") + copy->lastError());
        }
        copy.reset();
        if (!ok) {
            std::remove(temp.c_str());
            return -1;
        }
    }
    set_progress(progress, kProgressCopyWritten);

    auto reopened = std::make_unique<Document>();
    const int opened = reopened->open(temp.c_str(), owner_password, user_password, nullptr, 0);
    if (opened <= 0) {
        setLastError(std::string("the copy cannot be opened again: ") + reopened->lastError());
        reopened.reset();
        std::remove(temp.c_str());
        return opened;
    }
    set_progress(progress, kProgressCopyReopened);

    std::int32_t mask_pages = 0;
    const unsigned char* mask = pw_page_mask(writer, &mask_pages);
    const int r = n == RewriteAllMasked
                      ? stamp_masked(*reopened, *description, mask, mask_pages, progress, kStepsStampCopy)
                      : add_page(*reopened, *description, n);
    if (r < 0)
        setLastError(reopened->lastError());
    takeWarnings(*reopened);
    // Kept open: later stamps and pages go to the copy, and save finishes it
    // and renames it over the file (or removes it when anything failed).
    rewrite_document = std::move(reopened);
    reader->setTempOutputName(temp.c_str());
    return r > 0 ? 1 : r;
} catch (const std::bad_alloc&) {
    return outOfMemory();
}
