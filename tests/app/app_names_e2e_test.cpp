// End-to-end: names with letters outside ASCII between the host's UTF-8 and the runtime's code
// page. Under 1252 and 949, a course whose folder is named "José", "Übung", "한글 과정" or with two
// spaces plays, when the code page holds the name, from a copy of the runtime in that folder:
// named on the command line (whole, or from the folder it starts in) or chosen from the open
// dialog's listing, its records in a Windows folder there (STORVEL_WINDOWS_DIR, XDG_DATA_HOME or
// HOME), its text files and listing, its user code, sound, movie and picture, the plug-in folder
// beside the program and a JumpOut with its argument. A name the code page cannot hold is said to
// be so on each road that reaches it: the command line and the open dialog, the Windows folder,
// the program's folder, and names a listing gave that are read, searched, written and run.
#include "platform/kernel/codepage.h"
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/app/wave_file.h"
#include "tests/pluginhost/media_images.h"
#include "tests/wintest/wintest_support.h"
#include "tools/moviemaker/moviemaker.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

// Where the Windows folder comes from, and how the command line names the piece.
enum class WindowsFrom { override_dir, data_home, home };
enum class Named { whole, from_its_folder };

struct NameRow {
    uint32_t page;
    const char* name; // UTF-8
    bool held; // by the page
    WindowsFrom windows;
    Named named;
};

const NameRow kRows[] = {
    { 1252, "José", true, WindowsFrom::override_dir, Named::whole },
    { 1252, "Übung", true, WindowsFrom::data_home, Named::from_its_folder },
    { 1252, "한글 과정", false, WindowsFrom::home, Named::whole },
    { 1252, "two  spaces", true, WindowsFrom::home, Named::whole },
    { 949, "José", false, WindowsFrom::data_home, Named::from_its_folder },
    { 949, "Übung", false, WindowsFrom::override_dir, Named::whole },
    { 949, "한글 과정", true, WindowsFrom::home, Named::from_its_folder },
    { 949, "two  spaces", true, WindowsFrom::data_home, Named::from_its_folder },
};

constexpr const char* kNotHeld = "the name has letters that the code page in use cannot hold";

const char* kLibrary = R"(#include "storvel_usercode.h"
STORVEL_EXPORT const char storvel_dll_header[] = "Add\0\0" "Add\0\0L\0LL\0" "\0";
STORVEL_EXPORT int32_t Add(int32_t a, int32_t b) { return a + b; }
)";

// The course: a picture, text files, a listing and user code, a sound, a movie, then a JumpOut
// of the tool with a text file; N stands for the name.
constexpr const char* kCourse = R"P(kind PCRS
function Add "LLL" library "{N}.u32"
var sum 0
var text ""
var written 1
var listed ""
var location ""
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "{N}"
    icon display "Picture" {
        content 110
        code 1701 "\"{N}.png\""
    }
    icon calc "Files" {
        calc "sum := Add(40, 2)\rtext := ReadExtFile(\"{N}.txt\")\rwritten := WriteExtFile(\"{N} 2.txt\", \"x\")\rlisted := Catalog(FileLocation)\rlocation := FileLocation"
    }
    icon sound "Bell" {
        sound-file "{N}.wav"
        play wait
    }
    icon movie "Clip" {
        movie-file "{N}.mp4"
        movie wait times 1
    }
    icon calc "Out" {
        calc "JumpOutReturn(\"tool {N}\", \"{N}.txt\")"
    }
    icon wait "Stay" {
        wait time 30
    }
}
record 110 52 raw
    pic header 0 0 300 300
    pic media 10 10 60 60 fit natural path 1701
end
)P";

// The library the course links to, named as the course is.
constexpr const char* kNamedLibrary = R"(kind PLIB
icon map "Lib" node 1
icon map "Top" {
    icon display "Pic" link-name "Pic"
}
)";

// A piece that reads, searches, writes and runs what a listing of {L} (a host folder, which the
// runtime takes on drive C) gave; {N} is the name.
constexpr const char* kListingPiece = R"P(kind PCRS
var lost ""
var text "kept"
var read 0
var why ""
var inner "kept"
var searched 0
var written 0
icon map "Top" {
    attr 0x2000308 1
    icon calc "Listing" {
        calc "lost := Catalog(\"{L}\", \"D\")\rtext := ReadExtFile(\"{L}\" ^ lost ^ \"/{N}.txt\")\rread := IOStatus\rwhy := IOMessage\rinner := Catalog(\"{L}\" ^ lost ^ \"/\")\rsearched := IOStatus\rwritten := WriteExtFile(\"{L}\" ^ lost ^ \"/new.txt\", \"x\")"
    }
    icon calc "Out" {
        calc "JumpOutReturn(\"{L}\" ^ lost ^ \"/tool {N}\")"
    }
    icon wait "Stay" {
        wait time 30
    }
}
)P";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Backslashes for the runtime's paths of drive C (the host's root).
std::string windows_path(const std::string& host) { return "C:" + replaced(host, "/", "\\"); }

bool has(const std::vector<std::string>& events, const std::string& line)
{
    return std::find(events.begin(), events.end(), line) != events.end();
}

bool any_starts(const std::vector<std::string>& events, const std::string& start)
{
    return std::any_of(
        events.begin(), events.end(), [&](const std::string& e) { return e.rfind(start, 0) == 0; });
}

// Whether the bytes are well-formed UTF-8 (the log's lines must be, whatever the code page).
bool is_utf8(const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80)
            continue;
        size_t more = lead < 0xC2 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : 0;
        if (more == 0 || more >= text.size() - i)
            return false;
        for (; more > 0; more--)
            if ((static_cast<unsigned char>(text[++i]) & 0xC0) != 0x80)
                return false;
    }
    return true;
}

size_t count_containing(const std::vector<std::string>& events, const std::string& text)
{
    return size_t(std::count_if(events.begin(), events.end(),
        [&](const std::string& e) { return e.find(text) != std::string::npos; }));
}

class NamesRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root.empty());
        std::ofstream(root + "/lib.c") << kLibrary;
        std::string compile = "cc -shared -fPIC -fvisibility=hidden -I" STORVEL_USERCODE_ABI " -o '"
            + root + "/lib.u32' '" + root + "/lib.c'";
        ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    }

    // The described piece, its text in the row's code page, written at path.
    static void write_piece(const NameRow& row, const std::string& description,
        const std::string& path, const std::string& folder)
    {
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        std::string text = plat::utf8_to_code_page(row.page, description);
        ASSERT_TRUE(pm_parse(text, folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // The environment that puts the Windows folder below base by the row's road: its path.
    static std::string windows_folder(
        const NameRow& row, const std::string& base, std::vector<std::string>& environment)
    {
        environment.push_back("PLAT_CODEPAGE=" + std::to_string(row.page));
        std::string override_dir, data_home, home = base + "/home";
        if (row.windows == WindowsFrom::override_dir)
            override_dir = base + "/win";
        if (row.windows == WindowsFrom::data_home)
            data_home = base + "/data";
        environment.push_back("STORVEL_WINDOWS_DIR=" + override_dir);
        environment.push_back("XDG_DATA_HOME=" + data_home);
        environment.push_back("HOME=" + home);
        return !override_dir.empty() ? override_dir
            : !data_home.empty()     ? data_home + "/storvel/windows"
                                     : home + "/.local/share/storvel/windows";
    }

    // A copy of the runtime in folder, with the movie driver and a plug-in beside it.
    static std::string program_in(const std::string& folder)
    {
        std::string bin = fs::path(SVRUN32_PATH).parent_path().string();
        place_program(SVRUN32_PATH, folder + "/svrun32");
        fs::copy_file(bin + "/avmovie.xmo", folder + "/avmovie.xmo");
        fs::create_directories(folder + "/VOZOVA");
        fs::copy_file(fs::path(QOV_TEST_PLUGINS) / "basic.p32", folder + "/VOZOVA/basic.p32");
        return folder + "/svrun32";
    }

    static void write_tool(const std::string& path)
    {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    void play_held(const NameRow& row);
    void refuse_on_the_command_line(const NameRow& row);
    void refuse_beside_the_program(const NameRow& row);
    void refuse_the_windows_folder(const NameRow& row);

    ScratchFolder scratch { "svrun32-names" };
    const std::string& root = scratch.path();
};

// The learner's records of the piece, dumped in the row's code page.
std::string records_of(const NameRow& row, const std::string& records, const std::string& piece)
{
    plat::set_active_code_page(row.page);
    std::string out;
    int dumped = pm_dump_learner(records, piece, out);
    file_term(); // the dump's file table
    plat::codepage_reset();
    return dumped == 0 ? out : "not dumped: " + out;
}

void NamesRun::play_held(const NameRow& row)
{
    const std::string name = row.name;
    const std::string folder = root + "/" + name;
    fs::create_directories(folder);
    std::string program = program_in(folder);
    std::string piece = folder + "/" + name + ".v5r";
    // A library of the same name beside it, and a link into it.
    write_piece(row, kNamedLibrary, folder + "/" + name + ".v5e", root);
    std::string course
        = replaced(replaced(kCourse, "kind PCRS\n", "kind PCRS\nlibrary \"{N}.v5e\"\n"),
            "    icon calc \"Files\" {",
            "    icon display \"Shelf\" link 1 7 \"Pic\"\n    icon calc \"Files\" {");
    write_piece(row, replaced(course, "{N}", name), piece, root);
    std::ofstream(folder + "/" + name + ".txt") << "hello";
    fs::copy_file(root + "/lib.u32", folder + "/" + name + ".u32");
    write_wave(folder + "/" + name + ".wav", 300);
    MovieMakerSpec clip { folder + "/" + name + ".mp4", "code", 64, 48, 4, 4, 0, 4 };
    std::string error;
    ASSERT_TRUE(moviemaker_make(clip, error)) << error;
    mediatest::Bytes png = mediatest::png_filled(20, 20, 0xFF0000FF);
    std::ofstream(folder + "/" + name + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    write_tool(folder + "/tool " + name);
    std::vector<std::string> environment { "STORVEL_TRACE=media,sound,movie,jump,plugins" };
    std::string windows = windows_folder(row, folder, environment);
    fs::create_directories(windows);
    bool whole = row.named == Named::whole;
    HeadlessRun run = run_headless(program, whole ? root : folder, "wait 3000\nkey Ctrl+Q\n",
        { whole ? piece : name + ".v5r" }, environment);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    // The log doubles a quoted path's backslashes.
    std::string shown = whole ? piece : replaced(windows_path(piece), "\\", "\\\\");
    EXPECT_TRUE(any_starts(events, "piece opened \"" + shown + "\" title \"" + name + "\""))
        << run.log;
    EXPECT_EQ(count_containing(events, " 1 0 \"" + name + ".png\""), 1u) << run.log;
    EXPECT_TRUE(has(events, "sound stream \"Bell\" plays 300 ms times 1 rate 100")) << run.log;
    EXPECT_TRUE(count_containing(events, "\"" + folder + "/" + name + ".mp4\" by \"avmovie.xmo\""))
        << run.log;
    EXPECT_TRUE(
        has(events, "program started \"" + folder + "/tool " + name + "\" \"" + name + ".txt\""))
        << run.log;
    EXPECT_TRUE(has(events, "plugins loaded \"basic.p32\"")) << run.log;
    EXPECT_TRUE(has(events, "library 1 \"" + name + ".v5e\" in slot 2: 1 links, 1 resolved"))
        << run.log;
    for (const std::string& line : events)
        EXPECT_TRUE(is_utf8(line)) << line;
    EXPECT_FALSE(any_starts(events, "message box")) << run.log;
    EXPECT_TRUE(fs::exists(folder + "/" + name + " 2.txt"));
    std::string dumped = records_of(row, windows + "/V5W_DATA/" + name + ".rec", piece);
    std::string spelled = plat::utf8_to_code_page(row.page, name);
    const std::string lines[] = { "var sum 42\n", "var text \"hello\"\n", "var written 0\n",
        "var location \"" + replaced(windows_path(folder), "\\", "\\\\") + "\\\\\"\n" };
    for (const std::string& line : lines)
        EXPECT_NE(dumped.find(plat::utf8_to_code_page(row.page, line)), std::string::npos)
            << line << dumped;
    EXPECT_NE(dumped.find(spelled + ".txt\r"), std::string::npos) << dumped; // in the listing
    // Started with no piece, the open dialog lists the program's folder: the piece is taken from
    // the list by its listed name.
    HeadlessRun chosen = run_headless(program, root,
        "wait 200\nkey Tab\nkey Down\nkey Enter\nwait 500\nkey Ctrl+Q\n", {}, environment);
    ASSERT_EQ(chosen.exit_code, 0) << chosen.errors;
    events = events_of(chosen.log);
    EXPECT_TRUE(any_starts(events,
        "piece opened \"" + replaced(windows_path(piece), "\\", "\\\\") + "\" title \"" + name
            + "\""))
        << chosen.log;
    EXPECT_FALSE(any_starts(events, "message box")) << chosen.log;
}

// Named on the command line, then chosen in the open dialog: each time the reason is said.
void NamesRun::refuse_on_the_command_line(const NameRow& row)
{
    const std::string name = row.name;
    const std::string folder = root + "/" + name;
    fs::create_directories(folder);
    write_piece(row, replaced(kCourse, "{N}", "p"), folder + "/" + name + ".v5r", root);
    std::vector<std::string> environment;
    fs::create_directories(windows_folder(row, root + "/plain", environment));
    bool whole = row.named == Named::whole;
    HeadlessRun run = run_headless(SVRUN32_PATH, whole ? root : folder,
        "answer OK\nchoose-file " + folder + "/" + name + ".v5r\nanswer OK\nchoose-file cancel\n",
        { whole ? folder + "/" + name + ".v5r" : name + ".v5r" }, environment);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_containing(events,
                  "\\\" cannot be opened because the following error has "
                  "occurred: "
                      + std::string(kNotHeld) + ".\" buttons \"OK\""),
        1u)
        << run.log;
    EXPECT_EQ(
        count_containing(events, "The name has letters that the code page in use cannot hold."), 1u)
        << run.log;
    EXPECT_EQ(count_containing(events, "no such file"), 0u) << run.log;
    EXPECT_FALSE(any_starts(events, "piece opened")) << run.log;
}

// The program in a folder the code page cannot hold says so and plays a piece from elsewhere,
// whose listing of such a folder gives names that are not found for that very reason.
void NamesRun::refuse_beside_the_program(const NameRow& row)
{
    const std::string name = row.name;
    const std::string folder = root + "/" + name;
    const std::string listed = root + "/list/" + name;
    fs::create_directories(folder);
    fs::create_directories(listed);
    std::string program = program_in(folder);
    std::ofstream(listed + "/" + name + ".txt") << "hello";
    write_tool(listed + "/tool " + name);
    fs::create_directories(root + "/plain");
    write_piece(row, replaced(replaced(kListingPiece, "{L}", root + "/list/"), "{N}", name),
        root + "/plain/lister.v5r", root);
    std::vector<std::string> environment;
    std::string windows = windows_folder(row, root + "/plain", environment);
    fs::create_directories(windows);
    HeadlessRun run = run_headless(program, root, "answer OK\nwait 500\nanswer OK\nkey Ctrl+Q\n",
        { root + "/plain/lister.v5r" }, environment);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_containing(events,
                  "svrun32\\\" cannot be opened because the following error "
                  "has occurred: "
                      + std::string(kNotHeld)),
        1u)
        << run.log;
    std::string lost = plat::code_page_to_utf8(row.page, plat::utf8_to_code_page(row.page, name));
    EXPECT_EQ(count_containing(events,
                  "/" + lost + "/tool " + lost
                      + "\\\" cannot be opened "
                        "because the following error has occurred: "
                      + kNotHeld),
        1u)
        << run.log;
    EXPECT_TRUE(any_starts(events, "piece opened \"" + root + "/plain/lister.v5r\"")) << run.log;
    EXPECT_FALSE(any_starts(events, "program started")) << run.log;
    std::string dumped
        = records_of(row, windows + "/V5W_DATA/lister.rec", root + "/plain/lister.v5r");
    for (const std::string& line :
        { "var lost \"" + plat::utf8_to_code_page(row.page, name) + "\"\n",
            std::string("var text \"\"\n"), std::string("var read 1113\n"),
            "var why \"" + std::string(kNotHeld) + "\"\n", std::string("var inner \"\"\n"),
            std::string("var searched 1113\n"), std::string("var written 1113\n") })
        EXPECT_NE(dumped.find(line), std::string::npos) << line << dumped;
}

// A Windows folder the code page cannot hold keeps the records out of reach: said so.
void NamesRun::refuse_the_windows_folder(const NameRow& row)
{
    const std::string folder = root + "/" + row.name;
    fs::create_directories(root + "/plain");
    write_piece(row, replaced(kCourse, "{N}", "p"), root + "/plain/p.v5r", root);
    std::vector<std::string> environment { "STORVEL_TRACE=records" };
    fs::create_directories(windows_folder(row, folder, environment));
    HeadlessRun run = run_headless(SVRUN32_PATH, root, "answer OK\nchoose-file cancel\n",
        { root + "/plain/p.v5r" }, environment);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_TRUE(has(events, "records refused 1113")) << run.log;
    EXPECT_EQ(count_containing(events, std::string(kNotHeld) + ".\" buttons \"OK\""), 1u)
        << run.log;
    EXPECT_EQ(count_containing(events, "no such file"), 0u) << run.log;
}

TEST_F(NamesRun, EveryRoadTakesANameTheCodePageHoldsAndSaysWhenItCannot)
{
    for (const NameRow& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + " in " + std::to_string(row.page));
        fs::remove_all(root + "/" + row.name);
        fs::remove_all(root + "/plain");
        fs::remove_all(root + "/list");
        if (row.held) {
            play_held(row);
            continue;
        }
        refuse_on_the_command_line(row);
        fs::remove_all(root + "/" + row.name);
        refuse_beside_the_program(row);
        fs::remove_all(root + "/" + row.name);
        fs::remove_all(root + "/plain");
        refuse_the_windows_folder(row);
    }
}

} // namespace
