/*
 * Builds static controls of each kind, lets them paint and checks the client pixels, hit testing,
 * notifications and owner-draw requests they produce. The fixture adds first_ink, which finds
 * where text colour starts in a row, so alignment can be checked without knowing the font.
 */
#include "control_test_support.h"
#include "platform/controls/ctl_static.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/image.h"
#include "platform/window/message.h"

namespace {

using namespace wintest;

class StaticTest : public ControlTest {
protected:
    // The first column holding text colour in a row of the control.
    static int32_t first_ink(WindowHandle window, int32_t y, int32_t width)
    {
        for (int32_t x = 0; x < width; x++) {
            if (client_pixel(window, x, y) == sys_pixel(COLOR_WINDOWTEXT))
                return x;
        }
        return -1;
    }
};

TEST_F(StaticTest, AnIconStaticLoadsTheIconItsTextNamesAndTakesItsSize)
{
    // The text names the icon by number, and the test expects the exclamation icon from it; the 20
    // by 20 rect then becomes the icon's 32 by 32.
    WindowHandle icon = control(kStaticClass, "#32515", SS_ICON, Rect { 10, 10, 20, 20 }, 5);
    ASSERT_TRUE(icon);
    EXPECT_EQ(IconHandle(uint32_t(send_message(icon, STM_GETICON, 0, 0))),
        load_icon({}, IDI_EXCLAMATION));
    Rect client;
    get_client_rect(icon, client);
    EXPECT_EQ(client, (Rect { 0, 0, 32, 32 }));
    IconHandle hand = load_icon({}, IDI_HAND);
    // Setting an icon returns the previous one's id.
    EXPECT_EQ(uint32_t(send_message(icon, STM_SETICON, WParam(hand.id), 0)),
        load_icon({}, IDI_EXCLAMATION).id);
    EXPECT_EQ(uint32_t(send_message(icon, STM_GETIMAGE, IMAGE_ICON, 0)), hand.id);
    EXPECT_EQ(send_message(icon, STM_GETIMAGE, IMAGE_BITMAP, 0), 0); // not the kind it shows
    pump();
    EXPECT_EQ(client_pixel(icon, 16, 4), sys_pixel(COLOR_WINDOWTEXT)); // the hand icon's black disc
}

TEST_F(StaticTest, ABitmapStaticShowsTheBitmapSetIntoIt)
{
    WindowHandle picture = control(kStaticClass, "", SS_BITMAP, Rect { 10, 10, 60, 60 }, 6);
    // Four 32-bit pixels fill a 2 by 2 bitmap; pixels[0] is read back at (0, 0) and pixels[3] at
    // (1, 1).
    uint32_t pixels[4] = { 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF };
    GdiObject bitmap = create_bitmap(2, 2, 1, 32, pixels, sizeof pixels);
    send_message(picture, STM_SETIMAGE, IMAGE_BITMAP, LParam(bitmap.id));
    pump();
    Rect client;
    get_client_rect(picture, client);
    // The control shrinks to the bitmap's size.
    EXPECT_EQ(client, (Rect { 0, 0, 2, 2 }));
    EXPECT_EQ(client_pixel(picture, 0, 0), 0x0000FFu);
    EXPECT_EQ(client_pixel(picture, 1, 1), 0xFFFFFFu);
    delete_object(bitmap);
}

TEST_F(StaticTest, ClicksPassThroughUnlessTheStaticAsksForThem)
{
    WindowHandle quiet = control(kStaticClass, "Quiet", SS_LEFT, Rect { 10, 10, 110, 30 }, 7);
    WindowHandle loud
        = control(kStaticClass, "Loud", SS_LEFT | SS_NOTIFY, Rect { 10, 40, 110, 60 }, 8);
    // Without SS_NOTIFY the static reports itself transparent, so clicks reach what lies beneath.
    EXPECT_EQ(send_message(quiet, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    click(loud, 5, 5);
    // Waiting a full double-click time keeps the next press from pairing with this click.
    clock_advance(get_double_click_time());
    click(loud, 5, 5, true);
    // One note for the single click, then two for the double click: the first press, then the
    // double-click code.
    EXPECT_EQ(take_notes(), (std::vector<std::string> { "8 0", "8 0", "8 1" }));
    EXPECT_EQ(send_message(loud, WM_GETDLGCODE, 0, 0), LResult(DLGC_STATIC));
}

TEST_F(StaticTest, TextFollowsTheAlignmentOfItsStyle)
{
    WindowHandle left = control(kStaticClass, "Il", SS_LEFT, Rect { 10, 10, 210, 30 }, 1);
    WindowHandle right = control(kStaticClass, "Il", SS_RIGHT, Rect { 10, 40, 210, 60 }, 2);
    WindowHandle centre = control(kStaticClass, "Il", SS_CENTER, Rect { 10, 70, 210, 90 }, 3);
    pump();
    // Rows are checked 8 pixels down, inside the text.
    int32_t row = 8;
    EXPECT_LT(first_ink(left, row, 200), 10);
    EXPECT_GT(first_ink(right, row, 200), 180);
    int32_t middle = first_ink(centre, row, 200);
    // In a 200-pixel row the centred text must start between 85 and 110.
    EXPECT_GT(middle, 85);
    EXPECT_LT(middle, 110);
    EXPECT_EQ(client_pixel(left, 150, row), sys_pixel(COLOR_BTNFACE)); // the parent's colour behind
}

TEST_F(StaticTest, EtchedLinesAndFramesUseThe3DColours)
{
    // The line is 2 pixels high: a shadow row over a highlight row.
    WindowHandle line = control(kStaticClass, "", SS_ETCHEDHORZ, Rect { 10, 10, 110, 12 }, 1);
    WindowHandle frame = control(kStaticClass, "", SS_BLACKFRAME, Rect { 10, 20, 60, 50 }, 2);
    pump();
    EXPECT_EQ(client_pixel(line, 50, 0), sys_pixel(COLOR_3DSHADOW));
    EXPECT_EQ(client_pixel(line, 50, 1), sys_pixel(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(client_pixel(frame, 0, 10), sys_pixel(COLOR_3DDKSHADOW));
    // Both the left edge and the far corner of the 50 by 30 frame use the dark shadow.
    EXPECT_EQ(client_pixel(frame, 49, 29), sys_pixel(COLOR_3DDKSHADOW));
}

TEST_F(StaticTest, AnOwnerDrawnStaticIsDrawnByItsParent)
{
    WindowHandle owned = control(kStaticClass, "", SS_OWNERDRAW, Rect { 10, 10, 60, 30 }, 9);
    pump();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().ctl_type, uint32_t(ODT_STATIC));
    EXPECT_EQ(draws.back().ctl_id, 9u);
    EXPECT_EQ(draws.back().hwnd_item, owned);
    // The request covers the whole 50 by 20 client area.
    EXPECT_EQ(draws.back().rc_item, (Rect { 0, 0, 50, 20 }));
}

} // namespace
