// Starts the real window in a virtual X server with two files in its list and
// keeps the screenshots (gui_smoke.png, gui_smoke_window.png) in the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app_test_helpers.h"
#include "platform/process.h"

namespace {

// Two files go into the list: one.pcl begins with an escape followed by E and ends with a form
// feed, and two.PRN is 3000 bytes under an upper-case extension; the test passes only if the
// script finishes with exit code 0 and the picture gui_smoke.png exists.
TEST(GuiSmoke, WindowShowsUnderXvfb)
{
    const std::string xvfb_run = "/usr/bin/xvfb-run";
    ASSERT_TRUE(std::filesystem::exists(xvfb_run)) << "xvfb-run is missing (package xvfb)";
    const std::string app = QC_BIN_DIR "/quillcraft";
    ASSERT_TRUE(std::filesystem::exists(app)) << "build the quillcraft target first";
    // The pictures go one folder above QC_BIN_DIR, which is where the final check looks for
    // gui_smoke.png.
    const std::string out = std::filesystem::path(QC_BIN_DIR).parent_path().string();

    qctest::TempDir dir;
    qctest::WriteText(dir / "one.pcl", "\x1b" "EFirst page\f");
    qctest::WriteBytes(dir / "two.PRN", 3000);

    std::string output;
    plat::RunOptions options;
    options.exit_grace_ms = 10000;
    options.on_output = [&output](const char* data, size_t size) { output.append(data, size); };
    // xvfb-run -a takes a free display number and starts a 1024 x 768 screen at 24 bits; the
    // script receives the program, the picture folder, the scratch folder and both file paths, in
    // that order.
    const plat::RunResult run = plat::RunProcess(
        xvfb_run,
        {xvfb_run, "-a", "-s", "-screen 0 1024x768x24", "/bin/sh",
         QC_TEST_DATA_DIR "/gui_smoke.sh", app, out, dir.path(), dir / "one.pcl", dir / "two.PRN"},
        options);
    // The script's output is printed even when the test passes, so its log is kept.
    std::fputs(output.c_str(), stdout);
    ASSERT_EQ(run.result, 1);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exit_code, 0) << output;
    EXPECT_TRUE(std::filesystem::exists(out + "/gui_smoke.png"));
}

}  // namespace
