// WaitMouseUp: it returns once the button is up or its release is queued, keeps the session's
// messages flowing meanwhile on the virtual clock, and a close asked for ends it and stops the
// calculation.
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/engine/kernel/session.h"
#include "tests/display/display_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMouseUp = 17;

void set_left_button(bool down)
{
    uint8_t state[256] = {};
    state[plat::VK_LBUTTON] = down ? 0x80 : 0;
    plat::set_keyboard_state(state);
}

// What the session pump does on its pumps: the answer it gives, and on which pump (counted
// from 1) the button comes up (0 never; a bound keeps a broken wait from hanging).
struct Pumping {
    int answer;
    int release_on;
};
Pumping s_pumping;
int s_pumps = 0;

int pump()
{
    ++s_pumps;
    if (s_pumping.release_on && s_pumps >= s_pumping.release_on)
        set_left_button(false);
    return s_pumping.answer;
}

class WaitMouseUpTest : public disptest::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        plat::clock_reset(); // a wait hook left by another test would stop the clock
        plat::clock_use_virtual(1000, 0);
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        display_bind_calculations();
        session_set_pump(pump);
    }
    void TearDown() override
    {
        session_set_pump(nullptr);
        set_left_button(false);
        sysfn_reset();
        list_tables_free();
        symdict_release();
        plat::clock_reset();
        DisplayTest::TearDown();
    }
};

TEST_F(WaitMouseUpTest, WaitsWhileTheButtonIsDownAndAPendingCloseStops)
{
    struct Row {
        const char* name;
        bool down;
        bool release_queued;
        Pumping pumping;
        int pumps;
        int stop;
        uint32_t waited_ms; // virtual time: 16 ms for each pump with nothing to do
    };
    const Row kRows[] = {
        { "the button is up", false, false, { 1, 1 }, 0, 0, 0 },
        { "its release is queued", true, true, { 1, 5 }, 0, 0, 0 },
        { "released on the third busy pump", true, false, { 1, 3 }, 3, 0, 0 },
        { "released on the third idle pump", true, false, { 0, 3 }, 3, 0, 48 },
        { "a close waits", true, false, { 2, 0 }, 1, kEvalStopped, 0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        set_left_button(row.down);
        if (row.release_queued) {
            ASSERT_TRUE(plat::post_message({}, plat::WM_LBUTTONUP, 0, 0));
        }
        s_pumping = row.pumping;
        s_pumps = 0;
        uint32_t start = plat::get_tick_count();
        eval_set_error(0);
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(0, kSysFnFirstId + kWaitMouseUp, 0, nullptr, result);
        EXPECT_EQ(val_integer(result), 0);
        EXPECT_EQ(s_pumps, row.pumps);
        EXPECT_EQ(eval_error(), row.stop);
        EXPECT_EQ(plat::get_tick_count() - start, row.waited_ms);
        eval_set_error(0);
        plat::Msg left;
        while (plat::peek_message(left, plat::PM_REMOVE)) { }
    }
}

} // namespace
