/*
 * Judges a learner's event against responses and keeps what judging must remember. A walk
 * (try_response over a JudgeContext) visits either one interaction's children in order or the
 * active perpetual responses. For each response, judge_pairing decides whether the event and
 * response kinds compare, which handler test to ask, whether that test sees the try being made,
 * and whether a match is only soft. The store is a map from 16-bit tags to byte items: under an
 * interaction's node number, the 52-byte event kept for a Continue branch; under that number plus
 * 0x4000, a tag list of per-response word sets. judge_module saves the map to a user record and
 * restores it from one.
 */
#include "runtime/engine/respond/judge.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <map>
#include <string>
#include <vector>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

// Event kind x response kind. Whether the two compare at all is the response kind's row in
// resp_kinds.cpp (its event kinds); a response that compares is tested as its own kind, and
// not softly, except in the pairs below. Whether the test sees the try being made is the row
// of the kind tested as (HotSpot, Keypress and HotObject tests do not). The first soft match
// is held while the walk looks on: a later firm match ends the walk with the held one taken,
// and typed text takes a soft match at once.
struct Pairing {
    // kAnyEventKind still only reaches event kinds the response kind's row admits, because
    // judge_pairing checks that row before looking at this table.
    int event_kind; // kAnyEventKind: every kind the response compares with
    ResponseKind response_kind;
    ResponseKind tested_as;
    bool soft;
};
constexpr int kAnyEventKind = -1;
// judge_pairing stops at the first row whose response kind and event kind fit. Rows for the same
// response kind are therefore read in order, and a row added later never overrides an earlier one.
constexpr Pairing kPairings[] = {
    // event kind      response kind     tested as         soft
    { kAnyEventKind, kRespConditional, kRespConditional, true },
    { kAnyEventKind, kRespTriesLimit, kRespTriesLimit, true },
    { kRespKeypress, kRespTextEntry, kRespTextEntry, true }, // the entry text at a key
    { kRespTextEntry, kRespHotSpot, kRespKeypress, false }, // the key the typed text carries
    { kRespKeypress, kRespHotSpot, kRespKeypress, false }, // a hot key
    { kRespTextEntry, kRespKeypress, kRespKeypress, false },
    { kRespTextEntry, kRespButton, kRespKeypress, false },
    { kRespKeypress, kRespButton, kRespKeypress, false },
    { kRespTextEntry, kRespHotObject, kRespKeypress, false },
    { kRespKeypress, kRespHotObject, kRespKeypress, false },
    { kRespHotSpot, kRespHotObject, kRespHotObject, false }, // a click on one of its objects
};

using Items = std::map<uint16_t, std::vector<uint8_t>>;

// record is the user-record id the serialized map is written to; 0 means the module has none.
struct JudgeStore {
    Items items;
    uint16_t record = 0;
};
JudgeStore s_store;

// The saved module state is four zero bytes followed by the record id as a little-endian u16 at
// offset 4.
constexpr int16_t kJudgeSavedSize = 6;

// Per-walk state. tries -1 means the walk does not count tries, soft holds the first soft match
// found, and matched stays 0 until the walk takes a response.
struct JudgeContext {
    IconId interaction = 0;
    ResponseEvent event;
    IconId matched = 0;
    int tries = -1;
    bool perpetual = false;
    IconId soft = 0;
    IconId highlight = 0;
};

// --- tag lists as maps ---------------------------------------------------------------------

std::vector<uint8_t> list_bytes(const Items& items)
{
    // Any failure yields an empty vector: a failed taglist_new, a failed put (ok goes false), or a
    // failed lock. store_write reports that as kErrOutOfMemory.
    std::vector<uint8_t> bytes;
    TagList list = taglist_new();
    if (!list)
        return bytes;
    bool ok = true;
    for (const auto& [tag, data] : items)
        ok = ok && taglist_put_ex(&list, tag, data.data(), uint32_t(data.size()), 1);
    // The list is locked only long enough to copy its bytes, and bytes are copied only when every
    // put succeeded.
    if (const auto* locked = static_cast<const uint8_t*>(mem_lock(list))) {
        if (ok)
            bytes.assign(locked, locked + mem_size(list));
        mem_unlock(list);
    }
    taglist_free(list);
    return bytes;
}

// Reads a checked list into items: false when it does not fit.
bool read_list(const uint8_t* list, size_t size, Items* out)
{
    // out is cleared first, so a list that fails the check leaves it empty.
    out->clear();
    if (taglist_check(list, size) != 0)
        return false;
    (void)taglist_for_each_locked(
        list, size,
        [](uint16_t tag, const uint8_t* data, uint16_t length, void* user, uint32_t*) {
            (*static_cast<Items*>(user))[tag].assign(data, data + length);
            return 1;
        },
        out, nullptr);
    return true;
}

// An item is a kept event exactly when it is 52 bytes long; every other size is read as a word-set
// list.
bool is_event(const std::vector<uint8_t>& item) { return item.size() == kResponseEventSize; }

// A list of matched-word sets, each one whole.
bool is_word_sets(const std::vector<uint8_t>& item, Items* sets)
{
    if (!read_list(item.data(), item.size(), sets))
        return false;
    for (const auto& [tag, bytes] : *sets) {
        IdSet set {};
        if (idset_load(plat::ByteReader(bytes.data(), bytes.size()), &set) != 0)
            return false;
        idset_free(set);
    }
    return true;
}

// Node numbers are cut to 16 bits. A tag of 0 makes the store calls do nothing.
uint16_t tag_of(IconId icon) { return uint16_t(node_icon_number(icon)); }

// --- the walk ------------------------------------------------------------------------------

int ask_handler(IconId interaction, IconId response, const ResponseEvent& event, int kind)
{
    ResponseEvent asked = event;
    asked.kind = kind;
    ResponseMessage message;
    message.message = kRmMatchTest;
    message.interaction = interaction;
    message.event = &asked;
    return resp_call_type_handler(response, &message);
}

bool passes_test(IconId interaction, IconId response, const ResponseEvent& event, int tries,
    const JudgePairing& pairing);

// 0 ends the walk, 1 goes on.
int try_response(IconId response, JudgeContext& context)
{
    if (context.perpetual && node_parent(response) == context.interaction)
        return 1; // judged in the interaction's own pass, in order
    // A perpetual pass never counts tries; -1 tells passes_test to leave the try count alone.
    int tries = context.perpetual ? -1 : context.tries;
    int event_kind = context.event.kind;
    int response_kind = resp_kind(response);
    JudgePairing pairing = judge_pairing(event_kind, response_kind);
    if (!passes_test(context.interaction, response, context.event, tries, pairing)) {
        // A click on one of a TargetArea response's target objects ends the walk with nothing
        // taken. Even a held soft match is dropped, because matched is never set.
        if (resp_kind_is_click(event_kind) && response_kind == kRespTargetArea
            && resp_object_in_list(
                response, kPropRespTargets, context.event.object, context.event.object_kind)) {
            context.soft = 0; // a target object clicked: no match at all
            return 0;
        }
        return 1;
    }
    // A perpetual Conditional is never the one held.
    if (pairing.soft && !context.soft
        && (response_kind != kRespConditional || !resp_is_perpetual(response)))
        context.soft = response;
    // A soft match from anything but typed text lets the walk go on looking for a firm one. Typed
    // text falls through and takes the soft match at once.
    if (pairing.soft && event_kind != kRespTextEntry)
        return 1;
    if (!pairing.soft && resp_kind_is_click(response_kind)
        && node_get_attr(response, kAttrRespHighlight))
        context.highlight = response;
    // The held soft match wins over the firm one that ended the walk. For example, a Conditional
    // child that passes followed by a Button child that passes: the walk stops at the Button, but
    // the Conditional is taken.
    context.matched = context.soft ? context.soft : response;
    return 0;
}

void trace_judged(const ResponseEvent& event, IconId matched)
{
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge,
            "judge " + std::to_string(event.kind) + " "
                + (matched ? std::to_string(node_icon_number(matched)) : std::string("none")));
}

// Judges the interaction's children in order, with the try count taken from its stats. On a match,
// the event is kept only when the matched response branches Continue; on no match, or any other
// branch, the kept event is dropped.
bool match_in(IconId interaction, const ResponseEvent& event, JudgeResult* out)
{
    JudgeContext context;
    context.interaction = interaction;
    context.event = event;
    context.tries = icon_stat_tries(interaction);
    uint32_t node = node_icon_number(interaction);
    // Only TextEntry and Keypress events carry the entry text. It stays locked for the whole walk
    // and is unlocked once the walk ends.
    bool locked = event.kind == kRespTextEntry || event.kind == kRespKeypress;
    if (locked) {
        const char* text = var_lock_icon_text(node);
        context.event.text = text ? text : "";
    }
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (try_response(response, context) == 0)
            break;
    if (locked)
        var_unlock_icon_text(node);
    if (!context.matched) {
        judge_store_event(interaction, nullptr);
        return false;
    }
    INVARIANT(!context.highlight || context.matched); // a highlight is the match's own
    if (out)
        *out = JudgeResult { context.matched, context.highlight };
    judge_store_event(
        interaction, resp_branch_kind(context.matched) == kBranchContinue ? &event : nullptr);
    return true;
}

// Returns an interaction only when the kernel's current icon is an interaction in its waiting
// state; otherwise 0.
IconId waiting_interaction()
{
    const KernelContext& kernel = exec_context();
    return kernel.kind == kKindInteraction && kernel.state == kStateWaiting ? kernel.icon : 0;
}

// A click-kind response counts as active when its active condition holds. Any other kind counts as
// active only when its icon state carries kIconActive.
bool active_perpetual(IconId response)
{
    if (resp_kind_is_click(resp_kind(response)) && resp_active_condition(response))
        return true;
    return icon_state_flags(response) & kIconActive;
}

} // namespace

// --- the event's bytes -------------------------------------------------------------------------

void judge_event_encode(const ResponseEvent& event, uint8_t out[kResponseEventSize])
{
    // Zero-filling first leaves the reserved bytes and the text field at 0, so the typed text
    // pointer is never written out.
    std::fill(out, out + kResponseEventSize, 0);
    store_u32le(out + 0, uint32_t(event.kind));
    store_u32le(out + 4, event.icon);
    store_u32le(out + 12, uint32_t(event.x));
    store_u32le(out + 16, uint32_t(event.y));
    store_u32le(out + 20, uint32_t(event.double_click));
    store_u32le(out + 24, uint32_t(event.key));
    store_u32le(out + 28, uint32_t(event.drop_x));
    store_u32le(out + 32, uint32_t(event.drop_y));
    store_u32le(out + 36, event.object);
    store_u16le(out + 40, uint16_t(event.object_kind));
    store_u32le(out + 48, uint32_t(event.plugin_event));
}

// text stays null in the decoded event; object_kind gets its sign back through int16_t.
ResponseEvent judge_event_decode(const uint8_t in[kResponseEventSize])
{
    ResponseEvent event;
    event.kind = int32_t(load_u32le(in + 0));
    event.icon = load_u32le(in + 4);
    event.x = int32_t(load_u32le(in + 12));
    event.y = int32_t(load_u32le(in + 16));
    event.double_click = int32_t(load_u32le(in + 20));
    event.key = int32_t(load_u32le(in + 24));
    event.drop_x = int32_t(load_u32le(in + 28));
    event.drop_y = int32_t(load_u32le(in + 32));
    event.object = load_u32le(in + 36);
    event.object_kind = int16_t(load_u16le(in + 40));
    event.plugin_event = int32_t(load_u32le(in + 48));
    return event;
}

// --- responses -------------------------------------------------------------------------------

int resp_kind(IconId response) { return int(node_get_attr(response, kAttrLayoutClass)); }
int resp_branch_kind(IconId response)
{
    // Two bits of the icon's state word, so the branch kind is always 0..3.
    return (icon_state_word(response) >> kIconBranchShift) & 3;
}
bool resp_is_perpetual(IconId response) { return node_get_attr(response, kAttrRespPerpetual) != 0; }
bool resp_active_condition(IconId response)
{
    // The default of 1 makes a response with no active-condition property count as active.
    return icon_eval_property_bool(response, kPropRespActive, 1) != 0;
}

// --- judging ---------------------------------------------------------------------------------

JudgePairing judge_pairing(int event_kind, int response_kind)
{
    // A layout class with no kind row compares only with an event of its own number. It is tested
    // as itself, counts tries and is never soft.
    const RespKindInfo* response = resp_kind_info(response_kind);
    if (!response) // a layout class that is no response kind meets only its own number
        return JudgePairing { event_kind == response_kind, response_kind, true, false };
    // The kind row's event bits decide whether the pair compares at all; when they do not, the
    // pairing is all false.
    if (!(response->events & resp_event_bit(event_kind)))
        return {};
    // The defaults come from the response's own row. A table row can replace the tested kind, and
    // counts_try then comes from the row of the tested kind, not the response's. Example: a
    // TextEntry event against a Button response is tested as a Keypress.
    JudgePairing out { true, response_kind, response->counts_tries, false };
    for (const Pairing& pairing : kPairings)
        if (pairing.response_kind == response_kind
            && (pairing.event_kind == event_kind || pairing.event_kind == kAnyEventKind)) {
            out.tested_as = pairing.tested_as;
            out.counts_try = resp_kind_info(pairing.tested_as)->counts_tries;
            out.soft = pairing.soft;
            break;
        }
    return out;
}

namespace {

bool passes_test(IconId interaction, IconId response, const ResponseEvent& event, int tries,
    const JudgePairing& pairing)
{
    if (!pairing.compares)
        return false;
    // The test sees the try being made.
    bool counts = tries != -1 && pairing.counts_try;
    int before = counts ? icon_stat_tries(interaction) : 0;
    if (counts)
        icon_stat_set_tries(interaction, tries + 1);
    bool matched = ask_handler(interaction, response, event, pairing.tested_as) != 0;
    if (counts)
        icon_stat_set_tries(interaction, before);
    // A Button response is exempt from its active condition here; every other kind must also pass
    // that condition.
    if (matched && pairing.tested_as != kRespButton)
        matched = resp_active_condition(response);
    return matched;
}

} // namespace

// Used for rejudging: the caller chooses tries, and judge_match_after passes -1 so the kept
// event's try is not seen again.
bool judge_types_compatible(
    IconId interaction, IconId response, const ResponseEvent& event, int tries)
{
    return passes_test(
        interaction, response, event, tries, judge_pairing(event.kind, resp_kind(response)));
}

// Judges one interaction only: no perpetual pass and no entry commit. The result is traced whether
// or not a match was found.
bool judge_match_in_interaction(IconId interaction, const ResponseEvent& event, JudgeResult* out)
{
    JudgeResult result;
    bool matched = match_in(interaction, event, &result);
    trace_judged(event, result.matched);
    if (out)
        *out = result;
    return matched;
}

bool judge_match_event(const ResponseEvent& event, JudgeResult* out)
{
    // The waiting interaction's entry field is committed first, so the text the walk later locks
    // is current.
    IconId waiting = waiting_interaction();
    if (waiting)
        provider<EntryFieldHooks>().entry_commit(waiting);
    JudgeContext context;
    context.interaction = waiting;
    context.event = event;
    context.perpetual = true;
    int count = resp_perpetual_count();
    uint32_t slot = node_icon_slot(exec_context().icon);
    // Perpetual nodes are numbered from 1 and made into icons in the current icon's slot. Invalid
    // nodes, nodes not under an interaction, and inactive responses are skipped.
    for (int n = 1; n <= count; n++) {
        IconId response = node_make_icon(slot, resp_perpetual_node(n));
        if (!node_is_valid(response) || !node_parent_is_interaction(response)
            || !active_perpetual(response))
            continue;
        if (try_response(response, context) == 0)
            break;
    }
    JudgeResult result;
    bool matched = false;
    // A perpetual match drops the waiting interaction's kept event. The waiting interaction's own
    // responses are judged only when no perpetual response matched.
    if (context.matched) {
        result = JudgeResult { context.matched, context.highlight };
        if (waiting)
            judge_store_event(waiting, nullptr);
        matched = true;
    } else if (waiting) {
        matched = match_in(waiting, event, &result);
    }
    trace_judged(event, result.matched);
    if (out)
        *out = result;
    return matched;
}

// Rejudges the kept event against the siblings after response, in order, without counting tries.
// With no kept event, the walk uses a default event of kind 0. The entry text stays locked for the
// whole search.
IconId judge_match_after(IconId interaction, IconId response)
{
    ResponseEvent kept;
    (void)judge_get_kept_event(interaction, &kept);
    uint32_t node = node_icon_number(interaction);
    const char* text = var_lock_icon_text(node);
    kept.text = text ? text : "";
    IconId found = 0;
    for (IconId sibling = node_next(response); sibling && !found; sibling = node_next(sibling)) {
        ResponseEvent event = kept;
        // A kept click (HotSpot, TargetArea or HotObject) is judged as typed text by a TextEntry
        // sibling, so the text entered with that click can still match.
        if ((kept.kind == kRespHotSpot || kept.kind == kRespTargetArea
                || kept.kind == kRespHotObject)
            && resp_kind(sibling) == kRespTextEntry)
            event.kind = kRespTextEntry;
        if (judge_types_compatible(interaction, sibling, event, -1))
            found = sibling;
    }
    var_unlock_icon_text(node);
    return found;
}

IconId judge_tries_limit_after(IconId interaction)
{
    // The search starts after the selected child when that child belongs to this interaction;
    // otherwise it starts from the first child.
    IconId selected = icon_stat_selected_child(interaction);
    IconId sibling = selected && node_parent(selected) == interaction
        ? node_next(selected)
        : node_first_child(interaction);
    ResponseEvent event;
    event.kind = kRespTriesLimit;
    // Only TriesLimit responses are asked, and their handler is called directly, without
    // judge_pairing or the active condition.
    for (; sibling; sibling = node_next(sibling))
        if (resp_kind(sibling) == kRespTriesLimit
            && ask_handler(interaction, sibling, event, kRespTriesLimit))
            return sibling;
    return 0;
}

// --- the store -------------------------------------------------------------------------------

void judge_store_event(IconId interaction, const ResponseEvent* event)
{
    uint16_t tag = tag_of(interaction);
    if (tag == 0)
        return;
    // A null event removes only an event-sized item. A word-set list stored under the same tag
    // stays.
    if (!event) {
        auto found = s_store.items.find(tag);
        if (found != s_store.items.end() && is_event(found->second))
            s_store.items.erase(found);
        return;
    }
    std::vector<uint8_t> bytes(kResponseEventSize);
    judge_event_encode(*event, bytes.data());
    s_store.items[tag] = std::move(bytes);
}

bool judge_get_kept_event(IconId interaction, ResponseEvent* out)
{
    *out = ResponseEvent {};
    auto found = s_store.items.find(tag_of(interaction));
    if (found == s_store.items.end() || !is_event(found->second))
        return false;
    *out = judge_event_decode(found->second.data());
    return true;
}

void judge_drop_incremental(IconId interaction)
{
    // Drops every response's word set for the interaction at once. Tag 0 is skipped.
    if (uint16_t tag = tag_of(interaction))
        s_store.items.erase(uint16_t(tag + kJudgeIncrementalTag));
}

// Any miss returns an empty IdSet: no list, an unreadable list, no entry for this response, or a
// set that fails to load.
IdSet judge_get_incremental(IconId response)
{
    auto found = s_store.items.find(uint16_t(tag_of(node_parent(response)) + kJudgeIncrementalTag));
    Items sets;
    if (found == s_store.items.end() || !is_word_sets(found->second, &sets))
        return IdSet {};
    auto words = sets.find(tag_of(response));
    IdSet set {};
    if (words == sets.end()
        || idset_load(plat::ByteReader(words->second.data(), words->second.size()), &set) != 0)
        return IdSet {};
    return set;
}

void judge_put_incremental(IconId response, IdSet words)
{
    uint16_t parent = tag_of(node_parent(response));
    if (parent == 0)
        return;
    // The sum wraps in 16 bits, so a high node number's list tag can land on another interaction's
    // event tag.
    uint16_t tag = uint16_t(parent + kJudgeIncrementalTag);
    Items sets;
    auto found = s_store.items.find(tag);
    if (found != s_store.items.end()) {
        if (is_event(found->second))
            return; // the kept event of a node at 0x4000 or above owns the tag
        // An item that fails to read as word sets is replaced by a fresh list rather than merged
        // into.
        if (!is_word_sets(found->second, &sets))
            sets.clear();
    }
    // A null or empty set removes the response's entry. When the last entry goes, the whole list
    // item goes too.
    if (!words || idset_count(words) == 0) {
        sets.erase(tag_of(response));
    } else if (const auto* bytes = static_cast<const uint8_t*>(mem_lock(words))) {
        sets[tag_of(response)].assign(bytes, bytes + idset_byte_size(words));
        mem_unlock(words);
    }
    if (sets.empty())
        s_store.items.erase(tag);
    else
        s_store.items[tag] = list_bytes(sets);
}

int judge_store_count() { return int(s_store.items.size()); }

namespace {

// Every item an event or a list of whole word sets: false when one is neither.
bool check_items(const Items& items, std::vector<JudgeStoreEntry>* out)
{
    for (const auto& [tag, item] : items) {
        if (is_event(item)) {
            if (out)
                out->push_back({ tag, true, judge_event_decode(item.data()).kind, 0 });
            continue;
        }
        Items sets;
        if (!is_word_sets(item, &sets))
            return false;
        for (const auto& [response, bytes] : sets) {
            IdSet set {};
            if (out && idset_load(plat::ByteReader(bytes.data(), bytes.size()), &set) == 0) {
                out->push_back({ response, false, 0, idset_count(set) });
                idset_free(set);
            }
        }
    }
    return true;
}

} // namespace

// On failure out is cleared, so the caller never sees a partial list.
int judge_store_entries(const uint8_t* list, size_t size, std::vector<JudgeStoreEntry>* out)
{
    Items items;
    out->clear();
    if (read_list(list, size, &items) && check_items(items, out))
        return 0;
    out->clear();
    return kErrStateSize;
}

int judge_store_read_stored(const uint8_t* state, size_t size, std::vector<JudgeStoreEntry>* out)
{
    out->clear();
    // The state must be exactly six bytes. A record id of 0, or a record that cannot be read,
    // gives kErrOutOfMemory.
    if (size != size_t(kJudgeSavedSize) || !state)
        return kErrStateSize;
    std::vector<uint8_t> bytes;
    uint16_t record = load_u16le(state + 4);
    if (record == 0 || urec_read(record, bytes) != 0)
        return kErrOutOfMemory;
    return judge_store_entries(bytes.data(), bytes.size(), out);
}

int judge_store_load(const uint8_t* list, size_t size)
{
    Items items;
    // The store is replaced only when every item checks. Any failure clears it rather than keeping
    // the old map.
    if (!read_list(list, size, &items) || !check_items(items, nullptr)) {
        s_store.items.clear();
        return kErrStateSize;
    }
    s_store.items = std::move(items);
    return 0;
}

// --- the module ------------------------------------------------------------------------------

static int store_write()
{
    // An empty serialization is reported as kErrOutOfMemory before anything is written.
    INVARIANT(s_store.record != 0); // written only after start-up or a restore gave it one
    std::vector<uint8_t> bytes = list_bytes(s_store.items);
    if (bytes.empty())
        return kErrOutOfMemory;
    return urec_write(s_store.record, bytes.data(), bytes.size());
}

static void write_state(ModuleMessage* message)
{
    // size is set even when state is null, so a caller can ask for the size before giving a
    // buffer.
    message->size = kJudgeSavedSize;
    if (message->state) {
        store_u32le(message->state, 0);
        store_u16le(message->state + 4, s_store.record);
    }
}

int judge_module(ModuleMessage* message)
{
    switch (message->message) {
    // Start-up allocates a fresh record, writes the state naming it, and writes the empty map into
    // that record.
    case kModInit:
        s_store.items.clear();
        s_store.record = urec_new_id();
        if (s_store.record == 0)
            return kErrOutOfMemory;
        write_state(message);
        return store_write();
    // The store is cleared first. The record is adopted only after its list loads, so a failed
    // restore leaves no record to write to.
    case kModRestore: {
        s_store.items.clear();
        if (message->size != kJudgeSavedSize || !message->state)
            return kErrStateSize;
        uint16_t record = load_u16le(message->state + 4);
        std::vector<uint8_t> bytes;
        if (record == 0 || urec_read(record, bytes) != 0)
            return kErrOutOfMemory;
        if (int error = judge_store_load(bytes.data(), bytes.size()))
            return error;
        s_store.record = record;
        return 0;
    }
    // Saving rewrites the record with the current map and puts its id into the caller's state.
    case kModSave:
        if (message->size != kJudgeSavedSize || !message->state)
            return kErrStateSize;
        write_state(message);
        return store_write();
    // Delete removes the record and Release only gives it up. Both reset the store, record id
    // included.
    case kModRelease:
    case kModDelete:
        if (s_store.record) {
            if (message->message == kModDelete)
                (void)urec_delete(s_store.record);
            else
                urec_release(s_store.record);
        }
        s_store = JudgeStore {};
        return 0;
    default: return 0;
    }
}

// Registers judge_module in the judging slot so the module messages reach it.
void judge_install() { modmsg_register(kSlotJudging, judge_module); }

// The hooks are not ours to clear: the entry field's module gives its entry back itself.
void judge_reset() { s_store = JudgeStore {}; }
