/*
 * Runs the Decision icon as a kernel kind handler. Entering resets its counters and starts an
 * optional time limit. Each Resume picks a path with icon_decision_choose and branches to it;
 * ChildSelected records and counts the path. When the path ends, ChildDone asks icon_decision_done
 * whether to stay and choose again. Paths are marked taken or untaken in their icon state word,
 * and each keeps a saturating taken count. s_direct_target carries a timed-out Decision from
 * icon_decision_time_out through the re-entry that keeps its counters to the path end that lets it
 * go.
 */
#include "runtime/engine/kernel/icon_decision.h"

#include "platform/window/message_loop.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/decision_paths.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <cstdlib>
#include <string>

namespace {

// The Decision the time limit jumped back into: entering it keeps its counters.
IconId s_direct_target = 0;

constexpr uint8_t kTakenMax = 255; // the taken count saturates: a wrap would untake a path

// Setting the bit puts the path back into play (untaken); clearing it marks the path taken.
void set_untaken(IconId path, bool on)
{
    uint16_t word = icon_state_word(path);
    icon_state_set_word(path, on ? word | kIconMatchClear : word & ~kIconMatchClear);
}

// Uses the stats' path count when it is nonzero, and otherwise counts the paths through
// decision_paths.
int path_count(IconId decision)
{
    int count = icon_stat_path_count(decision);
    return count ? count : decision_paths_count(decision);
}

int repeat_option(IconId decision) { return int(node_get_attr(decision, kAttrDecisionRepeat)); }

void trace_path(IconId decision, IconId path)
{
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge,
            "judge path " + std::to_string(node_icon_number(decision)) + " "
                + std::to_string(path ? node_icon_number(path) : 0));
}

void start_limit(IconId decision)
{
    // The time property is in seconds; exec_wait_limit_ms turns it into milliseconds and gives 0
    // for zero, negative or missing times, so no clock is made for those.
    int32_t limit = exec_wait_limit_ms(icon_eval_property_real(decision, kPropDecisionTime, 0));
    if (limit > 0)
        (void)provider<WaitClockHooks>().create(
            decision, limit, node_get_attr(decision, kAttrDecisionShowTime) ? 1 : 0, 0);
}

void enter(IconId decision)
{
    // A Decision with no paths has nothing to reset. The time-out target returns here with its
    // tries, selection and taken counts unchanged.
    if (!node_first_child(decision) || decision == s_direct_target)
        return;
    if (node_get_attr(decision, kAttrDecisionResetPaths))
        icon_decision_reset_unused(decision);
    icon_stat_set_tries(decision, 0);
    icon_stat_set_selected_child(decision, 0);
    icon_stat_set_time_expired(decision, false);
    icon_decision_clear_taken(decision);
    // Counters are cleared before the stopwatch starts, so icon_decision_done and the repeat tests
    // begin each entry from zero tries.
    icon_stat_stopwatch(decision, kStopwatchStart);
    start_limit(decision);
    // Until-input repeats end when the click latch is taken, so the latch is armed for the time
    // the icon is entered and disarmed in leave.
    if (repeat_option(decision) == kRepeatUntilInput)
        exec_click_latch_arm(1);
}

void leave(IconId decision)
{
    provider<WaitClockHooks>().erase(decision);
    icon_stat_stopwatch(decision, kStopwatchPause1);
    trig_fire(kTrigDecision, int32_t(decision));
    if (repeat_option(decision) == kRepeatUntilInput)
        exec_click_latch_arm(0);
    if (session_sync_waits_mode2())
        exec_sync_event(2, kKindDecision, decision);
}

void path_finished(IconId decision)
{
    icon_stat_set_stay(decision, false);
    // Stay stays false here, so the next Resume chooses no path and the time-out target is left.
    if (decision == s_direct_target) {
        s_direct_target = 0; // re-entered by its time limit: it is left now
        return;
    }
    // Stay is true only while the repeat test still wants another path. The attached calculation
    // runs between repeats.
    if (node_first_child(decision) && !icon_decision_done(decision)) {
        icon_stat_set_stay(decision, true);
        icon_run_attached_calc(decision);
    }
}

void path_taken(IconId decision, IconId path)
{
    // The order matters: tries rise by one per taken path, and icon_decision_done reads that count
    // once the path ends. With kRepeatTimes and a count of 3, the third path brings tries to 3,
    // and the icon stops.
    icon_stat_set_selected_child(decision, path);
    set_untaken(path, false);
    uint8_t taken = icon_state_matches(path);
    icon_state_set_matches(path, taken < kTakenMax ? uint8_t(taken + 1) : kTakenMax);
    (void)icon_stat_add_tries(decision, 1);
    trig_fire(kTrigDecision, int32_t(decision));
}

// Input and painting are served between repeats: true when the icon may go on now.
bool may_go_on(IconId decision)
{
    if (repeat_option(decision) == kRepeatOnce)
        return true;
    // Reached again after having yielded to input: the icon is reported completed and goes on at
    // once.
    if (exec_context().state == kStateWaiting) {
        (void)exec_icon_completed(decision);
        return true;
    }
    // Queued keys or a pending window message make the icon yield. It sets the waiting state and
    // is resumed later. With nothing pending, the screen is painted and the next path follows
    // without a pause.
    bool busy = exec_key_count() != 0
        || (provider_installed<PresentationHooks>()
            && provider<PresentationHooks>().peek_message());
    if (!busy) {
        provider<RefreshHooks>().screen_flush();
        return true;
    }
    exec_set_state(kStateWaiting);
    return false;
}

void waiting(IconId decision)
{
    if (!may_go_on(decision) || !icon_stat_stay(decision))
        return;
    // Branching with kGotoCountTry marks the try; kGotoErase clears the container's displays of
    // the moment.
    IconId path = icon_decision_choose(decision);
    trace_path(decision, path);
    if (path)
        exec_branch(decision, path, kGotoErase | kGotoCountTry);
    else
        exec_set_state(kStateWaiting); // no path: the icon waits
}

} // namespace

// The span is computed in 16 bits. With a=1 and b=3 the span is 3, r % 3 lies in 0..2, and the
// result lies in 1..3. A span of 0 or less returns a.
int random_between(int a, int b)
{
    int16_t span = int16_t(b - a + 1);
    int16_t r = int16_t(std::rand() & 0x7FFF);
    return span > 0 ? int16_t(a + r % span) : a;
}

void icon_decision_reset_unused(IconId decision)
{
    for (IconId path = node_first_child(decision); path; path = node_next(path))
        set_untaken(path, true);
}

void icon_decision_untake(IconId path) { set_untaken(path, true); }

void icon_decision_replace_selection(IconId icon, bool given)
{
    // With an icon given, a Decision gets all its paths back, and a Decision's path gets only
    // itself back. Any other or invalid icon changes nothing.
    if (given) {
        if (!node_is_valid(icon))
            return;
        if (node_kind(icon) == kKindDecision)
            icon_decision_reset_unused(icon);
        else if (node_kind(node_parent(icon)) == kKindDecision)
            set_untaken(icon, true);
        return;
    }
    IconId decision = exec_current_decision();
    if (!node_is_valid(decision) || node_kind(decision) != kKindDecision)
        return;
    IconId selected = icon_stat_selected_child(decision);
    // The selected path is put back only while it is still a child of this Decision. Only a
    // random-untaken Decision with no paths left is refilled whole.
    if (icon_decision_count_unused(decision) > 0
        || node_get_attr(decision, kAttrDecisionBranch) != kBranchRandomUntaken) {
        if (node_is_valid(selected) && node_parent(selected) == decision)
            set_untaken(selected, true);
        return;
    }
    icon_decision_reset_unused(decision);
}

int icon_decision_count_unused(IconId decision) { return decision_paths_untaken(decision); }

void icon_decision_clear_taken(IconId decision)
{
    for (IconId path = node_first_child(decision); path; path = node_next(path))
        icon_state_set_matches(path, 0);
}

bool icon_decision_done(IconId decision)
{
    switch (repeat_option(decision)) {
    // Once: a single taken path ends it. All paths: ends when every path is taken. Times: ends
    // when the tries reach the count property, which defaults to 1. Until input: ends when the
    // click latch is taken. Until true: ends when the condition property is true.
    case kRepeatOnce: return icon_stat_tries(decision) > 0;
    case kRepeatAllPaths: return decision_paths_all_taken(decision);
    case kRepeatTimes:
        return icon_stat_tries(decision) >= icon_eval_property_int(decision, kPropDecisionCount, 1);
    case kRepeatUntilInput: return exec_click_latch_taken();
    case kRepeatUntilTrue: return icon_eval_property_bool(decision, kPropDecisionUntil, 1) != 0;
    default: return true; // no path is taken at all
    }
}

IconId icon_decision_choose(IconId decision)
{
    if (!node_first_child(decision))
        return 0;
    // When every path has been taken, all paths come back into play first. A sequential Decision
    // with 3 paths therefore takes 1, 2, 3 and then 1 again.
    if (icon_decision_count_unused(decision) == 0)
        icon_decision_reset_unused(decision);
    switch (int(node_get_attr(decision, kAttrDecisionBranch))) {
    case kBranchSequential: return decision_paths_nth_untaken(decision, 1);
    case kBranchRandomUntaken:
        // Picks the k-th path still in play, with k random between 1 and the number of untaken
        // paths.
        return decision_paths_nth_untaken(
            decision, random_between(1, icon_decision_count_unused(decision)));
    case kBranchRandom:
        return decision_paths_nth(decision, random_between(1, path_count(decision)));
    default: {
        // 0 or less, or past the paths, picks none
        int32_t n = icon_eval_property_int(decision, kPropDecisionPath, 0);
        return n > 0 && n <= path_count(decision) ? decision_paths_nth(decision, n) : 0;
    }
    }
}

void icon_decision_time_out(IconId decision)
{
    icon_stat_set_time_expired(decision, true);
    // Set before the jump, so that enter, reached by the jump, recognises the Decision and keeps
    // its counters.
    s_direct_target = decision;
    kernel_goto(decision, kGotoErase);
}

int exec_decision_handler(KernelMessage* message)
{
    IconId decision = message->icon;
    // Every message answers 0; only entering, leaving, path end, path selection and resume do
    // work.
    switch (message->message) {
    case kKmEnter:
    case kKmEnterByJump: enter(decision); return 0;
    case kKmExit:
    case kKmErase: leave(decision); return 0;
    case kKmChildDone: path_finished(decision); return 0;
    case kKmChildSelected: path_taken(decision, IconId(message->argument)); return 0;
    case kKmResume: waiting(decision); return 0;
    default: return 0;
    }
}

void decision_install() { exec_set_kind_handler(kKindDecision, exec_decision_handler); }

void decision_reset()
{
    // Forgets the path lists, removes the kind handler and clears a pending time-out target.
    decision_paths_forget();
    exec_set_kind_handler(kKindDecision, nullptr);
    s_direct_target = 0;
}
