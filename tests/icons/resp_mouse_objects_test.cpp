// Presses on a display object: which messages the object gets and whether the release ends a
// click wait, by the icon's keep-the-click state and how far the pointer went.
#include "runtime/engine/icon_state.h"
#include "runtime/engine/kernel.h"
#include "runtime/icons/resp_mouse.h"
#include "tests/icons/icons_fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace iconstest {
namespace {

constexpr const char* kPressPiece = R"P(kind PCRS
icon map "Top" {
    icon calc "Box"
    icon wait "Hold" {
        attr 0x2000780 1
    }
}
)P";

// Records what it is sent, as the recording kind does, and is hit inside its bounds.
constexpr uint32_t kHitKind = kDobjOtherKinds + 14; // a kind id no library kind uses
int32_t hit_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == kMsgHitTest) {
        Rect bounds = dobj_rect(object, kDobjBounds);
        return arg->x >= bounds.left && arg->x < bounds.right && arg->y >= bounds.top
            && arg->y < bounds.bottom;
    }
    return disptest::recording_handler(object, message, arg);
}

class RespMouseObjectsTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        dobj_register_kind(kHitKind, hit_handler);
        ASSERT_EQ(open_piece_file(kPressPiece), 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_mouse_reset();
        dobj_register_kind(kHitKind, nullptr);
        IconsTest::TearDown();
    }
};

// Steps: "dX,Y" press, "mX,Y" move, "uX,Y" release, "RX,Y"/"rX,Y" right press/release.
void play(const std::string& steps)
{
    std::istringstream in(steps);
    for (std::string step; in >> step;) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(step.c_str() + 1, "%d,%d", &x, &y), 2) << step;
        switch (step[0]) {
        case 'd': resp_mouse_down(x, y, 0); break;
        case 'm': resp_mouse_move(x, y); break;
        case 'u': resp_mouse_up(x, y); break;
        case 'R': resp_track_other_buttons(516, x, y); break;
        default: resp_track_other_buttons(517, x, y); break;
        }
    }
}

TEST_F(RespMouseObjectsTest, APressOnAnObjectThatDoesNotTakeIt)
{
    struct Row {
        const char* name;
        bool keeps_click; // the icon's state word bit 11
        const char* steps;
        bool wait_ends;
        std::vector<int> messages; // press, move, release and tracker messages the object got
    };
    const Row rows[] = {
        { "kept however far it moves", true, "d5,5 m200,200 u200,200", true, { 6 } },
        { "else a far move leaves it behind", false, "d5,5 m200,200 u200,200", false, { 6, 84 } },
        { "a near release is still a click", false, "d5,5 m8,9 u8,9", true, { 6 } },
        { "a right press it refuses gets no release", true, "R5,5 r5,5", false, { 50 } },
        { "a press beside it reaches nothing", true, "d50,50 u50,50", true, {} },
    };
    IconId box = piece_icon("Box");
    std::vector<uint8_t> record
        = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, Rect { 0, 0, 10, 10 });
    record.resize(record.size() + kIconTailSize);
    ASSERT_NE(dobj_create_for_icon(record.data(), kHitKind, box, 0, kDobjPlaneBottom, 0), 0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        uint16_t word = icon_state_word(box);
        icon_state_set_word(box, row.keeps_click ? word | kIconDragMode4 : word & ~kIconDragMode4);
        exec_set_current(piece_icon("Hold"), kStateWaiting);
        screen.sent.clear();
        play(row.steps);
        std::vector<int> got;
        for (const disptest::Sent& sent : screen.sent)
            if (sent.message == kMsgMouseDown || sent.message == kMsgTrackMove
                || sent.message == kMsgMouseUp || sent.message == kMsgClickReleased
                || (sent.message >= 50 && sent.message <= 53))
                got.push_back(sent.message);
        EXPECT_EQ(got, row.messages);
        EXPECT_EQ(exec_context().state != kStateWaiting, row.wait_ends);
    }
}

} // namespace
} // namespace iconstest
