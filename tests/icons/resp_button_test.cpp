// Push buttons with the real engine and display list on a headless stage: the objects an
// Interaction's Button responses make, their pixels, clicks through the mouse road, a check box
// toggling Checked, an inactive button, refresh deferred to the idle pass, the Enter key on the
// default button, the Continue button of a Wait icon and its cascade, and restored records.
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/ui/buttons/btn.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xffffff, kFace = 0xc0c0c0, kShadow = 0x808080;

// "Red" exits, "Sound on" is a check box, "Off" is never active, "Enter" is the default button
// of its own interaction; "Pause" waits for its Continue button.
constexpr const char* kButtonsPiece = R"(kind PCRS
icon map "Top" {
    continue-label "Go"
    icon interaction "Ask" {
        icon calc "Red" response button {
            branch exit
            area 100 100 200 130
            button-style 6
            pointer 3
        }
        icon calc "Sound on" response button {
            area 100 150 260 170
            button-style 7
        }
        icon calc "Off" response button {
            area 100 190 200 220
            button-style 6
            active "0"
        }
        icon calc "Spot" response hot-spot {
            area 300 200 360 240
            attr 0x10B0640 1
        }
    }
    icon wait "Pause" {
        wait button
    }
    icon interaction "Second" {
        icon calc "Enter" response button {
            branch exit
            default-button
            area 4 24 84 48
            button-style 6
        }
        icon calc "Grey" response button {
            area 100 100 200 130
            button-style 6
            show-inactive
            active "0"
        }
    }
    icon wait "Again" {
        wait button
    }
    icon interaction "Third" {
        icon calc "Sized--a note" response button {
            button-style 6
        }
        icon calc "Grown" response button {
            button-style 6
            area 10 10 20 20
            area-expr left "10"
        }
    }
    icon wait "Placed" {
        wait button
        continue-place 50 60
    }
    icon wait "Boxed" {
        wait button
        continue-place 50 60 150 90
    }
}
)";

class ButtonsTest : public EngineTest {
protected:
    plat::WindowHandle window;
    const char* piece_text = kButtonsPiece;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("ButtonStage", 400, 300);
        ASSERT_TRUE(window);
        ASSERT_EQ(btn_init(), 1);
        icons_install();
        ASSERT_EQ(open_piece_file(piece_text), 0);
        btn_build_standard_set(piece_slot(), 1);
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icons_reset();
        btn_term();
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
    }
    uint32_t pixel(int32_t x, int32_t y) { return disptest::stage_pixel(window, x, y); }
    int count(uint32_t color, int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        int n = 0;
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x)
                n += pixel(x, y) == color;
        return n;
    }
    static IconId icon_of(const char* title) { return titled(kPieceSlot, title); }
    struct Seen {
        bool exists = false;
        Rect bounds {};
        int state = -1;
        uint16_t flags = 0;
        std::string label;
    };
    static Seen seen(const char* title, uint16_t kind = kObjectKindButton)
    {
        Seen s;
        DlistRecord found = dobj_find_icon(icon_of(title), kind);
        if (!found)
            return s;
        const uint8_t* data = found.get() + kDobjHeaderSize;
        s.exists = true;
        s.bounds = dobj_rect(found.get(), kDobjBounds);
        s.state = int(plat::load_u32le(data + kButtonState));
        s.flags = plat::load_u16le(data + kButtonFlags);
        s.label = reinterpret_cast<const char*>(data + kButtonLabel);
        return s;
    }
    void click(int32_t x, int32_t y)
    {
        resp_mouse_down(x, y, 0);
        resp_mouse_up(x, y);
    }
    void idle() { walk(); }
    // The icon's own display (object kind 0): a plain object hit inside its bounds.
    static constexpr uint32_t kPlainKind = kDobjOtherKinds + 14;
    void plain_display(IconId icon, const Rect& bounds)
    {
        dobj_register_kind(kPlainKind, [](uint8_t* object, int message, DisplayMsgArg* arg) {
            if (message != kMsgHitTest)
                return dobj_default_handler(object, message, arg);
            Rect at = dobj_rect(object, kDobjBounds);
            return int32_t(
                arg->x >= at.left && arg->x < at.right && arg->y >= at.top && arg->y < at.bottom);
        });
        std::vector<uint8_t> record(kDobjHeaderSize + 8 + kIconTailSize, 0);
        plat::store_u16le(record.data(), uint16_t(kDobjHeaderSize + 8));
        dobj_set_rect(record.data(), kDobjBounds, bounds);
        ASSERT_NE(
            dobj_create_for_icon(record.data(), kPlainKind, icon, 0, kDobjPlaneBottom, 0), 0u);
    }
    static int button_plane(const char* title)
    {
        DlistRecord found = dobj_find_icon(icon_of(title), kObjectKindButton);
        return found ? dobj_flags(found.get()) & kDobjPlaneBits : -1;
    }
};

TEST_F(ButtonsTest, AnInteractionShowsItsButtonsAndAClickTakesTheResponse)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    Seen red = seen("Red");
    ASSERT_TRUE(red.exists);
    EXPECT_EQ(red.bounds.left, 100);
    EXPECT_EQ(red.bounds.bottom, 130);
    EXPECT_EQ(red.state, 0);
    EXPECT_EQ(red.label, "Red");
    EXPECT_TRUE(red.flags & kButtonForResponse);
    EXPECT_FALSE(red.flags & kButtonDefault);
    // The newer push face in fixed colours, and label pixels inside.
    EXPECT_EQ(pixel(100, 100), kWhite);
    EXPECT_EQ(pixel(199, 129), kBlack);
    EXPECT_EQ(pixel(101, 101), kFace);
    EXPECT_EQ(pixel(198, 128), kShadow);
    EXPECT_GT(count(kBlack, 102, 102, 198, 128), 0);
    // "Off" is inactive without show-inactive: hidden, nothing drawn, never pressed.
    Seen off = seen("Off");
    ASSERT_TRUE(off.exists);
    EXPECT_TRUE(off.flags & kButtonHidden);
    EXPECT_EQ(off.state, 3);
    uint32_t background = pixel(390, 290);
    EXPECT_EQ(count(background, 100, 190, 200, 220), 100 * 30);
    click(150, 205);
    EXPECT_EQ(where(), "Ask 2");

    trace_set(kTraceButtons | kTraceKernel);
    resp_mouse_down(150, 115, 0);
    EXPECT_EQ(seen("Red").state, 2);
    EXPECT_EQ(pixel(100, 100), kBlack); // pressed: the edges swap
    EXPECT_EQ(pixel(101, 101), kShadow);
    resp_mouse_move(300, 115);
    EXPECT_EQ(seen("Red").state, 0);
    resp_mouse_move(150, 115);
    resp_mouse_up(150, 115);
    std::vector<std::string> steps = walk();
    // The exit response was taken: the Wait icon shows its Continue button.
    ASSERT_EQ(steps.back(), "Pause 2");
    EXPECT_FALSE(seen("Red").exists);
    Seen go = seen("Pause", kObjectKindContinue);
    ASSERT_TRUE(go.exists);
    EXPECT_EQ(go.label, "Go");
    EXPECT_EQ(go.bounds.left, 4);
    EXPECT_EQ(go.bounds.top, 24);
    EXPECT_EQ(go.bounds.right, 84);
    EXPECT_EQ(go.bounds.bottom, 48);
    EXPECT_EQ(pixel(4, 24), kWhite);
    EXPECT_EQ(pixel(83, 47), kBlack);
    click(40, 36);
    EXPECT_EQ(walk().back(), "Second 2");
    EXPECT_FALSE(seen("Pause", kObjectKindContinue).exists);
}

TEST_F(ButtonsTest, ACheckBoxTogglesCheckedOnACompleteClickOnly)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    IconId box = icon_of("Sound on");
    Seen before = seen("Sound on");
    EXPECT_TRUE(before.flags & kButtonToggles);
    EXPECT_EQ(before.state, 0);
    int black_before = count(kBlack, 100, 150, 114, 170);
    click(105, 160);
    walk(); // tried again: the button is made anew, checked
    EXPECT_EQ(seen("Sound on").state, 4);
    EXPECT_TRUE(icon_state_flags(box) & kIconChecked);
    EXPECT_EQ(count(kBlack, 100, 150, 114, 170) - black_before, 21);
    // Released outside: no toggle.
    resp_mouse_down(105, 160, 0);
    resp_mouse_move(300, 280);
    resp_mouse_up(300, 280);
    walk();
    // Let go in the hover form, the style having an image for it, until the pointer moves.
    EXPECT_EQ(seen("Sound on").state, 5);
    resp_mouse_move(300, 280);
    EXPECT_EQ(seen("Sound on").state, 4);
    EXPECT_TRUE(icon_state_flags(box) & kIconChecked);
    click(105, 160);
    walk();
    EXPECT_EQ(seen("Sound on").state, 0);
    EXPECT_FALSE(icon_state_flags(box) & kIconChecked);
    EXPECT_EQ(count(kBlack, 100, 150, 114, 170), black_before);
}

TEST_F(ButtonsTest, DisablingAndEnablingInOnePassDrawsNothing)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    IconId red = icon_of("Red");
    ASSERT_TRUE(resp_button_set_waiting(red, 0));
    EXPECT_TRUE(seen("Red").flags & kButtonRefreshPending);
    EXPECT_EQ(seen("Red").state, 0); // not yet
    // A refresh pending keeps the button from being pressed.
    resp_mouse_down(150, 115, 0);
    EXPECT_EQ(seen("Red").state, 0);
    resp_mouse_up(150, 115);
    ASSERT_TRUE(resp_button_set_waiting(red, 1));
    EXPECT_EQ(seen("Red").state, 0);
    EXPECT_FALSE(seen("Red").flags & kButtonRefreshPending);
    // Disabled and left so until the idle pass: it hides then.
    ASSERT_TRUE(resp_button_set_waiting(red, 0));
    provider<ButtonHooks>().buttons_refresh_pending();
    EXPECT_EQ(seen("Red").state, 3);
    EXPECT_TRUE(seen("Red").flags & kButtonHidden);
    EXPECT_FALSE(resp_button_set_waiting(icon_of("Pause"), 1)); // no button
}

TEST_F(ButtonsTest, TheDefaultButtonAnswersEnterAndAShownInactiveOneStaysGrey)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    EXPECT_FALSE(judge_press_focus_button()); // no default button in "Ask"
    click(150, 115);
    ASSERT_EQ(walk().back(), "Pause 2");
    // A Continue button is never the focus button.
    EXPECT_FALSE(judge_press_focus_button());
    click(40, 36);
    ASSERT_EQ(walk().back(), "Second 2");
    Seen enter = seen("Enter");
    EXPECT_TRUE(enter.flags & kButtonDefault);
    EXPECT_EQ(resp_focus_button().icon, icon_of("Enter"));
    Seen grey = seen("Grey");
    EXPECT_FALSE(grey.flags & kButtonHidden);
    EXPECT_EQ(grey.state, 3);
    click(150, 115); // disabled: nothing
    EXPECT_EQ(where(), "Second 2");
    trace_set(kTraceButtons);
    uint32_t before = plat::get_tick_count();
    EXPECT_TRUE(judge_press_focus_button());
    EXPECT_GE(plat::get_tick_count() - before, kButtonFeedbackMs);
    ASSERT_EQ(walk().back(), "Again 2");
    // Erased with its interaction: Enter presses nothing now.
    EXPECT_EQ(resp_focus_button().icon, 0u);
    EXPECT_FALSE(judge_press_focus_button());
}

TEST_F(ButtonsTest, ContinueButtonCascadesOffResponseButtonsOnce)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    IconId pause = icon_of("Pause");
    // "Red" covers nothing at (4, 24): a button placed there pushes the Continue button on.
    ASSERT_TRUE(resp_button_create(pause, kObjectKindContinue, 1));
    EXPECT_EQ(seen("Pause", kObjectKindContinue).bounds.left, 4);
    dobj_erase_icon(pause, kObjectKindContinue);
    IconId enter = icon_of("Enter");
    ASSERT_TRUE(resp_button_create(enter, kObjectKindButton, 1)); // at (4, 24)-(84, 48)
    ASSERT_TRUE(resp_button_create(pause, kObjectKindContinue, 1));
    Seen moved = seen("Pause", kObjectKindContinue);
    // (12, 32) still holds the other's centre; (20, 40) is clear.
    EXPECT_EQ(moved.bounds.left, 20);
    EXPECT_EQ(moved.bounds.top, 40);
    dobj_erase_icon(pause, kObjectKindContinue);
    // A button over the whole stage: every place overlaps it. One pass, one restart at (8, 8),
    // then the Continue button stays where it got to.
    provider<ButtonHooks>().area_moved(enter, Rect { 0, 0, 400, 300 });
    ASSERT_EQ(seen("Enter").bounds.right, 400);
    ASSERT_TRUE(resp_button_create(pause, kObjectKindContinue, 1));
    Seen stuck = seen("Pause", kObjectKindContinue);
    EXPECT_LE(stuck.bounds.bottom, 300);
    EXPECT_GE(stuck.bounds.top, 8);
    EXPECT_EQ((stuck.bounds.left - 8) % 8, 0);
}

// A hot key's blink of a highlighted spot: the area inverted for 150 ms of ticks, then as
// before.
plat::WindowHandle s_stage;

TEST_F(ButtonsTest, AreaBlinkInvertsForAMomentAndPutsTheAreaBack)
{
    s_stage = window;
    static PresentationWindow presentation(window);
    presentation.window = window;
    presentation.live = &provider<PresentationHooks>();
    provider_install<PresentationHooks>(&presentation);
    ASSERT_EQ(walk().back(), "Ask 2");
    uint32_t before = pixel(320, 220);
    uint32_t start = plat::get_tick_count();
    resp_area_blink(icon_of("Spot"));
    EXPECT_GE(plat::get_tick_count() - start, kButtonFeedbackMs);
    EXPECT_EQ(pixel(320, 220), before);
}

TEST_F(ButtonsTest, QueriesOfTheDisplayList)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    const struct {
        const char* title;
        int message;
        int32_t answer;
    } kCases[] = {
        { "Red", kMsgWantsUpdate, 1 },
        { "Off", kMsgWantsUpdate, 0 }, // hidden
        { "Sound on", kMsgWantsUpdate, 0 }, // the check look
        { "Red", 49, 1 },
        { "Off", 49, 1 },
    };
    for (const auto& c : kCases) {
        DlistRecord found = dobj_find_icon(icon_of(c.title), kObjectKindButton);
        ASSERT_TRUE(found);
        EXPECT_EQ(dobj_send(found.get(), c.message, nullptr), c.answer)
            << c.title << " " << c.message;
    }
    // Inside the handler (the guard counted), mouse messages are left alone.
    {
        DlistRecord found = dobj_find_icon(icon_of("Red"), kObjectKindButton);
        plat::store_u16le(found.get() + kDobjHeaderSize + kButtonGuard, 1);
        for (int message :
            { kMsgHitTest, kMsgMouseDown, kMsgTrackMove, kMsgMouseUp, kMsgHitByPoint }) {
            DisplayMsgArg arg;
            arg.x = 150;
            arg.y = 115;
            EXPECT_EQ(dobj_send(found.get(), message, &arg), 0) << message;
        }
        EXPECT_EQ(plat::load_u32le(found.get() + kDobjHeaderSize + kButtonState), 0u);
        plat::store_u16le(found.get() + kDobjHeaderSize + kButtonGuard, 0);
        DisplayMsgArg arg;
        arg.x = 150;
        arg.y = 115;
        EXPECT_EQ(dobj_send(found.get(), kMsgHitTest, &arg), -1);
    }
    // The pointer over a button: its stored cursor; nowhere else.
    int32_t cursor = 0;
    EXPECT_TRUE(resp_object_cursor_at(Point { 150, 115 }, cursor));
    EXPECT_EQ(cursor, 3);
    EXPECT_FALSE(resp_object_cursor_at(Point { 390, 290 }, cursor));
    EXPECT_FALSE(resp_object_cursor_at(Point { 150, 205 }, cursor));
    // Relabel reads the title again: a label damaged in the record comes back.
    {
        DlistRecord found = dobj_find_icon(icon_of("Red"), kObjectKindButton);
        found.get()[size_t(kDobjHeaderSize) + kButtonLabel] = 'X';
        dobj_send(found.get(), kMsgRelabel, nullptr);
    }
    EXPECT_EQ(seen("Red").label, "Red");
    // A moved area: hidden, moved, shown again, and traced.
    provider<ButtonHooks>().area_moved(icon_of("Red"), Rect { 20, 20, 120, 50 });
    EXPECT_EQ(seen("Red").bounds.left, 20);
    EXPECT_EQ(pixel(119, 49), kBlack);
}

// Where buttons go without a stored area, with an area by expressions, and at a stored place.
TEST_F(ButtonsTest, PlacesOfButtonsWithoutAStoredArea)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    ASSERT_TRUE(resp_button_create(icon_of("Sized--a note"), kObjectKindButton, 1));
    Seen sized = seen("Sized--a note");
    EXPECT_EQ(sized.label, "Sized"); // the title's note cut off
    // At least 80 x 24, centred on (72, 108).
    EXPECT_EQ(sized.bounds.right - sized.bounds.left, 80);
    EXPECT_EQ(sized.bounds.bottom - sized.bounds.top, 24);
    EXPECT_EQ(sized.bounds.left, 32);
    EXPECT_EQ(sized.bounds.top, 96);
    // Too small for the style: the style's extent for the label, on the area's centre.
    ASSERT_TRUE(resp_button_create(icon_of("Grown"), kObjectKindButton, 1));
    Seen grown = seen("Grown");
    EXPECT_GE(grown.bounds.right - grown.bounds.left, 32);
    EXPECT_GE(grown.bounds.bottom - grown.bounds.top, 20);
    EXPECT_LE(std::abs((grown.bounds.left + grown.bounds.right) / 2 - 15), 1);
    EXPECT_LE(std::abs((grown.bounds.top + grown.bounds.bottom) / 2 - 15), 1);
    // Property 6: a top-left sized for the label, or the rectangle itself.
    ASSERT_TRUE(resp_button_create(icon_of("Placed"), kObjectKindContinue, 1));
    Seen placed = seen("Placed", kObjectKindContinue);
    EXPECT_EQ(placed.bounds.left, 50);
    EXPECT_EQ(placed.bounds.top, 60);
    EXPECT_EQ(placed.bounds.right, 130);
    EXPECT_EQ(placed.bounds.bottom, 84);
    ASSERT_TRUE(resp_button_create(icon_of("Boxed"), kObjectKindContinue, 1));
    Seen boxed = seen("Boxed", kObjectKindContinue);
    EXPECT_EQ(boxed.bounds.right, 150);
    EXPECT_EQ(boxed.bounds.bottom, 90);
}

// The stage saved with the buttons on it comes back with their records: state, label, style.
TEST_F(ButtonsTest, ButtonsComeBackWithASavedStage)
{
    uint8_t state[kPresentationStateSize] = {};
    auto send = [&state](int type) {
        ModuleMessage message;
        message.message = type;
        message.state = state;
        message.size = kPresentationStateSize;
        return screen_state_module_handler(&message);
    };
    ASSERT_EQ(send(kModInit), 0);
    ASSERT_EQ(walk().back(), "Ask 2");
    ASSERT_EQ(send(kModSave), 0);
    resp_mouse_down(150, 115, 0); // pressed, then taken back by the restore
    ASSERT_EQ(seen("Red").state, 2);
    ASSERT_EQ(send(kModRestore), 0);
    Seen red = seen("Red");
    ASSERT_TRUE(red.exists);
    EXPECT_EQ(red.state, 0);
    EXPECT_EQ(red.label, "Red");
    EXPECT_EQ(red.bounds.right, 200);
    EXPECT_TRUE(seen("Off").flags & kButtonHidden);
    ASSERT_TRUE(provider_installed<RefreshHooks>());
    provider<RefreshHooks>().screen_invalidate_all(); // as a resume repaints
    EXPECT_EQ(pixel(199, 129), kBlack);
    resp_mouse_up(300, 280);
}

// A double-click nothing takes on the interaction's own object puts its buttons back on the
// plane of their layer; a single press there leaves them where they are.
TEST_F(ButtonsTest, ADoubleClickOnTheInteractionPutsItsButtonsBackOnTheirPlane)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    IconId ask = icon_of("Ask");
    plain_display(ask, Rect { 10, 10, 50, 50 });
    auto plane = [] { return button_plane("Red"); };
    const int layer_plane = plane();
    ASSERT_EQ(layer_plane, kDobjPlaneBottom); // layer 0
    struct Row {
        const char* name;
        int double_click;
        int plane;
    };
    const Row rows[] = {
        { "a single press", 0, kDobjPlaneScreen },
        { "a double-click", 1, layer_plane },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_buttons_set_plane(ask, kDobjPlaneScreen);
        ASSERT_EQ(plane(), kDobjPlaneScreen);
        resp_mouse_down(20, 20, row.double_click);
        resp_mouse_up(20, 20);
        EXPECT_EQ(plane(), row.plane);
    }
    dobj_register_kind(kPlainKind, nullptr);
}

// "Moved" is a movable interaction on layer 0.
constexpr const char* kDragPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Moved" {
        attr 0x20306C0 1
        icon calc "Red" response button {
            area 100 100 200 130
            button-style 6
        }
    }
}
)";

class DraggedButtonsTest : public ButtonsTest {
protected:
    DraggedButtonsTest() { piece_text = kDragPiece; }
};

// While the interaction's display is dragged, its buttons are on the middle plane with it (in
// their places); the release puts them back on the plane of their layer.
TEST_F(DraggedButtonsTest, ADraggedInteractionLiftsItsButtonsUntilTheRelease)
{
    ASSERT_EQ(walk().back(), "Moved 2");
    plain_display(icon_of("Moved"), Rect { 10, 10, 50, 50 });
    ASSERT_EQ(button_plane("Red"), kDobjPlaneBottom);
    Rect placed = seen("Red").bounds;
    resp_mouse_down(20, 20, 0);
    EXPECT_EQ(button_plane("Red"), kDobjPlaneMiddle);
    resp_mouse_move(60, 40);
    EXPECT_EQ(button_plane("Red"), kDobjPlaneMiddle);
    EXPECT_TRUE(plat::equal_rect(seen("Red").bounds, placed));
    resp_mouse_up(60, 40);
    EXPECT_EQ(button_plane("Red"), kDobjPlaneBottom);
    EXPECT_TRUE(plat::equal_rect(seen("Red").bounds, placed));
}

TEST_F(ButtonsTest, ARestoredRecordThatDoesNotFitIsDropped)
{
    ASSERT_EQ(walk().back(), "Ask 2");
    struct Case {
        uint16_t label_length;
        uint32_t state;
        bool kept;
    };
    const Case cases[] = { { 3, 0, true }, { 410, 0, false }, { 3, 8, false }, { 2, 0, false } };
    for (const Case& c : cases) {
        DlistRecord found = dobj_find_icon(icon_of("Red"), kObjectKindButton);
        ASSERT_TRUE(found);
        uint8_t* data = found.get() + kDobjHeaderSize;
        plat::store_u16le(data + kButtonLabelLength, c.label_length);
        plat::store_u32le(data + kButtonState, c.state);
        DisplayMsgArg arg;
        dobj_send(found.get(), kMsgRestoreData, &arg);
        bool deleted = dobj_flags(found.get()) & kDobjDeleted;
        EXPECT_EQ(!deleted, c.kept) << c.label_length << " " << c.state;
        plat::store_u16le(data + kButtonLabelLength, 3);
        plat::store_u32le(data + kButtonState, 0);
        dobj_set_flags(found.get(), uint16_t(dobj_flags(found.get()) & ~kDobjDeleted));
    }
}

// A hot spot with its own cursor under two buttons, one of them inactive and so hidden.
constexpr const char* kCursorPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Q" {
        icon calc "Front" response button {
            area 0 0 40 40
            button-style 6
            pointer 5
        }
        icon calc "Off" response button {
            area 0 60 40 100
            button-style 6
            pointer 6
            active "0"
        }
        icon calc "Own" response hot-spot {
            area 0 0 100 100
            pointer 3
        }
    }
}
)";

// "Stop" pauses on a Decision's path, "Halt" by its pause option.
constexpr const char* kPausePiece = R"(kind PCRS
icon map "Top" {
    continue-label "Go"
    icon decision "Pick" {
        icon calc "Stop" class 1 {
            attr 0x1000520 1
        }
    }
    icon interaction "Halt" {
        interaction pause
    }
}
)";

class PauseButtonTest : public ButtonsTest {
protected:
    PauseButtonTest() { piece_text = kPausePiece; }
};

// A pause shows the Continue button, which a click on it ends; an Interaction's pause shows
// none, and a click anywhere ends it.
TEST_F(PauseButtonTest, APauseShowsAContinueButtonExceptAtAnInteraction)
{
    struct Row {
        const char* icon;
        bool button;
        int32_t x, y; // the click that ends the pause
    };
    const Row rows[] = {
        { "Stop", true, 40, 36 },
        { "Halt", false, 200, 200 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.icon);
        exec_set_current(icon_of(row.icon), kStateEnter);
        ASSERT_EQ(walk().back(), std::string(row.icon) + " 5");
        EXPECT_EQ(seen(row.icon, kObjectKindContinue).exists, row.button);
        click(row.x, row.y);
        EXPECT_NE(exec_context().state, kStatePaused);
        EXPECT_FALSE(seen(row.icon, kObjectKindContinue).exists);
    }
}

class ButtonCursorTest : public ButtonsTest {
protected:
    ButtonCursorTest() { piece_text = kCursorPiece; }
};

// The cursor at a point: the button that claims it gives its cursor before the area under it,
// a hidden button claims nothing, an object answering -2 hides the cursor, and off the
// objects the area's cursor and then the default are shown.
TEST_F(ButtonCursorTest, AnObjectClaimingThePointChoosesFirst)
{
    ASSERT_EQ(walk().back(), "Q 2");
    ASSERT_TRUE(plat::log_open(host("cursor.log")));
    trace_set(kTraceInput);
    // The pointer starts off the objects and the area (the activation chose at its place).
    for (Point point : { Point { 150, 150 }, Point { 10, 10 }, Point { 20, 80 }, Point { 50, 50 } })
        (void)resp_cursor_in_area(&point, false, false);
    {
        DlistRecord front = dobj_find_icon(icon_of("Front"), kObjectKindButton);
        ASSERT_TRUE(front);
        plat::store_u32le(
            front.get() + kDobjHeaderSize + kButtonCursor, uint32_t(kObjectHidesCursor));
    }
    for (Point point : { Point { 20, 20 }, Point { 150, 150 } })
        (void)resp_cursor_in_area(&point, false, false);
    plat::log_close();
    trace_set(0);
    std::vector<std::string> lines;
    std::ifstream in(host("cursor.log"));
    for (std::string line; std::getline(in, line);)
        if (line.find(" cursor ") != std::string::npos)
            lines.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "cursor 0", "cursor 5", "cursor 3", "cursor hidden", "cursor 0" }));
}

} // namespace
