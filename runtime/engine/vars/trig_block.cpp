/*
 * Keeps the trigger block as a byte vector of records, each addressed by its offset. tblock_init
 * writes the end record into 528 zeroed bytes; tblock_insert writes a record where the end record
 * stood and a new end record after it; tblock_compact slides the kept records down over deleted
 * ones. used counts the bytes up to and including the end record, so the end record always starts
 * at used - 46. Compaction runs only once needs_compaction is set and walk_depth is 0, because a
 * walk holds offsets that moving records would invalidate.
 */
#include "runtime/engine/vars/trig_block.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"

#include <cstring>

namespace {

// The block's starting size, and the spare room added each time it grows.
constexpr size_t kGrowSlack = 528;

void write_end_record(uint8_t* at)
{
    TrigRecordHead end;
    end.length = uint16_t(kTrigRecordHeadSize);
    end.kind = kTrigEnd;
    (void)plat::write_fields(trig_head_fields, end, at, kTrigRecordHeadSize);
}

} // namespace

void tblock_init(TrigBlock& block)
{
    block.bytes.assign(kGrowSlack, 0);
    write_end_record(block.bytes.data());
    block.used = uint16_t(kTrigRecordHeadSize);
    block.walk_depth = 0;
    block.needs_compaction = false;
}

bool tblock_reserve(TrigBlock& block, size_t free_bytes)
{
    size_t needed = size_t(block.used) + free_bytes;
    if (needed <= block.bytes.size())
        return true;
    // Example: used 500 and 66 more bytes needed gives 566, past a 528-byte vector, so it grows to
    // 1094. If needed + 528 reaches 32240, this fails even when needed alone would fit.
    size_t grown = needed + kGrowSlack;
    if (grown >= kTrigBlockLimit)
        return false;
    block.bytes.resize(grown, 0);
    return true;
}

bool tblock_insert(TrigBlock& block, const uint8_t* record, size_t length, size_t* out)
{
    if (!tblock_reserve(block, length))
        return false;
    // The new record overwrites the end record, whose 46 bytes are already counted in used. That
    // is why reserving only length bytes is enough for the record plus a fresh end record.
    size_t at = block.used - kTrigRecordHeadSize;
    INVARIANT(tblock_at_end(block, at)); // the end record closes the used bytes
    *out = at;
    std::memcpy(block.bytes.data() + at, record, length);
    // The new end record ends at old used + length, inside the room reserved above.
    write_end_record(block.bytes.data() + at + length);
    block.used = uint16_t(block.used + length);
    return true;
}

void tblock_compact(TrigBlock& block)
{
    if (block.walk_depth > 0 || !block.needs_compaction)
        return;
    size_t to = 0;
    for (size_t at = 0;;) {
        // The end record is 46 bytes long and is moved as well, so the compacted block still ends
        // with it.
        size_t length = tblock_u16(block, at, kTrigAtLength);
        bool end = tblock_at_end(block, at);
        if (end || tblock_kind(block, at) != kTrigDeleted) {
            if (to != at)
                std::memmove(block.bytes.data() + to, block.bytes.data() + at, length);
            to += length;
        }
        if (end)
            break;
        at += length;
    }
    // to now points just past the moved end record, so it is the new used.
    block.used = uint16_t(to);
    block.needs_compaction = false;
    INVARIANT(block.used >= kTrigRecordHeadSize && block.used <= block.bytes.size());
}

bool tblock_check(const uint8_t* bytes, size_t used)
{
    if (used < kTrigRecordHeadSize || used >= kTrigBlockLimit)
        return false;
    for (size_t at = 0; at < used;) {
        if (used - at < kTrigRecordHeadSize)
            return false;
        size_t length = plat::load_u16le(bytes + at + kTrigAtLength);
        // Every record must be 46 + 10n bytes long and must fit inside used.
        if (length < kTrigRecordHeadSize || (length - kTrigRecordHeadSize) % kTrigDepSize != 0
            || length > used - at)
            return false;
        int32_t kind = int32_t(plat::load_u32le(bytes + at + kTrigAtKind));
        bool last = at + length == used;
        // Valid only when the end record is exactly the last 46 bytes.
        if (kind == kTrigEnd)
            return last && length == kTrigRecordHeadSize;
        // A deleted (0) or live (2..9) record that ends exactly at used leaves no room for the end
        // record.
        if (kind < 0 || kind > kTrigPluginMedia || last)
            return false;
        at += length;
    }
    return false;
}

size_t tblock_next(const TrigBlock& block, size_t at)
{
    return at + tblock_u16(block, at, kTrigAtLength);
}

bool tblock_at_end(const TrigBlock& block, size_t at) { return tblock_kind(block, at) == kTrigEnd; }

uint16_t tblock_u16(const TrigBlock& block, size_t at, size_t field)
{
    return plat::load_u16le(block.bytes.data() + at + field);
}

uint32_t tblock_u32(const TrigBlock& block, size_t at, size_t field)
{
    return plat::load_u32le(block.bytes.data() + at + field);
}

void tblock_put_u16(TrigBlock& block, size_t at, size_t field, uint16_t value)
{
    plat::store_u16le(block.bytes.data() + at + field, value);
}

void tblock_put_u32(TrigBlock& block, size_t at, size_t field, uint32_t value)
{
    plat::store_u32le(block.bytes.data() + at + field, value);
}

ScriptValue tblock_held(const TrigBlock& block, size_t at)
{
    ScriptValue value;
    std::memcpy(value.bytes, block.bytes.data() + at + kTrigAtHeld, sizeof value.bytes);
    return value;
}

void tblock_set_held(TrigBlock& block, size_t at, const ScriptValue& value)
{
    std::memcpy(block.bytes.data() + at + kTrigAtHeld, value.bytes, sizeof value.bytes);
}

size_t tblock_dep_count(const TrigBlock& block, size_t at)
{
    // Example: a record of length 66 holds (66 - 46) / 10 = 2 dependencies.
    return (tblock_u16(block, at, kTrigAtLength) - kTrigRecordHeadSize) / kTrigDepSize;
}

TrigDep tblock_dep(const TrigBlock& block, size_t at, size_t index)
{
    TrigDep dep;
    (void)plat::read_fields(trig_dep_fields,
        block.bytes.data() + at + kTrigAtDeps + index * kTrigDepSize, kTrigDepSize, dep);
    return dep;
}

void tblock_set_dep(TrigBlock& block, size_t at, size_t index, const TrigDep& dep)
{
    (void)plat::write_fields(trig_dep_fields, dep,
        block.bytes.data() + at + kTrigAtDeps + index * kTrigDepSize, kTrigDepSize);
}

int tblock_list_deps(size_t length)
{
    if (length < kTrigListHeadSize || (length - kTrigListHeadSize) % kTrigDepSize != 0)
        return -1;
    // The record is the list and 34 bytes more; its length is a u16 and the block is limited.
    if (length + kTrigRecordHeadSize - kTrigListHeadSize >= kTrigBlockLimit)
        return -1;
    // Example: a 32-byte list gives (32 - 12) / 10 = 2 dependencies, and its record is 32 + 34 =
    // 66 bytes.
    return int((length - kTrigListHeadSize) / kTrigDepSize);
}
