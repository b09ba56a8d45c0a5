// Buttons without a piece: the record layout, borrowing between states, the origin shift, the
// built-in table, state tracking, the look mapping, the stored records' byte order and layout
// by the stock font.
#include "runtime/display/fonts/font.h"
#include "runtime/store/swap.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/buttons/btn_looks.h"
#include "tests/platform/gdi_test_support.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using plat::Point;
using plat::Rect;

class BtnTest : public gditest::GdiTest {
protected:
    void SetUp() override
    {
        GdiTest::SetUp();
        swap_reset();
        ASSERT_EQ(btn_init(), 1);
    }
    void TearDown() override
    {
        btn_term();
        swap_reset();
        GdiTest::TearDown();
    }
};

TEST_F(BtnTest, RecordLayoutIsTheStoredOne)
{
    EXPECT_EQ(offsetof(ButtonRecord, width), 2u);
    EXPECT_EQ(offsetof(ButtonRecord, look), 6u);
    EXPECT_EQ(offsetof(ButtonRecord, sound), 8u);
    EXPECT_EQ(offsetof(ButtonRecord, states), 10u);
    EXPECT_EQ(offsetof(ButtonState, label), 4u);
    EXPECT_EQ(offsetof(ButtonState, offset_x), 12u);
    EXPECT_EQ(offsetof(ButtonState, style), 16u);
    EXPECT_EQ(btn_make_ref(3, 60), 0x3003cu);
}

// Borrowing as a table: which state supplies a property, for each pattern of borrowing.
TEST_F(BtnTest, BorrowingFollowsTheCheckedAndPlainGroups)
{
    struct Case {
        uint8_t borrowing; // bit s: state s borrows the image
        int state;
        int expected;
    };
    const Case cases[] = {
        { 0x00, 5, 5 }, // owns it
        { 0x22, 5, 4 }, // 1 and 5 borrow, 4 owns
        { 0x32, 5, 0 }, // 1, 4 and 5 borrow
        { 0x20, 5, 1 }, // 1 owns
        { 0x40, 6, 2 }, { 0x80, 7, 3 }, { 0x88, 7, 4 }, { 0x02, 1, 0 }, { 0x10, 4, 0 },
        { 0xff, 0, 0 }, // state 0 has nowhere to borrow from
    };
    for (const Case& c : cases) {
        ButtonRecord record {};
        for (int s = 0; s < kButtonStates; ++s)
            record.states[s].flags = (c.borrowing >> s) & 1 ? kStateImageBorrowed : kStateImageOwn;
        EXPECT_EQ(btn_state_source(record, c.state, kBtnPropImage), c.expected)
            << "borrowing " << int(c.borrowing) << " state " << c.state;
        // The other properties keep their own bits.
        EXPECT_EQ(btn_state_source(record, c.state, kBtnPropLabel), c.state);
    }
}

TEST_F(BtnTest, OriginShiftTakesOwnedImagesAndLabelsOnly)
{
    ButtonRecord record {};
    EXPECT_EQ(btn_origin_shift(record).x, 0);
    record.states[0] = { kStateImageOwn, 0, 0, 0, { 0, 0, 0, 0 }, -3, 2, 0 };
    record.states[1] = { kStateLabelOwn, 0, 0, 0, { 4, -7, 20, 10 }, 0, 0, 0 };
    record.states[2] = { kStateImageBorrowed, 0, 0, 0, { -50, -50, 0, 0 }, -40, -40, 0 };
    Point shift = btn_origin_shift(record);
    EXPECT_EQ(shift.x, 3);
    EXPECT_EQ(shift.y, 7);
}

TEST_F(BtnTest, StandardSetAndBitmapButtons)
{
    // Bitmap buttons exist from start-up: rows for states 0, 2, 4, 3; the rest borrow.
    ButtonRecord* bitmap = btn_lock(btn_make_ref(0, 17));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->flags, kBtnBitmap);
    EXPECT_EQ(bitmap->look, 217);
    EXPECT_EQ(bitmap->width, 24);
    EXPECT_EQ(bitmap->height, 22);
    const int rows[kButtonStates] = { 0, 0, 1, 3, 2, 2, 1, 3 };
    for (int s = 0; s < kButtonStates; ++s)
        EXPECT_EQ(bitmap->states[btn_state_source(*bitmap, s, kBtnPropImage)].row, rows[s]) << s;
    btn_unlock(btn_make_ref(0, 17), bitmap, 0);
    // Without a current file the standard entries stay empty.
    btn_build_standard_set(5, 1);
    EXPECT_EQ(btn_lock(btn_make_ref(0, 6))->flags, 0);
}

TEST_F(BtnTest, FlagQueriesAndLookMapping)
{
    ButtonRecord record {};
    record.flags = kBtnStandard | kBtnCheckKind;
    record.look = 2;
    EXPECT_TRUE(btn_label_inside(record));
    EXPECT_TRUE(btn_flag_bit4(record));
    EXPECT_TRUE(btn_label_inverts(record));
    EXPECT_FALSE(btn_is_toggle(record));
    EXPECT_FALSE(btn_is_custom(record));
    record.flags = kBtnCustom | kBtnToggle;
    EXPECT_TRUE(btn_is_toggle(record));
    EXPECT_TRUE(btn_is_custom(record));
    EXPECT_FALSE(btn_label_inverts(record));
    const int looks[][3] = { { 6, 3, 1 }, { 11, 4, 7 }, { 12, 5, 8 }, { 2, 2, 2 }, { 9, 9, 9 } };
    for (const auto& [look, newer, older] : looks) {
        EXPECT_EQ(btn_map_look(look, true), newer) << look;
        EXPECT_EQ(btn_map_look(look, false), older) << look;
    }
}

TEST_F(BtnTest, TrackingModes)
{
    struct Case {
        uint8_t mode;
        Point point;
        int before;
        int after;
        int changed;
        bool inside;
    };
    const Rect rect { 10, 10, 50, 30 };
    const Case cases[] = {
        { kTrackPress, { 20, 20 }, 0, 2, 1, true }, { kTrackPress, { 60, 20 }, 2, 0, 1, false },
        { kTrackHover, { 20, 20 }, 0, 1, 1, true }, { kTrackHover, { 5, 5 }, 1, 0, 1, false },
        { 0, { 20, 20 }, 2, 0, 1, true }, // a release
        { kTrackPress | kTrackChecked, { 20, 20 }, 4, 6, 1, true },
        { kTrackHover | kTrackChecked, { 20, 20 }, 5, 5, 0, true },
        { kTrackInside, { 50, 30 }, 0, 0, 0, false }, // right and bottom are outside
    };
    for (const Case& c : cases) {
        int state = c.before;
        uint8_t mode = c.mode;
        EXPECT_EQ(btn_track(btn_make_ref(0, 0), &state, &mode, c.point, rect), c.changed);
        EXPECT_EQ(state, c.after);
        EXPECT_EQ((mode & kTrackInside) != 0, c.inside);
    }
}

// Hand-checked big-endian bytes: the label rectangle and image offset are stored as 32-bit
// units, so that top comes before left and y before x.
TEST_F(BtnTest, StoredRecordTurnsToNativeOrder)
{
    std::vector<uint8_t> bytes(154, 0);
    const uint8_t head[] = { 0x22, 0x00, 0x00, 0x10, 0x00, 0x0c, 0x00, 0x03, 0x01, 0x02 };
    std::memcpy(bytes.data(), head, sizeof head);
    const uint8_t state[] = { 0x22, 0x01, 0x02, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x04, 0x00,
        0x03, 0x00, 0x06, 0x00, 0x05, 0x00, 0x0d };
    std::memcpy(bytes.data() + 10 + 7 * 18, state, sizeof state);
    const std::vector<uint8_t> stored = bytes;
    {
        SwapScope scope(1);
        ASSERT_EQ(btn_swap_record(60, bytes.data(), bytes.size(), 1), 0);
    }
    ButtonRecord record;
    std::memcpy(&record, bytes.data(), sizeof record);
    EXPECT_EQ(record.flags, 0x22);
    EXPECT_EQ(record.width, 16);
    EXPECT_EQ(record.height, 12);
    EXPECT_EQ(record.look, 3);
    EXPECT_EQ(record.sound, 0x102);
    const ButtonState& s = record.states[7];
    EXPECT_EQ(s.flags, 0x22);
    EXPECT_EQ(s.row, 1);
    EXPECT_EQ(s.align, 2);
    EXPECT_EQ(s.label[0], 1);
    EXPECT_EQ(s.label[1], 2);
    EXPECT_EQ(s.label[2], 3);
    EXPECT_EQ(s.label[3], 4);
    EXPECT_EQ(s.offset_x, 5);
    EXPECT_EQ(s.offset_y, 6);
    EXPECT_EQ(s.style, 13);
    // And back again.
    std::vector<uint8_t> again(
        reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + sizeof record);
    {
        SwapScope scope(0);
        ASSERT_EQ(btn_swap_record(60, again.data(), again.size(), 0), 0);
    }
    EXPECT_EQ(again, stored);
}

TEST_F(BtnTest, WrongSizesAndVersionsStayAsTheyAre)
{
    SwapScope scope(1);
    std::vector<uint8_t> short_record(150, 0x12);
    EXPECT_EQ(btn_swap_record(60, short_record.data(), short_record.size(), 1), 0);
    EXPECT_EQ(short_record, std::vector<uint8_t>(150, 0x12));
    uint8_t header[4] = { 0x00, 0x05, 0x00, 0x00 }; // version 5
    EXPECT_EQ(btn_swap_record(1, header, 4, 1), 0);
    EXPECT_EQ(header[1], 0x05);
    uint8_t good[4] = { 0x00, 0x06, 0x00, 0x01 };
    EXPECT_EQ(btn_swap_record(1, good, 4, 1), 0);
    EXPECT_EQ(good[0], 0x06);
    EXPECT_EQ(good[2], 0x01);
}

TEST_F(BtnTest, SoundSettingsTurnAndSoundsKeepTheirBytes)
{
    std::vector<uint8_t> settings(168, 0);
    settings[2] = 0x12, settings[3] = 0x34; // i16 after 2 skipped
    settings[84] = 0x01, settings[87] = 0x02; // u32 after 80 more
    settings[88 + 2] = 0xab, settings[88 + 3] = 0xcd; // the first entry's first i16
    settings[88 + 9] = 0x07; // its u32
    SwapScope scope(1);
    ASSERT_EQ(btn_swap_images(9, settings.data(), settings.size(), 1), 0);
    EXPECT_EQ(settings[2], 0x34);
    EXPECT_EQ(settings[3], 0x12);
    EXPECT_EQ(settings[84], 0x02);
    EXPECT_EQ(settings[87], 0x01);
    EXPECT_EQ(settings[88 + 2], 0xcd);
    EXPECT_EQ(settings[88 + 6], 0x07);
    std::vector<uint8_t> item1(168, 0);
    item1[2] = 0x12;
    ASSERT_EQ(btn_swap_images(1, item1.data(), item1.size(), 1), 0);
    EXPECT_EQ(item1[2], 0x12);
    std::vector<uint8_t> wave(40, 0x5a);
    ASSERT_EQ(btn_swap_images(2, wave.data(), wave.size(), 1), 0);
    EXPECT_EQ(wave, std::vector<uint8_t>(40, 0x5a));
}

// A standard push button's label is centred on its face: the text, drawn from its top, covers
// the font's ascent and descent, and as much of the face lies above it as below (1 pixel of
// rounding), whatever the face's height, font or push look.
TEST_F(BtnTest, AStandardPushLabelIsCentredOnItsFace)
{
    gditest::Canvas canvas(300, 200);
    struct Case {
        int font;
        uint16_t look;
        Rect rect;
    };
    const Case kCases[] = {
        { 13, 3, { 40, 40, 200, 70 } },
        { 13, 1, { 40, 40, 200, 60 } },
        { 1, 3, { 0, 10, 160, 51 } },
        { 2, 6, { 10, 0, 170, 30 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.font) + " " + std::to_string(c.look) + " "
            + std::to_string(c.rect.bottom - c.rect.top));
        ButtonRecord push = *btn_lock(btn_make_ref(0, 0));
        push.flags = kBtnStandard;
        push.look = c.look;
        push.states[0].flags = kStateImageOwn | kStateLabelOwn;
        ButtonLayout layout = btn_layout(canvas.dc, push, 0, "Venus", 0, c.rect, 0x01, c.font);
        ASSERT_TRUE(layout.drawn);
        int32_t cell = font_stock_ascent(c.font) + font_stock_descent(c.font);
        int32_t above = layout.text.y - layout.face.top;
        int32_t below = layout.face.bottom - (layout.text.y + cell);
        EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    }
}

// Layout by the stock font: the auto-sized face follows the label's measure, check boxes keep
// the image at the left, custom buttons follow their offsets and the origin shift.
TEST_F(BtnTest, LayoutRulesPerFlagCombination)
{
    gditest::Canvas canvas(300, 200);
    const int font = 13;
    int32_t label_width = font_stock_text_width(canvas.dc, font, "Go on", 5);
    int32_t space = font_stock_text_width(canvas.dc, font, " ", 1);
    int32_t h = std::max(
        0, font_stock_ascent(font) - font_stock_leading(font) - font_stock_descent(font));
    ButtonRecord push = *btn_lock(btn_make_ref(0, 0));
    push.flags = kBtnStandard;
    push.look = 3;
    push.states[0].flags = kStateImageOwn | kStateLabelOwn;
    const Rect rect { 100, 100, 100, 100 };
    push.states[0].flags = kStateImageOwn;
    ButtonLayout bare = btn_layout(canvas.dc, push, 0, nullptr, 0, rect, 0x03, font);
    EXPECT_EQ(bare.face.right - bare.face.left, 32);
    EXPECT_EQ(bare.face.bottom - bare.face.top, 20);
    EXPECT_EQ(bare.face.left, 84);
    push.states[0].flags = kStateImageOwn | kStateLabelOwn;
    ButtonLayout sized = btn_layout(canvas.dc, push, 0, "Go on", 0, rect, 0x03, font);
    EXPECT_EQ(sized.face.right - sized.face.left, std::max(32, 6 * space + label_width));
    EXPECT_EQ(sized.face.bottom - sized.face.top, std::max(20, h + h * 3 / 2));
    EXPECT_EQ(sized.label.right - sized.label.left, sized.face.right - sized.face.left - 2 * space);
    // The other platform's push face grows by 4 on every side.
    push.look = 2;
    ButtonLayout ringed = btn_layout(canvas.dc, push, 0, "Go on", 0, rect, 0x03, font);
    EXPECT_EQ(ringed.face.right - ringed.face.left, sized.face.right - sized.face.left + 8);
    // Fixed size: the face is the rectangle.
    ButtonLayout fixed
        = btn_layout(canvas.dc, push, 0, "Go on", 0, { 10, 10, 110, 40 }, 0x01, font);
    EXPECT_EQ(fixed.face.left, 10);
    EXPECT_EQ(fixed.face.bottom, 40);

    ButtonRecord check {};
    check.flags = 0x72;
    check.look = 4;
    check.width = check.height = 13;
    check.states[0].flags = kStateImageOwn | kStateLabelOwn;
    check.states[0].align = 1;
    ButtonLayout beside
        = btn_layout(canvas.dc, check, 0, "Go on", 0, { 0, 0, 100, 21 }, 0x01, font);
    EXPECT_EQ(beside.image.right, 13);
    EXPECT_EQ(beside.label.left, 13 + space);
    EXPECT_EQ(beside.text.x, 13 + space);
    EXPECT_EQ(beside.label.bottom - beside.label.top, h);

    ButtonRecord custom {};
    custom.flags = kBtnCustom;
    custom.width = 30;
    custom.height = 20;
    custom.states[0] = { kStateImageOwn | kStateLabelOwn, 0, 0, 0, { 0, 0, 0, 0 }, 4, -2, 0 };
    ButtonLayout placed
        = btn_layout(canvas.dc, custom, 0, "Go on", 0, { 50, 50, 80, 70 }, 0x01, font);
    // Origin shift (0, 2): the image at offset + shift, the label centred on the unshifted face.
    EXPECT_EQ(placed.image.left, 54);
    EXPECT_EQ(placed.image.top, 50);
    EXPECT_EQ(placed.label.left, 50 + (30 - label_width) / 2);
    ButtonLayout unshifted
        = btn_layout(canvas.dc, custom, 0, "Go on", 0, { 50, 50, 80, 70 }, 0x41, font);
    EXPECT_EQ(unshifted.image.top, 48);
    // Alignment right puts the text at the label rectangle's right edge.
    custom.states[0].label[2] = 100;
    custom.states[0].align = 2;
    ButtonLayout right
        = btn_layout(canvas.dc, custom, 0, "Go on", 0, { 50, 50, 80, 70 }, 0x01, font);
    EXPECT_EQ(right.text.x, right.label.right - label_width);
    // Neither image nor label: nothing.
    custom.states[3].flags = kStateImageBorrowed | kStateLabelBorrowed;
    EXPECT_FALSE(btn_layout(canvas.dc, custom, 0, "x", 3, rect, 0, font).drawn);
    EXPECT_TRUE(btn_layout(canvas.dc, custom, 0, "x", 3, rect, 1, font).drawn);
}

} // namespace
