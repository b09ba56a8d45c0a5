// Cursor areas with the real kernel: the search order (the waiting interaction's own leading
// run last), the matching when the pointer enters an area, and the table kept in slot 18. An
// object claiming the point before the areas is shown with real buttons (resp_button_test).
#include "platform/kernel/log.h"
#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "tests/engine/engine_fixture.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Node numbers: P 7, PS 8; Q 9, Own 10, Enter 11.
constexpr const char* kAreasPiece = R"P(kind PCRS
icon map "Top" {
    icon interaction "P" {
        icon calc "PS" response hot-spot {
            perpetual
            area 0 0 100 100
            pointer 2
        }
    }
    icon interaction "Q" {
        icon calc "Own" response hot-spot {
            area 0 0 100 100
            pointer 3
        }
        icon calc "Enter" response hot-spot {
            area 200 200 300 300
            in-area
        }
    }
}
)P";

class RespCursorTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        resp_cursor_install();
        ASSERT_EQ(open_piece_file(kAreasPiece), 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_cursor_reset();
        EngineTest::TearDown();
    }
    IconId icon(const char* title) const { return piece_icon(title); }
    void activate(const char* interaction)
    {
        exec_set_current(icon(interaction), kStateWaiting);
        resp_broadcast_message(icon(interaction), kRmActivate);
    }
    std::vector<std::string> traced(const std::function<void()>& run)
    {
        EXPECT_TRUE(plat::log_open(host("cursor.log")));
        trace_set(kTraceInput);
        run();
        plat::log_close();
        trace_set(0);
        std::vector<std::string> lines;
        std::ifstream in(host("cursor.log"));
        for (std::string line; std::getline(in, line);)
            if (line.find(" cursor ") != std::string::npos)
                lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    // After a take the interaction waits again: its areas are enabled again.
    void wait_again()
    {
        exec_set_current(icon("Q"), kStateWaiting);
        resp_broadcast_message(icon("Q"), kRmRefresh);
    }
    static int at(int x, int y, bool take = true)
    {
        Point point { x, y };
        return resp_cursor_in_area(&point, true, take);
    }
};

// The perpetual interaction's area is tried before the waiting interaction's own; while the
// kernel waits elsewhere the table's order holds (the last activated first).
TEST_F(RespCursorTest, TheWaitingInteractionsOwnAreasComeLast)
{
    activate("P");
    activate("Q");
    std::vector<IconId> order;
    for (const CursorArea& area : resp_cursor_areas())
        order.push_back(area.response);
    EXPECT_EQ(order, (std::vector<IconId> { icon("Own"), icon("Enter"), icon("PS") }));
    std::vector<std::string> lines = traced([&] {
        (void)at(50, 50);
        exec_set_state(kStateRunning);
        (void)at(50, 50);
        (void)at(50, 50); // no change, no line
        (void)at(150, 150);
    });
    EXPECT_EQ(lines, (std::vector<std::string> { "cursor 2", "cursor 3", "cursor 0" }));
}

// Entering an in-area hot spot takes its response once; moving inside does not; leaving and
// entering again takes it again. An area whose active condition is false neither matches nor
// shows its cursor.
TEST_F(RespCursorTest, EnteringAnAreaTakesItsResponseOnce)
{
    activate("Q");
    EXPECT_EQ(at(250, 250), 1);
    EXPECT_EQ(exec_context().icon, icon("Enter"));
    wait_again();
    EXPECT_EQ(at(260, 260), 0);
    EXPECT_EQ(exec_context().icon, icon("Q"));
    EXPECT_EQ(resp_cursor_matched(), icon("Enter"));
    EXPECT_EQ(at(400, 400), 0);
    EXPECT_EQ(resp_cursor_matched(), 0u);
    EXPECT_EQ(at(250, 250, false), 1); // found, not taken
    EXPECT_EQ(exec_context().icon, icon("Q"));
    EXPECT_EQ(at(250, 250), 1);
    EXPECT_EQ(exec_context().icon, icon("Enter"));

    wait_again();
    (void)at(400, 400);
    resp_cursor_area_active(icon("Enter"), false);
    EXPECT_EQ(at(250, 250), 0);
    resp_cursor_area_active(icon("Own"), false);
    std::vector<std::string> lines = traced([] { (void)at(50, 50); });
    EXPECT_TRUE(lines.empty());
}

// Slot 18: 24 bytes, the first 16 written back as read; the areas' record of 10-byte entries.
TEST_F(RespCursorTest, TheAreasAreKeptWithTheRecords)
{
    activate("Q");
    uint8_t state[kCursorAreasSavedSize] = {};
    for (int n = 0; n < 16; n++)
        state[n] = uint8_t(0xA0 + n);
    ModuleMessage message;
    message.message = kModSave;
    message.size = kCursorAreasSavedSize;
    message.state = state;
    ASSERT_EQ(resp_cursor_module(&message), 0);
    EXPECT_EQ(state[18], 2); // two areas
    EXPECT_EQ(state[0], 0); // a new state's first bytes are zero
    for (int n = 0; n < 16; n++)
        state[n] = uint8_t(0xA0 + n);
    message.message = kModRestore;
    ASSERT_EQ(resp_cursor_module(&message), 0);
    ASSERT_EQ(resp_cursor_areas().size(), 2u);
    EXPECT_EQ(resp_cursor_areas()[0].response, icon("Own"));
    EXPECT_EQ(resp_cursor_areas()[1].flags, kAreaInArea | kAreaEnabled | kAreaActive);
    uint8_t again[kCursorAreasSavedSize] = {};
    message.state = again;
    message.message = kModSave;
    ASSERT_EQ(resp_cursor_module(&message), 0);
    EXPECT_EQ(again[0], 0xA0);
    EXPECT_EQ(again[15], 0xAF);

    message.size = kCursorAreasSavedSize - 1;
    message.message = kModRestore;
    EXPECT_EQ(resp_cursor_module(&message), kErrStateSize);
    message.size = kCursorAreasSavedSize;
    again[16] = 0xF0;
    again[17] = 0x7F; // a record that is not there
    EXPECT_EQ(resp_cursor_module(&message), kErrOutOfMemory);
    EXPECT_TRUE(resp_cursor_areas().empty());
}

} // namespace
} // namespace enginetest
