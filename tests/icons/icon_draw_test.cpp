// The drawing functions and function pictures: the pen rules and SetMode's range, the drawing
// state as its stored 48 bytes (kept by slot 23 across Save and Restore), shapes joining the
// icon's kind-10 group with LastX and LastY, the Set functions' fields, the picture's layer,
// plane and erase permission, and how the picture passes messages to its members.
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "tests/display/stage_window.h"
#include "tests/icons/icons_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <gtest/gtest.h>
#include <vector>

namespace iconstest {
namespace {

constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon calc "Code"
    icon calc "Kept" {
        attr 9 1
    }
}
)";

enum : int {
    kZoomRect = 41,
    kSetLayer = 45,
    kLine = 53,
    kBox = 66,
    kCircle = 67,
    kDrawLine = 81,
    kDrawBox = 82,
    kDrawCircle = 83,
    kSetMode = 173,
    kSetFill = 174,
    kSetFrame = 175,
    kSetLine = 176,
};

// The default state by hand: mode 4, flags 1 and 0, no arrows, fill on in black on white, an
// empty pattern, the frame on, pen 1 x 1, black on white, an empty line pattern.
const std::vector<uint8_t> kDefaultState = {
    4, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, //
    0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, //
    0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
};

class IconDrawTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        sysvar_build_table();
        ASSERT_TRUE(sysfn_build_table());
        icons_bind_calculations();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        sysfn_draw_state_reset();
    }
    void TearDown() override
    {
        IconsTest::TearDown();
        sysfn_reset();
        sysvar_reset_table();
        list_tables_free();
        symdict_release();
    }
    void call(int index, std::vector<int32_t> numbers, const char* icon = "Code")
    {
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            val_set_integer(numbers[i], args[i]);
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(
            piece_icon(icon), kSysFnFirstId + index, int(args.size()), args.data(), result);
        val_free(result);
    }
    static std::vector<uint8_t> state()
    {
        std::vector<uint8_t> bytes(48);
        sysfn_draw_state_get(bytes.data());
        return bytes;
    }
    int32_t read(int index)
    {
        ScriptValue out;
        val_init(out);
        (void)var_get(piece_icon("Code"), uint16_t(kSysVarFirstId + index), 0, out);
        return val_integer(out);
    }
    // The picture's member count, layer and plane bits; -1 without a picture.
    struct Picture {
        int members = -1;
        int32_t layer = 0;
        uint16_t planes = 0;
        bool erasable = false;
    };
    Picture picture(const char* icon = "Code")
    {
        Picture out;
        DlistRecord object = dobj_find_icon(piece_icon(icon), kFunctionPictureKind);
        if (!object)
            return out;
        DisplayList members = group_members(object.get());
        out.members = 0;
        if (dlist_lock(members)) {
            DlistOrder order(members, DlistWalk::forward);
            for (uint8_t* member = order.first(); member; member = order.next(member))
                ++out.members;
            dlist_unlock(members);
        }
        out.layer = dobj_icon_layer(object.get());
        out.planes = uint16_t(dobj_flags(object.get()) & kDobjPlaneBits);
        out.erasable = plat::load_u32le(dobj_icon_tail(object.get()) + kIconTailEraseAllowed) != 0;
        return out;
    }
};

TEST_F(IconDrawTest, TheStateIsTheStoredStyleAndSlot23KeepsIt)
{
    EXPECT_EQ(state(), kDefaultState);
    call(kSetMode, { 5 }); // out of range: ignored
    EXPECT_EQ(state()[0], 4);
    call(kSetMode, { 2 });
    call(kSetFill, { 0, 0x123456 });
    std::vector<uint8_t> set = state();
    EXPECT_EQ(set[0], 2);
    EXPECT_EQ(set[6], 0x56);

    std::vector<uint8_t> slot(50);
    ModuleMessage save;
    save.message = kModSave;
    save.size = 50;
    save.state = slot.data();
    ASSERT_EQ(misc_module(&save), 0);
    EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 2, slot.end()), set);
    sysfn_draw_state_reset();
    ModuleMessage restore = save;
    restore.message = kModRestore;
    ASSERT_EQ(misc_module(&restore), 0);
    EXPECT_EQ(state(), set);

    std::vector<uint8_t> fresh(50);
    ModuleMessage init;
    init.message = kModInit;
    init.state = fresh.data();
    ASSERT_EQ(misc_module(&init), 0);
    EXPECT_EQ(std::vector<uint8_t>(fresh.begin() + 2, fresh.end()), kDefaultState); // not zeros
}

// The learner's records show the drawing state (colours as RRGGBB) and carry the layer for new
// shapes in the bytes the drawing state leaves unused: a restore gives it back.
TEST_F(IconDrawTest, TheRecordsShowTheDrawingStateAndKeepTheLayer)
{
    call(kSetMode, { 2 });
    call(kSetFill, { 1, 0x3366CC });
    call(kSetFrame, { 0, 0x00FF00 });
    call(kSetLine, { 3 });
    call(kBox, { 5, 0, 0, 10, 10 });
    call(kSetLayer, { 3 });
    std::vector<uint8_t> bytes = state();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 14, bytes.begin() + 18),
        (std::vector<uint8_t> { 3, 0, 0, 0 }));
    close_piece();
    std::string dump;
    ASSERT_EQ(pm_dump_learner(host("piece.rec"), host("piece.v5r"), dump), 0) << dump;
    EXPECT_NE(dump.find("\ndrawing mode 2 arrows 3 fill 1 CC6633 frame 0 00FF00 pen 5 5 layer 3\n"),
        std::string::npos)
        << dump;

    sysfn_draw_state_reset();
    bytes[14] = bytes[15] = bytes[16] = 0xFF; // a layer past the highest is clamped
    bytes[17] = 0x7F;
    sysfn_draw_state_set(bytes.data());
    std::vector<uint8_t> clamped = state();
    EXPECT_EQ(std::vector<uint8_t>(clamped.begin() + 14, clamped.begin() + 18),
        (std::vector<uint8_t> { 0xFF, 0x7F, 0, 0 }));
    bytes[14] = 3;
    bytes[15] = bytes[16] = bytes[17] = 0;
    sysfn_draw_state_set(bytes.data());
    EXPECT_EQ(state(), bytes);
}

// A pen of 0 or more is kept; a negative one draws an erasing shape and the state comes back.
TEST_F(IconDrawTest, PensAndErasingShapes)
{
    call(kBox, { 7, 0, 0, 10, 10 });
    EXPECT_EQ(state()[28], 7); // pen width
    EXPECT_EQ(state()[30], 7); // pen height
    std::vector<uint8_t> before = state();
    call(kBox, { -1, 0, 0, 10, 10 });
    EXPECT_EQ(state(), before);
    EXPECT_EQ(picture().members, 2);
}

TEST_F(IconDrawTest, ShapesJoinOnePictureWithTheLastPoint)
{
    call(kLine, { 0, 5, 5, 5, 5 }); // no length, still a shape
    call(kBox, { 0, 140, 140, 220, 200 });
    Picture p = picture();
    EXPECT_EQ(p.members, 2);
    EXPECT_EQ(p.layer, 0);
    EXPECT_EQ(p.planes, kDobjPlaneBottom);
    EXPECT_TRUE(p.erasable);
    EXPECT_EQ(read(kSvLastX), 220);
    EXPECT_EQ(read(kSvLastY), 200);

    call(kSetLayer, { 3 }); // a new layer moves it to the middle plane
    call(kBox, { 0, 0, 0, 4, 4 });
    p = picture();
    EXPECT_EQ(p.members, 3);
    EXPECT_EQ(p.layer, 3);
    EXPECT_EQ(p.planes, kDobjPlaneMiddle);

    call(kBox, { 0, 0, 0, 4, 4 }, "Kept"); // attribute 9: kept from automatic erasing
    EXPECT_FALSE(picture("Kept").erasable);
}

// Each Set function writes its own fields of the stored state; a colour left out stays.
TEST_F(IconDrawTest, SetFunctionsWriteTheirFields)
{
    struct Row {
        const char* name;
        int index;
        std::vector<int32_t> args;
        std::vector<std::pair<size_t, uint8_t>> bytes; // offset, value
    };
    const Row kRows[] = {
        { "frame off in green", kSetFrame, { 0, 0x00FF00 },
            { { 26, 0 }, { 32, 0 }, { 33, 0xFF }, { 34, 0 } } },
        { "frame on, colour kept", kSetFrame, { 1 }, { { 26, 1 }, { 33, 0xFF } } },
        { "fill off in red", kSetFill, { 0, 0x0000FF }, { { 4, 0 }, { 6, 0xFF } } },
        { "arrows at both ends", kSetLine, { 3 }, { { 3, 3 } } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> expected = state();
        for (auto [at, value] : row.bytes)
            expected[at] = value;
        call(row.index, row.args);
        EXPECT_EQ(state(), expected);
    }
}

// Line, Box and Circle add a line, a rectangle and an oval, in the order called.
TEST_F(IconDrawTest, EachShapeFunctionAddsItsKind)
{
    call(kLine, { 0, 0, 0, 10, 10 });
    call(kBox, { 0, 0, 0, 10, 10 });
    call(kCircle, { 0, 20, 20, 40, 30 });
    DlistRecord object = dobj_find_icon(piece_icon("Code"), kFunctionPictureKind);
    ASSERT_TRUE(object);
    DisplayList members = group_members(object.get());
    std::vector<uint32_t> kinds;
    ASSERT_TRUE(dlist_lock(members));
    DlistOrder order(members, DlistWalk::forward);
    for (uint8_t* member = order.first(); member; member = order.next(member))
        kinds.push_back(group_handler_to_index(dobj_kind(member)));
    dlist_unlock(members);
    EXPECT_EQ(kinds, (std::vector<uint32_t> { kMemberLine, kMemberRect, kMemberOval }));
    EXPECT_EQ(read(kSvLastX), 40);
    EXPECT_EQ(read(kSvLastY), 30);
}

// A member that takes a press inside its bounds and records every other message.
constexpr uint32_t kPressKind = kDobjOtherKinds + 13;
int32_t press_in_bounds(uint8_t* object, int message, DisplayMsgArg* arg)
{
    bool inside = arg && plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg->x, arg->y });
    if (message == kMsgHitTest)
        return inside ? 1 : 0;
    disptest::g_screen->sent.push_back({ dobj_id(object), message });
    return message == kMsgMouseDown ? 1 : 0;
}

// The picture hands the mouse to the member the button went down on, and only to it; frame
// steps and window messages reach every member; a purge takes deleted members out first.
TEST_F(IconDrawTest, ThePictureRoutesMessagesToItsMembers)
{
    dobj_register_kind(kPressKind, press_in_bounds);
    DisplayList members;
    const uint16_t flags = kDobjVisible | kDobjPlaneBottom;
    uint32_t back = disptest::append(members, kPressKind, flags, Rect { 0, 0, 100, 100 });
    uint32_t front = disptest::append(members, kPressKind, flags, Rect { 0, 0, 50, 50 });
    std::vector<uint8_t> record = disptest::make_record(
        kDobjHeaderSize + kDlistHeaderSize, kKindDrawingSurface, flags, Rect { 0, 0, 100, 100 });
    group_set_members(record.data(), members);
    DisplayList& stage = dlist_stage();
    uint32_t id = dlist_append(stage, record.data());
    auto send = [&](int message, int x = 0, int y = 0) {
        DisplayMsgArg arg;
        arg.x = x;
        arg.y = y;
        dlist_lock(stage);
        int32_t answer = dobj_send(dlist_find_top(stage, id), message, &arg);
        dlist_unlock(stage);
        return answer;
    };
    using disptest::Sent;
    struct Row {
        const char* name;
        int x, y; // where the button goes down
        std::vector<Sent> heard; // by the press, a move and the release
    };
    const Row kRows[] = {
        { "both cover it: the front one", 10, 10,
            { { front, kMsgMouseDown }, { front, kMsgTrackMove }, { front, kMsgMouseUp } } },
        { "only the back one", 80, 80,
            { { back, kMsgMouseDown }, { back, kMsgTrackMove }, { back, kMsgMouseUp } } },
        { "none: nobody hears the mouse", 300, 300, {} },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        screen.sent.clear();
        EXPECT_EQ(send(kMsgMouseDown, row.x, row.y), row.heard.empty() ? 0 : 1);
        send(kMsgTrackMove, row.x, row.y);
        send(kMsgMouseUp, row.x, row.y);
        EXPECT_EQ(screen.sent, row.heard);
    }
    for (int message : { int(kMsgFrameStep), int(kMsgWindowShown), int(kMsgWindowClosing) }) {
        SCOPED_TRACE(message);
        screen.sent.clear();
        send(message);
        EXPECT_EQ(screen.sent, (std::vector<Sent> { { front, message }, { back, message } }));
    }

    dlist_lock(stage);
    uint8_t* picture = dlist_find_top(stage, id);
    DisplayList inside = group_members(picture);
    dlist_lock(inside);
    uint8_t* gone = dlist_find_top(inside, front);
    dobj_set_flags(gone, uint16_t(dobj_flags(gone) | kDobjDeleted));
    dlist_unlock(inside);
    dlist_unlock(stage);
    send(kMsgBeforePurge);
    screen.sent.clear();
    send(kMsgFrameStep);
    EXPECT_EQ(screen.sent, (std::vector<Sent> { { back, kMsgFrameStep } }))
        << "the deleted member is gone";
    send(kMsgDestroy);
}

// The learner drags shapes out on a stage window: the press point starts them, the left button's
// state decides whether they start at all.
class IconDragTest : public IconDrawTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        IconDrawTest::SetUp();
        window = disptest::open_stage_window("IconDragStage", 320, 200);
        ASSERT_TRUE(window);
        screen_set_window(window);
        resp_mouse_reset();
        exec_set_state(kStateRunning);
    }
    void TearDown() override
    {
        resp_mouse_reset();
        icon_draw_reset();
        set_button(false);
        screen_set_window({});
        plat::destroy_window(window);
        plat::script_reset();
        plat::backend_set(nullptr);
        plat::clock_use_real();
        IconDrawTest::TearDown();
    }
    static void set_button(bool down)
    {
        uint8_t keys[256] = {};
        keys[plat::VK_LBUTTON] = down ? 0x80 : 0;
        plat::set_keyboard_state(keys);
    }
    // The button goes down at the point, as the window's press would.
    static void press(int32_t x, int32_t y)
    {
        set_button(true);
        resp_mouse_down(x, y, 0);
    }
    uint32_t pixel(int32_t x, int32_t y)
    {
        plat::DcHandle dc = plat::get_dc(window);
        uint32_t colour = plat::get_pixel(dc, x, y);
        plat::release_dc(window, dc);
        return colour;
    }
    // The bounds of the picture's members, in order.
    std::vector<Rect> members()
    {
        std::vector<Rect> out;
        DlistRecord object = dobj_find_icon(piece_icon("Code"), kFunctionPictureKind);
        if (!object)
            return out;
        DisplayList list = group_members(object.get());
        if (!dlist_lock(list))
            return out;
        DlistOrder order(list, DlistWalk::forward);
        for (uint8_t* member = order.first(); member; member = order.next(member))
            out.push_back(dobj_rect(member, kDobjBounds));
        dlist_unlock(list);
        return out;
    }
};

// Without the button held (or with its release already queued) nothing starts and nothing waits.
TEST_F(IconDragTest, NoDragWithoutTheButtonHeld)
{
    struct Row {
        const char* name;
        bool down;
        bool release_queued;
    };
    const Row kRows[] = {
        { "button up", false, false },
        { "release queued", true, true },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        resp_mouse_down(30, 30, 0);
        set_button(row.down);
        if (row.release_queued)
            plat::post_message(window, plat::WM_LBUTTONUP, 0, plat::make_lparam(30, 30));
        call(kDrawBox, { 0 });
        EXPECT_EQ(exec_context().state, kStateRunning);
        EXPECT_NE(resp_mouse_mode(), kMouseDrawing);
        EXPECT_EQ(picture().members, -1);
        plat::Msg drop;
        while (plat::peek_message(drop, plat::PM_REMOVE)) { }
        resp_mouse_reset();
    }
}

// The band is inverted on the window while the pointer moves and inverted away again; back at
// the start there is none. The release adds the shape kept inside the rectangle given (the start
// moved into it too), and the kernel goes on.
TEST_F(IconDragTest, TheBandFollowsThePointerAndTheReleaseAddsTheShapeInsideTheLimit)
{
    const uint32_t blank = pixel(40, 35);
    press(5, 5); // outside the limit: the start becomes its corner
    call(kDrawBox, { 0, 20, 20, 100, 60 });
    EXPECT_EQ(exec_context().state, kStateWaitDrawing);
    EXPECT_EQ(state()[0], 2) << "the band inverts";
    resp_mouse_move(50, 40);
    EXPECT_NE(pixel(40, 35), blank);
    resp_mouse_move(20, 20); // the start itself: no band
    EXPECT_EQ(pixel(40, 35), blank);
    resp_mouse_move(300, 300);
    set_button(false);
    resp_mouse_up(300, 300);
    EXPECT_EQ(exec_context().state, kStateRunning);
    std::vector<uint8_t> expected = kDefaultState;
    expected[28] = expected[30] = 0; // pen 0
    EXPECT_EQ(state(), expected) << "the author's mode is back";
    EXPECT_EQ(members(), (std::vector<Rect> { Rect { 20, 20, 100, 60 } }));
    EXPECT_EQ(read(kSvLastX), 100);
    EXPECT_EQ(read(kSvLastY), 60);
}

// A negative pen drags an erasing shape and the state comes back after it; losing the mouse
// ends the drag where the pointer was, as a release there would.
TEST_F(IconDragTest, ErasingDragsAndLosingTheMouse)
{
    std::vector<uint8_t> before = state();
    press(10, 10);
    call(kDrawCircle, { -1 });
    EXPECT_EQ(state()[0], 2);
    resp_mouse_move(60, 70);
    resp_capture_lost();
    EXPECT_EQ(exec_context().state, kStateRunning);
    EXPECT_EQ(resp_mouse_mode(), kMouseIdle);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(members().size(), 1u);
    EXPECT_EQ(read(kSvLastX), 60);
    EXPECT_EQ(read(kSvLastY), 70);

    // A line that never left its start is still added.
    press(15, 15);
    call(kDrawLine, { 2 });
    resp_mouse_up(15, 15);
    EXPECT_EQ(members().size(), 2u);
    EXPECT_EQ(state()[28], 2); // pen width kept
}

// ZoomRect on the window: each 16 ms step inverts its rectangle's frame, and six steps later
// inverts it again. Watched at the left edge of step 10's rectangle (a = 55 of 136 from the
// point (160, 100) to the 320 x 200 client area: x 96), where no other step's frame passes.
std::vector<uint32_t> s_zoom_frames;
plat::WindowHandle s_zoom_window;
void watch_zoom_step(uint32_t max_ms)
{
    plat::DcHandle dc = plat::get_dc(s_zoom_window);
    s_zoom_frames.push_back(plat::get_pixel(dc, 96, 100));
    plat::release_dc(s_zoom_window, dc);
    plat::clock_advance(max_ms);
}

TEST_F(IconDragTest, ZoomRectInvertsEachRectangleOnTheWindowForSixSteps)
{
    const uint32_t blank = pixel(96, 100);
    s_zoom_frames.clear();
    s_zoom_window = window;
    plat::clock_use_virtual(1000, 0);
    plat::clock_set_wait_hook(watch_zoom_step);
    call(kZoomRect, { 160, 100 });
    plat::clock_set_wait_hook(nullptr);
    ASSERT_EQ(s_zoom_frames.size(), 23u) << "one wait of 16 ms a step";
    for (int step = 0; step < 23; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(s_zoom_frames[size_t(step)] != blank, step >= 10 && step < 16);
    }
    EXPECT_EQ(pixel(96, 100), blank) << "nothing left behind";
}

// Each growth step inverts the rectangle a / 136 of the way there; six steps later it is
// inverted again, which takes it away: 17 rectangles drawn and removed in 23 steps.
TEST(ZoomRect, RectanglesGrowInStepsAndLeaveSixStepsLater)
{
    std::vector<ZoomStep> steps
        = sysfn_zoom_steps(Rect { 0, 0, 0, 0 }, Rect { 0, 0, 136, 272 }, true);
    ASSERT_EQ(steps.size(), 34u);
    struct Row {
        size_t at;
        int step;
        int32_t right; // a: i(i+1)/2 of the drawn step
    };
    static const Row kRows[] = {
        { 0, 0, 0 }, { 1, 1, 1 }, { 5, 5, 15 }, { 6, 6, 21 },
        { 7, 6, 0 }, // the sixth step removes the first
        { 26, 16, 136 }, { 27, 16, 55 }, { 28, 17, 66 },
        { 33, 22, 136 }, // the last step removes the whole window's
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.at);
        EXPECT_EQ(steps[row.at].step, row.step);
        EXPECT_EQ(steps[row.at].rect.right, row.right);
        EXPECT_EQ(steps[row.at].rect.bottom, 2 * row.right);
    }
    // Shrinking: a = i(33 - i)/2 also ends at 136.
    std::vector<ZoomStep> shrinking
        = sysfn_zoom_steps(Rect { 0, 0, 0, 0 }, Rect { 0, 0, 136, 272 }, false);
    EXPECT_EQ(shrinking[1].rect.right, 16);
    EXPECT_EQ(shrinking[26].rect.right, 136);
}

} // namespace
} // namespace iconstest
