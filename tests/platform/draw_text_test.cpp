/*
 * Checks draw_text on Canvas bitmaps: wrapping and measuring, alignment, mnemonic underlines,
 * ellipses, tabs, clipping, Korean text and empty input. Expected results are built from text
 * extents and metrics, or from the same text drawn with text_out, and are compared by pixel rows
 * or by the bounding box of non-white pixels. SetUp resets the code page before the GDI fixture
 * starts, and TearDown resets it again, so a test that switches to the Korean code page does not
 * pass it on to the next test.
 */
#include "gdi_test_support.h"
#include "platform/kernel/codepage.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "platform/window/text_setup.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace gditest;

// Background for the alignment test; any colour other than white makes the opaque cell count as
// ink.
constexpr uint32_t kRed = 0xFF0000;
// Size of every full-size canvas, and the area that ink_box and same_pixels scan.
constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 100;

class DrawTextTest : public GdiTest {
protected:
    void SetUp() override
    {
        codepage_reset();
        text_setup();
        GdiTest::SetUp();
    }
    void TearDown() override
    {
        GdiTest::TearDown();
        codepage_reset();
    }

    // Selects a new font and deletes the one it replaces; a negative height asks for that
    // character height in pixels.
    static void use_font(DcHandle dc, const char* face = "Arial", int32_t height = -16)
    {
        GdiObject font
            = create_font(height, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        delete_object(select_object(dc, font));
    }

    // Width in pixels of text in the selected font; every expected position is built from this
    // measure.
    static int32_t extent(DcHandle dc, const std::string& text)
    {
        Size size;
        get_text_extent_point32(dc, text.data(), int(text.size()), size);
        return size.cx;
    }

    static int32_t line_height(DcHandle dc)
    {
        TextMetric m;
        get_text_metrics(dc, m);
        return m.height;
    }
};

Rect ink_box(const Canvas& canvas)
{
    // Starts inverted (left at kWidth, right at 0) so that the first ink pixel sets all four
    // sides; a blank canvas gives an empty Rect.
    Rect box { kWidth, kHeight, 0, 0 };
    for (int32_t y = 0; y < kHeight; y++) {
        for (int32_t x = 0; x < kWidth; x++) {
            if (canvas.at(x, y) == kWhite)
                continue;
            box = Rect { std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                std::max(box.bottom, y + 1) };
        }
    }
    return is_rect_empty(box) ? Rect {} : box;
}

// True when both canvases match row by row over the whole kWidth by kHeight area.
bool same_pixels(const Canvas& a, const Canvas& b)
{
    for (int32_t y = 0; y < kHeight; y++) {
        if (a.row(y, 0, kWidth) != b.row(y, 0, kWidth))
            return false;
    }
    return true;
}

// The text is laid out in a rectangle exactly as wide as fit and must break into lines; korean
// cases switch to the Korean code page and the Gulim font.
struct WrapCase {
    const char* name;
    const char* text; // UTF-8
    const char* fit; // the rectangle is as wide as this text
    uint32_t format;
    std::vector<const char*> lines; // UTF-8
    bool korean;
};

static const WrapCase kWrapCases[] = {
    { "one line", "Hello", "Hello", DT_SINGLELINE, { "Hello" }, false },
    { "line ends", "a\r\nbb\ncc\rd", "bb", 0, { "a", "bb", "cc", "d" }, false },
    { "a single line keeps its line ends", "a\r\nb", "a", DT_SINGLELINE, { "a\r\nb" }, false },
    { "words wrap", "one two three", "one two", DT_WORDBREAK, { "one two", "three" }, false },
    { "blanks hang at the break", "one    two", "one", DT_WORDBREAK, { "one", "two" }, false },
    { "a long word breaks inside", "abcdefghij", "abcde", DT_WORDBREAK, { "abcde", "fghij" },
        false },
    { "no wrapping without the flag", "one two three", "one", 0, { "one two three" }, false },
    { "Hangul breaks between syllables", "가나다라", "가나", DT_WORDBREAK, { "가나", "다라" },
        true },
    { "Hangul words", "한글 문장 줄", "한글 문장", DT_WORDBREAK, { "한글 문장", "줄" }, true },
};

TEST_F(DrawTextTest, MeasuringGivesTheLinesWidestAndHeight)
{
    for (const WrapCase& c : kWrapCases) {
        SCOPED_TRACE(c.name);
        // Reset first so that a Korean case does not leave its code page for the next case.
        codepage_reset();
        if (c.korean) {
            ASSERT_TRUE(set_active_code_page(CP_KOREAN));
        }
        Canvas canvas(8, 8);
        use_font(canvas.dc, c.korean ? "Gulim" : "Arial");
        // The text is converted into the active code page's bytes, which are what draw_text reads.
        std::string text = utf8_to_code_page(CP_ACP, c.text);
        int32_t widest = 0;
        for (const char* line : c.lines)
            widest = std::max(widest, extent(canvas.dc, utf8_to_code_page(CP_ACP, line)));
        // Only 5 high: DT_CALCRECT must move the bottom down to hold every line and set the right
        // edge to the widest line. For "words wrap", the width of "one two" gives two lines, so
        // the height is 2 line heights and right is 10 plus the width of "one two".
        Rect rect { 10, 20, 10 + extent(canvas.dc, utf8_to_code_page(CP_ACP, c.fit)), 25 };
        int32_t height
            = draw_text(canvas.dc, text.data(), int(text.size()), rect, c.format | DT_CALCRECT);
        int32_t expected = int32_t(c.lines.size()) * line_height(canvas.dc);
        EXPECT_EQ(height, expected);
        EXPECT_EQ(rect, (Rect { 10, 20, 10 + widest, 20 + expected }));
        // The 8 by 8 canvas must stay free of black, because DT_CALCRECT only measures.
        EXPECT_EQ(canvas.count(kBlack), 0); // measuring draws nothing
    }
}

struct PlaceCase {
    const char* name;
    uint32_t format;
    // Only zero or nonzero matters: nonzero marks formats whose answer runs from the rectangle's
    // top to the line's bottom.
    int32_t answer_extra; // added to the line height in the answer
};

TEST_F(DrawTextTest, AlignmentPlacesTheLineAndTheAnswerTellsWhereItEnds)
{
    static const PlaceCase cases[] = {
        { "left top", DT_SINGLELINE, 0 },
        { "centre", DT_SINGLELINE | DT_CENTER, 0 },
        { "right", DT_SINGLELINE | DT_RIGHT, 0 },
        { "centred both ways", DT_SINGLELINE | DT_CENTER | DT_VCENTER, 1 },
        { "bottom right", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 2 },
    };
    // 200 by 80, with room left on every side of the canvas.
    const Rect area { 20, 10, 220, 90 };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(kWidth, kHeight);
        use_font(canvas.dc);
        // An opaque background fills the line's whole cell, so ink_box gives the cell, w wide and
        // h high, and not just the glyph ink.
        set_bk_mode(canvas.dc, OPAQUE);
        set_bk_color(canvas.dc, ref(kRed));
        set_text_align(canvas.dc, TA_BASELINE | TA_RIGHT); // draw_text does not use it
        Rect rect = area;
        int32_t answer = draw_text(canvas.dc, "Hig", -1, rect, c.format);
        int32_t w = extent(canvas.dc, "Hig"), h = line_height(canvas.dc);
        // For centre, left is 20 + (200 - w) / 2; for right it is 220 - w.
        int32_t left = (c.format & DT_CENTER) ? area.left + (area.width() - w) / 2
            : (c.format & DT_RIGHT)           ? area.right - w
                                              : area.left;
        int32_t top = (c.format & DT_VCENTER) ? area.top + (area.height() - h) / 2
            : (c.format & DT_BOTTOM)          ? area.bottom - h
                                              : area.top;
        EXPECT_EQ(ink_box(canvas), (Rect { left, top, left + w, top + h }));
        // A top-aligned line answers its height; a line placed lower answers its bottom measured
        // from area.top. For bottom right, top is 90 - h, so the answer is 80.
        EXPECT_EQ(answer, c.answer_extra ? top - area.top + h : h);
        // The rectangle passed in is left unchanged.
        EXPECT_EQ(rect, area);
        EXPECT_EQ(get_text_align(canvas.dc), TA_BASELINE | TA_RIGHT);
    }
}

TEST_F(DrawTextTest, MnemonicsAreUnderlinedUnlessPrefixesAreOff)
{
    Canvas canvas(kWidth, kHeight), plain(kWidth, kHeight), hidden(kWidth, kHeight),
        literal(kWidth, kHeight);
    for (Canvas* c : { &canvas, &plain, &hidden, &literal })
        use_font(c->dc);
    Rect rect { 10, 10, 200, 40 };
    draw_text(canvas.dc, "&File", -1, rect, DT_SINGLELINE);
    draw_text(plain.dc, "File", -1, rect, DT_SINGLELINE);
    draw_text(hidden.dc, "&File", -1, rect, DT_SINGLELINE | DT_HIDEPREFIX);
    draw_text(literal.dc, "&File", -1, rect, DT_SINGLELINE | DT_NOPREFIX);
    // DT_HIDEPREFIX drops both the & and its underline, matching plain text; DT_NOPREFIX draws the
    // & itself, so the result differs.
    EXPECT_TRUE(same_pixels(hidden, plain));
    EXPECT_FALSE(same_pixels(literal, plain));
    // The marked F gains a line below the baseline as wide as its advance, nothing else changes.
    int32_t f = extent(canvas.dc, "F");
    std::vector<int32_t> changed_rows;
    // Each row that differs from plain must be solid from x 10 for the F's width and unchanged to
    // the right of it.
    for (int32_t y = 0; y < kHeight; y++) {
        if (canvas.row(y, 0, kWidth) == plain.row(y, 0, kWidth))
            continue;
        changed_rows.push_back(y);
        EXPECT_EQ(canvas.row(y, 10, 10 + f), std::string(size_t(f), '#'));
        EXPECT_EQ(canvas.row(y, 10 + f, kWidth), plain.row(y, 10 + f, kWidth));
    }
    TextMetric m;
    get_text_metrics(canvas.dc, m);
    // Exactly one row changes, and it lies below the baseline at 10 + ascent and inside the line's
    // height.
    ASSERT_EQ(changed_rows.size(), 1u);
    EXPECT_GE(changed_rows[0], 10 + m.ascent);
    EXPECT_LT(changed_rows[0], 10 + m.height);

    Rect measure { 0, 0, 0, 0 };
    // A doubled && measures as one literal &.
    draw_text(canvas.dc, "a&&b", -1, measure, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(measure.right, extent(canvas.dc, "a&b"));
}

// What a mnemonic adds to a text drawn with and without its &: the top row of the pixels it
// changed (the canvas's height when none), how many times one of them lies next to the
// text's ink, and the lowest row of the text's ink.
struct MarkLine {
    int32_t top = 0;
    int32_t touching = 0;
    int32_t ink_bottom = -1;
};

// Clears a side by side square on both canvases, draws text on marked and the same text without
// its first & on plain, then compares them. text must contain an &, otherwise erase throws. Only
// pixels from 1 to side - 2 are scanned, so the 3 by 3 neighbourhood read around each changed
// pixel stays on the canvas.
MarkLine mark_line(
    Canvas& marked, Canvas& plain, const std::string& text, int32_t side, int32_t top)
{
    std::string shown = text;
    shown.erase(shown.find('&'), 1);
    for (Canvas* c : { &marked, &plain })
        pat_blt(c->dc, 0, 0, side, side, WHITENESS);
    Rect rect { 10, top, side, side };
    draw_text(marked.dc, text.c_str(), -1, rect, DT_SINGLELINE);
    draw_text(plain.dc, shown.c_str(), -1, rect, DT_SINGLELINE);
    MarkLine line;
    // side means no change was found; callers assert that top is below it.
    line.top = side;
    for (int32_t y = 1; y < side - 1; y++) {
        for (int32_t x = 1; x < side - 1; x++) {
            // y grows downward, so the last black row seen is the lowest one.
            if (plain.at(x, y) == kBlack)
                line.ink_bottom = y;
            if (marked.at(x, y) == plain.at(x, y))
                continue;
            line.top = std::min(line.top, y);
            for (int32_t dy = -1; dy <= 1; dy++) {
                for (int32_t dx = -1; dx <= 1; dx++)
                    line.touching += plain.at(x + dx, y + dy) == kBlack;
            }
        }
    }
    return line;
}

// A mnemonic's line in the fonts menus and dialogs use, in both code pages: under the letter,
// no lower than the font's underline position unless the letter's tail needs it, and never
// next to any ink (a line right under an F reads as an E), between parentheses too.
TEST_F(DrawTextTest, AMnemonicsLineKeepsClearOfItsLettersInk)
{
    static const struct {
        const char* face;
        int32_t height, weight;
    } kFonts[] = {
        { "MS Sans Serif", -11, FW_NORMAL }, // menus and dialogs: 8 points
        { "MS Sans Serif", -11, FW_BOLD },
        { "System", -13, FW_NORMAL }, // 10 points
        { "Gulim", -12, FW_NORMAL }, // Korean dialogs: 9 points
        { "Arial", -16, FW_NORMAL },
        { "Times New Roman", -11, FW_NORMAL },
        { "Courier New", -13, FW_NORMAL },
    };
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int32_t kSide = 40, kTop = 5;
    // Every font must place the line the same way in both the western and the Korean code page.
    for (uint32_t page : { uint32_t(CP_WESTERN), uint32_t(CP_KOREAN) }) {
        ASSERT_TRUE(set_active_code_page(page));
        for (const auto& f : kFonts) {
            SCOPED_TRACE(std::string(f.face) + " " + std::to_string(f.height) + " weight "
                + std::to_string(f.weight) + " code page " + std::to_string(page));
            Canvas marked(kSide, kSide), plain(kSide, kSide);
            for (Canvas* c : { &marked, &plain })
                delete_object(select_object(c->dc,
                    create_font(f.height, 0, 0, 0, f.weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                        f.face)));
            TextMetric m;
            get_text_metrics(plain.dc, m);
            OutlineTextMetric o;
            ASSERT_NE(get_outline_text_metrics(plain.dc, &o), 0u);
            const int32_t baseline = kTop + m.ascent; // the first row below the letters
            for (char letter : letters) {
                SCOPED_TRACE(std::string(1, letter));
                MarkLine alone
                    = mark_line(marked, plain, "&" + std::string(1, letter), kSide, kTop);
                ASSERT_LT(alone.top, kSide) << "no line";
                EXPECT_EQ(alone.touching, 0) << "the line at row " << alone.top - baseline;
                // The line sits at least one row below the baseline, so a blank row separates it
                // from the letter.
                EXPECT_GE(alone.top, baseline + 1);
                // For a letter with no tail below the baseline, the line may sit no lower than the
                // underscore position, and at least one row down; with underscore_position -2 that
                // is baseline + 2.
                if (alone.ink_bottom < baseline) {
                    EXPECT_LE(alone.top, baseline + std::max(1, -o.underscore_position));
                }
                // as Korean menus show it, between parentheses whose tails reach below
                MarkLine held
                    = mark_line(marked, plain, "(&" + std::string(1, letter) + ")", kSide, kTop);
                ASSERT_LT(held.top, kSide) << "no line";
                EXPECT_EQ(held.touching, 0) << "the line at row " << held.top - baseline;
            }
        }
    }
}

TEST_F(DrawTextTest, ALineTooWideEndsInAnEllipsisInsideTheRectangle)
{
    Canvas cut(kWidth, kHeight), expected(kWidth, kHeight);
    use_font(cut.dc);
    use_font(expected.dc);
    const std::string text = "The quick brown fox jumps";
    // Wide enough for "The quick br" only, so the whole text cannot fit.
    Rect rect { 10, 10, 10 + extent(cut.dc, "The quick br"), 40 };
    draw_text(cut.dc, text.data(), -1, rect, DT_SINGLELINE | DT_END_ELLIPSIS);
    // The longest start that fits with "...".
    size_t keep = text.size();
    while (keep > 0 && extent(cut.dc, text.substr(0, keep) + "...") > rect.width())
        keep--;
    std::string shown = text.substr(0, keep) + "...";
    text_out(expected.dc, 10, 10, shown.data(), int(shown.size()));
    EXPECT_TRUE(same_pixels(cut, expected));
    EXPECT_LE(ink_box(cut).right, rect.right);
}

TEST_F(DrawTextTest, TabsExpandToEightAverageWidths)
{
    Canvas tabbed(kWidth, kHeight), placed(kWidth, kHeight), custom(kWidth, kHeight),
        custom_placed(kWidth, kHeight);
    for (Canvas* c : { &tabbed, &placed, &custom, &custom_placed })
        use_font(c->dc);
    TextMetric m;
    get_text_metrics(tabbed.dc, m);
    Rect rect { 10, 10, 230, 40 };
    // Without DT_TABSTOP, tab stops fall every 8 average widths, so b starts at 10 + 8 *
    // ave_char_width.
    draw_text(tabbed.dc, "a\tb", -1, rect, DT_SINGLELINE | DT_EXPANDTABS);
    text_out(placed.dc, 10, 10, "a", 1);
    text_out(placed.dc, 10 + 8 * m.ave_char_width, 10, "b", 1);
    EXPECT_TRUE(same_pixels(tabbed, placed));
    // DT_TABSTOP takes the tab size from bits 8 to 15 of the format, here 4 average widths.
    draw_text(custom.dc, "a\tb", -1, rect, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (4 << 8));
    text_out(custom_placed.dc, 10, 10, "a", 1);
    text_out(custom_placed.dc, 10 + 4 * m.ave_char_width, 10, "b", 1);
    EXPECT_TRUE(same_pixels(custom, custom_placed));
}

TEST_F(DrawTextTest, TextIsClippedToTheRectangleUnlessNoClipIsAsked)
{
    Canvas clipped(kWidth, kHeight), unclipped(kWidth, kHeight);
    use_font(clipped.dc);
    use_font(unclipped.dc);
    // Only 20 pixels wide, narrower than six W's.
    Rect rect { 10, 10, 30, 40 };
    draw_text(clipped.dc, "WWWWWW", -1, rect, DT_SINGLELINE);
    draw_text(unclipped.dc, "WWWWWW", -1, rect, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_LE(ink_box(clipped).right, 30);
    EXPECT_GT(ink_box(unclipped).right, 30);
}

TEST_F(DrawTextTest, KoreanLinesWrapAndDrawInTheirRows)
{
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    Canvas canvas(kWidth, kHeight);
    use_font(canvas.dc, "Gulim");
    std::string text = utf8_to_code_page(CP_KOREAN, "가나다라마바");
    // Two syllables fit per line, so six syllables make three lines and the answer is 3 line
    // heights.
    Rect rect { 10, 10, 10 + extent(canvas.dc, utf8_to_code_page(CP_KOREAN, "가나")), 90 };
    int32_t h = line_height(canvas.dc);
    EXPECT_EQ(draw_text(canvas.dc, text.data(), int(text.size()), rect, DT_WORDBREAK), 3 * h);
    for (int line = 0; line < 3; line++) {
        SCOPED_TRACE(line);
        int ink = 0;
        // Each line's band of rows, within the rectangle's width, must hold some ink.
        for (int32_t y = 10 + line * h; y < 10 + (line + 1) * h; y++) {
            std::string row = canvas.row(y, 10, 10 + rect.width());
            ink += int(std::count(row.begin(), row.end(), '#'));
        }
        EXPECT_GT(ink, 0);
    }
    EXPECT_LE(ink_box(canvas).right, rect.right);
    EXPECT_LE(ink_box(canvas).bottom, 10 + 3 * h);
}

TEST_F(DrawTextTest, NothingToDrawAnswersZero)
{
    Canvas canvas(8, 8);
    Rect rect { 0, 0, 50, 50 };
    // Empty text, a zero count, null text, a count below -1 and a null dc each draw nothing and
    // return 0, and the rectangle stays as it was.
    EXPECT_EQ(draw_text(canvas.dc, "", -1, rect, 0), 0);
    EXPECT_EQ(draw_text(canvas.dc, "abc", 0, rect, 0), 0);
    EXPECT_EQ(draw_text(canvas.dc, nullptr, 3, rect, 0), 0);
    EXPECT_EQ(draw_text(canvas.dc, "abc", -2, rect, 0), 0);
    EXPECT_EQ(draw_text(DcHandle {}, "abc", 3, rect, 0), 0);
    EXPECT_EQ(rect, (Rect { 0, 0, 50, 50 }));
}

} // namespace
