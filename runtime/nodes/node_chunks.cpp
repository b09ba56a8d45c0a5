/*
 * Gives access to an icon's chunks, the records listed in its chunk-list property.
 * node_chunks_open decodes the property into an idset32 and replaces its first item with the icon.
 * chunk_record builds each chunk's record id from that item's upper 16 bits and the chunk's own
 * item value. The other calls take a list from open and a chunk number from 1 to
 * node_chunks_count. A list stays live until node_chunks_close; node_chunks_total_size and
 * node_chunks_purge open and close their own.
 */
#include "runtime/nodes/node_chunks.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/nodes/node_group.h"
#include "runtime/store/rec_store.h"

#include <algorithm>

namespace {

// The record of item n + 1, 0 when n is out of range or the item names no record.
RecordId chunk_record(ChunkList list, int32_t n)
{
    // Chunk n is item n + 1 because item 1 holds the icon, and n < count keeps n + 1 inside the
    // set, so 4 items give chunks 1-3. A value of 0 or above 0xFFFF means no record.
    if (!list || n < 1 || n >= idset32_count(list))
        return 0;
    uint32_t number = idset32_get(list, n + 1);
    if (number == 0 || number > 0xFFFF)
        return 0;
    return rec_make_id(idset32_get(list, 1) >> 16, number);
}

} // namespace

ChunkList node_chunks_open(IconId icon)
{
    // The copy is freed below. An empty handle and kMemFailed both mean the icon has no list.
    MemHandle stored = node_get_prop(icon, kPropChunkList);
    if (!stored || stored == kMemFailed)
        return ChunkList {};
    // The copy's block may be larger than the property (blocks have at least 8 bytes): only
    // the property's own bytes are read.
    size_t list_length = 0;
    const uint8_t* props = node_props(icon, &list_length);
    // A 6-byte property in an 8-byte block reads only 6 bytes.
    size_t length = std::min<size_t>(
        taglist_item_length(props, list_length, kPropChunkList), mem_size(stored));
    ChunkList list;
    MemLock bytes(stored); // the load allocates, which may move an unlocked copy
    plat::ByteReader reader(bytes.get(), length);
    int result = idset32_load(reader, &list);
    bytes.unlock();
    mem_free(stored);
    if (result != kErrOk)
        return ChunkList {};
    // chunk_record takes the upper 16 bits of every id from item 1. If the icon cannot be stored
    // there, the list is freed and an empty one returned.
    if (!idset32_set(list, 1, icon)) {
        idset_free(list);
        return ChunkList {};
    }
    return list;
}

// Returns an empty list, so a caller can write list = node_chunks_close(list).
ChunkList node_chunks_close(ChunkList list)
{
    idset_free(list);
    return ChunkList {};
}

int32_t node_chunks_count(ChunkList list)
{
    // The first item is the icon, not a chunk, so sets of 0 or 1 items have no chunks.
    int32_t count = idset32_count(list);
    return count > 1 ? count - 1 : 0;
}

uint32_t node_chunk_size(ChunkList list, int32_t n)
{
    RecordId id = chunk_record(list, n);
    return id != 0 ? rec_size(id, kSizeUnpacked) : 0;
}

uint32_t node_chunk_stored_size(ChunkList list, int32_t n)
{
    RecordId id = chunk_record(list, n);
    return id != 0 ? rec_size(id, kSizeStored) : 0;
}

uint64_t node_chunks_total_size(IconId icon)
{
    ChunkList list = node_chunks_open(icon);
    // The sum is 64-bit so that many 32-bit stored sizes cannot overflow it; items naming no
    // record add 0.
    uint64_t total = 0;
    for (int32_t n = 1; n <= node_chunks_count(list); n++)
        total += node_chunk_stored_size(list, n);
    node_chunks_close(list);
    return total;
}

MemHandle node_chunk_get(ChunkList list, int32_t n)
{
    RecordId id = chunk_record(list, n);
    return id != 0 ? rec_get(id) : MemHandle {};
}

void node_chunk_release(ChunkList list, int32_t n)
{
    // Only items that name a record are released.
    if (RecordId id = chunk_record(list, n))
        rec_release(id, kReleaseOne);
}

void node_chunks_purge(IconId icon)
{
    ChunkList list = node_chunks_open(icon);
    for (int32_t n = 1; n <= node_chunks_count(list); n++)
        if (RecordId id = chunk_record(list, n))
            rec_discard(id);
    node_chunks_close(list);
}

bool rec_chunks_item_ready(ChunkList list, int32_t n)
{
    RecordId id = chunk_record(list, n);
    // An item that names no record counts as ready, so a check over every item is not held back by
    // it.
    return id != 0 ? rec_is_available(id) : 1;
}

int rec_chunks_item_request(ChunkList list, int32_t n)
{
    RecordId id = chunk_record(list, n);
    return id != 0 ? rec_request(id) : 0;
}
