/*
 * Keeps the running piece's triggers as records in one TrigBlock: each names the icon holding a
 * compiled expression and its dependency list, the icon it is evaluated for, the property, a kind
 * that picks a handler, flags, an argument and a held value. Events arrive two ways: trig_fire
 * evaluates dependent triggers at once, while trig_mark and the variable hooks only set dirty
 * flags or variable bits, which trig_update later turns into evaluations. An evaluation runs the
 * expression and passes the result to the kind's handler only when it differs from the held value,
 * then keeps it. The union mask and the watched-variable sets are derived from the live records
 * and must be rebuilt after deletions or a restore. The block is saved in a record of the
 * learner's records through the module messages of kSlotTriggers, which trig_install registers
 * together with the calculation, task and byte-swap hooks.
 */
#include "runtime/engine/vars/trig.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/record_fields.h"
#include "runtime/base/errcode.h"
#include "runtime/base/key.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/calc_place.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig_block.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/swap.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Variables in this range are indexed from 0 in the system bitsets: variable 8193 is bit 0, 8200
// is bit 7.
constexpr uint16_t kFirstSystemVariable = 8193;
constexpr uint16_t kLastSystemVariable = 12288;
constexpr int32_t kVarLayer = 8347; // the system variable Layer
// Room asked of the block before an outermost trig_fire walk.
constexpr size_t kWalkReserve = 264;
// A signalled Ctrl key also matches a dependency on the Command key of the other platform.
constexpr int32_t kKeyControl = 0x10011;
// depends() lets a signalled kKeyControl match a dependency on this value for kTrigKey and
// kTrigKeyPress events.
constexpr int32_t kKeyCommand = 0x1005F;
// The low flag bits this module keeps for itself: build_record strips them from a registration's
// flags and trig_set_flags keeps the record's own.
constexpr uint16_t kModuleFlags = 0x000F;
constexpr size_t kNotFound = size_t(-1);

// The variables the live triggers depend on; all of them for a dependency on any variable.
struct VariableWatch {
    // Variable kLastUserVariable is the last bit, kLastUserVariable - 1.
    std::bitset<kLastUserVariable> user; // bit n - 1 for variable n
    std::bitset<kLastSystemVariable - kLastUserVariable> system;
    // Set by a kTrigVariable dependency of value 0; trig_watches_variable then answers true for
    // every variable.
    bool all = false;
    // The defaulted comparison lets watch_changed compare the sets before and after in one step.
    bool operator==(const VariableWatch&) const = default;
};

// The module's whole state, held in the single s_trig; forget_block and trig_reset replace it with
// a fresh one.
struct TrigModule {
    TrigBlock block;
    // The learner's record the block is saved in; 0 before trig_init.
    uint16_t record = 0;
    uint32_t mask = 0; // the union of the live triggers' masks
    // Set whenever a record's kTrigDirty or a variable bit is set; trig_update returns at once
    // while it is clear.
    bool dirty = false;
    // Tells trig_update that user_changed or system_changed has a bit, so the pass turning bits
    // into dirty records is needed.
    bool variables_changed = false;
    std::bitset<kLastUserVariable> user_changed; // bit n - 1 for variable n
    std::bitset<kLastSystemVariable - kLastUserVariable> system_changed;
    VariableWatch watched;
    // Indexed directly by a record's kind, so kinds range up to kTrigPluginMedia; an empty entry
    // means the value is only held.
    TrigHandler handlers[kTrigPluginMedia + 1] = {};
};

TrigModule s_trig;

// Events outside 1..31 give 0 and so never pass a mask: event 5 gives 0x20, event 0 or 40 gives 0.
uint32_t event_bit(int event) { return event > 0 && event < 32 ? 1u << event : 0; }
bool in_global_mask(int event) { return (s_trig.mask & event_bit(event)) != 0; }

// Dependencies whose value is an icon of the holding icon's file.
bool icon_valued(int event)
{
    // bind_dependencies turns these values, icon numbers within the holder's file, into icon ids
    // of the holder's slot.
    switch (event) {
    case kTrigIconDone:
    case kTrigMotion:
    case kTrigDisplayObject:
    case kTrigEntryText:
    case kTrigRunState:
    case kTrigMovie:
    case kTrigSound:
    case kTrigVideo:
    case kTrigMedia: return true;
    default: return false;
    }
}

// A walk over the records; compaction waits until the outermost walk ends.
struct Walk {
    Walk() { s_trig.block.walk_depth++; }
    ~Walk()
    {
        INVARIANT(s_trig.block.walk_depth > 0); // forgetting the block keeps the walks' depth
        s_trig.block.walk_depth--;
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
};

// Hands the offset of each live record, in block order, to visit, which may evaluate, delete or
// insert records.
template <typename Visit> void for_each_live(Visit visit)
{
    TrigBlock& b = s_trig.block;
    if (b.bytes.empty())
        return;
    Walk walk;
    // The block may grow under a handler: the offset stays good, the end record moves on. A
    // handler that closes the records empties the block, which ends the walk.
    for (size_t at = tblock_first(b); at < b.used && !tblock_at_end(b, at);) {
        if (tblock_live(b, at))
            visit(at);
        // A visit that forgot the block leaves used at 0; stopping here keeps tblock_next from
        // reading past the used bytes.
        if (at >= b.used)
            break;
        at = tblock_next(b, at);
    }
}

// The first live record in block order with this context and property; a null argument matches any
// argument, otherwise it must equal *argument.
size_t find(IconId context, uint16_t property, const int32_t* argument)
{
    size_t found = kNotFound;
    for_each_live([&](size_t at) {
        const TrigBlock& b = s_trig.block;
        if (found == kNotFound && tblock_u32(b, at, kTrigAtContext) == context
            && tblock_u16(b, at, kTrigAtProperty) == property
            && (!argument || int32_t(tblock_u32(b, at, kTrigAtArgument)) == *argument))
            found = at;
    });
    return found;
}

// Matches argument 0 only, not whichever argument was registered first.
size_t find_first_argument(IconId context, uint16_t property)
{
    const int32_t zero = 0;
    return find(context, property, &zero);
}

// Whether the record at is a live trigger still (a handler may delete it, or empty the block).
bool still_live(size_t at) { return at < s_trig.block.used && tblock_live(s_trig.block, at); }

// Adds the variables the record at depends on to the watched ones.
void watch_dependencies(size_t at)
{
    const TrigBlock& b = s_trig.block;
    // A record without the variable bit in its mask has no variable dependency to add.
    if (!(tblock_u32(b, at, kTrigAtMask) & event_bit(kTrigVariable)))
        return;
    VariableWatch& watched = s_trig.watched;
    for (size_t i = 0, n = tblock_dep_count(b, at); i < n; i++) {
        TrigDep dep = tblock_dep(b, at, i);
        if (dep.event != kTrigVariable)
            continue;
        // Values outside both ranges (custom variables) set no bit, so such a dependency is never
        // watched and never refreshed by variable changes.
        if (dep.value == 0)
            watched.all = true;
        else if (dep.value >= 1 && dep.value <= kLastUserVariable)
            watched.user.set(size_t(dep.value - 1));
        else if (dep.value >= kFirstSystemVariable && dep.value <= kLastSystemVariable)
            watched.system.set(size_t(dep.value - kFirstSystemVariable));
    }
}

// The interpreter writes in place only variables no trigger watches: when the watched ones
// change, the places it knows are asked for again.
void watch_changed(const VariableWatch& before)
{
    // calc_places_moved is called only when the sets differ, so a registration that adds no new
    // variable costs nothing.
    if (!(before == s_trig.watched))
        calc_places_moved();
}

// Rebuilt from nothing because a union cannot lose the bits of deleted records; needed after every
// deletion and after a restore.
void rebuild_mask()
{
    VariableWatch before = s_trig.watched;
    s_trig.watched = VariableWatch {};
    uint32_t mask = 0;
    for_each_live([&](size_t at) {
        mask |= tblock_u32(s_trig.block, at, kTrigAtMask);
        watch_dependencies(at);
    });
    s_trig.mask = mask;
    watch_changed(before);
}

// Frees the held value only when kTrigHeld says it is owned; the slot and flag are cleared either
// way, so a second call frees nothing twice.
void free_held(size_t at)
{
    TrigBlock& b = s_trig.block;
    uint16_t flags = tblock_flags(b, at);
    if (flags & kTrigHeld) {
        ScriptValue held = tblock_held(b, at);
        val_free(held);
    }
    tblock_set_held(b, at, ScriptValue {});
    tblock_set_flags(b, at, uint16_t(flags & ~kTrigHeld));
}

} // namespace

// --- handlers and evaluation ------------------------------------------------------------------

void trig_set_handler(int kind, TrigHandler handler)
{
    // Installers name their own.
    if (ALWAYS(kind >= kTrigResponse && kind <= kTrigPluginMedia))
        s_trig.handlers[kind] = handler;
}

// Logical triggers compare by truth alone: 7 and then 3 both become 1, so the handler is not
// called the second time.
static void make_logical(ScriptValue& value)
{
    int truth = val_is_true(value) ? 1 : 0;
    val_free(value);
    val_set_integer(truth, value);
}

// Hands a changed value to the kind's handler, which may delete the trigger; the value is
// held afterwards when the trigger still exists.
static void apply_value(size_t at, ScriptValue& value)
{
    // The record's kind is read again here; the handler may empty the block or delete the record,
    // which still_live checks afterwards.
    TrigBlock& b = s_trig.block;
    // Only a live trigger is evaluated: its kind indexes the handlers.
    INVARIANT(tblock_live(b, at));
    uint16_t flags = tblock_flags(b, at);
    // kTrigRunning makes eval_one skip this record if the handler fires or updates triggers again
    // before returning.
    tblock_set_flags(b, at, uint16_t(flags | kTrigRunning));
    TrigHandler handler = s_trig.handlers[tblock_kind(b, at)];
    if (handler)
        handler(tblock_u32(b, at, kTrigAtContext), tblock_u16(b, at, kTrigAtProperty), &value,
            int32_t(tblock_u32(b, at, kTrigAtArgument)));
    // A deleted trigger cannot own the value, so it is freed here rather than kept.
    if (!still_live(at)) {
        val_free(value);
        return;
    }
    // The old held value is freed before the new one is stored; the record then owns the value,
    // and the caller must not free it.
    tblock_set_flags(b, at, uint16_t(tblock_flags(b, at) & ~kTrigRunning));
    free_held(at);
    tblock_set_held(b, at, value);
    tblock_set_flags(b, at, uint16_t(tblock_flags(b, at) | kTrigHeld));
}

static void eval_one(size_t at)
{
    TrigBlock& b = s_trig.block;
    uint16_t flags = tblock_flags(b, at);
    // A running record is skipped to stop re-entry from its own handler; refused and deleted
    // records are never evaluated.
    if ((flags & (kTrigRunning | kTrigRefused)) || !tblock_live(b, at))
        return;
    Walk walk; // the record stays where it is while the expression and the handler run
    IconId context = tblock_u32(b, at, kTrigAtContext);
    ScriptValue value;
    // The expression is read from the holder's property but evaluated with the trigger's context
    // set, reset to 0 afterwards; its error is ignored and the value as left is still compared.
    var_set_eval_context(context);
    (void)icon_eval_property(
        tblock_u32(b, at, kTrigAtHolder), tblock_u16(b, at, kTrigAtProperty), value);
    var_set_eval_context(0);
    if (flags & kTrigLogical)
        make_logical(value);
    // The expression itself may delete this trigger or forget the block.
    if (!still_live(at)) {
        val_free(value);
        return;
    }
    // Without a held value (first evaluation, or after a restore) the handler is always called; an
    // equal result is freed and no handler runs.
    if (tblock_flags(b, at) & kTrigHeld) {
        ScriptValue held = tblock_held(b, at);
        if (val_equal(held, value)) {
            val_free(value);
            return;
        }
    }
    apply_value(at, value);
}

// --- dependencies -------------------------------------------------------------------------------

static bool depends(size_t at, int event, int32_t value)
{
    const TrigBlock& b = s_trig.block;
    // The record's mask is a quick filter before its dependencies are scanned.
    if (!(tblock_u32(b, at, kTrigAtMask) & event_bit(event)))
        return false;
    for (size_t i = 0, n = tblock_dep_count(b, at); i < n; i++) {
        TrigDep dep = tblock_dep(b, at, i);
        if (dep.event != event)
            continue;
        // 0 is a wildcard on either side: firing kTrigKey with 65 matches a dependency on 65 or on
        // 0, and firing with 0 matches every key dependency.
        if (dep.value == value || dep.value == 0 || value == 0)
            return true;
        if ((event == kTrigKey || event == kTrigKeyPress) && value == kKeyControl
            && dep.value == kKeyCommand)
            return true;
    }
    return false;
}

// Called only when trig_update has seen variables_changed, so a watch-all dependency (id 0) is
// refreshed on every pass where any variable changed.
static bool variable_changed(int32_t id)
{
    if (id == 0)
        return true; // a dependency on every variable
    if (id >= 1 && id <= kLastUserVariable)
        return s_trig.user_changed.test(size_t(id - 1));
    if (id >= kFirstSystemVariable && id <= kLastSystemVariable)
        return s_trig.system_changed.test(size_t(id - kFirstSystemVariable));
    return false;
}

static bool depends_on_changed_variable(size_t at)
{
    const TrigBlock& b = s_trig.block;
    if (!(tblock_u32(b, at, kTrigAtMask) & event_bit(kTrigVariable)))
        return false;
    for (size_t i = 0, n = tblock_dep_count(b, at); i < n; i++) {
        TrigDep dep = tblock_dep(b, at, i);
        if (dep.event == kTrigVariable && variable_changed(dep.value))
            return true;
    }
    return false;
}

static void note_variable(int32_t id)
{
    if (id >= 1 && id <= kLastUserVariable)
        s_trig.user_changed.set(size_t(id - 1));
    else if (id >= kFirstSystemVariable && id <= kLastSystemVariable)
        s_trig.system_changed.set(size_t(id - kFirstSystemVariable));
    else
        return; // custom variables have no bit
    // Both flags are set only for a recorded bit, so a custom variable never starts an update
    // pass.
    s_trig.variables_changed = true;
    s_trig.dirty = true;
}

void trig_clear_variable_bits()
{
    s_trig.user_changed.reset();
    s_trig.system_changed.reset();
    s_trig.variables_changed = false;
}

// --- events -------------------------------------------------------------------------------------

void trig_fire(int event, int32_t value)
{
    // An event no live trigger listens to returns before any walk.
    if (!in_global_mask(event))
        return;
    // Space is reserved only when no walk is in progress.
    if (s_trig.block.walk_depth == 0)
        (void)tblock_reserve(s_trig.block, kWalkReserve);
    // Unlike trig_mark, dependent triggers are evaluated and their handlers run now.
    for_each_live([&](size_t at) {
        if (depends(at, event, value))
            eval_one(at);
    });
}

// The record's flag says what to evaluate; the module flag makes trig_update look at all.
static void set_dirty(size_t at)
{
    tblock_set_flags(s_trig.block, at, uint16_t(tblock_flags(s_trig.block, at) | kTrigDirty));
    s_trig.dirty = true;
}

// Defers work to trig_update: records are only flagged, variables only noted.
void trig_mark(int event, int32_t value)
{
    if (!in_global_mask(event))
        return;
    // Variables are matched to records in trig_update, after several marks have gathered their
    // bits.
    if (event == kTrigVariable) {
        note_variable(value);
        return;
    }
    for_each_live([&](size_t at) {
        if (depends(at, event, value))
            set_dirty(at);
    });
}

bool trig_watching(int event) { return in_global_mask(event); }

// Answers from the watched sets built at registration, not from the records, so it costs no walk.
bool trig_watches_variable(uint16_t variable)
{
    const VariableWatch& watched = s_trig.watched;
    if (watched.all)
        return true;
    if (variable >= 1 && variable <= kLastUserVariable)
        return watched.user.test(size_t(variable - 1));
    if (variable >= kFirstSystemVariable && variable <= kLastSystemVariable)
        return watched.system.test(size_t(variable - kFirstSystemVariable));
    return false;
}

// The icon is not looked at; an unwatched variable sets nothing.
void trig_mark_variable(IconId, uint16_t variable)
{
    if (trig_watches_variable(variable))
        note_variable(variable);
}

bool trig_dirty() { return s_trig.dirty; }

// Turns the variable bits into record flags, then evaluates each dirty record once.
void trig_update()
{
    if (!s_trig.dirty)
        return;
    // Cleared before evaluating, so marks made by handlers leave it set for the next call.
    s_trig.dirty = false;
    if (s_trig.variables_changed) {
        for_each_live([&](size_t at) {
            if (!(tblock_flags(s_trig.block, at) & kTrigDirty) && depends_on_changed_variable(at))
                tblock_set_flags(
                    s_trig.block, at, uint16_t(tblock_flags(s_trig.block, at) | kTrigDirty));
        });
        // Bits set by the evaluations in the walk below survive to the next call, since they are
        // cleared first.
        trig_clear_variable_bits();
    }
    for_each_live([&](size_t at) {
        uint16_t flags = tblock_flags(s_trig.block, at);
        if (!(flags & kTrigDirty))
            return;
        // Cleared first: a handler that marks it again gets another evaluation later.
        tblock_set_flags(s_trig.block, at, uint16_t(flags & ~kTrigDirty));
        eval_one(at);
    });
}

// A display change marks the system variable Layer and the display-object dependencies on this
// icon, for the next trig_update.
void trig_signal_display_change(IconId icon)
{
    trig_mark(kTrigVariable, kVarLayer);
    trig_mark(kTrigDisplayObject, int32_t(icon));
}

void icon_run_attached_calc(IconId icon)
{
    // The attribute spares reading the property of icons without a calculation.
    if (!node_get_attr(icon, kAttrHasCalc))
        return;
    ScriptValue value;
    int error = icon_eval_property(icon, kPropAttachedCalc, value);
    // A missing property gives no trace and no update.
    if (error == kErrNoProperty)
        return;
    // The trace line gives the icon number and the calculation's error, 0 when it succeeded.
    if (trace_on(kTraceKernel))
        trace_line(kTraceKernel,
            "kernel calc " + std::to_string(node_icon_number(icon)) + " " + std::to_string(error));
    val_free(value);
    // Variables the calculation set reach their triggers at once; trig_update does nothing when
    // nothing was marked.
    trig_update();
}

// --- registration -------------------------------------------------------------------------------

// The stored dependency list of the property: false when missing or not 12 + 10n bytes.
static bool read_list(IconId holder, uint16_t property, std::vector<uint8_t>& out)
{
    // The list is stored on the holder under property + kTrigListTagOffset; tblock_list_deps is
    // negative for a length that is not a whole list.
    return node_prop_bytes(holder, uint16_t(property + kTrigListTagOffset), out)
        && tblock_list_deps(out.size()) >= 0;
}

static std::vector<uint8_t> build_record(int kind, IconId holder, IconId context, uint16_t property,
    uint16_t flags, int32_t argument, const std::vector<uint8_t>& list)
{
    // The list's head is replaced by the record's: a list of 2 dependencies gives a record of
    // kTrigRecordHeadSize plus 2 dependencies' bytes.
    size_t length = kTrigRecordHeadSize - kTrigListHeadSize + list.size();
    std::vector<uint8_t> record(length, 0);
    TrigRecordHead head;
    head.length = uint16_t(length);
    head.kind = kind;
    head.holder = holder;
    head.property = property;
    // The module's own flag bits start clear whatever the caller passed.
    head.flags = uint16_t(flags & ~kModuleFlags);
    head.argument = argument;
    head.context = context;
    // The list's head is {u32 unused, u32 period, u32 mask}; its dependencies are the record's.
    head.period = plat::load_u32le(list.data() + 4);
    // Every dependency's event counts, whatever mask the list gives.
    head.mask = plat::load_u32le(list.data() + 8);
    // A list whose mask is 0 with one key dependency still gets event_bit(kTrigKey), so the
    // trigger can be reached.
    for (size_t at = kTrigListHeadSize; at < list.size(); at += kTrigDepSize) {
        TrigDep dep;
        (void)plat::read_fields(trig_dep_fields, list.data() + at, kTrigDepSize, dep);
        head.mask |= event_bit(dep.event);
    }
    (void)plat::write_fields(trig_head_fields, head, record.data(), kTrigRecordHeadSize);
    // The dependencies follow the head at kTrigAtDeps, byte for byte as stored.
    std::copy(list.begin() + kTrigListHeadSize, list.end(), record.begin() + kTrigAtDeps);
    return record;
}

// A library's variable becomes the running piece's variable of the same name; without one
// the dependency can never be signalled and is made inert.
static void bind_variable(TrigDep& dep, int holder_slot)
{
    // Only user variables of a holder in another slot than the running piece are remapped; a
    // piece's own variables are kept as they are.
    int piece = piece_slot();
    if (piece == 0 || holder_slot == piece || dep.value < 1 || dep.value > kLastUserVariable)
        return;
    VariableId mapped = var_map_to_file(holder_slot, VariableId(dep.value), piece);
    // Event 0 has no mask bit and matches no fired event, so the dependency stays in the record
    // but never fires.
    if (mapped == 0) {
        dep.event = 0;
        return;
    }
    dep.value = mapped;
    // The mapped variable belongs to the piece, so its context becomes the piece's icon 0.
    dep.context = int32_t(node_make_icon(uint32_t(piece), 0));
}

// Rewrites each dependency of the new record in place, from file-relative numbers to values of
// this run.
static void bind_dependencies(size_t at, IconId holder)
{
    TrigBlock& b = s_trig.block;
    uint32_t slot = node_icon_slot(holder);
    for (size_t i = 0, n = tblock_dep_count(b, at); i < n; i++) {
        TrigDep dep = tblock_dep(b, at, i);
        if (dep.event == kTrigVariable) {
            bind_variable(dep, int(slot));
        } else if (icon_valued(dep.event) && dep.value != 0) {
            // A value of 0 stays the wildcard rather than becoming an icon id.
            dep.value = int32_t(node_make_icon(slot, uint32_t(dep.value)));
            // A run-state dependency sets kIconNotify on the watched icon; delete_at clears it
            // when no trigger watches the icon any more.
            if (dep.event == kTrigRunState && node_is_valid(IconId(dep.value)))
                icon_state_set_flags(
                    IconId(dep.value), uint8_t(icon_state_flags(IconId(dep.value)) | kIconNotify));
        }
        tblock_set_dep(b, at, i, dep);
    }
}

// Adds a trigger for the icon's property; true also when the same context, property and argument
// are already registered.
bool trig_register(int kind, IconId icon, uint16_t property, uint16_t flags, int32_t argument)
{
    // An empty block means trig_init or a restore has not run, so nothing can be registered.
    if (kind < kTrigResponse || kind > kTrigPluginMedia || property > kTrigPropertyMax
        || s_trig.block.bytes.empty())
        return false;
    // The expression and its list may live on another icon than the one registering; that holder
    // is what gets evaluated.
    IconId holder = lib_resolve_icon_for_attr(icon, property);
    std::vector<uint8_t> list;
    if (holder == 0 || !read_list(holder, property, list))
        return false;
    // A second registration adds no record and no task.
    if (find(icon, property, &argument) != kNotFound)
        return true;
    // Deleted records are reclaimed before inserting, unless a walk is in progress.
    tblock_compact(s_trig.block);
    std::vector<uint8_t> record = build_record(kind, holder, icon, property, flags, argument, list);
    size_t at = 0;
    if (!tblock_insert(s_trig.block, record.data(), record.size(), &at))
        return false;
    bind_dependencies(at, holder);
    // A new record can only add bits, so the union is widened rather than rebuilt.
    s_trig.mask |= tblock_u32(s_trig.block, at, kTrigAtMask);
    VariableWatch before = s_trig.watched;
    watch_dependencies(at);
    watch_changed(before);
    // A nonzero period starts a repeating kTaskTrigger task for the icon and property, which
    // trig_task serves.
    uint32_t period = tblock_u32(s_trig.block, at, kTrigAtPeriod);
    if (period)
        (void)task_add(kTaskTrigger, icon, property, period);
    return true;
}

// --- deletion -----------------------------------------------------------------------------------

// Whether a live trigger still watches the icon's run state.
static bool run_state_watched(IconId icon)
{
    // Used by delete_at after the record's kind is already marked deleted, so that record no
    // longer counts.
    bool watched = false;
    for_each_live([&](size_t at) {
        const TrigBlock& b = s_trig.block;
        for (size_t i = 0, n = tblock_dep_count(b, at); i < n && !watched; i++) {
            TrigDep dep = tblock_dep(b, at, i);
            watched = dep.event == kTrigRunState && dep.value == int32_t(icon);
        }
    });
    return watched;
}

// Marks the record deleted in place so offsets held by running walks stay valid; compaction later
// reclaims it.
static void delete_at(size_t at)
{
    TrigBlock& b = s_trig.block;
    INVARIANT(tblock_live(b, at)); // callers delete what their walk found live
    b.needs_compaction = true;
    free_held(at);
    tblock_put_u32(b, at, kTrigAtKind, uint32_t(kTrigDeleted));
    // A deleted record must not stay dirty, though trig_update would skip it anyway.
    tblock_set_flags(b, at, uint16_t(tblock_flags(b, at) & ~kTrigDirty));
    // Only records with run-state dependencies have notify bits to give back.
    if (!(tblock_u32(b, at, kTrigAtMask) & event_bit(kTrigRunState)))
        return;
    for (size_t i = 0, n = tblock_dep_count(b, at); i < n; i++) {
        TrigDep dep = tblock_dep(b, at, i);
        IconId icon = IconId(dep.value);
        // The bit is cleared only when no other live trigger watches that icon's run state.
        if (dep.event == kTrigRunState && icon != 0 && !run_state_watched(icon))
            icon_state_set_flags(icon, uint8_t(icon_state_flags(icon) & ~kIconNotify));
    }
}

void trig_unregister(IconId context, int kind)
{
    for_each_live([&](size_t at) {
        if (tblock_u32(s_trig.block, at, kTrigAtContext) == context
            && tblock_kind(s_trig.block, at) == kind)
            delete_at(at);
    });
    // Deletions may remove mask bits and watched variables, which only a rebuild finds.
    rebuild_mask();
}

void trig_unregister_property(IconId context, uint16_t property)
{
    for_each_live([&](size_t at) {
        if (tblock_u32(s_trig.block, at, kTrigAtContext) == context
            && tblock_u16(s_trig.block, at, kTrigAtProperty) == property)
            delete_at(at);
    });
    rebuild_mask();
}

static void delete_all()
{
    for_each_live([](size_t at) { delete_at(at); });
    // With nothing live, the mask and watched sets are cleared without a walk.
    s_trig.mask = 0;
    VariableWatch before = s_trig.watched;
    s_trig.watched = VariableWatch {};
    watch_changed(before);
}

// --- one trigger --------------------------------------------------------------------------------

int trig_get_held(IconId context, uint16_t property, ScriptValue& out)
{
    // out is initialised even when nothing is found, so the caller may free it either way.
    val_init(out);
    size_t at = find_first_argument(context, property);
    // 0 both for no trigger and for a trigger with no value yet; 1 only when a copy was made.
    if (at == kNotFound || !(tblock_flags(s_trig.block, at) & kTrigHeld))
        return 0;
    return val_copy(out, tblock_held(s_trig.block, at)) == 0 ? 1 : 0;
}

int trig_set_held(IconId context, uint16_t property, const ScriptValue& value)
{
    return trig_set_held_for(context, property, 0, value);
}

int trig_set_held_for(IconId context, uint16_t property, int32_t argument, const ScriptValue& value)
{
    // The argument must match exactly, unlike trig_set_held, which uses argument 0.
    size_t at = find(context, property, &argument);
    ScriptValue copy;
    // The copy is made before the old value is freed, so a failed copy leaves the held value as it
    // was.
    if (at == kNotFound || val_copy(copy, value) != 0)
        return 0;
    free_held(at);
    tblock_set_held(s_trig.block, at, copy);
    tblock_set_flags(s_trig.block, at, uint16_t(tblock_flags(s_trig.block, at) | kTrigHeld));
    return 1;
}

// 0 also for a missing trigger, which callers cannot tell from one without flags.
int trig_get_flags(IconId context, uint16_t property)
{
    size_t at = find_first_argument(context, property);
    return at == kNotFound ? 0 : tblock_flags(s_trig.block, at);
}

int trig_set_flags(IconId context, uint16_t property, uint16_t flags)
{
    size_t at = find_first_argument(context, property);
    if (at == kNotFound)
        return 0;
    // Keeps the record's module bits: flags 0x0031 with own bits 0x0004 store 0x0034.
    uint16_t own = tblock_flags(s_trig.block, at) & kModuleFlags;
    tblock_set_flags(s_trig.block, at, uint16_t((flags & ~kModuleFlags) | own));
    return 1;
}

int trig_mark_property(IconId context, uint16_t property)
{
    size_t at = find_first_argument(context, property);
    if (at == kNotFound)
        return 0;
    set_dirty(at);
    return 1;
}

// The periodic task's entry: evaluates the first trigger of the context and property, with any
// argument, and answers 1 while it still exists.
int trig_task(uint32_t context, uint32_t property)
{
    // A property wider than 16 bits cannot name a trigger.
    size_t at = property <= 0xFFFF ? find(context, uint16_t(property), nullptr) : kNotFound;
    if (at == kNotFound)
        return 0;
    {
        // The walk scope holds compaction off while the handler runs, so the offset stays valid
        // for still_live below.
        Walk walk;
        eval_one(at);
    }
    bool exists = still_live(at);
    // Compaction moves records, so still_live is read before it.
    tblock_compact(s_trig.block);
    return exists ? 1 : 0;
}

// --- stored lists of the other byte order
// ---------------------------------------------------------

int trig_swap(uint8_t* list, size_t length, int to_native)
{
    // Rejects a null list or one whose length is not a head plus whole dependencies.
    int count = tblock_list_deps(length);
    if (!list || count < 0)
        return kErrFileDamaged;
    int changed = 0;
    // The three u32 words of the list's head are swapped whatever the direction.
    for (size_t at = 0; at < kTrigListHeadSize; at += 4)
        plat::store_u32le(list + at, swap_bytes32(plat::load_u32le(list + at)));
    for (size_t at = kTrigListHeadSize; at < length; at += kTrigDepSize) {
        // Going to native, the stored event and value are in the other order and are swapped
        // before being compared and translated.
        uint16_t event = plat::load_u16le(list + at);
        if (to_native)
            event = swap_bytes16(event);
        uint32_t value = plat::load_u32le(list + at + 2);
        if (to_native)
            value = swap_bytes32(value);
        // Only key dependencies carry platform key numbers; other values pass through.
        if (event == kTrigKey || event == kTrigKeyPress) {
            // Pieces of the other byte order come from the other platform and its key numbers.
            uint32_t key = to_native
                ? key_translate_code(value, kKeyPlatformMac, kKeyPlatformWindows)
                : key_translate_code(value, kKeyPlatformWindows, kKeyPlatformMac);
            changed |= key != value;
            value = key;
        }
        // Going out, the native value is put back into the other order before storing.
        if (!to_native)
            value = swap_bytes32(value);
        // The event is swapped from its stored bytes, so both directions end with it reversed.
        plat::store_u16le(list + at, swap_bytes16(plat::load_u16le(list + at)));
        plat::store_u32le(list + at + 2, value);
        // The third field of each dependency is swapped without being read.
        plat::store_u32le(list + at + 6, swap_bytes32(plat::load_u32le(list + at + 6)));
    }
    // 1 when some key number was translated, 0 when none was.
    return changed;
}

static int swap_hook(uint16_t, uint8_t* data, size_t length, int to_native)
{
    // With swapping off the data is left alone and the answer is 0.
    if (!swap_enabled())
        return 0;
    int result = trig_swap(data, length, to_native);
    // Only damage is reported; a translated key counts as success.
    return result == kErrFileDamaged ? result : 0;
}

// --- the module of kSlotTriggers ---------------------------------------------------------------

namespace {

// The module's saved state: the trigger block's record, its bytes used and kept, and the mask
// the live triggers make. The handle slot means nothing in another run: it is written 0, and a
// Restore takes only the record and the bytes used (the rest is rebuilt from the block).
struct SavedTriggers {
    // Written 0 by write_state and not read back by a restore.
    uint32_t handle = 0;
    uint16_t record = 0;
    uint16_t used = 0;
    uint16_t kept = 0;
    uint32_t mask = 0;
};

// The serialised order and little-endian widths of the state; the static_assert below ties them to
// kTrigStateSize.
constexpr auto saved_triggers_fields = [](auto& s, auto& saved) {
    s.u32le(saved.handle);
    s.u16le(saved.record);
    s.u16le(saved.used);
    s.u16le(saved.kept);
    s.u32le(saved.mask);
};
static_assert(plat::fields_size<SavedTriggers>(saved_triggers_fields) == kTrigStateSize);

} // namespace

// kept is the block's full byte size, used the part holding records.
static void write_state(uint8_t* state)
{
    const SavedTriggers saved { 0, s_trig.record, s_trig.block.used,
        uint16_t(s_trig.block.bytes.size()), s_trig.mask };
    (void)plat::write_fields(saved_triggers_fields, saved, state, kTrigStateSize);
}

// Frees what the held values own and forgets the block, leaving notify bits as they are.
static void forget_block()
{
    // Held values are freed while the block still holds them, before the module is replaced.
    for_each_live([](size_t at) { free_held(at); });
    // Handlers and the walk depth survive the reset; everything else starts fresh.
    TrigHandler handlers[kTrigPluginMedia + 1];
    std::memcpy(handlers, s_trig.handlers, sizeof handlers);
    int walk_depth = s_trig.block.walk_depth; // walks in progress end as they unwind
    VariableWatch before = s_trig.watched;
    s_trig = TrigModule {};
    // Comparing with the empty sets tells the interpreter when watched variables stop being
    // watched.
    watch_changed(before);
    std::memcpy(s_trig.handlers, handlers, sizeof handlers);
    s_trig.block.walk_depth = walk_depth;
}

// Starts an empty block in a new learner's record and reports the state size; any earlier block is
// forgotten first.
static int trig_init(ModuleMessage* message)
{
    forget_block();
    tblock_init(s_trig.block);
    // A record number of 0 means none could be made.
    s_trig.record = urec_new_id();
    if (s_trig.record == 0)
        return kErrOutOfMemory;
    message->size = int16_t(kTrigStateSize);
    if (message->state)
        write_state(message->state);
    // The empty block is written at once, so a later restore always finds the record.
    return urec_write(s_trig.record, s_trig.block.bytes.data(), s_trig.block.used);
}

static int trig_save(ModuleMessage* message)
{
    if (message->size != int16_t(kTrigStateSize) || !message->state)
        return kErrStateSize;
    // Deleted records are dropped before saving, unless a walk is in progress.
    tblock_compact(s_trig.block);
    write_state(message->state);
    return urec_write(s_trig.record, s_trig.block.bytes.data(), s_trig.block.used);
}

// Stored held values name memory of another run: every trigger forgets its value (so that the
// next evaluation calls its handler) and a handler that was running then is not now.
static void forget_held_values()
{
    TrigBlock& b = s_trig.block;
    // Visits every record, deleted ones too, without a Walk or a live check, since nothing runs
    // during a restore.
    for (size_t at = tblock_first(b); !tblock_at_end(b, at); at = tblock_next(b, at)) {
        tblock_set_held(b, at, ScriptValue {});
        tblock_set_flags(b, at, uint16_t(tblock_flags(b, at) & ~(kTrigHeld | kTrigRunning)));
        // Deleted records found in the saved bytes are reclaimed at the next compaction.
        if (tblock_kind(b, at) == kTrigDeleted)
            b.needs_compaction = true;
    }
}

static int trig_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kTrigStateSize) || !message->state)
        return kErrStateSize;
    SavedTriggers saved;
    (void)plat::read_fields(saved_triggers_fields, message->state, kTrigStateSize, saved);
    // The saved handle, kept size and mask are ignored; the mask is rebuilt from the records.
    uint16_t record = saved.record, used = saved.used;
    std::vector<uint8_t> bytes;
    // A missing record or one that cannot be read gives kErrOutOfMemory, and the current block is
    // kept.
    if (record == 0 || urec_read(record, bytes) != 0 || bytes.empty())
        return kErrOutOfMemory;
    // Bytes that do not match the saved length or fail tblock_check give kErrStateSize, again
    // without touching the current block.
    if (bytes.size() != used || !tblock_check(bytes.data(), used))
        return kErrStateSize;
    forget_block();
    // The restored block's byte size becomes its capacity.
    s_trig.block.bytes = std::move(bytes);
    s_trig.block.used = used;
    s_trig.record = record;
    forget_held_values();
    rebuild_mask();
    // The next trig_update runs and evaluates records saved with kTrigDirty, now without held
    // values so their handlers are called.
    s_trig.dirty = true;
    // The block is now in memory, so the record is only released, not deleted.
    urec_release(record);
    return 0;
}

static void release_block(bool delete_record)
{
    // Deleting every trigger first gives back the icons' notify bits, which forget_block alone
    // leaves set.
    delete_all();
    // kModDelete removes the saved record; kModRelease only lets it go.
    if (s_trig.record && delete_record)
        (void)urec_delete(s_trig.record);
    else if (s_trig.record)
        urec_release(s_trig.record);
    forget_block();
}

int trig_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return trig_init(message);
    case kModRestore: return trig_restore(message);
    case kModSave: return trig_save(message);
    case kModRelease: release_block(false); return 0;
    case kModDelete: release_block(true); return 0;
    // Other messages are answered 0 and change nothing.
    default: return 0;
    }
}

// --- hooks --------------------------------------------------------------------------------------

// A list held by a variable changed.
static void list_holder_hook(uint32_t variable, uint16_t)
{
    // Variable numbers above 16 bits cannot be watched and are ignored.
    if (variable <= 0xFFFF)
        trig_mark_variable(0, uint16_t(variable));
}

// Installs or removes the calculation, task and byte-swap hooks together, so none is left pointing
// at a reset module.
static void set_hooks(bool on)
{
    static constexpr CalcTrigHooks kCalcTrig { .trig_mark_variable = list_holder_hook };
    hook_install(on ? &kCalcTrig : nullptr);
    task_set_function(kTaskTrigger, on ? trig_task : nullptr);
    swap_set_hook(kSwapHookTrigger, on ? swap_hook : nullptr);
}

// Registers the module for kSlotTriggers; the block itself is made by the kModInit message.
void trig_install()
{
    modmsg_register(kSlotTriggers, trig_module);
    set_hooks(true);
}

// The hooks go first; forget_block frees the held values, then a fresh module drops the handlers
// and walk depth too.
void trig_reset()
{
    set_hooks(false);
    forget_block();
    s_trig = TrigModule {};
}

TrigInfo trig_info()
{
    TrigInfo info;
    // Counts live records only; deleted records still take their share of used.
    for_each_live([&](size_t) { info.live++; });
    info.used = s_trig.block.used;
    info.capacity = uint16_t(s_trig.block.bytes.size());
    info.mask = s_trig.mask;
    info.record = s_trig.record;
    return info;
}
