// Memory that runs out anywhere while a file is opened, stamped and saved:
// this program's operator new makes one chosen allocation fail (throwing, or
// answering null where that was asked for), and every call must then either
// succeed in full or fail with a reason, leaving the file byte for byte as it
// was. Nothing may end the process.
#include "docapi/document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "docapi/page_description.h"
#include "docapi_test_helpers.h"

namespace {

long g_calls = 0;     // allocations since the count was armed
long g_fail_at = 0;   // the allocation that fails (0: none)
bool g_failed = false;

bool FailsNow()
{
    if (g_fail_at == 0)
        return false;
    if (++g_calls != g_fail_at)
        return false;
    g_failed = true;
    return true;
}

void* Allocate(std::size_t size)
{
    if (FailsNow())
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size)
{
    void* block = Allocate(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

using docapitest::ReadFile;
using docapitest::RunTool;
using docapitest::WriteBytes;

class OutOfMemory : public docapitest::ScratchFolderTest {
protected:
    // Opens `path`, stamps every page and saves, with allocation `fail_at`
    // failing (0: none). True when that allocation came.
    bool Stamp(const std::string& path, long fail_at, std::vector<int>* results, int* saved,
               std::string* reason)
    {
        Document doc;
        EXPECT_EQ(doc.open(path.c_str(), nullptr, nullptr, nullptr, 0), 1);
        PageDescription description;
        TextStampItem item;
        item.font_name = "Helvetica";
        item.text = "OOMSTAMP";
        item.x = item.y = -9;
        item.font_size = 20;
        description.addText(item);
        const int pages = doc.pageCount();
        g_calls = 0;
        g_failed = false;
        g_fail_at = fail_at;
        results->clear();
        for (int page = 1; page <= pages; ++page)
            results->push_back(doc.applyPage(&description, ModeStamp, page));
        *saved = doc.save();
        g_fail_at = 0;
        *reason = doc.lastError();
        return g_failed;
    }
};

TEST_F(OutOfMemory, StampedWhollyOrFileLeftAsItWas)
{
    const std::string path = dir_ + "oom.pdf";
    // Pages with inline images decoded and a colour space of the resources.
    ASSERT_EQ(RunTool("python3", {QC_SOURCE_DIR "/tools/fixtures/make_fixture.py", "--pages", "2", "--case",
                                  "inline-flate-qq", path})
                  .exit_code,
              0);
    const std::string original = ReadFile(path);
    ASSERT_FALSE(original.empty());

    // How many allocations a whole run makes.
    std::vector<int> results;
    int saved = 0;
    std::string reason;
    g_fail_at = -1;   // counts, never fails
    Stamp(path, -1, &results, &saved, &reason);
    const long total = g_calls;
    ASSERT_EQ(saved, 1) << reason;
    ASSERT_GT(total, 50);

    int failures = 0;
    for (long n = 1; n <= total; ++n) {
        WriteBytes(path, original);
        if (!Stamp(path, n, &results, &saved, &reason))
            continue;
        ++failures;
        const std::string after = ReadFile(path);
        if (saved == 1) {
            // The failure was met and got round, or it left a page out (and
            // said so): the source stays in front of the update.
            EXPECT_GT(after.size(), original.size()) << "allocation " << n;
            EXPECT_EQ(after.compare(0, original.size(), original), 0) << "allocation " << n;
        } else {
            EXPECT_EQ(after, original) << "allocation " << n << " of " << total << ": " << reason;
            EXPECT_NE(reason, "") << "allocation " << n;
        }
    }
    EXPECT_GT(failures, total / 2);
}

}  // namespace
