// The response kinds: what each kind of response does with the messages its interaction and
// judging send (activate, deactivate, the match test, matched, suspend and resume ...), the
// broadcast of one message to every response of an interaction, and the perpetual list of
// active perpetual responses kept with the learner's records (executor module slot 5).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/base/hook_table.h"
#include "runtime/base/rect.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct ScriptValue;

// Response options and properties the kinds read.
constexpr uint32_t kAttrRespAutoMode = 0x10106C0; // Conditional: byte 1 bits 6-7
constexpr uint32_t kAttrRespInterrupt = 0x1010430; // TimeLimit: byte 1 bits 4-5
constexpr uint32_t kAttrRespRestart = 0x1010640; // TimeLimit: restart at each try
constexpr uint32_t kAttrRespShowTime = 0x1010780; // TimeLimit: show the time remaining
constexpr uint32_t kAttrMatchAnything = 0x1010102; // TextEntry: byte 1 bit 1
constexpr uint32_t kAttrIgnoreEmptyEntry = 0x2070102; // the interaction's class byte 7 bit 1
constexpr uint32_t kAttrCursor = 0x3090002; // HotSpot, Button, HotObject: bytes 9-10
constexpr uint32_t kAttrInArea = 0x10B0520; // byte 11 bit 5: matched when the cursor is in
constexpr uint32_t kAttrDoubleClick = 0x10B0780; // byte 11 bit 7
constexpr uint32_t kAttrAcceptAny = 0x1090520; // TargetArea: byte 9 bit 5
constexpr uint32_t kAttrDropAction = 0x10906C0; // TargetArea: byte 9 bits 6-7
constexpr uint32_t kAttrRespMark = 0x10B0308; // HotSpot: byte 11 bit 3
constexpr uint16_t kPropRespTimeLimit = 1009; // seconds
constexpr uint16_t kPropRespTriesLimit = 1010;
constexpr uint16_t kPropRespCondition = 1011;
constexpr uint16_t kPropRespObjects = 30; // a HotObject's objects

// What a response kind is: its row in resp_kinds.cpp. Judging, the click test, the hot keys
// and the handler lookup read it.
// The perpetual responses' small state as saved: a spare word (written 0), then the record
// that lists the perpetual icons (0: none yet).
struct PerpetualState {
    uint16_t record = 0;
};
inline constexpr auto perpetual_state_fields = [](auto& s, auto& p) {
    s.pad(4);
    s.u16le(p.record);
};
constexpr int16_t kPerpetualSavedSize = 6;
static_assert(plat::fields_size<PerpetualState>(perpetual_state_fields) == kPerpetualSavedSize);

struct RespKindInfo {
    const char* name;
    bool click; // judged at a click on the screen
    bool counts_tries; // its match test sees the try being made
    bool keyed; // its key list joins the interaction's hot keys
    uint32_t events; // the event kinds it compares with, as resp_event_bit
};
// An event kind's bit in RespKindInfo::events; kinds outside 0..30 share the last bit.
constexpr uint32_t resp_event_bit(int event_kind)
{
    return event_kind >= 0 && event_kind < 31 ? 1u << event_kind : 1u << 31;
}
// The row of a kind; null for a layout class that is no response kind.
const RespKindInfo* resp_kind_info(int kind);
// Whether the kind is one a click on the screen is judged by.
bool resp_kind_is_click(int kind);

// How a Conditional response watches its condition.
enum ConditionMode : int {
    kConditionOff = 0,
    kConditionTask = 1, // an executor task tests it at every run
    kConditionTrigger = 2, // a property trigger reports a change from false to true
};

// The state of one broadcast, handed to each response's handler.
struct BroadcastState {
    int message = 0;
    IconId interaction = 0;
    int16_t menus = 0;
    int16_t perpetual_menus = 0;
    int16_t position = 0; // where the next perpetual response joins the list
    int16_t cursor_areas = 0;
    bool has_text_entry = false;
    bool all_perpetual = true;
};

// Message 16 (the condition changed) carries the new value.
struct ResponseMessage {
    int message = 0;
    IconId interaction = 0;
    const ResponseEvent* event = nullptr; // the match test's event, its kind the kind tested
    BroadcastState* broadcast = nullptr; // while resp_broadcast_message runs
    bool value = false; // message 16
};

// What the modules above do for the kinds (menus and entry fields are PulldownMenuHooks' and
// EntryFieldHooks'), each interface installed whole by its one module (provider_install).
// Without them no plug-in event ever matches, no cursor area is made and no drop acts.
// The Event response's plug-in side (plugins: events).
struct EventResponseHooks {
    // Whether the plug-in event is the one the response waits for.
    virtual int matches(IconId /*response*/, int32_t /*event*/) { return 0; }
    // The response joins (messages 0 and 4) or leaves (1, 5, 10) the active set.
    virtual void activate(IconId /*response*/) { }
    virtual void deactivate(IconId /*response*/) { }
};
// HotSpot and HotObject: their cursor areas' messages (icons: resp_cursor).
struct CursorAreaHooks {
    virtual void message(IconId /*response*/, int /*message*/, int /*position*/) { }
};
// TargetArea matched: its drop action (1 put back, 2 snap to the area's centre) on the dropped
// object (icons: resp_drag).
struct DropActionHooks {
    virtual void act(
        IconId /*response*/, IconId /*object*/, int16_t /*object_kind*/, int /*action*/)
    {
    }
};

// One message to one response: the handler's answer (1 when its kind has none). For the match
// test the handler is the one of the event's kind.
int resp_call_type_handler(IconId response, ResponseMessage* message);
// The broadcast: the message to every response in child order, then the interaction's part.
void resp_broadcast_message(IconId interaction, int message);
// The Conditional response's mode (the perpetual option means mode 2).
int resp_condition_mode(IconId response);
// The Conditional response's condition as text, rebuilt from its compiled code and cut to the
// buffer: what the response shows as its title. The length written; 0 without a valid condition.
int resp_condition_text(IconId response, char* buffer, size_t size);
// Executor task 5 (response, 0): takes the response when its condition holds; 0 ends the task.
int resp_conditional_task(uint32_t response, uint32_t unused);
// The property trigger handler of responses (trigger kind 2).
void resp_trigger_handler(IconId response, uint16_t property, ScriptValue* value, int32_t argument);
// A time limit ran out: the TimeLimit response's answer to message 9 (its active condition),
// then, when it holds, the entry text is committed and the kernel jumps to the response.
int resp_time_limit_active(IconId response);
void resp_time_limit_jump(IconId response);
// Deactivates every listed perpetual response inside the context (a Framework left, a GoTo
// path): message 1, off the list, and its interaction's marks go with a marked HotSpot.
void resp_release_in_context(IconId context);
// The area of a response of an interaction: true when it has one (out zeroed first). With the
// area-by-expressions flag, the one last computed, else computed now.
bool resp_get_rect(IconId response, Rect& out);
// The area from properties 1040-1043 (left, top, width, height; the stored area's values when
// absent), each within -32767..32767, then its edges within -1000..2000; a negative width or
// height gives an empty area at the left or top edge. True when it differs from the one
// computed before (it is kept, and the area_moved hook told).
bool resp_area_from_expressions(IconId response, Rect* out);
// Whether {icon, kind} is in the response's object list (property 30 or 39).
bool resp_object_in_list(IconId response, uint16_t property, IconId icon, int kind);
// The entries of the response's object list in order, {icon or 0, kind}.
std::vector<std::pair<IconId, int16_t>> resp_listed_objects(IconId response, uint16_t property);

// The area table: the areas computed from expressions, in the order they were first computed;
// put replaces or adds one (restored with the learner's records).
std::vector<std::pair<IconId, Rect>> resp_area_overrides();
void resp_area_override_put(IconId response, const Rect& area);

// The perpetual list: its length and entry n (1-based), a node number.
int resp_perpetual_count();
uint16_t resp_perpetual_node(int n);
// Checks and takes a stored list (slot 5's record): 0, or kErrStateSize leaving it empty.
[[nodiscard]] int resp_perpetual_load(const uint8_t* bytes, size_t size);
int resp_perpetual_module(ModuleMessage* message);

// Registers the module, the task and the trigger handler.
void resp_kinds_install();
void resp_kinds_reset();
