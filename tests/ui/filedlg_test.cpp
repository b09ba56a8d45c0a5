// The runtime's open dialogs: the name OK hands on, and whole runs of the platform's dialog under
// a headless script with the settings file in a folder of the test's own.
#include "platform/controls/ctl_combo.h"
#include "platform/kernel/path.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/base/mem.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/ini.h"
#include "runtime/ui/dialogs/filedlg.h"
#include "tests/runtime/box_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each case gives filedlg_fit_name a folder length, a typed name and the extension of the chosen
// file type. When the name fits, it must become expected; otherwise it must stay exactly as typed.
struct FitCase {
    const char* name;
    size_t folder; // length of the folder the name goes into
    std::string typed;
    const char* extension; // of the chosen file type, added to a name without one
    bool fits;
    std::string expected;
};

// At 300 characters, kLong exceeds the 259-character limit on its own, so every case that uses it
// is either cut or refused.
const std::string kLong(300, 'n');

// For an absolute name with folder length 0, the room is 259 minus 3 for "/d/" minus 4 for ".txt",
// which leaves 252 'n's. The row "the cut would reach the name's folders" is refused because the
// cut would fall inside "/" + kLong rather than in the last name.
TEST(FileDialogName, FitsWithinThePathLimitKeepingItsExtension)
{
    const FitCase kCases[] = {
        { "short name kept", 10, "intro.v5r", "", true, "intro.v5r" },
        { "no extension: the type's is added", 10, "intro", "v5r", true, "intro.v5r" },
        { "no extension and no type's", 10, "intro", "", true, "intro" },
        { "nothing typed stays nothing", 10, "", "v5r", true, "" },
        { "a folder gets no extension", 0, "/a/", "v5r", true, "/a/" },
        { "a dot in a folder is no extension", 0, "/a.b/intro", "v5r", true, "/a.b/intro.v5r" },
        // 20 + 1 + 238 = 259 characters with the separator: the name is cut before ".v5r".
        { "long name cut keeping its extension", 20, kLong + ".v5r", "", true,
            std::string(234, 'n') + ".v5r" },
        { "long name without extension keeps room for one", 20, kLong, "v5r", true,
            std::string(234, 'n') + ".v5r" },
        { "an absolute long path is cut in its last name", 0, "/d/" + kLong + ".txt", "", true,
            "/d/" + std::string(252, 'n') + ".txt" },
        { "a folder that leaves no room", 258, "a.txt", "", false, "" },
        { "a folder of the whole limit", 400, "a", "", false, "" },
        { "an extension longer than the room", 10, "a." + kLong, "", false, "" },
        { "the cut would reach the name's folders", 0, "/" + kLong + "/x.txt", "", false, "" },
    };
    for (const FitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The function edits name in place, so it works on a copy and c.typed stays available for
        // the unchanged check.
        std::string name = c.typed;
        EXPECT_EQ(filedlg_fit_name(c.folder, name, c.extension), c.fits);
        EXPECT_EQ(name, c.fits ? c.expected : c.typed);
        if (c.fits) {
            // The separator is counted only when there is a folder; with a folder length of 0 the
            // name stands alone.
            EXPECT_LE(c.folder + (c.folder ? 1 : 0) + name.size(), 259u);
        }
    }
}

// A program folder with a piece in p/ and a library in lib/, and the Windows folder where the
// settings file is made.
class FileDialogRunTest : public BoxTest {
protected:
    // root, program and windows are host paths under the fixture's folder. saved_windows_dir holds
    // the environment value that TearDown puts back.
    std::string root, program, windows;
    std::string saved_windows_dir;

    // The piece and library files are written before any dialog runs. STORVEL_WINDOWS_DIR and the
    // program folder are set between ini_reset and ini_init(0), so the initialisation sees this
    // test's folders and none of an earlier test's settings.
    void SetUp() override
    {
        BoxTest::SetUp();
        msg_set_resource_module(plat::get_resource_module("test_msg"));
        root = folder + "/files";
        program = root + "/prog";
        windows = root + "/win";
        for (const char* sub : { "/prog", "/win", "/p", "/lib" })
            fs::create_directories(root + sub);
        std::ofstream(root + "/p/intro.v5r") << "x";
        std::ofstream(root + "/lib/shapes.v5e") << "x";
        // An absent variable leaves saved_windows_dir empty, and TearDown then unsets the variable
        // instead of setting it.
        if (const char* old = std::getenv("STORVEL_WINDOWS_DIR"))
            saved_windows_dir = old;
        setenv("STORVEL_WINDOWS_DIR", windows.c_str(), 1);
        ini_reset();
        app_set_exe_folder(plat::path_from_host(program).c_str());
        ini_init(0);
    }
    void TearDown() override
    {
        ini_reset();
        if (saved_windows_dir.empty())
            unsetenv("STORVEL_WINDOWS_DIR");
        else
            setenv("STORVEL_WINDOWS_DIR", saved_windows_dir.c_str(), 1);
        msg_reset();
        BoxTest::TearDown();
    }
    // The default is "", so a missing [Directory] entry reads as an empty string.
    std::string key(const char* name)
    {
        char value[300] = {};
        ini_read_string(value, sizeof value, "Directory", name, "");
        return value;
    }
    // The first log line with the prefix, its quoted backslashes undoubled.
    std::string line_starting(const std::string& prefix)
    {
        std::vector<std::string> lines = log_lines_starting(prefix);
        std::string line = lines.empty() ? "" : lines[0];
        // Each match removes one backslash, and the search resumes at the kept one plus one. A run
        // of four backslashes therefore becomes two, not one.
        for (size_t at = line.find("\\\\"); at != std::string::npos; at = line.find("\\\\", at + 1))
            line.erase(at, 1);
        return line;
    }
    // A folder or file under the test's root as the runtime names it.
    std::string win(const std::string& sub) { return plat::path_from_host(root + sub); }
};

// chosen is the expected result of filedlg_run: 1 when the script picks a file and 0 on cancel.
// The folders are under root, and win() turns them into runtime paths.
struct RunCase {
    const char* name;
    int folder_index;
    const char* packages_before; // [Directory] Packages before the run ("" none)
    const char* choice; // under root; "cancel"
    const char* opened_in; // under root, "" for the platform's own start
    int chosen;
    const char* packages_after;
};

// The first case opens in /prog because Packages is empty, and after OK it stores /p, the chosen
// file's folder. The last case uses index 11, opens in /prog as well, and leaves the /lib already
// in Packages untouched.
TEST_F(FileDialogRunTest, TheFolderComesFromTheSettingsAndGoesBackAfterOk)
{
    static const RunCase kCases[] = {
        { "empty key: the program's folder, then remembered", 2, "", "/p/intro", "/prog", 1, "/p" },
        { "a key's folder", 2, "/lib", "/p/intro", "/lib", 1, "/p" },
        { "cancel writes nothing", 2, "/lib", "cancel", "/lib", 0, "/lib" },
        { "index 11: the program's folder, never written", 11, "/lib", "/p/intro", "/prog", 1,
            "/lib" },
    };
    for (const RunCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // An empty before-value is written as "" and not as win(""), which would name root itself.
        EXPECT_TRUE(ini_write_string(
            "Directory", "Packages", *c.packages_before ? win(c.packages_before).c_str() : ""));
        std::string choice = std::string(c.choice) == "cancel" ? "cancel" : root + c.choice;
        // The script types the path without an extension, so the ".v5r" checked below must come
        // from the filter.
        start_script("choose-file " + choice + "\n");
        FileDialogSpec fspec;
        fspec.filter_index = 1;
        fspec.folder_index = c.folder_index;
        EXPECT_EQ(filedlg_run(fspec), c.chosen);
        EXPECT_EQ(line_starting("file dialog \"Open\" opened in"),
            "file dialog \"Open\" opened in \"" + win(c.opened_in) + "\\\"");
        if (c.chosen) {
            // The piece filter's extension went on the name typed without one.
            EXPECT_EQ(line_starting("file dialog chose"),
                "file dialog chose \"" + win("/p/intro.v5r") + "\"");
            // fspec.result is freed only in cases where a file was chosen.
            fspec_free(fspec.result);
        }
        EXPECT_EQ(key("Packages"), win(c.packages_after));
        plat::log_close();
    }
}

// The indices select the "Find Library" title, a filter whose extension turns "shapes" into
// "shapes.v5e", and the Libraries key. No Libraries entry was written beforehand, so the dialog
// opens in /prog, and after OK the key holds /lib.
TEST_F(FileDialogRunTest, TitleFilterAndExtensionComeFromTheStrings)
{
    start_script("choose-file " + root + "/lib/shapes\n");
    FileDialogSpec fspec;
    fspec.template_id = 1001;
    fspec.title_index = 5;
    fspec.filter_index = 5;
    fspec.folder_index = 3;
    EXPECT_TRUE(filedlg_run(fspec));
    EXPECT_EQ(line_starting("file dialog \"Find Library\" opened in"),
        "file dialog \"Find Library\" opened in \"" + win("/prog") + "\\\"");
    EXPECT_EQ(
        line_starting("file dialog chose"), "file dialog chose \"" + win("/lib/shapes.v5e") + "\"");
    EXPECT_EQ(key("Libraries"), win("/lib"));
    fspec_free(fspec.result);
}

// The name "/", 280 'x's, "/a.v5r" is too long to fit, so OK brings up the format message box. The
// script answers that box, the dialog stays open for the next choose-file, and that choice
// cancels, so filedlg_run returns false.
TEST_F(FileDialogRunTest, ANameThatCannotFitIsRefusedAndTheDialogStays)
{
    std::string too_long = "/" + std::string(280, 'x') + "/a.v5r";
    start_script("choose-file " + too_long + "\nanswer OK\nchoose-file cancel\n");
    FileDialogSpec fspec;
    fspec.filter_index = 1;
    EXPECT_FALSE(filedlg_run(fspec));
    std::vector<std::string> boxes = log_lines_starting("message box ");
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find("the filename format is incorrect"), std::string::npos) << boxes[0];
    EXPECT_EQ(line_starting("file dialog cancelled"), "file dialog cancelled");
}

} // namespace

namespace {

// The file type chosen before OK decides the extension a bare name gets: the second type is
// chosen with or without its selection notification reaching the default hook.
struct TypeCase {
    const char* name;
    // notify decides whether the hook passes a selection-change notification for the new type on
    // to the default hook.
    bool notify;
};

// The hook's signature is fixed and has no room for the case, so the case reaches it through this
// global.
bool g_notify = false;

// On WM_INITDIALOG the hook selects the second entry of the combo box with id 1136, and optionally
// reports that change to the default hook. Every message, including this one, still goes to
// filedlg_default_hook.
plat::LResult choose_second_type(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == plat::WM_INITDIALOG) {
        plat::send_dlg_item_message(dialog, 1136, plat::CB_SETCURSEL, 1, 0);
        if (g_notify)
            filedlg_default_hook(
                dialog, plat::WM_COMMAND, plat::make_wparam(1136, plat::CBN_SELCHANGE), 0);
    }
    return filedlg_default_hook(dialog, message, wparam, lparam);
}

TEST_F(FileDialogRunTest, TheChosenFileTypeGivesABareNameItsExtension)
{
    static const TypeCase kCases[] = {
        { "the type's notification sets the default extension", true },
        { "at OK, a type other than the last gives its extension", false },
    };
    std::ofstream(root + "/p/readme.txt") << "x";
    for (const TypeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_notify = c.notify;
        start_script("choose-file " + root + "/p/readme\n");
        FileDialogSpec fspec;
        // The second of the three '|'-separated types is *.txt, so "readme" gets ".txt" only if
        // that selection takes effect.
        fspec.filter_text = "All files|*.*|Text files|*.txt|All files|*.*|";
        fspec.hook = choose_second_type;
        EXPECT_TRUE(filedlg_run(fspec));
        EXPECT_EQ(line_starting("file dialog chose"),
            "file dialog chose \"" + win("/p/readme.txt") + "\"");
        fspec_free(fspec.result);
        plat::log_close();
    }
}

} // namespace

namespace {

// A hook may run another file dialog; the outer one is current again after it.
FileDialogSpec* g_outer = nullptr;
// The hook sets this flag from inside the outer dialog, right after the inner run returns; the
// test body checks it once the outer run has finished.
bool g_outer_back = false;

// While the outer dialog initialises, the hook runs a second dialog. The script holds two cancels,
// and the test expects two cancelled lines, one for each dialog.
plat::LResult run_inner(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == plat::WM_INITDIALOG) {
        FileDialogSpec inner;
        inner.filter_index = 1;
        EXPECT_FALSE(filedlg_run(inner));
        g_outer_back = filedlg_current_spec() == g_outer;
    }
    return filedlg_default_hook(dialog, message, wparam, lparam);
}

TEST_F(FileDialogRunTest, ANestedDialogRestoresTheOuterOne)
{
    start_script("choose-file cancel\nchoose-file cancel\n");
    FileDialogSpec outer;
    outer.filter_index = 1;
    outer.hook = run_inner;
    g_outer = &outer;
    g_outer_back = false;
    EXPECT_FALSE(filedlg_run(outer));
    EXPECT_TRUE(g_outer_back);
    // Once the outer run returns, no spec is current any more.
    EXPECT_EQ(filedlg_current_spec(), nullptr);
    EXPECT_EQ(log_lines_starting("file dialog cancelled").size(), 2u);
}

} // namespace

namespace {

// The default hook centres the dialog on the screen as it opens.
plat::Rect g_placed;

// The default hook runs first, so the rectangle read at WM_INITDIALOG is the one left after that
// hook has placed the dialog.
plat::LResult note_place(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    plat::LResult answer = filedlg_default_hook(dialog, message, wparam, lparam);
    if (message == plat::WM_INITDIALOG)
        plat::get_window_rect(dialog, g_placed);
    return answer;
}

TEST_F(FileDialogRunTest, TheDefaultHookCentresTheDialog)
{
    start_script("choose-file cancel\n");
    FileDialogSpec fspec;
    fspec.filter_index = 1;
    fspec.hook = note_place;
    EXPECT_FALSE(filedlg_run(fspec));
    int screen_width = plat::get_system_metrics(plat::SM_CXSCREEN);
    int screen_height = plat::get_system_metrics(plat::SM_CYSCREEN);
    // Centring uses integer division: on a 1024-wide screen a 500-wide dialog gets left = (1024 -
    // 500) / 2 = 262.
    EXPECT_EQ(g_placed.left, (screen_width - g_placed.width()) / 2);
    EXPECT_EQ(g_placed.top, (screen_height - g_placed.height()) / 2);
}

} // namespace
