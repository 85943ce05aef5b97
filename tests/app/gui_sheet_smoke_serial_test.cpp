// The settings sheet and the About dialog open on a virtual display and are
// captured; the pictures are left in the build folder for a look.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/process.h"

namespace {

const char* const kXvfbRun = "/usr/bin/xvfb-run";

struct PngHeader {
    bool valid = false;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t bytes = 0;
};

uint32_t BigEndian32(const std::string& s, size_t at)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

PngHeader ReadPngHeader(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PngHeader header;
    header.bytes = data.size();
    if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        data.compare(12, 4, "IHDR") != 0)
        return header;
    header.valid = true;
    header.width = BigEndian32(data, 16);
    header.height = BigEndian32(data, 20);
    return header;
}

TEST(GuiSheetSmoke, SettingsPagesAndAboutDialogOpenAndAreCaptured)
{
    if (!std::filesystem::exists(kXvfbRun))
        GTEST_SKIP() << "xvfb-run is not installed";
    const std::string app = std::string(QC_BIN_DIR) + "/quillcraft";
    ASSERT_TRUE(std::filesystem::exists(app));
    // The toolkit's libraries (GTK, GLib, fontconfig) keep caches that the leak
    // checker reports at exit; the window process is checked for memory errors
    // only. Read by the child at its start, not by this process.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    const std::string out = std::string(QC_BIN_DIR) + "/screenshots/";
    std::filesystem::create_directories(out);

    for (const char* what : {"settings0", "settings1", "settings2", "settings3", "about"}) {
        const std::string png = out + what + ".png";
        std::filesystem::remove(png);
        plat::RunOptions options;
        options.exit_grace_ms = 5000;
        const plat::RunResult run = plat::RunProcess(
            kXvfbRun, {"xvfb-run", "-a", app, "--dialog-shot", what, png}, options);
        ASSERT_EQ(run.result, 1) << what;
        EXPECT_TRUE(run.exited && run.exit_code == 0) << what << " exit " << run.exit_code;
        const PngHeader header = ReadPngHeader(png);
        ASSERT_TRUE(header.valid) << png;
        // A dialog with its controls: not a sliver, and not one flat colour
        // (which compresses to next to nothing).
        EXPECT_GT(header.width, 300u) << what;
        EXPECT_GT(header.height, 200u) << what;
        EXPECT_GT(header.bytes, 4000u) << what;
    }
}

}  // namespace
