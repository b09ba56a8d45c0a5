// The kernel's state: one current icon in one kernel state, its containers, the kind table that
// the executors fill, the waits, the pause before exit, the click latch, the deferred actions,
// the icon log, the perpetual calls' frames and the values the kernel only keeps, saved as the
// kernel module's small state. The step machine (kernel) advances it; the other kernel modules
// and the modules above read and change it here.
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"

#include <cstddef>
#include <cstdint>

enum KernelState : int32_t {
    kStateEnter = 0,
    kStateIconDone = 1,
    kStateWaiting = 2,
    kStateWaitDrawing = 3,
    kStateRunning = 4,
    kStatePaused = 5,
    kStatePauseEnded = 6,
    kStatePieceEnded = 7,
    kStateStopped = 8,
    kStateSyncWaiting = 9,
    kStateWaitingSound = 10,
};

enum KernelMessageType : int32_t {
    kKmEnter = 0,
    kKmExit = 1,
    kKmChildDone = 2,
    kKmChildSelected = 3,
    kKmEnterByJump = 5,
    kKmErase = 6,
    kKmInputEvent = 7,
    kKmValueEvent = 8,
    kKmPerpetualEnter = 9,
    kKmPerpetualReturn = 10,
    kKmResume = 11,
    kKmQueryChildDone = 12,
    kKmFrameworkQuery = 13,
    kKmContextLeave = 14,
    kKmContextEnter = 15,
};

// ChildSelected's flags.
enum : uint16_t {
    kSelectFollowOn = 1, // the response follows on from another: no new judging, no score
    kSelectCountTry = 2,
    kSelectErase = 4, // the Interaction erases its display by its option
};

// Answers of containers.
enum : int {
    kChildDoneStop = 3, // QueryChildDone: the kernel stops
    kFrameworkStay = 1,
    kFrameworkRunQueue = 2,
    kFrameworkStop = 3,
};

struct KernelContext {
    IconId icon = 0;
    uint16_t kind = 0;
    int32_t state = kStateEnter;
    uint16_t depth = 0;
    IconId decision = 0;
    IconId interaction = 0;
    IconId framework = 0;
};

struct KernelInput {
    int32_t a = 0, b = 0, c = 0;
    int16_t d = 0;
};

// Built on the caller's stack for one call.
struct KernelMessage {
    int32_t message = 0;
    IconId icon = 0;
    int32_t argument = 0;
    KernelInput input;
    int32_t value = 0;
    uint16_t flags = 0;
};

using KindHandler = int (*)(KernelMessage* message);

enum DeferredType : int32_t {
    kDeferNone = 0,
    kDeferJump = 1,
    kDeferQuit = 2,
    kDeferRestart = 3,
    kDeferCallback = 5,
};

struct KernelDeferredAction {
    int32_t type = kDeferNone;
    int32_t argument = 0; // the jump's target
    void (*callback)(uint32_t user) = nullptr;
    uint32_t user = 0;
};

constexpr size_t kKernelSavedSize = 90;
constexpr size_t kContextSize = 24;

inline constexpr auto kernel_context_fields = [](auto& s, auto& c) {
    s.u32le(c.icon);
    s.u16le(c.kind);
    s.u32le(c.state);
    s.u16le(c.depth);
    s.u32le(c.decision);
    s.u32le(c.interaction);
    s.u32le(c.framework);
};
static_assert(plat::fields_size<KernelContext>(kernel_context_fields) == kContextSize);

// The kernel's small state as saved. The pending action and the handle slot are written 0:
// they are addresses that mean nothing in another run.
struct KernelSavedState {
    int16_t log_size = 0;
    int16_t log_index = 0;
    uint32_t log_wrapped = 0;
    uint16_t log_record = 0;
    uint16_t frames_record = 0;
    int32_t resume = 0;
    int32_t latch_armed = 0;
    int32_t latch_taken = 0;
    uint16_t resume_icon = 0;
    int32_t nav_from = 0;
    int32_t nav_to = 0;
    int32_t navigating = 0;
    int32_t cmi_track_all = 0;
    KernelContext context;
};

inline constexpr auto kernel_state_fields = [](auto& s, auto& k) {
    s.pad(20); // the pending action
    s.u16le(k.log_size);
    s.u16le(k.log_index);
    s.u32le(k.log_wrapped);
    s.u16le(k.log_record);
    s.pad(4); // the handle slot
    s.u16le(k.frames_record);
    s.u32le(k.resume);
    s.u32le(k.latch_armed);
    s.u32le(k.latch_taken);
    s.u16le(k.resume_icon);
    s.u32le(k.nav_from);
    s.u32le(k.nav_to);
    s.u32le(k.navigating);
    s.u32le(k.cmi_track_all);
    s.part(k.context, kernel_context_fields);
};
static_assert(plat::fields_size<KernelSavedState>(kernel_state_fields) == kKernelSavedSize);

constexpr int kIconLogSlots = 101;
constexpr int kIconLogMax = 100;
constexpr uint32_t kIconLogBytes = kIconLogSlots * 4;

// --- the kind table --------------------------------------------------------------------------
// The handler of the message icon's kind; 0 for kinds without one.
int exec_icon_message(KernelMessage* message);
// Puts an executor's handler into the kind table (null: none). Maps and Guidepacks have the
// kernel's own, which only enters the first child.
void exec_set_kind_handler(int kind, KindHandler handler);
// A message built for the icon, whose kind the caller knows: the handler's answer, 0 without one.
int exec_send_to_kind(IconId icon, int kind, int32_t type, int32_t argument);

// --- state ---------------------------------------------------------------------------------
const KernelContext& exec_context();
// Makes the icon current in the state (kind and public current icon follow).
void exec_set_current(IconId icon, int32_t state);
void exec_set_state(int32_t state);
IconId exec_public_icon();
// The current container of the kind becomes the icon (its trigger fires when it changed).
void exec_note_container(IconId icon, int kind);

void exec_stop();
void exec_wait_drawing_begin();
int exec_wait_drawing_end();
void exec_wait_sync_begin();
int exec_wait_sync_end();
void exec_wait_sound_begin();
int exec_wait_sound_end();
int exec_icon_completed(IconId icon);
bool exec_is_busy();
bool exec_can_take_keys();
int exec_piece_ended();
IconId exec_current_interaction();
IconId exec_current_decision();
// Null input: a ValueEvent with the value; only while Waiting. The handler's answer, else 0.
int exec_input_event(const KernelInput* input, int32_t value);
int exec_stopped_value(int32_t value);

// --- pause before exit ---------------------------------------------------------------------
// An Interaction's, or an icon's on a Decision's path, option to pause before it finishes
// (computed attribute 4).
constexpr uint32_t kAttrPauseOption = 4;
void exec_pause_at(IconId icon);
int exec_end_pause(int force);

// --- the click latch -----------------------------------------------------------------------
void exec_click_latch_arm(int armed);
// True when the armed latch was not yet taken and now is.
[[nodiscard]] bool exec_click_latch_take();
bool exec_click_latch_taken();

// --- deferred actions ----------------------------------------------------------------------
// False when one is pending already (the new one is dropped), else true.
[[nodiscard]] bool exec_defer_action(const KernelDeferredAction* action);
// For a request that must not be lost (a quit, a forced save): when one is pending already it
// waits and takes the slot, in order, once the pending one has run; one asked for again while
// it waits or is pending is not added twice.
void exec_defer_action_after(const KernelDeferredAction* action);
bool exec_deferred_pending();

// --- the icon log --------------------------------------------------------------------------
void exec_set_icon_log_size(int size);
int exec_icon_log_size();
void exec_log_icon(IconId icon);
IconId exec_icon_log_entry(int n);

// --- values the kernel only keeps ----------------------------------------------------------
int exec_cmi_track_all();
void exec_set_cmi_track_all(int flag);
uint16_t exec_resume_icon_number();
void exec_set_resume_icon_number(uint16_t node);

// --- call frames ---------------------------------------------------------------------------
// The perpetual calls' frames, kept by the kernel in its call-stack tag list: frame n (1 the
// outermost) under tag n; the innermost has the tag of the context's depth.
constexpr size_t kFrameSize = 36;

struct PerpetualCallFrame {
    KernelContext context; // the interrupted one
    IconId interaction = 0; // 0 when the response's parent is not an Interaction (a page)
    IconId selected = 0; // that interaction's selected child at the call
    IconId response = 0;
};

inline constexpr auto call_frame_fields = [](auto& s, auto& f) {
    s.part(f.context, kernel_context_fields);
    s.u32le(f.interaction);
    s.u32le(f.selected);
    s.u32le(f.response);
};
static_assert(plat::fields_size<PerpetualCallFrame>(call_frame_fields) == kFrameSize);
void exec_context_encode(const KernelContext& context, uint8_t out[kContextSize]);
KernelContext exec_context_decode(const uint8_t* in);
// Frame n's bytes: true, or false when there is none.
[[nodiscard]] bool exec_frame_read(int n, uint8_t out[kFrameSize]);
// Replaces frame n: true, or false when there is none.
[[nodiscard]] bool exec_frame_write(int n, const uint8_t frame[kFrameSize]);
// Adds a frame under depth + 1 and raises the depth: true, or false when memory ran out.
[[nodiscard]] bool exec_frame_push(const uint8_t frame[kFrameSize]);
// Deletes the innermost frame and lowers the depth; the context is left as it is.
void exec_frame_drop();
// Makes a saved context the kernel's (the public current icon follows).
void exec_restore_context(const KernelContext& context);
void exec_set_public_icon(IconId icon);
// True when the icon is 0 (with allowed_zero) or a used node of the running piece.
bool exec_piece_icon_ok(IconId icon, int allowed_zero);

// --- for the step machine (kernel) ----------------------------------------------------------
// Makes the icon current with the kind the caller knows (the public current icon follows).
void exec_set_current_of_kind(IconId icon, int kind, int32_t state);
// The next icon of a list made current to be entered: its header is remembered with its
// parent and the parent's kind, so that a Calc icon runs to its finish without reading again.
void exec_enter_next(IconId icon, IconId parent, int parent_kind);
// The remembered entry and the deferred actions: kernel_data.h, inline.

// --- the module (kSlotKernel) ----------------------------------------------------------------
// Its messages but for the key queue's, which the step machine's module adds (kernel).
int kernel_state_module(ModuleMessage* message);
// The 90-byte small state as Save writes it.
void exec_kernel_encode(uint8_t out[kKernelSavedSize]);
// Back to the state before any piece (tests).
void exec_kernel_reset_all();
// The kind's name as the piece maker writes it ("map", "calc" ...); "?" for what is not
// node_is_icon_kind.
const char* exec_kind_name(int kind);
