/*
 * Reads and edits lists of tagged records kept in one movable memory block. Every lookup goes
 * through find_record, which walks the list from its start and checks that each header and data
 * span fits in the bytes given, so a list that runs out before its terminator reads as absent.
 * Writers first measure the list with taglist_size. They then either append a record where the
 * terminator was or resize an existing record by moving the tail, and finally write the length and
 * data with write_data. The block is enlarged before any bytes move, so a refused allocation
 * leaves the list as it was. Because the block may move, addresses are fetched again after each
 * change, and data that points into the list is copied out first.
 */
#include "runtime/base/taglist.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A record header is the tag word followed by the length word, so data starts 4 bytes into the
// record.
constexpr size_t kRecordHeader = 4;
constexpr size_t kTerminator = 2;

// Where a walk stopped: the record of the tag looked for, or the terminator.
struct TagRecord {
    size_t offset = 0;
    uint16_t length = 0;
};

// Rounds up to even, so 3 gives 4 and 4 stays 4. Spans are always even, so every header starts on
// an even offset.
static size_t even(size_t length) { return (length + 1) & ~size_t(1); }

// Whole size of a record: 3 data bytes take 4 + 4 = 8 bytes.
static size_t record_span(uint16_t length) { return kRecordHeader + even(length); }

// Walks to the record of tag, or to the terminator for tag 0. False when the tag is absent or
// the list leaves its bytes first; then *end_found tells whether the terminator was reached.
static bool find_record(
    const uint8_t* list, size_t bytes, uint16_t tag, TagRecord& out, bool* end_found = nullptr)
{
    if (end_found)
        *end_found = false;
    // Each step past a record was checked to fit first, so at never passes bytes and the
    // subtraction cannot wrap.
    for (size_t at = 0; list && bytes - at >= kTerminator;) {
        uint16_t record_tag = plat::load_u16le(list + at);
        if (record_tag == 0) {
            out = TagRecord { at, 0 };
            if (end_found)
                *end_found = true;
            // Asking for tag 0 counts as found on reaching the terminator, which is how
            // taglist_size measures a list.
            return tag == 0;
        }
        if (bytes - at < kRecordHeader)
            return false;
        uint16_t length = plat::load_u16le(list + at + 2);
        // A length that would carry the data past the available bytes ends the walk as damaged
        // rather than reading beyond them.
        if (record_span(length) > bytes - at)
            return false;
        if (record_tag == tag) {
            out = TagRecord { at, length };
            return true;
        }
        at += record_span(length);
    }
    return false;
}

static const uint8_t* list_bytes(TagList list)
{
    return static_cast<const uint8_t*>(mem_address(list));
}

TagList taglist_new() { return mem_alloc(kTerminator, kMemMovableZero); }

void taglist_free(TagList list) { mem_free(list); }

size_t taglist_empty_size() { return kTerminator; }

size_t taglist_size(const uint8_t* list, size_t bytes)
{
    TagRecord end;
    // Example: a list with one record of 3 data bytes has its terminator at offset 8, so its size
    // is 10.
    return find_record(list, bytes, 0, end) ? end.offset + kTerminator : 0;
}

int taglist_check(const uint8_t* list, size_t bytes)
{
    return taglist_size(list, bytes) != 0 ? kErrOk : kErrFileDamaged;
}

int taglist_attach(TagList list)
{
    return list ? taglist_check(list_bytes(list), mem_size(list)) : kErrFileDamaged;
}

bool taglist_is_empty(TagList list)
{
    // Below 3 covers both 2, the terminator alone, and 0, a null list or one without a terminator.
    return taglist_size(list_bytes(list), mem_size(list)) < 3 ? 1 : 0;
}

uint16_t taglist_item_length(const uint8_t* list, size_t bytes, uint16_t tag)
{
    TagRecord record;
    return (tag != 0 && find_record(list, bytes, tag, record)) ? record.length : 0;
}

uint16_t taglist_get(const uint8_t* list, size_t bytes, uint16_t tag, void* buffer, uint16_t size)
{
    if (!list)
        return 0;
    TagRecord record;
    // A record longer than the buffer counts as not found, so nothing partial is copied.
    bool found = tag != 0 && find_record(list, bytes, tag, record) && record.length <= size;
    uint16_t copied = found ? record.length : 0;
    if (copied > 0)
        std::memcpy(buffer, list + record.offset + kRecordHeader, copied);
    // This also runs for an absent tag, so the whole buffer is cleared.
    std::memset(static_cast<uint8_t*>(buffer) + copied, 0, size - copied);
    return copied;
}

size_t taglist_get_string(
    const uint8_t* list, size_t bytes, uint16_t tag, char* buffer, size_t size)
{
    if (size == 0)
        return 0;
    buffer[0] = '\0';
    TagRecord record;
    if (tag == 0 || !find_record(list, bytes, tag, record) || record.length == 0)
        return 0;
    // Example: a stored "hello" has length 6. With size 4, "hell" is copied and its last byte
    // becomes NUL, giving "hel" and 3. With size 10, all 6 bytes are copied and 5 is returned.
    size_t count = std::min<size_t>(size, record.length);
    std::memcpy(buffer, list + record.offset + kRecordHeader, count);
    buffer[count - 1] = '\0';
    return count - 1;
}

MemHandle taglist_get_handle(TagList list, uint16_t tag)
{
    TagRecord record;
    if (tag == 0 || !find_record(list_bytes(list), mem_size(list), tag, record))
        return MemHandle {};
    // Locked: the new block's allocation may otherwise purge or move the list.
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(list));
    MemHandle copy = mem_alloc_copy(bytes + record.offset + kRecordHeader, record.length);
    mem_unlock(list);
    // kMemFailed keeps a failed copy apart from the null that means an absent tag.
    return copy ? copy : kMemFailed;
}

uint8_t* taglist_lock_item(TagList list, uint16_t tag, uint16_t* length)
{
    if (length)
        *length = 0;
    // The lock is taken first so the returned pointer stays valid until taglist_unlock_item. Every
    // failure path undoes it, so callers unlock only after a non-null result.
    auto* bytes = static_cast<uint8_t*>(mem_lock(list));
    TagRecord record;
    if (!bytes || tag == 0 || !find_record(bytes, mem_size(list), tag, record)) {
        if (bytes)
            mem_unlock(list);
        return nullptr;
    }
    if (length)
        *length = record.length;
    return bytes + record.offset + kRecordHeader;
}

void taglist_unlock_item(TagList list, const uint8_t* data)
{
    if (data)
        mem_unlock(list);
}

// Makes sure the block has at least size bytes; the block may move.
static bool ensure_size(TagList list, size_t size)
{
    // Only grows the block: one that is already large enough is left as it is.
    return mem_size(list) >= size || mem_realloc(list, int64_t(size), kMemMovable);
}

// Moves the bytes from offset up to the list's end by change (which may be negative).
static void shift_tail(TagList list, size_t offset, size_t list_end, ptrdiff_t change)
{
    uint8_t* bytes = static_cast<uint8_t*>(mem_address(list));
    // memmove is needed because source and destination overlap. The range ends at list_end, so the
    // terminator travels with the tail.
    std::memmove(bytes + ptrdiff_t(offset) + change, bytes + offset, list_end - offset);
}

static void write_data(TagList list, size_t offset, const void* data, uint16_t length)
{
    uint8_t* at = static_cast<uint8_t*>(mem_address(list)) + offset;
    // Only the length is written here; the tag is already in place, either from the existing
    // record or from append_record.
    plat::store_u16le(at + 2, length);
    // Null data reserves room only: the length is stored, but neither the data nor the pad byte is
    // written.
    if (!data)
        return;
    std::memcpy(at + kRecordHeader, data, length);
    if (length % 2 != 0)
        at[kRecordHeader + length] = 0;
}

// Gives the record its new length: growth first enlarges the block, shrinking frees the room
// afterwards (a failed shrink is harmless).
static bool resize_record(TagList list, const TagRecord& record, size_t list_end, uint16_t length)
{
    // Changes are counted in even sizes. Going from 3 to 5 bytes is 4 to 6, a change of +2. Going
    // from 3 to 4 is a change of 0, so only the length word changes.
    ptrdiff_t change = ptrdiff_t(even(length)) - ptrdiff_t(even(record.length));
    size_t record_end = record.offset + record_span(record.length);
    // The block grows before the move, so a refused enlargement returns with nothing shifted.
    if (change > 0 && !ensure_size(list, list_end + size_t(change)))
        return false;
    if (change != 0)
        shift_tail(list, record_end, list_end, change);
    // The block shrinks only after the tail has moved down; a refused shrink just leaves spare
    // bytes past the terminator, which no walk reaches.
    if (change < 0)
        mem_realloc(list, int64_t(mem_size(list)) + change, kMemMovable);
    return true;
}

static bool append_record(TagList list, size_t list_end, uint16_t tag, uint16_t length)
{
    // The new record takes the terminator's place. Example: an empty list (end 2) given 3 bytes
    // needs a span of 8, so the block grows to at least 10 bytes and the new terminator sits at
    // offset 8.
    size_t offset = list_end - kTerminator;
    size_t span = record_span(length);
    if (!ensure_size(list, list_end + span))
        return false;
    uint8_t* at = static_cast<uint8_t*>(mem_address(list)) + offset;
    plat::store_u16le(at, tag);
    plat::store_u16le(at + span, 0);
    return true;
}

bool taglist_delete(TagList list, uint16_t tag)
{
    TagRecord record;
    size_t list_end = taglist_size(list_bytes(list), mem_size(list));
    if (tag == 0 || list_end == 0 || !find_record(list_bytes(list), list_end, tag, record))
        return 0;
    size_t span = record_span(record.length);
    shift_tail(list, record.offset + span, list_end, -ptrdiff_t(span));
    // The block shrinks by the record's span but never below the shortened list's end, so spare
    // bytes it already had are kept.
    mem_realloc(list, int64_t(std::max(mem_size(list) - span, list_end - span)), kMemMovable);
    return 1;
}

bool taglist_put_ex(TagList* list, uint16_t tag, const void* data, uint32_t length, int force)
{
    (void)force;
    if (!list || !*list || tag == 0 || length > kTagListMaxData)
        return 0;
    if (length == 0) {
        taglist_delete(*list, tag);
        return 1;
    }
    size_t list_end = taglist_size(list_bytes(*list), mem_size(*list));
    if (list_end == 0)
        return 0;
    // Data inside the list itself would move with it: copy it out first.
    std::vector<uint8_t> own_copy;
    const uint8_t* base = list_bytes(*list);
    const auto* source = static_cast<const uint8_t*>(data);
    // Data lying inside the block would be moved by ensure_size or shift_tail before write_data
    // copies it.
    if (source && source >= base && source - base < ptrdiff_t(mem_size(*list))) {
        own_copy.assign(
            source, source + std::min<size_t>(length, mem_size(*list) - size_t(source - base)));
        // Bytes past the block's end are filled with zero, so the copy has the full length.
        own_copy.resize(length);
        data = own_copy.data();
    }
    TagRecord record;
    // The search runs on the old address before any resizing; the record's offset stays valid
    // after the block moves.
    bool found = find_record(base, list_end, tag, record);
    if (!found) {
        // A new record's offset is the old terminator's offset, where append_record writes the
        // tag.
        record = TagRecord { list_end - kTerminator, 0 };
        if (!append_record(*list, list_end, tag, uint16_t(length)))
            return 0;
    } else if (record.length != length
        && !resize_record(*list, record, list_end, uint16_t(length))) {
        return 0;
    }
    write_data(*list, record.offset, data, uint16_t(length));
    return 1;
}

bool taglist_put(TagList* list, uint16_t tag, const void* data, uint32_t length)
{
    return taglist_put_ex(list, tag, data, length, 0);
}

bool taglist_put_handle(TagList* list, uint16_t tag, MemHandle data, uint32_t length)
{
    // A null handle deletes and returns 1 even when there is no list to delete from or the tag is
    // 0.
    if (!data) {
        if (list && *list && tag != 0)
            taglist_delete(*list, tag);
        return 1;
    }
    if (mem_is_purged(data) || length > mem_size(data))
        return 0;
    // Locked so that growing the list can neither purge nor move the data.
    const void* bytes = mem_lock(data);
    int result = bytes ? taglist_put(list, tag, bytes, length) : 0;
    mem_unlock(data);
    return result;
}

bool taglist_put_string(TagList* list, uint16_t tag, const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    // A null or empty text takes taglist_put's length-0 path, which still refuses a null list or
    // tag 0.
    if (length == 0)
        return taglist_put(list, tag, nullptr, 0);
    // The limit counts the NUL, so a text of up to 65497 characters fits.
    if (length + 1 > kTagListMaxData)
        return 0;
    return taglist_put(list, tag, text, uint32_t(length + 1));
}

uint16_t taglist_for_each_locked(
    const uint8_t* list, size_t bytes, TagVisit visit, void* user, uint32_t* flags)
{
    if (flags)
        *flags = 0;
    size_t end = taglist_size(list, bytes);
    // The walk stops at the terminator. taglist_size has already shown that every record fits, so
    // these loads stay inside bytes.
    for (size_t at = 0; end != 0 && at + kTerminator < end;) {
        uint16_t tag = plat::load_u16le(list + at);
        uint16_t length = plat::load_u16le(list + at + 2);
        uint32_t word = 0;
        int go_on = visit(tag, list + at + kRecordHeader, length, user, &word);
        if (flags)
            *flags |= word;
        // That tag is returned, and flags already include what the stopping visit set.
        if (go_on == 0)
            return tag;
        at += record_span(length);
    }
    return 0;
}

// Where the walk goes on after visiting tag at offset: past that record as it is now, which
// the visitor may have resized, moved or deleted.
static size_t next_offset(TagList list, size_t at, uint16_t tag)
{
    const uint8_t* bytes = list_bytes(list);
    size_t end = taglist_size(bytes, mem_size(list));
    // The same tag is still at this offset, so the walk steps past its current span, which covers
    // a resize.
    if (end != 0 && at + kTerminator < end && plat::load_u16le(bytes + at) == tag)
        return at + record_span(plat::load_u16le(bytes + at + 2));
    TagRecord record;
    // The record has moved, for example because an earlier one was resized, so the walk goes on
    // past its new place.
    if (find_record(bytes, end, tag, record))
        return record.offset + record_span(record.length);
    return at; // deleted: its follower took its place
}

uint16_t taglist_for_each(TagList list, TagVisit visit, void* user, uint32_t* flags)
{
    if (flags)
        *flags = 0;
    if (!mem_lock(list))
        return 0;
    uint16_t stopped = 0;
    // By offset, with the list measured again each round: the visitor may have changed it.
    for (size_t at = 0;;) {
        // The address is fetched again each round, because a visitor that grows the list may move
        // the block.
        const uint8_t* bytes = list_bytes(list);
        size_t end = taglist_size(bytes, mem_size(list));
        // A visitor that leaves the list without a terminator ends the walk with no error.
        if (end == 0 || at + kTerminator >= end)
            break;
        uint16_t tag = plat::load_u16le(bytes + at);
        uint16_t length = plat::load_u16le(bytes + at + 2);
        uint32_t word = 0;
        int go_on = visit(tag, bytes + at + kRecordHeader, length, user, &word);
        if (flags)
            *flags |= word;
        if (go_on == 0) {
            stopped = tag;
            break;
        }
        at = next_offset(list, at, tag);
    }
    mem_unlock(list);
    return stopped;
}
