/*
 * Turns key-list text into key codes and keeps two sets of hot keys: index 0 (A) for the waiting
 * interaction's keyed responses and index 1 (B) for perpetual ones. resp_hot_keys_rebuild empties
 * A and adds every keyed response's keys to A or B. Clearing empties only A, so B keeps growing
 * until the module forgets it. resp_hot_key checks a pressed key against both sets before judging
 * it as a Keypress event. The module handler stores each set in its own learner record and keeps
 * only the two record numbers in its 12-byte state.
 */
#include "runtime/engine/respond/resp_hot_keys.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str_width.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>

namespace {

// An attribute bit read for click kinds in resp_hot_key: when set, and a blink hook exists, the
// matched area blinks.
constexpr uint32_t kAttrHighlight = 0x10B0640; // byte 11 bit 6: highlight while pressed

struct HotKeySet {
    std::vector<KeyCode> keys;
    // The learner record holding this set; 0 until save_set first needs one.
    uint16_t record = 0;
};
// Index 0 is set A, index 1 is set B; everywhere, perpetual selects index 1.
HotKeySet s_sets[2]; // A, then B

void add_unique(std::vector<KeyCode>& set, KeyCode key)
{
    // A linear search, so a key is kept once and the order of first appearance holds.
    if (std::find(set.begin(), set.end(), key) == set.end())
        set.push_back(key);
}

bool set_matches(const std::vector<KeyCode>& set, KeyCode key)
{
    for (KeyCode held : set)
        if (held == kKeyAny || held == key) // letters by case: a and A are two keys
            return true;
    return false;
}

// An escaped character as a key: a double-byte one in its narrow form when it has one.
KeyCode escaped_key(const std::string& item)
{
    auto lead = uint8_t(item[0]);
    // A lead byte with its trail byte forms a 16-bit character (lead in the low byte) that is
    // narrowed. A result below 0x100 is a single-byte key; otherwise its two bytes are swapped so
    // the lead byte sits in the high byte. Any further bytes of the item are ignored.
    if (item.size() >= 2 && plat::is_dbcs_lead_byte(lead)) {
        uint16_t narrow = str_narrow_char(uint16_t(lead | uint8_t(item[1]) << 8), kStrFoldTitles);
        return narrow < 0x100 ? narrow : KeyCode((narrow & 0xFF) << 8 | narrow >> 8);
    }
    return lead;
}

KeyCode item_key(const std::string& item, bool escaped, bool for_menu)
{
    // An empty item (for example from "||") gives 0, which the caller drops.
    if (item.empty())
        return 0;
    if (escaped)
        return escaped_key(item);
    // Only the first character is checked, so any item starting with "?" stands for any key.
    if (item[0] == '?')
        return kKeyAny;
    KeyCode key = key_code_from_name(item.c_str());
    // For a menu, a key that is neither virtual nor Alt gets Ctrl, and a lower-case letter in the
    // low 16 bits becomes upper case: "a" gives Ctrl plus 'A'. Virtual and Alt keys pass
    // unchanged.
    if (key && for_menu && !(key & (kKeyVirtual | kKeyAlt))) {
        key |= kKeyCtrl;
        if ((key & 0xFFFF) >= 'a' && (key & 0xFFFF) <= 'z')
            key -= 'a' - 'A';
    }
    return key;
}

bool is_keypress(IconId icon)
{
    int kind = node_kind(icon);
    // Interactions, decisions and frameworks are excluded even when their layout class is
    // Keypress, so they read property 10 like other icons.
    return node_layout_class(icon) == kRespKeypress && kind != kKindInteraction
        && kind != kKindDecision && kind != kKindFramework;
}

std::string key_list_text(IconId icon)
{
    if (is_keypress(icon)) {
        char title[kKeyListMax + 1] = {};
        int length = node_title(icon, title, sizeof title);
        // A negative title length gives an empty list, and a long one is cut to kKeyListMax.
        return std::string(title, size_t(std::clamp(length, 0, int(kKeyListMax))));
    }
    uint16_t length = 0;
    uint8_t* data = node_lock_prop(icon, kPropKeyList, &length);
    if (!data)
        return {};
    // The property is copied, then unlocked before the text is used; the copy is cut at its first
    // NUL.
    size_t size = std::min<size_t>(length, kKeyListMax);
    std::string text(reinterpret_cast<const char*>(data), size);
    node_unlock_prop(icon, kPropKeyList, 0, data);
    return text.substr(0, text.find('\0'));
}

// Stored form: {i16 count, u16 0, u32 keys[count]}.
std::vector<uint8_t> encode(const std::vector<KeyCode>& keys)
{
    // Bytes 2..3 stay 0 from the vector's zero fill; the count is the low 16 bits of the set size.
    std::vector<uint8_t> bytes(4 + 4 * keys.size());
    plat::store_u16le(bytes.data(), uint16_t(keys.size()));
    for (size_t n = 0; n < keys.size(); n++)
        plat::store_u32le(bytes.data() + 4 + 4 * n, keys[n]);
    return bytes;
}

void forget()
{
    // Drops both sets' keys and record numbers; the records themselves are not touched.
    for (HotKeySet& set : s_sets)
        set = HotKeySet {};
}

void write_state(ModuleMessage* message)
{
    // The size is reported even when state is null, so Init can answer a size query.
    message->size = kHotKeysSavedSize;
    if (message->state) {
        plat::store_u32le(message->state, 0);
        plat::store_u32le(message->state + 4, 0);
        plat::store_u16le(message->state + 8, s_sets[0].record);
        plat::store_u16le(message->state + 10, s_sets[1].record);
    }
}

// A set gets its record once it holds a key.
int save_set(HotKeySet& set)
{
    // A set that never had a record and holds no keys writes nothing. Once it has a record it is
    // rewritten even when empty, so an emptied set is saved as count 0.
    if (set.keys.empty() && set.record == 0)
        return 0;
    // urec_new_id returning 0 means no record could be made.
    if (set.record == 0 && (set.record = urec_new_id()) == 0)
        return kErrOutOfMemory;
    std::vector<uint8_t> bytes = encode(set.keys);
    return urec_write(set.record, bytes.data(), bytes.size());
}

} // namespace

// Example: "\\||?--rest" gives the key '|' (escaped) and kKeyAny, and the comment after "--" is
// skipped. Items naming no key, or empty items, add nothing, and duplicate keys are kept once.
std::vector<KeyCode> resp_parse_keys(const char* text, size_t length, bool for_menu)
{
    std::vector<KeyCode> keys;
    std::string item;
    // Set only when the backslash opens the item; in "a\\b" the item "ab" is still looked up as a
    // key name.
    bool escaped = false; // the item began with a backslash
    auto finish = [&] {
        if (KeyCode key = item_key(item, escaped, for_menu))
            add_unique(keys, key);
        item.clear();
        escaped = false;
    };
    // Reading stops at the length, at kKeyListMax bytes, or at the first NUL, whichever comes
    // first.
    size_t end = std::min(length, kKeyListMax);
    for (size_t at = 0; at < end && text[at]; at++) {
        char c = text[at];
        // A backslash with nothing after it falls to the plain branch and is kept as a character.
        if (c == '\\' && at + 1 < end && text[at + 1]) {
            escaped = escaped || item.empty();
            item += text[++at];
            // A double-byte character's trail byte is taken along, so a trail byte equal to '\\',
            // '|' or '-' is never read as syntax.
            if (plat::is_dbcs_lead_byte(uint8_t(text[at])) && at + 1 < end && text[at + 1])
                item += text[++at];
        } else if (c == '-' && at + 1 < end && text[at + 1] == '-') {
            break; // a comment follows
        } else if (c == '|') {
            finish();
        } else {
            item += c;
            if (plat::is_dbcs_lead_byte(uint8_t(c)) && at + 1 < end && text[at + 1])
                item += text[++at];
        }
    }
    // The text after the last "|" is the final item.
    finish();
    return keys;
}

std::vector<KeyCode> resp_keys_of(IconId icon)
{
    std::string text = key_list_text(icon);
    // Only a Menu response's keys get the Ctrl and upper-case treatment.
    return resp_parse_keys(text.data(), text.size(), node_layout_class(icon) == kRespMenu);
}

bool resp_key_matches(int32_t key, IconId response)
{
    return set_matches(resp_keys_of(response), KeyCode(key));
}

bool resp_is_hot_key(int32_t key)
{
    // Either set matches, including a set holding kKeyAny.
    return set_matches(s_sets[0].keys, KeyCode(key)) || set_matches(s_sets[1].keys, KeyCode(key))
        ? 1
        : 0;
}

void resp_hot_keys_rebuild(IconId interaction)
{
    // B is not cleared here, so perpetual keys from earlier interactions stay hot.
    s_sets[0].keys.clear();
    for (IconId response = node_first_child(interaction); response;
         response = node_next(response)) {
        const RespKindInfo* kind = resp_kind_info(resp_kind(response));
        // Kinds whose info is missing or not keyed add no keys.
        if (!kind || !kind->keyed)
            continue;
        std::vector<KeyCode>& set = s_sets[resp_is_perpetual(response) ? 1 : 0].keys;
        for (KeyCode key : resp_keys_of(response))
            add_unique(set, key);
    }
}

void resp_hot_keys_clear() { s_sets[0].keys.clear(); }

int resp_hot_key(int32_t key)
{
    // Keys that are in neither set are left to the rest of the key chain (result 0).
    if (!resp_is_hot_key(key))
        return 0;
    ResponseEvent event;
    event.kind = kRespKeypress;
    event.key = key;
    JudgeResult result;
    // The key must also be judged as a Keypress event and match a response; being in a set is not
    // enough.
    if (!judge_match_event(event, &result) || !result.matched)
        return 0;
    const KeyBlinkHooks& feedback = hook_table<KeyBlinkHooks>();
    int kind = resp_kind(result.matched);
    // A Button gets its feedback and resp_activate instead of resp_take.
    if (kind == kRespButton) {
        provider<ButtonHooks>().button_feedback(result.matched);
        resp_activate(result.matched); // the press takes it, once
        return 1;
    }
    // Click kinds blink only when the highlight attribute is set and a blink hook is installed.
    if (resp_kind_is_click(kind) && node_get_attr(result.matched, kAttrHighlight)
        && feedback.area_blink)
        feedback.area_blink(result.matched);
    resp_take(result.matched, 1);
    return 1;
}

std::vector<KeyCode> resp_hot_keys(bool perpetual) { return s_sets[perpetual ? 1 : 0].keys; }

int resp_hot_keys_load(bool perpetual, const uint8_t* bytes, size_t size)
{
    // The set is emptied before checking, so a bad block leaves it empty.
    std::vector<KeyCode>& keys = s_sets[perpetual ? 1 : 0].keys;
    keys.clear();
    // The block must be at least the 4-byte header, its count must not be negative as i16, and its
    // size must equal 4 + 4 * count. Example: count 2 needs exactly 12 bytes.
    if (size < 4 || int16_t(plat::load_u16le(bytes)) < 0
        || size != 4 + 4 * size_t(plat::load_u16le(bytes)))
        return kErrStateSize;
    // Duplicate keys in the block are kept once.
    for (size_t at = 4; at < size; at += 4)
        add_unique(keys, plat::load_u32le(bytes + at));
    return 0;
}

int resp_hot_keys_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        forget();
        write_state(message);
        return 0;
    case kModRestore: {
        // Both sets are forgotten first, so any failure below leaves both empty.
        forget();
        if (message->size != kHotKeysSavedSize || !message->state)
            return kErrStateSize;
        for (int n = 0; n < 2; n++) {
            uint16_t record = plat::load_u16le(message->state + 8 + 2 * n);
            // Record number 0 means the set was never saved; it stays empty.
            if (record == 0)
                continue;
            std::vector<uint8_t> bytes;
            if (urec_read(record, bytes) != 0) {
                forget();
                return kErrOutOfMemory;
            }
            if (int error = resp_hot_keys_load(n == 1, bytes.data(), bytes.size())) {
                forget();
                return error;
            }
            // The record number is kept only after its block loaded, so a later Save rewrites the
            // same record.
            s_sets[n].record = record;
        }
        return 0;
    }
    case kModSave: {
        if (message->size != kHotKeysSavedSize || !message->state)
            return kErrStateSize;
        // Both sets are saved even when the first fails; the first error is the one returned.
        int error = save_set(s_sets[0]);
        if (int other = save_set(s_sets[1]); error == 0)
            error = other;
        // The record numbers are written even on error, including any record made just now.
        write_state(message);
        return error;
    }
    case kModRelease:
    case kModDelete:
        for (HotKeySet& set : s_sets)
            if (set.record) {
                // Delete removes the records from the learner's records; Release only lets them
                // go. In both cases the sets are forgotten.
                if (message->message == kModDelete)
                    (void)urec_delete(set.record);
                else
                    urec_release(set.record);
            }
        forget();
        return 0;
    default: return 0;
    }
}

// Makes resp_hot_keys_module the handler of the hot-keys slot.
void hot_keys_install() { modmsg_register(kSlotHotKeys, resp_hot_keys_module); }

void hot_keys_reset() { forget(); }
