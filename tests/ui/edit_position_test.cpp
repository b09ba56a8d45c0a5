// Points to positions in the three modes, caret rectangles with the end-of-line affinity,
// lines by y, and widths of text with hidden runs.
#include "runtime/ui/edit/edit_layout.h"
#include "tests/ui/edit_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace edittest {
namespace {

using EditPositionTest = EditTest;

// Each row is one point tried in all three modes. The text has no justified gaps, so exact and
// before-gap must agree, while nearest turns every miss into the closest position: 0 before the
// text and 11, the length of "hello world", after it.
TEST_F(EditPositionTest, PointsToPositionsInEachMode)
{
    set("hello world");
    layout();
    EditLine line = edit_line(field, 0);
    // Two pixels into the first line keeps y clear of the line's edges.
    int32_t y = line.top + 2;
    int32_t below = edit_line(field, 1).top + 1;
    // Positions 1 and 2 are the edges of the "e": one pixel in from the left edge lies in its left
    // half, and one pixel in from the right edge lies in its right half.
    int32_t e_left = caret_x(1), e_right = caret_x(2);
    struct Row {
        const char* name;
        int32_t x, y;
        int32_t exact, nearest;
    };
    const Row rows[] = {
        { "left half of a character", e_left + 1, y, 1, 1 },
        { "right half: the nearest position is after it", e_right - 1, y, 1, 2 },
        { "left of the line", line.x - 1, y, -1, 0 },
        { "right of the last character", caret_x(11) + 5, y, -1, 11 },
        { "above the text", e_left, line.top - 1, -1, 0 },
        { "below the text", e_left, below, -1, 11 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting the flag at 7 shows that the lookup writes it even on a miss; 0 means the point
        // was not in a widened gap.
        int justified = 7;
        EXPECT_EQ(
            edit_char_at_point(field, {}, row.x, row.y, kEditPointExact, &justified), row.exact);
        EXPECT_EQ(
            edit_char_at_point(field, {}, row.x, row.y, kEditPointBeforeGap, nullptr), row.exact);
        // In the right half of the "e", nearest gives 2, the edge the point is closer to.
        EXPECT_EQ(
            edit_char_at_point(field, {}, row.x, row.y, kEditPointNearest, nullptr), row.nearest);
        EXPECT_EQ(justified, 0);
    }
}

TEST_F(EditPositionTest, InsideAJustificationGapMode2AnswersTheCharacterBefore)
{
    set("aaa bbb ccc ddd eee fff ggg hhh", { { 0, kJustified } });
    // The width takes the line up to the first "d", so the break comes after "ccc " and the
    // stretched first line has to span the natural width of "aaa bbb ccc d".
    set_width(width(kJustified, "aaa bbb ccc d"));
    layout();
    ASSERT_GE(edit_line_count(field), 2);
    // "aaa bbb ccc " is 12 characters, so position 12 is the first "d".
    ASSERT_EQ(edit_line(field, 1).first, 12);
    // The first line's last character ends at the right limit.
    EXPECT_EQ(caret_x(11), edit_line(field, 0).x + width(kJustified, "aaa bbb ccc d"));
    int32_t y = edit_line(field, 0).top + 2;
    int32_t gap_end = caret_x(4); // "bbb" starts after the widened blank
    // This is where the blank at 3 would end without justification; anything between here and
    // gap_end is added stretch.
    int32_t blank_end = caret_x(3) + width(kJustified, " ");
    ASSERT_GT(gap_end, blank_end) << "the blank was not widened";
    int justified = 0;
    // One pixel before "bbb" is in the added stretch. Before-gap mode answers the blank at 3 and
    // sets the flag, while the other two modes give 4, the character after the stretch.
    EXPECT_EQ(edit_char_at_point(field, {}, gap_end - 1, y, kEditPointBeforeGap, &justified), 3);
    EXPECT_EQ(justified, 1);
    EXPECT_EQ(edit_char_at_point(field, {}, gap_end - 1, y, kEditPointExact, nullptr), 4);
    EXPECT_EQ(edit_char_at_point(field, {}, gap_end - 1, y, kEditPointNearest, nullptr), 4);
    // The last line of the paragraph is not justified.
    int32_t last = edit_line_count(field) - 1;
    // The last line's caret end equals its x plus the unstretched width of its text.
    int32_t from = edit_line(field, last).first;
    EXPECT_EQ(caret_x(edit_text_length(field)),
        edit_line(field, last).x + edit_text_width(field, from, edit_text_length(field) - from));
}

TEST_F(EditPositionTest, TheEndOfAWrappedLineKeepsItsCaretOnThatLine)
{
    set("hello world again");
    set_width(width(kBody, "hello world") + 1);
    layout();
    ASSERT_EQ(edit_line(field, 1).first, 12);
    EditLine first = edit_line(field, 0), second = edit_line(field, 1);
    EXPECT_EQ(
        edit_char_at_point(field, {}, kLayout.right - 1, first.top + 2, kEditPointNearest, nullptr),
        12);
    Rect r;
    edit_position_rect(field, 12, &r, 0);
    EXPECT_EQ(r.top, first.top) << "affinity: the end of the first line";
    EXPECT_EQ(r.bottom, second.top);
    // A point at the left of the second line also gives 12, and this time the rectangle is drawn
    // at the start of that line, one pixel wide.
    EXPECT_EQ(
        edit_char_at_point(field, {}, kLayout.left, second.top + 2, kEditPointNearest, nullptr),
        12);
    edit_position_rect(field, 12, &r, 0);
    EXPECT_EQ(r.top, second.top);
    EXPECT_EQ(r.left, second.x);
    EXPECT_EQ(r.right, second.x + 1);
    edit_position_rect(field, 12, &r, 1);
    EXPECT_EQ(r.top, first.top) << "asked for the end of the line before";
    EXPECT_EQ(edit_line_of_position(field, 12), 1);
}

// In nearest mode, the empty space right of "ab" maps to 2, before the CR rather than after it;
// exact mode finds no character there.
TEST_F(EditPositionTest, APointAfterACrStaysBeforeIt)
{
    set("ab\rcd");
    layout();
    int32_t y = edit_line(field, 0).top + 2;
    EXPECT_EQ(edit_char_at_point(field, {}, kLayout.right - 1, y, kEditPointNearest, nullptr), 2);
    EXPECT_EQ(edit_char_at_point(field, {}, kLayout.right - 1, y, kEditPointExact, nullptr), -1);
}

TEST_F(EditPositionTest, LinesByY)
{
    set("one\rtwo\rthree");
    layout();
    static const struct {
        const char* name;
        int32_t line; // the y is the top of this line plus dy
        int32_t dy;
        int32_t want;
    } kRows[] = {
        { "above the text", 0, -5, 0 },
        { "first line", 0, 0, 0 },
        { "last pixel of the first line", 1, -1, 0 },
        { "second line", 1, 0, 1 },
        { "below the text", 3, 5, 2 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(edit_line_at_y(field, edit_line(field, row.line).top + row.dy), row.want);
    }
}

// The runs set from the style list are replaced by three runs, with the one at 3 hidden, so the
// "{" has no width. A range across run edges, such as 3 characters from 2 ("c{d"), adds each
// visible character in its own run's font.
TEST_F(EditPositionTest, WidthsMeasureEachRunInItsFontAndSkipHiddenRuns)
{
    set("abc{def", { { 0, kBody }, { 3, kBody }, { 4, kBold } });
    std::vector<EditRun> runs = { EditRun { 0, 0, kBody, 0 },
        EditRun { 3, 0, kBody, kEditRunHidden }, EditRun { 4, 0, kBold, 0 } };
    // edit_set_runs answers 0 when it took the runs.
    ASSERT_EQ(edit_set_runs(field, runs.data(), 3), 0);
    EXPECT_EQ(edit_text_width(field, 0, 7), width(kBody, "abc") + width(kBold, "def"));
    EXPECT_EQ(edit_text_width(field, 2, 3), width(kBody, "c") + width(kBold, "d"));
    layout();
    EXPECT_EQ(caret_x(4), caret_x(3)) << "the hidden character takes no room";
}

// A field keeps its fonts between operations: more fonts than it keeps, measured again, and
// a style table replaced under it (same style numbers, other fonts) must all measure as the
// styles stand at the time.
TEST_F(EditPositionTest, WidthsFollowTheStyleTableAcrossOperations)
{
    // Seven two-character runs put "Wi" in each style at 0, 2, ... 12, so each style is measured
    // on its own and all seven together.
    const int16_t kStyles[] = { kPlain, kBold, kSuper, kSub, kKorean, kKoreanUnderlined, kBig };
    const std::string text = "WiWiWiWiWiWiWi";
    std::vector<std::pair<int16_t, int16_t>> runs;
    for (int i = 0; i < 7; i++)
        runs.push_back({ int16_t(2 * i), kStyles[i] });
    set(text, runs);
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(edit_text_width(field, 2 * i, 2), width(kStyles[i], "Wi")) << i;
        int32_t whole = 0;
        for (int i = 0; i < 7; i++)
            whole += width(kStyles[i], "Wi");
        EXPECT_EQ(edit_text_width(field, 0, 14), whole);
    };
    // Measuring twice checks that the fonts kept from the first pass give the same widths.
    check("first");
    check("again");
    int32_t plain_before = width(kPlain, "Wi");
    int32_t bold_before = width(kBold, "Wi");
    std::vector<TextStyle> table;
    // Style ids run from 1 to the count. Plain and bold get a new 30-point Arial font and every
    // other style is copied unchanged, so the ids stay the same while two fonts differ.
    for (int id = 1; id <= text_style_count(kSlot); id++) {
        TextStyle style = *text_style_get(id, kSlot);
        if (id == kPlain || id == kBold) {
            int name = 0;
            style.font = uint16_t(add_font("Arial", 30, &name));
            style.font_name = uint16_t(name);
            style.size = 30;
        }
        table.push_back(style);
    }
    text_styles_replace(kSlot, std::move(table), 0, kPlain);
    // These confirm that the new table really changes the two widths, so the last check shows the
    // field measuring with the new fonts.
    ASSERT_NE(width(kPlain, "Wi"), plain_before);
    ASSERT_NE(width(kBold, "Wi"), bold_before);
    check("after the table changed");
}

// With no text, the caret still sits where the style's first indent puts it, 20 pixels left of the
// layout's right edge.
TEST_F(EditPositionTest, AnEmptyFieldPutsItsCaretAtTheFirstIndent)
{
    set("", { { 0, kFirstIndentFar } });
    layout();
    EXPECT_EQ(caret_x(0), kLayout.right - 20);
}

} // namespace
} // namespace edittest
