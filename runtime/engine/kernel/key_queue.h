// The key queue: keys from the presentation window and PressKey wait here (160 events) and the
// idle loop hands them on one at a time while the kernel can take keys, first to the object
// with the keyboard focus, then down the chain: menu accelerators, hot keys, Ctrl+Q, Tab, the
// waiting icon, the focus object, a pause, a Decision's latch, a stopped kernel, an ended piece.
// A key nobody takes stays first, so type-ahead reaches the next interaction that wants it;
// Ctrl+Q and the menu accelerators are therefore tried as a key is queued, so that a stuck key
// cannot hold them back. A group of events (a key down, a lead byte, its character, a made key
// up) is queued only whole, when it fits.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/key.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>

constexpr int kKeyQueueSize = 160;

// The chain's steps above the engine (the menus' and the focus object's are PulldownMenuHooks' and
// EntryFieldHooks'), one table per providing module.
// The Tab walk over focusable objects (display: dobj_focus): 1 when the focus moved. Empty: no
// Tab walk takes a key.
struct KeyTabHooks {
    int (*tab)(KeyCode code);
};
inline constexpr HookEntry kKeyTabHooksRows[] = {
    HOOK_ENTRY(KeyTabHooks, tab, installed),
};
static_assert(hook_rows_cover(sizeof(KeyTabHooks), std::size(kKeyTabHooksRows)));
// A hot key's hot area blinking (icons: resp_mouse; a button's press is ButtonHooks'). Empty: a
// hot area does not blink.
struct KeyBlinkHooks {
    void (*area_blink)(IconId response);
};
inline constexpr HookEntry kKeyBlinkHooksRows[] = {
    HOOK_ENTRY(KeyBlinkHooks, area_blink, installed),
};
static_assert(hook_rows_cover(sizeof(KeyBlinkHooks), std::size(kKeyBlinkHooksRows)));

// A key down of no key part, or another kind than 0-2: false. Clears Caps Lock and the internal
// flag, and Shift from a printable character other than blank.
bool exec_key_normalize(KeyEvent& event);
// Queues the event (pairing a double-byte character's halves); false when it did not fit.
bool exec_key_enqueue(const KeyEvent& event);
// From the presentation window: normalized, then queued.
void exec_key_post(const KeyEvent& event);
// PressKey: a key down, a character when the code is a plain character, a key up; queued whole
// or not at all.
bool exec_key_inject(KeyCode code);
void exec_key_flush();
int exec_key_count();
// The first event out (false when none) and back in.
bool exec_key_pop(KeyEvent& out);
void exec_key_unget(const KeyEvent& event);
// One delivery: 1 when an event was handled (two for a double-byte character).
int exec_key_drain();
// The chain for a key down: 1 when a step took it.
int exec_key_dispatch(KeyCode code, bool taken_by_focus);
// KeyNum: the last key down taken from the queue that is no modifier; 0 before any.
KeyCode exec_key_last();

void key_queue_reset();
