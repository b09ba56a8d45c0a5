/*
 * Carries events posted by plug-ins to the Event responses of a running piece. xevt_post turns
 * each post into an event list (sender id, display name, icon, event name, named arguments, reply
 * refcon) and appends it to the queue in g. Later, xevt_dispatch takes the oldest record, checks
 * it against the active responses' event maps, hands it to the judge and records the match. The
 * active set, the suspension flag and the lookup caches also live in g: reset clears those, while
 * shutdown also frees the queue and the sender references.
 */
#include "runtime/plugins/piece/events.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/str.h"
#include "runtime/base/str_edit.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/backdoor.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/values.h"
#include "runtime/plugins/piece/event_map.h"
#include "runtime/plugins/piece/scripting.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// The system-function slots that bind points at send_event_reply and flush_event_queue.
constexpr int kSendEventReplyIndex = 241;
constexpr int kFlushEventQueueIndex = 242;
// Ids of the stored system variables for the last matched event and the suspension flag, given as
// offsets from the first system-variable id.
constexpr uint16_t kLastMatchedId = kSysVarFirstId + kSvEventLastMatched;
constexpr uint16_t kSuspendedId = kSysVarFirstId + kSvEventsSuspended;

using Key = std::array<uint32_t, 4>;

// A plug-in class offering the event-sender interface: its registry entry, plus an instance that
// class_object makes when the class is first listed.
struct ClassSender {
    IQovDict* entry = nullptr; // one reference held
    IQovEventSender* object = nullptr; // made on first use; one reference held
};

// All module state. xevt_reset and xevt_shutdown decide which parts of it survive.
struct Events {
    bool installed = false; // plug-ins' posts are taken (xevt_install)
    ScriptValue queue {}; // a linear list, or empty before the first kept post
    bool has_queue = false;
    bool has_active = false; // the set exists (activated since the last reset)
    std::vector<IconId> active; // most recently activated first
    // suspended holds the stored EventsSuspended value only while suspended_valid is set, and
    // every write clears suspended_valid.
    bool suspended_valid = false;
    bool suspended = false;
    // __Sender ids: never reused in a run, so an old id reaches nothing.
    std::map<uint32_t, IQovEventSender*> senders;
    // Ids start at 1 so that 0 can stand for no sender; sender_id returns 0 for a null sender and
    // send_event_reply refuses id 0.
    uint32_t next_sender = 1;
    // classes holds the counted plug-in classes only once classes_counted is set; release_classes
    // clears both.
    bool classes_counted = false;
    std::vector<ClassSender> classes;
    std::map<Key, uint32_t> arg_names; // {sender name, event, icon, index} -> name symbol
    std::set<std::array<uint32_t, 3>> tables_read; // {sender name, event, icon}
    std::map<Key, bool> matches; // {display name, icon, event, response} -> matched
    std::string plexa_prefix; // "Plexa ", read once per reset
    bool has_plexa_prefix = false;
};

Events g;

// The interned symbol's text, limited to kEventNameBytes. It is empty when the dictionary has no
// name for the symbol.
std::string event_text(uint32_t symbol)
{
    char name[kEventNameBytes] = "";
    if (!symdict_name(symbol, name, sizeof name))
        return "";
    return name;
}

uint32_t sym(const char* name) { return symdict_intern(name, 0); }

std::string quoted(const std::string& text) { return plat::log_quote(text); }

// Formats a result code as eight hex digits for the trace: 5 gives "0x00000005".
std::string code_text(QovResult r)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(r));
    return text;
}

// An argument of BackDoor as an integer (texts and reals converted), fallback when absent.
int32_t int_arg(int argc, const ScriptValue* args, int i, int32_t fallback)
{
    if (i >= argc)
        return fallback;
    // A copy is converted so the caller's argument keeps its type. A failed copy or conversion
    // leaves the fallback.
    ScriptValue copy;
    val_init(copy);
    int32_t out = fallback;
    if (val_copy(copy, args[i]) == 0 && val_convert(copy, kValInteger) == kValInteger)
        out = val_integer(copy);
    val_free(copy);
    return out;
}

void trace(const std::string& line)
{
    if (trace_on(kTraceEvents))
        trace_line(kTraceEvents, line);
}

// ---- EventsSuspended

bool events_suspended()
{
    // The stored variable is read only when the cache is invalid. Any positive integer counts as
    // suspended; zero, negatives and non-integers count as not suspended.
    if (!g.suspended_valid) {
        ScriptValue v;
        val_set_integer(0, v);
        sysvar_read_stored(kSuspendedId, 0, v);
        g.suspended = val_type(v) == kValInteger && val_integer(v) > 0;
        val_free(v);
        g.suspended_valid = true;
    }
    return g.suspended;
}

// After the write the cache is invalidated, so the next events_suspended reads the new value back.
void set_suspended(int32_t on)
{
    ScriptValue v;
    val_set_integer(on, v);
    sysvar_write_stored(kSuspendedId, 0, v);
    g.suspended_valid = false;
}

// ---- senders

// The sender's id in the table, added (with a reference) the first time.
uint32_t sender_id(IQovEventSender* sender)
{
    // A null sender gets id 0, which no reply can use.
    if (!sender)
        return 0;
    // The search is linear, so a sender that posts many times keeps one id and one reference.
    for (const auto& [id, held] : g.senders)
        if (held == sender)
            return id;
    // The table takes one reference per sender and gives it back only in release_senders at
    // shutdown. A reset therefore leaves replies to earlier records possible.
    sender->vtbl->AddRef(sender);
    uint32_t id = g.next_sender++;
    g.senders[id] = sender;
    return id;
}

void release_senders()
{
    for (auto& [id, sender] : g.senders)
        sender->vtbl->Release(sender);
    g.senders.clear();
}

// A text a plug-in fills: read within the buffer and terminated.
std::string filled_text(std::vector<char>& buffer)
{
    // A plug-in that fills every byte of the buffer loses its last character to this NUL.
    buffer.back() = 0;
    return std::string(buffer.data());
}

// Loads the runtime text with this id, limited to kEventNameBytes.
std::string prefix(uint32_t id) { return str_load_text(id, kEventNameBytes, {}); }

// GetName's text ("" when it fails).
std::string sender_name(IQovEventSender* sender)
{
    if (!sender)
        return "";
    std::vector<char> buffer(kEventNameBytes, 0);
    if (sender->vtbl->GetName(sender, buffer.data(), int32_t(buffer.size())) != QOV_OK)
        return "";
    return filled_text(buffer);
}

// "Plexa " and the name, within 255 characters.
std::string display_name(const std::string& name)
{
    if (name.empty())
        return "";
    // The prefix text is loaded once and kept until forget_caches clears the flag at reset.
    if (!g.has_plexa_prefix) {
        g.plexa_prefix = prefix(kStrPlexaPrefix);
        g.has_plexa_prefix = true;
    }
    // The bounded copy and append keep the result within kEventNameBytes, cutting a long name
    // short.
    char out[kEventNameBytes] = "";
    (void)str_copy_bounded(out, g.plexa_prefix.c_str(), sizeof out);
    (void)str_append_bounded(out, name.c_str(), sizeof out);
    return out;
}

// The event table of a sender (icon senders are asked for their icon's table): false when it
// cannot be read.
bool event_table(IQovEventSender* sender, bool icon, std::string& out)
{
    if (!sender)
        return false;
    // The table buffer is kEventTableBytes long. A failed call leaves out untouched.
    std::vector<char> buffer(kEventTableBytes, 0);
    QovResult r = icon
        ? sender->vtbl->GetIconEventTable(sender, buffer.data(), int32_t(buffer.size()))
        : sender->vtbl->GetEventTable(sender, buffer.data(), int32_t(buffer.size()));
    if (r != QOV_OK)
        return false;
    out = filled_text(buffer);
    return true;
}

// Parses one method line at a time until the parser reports no further line. m is reset each time
// so every entry starts empty.
std::vector<PlexaMethod> table_lines(const std::string& table)
{
    std::vector<PlexaMethod> lines;
    PlexaCursor cursor { table.data(), table.data() + table.size() };
    PlexaMethod m;
    while (splx_parse_method_line(cursor, m, "", false)) {
        lines.push_back(std::move(m));
        m = PlexaMethod {};
    }
    return lines;
}

// Asks the icon's cached asset for the event-sender interface. The pointer returned carries the
// reference QueryInterface gave, and the caller releases it. A zero icon, a missing asset or an
// asset without the interface gives null.
IQovEventSender* asset_sender(IconId icon)
{
    IconAssetNode* node = nullptr;
    if (!icon || asset_cache_get(icon, 0, &node) != QOV_OK || !node || !node->asset)
        return nullptr;
    void* out = nullptr;
    if (node->asset->vtbl->QueryInterface(node->asset, &QOV_IID_EVENT_SENDER, &out) != QOV_OK)
        return nullptr;
    return static_cast<IQovEventSender*>(out);
}

// ---- the senders BackDoor 12 lists

QovResult QOV_CALL count_class(IQovDict*, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid*, const QovGuid* iid, void*)
{
    // Called for each plug-in entry. Only entries registered for the event-sender interface are
    // kept, each with a reference, and their order is the order BackDoor 12 lists them after the
    // icon senders.
    if (entry && iid && qov_guid_equal(iid, &QOV_IID_EVENT_SENDER)) {
        entry->vtbl->AddRef(entry);
        g.classes.push_back({ entry, nullptr });
    }
    return QOV_OK;
}

void release_classes()
{
    // Releases the instances made on demand and the entry references. It also clears the counted
    // flag, so the next listing counts the classes again.
    for (ClassSender& c : g.classes) {
        if (c.object)
            c.object->vtbl->Release(c.object);
        c.entry->vtbl->Release(c.entry);
    }
    g.classes.clear();
    g.classes_counted = false;
}

// Counts at most once per reset. The flag is set before the walk, so counting is not retried when
// no session exists.
void count_classes()
{
    if (g.classes_counted)
        return;
    g.classes_counted = true;
    if (QovSession* session = qov_session())
        qov_for_each_plugin_entry(
            session, count_class, nullptr, kQovPluginFolderOwn | kQovPluginFolderShared);
}

IQovEventSender* class_object(size_t i)
{
    ClassSender& c = g.classes[i];
    // A failed GetInstance leaves object null, so the next request tries again.
    if (!c.object) {
        IQovRegistry* registry = qov_registry();
        void* out = nullptr;
        if (registry
            && registry->vtbl->GetInstance(registry, c.entry, &QOV_IID_EVENT_SENDER, &out)
                == QOV_OK)
            c.object = static_cast<IQovEventSender*>(out);
    }
    return c.object;
}

std::vector<IconId> icon_senders()
{
    std::vector<IconId> icons;
    // The piece's root icon has its slot in the high 16 bits and node 1 in the low bits: slot 2
    // gives 0x00020001.
    IconId root = (uint32_t(piece_slot()) << 16) | 1;
    if (!node_is_valid(root))
        return icons;
    (void)node_walk(
        root, kWalkNumbers,
        [](IconId icon, void* user) {
            uint16_t length = 0;
            // Only sprite icons whose asset-type property starts with a non-zero byte count as
            // senders. The property is unlocked before the icon is kept.
            if (node_kind(icon) == kKindSprite) {
                uint8_t* type = node_lock_prop(icon, kAssetTypeProperty, &length);
                bool named = type && length > 0 && type[0] != 0;
                if (type)
                    node_unlock_prop(icon, kAssetTypeProperty, 0, type);
                if (named)
                    static_cast<std::vector<IconId>*>(user)->push_back(icon);
            }
            // Returning 1 continues the walk over every icon.
            return 1;
        },
        &icons);
    return icons;
}

// One sender of the list: by index, icon senders first.
struct ListedSender {
    bool found = false;
    IconId icon = 0; // an icon sender's icon
    IQovEventSender* object = nullptr; // a reference the caller releases (icon senders)
    bool owned = false;
    std::string display;
};

// Icon senders are found afresh on each call, and classes are counted even for a negative index.
// Worked case: with 3 icon senders and 2 classes, index 1 is the second icon, index 4 is class 1,
// and index 5 finds nothing. An icon sender's display is the icon prefix followed by its title.
ListedSender listed_sender(int32_t index)
{
    ListedSender s;
    std::vector<IconId> icons = icon_senders();
    count_classes();
    if (index < 0)
        return s;
    if (size_t(index) < icons.size()) {
        s.found = true;
        s.icon = icons[size_t(index)];
        s.object = asset_sender(s.icon);
        // Only icon senders carry a reference of their own; class objects stay held by g.classes,
        // and drop leaves them alone.
        s.owned = s.object != nullptr;
        char title[kEventNameBytes] = "";
        (void)node_title(s.icon, title, sizeof title);
        char out[kEventNameBytes] = "";
        (void)str_copy_bounded(out, prefix(kStrIconPrefix).c_str(), sizeof out);
        (void)str_append_bounded(out, title, sizeof out);
        s.display = out;
        return s;
    }
    size_t n = size_t(index) - icons.size();
    if (n >= g.classes.size())
        return s;
    s.found = true;
    s.object = class_object(n);
    s.display = display_name(sender_name(s.object));
    return s;
}

// Clears the pointer on every path, so calling drop a second time releases nothing.
void drop(ListedSender& s)
{
    if (s.owned && s.object)
        s.object->vtbl->Release(s.object);
    s.object = nullptr;
}

// The sender's events: the lines of its table that parse.
std::vector<PlexaMethod> sender_events(const ListedSender& s)
{
    // Icon senders report their icon's table. An unreadable table gives no events.
    std::string table;
    if (!event_table(s.object, s.icon != 0, table))
        return {};
    return table_lines(table);
}

// ---- argument names

uint32_t argument_key(
    IQovEventSender* sender, const std::string& name, uint32_t event, IconId icon, int i)
{
    // Results are cached per {sender name, event, icon, index}. The sender's table is read at most
    // once per {sender name, event, icon}, even when reading fails, and one reading stores the
    // names of every event in it. Without a stored name the key is "arg" plus the index, so "arg0"
    // for the first argument.
    uint32_t sender_symbol = name.empty() ? 0 : sym(name.c_str());
    Key key { sender_symbol, event, icon, uint32_t(i) };
    auto found = g.arg_names.find(key);
    if (found != g.arg_names.end())
        return found->second;
    std::array<uint32_t, 3> table_key { sender_symbol, event, icon };
    if (!g.tables_read.count(table_key)) {
        g.tables_read.insert(table_key);
        std::string table;
        if (event_table(sender, icon != 0, table)) {
            for (const PlexaMethod& m : table_lines(table)) {
                uint32_t e = sym(m.name.c_str());
                // Only the first kPlexaArgLimit names are kept. Names that intern to 0 are
                // skipped, and emplace keeps the first name stored for a key.
                for (size_t a = 0; a < m.arg_names.size() && a < size_t(kPlexaArgLimit); ++a)
                    if (uint32_t n = sym(m.arg_names[a].c_str()))
                        g.arg_names.emplace(Key { sender_symbol, e, icon, uint32_t(a) }, n);
            }
            found = g.arg_names.find(key);
            if (found != g.arg_names.end())
                return found->second;
        }
    }
    return sym(("arg" + std::to_string(i)).c_str());
}

// ---- the record

bool add_pair(const ScriptValue& list, int& at, const char* key, const ScriptValue& value)
{
    // Sets the pair at position at and then advances it, so consecutive calls fill positions 1, 2,
    // 3 in call order. Returns false when the list refuses the pair.
    ScriptValue k;
    val_set_symbol(sym(key), k);
    return list_prop_set_at(list, at++, k, value) == 0;
}

bool add_pair_symbol(const ScriptValue& list, int& at, uint32_t key, const ScriptValue& value)
{
    ScriptValue k;
    val_set_symbol(key, k);
    return list_prop_set_at(list, at++, k, value) == 0;
}

// The place of the key in the record, 0 when absent: the first key that equals it, as the
// list's own look-up finds it. A symbol key equals the wanted one only by its word (the
// dictionary keeps one word for names that differ in case alone), which spares converting
// every key to text on each read.
int record_find(const ScriptValue& event, uint32_t word)
{
    ScriptValue wanted;
    val_set_symbol(word, wanted);
    int count = list_count(event);
    for (int i = 1; i <= count; ++i) {
        ScriptValue key;
        // A key that cannot be read ends the search as though the key were absent.
        if (list_prop_key_at(event, i, key) != 0)
            return 0;
        bool same = val_type(key) == kValSymbol ? val_word(key) == word
                                                : list_compare_elements(key, wanted) == 0;
        val_free(key);
        if (same)
            return i;
    }
    return 0;
}

// out is initialised first so that callers may free it on every path.
bool record_get(const ScriptValue& event, const char* key, ScriptValue& out)
{
    val_init(out);
    int at = record_find(event, sym(key));
    return at > 0 && list_prop_value_at(event, at, out) == 0;
}

// A missing key and a value of another type both read as empty text.
std::string record_text(const ScriptValue& event, const char* key)
{
    ScriptValue v;
    if (!record_get(event, key, v) || val_type(v) != kValString) {
        val_free(v);
        return "";
    }
    std::string text = var_lock_value_data(v);
    var_unlock_value_data(v);
    val_free(v);
    return text;
}

// present tells a stored 0 apart from a missing or non-integer value, since both of those also
// read as 0.
int32_t record_int(const ScriptValue& event, const char* key, bool* present = nullptr)
{
    ScriptValue v;
    bool found = record_get(event, key, v) && val_type(v) == kValInteger;
    int32_t x = found ? val_integer(v) : 0;
    val_free(v);
    if (present)
        *present = found;
    return x;
}

uint32_t record_symbol(const ScriptValue& event, const char* key)
{
    ScriptValue v;
    bool found = record_get(event, key, v) && val_type(v) == kValSymbol;
    uint32_t x = found ? val_word(v) : 0;
    val_free(v);
    return x;
}

// ---- matching

bool map_holds(
    IconId response, bool by_icon, const std::string& name, uint16_t node, const std::string& event)
{
    // A response without the property holds nothing.
    std::vector<uint8_t> bytes;
    if (!node_prop_bytes(response, by_icon ? kPropEventsByIcon : kPropEventsByName, bytes))
        return false;
    return event_map_holds(bytes.data(), bytes.size(), by_icon, name, node, event);
}

// What a record is matched by: its sender's display name (as a symbol too, the match cache's
// key), its sender icon and its event.
struct RecordSender {
    std::string name;
    uint32_t name_symbol = 0;
    IconId icon = 0;
    uint32_t event = 0;
};

// The record the dispatch is judging, read once for all the responses the judge asks about.
struct Judging {
    uint32_t list_id = 0;
    const RecordSender* sender = nullptr;
};
Judging g_judging;

// Results are cached per {name symbol or 0, icon or 0, event, response} until forget_caches clears
// them at reset. A by-icon match is refused at once when the sender icon lies in a different file
// from the response.
bool matches(IconId response, const RecordSender& r, bool by_icon)
{
    if (by_icon && (r.icon >> 16) != (response >> 16))
        return false; // the map names nodes of the response's own file
    // A by-icon look-up passes the low 16 bits of the sender icon as the node: icon 0x00030007
    // checks node 7 against a response of file 3.
    Key key { by_icon ? 0 : r.name_symbol, by_icon ? r.icon : 0, r.event, response };
    auto found = g.matches.find(key);
    if (found != g.matches.end())
        return found->second;
    bool held = map_holds(
        response, by_icon, by_icon ? "" : r.name, uint16_t(r.icon), event_text(r.event));
    g.matches.emplace(key, held);
    return held;
}

// By the sender's display name, else by its icon.
bool record_matches(IconId response, const RecordSender& r)
{
    // The display name is tried first. A sender with an icon also matches by its node when its
    // name is not in the map.
    return (!r.name.empty() && matches(response, r, false))
        || (r.icon && matches(response, r, true));
}

RecordSender record_sender(const ScriptValue& event)
{
    RecordSender r;
    // Reads the record's sender name, sender icon and event name. A missing or mistyped key reads
    // as empty or 0.
    r.name = record_text(event, "__SenderPlexaName");
    r.name_symbol = r.name.empty() ? 0 : sym(r.name.c_str());
    r.icon = IconId(record_int(event, "__SenderIconId"));
    r.event = record_symbol(event, "__EventName");
    return r;
}

void forget_caches()
{
    // Clears the caches that last one reset. The queue, the senders and the class list are handled
    // by their own functions.
    g.has_plexa_prefix = false;
    g.arg_names.clear();
    g.tables_read.clear();
    g.matches.clear();
}

void free_queue()
{
    // Leaves an empty value behind, so the next kept post starts a new list.
    if (g.has_queue)
        (void)list_release(g.queue);
    val_init(g.queue);
    g.has_queue = false;
}

// Events are dispatched only when a queue exists, events are not suspended and the engine can take
// keys.
bool dispatch_allowed() { return g.has_queue && !events_suspended() && exec_can_take_keys(); }

// ---- system functions and variables

void send_event_reply(int argc, ScriptValue* args, ScriptValue& result)
{
    // The result is always 0. A reply is sent only for an event list carrying an event name, a
    // reply refcon and a non-zero sender id, and only while that id is still in the sender table.
    val_set_integer(0, result);
    if (argc < 2 || val_type(args[0]) != kValEventList)
        return;
    const ScriptValue& event = args[0];
    uint32_t name = record_symbol(event, "__EventName");
    bool has_refcon = false, has_sender = false;
    int32_t refcon = record_int(event, "__ReplyRefcon", &has_refcon);
    uint32_t id = uint32_t(record_int(event, "__Sender", &has_sender));
    if (!name || !has_refcon || !has_sender || !id)
        return;
    auto found = g.senders.find(id);
    if (found == g.senders.end())
        return; // forged, or from before the senders were let go
    ScriptValue copy;
    // The reply value is copied and converted to a plug-in value. The converted value is released
    // after the call.
    if (val_copy(copy, args[1]) != 0)
        return;
    QovValue value {};
    if (qov_value_from_runtime(copy, &value, 1) != QOV_OK) {
        val_free(copy);
        return;
    }
    IQovEventSender* sender = found->second;
    // The extra reference keeps the sender alive for the duration of Reply.
    sender->vtbl->AddRef(sender);
    (void)sender->vtbl->Reply(sender, name, &value, refcon);
    (void)qov_value_release(&value);
    sender->vtbl->Release(sender);
}

// Drops every queued record; a later post creates a new queue.
void flush_event_queue(int, ScriptValue*, ScriptValue& result)
{
    free_queue();
    val_set_integer(0, result);
}

// Reading the queue variable gives a copy of the queue, or an empty value before the first kept
// post.
void read_queue(uint16_t, uint32_t, ScriptValue& out) { xevt_queue_value(out); }

// After the stored write, the suspension cache is invalidated so the new value is read back.
void write_suspended(uint16_t id, uint32_t icon, ScriptValue& value)
{
    sysvar_write_stored(id, icon, value);
    (void)xevt_suspended_cache_reset();
}

// ---- BackDoor 12

void set_text(ScriptValue& result, const std::string& text) { fn_set_text(result, text); }

// Edits the map of the sender's kind (78 for icon senders, 77 for named ones), matching by display
// name or node. A map that exists but does not read is left alone. An edit that changes nothing,
// or a write that yields no bytes, leaves the property as it was.
void backdoor_edit(IconId response, const ListedSender& s, const std::string& event, bool add)
{
    bool by_icon = s.icon != 0;
    uint16_t tag = by_icon ? kPropEventsByIcon : kPropEventsByName;
    std::vector<uint8_t> bytes;
    bool existed = node_prop_bytes(response, tag, bytes);
    std::vector<EventMapRecord> records;
    if (existed && !event_map_read(bytes.data(), bytes.size(), records))
        return; // a damaged map is left as it is
    if (!event_map_edit(records, existed, by_icon, s.display, uint16_t(s.icon), event, add))
        return;
    std::vector<uint8_t> out = event_map_write(records);
    if (!out.empty())
        (void)node_put_prop(response, tag, out.data(), uint32_t(out.size()));
}

} // namespace

// ---- posting

QovResult xevt_post(uint32_t event, IQovEventSender* sender, int32_t count,
    const QovValue* arguments, int32_t refcon, int32_t wants_reply, uint32_t sender_icon)
{
    if (!g.installed)
        return QOV_OK; // nothing takes the post
    IQovEventSender* own = nullptr;
    // A post that names only an icon asks that icon's asset for its sender. That reference is
    // owned here, and done releases it on every return.
    if (!sender && sender_icon)
        sender = own = asset_sender(sender_icon);
    std::string name = sender_name(sender);
    std::string display = display_name(name);
    std::string event_name = event_text(event);
    auto done = [&](QovResult r) {
        if (own)
            own->vtbl->Release(own);
        return r;
    };
    // With no active set and events not suspended, the post is dropped without an error. While
    // suspended, posts are still queued.
    if (!g.has_active && !events_suspended()) {
        trace("event dropped " + quoted(event_name) + " sender " + quoted(display));
        return done(QOV_OK);
    }
    auto refuse = [&](QovResult r) {
        trace("event refused " + quoted(event_name) + " " + code_text(r));
        return done(r);
    };
    // A queue already holding kEventQueueLimit records refuses further posts as out of memory.
    if (g.has_queue && list_count(g.queue) >= kEventQueueLimit)
        return refuse(QOV_E_OUT_OF_MEMORY);
    // A negative count is invalid, and so is a positive count with no arguments.
    if (count < 0 || (count > 0 && !arguments))
        return refuse(QOV_E_INVALID_ARGUMENT);
    ScriptValue record;
    val_init(record);
    if (!list_new(kValEventList, 0, record))
        return refuse(QOV_E_OUT_OF_MEMORY);
    // Fixed keys come first in this order: __Sender, __SenderPlexaName, __SenderIconId (only when
    // an icon is given), __EventName and __NumArgs. The arguments follow, then __ReplyRefcon when
    // a reply is wanted.
    int at = 1;
    ScriptValue v;
    bool built = true;
    val_set_integer(int32_t(sender_id(sender)), v);
    built = built && add_pair(record, at, "__Sender", v);
    val_init(v);
    built = built && val_set_string(v, display.c_str());
    built = built && add_pair(record, at, "__SenderPlexaName", v);
    val_free(v);
    if (sender_icon) {
        val_set_integer(int32_t(sender_icon), v);
        built = built && add_pair(record, at, "__SenderIconId", v);
    }
    val_set_symbol(event, v);
    built = built && add_pair(record, at, "__EventName", v);
    val_set_integer(count, v);
    built = built && add_pair(record, at, "__NumArgs", v);
    QovResult result = built ? QOV_OK : QOV_E_OUT_OF_MEMORY;
    // Each argument is converted and stored under its name from the sender's event table. The
    // first failure stops the loop and refuses the whole post.
    for (int32_t i = 0; i < count && result == QOV_OK; ++i) {
        QovValue argument = arguments[i];
        ScriptValue converted;
        val_init(converted);
        result = qov_value_to_runtime(&argument, converted, 0);
        if (result != QOV_OK)
            break;
        uint32_t key = argument_key(sender, name, event, sender_icon, i);
        if (!add_pair_symbol(record, at, key, converted))
            result = QOV_E_OUT_OF_MEMORY;
        val_free(converted);
    }
    if (result == QOV_OK && wants_reply) {
        val_set_integer(refcon, v);
        if (!add_pair(record, at, "__ReplyRefcon", v))
            result = QOV_E_OUT_OF_MEMORY;
    }
    // The queue list is made on the first post that gets this far.
    if (result == QOV_OK && !g.has_queue) {
        val_init(g.queue);
        g.has_queue = list_new(kValLinearList, 0, g.queue);
        if (!g.has_queue)
            result = QOV_E_OUT_OF_MEMORY;
    }
    // The local reference to the record is released right after this, whether or not the record
    // joined the queue.
    if (result == QOV_OK && list_append(g.queue, record) != 0)
        result = QOV_E_OUT_OF_MEMORY;
    (void)list_release(record);
    if (result != QOV_OK)
        return refuse(result);
    if (trace_on(kTraceEvents))
        trace("event queued " + quoted(event_name) + " sender " + quoted(display) + " icon "
            + std::to_string(sender_icon & 0xFFFF) + " args " + std::to_string(count) + " queue "
            + std::to_string(list_count(g.queue)));
    // Wakes the engine's idle wait after the record is queued.
    exec_wake_idle();
    return done(QOV_OK);
}

// ---- dispatch

int xevt_has_pending() { return dispatch_allowed() && list_count(g.queue) > 0 ? 1 : 0; }

// Takes the oldest record off the queue whatever happens next, so a record that no active response
// matches is lost rather than kept. The judge runs only when some active response matches. A taken
// record becomes the last matched event and the matched value of the response and of its
// interaction parent, and the response is then taken. Returns the response's id, or 0.
int xevt_dispatch()
{
    if (!dispatch_allowed())
        return 0;
    if (list_count(g.queue) < 1)
        return 0;
    ScriptValue record;
    if (list_get_at(g.queue, 1, record) != 0) {
        val_free(record);
        return 0;
    }
    (void)list_delete_at(g.queue, 1);
    RecordSender sender = record_sender(record);
    bool any = false;
    for (IconId response : std::vector<IconId>(g.active))
        if (record_matches(response, sender)) {
            any = true;
            break;
        }
    IconId taken = 0;
    if (any) {
        ResponseEvent judged;
        judged.kind = kRespEvent;
        // The judge identifies the record by its list id, which event_matches_hook compares with
        // g_judging.list_id. Setting g_judging lets that hook reuse the sender parsed here.
        judged.plugin_event = int32_t(list_check_value(record));
        g_judging = { uint32_t(judged.plugin_event), &sender };
        JudgeResult result;
        if (judge_match_event(judged, &result))
            taken = result.matched;
        // Cleared so that hook calls outside this dispatch read the record by its id.
        g_judging = {};
    }
    if (!taken) {
        if (trace_on(kTraceEvents))
            trace("event lost " + quoted(event_text(sender.event)));
        (void)list_release(record);
        return 0;
    }
    if (trace_on(kTraceEvents))
        trace("event taken " + quoted(event_text(sender.event)) + " response "
            + std::to_string(taken & 0xFFFF));
    (void)var_set_stored(0, kLastMatchedId, record);
    (void)var_set_event_matched(taken, record);
    IconId parent = node_parent(taken);
    if (parent && node_kind(parent) == kKindInteraction)
        (void)var_set_event_matched(parent, record);
    (void)list_release(record);
    resp_take(taken, 1);
    return int(taken);
}

// ---- active responses

void xevt_response_activate(IconId response)
{
    // has_active is set even for a response already present. A new response goes to the front; a
    // known one keeps its place.
    g.has_active = true;
    if (std::find(g.active.begin(), g.active.end(), response) == g.active.end())
        g.active.insert(g.active.begin(), response);
}

// Removing the last response leaves has_active set, so posts are still queued.
void xevt_response_deactivate(IconId response)
{
    auto at = std::find(g.active.begin(), g.active.end(), response);
    if (at != g.active.end())
        g.active.erase(at);
}

// Only event lists can match. The result is the response itself, or 0.
IconId xevt_event_matches_response(const ScriptValue& event, IconId response)
{
    if (val_type(event) != kValEventList)
        return 0;
    return record_matches(response, record_sender(event)) ? response : 0;
}

namespace {

// Only an Event response directly under an interaction, with its suspend-events attribute set,
// suspends events.
bool suspends(IconId response)
{
    return node_parent_is_interaction(response) && resp_kind(response) == kRespEvent
        && node_get_attr(response, kAttrSuspendEvents) != 0;
}

} // namespace

void xevt_suspend_for_response(IconId response)
{
    if (suspends(response))
        set_suspended(1);
}

// force resumes whatever the response's kind or attribute.
void xevt_resume_for_response(IconId response, int force)
{
    if (force || suspends(response))
        set_suspended(0);
}

// Returns 0 on every path.
int xevt_suspended_cache_reset()
{
    g.suspended_valid = false;
    return 0;
}

// ---- lifecycle

int xevt_reset()
{
    // Clears the classes, the active set and the caches, but keeps the queue and the sender table,
    // so sender ids stay valid across a reset.
    release_classes();
    g.has_active = false;
    g.active.clear();
    g.suspended_valid = false;
    forget_caches();
    return 1;
}

int xevt_shutdown()
{
    // Runs a full reset first, then frees the queue and gives back every sender reference.
    xevt_reset();
    free_queue();
    release_senders();
    return 1;
}

// Layout: a little-endian u32 count followed by that many u32 icon ids, front of the set first, so
// two responses take 12 bytes. Gives no bytes and false when no set exists.
bool xevt_active_set_save(std::vector<uint8_t>& out)
{
    out.clear();
    if (!g.has_active)
        return false;
    out.resize(4 + 4 * g.active.size());
    plat::store_u32le(out.data(), uint32_t(g.active.size()));
    for (size_t i = 0; i < g.active.size(); ++i)
        plat::store_u32le(out.data() + 4 + 4 * i, g.active[i]);
    return true;
}

// The old set is dropped first, so malformed bytes leave no active set. The size must equal 4 + 4
// × count exactly, and the product is taken in 64 bits so a huge count cannot wrap. A repeated id
// is kept once, at its first place.
bool xevt_active_set_restore(const uint8_t* bytes, size_t size)
{
    g.has_active = false;
    g.active.clear();
    if (!bytes || size < 4)
        return false;
    uint32_t count = plat::load_u32le(bytes);
    if (uint64_t(count) * 4 + 4 != size)
        return false;
    g.has_active = true;
    for (uint32_t i = 0; i < count; ++i) {
        IconId id = plat::load_u32le(bytes + 4 + 4 * size_t(i));
        if (std::find(g.active.begin(), g.active.end(), id) == g.active.end())
            g.active.push_back(id);
    }
    return true;
}

// Sets __Sender to 0, which send_event_reply then refuses.
void xevt_event_clear_sender(ScriptValue& value)
{
    if (val_type(value) != kValEventList)
        return;
    ScriptValue k, zero;
    val_set_symbol(sym("__Sender"), k);
    val_set_integer(0, zero);
    (void)list_prop_set(value, k, zero);
}

// out receives a copy of the queue, or an empty value when there is none.
void xevt_queue_value(ScriptValue& out)
{
    val_init(out);
    if (g.has_queue)
        (void)val_copy(out, g.queue);
}

int xevt_queue_count() { return g.has_queue ? list_count(g.queue) : 0; }

std::vector<IconId> xevt_active_set() { return g.active; }

int xevt_sender_count() { return int(g.senders.size()); }

// ---- BackDoor 12

void xevt_backdoor(int argc, ScriptValue* args, ScriptValue& result)
{
    // The arguments are the operation, a response icon a, a sender index b, an event index c and a
    // flag d. Missing arguments take the fallbacks shown, and every operation starts from a result
    // of 0.
    val_set_integer(0, result);
    auto arg = [&](int i, int32_t fallback) { return int_arg(argc, args, i, fallback); };
    int32_t operation = arg(0, -1);
    IconId a = IconId(arg(1, 0));
    int32_t b = arg(2, -1), c = arg(3, -1), d = arg(4, 0);
    switch (operation) {
    // Operation 0 gives the number of listed senders, icon senders and classes together.
    case 0: {
        std::vector<IconId> icons = icon_senders();
        count_classes();
        val_set_integer(int32_t(icons.size() + g.classes.size()), result);
        return;
    }
    case 1: {
        ListedSender s = listed_sender(b);
        set_text(result, s.display);
        drop(s);
        return;
    }
    case 2: {
        ListedSender s = listed_sender(b);
        val_set_integer(int32_t(sender_events(s).size()), result);
        drop(s);
        return;
    }
    // Operations 3 and 4 give the name or the help text of event c of sender b. The text is empty
    // when c is out of range.
    case 3:
    case 4: {
        ListedSender s = listed_sender(b);
        std::vector<PlexaMethod> events = sender_events(s);
        drop(s);
        std::string text;
        if (c >= 0 && size_t(c) < events.size())
            text = operation == 3 ? events[size_t(c)].name : events[size_t(c)].help;
        set_text(result, text);
        return;
    }
    // Operation 5 asks whether response a's map holds the sender or event; operation 6 adds it
    // when d is non-zero and removes it otherwise. A negative c means the sender alone. A c past
    // the sender's events, an unknown sender or an invalid response does nothing.
    case 5:
    case 6: {
        ListedSender s = listed_sender(b);
        std::string event;
        if (s.found && c >= 0) {
            std::vector<PlexaMethod> events = sender_events(s);
            if (size_t(c) < events.size())
                event = events[size_t(c)].name;
        }
        drop(s);
        if (!s.found || !node_is_valid(a) || (c >= 0 && event.empty()))
            return;
        if (operation == 5)
            val_set_integer(
                map_holds(a, s.icon != 0, s.display, uint16_t(s.icon), event) ? 1 : 0, result);
        else
            backdoor_edit(a, s, event, d != 0);
        return;
    }
    // Operation 7 activates response a when b is non-zero and deactivates it otherwise.
    case 7:
        if (b)
            xevt_response_activate(a);
        else
            xevt_response_deactivate(a);
        return;
    // Operations 8 and 9 set or clear the response's suspend-events attribute.
    case 8:
    case 9:
        if (node_is_valid(a))
            node_set_attr(a, kAttrSuspendEvents, operation == 8 ? 1 : 0);
        return;
    default: return;
    }
}

// ---- hooks

namespace {

// During a dispatch the judge asks about the record being judged, identified by its list id, and
// the parsed sender in g_judging answers. In any other case the record is looked up by id and read
// afresh. Event id 0 never uses the parsed sender.
int event_matches_hook(IconId response, int32_t event)
{
    if (g_judging.sender && g_judging.list_id == uint32_t(event) && event != 0)
        return record_matches(response, *g_judging.sender) ? 1 : 0;
    ScriptValue record;
    if (!list_value_of_id(kValEventList, uint32_t(event), record))
        return 0;
    return xevt_event_matches_response(record, response) ? 1 : 0;
}

void reset_hook() { (void)xevt_reset(); }
void shutdown_hook() { (void)xevt_shutdown(); }

bool save_hook(std::vector<uint8_t>& out) { return xevt_active_set_save(out); }

// In saved key-value pairs the __Sender value becomes 0, so a restored record cannot reach a
// sender through its old id.
void clear_saved_sender(const ScriptValue& key, ScriptValue& value)
{
    if (val_type(key) == kValSymbol && val_word(key) == sym("__Sender"))
        val_set_integer(0, value);
}
void restore_hook(const uint8_t* bytes, size_t size) { (void)xevt_active_set_restore(bytes, size); }

// With on false, the functions and the queue reader are unbound, and the suspension variable falls
// back to plain stored reads and writes.
void bind(bool on)
{
    (void)sysfn_bind(kSendEventReplyIndex, on ? send_event_reply : nullptr);
    (void)sysfn_bind(kFlushEventQueueIndex, on ? flush_event_queue : nullptr);
    (void)sysvar_bind(kSvEventQueue, on ? read_queue : nullptr, nullptr);
    (void)sysvar_bind(
        kSvEventsSuspended, sysvar_read_stored, on ? write_suspended : sysvar_write_stored);
}

void set_hooks(bool on)
{
    // installed gates xevt_post: while it is false, posts are accepted and ignored.
    g.installed = on;
    // The engine's event queue.
    struct Queue final : EventQueueHooks {
        int xevt_dispatch() override { return ::xevt_dispatch(); }
        int xevt_has_pending() override { return ::xevt_has_pending(); }
        void xevt_suspend_for_response(IconId response) override
        {
            ::xevt_suspend_for_response(response);
        }
        void xevt_resume_for_response(IconId response) override
        {
            ::xevt_resume_for_response(response, 0);
        }
    };
    // The providers are static so they outlive this call. Installing null removes them again.
    static Queue queue;
    provider_install<EventQueueHooks>(on ? &queue : nullptr);
    struct Store final : EventStoreHooks {
        void reset() override { reset_hook(); }
        void shutdown() override { shutdown_hook(); }
        bool active_set_save(std::vector<uint8_t>& out) override { return save_hook(out); }
        void active_set_restore(const uint8_t* bytes, size_t size) override
        {
            restore_hook(bytes, size);
        }
        void clear_saved_sender(const ScriptValue& key, ScriptValue& value) override
        {
            ::clear_saved_sender(key, value);
        }
    };
    static Store store;
    provider_install<EventStoreHooks>(on ? &store : nullptr);
    struct Responses final : EventResponseHooks {
        int matches(IconId response, int32_t event) override
        {
            return event_matches_hook(response, event);
        }
        void activate(IconId response) override { xevt_response_activate(response); }
        void deactivate(IconId response) override { xevt_response_deactivate(response); }
    };
    static Responses responses;
    provider_install<EventResponseHooks>(on ? &responses : nullptr);
    static constexpr BackDoorEventHooks kEventBackDoor { .plugin_query = xevt_backdoor };
    hook_install(on ? &kEventBackDoor : nullptr);
    bind(on);
}

} // namespace

void xevt_install() { set_hooks(true); }

void xevt_bind_calculations() { bind(true); }

// Unhooks first, so posts are ignored while the state is being freed.
void xevt_uninstall()
{
    set_hooks(false);
    (void)xevt_shutdown();
}
