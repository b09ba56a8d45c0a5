/*
 * Tests the picture button control by reading its window pixels. The control is a child window
 * built from a face picture, a background picture, a shift of 4 and a caption. The tests check how
 * it draws raised and pressed, what it posts to its parent on release, where its caption sits and
 * how a too-wide caption is shortened. The fixture puts both synthetic pictures into the test
 * archive before creating the button, because the setup loads them by name. A last test checks
 * that the program palette is the colour table of face1.bmp.
 */
#include "platform/gdi/palette.h"
#include "platform/window/message.h"
#include "tutor_window_test.h"
#include "typing/controls/bmp_button.h"

namespace {

// These are indexes into kTestColours, not colours; every pixel check maps them through that
// table.
constexpr uint32_t kBackground = 5; // grey
constexpr uint32_t kEdge = 2; // red: the picture's top-left 4 pixels
constexpr uint32_t kFace = 3; // green

class PictureButton : public TutorWindowTest {
protected:
    plat::WindowHandle button;

    void SetUp() override
    {
        TutorWindowTest::SetUp();
        // The face is 70x88 with a 4-pixel left and top border of kEdge. The background is 70x112,
        // so rows 88 to 111 below the face form the caption strip.
        use_archive({ test_picture("face1.bmp", 70, 88,
                          [](int x, int y) { return x < 4 || y < 4 ? kEdge : kFace; }),
            solid_picture("back.bmp", 70, 112, kBackground) });
        // The 4 matches the tests: raised shows the face from picture offset (4, 4), and pressed
        // shows all of it shifted to (4, 4).
        BmpButtonSetup setup { picture_load("face1.bmp"), picture_load("back.bmp"), 4, "Kim" };
        // The button sits at (66, 36) in the host, so the host point (100, 60) used below is (34,
        // 24) inside the button.
        button = plat::create_window_ex(0, kBmpButtonClass, "", plat::WS_CHILD | plat::WS_VISIBLE,
            66, 36, 70, 112, host, 3501, {}, &setup);
        ASSERT_TRUE(button);
        // Lets the pending paint run before any pixel is read.
        run_for(0);
    }
};

TEST_F(PictureButton, PressedItShiftsItsPictureAndReleasedItTellsTheParent)
{
    static const struct {
        const char* name;
        bool pressed;
        uint32_t top_left, near_right_edge, below_picture;
    } kCases[] = {
        // raised: the picture's part from (4, 4) at (0, 0); pressed: all of it at (4, 4)
        { "raised", false, kFace, kBackground, kBackground },
        { "pressed", true, kBackground, kFace, kBackground },
    };
    // Raised runs first, then pressed; the button stays pressed after the loop, which the check
    // after it relies on. Trace for (68, 40): raised shows picture x 72, which is past the 70-wide
    // face, so background. Pressed shows picture (64, 36), which is face. Row 93 lies below the
    // face in both states.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        if (row.pressed)
            mouse(plat::WM_LBUTTONDOWN, 100, 60);
        EXPECT_EQ(window_pixel(button, 1, 1), kTestColours[row.top_left]);
        EXPECT_EQ(window_pixel(button, 68, 40), kTestColours[row.near_right_edge]);
        EXPECT_EQ(window_pixel(button, 30, 93), kTestColours[row.below_picture]);
    }
    // Pressed, (5, 40) shows picture (1, 36), inside the 4-pixel edge; raised it would show (9,
    // 44), which is face.
    EXPECT_EQ(window_pixel(button, 5, 40), kTestColours[kEdge]); // the edge shows only when pressed
    mouse(plat::WM_LBUTTONUP, 100, 60);
    // Release posts exactly one command carrying the button's id 3501; the second number is
    // checked as the control sends it.
    EXPECT_EQ(commands, (std::vector<std::string> { "3501 1126" }));
    EXPECT_EQ(window_pixel(button, 1, 1), kTestColours[kFace]);
    // Release must also give the mouse capture back.
    EXPECT_NE(plat::get_capture(), button);
}

TEST_F(PictureButton, TheCaptionIsCentredOneCellAboveTheBottom)
{
    // Counts the caption-strip rows (y 88 to 111) in which any pixel differs from the background.
    auto inked_rows = [&] {
        int rows = 0;
        for (int32_t y = 88; y < 112; ++y) {
            bool ink = false;
            for (int32_t x = 0; x < 70; ++x)
                ink = ink || window_pixel(button, x, y) != kTestColours[kBackground];
            rows += ink;
        }
        return rows;
    };
    EXPECT_GT(inked_rows(), 0);
    // Centring gives (70 - 30) / 2 = 20, so x 2 stays background.
    EXPECT_EQ(
        window_pixel(button, 2, 100), kTestColours[kBackground]); // "Kim" is 30 wide, from x 20
    // A null caption removes the text, and the whole strip goes back to background.
    plat::send_message(button, kMsgBmpButtonCaption, 0, 0);
    run_for(0);
    EXPECT_EQ(inked_rows(), 0);
}

// A name wider than the button shows as its beginning with an end mark would: "Christopher" is
// 110 wide on a 70-wide button. A name that fits shows whole.
TEST_F(PictureButton, ACaptionTooWideShowsItsBeginningWithAnEndMark)
{
    // Sets a caption, repaints and returns the 70x24 caption strip row by row, so two captions can
    // be compared pixel for pixel.
    auto caption_pixels = [&](const char* caption) {
        plat::send_message(button, kMsgBmpButtonCaption, 0, plat::LParam(caption));
        run_for(0);
        std::vector<uint32_t> pixels;
        for (int32_t y = 88; y < 112; ++y) {
            for (int32_t x = 0; x < 70; ++x)
                pixels.push_back(window_pixel(button, x, y));
        }
        return pixels;
    };
    static const struct {
        const char* name;
        const char* caption;
        const char* looks_like;
    } kCases[] = {
        { "too wide", "Christopher", "Chris.." },
        { "fits", "Kim", "Kim" },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        std::vector<uint32_t> shown = caption_pixels(row.caption);
        // The too-wide caption must draw exactly what the shorter mark-ended text draws.
        EXPECT_EQ(shown, caption_pixels(row.looks_like));
        // A null caption gives an empty strip, so this proves some text was drawn.
        EXPECT_NE(shown, caption_pixels(nullptr)) << "something is drawn";
    }
    // After the long caption, column 0 must stay background along the whole strip.
    caption_pixels("Christopher");
    bool left_edge_inked = false;
    for (int32_t y = 88; y < 112; ++y)
        left_edge_inked
            = left_edge_inked || window_pixel(button, 0, y) != kTestColours[kBackground];
    EXPECT_FALSE(left_edge_inked) << "the C starts inside the button";
}

} // namespace

namespace {

TEST_F(TutorWindowTest, TheProgramPaletteIsFace1sColourTable)
{
    // An 8x8 face1.bmp is enough, since the palette comes only from its colour table.
    use_archive({ solid_picture("face1.bmp", 8, 8, 1) });
    std::vector<plat::PaletteEntry> entries(32);
    ASSERT_TRUE(program_palette());
    // The count equals the size of kTestColours, so synthetic pictures carry the whole test colour
    // table.
    ASSERT_EQ(plat::get_palette_entries(program_palette(), 0, 32, entries.data()),
        std::size(kTestColours));
    // Entry 2 is the table's kEdge colour, given as red, green, blue and flags.
    EXPECT_EQ(entries[2], (plat::PaletteEntry { 0xC0, 0x00, 0x00, 0 }));
    // With an empty archive, program_palette must give no palette rather than keep the earlier
    // one.
    use_archive({});
    EXPECT_FALSE(program_palette()); // without face1.bmp there is none, and pictures still load
}

} // namespace
