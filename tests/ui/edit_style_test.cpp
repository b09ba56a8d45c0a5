// The style at the selection: which run describes it, pending styles at the caret, the mask of
// attributes shared by the whole selection, and the paragraph and field descriptions.
#include "tests/ui/edit_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace edittest {
namespace {

using EditStyleTest = EditTest;

// Every row sets the same two runs, kBody from 0 and kBold from 3, and reads only the colour; the
// rows show kBody reports 0x000000 and kBold 0x0000FF. A caret at 3 sits right after the boundary
// and reports black, from the run before it, while a caret at 4 reports blue. A selection from 1
// to 3 also reports black, because only its start counts.
TEST_F(EditStyleTest, TheRunThatDescribesTheSelection)
{
    static const struct {
        const char* name;
        const char* text;
        int32_t start, end;
        uint32_t want_color;
    } kRows[] = {
        { "caret: the character before it", "abcdef", 4, 4, 0x0000FF },
        { "caret right after a run boundary: the run before", "abcdef", 3, 3, 0x000000 },
        { "caret at a paragraph start: its own run", "ab\rdef", 3, 3, 0x0000FF },
        { "a selection: the run at its start", "abcdef", 3, 5, 0x0000FF },
        { "a selection ending at a boundary: its start still", "abcdef", 1, 3, 0x000000 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        set(row.text, { { 0, kBody }, { 3, kBold } });
        edit_set_selection(field, {}, row.start, row.end);
        EditFontInfo font;
        edit_selection_style(field, &font, nullptr, nullptr);
        EXPECT_EQ(font.color, row.want_color);
    }
    // The ASSERT stops the test before text_style_get(16, ...) can be called on a table with fewer
    // than 16 entries.
    ASSERT_EQ(text_style_count(kSlot), 16);
    EXPECT_EQ(text_style_get(16, kSlot)->slot_flags & kStyleInUse, 0)
        << "the temporary style is deleted again";
}

// The caret sits at the end of "abc" with kBold pending, and the query reports kBold's colour,
// font, size and bold bit. After one inserted character the query reports kBody's black Arial
// again, so the pending list does not last past that insertion.
TEST_F(EditStyleTest, PendingStylesHoldUntilTheNextInsertion)
{
    set("abc");
    edit_set_selection(field, {}, 3, 3);
    const uint16_t bold = kBold;
    edit_set_pending_styles(field, &bold, 1);
    EditFontInfo font;
    edit_selection_style(field, &font, nullptr, nullptr);
    EXPECT_EQ(font.color, 0x0000FFu);
    EXPECT_STREQ(font.font_name, "Courier New");
    EXPECT_EQ(font.size, 10);
    EXPECT_EQ(font.style_bits & kFontBold, uint32_t(kFontBold));
    edit_insert_text(field, "d", 1);
    edit_selection_style(field, &font, nullptr, nullptr);
    EXPECT_EQ(font.color, 0x000000u);
    EXPECT_STREQ(font.font_name, "Arial");
}

// With every out-pointer null, only the returned mask is compared. A caret at 2 and the selection
// 0..3 lie in one run and give the same value. The selection 1..5 spans kBody and kBold, which
// clears the colour, font and bold bits but leaves the alignment bit set.
TEST_F(EditStyleTest, TheMaskKeepsOnlyWhatTheWholeSelectionShares)
{
    set("abcdef", { { 0, kBody }, { 3, kBold } });
    edit_set_selection(field, {}, 2, 2);
    EXPECT_EQ(edit_selection_style(field, nullptr, nullptr, nullptr), 0x4003FF7Fu);
    edit_set_selection(field, {}, 0, 3);
    EXPECT_EQ(edit_selection_style(field, nullptr, nullptr, nullptr), 0x4003FF7Fu) << "one run";
    edit_set_selection(field, {}, 1, 5);
    uint32_t mask = edit_selection_style(field, nullptr, nullptr, nullptr);
    EXPECT_EQ(mask & (kStyleColor | kStyleFont | kFontBold), 0u);
    EXPECT_NE(mask & kStyleAlignment, 0u);
}

// The kTabs run yields two tab stops, 36 and -100. The paragraph's tab array comes back as a
// memory handle that the caller locks, reads, unlocks and then frees. The values passed to
// edit_set_appearance return in the field description unchanged.
TEST_F(EditStyleTest, ParagraphAndFieldDescriptions)
{
    set("a\tb", { { 0, kTabs } });
    edit_set_appearance(field, 3, 0x123456, 0x7001);
    EditParagraphInfo paragraph;
    EditFieldInfo info;
    edit_selection_style(field, nullptr, &paragraph, &info);
    // The count is asserted first so that tabs[1] is never read from a shorter array.
    ASSERT_EQ(paragraph.tab_count, 2);
    const int32_t* tabs = static_cast<const int32_t*>(mem_lock(paragraph.tabs));
    EXPECT_EQ(tabs[0], 36);
    EXPECT_EQ(tabs[1], -100);
    mem_unlock(paragraph.tabs);
    mem_free(paragraph.tabs);
    EXPECT_EQ(paragraph.left_limit, kLayout.left);
    EXPECT_EQ(paragraph.right_limit, kLayout.right);
    EXPECT_EQ(info.background, 0x123456u);
    EXPECT_EQ(info.draw_mode, 3);
    EXPECT_EQ(info.line_spacing, 0x7001);

    set("abc", { { 0, kFirstIndentOut } });
    EXPECT_EQ(edit_style_value_at_selection(field), -10) << "corrected to minus the left indent";
}

} // namespace
} // namespace edittest
