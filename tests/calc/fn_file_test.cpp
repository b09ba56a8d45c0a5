// The file functions through calcrun, on a temporary folder mapped as drive T:: each row names
// the files there before, the calculation, calcrun's output and the files after.
#include "platform/kernel/path.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/netprof.h"
#include "tests/calc/compile_fixture.h"
#include "tests/net_server.h"
#include "tools/calcrun/calcrun_main.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file's bytes; "/" as the only content makes a folder.
using Files = std::map<std::string, std::string>;
// The marker that make() turns into a folder and read() returns for a folder, so a row's before
// and after maps state folders and files alike; a file whose whole content is "/" would therefore
// read back as a folder.
constexpr const char* kFolder = "/";

struct FileRow {
    const char* name;
    Files before;
    const char* source;
    std::string output;
    Files after; // files whose bytes are checked; a missing one as std::nullopt below
    // Paths that must not exist after the run; read() gives std::nullopt for them.
    std::vector<std::string> gone;
};

// Passed to calc as the records-folder hook, so a name without a folder ("x.txt", "mine" in the
// rows) lands in root/rec.
const char* records_folder() { return "T:\\rec\\"; }

class FileFunctionTest : public calctest::FunctionTableTest {
protected:
    // The order matters: a fresh root is made before drive T: is pointed at it, and path_reset
    // comes before set_drive_root so no earlier mapping survives; the file-spec manager exists
    // before the file hooks are installed.
    void SetUp() override
    {
        FunctionTableTest::SetUp();
        // The process id in the folder name keeps test processes that run at once out of each
        // other's files; remove_all clears what an interrupted earlier run may have left.
        root = fs::temp_directory_path() / ("fn_file_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        plat::path_reset();
        plat::set_drive_root('T', root.string());
        fspec_manager_create();
        CalcFileHooks hooks { records_folder };
        calc_set_file_hooks(&hooks);
    }
    // Undoes SetUp in reverse order: the hooks go before the manager they may call, and the base
    // fixture is torn down last.
    void TearDown() override
    {
        calc_set_file_hooks(nullptr);
        fspec_manager_destroy();
        plat::path_reset();
        fs::remove_all(root);
        FunctionTableTest::TearDown();
    }
    // Parent folders are made first, so a key like "made/deep/out.txt" needs no separate folder
    // entries. Binary mode writes CR and LF untranslated, which the line-end rows depend on; an
    // empty string gives an empty file.
    void make(const Files& files)
    {
        for (const auto& [name, bytes] : files) {
            fs::path p = root / name;
            if (bytes == kFolder) {
                fs::create_directories(p);
                continue;
            }
            fs::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << bytes;
        }
    }
    // Three outcomes: kFolder for a directory, std::nullopt when the file cannot be opened (for
    // example a missing file), otherwise the whole content read in binary mode.
    std::optional<std::string> read(const std::string& name)
    {
        fs::path p = root / name;
        if (fs::is_directory(p))
            return std::string(kFolder);
        std::ifstream in(p, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Builds argv as a command line would: the program name, then "--codepage" and its value when
    // one is given, and the source last. The copy in text supplies the writable char* that argv
    // needs.
    static std::string calcrun(const std::string& source, const char* code_page = nullptr)
    {
        std::string text = source;
        std::vector<char*> argv { const_cast<char*>("calcrun") };
        if (code_page) {
            argv.push_back(const_cast<char*>("--codepage"));
            argv.push_back(const_cast<char*>(code_page));
        }
        argv.push_back(text.data());
        std::string out, err;
        // calcrun_main's return value is ignored; the tests compare only the text, with stderr
        // appended to stdout.
        calcrun_main(int(argv.size()), argv.data(), out, err);
        return out + err;
    }
    fs::path root;
};

TEST_F(FileFunctionTest, RowsOfFilesBeforeAndAfter)
{
    // 40000 bytes, more than the 30000 that ReadExtFile keeps, so the CharCount row shows the cut.
    const std::string big(40000, 'x');
    // Each expected output is "IOStatus = n", the assignment "a = ...", then "=> "; an error shows
    // as n in both lines, as 145 for a folder with a file in it. The FileType row expects no
    // IOStatus line at all.
    const FileRow rows[] = {
        { "write: CR becomes CR LF", {}, R"(a := WriteExtFile("T:\out.txt", "Hello\rWorld\r"))",
            "IOStatus = 0\na = 0\n=> \n", { { "out.txt", "Hello\r\nWorld\r\n" } }, {} },
        { "write replaces the old file whole", { { "out.txt", "an older and longer text" } },
            R"(a := WriteExtFile("T:\out.txt", "new"))", "IOStatus = 0\na = 0\n=> \n",
            { { "out.txt", "new" } }, {} },
        { "write makes missing folders", {}, R"(a := WriteExtFile("T:\made\deep\out.txt", "x"))",
            "IOStatus = 0\na = 0\n=> \n", { { "made/deep/out.txt", "x" } }, {} },
        { "read: CR LF and lone LF read as CR", { { "in.txt", "a\r\nb\nc\rd" } },
            R"(a := ReadExtFile("T:\in.txt"))", "IOStatus = 0\na = a\rb\rc\rd\n=> \n", {}, {} },
        { "read keeps 30000 bytes", { { "big.txt", big } },
            R"(a := CharCount(ReadExtFile("T:\big.txt")))", "IOStatus = 0\na = 30000\n=> \n", {},
            {} },
        { "read of a missing file", {}, R"(a := ReadExtFile("T:\absent.txt"))",
            "IOStatus = 2\na = \n=> \n", {}, {} },
        { "append writes over a final Ctrl+Z", { { "log.txt", "ab\x1a" } },
            R"(a := AppendExtFile("T:\log.txt", "c\r"))", "IOStatus = 0\na = 0\n=> \n",
            { { "log.txt", "abc\r\n" } }, {} },
        { "append keeps a Ctrl+Z inside",
            { { "log.txt",
                "a\x1a"
                "b" } },
            R"(a := AppendExtFile("T:\log.txt", "c"))", "IOStatus = 0\na = 0\n=> \n",
            { { "log.txt",
                "a\x1a"
                "bc" } },
            {} },
        { "append makes a missing file", {}, R"(a := AppendExtFile("T:\fresh.txt", "c"))",
            "IOStatus = 0\na = 0\n=> \n", { { "fresh.txt", "c" } }, {} },
        { "delete a file", { { "a.txt", "a" } }, R"(a := DeleteFile("T:\a.txt"))",
            "IOStatus = 0\na = 0\n=> \n", {}, { "a.txt" } },
        { "delete an empty folder", { { "empty", kFolder } }, R"(a := DeleteFile("T:\empty"))",
            "IOStatus = 0\na = 0\n=> \n", {}, { "empty" } },
        { "a full folder stays", { { "full/a.txt", "a" } }, R"(a := DeleteFile("T:\full"))",
            "IOStatus = 145\na = 145\n=> \n", { { "full/a.txt", "a" } }, {} },
        { "delete without a folder goes to the records folder",
            { { "rec/x.txt", "x" }, { "x.txt", "x" } }, R"(a := DeleteFile("x.txt"))",
            "IOStatus = 0\na = 0\n=> \n", { { "x.txt", "x" } }, { "rec/x.txt" } },
        { "create folders", {}, R"(a := CreateFolder("T:\one\sub"))", "IOStatus = 0\na = 0\n=> \n",
            { { "one/sub", kFolder } }, {} },
        { "create a folder in the records folder", {}, R"(a := CreateFolder("mine"))",
            "IOStatus = 0\na = 0\n=> \n", { { "rec/mine", kFolder } }, {} },
        { "rename across folders", { { "one/x.txt", "x" }, { "second", kFolder } },
            R"(a := RenameFile("T:\one\x.txt", "T:\second\y.txt"))", "IOStatus = 0\na = 0\n=> \n",
            { { "second/y.txt", "x" } }, { "one/x.txt" } },
        { "rename onto a file is refused", { { "x.txt", "x" }, { "y.txt", "y" } },
            R"(a := RenameFile("T:\x.txt", "T:\y.txt"))", "IOStatus = 183\na = 183\n=> \n",
            { { "x.txt", "x" }, { "y.txt", "y" } }, {} },
        { "file kinds", { { "f", kFolder }, { "doc.txt", "" }, { "p.bmp", "" } },
            R"(a := [FileType("T:\absent"), FileType("T:\f"), FileType("T:\doc.txt"), FileType("T:\p.bmp")])",
            "a = [0, 1, 9, 14]\n=> \n", {}, {} },
    };
    // Every row starts from an empty root, so nothing one row writes is seen by the next; all rows
    // share the fixture, its drive mapping and its hooks.
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        make(row.before);
        EXPECT_EQ(calcrun(row.source), row.output);
        // Comparing with optional(bytes) makes a missing file fail the check instead of matching
        // an empty string.
        for (const auto& [name, bytes] : row.after)
            EXPECT_EQ(read(name), std::optional<std::string>(bytes)) << name;
        for (const std::string& name : row.gone)
            EXPECT_EQ(read(name), std::nullopt) << name;
    }
}

// A FIFO nobody writes is refused at once, by name and by file address, instead of holding
// the program in the open.
TEST_F(FileFunctionTest, AFifoIsRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo((root / "pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(calcrun(R"(a := ReadExtFile("T:\pipe.txt"))"), "IOStatus = 5\na = \n=> \n");
    EXPECT_EQ(
        calcrun(R"(a := ReadURL("file://localhost/T:/pipe.txt"))"), "IOStatus = 5006\na = \n=> \n");
    EXPECT_EQ(calcrun(R"(a := AppendExtFile("T:\pipe.txt", "x"))"), "IOStatus = 5\na = 5\n=> \n");
}

TEST_F(FileFunctionTest, CatalogListsByKindWithoutDotNames)
{
    // "d" holds one file, one dot-name file and one folder; "files" holds only a file, so asking
    // it for folders must give an empty list.
    make(
        { { "d/a.txt", "a" }, { "d/.hidden", "h" }, { "d/sub", kFolder }, { "files/b.txt", "b" } });
    struct Case {
        const char* source;
        std::vector<std::string> names; // in any order
    };
    // "f" asks for files and "D" for folders, "fd" or no second argument for both; in no case does
    // ".hidden" appear.
    const Case cases[] = {
        { R"(Catalog("T:\\d\\", "f"))", { "a.txt" } },
        { R"(Catalog("T:\\d\\", "D"))", { "sub" } },
        { R"(Catalog("T:\\d\\", "fd"))", { "a.txt", "sub" } },
        { R"(Catalog("T:\\d\\"))", { "a.txt", "sub" } },
        { R"(Catalog("T:\\files\\", "D"))", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string out = calcrun(std::string("a := ") + c.source);
        // rfind with position 0 tests for the prefix only; ASSERT ends this case so the substr
        // below never runs on unexpected text.
        ASSERT_EQ(out.rfind("IOStatus = 0\na = ", 0), 0u) << out;
        // 17 is the length of "IOStatus = 0\na = " (12 + 1 + 4); the trailing "\n=> \n" is cut
        // too, so "IOStatus = 0\na = a.txt\rsub\n=> \n" leaves "a.txt\rsub".
        std::string listing = out.substr(17, out.size() - 17 - std::string("\n=> \n").size());
        std::vector<std::string> names;
        std::stringstream in(listing);
        // Names are separated by CR. getline adds no empty name after a final CR, and an empty
        // listing gives no names, which matches the {} case.
        for (std::string name; std::getline(in, name, '\r');)
            names.push_back(name);
        // The listing order is not checked; sorting compares the names as sets, and the expected
        // vectors are already in sorted order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

// Names the code page cannot hold (Hangul under 1252) are listed with '?': Catalog says so, and
// every file function on a listed name answers 1113 and leaves the files as they were.
TEST_F(FileFunctionTest, NamesTheCodePageCannotHoldAnswer1113)
{
    const struct {
        const char* name;
        const char* call; // f: the listed file, d: the listed folder
    } kCases[] = {
        { "Catalog", R"(Catalog("T:\\", "F"))" },
        { "ReadExtFile", R"(ReadExtFile("T:\\" ^ f))" },
        { "WriteExtFile", R"(WriteExtFile("T:\\" ^ f, "x"))" },
        { "AppendExtFile", R"(AppendExtFile("T:\\" ^ f, "x"))" },
        { "DeleteFile", R"(DeleteFile("T:\\" ^ f))" },
        { "RenameFile", R"(RenameFile("T:\\" ^ f, "T:\\renamed.txt"))" },
        { "CreateFolder", R"(CreateFolder("T:\\" ^ d ^ "\\sub"))" },
    };
    // Each case remakes the files, so a function that did change them cannot spoil the following
    // cases.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        make({ { "한글.txt", "kept" }, { "폴더", kFolder } });
        // Under code page 1252, f and d receive the listed names with '?' in them and r uses them;
        // s captures IOStatus right after the call in r. For the Catalog case, r is simply a third
        // listing.
        std::string out = calcrun(std::string("f := Catalog(\"T:\\\\\", \"F\")\n")
                + "d := Catalog(\"T:\\\\\", \"D\")\nr := " + c.call + "\ns := IOStatus",
            "1252");
        EXPECT_NE(out.find("\nf = ??.txt\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\ns = 1113\n"), std::string::npos) << out;
        EXPECT_EQ(read("한글.txt"), std::optional<std::string>("kept"));
        EXPECT_EQ(read("폴더"), std::optional<std::string>(kFolder));
        // The CreateFolder case must not have made a folder under the listed one, and the
        // RenameFile case must not have made its target.
        EXPECT_EQ(read("폴더/sub"), std::nullopt);
        EXPECT_EQ(read("renamed.txt"), std::nullopt);
    }
}

TEST_F(FileFunctionTest, ReadUrlFromTheTestServer)
{
    nettest::Server server;
    // The routes cover a normal text body, a body longer than either read keeps, a redirect and a
    // body with a NUL.
    server.route("/hello.txt", { 200, "Hello\r\nWorld\n", "" });
    server.route("/big", { 200, std::string(100000, 'b'), "" });
    // The redirect points at a file: address; the expected 5006 with an empty result shows it is
    // not followed.
    server.route("/redir", { 302, "", "Location: file:///etc/passwd\r\n" });
    // The length argument keeps the NUL inside the 12-byte body; the expected result "before"
    // stops at it.
    server.route("/nul", { 200, std::string("before\0after", 12), "" });
    struct Case {
        std::string source;
        std::string output;
    };
    // The same 100000-byte body is cut to 32000 by ReadURL and to 30000 by ReadExtFile; an
    // unrouted path ("/none") gives 5006 like the redirect.
    const Case cases[] = {
        { "a := ReadURL(\"" + server.url("/hello.txt") + "\", 5000)",
            "IOStatus = 0\na = Hello\rWorld\r\n=> \n" },
        { "a := CharCount(ReadURL(\"" + server.url("/big") + "\", 5000))",
            "IOStatus = 0\na = 32000\n=> \n" },
        { "a := CharCount(ReadExtFile(\"" + server.url("/big") + "\"))",
            "IOStatus = 0\na = 30000\n=> \n" },
        { "a := ReadURL(\"" + server.url("/redir") + "\", 5000)", "IOStatus = 5006\na = \n=> \n" },
        { "a := ReadURL(\"" + server.url("/none") + "\", 5000)", "IOStatus = 5006\na = \n=> \n" },
        { "a := ReadURL(\"" + server.url("/nul") + "\", 5000)", "IOStatus = 0\na = before\n=> \n" },
        // https is an address too, never a path (nothing listens on port 1)
        { "a := ReadExtFile(\"https://127.0.0.1:1/hello.txt\")", "IOStatus = 5006\na = \n=> \n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(calcrun(c.source), c.output);
    }
}

// The counters by number and by name: a download counts as #external, a disk read as #piece;
// a reset empties one counter only.
TEST_F(FileFunctionTest, DownloadsAndReadsAreCountedByKind)
{
    nettest::Server server;
    server.route("/hello.txt", { 200, "Hello\nWorld\n", "" });
    make({ { "in.txt", "twenty bytes on disk" } });
    // Cleared before the run so the counts start at zero, and again at the end so later tests do
    // not inherit them.
    netprof_clear();
    // The download is the 12-byte body and the disk read 20 bytes. The expected c shows #external
    // and 1 giving the same counter, #piece and 0 giving the same counter, and #plugin giving 0;
    // after ResetBandwidth(#external), k keeps #piece at 20.
    const std::string source = "a := ReadURL(\"" + server.url("/hello.txt") + "\", 5000)\n"
        + "b := ReadExtFile(\"T:\\\\in.txt\")\n"
        + "c := [Bandwidth(#external, 1), Bandwidth(1, 1), Bandwidth(#piece, 1), Bandwidth(0, "
          "1), Bandwidth(#plugin, 1)]\n"
        + "d := ResetBandwidth(#external)\n"
        + "k := [Bandwidth(#external, 1), Bandwidth(#piece, 1)]";
    EXPECT_EQ(calcrun(source),
        "IOStatus = 0\na = Hello\rWorld\r\nIOStatus = 0\nb = twenty bytes on disk\n"
        "c = [12, 12, 20, 20, 0]\nd = 0\nk = [0, 20]\n=> \n");
    netprof_clear();
}

// The conversions alone: on reading, CR LF and a lone LF each become CR; "a\n\r" gives two CRs
// because an LF followed by a CR is not taken as one pair. On writing, only CR is widened to CR
// LF, and a bare LF passes through.
TEST(FileLineEnds, ReadAndWriteForms)
{
    static const struct {
        const char* bytes;
        const char* read;
    } kReads[] = { { "a\r\nb", "a\rb" }, { "a\nb", "a\rb" }, { "a\rb", "a\rb" },
        { "\r\n\r\n", "\r\r" }, { "a\n\r", "a\r\r" }, { "", "" } };
    for (const auto& r : kReads)
        EXPECT_EQ(fn_file_read_line_ends(r.bytes, std::strlen(r.bytes)), r.read) << r.bytes;
    EXPECT_EQ(fn_file_write_line_ends("a\rb\r"), "a\r\nb\r\n");
    EXPECT_EQ(fn_file_write_line_ends("a\nb"), "a\nb");
}

} // namespace
