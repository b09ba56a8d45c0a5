// What the kernel asks of the interactions, navigation and the sound player, which are built on
// top of it: whether a pause applies, what a branch leaves behind or enters, where a key goes
// and whether a Sound icon must wait. The engine fills the table at start-up and empties it at
// its end (piece: engine). An empty entry does what the kernel did with no such module: no
// Interaction pauses, no sound plays, a branch leaves and enters nothing more, no hot key or
// focused button takes a key.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct KernelHooks {
    // True when no response of the interaction lacks the perpetual option (respond).
    bool (*all_perpetual)(IconId interaction);
    // A sound plays, and the Sound icon entered waits for its end (sound).
    bool (*sound_playing)();
    void (*sound_wait_end)(IconId icon);
    // An Interaction left by a move with the erase flag erases its displays (respond).
    void (*erase_interaction)(IconId interaction);
    // A move into an Interaction on its path forgets the matched event (respond).
    void (*forget_event)(IconId interaction);
    // A Framework left releases the perpetual responses inside it (respond).
    void (*release_in_context)(IconId context);
    // A page of a Framework entered by a GoTo joins the page history (navigate).
    void (*page_entered)(IconId page, int flags);
    // The key chain: a hot key's response, 1 when one took the key; the Enter key presses the
    // focused push button, true when there was one (respond).
    int (*hot_key)(int32_t key);
    bool (*press_focus_button)();
};
inline constexpr HookEntry kKernelHooksRows[] = {
    HOOK_ENTRY(KernelHooks, all_perpetual, installed),
    HOOK_ENTRY(KernelHooks, sound_playing, installed),
    HOOK_ENTRY(KernelHooks, sound_wait_end, installed),
    HOOK_ENTRY(KernelHooks, erase_interaction, installed),
    HOOK_ENTRY(KernelHooks, forget_event, installed),
    HOOK_ENTRY(KernelHooks, release_in_context, installed),
    HOOK_ENTRY(KernelHooks, page_entered, installed),
    HOOK_ENTRY(KernelHooks, hot_key, installed),
    HOOK_ENTRY(KernelHooks, press_focus_button, installed),
};
static_assert(hook_rows_cover(sizeof(KernelHooks), std::size(kKernelHooksRows)));
