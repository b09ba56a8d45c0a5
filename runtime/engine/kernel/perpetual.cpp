/*
 * Runs perpetual calls as a stack of fixed-size frames, kept as bytes through exec_frame_push,
 * exec_frame_read and exec_frame_write. Entering encodes the current kernel context, the
 * response's interaction with its selected child, and the response; it pushes the frame, switches
 * context and branches to the response. Returning decodes the innermost frame, drops it, restores
 * the context and selected child, and switches back. exec_switch_context sends ContextLeave up
 * from the old icon and ContextEnter up from the new one, each stopping at a shared ancestor. A
 * separate pending erase clears one icon's numbered displays when flushed.
 */
#include "runtime/engine/kernel/perpetual.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>

namespace {

// Attribute that, when set on a Navigate icon, keeps exec_in_call_stack from reporting it.
constexpr uint32_t kAttrNavigateOutsideCalls = 0x2020308;

// Indexed by node kind, with index 0 empty; read only for kinds node_is_icon_kind accepts.
const char* const kKindTitles[kKindCount]
    = { "", "Display", "Motion", "Erase", "Interaction", "Decision", "Map", "Wait", "Calc", "Movie",
          "Sound", "Video", "Framework", "Navigate", "Sprite", "Guidepack" };

std::string num(IconId icon) { return std::to_string(node_icon_number(icon)); }

void send(IconId icon, int32_t type) { (void)goto_send(icon, type, 0, 0); }

// Icons flagged kIconNotify also fire kTrigRunState with their id before the message goes out.
void mark_and_send(IconId icon, int32_t type)
{
    if (icon_state_flags(icon) & kIconNotify)
        trig_fire(kTrigRunState, int32_t(icon));
    send(icon, type);
}

// Depth 0 means no call is running; otherwise the innermost frame is number depth.
bool innermost(PerpetualCallFrame* out)
{
    int depth = exec_context().depth;
    return depth > 0 && exec_frame(depth, out);
}

bool waiting_or_paused(int32_t state) { return state == kStateWaiting || state == kStatePaused; }

// Icon 0 means nothing is pending; low 0 means the icon's live number is looked up at flush time.
struct PendingErase {
    IconId icon = 0;
    int low = 0;
    int high = 0;
};
PendingErase s_pending;

} // namespace

// A new note replaces one not yet flushed.
void exec_note_pending_erase(IconId icon, int low, int high) { s_pending = { icon, low, high }; }

void exec_flush_pending_erase()
{
    // Cleared before acting, so a note made while the erase hooks run survives for the next flush.
    PendingErase pending = s_pending;
    s_pending = {};
    if (!pending.icon)
        return;
    int counter = icon_seq_counter();
    // With low 0 the icon's live number and the counter set the range; if the live number is also
    // 0, nothing is erased.
    if (pending.low == 0) {
        pending.low = icon_seq_live(pending.icon);
        pending.high = counter;
    }
    if (pending.low == 0)
        return;
    provider<TransitionHooks>().transition_clear();
    // For low 5, high 9 and counter 8: displays 5-9 are erased, and numbers 5-7 are marked erased.
    provider<EraseHooks>().erase_by_sequence(pending.low, pending.high);
    // The counter's own number stays live: the icons that run next are stamped with it.
    if (pending.low < counter)
        icon_seq_mark_erased(pending.low, std::min(pending.high, counter - 1));
}

void exec_pending_erase_reset() { s_pending = {}; }

bool exec_is_return_response(IconId icon)
{
    IconId parent = node_parent(icon);
    // True only for a child of an Interaction whose branch kind is return.
    return parent && node_kind(parent) == kKindInteraction
            && icon_state_branch_kind(icon) == kBranchReturn
        ? 1
        : 0;
}

// Field layout comes from call_frame_fields over kFrameSize bytes; frame_decode reads it back the
// same way.
void frame_encode(const PerpetualCallFrame& frame, uint8_t out[kFrameSize])
{
    (void)plat::write_fields(call_frame_fields, frame, out, kFrameSize);
}

PerpetualCallFrame frame_decode(const uint8_t* in)
{
    PerpetualCallFrame frame;
    (void)plat::read_fields(call_frame_fields, in, kFrameSize, frame);
    return frame;
}

// On a failed read, *out is left untouched.
bool exec_frame(int n, PerpetualCallFrame* out)
{
    uint8_t bytes[kFrameSize];
    if (!exec_frame_read(n, bytes))
        return false;
    *out = frame_decode(bytes);
    return true;
}

bool exec_is_page(IconId icon)
{
    IconId parent = node_parent(icon);
    return parent && node_kind(parent) == kKindFramework
            && node_child_list_of(parent, icon) == kListChildren
        ? 1
        : 0;
}

bool exec_enter_perpetual(IconId response, int flag)
{
    // A response running in the call stack is not called a second time.
    if (exec_in_call_stack(response))
        return false;
    // Interaction and selected child are filled only when the parent is an Interaction; for a
    // Framework page they keep their defaults.
    IconId parent = node_parent(response);
    PerpetualCallFrame frame;
    frame.context = exec_context();
    if (node_kind(parent) == kKindInteraction) {
        frame.interaction = parent;
        frame.selected = icon_stat_selected_child(parent);
    }
    frame.response = response;
    uint8_t bytes[kFrameSize];
    frame_encode(frame, bytes);
    // A push that fails leaves the context, marks and sequence as they were.
    if (!exec_frame_push(bytes))
        return false;
    if (trace_on(kTraceGoto))
        trace_line(kTraceGoto,
            "goto call " + num(response) + " depth " + std::to_string(exec_context().depth));
    // After the switch: the parent's call mark is set, the interrupted icon is told if it was
    // waiting or paused, the sequence counter advances, and the branch runs, counting a try when
    // flag is nonzero.
    exec_switch_context(frame.context.icon, response);
    icon_stat_set_call_mark(parent, 1);
    if (waiting_or_paused(frame.context.state))
        send(frame.context.icon, kKmPerpetualEnter);
    (void)icon_seq_next();
    exec_branch(parent, response, flag ? kGotoCountTry : 0);
    return true;
}

bool exec_return_perpetual(IconId response)
{
    PerpetualCallFrame frame;
    // Only the innermost frame, and only when it belongs to this response and its interrupted icon
    // is still usable; otherwise nothing changes.
    if (!innermost(&frame) || !exec_piece_icon_ok(frame.context.icon, 0)
        || frame.response != response)
        return false;
    // The frame is dropped and its saved context restored before any trigger, switch or message
    // below.
    exec_frame_drop();
    exec_restore_context(frame.context);
    (void)exec_wait_sync_end();
    if (trace_on(kTraceGoto))
        trace_line(kTraceGoto, "goto return " + num(response) + " to " + num(frame.context.icon));
    // The Interaction's selected child is restored only while that Interaction is still valid.
    if (frame.interaction && node_is_valid(frame.interaction)) {
        icon_stat_set_selected_child(frame.interaction, frame.selected);
        trig_fire(kTrigInteraction, int32_t(frame.interaction));
    }
    exec_switch_context(response, frame.context.icon);
    provider<EraseHooks>().erase_returned_response(response);
    if (node_kind(frame.context.icon) == kKindInteraction)
        exec_note_container(frame.context.icon, kKindInteraction);
    if (waiting_or_paused(frame.context.state))
        send(frame.context.icon, kKmPerpetualReturn);
    return true;
}

void exec_abandon_perpetual(IconId response)
{
    // The parent is read first and the return's result is ignored, so the call mark is cleared and
    // the jump made even when the response was not the innermost call.
    IconId interaction = node_parent(response);
    (void)exec_return_perpetual(response);
    icon_stat_set_call_mark(interaction, 0);
    kernel_goto(interaction, 0);
    // The Interaction is restamped with a fresh sequence number after the jump.
    icon_state_set_seq(interaction, icon_seq_next());
}

bool exec_in_call_stack(IconId response)
{
    if (node_kind(response) == kKindNavigate && node_get_attr(response, kAttrNavigateOutsideCalls))
        return false;
    PerpetualCallFrame frame;
    // From innermost to outermost; unreadable frames are skipped.
    for (int n = exec_context().depth; n >= 1; n--)
        if (exec_frame(n, &frame) && frame.response == response)
            return true;
    return false;
}

bool exec_called_in_framework_page(IconId page)
{
    IconId framework = node_parent(page);
    PerpetualCallFrame frame;
    for (int n = exec_context().depth; n >= 1; n--) {
        if (!exec_frame(n, &frame))
            continue;
        IconId caller = frame.context.icon;
        // Frames are skipped when the page has no parent, when the interrupted icon is the
        // Framework itself, or when that icon is not above the Framework. The walk then climbs
        // from the Framework to that icon's direct child: for caller C with path C > P > F, it
        // stops at P and tests whether P is a page.
        if (!framework || caller == framework || !node_has_ancestor(framework, caller))
            continue;
        IconId child = framework;
        while (child && node_parent(child) != caller)
            child = node_parent(child);
        if (child && exec_is_page(child))
            return true;
    }
    return false;
}

IconId exec_called_from(IconId icon)
{
    PerpetualCallFrame frame;
    // 0 unless a call is running and its response is this icon.
    return innermost(&frame) && frame.response == icon ? frame.context.icon : 0;
}

static std::string kind_and_title(IconId icon)
{
    int kind = node_kind(icon);
    char title[256] = "";
    (void)node_title_text(icon, title, sizeof title);
    // A kind outside the icon kinds gives an empty kind name, so the text begins with a blank and
    // the quoted title.
    return std::string(node_is_icon_kind(kind) ? kKindTitles[kind] : "") + " \"" + title + "\"";
}

std::string exec_call_stack_text()
{
    std::string text;
    PerpetualCallFrame frame;
    for (int n = exec_context().depth; n >= 1; n--)
        if (exec_frame(n, &frame))
            text += kind_and_title(frame.response) + " called from "
                + kind_and_title(frame.context.icon) + "\r";
    return text;
}

void exec_switch_context(IconId from, IconId to)
{
    // Public icon set to the target before any ContextLeave or ContextEnter is sent.
    trig_fire(kTrigCallStack, 0);
    exec_set_public_icon(to);
    // Going from A>B>C to A>D sends Leave to C and B, then Enter to D; A, shared by both, gets
    // neither.
    for (IconId a = from; a && a != to && !node_has_ancestor(to, a); a = node_parent(a))
        mark_and_send(a, kKmContextLeave);
    for (IconId b = to; b && b != from && !node_has_ancestor(from, b); b = node_parent(b))
        mark_and_send(b, kKmContextEnter);
    trig_update();
}

void exec_action_drop_frame(IconId response)
{
    PerpetualCallFrame frame;
    // Drops only the response's own innermost frame.
    if (!innermost(&frame) || frame.response != response)
        return;
    exec_frame_drop();
    trig_fire(kTrigCallStack, 0);
}

void exec_action_transfer_frame(IconId response, IconId target)
{
    PerpetualCallFrame frame;
    IconId parent = node_parent(response);
    // Retargets the innermost frame in place, at index depth, only when the target shares the
    // response's parent and the container allows the move.
    if (!innermost(&frame) || frame.response != response || node_parent(target) != parent
        || !exec_frame_transferable(target, response, parent))
        return;
    frame.response = target;
    uint8_t bytes[kFrameSize];
    frame_encode(frame, bytes);
    (void)exec_frame_write(exec_context().depth, bytes);
    trig_fire(kTrigCallStack, 0);
}

bool exec_frame_transferable(IconId target, IconId response, IconId container)
{
    switch (node_kind(container)) {
    case kKindInteraction: return icon_state_branch_kind(target) == kBranchReturn;
    case kKindFramework: return exec_is_page(target) && exec_is_page(response);
    default: return false;
    }
}
