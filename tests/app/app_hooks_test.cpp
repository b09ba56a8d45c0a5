// The hook tables: the whole start-up fills every entry that waits for no later module, and each
// module that fills entries clears exactly those it set, so that no entry has two owners.
#include "app_fixture.h"
#include "runtime/app/app_hooks.h"
#include "runtime/display/bmcache.h"
#include "runtime/display/dobj_icon.h"
#include "runtime/display/fontmap.h"
#include "runtime/display/fx.h"
#include "runtime/display/refresh.h"
#include "runtime/display/screen_window.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/engine_sysvar.h"
#include "runtime/engine/exec_hooks.h"
#include "runtime/engine/trig.h"
#include "runtime/icons/icon_clock.h"
#include "runtime/icons/icon_display.h"
#include "runtime/icons/icon_erase.h"
#include "runtime/icons/icon_mark.h"
#include "runtime/icons/icon_sound.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/motion.h"
#include "runtime/icons/motion_icon.h"
#include "runtime/plugins/video_play.h"
#include "runtime/ui/cursor.h"
#include "runtime/ui/edit_module.h"
#include "runtime/ui/resp_menu.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <span>
#include <string>

namespace {

using Names = std::set<std::string>;

void note(const char* table, const char* entry, void* user)
{
    static_cast<Names*>(user)->insert(std::string(table) + "." + entry);
}

Names empty_entries()
{
    Names names;
    (void)app_hooks_report_empty(note, &names);
    return names;
}

using AppHooksTest = AppFixture;

TEST_F(AppHooksTest, StartUpFillsEveryEntryThatWaitsForNoLaterModule)
{
    ASSERT_EQ(app_init_early(), 1);
    ASSERT_EQ(app_init(""), 1);
    ASSERT_EQ(app_init_ui(plat::SW_SHOWNORMAL), 1);
    EXPECT_EQ(empty_entries(), Names {});
    // An entry nobody filled is named.
    ExecHooks hooks = exec_hooks();
    hooks.close_requested = nullptr;
    exec_set_hooks(&hooks);
    EXPECT_EQ(empty_entries(), Names { "ExecHooks.close_requested" });
    plat::destroy_window(app_main_window());
    app_shutdown(0);
}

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
    { "icon_clock", icon_clock_install, icon_clock_reset },
    { "icon_mark", icon_mark_install, icon_mark_reset },
    { "motion", motion_install, motion_reset },
    { "motion_icon", motion_icon_install, motion_icon_reset },
    { "video", video_install, video_uninstall },
};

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
        EXPECT_FALSE(filled.empty());
        for (const std::string& entry : filled)
            EXPECT_TRUE(owned.insert(entry).second) << entry << " has a second owner";
        owner.uninstall();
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

} // namespace
