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
#include <string>
#include <vector>

#include "docapi/image_item.h"
#include "docapi/line_item.h"
#include "docapi/text_flow.h"
#include "docapi/text_stamp.h"
#include "platform/clock.h"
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

// A new page of the description's size at `position` (0 appends), with the
// description's items drawn on it. 1; 0 when the writer refused the page;
// -1 when the document failed.
int add_page(Document& doc, const PageDescription& description, std::int32_t position)
{
    // A text flow sets the rotation of the pages it writes; the pages of
    // later descriptions do not inherit it.
    const std::int32_t rotation = doc.writer->page_rotation;
    const int begun = pw_begin_page(doc.writer, description_width(description),
                                    description_height(description), position);
    if (begun != 1)
        return pw_failed(doc.writer) ? -1 : 0;
    doc.drawItems(&description);
    const int ended = pw_end_page(doc.writer);
    pw_set_page_rotation(doc.writer, rotation);
    if (doc.state == DocumentUpdating)
        pw_mark_update_pending(doc.writer);
    return ended == 1 && !pw_failed(doc.writer) ? 1 : -1;
}

// Records why page `page` was not stamped, from the writer's latest report.
void page_failed(Document& doc, std::int32_t page)
{
    doc.setLastError("page " + std::to_string(page) + ": " + pw_last_error_message(doc.writer));
}

// Stamps the description's items onto page `page` of an opened document.
// 1 stamped; -1 when the page was refused (the reader cannot reach its
// object: nothing was written for it) or the document failed (its update is
// then cut off the file when it is saved). Never 1 for a page left as it was.
int stamp_page(Document& doc, const PageDescription& description, std::int32_t page)
{
    const std::int32_t drawing = pw_begin_page_overlay(doc.writer, doc.reader, page);
    if (drawing <= 0) {
        page_failed(doc, page);
        return -1;
    }
    doc.stamping_page = 1;
    doc.drawItems(&description);
    doc.stamping_page = 0;
    const std::int32_t written = pw_write_page_overlay(doc.writer, doc.reader, page);
    pw_mark_update_pending(doc.writer);
    if (written != 1 || pw_failed(doc.writer)) {
        page_failed(doc, page);
        return -1;
    }
    return 1;
}

// Stamps every page of `doc` that `mask` (one byte per page, `mask_pages`
// bytes; nonzero = stamp) selects, taking a progress step per stamped page.
// 1, or -1 when the document failed (the rest is not stamped).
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
// or link of that name is never written through; it takes the original's
// access mode, since it will stand in its place. False when no name was free
// or the folder refuses new files.
bool create_temp_file(const std::string& file_name, std::string* temp)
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
            return false;
        }
        if (have_mode)
            (void)::fchmod(fd, original.st_mode & 0777);
        ::close(fd);
        *temp = std::move(name);
        return true;
    }
    return false;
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
    std::vector<unsigned char> mask;
    if (const unsigned char* held = pw_page_mask(doc.writer, nullptr))
        mask.assign(held, held + doc.pageCount());
    const HeldSecret owner(doc.owner_password);
    const HeldSecret user(doc.user_password);

    const int saved = doc.save();
    const int opened = doc.open(path.c_str(), owner.get(), user.get(), progress, flags);
    // Saving and opening write their own codes; the caller's stage goes on.
    set_progress(progress, shown);
    if (opened != 1)
        return opened == 0 ? -1 : opened;
    if (!mask.empty() &&
        pw_set_page_mask(doc.writer, mask.data(), static_cast<int>(mask.size())) != 1)
        return -1;
    return saved == 1 ? 1 : -1;
}

}  // namespace

// ---------------------------------------------------------------------------

int Document::applyPage(const PageDescription* description, std::int32_t mode, std::int32_t n)
{
    validatePage(description);
    if (!description)
        return 0;

    if (state == DocumentCreating) {
        if (description->source_document)
            return importPage(description);
        return add_page(*this, *description, 0);
    }
    if (state != DocumentUpdating)
        return 0;

    std::int32_t* progress = reader->getProgress();
    if (mode == ModeStamp) {
        if (!pw_page_mask(writer, nullptr)) {
            // After a rewrite the copy is the file that will be kept: stamps go there.
            Document& target = rewrite_document ? *rewrite_document : *this;
            if (n < 1 || n > target.pageCount())
                return 0;
            const int r = stamp_page(target, *description, n);
            if (r < 0 && &target != this)
                setLastError(target.lastError());
            return r;
        }
        set_progress(progress, kProgressMaskBegins);
        if (rewrite_document)
            return stamp_masked(*rewrite_document, *description, pw_page_mask(writer, nullptr), pageCount(),
                                progress, kStepsStampInPlace);
        if (reader->isXRefStream()) {
            const int r = applyByRewrite(description, RewriteAllMasked);
            return r > 0 ? 1 : r;
        }
        return stamp_masked(*this, *description, pw_page_mask(writer, nullptr), pageCount(), progress,
                            kStepsStampInPlace);
    }

    // A new page at position n.
    if (rewrite_document)
        return add_page(*rewrite_document, *description, n);
    if (!reader->isXRefStream())
        return add_page(*this, *description, n);
    const int r = applyByRewrite(description, n);
    return r > 0 ? 1 : r;
}

int Document::drawItems(const PageDescription* description)
{
    if (!description)
        return 0;
    for (const TaggedListNode* node = description->items_head.next; node; node = node->next) {
        switch (node->kind) {
        case PageItemText:
            drawTextStampItem(writer, *static_cast<const TextStampItem*>(node->item));
            break;
        case PageItemImage:
            drawImageStampItem(writer, *static_cast<const ImageStampItem*>(node->item));
            break;
        case PageItemLine:
            drawLineStampItem(writer, *static_cast<const LineStampItem*>(node->item));
            break;
        case PageItemTextFlow:
            drawTextFlowItem(writer, *static_cast<const TextFlowItem*>(node->item), *description,
                             stamping_page);
            break;
        default:
            break;   // the head, or a kind nothing draws
        }
    }
    return 1;
}

int Document::importPage(const PageDescription* description)
{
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
    const int imported = pw_import_page(writer, source, page);
    if (imported > 0)
        return 1;
    return imported < 0 ? -1 : 0;
}

int Document::applyByRewrite(const PageDescription* description, std::int32_t n)
{
    if (!description || state != DocumentUpdating || !reader)
        return 0;
    std::int32_t* progress = reader->getProgress();

    // One copy per document: once made, it takes everything (a second copy
    // would leave the first one's file behind and lose what it holds).
    if (rewrite_document) {
        const int r = n == RewriteAllMasked
                          ? stamp_masked(*rewrite_document, *description, pw_page_mask(writer, nullptr),
                                         pageCount(), progress, kStepsStampInPlace)
                          : add_page(*rewrite_document, *description, n);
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
    if (!create_temp_file(reader->getFileName(), &temp))
        return 0;

    {
        auto copy = std::make_unique<Document>();
        const int created = copy->create(temp.c_str(), kCopyVersion);
        if (created <= 0) {
            copy.reset();
            std::remove(temp.c_str());
            return created;
        }
        // The copy carries this file's encryption exactly, or is not made: a
        // copy must never stand in the file's place with weaker protection.
        bool ok = copy->setParameter(ParamCopyEncryption, this, 0) == 1;
        for (std::int32_t type = ParamCopyOutlines; ok && type <= ParamCopyAnnotations; ++type)
            ok = copy->setParameter(type, 1, 0) == 1;
        if (!ok) {
            copy.reset();
            std::remove(temp.c_str());
            return -1;
        }

        const std::int32_t pages = pageCount();
        ProgressSteps steps(progress, pages, kStepsCopy);
        for (std::int32_t i = 1; ok && i <= pages; ++i) {
            ok = copy->applyPage(selectPage(i), -1, -1) == 1;
            steps.pageDone(i);
        }
        if (ok)
            ok = copy->copyInfoFrom(this) == 1;
        set_progress(progress, kProgressCopied);
        ok = copy->save() == 1 && ok;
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
        reopened.reset();
        std::remove(temp.c_str());
        return opened;
    }
    set_progress(progress, kProgressCopyReopened);

    const int r = n == RewriteAllMasked
                      ? stamp_masked(*reopened, *description, pw_page_mask(writer, nullptr), pageCount(),
                                     progress, kStepsStampCopy)
                      : add_page(*reopened, *description, n);
    // Kept open: later stamps and pages go to the copy, and save finishes it
    // and renames it over the file (or removes it when anything failed).
    rewrite_document = std::move(reopened);
    reader->setTempOutputName(temp.c_str());
    return r > 0 ? 1 : r;
}
