/*
 * Drives an interaction icon and its responses for the kernel. judge_interaction_handler turns the
 * kernel's messages (enter, exit, erase, a child selected or done, perpetual calls, context
 * changes, resume) into display, erase, statistics and trigger steps. A matched response is taken
 * by resp_take, which branches to it, reaches it by goto, or calls it as a perpetual response. The
 * child-selected and child-done messages then record the match and, through judge_after_response,
 * choose what follows: a Continue's next match, exit, return from a perpetual call, or a tries
 * limit. Typed text is judged by judge_enter_text, or at resume by judging the stored judge string
 * again. One interaction's wait-moment erase can be deferred in s_deferred, and entry, selection
 * and leaving each flush it first.
 */
#include "runtime/engine/respond/interaction.h"

#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/store/rec_store.h"

#include <string>

namespace {

// At most one interaction is held here, because judge_defer_erase flushes the previous one before
// setting a new one.
IconId s_deferred = 0; // the deferred-erase interaction; not saved

// Icon display modes: shown again, shown at entry.
constexpr int kDisplayAgain = 1;
constexpr int kDisplayEnter = 3;
constexpr int kEraseMomentWait = 0;
// A response's match count stops at 255 instead of wrapping to 0.
constexpr uint8_t kMatchesMax = 255;

std::string num(IconId icon) { return std::to_string(node_icon_number(icon)); }

void fire(int event, IconId icon) { trig_fire(event, int32_t(icon)); }

void set_entry_text(IconId interaction, const char* text)
{
    (void)var_set_icon_text(node_icon_number(interaction), text);
}

void set_empty_string(IconId interaction, uint32_t id)
{
    ScriptValue empty;
    val_init(empty);
    (void)var_set_stored(interaction, id, empty);
}

void show_interaction(IconId interaction, int mode)
{
    // Without a content record nothing is displayed, but at entry the mark is still created.
    if (icon_has_content(interaction))
        (void)icon_kind_start(kKindDisplay, interaction, mode);
    if (mode == kDisplayEnter)
        provider<MarkHooks>().mark_create(interaction);
}

// Erases the interaction's own display by its erase-interaction option (0 and 1 at a match,
// 0 to 2 at exit).
void erase_own(IconId interaction, uint32_t last_option)
{
    // An option above last_option leaves the display in place. For example, option 2 survives a
    // match but not the exit.
    if (node_get_attr(interaction, kAttrInteractionErase) > last_option)
        return;
    provider<EraseHooks>().erase_icon_object(interaction, kObjectKindPicture);
    provider<EraseHooks>().erase_icon_object(interaction, kObjectKindText);
    provider<MarkHooks>().mark_remove(interaction);
}

void erase_moment(IconId interaction, int moment)
{
    provider<EraseHooks>().erase_on_exit(interaction, moment);
}

void enter_common(IconId interaction)
{
    // A deferred erase is flushed first, so an earlier interaction's display goes before this one
    // shows.
    judge_flush_deferred_erase();
    (void)judge_count_interaction(interaction);
    icon_stat_set_selected_child(interaction, 0);
    // Every response's match count restarts with each entry.
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        icon_state_set_matches(response, 0);
    icon_stat_stopwatch(interaction, kStopwatchStart);
    icon_stat_reset_response_time(interaction);
    // Incremental matching starts fresh, so words matched in an earlier visit do not count.
    judge_drop_incremental(interaction);
    fire(kTrigInteraction, interaction);
    fire(kTrigEntryText, interaction);
    set_entry_text(interaction, "");
}

void leave(IconId interaction, bool exit)
{
    judge_flush_deferred_erase();
    icon_stat_stopwatch(interaction, kStopwatchPause1);
    resp_broadcast_message(interaction, kRmDeactivate);
    // Exit and Erase share the flush, the stopwatch pause and the deactivation. Only Exit erases
    // the display and sends the sync events.
    if (exit) {
        // A typed answer kept at the exit is no part of it: it stays as text under the number
        // it took, for the erases that come later.
        erase_own(interaction, 2);
        exec_sync_event(3, kKindInteraction, interaction);
        exec_sync_event(2, kKindInteraction, interaction);
    }
    // Reported only for a tracked interaction, and only when tracking covers all interactions.
    if (exec_cmi_track_all() && (icon_state_flags(interaction) & kIconTracking))
        provider<CourseHooks>().cmi_add_interaction(interaction);
}

void child_done(IconId interaction, IconId finished)
{
    // Stay remains set unless the selected response's follow-up branches away. resume waits again
    // only when stay is set.
    icon_stat_set_stay(interaction, true);
    IconId selected = icon_stat_selected_child(interaction);
    if (selected && judge_after_response(interaction, selected)) {
        icon_stat_set_stay(interaction, false);
        return;
    }
    // Right after Enter nothing ran: the attached calculation ran once at Enter.
    if (!finished)
        return;
    // The deferred interaction is erased later by judge_flush_deferred_erase, not here.
    if (interaction != s_deferred)
        erase_moment(interaction, kEraseMomentWait);
    // The attached calculation runs again after each finished child that did not branch away.
    icon_run_attached_calc(interaction);
}

void child_selected(IconId interaction, IconId response, uint16_t flags)
{
    judge_flush_deferred_erase();
    if (flags & kSelectCountTry)
        (void)icon_stat_add_tries(interaction, 1);
    // A follow-on selection continues the same judging, so the response time, the cleared strings
    // and the judging-starts message belong to the first selection only.
    if (!(flags & kSelectFollowOn)) {
        icon_stat_take_response_time(interaction);
        set_empty_string(interaction, kVarJudgeString);
        set_empty_string(interaction, kVarPresetEntry);
        judge_set_preset_cleared(1);
        resp_broadcast_message(interaction, kRmJudgingStarts);
    }
    // Erasing at selection needs both the erase flag and an erase option of 0 or 1.
    if ((flags & kSelectErase) && node_get_attr(interaction, kAttrInteractionErase) <= 1) {
        erase_own(interaction, 1);
        resp_broadcast_message(interaction, kRmDisplayErased);
    }
    ResponseMessage matched;
    matched.message = kRmMatched;
    matched.interaction = interaction;
    (void)resp_call_type_handler(response, &matched);
    icon_stat_set_selected_child(interaction, response);
    // Saturates: the kernel keeps a response's sequence number from its second match on.
    uint8_t matches = icon_state_matches(response);
    icon_state_set_matches(response, matches < kMatchesMax ? uint8_t(matches + 1) : kMatchesMax);
    if (exec_cmi_track_all() && (icon_state_flags(interaction) & kIconTracking))
        var_track_response_text(interaction, response); // icons: the mode and position are theirs
    icon_state_set_word(response, uint16_t(icon_state_word(response) & ~kIconMatchClear));
    // An exit response stops the wait clock and pauses the stopwatch at selection.
    if (resp_branch_kind(response) == kBranchExit) {
        provider<WaitClockHooks>().stop(interaction);
        icon_stat_stopwatch(interaction, kStopwatchPause1);
    }
    // judge_after_response scores its next and tries-limit responses itself before branching with
    // kGotoFollowOn.
    if (!(flags & kSelectFollowOn))
        judge_response_scored(interaction, response);
    // A status already set is kept; a later response only fills an empty one.
    if (icon_stat_response_status(interaction) == kStatusNone)
        icon_stat_set_response_status(interaction, int(node_get_attr(response, kAttrRespStatus)));
    provider<MarkHooks>().mark_match(response);
    exec_sync_event(3, kKindInteraction, interaction);
    fire(kTrigInteraction, interaction);
}

bool has_responses(IconId interaction) { return node_first_child(interaction) != 0; }

void resume(IconId interaction)
{
    // Waiting resumes only for an interaction that stayed, has responses that are not all
    // perpetual, and whose stored judge string does not take a response now.
    if (!icon_stat_stay(interaction) || !has_responses(interaction)
        || judge_all_perpetual(interaction) || judge_rejudge_string(interaction))
        return;
    exec_set_state(kStateWaiting);
    // With no response chosen yet, the display is left as it is. Otherwise the interaction is
    // shown again and its responses are refreshed.
    if (!icon_stat_selected_child(interaction))
        return;
    show_interaction(interaction, kDisplayAgain);
    resp_broadcast_message(interaction, kRmRefresh);
    fire(kTrigInteractionRun, interaction);
}

void when_waiting(int message)
{
    // Messages go to the kernel's current icon, which may not be the interaction that got the
    // kernel message, and only while that icon waits.
    if (exec_context().state == kStateWaiting)
        resp_broadcast_message(exec_context().icon, message);
}

void continue_enable(IconId interaction, bool enable)
{
    provider<ButtonHooks>().continue_enable(interaction, enable);
}

void set_hooks(bool on)
{
    exec_set_kind_handler(kKindInteraction, on ? judge_interaction_handler : nullptr);
}

} // namespace

void interaction_erase_own(IconId interaction) { erase_own(interaction, 1); }

int judge_interaction_handler(KernelMessage* message)
{
    IconId interaction = message->icon;
    switch (message->message) {
    case kKmEnter:
        // Only a full Enter resets tries. Entering by a jump keeps the count and skips the
        // calculation, the display and the activation.
        icon_stat_set_tries(interaction, 0);
        enter_common(interaction);
        icon_run_attached_calc(interaction);
        show_interaction(interaction, kDisplayEnter);
        resp_broadcast_message(interaction, kRmActivate);
        fire(kTrigInteractionRun, interaction);
        return 0;
    case kKmEnterByJump:
        enter_common(interaction);
        fire(kTrigInteractionRun, interaction);
        return 0;
    case kKmExit: leave(interaction, true); return 0;
    case kKmErase: leave(interaction, false); return 0;
    case kKmChildDone: child_done(interaction, IconId(message->argument)); return 0;
    case kKmChildSelected:
        // The event queue is suspended for the selected response before the match is recorded;
        // kKmQueryChildDone resumes it.
        provider<EventQueueHooks>().xevt_suspend_for_response(IconId(message->argument));
        child_selected(interaction, IconId(message->argument), message->flags);
        return 0;
    case kKmQueryChildDone:
        provider<EventQueueHooks>().xevt_resume_for_response(IconId(message->argument));
        return 0;
    case kKmValueEvent: return 1; // the key is consumed while an interaction waits
    case kKmPerpetualEnter:
        when_waiting(kRmSuspend);
        when_waiting(kRmJudgingStarts);
        continue_enable(interaction, false);
        return 0;
    case kKmPerpetualReturn:
        when_waiting(kRmRefreshAfterCall);
        when_waiting(kRmResume);
        continue_enable(interaction, true);
        return 0;
    case kKmContextLeave:
        when_waiting(kRmSuspend);
        continue_enable(interaction, false);
        return 0;
    case kKmContextEnter:
        when_waiting(kRmResume);
        continue_enable(interaction, true);
        return 0;
    case kKmResume: resume(interaction); return 0;
    default: return 0;
    }
}

void resp_take(IconId response, int count_try)
{
    if (trace_on(kTraceJudge))
        trace_line(
            kTraceJudge, "judge take " + num(response) + " " + std::to_string(count_try ? 1 : 0));
    int flags = kGotoErase | (count_try ? kGotoCountTry : 0);
    IconId parent = node_parent(response);
    // The cases run in order. A response of the icon now running branches in place, and any
    // non-Return response elsewhere is reached by goto. A Return response is skipped while it
    // already runs, reached by goto when the kernel is inside its interaction, and otherwise
    // called as a perpetual response after its erase.
    if (parent == exec_context().icon) {
        exec_branch(parent, response, flags);
    } else if (resp_branch_kind(response) != kBranchReturn) {
        kernel_goto(response, flags);
    } else if (exec_in_call_stack(response)) {
        return; // a running perpetual response is not entered again
    } else if (judge_is_waiting_in(parent)) {
        kernel_goto(response, flags);
    } else {
        provider<EraseHooks>().erase_before_perpetual(response);
        (void)exec_enter_perpetual(response, count_try);
    }
}

void resp_activate(IconId response)
{
    IconId parent = node_parent(response);
    // A perpetual response outside the running interaction is taken at once with its try counted.
    // Other responses go through matching, and whichever response the match reports is taken.
    if (resp_is_perpetual(response) && parent != exec_context().icon) {
        resp_take(response, 1);
        return;
    }
    ResponseEvent event;
    event.kind = resp_kind(response);
    event.icon = response;
    JudgeResult result;
    if (judge_match_event(event, &result))
        resp_take(result.matched, 1);
}

bool judge_after_response(IconId interaction, IconId response)
{
    int kind = resp_branch_kind(response);
    PerpetualCallFrame frame;
    int depth = exec_context().depth;
    // A non-Return response that is the current perpetual call's own frame ends that call, and
    // judging goes on in the response's own interaction.
    if (kind != kBranchReturn && depth > 0 && exec_frame(depth, &frame)
        && frame.response == response) {
        exec_abandon_perpetual(response);
        interaction = node_parent(response);
    }
    bool branched = false;
    IconId next = 0;
    // Only a Continue looks for a later matching response.
    if (kind == kBranchContinue)
        next = judge_match_after(interaction, response);
    if (next) {
        judge_response_scored(interaction, next);
        exec_branch(interaction, next, kGotoFollowOn);
        branched = true;
    } else if (kind == kBranchExit) {
        judge_store_event(interaction, nullptr);
        // The pause needs both the pause option and responses that are all perpetual.
        if (node_get_attr(interaction, kAttrPauseOption) && judge_all_perpetual(interaction))
            exec_pause_at(interaction);
        branched = true;
    } else if (kind == kBranchReturn) {
        judge_store_event(interaction, nullptr);
        branched = exec_return_perpetual(response);
    } else {
        // A Continue with no later match also lands here, so it falls back to the tries limit too.
        judge_store_event(interaction, nullptr);
        // A tries limit reached follows on; it is scored like a Continue's follow-on.
        if (IconId limit = judge_tries_limit_after(interaction)) {
            judge_response_scored(interaction, limit);
            exec_branch(interaction, limit, kGotoFollowOn);
            branched = true;
        }
    }
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge,
            "judge after " + num(interaction) + " " + num(response) + " " + std::to_string(kind)
                + " " + (branched ? "1" : "0"));
    // True when control moved elsewhere; child_done then clears stay.
    return branched;
}

void judge_defer_erase(IconId response)
{
    judge_flush_deferred_erase();
    // Only one deferral is kept, because the earlier one is flushed first. A Return response's
    // erase is noted with the kernel; any other response defers its interaction until the next
    // flush.
    if (node_get_attr(response, kAttrBranchKind) == kBranchReturn)
        exec_note_pending_erase(response, 0, 0); // from its number when it runs
    else
        s_deferred = node_parent(response);
}

void judge_flush_deferred_erase()
{
    if (IconId interaction = s_deferred) {
        // Cleared before erasing, so a nested flush cannot erase the same interaction again.
        s_deferred = 0;
        erase_moment(interaction, kEraseMomentWait);
    }
    exec_flush_pending_erase();
}

bool judge_all_perpetual(IconId interaction)
{
    // An interaction with no responses counts as all perpetual; resume checks has_responses
    // separately.
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (!resp_is_perpetual(response))
            return false;
    return true;
}

bool judge_is_waiting_in(IconId icon)
{
    const KernelContext& kernel = exec_context();
    // For the running icon itself only the waiting state counts. For an enclosing icon, the kernel
    // being anywhere below it is enough.
    if (kernel.icon == icon)
        return kernel.state == kStateWaiting;
    return node_has_ancestor(kernel.icon, icon) != 0;
}

static bool judge_typed_text(IconId interaction, const char* text)
{
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge, "judge text " + num(interaction) + " " + plat::log_quote(text));
    ResponseEvent event;
    event.kind = kRespTextEntry;
    JudgeResult result;
    // No TextEntry response matched, so nothing is taken.
    if (!judge_match_in_interaction(interaction, event, &result))
        return false;
    resp_take(result.matched, 1);
    return true;
}

bool judge_rejudge_string(IconId interaction)
{
    ScriptValue value;
    if (!var_get_stored(interaction, kVarJudgeString, value) || val_type(value) != kValString)
        return false;
    // Copied before unlocking, because the text is still needed after the lock is released.
    const char* text = var_lock_value_data(value);
    std::string copy = text ? text : "";
    var_unlock_value_data(value);
    // An empty judge string is not judged at all.
    if (copy.empty())
        return false;
    // The string is shown in the entry again before it is judged.
    set_entry_text(interaction, copy.c_str());
    return judge_typed_text(interaction, copy.c_str());
}

bool judge_enter_text()
{
    IconId interaction = exec_context().icon;
    // Typed text is judged only when the kernel's current icon is an interaction.
    if (node_kind(interaction) != kKindInteraction)
        return false;
    // The entry field is committed first, so its latest text is what gets read.
    provider<EntryFieldHooks>().entry_commit(interaction);
    const char* text = var_lock_icon_text(node_icon_number(interaction));
    std::string copy = text ? text : "";
    var_unlock_icon_text(node_icon_number(interaction));
    // A match counts its try through resp_take; a miss counts the try here and fires the
    // interaction trigger.
    if (judge_typed_text(interaction, copy.c_str()))
        return true;
    (void)icon_stat_add_tries(interaction, 1);
    fire(kTrigInteraction, interaction);
    return false;
}

// The press already took the response with its try: a second take would score it twice.
bool judge_press_focus_button()
{
    if (!provider<ButtonHooks>().press_focus_button())
        return false;
    IconId current = exec_context().icon;
    // The entry field is committed after the press, and only when the current icon is an
    // interaction.
    if (node_kind(current) == kKindInteraction)
        provider<EntryFieldHooks>().entry_commit(current);
    return true;
}

bool icon_has_content(IconId icon)
{
    // The content record number comes from the icon but is looked up in the resolved owner's slot.
    // A missing owner, a zero number or an empty record all mean no content.
    IconId owner = lib_resolve_icon(icon);
    uint16_t number = lib_icon_content_record(icon);
    return owner && number
        && rec_size(rec_make_id(node_icon_slot(owner), number), kSizeUnpacked) > 0;
}

void interaction_install() { set_hooks(true); }

void interaction_reset()
{
    // The hooks go off first; then the deferred and pending erases are dropped without running.
    set_hooks(false);
    s_deferred = 0;
    exec_pending_erase_reset();
}
