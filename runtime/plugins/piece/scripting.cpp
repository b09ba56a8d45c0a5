/*
 * Reads each scripting plug-in's message table into a Plexa record of handlers, each with its
 * argument names, argument types and a help line, and keeps them in g_bridge together with the
 * Plexa's shared instance, its numbered live instances and the table of global handlers. splx_init
 * walks the plug-in entries and registers every parsable table, and splx_term runs each instance's
 * "forget" and then drops every reference. The four object calculations and the user-function hook
 * resolve a Plexa, an instance and a handler, and then go through call_handler, which converts the
 * runtime values and calls CallHandler. Live instances are written to a length-prefixed byte
 * stream and read back from it, and the user-function cache is cleared when a piece closes or the
 * set of Plexas changes.
 */
#include "runtime/plugins/piece/scripting.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/base/mem.h"
#include "runtime/base/str_edit.h"
#include "runtime/base/trace.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/clock.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/plugins/host/persist.h"
#include "runtime/plugins/host/values.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// The four object-function texts lie 199 to 202 past this base, the same offsets that
// splx_bind_calculations uses as their calculation indexes.
constexpr uint32_t kStrFunctionNames = 8816;
constexpr uint32_t kNewObjectName = kStrFunctionNames + 199;
constexpr uint32_t kDeleteObjectName = kStrFunctionNames + 200;
constexpr uint32_t kCallObjectName = kStrFunctionNames + 201;
constexpr uint32_t kCallParentObjectName = kStrFunctionNames + 202;
constexpr int kIndexNewObject = 199; // then DeleteObject, CallObject, CallParentObject
constexpr int kTextRoom = 256;
constexpr size_t kBadLineShown = 64;

// Pairs of text id and wording, passed to str_load_text with each lookup that text() makes.
const StrTableDefault kDefaultTexts[] = {
    { kNewObjectName, "NewObject" },
    { kDeleteObjectName, "DeleteObject" },
    { kCallObjectName, "CallObject" },
    { kCallParentObjectName, "CallParentObject" },
    { kStrPlexaNewComment, "  -- create a new instance of Plexa " },
    { kStrPlexaForgetComment, "  -- delete an instance of Plexa " },
    { kStrPlexaObjectWord, "object" },
};

// Loads a text by id into a room of kTextRoom bytes.
std::string text(uint32_t id) { return str_load_text(id, kTextRoom, kDefaultTexts); }

// ---- reading a message table

bool equal_fold(std::string_view a, std::string_view b)
{
    // Folds only ASCII A to Z, so "NEW" equals "new", but any other byte, including each byte of a
    // double-byte character, must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        return fold(x) == fold(y);
    });
}

// The length of the character at c (2 for a lead byte with its trail within the text).
size_t char_size(const PlexaCursor& c)
{
    // A lead byte counts as 2 only when its trail is inside the text and is not zero, so a lead
    // byte in the last position steps one byte and the cursor never passes end.
    if (c.end - c.at >= 2 && plat::is_dbcs_lead_byte(uint8_t(*c.at)) && c.at[1] != 0)
        return 2;
    return 1;
}

// A zero byte ends the text just as the end pointer does, so nothing after an embedded NUL is ever
// read.
bool at_end(const PlexaCursor& c) { return c.at >= c.end || *c.at == 0; }
bool at_line_end(const PlexaCursor& c) { return at_end(c) || *c.at == '\r' || *c.at == '\n'; }

// Blanks are space, tab and any two-byte character that converts through the ANSI code page to the
// single character U+3000.
bool at_blank(const PlexaCursor& c)
{
    if (at_end(c))
        return false;
    if (*c.at == ' ' || *c.at == '\t')
        return true;
    if (char_size(c) != 2)
        return false;
    // Only the two bytes of this character are converted; a result longer than one UTF-16 unit is
    // not a blank.
    std::u16string wide = plat::multi_byte_to_wide(plat::CP_ACP, std::string_view(c.at, 2));
    return wide.size() == 1 && wide[0] == u'\u3000';
}

void skip_blanks(PlexaCursor& c)
{
    while (at_blank(c))
        c.at += char_size(c);
}

// A comment starts at "--", which needs two bytes left; a lone "-" is not a comment.
bool at_comment(const PlexaCursor& c)
{
    return c.end - c.at >= 2 && c.at[0] == '-' && c.at[1] == '-';
}

void skip_line(PlexaCursor& c)
{
    while (!at_line_end(c))
        c.at += char_size(c);
}

// Steps over any run of CR and LF, so CRLF, bare LF and several empty lines are all consumed
// together.
void skip_line_breaks(PlexaCursor& c)
{
    while (!at_end(c) && (*c.at == '\r' || *c.at == '\n'))
        c.at++;
}

// Skips empty and comment lines: false at the end of the text.
bool next_line(PlexaCursor& c)
{
    // Blanks are skipped on a copy, so on success the cursor still sits at the start of the line
    // with its leading blanks, and callers skip those themselves.
    for (;;) {
        skip_line_breaks(c);
        PlexaCursor probe = c;
        skip_blanks(probe);
        if (at_end(probe))
            return false;
        // A line of only blanks or one whose first text is "--" is consumed whole and the search
        // goes on.
        if (at_line_end(probe) || at_comment(probe)) {
            c = probe;
            skip_line(c);
            continue;
        }
        return true;
    }
}

// A word ends at a blank, a line break, ",", "-" or the end.
std::string read_word(PlexaCursor& c)
{
    // Can return an empty word when the cursor already sits on a delimiter; callers take that as
    // "no word here".
    const char* start = c.at;
    while (!at_line_end(c) && !at_blank(c) && *c.at != ',' && *c.at != '-')
        c.at += char_size(c);
    return std::string(start, size_t(c.at - start));
}

struct TypeWord {
    const char* word;
    PlexaArgType type;
};
// Looked up with equal_fold, so "Integer" and "INT" both give kPlexaInteger.
const TypeWord kTypeWords[] = {
    { "integer", kPlexaInteger },
    { "int", kPlexaInteger },
    { "float", kPlexaFloat },
    { "string", kPlexaString },
    { "symbol", kPlexaSymbol },
    { "object", kPlexaObjectArg },
    { "any", kPlexaAny },
    { "boolean", kPlexaBoolean },
    { "rect", kPlexaRect },
    { "point", kPlexaPoint },
    { "list", kPlexaList },
};

// Returns -1 for a word that names no type; read_arguments then takes that word as the argument's
// name.
int type_of_word(std::string_view word)
{
    for (const TypeWord& row : kTypeWords)
        if (equal_fold(word, row.word))
            return row.type;
    return -1;
}

// Returns the word at the position given by the type value, and an empty string when the type is
// past the end of the list.
const char* type_keyword(uint16_t type)
{
    static const char* const words[] = { "integer", "float", "string", "symbol", "object", "any",
        "*", "boolean", "rect", "point", "list" };
    return type < std::size(words) ? words[type] : "";
}

// Each argument is "*" with an optional name (a rest argument), a type word with an optional name,
// or a bare name. For example, on the typed line "new me, integer n", "me" becomes the object
// argument and "n" an integer.
void read_arguments(PlexaCursor& c, PlexaMethod& m, bool with_types)
{
    for (int position = 0;; position++) {
        // Blanks and commas between arguments are stepped over, so "a,,b" gives two arguments.
        while (at_blank(c) || (!at_line_end(c) && *c.at == ','))
            c.at += char_size(c);
        // Stops before a comment so that splx_parse_method_line can read it as the help comment.
        if (at_line_end(c) || at_comment(c))
            return;
        int type = -1;
        std::string name;
        if (*c.at == '*') {
            type = kPlexaRest;
            c.at++;
            skip_blanks(c);
            if (!at_line_end(c) && *c.at != ',' && !at_comment(c))
                name = read_word(c);
        } else {
            std::string word = read_word(c);
            // read_word stops at "-", so a single "-" that does not start "--" would give an empty
            // word forever; stepping past it and undoing the position count keeps the loop moving.
            if (word.empty()) { // a lone "-": nothing an argument can start with
                c.at += char_size(c);
                position--;
                continue;
            }
            type = type_of_word(word);
            if (type >= 0) {
                skip_blanks(c);
                if (!at_line_end(c) && *c.at != ',' && !at_comment(c))
                    name = read_word(c);
            } else {
                name = word;
                // A bare name in the first position of an object or class handler is the object
                // argument; anywhere else, or in an untyped table, a bare name takes any type.
                bool object_first
                    = position == 0 && (m.kind == kPlexaObject || m.kind == kPlexaClass);
                type = with_types && object_first ? kPlexaObjectArg : kPlexaAny;
            }
        }
        // Arguments past kPlexaArgLimit are still read, so the cursor reaches the end of the line,
        // but they are not kept.
        if (position >= kPlexaArgLimit)
            continue;
        m.arg_names.push_back(name);
        m.arg_types.push_back(uint16_t(type));
    }
}

// Builds the call form shown as help. With Plexa "Timer" and the default texts, "new me, integer
// n" gives NewObject("Timer", n) followed by the create comment and Timer, "start me, integer ms"
// gives CallObject(object, "start", ms), and a global "*beep integer n" gives beep(n).
void build_help(PlexaMethod& m, std::string_view plexa, std::string_view comment, bool with_types)
{
    auto quoted = [](std::string_view s) { return "\"" + std::string(s) + "\""; };
    // "new" and "forget" are special only in typed tables, whatever their case.
    m.is_new = with_types && equal_fold(m.name, "new");
    m.is_forget = with_types && equal_fold(m.name, "forget");
    std::string help;
    if (m.is_new)
        help = text(kNewObjectName) + "(" + quoted(plexa);
    else if (m.is_forget)
        help = text(kDeleteObjectName) + "(" + text(kStrPlexaObjectWord);
    else if (m.kind == kPlexaObject)
        help = text(kCallObjectName) + "(object, " + quoted(m.name);
    else if (m.kind == kPlexaClass)
        help = text(kCallParentObjectName) + "(" + quoted(plexa) + ", " + quoted(m.name);
    else
        help = m.name + "(";
    // "new" and the handlers of an object already wrote their first part, so their arguments
    // follow it; a global handler's list starts bare.
    bool listed = help.back() != '(';
    for (size_t i = 0; i < m.arg_types.size(); i++) {
        uint16_t type = m.arg_types[i];
        // A first argument of object type is already shown by the head ("object" or the quoted
        // Plexa name), so it is left out of the list.
        if (type == kPlexaObjectArg && i == 0)
            continue;
        // A rest argument prints as "[, *]" after earlier ones, for example beep(n[, *]).
        if (type == kPlexaRest)
            help += "[";
        if (i > 0 || listed)
            help += ", ";
        // Unnamed arguments show their type keyword; string arguments are quoted, as in "s".
        const std::string& name = m.arg_names[i];
        if (type == kPlexaRest)
            help += "*]";
        else if (type == kPlexaObjectArg)
            help += m.kind == kPlexaObject ? std::string("object") : std::string(plexa);
        else if (type == kPlexaString)
            help += quoted(name.empty() ? type_keyword(type) : name);
        else
            help += name.empty() ? type_keyword(type) : name;
    }
    help += ")";
    if (!comment.empty())
        help += " -- " + std::string(comment);
    else if (with_types && m.is_new)
        help += text(kStrPlexaNewComment) + std::string(plexa);
    else if (with_types && m.is_forget)
        help += text(kStrPlexaForgetComment) + std::string(plexa);
    // The help line is cut to kPlexaHelpLimit bytes, comment included.
    if (help.size() > kPlexaHelpLimit)
        help.resize(kPlexaHelpLimit);
    m.help = std::move(help);
}

// ---- the registry of Vozova

struct Instance {
    int32_t id;
    IQovScripting* object; // one reference
};

// Owns a reference to its registry entry, one reference to each live instance, and possibly one to
// the shared instance, which stays null until global_instance first gets one; release_plexa and
// splx_forget_all drop these.
struct Plexa {
    IQovDict* entry = nullptr; // one reference
    std::string file;
    PlexaTable table;
    QovGuid class_id {};
    std::vector<Instance> instances;
    IQovScripting* global = nullptr; // one reference
};

// Points into its Plexa's table.methods. That vector is never changed after registration and the
// Plexa lives on the heap, so the pointer stays valid until splx_term clears both lists together.
struct GlobalHandler {
    const PlexaMethod* method;
    Plexa* plexa;
};

// What a file's user function turned out to be, kept by slot and id: a call then costs no
// look-up in the piece's records. Dropped when a piece closes (slots are reused) and whenever
// the Vozova change (the pointers are theirs).
struct UserFunction {
    GlobalHandler global {}; // its global handler, null members when it has none
    std::string name; // as the piece spells it, for messages
    bool plexa_entry = false; // its entry names a Plexa
};

// vozova is sorted by name after splx_init, while globals keeps registration order so that the
// first Plexa to declare a global handler name keeps it.
struct Bridge {
    bool started = false;
    std::vector<std::unique_ptr<Plexa>> vozova; // by name once started
    std::vector<GlobalHandler> globals;
    // The key keeps only the low 16 bits of the id, so ids that differ only above bit 15 share a
    // cache entry.
    std::unordered_map<uint32_t, UserFunction> user_functions; // slot << 16 | id
    bool errors_on = true;
    // A nesting count: each quiet call raises it and lowers it afterwards, and show prints nothing
    // while it is above 0.
    int quiet = 0; // "forget" calls show nothing
    // Added to the clock reading so that two NewObject calls in the same millisecond still get
    // different ids.
    uint32_t id_counter = 0;
};

Bridge g_bridge;

// When the user answers a message with 2, every later message is suppressed until
// splx_reset_error_prompt turns them back on.
template <typename... Args> void show(int sub, const Args&... args)
{
    if (!g_bridge.errors_on || g_bridge.quiet > 0)
        return;
    if (msg_show(kMsgScripting, sub, args...) == 2)
        g_bridge.errors_on = false;
}

// A linear, case-folded search; the first match wins.
Plexa* find_plexa(std::string_view name)
{
    for (auto& p : g_bridge.vozova)
        if (equal_fold(p->table.name, name))
            return p.get();
    return nullptr;
}

const PlexaMethod* find_method(const Plexa& p, std::string_view name)
{
    for (const PlexaMethod& m : p.table.methods)
        if (equal_fold(m.name, name))
            return &m;
    return nullptr;
}

// Searches every Plexa's instances and hands back the object without adding a reference; the Plexa
// keeps owning it.
Plexa* plexa_of_id(int32_t id, IQovScripting** object)
{
    for (auto& p : g_bridge.vozova)
        for (const Instance& i : p->instances)
            if (i.id == id) {
                *object = i.object;
                return p.get();
            }
    return nullptr;
}

// Id 0 counts as live, so the id loop in splx_new_object never hands out 0, which is also the
// failure result and the id that global calls pass.
bool id_live(int32_t id)
{
    IQovScripting* unused = nullptr;
    return id == 0 || plexa_of_id(id, &unused);
}

// The class's shared instance, asked of the registry at every call; the Plexa holds the new
// one before it lets the old one go.
IQovScripting* global_instance(Plexa& p)
{
    IQovRegistry* registry = qov_registry();
    void* out = nullptr;
    // If the registry is missing or refuses, the instance held from before (null if none) is
    // returned unchanged.
    if (registry
        && registry->vtbl->GetInstance(registry, p.entry, &QOV_IID_SCRIPTING, &out) == QOV_OK
        && out) {
        IQovScripting* old = p.global;
        p.global = static_cast<IQovScripting*>(out);
        if (old)
            old->vtbl->Release(old);
    }
    return p.global;
}

// The caller owns the one reference returned; null when there is no registry or it refuses.
IQovScripting* new_instance(Plexa& p)
{
    IQovRegistry* registry = qov_registry();
    void* out = nullptr;
    if (!registry
        || registry->vtbl->NewInstance(registry, p.entry, &QOV_IID_SCRIPTING, &out) != QOV_OK)
        return nullptr;
    return static_cast<IQovScripting*>(out);
}

// Object arguments travel as integers because they are instance ids. Types with no conversion here
// (any, rest, boolean, point) pass as the caller gave them.
int conversion_of(uint16_t type)
{
    switch (type) {
    case kPlexaInteger:
    case kPlexaObjectArg: return kValInteger;
    case kPlexaFloat: return kValReal;
    case kPlexaString: return kValString;
    case kPlexaSymbol: return kValSymbol;
    case kPlexaRect: return kValRect;
    case kPlexaList: return kValLinearList;
    default: return -1;
    }
}

// A call's converted arguments: a handful stay on the stack, since every call makes them.
class Arguments {
public:
    // Up to kInline values use the array inside the object; more than that use the vector.
    explicit Arguments(size_t count)
        : count_(count)
    {
        if (count > kInline)
            more_.resize(count);
    }
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Releases every slot, filled or not, so the values already converted are freed when
    // call_handler returns early.
    ~Arguments()
    {
        for (size_t i = 0; i < count_; i++)
            (void)qov_value_release(&data()[i]);
    }
    QovValue* data() { return count_ > kInline ? more_.data() : inline_; }

private:
    static constexpr size_t kInline = 8;
    size_t count_;
    QovValue inline_[kInline] {};
    std::vector<QovValue> more_;
};

// The count the call is given includes the leading id when with_object is set. Mismatches are
// reported, but the call goes on: missing values become 0 and extras are dropped.
bool call_handler(ScriptValue& out, IQovScripting* object, const Plexa& p, const PlexaMethod& m,
    int argc, const ScriptValue* args, int32_t id, bool with_object)
{
    int given = argc + (with_object ? 1 : 0);
    int declared = int(m.arg_types.size());
    bool rest = declared > 0 && m.arg_types.back() == kPlexaRest;
    // With a rest argument, the call takes at least the fixed arguments and any number more. For
    // declared (object, integer, *) and a caller passing 4 values: given 5, wanted max(5, 2) = 5,
    // so no message.
    int wanted = rest ? std::max(given, declared - 1) : declared;
    if (given != wanted)
        show(kSplxMsgArgCount, m.name.c_str(), given, wanted);
    Arguments a { size_t(wanted) };
    for (int i = 0; i < wanted; i++) {
        ScriptValue v;
        // The caller's values are offset by one when slot 0 carries the id.
        int caller = with_object ? i - 1 : i;
        if (with_object && i == 0)
            val_set_integer(id, v);
        else if (caller < argc)
            val_copy(v, args[caller]);
        else
            val_set_integer(0, v);
        // Values past the declared list use the last declared type, that is, the rest type when
        // there is one, which then has no conversion.
        uint16_t type
            = declared == 0 ? uint16_t(kPlexaAny) : m.arg_types[size_t(std::min(i, declared - 1))];
        if (int target = conversion_of(type); target >= 0)
            val_convert(v, target);
        // A failed conversion stops the call with the memory message; the Arguments destructor
        // frees whatever was converted before it.
        if (qov_value_from_runtime(v, &a.data()[i], 1) != QOV_OK) {
            val_free(v);
            show(kSplxMsgMemory, m.name.c_str());
            return false;
        }
        val_free(v);
    }
    QovCallRecord record {};
    record.instance = object;
    record.handler = m.index;
    (void)qov_value_set_integer(0, &record.result);
    record.count = wanted;
    record.arguments = wanted == 0 ? nullptr : a.data();
    (void)p;
    (void)object->vtbl->CallHandler(object, &record);
    val_set_integer(0, out);
    // A result that cannot be converted back becomes 0.
    if (qov_value_to_runtime(&record.result, out, 1) != QOV_OK)
        val_set_integer(0, out);
    (void)qov_value_release(&record.result);
    return true;
}

// Case-folded search in registration order.
const GlobalHandler* find_global(std::string_view name)
{
    for (const GlobalHandler& g : g_bridge.globals)
        if (equal_fold(g.method->name, name))
            return &g;
    return nullptr;
}

// A global handler on its Plexa's shared instance; false (sub-message 7) when there is none.
bool call_global(ScriptValue& out, int argc, const ScriptValue* args, const GlobalHandler& g,
    const std::string& called)
{
    // The shared instance is fetched from the registry again on every call rather than reused from
    // p.global.
    IQovScripting* object = global_instance(*g.plexa);
    if (!object) {
        val_set_integer(0, out);
        show(kSplxMsgNoInstance, called.c_str());
        return false;
    }
    // The call may reach back into the runtime; hold the object while it runs.
    object->vtbl->AddRef(object);
    bool done = call_handler(out, object, *g.plexa, *g.method, argc, args, 0, false);
    object->vtbl->Release(object);
    if (!done)
        val_set_integer(0, out);
    return done;
}

// ---- the saved-instances stream

struct Writer {
    std::vector<uint8_t> bytes;
    // Values are written little-endian: u16(0x1234) appends 0x34, then 0x12.
    void u16(uint16_t x) { bytes.insert(bytes.end(), { uint8_t(x), uint8_t(x >> 8) }); }
    void u32(uint32_t x)
    {
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(x >> (8 * i)));
    }
    void raw(const void* data, size_t n)
    {
        auto* b = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + n);
    }
    // The object's data block: its length, then what its persistence wrote.
    void block(IQovScripting* object)
    {
        uint32_t saved = 0;
        int32_t size = 0;
        auto* unknown = reinterpret_cast<IQovUnknown*>(object);
        if (qov_save_to_handle(unknown, &saved, &size) != QOV_OK || !saved || size <= 0) {
            if (saved)
                mem_free(MemHandle { saved });
            u32(0);
            return;
        }
        MemHandle h { saved };
        u32(uint32_t(size));
        if (auto* data = static_cast<const uint8_t*>(mem_lock(h))) {
            raw(data, size_t(size));
            mem_unlock(h);
        }
        mem_free(h);
    }
};

// Each read first checks the bytes left and leaves the position unchanged when too few remain; the
// pointers handed out point into the caller's buffer.
struct Reader {
    const uint8_t* at;
    const uint8_t* end;
    bool u16(uint16_t& x)
    {
        if (end - at < 2)
            return false;
        x = uint16_t(at[0] | at[1] << 8);
        at += 2;
        return true;
    }
    bool u32(uint32_t& x)
    {
        if (end - at < 4)
            return false;
        x = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        return true;
    }
    bool take(size_t n, const uint8_t** out)
    {
        if (size_t(end - at) < n)
            return false;
        *out = at;
        at += n;
        return true;
    }
    // Reads a block as written by Writer::block: a u32 length, then that many bytes.
    bool block(const uint8_t** data, uint32_t* size) { return u32(*size) && take(*size, data); }
};

// A zero-length block means nothing was saved, so the object keeps its fresh state; otherwise the
// bytes are copied into a new handle for qov_load_from_handle.
void load_block(IQovScripting* object, const uint8_t* data, uint32_t size)
{
    if (size == 0)
        return;
    MemHandle h = mem_alloc_copy(data, size);
    if (h)
        (void)qov_load_from_handle(reinterpret_cast<IQovUnknown*>(object), h.id, int32_t(size));
}

} // namespace

// ---- parsing

std::string PlexaMethod::display_name() const
{
    // "new" and "forget" show under the names of the calculations that reach them.
    if (is_new)
        return text(kNewObjectName);
    if (is_forget)
        return text(kDeleteObjectName);
    return name;
}

// Parses the next line that is neither empty nor a comment. For "+create string s -- makes one" in
// Plexa P, this gives a class handler whose help is CallParentObject("P", "create", "s") -- makes
// one.
bool splx_parse_method_line(
    PlexaCursor& cursor, PlexaMethod& out, std::string_view plexa, bool with_types)
{
    if (!next_line(cursor))
        return false;
    PlexaCursor c = cursor;
    skip_blanks(c);
    out = PlexaMethod {};
    out.kind = with_types ? kPlexaObject : kPlexaUntyped;
    // The "*" (global) and "+" (class) prefixes count only in typed tables; in an untyped table
    // they stay part of the name.
    if (with_types && !at_end(c) && (*c.at == '*' || *c.at == '+')) {
        out.kind = *c.at == '*' ? kPlexaGlobal : kPlexaClass;
        c.at++;
        skip_blanks(c);
    }
    // A leading "/" is recorded and not kept in the name.
    if (!at_end(c) && *c.at == '/') {
        out.slash = true;
        c.at++;
    }
    out.name = read_word(c);
    // Returns without touching the cursor, so the caller can still look at the line that failed.
    if (out.name.empty())
        return false;
    read_arguments(c, out, with_types);
    std::string comment;
    if (at_comment(c)) {
        c.at += 2;
        skip_blanks(c);
        const char* start = c.at;
        skip_line(c);
        comment.assign(start, size_t(c.at - start));
    }
    skip_line(c);
    build_help(out, plexa, comment, with_types);
    // The cursor moves past the line only when the line parsed as a method.
    cursor = c;
    return true;
}

// The first real line must read "plexa <name>" with a name 1 to kPlexaNameLimit bytes long. Every
// later line is one method, numbered in order, and that number is the handler index sent with each
// call.
bool splx_parse_table(const char* text, size_t size, PlexaTable& out)
{
    out = PlexaTable {};
    PlexaCursor c { text, text + size };
    std::string keyword, name;
    if (next_line(c)) {
        skip_blanks(c);
        keyword = read_word(c);
        skip_blanks(c);
        if (equal_fold(keyword, "plexa"))
            name = read_word(c);
        skip_line(c);
    }
    if (name.empty() || name.size() > kPlexaNameLimit) {
        show(kSplxMsgNoName, "");
        return false;
    }
    out.name = name;
    // The method index is an int16_t.
    for (int16_t index = 0;; index++) {
        PlexaMethod m;
        PlexaCursor before = c;
        if (!splx_parse_method_line(c, m, name, true)) {
            // A failed method line is parsed again from its start to tell the end of the text
            // apart from a bad line; a bad line rejects the whole table after showing up to 64 of
            // its bytes.
            if (!next_line(before))
                break; // the end of the table
            skip_blanks(before);
            const char* start = before.at;
            skip_line(before);
            std::string line(start, size_t(before.at - start));
            if (line.size() > kBadLineShown)
                line.resize(kBadLineShown);
            show(kSplxMsgBadLine, name.c_str(), line.c_str());
            return false;
        }
        m.index = index;
        // The first method must be "new" whose first argument has object type; otherwise the table
        // is rejected without a message.
        if (index == 0 && !(m.is_new && !m.arg_types.empty() && m.arg_types[0] == kPlexaObjectArg))
            return false;
        out.methods.push_back(std::move(m));
    }
    return !out.methods.empty();
}

// ---- start and stop

QovResult splx_register_class(
    const char* file_name, IQovDict* entry, const QovGuid* class_id, const QovGuid* iid)
{
    // Every rejection answers QOV_OK so that the walk over plug-in entries goes on to the next
    // entry.
    if (!entry || !class_id || !iid || !qov_guid_equal(iid, &QOV_IID_SCRIPTING))
        return QOV_OK;
    int32_t type = 0;
    uint32_t size = 0;
    // The table is the entry's text value under QOV_KEY_MESSAGE_TABLE; an entry without one is not
    // a Plexa.
    if (entry->vtbl->GetInfo(entry, &type, &size, QOV_KEY_MESSAGE_TABLE) != QOV_OK
        || type != QOV_TYPE_TEXT || size == 0)
        return QOV_OK;
    std::vector<char> table(size);
    if (entry->vtbl->Get(entry, QOV_TYPE_TEXT, table.data(), size, QOV_KEY_MESSAGE_TABLE) != QOV_OK)
        return QOV_OK;
    auto p = std::make_unique<Plexa>();
    if (!splx_parse_table(table.data(), table.size(), p->table))
        return QOV_OK;
    // A second Plexa with a name already taken, in any case, is dropped and reported, and the
    // first one stays.
    if (find_plexa(p->table.name)) {
        show(kSplxMsgDuplicatePlexa, p->table.name.c_str());
        return QOV_OK;
    }
    std::string file = file_name ? file_name : "";
    if (file.size() > kPlexaFileLimit)
        return QOV_OK;
    p->file = file;
    p->class_id = *class_id;
    p->entry = entry;
    // The reference taken here is dropped in release_plexa.
    entry->vtbl->AddRef(entry);
    for (const PlexaMethod& m : p->table.methods) {
        if (m.kind != kPlexaGlobal)
            continue;
        std::string first;
        // A global handler name that is already taken stays with the first Plexa that declared it;
        // the later one is reported and not added.
        if (splx_find_global(m.name, &first))
            show(kSplxMsgDuplicateGlobal, m.name.c_str(), first.c_str(), p->table.name.c_str());
        else
            g_bridge.globals.push_back({ &m, p.get() });
    }
    // Cached user functions may have been resolved as "no global handler" before this Plexa
    // arrived.
    g_bridge.user_functions.clear(); // a name may now have a global handler
    trace_line(kTracePlugins,
        "plugins scripting " + plat::log_quote(p->table.name) + " handlers "
            + std::to_string(p->table.methods.size()));
    g_bridge.vozova.push_back(std::move(p));
    return QOV_OK;
}

namespace {

// Only scripting entries are passed on, with the file given by its last path component, or an
// empty name when the file cannot be resolved.
QovResult register_walk(IQovDict* file, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid* class_id, const QovGuid* iid, void*)
{
    if (!iid || !qov_guid_equal(iid, &QOV_IID_SCRIPTING))
        return QOV_OK;
    char path[kQovMaxPathBytes] = "";
    std::string name;
    if (qov_plugin_file_of(qov_session(), file, path, sizeof path) == QOV_OK) {
        std::string full = path;
        name = full.substr(plat::path_name_offset(full));
    }
    return splx_register_class(name.c_str(), entry, class_id, iid);
}

// Drops only the shared instance and the entry; the numbered instances must already be gone, which
// is why splx_term runs splx_forget_all first.
void release_plexa(Plexa& p)
{
    if (p.global)
        p.global->vtbl->Release(p.global);
    p.global = nullptr;
    if (p.entry)
        p.entry->vtbl->Release(p.entry);
    p.entry = nullptr;
}

} // namespace

// Starts from an empty registry, so calling it again does not keep earlier Plexas twice. The
// stable sort orders Plexas by name and keeps registration order among names that compare equal.
QovResult splx_init()
{
    splx_term();
    g_bridge.started = true;
    if (QovSession* session = qov_session())
        qov_for_each_plugin_entry(
            session, register_walk, nullptr, kQovPluginFolderOwn | kQovPluginFolderShared);
    std::stable_sort(
        g_bridge.vozova.begin(), g_bridge.vozova.end(), [](const auto& a, const auto& b) {
            return val_compare_chars(a->table.name.c_str(), b->table.name.c_str()) < 0;
        });
    return QOV_OK;
}

// The user-function cache is cleared even when nothing was started. Passing false to
// splx_forget_all also releases the shared instances.
void splx_term()
{
    g_bridge.user_functions.clear();
    if (!g_bridge.started && g_bridge.vozova.empty())
        return;
    splx_forget_all(false);
    for (auto& p : g_bridge.vozova)
        release_plexa(*p);
    g_bridge.globals.clear();
    g_bridge.vozova.clear();
    g_bridge.started = false;
}

void splx_bind_calculations()
{
    // Binds the four object calculations at their fixed indexes, from NewObject to
    // CallParentObject.
    static const SysFnBinding kObjectFunctions[] = {
        { kIndexNewObject, splx_new_object },
        { kIndexNewObject + 1, splx_delete_object },
        { kIndexNewObject + 2, splx_call_object },
        { kIndexNewObject + 3, splx_call_parent_object },
    };
    fn_bind_all(kObjectFunctions);
}

// Installs the init and term steps, the calculations, the user-code hooks, the piece-closing
// listener and the store hooks; splx_reset removes each of them.
void splx_install()
{
    static constexpr ScriptStepHooks kScriptSteps { splx_init, splx_term };
    hook_install(&kScriptSteps);
    splx_bind_calculations();
    static const UcodeHooks kUserCode
        = { splx_call_user_function, [](uint32_t file, int id, int* count) {
               if (!splx_is_plexa_user_entry(file, id))
                   return 0;
               *count = splx_global_arg_count(file, id);
               return 1;
           } };
    ucode_set_hooks(kUserCode);
    bus_listen({ BusEvent::piece_closing, kCloseRankScripting, "scripting", [](int keep) {
                    // Slots are reused by the next piece, so the cached functions would be wrong.
                    // Instances are forgotten unless the close keeps them, and the shared
                    // instances survive either way.
                    g_bridge.user_functions.clear();
                    if (!keep)
                        splx_forget_all(true);
                } });
    struct Store final : ScriptStoreHooks {
        bool save(std::vector<uint8_t>& out) override { return splx_save_instances(out); }
        void restore(const uint8_t* bytes, size_t size) override
        {
            (void)splx_restore_instances(bytes, size);
        }
        void forget() override { splx_forget_all(true); }
    };
    static Store store;
    provider_install<ScriptStoreHooks>(&store);
}

// Ends every Plexa and removes each hook that splx_install set up.
void splx_reset()
{
    splx_term();
    hook_install<ScriptStepHooks>(nullptr);
    ucode_set_hooks({});
    bus_forget(BusEvent::piece_closing, "scripting");
    provider_install<ScriptStoreHooks>(nullptr);
}

// Returns 0 when the function is not this module's to run, and 1 once it has run it or reported
// why it could not. A global handler with the same name wins over a Plexa entry.
int splx_call_user_function(uint32_t file, int id, int argc, ScriptValue* args, ScriptValue& out)
{
    uint32_t key = node_icon_slot(file) << 16 | uint16_t(id);
    auto found = g_bridge.user_functions.find(key);
    if (found == g_bridge.user_functions.end()) {
        char name[kSysFnNameMax + 1] = "";
        // A non-zero answer means the file has no user function with this id, so the call is not
        // handled here.
        if (ucode_function_name(file, name, sizeof name, id) != 0)
            return 0;
        UserFunction f;
        f.name = name;
        if (const GlobalHandler* g = find_global(name))
            f.global = *g;
        else if (std::string entry; ucode_entry_text(file, id, entry))
            f.plexa_entry = !entry.empty() && entry[0] == 'X';
        found = g_bridge.user_functions.emplace(key, f).first;
    }
    const UserFunction& f = found->second;
    if (f.global.method) {
        (void)call_global(out, argc, args, f.global, f.name);
        return 1;
    }
    if (!f.plexa_entry)
        return 0;
    std::string entry;
    if (!ucode_entry_text(file, id, entry) || entry.empty())
        return 1;
    // For entry text "XTimer", the Plexa looked for is "Timer"; the message then says either that
    // no such Plexa exists or that it has no global handler of this name.
    std::string plexa = entry.substr(1);
    if (!find_plexa(plexa))
        show(kSplxMsgNoPlexa, plexa.c_str(), f.name.c_str());
    else
        show(kSplxMsgNoHandler, f.name.c_str(), plexa.c_str());
    return 1;
}

namespace {

// The global handler named as the file's user function, null when none.
const PlexaMethod* global_of(uint32_t file, int id)
{
    char name[kSysFnNameMax + 1] = "";
    if (ucode_function_name(file, name, sizeof name, id) != 0)
        return nullptr;
    return splx_find_global(name);
}

} // namespace

// True only for entry text of 'X' followed by at least one more character.
int splx_is_plexa_user_entry(uint32_t file, int id)
{
    std::string entry;
    return ucode_entry_text(file, id, entry) && entry.size() > 1 && entry[0] == 'X';
}

// Counts the arguments before the first "*", or all of them when there is none. For (integer,
// string, *) this gives 2; a function without a global handler gives 0.
int splx_global_arg_count(uint32_t file, int id)
{
    const PlexaMethod* m = global_of(file, id);
    if (!m)
        return 0;
    auto rest = std::find(m->arg_types.begin(), m->arg_types.end(), uint16_t(kPlexaRest));
    return int(rest - m->arg_types.begin());
}

// Gives 255 for no global handler, a negative position, or a position past the end of a list with
// no trailing "*". For (integer, *) at position 5, the "*" at index 1 applies and the answer is
// 18.
int splx_global_arg_class(uint32_t file, int id, int position)
{
    const PlexaMethod* m = global_of(file, id);
    if (!m || position < 0)
        return 255;
    // Past the last argument the class of a "*" there still holds.
    size_t at = size_t(position);
    if (at >= m->arg_types.size()) {
        if (m->arg_types.empty() || m->arg_types.back() != kPlexaRest)
            return 255;
        at = m->arg_types.size() - 1;
    }
    switch (m->arg_types[at]) {
    case kPlexaInteger: return 8;
    case kPlexaFloat: return 5;
    case kPlexaString:
    case kPlexaSymbol:
    case kPlexaRest: return 18;
    case kPlexaObjectArg:
    case kPlexaAny: return 11;
    default: return 0;
    }
}

// Each Plexa's list is swapped out before any "forget" runs, so the ids are already dead while the
// handlers run and the loop walks a list that nothing else can change.
void splx_forget_all(bool keep_globals)
{
    for (auto& p : g_bridge.vozova) {
        std::vector<Instance> live;
        live.swap(p->instances);
        for (Instance& i : live) {
            if (const PlexaMethod* forget = find_method(*p, "forget");
                forget && forget->index >= 0) {
                ScriptValue ignored;
                val_init(ignored);
                g_bridge.quiet++;
                (void)call_handler(ignored, i.object, *p, *forget, 0, nullptr, i.id, true);
                g_bridge.quiet--;
                val_free(ignored);
            }
            i.object->vtbl->Release(i.object);
        }
        // With keep_globals false the shared instance goes too, and the next call asks the
        // registry for a new one.
        if (!keep_globals && p->global) {
            p->global->vtbl->Release(p->global);
            p->global = nullptr;
        }
    }
}

// ---- calls

const PlexaMethod* splx_find_global(std::string_view name, std::string* plexa)
{
    const GlobalHandler* g = find_global(name);
    if (g && plexa)
        *plexa = g->plexa->table.name;
    return g ? g->method : nullptr;
}

// A global call finds its handler by name and passes no id. An object call finds the instance by
// id. A class call finds the Plexa by name and uses its shared instance, passing the given id in
// the first argument slot.
bool script_plexa_call(ScriptValue& out, int argc, PlexaCallKind kind, const char* plexa,
    const char* handler, int32_t id, ScriptValue* args)
{
    val_set_integer(0, out);
    std::string name = handler ? handler : "";
    Plexa* p = nullptr;
    const PlexaMethod* m = nullptr;
    IQovScripting* object = nullptr;
    if (kind == kPlexaCallGlobal) {
        // call_global holds its own reference to the shared instance, so this path returns
        // directly.
        const GlobalHandler* g = find_global(name);
        if (g)
            return call_global(out, argc, args, *g, name);
        show(kSplxMsgNoInstance, name.c_str());
        return false;
    } else if (kind == kPlexaCallObject) {
        p = plexa_of_id(id, &object);
        if (!p) {
            show(kSplxMsgBadObject, name.c_str());
            return false;
        }
        m = find_method(*p, name);
        if (!m || m->index < 0) {
            show(kSplxMsgNoHandler, name.c_str(), p->table.name.c_str());
            return false;
        }
    } else {
        std::string wanted = plexa ? plexa : "";
        p = find_plexa(wanted);
        if (!p) {
            show(kSplxMsgNoPlexa, wanted.c_str(), name.c_str());
            return false;
        }
        m = find_method(*p, name);
        if (!m || m->index < 0) {
            show(kSplxMsgNoHandler, name.c_str(), p->table.name.c_str());
            return false;
        }
        object = global_instance(*p);
        if (!object) {
            show(kSplxMsgNoInstance, p->table.name.c_str());
            return false;
        }
    }
    // The call may reach back into the runtime; hold the object while it runs.
    object->vtbl->AddRef(object);
    // Global calls always pass id 0 and no object slot, whatever id the caller gave.
    bool done = call_handler(out, object, *p, *m, argc, args, kind == kPlexaCallGlobal ? 0 : id,
        kind != kPlexaCallGlobal);
    object->vtbl->Release(object);
    if (!done)
        val_set_integer(0, out);
    return done;
}

// The first argument names the Plexa, and the rest are handed to its "new" handler. Returns the
// new id, or 0 when no Plexa or no instance was had.
void splx_new_object(int argc, ScriptValue* args, ScriptValue& out)
{
    val_set_integer(0, out);
    std::string name = fn_text_arg(argc, args, 0);
    Plexa* p = find_plexa(name);
    if (!p) {
        show(kSplxMsgNoPlexa, name.c_str(), text(kNewObjectName).c_str());
        return;
    }
    int32_t id = 0;
    // The id is the clock plus the counter, for example 5000 + 3 = 5003 with the counter moving on
    // to 4, and it is tried again while it is 0 or already in use.
    do
        id = int32_t(clock_now_ms() + g_bridge.id_counter++);
    while (id_live(id));
    IQovScripting* object = new_instance(*p);
    // The instance is listed before "new" runs, so the handler's id is already live; if no
    // instance was made, the object call fails and reports a bad object.
    if (object)
        p->instances.push_back({ id, object });
    ScriptValue ignored;
    val_init(ignored);
    (void)script_plexa_call(ignored, std::max(argc - 1, 0), kPlexaCallObject, nullptr, "new", id,
        argc > 1 ? args + 1 : nullptr);
    val_free(ignored);
    if (object)
        val_set_integer(id, out);
}

void splx_delete_object(int argc, ScriptValue* args, ScriptValue& out)
{
    // Takes the id from the first argument converted to integer; an unknown id does nothing and
    // returns 0.
    val_set_integer(0, out);
    if (argc < 1)
        return;
    ScriptValue v;
    val_copy(v, args[0]);
    val_convert(v, kValInteger);
    int32_t id = val_integer(v);
    val_free(v);
    IQovScripting* object = nullptr;
    Plexa* p = plexa_of_id(id, &object);
    if (!p)
        return;
    ScriptValue ignored;
    val_init(ignored);
    g_bridge.quiet++;
    (void)script_plexa_call(ignored, 0, kPlexaCallObject, nullptr, "forget", id, nullptr);
    g_bridge.quiet--;
    val_free(ignored);
    // The instance is found again by id after "forget" returns rather than through a position
    // taken earlier, and it is released only if it is still listed.
    auto at = std::find_if(
        p->instances.begin(), p->instances.end(), [id](const Instance& i) { return i.id == id; });
    if (at != p->instances.end()) {
        at->object->vtbl->Release(at->object);
        p->instances.erase(at);
    }
}

// Arguments are the id, the handler name, then the handler's own arguments; with fewer than 2 the
// result is 0 and nothing is called.
void splx_call_object(int argc, ScriptValue* args, ScriptValue& out)
{
    val_set_integer(0, out);
    if (argc < 2)
        return;
    ScriptValue v;
    val_copy(v, args[0]);
    val_convert(v, kValInteger);
    int32_t id = val_integer(v);
    val_free(v);
    std::string handler = fn_text_arg(argc, args, 1);
    (void)script_plexa_call(
        out, argc - 2, kPlexaCallObject, nullptr, handler.c_str(), id, args + 2);
}

// Arguments are the Plexa name, the handler name, then the handler's arguments; the call runs on
// the shared instance with id 0.
void splx_call_parent_object(int argc, ScriptValue* args, ScriptValue& out)
{
    val_set_integer(0, out);
    if (argc < 2)
        return;
    std::string plexa = fn_text_arg(argc, args, 0);
    std::string handler = fn_text_arg(argc, args, 1);
    (void)script_plexa_call(
        out, argc - 2, kPlexaCallClass, plexa.c_str(), handler.c_str(), 0, args + 2);
}

// ---- saving and restoring

bool splx_save_instances(std::vector<uint8_t>& out)
{
    Writer w;
    for (auto& p : g_bridge.vozova) {
        if (!p->global && p->instances.empty())
            continue;
        w.u16(1);
        w.raw(&p->class_id, sizeof p->class_id);
        w.u16(uint16_t(p->table.name.size()));
        w.raw(p->table.name.data(), p->table.name.size());
        if (p->global) {
            w.u16(1);
            w.block(p->global);
        } else {
            w.u16(0);
        }
        w.u32(uint32_t(p->instances.size()));
        for (const Instance& i : p->instances) {
            w.u32(uint32_t(i.id));
            w.block(i.object);
        }
    }
    w.u16(0);
    out = std::move(w.bytes);
    return true;
}

// Reads the records until the closing u16 0. Input cut short anywhere reports and returns false,
// keeping whatever was restored before.
bool splx_restore_instances(const uint8_t* bytes, size_t size)
{
    if (!bytes)
        return false;
    Reader r { bytes, bytes + size };
    for (;;) {
        uint16_t more = 0;
        if (!r.u16(more)) {
            show(kSplxMsgRestore, "");
            return false;
        }
        if (more == 0)
            return true;
        const uint8_t* id_bytes = nullptr;
        uint16_t length = 0;
        const uint8_t* name_bytes = nullptr;
        if (!r.take(sizeof(QovGuid), &id_bytes) || !r.u16(length) || !r.take(length, &name_bytes)) {
            show(kSplxMsgRestore, "");
            return false;
        }
        std::string name(reinterpret_cast<const char*>(name_bytes), length);
        Plexa* p = find_plexa(name);
        // A record for an unknown Plexa is read through to the end so the next record still starts
        // in the right place, and it is reported once.
        bool skip_objects = !p;
        bool told = false;
        auto tell = [&] {
            if (!told)
                show(kSplxMsgRestore, name.c_str());
            told = true;
        };
        if (!p)
            tell();
        uint16_t has_global = 0;
        if (!r.u16(has_global)) {
            tell();
            return false;
        }
        if (has_global) {
            const uint8_t* data = nullptr;
            uint32_t n = 0;
            if (!r.block(&data, &n)) {
                tell();
                return false;
            }
            // The saved shared state is loaded only when the Plexa holds no shared instance yet;
            // if none can be had, the record's objects are skipped as well.
            if (p && !p->global) {
                if (IQovScripting* shared = global_instance(*p)) {
                    load_block(shared, data, n);
                } else {
                    tell();
                    skip_objects = true;
                }
            }
        }
        uint32_t count = 0;
        if (!r.u32(count)) {
            tell();
            return false;
        }
        for (uint32_t k = 0; k < count; k++) {
            uint32_t id = 0;
            const uint8_t* data = nullptr;
            uint32_t n = 0;
            if (!r.u32(id) || !r.block(&data, &n)) {
                tell();
                return false;
            }
            // Blocks are read even when skipped, so the reader stays aligned; an id that is
            // already live keeps its existing object.
            if (skip_objects || id_live(int32_t(id)))
                continue;
            IQovScripting* object = new_instance(*p);
            if (!object) {
                tell();
                continue;
            }
            p->instances.push_back({ int32_t(id), object });
            load_block(object, data, n);
        }
    }
}

// ---- tests and tools

std::vector<std::string> splx_plexa_names()
{
    // In vozova order, which splx_init sorts by name.
    std::vector<std::string> names;
    for (auto& p : g_bridge.vozova)
        names.push_back(p->table.name);
    return names;
}

// Empty for an unknown Plexa name.
std::vector<int32_t> splx_live_ids(std::string_view plexa)
{
    std::vector<int32_t> ids;
    if (Plexa* p = find_plexa(plexa))
        for (const Instance& i : p->instances)
            ids.push_back(i.id);
    return ids;
}

// Turns messages back on after the user chose to stop them.
void splx_reset_error_prompt() { g_bridge.errors_on = true; }
