// The reader document: opening with progress codes and passwords, page-object
// marks, encryption values (checked against qpdf's own view of the files),
// cross-reference entry kinds, the newest startxref, the header version and the
// shared open file. Fixtures are written by tools/fixtures/make_fixture.py and
// encrypted or compressed by qpdf in a scratch folder.
#include "writer/reader_document.h"
#include "writer/detail/reader_imp.h"

#include <gtest/gtest.h>

#include <Catalog.h>
#include <GlobalParams.h>
#include <Page.h>
#include <UnicodeMap.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

// Sixteen bytes, 0x10 up to 0x1f in order, built once at start-up; every encrypted fixture's first
// file identifier must equal them.
const std::string kIdFirst = [] {
    std::string id;
    for (int b = 0x10; b < 0x20; ++b)
        id += static_cast<char>(b);
    return id;
}();

// Takes the whole file in binary mode; a file that cannot be opened gives an empty string, not an
// error.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Appends in binary mode at the end, so bytes added after %%EOF leave every earlier offset where
// it was.
void AppendFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// Full path of a program found on PATH (the runner does not search it).
std::string FindProgram(const std::string& name)
{
    // Splits PATH on colons and falls back to /usr/bin when it is unset; empty entries are skipped
    // because they would join into a relative name.
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    for (std::string folder; std::getline(path, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    // No folder has an executable of that name, so the bare name goes to the runner, which then
    // fails the run.
    return name;
}

// Runs a program; returns its standard output, or fails the test.
std::string RunTool(const std::vector<std::string>& argv)
{
    std::string output;
    plat::RunOptions options;
    // Output may come in several chunks; each is appended in the order it arrives.
    options.on_output = [&](const char* data, size_t len) { output.append(data, len); };
    // Only the program to start is resolved to a full path; the argument list passed on still
    // begins with the bare name.
    plat::RunResult result = plat::RunProcess(FindProgram(argv[0]), argv, options);
    // These are EXPECTs, not ASSERTs, so the caller still gets whatever output there was and can
    // run its own checks on it.
    EXPECT_TRUE(result.exited) << argv[0];
    // qpdf exits with 3 when it only warned.
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 3) << argv[0] << " " << argv.back();
    return output;
}

// Turns each pair of hex digits into one byte; an odd last digit is dropped, so "4a6" gives the
// single byte 0x4a.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Lowercase hex, high nibble first, two digits per byte: a key byte 0xab gives "ab", matching how
// qpdf prints the encryption key.
std::string Hex(const uint8_t* data, int len)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < len; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Fixtures live in one scratch folder per process, are made lazily by At, and the folder is
// removed with everything in it when the suite ends.
class ReaderDocumentTest : public ::testing::Test {
protected:
    // Set once in SetUpTestSuite; every fixture path is joined onto it.
    static fs::path dir_;

    // Path of a fixture in the scratch folder, made on first use (each test runs
    // in a process of its own, so it makes only what it reads).
    static fs::path At(const std::string& name)
    {
        // A non-empty qpdf list wins and is applied to plain.pdf; otherwise the generator runs
        // with its own list, which may be empty.
        struct Recipe {
            std::vector<std::string> generator_args;  // make_fixture.py, or
            std::vector<std::string> qpdf_args;       // qpdf on plain.pdf
        };
        static const std::map<std::string, Recipe> recipes = {
            {"plain.pdf", {{"--rotate", "2:90"}, {}}},
            {"five.pdf", {{"--pages", "5"}, {}}},
            {"hundred.pdf", {{"--pages", "100"}, {}}},
            {"catalog-version.pdf", {{"--catalog-version", "1.7"}, {}}},
            {"rc4-40.pdf", {{}, {"--encrypt", "user", "owner", "40", "--"}}},
            {"rc4-128.pdf", {{}, {"--encrypt", "user", "owner", "128", "--use-aes=n", "--"}}},
            {"aes-128.pdf", {{}, {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}}},
            {"aes-256.pdf", {{}, {"--encrypt", "user", "owner", "256", "--"}}},
            {"objstm.pdf", {{}, {"--object-streams=generate"}}},
        };
        // A file already on disk is reused, and a name with no recipe (missing.pdf, not-a-pdf.pdf,
        // the copies tests make) comes back as a bare path without being created.
        const fs::path path = dir_ / name;
        const auto recipe = recipes.find(name);
        if (fs::exists(path) || recipe == recipes.end())
            return path;
        std::vector<std::string> argv;
        if (!recipe->second.qpdf_args.empty()) {
            // --allow-weak-crypto lets qpdf write the RC4 fixtures, which it refuses to do by
            // default.
            argv = {"qpdf", "--allow-weak-crypto"};
            argv.insert(argv.end(), recipe->second.qpdf_args.begin(), recipe->second.qpdf_args.end());
            // The recursive call makes plain.pdf first when it is not there yet; it is qpdf's
            // input file.
            argv.push_back(At("plain.pdf").string());
        } else {
            argv = {"python3", std::string(QC_SOURCE_DIR) + "/tools/fixtures/make_fixture.py"};
            argv.insert(argv.end(), recipe->second.generator_args.begin(),
                        recipe->second.generator_args.end());
        }
        // Both tools take the output path as their last argument.
        argv.push_back(path.string());
        // A failed run fails the test through RunTool, but the path is still returned, so later
        // checks fail on the missing file.
        RunTool(argv);
        return path;
    }

    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps concurrent runs from sharing or deleting each
        // other's fixtures.
        dir_ = fs::temp_directory_path() / ("qc-reader-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Made eagerly because it has no recipe; it is text with no PDF header, so opening it must
        // report damage.
        std::ofstream(dir_ / "not-a-pdf.pdf") << "This is plain text, not a PDF file.\n";
    }

    static void TearDownTestSuite()
    {
        fs::remove_all(dir_);
        // Releases the global reader settings that opening a document creates (the Latin1 test
        // shows they exist after an open).
        pw_reader_settings_release();
    }
};

fs::path ReaderDocumentTest::dir_;

TEST_F(ReaderDocumentTest, ProgressCodesAndErrorCodes)
{
    struct Case {
        const char* file;
        const char* owner;
        const char* user;
        int32_t mode;
        int32_t error;
        int32_t progress;
    };
    const Case cases[] = {
        {"plain.pdf", nullptr, nullptr, 0, READER_ERR_NONE, 10},  // 3, 5, 7, one step per page
        {"five.pdf", nullptr, nullptr, 0, READER_ERR_NONE, 12},
        {"hundred.pdf", nullptr, nullptr, 0, READER_ERR_NONE, 15},  // 8 steps in all
        {"plain.pdf", nullptr, nullptr, 1, READER_ERR_NONE, 7},     // light mode: no marks
        {"missing.pdf", nullptr, nullptr, 0, READER_ERR_OPEN_FILE, 3},
        {"PLAIN.pdf", nullptr, nullptr, 0, READER_ERR_OPEN_FILE, 3},  // no other letter case
        {"not-a-pdf.pdf", nullptr, nullptr, 0, READER_ERR_DAMAGED, 3},
        {"rc4-128.pdf", nullptr, nullptr, 0, READER_ERR_ENCRYPTED, 5},
        {"aes-256.pdf", "wrong", "wrong", 0, READER_ERR_ENCRYPTED, 5},
        {"rc4-128.pdf", nullptr, "user", 0, READER_ERR_NONE, 10},
        {"aes-256.pdf", "owner", nullptr, 0, READER_ERR_NONE, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Starts at -1, so a reader that never stores a progress code shows up as a mismatch.
        int32_t progress = -1;
        ::testing::internal::CaptureStderr();
        // The reader keeps the address it was given; getProgress below must return that same
        // pointer.
        ReaderDocument reader(At(c.file).string(), c.owner, c.user, c.mode, &progress);
        // Reader messages are silenced: only the flag and the code tell.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(reader.isOk(), c.error == READER_ERR_NONE);
        EXPECT_EQ(reader.getErrorCode(), c.error);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(reader.getProgress(), &progress);
        EXPECT_EQ(reader.getOpenMode(), c.mode);
        // Only a failed open leaves no FILE; damaged and encrypted files that fail later still
        // hold theirs.
        EXPECT_EQ(reader.getFile() != nullptr, c.error != READER_ERR_OPEN_FILE);
    }
}

TEST_F(ReaderDocumentTest, ReadOnlyFileDoesNotOpen)
{
    // Root may write to a file regardless of its mode bits, so the refusal cannot be observed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a read-only file for writing";
    const fs::path path = At("read-only.pdf");
    // With every write bit removed the open must fail with OPEN_FILE, which shows the reader asks
    // for write access as well as read.
    fs::copy_file(At("plain.pdf"), path, fs::copy_options::overwrite_existing);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ReaderDocument reader(path.string(), nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(reader.isOk());
    EXPECT_EQ(reader.getErrorCode(), READER_ERR_OPEN_FILE);
}

TEST_F(ReaderDocumentTest, PageObjectMarks)
{
    // Pages are objects 5, 7 and 9 of 0 .. 10; catalog 1, tree 2, info 3, font 4.
    ReaderDocument reader(At("plain.pdf").string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk());
    // The range takes in a negative number and numbers past the last object, which must report 0
    // rather than fail.
    for (int64_t n = -1; n <= 12; ++n)
        EXPECT_EQ(reader.isPageObject(n), (n == 5 || n == 7 || n == 9) ? 1 : 0) << n;
    EXPECT_EQ(reader.getCatalog()->getNumPages(), 3);
    // Page indexes here start at 1, so index 2 is the page the fixture was asked to turn with
    // --rotate 2:90.
    EXPECT_EQ(reader.getCatalog()->getPage(2)->getRotate(), 90);

    // Open mode 1 still opens the file but sets no page marks, so even the real page objects
    // report 0.
    ReaderDocument light(At("plain.pdf").string(), nullptr, nullptr, 1, nullptr);
    ASSERT_TRUE(light.isOk());
    for (int64_t n : {5, 7, 9})
        EXPECT_EQ(light.isPageObject(n), 0);
}

TEST_F(ReaderDocumentTest, EncryptionValuesMatchQpdf)
{
    struct Case {
        const char* file;
        int32_t algorithm;
        int32_t key_length;
        int32_t version;
        int32_t revision;
        size_t ou_length;
    };
    const Case cases[] = {
        {"rc4-40.pdf", READER_CRYPT_RC4, 5, 1, 2, 32},
        {"rc4-128.pdf", READER_CRYPT_RC4, 16, 2, 3, 32},
        {"aes-128.pdf", READER_CRYPT_AES, 16, 4, 4, 32},
        {"aes-256.pdf", READER_CRYPT_AES256, 32, 5, 6, 48},
    };
    // One pattern per value: the trailer's /Encrypt object number, the hex /O and /U of that
    // dictionary, and the P and key lines of qpdf's encryption report.
    const std::regex encrypt_ref(R"(/Encrypt (\d+) 0 R)");
    const std::regex o_entry(R"(/O <([0-9a-f]*)>)"), u_entry(R"(/U <([0-9a-f]*)>)");
    const std::regex p_line(R"(P = (-?\d+))"), key_line(R"(Encryption key = ([0-9a-f]+))");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = At(c.file).string();
        // Three qpdf runs: the trailer locates the dictionary, the dictionary gives the raw
        // strings, and the report gives the permissions and file key.
        const std::string trailer = RunTool({"qpdf", "--password=owner", "--show-object=trailer", path});
        std::smatch ref;
        ASSERT_TRUE(std::regex_search(trailer, ref, encrypt_ref));
        const std::string dict = RunTool({"qpdf", "--password=owner", "--show-object=" + ref[1].str(), path});
        const std::string shown = RunTool({"qpdf", "--password=owner", "--show-encryption",
                                       "--show-encryption-key", path});
        std::smatch o, u, p, key;
        ASSERT_TRUE(std::regex_search(dict, o, o_entry) && std::regex_search(dict, u, u_entry));
        ASSERT_TRUE(std::regex_search(shown, p, p_line) && std::regex_search(shown, key, key_line));

        // Each file is opened twice, with the owner password and then with only the user password;
        // owner_password_ok must follow which one was given.
        for (const char* owner : {"owner", static_cast<const char*>(nullptr)}) {
            ReaderDocument reader(path, owner, owner ? nullptr : "user", 0, nullptr);
            ASSERT_TRUE(reader.isOk());
            const ReaderEncryption& e = reader.getEncryption();
            EXPECT_TRUE(e.encrypted);
            EXPECT_EQ(e.owner_password_ok, owner != nullptr);
            EXPECT_EQ(e.algorithm, c.algorithm);
            EXPECT_EQ(e.key_length, c.key_length);
            EXPECT_EQ(e.version, c.version);
            EXPECT_EQ(e.revision, c.revision);
            // P is a signed 32-bit field, so qpdf may print it negative; stoi keeps the sign.
            EXPECT_EQ(e.permission_flags, std::stoi(p[1].str()));
            // Raw, as stored: the /Encrypt dictionary is never decrypted.
            EXPECT_EQ(e.owner_string.size(), c.ou_length);
            EXPECT_EQ(e.owner_string, Unhex(o[1].str()));
            EXPECT_EQ(e.user_string, Unhex(u[1].str()));
            EXPECT_EQ(e.first_file_id, kIdFirst);  // qpdf keeps the source's first /ID
            EXPECT_TRUE(e.has_dictionary);
            // permissions_entry is optional, and value_or(0) makes a missing /P fail against any P
            // that qpdf reports as nonzero.
            EXPECT_EQ(e.permissions_entry.value_or(0), std::stoi(p[1].str()));

            // 32 bytes covers the longest key in the table, the 256-bit AES key.
            uint8_t file_key[32] = {};
            int32_t key_length = 0;
            // A return of 1 means a key exists; its length must equal the key length in the
            // encryption record.
            EXPECT_EQ(reader.getFileKey(file_key, &key_length), 1);
            EXPECT_EQ(key_length, c.key_length);
            EXPECT_EQ(Hex(file_key, key_length), key[1].str());
        }
    }

    ReaderDocument plain(At("plain.pdf").string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(plain.isOk());
    const ReaderEncryption& e = plain.getEncryption();
    EXPECT_FALSE(e.encrypted);
    EXPECT_EQ(e.key_length, 0);
    EXPECT_TRUE(e.owner_string.empty() && e.user_string.empty() && e.first_file_id.empty());
    EXPECT_FALSE(e.has_dictionary || e.length_entry || e.permissions_entry || e.encrypt_metadata);
    uint8_t file_key[32] = {};
    // A sentinel: on an unencrypted file getFileKey returns 0 and must leave the length untouched.
    int32_t key_length = -7;
    EXPECT_EQ(plain.getFileKey(file_key, &key_length), 0);
    EXPECT_EQ(key_length, -7);
}

TEST_F(ReaderDocumentTest, XRefEntriesStartXRefAndHeaderVersion)
{
    // A plain table: every in-use offset points at its object, entry 0 is free.
    const std::string plain_path = At("plain.pdf").string();
    const std::string bytes = ReadFile(plain_path);
    {
        ReaderDocument reader(plain_path, nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        // Eleven entries, numbers 0 through 10, matching the objects in plain.pdf.
        ASSERT_EQ(reader.getXRefSize(), 11);
        const ReaderXRefEntry free_entry = reader.getXRefEntry(0);
        EXPECT_EQ(free_entry.kind, READER_XREF_FREE);
        EXPECT_EQ(free_entry.offset, -1);
        for (int32_t n = 1; n <= 10; ++n) {
            const ReaderXRefEntry e = reader.getXRefEntry(n);
            EXPECT_EQ(e.kind, READER_XREF_IN_USE) << n;
            // The digits of n plus six characters give the header exactly, e.g. n = 10 takes eight
            // bytes, "10 0 obj".
            EXPECT_EQ(bytes.substr(static_cast<size_t>(e.offset), std::to_string(n).size() + 6),
                      std::to_string(n) + " 0 obj") << n;
        }
        // A number past the table reads as a free entry rather than an error.
        EXPECT_EQ(reader.getXRefEntry(11).kind, READER_XREF_FREE);  // beyond the table
        // The last table's start; with a single section that is where startxref points.
        const size_t xref_at = bytes.rfind("xref\n0 ");
        EXPECT_EQ(reader.getNewestXRefOffset(), static_cast<int64_t>(xref_at));
        EXPECT_FALSE(reader.isXRefStream());
        EXPECT_DOUBLE_EQ(reader.getPDFVersion(), 1.4);
    }

    // Object streams: compressed entries keep their stream and index, exactly as
    // qpdf lists them; the newest startxref is the cross-reference stream.
    const std::string objstm_path = At("objstm.pdf").string();
    std::map<int, std::string> expected;
    // Group 1 is the object, 2 its generation, 4 the offset of an uncompressed entry, 5 and 6 the
    // stream and index of a compressed one.
    const std::regex line(R"((\d+)/(\d+): (uncompressed; offset = (\d+)|compressed; stream = (\d+), index = (\d+)))");
    const std::string listing = RunTool({"qpdf", "--show-xref", objstm_path});
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) {
        const std::smatch& m = *it;
        // Both kinds are written as one short string, "n offset generation" or "c stream index",
        // so each entry compares as a single value.
        expected[std::stoi(m[1].str())] = m[4].matched ? "n " + m[4].str() + " " + m[2].str()
                                                       : "c " + m[5].str() + " " + m[6].str();
    }
    // More than five entries guards against a listing the pattern failed to parse.
    ASSERT_GT(expected.size(), 5u);
    int compressed = 0;
    {
        ReaderDocument reader(objstm_path, nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        EXPECT_TRUE(reader.isXRefStream());
        // The table's size is one past the highest object number qpdf lists.
        EXPECT_EQ(reader.getXRefSize(), static_cast<int32_t>(expected.rbegin()->first + 1));
        // Free entries leave got empty, and expected[n] inserts an empty string for a number qpdf
        // did not list, so those two cases match each other.
        for (int32_t n = 1; n < reader.getXRefSize(); ++n) {
            const ReaderXRefEntry e = reader.getXRefEntry(n);
            std::string got;
            if (e.kind == READER_XREF_IN_USE)
                got = "n " + std::to_string(e.offset) + " " + std::to_string(e.generation);
            else if (e.kind == READER_XREF_COMPRESSED) {
                got = "c " + std::to_string(e.stream_number) + " " + std::to_string(e.stream_index);
                EXPECT_EQ(e.offset, -1) << n;  // a stream number is never an offset
                ++compressed;
            }
            EXPECT_EQ(got, expected[n]) << n;
        }
        EXPECT_GT(compressed, 0);
        const std::string tail = ReadFile(objstm_path);
        const size_t at = tail.rfind("startxref");
        // Skips the nine letters of startxref and the line break after them; stoll then reads the
        // offset.
        EXPECT_EQ(reader.getNewestXRefOffset(), std::stoll(tail.substr(at + 10)));
        // The highest-numbered object must be the cross-reference stream itself, sitting at the
        // newest startxref offset.
        EXPECT_EQ(expected.rbegin()->second, "n " + std::to_string(reader.getNewestXRefOffset()) + " 0");
        EXPECT_DOUBLE_EQ(reader.getPDFVersion(), 1.5);
    }

    // The header alone gives the version: a catalog /Version does not raise it.
    ReaderDocument versioned(At("catalog-version.pdf").string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(versioned.isOk());
    EXPECT_DOUBLE_EQ(versioned.getPDFVersion(), 1.4);
}

TEST_F(ReaderDocumentTest, IncrementalUpdateGivesNewestStartXRefAndOlderEntries)
{
    const fs::path path = At("updated.pdf");
    fs::copy_file(At("plain.pdf"), path, fs::copy_options::overwrite_existing);
    const std::string before = ReadFile(path);
    // Offset of the original table, which the update's trailer names as /Prev.
    const size_t old_xref = before.rfind("xref\n0 ");
    const size_t object_at = before.size();
    std::string update = "11 0 obj\n(added)\nendobj\n";
    // The new section starts right after the added object, so its offset is known before anything
    // is written.
    const size_t new_xref = object_at + update.size();
    char entry[32];
    // A cross-reference entry is exactly 20 bytes: ten offset digits, a space, five generation
    // digits, a space, n, a space and a line break.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object_at);
    // The section "11 1" holds one entry starting at object 11, and /Size grows from 11 to 12.
    update += "xref\n11 1\n" + std::string(entry) + "trailer\n<< /Size 12 /Root 1 0 R /Prev " +
              std::to_string(old_xref) + " >>\nstartxref\n" + std::to_string(new_xref) + "\n%%EOF\n";
    AppendFile(path, update);

    ReaderDocument reader(path.string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk());
    EXPECT_EQ(reader.getNewestXRefOffset(), static_cast<int64_t>(new_xref));
    ASSERT_EQ(reader.getXRefSize(), 12);
    EXPECT_EQ(reader.getXRefEntry(11).offset, static_cast<int64_t>(object_at));
    EXPECT_EQ(reader.getXRefEntry(5).kind, READER_XREF_IN_USE);  // from the older section
    // The line break anchors the search at the start of a line and the +1 steps past it to the
    // header's first digit.
    EXPECT_EQ(reader.getXRefEntry(5).offset, static_cast<int64_t>(before.find("\n5 0 obj") + 1));
}

TEST_F(ReaderDocumentTest, SharedFileAndHandOver)
{
    const fs::path path = At("shared.pdf");
    fs::copy_file(At("plain.pdf"), path, fs::copy_options::overwrite_existing);
    // Taken before the reader opens, so the later check proves the append reached the disk.
    const auto size = fs::file_size(path);
    {
        ReaderDocument reader(path.string(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        FILE* file = reader.getFile();
        // The reader reads through a descriptor of its own: ours is untouched.
        EXPECT_EQ(std::ftell(file), 0);
        // Appending through the shared file leaves the reader's fetches working.
        ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
        // Lands after %%EOF, so the PDF data the reader fetches from stays where it was.
        std::fputs("% appended by the update\n", file);
        std::fflush(file);
        // Object 5 is a page in plain.pdf; fetching it after the append shows the reader's view is
        // unaffected.
        Object page = reader.getXRef()->fetch(5, 0);
        EXPECT_TRUE(page.isDict("Page"));
        EXPECT_FALSE(reader.isFileHandedOver());
    }  // closes the file
    // The file grew, so the append was kept when the reader closed its file.
    EXPECT_GT(fs::file_size(path), size);

    FILE* handed = nullptr;
    {
        ReaderDocument reader(path.string(), nullptr, nullptr, 0, nullptr);
        ASSERT_TRUE(reader.isOk());
        // Handing over gives back the same FILE and marks it, so the reader's destructor leaves it
        // alone.
        handed = reader.handOverFile();
        ASSERT_EQ(handed, reader.getFile());
        EXPECT_TRUE(reader.isFileHandedOver());
        // The update context closes it when it is done, before the reader goes.
        std::fclose(handed);
    }  // must not close it again (the sanitizers see a double close)

    ReaderDocument reader(path.string(), nullptr, nullptr, 0, nullptr);
    // No name by default; setting null clears it again.
    EXPECT_EQ(reader.getTempOutputName(), nullptr);
    reader.setTempOutputName("shared.pdfXXPWK.pdf");
    EXPECT_STREQ(reader.getTempOutputName(), "shared.pdfXXPWK.pdf");
    reader.setTempOutputName(nullptr);
    EXPECT_EQ(reader.getTempOutputName(), nullptr);
}

// What the document API reads of a file comes as plain records: pages with
// their boxes and turns, the information values as their bytes.
TEST_F(ReaderDocumentTest, PagesAndInformationAsRecords)
{
    ReaderDocument reader(At("plain.pdf").string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(reader.isOk());
    EXPECT_EQ(reader.getPageCount(), 3);
    ReaderPageGeometry page;
    // Page numbers start at 1, so with three pages 0 and 4 are out of range.
    ASSERT_TRUE(reader.getPageGeometry(2, &page));
    EXPECT_EQ(page.rotation, 90);
    EXPECT_FALSE(page.has_crop_box);
    const double letter[4] = {0, 0, 612, 792};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(page.media_box[i], letter[i]);
        EXPECT_EQ(page.crop_box[i], letter[i]);   // the media box stands in for it
    }
    // A sentinel rotation: a failed lookup must leave the record exactly as it was.
    ReaderPageGeometry untouched;
    untouched.rotation = 7;
    EXPECT_FALSE(reader.getPageGeometry(0, &untouched));
    EXPECT_FALSE(reader.getPageGeometry(4, &untouched));
    EXPECT_EQ(untouched.rotation, 7);

    // Values are indexed by key position; per the comments here, 0 is Title, 1 Author and 5
    // Producer.
    const ReaderInfo info = reader.getInfo();
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.values[0].kind, READER_VALUE_STRING);   // Title: UTF-16 with its mark
    EXPECT_EQ(info.values[0].bytes.substr(0, 2), "\xFE\xFF");
    EXPECT_EQ(info.values[5].kind, READER_VALUE_STRING);   // Producer
    EXPECT_EQ(info.values[5].bytes, "make_fixture");
    EXPECT_EQ(info.values[1].kind, READER_VALUE_NONE);     // no Author

    // A file that never opened gives zero pages and no information rather than failing.
    ReaderDocument missing((dir_ / "absent.pdf").string(), nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(missing.getPageCount(), 0);
    EXPECT_FALSE(missing.getInfo().present);
}

TEST_F(ReaderDocumentTest, SettingsUseLatin1)
{
    // Opening a document creates the global settings as a side effect; the checks below depend on
    // that.
    ReaderDocument reader(At("plain.pdf").string(), nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(globalParams);
    EXPECT_EQ(globalParams->getTextEncodingName(), "Latin1");
    char out[8] = {};
    // In Latin1, U+00E9 maps to the single byte 0xE9.
    ASSERT_EQ(globalParams->getTextEncoding()->mapUnicode(0xE9, out, sizeof out), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xE9);
    // The call reports 0 when the settings already exist.
    EXPECT_EQ(pw_reader_settings_init(), 0);  // they exist already
}

TEST(ReaderNameTag, TickDigitsBecomeLetters)
{
    const struct {
        uint32_t ticks;
        const char* tag;
    } cases[] = {
        {123, "XXPWK"}, {123456, "UVXPW"}, {0, "XXXXR"}, {4294967295u, "VQWTU"}, {98765, "VUTEQ"},
    };
    for (const auto& c : cases) {
        // The hook takes the place of the tick source for the call below, and is cleared after the
        // loop so other code gets real ticks again.
        plat::SetTickHook([&] { return c.ticks; });
        // Seven dashes and a terminator; the expected tags are five letters, so index 5 gets the
        // terminator and index 6 must keep its dash.
        char tag[8] = "-------";
        pw_make_name_tag_from_ticks(tag);
        EXPECT_STREQ(tag, c.tag) << c.ticks;
        EXPECT_EQ(tag[6], '-');
    }
    plat::SetTickHook({});
}

}  // namespace
