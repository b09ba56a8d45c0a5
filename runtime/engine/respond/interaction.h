// The Interaction icon: where a piece waits for the learner. Its children are its responses;
// a matched response is taken into the flow, its icons run, and by its branch kind the flow
// tries again, leaves, follows on into a later response or returns from a perpetual call.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_files.h"

#include <string>

// Interaction options.
constexpr uint32_t kAttrInteractionErase = 7; // computed: 0..3, the erase-interaction option
// The interaction's own variables, kept with it as context.
enum : uint32_t {
    kVarJudgeString = 8217,
    kVarPresetEntry = 8218,
};
// The display objects of an interaction that its erase removes: its picture and its text.
constexpr uint16_t kPropEntryRect = 13;
constexpr uint16_t kPropEntryLimit = 1006;
constexpr int kObjectKindPicture = 0;
constexpr int kObjectKindText = 10;

// The kind handler (kernel messages 0-15).
int judge_interaction_handler(KernelMessage* message);
// Branches into a matched response; count_try 1 counts a try.
void resp_take(IconId response, int count_try);
// A response chosen directly (a button, a menu command, a hot key).
void resp_activate(IconId response);
// What happens when a response's icons have run: true when the flow branched elsewhere.
bool judge_after_response(IconId interaction, IconId response);
void judge_defer_erase(IconId response);
void judge_flush_deferred_erase();
// True when no response lacks the perpetual option (also with no responses).
bool judge_all_perpetual(IconId interaction);
bool judge_is_waiting_in(IconId icon);
// A non-empty JudgeString is judged as typed text: true when a response was taken.
bool judge_rejudge_string(IconId interaction);
// The learner ended the entry: true when a response was taken.
bool judge_enter_text();
// The Enter key, first in the key chain: true when it pressed the focused push button.
bool judge_press_focus_button();
// True when the icon's content record exists and is not empty.
bool icon_has_content(IconId icon);
// An Interaction left by a move with the erase flag erases its own displays and response marks
// by its erase moment.
void interaction_erase_own(IconId interaction);

void interaction_install();
void interaction_reset();
