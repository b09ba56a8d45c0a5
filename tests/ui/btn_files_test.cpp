// Buttons of a piece: its button set as written in either byte order, the standard set built
// for the current file, the old-version message, the default button, hit tests and the
// extent, and the state sounds handed to the player.
#include "../runtime/node_fixture.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/swap.h"
#include "runtime/ui/buttons/btn.h"

#include <string>
#include <vector>

namespace {

using namespace nodetest;
using plat::Point;
using plat::Rect;

int s_boxes = 0;
intptr_t count_box(plat::ModuleHandle, int, plat::WindowHandle, plat::DialogProc, plat::LParam)
{
    ++s_boxes;
    return 1;
}

struct Played {
    uint32_t owner = 0;
    std::vector<uint8_t> sound, settings;
    int count = 0;
};
Played s_played;
void capture_sound(
    uint32_t owner, const uint8_t* sound, size_t length, const uint8_t* settings, size_t size)
{
    s_played.owner = owner;
    s_played.sound.assign(sound, sound + length);
    s_played.settings.assign(settings, settings + (settings ? size : 0));
    ++s_played.count;
}

class BtnFilesTest : public NodeTest {
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        ASSERT_EQ(btn_init(), 1);
        MsgBoxHooks hooks;
        hooks.run = count_box;
        msg_set_box_hooks(hooks);
        s_boxes = 0;
        s_played = {};
        btn_set_sound_hook(capture_sound);
    }
    void TearDown() override
    {
        node_file_close_all(1);
        piece_current_clear();
        msg_reset();
        btn_term();
        swap_reset();
        NodeTest::TearDown();
    }
    void open_current(const std::string& set)
    {
        ASSERT_EQ(open_piece(1, "kind PCRS\n" + set + kTree), 0);
        piece_current_set_slot(1);
        btn_build_standard_set(1, 0);
    }
    static constexpr const char* kTree = "icon map \"Top\" {\n default-button-style 60\n}\n";
};

// A custom button 30 x 20: state 0 owns image row 0 at offset (-2, 0) and a label rectangle
// to the image's right; state 2 owns row 1 and a sound; state 6 borrows everything.
constexpr const char* kSet = R"(buttons 50 raw ORDER version 6
button 60 flags 0x01 look 0 size 30 20 sound 51
state 0 image 0 offset -2 0 label 40 0 70 20 align 1 style 3
state 1 borrow image borrow label borrow sound
state 2 image 1 sound borrow label
state 6 borrow image borrow label borrow sound
button 61 flags 0x02 look 3 size 0 0
state 0 image 0
button 62 flags 0x41 look 70 size 10 10
state 0 image 0
state 2 image 1
button-sounds 51 raw
button-sound-field 3 "52494646 0102"
button-sound-field 10 "aabb"
record 70 52 raw
    pic header 0 0 20 21
    pic fill-color 0 0 0
    pic line-color 0 0 0
    pic rect 0 0 5 10
    pic rect 5 11 10 21
end
)";

std::string set_in(const char* order)
{
    std::string text = kSet;
    text.replace(text.find("ORDER"), 5, order);
    return text;
}

TEST_F(BtnFilesTest, StoredButtonsReadTheSameFromEitherByteOrder)
{
    for (const char* order : { "order little", "order big" }) {
        open_current(set_in(order));
        EXPECT_EQ(s_boxes, 0) << order;
        EXPECT_EQ(btn_set_version(1), 6);
        ButtonRecord* record = btn_lock(btn_make_ref(1, 60));
        ASSERT_NE(record, nullptr) << order;
        EXPECT_EQ(record->flags, kBtnCustom);
        EXPECT_EQ(record->width, 30);
        EXPECT_EQ(record->sound, 51);
        EXPECT_EQ(record->states[0].offset_x, -2);
        EXPECT_EQ(record->states[0].label[2], 70);
        EXPECT_EQ(record->states[0].style, 3);
        EXPECT_EQ(btn_state_source(*record, 6, kBtnPropImage), 2);
        btn_unlock(btn_make_ref(1, 60), record, 0);
        // File part 0 means the current file; numbers not in the set are missing.
        ButtonRecord* same = btn_lock(btn_make_ref(0, 60));
        EXPECT_NE(same, nullptr);
        btn_unlock(btn_make_ref(0, 60), same, 0);
        EXPECT_EQ(btn_lock(btn_make_ref(1, 63)), nullptr);
        node_file_close_all(1);
        piece_current_clear();
    }
}

TEST_F(BtnFilesTest, StandardSetIsBuiltForTheCurrentFile)
{
    open_current(set_in(""));
    const struct {
        uint16_t number;
        uint8_t flags;
        uint16_t look;
        int16_t size;
    } kExpected[] = { { 0, 0x0a, 1, 0 }, { 1, 0x02, 2, 0 }, { 2, 0x72, 7, 13 }, { 5, 0x72, 10, 12 },
        { 6, 0x0a, 3, 0 }, { 8, 0x72, 5, 12 }, { 9, 0x0a, 6, 0 }, { 11, 0x72, 12, 13 } };
    for (const auto& e : kExpected) {
        ButtonRecord* r = btn_lock(btn_make_ref(1, e.number));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->flags, e.flags) << e.number;
        EXPECT_EQ(r->look, e.look) << e.number;
        EXPECT_EQ(r->width, e.size) << e.number;
        EXPECT_TRUE(btn_state_has(r->states[0], kBtnPropLabel)) << e.number;
        EXPECT_FALSE(btn_state_has(r->states[1], kBtnPropLabel)) << e.number;
    }
    // Push rows: 0 -> 0, 2 -> 1, 3 -> 2, 4 -> 3, 6 -> 4, 7 -> 5; 1 and 5 borrow.
    ButtonRecord* push = btn_lock(btn_make_ref(1, 6));
    const int rows[kButtonStates] = { 0, 0, 1, 2, 3, 3, 4, 5 };
    for (int s = 0; s < kButtonStates; ++s)
        EXPECT_EQ(push->states[btn_state_source(*push, s, kBtnPropImage)].row, rows[s]) << s;
    ButtonRecord* check = btn_lock(btn_make_ref(1, 7));
    for (int s = 0; s < kButtonStates; ++s)
        EXPECT_EQ(check->states[btn_state_source(*check, s, kBtnPropImage)].row, s) << s;
    EXPECT_EQ(check->states[0].align, 1);
}

TEST_F(BtnFilesTest, OldButtonSetShowsItsMessageOnce)
{
    std::string old = set_in("");
    old.replace(old.find("version 6"), 9, "version 3");
    open_current(old);
    EXPECT_EQ(btn_set_version(1), 3);
    EXPECT_EQ(s_boxes, 1);
    btn_build_standard_set(1, 1); // reopening without the check
    EXPECT_EQ(s_boxes, 1);
}

TEST_F(BtnFilesTest, DefaultButtonFallsBackAndIsRememberedInMemory)
{
    open_current(set_in(""));
    ButtonRef ref = 0;
    btn_default_ref(1, &ref);
    EXPECT_EQ(ref, btn_make_ref(1, 60));
    IconId top = node_make_icon(1, 1);
    ASSERT_EQ(node_put_prop(top, 59, "\x45\x00", 2), 0); // 69: not in the set
    btn_default_ref(1, &ref);
    EXPECT_EQ(btn_ref_number(ref), 6); // the new shell's push button
    uint16_t length = 0;
    uint8_t* data = node_lock_prop(top, 59, &length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 6);
    node_unlock_prop(top, 59, 0, data);
}

TEST_F(BtnFilesTest, HitTestsOfCustomAndStandardButtons)
{
    open_current(set_in(""));
    // Origin shift (2, 0): the image spans x 0-29, the label 42-71 of the rectangle.
    const Rect rect { 100, 100, 200, 130 };
    const struct {
        uint16_t number;
        int state;
        Point point;
        bool hit;
    } kCases[] = {
        { 60, 0, { 100, 100 }, true }, // image's top-left
        { 60, 0, { 129, 119 }, true }, // image's bottom-right
        { 60, 0, { 130, 110 }, false }, // between image and label
        { 60, 0, { 145, 110 }, true }, // label
        { 60, 0, { 172, 110 }, false }, // past the label
        { 60, 0, { 99, 110 }, false }, // outside the rectangle
        { 60, 6, { 110, 110 }, true }, // state 2's image, without its offset
        { 60, 6, { 145, 110 }, false }, // state 4 supplies the label: none
        { 61, 0, { 199, 129 }, true }, // not custom: the whole rectangle
        { 6, 3, { 150, 115 }, true }, // built-in
        { 6, 3, { 200, 115 }, false },
    };
    for (const auto& c : kCases)
        EXPECT_EQ(btn_hit_test(btn_make_ref(1, c.number), c.state, rect, c.point), c.hit)
            << c.number << " at " << c.point.x << "," << c.point.y;
    // Hit on drawn pixels: the strip's row 0 is drawn left, row 1 (from y 11) right.
    const struct {
        int state;
        Point point;
        bool hit;
    } kPixelCases[] = { { 0, { 102, 105 }, true }, { 0, { 107, 105 }, false },
        { 2, { 107, 105 }, true }, { 2, { 102, 105 }, false }, { 0, { 102, 112 }, false } };
    for (const auto& c : kPixelCases)
        EXPECT_EQ(btn_hit_test(btn_make_ref(1, 62), c.state, rect, c.point), c.hit)
            << "state " << c.state << " at " << c.point.x << "," << c.point.y;
    // A missing button counts the whole rectangle.
    EXPECT_TRUE(btn_hit_test(btn_make_ref(1, 99), 0, rect, { 101, 101 }));
}

TEST_F(BtnFilesTest, ExtentCoversEveryStateCentredOnTheRectangle)
{
    open_current(set_in(""));
    Rect extent {};
    btn_get_extent(&extent, btn_make_ref(1, 61), "", { 0, 0, 100, 100 }, 0);
    // A push face without a label text is 32 x 20, centred.
    EXPECT_EQ(extent.right - extent.left, 32);
    EXPECT_EQ(extent.bottom - extent.top, 20);
    EXPECT_EQ(extent.left, 34);
    btn_get_extent(&extent, btn_make_ref(1, 61), "", { 0, 0, 100, 100 }, 1);
    EXPECT_EQ(extent.right - extent.left, 100);
    // The custom button: image (0-30) and label (42-72) together.
    btn_get_extent(&extent, btn_make_ref(1, 60), "", { 0, 0, 100, 20 }, 1);
    EXPECT_EQ(extent.right - extent.left, 72);
    btn_get_extent(&extent, btn_make_ref(1, 99), "x", { 0, 0, 100, 20 }, 0);
    EXPECT_EQ(extent.right, 0);
}

TEST_F(BtnFilesTest, StateSoundsComeFromTheirRecordOnce)
{
    open_current(set_in(""));
    ButtonRef ref = btn_make_ref(1, 60);
    btn_play_state_sound(ref, 6); // borrows state 2's sound: field 3, settings field 10
    ASSERT_EQ(s_played.count, 1);
    EXPECT_EQ(s_played.owner, node_make_icon(1, 1));
    EXPECT_EQ(s_played.sound, (std::vector<uint8_t> { 0x52, 0x49, 0x46, 0x46, 1, 2 }));
    EXPECT_EQ(s_played.settings, (std::vector<uint8_t> { 0xaa, 0xbb }));
    btn_play_state_sound(ref, 0); // no own sound
    btn_play_state_sound(ref, 1); // borrows state 0's: none
    EXPECT_EQ(s_played.count, 1);
    // Tracking with the sound bit plays the new state's sound.
    int state = 0;
    uint8_t mode = kTrackPress | kTrackSound;
    EXPECT_TRUE(btn_track(ref, &state, &mode, { 5, 5 }, { 0, 0, 30, 20 }));
    EXPECT_EQ(state, 2);
    EXPECT_EQ(s_played.count, 2);
}

} // namespace
