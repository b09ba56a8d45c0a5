// Perpetual calls: a perpetual response of another interaction (or a Framework's page) interrupts
// the current icon like a subroutine call. A 36-byte frame keeps the interrupted kernel context,
// the response's interaction with its selected child, and the response; the return restores the
// context. Frames live in the kernel's call-stack tag list and so survive a save and a resume.
#pragma once
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>

void frame_encode(const PerpetualCallFrame& frame, uint8_t out[kFrameSize]);
PerpetualCallFrame frame_decode(const uint8_t* in);
// Frame n (1 the outermost, the depth the innermost): true, or false when there is none.
[[nodiscard]] bool exec_frame(int n, PerpetualCallFrame* out);

// Calls the response: true, or false when it is already running in the call stack or no frame
// fits.
// flag passes kGotoCountTry to the branch.
[[nodiscard]] bool exec_enter_perpetual(IconId response, int flag);
// True when the innermost frame was the response's and the interrupted icon is back.
[[nodiscard]] bool exec_return_perpetual(IconId response);
// A response that is not a return ends as the innermost call: back, then a jump to its interaction.
void exec_abandon_perpetual(IconId response);
// True when a frame calls the response (a Navigate icon with attribute 0x2020308 set never counts).
bool exec_in_call_stack(IconId response);
// True when a frame's interrupted icon X is a proper ancestor of the page's Framework and X's child
// on the path down to it is a page.
bool exec_called_in_framework_page(IconId page);
// The interrupted icon of the innermost frame when the icon is that frame's response, else 0.
IconId exec_called_from(IconId icon);
// One line per frame from the innermost: KIND "TITLE" called from KIND "TITLE", each ended by CR.
std::string exec_call_stack_text();
// ContextLeave from `from` up, ContextEnter from `to` up, each to the first shared ancestor.
void exec_switch_context(IconId from, IconId to);

// The queue's frame actions (kActDropFrame and kActTransferFrame).
void exec_action_drop_frame(IconId response);
void exec_action_transfer_frame(IconId response, IconId target);
// True when a jump from the response to the target may keep the call: a return response of the
// same Interaction, or one page to another of a Framework.
bool exec_frame_transferable(IconId target, IconId response, IconId container);
// True for a page: a child in a Framework's page list.
bool exec_is_page(IconId icon);
// True when the icon is a response of an Interaction whose branch kind is 3 (return).
bool exec_is_return_response(IconId icon);
// The pending erase: one icon's displays numbered low..high wait to be erased. low 0 takes the
// icon's live number (and the counter as high) when it is carried out. Not saved.
void exec_note_pending_erase(IconId icon, int low, int high);
// Carries out and forgets the pending erase.
void exec_flush_pending_erase();
void exec_pending_erase_reset();
