/*
 * Keeps per-icon statistics records of kIconStatsSize bytes back to back in one vector, with a map
 * from icon to record position. record_of finds a record, or appends one for a write until
 * kIconStatsMax, so reads for icons without a record give 0 and writes past the limit are dropped.
 * A record may own an IdSet whose handle sits in the record, and that set is freed when the block
 * is forgotten or the set replaced. The module stores the block and the sets in two learner
 * records: the block with nonzero handles turned into 1, and the sets as a tag list keyed by node
 * number. Restore reverses this through icon_stats_load and attach_sets, and suspend and resume
 * pause and resume every stopwatch.
 */
#include "runtime/engine/records/icon_stats.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/record_fields.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/engine/records/urec.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

// Six bytes: a u32 value, then the pause bits, then the stopped byte.
Stopwatch watch_at(const uint8_t* bytes)
{
    return Stopwatch { load_u32le(bytes), bytes[4], bytes[5] };
}

void store_watch(uint8_t* bytes, const Stopwatch& watch)
{
    store_u32le(bytes, watch.value);
    bytes[4] = watch.pause_bits;
    bytes[5] = watch.stopped;
}

constexpr int16_t kStatsSavedSize = 48;

// The small state: the handle slot (0: it means nothing in another run), the block's and the
// sets' records, the record accessed last (its set handle 0) and the record count.
struct SavedStats {
    uint32_t handle = 0;
    uint16_t block_record = 0;
    uint16_t sets_record = 0;
    uint8_t current[kIconStatsSize] = {};
    uint16_t count = 0;
};

// The field order fixes the small-state layout, and the static_assert below ties it to the 48
// bytes that save and restore check.
constexpr auto saved_stats_fields = [](auto& s, auto& saved) {
    s.u32le(saved.handle);
    s.u16le(saved.block_record);
    s.u16le(saved.sets_record);
    s.bytes(saved.current);
    s.u16le(saved.count);
};
static_assert(plat::fields_size<SavedStats>(saved_stats_fields) == size_t(kStatsSavedSize));

SavedStats saved_stats_at(const uint8_t* state)
{
    SavedStats saved;
    (void)plat::read_fields(saved_stats_fields, state, size_t(kStatsSavedSize), saved);
    return saved;
}

// block holds the records, index maps icon to position, and current is the last position touched.
// The two ids name the learner records for the block and the sets, 0 when none.
struct StatsState {
    std::vector<uint8_t> block; // the records, back to back
    std::unordered_map<IconId, int> index; // icon -> record position
    int current = -1; // the record accessed last, kept in the small state
    uint16_t block_record = 0;
    uint16_t sets_record = 0;
};

StatsState s_stats;

enum class Access { read, write };

int record_count() { return int(s_stats.block.size() / kIconStatsSize); }

// The icon's record, created at the end of the block for a write; null when the icon has none
// (a read) or the block is full (a write, which is then lost).
uint8_t* record_of(IconId icon, Access access)
{
    if (icon == 0)
        return nullptr;
    auto found = s_stats.index.find(icon);
    if (found != s_stats.index.end()) {
        // current moves on reads too, so the small state copies whichever record was touched last.
        s_stats.current = found->second;
        return &s_stats.block[size_t(found->second) * kIconStatsSize];
    }
    // A read never creates a record; a write returns null once kIconStatsMax records exist.
    if (access == Access::read || record_count() >= kIconStatsMax)
        return nullptr;
    int position = record_count();
    // The resize may move the block, so a pointer from an earlier record_of must not be kept
    // across this call. The new bytes are zero, so every field of a fresh record, set handle
    // included, starts at 0.
    s_stats.block.resize(s_stats.block.size() + kIconStatsSize);
    uint8_t* record = &s_stats.block[size_t(position) * kIconStatsSize];
    store_u32le(record + kStatIcon, icon);
    s_stats.index[icon] = position;
    s_stats.current = position;
    return record;
}

uint16_t flags_of(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? load_u16le(record + kStatFlags) : 0;
}

void set_flags(IconId icon, uint16_t mask, uint16_t bits)
{
    // Only the bits in mask change: flags 0x00F1 with mask 0x0003 and bits 0x0006 give 0x00F0 |
    // 0x0002 = 0x00F2.
    if (uint8_t* record = record_of(icon, Access::write))
        store_u16le(record + kStatFlags,
            uint16_t((load_u16le(record + kStatFlags) & ~mask) | (bits & mask)));
}

IdSet set_at(const uint8_t* record) { return IdSet(load_u32le(record + kStatEraseSet)); }

void free_sets()
{
    for (int n = 0; n < record_count(); n++)
        idset_free(set_at(&s_stats.block[size_t(n) * kIconStatsSize]));
}

void forget_block()
{
    // The sets are freed before the block is cleared, because their handles live only in the
    // records.
    free_sets();
    s_stats.block.clear();
    s_stats.index.clear();
    s_stats.current = -1;
}

// Sets are stored under their icon's node number (tags are 16-bit).
uint16_t set_tag(IconId icon) { return uint16_t(node_icon_number(icon)); }

void write_small_state(uint8_t* out)
{
    SavedStats saved;
    saved.block_record = s_stats.block_record;
    saved.sets_record = s_stats.sets_record;
    // The range check covers a current left over from a larger block; otherwise the copied record
    // stays all zero.
    if (s_stats.current >= 0 && s_stats.current < record_count())
        std::copy_n(&s_stats.block[size_t(s_stats.current) * kIconStatsSize], kIconStatsSize,
            saved.current);
    // The handle is zeroed only in the copy; the live record keeps its set.
    store_u32le(saved.current + kStatEraseSet, 0);
    saved.count = uint16_t(record_count());
    (void)plat::write_fields(saved_stats_fields, saved, out, size_t(kStatsSavedSize));
}

// The block as stored: the set handles mean nothing in another run.
std::vector<uint8_t> stored_block()
{
    // A copy, so the live handles stay. Each nonzero handle becomes 1, which marks for attach_sets
    // the records that had a set.
    std::vector<uint8_t> bytes = s_stats.block;
    for (size_t at = 0; at < bytes.size(); at += kIconStatsSize)
        if (load_u32le(&bytes[at + kStatEraseSet]))
            store_u32le(&bytes[at + kStatEraseSet], 1);
    return bytes;
}

// Builds a tag list of each set's bytes under its icon's node-number tag and writes it to
// sets_record. The first failure ends the loop, and the list is freed on every path.
int store_sets()
{
    TagList list = taglist_new();
    if (!list)
        return kErrOutOfMemory;
    int answer = 0;
    for (int n = 0; n < record_count() && answer == 0; n++) {
        const uint8_t* record = &s_stats.block[size_t(n) * kIconStatsSize];
        IdSet set = set_at(record);
        uint16_t tag = set_tag(load_u32le(record + kStatIcon));
        // Records without a set, or whose tag is 0, add nothing to the list.
        if (!set || tag == 0)
            continue;
        const auto* bytes = static_cast<const uint8_t*>(mem_lock(set));
        if (!bytes || !taglist_put(&list, tag, bytes, uint32_t(idset_byte_size(set))))
            answer = kErrOutOfMemory;
        if (bytes)
            mem_unlock(set);
    }
    if (answer == 0) {
        const auto* bytes = static_cast<const uint8_t*>(mem_lock(list));
        // The list is written only when every item went in.
        answer = bytes ? urec_write(s_stats.sets_record, bytes, mem_size(list)) : kErrOutOfMemory;
        if (bytes)
            mem_unlock(list);
    }
    taglist_free(list);
    return answer;
}

int store_all()
{
    // The block is written first; if that write fails, the sets are not written.
    std::vector<uint8_t> block = stored_block();
    if (int error = urec_write(s_stats.block_record, block.data(), block.size()))
        return error;
    return store_sets();
}

int stats_init(ModuleMessage* message)
{
    // Drops any earlier block and its sets, then takes two fresh ids. It writes an empty block and
    // an empty list so that a later restore finds both records.
    forget_block();
    s_stats.block_record = urec_new_id();
    s_stats.sets_record = urec_new_id();
    if (s_stats.block_record == 0 || s_stats.sets_record == 0)
        return kErrOutOfMemory;
    if (int error = store_all())
        return error;
    // The saved size is reported even when no state buffer was given.
    message->size = kStatsSavedSize;
    if (message->state)
        write_small_state(message->state);
    return 0;
}

// Gives every record that had a set its set from the stored list: 0 or kErrStateSize.
int attach_sets(const std::vector<uint8_t>& list)
{
    for (int n = 0; n < record_count(); n++) {
        uint8_t* record = &s_stats.block[size_t(n) * kIconStatsSize];
        // had reads the 0-or-1 marker left by stored_block.
        bool had = load_u32le(record + kStatEraseSet) != 0;
        // A record marked as having a set but with no item in the list keeps 0.
        store_u32le(record + kStatEraseSet, 0); // a stale handle must never be freed or read
        uint16_t tag = set_tag(load_u32le(record + kStatIcon));
        uint16_t length = tag ? taglist_item_length(list.data(), list.size(), tag) : 0;
        if (!had || length == 0)
            continue;
        std::vector<uint8_t> bytes(length);
        (void)taglist_get(list.data(), list.size(), tag, bytes.data(), length);
        IdSet set {};
        // On a load failure this returns at once, and icon_stats_load then forgets the block,
        // which frees the sets already attached.
        if (idset_load(plat::ByteReader(bytes.data(), bytes.size()), &set) != 0)
            return kErrStateSize;
        store_u32le(record + kStatEraseSet, set.id);
    }
    return 0;
}

int stats_restore(ModuleMessage* message)
{
    if (message->size != kStatsSavedSize || !message->state)
        return kErrStateSize;
    SavedStats saved = saved_stats_at(message->state);
    uint16_t block_record = saved.block_record, sets_record = saved.sets_record;
    // The count is read as signed 16 bits, so 0xFFFF becomes -1 and icon_stats_load rejects it.
    int count = int16_t(saved.count);
    std::vector<uint8_t> block;
    std::vector<uint8_t> list;
    if (block_record == 0 || sets_record == 0 || urec_read(block_record, block) != 0
        || urec_read(sets_record, list) != 0)
        return kErrOutOfMemory;
    if (int error = icon_stats_load(block.data(), block.size(), list.data(), list.size(), count))
        return error;
    // The ids are taken only on success; on failure the block is empty and the old ids remain.
    s_stats.block_record = block_record;
    s_stats.sets_record = sets_record;
    return 0;
}

int stats_save(ModuleMessage* message)
{
    if (message->size != kStatsSavedSize || !message->state)
        return kErrStateSize;
    write_small_state(message->state);
    return store_all();
}

// Suspending holds every stopwatch of every record (its pause reason 0); resuming lets go.
void hold_stopwatches(int hold)
{
    for (size_t at = 0; at < s_stats.block.size(); at += kIconStatsSize) {
        for (uint32_t field : { uint32_t(kStatInteractionClock), uint32_t(kStatResponseClock) }) {
            uint8_t* bytes = &s_stats.block[at + field];
            Stopwatch watch = watch_at(bytes);
            (void)clock_stopwatch_control(watch, hold ? kStopwatchPause0 : kStopwatchResume0);
            store_watch(bytes, watch);
        }
    }
}

void forget_records(bool delete_them)
{
    for (uint16_t record : { s_stats.block_record, s_stats.sets_record }) {
        if (record == 0)
            continue;
        if (delete_them)
            (void)urec_delete(record);
        else
            urec_release(record);
    }
    s_stats.block_record = 0;
    s_stats.sets_record = 0;
    // Called after the ids are cleared, so the sets are freed whether the records were released or
    // deleted.
    forget_block();
}

} // namespace

IconId icon_stat_selected_child(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? load_u32le(record + kStatSelected) : 0;
}

void icon_stat_set_selected_child(IconId icon, IconId child)
{
    if (uint8_t* record = record_of(icon, Access::write))
        store_u32le(record + kStatSelected, child);
}

namespace {

uint16_t u16_at(IconId icon, uint32_t field)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? load_u16le(record + field) : 0;
}

void set_u16_at(IconId icon, uint32_t field, uint16_t value)
{
    if (uint8_t* record = record_of(icon, Access::write))
        store_u16le(record + field, value);
}

} // namespace

int icon_stat_tries(IconId icon) { return u16_at(icon, kStatTries); }
void icon_stat_set_tries(IconId icon, int count)
{
    // Clamped to 16 bits: -5 is stored as 0 and 70000 as 65535.
    set_u16_at(icon, kStatTries, uint16_t(std::clamp(count, 0, 0xFFFF)));
}

int icon_stat_add_tries(IconId icon, int count)
{
    icon_stat_set_tries(icon, icon_stat_tries(icon) + count);
    // Read back after the clamp: 65530 plus 10 returns 65535, and a write dropped for a full block
    // returns 0.
    return icon_stat_tries(icon);
}

int icon_stat_path_count(IconId decision)
{
    // The count is cached in the record. A decision without children stores 0, so it is counted
    // again on each call; the count stops at 0xFFFF.
    if (int count = u16_at(decision, kStatPathCount))
        return count;
    int count = 0;
    for (IconId child = node_first_child(decision); child && count < 0xFFFF;
         child = node_next(child))
        count++;
    set_u16_at(decision, kStatPathCount, uint16_t(count));
    return count;
}

int icon_stat_response_status(IconId icon)
{
    return (flags_of(icon) & kStatStatusMask) >> kStatStatusShift;
}
void icon_stat_set_response_status(IconId icon, int status)
{
    // Only two bits are kept: a status of 5 is stored as 1.
    set_flags(icon, kStatStatusMask, uint16_t((status & 3) << kStatStatusShift));
}

bool icon_stat_time_expired(IconId icon) { return flags_of(icon) & kStatFlagTimeExpired; }
void icon_stat_set_time_expired(IconId icon, bool on)
{
    set_flags(icon, kStatFlagTimeExpired, on ? kStatFlagTimeExpired : 0);
}
bool icon_stat_force_caps(IconId icon) { return flags_of(icon) & kStatFlagForceCaps; }
void icon_stat_set_force_caps(IconId icon, bool on)
{
    set_flags(icon, kStatFlagForceCaps, on ? kStatFlagForceCaps : 0);
}

bool icon_stat_stay(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    // Unlike the other flags, an icon without a record reads as stay.
    return !record || (load_u16le(record + kStatFlags) & kStatFlagStay);
}
void icon_stat_set_stay(IconId icon, bool on)
{
    set_flags(icon, kStatFlagStay, on ? kStatFlagStay : 0);
}

void icon_stat_stopwatch(IconId icon, int operation)
{
    // A write access, so the stopwatch gets a record unless the block is full.
    uint8_t* record = record_of(icon, Access::write);
    if (!record)
        return;
    Stopwatch watch = watch_at(record + kStatInteractionClock);
    (void)clock_stopwatch_control(watch, operation);
    store_watch(record + kStatInteractionClock, watch);
}

uint32_t icon_stat_time_in_interaction(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? clock_stopwatch_elapsed(watch_at(record + kStatInteractionClock)) : 0;
}

static void restart_response_clock(uint8_t* record, int32_t time)
{
    // Stores the given time first, then restarts the response clock from zero.
    store_u32le(record + kStatResponseTime, uint32_t(time));
    Stopwatch watch = watch_at(record + kStatResponseClock);
    (void)clock_stopwatch_control(watch, kStopwatchStart);
    store_watch(record + kStatResponseClock, watch);
}

void icon_stat_reset_response_time(IconId icon)
{
    if (uint8_t* record = record_of(icon, Access::write))
        restart_response_clock(record, 0);
}

void icon_stat_take_response_time(IconId icon)
{
    if (uint8_t* record = record_of(icon, Access::write))
        restart_response_clock(
            record, int32_t(clock_stopwatch_elapsed(watch_at(record + kStatResponseClock))));
}

int32_t icon_stat_response_time(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? int32_t(load_u32le(record + kStatResponseTime)) : 0;
}

IconId icon_stat_object_matched(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? load_u32le(record + kStatObjectMatched) : 0;
}

void icon_stat_set_object_matched(IconId icon, IconId object)
{
    if (uint8_t* record = record_of(icon, Access::write))
        store_u32le(record + kStatObjectMatched, object);
}

int icon_stat_call_mark(IconId icon) { return (flags_of(icon) & kStatFlagCallMark) ? 1 : 0; }
void icon_stat_set_call_mark(IconId icon, int on)
{
    set_flags(icon, kStatFlagCallMark, on ? kStatFlagCallMark : 0);
}

int icon_stat_erase_bits(IconId icon) { return flags_of(icon) >> kStatEraseBitsShift; }
void icon_stat_set_erase_bits(IconId icon, int bits)
{
    // Only the low 8 bits of bits are kept, and only the 0xFF00 bits of the flags change.
    set_flags(icon, 0xFF00, uint16_t((bits & 0xFF) << kStatEraseBitsShift));
}

IdSet icon_stat_erase_set(IconId icon)
{
    const uint8_t* record = record_of(icon, Access::read);
    return record ? set_at(record) : IdSet {};
}

// The record takes ownership of set. With no record (icon 0 or a full block) set is freed and 0
// returned; otherwise any different previous set is freed and 1 returned.
int icon_stat_set_erase_set(IconId icon, IdSet set)
{
    uint8_t* record = record_of(icon, Access::write);
    if (!record) {
        idset_free(set);
        return 0;
    }
    IdSet previous = set_at(record);
    if (previous && previous != set)
        idset_free(previous);
    store_u32le(record + kStatEraseSet, set.id);
    return 1;
}

void icon_stat_for_each_set(IconStatSetVisit visit, void* user)
{
    for (int n = 0; n < record_count(); n++) {
        const uint8_t* record = &s_stats.block[size_t(n) * kIconStatsSize];
        // Visits, in block order, only records whose set handle is nonzero.
        if (IdSet set = set_at(record))
            visit(load_u32le(record + kStatIcon), set, user);
    }
}

int icon_stats_count() { return record_count(); }

int icon_stats_load(
    const uint8_t* block, size_t block_size, const uint8_t* list, size_t list_size, int count)
{
    // The old block goes first, so even rejected input leaves no records.
    forget_block();
    if (count < 0 || block_size % kIconStatsSize != 0
        || block_size / kIconStatsSize != size_t(count) || count > kIconStatsMax
        || taglist_check(list, list_size) != 0)
        return kErrStateSize;
    s_stats.block.assign(block, block + block_size);
    // Walking backward leaves the lowest position in the index when an icon appears twice.
    for (int n = count - 1; n >= 0; n--)
        s_stats.index[load_u32le(&s_stats.block[size_t(n) * kIconStatsSize])]
            = n; // the first record wins
    // The set handles in the loaded block are only 0-or-1 markers until attach_sets replaces them.
    if (int error = attach_sets(std::vector<uint8_t>(list, list + list_size))) {
        forget_block();
        return error;
    }
    return 0;
}

int icon_stats_read_stored(const uint8_t* state, size_t size, std::vector<uint8_t>* block)
{
    // Reads the stored block without installing it; its set fields hold only the 0-or-1 markers.
    // On a size mismatch the block comes back empty.
    block->clear();
    if (size != size_t(kStatsSavedSize) || !state)
        return kErrStateSize;
    SavedStats saved = saved_stats_at(state);
    int count = int16_t(saved.count);
    uint16_t record = saved.block_record;
    if (record == 0 || urec_read(record, *block) != 0)
        return kErrOutOfMemory;
    if (count < 0 || count > kIconStatsMax || block->size() != size_t(count) * kIconStatsSize) {
        block->clear();
        return kErrStateSize;
    }
    return 0;
}

int icon_stats_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return stats_init(message);
    case kModRestore: return stats_restore(message);
    case kModSave: return stats_save(message);
    // Release keeps both learner records; delete removes them.
    case kModRelease: forget_records(false); return 0;
    case kModDelete: forget_records(true); return 0;
    case kModSuspend: hold_stopwatches(1); return 0;
    case kModResume: hold_stopwatches(0); return 0;
    default: return 0;
    }
}

void icon_stats_install() { modmsg_register(kSlotIconStats, icon_stats_module); }

void icon_stats_reset()
{
    // forget_block frees the sets; the reset then zeroes the ids without releasing the records.
    forget_block();
    s_stats = StatsState {};
}
