/*
 * Checks that text drawn with the bitmap font puts exactly the expected pixels on a DC. The
 * expected pixels come from a glyph strip that the same font builds for the same sample. For each
 * drawing mode, expected_pixel gives the colour every canvas pixel must hold, and every pixel of a
 * fresh canvas is compared with it. Other tests check the width of each character cell, that empty
 * text only fills a rectangle it is given, that nothing is drawn on a bad DC or without the font,
 * and how text_fit shortens a text that is too wide.
 */
#include "test_util.h"
#include "typing/data/bitmap_font.h"
#include "typing/data/johab.h"
#include "typing/draw/text_draw.h"

#include <string>

namespace {

using plat::colorref_from_pixel;

// Colours as 0x00RRGGBB.
constexpr uint32_t kBackground = 0x2050A0;
// The text colour and kBkColour differ from the canvas colour, so any pixel painted by mistake is
// seen. Plain mode ignores both and always uses kBlack on kWhite. Embossed mode adds kGrey and
// kWhite around the ink.
constexpr uint32_t kTextColour = 0xE01010;
constexpr uint32_t kBkColour = 0x10C020; // the DC's background colour: only empty text uses it
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x808080;
// The sample is 100 by 20 pixels. Drawn at (12, 10) it fits on this canvas, while the cases at
// (-25, -8) and (70, 30) cross its edges.
constexpr int kCanvasWidth = 130;
constexpr int kCanvasHeight = 40;

// A가나다 힣 in Johab: a letter, three syllables of the KS rows, a blank, and a syllable that
// only composition can draw.
std::string sample_text()
{
    // The last two bytes are appended after the conversion, so they are used as Johab exactly as
    // they stand.
    std::string text = wansung_to_johab("A\xB0\xA1\xB3\xAA\xB4\xD9 ");
    return text + "\xD3\xBD";
}

// The text drawn with the font the build puts beside the program.
class TextDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::dc_reset();
        ASSERT_TRUE(bitmap_font_load_file(STORVEL_BINARY_DIR "/bin/PNXBMP.FNT"));
        // The strip is the reference for every expected pixel. If it cannot be built, the ASSERT
        // stops the test before any comparison.
        ASSERT_TRUE(bitmap_font_glyph_strip(sample_text(), m_strip));
    }
    void TearDown() override
    {
        bitmap_font_free();
        plat::dc_reset();
    }

    GlyphStrip m_strip;
};

enum class Mode { plain, transparent, embossed };

// What pixel (px, py) of the canvas holds after the strip was drawn at (x, y).
uint32_t expected_pixel(Mode mode, const GlyphStrip& strip, int x, int y, int px, int py)
{
    // inked(dx, dy) asks whether the strip has ink under this canvas point, once the point is
    // moved back by the drawing origin and the given offset. The transparent and embossed branches
    // call it without the inside test, so points off the strip must count as having no ink.
    auto inked = [&](int dx, int dy) { return glyph_strip_ink(strip, px - x - dx, py - y - dy); };
    // Plain drawing paints the whole strip rectangle, so pixels without ink inside it become white
    // rather than keeping the background.
    bool inside = px - x >= 0 && px - x < strip.width && py - y >= 0 && py - y < strip.height;
    switch (mode) {
    case Mode::plain: return inside ? (inked(0, 0) ? kBlack : kWhite) : kBackground;
    case Mode::transparent: return inked(0, 0) ? kTextColour : kBackground;
    // Ink wins over grey, and grey wins over white. For example, with the strip at (12, 10) and
    // ink at strip point (3, 4): canvas (15, 14) is the text colour, (15, 13) is grey and (16, 15)
    // is white, unless those pixels have ink of their own.
    case Mode::embossed:
        if (inked(0, 0))
            return kTextColour;
        if (inked(0, -1))
            return kGrey; // the copy one pixel up
        return inked(1, 1) ? kWhite : kBackground; // the copy one pixel down and right
    }
    // Every enumerator returns inside the switch; this return only keeps the function from ending
    // without a value.
    return kBackground;
}

// The ways of drawing the sample, at (x, y) of the DC.
using DrawFunction = void (*)(plat::DcHandle dc, int x, int y, const std::string& text);
const plat::Rect kWholeCanvas { 0, 0, kCanvasWidth, kCanvasHeight };

void draw_plain(plat::DcHandle dc, int x, int y, const std::string& t)
{
    text_draw_plain(dc, x, y, t);
}
void draw_opaque(plat::DcHandle dc, int x, int y, const std::string& t)
{
    // With kTextOpaque the expectation is plain mode, black on white, whatever colours the DC
    // holds.
    text_draw(dc, x, y, kTextOpaque, nullptr, t);
}
void draw_transparent(plat::DcHandle dc, int x, int y, const std::string& t)
{
    text_draw(dc, x, y, 0, nullptr, t);
}
void draw_with_rectangle(plat::DcHandle dc, int x, int y, const std::string& t)
{
    // The rectangle covers the whole canvas. Because the text is not empty, the expected result is
    // still transparent drawing with no fill.
    text_draw(dc, x, y, 0, &kWholeCanvas, t);
}
void draw_embossed(plat::DcHandle dc, int x, int y, const std::string& t)
{
    text_draw_embossed(dc, x, y, 0, nullptr, t);
}

struct DrawCase {
    const char* name;
    Mode mode;
    int x, y;
    DrawFunction draw;
};

TEST_F(TextDraw, EachModePutsTheStripsPixelsOnTheDc)
{
    static const DrawCase kCases[] = {
        { "plain: black ink on white cells", Mode::plain, 12, 10, draw_plain },
        { "the opaque flag ignores the text colour", Mode::plain, 12, 10, draw_opaque },
        { "transparent: ink alone, in the text colour", Mode::transparent, 12, 10,
            draw_transparent },
        { "a rectangle is not filled when there is text", Mode::transparent, 12, 10,
            draw_with_rectangle },
        { "embossed: white below right, grey above, ink on top", Mode::embossed, 12, 10,
            draw_embossed },
        { "embossed across the canvas's top-left corner", Mode::embossed, -25, -8, draw_embossed },
        { "plain across the bottom-right corner", Mode::plain, 70, 30, draw_plain },
    };
    for (const DrawCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new canvas, so nothing drawn by one case can hide or cause a failure in
        // another.
        Canvas canvas(kCanvasWidth, kCanvasHeight, kBackground);
        plat::set_text_color(canvas.dc, colorref_from_pixel(kTextColour));
        // expected_pixel never gives kBkColour, so any pixel painted in the DC's background colour
        // counts as wrong.
        plat::set_bk_color(canvas.dc, colorref_from_pixel(kBkColour));
        c.draw(canvas.dc, c.x, c.y, sample_text());
        int wrong = 0;
        for (int py = 0; py < kCanvasHeight; ++py) {
            for (int px = 0; px < kCanvasWidth; ++px) {
                uint32_t want = expected_pixel(c.mode, m_strip, c.x, c.y, px, py);
                // Every wrong pixel is counted, but only the first is reported, which keeps the
                // output short.
                if (canvas.at(px, py) != want && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel (" << px << ", " << py << "): " << std::hex
                                  << canvas.at(px, py) << " instead of " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
        // Drawing must leave the DC's text colour and background colour as they were.
        EXPECT_EQ(plat::get_text_color(canvas.dc), colorref_from_pixel(kTextColour));
        EXPECT_EQ(plat::get_bk_color(canvas.dc), colorref_from_pixel(kBkColour));
    }
}

TEST_F(TextDraw, CellsAreHalfACellPerByteWithInkInEach)
{
    Canvas canvas(kCanvasWidth, kCanvasHeight, kBackground);
    std::string text = sample_text();
    // The width is in the low 16 bits and the height in the high 16 bits. The width is 100 = 10
    // for "A" + 3 × 20 for the syllables + 10 for the blank + 20 for the last syllable; the height
    // is 20.
    EXPECT_EQ(text_extent(canvas.dc, text), 100u | 20u << 16);
    plat::set_text_color(canvas.dc, colorref_from_pixel(kTextColour));
    text_draw(canvas.dc, 12, 10, 0, nullptr, text);
    struct CellSpan {
        const char* name;
        int left, width;
        bool inked;
    };
    static const CellSpan kCells[] = {
        { "A", 0, 10, true },
        { "가", 10, 20, true },
        { "나", 30, 20, true },
        { "다", 50, 20, true },
        { "blank", 70, 10, false },
        { "힣", 80, 20, true },
    };
    int total = 0;
    for (const CellSpan& cell : kCells) {
        SCOPED_TRACE(cell.name);
        int ink = 0;
        // Rows 10 to 29 are the 20 rows of the text drawn at y 10.
        for (int y = 10; y < 30; ++y) {
            for (int x = 12 + cell.left; x < 12 + cell.left + cell.width; ++x)
                ink += canvas.at(x, y) == kTextColour;
        }
        EXPECT_EQ(ink > 0, cell.inked);
        total += ink;
    }
    int everywhere = 0;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kCanvasWidth; ++x)
            everywhere += canvas.at(x, y) == kTextColour;
    }
    EXPECT_EQ(everywhere, total); // nothing outside the cells
}

TEST_F(TextDraw, EmptyTextFillsTheRectangleOrDrawsNothing)
{
    // The rectangle's right and bottom edges are exclusive. (24, 15) is inside it, while (25, 15)
    // and (24, 16) are just outside.
    static const plat::Rect kRect { 5, 6, 25, 16 };
    struct EmptyCase {
        const char* name;
        void (*draw)(plat::DcHandle dc);
        bool filled;
    };
    static const EmptyCase kCases[] = {
        { "rectangle", [](plat::DcHandle dc) { text_draw(dc, 0, 0, 0, &kRect, ""); }, true },
        { "rectangle, opaque",
            [](plat::DcHandle dc) { text_draw(dc, 0, 0, kTextOpaque, &kRect, ""); }, true },
        { "rectangle, embossed",
            [](plat::DcHandle dc) { text_draw_embossed(dc, 0, 0, 0, &kRect, ""); }, true },
        { "no rectangle", [](plat::DcHandle dc) { text_draw(dc, 0, 0, kTextOpaque, nullptr, ""); },
            false },
        { "no rectangle, plain", [](plat::DcHandle dc) { text_draw_plain(dc, 0, 0, ""); }, false },
    };
    for (const EmptyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(40, 30, kBackground);
        plat::set_bk_color(canvas.dc, colorref_from_pixel(kBkColour));
        c.draw(canvas.dc);
        EXPECT_EQ(canvas.at(5, 6), c.filled ? kBkColour : kBackground);
        EXPECT_EQ(canvas.at(24, 15), c.filled ? kBkColour : kBackground);
        EXPECT_EQ(canvas.at(25, 15), kBackground);
        EXPECT_EQ(canvas.at(24, 16), kBackground);
    }
}

TEST_F(TextDraw, NothingIsDrawnOnABadDcOrWithoutTheFont)
{
    // The handle names no DC. The calls only have to return without drawing.
    text_draw_plain(plat::DcHandle(0xDEAD), 0, 0, sample_text());
    text_draw_embossed(plat::DcHandle(0xDEAD), 0, 0, 0, nullptr, sample_text());

    // Once the font is freed, the canvas must keep its background colour.
    bitmap_font_free();
    Canvas canvas(kCanvasWidth, kCanvasHeight, kBackground);
    text_draw_plain(canvas.dc, 0, 0, sample_text());
    text_draw_embossed(canvas.dc, 0, 0, 0, nullptr, sample_text());
    EXPECT_EQ(canvas.at(0, 0), kBackground);
    EXPECT_EQ(canvas.at(50, 10), kBackground);
    EXPECT_EQ(text_extent(canvas.dc, " "), 10u | 20u << 16); // the shell still measures its cells
}

} // namespace

namespace {

// Names under the faces of the user dialog (70 wide; a byte is 10 wide), in CP949 here.
TEST(TextFit, ATextTooWideShowsItsBeginningAndAnEndMark)
{
    // At 10 pixels a byte, a width of 70 holds 7 bytes, and the ".." mark takes 2 of them.
    // "Christopher" is 11 bytes, so it keeps 5 bytes before the mark. A cut never splits a
    // two-byte syllable: if the next syllable would pass the limit, it is left out whole.
    static const struct {
        const char* name;
        const char* text;
        int32_t width;
        const char* shown;
    } kCases[] = {
        { "fits", "Kim", 70, "Kim" },
        { "exactly as wide", "Abcdefg", 70, "Abcdefg" },
        { "empty", "", 70, "" },
        { "too wide", "Christopher", 70, "Chris.." },
        { "one byte too wide", "Abcdefgh", 70, "Abcde.." },
        { "korean, cut after a whole syllable", "\xBF\xB5\xC8\xF1\xA4\xA1\xA4\xA1", 70,
            "\xBF\xB5\xC8\xF1.." }, // 영희ㄱㄱ
        { "a syllable that would straddle the cut goes whole", "abcd\xB1\xE8\xBF\xB5", 70,
            "abcd.." }, // abcd김영
        { "korean then latin",
            "\xB1\xE8"
            "Christopher",
            70,
            "\xB1\xE8"
            "Chr.." },
        { "no room for a character and the mark", "\xB1\xE8\xBF\xB5", 25, "\xB1\xE8" },
        { "no room for anything", "Kim", 5, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // text_fit works on Johab text, so the CP949 inputs and expected results are converted
        // before they are compared.
        std::string shown = text_fit(wansung_to_johab(c.text), c.width);
        EXPECT_EQ(shown, wansung_to_johab(c.shown));
        // Whatever is cut, the width of what is shown never goes past the given width.
        EXPECT_LE(int32_t(text_extent({}, shown) & 0xFFFF), c.width);
    }
}

} // namespace
