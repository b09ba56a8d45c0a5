// The trigger block as stored: records of 46 + 10n bytes, walked by their lengths and ended by
// a record of kind 1 and length 46. Records are named by their offset, never by a pointer, as
// the block moves when it grows; compaction waits while a walk is in progress.
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Trigger kinds, a record's kind: each live one selects a property handler (trig.h).
enum TrigKind : int {
    kTrigDeleted = 0,
    kTrigEnd = 1,
    kTrigResponse = 2,
    kTrigDisplay = 3,
    kTrigMovieProps = 4,
    kTrigSoundProps = 5,
    kTrigMotionProps = 6,
    kTrigVideoProps = 7,
    kTrigMediaElement = 8,
    kTrigPluginMedia = 9,
};

// The stored forms: a piece's dependency list, and a record of the block.
constexpr size_t kTrigListHeadSize = 12; // u32 unused, u32 period ms, u32 event mask
constexpr size_t kTrigDepSize = 10; // u16 event, i32 value, i32 context
constexpr size_t kTrigRecordHeadSize = 46;
constexpr size_t kTrigBlockLimit = 32240; // a block this size or larger is refused

// A record's head; its dependencies follow it.
struct TrigRecordHead {
    uint16_t length = 0;
    int32_t kind = 0;
    IconId holder = 0; // holding the property
    uint16_t property = 0;
    uint16_t flags = 0;
    uint8_t held[sizeof ScriptValue::bytes] = {};
    int32_t argument = 0;
    IconId context = 0;
    uint32_t period = 0; // ms
    uint32_t mask = 0;
};

inline constexpr auto trig_head_fields = [](auto& s, auto& r) {
    s.u16le(r.length);
    s.u32le(r.kind);
    s.u32le(r.holder);
    s.u16le(r.property);
    s.u16le(r.flags);
    s.bytes(r.held);
    s.u32le(r.argument);
    s.u32le(r.context);
    s.u32le(r.period);
    s.u32le(r.mask);
};
static_assert(plat::fields_size<TrigRecordHead>(trig_head_fields) == kTrigRecordHeadSize);

// Field offsets of a record, which the walks read and write in place.
template <class Field> consteval size_t trig_at(Field TrigRecordHead::*member)
{
    return plat::field_offset(trig_head_fields, member);
}
constexpr size_t kTrigAtLength = trig_at(&TrigRecordHead::length);
constexpr size_t kTrigAtKind = trig_at(&TrigRecordHead::kind);
constexpr size_t kTrigAtHolder = trig_at(&TrigRecordHead::holder);
constexpr size_t kTrigAtProperty = trig_at(&TrigRecordHead::property);
constexpr size_t kTrigAtFlags = trig_at(&TrigRecordHead::flags);
constexpr size_t kTrigAtHeld = trig_at(&TrigRecordHead::held);
constexpr size_t kTrigAtArgument = trig_at(&TrigRecordHead::argument);
constexpr size_t kTrigAtContext = trig_at(&TrigRecordHead::context);
constexpr size_t kTrigAtPeriod = trig_at(&TrigRecordHead::period);
constexpr size_t kTrigAtMask = trig_at(&TrigRecordHead::mask);
constexpr size_t kTrigAtDeps = kTrigRecordHeadSize;

struct TrigDep {
    uint16_t event = 0;
    int32_t value = 0;
    int32_t context = 0;
};

inline constexpr auto trig_dep_fields = [](auto& s, auto& d) {
    s.u16le(d.event);
    s.u32le(d.value);
    s.u32le(d.context);
};
static_assert(plat::fields_size<TrigDep>(trig_dep_fields) == kTrigDepSize);

struct TrigBlock {
    std::vector<uint8_t> bytes; // its size is the capacity
    uint16_t used = 0;
    int walk_depth = 0;
    bool needs_compaction = false;
};

// An empty block of 528 bytes holding the end record.
void tblock_init(TrigBlock& block);
// Room for free_bytes more: the block grows to what it needs + 528; 0 when that would reach
// 32240 bytes.
[[nodiscard]] bool tblock_reserve(TrigBlock& block, size_t free_bytes);
// Inserts a record before the end record: true with its offset in out, false when the block
// cannot grow.
[[nodiscard]] bool tblock_insert(
    TrigBlock& block, const uint8_t* record, size_t length, size_t* out);
// Moves the live records down over deleted ones, unless a walk is in progress.
void tblock_compact(TrigBlock& block);
// True when used bytes are whole records of 46 + 10n bytes, of kinds 0 and 2..9, with the end
// record last and nowhere else, below the size limit.
bool tblock_check(const uint8_t* bytes, size_t used);

// The walk: the first record, the one after, and whether at is the end record.
inline size_t tblock_first(const TrigBlock&) { return 0; }
size_t tblock_next(const TrigBlock& block, size_t at);
bool tblock_at_end(const TrigBlock& block, size_t at);

// Fields.
uint16_t tblock_u16(const TrigBlock& block, size_t at, size_t field);
uint32_t tblock_u32(const TrigBlock& block, size_t at, size_t field);
void tblock_put_u16(TrigBlock& block, size_t at, size_t field, uint16_t value);
void tblock_put_u32(TrigBlock& block, size_t at, size_t field, uint32_t value);
inline int32_t tblock_kind(const TrigBlock& b, size_t at)
{
    return int32_t(tblock_u32(b, at, kTrigAtKind));
}
inline bool tblock_live(const TrigBlock& b, size_t at)
{
    int32_t kind = tblock_kind(b, at);
    return kind >= 2 && kind <= 9;
}
inline uint16_t tblock_flags(const TrigBlock& b, size_t at)
{
    return tblock_u16(b, at, kTrigAtFlags);
}
inline void tblock_set_flags(TrigBlock& b, size_t at, uint16_t flags)
{
    tblock_put_u16(b, at, kTrigAtFlags, flags);
}
ScriptValue tblock_held(const TrigBlock& block, size_t at);
void tblock_set_held(TrigBlock& block, size_t at, const ScriptValue& value);
size_t tblock_dep_count(const TrigBlock& block, size_t at);
TrigDep tblock_dep(const TrigBlock& block, size_t at, size_t index);
void tblock_set_dep(TrigBlock& block, size_t at, size_t index, const TrigDep& dep);

// A stored dependency list's dependency count, or -1 when it is not 12 + 10n bytes or its
// record would reach the size limit.
int tblock_list_deps(size_t length);
