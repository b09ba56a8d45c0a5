/*
 * Saves and restores the stage's display objects as the presentation module, and passes window and
 * lifecycle events on to those objects. A Save flushes the screen and writes the small state
 * (record numbers, focus, next object id) into the caller's buffer. It then stores the palette,
 * each object's pieces with a 16-byte-entry index, and a copy of the stage list whose icon kinds
 * are turned into table indices. A Restore reads the small state, the palette and the three
 * records, and rebuilds the stage list with kinds mapped back. It checks the index against the
 * data, then lets each object stream its pieces back by object id and tag. The record numbers in
 * s_state come from Init or from a restored small state, and every Save, Restore and Delete uses
 * them.
 */
#include "runtime/display/screen/screen_state.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/record_fields.h"
#include "runtime/base/errcode.h"
#include "runtime/base/flex.h"
#include "runtime/base/mem.h"
#include "runtime/base/module_bus.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/urec.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>
#include <vector>

namespace {

// Record numbers of the learner's records that hold the stage.
struct StateRecords {
    uint16_t list = 0;
    uint16_t data = 0;
    uint16_t index = 0;
    uint16_t palette = 0;
};

// The module's only lasting state; screen_state_reset puts it back to all zero record numbers.
struct ModuleState {
    StateRecords records;
};

ModuleState s_state;

// The small state as saved: where the stage's records are, the focus object and the next
// object id.
struct SavedState {
    StateRecords records;
    FocusState focus;
    uint32_t next_id = 0;
};

// One field list serves both read_fields and write_fields, so the byte layout is its order: four
// u16 then u32, u16, u32, u32, which gives 8 + 4 + 2 + 4 + 4 = 22 bytes, as the static_assert
// demands.
constexpr auto saved_state_fields = [](auto& s, auto& saved) {
    s.u16le(saved.records.list);
    s.u16le(saved.records.data);
    s.u16le(saved.records.index);
    s.u16le(saved.records.palette);
    s.u32le(saved.focus.object.icon);
    s.u16le(saved.focus.object.object_kind);
    s.u32le(saved.focus.told_active);
    s.u32le(saved.next_id);
};
static_assert(plat::fields_size<SavedState>(saved_state_fields) == size_t(kPresentationStateSize));

// One entry of the pieces' index: which object's piece under which tag, and where its bytes lie
// in the data record.
struct PieceEntry {
    uint32_t object = 0;
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Four little-endian u32 values, 16 bytes, matching kIndexEntrySize.
constexpr auto piece_entry_fields = [](auto& s, auto& e) {
    s.u32le(e.object);
    s.u32le(e.tag);
    s.u32le(e.offset);
    s.u32le(e.length);
};
static_assert(plat::fields_size<PieceEntry>(piece_entry_fields) == kIndexEntrySize);

// The caller must supply kIndexEntrySize readable bytes; the read's own answer is ignored.
static PieceEntry piece_entry_at(const uint8_t* bytes)
{
    PieceEntry e;
    (void)plat::read_fields(piece_entry_fields, bytes, kIndexEntrySize, e);
    return e;
}

// Passed as both sizes to flex_init for the data and the index buffers.
constexpr size_t kFlexStep = 1024;

// What a Save gathers: the objects' pieces and their index.
struct SaveContext {
    FlexBuffer data;
    FlexBuffer index;
    // The id of the object whose pieces are being written; each index entry write_piece adds
    // carries it.
    uint32_t current = 0;
    // The first error seen; once non-zero it stops the object walk and no record is written.
    int status = 0;
};

// What a Restore reads from: the data record and its checked index.
struct RestoreContext {
    std::span<const uint8_t> data;
    std::span<const uint8_t> index;
    uint32_t current = 0;
    int status = 0;
    // Filled even when an object fails, so drop_stage destroys exactly those that took data back.
    std::vector<uint32_t> reached; // top-level objects that took their pieces back
};

} // namespace

// --- the small state ---------------------------------------------------------------------------

static void write_state(uint8_t* out, uint32_t next_id)
{
    // The focus comes from the live focus state, the id from the caller, so the saved state
    // reflects this moment.
    const SavedState saved { s_state.records, dobj_focus_state(), next_id };
    (void)plat::write_fields(saved_state_fields, saved, out, size_t(kPresentationStateSize));
}

static uint32_t read_state(const uint8_t* in)
{
    // Record numbers and focus are applied as side effects; only the next id is left for the
    // caller to set.
    SavedState saved;
    (void)plat::read_fields(saved_state_fields, in, size_t(kPresentationStateSize), saved);
    s_state.records = saved.records;
    saved.focus.told_active = 0; // the window has not told the object anything in this run
    dobj_set_focus_state(saved.focus);
    return saved.next_id;
}

// --- Save --------------------------------------------------------------------------------------

static int32_t write_piece(int tag, void* bytes, int32_t size, void* context)
{
    // The stream callback objects use while answering kMsgSaveData. Each call adds one index entry
    // whose offset is the data's current length, then appends the bytes. Pieces of 10 and 6 bytes
    // from object 7 give entries {7, tag, 0, 10} and {7, tag, 10, 6}.
    auto& save = *static_cast<SaveContext*>(context);
    // A null pointer or a size of zero or less records an entry of length 0 and appends no data.
    uint32_t length = bytes && size > 0 ? uint32_t(size) : 0;
    const PieceEntry fields { save.current, uint32_t(tag), uint32_t(save.data.used), length };
    uint8_t entry[kIndexEntrySize];
    (void)plat::write_fields(piece_entry_fields, fields, entry, sizeof entry);
    // Either failed append marks the save as failed, which save_object turns into the end of the
    // walk.
    if (!flex_append(save.index, entry, sizeof entry)
        || (length && !flex_append(save.data, bytes, length))) {
        save.status = kErrOutOfMemory;
        return kErrOutOfMemory;
    }
    return 0;
}

static int32_t save_object(uint8_t* object, void* context)
{
    // The callback for dobj_find_first over the stage. The object reports its own failure in
    // sub_code, and only the first error is kept.
    auto& save = *static_cast<SaveContext*>(context);
    save.current = dobj_id(object);
    DisplayMsgArg arg;
    arg.caller_data = &save;
    arg.stream = write_piece;
    dobj_send(object, kMsgSaveData, &arg);
    if (arg.sub_code && !save.status)
        save.status = arg.sub_code;
    return save.status != 0; // nothing more is worth writing after a failure
}

static int store_flex(uint16_t number, FlexBuffer& buffer)
{
    // flex_finish hands the buffer over as one block; it is freed after the write whether or not
    // the write succeeded.
    size_t length = 0;
    MemHandle block = flex_finish(buffer, &length);
    if (!block)
        return kErrOutOfMemory;
    MemLock bytes(block); // the write copies them into a new block
    int error = urec_write(number, bytes.get(), length);
    bytes.unlock();
    mem_free(block);
    return error;
}

static int save_objects()
{
    // If either buffer cannot start, or any object fails, both buffers are finished and freed and
    // neither record is touched. Otherwise the data and then the index are written, and the data's
    // error is answered first.
    SaveContext save;
    if (!flex_init(save.data, kFlexStep, kFlexStep) || !flex_init(save.index, kFlexStep, kFlexStep))
        save.status = kErrOutOfMemory;
    if (!save.status)
        dobj_find_first(&dlist_stage(), save_object, &save);
    if (save.status) {
        size_t ignored = 0;
        mem_free(flex_finish(save.data, &ignored));
        mem_free(flex_finish(save.index, &ignored));
        return save.status;
    }
    int error = store_flex(s_state.records.data, save.data);
    int index_error = store_flex(s_state.records.index, save.index);
    return error ? error : index_error;
}

// The stage's block as stored: icon objects name their kind by its table index in the tail.
static std::vector<uint8_t> stored_list()
{
    // Works on a copy, so the live stage keeps its handlers. An empty or unlockable block gives an
    // empty vector, and an empty list record is written.
    DisplayList& stage = dlist_stage();
    const uint8_t* base
        = stage.block ? static_cast<const uint8_t*>(mem_lock(stage.block)) : nullptr;
    if (!base)
        return {};
    std::vector<uint8_t> bytes(base, base + stage.used);
    mem_unlock(stage.block);
    // Records start 2 bytes in. Each spans dobj_length plus 2 bytes, so one of length 40 at offset
    // 2 is followed by one at 44; a zero word at the next offset, or the end of the used bytes,
    // ends the walk.
    for (uint32_t offset = 2; offset < bytes.size() && plat::load_u16le(&bytes[offset]) != 0;
         offset += dobj_length(&bytes[offset]) + 2u) {
        uint8_t* record = &bytes[offset];
        if (!dobj_is_icon_object(record)) {
            dobj_set_kind(record, kStoredForeignKind);
            continue;
        }
        // The handler is stored as its table index and the header kind as 0, which is the mark
        // restore_kinds looks for.
        plat::store_u32le(dobj_icon_tail(record) + kIconTailKind,
            dobj_handler_to_index(dobj_icon_kind_handler(record)));
        dobj_set_kind(record, 0);
    }
    return bytes;
}

static int save_state(ModuleMessage* message)
{
    // Both a missing buffer and a size other than 22 are refused before anything is written.
    if (!message->state || message->size != kPresentationStateSize)
        return kErrStateSize;
    // The flush runs before anything is gathered, so the damage still pending on the planes is
    // repainted first.
    screen_flush();
    // Taking the id spends it: ids handed out after a Restore never repeat a saved object's.
    write_state(message->state, dlist_next_id());
    std::vector<uint8_t> palette = pal_save_entries();
    // An empty palette is taken as a failed allocation.
    if (palette.empty())
        return kErrOutOfMemory;
    if (int error = urec_write(s_state.records.palette, palette.data(), palette.size()))
        return error;
    if (int error = save_objects())
        return error;
    // The list is written last, after the pieces; any earlier failure returns before it.
    std::vector<uint8_t> list = stored_list();
    return urec_write(s_state.records.list, list.data(), list.size());
}

// --- Restore -----------------------------------------------------------------------------------

static int32_t read_piece(int tag, void*, int32_t, void* context)
{
    // Answers a memory handle id holding a copy of the first index entry matching the current
    // object and tag. It answers 0 when no entry matches or the entry is empty, and ignores the
    // size argument. The offsets need no check here because index_fits ran before the walk.
    auto& restore = *static_cast<RestoreContext*>(context);
    for (size_t at = 0; at + kIndexEntrySize <= restore.index.size(); at += kIndexEntrySize) {
        PieceEntry entry = piece_entry_at(restore.index.data() + at);
        if (entry.object != restore.current || entry.tag != uint32_t(tag))
            continue;
        uint32_t offset = entry.offset;
        uint32_t length = entry.length;
        if (length == 0)
            return 0;
        MemHandle block = mem_alloc_copy(restore.data.data() + offset, length);
        if (!block)
            restore.status = kErrOutOfMemory;
        return int32_t(block.id);
    }
    return 0;
}

static int32_t restore_object(uint8_t* object, void* context)
{
    // The callback for dobj_find_first during a Restore; it returns non-zero to stop once any
    // object has failed.
    auto& restore = *static_cast<RestoreContext*>(context);
    restore.current = dobj_id(object);
    DisplayMsgArg arg;
    arg.caller_data = &restore;
    arg.stream = read_piece;
    arg.result = piece_slot();
    // The record came from saved bytes: the handles it names belong to the run that saved it,
    // and may be the very numbers this run has just handed out for the restored pieces.
    arg.word_param = 1;
    dobj_send(object, kMsgRestoreData, &arg);
    if (arg.sub_code && !restore.status)
        restore.status = arg.sub_code;
    // Cleared after the object's own handler ran, so no restored object enters the run with
    // pending update or damage.
    dobj_set_list_word(object, kDobjUpdate, 0);
    dobj_set_list_word(object, kDobjDamage, 0);
    restore.reached.push_back(restore.current);
    return restore.status != 0;
}

// Every entry must lie inside the data: they are read without a second look.
static bool index_fits(std::span<const uint8_t> index, std::span<const uint8_t> data)
{
    // A length that is not a multiple of 16 means a cut entry. Checking the offset first keeps the
    // subtraction from wrapping: with 100 data bytes, offset 90 with length 10 fits, but length 11
    // fails.
    if (index.size() % kIndexEntrySize != 0)
        return false;
    for (size_t at = 0; at < index.size(); at += kIndexEntrySize) {
        PieceEntry entry = piece_entry_at(index.data() + at);
        if (entry.offset > data.size() || entry.length > data.size() - entry.offset)
            return false;
    }
    return true;
}

// A kind built on a group keeps its member list between header and tail: a record without
// room for it cannot be one.
static bool fits_kind(const uint8_t* record, uint32_t kind)
{
    // Only kKindDisplayIcon and kKindDrawingSurface need the extra list header; any other kind
    // passes.
    bool on_group = kind == kKindDisplayIcon || kind == kKindDrawingSurface;
    return !on_group || dobj_length(record) >= kDobjHeaderSize + kDlistHeaderSize + kIconTailSize;
}

static void make_placeholder(uint8_t* record)
{
    // The record keeps its bytes but becomes a base object, deleted and invisible, so its stored
    // handler is never called.
    dobj_set_kind(record, kDobjKindBase);
    dobj_set_flags(record, uint16_t((dobj_flags(record) | kDobjDeleted) & ~kDobjVisible));
}

// Kinds back from their stored form; what is not a whole icon object of a known kind comes
// back as a deleted placeholder whose old handler never runs. The highest id is answered.
static uint32_t restore_kinds(uint8_t* bytes, uint32_t used)
{
    // Every record counts toward the highest id, placeholders included, so a later id never
    // repeats one on the stage.
    uint32_t highest = 0;
    for (uint32_t offset = 2; offset < used && plat::load_u16le(bytes + offset) != 0;
         offset += dobj_length(bytes + offset) + 2u) {
        uint8_t* record = bytes + offset;
        highest = std::max(highest, dobj_id(record));
        // An icon object is one stored with header kind 0 and long enough for an icon tail. Its
        // tail is the record's last kIconTailSize bytes. Records saved with kStoredForeignKind
        // fail this test and become placeholders.
        bool icon
            = dobj_kind(record) == 0 && dobj_length(record) >= kDobjHeaderSize + kIconTailSize;
        uint8_t* tail = icon ? record + dobj_length(record) - kIconTailSize : nullptr;
        uint32_t kind
            = icon ? dobj_index_to_handler(int32_t(plat::load_u32le(tail + kIconTailKind))) : 0;
        // A known icon gets the wrapper kind in its header and the handler back in its tail. An
        // index that maps to a group-based kind without room for the member list is refused.
        if (icon && fits_kind(record, kind)) {
            dobj_set_kind(record, kDobjKindIconWrapper);
            plat::store_u32le(tail + kIconTailKind, kind);
        } else {
            make_placeholder(record);
        }
        dobj_set_list_word(record, kDobjUpdate, 0);
        dobj_set_list_word(record, kDobjDamage, 0);
    }
    return highest;
}

// The restored objects' data is their own, the rest is last run's: the ones that took their
// pieces back are destroyed properly, the rest dropped unheard.
static void drop_stage(const std::vector<uint32_t>& reached)
{
    DisplayList& stage = dlist_stage();
    // Only objects in reached hear kMsgDestroy. If the lock fails none hear anything, but the list
    // is still freed.
    if (dlist_lock(stage)) {
        for (uint8_t* object = dlist_first(stage); object; object = dlist_next(object)) {
            bool took_back
                = std::find(reached.begin(), reached.end(), dobj_id(object)) != reached.end();
            if (took_back)
                dobj_send(object, kMsgDestroy, nullptr);
        }
        dlist_unlock(stage);
    }
    dlist_free(stage);
}

static void release_stage()
{
    // Unlike drop_stage, every object on the stage hears kMsgDestroy before the list is freed.
    DisplayMsgArg arg;
    dlist_broadcast(dlist_stage(), 0, kMsgDestroy, &arg);
    dlist_free(dlist_stage());
}

// The stage takes the stored block: 0, or 5001 when it is no list block.
static int take_list(std::span<const uint8_t> list, uint32_t& highest)
{
    // The old stage goes first, so an error below still leaves an empty stage. An empty list is an
    // empty stage and success.
    release_stage();
    highest = 0;
    if (list.empty())
        return 0;
    // The size bound keeps the uint32_t casts below exact, and dlist_check_block refuses bytes
    // that are not a list block.
    if (list.size() > UINT32_MAX || !dlist_check_block(list.data(), uint32_t(list.size())))
        return kErrStateSize;
    MemHandle block = mem_alloc_copy(list.data(), list.size());
    uint8_t* bytes = block ? static_cast<uint8_t*>(mem_lock(block)) : nullptr;
    if (!bytes) {
        mem_free(block);
        return kErrOutOfMemory;
    }
    // Kinds are restored in the private copy before the stage takes it, so no stored handler index
    // is ever called.
    highest = restore_kinds(bytes, uint32_t(list.size()));
    mem_unlock(block);
    DisplayList& stage = dlist_stage();
    stage.block = block;
    stage.used = uint32_t(list.size());
    return 0;
}

int screen_state_restore_from(std::span<const uint8_t> list, std::span<const uint8_t> data,
    std::span<const uint8_t> index, bool objects_present)
{
    // The checks run in order: the list is taken, then the objects' records must be present, then
    // the index must fit the data, and only then do the objects hear Restore. Any error destroys
    // just the objects that took pieces back and frees the stage.
    uint32_t highest = 0;
    int error = take_list(list, highest);
    if (!error && !objects_present)
        error = kErrObjectRecordsMissing;
    if (!error && !index_fits(index, data))
        error = kErrStateSize;
    RestoreContext restore;
    if (!error) {
        restore.data = data;
        restore.index = index;
        dobj_find_first(&dlist_stage(), restore_object, &restore);
        error = restore.status;
    }
    if (error) {
        drop_stage(restore.reached);
        return error;
    }
    // The next id is raised past every restored id: if the small state gave 5 but the list holds
    // id 9, new objects start at 10.
    if (dlist_next_id() <= highest) {
        dlist_set_next_id(highest + 1);
    }
    return 0;
}

static int restore_state(ModuleMessage* message)
{
    // Same size check as a Save.
    if (message->size != kPresentationStateSize || !message->state)
        return kErrStateSize;
    // The small state comes first, because it names the records read below.
    uint32_t next_id = read_state(message->state);
    screen_pending_transition().effect = 0;
    // A stored id of 0, as Init writes, becomes 1.
    dlist_set_next_id(next_id == 0 ? 1 : next_id);
    std::vector<uint8_t> palette;
    if (urec_read(s_state.records.palette, palette) || !pal_restore_entries(palette))
        return kErrOutOfMemory;
    std::vector<uint8_t> list, data, index;
    if (urec_read(s_state.records.list, list)) {
        // A list record that cannot be read leaves no stage at all.
        release_stage();
        return kErrOutOfMemory;
    }
    // A missing data or index record gives 5002 from screen_state_restore_from.
    bool present = urec_read(s_state.records.data, data) == 0
        && urec_read(s_state.records.index, index) == 0;
    return screen_state_restore_from(list, data, index, present);
}

// --- the other module messages -----------------------------------------------------------------

static void broadcast(int message, int16_t sub_code)
{
    // The sub_code carries the message's detail, such as 0 for suspend and 1 for resume.
    DisplayMsgArg arg;
    arg.sub_code = sub_code;
    dlist_broadcast(dlist_stage(), 0, message, &arg);
}

static int init_state(ModuleMessage* message)
{
    // Each Init takes four fresh record numbers, which the small state then carries.
    s_state.records.list = urec_new_id();
    s_state.records.data = urec_new_id();
    s_state.records.index = urec_new_id();
    s_state.records.palette = urec_new_id();
    pal_use_piece_palette();
    screen_pending_transition().effect = -1;
    dobj_erase_all();
    dobj_set_pointer_tracking(false);
    // The caller learns the state's size, and a buffer, when given, gets a state whose next id is
    // 0.
    message->size = kPresentationStateSize;
    if (message->state)
        write_state(message->state, 0);
    return 0;
}

static void release_state()
{
    // Release keeps the records and destroys the objects; Delete below erases the objects and
    // deletes the list, data and index records.
    release_stage();
    (void)bmcache_flush();
    bus_post(BusEvent::stage_released);
}

static void delete_state()
{
    dobj_erase_all();
    (void)bmcache_flush();
    (void)urec_delete(s_state.records.list);
    (void)urec_delete(s_state.records.data);
    (void)urec_delete(s_state.records.index);
    bus_post(BusEvent::stage_released);
}

static void window_shown()
{
    // The motion event is posted only while the piece runs, but the objects hear of the window
    // either way.
    if (!exec_suspended())
        bus_post(BusEvent::stage_motion, 1);
    broadcast(kMsgWindowShown, 0);
}

static void window_closing()
{
    // The objects hear of the closing before the deleted ones are purged.
    broadcast(kMsgWindowClosing, 0);
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    bus_post(BusEvent::stage_motion, 0);
}

int screen_state_module_handler(ModuleMessage* message)
{
    // Messages this module does not know answer 0.
    switch (message->message) {
    case kModInit: return init_state(message);
    case kModRestore: return restore_state(message);
    case kModSave: return save_state(message);
    case kModRelease: release_state(); return 0;
    case kModDelete: delete_state(); return 0;
    case kModSuspend:
        broadcast(kMsgSuspendResume, 0);
        bus_post(BusEvent::stage_motion, 0);
        return 0;
    case kModResume:
        broadcast(kMsgSuspendResume, 1);
        // The stage is only said to move again when a window exists.
        if (screen_window())
            bus_post(BusEvent::stage_motion, 1);
        return 0;
    case kModAppActivate: dobj_focus_activation(1); return 0;
    case kModAppDeactivate: dobj_focus_activation(0); return 0;
    case kModWindowShown: window_shown(); return 0;
    case kModWindowClosing: window_closing(); return 0;
    default: return 0;
    }
}

// --- start-up ----------------------------------------------------------------------------------

void screen_state_init() { modmsg_register(kSlotPresentation, screen_state_module_handler); }

void screen_state_reset()
{
    // Clears the record numbers and the focus state together.
    s_state = ModuleState {};
    dobj_focus_reset();
}
