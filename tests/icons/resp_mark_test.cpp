// Response marks over a piece the piece maker writes, on a headless stage: where a mark lies,
// its glyph before and after its response is matched and after the interaction is entered
// anew, and the one mark object an interaction owns only when it has a marked HotSpot.
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/responses/resp_mark.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"

namespace {

using namespace enginetest;

constexpr uint32_t kBlack = 0x000000;

// "Ask" erases its display when it is left, not at a match. "Spot" is marked, its area
// (100, 100)-(200, 140); "Plain" is a HotSpot without the mark; "Object" a marked HotObject;
// "Nowhere" a marked HotSpot without an area; "Leave" exits. "Bare" prevents automatic erasing;
// "Kept" has no marked response.
constexpr const char* kMarkPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Ask" {
        attr 7 2
        icon calc "Spot" class 3 {
            bytes layout 1 hex 6400 6400 c800 8c00
            attr 0x10B0308 1
        }
        icon calc "Plain" class 3 {
            bytes layout 1 hex 0a00 0a00 3200 1e00
        }
        icon calc "Object" class 11 {
            bytes layout 1 hex 6400 6400 c800 8c00
            attr 0x10B0308 1
        }
        icon calc "Nowhere" class 3 {
            attr 0x10B0308 1
        }
        icon calc "Leave" class 6 {
            attr 0x1000430 1
        }
    }
    icon interaction "Bare" {
        attr 9 1
        icon calc "Hit" class 3 {
            bytes layout 1 hex 6400 6400 c800 8c00
            attr 0x10B0308 1
        }
    }
    icon interaction "Kept" {
        icon calc "Unmarked" class 3 {
            bytes layout 1 hex 6400 6400 c800 8c00
        }
    }
}
)";

class MarkTest : public EngineTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("MarkStage", 320, 200);
        ASSERT_TRUE(window);
        icons_install();
        ASSERT_EQ(open_piece_file(kMarkPiece), 0);
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icons_reset();
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
    }
    uint32_t pixel(int32_t x, int32_t y)
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t value = plat::get_pixel(dc, x, y) & 0xFFFFFF;
        plat::release_dc(window, dc);
        return value;
    }
    // The unmatched glyph is a box: its corner (111, 117) is drawn, the mark point is not;
    // the matched one is a diamond: the other way round.
    void expect_glyph(int glyph)
    {
        uint32_t background = pixel(300, 190);
        ASSERT_NE(background, kBlack);
        EXPECT_EQ(pixel(111, 117), glyph == kMarkGlyphUnmatched ? kBlack : background);
        EXPECT_EQ(pixel(114, 120), glyph == kMarkGlyphMatched ? kBlack : background);
    }
    void walk_to_wait()
    {
        std::vector<std::string> steps = walk();
        ASSERT_EQ(steps.back(), "Ask 2");
    }
};

TEST_F(MarkTest, OnlyAMarkedHotSpotWithAnAreaHasAMark)
{
    struct Row {
        const char* response;
        bool marked;
        Rect rect;
    };
    const Row rows[] = {
        { "Spot", true, Rect { 102, 108, 126, 132 } },
        { "Plain", false, {} },
        { "Object", false, {} },
        { "Nowhere", false, {} },
        { "Hit", true, Rect { 102, 108, 126, 132 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.response);
        Rect rect {};
        ASSERT_EQ(resp_mark_rect(piece_icon(row.response), rect), row.marked);
        if (row.marked) {
            EXPECT_TRUE(plat::equal_rect(rect, row.rect));
        }
    }
    resp_mark_create(piece_icon("Kept"));
    EXPECT_FALSE(dobj_icon_exists(piece_icon("Kept"), kObjectKindMark));
}

// The mark shows the box until its response is matched, then the diamond, and the box again
// once the interaction is entered anew.
TEST_F(MarkTest, TheGlyphFollowsTheMatchesSinceEntry)
{
    walk_to_wait();
    IconId ask = piece_icon("Ask");
    ASSERT_TRUE(dobj_icon_exists(ask, kObjectKindMark));
    expect_glyph(kMarkGlyphUnmatched);
    resp_take(piece_icon("Spot"), 1);
    walk_to_wait();
    expect_glyph(kMarkGlyphMatched);
    resp_take(piece_icon("Leave"), 1);
    (void)walk();
    EXPECT_FALSE(dobj_icon_exists(ask, kObjectKindMark)); // gone with the interaction's display
    exec_set_current(ask, kStateEnter);
    walk_to_wait();
    ASSERT_TRUE(dobj_icon_exists(ask, kObjectKindMark));
    expect_glyph(kMarkGlyphUnmatched);
    // With the erase at a match, the marks go with the interaction's display.
    node_set_attr(ask, kAttrInteractionErase, 1);
    resp_take(piece_icon("Spot"), 1);
    walk_to_wait();
    EXPECT_FALSE(dobj_icon_exists(ask, kObjectKindMark));
}

// The mark object takes the interaction's sequence number and goes with its displays, unless
// the interaction prevents automatic erasing; it is never hit.
TEST_F(MarkTest, TheMarkObjectIsErasedWithTheInteractionUnlessPrevented)
{
    struct Row {
        const char* interaction;
        bool numbered;
    };
    for (const Row& row : { Row { "Ask", true }, Row { "Bare", false } }) {
        SCOPED_TRACE(row.interaction);
        IconId icon = piece_icon(row.interaction);
        icon_state_set_seq(icon, icon_seq_next());
        resp_mark_create(icon);
        resp_mark_create(icon); // once
        DlistRecord object = dobj_find_icon(icon, kObjectKindMark);
        ASSERT_TRUE(object);
        EXPECT_EQ(dobj_icon_sequence(object.get()), row.numbered ? int(icon_state_seq(icon)) : 0);
        EXPECT_EQ(dobj_icon_erase_allowed(object.get()), row.numbered ? 1 : 0);
        DisplayMsgArg arg;
        arg.x = 114;
        arg.y = 120;
        EXPECT_EQ(dobj_send(object.get(), kMsgHitTest, &arg), 0);
        object.unlock();
        dobj_erase_by_sequence(icon_state_seq(icon), icon_state_seq(icon));
        EXPECT_EQ(dobj_icon_exists(icon, kObjectKindMark), !row.numbered);
    }
}

} // namespace
