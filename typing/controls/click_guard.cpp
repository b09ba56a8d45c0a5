#include "typing/controls/click_guard.h"

#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"

#include <cstdlib>

enum class GuardState : uint8_t {
    idle,
    held, // the press goes on until the button comes up
    released, // a second press of a double click may follow
};

static struct {
    GuardState state = GuardState::idle;
    uint32_t time = 0; // of the message that ended the dialog
    plat::Point pos;
} s_guard;

void click_guard_arm()
{
    s_guard.time = plat::get_message_time();
    s_guard.pos = plat::get_message_pos();
    const bool held = plat::get_key_state(plat::VK_LBUTTON) < 0;
    s_guard.state = held ? GuardState::held : GuardState::released;
}

static bool within_double_click()
{
    const plat::Point pos = plat::get_message_pos();
    return plat::get_message_time() - s_guard.time < plat::get_double_click_time()
        && std::abs(pos.x - s_guard.pos.x) <= plat::get_system_metrics(plat::SM_CXDOUBLECLK) / 2
        && std::abs(pos.y - s_guard.pos.y) <= plat::get_system_metrics(plat::SM_CYDOUBLECLK) / 2;
}

bool click_guard_swallows(uint32_t message)
{
    const bool press = message == plat::WM_LBUTTONDOWN || message == plat::WM_LBUTTONDBLCLK;
    const bool release = message == plat::WM_LBUTTONUP;
    if (!press && !release)
        return false;
    switch (s_guard.state) {
    case GuardState::idle: return false;
    case GuardState::held:
        // A press here means the release went to a window that does not ask: a new click.
        s_guard.state = GuardState::idle;
        return release;
    case GuardState::released:
        if (!press)
            return false;
        if (!within_double_click()) {
            s_guard.state = GuardState::idle;
            return false;
        }
        s_guard.state = GuardState::held;
        return true;
    }
    return false;
}

void click_guard_reset() { s_guard = {}; }
