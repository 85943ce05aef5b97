// The engine command line: pieces, their order, and the argument vector.
#include <gtest/gtest.h>

#include "app/convert_dlg.h"
#include "app_test_helpers.h"
#include "platform/files.h"

namespace {

using qctest::FakeHost;
using qctest::TempDir;

// One row of the settings table: a label for the trace, a change to the dialog's settings, and the
// exact option text expected.
struct CommandCase {
    const char* name;
    std::function<void(CConvertDlg&)> set;
    const char* options;  // the pieces between the output file and the input
};

// Pieces 1 to 5 and 6 for output "/out/a.pdf", and 20 for input "/in/a.pcl".
const std::string kHead = "proc.dll -sDEVICE=pdfwrite -dNOPAUSE -dBATCH -dSAFER -sOutputFile=\"/out/a.pdf\" ";
const std::string kTail = "\"/in/a.pcl\" ";

// Builds the command the way the job does, with the program and four fixed options first, then
// AppendOptions for the output, then the quoted input. It returns the joined text of all pieces.
std::string CommandFor(CConvertDlg& dlg)
{
    EngineCommand command;
    command.Add("proc.dll ", "proc.dll");
    for (const char* o : {"-sDEVICE=pdfwrite", "-dNOPAUSE", "-dBATCH", "-dSAFER"})
        command.Add(std::string(o) + " ", o);
    // Fails the test without stopping it when AppendOptions refuses the output.
    EXPECT_TRUE(dlg.AppendOptions(&command, "/out/a.pdf"));
    command.Add("\"/in/a.pcl\" ", "/in/a.pcl");
    return command.Text();
}

TEST(CommandLine, PiecesForTheSettings)
{
    const CommandCase cases[] = {
        {"defaults", [](CConvertDlg&) {}, "-r300x300 -wProducer=\"(Varnholt Quillcraft)\" "},
        {"encryption, empty owner takes defopass, empty user absent",
         [](CConvertDlg& d) { d.output_settings.encrypt = 1; },
         "-sOwnerPassword=quarnel -dEncryptionR=3 -dKeyLength=128 -dPermissions=-4 -r300x300 "
         "-wProducer=\"(Varnholt Quillcraft)\" "},
        {"encryption with both passwords, 40-bit key",
         [](CConvertDlg& d) {
             d.output_settings.encrypt = 1;
             d.output_settings.opass = "own";
             d.output_settings.upass = "usr";
             d.output_settings.level = 0;
         },
         "-sOwnerPassword=own -sUserPassword=usr -dEncryptionR=3 -dKeyLength=40 -dPermissions=-4 "
         "-r300x300 -wProducer=\"(Varnholt Quillcraft)\" "},
        {"encryption switch other than 1 is off",
         [](CConvertDlg& d) { d.output_settings.encrypt = 2; },
         "-r300x300 -wProducer=\"(Varnholt Quillcraft)\" "},
        {"A4 with offsets replaces the resolution",
         [](CConvertDlg& d) {
             d.output_settings.pagesize = 5;
             d.output_settings.pagexoff = 10;
             d.output_settings.pageyoff = -20;
             d.page_size_option = PageSizeOption(5, 10, -20);
         },
         "-g6050x8220 -wxoff=10 -wyoff=-20 -wProducer=\"(Varnholt Quillcraft)\" "},
        {"page size without option text keeps the resolution",
         [](CConvertDlg& d) {
             d.output_settings.pagesize = 12;
             d.output_settings.xdpi = 150;
             d.output_settings.ydpi = 600;
         },
         "-r150x600 -wProducer=\"(Varnholt Quillcraft)\" "},
        {"information in engine order, producer given, rotation 90",
         [](CConvertDlg& d) {
             OutputSettings& s = d.output_settings;
             s.title = "T";
             s.subject = "S";
             s.author = "A";
             s.keywords = "K";
             s.creator = "C";
             s.producer = "P";
             s.rotate = 1;
         },
         "-r300x300 -wTitle=\"(T)\" -wCreator=\"(C)\" -wAuthor=\"(A)\" -wSubject=\"(S)\" "
         "-wKeywords=\"(K)\" -wProducer=\"(P)\" -wRotate=90 "},
        {"rotation 3", [](CConvertDlg& d) { d.output_settings.rotate = 3; },
         "-r300x300 -wProducer=\"(Varnholt Quillcraft)\" -wRotate=270 "},
    };
    FakeHost host;
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dialog for each case keeps one case's settings from leaking into the next, while
        // the host is shared.
        CConvertDlg dlg(&host);
        c.set(dlg);
        EXPECT_EQ(CommandFor(dlg), kHead + c.options + kTail);
    }
}

TEST(CommandLine, ArgvDropsTheBlankAndTheAddedQuotes)
{
    FakeHost host;
    CConvertDlg dlg(&host);
    dlg.output_settings.title = "My \"T\" x";
    dlg.output_settings.encrypt = 1;
    dlg.output_settings.upass = "a b";
    EngineCommand command;
    // The '%' in the name must come out doubled in both the argument vector and the quoted text
    // piece.
    ASSERT_TRUE(dlg.AppendOptions(&command, "/x/100%done.pdf"));
    // The argument vector holds the bare values, so quotes inside the title and the blank in the
    // user password reach the engine as they are.
    const std::vector<std::string> expected = {
        "-sOutputFile=/x/100%%done.pdf", "-sOwnerPassword=quarnel", "-sUserPassword=a b",
        "-dEncryptionR=3", "-dKeyLength=128", "-dPermissions=-4", "-r300x300",
        "-wTitle=(My \"T\" x)", "-wProducer=(Varnholt Quillcraft)"};
    EXPECT_EQ(command.argv, expected);
    EXPECT_EQ(command.pieces[0], "-sOutputFile=\"/x/100%%done.pdf\" ");
    // Every text piece ends in its own separating blank, so Text can join the pieces with nothing
    // between them.
    for (const std::string& piece : command.pieces)
        EXPECT_EQ(piece.back(), ' ');
}

// The output name is made absolute before it is judged: a relative "|x" is a
// file of the current folder. The engine is pointed at another file with the
// text of the command line unchanged.
TEST(CommandLine, OutputMadeAbsoluteThenRedirected)
{
    TempDir dir;
    FakeHost host;
    CConvertDlg dlg(&host);
    EngineCommand command;
    ASSERT_TRUE(dlg.AppendOptions(&command, "rel/a.pdf"));
    EXPECT_EQ(command.argv[0], "-sOutputFile=" + plat::AbsolutePath("rel/a.pdf"));
    // Index 13 is the first character after "-sOutputFile=", which is 13 characters long. A '/'
    // there means the path was made absolute.
    EXPECT_EQ(command.argv[0][13], '/');
    for (const char* relative : {"|cat > x", "%pipe%cat"}) {
        EngineCommand taken;
        ASSERT_TRUE(dlg.AppendOptions(&taken, relative)) << relative;
        // Names beginning with '|' or '%pipe%' are turned into absolute file paths as well, so
        // they cannot reach the engine as a pipe.
        EXPECT_EQ(taken.argv[0][13], '/') << relative;
    }
    EngineCommand none;
    // An empty output is refused, and no piece is added.
    EXPECT_FALSE(dlg.AppendOptions(&none, ""));
    EXPECT_TRUE(none.pieces.empty());

    const std::string text = command.Text();
    // Only the argument vector changes, with its '%' doubled. The text stays as it was, so the
    // command line still shows the real output name.
    command.RedirectOutput("/t/100%.tmp");
    EXPECT_EQ(command.argv[0], "-sOutputFile=/t/100%%.tmp");
    EXPECT_EQ(command.Text(), text);
}

// Each checked box clears its permission and, for revision 3, its finer bit;
// accessibility extraction (bit 10, 512) always stays allowed.
TEST(CommandLine, PermissionTable)
{
    // Each expected value is -4 minus the bits a checked box clears. For example, noprint gives -4
    // - 4 - 2048 = -2056, all four boxes together give -4 - 3388 = -3392, and the values 2 and -1
    // do nothing.
    struct {
        int noprint, nochange, nocopy, noadd;
        int p;
    } const cases[] = {
        {0, 0, 0, 0, -4},
        {1, 0, 0, 0, -2056},  // print and high-quality print
        {0, 1, 0, 0, -1036},  // modify and assembly
        {0, 0, 1, 0, -20},    // copy only
        {0, 0, 0, 1, -292},   // annotations and form fill
        {1, 1, 1, 1, -3392},
        {2, -1, 0, 0, -4},    // only exactly 1 counts
    };
    FakeHost host;
    for (const auto& c : cases) {
        CConvertDlg dlg(&host);
        dlg.output_settings.encrypt = 1;
        dlg.output_settings.noprint = c.noprint;
        dlg.output_settings.nochange = c.nochange;
        dlg.output_settings.nocopy = c.nocopy;
        dlg.output_settings.noadd = c.noadd;
        EngineCommand command;
        ASSERT_TRUE(dlg.AppendOptions(&command, "/o.pdf"));
        // With encryption on and no user password, argv holds the output, the owner password, the
        // revision and the key length before the permissions, so the permissions sit at index 4.
        EXPECT_EQ(command.argv[4], "-dPermissions=" + std::to_string(c.p))
            << c.noprint << c.nochange << c.nocopy << c.noadd;
        EXPECT_NE(c.p & 512, 0);
    }
}

// Hundreds of long paths in one combined run: nothing is cut.
TEST(CommandLine, NoFixedLimit)
{
    FakeHost host;
    CConvertDlg dlg(&host);
    dlg.output_settings.title = std::string(1000, 't');
    EngineCommand command;
    // 300 inputs of 304 characters each (quote, slash, 300 letters, quote and blank) make 91200
    // characters, well above the 90000 checked.
    ASSERT_TRUE(dlg.AppendOptions(&command, "/" + std::string(400, 'o') + ".pdf"));
    for (int i = 0; i < 300; ++i)
        command.Add("\"/" + std::string(300, 'i') + "\" ", "/" + std::string(300, 'i'));
    EXPECT_GT(command.Text().size(), 90000u);
    // Without encryption, the title comes right after the output and the resolution, and it must
    // still hold all 1000 characters.
    EXPECT_EQ(command.argv[2], "-wTitle=(" + std::string(1000, 't') + ")");
}

}  // namespace
