/*
 * Keeps the one keyboard focus as an (icon, object kind) pair in file-local state and moves it by
 * sending kMsgFocus first to the wanted object and, only if that object accepts, to the old one.
 * Every send looks the object up again by icon, so a focus whose object has gone simply receives
 * nothing. The window focus follows: win_set_focus drops a Sprite's focus when a window takes the
 * keys, and dobj_set_focus hands the window focus to non-Sprite objects. The Tab walk takes a
 * snapshot of the icon objects before it passes the focus along, and it runs as a key hook.
 */
#include "runtime/display/objects/dobj_focus.h"

#include "platform/kernel/invariant.h"
#include "platform/window/focus.h"
#include "runtime/display/draw/screen_stage.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <vector>

namespace {

FocusState s_focus;

} // namespace

FocusObject dobj_get_focus() { return s_focus.object; }
FocusState dobj_focus_state() { return s_focus; }
void dobj_set_focus_state(const FocusState& state) { s_focus = state; }
void dobj_focus_reset() { s_focus = FocusState {}; }

static bool is_sprite(IconId icon) { return icon != 0 && node_kind(icon) == kKindSprite; }

// Message 62 to the object when it exists: found, with its answer.
static bool tell_focus(
    const FocusObject& target, int16_t gained, plat::DcHandle dc, int32_t& answer)
{
    if (target.icon == 0)
        return false;
    DlistRecord object = dobj_find_icon(target.icon, target.object_kind);
    if (!object)
        return false;
    DisplayMsgArg arg;
    arg.sub_code = gained;
    arg.dc = dc;
    answer = dobj_send(object.get(), kMsgFocus, &arg);
    return true;
}

bool dobj_set_focus(IconId icon, uint16_t object_kind)
{
    FocusObject wanted { icon, object_kind };
    plat::WindowHandle window = screen_window();
    // Already held: nothing is sent again, and only the window focus is claimed once more for a
    // non-Sprite icon.
    if (wanted == s_focus.object) {
        if (icon != 0 && !is_sprite(icon))
            win_set_focus(window);
        return true;
    }
    // Clearing the focus (icon 0) needs no consent. Any other icon stays refused unless its object
    // is found and answers kMsgFocus with a nonzero value, so with no window every icon is
    // refused.
    int32_t answer = icon == 0 ? 1 : 0;
    bool active = false;
    if (window) {
        plat::DcHandle dc = screen_get_dc(window);
        if (tell_focus(wanted, 1, dc, answer))
            active = screen_is_active();
        int32_t ignored = 0;
        // The old object hears of its loss only after the new one accepted, so a refusal leaves
        // the old focus untouched.
        if (answer)
            tell_focus(s_focus.object, 0, dc, ignored);
        if (dc)
            screen_release_dc(window, dc);
    }
    if (!answer)
        return false;
    s_focus.told_active = active ? 1 : 0;
    s_focus.object = wanted;
    // Only an object with the focus is told it is active.
    INVARIANT(!s_focus.told_active || s_focus.object.icon != 0);
    trig_mark(kTrigKeyPress, 0);
    if (active && !is_sprite(icon))
        win_set_focus(window);
    return true;
}

void dobj_focus_activation(int active)
{
    uint32_t now = active ? 1 : 0;
    INVARIANT(s_focus.told_active <= 1);
    if (now == s_focus.told_active || s_focus.object.icon == 0)
        return;
    plat::WindowHandle window = screen_window();
    plat::DcHandle dc = window ? screen_get_dc(window) : plat::DcHandle();
    // With no DC nothing is told, and told_active drops to 0, so a later activation with a DC
    // tells the object again.
    if (!dc) {
        s_focus.told_active = 0;
        return;
    }
    int32_t ignored = 0;
    tell_focus(s_focus.object, int16_t(now), dc, ignored);
    s_focus.told_active = now;
    screen_release_dc(window, dc);
}

bool dobj_send_to_focus(int message, DisplayMsgArg* arg, int32_t& answer)
{
    if (s_focus.object.icon == 0)
        return false;
    DlistRecord object = dobj_find_icon(s_focus.object.icon, s_focus.object.object_kind);
    if (!object)
        return false;
    answer = dobj_send(object.get(), message, arg);
    return true;
}

plat::WindowHandle win_set_focus(plat::WindowHandle window)
{
    plat::WindowHandle previous = plat::set_focus(window);
    bool running = piece_slot() != 0 && piece_is_open() && !exec_suspended();
    // Clearing to icon 0 cannot be refused. It also skips the window call, so it never comes back
    // into this function.
    if (window && running && is_sprite(s_focus.object.icon))
        (void)dobj_set_focus(0, 0);
    return previous;
}

namespace {

constexpr uint16_t kSpriteTabFlag = 0x02;

struct TabCandidate {
    FocusObject object;
    bool focusable;
};

int collect_candidate(uint8_t* object, void* data, void*)
{
    static_cast<std::vector<TabCandidate>*>(data)->push_back(
        { { dobj_icon_of(object), dobj_icon_object_kind(object) },
            (dobj_flags(object) & kDobjVisible) != 0 });
    return 1;
}

bool sprite_allows_tab(const FocusObject& focus)
{
    DlistRecord object = dobj_find_icon(focus.icon, focus.object_kind);
    // Bit 1 of the first byte after the header is the Sprite's tab flag.
    return object && (object.get()[kDobjHeaderSize] & kSpriteTabFlag) != 0;
}

} // namespace

int exec_key_tab(KeyCode code)
{
    if ((code & kKeyBase) != 9)
        return 0;
    FocusObject current = s_focus.object;
    // A Sprite holding the focus keeps Tab for itself unless its flag lets the walk go on.
    if (is_sprite(current.icon) && !sprite_allows_tab(current))
        return 0;
    // Taken first: giving the focus sends messages, and a handler may change the list.
    std::vector<TabCandidate> order;
    if (code & kKeyShift)
        dobj_for_each_icon_forward(collect_candidate, &order, nullptr, nullptr);
    else
        dobj_for_each_icon(collect_candidate, &order, nullptr, nullptr);
    size_t start = 0;
    // start is one past the current object, or 0 when it is absent. With 4 objects and the current
    // one at index 1, the walk visits 2, 3 and 0, then stops at 1.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].object == current)
            start = i + 1;
    // After the current object to the end, then from the beginning up to it. Visible objects
    // that refuse the focus are passed over: most visible objects never take it.
    for (size_t step = 0; step < order.size(); ++step) {
        const TabCandidate& next = order[(start + step) % order.size()];
        if (next.object == current)
            break;
        if (next.focusable && dobj_set_focus(next.object.icon, next.object.object_kind))
            return 1;
    }
    return 0;
}

void dobj_focus_install(bool on)
{
    // Static, so the pointer given to the hook stays valid for as long as the walk is installed.
    static constexpr KeyTabHooks kTabWalk { .tab = exec_key_tab };
    hook_install(on ? &kTabWalk : nullptr);
}
