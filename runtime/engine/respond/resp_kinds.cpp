/*
 * Gives each response kind a message handler and a description in one table indexed by kind, and
 * routes response messages to them. For a match test the handler is chosen by the event's kind;
 * for any other message, by the response's own kind. resp_broadcast_message sends one message to
 * every response of an interaction, places perpetual responses in the perpetual list on
 * activation, then updates hot keys, the entry field and menus. Areas given by expressions are
 * cached in a table, Conditionals are watched by a polling task or by triggers, and time limits by
 * clock hooks. The perpetual list is kept as a learner record by the responses slot's module.
 */
#include "runtime/engine/respond/resp_kinds.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/idset.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/detok.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/answer_match.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The node numbers of perpetual responses in list order; the set is made on first use, and record
// 0 means none stored yet.
struct PerpetualList {
    IdSet list {};
    uint16_t record = 0;
};
PerpetualList s_perpetual;

// How long a polled condition that is false rests when nothing else wakes the program.
constexpr uint32_t kConditionLookMs = 20;

// Only the active bit changes; the other state flags are written back as read.
void set_active(IconId response, bool on)
{
    uint8_t flags = icon_state_flags(response);
    icon_state_set_flags(response, on ? flags | kIconActive : flags & ~kIconActive);
}

void clear_area_shown(IconId response)
{
    icon_state_set_word(response, icon_state_word(response) & ~kIconAreaShown);
}

bool in_area(IconId response)
{
    // True when the in-area option is set without the double-click one; click match tests of
    // HotSpot and HotObject then never match.
    return node_get_attr(response, kAttrInArea) && !node_get_attr(response, kAttrDoubleClick);
}

// A click that counts: a double-click, or any click unless the response asks for a double one.
bool click_counts(IconId response, const ResponseEvent& event)
{
    return event.double_click || !node_get_attr(response, kAttrDoubleClick);
}

// The area table: the rectangles last computed from the responses' area expressions.
struct AreaEntry {
    IconId response;
    Rect area;
};
// One entry per response, searched linearly. Filled by resp_area_from_expressions and
// resp_area_override_put, and dropped on deactivation.
std::vector<AreaEntry> s_areas;
bool s_computing_area = false; // an expression that asks for an area meanwhile gets the stored one

AreaEntry* area_entry(IconId response)
{
    for (AreaEntry& entry : s_areas)
        if (entry.response == response)
            return &entry;
    return nullptr;
}

void area_drop(IconId response)
{
    // Removes every entry of that response, if any.
    std::erase_if(s_areas, [&](const AreaEntry& entry) { return entry.response == response; });
}

bool by_expressions(IconId response) { return node_class_flag_bits(response) != 0; }

// An edge from its expression, the stored value when it has none, within -32767..32767.
int32_t area_edge(IconId response, uint16_t property, int32_t stored)
{
    // The stored value is the default when the expression gives nothing.
    double value = icon_eval_property_real(response, property, stored);
    // Only NaN compares unequal to itself.
    if (!(value == value))
        value = 0; // not a number
    // Clamped, then truncated: 40000 gives 32767, and -12.9 gives -12.
    return int32_t(std::clamp(value, -32767.0, 32767.0));
}

// Computes the area again; a changed one goes into the table and moves what shows it.
void area_compute(IconId response)
{
    // The change flag is ignored; resp_area_from_expressions already updates the table and tells
    // the button hook.
    if (by_expressions(response))
        (void)resp_area_from_expressions(response, nullptr);
}

// Messages 0, 1, 3, 14 and 15 of the kinds with an area by expressions.
void area_message(IconId response, int message)
{
    if (!by_expressions(response))
        return;
    switch (message) {
    case kRmActivate:
        area_compute(response);
        // Each area property gets a response trigger, so its changes come back through
        // resp_trigger_handler as kRmAreaChanged.
        for (uint16_t property = kPropRespAreaLeft; property <= kPropRespAreaHeight; property++)
            (void)trig_register(kTrigResponse, response, property, 0, 0);
        break;
    case kRmDeactivate:
        area_drop(response);
        for (uint16_t property = kPropRespAreaLeft; property <= kPropRespAreaHeight; property++)
            trig_unregister_property(response, property);
        break;
    case kRmRefresh:
    case kRmRefreshAfterCall:
    case kRmAreaChanged: area_compute(response); break;
    default: break;
    }
}

bool point_in(IconId response, int32_t x, int32_t y)
{
    Rect area;
    // Half-open rectangle: the right and bottom edges are outside. With left 10 and right 20, x 20
    // misses and x 19 hits.
    return resp_get_rect(response, area) && x >= area.left && x < area.right && y >= area.top
        && y < area.bottom;
}

void cursor_area(IconId response, const ResponseMessage& m)
{
    if (!provider_installed<CursorAreaHooks>())
        return;
    // An interaction's areas go to the front of the table in child order.
    int position = m.broadcast ? m.broadcast->cursor_areas + 1 : 1;
    // On activation only responses with the cursor option, or in the in-area state, go to the hook
    // and take a position. Other messages always go.
    if (m.message == kRmActivate && !(node_get_attr(response, kAttrCursor) || in_area(response)))
        return;
    if (m.message == kRmActivate && m.broadcast)
        m.broadcast->cursor_areas++;
    provider<CursorAreaHooks>().message(response, m.message, position);
}

// --- the kinds ------------------------------------------------------------------------------

int text_entry(IconId response, ResponseMessage& m)
{
    if ((m.message == kRmShowObject || m.message == kRmEraseObject))
        provider<EntryFieldHooks>().entry_field_message(m.interaction, m.message);
    if (m.message != kRmMatchTest)
        return 1;
    const char* text = m.event->text;
    if (!text)
        return 0; // the perpetual pass attaches no text
    // Empty text matches nothing when the interaction ignores empty entries; otherwise
    // match-anything wins before the text comparison.
    if (!*text && node_get_attr(m.interaction, kAttrIgnoreEmptyEntry))
        return 0;
    if (node_get_attr(response, kAttrMatchAnything))
        return 1;
    return resp_text_matches(response, m.interaction, text);
}

int hot_spot(IconId response, ResponseMessage& m)
{
    // The area is handled first, so a match test below sees a rectangle computed on activation or
    // after a change.
    area_message(response, m.message);
    switch (m.message) {
    case kRmMatchTest:
        return !in_area(response) && click_counts(response, *m.event)
            && point_in(response, m.event->x, m.event->y);
    case kRmDeactivate:
        if (resp_kind(response) == kRespHotObject)
            clear_area_shown(response);
        // A HotObject's deactivation clears its area-shown flag, then passes the message on like
        // the rest.
        [[fallthrough]];
    case kRmActivate:
    case kRmJudgingStarts:
    case kRmRefresh:
    case kRmRefreshAfterCall:
    case kRmActiveTrue:
    case kRmActiveFalse:
        // A perpetual response keeps its cursor area when judging starts.
        if (m.message != kRmJudgingStarts || !resp_is_perpetual(response))
            cursor_area(response, m);
        return 1;
    default: return 1;
    }
}

int hot_object(IconId response, ResponseMessage& m)
{
    // Every message but the match test is handled as for a HotSpot.
    if (m.message != kRmMatchTest)
        return hot_spot(response, m);
    return !in_area(response) && click_counts(response, *m.event)
        && resp_object_in_list(response, kPropRespObjects, m.event->object, m.event->object_kind);
}

// Visits the entries of the response's object list, {icon or 0, kind}, until visit answers
// true: true then.
template <typename Visit> bool any_listed(IconId response, uint16_t property, Visit visit)
{
    uint16_t length = 0;
    uint8_t* data = node_lock_prop(response, property, &length);
    if (!data)
        return false;
    bool found = false;
    uint32_t slot = node_icon_slot(response);
    // Entries are 4 bytes {i16 node, i16 kind}. A trailing partial entry is ignored, and a node of
    // 0 or below gives icon 0. Icons are made in the response's own slot.
    for (uint16_t at = 0; at + 4 <= length && !found; at += 4) {
        int16_t node = int16_t(plat::load_u16le(data + at));
        IconId listed = node > 0 ? node_make_icon(slot, uint32_t(node)) : 0;
        found = visit(listed, int(int16_t(plat::load_u16le(data + at + 2))));
    }
    // The property is unlocked whether or not an entry matched.
    node_unlock_prop(response, property, 0, data);
    return found;
}

// The first listed object whose icon exists.
IconId first_listed(IconId response, uint16_t property)
{
    IconId first = 0;
    (void)any_listed(response, property, [&](IconId listed, int) {
        // Entries whose icon is 0 or invalid are passed over; the walk stops at the first valid
        // one.
        first = listed && node_is_valid(listed) ? listed : 0;
        return first != 0;
    });
    return first;
}

// The object an accept-any TargetArea matched last: its drop action moves that one.
struct DroppedObject {
    // Kept from an accept-any match test until the next one, so the drop action moves the object
    // that was just dropped.
    IconId icon = 0;
    int16_t kind = 0;
};
DroppedObject s_dropped;

void drop_action(IconId response)
{
    int action = int(node_get_attr(response, kAttrDropAction));
    // No drop action attribute, or no hook, and nothing happens.
    if (!action || !provider_installed<DropActionHooks>())
        return;
    DroppedObject object = s_dropped;
    if (!node_get_attr(response, kAttrAcceptAny)) {
        // Without accept-any, the first valid listed target is moved.
        object = {};
        (void)any_listed(response, kPropRespTargets, [&](IconId listed, int kind) {
            object = listed && node_is_valid(listed) ? DroppedObject { listed, int16_t(kind) }
                                                     : DroppedObject {};
            return object.icon != 0;
        });
    }
    // When no valid object is found, nothing moves.
    if (object.icon)
        provider<DropActionHooks>().act(response, object.icon, object.kind, action);
}

int target_area(IconId response, ResponseMessage& m)
{
    area_message(response, m.message);
    switch (m.message) {
    case kRmActivate: set_active(response, true); return 1;
    case kRmDeactivate: clear_area_shown(response); return 1;
    case kRmMatchTest: {
        // The drop point is tested, not the click point.
        if (!point_in(response, m.event->drop_x, m.event->drop_y))
            return 0;
        if (node_get_attr(response, kAttrAcceptAny)) {
            s_dropped = DroppedObject { m.event->object, m.event->object_kind };
            return 1;
        }
        IconId target = first_listed(response, kPropRespTargets);
        // The dropped object must be exactly the first valid listed target; later entries are not
        // compared.
        return target && target == m.event->object;
    }
    case kRmMatched: drop_action(response); return 1;
    default: return 1;
    }
}

int menu(IconId response, ResponseMessage& m)
{
    switch (m.message) {
    // A Menu matches when the event names this response's icon.
    case kRmMatchTest: return m.event->icon == response;
    case kRmActivate:
        set_active(response, true);
        (void)trig_register(kTrigResponse, response, kPropRespActive, 0, 0);
        return 1;
    // The active bit is not cleared here; the trigger on the active property goes away.
    case kRmDeactivate: trig_unregister(response, kTrigResponse); return 1;
    case kRmJudgingStarts:
    case kRmRefresh:
    case kRmRefreshAfterCall:
    case kRmActiveTrue:
    // These messages go to the menu hook one response at a time; after_broadcast sends the
    // interaction-wide menu message.
    case kRmActiveFalse: provider<PulldownMenuHooks>().menu_message(response, m.message); return 1;
    default: return 1;
    }
}

// Active from activation to deactivation, so that a perpetual Keypress is judged in the
// perpetual pass: its key stays hot there, and without the bit it could never match.
int keypress(IconId response, ResponseMessage& m)
{
    switch (m.message) {
    case kRmActivate: set_active(response, true); return 1;
    case kRmDeactivate: set_active(response, false); return 1;
    case kRmMatchTest: return resp_key_matches(m.event->key, response);
    default: return 1;
    }
}

int button(IconId response, ResponseMessage& m)
{
    // A DisplayErased message is handled as Deactivate for the area, so the table entry and area
    // triggers go too.
    area_message(response, m.message == kRmDisplayErased ? kRmDeactivate : m.message);
    switch (m.message) {
    case kRmMatchTest: return m.event->icon == response;
    case kRmActivate:
        // The active bit starts from the response's active condition, and the trigger on that
        // property reports later changes as ActiveTrue or ActiveFalse.
        set_active(response, resp_active_condition(response));
        (void)trig_register(kTrigResponse, response, kPropRespActive, 0, 0);
        break;
    case kRmDeactivate:
    case kRmDisplayErased: set_active(response, false); break;
    case kRmActiveTrue:
    case kRmActiveFalse: set_active(response, m.message == kRmActiveTrue); break;
    case kRmJudgingStarts:
    case kRmRefresh:
    case kRmRefreshAfterCall:
    case kRmShowObject:
    case kRmEraseObject: break;
    // Messages not listed return without reaching the button hook.
    default: return 1;
    }
    provider<ButtonHooks>().button_message(response, m.message);
    return 1;
}

// The compiled conditions of the Conditionals polled by their task, read once per activation:
// the task runs at every pass of the idle loop.
std::unordered_map<IconId, std::vector<uint8_t>> s_polled;

} // namespace

// A copy of the response's compiled condition (empty without one).
static std::vector<uint8_t> condition_code(IconId response)
{
    // The code is copied, so the property is unlocked at once. Empty when there is no condition
    // property.
    uint16_t length = 0;
    const uint8_t* code = node_lock_prop(response, kPropRespCondition, &length);
    std::vector<uint8_t> bytes(code ? code : nullptr, code ? code + length : nullptr);
    if (code)
        node_unlock_prop(response, kPropRespCondition, 0, code);
    return bytes;
}

int resp_condition_text(IconId response, char* buffer, size_t size)
{
    // A zero-sized buffer gets nothing written, not even a NUL.
    if (size == 0)
        return 0;
    std::vector<uint8_t> block = condition_code(response);
    std::string text;
    if (!block.empty() && code_validate(block.data(), block.size()) == 0)
        text = code_decompile_text(response & 0xFFFF0000u, block.data());
    // Cut to size - 1 and always NUL-terminated. Example: size 5 and "a > 10" give "a > " and the
    // result 4.
    size_t kept = std::min(text.size(), size - 1);
    std::copy_n(text.data(), kept, buffer);
    buffer[kept] = '\0';
    return int(kept);
}

namespace {

bool condition_holds(IconId response)
{
    auto known = s_polled.find(response);
    if (known == s_polled.end()) {
        // The first call for a response caches its code; later passes reuse it until the entry is
        // erased.
        known = s_polled.emplace(response, condition_code(response)).first;
    }
    if (known->second.empty())
        return false; // no condition: false
    ScriptValue value;
    (void)icon_eval_code(response, known->second.data(), known->second.size(), value);
    bool truth = val_is_true(value) != 0;
    // The evaluated value is freed before returning.
    val_free(value);
    return truth;
}

// A refused trigger that went from false to true meanwhile is reported at the next update.
void condition_recheck(IconId response)
{
    ScriptValue held;
    // Without a held value (no registered trigger) nothing is rechecked.
    if (!trig_get_held(response, kPropRespCondition, held))
        return;
    bool was = val_is_true(held) != 0;
    val_free_owned(held);
    int flags = trig_get_flags(response, kPropRespCondition);
    (void)trig_set_flags(response, kPropRespCondition, uint16_t(flags & ~kTrigRefused));
    bool now = icon_eval_property_bool(response, kPropRespCondition, 0) != 0;
    // A change from false to true while refused is reported by marking the property, so the
    // trigger fires at its next update and the held value is left for it.
    if (!was && now && (flags & kTrigRefused)) {
        (void)trig_mark_property(response, kPropRespCondition);
        return;
    }
    // Any other change only updates the held value, so no report follows.
    if (was != now) {
        ScriptValue value;
        val_set_integer(now ? 1 : 0, value);
        (void)trig_set_held(response, kPropRespCondition, value);
    }
}

void condition_watch(IconId response, int message)
{
    IconId icon = response;
    if (resp_condition_mode(response) == kConditionTask) {
        (void)task_add_if_absent(kTaskConditional, icon, 0, 1);
        return;
    }
    if (resp_condition_mode(response) != kConditionTrigger)
        return;
    if (message != kRmActivate) {
        condition_recheck(response);
        return;
    }
    // On activation the held value starts as the current truth, so only later changes are
    // reported.
    if (trig_register(kTrigResponse, response, kPropRespCondition, kTrigLogical, 0)) {
        ScriptValue value;
        val_set_integer(icon_eval_property_bool(response, kPropRespCondition, 0) ? 1 : 0, value);
        (void)trig_set_held(response, kPropRespCondition, value);
    }
}

int conditional(IconId response, ResponseMessage& m)
{
    int mode = resp_condition_mode(response);
    switch (m.message) {
    // Activation sets the active bit, then starts watching like a refresh.
    case kRmActivate: set_active(response, true); [[fallthrough]];
    case kRmRefresh:
    case kRmRefreshAfterCall: condition_watch(response, m.message); return 1;
    case kRmDeactivate:
    case kRmJudgingStarts:
    case kRmDisplayErased:
        if (mode == kConditionTask) {
            task_remove(kTaskConditional, response, 0);
            s_polled.erase(response);
        } else if (mode == kConditionTrigger && m.message == kRmJudgingStarts) {
            int flags = trig_get_flags(response, kPropRespCondition);
            if (flags >= 0)
                (void)trig_set_flags(response, kPropRespCondition, uint16_t(flags | kTrigRefused));
        } else if (mode == kConditionTrigger) {
            trig_unregister(response, kTrigResponse);
        }
        return 1;
    // The match test evaluates the condition again, whatever the mode.
    case kRmMatchTest: return icon_eval_property_bool(response, kPropRespCondition, 0) != 0;
    case kRmConditionChanged:
        // Only a change to true takes the response.
        if (m.value)
            resp_take(response, 0);
        return 1;
    default: return 1;
    }
}

// The limit in ms, 0 for none.
int32_t time_limit_ms(IconId response)
{
    // exec_wait_limit_ms turns the evaluated property into milliseconds; the default is 0.
    return exec_wait_limit_ms(icon_eval_property_real(response, kPropRespTimeLimit, 0));
}

// Creates the response's limit clock unless it exists: true when it was made now.
bool clock_start(IconId response, int32_t limit)
{
    // No limit, or no clock hook, makes no clock.
    if (limit <= 0 || !provider_installed<WaitClockHooks>())
        return false;
    // True only when create returns 0. The last argument 1 marks a clock whose running out takes
    // the response (compare the ShowObject case).
    return provider<WaitClockHooks>().create(
               response, limit, node_get_attr(response, kAttrRespShowTime) ? 1 : 0, 1)
        == 0;
}

int time_limit(IconId response, ResponseMessage& m)
{
    WaitClockHooks& clocks = provider<WaitClockHooks>();
    int32_t limit = time_limit_ms(response);
    bool restart = node_get_attr(response, kAttrRespRestart) != 0;
    switch (m.message) {
    case kRmActivate: set_active(response, true); [[fallthrough]];
    case kRmStartClock: (void)clock_start(response, limit); return 1;
    case kRmRefresh:
        // A clock made now means none existed, so the response is set active as at activation.
        // Otherwise an existing clock restarts only with the restart option and a positive limit.
        if (clock_start(response, limit))
            set_active(response, true); // there was none: as at activation
        else if (restart && limit > 0)
            clocks.restart(response, limit, 0);
        return 1;
    case kRmDeactivate:
    case kRmEraseObject: clocks.erase(response); return 1;
    // A Matched message reports the active condition: 1 when the limit may take effect.
    case kRmMatched: return resp_active_condition(response) ? 1 : 0;
    case kRmSuspend:
        if (node_get_attr(response, kAttrRespInterrupt))
            clocks.hold(response);
        return 1;
    case kRmResume: {
        // Option 1 only resumes the clock. Options 2 and 3 also restart it with the full limit,
        // and the restart's third argument is 1 only for option 3 without the restart option.
        uint32_t option = node_get_attr(response, kAttrRespInterrupt);
        if (option == 1)
            clocks.unhold(response);
        if ((option == 2 || option == 3) && limit > 0) {
            clocks.unhold(response);
            clocks.restart(response, limit, option == 3 && !restart ? 1 : 0);
        }
        return 1;
    }
    case kRmShowObject:
        // a clock to look at only: its running out takes nothing
        if (limit > 0 && node_get_attr(response, kAttrRespShowTime))
            (void)clocks.create(response, limit, 1, 0);
        return 1;
    default: return 1;
    }
}

int tries_limit(IconId response, ResponseMessage& m)
{
    if (m.message != kRmMatchTest)
        return 1;
    // Matches only while the response has never matched and the interaction's tries have reached
    // the limit. Example: with a limit of 3, tries 2 fail and tries 3 match. With the default
    // limit of 0, any try matches.
    return icon_state_matches(response) == 0
        && icon_stat_tries(m.interaction)
        >= icon_eval_property_int(response, kPropRespTriesLimit, 0);
}

int plugin_event(IconId response, ResponseMessage& m)
{
    if (m.message == kRmActivate || m.message == kRmActiveTrue) {
        // The event hook is told first; the active bit is set in the switch below.
        provider<EventResponseHooks>().activate(response);
    } else if (m.message == kRmDeactivate || m.message == kRmActiveFalse
        || m.message == kRmDisplayErased) {
        provider<EventResponseHooks>().deactivate(response);
    }
    switch (m.message) {
    case kRmActivate:
        set_active(response, resp_active_condition(response));
        (void)trig_register(kTrigResponse, response, kPropRespActive, kTrigLogical, 0);
        return 1;
    case kRmDeactivate:
    case kRmDisplayErased: set_active(response, false); return 1;
    case kRmActiveTrue:
    case kRmActiveFalse: set_active(response, m.message == kRmActiveTrue); return 1;
    case kRmMatchTest:
        return provider<EventResponseHooks>().matches(response, m.event->plugin_event);
    default: return 1;
    }
}

using RespHandler = int (*)(IconId response, ResponseMessage& m);

constexpr uint32_t event_kinds(std::initializer_list<int> kinds)
{
    // ORs each listed kind's event bit.
    uint32_t bits = 0;
    for (int kind : kinds)
        bits |= resp_event_bit(kind);
    return bits;
}
constexpr uint32_t kEveryEventKind = ~0u;

struct RespKindRow {
    ResponseKind kind;
    RespHandler handler;
    RespKindInfo info;
};

// One row per kind, in ResponseKind order. How an event is judged by a kind it compares with
// (as which kind, softly or not) is judge.cpp's table.
constexpr RespKindRow kKindRows[] = {
    // kind, handler, { name, click, counts tries, keyed, the event kinds it compares with }
    { kRespTextEntry, text_entry,
        { "TextEntry", false, true, false, event_kinds({ kRespTextEntry, kRespKeypress }) } },
    { kRespHotSpot, hot_spot,
        { "HotSpot", true, false, true,
            event_kinds({ kRespHotSpot, kRespKeypress, kRespTextEntry }) } },
    { kRespTargetArea, target_area,
        { "TargetArea", false, true, false, event_kinds({ kRespTargetArea }) } },
    { kRespMenu, menu, { "Menu", false, true, true, event_kinds({ kRespMenu }) } },
    { kRespKeypress, keypress,
        { "Keypress", false, false, true, event_kinds({ kRespKeypress, kRespTextEntry }) } },
    { kRespButton, button,
        { "Button", false, true, true,
            event_kinds({ kRespButton, kRespKeypress, kRespTextEntry }) } },
    { kRespConditional, conditional,
        { "Conditional", false, true, false,
            kEveryEventKind & ~event_kinds({ kRespTriesLimit }) } },
    { kRespTimeLimit, time_limit,
        { "TimeLimit", false, true, false, event_kinds({ kRespTimeLimit }) } },
    { kRespTriesLimit, tries_limit, { "TriesLimit", false, true, false, kEveryEventKind } },
    { kRespHotObject, hot_object,
        { "HotObject", true, false, true,
            event_kinds({ kRespHotObject, kRespHotSpot, kRespKeypress, kRespTextEntry }) } },
    { kRespEvent, plugin_event, { "Event", false, true, false, event_kinds({ kRespEvent }) } },
};

constexpr bool rows_in_kind_order()
{
    // Row n must hold kind kRespTextEntry + n, and there must be one row per kind up to
    // kRespEvent.
    for (size_t n = 0; n < std::size(kKindRows); n++)
        if (kKindRows[n].kind != kRespTextEntry + int(n))
            return false;
    return std::size(kKindRows) == size_t(kRespEvent - kRespTextEntry + 1);
}
static_assert(rows_in_kind_order());

const RespKindRow* row_of(int kind)
{
    if (kind < kRespTextEntry || kind > kRespEvent)
        return nullptr; // a layout class above 12 is no response kind
    // Valid only because the rows are in kind order.
    return &kKindRows[kind - kRespTextEntry];
}

RespHandler handler_of(int kind)
{
    const RespKindRow* row = row_of(kind);
    INVARIANT(!row || row->handler); // every response kind has its handler
    return row ? row->handler : nullptr;
}

// --- the perpetual list ----------------------------------------------------------------------

IdSet perpetual_list()
{
    // The set is made on first use; after perpetual_forget_list the next use makes a new one.
    if (!s_perpetual.list)
        s_perpetual.list = idset_new();
    return s_perpetual.list;
}

void perpetual_forget_list()
{
    // The set is freed but the record number is kept, so a later Save rewrites the same record.
    idset_free(s_perpetual.list);
    s_perpetual.list = IdSet {};
}

void perpetual_forget()
{
    perpetual_forget_list();
    s_perpetual = PerpetualList {};
}

// The list as stored. An empty list has no record (record number 0) until it holds a response.
int perpetual_write()
{
    IdSet list = s_perpetual.list;
    int32_t count = idset_count(list);
    // An empty list never saved writes nothing. Once a record exists, an emptied list is written
    // as a 2-byte zero count, which resp_perpetual_load takes as empty.
    if (count == 0 && s_perpetual.record == 0)
        return 0;
    if (s_perpetual.record == 0 && (s_perpetual.record = urec_new_id()) == 0)
        return kErrOutOfMemory;
    // {u16 count, u16 node per entry}, with set positions starting at 1. Example: 2 nodes give 6
    // bytes, nodes at offsets 2 and 4.
    std::vector<uint8_t> bytes(2 + 2 * size_t(count));
    plat::store_u16le(bytes.data(), uint16_t(count));
    for (int32_t n = 1; n <= count; n++)
        plat::store_u16le(bytes.data() + 2 * n, idset_get(list, n));
    return urec_write(s_perpetual.record, bytes.data(), bytes.size());
}

void write_state(ModuleMessage* message)
{
    message->size = kPerpetualSavedSize;
    if (message->state)
        (void)plat::write_fields(perpetual_state_fields, PerpetualState { s_perpetual.record },
            message->state, size_t(kPerpetualSavedSize));
}

// The interaction-wide part of a broadcast.
bool entry_field_message(int message)
{
    switch (message) {
    case kRmActivate:
    case kRmDeactivate:
    case kRmJudgingStarts:
    case kRmRefresh:
    case kRmRefreshAfterCall: return true;
    default: return false;
    }
}

// Runs once after every response has had the message.
void after_broadcast(const BroadcastState& state)
{
    switch (state.message) {
    case kRmActivate:
    case kRmRefresh:
    // Activation and refreshes rebuild the hot keys; deactivation and the start of judging empty
    // set A.
    case kRmRefreshAfterCall: resp_hot_keys_rebuild(state.interaction); break;
    case kRmDeactivate:
    case kRmJudgingStarts: resp_hot_keys_clear(); break;
    default: break;
    }
    // The entry field hears the interaction-wide message once, and only when the interaction has a
    // TextEntry response.
    if (state.has_text_entry && entry_field_message(state.message))
        provider<EntryFieldHooks>().entry_field_message(state.interaction, state.message);
    if (state.menus)
        provider<PulldownMenuHooks>().interaction_menus(
            state.interaction, state.message, state.menus, state.perpetual_menus);
    // On deactivation the stored event for the interaction is dropped and judge_drop_incremental
    // is called for it.
    if (state.message == kRmDeactivate) {
        judge_store_event(state.interaction, nullptr);
        judge_drop_incremental(state.interaction);
    }
}

} // namespace

const RespKindInfo* resp_kind_info(int kind)
{
    const RespKindRow* row = row_of(kind);
    return row ? &row->info : nullptr;
}

bool resp_kind_is_click(int kind)
{
    const RespKindInfo* info = resp_kind_info(kind);
    return info && info->click;
}

int resp_call_type_handler(IconId response, ResponseMessage* message)
{
    // Judging asks with the event it judges.
    if (!ALWAYS(message->message != kRmMatchTest || message->event))
        return 0;
    // For a match test the event's kind picks the handler, so a Keypress event tested against a
    // Button runs the Keypress handler on that Button's key list.
    int kind = message->message == kRmMatchTest ? message->event->kind : resp_kind(response);
    RespHandler handler = handler_of(kind);
    // A kind without a row gets 1 for any message.
    return handler ? handler(response, *message) : 1;
}

void resp_broadcast_message(IconId interaction, int message)
{
    BroadcastState state;
    state.message = message;
    state.interaction = interaction;
    for (IconId response = node_first_child(interaction); response;
         response = node_next(response)) {
        int kind = resp_kind(response);
        bool perpetual = resp_is_perpetual(response);
        // Kinds are counted before the perpetual check, so perpetual Menus and TextEntries count
        // too.
        if (kind == kRespTextEntry)
            state.has_text_entry = true;
        if (kind == kRespMenu) {
            state.menus++;
            if (perpetual)
                state.perpetual_menus++;
        }
        if (perpetual) {
            // Perpetual responses get only Activate here; the other messages reach them through
            // the perpetual list.
            if (message != kRmActivate)
                continue;
            uint16_t node = uint16_t(node_icon_number(response));
            IdSet list = perpetual_list();
            (void)idset_remove(list, node); // one entry per response, at its new place
            (void)idset_insert_at(list, ++state.position, node);
        } else {
            state.all_perpetual = false;
        }
        ResponseMessage m;
        m.message = message;
        m.interaction = interaction;
        m.broadcast = &state;
        (void)resp_call_type_handler(response, &m);
    }
    after_broadcast(state);
}

int resp_condition_mode(IconId response)
{
    int mode = int(node_get_attr(response, kAttrRespAutoMode));
    // A perpetual response always uses trigger mode; the others use the mode set in their
    // attribute.
    return resp_is_perpetual(response) && mode != kConditionTrigger ? kConditionTrigger : mode;
}

int resp_conditional_task(uint32_t response, uint32_t)
{
    IconId icon = response;
    // An icon that is no longer valid or no longer a Conditional stops the polling with its cache
    // dropped.
    if (!exec_piece_icon_ok(icon, 0) || resp_kind(icon) != kRespConditional) {
        s_polled.erase(icon);
        return 0;
    }
    if (!condition_holds(icon)) {
        // Tested again at every pass, and what changes its terms (a message, a task) brings one;
        // the clock alone needs it only now and then, so an idle program sleeps meanwhile.
        sched_rest(kConditionLookMs);
        return 1;
    }
    // Once the condition holds, the cache is dropped, the response is taken and 0 is returned.
    s_polled.erase(icon);
    resp_take(icon, 0);
    return 0;
}

void resp_trigger_handler(IconId response, uint16_t property, ScriptValue* value, int32_t)
{
    ResponseMessage m;
    m.interaction = node_parent(response);
    // A missing value counts as false.
    bool truth = value && val_is_true(*value);
    if (property == kPropRespActive) {
        m.message = truth ? kRmActiveTrue : kRmActiveFalse;
    } else if (property == kPropRespCondition) {
        m.message = kRmConditionChanged;
        m.value = truth;
    } else if (property >= kPropRespAreaLeft && property <= kPropRespAreaHeight) {
        m.message = kRmAreaChanged;
    } else {
        return;
    }
    (void)resp_call_type_handler(response, &m);
}

int resp_time_limit_active(IconId response)
{
    ResponseMessage m;
    // For a TimeLimit this returns its active condition; other kinds answer Matched in their own
    // way.
    m.message = kRmMatched;
    m.interaction = node_parent(response);
    return resp_call_type_handler(response, &m);
}

void resp_time_limit_jump(IconId response)
{
    // The parent interaction's entry field is committed before the goto.
    provider<EntryFieldHooks>().entry_commit(node_parent(response));
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge, "judge time " + std::to_string(node_icon_number(response)));
    kernel_goto(response, 0);
}

void resp_release_in_context(IconId context)
{
    IdSet list = s_perpetual.list;
    uint32_t slot = node_icon_slot(exec_context().icon);
    // Walks from the end, so removing an entry does not shift the ones still to visit. Icons are
    // made in the current context's slot.
    for (int32_t n = idset_count(list); n >= 1; n--) {
        IconId response = node_make_icon(slot, idset_get(list, n));
        // Invalid responses, and those outside the context, stay in the list.
        if (!node_is_valid(response) || !node_has_ancestor(response, context))
            continue;
        (void)idset_remove(list, idset_get(list, n));
        IconId interaction = node_parent(response);
        ResponseMessage m;
        m.message = kRmDeactivate;
        m.interaction = interaction;
        (void)resp_call_type_handler(response, &m);
        // Besides deactivation, a HotSpot with the mark option removes its interaction's mark, and
        // a Menu hears a menu deactivation.
        if (resp_kind(response) == kRespHotSpot && node_get_attr(response, kAttrRespMark))
            provider<MarkHooks>().mark_remove(interaction);
        if (resp_kind(response) == kRespMenu)
            provider<PulldownMenuHooks>().menu_message(response, kRmDeactivate);
    }
}

bool resp_get_rect(IconId response, Rect& out)
{
    // One read of the response's header for its parent, flag and rectangle (the parent's
    // read may move it).
    NodeHeaderRef header = node_header_ref(response);
    // The parent's node number sits at header bytes 4..5.
    uint32_t parent = plat::load_u16le(header.bytes + 4);
    bool expressions = node_header_class_flag_bits(header) != 0;
    Rect stored;
    bool has_stored = node_header_rect(header, stored);
    out = Rect {};
    // Only a response whose parent is an interaction has a rectangle; out is then all zero.
    if (!parent || node_kind(node_make_icon(node_icon_slot(response), parent)) != kKindInteraction)
        return false;
    // A stored rectangle is used when there are no expressions, and also while an area is being
    // computed, so an expression asking for an area does not start another computation.
    if (!expressions || s_computing_area) {
        out = stored;
        return has_stored;
    }
    if (const AreaEntry* entry = area_entry(response))
        out = entry->area;
    else
        (void)resp_area_from_expressions(response, &out);
    // An all-zero rectangle counts as no area.
    return out.left != 0 || out.top != 0 || out.right != 0 || out.bottom != 0;
}

bool resp_area_from_expressions(IconId response, Rect* out)
{
    Rect stored;
    (void)node_get_rect(response, stored);
    s_computing_area = true;
    // The stored rectangle gives the defaults: its left and top, and its width and height.
    int32_t left = area_edge(response, kPropRespAreaLeft, stored.left);
    int32_t top = area_edge(response, kPropRespAreaLeft + 1, stored.top);
    int32_t width = area_edge(response, kPropRespAreaLeft + 2, stored.right - stored.left);
    int32_t height = area_edge(response, kPropRespAreaHeight, stored.bottom - stored.top);
    s_computing_area = false;
    Rect area;
    // Edges are clamped to -1000..2000. Example: left 1990 with width 50 gives right 2000.
    area.left = std::clamp(left, -1000, 2000);
    area.top = std::clamp(top, -1000, 2000);
    // A negative width makes right equal left: left 100 with width -20 gives right 100, an empty
    // area.
    area.right
        = std::max(std::clamp(left + width, -1000, 2000), area.left); // a negative width: empty
    area.bottom = std::max(std::clamp(top + height, -1000, 2000), area.top);
    if (out)
        *out = area;
    AreaEntry* entry = area_entry(response);
    // An unchanged area returns false without telling the button hook.
    if (entry && entry->area == area)
        return false;
    if (entry)
        entry->area = area;
    else
        s_areas.push_back({ response, area });
    provider<ButtonHooks>().area_moved(response, area);
    return true;
}

std::vector<std::pair<IconId, Rect>> resp_area_overrides()
{
    std::vector<std::pair<IconId, Rect>> out;
    // A copy of the table in its order.
    for (const AreaEntry& entry : s_areas)
        out.emplace_back(entry.response, entry.area);
    return out;
}

void resp_area_override_put(IconId response, const Rect& area)
{
    // Sets an entry directly, with no evaluation and no hook call.
    if (AreaEntry* entry = area_entry(response))
        entry->area = area;
    else
        s_areas.push_back({ response, area });
}

bool resp_object_in_list(IconId response, uint16_t property, IconId icon, int kind)
{
    return any_listed(response, property,
               [&](IconId listed, int listed_kind) {
                   return listed == icon && listed_kind == kind;
               })
        ? 1
        : 0;
}

std::vector<std::pair<IconId, int16_t>> resp_listed_objects(IconId response, uint16_t property)
{
    std::vector<std::pair<IconId, int16_t>> listed;
    (void)any_listed(response, property, [&](IconId icon, int kind) {
        // Every entry is collected, including those with icon 0; returning false keeps the walk
        // going to the end.
        listed.emplace_back(icon, int16_t(kind));
        return false;
    });
    return listed;
}

// Positions n start at 1, as in the idset calls.
int resp_perpetual_count() { return s_perpetual.list ? idset_count(s_perpetual.list) : 0; }
uint16_t resp_perpetual_node(int n)
{
    return s_perpetual.list ? idset_get(s_perpetual.list, n) : 0;
}

int resp_perpetual_load(const uint8_t* bytes, size_t size)
{
    // The two-byte zero count written for an emptied list loads as no list.
    if (size == 2 && bytes[0] == 0 && bytes[1] == 0) {
        perpetual_forget_list();
        return 0;
    }
    IdSet list {};
    // The block must load and be exactly the size of the loaded set. On failure both the new set
    // and the current list are dropped.
    if (idset_load(plat::ByteReader(bytes, size), &list) != 0
        || size_t(idset_byte_size(list)) != size) {
        idset_free(list);
        perpetual_forget_list();
        return kErrStateSize;
    }
    idset_free(s_perpetual.list);
    s_perpetual.list = list;
    return 0;
}

int resp_perpetual_module(ModuleMessage* message)
{
    if (message->message != kModSave)
        s_polled.clear(); // another piece's icons may take these numbers
    switch (message->message) {
    case kModInit:
        perpetual_forget();
        write_state(message);
        return 0;
    case kModRestore: {
        // The list is dropped before checking, so a failed Restore leaves it empty.
        perpetual_forget_list();
        if (message->size != kPerpetualSavedSize || !message->state)
            return kErrStateSize;
        PerpetualState state;
        (void)plat::read_fields(
            perpetual_state_fields, message->state, size_t(kPerpetualSavedSize), state);
        uint16_t record = state.record;
        if (record == 0)
            return 0; // an empty list
        std::vector<uint8_t> bytes;
        if (urec_read(record, bytes) != 0)
            return kErrOutOfMemory;
        // The record number is kept only after its block loaded.
        if (int error = resp_perpetual_load(bytes.data(), bytes.size()))
            return error;
        s_perpetual.record = record;
        return 0;
    }
    case kModSave: {
        if (message->size != kPerpetualSavedSize || !message->state)
            return kErrStateSize;
        // The state is written even when writing the list failed.
        int error = perpetual_write(); // may name its record now
        write_state(message);
        return error;
    }
    case kModSuspend:
    case kModResume:
    case kModWindowShown: {
        // A piece resumed before its window exists cannot give the field the keyboard yet:
        // the window's first showing arms it again.
        IconId current = exec_context().icon;
        bool suspend = message->message == kModSuspend;
        // A WindowShown message while execution is suspended changes nothing.
        if (message->message == kModWindowShown && exec_suspended())
            return 0;
        // Only an interaction as the current icon tells the entry field to suspend or resume.
        if (current && node_kind(current) == kKindInteraction)
            provider<EntryFieldHooks>().entry_field_suspend(current, suspend);
        return 0;
    }
    case kModRelease:
    case kModDelete:
        // Delete removes the record; Release only lets it go. Both forget the list and its number.
        if (s_perpetual.record) {
            if (message->message == kModDelete)
                (void)urec_delete(s_perpetual.record);
            else
                urec_release(s_perpetual.record);
        }
        perpetual_forget();
        return 0;
    default: return 0;
    }
}

void resp_kinds_install()
{
    // Registers the module, the Conditional polling task and the response trigger handler; those
    // three routines are the ones called from outside through them.
    modmsg_register(kSlotResponses, resp_perpetual_module);
    task_set_function(kTaskConditional, resp_conditional_task);
    trig_set_handler(kTrigResponse, resp_trigger_handler);
}

void resp_kinds_reset()
{
    // Drops the list, the area table, the condition cache and the last dropped object, and
    // uninstalls three of the hooks.
    perpetual_forget();
    s_areas.clear();
    s_polled.clear();
    s_dropped = {};
    provider_install<EventResponseHooks>(nullptr);
    provider_install<CursorAreaHooks>(nullptr);
    provider_install<DropActionHooks>(nullptr);
}
