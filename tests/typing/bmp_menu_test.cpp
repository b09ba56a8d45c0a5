/*
 * Tests the picture selector control. It shows one item of a vertically stacked picture strip; a
 * click opens a list popup of all the items, and a choice posts a command to the parent and
 * changes the selection. The fixture builds selectors from a BmpMenuSetup naming the picture, an
 * orientation and an item count. Pictures come from a synthetic archive in which item i is a
 * 30-pixel band of colour 8 + i. The tests cover choosing, dismissing, a missing picture, and the
 * options dialog showing and saving a lesson-count selector through one of these controls.
 */
#include "platform/window/message.h"
#include "tutor_window_test.h"
#include "typing/controls/bmp_menu.h"
#include "typing/dialogs/options_dialog.h"

#include <cstring>

namespace {

constexpr uint32_t kFirstItemColour = 8; // item i is colour 8 + i

// The picture is 100 wide and 30 per item high; y / 30 picks the band, so y 75 is band 2 and
// colour 10.
ArchivePicture stacked_items(const std::string& name, int count)
{
    return test_picture(
        name, 100, 30 * count, [](int, int y) { return kFirstItemColour + uint32_t(y / 30); });
}

class Selector : public TutorWindowTest {
protected:
    plat::WindowHandle make_selector(const char* picture, int count)
    {
        BmpMenuSetup setup;
        // Copies at most one byte fewer than the field holds.
        std::strncpy(setup.picture, picture, sizeof setup.picture - 1);
        setup.orientation = 1;
        setup.count = count;
        // A size of 0x0 is passed; the control sizes itself from the picture, which the first test
        // checks as 100x30.
        plat::WindowHandle selector = plat::create_window_ex(0, kBmpMenuClass, "",
            plat::WS_CHILD | plat::WS_VISIBLE, 100, 100, 0, 0, host, 3303, {}, &setup);
        run_for(0);
        return selector;
    }
    // (50, 15) is the centre of the single shown item.
    uint32_t shown_colour(plat::WindowHandle selector) { return window_pixel(selector, 50, 15); }
};

TEST_F(Selector, APopupChoiceSelectsTheItemAndTellsTheParent)
{
    use_archive({ stacked_items("repeat.bmp", 5) });
    plat::WindowHandle selector = make_selector("repeat.bmp", 5);
    plat::Rect rect;
    plat::get_window_rect(selector, rect);
    EXPECT_EQ(rect.width(), 100);
    EXPECT_EQ(rect.height(), 30);
    EXPECT_EQ(shown_colour(selector), kTestColours[kFirstItemColour]);

    // Host (150, 110) is selector (50, 10); a full click opens the popup.
    mouse(plat::WM_LBUTTONDOWN, 150, 110);
    mouse(plat::WM_LBUTTONUP, 150, 110);
    plat::WindowHandle popup = plat::find_window(kListPopupClass, nullptr);
    ASSERT_TRUE(popup);
    plat::get_window_rect(popup, rect);
    // The popup opens at the selector's top-left and spans 100 by 5 * 30 = 150, as left, top,
    // right, bottom.
    EXPECT_EQ(rect, (plat::Rect { 100, 100, 200, 250 })); // one item wide, all items high
    // Popup y 75 falls in band 2, so the popup draws the full strip.
    EXPECT_EQ(window_pixel(popup, 50, 75), kTestColours[kFirstItemColour + 2]);

    // Host y 165 is popup y 65, which is item 2.
    mouse(plat::WM_LBUTTONDOWN, 150, 100 + 2 * 30 + 5);
    mouse(plat::WM_LBUTTONUP, 150, 100 + 2 * 30 + 5);
    EXPECT_FALSE(plat::find_window(kListPopupClass, nullptr));
    EXPECT_EQ(commands, (std::vector<std::string> { "3303 1" }));
    // The selection is zero-based: item 2 is reported as 2 and shown in colour 8 + 2.
    EXPECT_EQ(plat::send_message(selector, kMsgBmpMenuGetSelection, 0, 0), 2);
    EXPECT_EQ(shown_colour(selector), kTestColours[kFirstItemColour + 2]);
}

TEST_F(Selector, APressOutsideThePopupOrEscClosesItWithoutAChoice)
{
    use_archive({ stacked_items("space.bmp", 3) });
    plat::WindowHandle selector = make_selector("space.bmp", 3);
    static const char* const kWays[] = { "press outside", "Esc" };
    // Both ways run on the same selector; each must close the popup, post nothing and leave
    // selection 0.
    for (const char* way : kWays) {
        SCOPED_TRACE(way);
        mouse(plat::WM_LBUTTONDOWN, 150, 110);
        mouse(plat::WM_LBUTTONUP, 150, 110);
        ASSERT_TRUE(plat::find_window(kListPopupClass, nullptr));
        if (std::strcmp(way, "Esc") == 0) {
            plat::input_key(plat::VK_ESCAPE, true);
            plat::input_key(plat::VK_ESCAPE, false);
            run_for(0);
        } else {
            // (400, 400) lies outside the popup, which for three items spans host y 100 to 190.
            mouse(plat::WM_LBUTTONDOWN, 400, 400);
            mouse(plat::WM_LBUTTONUP, 400, 400);
        }
        EXPECT_FALSE(plat::find_window(kListPopupClass, nullptr));
        EXPECT_TRUE(commands.empty());
        EXPECT_EQ(plat::send_message(selector, kMsgBmpMenuGetSelection, 0, 0), 0);
    }
}

TEST_F(Selector, WithoutItsPictureItStaysEmptyAndOpensNothing)
{
    use_archive({});
    // The archive is empty, so the selector cannot load its picture.
    plat::WindowHandle selector = make_selector("repeat.bmp", 5);
    plat::Rect rect;
    plat::get_window_rect(selector, rect);
    EXPECT_EQ(rect.width(), 0);
    // The message is sent directly, since a zero-width window cannot be hit with the mouse.
    plat::send_message(selector, plat::WM_LBUTTONDOWN, 0, 0);
    run_for(0);
    EXPECT_FALSE(plat::find_window(kListPopupClass, nullptr));
    // The selection still follows kMsgBmpMenuSelect without a picture.
    plat::send_message(selector, kMsgBmpMenuSelect, 3, 0); // the options dialog still works by keys
    EXPECT_EQ(plat::send_message(selector, kMsgBmpMenuGetSelection, 0, 0), 3);
}

// The options dialog, looked at from a timer while it runs.
struct OptionsSeen {
    int32_t lesson_selection = -1;
    uint32_t lesson_colour = 0;
};
// This is a global because the timer callback is a plain function with no context; each case
// resets it.
OptionsSeen g_seen;

// Runs once, because it kills its own timer first. It finds control 3303 in the top modal dialog
// and records its selection and its shown colour.
void look_at_options(plat::WindowHandle window, uint32_t, uintptr_t id, uint32_t)
{
    plat::kill_timer(window, id);
    plat::WindowHandle selector = plat::get_dlg_item(plat::dlgmgr_top_modal(), 3303);
    g_seen.lesson_selection = int32_t(plat::send_message(selector, kMsgBmpMenuGetSelection, 0, 0));
    // Forces a paint so the pixel read reflects the current item.
    plat::update_window(selector);
    plat::DcHandle dc = plat::get_dc(selector);
    g_seen.lesson_colour = plat::pixel_from_colorref(plat::get_pixel(dc, 50, 15));
    plat::release_dc(selector, dc);
}

// The test expects LessonCount 4 to show item index 2, OK to store 3, and Esc to keep 4.
TEST_F(Selector, LessonCountFourShowsTheThirdItemAndBecomesThreeOnOk)
{
    static const struct {
        const char* name;
        const char* keys;
        int result;
        int32_t lesson_count;
        // OK sets the automaton's table from Keyboard 1; cancelling leaves it.
        plat::HangulLayout layout;
    } kCases[] = {
        { "OK", "key Enter", 1, 3, plat::HangulLayout::three_set_390 },
        { "cancelled", "key Esc", 0, 4, plat::HangulLayout::two_set },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // The archive is rebuilt for each case with the pictures the options dialog loads.
        use_archive({ solid_picture("vd-env.bmp", 300, 260, 5), stacked_items("repeat.bmp", 5),
            stacked_items("op_kbd.bmp", 2), stacked_items("op_kor.bmp", 2),
            stacked_items("space.bmp", 3) });
        g_seen = {};
        // Sets a known layout and settings first, so that only OK can change them.
        plat::ime_set_hangul_layout(plat::HangulLayout::two_set);
        settings_current().Keyboard = 1;
        settings_current().LessonCount = 4;
        // The script waits 100 before its key, and the timer fires at 50, so the look happens
        // while the dialog is still open.
        start_script(std::string("wait 100\n") + row.keys);
        plat::set_timer(host, 77, 50, look_at_options);
        // Blocks until the scripted key closes the dialog: 1 for Enter, 0 for Esc.
        EXPECT_EQ(options_dialog_run(host), row.result);
        EXPECT_EQ(g_seen.lesson_selection, 2);
        EXPECT_EQ(g_seen.lesson_colour, kTestColours[kFirstItemColour + 2]);
        EXPECT_EQ(settings_current().LessonCount, row.lesson_count);
        EXPECT_EQ(plat::ime_hangul_layout(), row.layout);
    }
}

} // namespace
