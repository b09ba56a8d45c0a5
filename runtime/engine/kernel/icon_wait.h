// The Wait icon's kind handler and its time limit. With the clock hooks filled the limit is the
// icons library's clock object, which shows a face and stays in the learner's records with the
// stage. Without them the icon keeps a stopwatch of its own: executor task 4 (icon, 0) looks
// every limit/128 ms (1..10000) and ends the wait once the limit has passed, nothing shows, and
// a save loses the limit.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/kernel/kernel_state.h"

#include <cstdint>

constexpr uint32_t kAttrWaitButton = 0x2000520;
constexpr uint32_t kAttrWaitKey = 0x2000640;
constexpr uint32_t kAttrWaitClick = 0x2000780;
constexpr uint32_t kAttrWaitCountdown = 0x2000410;
constexpr int32_t kWaitLimitMaxMs = 2147483647;

int exec_wait_handler(KernelMessage* message);
// True when the kernel was released at the icon (its button and clock go).
[[nodiscard]] bool exec_wait_icon_done(IconId icon);
// Seconds to milliseconds: 0 for none or less, saturating at the i32 maximum.
int32_t exec_wait_limit_ms(double seconds);
// Starts the icon's clock with the limit (0 ms: due at the first look), its face shown or not.
void exec_wait_arm_time(IconId icon, int32_t limit_ms, int shown);

// The time-limit clock object, provided by the icons' resp_clock (provider_install). Without
// it a Wait icon runs the stopwatch above and responses and decisions have no clock.
struct WaitClockHooks {
    // Creates the icon's clock; nonzero when the icon already had one (it is left as it was).
    virtual int create(IconId, int32_t /*limit_ms*/, int /*shown*/, int /*for_response*/)
    {
        return 0;
    }
    // Restarts the icon's clocks from zero with the limit.
    virtual void restart(IconId, int32_t /*limit_ms*/, int /*spare_expired*/) { }
    // Erases the icon's clock (its task goes with it).
    virtual void erase(IconId) { }
    // Holds and lets go of the icon's clocks (a perpetual call interrupting their interaction).
    virtual void hold(IconId) { }
    virtual void unhold(IconId) { }
    // Stops the time-limit clocks of the interaction's responses for good.
    virtual void stop(IconId /*interaction*/) { }
};
// Plugs the handler and the clock's task into the kernel.
void exec_wait_install();
void exec_wait_reset();
