#include "tools/fuzz/stamp_harness.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "docapi/document.h"
#include "docapi/page_description.h"

namespace {

// A name no other pass of this process, nor another fuzzing process sharing
// the temporary folder, uses at the same time.
std::string temporary_name()
{
    static const std::uint64_t process_tag = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    static std::atomic<std::uint64_t> counter{0};
    char name[64];
    std::snprintf(name, sizeof name, "qc_fuzz_%016llx_%llu.pdf",
                  static_cast<unsigned long long>(process_tag),
                  static_cast<unsigned long long>(counter++));
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec)
        folder = "/tmp";
    return (folder / name).string();
}

bool write_file(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    if (size > 0)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// The watermark of the converter's post-processing, with a second line, a
// turn and a position code, so layout, placement and rotation all run.
TextStampItem fuzz_item()
{
    TextStampItem item;
    item.font_name = "Times-Roman";
    item.text = "Fuzz watermark\nsecond line (with) \\ parentheses";
    item.x = -9;   // centre of the page
    item.y = -9;
    item.color = 255;
    item.font_size = 24;
    item.rotation = 45;
    item.box_width = 0;
    item.box_height = 0;
    item.alignment = 1;
    return item;
}

}  // namespace

int qc_fuzz_stamp_one(const std::uint8_t* data, std::size_t size)
{
    const std::string path = temporary_name();
    if (!write_file(path, data, size)) {
        std::remove(path.c_str());
        return -3;
    }

    int result;
    {
        Document document;
        result = document.open(path.c_str(), nullptr, nullptr, nullptr, 0);
        if (result == -2)
            result = document.open(path.c_str(), kFuzzOwnerPassword, kFuzzUserPassword,
                                   nullptr, 0);
        if (result > 0) {
            TextStampItem item = fuzz_item();
            std::int32_t pages = document.pageCount();
            if (pages > kFuzzStampPageCap)
                pages = kFuzzStampPageCap;
            for (std::int32_t page = 1; page <= pages; ++page) {
                PageDescription description;
                // Both layers: odd pages over the content, even pages under it.
                item.background = page % 2 == 0 ? 1 : 0;
                description.addText(item);
                document.applyPage(&description, ModeStamp, page);
            }
            document.save();
        }
    }
    std::remove(path.c_str());
    return result;
}
