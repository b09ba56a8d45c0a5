/*
 * Exercises menus and how they attach to windows, using the WindowTest fixture and windows of the
 * "Recorder" class. The tests build menus with create_menu, create_popup_menu and append_menu and
 * find items by command or by position. They then change items in place, check each window's own
 * system menu, and attach a bar with set_menu, which resizes the client area. Menu state is
 * cleared inside the window fixture's lifetime, after its set-up and before its tear-down. The
 * last test draws a bar twice, with and without a mnemonic ampersand, and compares the pixels read
 * back by bar_pixels.
 */
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/error.h"
#include "platform/window/menu.h"
#include "platform/window/nonclient.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

class MenuTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        menu_reset();
    }
    void TearDown() override
    {
        menu_reset();
        WindowTest::TearDown();
    }
    WindowHandle make_window(uint32_t style)
    {
        // A 200 by 100 window at (10,10) with no parent, no menu and no creation data.
        return create_window_ex(0, "Recorder", "W", style, 10, 10, 200, 100, {}, 0, {}, nullptr);
    }
    static std::string text_of(MenuHandle menu, uint32_t item, uint32_t flags)
    {
        // 64 bytes is ample for the short item texts these tests read.
        char buffer[64];
        get_menu_string(menu, item, buffer, sizeof buffer, flags);
        return buffer;
    }
    // The pixels of the window's menu bar, row by row.
    static std::vector<uint32_t> bar_pixels(WindowHandle window, Rect& area)
    {
        // The area is handed back so the caller can index the returned pixels as rows of
        // area.width().
        area = nonclient_menu_bar_rect(window);
        std::vector<uint32_t> pixels;
        DcHandle dc = get_window_dc(window);
        DcTarget target;
        // If the DC has no drawing target, the vector stays empty, which the caller's size check
        // reports.
        if (dc_target(dc, target)) {
            for (int32_t y = area.top; y < area.bottom; y++) {
                for (int32_t x = area.left; x < area.right; x++)
                    pixels.push_back(surface_get_pixel(
                        *target.surface, target.origin.x + x, target.origin.y + y));
            }
        }
        release_dc(window, dc);
        return pixels;
    }
};

TEST_F(MenuTest, SystemMenuHasTheStandardCommandsAndIsTheWindowsOwn)
{
    WindowHandle window = make_window(WS_OVERLAPPEDWINDOW);
    MenuHandle menu = get_system_menu(window, false);
    ASSERT_TRUE(menu);
    // The 0 marks the separator at position 5, whose item id reads as 0.
    static const uint32_t kCommands[]
        = { SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE };
    ASSERT_EQ(get_menu_item_count(menu), 7);
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(get_menu_item_id(menu, i), kCommands[i]) << i;
    EXPECT_EQ(get_menu_state(menu, 5, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(get_system_menu(window, false), menu);

    // A change stays until the window reverts to a fresh copy.
    ASSERT_TRUE(append_menu(menu, MF_STRING, 30002, "&About..."));
    EXPECT_EQ(get_menu_item_count(get_system_menu(window, false)), 8);
    // Passing true reverts the window's menu: the call returns null and destroys the changed copy,
    // so the next request builds a fresh seven-item menu.
    EXPECT_FALSE(get_system_menu(window, true));
    EXPECT_FALSE(is_menu(menu));
    EXPECT_EQ(get_menu_item_count(get_system_menu(window, false)), 7);
}

TEST_F(MenuTest, NoSystemMenuWithoutTheStyleOrAfterTheWindow)
{
    EXPECT_FALSE(get_system_menu(make_window(WS_POPUP), false));
    WindowHandle window = make_window(WS_OVERLAPPEDWINDOW);
    MenuHandle menu = get_system_menu(window, false);
    ASSERT_TRUE(menu);
    destroy_window(window);
    EXPECT_FALSE(get_system_menu(window, false));
    EXPECT_FALSE(is_menu(menu)); // freed with its window
}

TEST_F(MenuTest, ItemsByCommandReachIntoPopupsAndByPositionStayInTheMenu)
{
    MenuHandle bar = create_menu();
    MenuHandle file = create_popup_menu();
    ASSERT_TRUE(append_menu(file, MF_STRING, 101, "&Open"));
    ASSERT_TRUE(append_menu(file, uint32_t(MF_STRING) | MF_GRAYED, 102, "E&xit"));
    // A pop-up is attached by passing its id as the item id with MF_POPUP; the bar then owns it,
    // as the deletion below shows.
    ASSERT_TRUE(append_menu(bar, MF_POPUP, file.id, "&File"));
    ASSERT_TRUE(append_menu(bar, MF_STRING, 900, "&Help"));

    EXPECT_EQ(get_menu_item_id(bar, 0), 0xFFFFFFFFu); // a pop-up has no command
    EXPECT_EQ(get_menu_state(bar, 0, MF_BYPOSITION), uint32_t(MF_POPUP));
    // Looking up by command searches inside pop-ups, so 102 is found in file through the bar.
    EXPECT_EQ(text_of(bar, 102, MF_BYCOMMAND), "E&xit");
    // enable_menu_item returns the item's previous state, here MF_GRAYED, before making it
    // enabled.
    EXPECT_EQ(enable_menu_item(bar, 102, MF_ENABLED), uint32_t(MF_GRAYED));
    EXPECT_EQ(get_menu_state(bar, 102, MF_BYCOMMAND), 0u);
    // Both an out-of-range position and an unknown command yield kMenuNoItem rather than a state.
    EXPECT_EQ(get_menu_state(bar, 5, MF_BYPOSITION), kMenuNoItem);
    EXPECT_EQ(enable_menu_item(bar, 777, MF_GRAYED), kMenuNoItem);

    EXPECT_TRUE(delete_menu(bar, 101, MF_BYCOMMAND));
    EXPECT_EQ(get_menu_item_count(file), 1);
    EXPECT_FALSE(delete_menu(bar, 101, MF_BYCOMMAND));
    EXPECT_EQ(get_last_error(), ERROR_MENU_ITEM_NOT_FOUND);
    EXPECT_TRUE(delete_menu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(is_menu(file)); // deleting the item destroys its pop-up
    EXPECT_TRUE(destroy_menu(bar));
    // A destroyed menu reports -1 items and ERROR_INVALID_MENU_HANDLE.
    EXPECT_EQ(get_menu_item_count(bar), -1);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_MENU_HANDLE);
}

TEST_F(MenuTest, MenuStringIsCutToTheBuffer)
{
    MenuHandle menu = create_popup_menu();
    ASSERT_TRUE(append_menu(menu, MF_STRING, 1, "&About..."));
    char small[4];
    // A 4-byte buffer holds 3 characters and the terminator, so "&About..." is cut to "&Ab" and
    // the count is 3; with no buffer, the full length 9 is returned.
    EXPECT_EQ(get_menu_string(menu, 1, small, sizeof small, MF_BYCOMMAND), 3);
    EXPECT_STREQ(small, "&Ab");
    EXPECT_EQ(get_menu_string(menu, 1, nullptr, 0, MF_BYCOMMAND), 9);
}

TEST_F(MenuTest, ModifyAndCheckChangeTheItemInPlace)
{
    MenuHandle bar = create_menu();
    MenuHandle old_popup = create_popup_menu();
    MenuHandle new_popup = create_popup_menu();
    ASSERT_TRUE(append_menu(bar, MF_POPUP, old_popup.id, "&Old"));
    ASSERT_TRUE(append_menu(bar, MF_STRING, 7, "&Seven"));

    // A pop-up replaced by another is destroyed; its position stays.
    ASSERT_TRUE(
        modify_menu(bar, 0, uint32_t(MF_BYPOSITION) | MF_POPUP | MF_GRAYED, new_popup.id, "&New"));
    EXPECT_FALSE(is_menu(old_popup));
    MenuItemInfo item;
    ASSERT_TRUE(menu_item_at(bar, 0, item));
    EXPECT_EQ(item.text, "&New");
    EXPECT_EQ(item.popup, new_popup);
    EXPECT_EQ(item.flags, uint32_t(MF_POPUP | MF_GRAYED));
    EXPECT_FALSE(modify_menu(bar, 99, MF_BYCOMMAND, 8, "x"));
    EXPECT_EQ(get_last_error(), ERROR_MENU_ITEM_NOT_FOUND);

    // check_menu_item returns the previous check state: 0 the first time, MF_CHECKED the second.
    EXPECT_EQ(check_menu_item(bar, 7, MF_CHECKED), 0u);
    EXPECT_EQ(check_menu_item(bar, 7, MF_CHECKED), uint32_t(MF_CHECKED));
    // Position 1 is the same item as command 7, so unchecking by position undoes the check made by
    // command.
    EXPECT_EQ(check_menu_item(bar, 1, MF_BYPOSITION | MF_UNCHECKED), uint32_t(MF_CHECKED));
    EXPECT_EQ(get_menu_state(bar, 7, MF_BYCOMMAND), 0u);
    EXPECT_EQ(check_menu_item(bar, 99, MF_CHECKED), kMenuNoItem);

    // A bitmap item keeps its bitmap and no text.
    GdiObject bitmap = create_bitmap(12, 10, 1, 1, nullptr, 0);
    // With MF_BITMAP, the bitmap handle is passed where the text would go.
    ASSERT_TRUE(modify_menu(bar, 7, MF_BYCOMMAND | MF_BITMAP, 7, bitmap));
    ASSERT_TRUE(menu_item_at(bar, 1, item));
    EXPECT_EQ(item.flags, uint32_t(MF_BITMAP));
    EXPECT_EQ(item.bitmap, bitmap);
    EXPECT_EQ(item.text, "");
    // The bar has two items, so position 2 is out of range.
    EXPECT_FALSE(menu_item_at(bar, 2, item));
}

TEST_F(MenuTest, SetMenuGivesATopLevelWindowItsBar)
{
    WindowHandle window = make_window(WS_OVERLAPPEDWINDOW);
    Rect before;
    get_client_rect(window, before);
    MenuHandle bar = create_menu();
    ASSERT_TRUE(append_menu(bar, MF_STRING, 1, "&Go"));
    ASSERT_TRUE(set_menu(window, bar));
    EXPECT_EQ(get_menu(window), bar);
    Rect with_bar;
    get_client_rect(window, with_bar);
    // Attaching the bar takes exactly one SM_CYMENU row from the client area.
    EXPECT_EQ(with_bar.height(), before.height() - get_system_metrics(SM_CYMENU));
    EXPECT_EQ(nonclient_menu_bar_rect(window).height(), get_system_metrics(SM_CYMENU));
    EXPECT_TRUE(draw_menu_bar(window));

    // Taking the bar away gives the space back and leaves the menu alive.
    ASSERT_TRUE(set_menu(window, MenuHandle()));
    Rect after;
    get_client_rect(window, after);
    EXPECT_EQ(after.height(), before.height());
    EXPECT_TRUE(is_menu(bar));
    EXPECT_TRUE(is_rect_empty(nonclient_menu_bar_rect(window)));

    WindowHandle child
        = create_window_ex(0, "Recorder", "C", WS_CHILD, 0, 0, 10, 10, window, 1, {}, nullptr);
    // A child window cannot hold a menu bar, and an id that is not a menu is refused.
    EXPECT_FALSE(set_menu(child, bar));
    EXPECT_EQ(get_last_error(), ERROR_CHILD_WINDOW_MENU);
    EXPECT_FALSE(set_menu(window, MenuHandle(12345)));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_MENU_HANDLE);
}

// The bar's underlined letters, drawn with and without their &: the pixels the line adds never
// lie next to the title's ink, in both code pages (a line right under the F of "파일(F)"
// closes it into an E).
TEST_F(MenuTest, ABarsMnemonicLineTouchesNoInk)
{
    static const struct {
        uint32_t page;
        const char* marked; // UTF-8
    } kCases[] = {
        { CP_KOREAN, "파일(&F)" },
        { CP_KOREAN, "이동(&G)" },
        { CP_WESTERN, "&File" },
        { CP_WESTERN, "&Edit" },
        { CP_WESTERN, "Help(&Q)" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.marked);
        ASSERT_TRUE(set_active_code_page(c.page));
        // Titles are converted from UTF-8 to bytes in the active code page set just above, which
        // is the form append_menu receives.
        std::string marked = utf8_to_code_page(CP_ACP, c.marked);
        std::string plain = marked;
        // The plain title drops the single '&', so any pixel that differs between the two shots
        // belongs to the underline.
        plain.erase(plain.find('&'), 1);
        std::vector<std::vector<uint32_t>> shots;
        Rect area;
        for (const std::string& title : { marked, plain }) {
            WindowHandle window = make_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
            MenuHandle bar = create_menu();
            ASSERT_TRUE(append_menu(bar, MF_STRING, 1, title.c_str()));
            ASSERT_TRUE(set_menu(window, bar));
            ASSERT_TRUE(draw_menu_bar(window));
            shots.push_back(bar_pixels(window, area));
            destroy_window(window);
        }
        // Both shots come from same-sized windows, so they share one grid of area.width() by
        // area.height() pixels.
        ASSERT_EQ(shots[0].size(), size_t(area.width() * area.height()));
        const int32_t width = area.width(), height = area.height();
        // The plain shot's top-left pixel is taken as the bar's background colour.
        const uint32_t ground = shots[1][0];
        int32_t line = 0, touching = 0;
        // The outer ring is skipped so that every 3 by 3 neighbourhood below stays inside the
        // grid.
        for (int32_t y = 1; y + 1 < height; y++) {
            for (int32_t x = 1; x + 1 < width; x++) {
                if (shots[0][size_t(y * width + x)] == shots[1][size_t(y * width + x)])
                    continue;
                line++;
                for (int32_t dy = -1; dy <= 1; dy++) {
                    for (int32_t dx = -1; dx <= 1; dx++)
                        touching += shots[1][size_t((y + dy) * width + x + dx)] != ground;
                }
            }
        }
        EXPECT_GT(line, 0) << "no line";
        EXPECT_EQ(touching, 0);
    }
}

} // namespace
