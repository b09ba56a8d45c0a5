// The hook tables: the whole start-up fills every entry that waits for no later module, and each
// module that fills entries clears exactly those it set, so that no entry has two owners.
#include "app_fixture.h"
#include "runtime/app/app_hooks.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/fonts/fontmap.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/erase/icon_erase.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/icons/responses/resp_mark.h"
#include "runtime/icons/sound/icon_sound.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/plugins/piece/course.h"
#include "runtime/plugins/piece/scripting.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/dialogs/filedlg.h"
#include "runtime/ui/edit_module.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/presentation/resp_menu.h"
#include "runtime/ui/presentation/wizard.h"
#include "tools/calcrun/calcrun_main.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <sstream>
#include <string>

namespace {

using Names = std::set<std::string>;

// Callback for app_hooks_report_empty: each empty entry is recorded as "Table.entry" in the Names
// set passed through user, so the table ExecCloseHooks with the entry close_requested gives
// "ExecCloseHooks.close_requested".
void note(const char* table, const char* entry, void* user)
{
    static_cast<Names*>(user)->insert(std::string(table) + "." + entry);
}

// The report's return value is dropped; the sorted set alone is compared, so two reports are equal
// exactly when they name the same entries.
Names empty_entries()
{
    Names names;
    (void)app_hooks_report_empty(note, &names);
    return names;
}

using AppHooksTest = AppFixture;

TEST_F(AppHooksTest, StartUpFillsEveryEntryThatWaitsForNoLaterModule)
{
    // Start-up runs in its three stages in this order, each returning 1 on success, before the
    // report is read.
    ASSERT_EQ(app_init_early(), 1);
    ASSERT_EQ(app_init(""), 1);
    ASSERT_EQ(app_init_ui(plat::SW_SHOWNORMAL), 1);
    EXPECT_EQ(empty_entries(), Names {});
    // An entry nobody filled is named.
    hook_install<ExecCloseHooks>(nullptr);
    // Clearing the table makes the report name its entry, showing that an empty entry is reported
    // and not skipped.
    EXPECT_EQ(empty_entries(), Names { "ExecCloseHooks.close_requested" });
    plat::destroy_window(app_main_window());
    app_shutdown(0);
}

// The indices listed bound by calcrun's list (--functions or --variables).
std::set<int> calcrun_bound(const char* list)
{
    std::string out, err;
    std::string option = list;
    char program[] = "calcrun";
    // calcrun_main takes mutable char pointers, so the program name lives in an array and the
    // option in a string's own buffer.
    char* argv[] = { program, option.data() };
    EXPECT_EQ(calcrun_main(2, argv, out, err), 0) << err;
    std::set<int> bound;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 6 && line.compare(line.size() - 6, 6, "\tbound") == 0)
            bound.insert(std::stoi(line));
    return bound;
}

// calcrun binds what svrun32's start-up binds, through the same binding entries.
TEST_F(AppHooksTest, CalcrunBindsTheFunctionsAndVariablesTheRuntimeBinds)
{
    ASSERT_EQ(app_init_early(), 1);
    ASSERT_EQ(app_init(""), 1);
    ASSERT_EQ(app_init_ui(plat::SW_SHOWNORMAL), 1);
    std::set<int> functions, variables;
    // Indices are offsets from the first id, so function id kSysFnFirstId + 3 is stored as 3, the
    // same numbering the comparison with calcrun's lists relies on.
    for (int i = 0; i < kSysFnCount; ++i)
        if (sysfn_desc(kSysFnFirstId + i).handler)
            functions.insert(i);
    for (int i = 0; i < kSysVarCount; ++i)
        if (sysvar_is_variable(uint16_t(kSysVarFirstId + i)) && sysvar_is_bound(i))
            variables.insert(i);
    // Two variables known to be bound are required, so the comparison below cannot pass with both
    // sides empty.
    EXPECT_EQ(variables.count(kSvClickX), 1u);
    EXPECT_EQ(variables.count(kSvPathPosition), 1u);
    plat::destroy_window(app_main_window());
    app_shutdown(0);
    // The indices one side binds and the other does not, so that a failure names them.
    auto differ = [](const std::set<int>& a, const std::set<int>& b) {
        // set_difference needs sorted input, which std::set gives: a {1, 2, 3} and b {2} leave {1,
        // 3}.
        std::set<int> only;
        std::set_difference(
            a.begin(), a.end(), b.begin(), b.end(), std::inserter(only, only.begin()));
        return only;
    };
    std::set<int> calc_functions = calcrun_bound("--functions");
    std::set<int> calc_variables = calcrun_bound("--variables");
    EXPECT_EQ(differ(functions, calc_functions), std::set<int> {}) << "bound by svrun32 only";
    EXPECT_EQ(differ(calc_functions, functions), std::set<int> {}) << "bound by calcrun only";
    EXPECT_EQ(differ(variables, calc_variables), std::set<int> {}) << "bound by svrun32 only";
    EXPECT_EQ(differ(calc_variables, variables), std::set<int> {}) << "bound by calcrun only";
}

// A module's name for the failure trace, with the calls that fill and clear its entries;
// capture-free lambdas stand in where a call returns a value or takes an argument.
struct Owner {
    const char* name;
    void (*install)();
    void (*uninstall)();
};
const Owner kOwners[] = {
    { "engine", [] { (void)engine_init(); }, engine_term },
    { "icons", icons_install, icons_reset },
    { "refresh", screen_init, screen_reset },
    { "screen_window", screen_window_init, screen_window_reset },
    { "bmcache", [] { (void)bmcache_init(16); }, bmcache_free },
    { "fontmap", [] { (void)font_map_create(); }, font_map_destroy },
    { "cursor", [] { (void)curs_init(); }, curs_term },
    { "edit_module", edit_module_init, edit_module_term },
    { "resp_menu", resp_menu_install, resp_menu_reset },
    { "scripting", splx_install, splx_reset },
    { "course", cmi_install, cmi_reset },
    { "dlg_kit", dlg_fill_hooks, dlg_clear_hooks },
    { "filedlg", filedlg_install, filedlg_reset },
    { "wizard", wizard_install, wizard_term },
};

// The modules inside the engine and the icons, each alone: engine_init and icons_install
// install them together, so a module that leaves its entries behind hides behind the others.
const Owner kModules[] = {
    { "trig", trig_install, trig_reset },
    { "engine_sysvar", [] { engine_sysvar_set_hooks(true); },
        [] { engine_sysvar_set_hooks(false); } },
    { "fx", [] { fx_install(true); }, [] { fx_install(false); } },
    { "dobj_icon", dobj_icon_init, dobj_icon_reset },
    { "icon_erase", icon_erase_install, icon_erase_reset },
    { "icon_display", icon_display_install, icon_display_reset },
    { "icon_sound", icon_sound_install, icon_sound_reset },
    { "resp_clock", resp_clock_install, resp_clock_reset },
    { "resp_mark", resp_mark_install, resp_mark_reset },
    { "motion", motion_install, motion_reset },
    { "motion_icon", motion_icon_install, motion_icon_reset },
    { "video", video_install, video_uninstall },
};

// Each owner is installed and uninstalled alone against the same baseline, so what it fills is the
// baseline minus the report after install: before {A.x, A.y, B.z} and after {B.z} give filled
// {A.x, A.y}. Entries gathered across owners must never repeat.
void expect_one_owner_each(std::span<const Owner> owners)
{
    const Names before = empty_entries();
    Names owned;
    for (const Owner& owner : owners) {
        SCOPED_TRACE(owner.name);
        owner.install();
        Names after_install = empty_entries();
        Names filled;
        std::set_difference(before.begin(), before.end(), after_install.begin(),
            after_install.end(), std::inserter(filled, filled.end()));
        // A module that fills nothing here is either listed wrongly or installs nothing.
        EXPECT_FALSE(filled.empty());
        for (const std::string& entry : filled)
            EXPECT_TRUE(owned.insert(entry).second) << entry << " has a second owner";
        owner.uninstall();
        // Equality catches an entry left filled after uninstall and also an entry cleared that was
        // already filled before this owner ran.
        EXPECT_EQ(empty_entries(), before);
    }
}

TEST_F(AppHooksTest, EachModuleClearsExactlyTheEntriesItSetAndNoEntryHasTwoOwners)
{
    expect_one_owner_each(kOwners);
}

TEST_F(AppHooksTest, EachModuleOfTheEngineAndTheIconsOwnsItsEntriesAlone)
{
    expect_one_owner_each(kModules);
}

// A table of function pointers that the check does not read could stay empty unnoticed: every
// struct named *Hooks or *Services in the runtime's headers is one the check knows.
TEST(AppHooksTables, EveryTableTheHeadersDeclareIsChecked)
{
    // Only a declaration starting at the line's first column with the opening brace on the same
    // line is found; group 1 is the whole name, such as FooHooks or FooServices.
    const std::regex declared(R"(^struct (\w+(Hooks|Services)) *\{)");
    Names found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(STORVEL_SOURCE_DIR) / "runtime")) {
        if (entry.path().extension() != ".h")
            continue;
        // The plug-in ABI's interfaces are what plug-ins implement, not tables the program fills.
        if (entry.path().parent_path().filename() == "abi")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line))
            if (std::regex_search(line, match, declared))
                found.insert(match[1]);
    }
    // A floor on the count keeps a wrong source folder or a regex that matches nothing from
    // passing with an empty set.
    EXPECT_GT(found.size(), 30u);
    for (const std::string& table : found)
        EXPECT_TRUE(app_hooks_knows(table.c_str())) << table << " is not in the start-up check";
    // Guards against app_hooks_knows answering yes to any name.
    EXPECT_FALSE(app_hooks_knows("NoSuchHooks"));
}

// The architecture's hook table says what the headers hold: every table and interface (and the
// record store's other caches) with its number of entries, and nothing the headers no longer
// declare.
TEST(AppHooksTables, TheDocsNameEveryTableWithItsEntries)
{
    // Caches structs join the tables here; an entry is a line holding a function pointer
    // "(*name)(" or starting with virtual.
    const std::regex opening(R"(^struct (\w+(Hooks|Services|Caches)) *\{)");
    const std::regex entry(R"(\(\*\w+\)\(|^\s*virtual )");
    std::map<std::string, int> declared;
    for (const auto& file : std::filesystem::recursive_directory_iterator(
             std::filesystem::path(STORVEL_SOURCE_DIR) / "runtime")) {
        if (file.path().extension() != ".h" || file.path().parent_path().filename() == "abi")
            continue;
        std::ifstream in(file.path());
        std::string line, open;
        std::smatch match;
        // open names the struct being counted; a line starting "};" ends it, so a table whose
        // opening line is followed by two function-pointer lines and then "};" is recorded with 2,
        // and one with none still appears with 0.
        while (std::getline(in, line)) {
            if (std::regex_search(line, match, opening)) {
                open = match[1];
                declared[open] = 0;
            } else if (!open.empty() && line.starts_with("};")) {
                open.clear();
            } else if (!open.empty() && std::regex_search(line, entry)) {
                declared[open]++;
            }
        }
    }
    std::ifstream doc(std::filesystem::path(STORVEL_SOURCE_DIR) / "docs" / "architecture.md");
    ASSERT_TRUE(doc) << "docs/architecture.md not found";
    const std::regex named(R"(`(\w+)` \((\d+)\))");
    std::map<std::string, int> listed;
    bool in_table = false;
    // The doc's table starts at the line beginning "| hook table (entries)" and ends at the first
    // line not starting with "|"; every "`Name` (N)" inside is read, so "`FooHooks` (3)" gives
    // listed["FooHooks"] = 3.
    for (std::string line; std::getline(doc, line);) {
        if (line.starts_with("| hook table (entries)"))
            in_table = true;
        else if (in_table && !line.starts_with("|"))
            break;
        else if (in_table)
            for (std::sregex_iterator it(line.begin(), line.end(), named), end; it != end; ++it)
                listed[(*it)[1]] = std::stoi((*it)[2]);
    }
    EXPECT_GT(declared.size(), 30u);
    // Maps compare names and counts together, so a name missing from either side, an extra one, or
    // a wrong count fails.
    EXPECT_EQ(listed, declared);
}

} // namespace
