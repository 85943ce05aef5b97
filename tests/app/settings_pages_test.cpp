// The settings sheet's pages without a window: what each writes on OK.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "app/settings_pages.h"
#include "app_test_helpers.h"
#include "platform/profile.h"
#include "platform/protect.h"

namespace {

using qctest::TempDir;

// The keys of Profile.ini in file order, with their values as stored.
std::vector<std::pair<std::string, std::string>> StoredKeys(const std::string& ini)
{
    // Reads the raw file instead of going through the profile API, so key order and stored form
    // are visible. Each line is split at its first '=', which keeps an '=' inside a value whole
    // and skips the section header.
    std::vector<std::pair<std::string, std::string>> keys;
    std::ifstream in(ini);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return keys;
}

std::vector<std::string> KeyNames(const std::string& ini)
{
    std::vector<std::string> names;
    for (const auto& kv : StoredKeys(ini))
        names.push_back(kv.first);
    return names;
}

// Each test gets its own folder, profile and protection key file, so passwords protected in one
// test never meet another test's key.
struct PagesFixture : ::testing::Test {
    TempDir dir;
    std::string ini = dir / "Profile.ini";
    OutputSettings output;
    WatermarkSettings watermark;

    void SetUp() override { plat::SetProtectKeyFile(dir / "secret.key"); }
    void TearDown() override { plat::SetProtectKeyFile(""); }
    std::string Read(const char* key) { return plat::ProfileGetString(ini, "Set", key, "<none>"); }
};

// Confirm writes keys only for pages marked shown. With encryption off, the disabled details are
// still written, and the passwords are stored protected yet read back intact.
TEST_F(PagesFixture, OkWithoutVisitingWritesOnlyTheSecurityKeysPasswordsProtected)
{
    output.upass = "open sesame";
    output.opass = "owner";
    SettingsSheetModel sheet(ini, output, watermark);
    sheet.MarkShown(kPageSecurity);  // the first page is shown when the sheet opens
    // Encryption off: details disabled, but their values are still written.
    EXPECT_FALSE(sheet.security.DetailsEnabled());
    sheet.security.noprint = true;
    sheet.security.level_index = 0;
    ASSERT_TRUE(sheet.Confirm());

    EXPECT_EQ(KeyNames(ini), (std::vector<std::string>{"encrypt", "level", "noprint", "nochange",
                                                       "nocopy", "noadd", "upass", "opass"}));
    EXPECT_EQ(Read("encrypt"), "0");
    EXPECT_EQ(Read("level"), "0");
    EXPECT_EQ(Read("noprint"), "1");
    // No stored value may contain either password as it was typed.
    for (const auto& [key, value] : StoredKeys(ini)) {
        EXPECT_EQ(value.find("open sesame"), std::string::npos) << key;
        EXPECT_NE(value, "owner") << key;
    }
    OutputSettings back;
    // An empty warning from ReadOutputSettings means both passwords were turned back.
    EXPECT_EQ(ReadOutputSettings(ini, &back), "");
    EXPECT_EQ(back.upass, "open sesame");
    EXPECT_EQ(back.opass, "owner");
    EXPECT_EQ(back.noprint, 1);
}

// Cancelling is modelled by destroying the model without calling Confirm, which leaves the profile
// without a single key.
TEST_F(PagesFixture, OnlyShownPagesWriteAndCancelWritesNothing)
{
    {
        SettingsSheetModel cancelled(ini, output, watermark);
        cancelled.MarkShown(kPageSecurity);
        cancelled.MarkShown(kPageInfo);
        // Cancel: Confirm is never called.
    }
    EXPECT_TRUE(StoredKeys(ini).empty());

    SettingsSheetModel sheet(ini, output, watermark);
    sheet.MarkShown(kPageWatermark);
    // Marking the same page twice still writes its keys once, and the title edited on the unshown
    // info page is dropped.
    sheet.MarkShown(kPageWatermark);
    sheet.info.title = "never shown";
    ASSERT_TRUE(sheet.Confirm());
    EXPECT_EQ(KeyNames(ini), (std::vector<std::string>{"text", "fsize", "fcolor", "fpos", "frotate",
                                                       "foffx", "foffy", "tuse", "bground"}));
}

TEST_F(PagesFixture, InfoPageStoresEachEditUnderItsOwnKeyCutTo255Bytes)
{
    SettingsSheetModel sheet(ini, output, watermark);
    sheet.MarkShown(kPageInfo);
    sheet.info.subject = "the subject";
    sheet.info.author = "the author";
    // 254 ASCII bytes then a two-byte character: the cut may not split it.
    sheet.info.title = std::string(254, 't') + "\xC3\xA9" + "tail";
    ASSERT_TRUE(sheet.Confirm());
    EXPECT_EQ(KeyNames(ini), (std::vector<std::string>{"title", "author", "subject", "keywords",
                                                       "creator", "producer"}));
    EXPECT_EQ(Read("subject"), "the subject");
    EXPECT_EQ(Read("author"), "the author");
    // Keeping 255 bytes would end in the first byte of the two-byte character, so the whole
    // character and the rest are dropped, leaving 254 bytes.
    EXPECT_EQ(Read("title"), std::string(254, 't'));
}

// An item matches when its text begins with the stored value's digits, and the first match wins.
// From the cases, index 0 is "72", 1 is "96", 3 is "150", 7 is "500" and 8 is "600", while 97 and
// 1200 match nothing.
TEST(ResolutionCombo, SelectsTheFirstItemBeginningWithTheStoredValue)
{
    struct Case {
        int32_t stored;
        int index;  // -1: no item selected
    } cases[] = {
        {96, 1}, {72, 0}, {600, 8}, {150, 3},
        {97, -1}, {1200, -1},
        {50, 7},  // "500" is the first item that begins with "50"
        {6, 8},   // "600": "6" matches no earlier item
    };
    for (const Case& c : cases) {
        OutputSettings s;
        s.xdpi = c.stored;
        s.ydpi = c.stored;
        PaperPageModel page;
        page.Init(s);
        EXPECT_EQ(page.xres_index, c.index) << c.stored;
        EXPECT_EQ(page.yres_index, c.index) << c.stored;
    }
}

// On OK, a list with no selection keeps the loaded value, and a selected index is stored as its
// item's value. An offset typed as a lone "-" reads back as 0.
TEST_F(PagesFixture, PagePageWritesIndexesSelectedItemsAndTypedOffsets)
{
    output.xdpi = 97;  // in no item: the list has no selection and the value is kept
    output.ydpi = 300;
    output.pagesize = 0;
    output.rotate = 7;  // no such item
    SettingsSheetModel sheet(ini, output, watermark);
    EXPECT_EQ(sheet.paper.pagesize_index, 0);
    EXPECT_FALSE(sheet.paper.OffsetsEnabled());  // "Original"
    // Rotation 7 has no item, so no rotation is selected.
    EXPECT_EQ(sheet.paper.rotation_index, -1);
    EXPECT_EQ(sheet.paper.xres_index, -1);

    sheet.paper.pagesize_index = 5;  // A4
    EXPECT_TRUE(sheet.paper.OffsetsEnabled());
    sheet.paper.rotation_index = 2;
    sheet.paper.yres_index = 1;
    sheet.paper.xoff_text = "-12";
    sheet.paper.yoff_text = "-";
    sheet.MarkShown(kPagePaper);
    ASSERT_TRUE(sheet.Confirm());
    EXPECT_EQ(Read("pagesize"), "5");
    EXPECT_EQ(Read("rotate"), "2");
    EXPECT_EQ(Read("xdpi"), "97");
    // The selected index 1 is the "96" item, so 96 is stored rather than the loaded 300.
    EXPECT_EQ(Read("ydpi"), "96");
    EXPECT_EQ(Read("pagexoff"), "-12");
    // The default 99 would show that the key is missing, so 0 proves that "-" was stored and reads
    // as 0.
    EXPECT_EQ(plat::ProfileGetInt(ini, "Set", "pageyoff", 99), 0);
}

// Digits, minus and the two erasing keys pass only without Shift; Shift blocks even digits and
// Backspace.
TEST(OffsetKeyFilter, LetsThroughOnlyDigitsMinusAndErasing)
{
    struct Case {
        OffsetKey key;
        bool shift;
        bool passes;
    } cases[] = {
        {OffsetKey::Digit, false, true},        {OffsetKey::NumpadDigit, false, true},
        {OffsetKey::Minus, false, true},        {OffsetKey::NumpadMinus, false, true},
        {OffsetKey::Backspace, false, true},    {OffsetKey::Delete, false, true},
        {OffsetKey::Other, false, false},  // letters, Tab, arrows
        {OffsetKey::Digit, true, false},   // Shift+digit would be a symbol
        {OffsetKey::Backspace, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetKeyPasses(c.key, c.shift), c.passes)
            << static_cast<int>(c.key) << " shift " << c.shift;
}

// While the watermark is off, the colour picker is refused and the loaded colour stays. Once it is
// on, typed fields are read back by their leading digits, and an empty size falls back to 16.
TEST_F(PagesFixture, WatermarkPageColourOnlyWhileOnAndTypedNumbersReadBackAsTyped)
{
    watermark.tuse = 0;
    watermark.fcolor = 0x00FF8000;  // blue 255, green 128, red 0
    watermark.fpos = 9;             // hand-edited: no item
    SettingsSheetModel sheet(ini, output, watermark);
    EXPECT_FALSE(sheet.watermark.ControlsEnabled());
    EXPECT_FALSE(sheet.watermark.ChooseColor(0x0000FF));
    EXPECT_EQ(sheet.watermark.color, 0x00FF8000);
    // A stored position of 9 has no item, so no position is selected.
    EXPECT_EQ(sheet.watermark.position_index, -1);

    sheet.watermark.use = true;
    EXPECT_TRUE(sheet.watermark.ChooseColor(0x0000FF));  // red
    sheet.watermark.position_index = 8;
    sheet.watermark.size_text = "";        // stored empty: reads as the default 16
    sheet.watermark.rotate_text = "45abc";  // leading digits
    sheet.watermark.offx_text = "-7";
    sheet.watermark.text = "DRAFT";
    sheet.MarkShown(kPageWatermark);
    ASSERT_TRUE(sheet.Confirm());

    WatermarkSettings back;
    ReadWatermarkSettings(ini, &back);
    EXPECT_EQ(back.tuse, 1);
    // The colour is stored as 0x00BBGGRR, so red, 0x0000FF, reads back as 255.
    EXPECT_EQ(back.fcolor, 255);
    EXPECT_EQ(back.fpos, 8);
    EXPECT_EQ(back.fsize, 16);
    EXPECT_EQ(back.frotate, 45);
    EXPECT_EQ(back.foffx, -7);
    EXPECT_EQ(back.text, "DRAFT");
}

}  // namespace

namespace {

// A password protected under a different key file cannot be turned back. ReadOutputSettings
// therefore returns a warning, and the password edit shows empty.
TEST_F(PagesFixture, UnreadablePasswordLeftEmptyKeepsItsStoredForm)
{
    // Stored under another key: it cannot be turned back here.
    plat::SetProtectKeyFile(dir / "other.key");
    const std::string foreign = plat::ProtectString("theirs");
    plat::SetProtectKeyFile(dir / "secret.key");
    ASSERT_TRUE(plat::ProfileWriteString(ini, "Set", "upass", foreign));
    ASSERT_TRUE(plat::ProfileWriteString(ini, "Set", "opass", foreign));
    ASSERT_NE(ReadOutputSettings(ini, &output), "");

    SettingsSheetModel sheet(ini, output, watermark);
    sheet.MarkShown(kPageSecurity);
    EXPECT_EQ(sheet.security.upass, "");
    sheet.security.opass = "new owner";  // typed again: replaces the lost one
    ASSERT_TRUE(sheet.Confirm());
    // Leaving the unreadable user password empty does not overwrite it; the key still holds the
    // foreign form unchanged.
    EXPECT_EQ(plat::ProfileGetString(ini, "Set", "upass", "", 1 << 16), foreign);
    OutputSettings back;
    ReadOutputSettings(ini, &back);
    // On reload, the user password is flagged as lost, while the retyped owner password reads back
    // normally.
    EXPECT_TRUE(back.upass_lost);
    EXPECT_EQ(back.opass, "new owner");
}

}  // namespace
