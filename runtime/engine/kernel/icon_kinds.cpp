/*
 * Handles the icon kinds that act on entry: Display, Motion, Erase, Movie, Sound and Video. A
 * table of start functions, one per node kind, lets media executors plug in; icon_kind_start falls
 * back to 0 when a kind has no start. Erase and Video do their work here through hook providers,
 * and exchange sync events with the clock as they start and end. Motion and Video may put the
 * kernel into the waiting state. icon_kinds_install registers these handlers with the kernel, and
 * icon_kinds_reset empties only the start table.
 */
#include "runtime/engine/kernel/icon_kinds.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/mem.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"

#include <vector>

namespace {

constexpr int kDisplayOnEntry = 6;
constexpr int kSoundFromIcon = 1;
constexpr uint32_t kVideoTaskMs = 300;

// Indexed by node kind; a null entry means no start is registered.
IconKindStart s_starts[kKindCount] {};

void paint() { provider<RefreshHooks>().screen_flush(); }

bool damage_pending() { return provider<RefreshHooks>().damage_pending() != 0; }

void erase_listed(IconId eraser, const std::vector<EraseEntry>& entries)
{
    for (const EraseEntry& entry : entries) {
        // The entry stores a node number only; the icon is built in the same slot as the eraser.
        IconId icon = node_make_icon(node_icon_slot(eraser), entry.node);
        // An entry naming an icon that is gone is skipped.
        if (!node_is_valid(icon))
            continue;
        // Menus are removed through the pulldown-menu hooks. Every other object kind goes to the
        // erase hooks with its kind.
        if (entry.kind == kObjectKindMenu) {
            provider<PulldownMenuHooks>().remove_menu(icon);
        } else {
            provider<EraseHooks>().erase_icon_object(icon, entry.kind);
        }
    }
}

void erase_enter(IconId icon)
{
    bool paint_around = node_get_attr(icon, kAttrErasePaint) != 0;
    if (paint_around)
        paint();
    TransitionHooks& transitions = provider<TransitionHooks>();
    int effect = transitions.transition_effect();
    // A transition still pending from effects 1 or 2 is cleared before the erase sets its own.
    if (effect == 1 || effect == 2)
        transitions.transition_clear();
    provider<TransitionHooks>().transition_set(
        node_get_attr(icon, kAttrEraseTransition), icon, kTransitionAnyArea);
    std::vector<EraseEntry> entries = icon_erase_entries(icon);
    // Mode 1 erases everything but the list, mode 2 erases everything, and any other mode erases
    // only the listed objects.
    switch (int(node_get_attr(icon, kAttrEraseMode))) {
    case kEraseAllButListed:
        provider<EraseHooks>().erase_all_but(entries.data(), int(entries.size()), icon);
        break;
    case kEraseEverything: provider<EraseHooks>().erase_everything(); break;
    default: erase_listed(icon, entries); break;
    }
    // Nothing left to repaint: the erase is over now, and the clock hears of it.
    if (!damage_pending()) {
        provider<TransitionHooks>().transition_clear();
        exec_sync_event(kSyncMomentStart, kKindErase, icon);
        exec_sync_event(kSyncMomentEnd, kKindErase, icon);
    }
    if (paint_around)
        paint();
}

void video_enter(IconId icon)
{
    VideoHooks& video = provider<VideoHooks>();
    // A video that is not ready signals only the start moment and returns without waiting, so the
    // piece moves on.
    if (!video.video_ready(icon)) {
        exec_sync_event(kSyncMomentStart, kKindVideo, icon);
        return;
    }
    (void)task_add(kTaskVideo, icon, 0, kVideoTaskMs);
    video.video_play(icon, 0);
    if (node_get_attr(icon, kAttrVideoHasStop) == 1) {
        ScriptValue value;
        // The stop condition reaches the player only when it evaluates without error; the value is
        // freed either way.
        if (icon_eval_property(icon, kPropVideoStop, value) == 0)
            video.video_on_trigger(icon, kPropVideoStop, value, 0);
        val_free(value);
    }
    if (node_get_attr(icon, kAttrVideoNoWait))
        return;
    // The kernel waits for the video's completion unless the no-wait option is set; the controller
    // is shown only when its option equals 1.
    exec_set_state(kStateWaiting);
    if (node_get_attr(icon, kAttrVideoController) == 1)
        video.video_controller(icon, 1);
}

int video_input(IconId icon)
{
    // Answering 1 tells the kernel that the input event stopped this video; without the option the
    // event passes with 0.
    if (node_get_attr(icon, kAttrVideoInputStops) != 1)
        return 0;
    provider<VideoHooks>().video_stop(icon);
    provider<VideoHooks>().video_controller(icon, 0);
    return 1;
}

} // namespace

void icon_kind_register(int kind, IconKindStart start)
{
    // Kinds outside 0..kKindCount-1 are ignored, so a start can never be written outside the
    // table.
    if (kind >= 0 && kind < kKindCount)
        s_starts[kind] = start;
}

bool icon_kind_registered(int kind)
{
    return kind >= 0 && kind < kKindCount && s_starts[kind] != nullptr;
}

int icon_kind_start(int kind, IconId icon, int mode)
{
    IconKindStart run = icon_kind_registered(kind) ? s_starts[kind] : nullptr;
    return run ? run(icon, mode) : 0;
}

std::vector<EraseEntry> icon_erase_entries(IconId icon)
{
    std::vector<EraseEntry> entries;
    MemHandle list = node_get_prop(icon, kPropEraseList);
    // No property, or a failed load, gives an empty list.
    if (!list || list == kMemFailed)
        return entries;
    size_t size = mem_size(list);
    if (const auto* bytes = static_cast<const uint8_t*>(mem_lock(list))) {
        // Each record is two little-endian u16: node, then kind. A 10-byte list yields 2 entries,
        // and its last 2 bytes are dropped.
        for (size_t at = 0; size - at >= 4; at += 4)
            entries.push_back(
                EraseEntry { plat::load_u16le(bytes + at), plat::load_u16le(bytes + at + 2) });
        mem_unlock(list);
    }
    // The handle is freed even when locking it failed.
    mem_free(list);
    return entries;
}

int exec_display_handler(KernelMessage* message)
{
    if (message->message == kKmEnter)
        (void)icon_kind_start(kKindDisplay, message->icon, kDisplayOnEntry);
    return 0;
}

int exec_motion_handler(KernelMessage* message)
{
    if (message->message != kKmEnter)
        return 0;
    // The screen is painted before the motion starts; a start answering nonzero makes the kernel
    // wait for the motion to complete.
    paint();
    if (icon_kind_start(kKindMotion, message->icon, 0))
        exec_set_state(kStateWaiting);
    return 0;
}

int exec_erase_handler(KernelMessage* message)
{
    if (message->message == kKmEnter)
        erase_enter(message->icon);
    return 0;
}

int exec_movie_handler(KernelMessage* message)
{
    if (message->message == kKmEnter)
        (void)icon_kind_start(kKindMovie, message->icon, 0);
    return 0;
}

int exec_sound_handler(KernelMessage* message)
{
    if (message->message == kKmEnter)
        (void)icon_kind_start(kKindSound, message->icon, kSoundFromIcon);
    return 0;
}

int exec_video_handler(KernelMessage* message)
{
    switch (message->message) {
    case kKmEnter: video_enter(message->icon); return 0;
    case kKmInputEvent:
    case kKmValueEvent: return video_input(message->icon);
    default: return 0;
    }
}

void icon_kinds_install()
{
    exec_set_kind_handler(kKindDisplay, exec_display_handler);
    exec_set_kind_handler(kKindMotion, exec_motion_handler);
    exec_set_kind_handler(kKindErase, exec_erase_handler);
    exec_set_kind_handler(kKindMovie, exec_movie_handler);
    exec_set_kind_handler(kKindSound, exec_sound_handler);
    exec_set_kind_handler(kKindVideo, exec_video_handler);
}

void icon_kinds_reset()
{
    // Only the start table is cleared; the kind handlers stay in the kernel table.
    for (IconKindStart& run : s_starts)
        run = nullptr;
}
