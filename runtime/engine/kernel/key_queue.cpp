/*
 * Holds keyboard events in one module-wide queue and hands them to the engine's chain of key
 * takers. Window events pass exec_key_post, which normalizes them, lets menu accelerators and
 * Ctrl+Q act as a fresh key down arrives, and queues the rest. With double-byte text on, a
 * character's lead byte is held until the next character arrives, and a valid pair is queued as
 * one group. exec_key_drain pops the head, offers it to the focus button, the focus object and
 * exec_key_dispatch, and puts back a key down no step takes, so it waits at the front. Pop and
 * unget keep last and previous in step, so exec_key_last reports only keys actually taken.
 */
#include "runtime/engine/kernel/key_queue.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "runtime/base/str.h"
#include "runtime/base/str_width.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel_hooks.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/vars/trig.h"

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

// Menu command asked for by Ctrl+Q, both on arrival and in the dispatch chain.
constexpr int kQuitCommand = 30001;
// Cleared by exec_key_normalize, so no queued key down carries it.
constexpr uint32_t kKeyInternal = 0x200000;
// Modifier bits copied onto a paired double-byte code from the last key down; any of them also
// stops exec_key_inject from making a character event.
constexpr uint32_t kKeyModifiers = kKeyShift | kKeyCtrl | kKeyAlt;

struct KeyQueue {
    std::deque<KeyEvent> events;
    // Code of the last non-modifier key down popped; previous keeps the value before it, so an
    // unget can undo exactly the most recent pop's update.
    KeyCode last = 0;
    KeyCode previous = 0;
    // Latest key down queued while double-byte text is on; its modifiers and its code decide the
    // events a paired character gets.
    KeyEvent last_down {};
    KeyEvent pending {}; // a held lead byte
    bool has_pending = false;
    // Cleared whenever an event is taken or the queue is flushed, so each stuck key traces "waits"
    // only once.
    bool head_reported = false; // "key waits" written for the first event
};
KeyQueue s_queue;

std::string hex(KeyCode code)
{
    char text[16];
    // Five hex digits with zero padding; a wider code prints more digits and still fits the
    // 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%05X", unsigned(code));
    return text;
}

void trace(const char* what, KeyCode code)
{
    // The trace string is built only when input tracing is on.
    if (trace_on(kTraceInput))
        trace_line(kTraceInput, std::string("key ") + what + " " + hex(code));
}

bool append(std::initializer_list<KeyEvent> group)
{
    // All or nothing: with 158 events queued, a group of 4 (158 + 4 > 160) is dropped whole, while
    // a group of 2 fills the queue exactly. Every caller passes at least one event, whose code the
    // trace reports.
    if (s_queue.events.size() + group.size() > size_t(kKeyQueueSize)) {
        trace("dropped", KeyCode(group.begin()->code));
        return false;
    }
    for (const KeyEvent& event : group)
        s_queue.events.push_back(event);
    INVARIANT(s_queue.events.size() <= size_t(kKeyQueueSize));
    return true;
}

// Ctrl with the character Q or q.
bool is_quit(KeyCode code)
{
    // Bits outside kKeyBase and kKeyCtrl are masked off, so other modifiers held with Ctrl+Q do
    // not stop it counting.
    KeyCode key = code & (kKeyBase | kKeyCtrl);
    return key == (kKeyCtrl | 'Q') || key == (kKeyCtrl | 'q');
}

// Ctrl+Q and the menu accelerators as the key arrives: a key waiting before it cannot hold them.
bool taken_on_arrival(KeyCode code)
{
    // An accelerator wins over quit; if the quit menu command declines, the key is not taken here
    // and goes on to the queue.
    if (provider<PulldownMenuHooks>().menu_accelerator(code)) {
        trace("menu", code);
        return true;
    }
    if (is_quit(code) && provider<PulldownMenuHooks>().menu_command(kQuitCommand)) {
        trace("quit", code);
        return true;
    }
    return false;
}

// Whether two bytes make one character of the active code page.
bool valid_pair(uint8_t lead, uint8_t trail)
{
    const char pair[2] = { char(lead), char(trail) };
    // Valid only when the pair converts to exactly one UTF-16 unit that is not the replacement
    // character U+FFFD.
    std::u16string wide = plat::multi_byte_to_wide(plat::CP_ACP, std::string_view(pair, 2));
    return wide.size() == 1 && wide[0] != 0xFFFD;
}

bool enqueue_character(const KeyEvent& event)
{
    auto byte = uint8_t(event.character);
    // With nothing held, a lead byte is held rather than queued; any other byte is queued alone.
    if (!s_queue.has_pending) {
        if (plat::is_dbcs_lead_byte(byte)) {
            s_queue.pending = event;
            s_queue.has_pending = true;
            return true;
        }
        return append({ event });
    }
    KeyEvent lead = s_queue.pending;
    INVARIANT(lead.kind == kKeyEventChar); // only a character's lead byte is held
    // The hold is cleared before any append, so the recursive call below starts with nothing held.
    s_queue.has_pending = false;
    auto lead_byte = uint8_t(lead.character);
    // For an invalid pair, the held lead goes out alone and the new byte starts fresh: held if it
    // is a lead byte itself, queued alone otherwise. If the lead does not fit, the new byte is
    // dropped too.
    if (!valid_pair(lead_byte, byte))
        return append({ lead })
            && (plat::is_dbcs_lead_byte(byte) ? enqueue_character(event) : append({ event }));
    // Modifiers of the last key down, lead in bits 8-15, trail in bits 0-7: lead 0x82 and trail
    // 0xA0 with Shift give kKeyShift | 0x82A0.
    KeyCode code
        = (KeyCode(s_queue.last_down.code) & kKeyModifiers) | KeyCode(lead_byte) << 8 | byte;
    // The argument puts the lead in the low byte and the trail in the high byte. If the pair
    // narrows to printable ASCII (0x20-0x7E), Shift is dropped.
    uint16_t narrow = str_narrow_char(uint16_t(lead_byte | byte << 8), kStrFoldTitles);
    if (narrow >= 0x20 && narrow < 0x7F)
        code &= ~KeyCode(kKeyShift);
    // A non-negative state for VK_MENU clears Alt from the code.
    if (plat::get_key_state(plat::VK_MENU) >= 0)
        code &= ~KeyCode(kKeyAlt);
    KeyEvent character = event;
    character.code = int32_t(code);
    lead.code = int32_t(code);
    // When the last key down already had this code, it is already queued, so only the lead and its
    // character go in. Otherwise a made down and up, four events in all, surround them so the
    // chain sees a key down with the combined code.
    if (code == KeyCode(s_queue.last_down.code))
        return append({ lead, character });
    KeyEvent down = s_queue.last_down;
    down.code = int32_t(code);
    KeyEvent up { kKeyEventUp, int32_t(code), 0, 0 };
    return append({ down, lead, character, up });
}

bool hot_key(KeyCode code)
{
    // An absent hook takes no key.
    auto take = hook_table<KernelHooks>().hot_key;
    return take && take(int32_t(code));
}

bool press_focus_button()
{
    auto press = hook_table<KernelHooks>().press_focus_button;
    return press && press();
}

void trigger_key(KeyCode code, bool press)
{
    // kTrigKey fires for each key down taken; kTrigKeyPress only when press is set.
    trig_fire(kTrigKey, int32_t(code & kKeyBase));
    if (press)
        trig_fire(kTrigKeyPress, int32_t(code & kKeyBase));
}

} // namespace

// Key ups and characters pass unchanged. A key down with no key part, or any other kind, is
// rejected. Shift is dropped from codes key_is_plain_char accepts, except a blank (low 16 bits '
// ').
bool exec_key_normalize(KeyEvent& event)
{
    if (event.kind == kKeyEventUp || event.kind == kKeyEventChar)
        return true;
    if (event.kind != kKeyEventDown || (KeyCode(event.code) & kKeyBase) == 0)
        return false;
    KeyCode code = KeyCode(event.code) & ~KeyCode(kKeyCapsLock | kKeyInternal);
    if (key_is_plain_char(code) && (code & 0xFFFF) != ' ')
        code &= ~KeyCode(kKeyShift);
    event.code = int32_t(code);
    return true;
}

bool exec_key_enqueue(const KeyEvent& event)
{
    // With double-byte text off, every event is queued as it comes. With it on, a key down is
    // remembered in last_down before queuing, so a later paired character takes its modifiers.
    if (!str_settings().double_byte)
        return append({ event });
    if (event.kind == kKeyEventDown) {
        s_queue.last_down = event;
        return append({ event });
    }
    if (event.kind == kKeyEventChar)
        return enqueue_character(event);
    return append({ event });
}

void exec_key_post(const KeyEvent& event)
{
    KeyEvent normal = event;
    if (!exec_key_normalize(normal))
        return;
    // Auto-repeats and non-down events skip the arrival check and meet the accelerators only in
    // exec_key_dispatch; a failed enqueue is already traced by append.
    if (normal.kind == kKeyEventDown && !normal.repeat && taken_on_arrival(KeyCode(normal.code)))
        return;
    (void)exec_key_enqueue(normal);
}

bool exec_key_inject(KeyCode code)
{
    KeyEvent down { kKeyEventDown, int32_t(code), 0, 0 };
    KeyEvent up { kKeyEventUp, int32_t(code), 0, 0 };
    KeyCode plain = key_strip_virtual(code);
    // A character event is made only for a code with no modifier and no virtual flag whose
    // stripped value is nonzero and below 0x10000. Injected groups skip normalizing, the arrival
    // check and byte pairing.
    if (!(code & kKeyModifiers) && plain && plain < 0x10000 && !(code & kKeyVirtual)) {
        KeyEvent character { kKeyEventChar, int32_t(code), 0, int32_t(plain) };
        return append({ down, character, up });
    }
    return append({ down, up });
}

void exec_key_flush()
{
    // Drops any held lead byte too; last, previous and last_down survive until key_queue_reset.
    s_queue.events.clear();
    s_queue.has_pending = false;
    s_queue.head_reported = false;
}

int exec_key_count() { return int(s_queue.events.size()); }

bool exec_key_pop(KeyEvent& out)
{
    if (s_queue.events.empty())
        return false;
    // Appends stop at the limit; an unget may put back one beyond it.
    INVARIANT(s_queue.events.size() <= size_t(kKeyQueueSize) + 1);
    out = s_queue.events.front();
    s_queue.events.pop_front();
    // Only non-modifier key downs move last, keeping the older value in previous for
    // exec_key_unget.
    if (out.kind == kKeyEventDown && !key_is_modifier(KeyCode(out.code))) {
        s_queue.previous = s_queue.last;
        s_queue.last = KeyCode(out.code);
    }
    return true;
}

void exec_key_unget(const KeyEvent& event)
{
    // It gives back the event a pop took: appends since then stopped at the limit.
    INVARIANT(s_queue.events.size() <= size_t(kKeyQueueSize));
    // Back at the head; restoring last from previous undoes only the most recent pop's update.
    s_queue.events.push_front(event);
    if (event.kind == kKeyEventDown && !key_is_modifier(KeyCode(event.code)))
        s_queue.last = s_queue.previous;
}

int exec_key_dispatch(KeyCode code, bool taken_by_focus)
{
    const char* step = nullptr;
    // Each step is tried only when every step before it declined; the first to take the key names
    // the trace line.
    if (provider<PulldownMenuHooks>().menu_accelerator(code))
        step = "menu";
    else if (hot_key(code))
        step = "hotkey";
    else if (is_quit(code) && provider<PulldownMenuHooks>().menu_command(kQuitCommand))
        step = "quit";
    else if ((code & kKeyBase) == 9 && hook_table<KeyTabHooks>().tab
        && hook_table<KeyTabHooks>().tab(code))
        step = "tab";
    else if (exec_input_event(nullptr, int32_t(code)))
        step = "icon";
    else if (taken_by_focus)
        step = "focus";
    else if (exec_end_pause(1))
        step = "pause";
    else if (exec_click_latch_take())
        step = "latch";
    else if (exec_stopped_value(int32_t(code)))
        step = "stopped";
    else if (exec_piece_ended())
        step = "ended";
    // No step took the key: 0, and the caller puts it back at the head.
    if (!step)
        return 0;
    trace(step, code);
    return 1;
}

int exec_key_drain()
{
    int handled = 0;
    // At most two events per call. The second pass runs only after a lead-byte character event
    // taken with double-byte text on and the focus object not taking it, so a lead and its
    // character go out together.
    for (int n = 0; n < 2; n++) {
        // When the kernel cannot take keys, the call stops and leaves the queue as it is.
        if (!exec_can_take_keys())
            return handled;
        KeyEvent event;
        if (!exec_key_pop(event))
            return handled;
        auto code = KeyCode(event.code);
        // Enter (base 13) that presses the focus button ends the call with 1 at once, even on the
        // second pass, and fires no key trigger.
        if (event.kind == kKeyEventDown && (code & kKeyBase) == 13 && press_focus_button()) {
            s_queue.head_reported = false;
            trace("button", code);
            return 1;
        }
        // The focus object is asked about every popped event; its answer is passed on as
        // taken_by_focus.
        bool focus = provider<EntryFieldHooks>().focus_key(event, code) != 0;
        // A special virtual key's up fires only kTrigKey; other ups and all characters simply
        // count as handled.
        if (event.kind == kKeyEventUp && key_is_special_virtual(code & 0xFFFF)) {
            trig_fire(kTrigKey, int32_t(code & kKeyBase));
        } else if (event.kind == kKeyEventDown) {
            // Modifier key downs skip the chain and always count as taken. An untaken key down
            // goes back to the head, and the call returns what it handled so far, 1 when a first
            // event went out in the same call.
            if (!key_is_modifier(code) && !exec_key_dispatch(code, focus)) {
                exec_key_unget(event);
                if (!s_queue.head_reported)
                    trace("waits", code);
                s_queue.head_reported = true;
                return handled;
            }
            // Auto-repeats are taken without firing key triggers.
            if (!event.repeat)
                trigger_key(code, true);
        }
        s_queue.head_reported = false;
        handled = 1;
        bool lead
            = event.kind == kKeyEventChar && plat::is_dbcs_lead_byte(uint8_t(event.character));
        if (!(n == 0 && str_settings().double_byte && !focus && lead))
            break;
    }
    return handled;
}

KeyCode exec_key_last() { return s_queue.last; }

// Value-initializes every field, including last, so exec_key_last reports 0 again.
void key_queue_reset() { s_queue = KeyQueue {}; }
