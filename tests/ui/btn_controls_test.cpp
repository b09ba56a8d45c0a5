// The two button control classes in a headless host window, driven by real mouse and key
// input: what each reports to its parent with WM_COMMAND, radio and grouped picture buttons, a
// release outside, the report styles of custbutt, its messages, and disabled states.
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/buttons/btn_controls.h"
#include "tests/platform/control_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plat;
using Notes = std::vector<std::string>;

class BtnControlsTest : public wintest::ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        ASSERT_EQ(btn_init(), 1);
        btn_build_standard_set(0, 1); // no piece: the standard buttons of the stock font
        ASSERT_EQ(dlg_register_bitmap_button_class({}), 1);
        ASSERT_EQ(dlg_register_bitmap_button_class({}), 1); // an existing class is accepted
        ASSERT_EQ(btn_register_window_class(), 1);
        ASSERT_EQ(btn_register_window_class(), 1);
    }
    void TearDown() override
    {
        btn_term();
        ControlTest::TearDown();
    }
    uint32_t pixel(WindowHandle window, int32_t x, int32_t y)
    {
        update_window(window);
        DcHandle dc = get_dc(window);
        uint32_t value = get_pixel(dc, x, y) & 0xFFFFFF;
        release_dc(window, dc);
        return value;
    }
    static bool down(WindowHandle button) { return send_message(button, BM_GETCHECK, 0, 0) != 0; }
};

TEST_F(BtnControlsTest, BitmapButtonReportsAClickReleasedInside)
{
    WindowHandle plain = control(kBitmapButtonClass, "OK", 0, { 10, 10, 90, 40 }, 7);
    mouse_down(plain, 20, 15);
    EXPECT_TRUE(down(plain));
    EXPECT_EQ(get_capture(), plain);
    mouse_move(plain, 200, 200); // off it: up again while held
    EXPECT_FALSE(down(plain));
    mouse_move(plain, 20, 15);
    EXPECT_TRUE(down(plain));
    mouse_up(plain, 20, 15);
    EXPECT_FALSE(down(plain));
    EXPECT_EQ(take_notes(), (Notes { "7 0" }));
    EXPECT_FALSE(get_capture());
    // Released outside: no report.
    mouse_down(plain, 20, 15);
    mouse_move(plain, 200, 200);
    mouse_up(plain, 200, 200);
    EXPECT_EQ(take_notes(), Notes {});
    // Inert pictures take no mouse.
    WindowHandle inert = control(kBitmapButtonClass, "", kBmpButtInert, { 100, 10, 140, 40 }, 8);
    click(inert, 5, 5);
    EXPECT_FALSE(down(inert));
    EXPECT_EQ(take_notes(), Notes {});
}

TEST_F(BtnControlsTest, RadioAndGroupedBitmapButtonsUncheckTheirGroup)
{
    WindowHandle a
        = control(kBitmapButtonClass, "A", WS_GROUP | kBmpButtRadio, { 10, 10, 60, 30 }, 1);
    WindowHandle b = control(kBitmapButtonClass, "B", kBmpButtRadio, { 70, 10, 120, 30 }, 2);
    WindowHandle c = control(kBitmapButtonClass, "C", kBmpButtRadio, { 130, 10, 180, 30 }, 3);
    WindowHandle g
        = control(kBitmapButtonClass, "G", WS_GROUP | kBmpButtGrouped, { 10, 50, 60, 70 }, 4);
    WindowHandle h = control(kBitmapButtonClass, "H", kBmpButtGrouped, { 70, 50, 120, 70 }, 5);
    mouse_down(b, 5, 5); // a radio button reports at the press
    EXPECT_EQ(take_notes(), (Notes { "2 0" }));
    mouse_up(b, 5, 5);
    EXPECT_TRUE(down(b));
    click(c, 5, 5);
    EXPECT_FALSE(down(b));
    EXPECT_TRUE(down(c));
    EXPECT_FALSE(down(a));
    EXPECT_EQ(take_notes(), (Notes { "3 0" }));
    click(c, 5, 5); // already checked: reported, stays checked
    EXPECT_TRUE(down(c));
    EXPECT_EQ(take_notes(), (Notes { "3 0" }));
    // Grouped buttons report at the release; the other group is left alone.
    send_message(g, kBmpButtSetCheck, 1, 0);
    mouse_down(h, 5, 5);
    EXPECT_FALSE(down(g));
    EXPECT_EQ(take_notes(), Notes {});
    mouse_up(h, 5, 5);
    EXPECT_EQ(take_notes(), (Notes { "5 0" }));
    EXPECT_TRUE(down(c));
    // A radio button without a group of siblings stops its walk.
    WindowHandle alone = create_window_ex(
        0, kBitmapButtonClass, "X", WS_POPUP | kBmpButtRadio, 300, 300, 40, 20, {}, 0, {}, nullptr);
    send_message(alone, WM_LBUTTONDOWN, 0, make_lparam(5, 5));
    EXPECT_TRUE(down(alone));
    destroy_window(alone);
}

TEST_F(BtnControlsTest, BitmapButtonMessages)
{
    WindowHandle button = control(kBitmapButtonClass, "", 0x05, { 10, 10, 60, 40 }, 1);
    EXPECT_EQ(send_message(button, kBmpButtGetCheck, 0, 0), 0);
    send_message(button, BM_SETCHECK, 1, 0);
    EXPECT_EQ(send_message(button, kBmpButtGetCheck, 0, 0), 1);
    send_message(button, kBmpButtSetCheck, 0, 0);
    EXPECT_FALSE(down(button));
    // Disabled: every other pixel of the face turns white.
    enable_window(button, false);
    uint32_t a = pixel(button, 10, 10), b = pixel(button, 11, 10);
    EXPECT_TRUE((a == 0xffffff) != (b == 0xffffff)) << a << " " << b;
}

TEST_F(BtnControlsTest, CustomButtonTracksAndReportsByStyle)
{
    WindowHandle push = control(kCustomButtonClass, "Go", 0, { 10, 10, 110, 40 }, 11);
    send_message(push, kCustbuttSetNumber, 6, 0);
    EXPECT_EQ(send_message(push, kCustbuttGetNumber, 0, 0), 6);
    EXPECT_EQ(send_message(push, WM_GETDLGCODE, 0, 0), LResult(DLGC_BUTTON));
    mouse_down(push, 20, 15);
    EXPECT_EQ(get_window_long(push, 2), 2); // pressed
    EXPECT_EQ(get_capture(), push);
    mouse_move(push, 300, 300);
    EXPECT_EQ(get_window_long(push, 2), 0);
    mouse_move(push, 20, 15);
    mouse_up(push, 20, 15);
    EXPECT_EQ(take_notes(), (Notes { "11 1" }));
    EXPECT_EQ(get_window_long(push, 2), 0);
    EXPECT_FALSE(get_capture());
    mouse_down(push, 20, 15);
    mouse_up(push, 300, 300); // released outside
    EXPECT_EQ(take_notes(), Notes {});

    WindowHandle at_press
        = control(kCustomButtonClass, "Now", kCustbuttReportOnPress, { 10, 50, 110, 80 }, 12);
    mouse_down(at_press, 20, 15);
    EXPECT_EQ(take_notes(), (Notes { "12 1" }));
    EXPECT_NE(get_capture(), at_press);
    mouse_up(at_press, 20, 15);
    EXPECT_EQ(take_notes(), Notes {});

    WindowHandle chatty
        = control(kCustomButtonClass, "All", kCustbuttReportAll, { 10, 90, 110, 120 }, 13);
    click(chatty, 20, 15); // the pointer comes over it first
    EXPECT_EQ(take_notes(), (Notes { "13 3", "13 2", "13 4", "13 1" }));
}

TEST_F(BtnControlsTest, CustomButtonMessagesKeysAndDisabledLook)
{
    WindowHandle box = control(kCustomButtonClass, "Sound", 0, { 10, 10, 110, 30 }, 21);
    send_message(box, kCustbuttSetNumber, 7, 0); // the newer check box
    send_message(box, kCustbuttSetChecked, 1, 0);
    EXPECT_EQ(send_message(box, kCustbuttGetChecked, 0, 0), 1);
    send_message(box, kCustbuttSetFont, 5, 0);
    EXPECT_EQ(send_message(box, kCustbuttGetFont, 0, 0), 5);
    send_message(box, kCustbuttSetState, 1, 0);
    EXPECT_EQ(get_window_long(box, 2), 1);
    send_message(box, kCustbuttReset, 0, 0);
    EXPECT_EQ(get_window_long(box, 2), 0);
    // The box is 13 x 13 at the left, centred: (0, 3); its inside starts at (2, 5). Checked and
    // enabled shows state 4 (white inside, the tick); disabled, state 7 (the face colour).
    EXPECT_EQ(pixel(box, 3, 6), 0xffffffu);
    EXPECT_EQ(pixel(box, 3, 10), 0x000000u);
    enable_window(box, false);
    EXPECT_EQ(get_window_long(box, 14), 1);
    EXPECT_EQ(pixel(box, 3, 6), 0xc0c0c0u);
    enable_window(box, true);
    // Space with the focus: pressed and released at once, reported synchronously.
    set_focus(box);
    EXPECT_EQ(get_window_word(box, 18), 1);
    send_message(box, WM_KEYDOWN, VK_SPACE, 0);
    EXPECT_EQ(take_notes(), (Notes { "21 1" }));
    EXPECT_EQ(get_window_long(box, 2), 0);
}

} // namespace
