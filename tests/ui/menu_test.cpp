/*
 * Tests the presentation menu layer. It builds MenuRecord bars with menu_create and
 * menu_append_item and reads the platform menus behind them back by position. The fixture resets
 * the virtual clock, the window system, the platform menus and the presentation menus, then
 * creates a 400 x 300 window with the default window procedure and makes it the screen's window.
 * Most checks compare both the record's items and the platform menu, because appends, state
 * changes and deletions must reach both. A record given to menu_append_item as a pop-up is moved
 * into the new item and left empty. The last test shows and hides the piece's bar from resp_menu.
 */
#include "platform/backend/backend.h"
#include "platform/gdi/bitmap.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/resp_menu.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Ctrl+O, used as the key of Open items.
constexpr KeyCode kCtrlO = kKeyCtrl | 'O';
// F12 is reached as kKeyF1 + 11; its full name is the 14-character "Ctrl+Shift+F12".
constexpr KeyCode kCtrlShiftF12 = kKeyCtrl | kKeyShift | (kKeyF1 + 11);

// A presentation window (the screen's) of 400 x 300 with a caption and a system menu, and a
// menu bar built by the tests.
class PresentationMenuTest : public testing::Test {
protected:
    plat::WindowHandle window;
    // This is the bar record under test. TearDown frees it, along with the pop-ups that were moved
    // or set into it.
    MenuRecord bar;

    // Every subsystem is reset before the window is made, so no window, menu or hook from an
    // earlier test remains.
    void SetUp() override
    {
        plat::backend_set(nullptr);
        plat::clock_use_virtual(1000, 0);
        plat::window_system_reset();
        plat::menu_reset();
        menu_reset();
        menu_set_hooks(nullptr);
        plat::WindowClass window_class;
        window_class.proc = plat::def_window_proc;
        window_class.class_name = "Presentation";
        ASSERT_NE(plat::register_class(window_class), 0);
        window = plat::create_window_ex(0, "Presentation", "Piece",
            plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE, 10, 10, 400, 300, {}, 0, {}, nullptr);
        ASSERT_TRUE(window);
        screen_set_window(window);
        ASSERT_TRUE(menu_create(bar, nullptr));
    }
    void TearDown() override
    {
        menu_free(bar);
        screen_release_planes();
        menu_set_hooks(nullptr);
        menu_reset();
        plat::menu_reset();
        plat::window_system_reset();
        plat::clock_reset();
    }

    // If there is no item at the position, these helpers return "(none)" or 0xFFFFFFFF, values the
    // tests never expect from a real item.
    static std::string window_text(plat::MenuHandle menu, int position)
    {
        plat::MenuItemInfo item;
        return plat::menu_item_at(menu, position, item) ? item.text : "(none)";
    }
    static uint32_t window_flags(plat::MenuHandle menu, int position)
    {
        plat::MenuItemInfo item;
        return plat::menu_item_at(menu, position, item) ? item.flags : 0xFFFFFFFF;
    }
    static std::string repeat(char c, size_t count) { return std::string(count, c); }
};

struct LabelCase {
    const char* name;
    std::string text;
    KeyCode key;
    std::string shown;
};

// A label is kept to at most 59 bytes, and the key name is added after a tab only if the whole
// result fits. For example, 52 + 1 + 6 for "Ctrl+O" is 59 and fits, while 50 + 1 + 14 for
// "Ctrl+Shift+F12" is 65 and the key is dropped. A label with no key is simply cut to 59 bytes.
TEST_F(PresentationMenuTest, AKeyNameIsAddedOnlyWhereTheWholeLabelFits)
{
    const LabelCase cases[] = {
        { "a short label and its key", "&Open", kCtrlO, "&Open\tCtrl+O" },
        { "no key", "&Close", 0, "&Close" },
        { "57 bytes leave no room", repeat('a', 57), kCtrlO, repeat('a', 57) },
        { "52 bytes and Ctrl+O fill 59", repeat('b', 52), kCtrlO, repeat('b', 52) + "\tCtrl+O" },
        { "a long key name that would overrun", repeat('c', 50), kCtrlShiftF12, repeat('c', 50) },
        { "the same name where it fits", repeat('d', 44), kCtrlShiftF12,
            repeat('d', 44) + "\tCtrl+Shift+F12" },
        { "a label longer than 59 is cut", repeat('e', 80), 0, repeat('e', 59) },
    };
    // The ids start at 1 and are never repeated, because menu_append_item refuses id 0 and
    // duplicate ids.
    int id = 1;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(menu_append_item(bar, id, 0, c.text.c_str(), c.key, nullptr));
        EXPECT_EQ(std::string(bar.items.back().item.text), c.shown);
        EXPECT_EQ(window_text(bar.menu, menu_position(bar, id)), c.shown);
        id++;
    }
}

TEST_F(PresentationMenuTest, PositionsFollowTheListAndPopupsTakeTheirItemsAlong)
{
    MenuRecord file;
    ASSERT_TRUE(menu_create(file, nullptr));
    ASSERT_TRUE(menu_append_item(file, 11, 0, "&Open", kCtrlO, nullptr));
    // The label "(-" turns into a separator item, as its MF_SEPARATOR flags at position 1 show.
    ASSERT_TRUE(menu_append_item(file, 12, 0, "(-", 0, nullptr));
    ASSERT_TRUE(menu_append_item(file, 13, kMenuItemDisabled, "&Quit", kKeyCtrl | 'Q', nullptr));
    ASSERT_TRUE(menu_append_item(bar, 1, 0, "&File", 0, &file));
    EXPECT_FALSE(file.menu); // emptied: the bar's item holds it now
    EXPECT_TRUE(file.items.empty());
    ASSERT_TRUE(menu_append_item(bar, 2, 0, "&Help", 0, nullptr));
    // Both id 2, already used, and id 0 are refused, and the bar keeps only its two items.
    EXPECT_FALSE(menu_append_item(bar, 2, 0, "again", 0, nullptr));
    EXPECT_FALSE(menu_append_item(bar, 0, 0, "zero", 0, nullptr));

    EXPECT_EQ(menu_position(bar, 1), 0);
    EXPECT_EQ(menu_position(bar, 2), 1);
    EXPECT_EQ(menu_position(bar, 11), -1); // the pop-up's items are not the bar's
    // Flags exactly equal to MF_POPUP mean the pop-up item is neither checked nor grayed.
    EXPECT_EQ(window_flags(bar.menu, 0), uint32_t(plat::MF_POPUP));
    plat::MenuItemInfo item;
    ASSERT_TRUE(plat::menu_item_at(bar.menu, 0, item));
    EXPECT_EQ(window_flags(item.popup, 1), uint32_t(plat::MF_SEPARATOR));
    EXPECT_EQ(window_flags(item.popup, 2), uint32_t(plat::MF_GRAYED | plat::MF_DISABLED));

    // Keys are found in pop-ups; disabled items are skipped.
    EXPECT_EQ(menu_find_key(bar, kKeyCtrl | 'o'), 11);
    // Searching with a lower-case 'o' still finds the Ctrl+O item. A result of 0 means no enabled
    // item has the key: Quit is disabled and Ctrl+X is not used.
    EXPECT_EQ(menu_find_key(bar, kKeyCtrl | 'Q'), 0);
    EXPECT_EQ(menu_find_key(bar, kKeyCtrl | 'X'), 0);

    // An id that is not there changes nothing.
    menu_set_item_state(bar, 99, kMenuItemChecked);
    menu_delete_item(bar, 99);
    EXPECT_EQ(plat::get_menu_item_count(bar.menu), 2);
    // Deleting id 1 also removes its pop-up's items: Help moves to position 0 and Ctrl+O is no
    // longer found.
    menu_delete_item(bar, 1);
    EXPECT_EQ(menu_position(bar, 2), 0);
    EXPECT_EQ(menu_find_key(bar, kCtrlO), 0);
    // menu_clear empties both the platform menu and the record.
    menu_clear(bar);
    EXPECT_EQ(plat::get_menu_item_count(bar.menu), 0);
    EXPECT_FALSE(menu_has_item(bar, 2));
}

// Each state replaces the one before it: setting Disabled after Checked leaves only grayed and
// disabled, and 0 clears every flag.
TEST_F(PresentationMenuTest, AChangedStateShowsGrayedAndChecked)
{
    ASSERT_TRUE(menu_append_item(bar, 5, 0, "&Sound", 0, nullptr));
    menu_set_item_state(bar, 5, kMenuItemChecked);
    EXPECT_EQ(menu_item_state(bar, 5), kMenuItemChecked);
    EXPECT_EQ(window_flags(bar.menu, 0), uint32_t(plat::MF_CHECKED));
    menu_set_item_state(bar, 5, kMenuItemDisabled);
    EXPECT_EQ(window_flags(bar.menu, 0), uint32_t(plat::MF_GRAYED | plat::MF_DISABLED));
    menu_set_item_state(bar, 5, 0);
    EXPECT_EQ(window_flags(bar.menu, 0), 0u);
}

// menu_get_popup copies a pop-up's items one level deep. The copy of outer keeps item 21 but drops
// item 22, which has its own pop-up. menu_set_popup then moves the copy under item 2, which keeps
// its label and checked flag, gains MF_POPUP, and makes 21's key findable from the bar.
TEST_F(PresentationMenuTest, PopupsAreCopiedWithoutFurtherPopupsAndSetInPlace)
{
    MenuRecord inner, outer;
    ASSERT_TRUE(menu_create(inner, nullptr));
    ASSERT_TRUE(menu_create(outer, nullptr));
    ASSERT_TRUE(menu_append_item(inner, 31, 0, "&Deep", 0, nullptr));
    ASSERT_TRUE(menu_append_item(outer, 21, 0, "&Plain", kCtrlO, nullptr));
    ASSERT_TRUE(menu_append_item(outer, 22, 0, "&More", 0, &inner));
    ASSERT_TRUE(menu_append_item(bar, 1, 0, "&Go", 0, &outer));
    ASSERT_TRUE(menu_append_item(bar, 2, kMenuItemChecked, "&Later", 0, nullptr));

    MenuRecord copy;
    ASSERT_TRUE(menu_get_popup(bar, 1, copy));
    ASSERT_EQ(copy.items.size(), 1u);
    EXPECT_EQ(copy.items[0].id, 21);
    EXPECT_EQ(plat::get_menu_item_count(copy.menu), 1);
    // Item 2 has no pop-up, so the request fails.
    EXPECT_FALSE(menu_get_popup(bar, 2, outer));

    ASSERT_TRUE(menu_set_popup(bar, 2, copy));
    EXPECT_FALSE(copy.menu);
    EXPECT_EQ(window_flags(bar.menu, 1), uint32_t(plat::MF_POPUP | plat::MF_CHECKED));
    EXPECT_EQ(window_text(bar.menu, 1), "&Later");
    EXPECT_EQ(menu_find_key(bar, kCtrlO), 21);
}

// The hook function takes no arguments, so the bitmap it returns is kept in this static.
plat::GdiObject s_glyph;
plat::GdiObject glyph() { return s_glyph; }

// The glyph width is 0 until the system item exists and then equals the bitmap's width of 20. The
// system item copies the window's seven-entry system menu. Its separator gets kMenuSystemItem - 1
// as its id, and Close carries its Alt+F4 key name.
TEST_F(PresentationMenuTest, TheSystemItemCopiesTheWindowsSystemMenuUnderItsGlyph)
{
    s_glyph = plat::create_bitmap(20, 16, 1, 1, nullptr, 0);
    MenuHooks hooks;
    hooks.system_bitmap = glyph;
    menu_set_hooks(&hooks);
    EXPECT_EQ(menu_system_glyph_width(), 0);
    ASSERT_TRUE(menu_add_system_menu(bar));
    EXPECT_EQ(menu_system_glyph_width(), 20);
    EXPECT_EQ(window_flags(bar.menu, 0), uint32_t(plat::MF_POPUP) | uint32_t(plat::MF_BITMAP));

    const MenuEntry& system = bar.items.at(0);
    EXPECT_EQ(system.id, kMenuSystemItem);
    ASSERT_EQ(system.popup.size(), 7u);
    EXPECT_EQ(system.popup[0].id, int(plat::SC_RESTORE));
    EXPECT_STREQ(system.popup[5].item.text, "-");
    EXPECT_EQ(system.popup[5].id, kMenuSystemItem - 1);
    EXPECT_STREQ(system.popup[6].item.text, "&Close\tAlt+F4");

    // Only the presentation window takes the bar.
    menu_attach(bar, window);
    EXPECT_EQ(menu_get_handle(window), bar.menu);
    menu_detach(window);
    EXPECT_FALSE(menu_get_handle(window));
    // The bitmap is deleted only after the bar has been detached from the window.
    plat::delete_object(s_glyph);
}

// The piece's bar (the File menu of a piece's start) goes on the window with the bar and off
// without it.
TEST_F(PresentationMenuTest, ShowingTheBarGrowsTheWindowOrMovesTheStage)
{
    // Sending kModInit to resp_menu_module builds the piece's bar; 0 is the result expected from
    // it.
    ModuleMessage start;
    start.message = kModInit;
    ASSERT_EQ(resp_menu_module(&start), 0);
    const plat::MenuHandle piece_bar = resp_menu_bar().menu;
    ASSERT_TRUE(piece_bar);
    EXPECT_FALSE(menu_get_handle(window)) << "a piece without the bar option starts without it";
    int menu_height = plat::get_system_metrics(plat::SM_CYMENU);
    plat::Rect before;
    plat::get_window_rect(window, before);

    // menu_show_bar(1, 0) attaches the bar and makes the window SM_CYMENU taller, keeping its
    // width and a screen origin of y = 0. menu_show_bar(1, 1) keeps the window's height and
    // instead moves the screen origin down by SM_CYMENU.
    menu_show_bar(1, 0);
    EXPECT_EQ(menu_bar_state(), 1);
    EXPECT_EQ(menu_get_handle(window), piece_bar);
    plat::Rect grown;
    plat::get_window_rect(window, grown);
    EXPECT_EQ(grown.height(), before.height() + menu_height);
    EXPECT_EQ(grown.width(), before.width());
    int32_t x = -1, y = -1;
    screen_get_origin(x, y);
    EXPECT_EQ(y, 0);

    menu_show_bar(1, 0); // no change of state: no change of size
    plat::get_window_rect(window, grown);
    EXPECT_EQ(grown.height(), before.height() + menu_height);

    // Hiding the bar gives the window back its height from before.
    menu_show_bar(0, 0);
    plat::Rect back;
    plat::get_window_rect(window, back);
    EXPECT_EQ(back.height(), before.height());
    EXPECT_FALSE(menu_get_handle(window));

    menu_show_bar(1, 1);
    screen_get_origin(x, y);
    EXPECT_EQ(y, menu_height);
    plat::get_window_rect(window, back);
    EXPECT_EQ(back.height(), before.height());
    EXPECT_EQ(menu_get_handle(window), piece_bar);
    // The fixture's TearDown does not free resp_menu's bar, so resp_menu_reset does it here.
    resp_menu_reset();
}

} // namespace
