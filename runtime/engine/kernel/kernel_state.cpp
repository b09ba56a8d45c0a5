// The kernel's state: the current icon and context, the kind table, the waits, the pause and
// the click latch, the deferred actions, the icon log, the call frames and what the kernel only
// keeps, with the kernel module's small state. The step machine (kernel) changes it through
// these functions, and reads the context and takes the deferred actions inline (kernel_data.h);
// every change of the state goes through exec_set_state.
#include "runtime/engine/kernel/kernel_state.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel_data.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

// The one kernel state that every function in this file reads and changes; exec_kernel_reset_all
// replaces it whole but keeps the kind table.
KernelData g_kernel;

namespace {

// Indexed by kind number, so the order of the names must follow the kind constants: index 0 gives
// "free" and index 8 gives "calc".
const char* const kKindNames[kKindCount]
    = { "free", "display", "motion", "erase", "interaction", "decision", "map", "wait", "calc",
          "movie", "sound", "video", "framework", "navigate", "sprite", "guidepack" };

} // namespace

// The node_is_icon_kind test comes before the array is indexed, so an out-of-range kind gives "?"
// and never reads past the table.
const char* exec_kind_name(int kind) { return node_is_icon_kind(kind) ? kKindNames[kind] : "?"; }

// Only the kernel-wait trace line uses this, to name the icon by its number.
static std::string node_text(IconId icon) { return std::to_string(node_icon_number(icon)); }

// --- handlers ----------------------------------------------------------------------------------

// Maps and Guidepacks only enter their first child; an empty one finishes on the next step.
static int map_handler(KernelMessage* message)
{
    // Every other message, including Exit and ChildDone, gets 0 and changes nothing, so the
    // kernel's own stepping decides what a Map does after its children.
    if (message->message != kKmEnter)
        return 0;
    IconId child = node_first_child(message->icon);
    // The first child is made current in Enter state with no parent memo; with no child, the state
    // stays as it was.
    if (child)
        exec_set_current(child, kStateEnter);
    return 0;
}

void exec_set_kind_handler(int kind, KindHandler handler)
{
    // Installers name their own kind; Maps and Guidepacks keep the kernel's own handler.
    if (ALWAYS(node_is_icon_kind(kind) && kind != kKindMap && kind != kKindGuidepack))
        g_kernel.handlers[kind] = handler;
}

// Maps and Guidepacks always resolve to map_handler, even if the table holds something else for
// their slot; a kind outside the icon kinds resolves to null.
static KindHandler handler_of(int kind)
{
    if (kind == kKindMap || kind == kKindGuidepack)
        return map_handler;
    return node_is_icon_kind(kind) ? g_kernel.handlers[kind] : nullptr;
}

// The kind comes from the node itself here, whereas exec_send_to_kind trusts the kind its caller
// passes.
int exec_icon_message(KernelMessage* message)
{
    KindHandler handler = handler_of(node_kind(message->icon));
    return handler ? handler(message) : 0;
}

// The kind is the caller's to know: the kernel keeps it with the current icon.
int exec_send_to_kind(IconId icon, int kind, int32_t type, int32_t argument)
{
    KindHandler handler = handler_of(kind);
    if (!handler)
        return 0;
    // The other fields (input, value, flags) keep their zero defaults, so a handler that reads
    // them sees 0.
    KernelMessage message;
    message.message = type;
    message.icon = icon;
    message.argument = argument;
    return handler(&message);
}

// --- state -------------------------------------------------------------------------------------

const KernelContext& exec_context() { return g_kernel.context; }
IconId exec_public_icon() { return g_kernel.public_icon; }

// The range test relies on the KernelState values running without a gap from kStateEnter (0) to
// kStateWaitingSound (10).
static bool is_state(int32_t state) { return state >= kStateEnter && state <= kStateWaitingSound; }

void exec_set_state(int32_t state)
{
    INVARIANT(is_state(state));
    int32_t before = g_kernel.context.state;
    g_kernel.context.state = state;
    // The trace line is written only on the change into Waiting, not when Waiting is set again,
    // and the text is built only while kernel tracing is on.
    if (state == kStateWaiting && before != kStateWaiting && trace_on(kTraceKernel))
        trace_line(kTraceKernel, "kernel wait " + node_text(g_kernel.context.icon));
}

void exec_set_current_of_kind(IconId icon, int kind, int32_t state)
{
    INVARIANT(is_state(state));
    g_kernel.context.icon = icon;
    g_kernel.context.kind = uint16_t(kind);
    // The public current icon follows each change of the current icon; exec_set_public_icon and
    // exec_restore_context are the other places that set it.
    g_kernel.public_icon = icon;
    exec_set_state(state);
}

// The returned reference points into g_kernel.entry, so it stays valid after the call, until the
// next entry is remembered.
static const NodeHeader& remember_entry(IconId icon, IconId parent, int parent_kind)
{
    EntryMemo& memo = g_kernel.entry;
    memo.icon = icon;
    memo.header = node_header_fields(icon);
    memo.parent = parent;
    memo.parent_kind = parent_kind;
    return memo.header;
}

void exec_set_current(IconId icon, int32_t state)
{
    // The parent fields are stored as 0, because this path does not know the icon's parent.
    exec_set_current_of_kind(icon, remember_entry(icon, 0, 0).kind, state);
}

void exec_enter_next(IconId icon, IconId parent, int parent_kind)
{
    exec_set_current_of_kind(icon, remember_entry(icon, parent, parent_kind).kind, kStateEnter);
}

void exec_stop() { exec_set_state(kStateStopped); }

// Each "end" takes the kernel out of its own wait only.
static int end_wait(int32_t state)
{
    INVARIANT(
        state == kStateWaitDrawing || state == kStateSyncWaiting || state == kStateWaitingSound);
    // A wait that is not the current state is left alone. For example, if the sound ends while the
    // kernel is Paused, the call answers 0 and the kernel stays Paused.
    if (g_kernel.context.state != state)
        return 0;
    exec_set_state(kStateRunning);
    return 1;
}

void exec_wait_drawing_begin() { exec_set_state(kStateWaitDrawing); }
int exec_wait_drawing_end() { return end_wait(kStateWaitDrawing); }
void exec_wait_sync_begin() { exec_set_state(kStateSyncWaiting); }
int exec_wait_sync_end() { return end_wait(kStateSyncWaiting); }
void exec_wait_sound_begin() { exec_set_state(kStateWaitingSound); }
int exec_wait_sound_end() { return end_wait(kStateWaitingSound); }

static bool frame_take_waiting(int n, IconId icon);

int exec_icon_completed(IconId icon)
{
    // The current icon is tested first. Only when it is not this icon waiting are the frames
    // searched, innermost (depth) first. The first match wins, so at most one context changes.
    if (g_kernel.context.icon == icon && g_kernel.context.state == kStateWaiting) {
        exec_set_state(kStateIconDone);
        return 1;
    }
    for (int frame = g_kernel.context.depth; frame >= 1; frame--) {
        if (frame_take_waiting(frame, icon))
            return 1;
    }
    return 0;
}

bool exec_is_busy()
{
    // Without open records there is no piece to step.
    if (exec_suspended() || !exec_presentation_exists() || !exec_records_open())
        return false;
    int32_t state = g_kernel.context.state;
    // Waiting, Paused, Stopped, PieceEnded and the three special waits count as busy only while a
    // deferred action is pending or one is queued behind it.
    return state == kStateEnter || state == kStateIconDone || state == kStateRunning
        || state == kStatePauseEnded || g_kernel.deferred.type != kDeferNone
        || !g_kernel.waiting.empty();
}

bool exec_can_take_keys()
{
    int32_t state = g_kernel.context.state;
    // Keys are refused while waiting for drawing, running, or waiting at a sync point; they are
    // taken in every other state, including Waiting and WaitingSound.
    return state == kStateWaitDrawing || state == kStateRunning || state == kStateSyncWaiting ? 0
                                                                                              : 1;
}

int exec_piece_ended() { return g_kernel.context.state == kStatePieceEnded; }
IconId exec_current_interaction() { return g_kernel.context.interaction; }
IconId exec_current_decision() { return g_kernel.context.decision; }

int exec_input_event(const KernelInput* input, int32_t value)
{
    // Outside Waiting, the handler is never called and the answer is 0.
    if (g_kernel.context.state != kStateWaiting)
        return 0;
    KernelMessage message;
    message.icon = g_kernel.context.icon;
    // A non-null input is copied into the message, and the value argument is then ignored.
    if (input) {
        message.message = kKmInputEvent;
        message.input = *input;
    } else {
        message.message = kKmValueEvent;
        message.value = value;
    }
    return exec_icon_message(&message);
}

int exec_stopped_value(int32_t value)
{
    // Unlike exec_input_event, the answer is 1 whenever the kernel is Stopped, whatever the
    // handler returns.
    if (g_kernel.context.state != kStateStopped)
        return 0;
    KernelMessage message;
    message.message = kKmValueEvent;
    message.icon = g_kernel.context.icon;
    message.value = value;
    (void)exec_icon_message(&message);
    return 1;
}

void exec_note_container(IconId icon, int kind)
{
    KernelContext& context = g_kernel.context;
    IconId* field = nullptr;
    int event = 0;
    // Only Interactions, Decisions and Frameworks are tracked; any other kind returns at once,
    // with no trigger.
    switch (kind) {
    case kKindInteraction: field = &context.interaction, event = kTrigInteraction; break;
    case kKindDecision: field = &context.decision, event = kTrigDecision; break;
    case kKindFramework: field = &context.framework, event = kTrigFramework; break;
    default: return;
    }
    // Noting the same container again fires no trigger, so the trigger marks only real changes.
    if (*field == icon)
        return;
    *field = icon;
    trig_fire(event, int32_t(icon));
}

void exec_pause_at(IconId icon)
{
    // The old icon must be read before exec_set_current, which overwrites the public current icon.
    IconId old = g_kernel.public_icon;
    exec_set_current(icon, kStatePaused);
    // When the paused icon lies below the old one, neither run-state trigger fires. Otherwise each
    // of the two icons fires one, if its notify flag is set.
    if (!node_has_ancestor(icon, old)) {
        if (icon_state_flags(old) & kIconNotify)
            trig_fire(kTrigRunState, int32_t(old));
        if (icon_state_flags(icon) & kIconNotify)
            trig_fire(kTrigRunState, int32_t(icon));
    }
    // An Interaction stores no option for a Continue button, so its pause shows none.
    if (node_kind(icon) != kKindInteraction)
        provider<ButtonHooks>().continue_button_create(icon);
}

int exec_end_pause(int force)
{
    if (g_kernel.context.state != kStatePaused)
        return 0;
    // Without force, the pause ends only once the Continue button is gone. With force, it ends
    // even with the button present, and the button is erased. For example, with force 0 and the
    // button shown, the answer is 0 and the kernel stays Paused.
    if (!force && provider<ButtonHooks>().continue_button_exists())
        return 0;
    if (force)
        provider<ButtonHooks>().continue_button_erase();
    exec_set_state(kStatePauseEnded);
    return 1;
}

// --- the click latch ---------------------------------------------------------------------------

void exec_click_latch_arm(int armed)
{
    // Arming, or disarming, clears the taken mark, so each arm allows exactly one successful take.
    g_kernel.latch_armed = armed;
    g_kernel.latch_taken = 0;
}

bool exec_click_latch_take()
{
    // A disarmed latch, or one already taken since the last arm, refuses.
    if (!g_kernel.latch_armed || g_kernel.latch_taken)
        return false;
    g_kernel.latch_taken = 1;
    return true;
}

bool exec_click_latch_taken() { return g_kernel.latch_taken != 0; }

// --- deferred actions --------------------------------------------------------------------------

bool exec_defer_action(const KernelDeferredAction* action)
{
    INVARIANT(action->type != kDeferNone); // deferring nothing would hide the pending slot
    // There is a single pending slot: a second request is refused here and not kept.
    if (g_kernel.deferred.type != kDeferNone)
        return false;
    g_kernel.deferred = *action;
    return true;
}

static bool same_action(const KernelDeferredAction& a, const KernelDeferredAction& b)
{
    // All four fields must match, so the same callback with a different user value counts as a
    // different action.
    return a.type == b.type && a.argument == b.argument && a.callback == b.callback
        && a.user == b.user;
}

void exec_defer_action_after(const KernelDeferredAction* action)
{
    // The action takes the free slot when it can; an action equal to the pending one is dropped.
    if (exec_defer_action(action) || same_action(g_kernel.deferred, *action))
        return;
    // The waiting list holds no duplicates; a new action goes to its end, which keeps the order of
    // arrival.
    for (const KernelDeferredAction& waiting : g_kernel.waiting)
        if (same_action(waiting, *action))
            return;
    g_kernel.waiting.push_back(*action);
}

bool exec_deferred_pending() { return g_kernel.deferred.type != kDeferNone; }

// --- the icon log ------------------------------------------------------------------------------

// The two functions that read the log answer differently now.
static void signal_icon_log_changed()
{
    trig_fire(kTrigSystemFunction, kSysFnIconLogTitle);
    trig_fire(kTrigSystemFunction, kSysFnIconLogId);
}

static void write_icon_log()
{
    // The record holds all 101 slots as 32-bit little-endian values, 404 bytes, whatever the log's
    // size.
    uint8_t bytes[kIconLogBytes];
    for (int i = 0; i < kIconLogSlots; i++)
        plat::store_u32le(bytes + 4 * i, g_kernel.log.slots[size_t(i)]);
    (void)urec_write(g_kernel.log.record, bytes, sizeof bytes);
}

void exec_set_icon_log_size(int size)
{
    IconLog& log = g_kernel.log;
    // The size is clamped to 0..100: -5 becomes 0 and 250 becomes 100.
    size = size < 0 ? 0 : size > kIconLogMax ? kIconLogMax : size;
    if (size == log.size)
        return;
    // A log that starts from zero begins with index 0, slot 0 holding the current public icon, and
    // a new record. A resize between two nonzero sizes keeps the slots and the index as they are.
    if (log.size == 0 && size > 0) {
        log.index = 0;
        log.wrapped = 0;
        log.slots.fill(0);
        log.slots[0] = g_kernel.public_icon;
        log.present = true;
        log.record = urec_new_id();
        if (log.record)
            write_icon_log();
    } else if (size == 0) {
        // Turning the log off deletes its record and resets every log field, the size included,
        // before the new size of 0 is stored.
        if (log.record)
            (void)urec_delete(log.record);
        log = IconLog {};
    }
    log.size = int16_t(size);
    INVARIANT(log.present == (log.size > 0)); // a log is kept exactly while it has a size
    signal_icon_log_changed();
}

int exec_icon_log_size() { return g_kernel.log.size; }

void exec_log_icon(IconId icon)
{
    IconLog& log = g_kernel.log;
    if (!log.present)
        return;
    INVARIANT(log.index >= 0 && log.index <= kIconLogMax); // a restore checked a stored one
    // The index moves forward before the write, through slots 0..100. For example, index 100
    // becomes 0 and sets wrapped, so the newest entry overwrites the oldest.
    if (++log.index > kIconLogMax) {
        log.wrapped = 1;
        log.index = 0;
    }
    log.slots[size_t(log.index)] = icon;
    signal_icon_log_changed();
}

IconId exec_icon_log_entry(int n)
{
    const IconLog& log = g_kernel.log;
    // n counts back from the newest entry (n = 0), up to the log's size.
    if (!log.present || n < 0 || n > log.size)
        return 0;
    int slot = log.index - n;
    // Example: index 3 and n 5 give slot -2. That becomes slot 99 once the ring has wrapped, and 0
    // (no entry) before. Because n is at most 100 and the ring has 101 slots, an index never
    // reaches an entry that was overwritten.
    if (slot < 0) {
        if (!log.wrapped)
            return 0;
        slot += kIconLogSlots;
    }
    INVARIANT(slot >= 0 && slot < kIconLogSlots);
    return log.slots[size_t(slot)];
}

int exec_cmi_track_all() { return g_kernel.cmi_track_all; }
void exec_set_cmi_track_all(int flag) { g_kernel.cmi_track_all = flag; }
uint16_t exec_resume_icon_number() { return g_kernel.resume_icon; }
void exec_set_resume_icon_number(uint16_t node) { g_kernel.resume_icon = node; }

// --- the module --------------------------------------------------------------------------------

void exec_context_encode(const KernelContext& context, uint8_t out[kContextSize])
{
    (void)plat::write_fields(kernel_context_fields, context, out, kContextSize);
}

void exec_kernel_encode(uint8_t out[kKernelSavedSize])
{
    const KernelData& k = g_kernel;
    // The order here must match the members of KernelSavedState; the pending action and the handle
    // slot are padding in kernel_state_fields and are written as 0.
    KernelSavedState saved { k.log.size, k.log.index, uint32_t(k.log.wrapped), k.log.record,
        k.frames_record, exec_resume_flag(), k.latch_armed, k.latch_taken, k.resume_icon,
        k.nav_from, k.nav_to, k.navigating, k.cmi_track_all, k.context };
    // A kernel that waits for drawing, a sync point or a sound is stored running: nothing
    // would end those waits after a resume.
    int32_t state = k.context.state;
    // Only the saved copy is changed; the live context keeps its wait.
    if (state == kStateSyncWaiting || state == kStateWaitDrawing || state == kStateWaitingSound)
        saved.context.state = kStateRunning;
    (void)plat::write_fields(kernel_state_fields, saved, out, kKernelSavedSize);
}

// 1 when the icon is 0 (allowed_zero) or a used node of the running piece.
static bool piece_icon_ok(IconId icon, bool allowed_zero)
{
    if (icon == 0)
        return allowed_zero;
    // An icon from another piece's slot is refused even if that node is valid there.
    return node_icon_slot(icon) == uint32_t(piece_slot()) && node_is_valid(icon);
}

bool exec_piece_icon_ok(IconId icon, int allowed_zero)
{
    return piece_icon_ok(icon, allowed_zero != 0);
}

// Every context a frame keeps must fit the running piece, as the kernel's own does.
static bool context_ok(const KernelContext& context);

// The stored frames: tags 1..depth in order, 36 bytes each, naming icons of the running piece.
static bool frames_ok(const std::vector<uint8_t>& list, int depth)
{
    // The tag list's structure is checked as a whole first, so the loop below can read heads
    // without overrunning entries.
    if (taglist_check(list.data(), list.size()) != 0)
        return false;
    plat::ByteReader r(list.data(), list.size());
    // The loop ends at the zero terminator or at a failed read, and succeeds only when exactly
    // depth frames came before it. For example, with depth 2, tags 1 and 2 are read and the
    // terminator is met at n = 3.
    for (int n = 1;; n++) {
        uint16_t tag = r.u16le();
        if (r.failed() || tag == 0)
            return n == depth + 1;
        uint16_t length = r.u16le();
        // Tags must run 1, 2, 3 … with no gap, and each entry must be exactly 36 bytes.
        if (tag != n || length != kFrameSize || r.remaining() < kFrameSize)
            return false;
        PerpetualCallFrame frame;
        (void)plat::read_fields(call_frame_fields, list.data() + r.position(), kFrameSize, frame);
        // Frame n must hold the context that was interrupted at depth n - 1, and its response must
        // be a real icon, while its interaction and selected child may be 0.
        if (!context_ok(frame.context) || frame.context.depth != n - 1
            || !piece_icon_ok(frame.interaction, true) || !piece_icon_ok(frame.selected, true)
            || !piece_icon_ok(frame.response, false))
            return false;
        r.skip(kFrameSize);
    }
}

// Frame n starts at a fixed place: the list holds tags 1..depth in order, each 36 bytes.
static uint8_t* frame_at(int n)
{
    KernelData& k = g_kernel;
    if (n < 1 || n > k.context.depth)
        return nullptr;
    // Each entry is a 4-byte head (tag, length) followed by 36 bytes, 40 in all. Frame 2 therefore
    // begins at byte 40 and its data at byte 44.
    size_t offset = size_t(n - 1) * (4 + kFrameSize);
    // Each push and drop keeps the list as long as the depth says; a release empties it.
    INVARIANT(k.frames.empty() || k.frames.size() >= offset + 4 + kFrameSize + 2);
    // The 2-byte terminator must also fit; an emptied list (after a release) makes every frame
    // absent.
    if (k.frames.size() < offset + 4 + kFrameSize + 2)
        return nullptr;
    return k.frames.data() + offset + 4;
}

bool exec_frame_read(int n, uint8_t out[kFrameSize])
{
    const uint8_t* frame = frame_at(n);
    if (!frame)
        return false;
    std::copy(frame, frame + kFrameSize, out);
    return true;
}

bool exec_frame_write(int n, const uint8_t frame[kFrameSize])
{
    uint8_t* at = frame_at(n);
    if (!at)
        return false;
    std::copy(frame, frame + kFrameSize, at);
    return true;
}

bool exec_frame_push(const uint8_t frame[kFrameSize])
{
    KernelData& k = g_kernel;
    // The depth is 16-bit, so 65535 frames is the limit and a further push is refused.
    if (k.context.depth == 0xFFFF)
        return false;
    uint8_t head[4];
    plat::store_u16le(head, uint16_t(k.context.depth + 1));
    plat::store_u16le(head + 2, uint16_t(kFrameSize));
    // The old terminator is cut off, then a head, the frame and a new terminator are added. At
    // depth 1 this means 40 bytes kept and 82 bytes after the push.
    size_t end = size_t(k.context.depth) * (4 + kFrameSize); // where the terminator stands
    INVARIANT(k.frames.size() >= end + 2);
    try {
        k.frames.resize(end);
        k.frames.insert(k.frames.end(), head, head + 4);
        k.frames.insert(k.frames.end(), frame, frame + kFrameSize);
        k.frames.insert(k.frames.end(), 2, uint8_t(0));
    } catch (const std::bad_alloc&) {
        k.frames.resize(end);
        k.frames.insert(k.frames.end(), 2, uint8_t(0));
        return false;
    }
    k.context.depth++;
    return true;
}

// Frame n's interrupted icon, when it is icon and waits, is done: the return goes on after it.
static bool frame_take_waiting(int n, IconId icon)
{
    // The first 24 bytes of a frame are its interrupted context; it is decoded, changed and
    // encoded back in place.
    uint8_t* frame = frame_at(n);
    if (!frame)
        return false;
    KernelContext context = exec_context_decode(frame);
    if (context.icon != icon || context.state != kStateWaiting)
        return false;
    context.state = kStateIconDone;
    exec_context_encode(context, frame);
    return true;
}

void exec_frame_drop()
{
    KernelData& k = g_kernel;
    // Callers drop only the frame they found.
    if (!ALWAYS(k.context.depth > 0))
        return;
    INVARIANT(k.frames.size() >= size_t(k.context.depth) * (4 + kFrameSize) + 2);
    k.context.depth--;
    // The innermost entry is cut off and a terminator added, so the list again ends 2 bytes after
    // frame depth.
    k.frames.resize(size_t(k.context.depth) * (4 + kFrameSize));
    k.frames.insert(k.frames.end(), 2, uint8_t(0));
}

void exec_restore_context(const KernelContext& context)
{
    // Contexts come from the kernel's own frames, which a restore checked.
    INVARIANT(is_state(context.state));
    // The whole context is copied, depth and containers included; the frames list is not touched.
    g_kernel.context = context;
    g_kernel.public_icon = context.icon;
}

void exec_set_public_icon(IconId icon) { g_kernel.public_icon = icon; }

static void forget_records()
{
    // State, depth and the kind table stay as they are; only what refers to records or to the
    // piece's icons is cleared.
    g_kernel.frames_record = 0;
    g_kernel.frames.clear();
    g_kernel.log = IconLog {};
    g_kernel.entry = EntryMemo {};
    g_kernel.context.icon = 0;
    g_kernel.context.kind = 0;
    g_kernel.public_icon = 0;
}

static int kernel_init(ModuleMessage* message)
{
    KernelData& k = g_kernel;
    // The top icon may be 0; then the current kind is 0 and the resume flag is off.
    IconId top = piece_top_icon();
    k.context = KernelContext {};
    k.entry = EntryMemo {};
    k.context.icon = top;
    k.context.kind = uint16_t(top ? remember_entry(top, 0, 0).kind : 0);
    k.public_icon = top;
    exec_set_suspended(false);
    k.deferred = KernelDeferredAction {};
    exec_set_resume_flag(top ? (node_get_attr(top, kAttrResume) != 0) : 0);
    k.nav_from = k.nav_to = k.navigating = 0;
    k.latch_armed = k.latch_taken = 0;
    k.log = IconLog {};
    k.resume_icon = 0;
    // The frames start as an empty tag list (just the 2-byte terminator), which a new record
    // stores at once, so Restore always finds a frames record.
    k.frames.assign(2, 0); // an empty tag list
    k.frames_record = urec_new_id();
    if (k.frames_record == 0)
        return kErrOutOfMemory;
    int error = urec_write(k.frames_record, k.frames.data(), k.frames.size());
    if (error)
        return error;
    // The size is reported even when no buffer came with the message; the state is encoded only
    // into a buffer that exists.
    message->size = int16_t(kKernelSavedSize);
    if (message->state)
        exec_kernel_encode(message->state);
    return 0;
}

KernelContext exec_context_decode(const uint8_t* in)
{
    KernelContext context;
    (void)plat::read_fields(kernel_context_fields, in, kContextSize, context);
    return context;
}

// Every value the stored state names must fit the running piece.
static bool context_ok(const KernelContext& context)
{
    // The current icon may not be 0, and its stored kind must equal the node's real kind, so a
    // state from another build of the piece is refused.
    return piece_icon_ok(context.icon, false) && context.kind == node_kind(context.icon)
        && is_state(context.state) && piece_icon_ok(context.decision, true)
        && piece_icon_ok(context.interaction, true) && piece_icon_ok(context.framework, true);
}

static int restore_log(IconLog& log)
{
    // Size and index both have to lie in 0..100, the ring's range.
    if (log.size < 0 || log.size > kIconLogMax || log.index < 0 || log.index > kIconLogMax)
        return kErrStateSize;
    // A log with no record is accepted only when it is switched off.
    if (log.record == 0)
        return log.size == 0 ? 0 : kErrStateSize;
    std::vector<uint8_t> bytes;
    if (urec_read(log.record, bytes) != 0)
        return kErrOutOfMemory;
    if (bytes.size() != kIconLogBytes)
        return kErrStateSize;
    // Every slot, even those past the log's size, must be 0 or a node of the running piece.
    for (int i = 0; i < kIconLogSlots; i++) {
        IconId icon = plat::load_u32le(bytes.data() + 4 * i);
        if (!piece_icon_ok(icon, true))
            return kErrStateSize;
        log.slots[size_t(i)] = icon;
    }
    log.present = log.size > 0;
    return 0;
}

static int kernel_restore(ModuleMessage* message)
{
    // The message must carry a buffer of exactly 90 bytes.
    if (message->size != int16_t(kKernelSavedSize) || !message->state)
        return kErrStateSize;
    KernelSavedState saved;
    (void)plat::read_fields(kernel_state_fields, message->state, kKernelSavedSize, saved);
    const KernelContext& context = saved.context;
    uint16_t resume_icon = saved.resume_icon;
    // The resume icon is stored as a node number alone and is joined with the running piece's slot
    // before it is checked.
    if (!context_ok(context)
        || (resume_icon
            && !piece_icon_ok(node_make_icon(uint32_t(piece_slot()), resume_icon), false)))
        return kErrStateSize;
    IconLog log;
    log.size = saved.log_size;
    log.index = saved.log_index;
    log.wrapped = saved.log_wrapped ? 1 : 0;
    log.record = saved.log_record;
    uint16_t frames_record = saved.frames_record;
    std::vector<uint8_t> frames;
    // A missing frames record, or one that cannot be read, is reported as out of memory, not as a
    // bad size.
    if (frames_record == 0 || urec_read(frames_record, frames) != 0)
        return kErrOutOfMemory;
    if (!frames_ok(frames, context.depth))
        return kErrStateSize;
    if (int error = restore_log(log))
        return error;
    // The kernel's state is replaced only here, after every check has passed, so a rejected state
    // leaves the running kernel unchanged.
    KernelData& k = g_kernel;
    k.context = context;
    k.entry = EntryMemo {};
    k.public_icon = context.icon;
    // A pending action from before the save is never restored; the saved bytes hold none.
    k.deferred = KernelDeferredAction {};
    k.log = log;
    k.frames = std::move(frames);
    k.frames_record = frames_record;
    exec_set_resume_flag(saved.resume);
    k.latch_armed = saved.latch_armed;
    k.latch_taken = saved.latch_taken;
    k.resume_icon = resume_icon;
    k.nav_from = saved.nav_from;
    k.nav_to = saved.nav_to;
    k.navigating = saved.navigating;
    k.cmi_track_all = saved.cmi_track_all;
    // The resume driver's Resume lets it run.
    exec_set_suspended(true);
    return 0;
}

static int kernel_save(ModuleMessage* message)
{
    if (message->size != int16_t(kKernelSavedSize) || !message->state)
        return kErrStateSize;
    KernelData& k = g_kernel;
    // The frames list goes to its record first, then the icon log, then the small state; an error
    // in writing the frames ends the save before the other two.
    if (int error = urec_write(k.frames_record, k.frames.data(), k.frames.size()))
        return error;
    if (k.log.present && k.log.record)
        write_icon_log();
    exec_kernel_encode(message->state);
    return 0;
}

// Unknown messages are accepted with 0.
int kernel_state_module(ModuleMessage* message)
{
    switch (message->message) {
    // The first slot names the records folder before the others start: without a piece to
    // name one now, opening a piece names one again.
    case kModStartup: (void)urec_set_records_folder(nullptr); return 0;
    case kModInit: return kernel_init(message);
    case kModRestore: return kernel_restore(message);
    case kModSave: return kernel_save(message);
    case kModRelease:
        // Release gives up the records but leaves their contents, while kModDelete removes them.
        // Both then forget the record ids and the lists.
        urec_release(g_kernel.frames_record);
        urec_release(g_kernel.log.record);
        forget_records();
        return 0;
    case kModDelete:
        if (g_kernel.frames_record)
            (void)urec_delete(g_kernel.frames_record);
        if (g_kernel.log.record)
            (void)urec_delete(g_kernel.log.record);
        forget_records();
        return 0;
    case kModSuspend: exec_set_suspended(true); return 0;
    case kModResume: exec_set_suspended(false); return 0;
    default: return 0;
    }
}

void exec_kernel_reset_all()
{
    KindHandler handlers[kKindCount];
    // The kind table is copied out and back, so executors' installed handlers survive a reset that
    // clears everything else.
    std::copy(std::begin(g_kernel.handlers), std::end(g_kernel.handlers), handlers);
    g_kernel = KernelData {};
    exec_set_suspended(false);
    exec_set_resume_flag(0);
    std::copy(std::begin(handlers), std::end(handlers), g_kernel.handlers);
}
