// Scrolling fields: layouts that change the text height keep the visible height, range and
// position; keys bring lines and the caret into view and page by the visible height; a thumb
// drag ends on a whole line; a short text has no thumb; the look reaches later bars only.
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit_module.h"
#include "tests/ui/edit_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace edittest {
namespace {

// Counts calls of the field's redraw callback; SetUp resets the count and installs count_redraw.
int s_redraws = 0;
void count_redraw(EditHandle, void*, const Rect*) { s_redraws++; }

uint32_t s_release_at = 0;
// Scroll bar pass hook for the thumb drag. Each pass moves the virtual clock one tick, and once
// s_release_at is reached it clears the whole keyboard state, which lets go of the left button and
// ends the drag.
void release_later(SbarHandle)
{
    plat::clock_advance(1);
    if (plat::get_tick_count() >= s_release_at) {
        uint8_t state[256] = {};
        plat::set_keyboard_state(state);
    }
}

// The display is 200 by 60 pixels, so kVisible matches its height.
constexpr Rect kScrollDisplay { 20, 20, 220, 80 };
constexpr int32_t kVisible = 60;

class EditScrollTest : public OwnedEditTest {
protected:
    void SetUp() override
    {
        // A virtual clock is set up so that the ticks release_later adds decide when a drag ends.
        OwnedEditTest::SetUp();
        plat::clock_reset();
        plat::clock_use_virtual(1000, 0);
        s_redraws = 0;
        edit_set_redraw_callback(field, count_redraw, nullptr);
    }
    void TearDown() override
    {
        // Input and clock are reset so that a pressed button or moved ticks from a drag do not
        // reach the next test.
        plat::input_reset();
        plat::clock_reset();
        OwnedEditTest::TearDown();
    }
    // Twelve lines in a field showing 60 pixels of them; the text height.
    int32_t twelve_lines()
    {
        std::string lines;
        for (int i = 1; i <= 12; i++)
            lines += (i > 1 ? "\r" : "") + std::string("line ") + std::to_string(i);
        // The layout rect has no bottom, so all twelve lines are laid out however short the
        // display is.
        edit_set_layout_rect(field,
            Rect { kScrollDisplay.left, kScrollDisplay.top, kScrollDisplay.right,
                kEditUnlimitedBottom });
        edit_set_display_rect(field, kScrollDisplay);
        set(lines);
        // scroll_wanted is set in the locked field block itself, before the scroll bar is made.
        EditField* f = static_cast<EditField*>(mem_lock(field));
        f->scroll_wanted = 1;
        mem_unlock(field);
        EXPECT_TRUE(edit_make_scrollbar(field, kVisible, nullptr));
        layout();
        // After layout, the display rect of a scrolling field spans the whole text; the 60 visible
        // pixels are kept apart as a height delta, as the first test checks.
        return text_height();
    }
    int32_t text_height()
    {
        Rect display;
        edit_get_display_rect(field, &display);
        return display.bottom - display.top;
    }
    // This assumes equal line heights, using the gap between the first two tops as the height of
    // every line.
    int32_t line_height() { return edit_line(field, 1).top - edit_line(field, 0).top; }
    SbarHandle bar()
    {
        // The bar handle sits two blocks deep: the field holds the scroll block, which holds the
        // bar. Both blocks are unlocked once the handle is read.
        EditField* f = static_cast<EditField*>(mem_lock(field));
        SbarHandle handle = static_cast<EditScrollBlock*>(mem_lock(f->scroll_block))->bar;
        mem_unlock(f->scroll_block);
        mem_unlock(field);
        return handle;
    }
    int32_t maximum()
    {
        // The bar's maximum is how far the text can scroll: the text height less the visible
        // height.
        ScrollBar* b = static_cast<ScrollBar*>(mem_lock(bar()));
        int32_t value = b->maximum;
        mem_unlock(bar());
        return value;
    }
};

TEST_F(EditScrollTest, LayoutsThatChangeTheHeightKeepDeltaRangeAndPosition)
{
    int32_t height = twelve_lines();
    ASSERT_GT(height, 2 * kVisible);
    EXPECT_EQ(edit_visible_height(field), kVisible);
    // With a delta of kVisible - height, the visible height is height + delta = 60.
    EXPECT_EQ(edit_scroll_height_delta(field), kVisible - height);
    EXPECT_EQ(maximum(), height - kVisible);
    EXPECT_TRUE(edit_scroll_enabled(field));
    Rect rect;
    edit_scrollbar_rect(field, &rect);
    // The bar sits right of the display, from x 220 to 236, and reaches one pixel above and one
    // below the 60 visible pixels.
    EXPECT_EQ(rect, (Rect { 220, 19, 236, 19 + kVisible + 2 }));
    edit_set_scroll_pos(field, 30, true);
    // A line more and a line less: the visible height stays, the range follows, the position
    // stays.
    edit_set_selection(field, {}, edit_text_length(field), edit_text_length(field));
    edit_type_char(field, {}, '\r');
    edit_show_change(field, {});
    EXPECT_EQ(text_height(), height + line_height());
    EXPECT_EQ(edit_visible_height(field), kVisible);
    EXPECT_EQ(maximum(), height + line_height() - kVisible);
    EXPECT_EQ(edit_scroll_pos(field), 30);
    edit_key_down(field, {}, kEditKeyBackspace);
    edit_show_change(field, {});
    EXPECT_EQ(text_height(), height);
    EXPECT_EQ(edit_visible_height(field), kVisible);
    EXPECT_EQ(maximum(), height - kVisible);
    Rect bounds;
    // The bounds add the bar's width on the right and end at the visible bottom 80, not at the
    // bottom of the full text.
    edit_get_bounds(field, &bounds);
    EXPECT_EQ(bounds, (Rect { 20, 20, 236, 80 })) << "the bar's width, the visible bottom";
}

TEST_F(EditScrollTest, KeysBringTheCaretIntoViewAndPageByTheVisibleHeight)
{
    int32_t height = twelve_lines();
    int32_t end = edit_text_length(field);
    struct Row {
        const char* name;
        int32_t key;
        int32_t position; // -1: the end of the text, scrolled fully down
        std::pair<int32_t, int32_t> selection;
    };
    // The rows run in order, each starting from the scroll position and selection the previous one
    // left.
    const Row rows[] = {
        { "Ctrl+End scrolls to the end", kEditKeyCtrl | kEditKeyEnd, height - kVisible,
            { end, end } },
        { "Ctrl+Home back to the top", kEditKeyCtrl | kEditKeyHome, 0, { 0, 0 } },
        { "Page Down by the visible height", kEditKeyPageDown, kVisible, { -1, -1 } },
        { "Shift+Page Down extends", kEditKeyShift | kEditKeyPageDown, 2 * kVisible, { -1, -2 } },
        { "Page Up", kEditKeyPageUp, kVisible, { -1, -1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto before = selection();
        edit_key_down(field, {}, row.key);
        EXPECT_EQ(edit_scroll_pos(field), row.position);
        // The caret after paging: the first line whose top is at or below the display top.
        int32_t first = 0;
        // Line tops are in display coordinates after scrolling, so the first top at or below the
        // display top belongs to the first line fully in view.
        for (int32_t i = 0; i < edit_line_count(field); i++)
            if (edit_line(field, i).top >= kScrollDisplay.top) {
                first = edit_line(field, i).first;
                break;
            }
        // A selection of -1 means the first line in view: a plain page key puts the caret there. A
        // second value of -2 marks Shift, which keeps the anchor from before the key and moves
        // only the other end.
        auto expected = row.selection;
        if (expected.first == -1)
            expected = expected.second == -2 ? std::make_pair(before.first, first)
                                             : std::make_pair(first, first);
        EXPECT_EQ(selection(), expected);
    }
    // Scrolling by keys must have redrawn the field at least once.
    EXPECT_GT(s_redraws, 0);
    // Down moves the caret line by line; the caret's line comes into view at the bottom.
    edit_key_down(field, {}, kEditKeyCtrl | kEditKeyHome);
    for (int i = 0; i < 5; i++)
        edit_key_down(field, {}, kEditKeyDown);
    int32_t caret_line = edit_line_of_position(field, selection().first);
    EXPECT_EQ(caret_line, 5);
    // It moved up by whole lines: fully shown, with a whole line at the top.
    EXPECT_LE(edit_line(field, caret_line + 1).top, kScrollDisplay.bottom);
    EXPECT_GT(edit_line(field, caret_line + 1).top, kScrollDisplay.bottom - line_height());
    EXPECT_EQ(edit_scroll_pos(field) % line_height(), 0);
}

TEST_F(EditScrollTest, AThumbDragEndsOnAWholeLine)
{
    twelve_lines();
    int32_t lh = line_height();
    sbar_set_pass_hook(release_later);
    SbarGeometry g = sbar_geometry(bar());
    ASSERT_TRUE(g.has_thumb);
    // Each drag starts from the thumb's current place, 2 pixels below its top, with the cursor
    // moved 9, 4 or -3 pixels from there; the scroll position carries over from one drag to the
    // next.
    for (int32_t drag : { 9, 4, -3 }) {
        SCOPED_TRACE(drag);
        int32_t before = edit_scroll_pos(field);
        g = sbar_geometry(bar());
        // The cursor is placed in screen coordinates before tracking starts, while the mouse call
        // gets the press point in the owner's coordinates.
        plat::Point screen { 228, g.thumb.top + 2 + drag };
        plat::client_to_screen(owner, screen);
        plat::set_cursor_pos(screen.x, screen.y);
        plat::Msg msg;
        while (plat::peek_message(msg, plat::PM_REMOVE)) { }
        uint8_t state[256] = {};
        // Pressing the left button in the keyboard state keeps tracking going until release_later
        // clears it five ticks later.
        state[plat::VK_LBUTTON] = 0x80;
        plat::set_keyboard_state(state);
        s_release_at = plat::get_tick_count() + 5;
        ASSERT_TRUE(edit_scrollbar_mouse(field, {}, 228, g.thumb.top + 2));
        int32_t after = edit_scroll_pos(field);
        ASSERT_NE(after, before);
        // Scrolling down snaps so that a line ends at the visible bottom; scrolling up snaps so
        // that a line starts at the top.
        if (after > before)
            EXPECT_EQ((after + kVisible) % lh, 0) << "a whole line ends at the visible bottom";
        else
            EXPECT_EQ(after % lh, 0) << "a whole line starts at the top";
    }
}

// One line fits in the 60 visible pixels, so scrolling is off and the bar has no thumb; if paging
// does anything, the position stays at 0.
TEST_F(EditScrollTest, AShortTextHasNoThumb)
{
    edit_set_display_rect(field, kScrollDisplay);
    set("one line");
    ASSERT_TRUE(edit_make_scrollbar(field, kVisible, nullptr));
    layout();
    EXPECT_FALSE(edit_scroll_enabled(field));
    EXPECT_FALSE(sbar_geometry(bar()).has_thumb);
    EXPECT_FALSE(edit_page(field, 1) && edit_scroll_pos(field) != 0);
}

// The look is taken when a bar is made: the earlier bar keeps the new look, and the one made
// afterwards gets the old.
TEST_F(EditScrollTest, TheOldLookReachesOnlyBarsMadeAfterwards)
{
    twelve_lines();
    SbarHandle earlier = bar();
    sbar_set_old_style(true);
    EditHandle later = edit_create(kLayout, kScrollDisplay, kSlot, owner);
    ASSERT_TRUE(edit_make_scrollbar(later, kVisible, nullptr));
    EditField* f = static_cast<EditField*>(mem_lock(later));
    SbarHandle later_bar = static_cast<EditScrollBlock*>(mem_lock(f->scroll_block))->bar;
    mem_unlock(f->scroll_block);
    mem_unlock(later);
    EXPECT_EQ(static_cast<ScrollBar*>(mem_lock(earlier))->look, kSbarNewLook);
    mem_unlock(earlier);
    EXPECT_EQ(static_cast<ScrollBar*>(mem_lock(later_bar))->look, kSbarOldLook);
    mem_unlock(later_bar);
    edit_destroy(later);
}

} // namespace
} // namespace edittest

namespace edittest {
namespace {

// Initializing the module fills the engine's scroll bar hook, which switches the global look both
// ways; terminating the module empties the hook again.
TEST_F(EditScrollTest, TheEnginesRestartHookBringsTheNewLookBack)
{
    edit_module_init();
    ASSERT_TRUE(hook_table<ExecScrollBarHooks>().sbar_set_old_style);
    hook_table<ExecScrollBarHooks>().sbar_set_old_style(1);
    EXPECT_TRUE(sbar_old_style());
    hook_table<ExecScrollBarHooks>().sbar_set_old_style(0);
    EXPECT_FALSE(sbar_old_style());
    edit_module_term();
    EXPECT_FALSE(hook_table<ExecScrollBarHooks>().sbar_set_old_style);
}

} // namespace
} // namespace edittest
