// The scroll bar: both looks' geometry, the page area held down on a virtual clock, the old
// look's arrow speeds, and thumb moves that repaint only the strip between old and new.
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "runtime/ui/edit/edit_draw.h"
#include "tests/ui/edit_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace edittest {
namespace {

using gditest::Canvas;

// One notified position change and the virtual tick at which it came.
struct Step {
    uint32_t tick;
    int32_t position;
};

// State shared by the callbacks: the recorded steps and the tick at which the pass hook lets the
// button up.
struct Tracking {
    std::vector<Step> steps;
    uint32_t release_at = 0;
};
// File-level so the free callback functions, which get no context, can reach it; SetUp resets it
// for each test.
Tracking s_tracking;

// Used as the bar's change callback; changes made without notification are not recorded.
void record(SbarHandle, int32_t position, bool notified, MemHandle)
{
    if (notified)
        s_tracking.steps.push_back({ plat::get_tick_count(), position });
}

void set_left_button(bool down)
{
    // Every other key reads as up; 0x80 is the bit that marks a key as down.
    uint8_t state[256] = {};
    state[plat::VK_LBUTTON] = down ? 0x80 : 0;
    plat::set_keyboard_state(state);
}

// One virtual millisecond a pass; the button comes up at the chosen time.
void pass(SbarHandle)
{
    // Each tracking pass costs exactly 1 ms, so the tick gaps the tests check count passes.
    plat::clock_advance(1);
    // The release is checked after the advance, so a hold of ms lasts ms passes.
    if (plat::get_tick_count() >= s_tracking.release_at)
        set_left_button(false);
}

class SbarTest : public OwnedEditTest {
protected:
    void SetUp() override
    {
        OwnedEditTest::SetUp();
        // The clock restarts for every test, so tick arithmetic does not depend on earlier tests.
        plat::clock_reset();
        plat::clock_use_virtual(1000, 0);
        // Drops steps and the release time left by an earlier test.
        s_tracking = Tracking {};
        // Tracking calls this hook on each pass; nothing else here advances the clock or lets the
        // button up.
        sbar_set_pass_hook(pass);
    }
    void TearDown() override
    {
        // Undoes the key state and cursor position that the tests set.
        plat::input_reset();
        plat::clock_reset();
        OwnedEditTest::TearDown();
    }
    // Holds the left button at the point (owner client coordinates) for ms of tracking.
    bool hold(SbarHandle bar, int32_t x, int32_t y, uint32_t ms)
    {
        plat::Point screen { x, y };
        // The cursor takes screen coordinates, while sbar_mouse_down takes owner client ones.
        plat::client_to_screen(owner, screen);
        plat::set_cursor_pos(screen.x, screen.y);
        plat::Msg msg;
        // Drains queued messages so tracking sees only what happens from here on.
        while (plat::peek_message(msg, plat::PM_REMOVE)) { }
        // The button reads as down before the press starts tracking; pass lets it up at
        // release_at.
        set_left_button(true);
        s_tracking.steps.clear();
        s_tracking.release_at = plat::get_tick_count() + ms;
        // Returns when tracking ends, after the steps have been recorded.
        return sbar_mouse_down(bar, x, y);
    }
};

TEST_F(SbarTest, GeometryOfBothLooks)
{
    // Expected rectangles for the up arrow, down arrow and track; track_length is how far the
    // thumb's top travels from position 0 to the maximum.
    struct Row {
        const char* name;
        SbarLook look;
        int32_t height, position, maximum;
        Rect up, down, track;
        int32_t track_length, thumb_height;
        bool has_thumb;
        int32_t thumb_top;
    };
    // The bar sits at x 10, y 20 and is 16 wide, so every rectangle spans x 11 to 25. In the new
    // look the thumb top runs from 35 at position 0 to 98 = 35 + 63 at 50, where its bottom meets
    // the down arrow at 104. In the old look the arrow box is at the bottom with no down
    // rectangle, and at 25 of 50 the thumb top is 21 + 71 * 25 / 50 = 56, truncated.
    const Row rows[] = {
        { "new look at the top", kSbarNewLook, 100, 0, 50, { 11, 21, 25, 36 }, { 11, 104, 25, 119 },
            { 11, 35, 25, 105 }, 63, 6, true, 35 },
        { "new look at the end", kSbarNewLook, 100, 50, 50, { 11, 21, 25, 36 },
            { 11, 104, 25, 119 }, { 11, 35, 25, 105 }, 63, 6, true, 98 },
        { "new look, nothing to scroll", kSbarNewLook, 100, 0, 0, { 11, 21, 25, 36 },
            { 11, 104, 25, 119 }, { 11, 35, 25, 105 }, 63, 6, true, 35 },
        { "old look halfway", kSbarOldLook, 100, 25, 50, { 11, 100, 25, 119 }, {},
            { 11, 21, 25, 101 }, 71, 7, true, 56 },
        { "new look too short for a track", kSbarNewLook, 37, 0, 50, { 11, 21, 25, 36 },
            { 11, 41, 25, 56 }, { 11, 35, 25, 42 }, 0, 6, false, 0 },
        { "old look too short for a track", kSbarOldLook, 20, 0, 50, { 11, 20, 25, 39 }, {},
            { 11, 21, 25, 21 }, -9, 7, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SbarHandle bar = sbar_create(owner, 10, 20, 16, row.height, nullptr, {}, {}, row.look);
        // The first argument is one more than the highest position the row sets.
        sbar_set_range(bar, row.maximum + 1, 1, 10, 5, 30);
        sbar_set_pos(bar, row.position, false);
        SbarGeometry g = sbar_geometry(bar);
        EXPECT_EQ(g.up, row.up);
        EXPECT_EQ(g.down, row.down);
        EXPECT_EQ(g.track, row.track);
        EXPECT_EQ(g.track_length, row.track_length);
        EXPECT_EQ(g.thumb_height, row.thumb_height);
        EXPECT_EQ(g.has_thumb, row.has_thumb);
        // Without a thumb its rectangle is left unchecked.
        if (row.has_thumb) {
            EXPECT_EQ(g.thumb, (Rect { 11, row.thumb_top, 25, row.thumb_top + row.thumb_height }));
        }
        // Each row gets a fresh bar.
        sbar_destroy(bar);
    }
}

TEST_F(SbarTest, APageAreaHeldStepsOnceThenAfter200MsThenEveryPassUntilTheThumbReachesThePointer)
{
    SbarHandle bar = sbar_create(owner, 100, 0, 16, 200, record, {}, {}, kSbarNewLook);
    // Each page step here moves the position by 50: the first lands on 50, and sixteen of them
    // reach 800.
    sbar_set_range(bar, 1001, 1, 50, 5, 30);
    // The track is 163 long from 15: the thumb's bottom passes y 150 after position 791.
    uint32_t start = plat::get_tick_count();
    // Press at y 150, in the track below the thumb, and hold for 1000 ms, far longer than the
    // stepping needs.
    ASSERT_TRUE(hold(bar, 108, 150, 1000));
    std::vector<int32_t> positions;
    for (const Step& step : s_tracking.steps)
        positions.push_back(step.position);
    ASSERT_GE(s_tracking.steps.size(), 3u);
    EXPECT_EQ(s_tracking.steps[0].position, 50);
    // The first step comes at once, within 2 passes of the press.
    EXPECT_LE(s_tracking.steps[0].tick - start, 2u) << "the first step at once";
    // The second step waits the repeat delay, with at most 2 passes of slack.
    EXPECT_GE(s_tracking.steps[1].tick - s_tracking.steps[0].tick, kSbarRepeatDelay);
    EXPECT_LE(s_tracking.steps[1].tick - s_tracking.steps[0].tick, kSbarRepeatDelay + 2);
    // The gap before the last step is left out of the every-pass check.
    for (size_t i = 2; i + 1 < s_tracking.steps.size(); i++)
        EXPECT_LE(s_tracking.steps[i].tick - s_tracking.steps[i - 1].tick, 1u)
            << "every pass, step " << i;
    // Stepping stops at 800, the first step past 791, although the button stays down.
    EXPECT_EQ(sbar_pos(bar), 800);
    EXPECT_EQ(positions.back(), 800);
    sbar_destroy(bar);
}

TEST_F(SbarTest, OldLookArrowSpeedsFollowThePointersDistanceFromTheMiddle)
{
    struct Row {
        int32_t distance; // below the middle of the arrow box
        int32_t step;
    };
    // Distance 0 gives no step, and the step grows with distance up to 30, where it stays at 9 and
    // 14; 5 and 30 are the last two values given to sbar_set_range.
    const Row rows[] = { { 0, 0 }, { 1, 5 }, { 2, 5 }, { 3, 8 }, { 5, 15 }, { 9, 30 }, { 14, 30 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.distance);
        SbarHandle bar = sbar_create(owner, 100, 0, 16, 200, record, {}, {}, kSbarOldLook);
        sbar_set_range(bar, 1001, 1, 50, 5, 30);
        // Starting mid-range keeps every step clear of both ends.
        sbar_set_pos(bar, 500, false);
        SbarGeometry g = sbar_geometry(bar);
        // The middle row of the up arrow box, from which the distance is counted.
        int32_t middle = (g.up.top + g.up.bottom) / 2;
        // The press on the box's top row, the pointer then at the distance: one step, at once.
        plat::Point screen { 108, middle + row.distance };
        plat::client_to_screen(owner, screen);
        // The release comes after 2 ms, so only the immediate first step happens and its size is
        // what gets checked.
        s_tracking.release_at = plat::get_tick_count() + 2;
        set_left_button(true);
        plat::set_cursor_pos(screen.x, screen.y);
        plat::Msg msg;
        while (plat::peek_message(msg, plat::PM_REMOVE)) { }
        // The press lands on the box's top row while the cursor already sits at the distance below
        // the middle.
        ASSERT_TRUE(sbar_mouse_down(bar, 108, g.up.top));
        EXPECT_EQ(sbar_pos(bar), 500 + row.step);
        sbar_destroy(bar);
    }
}

TEST_F(SbarTest, AThumbMoveRepaintsOnlyTheStripBetweenOldAndNew)
{
    Canvas canvas(200, 240);
    SbarHandle bar = sbar_create(owner, 100, 0, 16, 200, nullptr, {}, field, kSbarNewLook);
    sbar_set_range(bar, 101, 1, 50, 5, 30);
    // This full first draw is the base the later partial repaint is drawn over.
    sbar_draw(bar, canvas.dc);
    // A mark in the track below the strip stays: nothing repaints it.
    plat::GdiObject brush = plat::create_solid_brush(gditest::ref(0xFF0000));
    // The red mark sits at y 150 in the track, below the strip between the thumb's old and new
    // places.
    plat::fill_rect(canvas.dc, Rect { 104, 150, 110, 152 }, brush);
    plat::delete_object(brush);
    EditField* f = static_cast<EditField*>(mem_lock(field));
    // The move's repaint draws through the field's borrowed DC, so pointing it at the canvas
    // captures that repaint; it is cleared again before unlocking.
    f->borrowed_dc = canvas.dc;
    sbar_set_pos(bar, 30, true);
    f->borrowed_dc = {};
    mem_unlock(field);
    // The mark survives, so the move did not repaint the track below the strip.
    EXPECT_EQ(canvas.at(105, 151), 0xFF0000u);
    Canvas fresh(200, 240);
    sbar_draw(bar, fresh.dc);
    // Above y 140, over the bar's 16 columns, the partial repaint must match a full redraw of the
    // new state.
    for (int32_t y = 0; y < 140; y++)
        for (int32_t x = 100; x < 116; x++)
            ASSERT_EQ(canvas.at(x, y), fresh.at(x, y)) << x << "," << y;
    sbar_destroy(bar);
}

} // namespace
} // namespace edittest
