/*
 * Holds the kernel's pending actions as fixed-size encoded entries in one byte block, inserted at
 * a cursor and taken from the end, so higher indices run first. A push first grows the block in
 * steps of kQueueGrowEntries entries within a limit and only then inserts, so it queues all its
 * actions or none. The module handler saves the used entries into a record and the counters into a
 * small state, and a restore checks every stored action before replacing the live queue.
 */
#include "runtime/engine/kernel/action_queue.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/records/urec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// 1 << 20 is 1048576 entries; the limit outlives queue_init and exec_queue_reset_all.
constexpr int kDefaultLimit = 1 << 20;

struct Queue {
    std::vector<uint8_t> block; // count x entry size bytes in use
    uint32_t capacity = 0; // bytes, grown by 50 entries at a time
    uint32_t count = 0;
    // Index where inserts land; entries at and above it are taken before those below.
    uint32_t cursor = 0;
    uint32_t entry_size = kKernelActionSize;
    uint16_t record = 0;
    int limit = kDefaultLimit;
};

Queue s_queue;

// The block holds capacity bytes and the entries fit in it.
bool consistent(const Queue& q)
{
    return q.entry_size == kKernelActionSize && q.block.size() == q.capacity
        && uint64_t(q.count) * q.entry_size <= q.capacity;
}

// Makes room for n more entries: false when the block may not grow that far.
bool reserve(uint32_t n)
{
    Queue& q = s_queue;
    // The limit counts entries and is checked before any allocation; capacity then grows by 50 x
    // 18 = 900 bytes until it covers need, so from 0, three entries need 54 bytes and the block
    // grows to 900.
    uint64_t need = uint64_t(q.count + n) * q.entry_size;
    if (q.count + uint64_t(n) > uint64_t(q.limit))
        return false;
    uint64_t step = uint64_t(q.entry_size) * kQueueGrowEntries;
    uint64_t capacity = q.capacity;
    while (capacity < need)
        capacity += step;
    // A failed resize returns false with capacity and count unchanged.
    try {
        q.block.resize(size_t(capacity));
    } catch (const std::bad_alloc&) {
        return false;
    }
    q.capacity = uint32_t(capacity);
    return true;
}

void insert(const KernelAction& action)
{
    Queue& q = s_queue;
    INVARIANT(
        consistent(q) && q.cursor <= q.count && uint64_t(q.count + 1) * q.entry_size <= q.capacity);
    uint8_t* at = q.block.data() + size_t(q.cursor) * q.entry_size;
    // Entries from the cursor up shift one slot and the new one takes the cursor's slot; the
    // cursor stays, so the next insert lands below this one and is taken after it.
    std::memmove(at + q.entry_size, at, size_t(q.count - q.cursor) * q.entry_size);
    std::fill(at, at + q.entry_size, uint8_t(0));
    kaction_encode(action, at);
    q.count++;
}

} // namespace

void kaction_encode(const KernelAction& action, uint8_t out[kKernelActionSize])
{
    (void)plat::write_fields(kernel_action_fields, action, out, kKernelActionSize);
}

KernelAction kaction_decode(const uint8_t* in)
{
    KernelAction action;
    (void)plat::read_fields(kernel_action_fields, in, kKernelActionSize, action);
    return action;
}

void exec_queue_reset(uint32_t entry_size, int keep)
{
    Queue& q = s_queue;
    // Entries are always actions; a different size would misread the block.
    INVARIANT(entry_size == kKernelActionSize);
    q.entry_size = kKernelActionSize;
    if (!keep)
        q.count = 0;
    q.cursor = q.count;
}

static void fix_cursor()
{
    // Takes lower the count without moving the cursor: count 5 and cursor 5 after two takes leave
    // cursor 5 over count 3, clamped here to 3.
    if (s_queue.count < s_queue.cursor)
        s_queue.cursor = s_queue.count;
}

bool exec_queue_push(const KernelAction& action)
{
    fix_cursor();
    if (!reserve(1))
        return false;
    insert(action);
    return true;
}

bool exec_queue_push_plan(const std::vector<KernelAction>& plan)
{
    fix_cursor();
    // Room for the whole plan is reserved first, so no insert fails partway. With W0 W1 waiting
    // and cursor 2, pushing A then B gives W0 W1 B A, taken as A, B, W1, W0.
    if (!reserve(uint32_t(plan.size())))
        return false;
    // Each insert lands before the previous one, so the plan runs in the order given.
    for (const KernelAction& action : plan)
        insert(action);
    return true;
}

bool exec_queue_take(KernelAction* out)
{
    Queue& q = s_queue;
    INVARIANT(consistent(q));
    if (q.count == 0)
        return false;
    // The taken entry's bytes stay in the block and are overwritten by a later insert.
    q.count--;
    *out = kaction_decode(q.block.data() + size_t(q.count) * q.entry_size);
    return true;
}

int exec_queue_count() { return int(s_queue.count); }
int exec_queue_cursor() { return int(s_queue.cursor); }
uint32_t exec_queue_capacity() { return s_queue.capacity; }

KernelAction exec_queue_entry(int n)
{
    if (n < 0 || uint32_t(n) >= s_queue.count)
        return KernelAction {};
    INVARIANT(consistent(s_queue));
    return kaction_decode(s_queue.block.data() + size_t(n) * s_queue.entry_size);
}

void exec_queue_set_limit(int entries) { s_queue.limit = entries > 0 ? entries : kDefaultLimit; }

static void encode_state(uint8_t* out)
{
    const Queue& q = s_queue;
    const QueueState state { q.capacity, q.count, q.cursor, q.record, q.entry_size };
    (void)plat::write_fields(queue_state_fields, state, out, kQueueSavedSize);
}

static int queue_init(ModuleMessage* message)
{
    Queue& q = s_queue;
    int limit = q.limit;
    q = Queue {};
    q.limit = limit;
    // The queue is emptied and a fresh record holding no entries is written; a zero id means no
    // record could be had.
    q.record = urec_new_id();
    if (q.record == 0)
        return kErrOutOfMemory;
    if (int error = urec_write(q.record, nullptr, 0))
        return error;
    // The state's size is reported even when no state buffer is given.
    message->size = int16_t(kQueueSavedSize);
    if (message->state)
        encode_state(message->state);
    return 0;
}

// A stored action names a known op and icons of the running piece (or none).
static bool action_ok(const KernelAction& action)
{
    // A decoded op must lie from kActEnterContainer to kActContinueAfter; for kActEnterContainer
    // the state field is an icon and is checked as one.
    if (action.op < kActEnterContainer || action.op > kActContinueAfter)
        return false;
    if (action.op == kActEnterContainer && !exec_piece_icon_ok(action.state, 1))
        return false;
    if ((action.op == kActGoTo || action.op == kActCallPerpetual)
        && action.state > uint32_t(kStateWaitingSound))
        return false;
    return exec_piece_icon_ok(action.icon, 1) && exec_piece_icon_ok(action.second, 1);
}

static int queue_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kQueueSavedSize) || !message->state)
        return kErrStateSize;
    QueueState state;
    (void)plat::read_fields(queue_state_fields, message->state, kQueueSavedSize, state);
    uint32_t count = state.count, cursor = state.cursor, entry_size = state.entry_size;
    uint16_t record = state.record;
    // Every check runs before s_queue changes, so a failed restore leaves the live queue as it
    // was.
    if (entry_size != kKernelActionSize || cursor > count)
        return kErrStateSize;
    std::vector<uint8_t> block;
    if (record == 0 || urec_read(record, block) != 0)
        return kErrOutOfMemory;
    // The stored block must be exactly count entries long, no spare bytes.
    if (uint64_t(count) * kKernelActionSize != block.size())
        return kErrStateSize;
    for (uint32_t i = 0; i < count; i++)
        if (!action_ok(kaction_decode(block.data() + size_t(i) * kKernelActionSize)))
            return kErrStateSize;
    Queue& q = s_queue;
    q.block = std::move(block);
    q.count = count;
    q.cursor = cursor;
    q.entry_size = entry_size;
    q.record = record;
    // Capacity becomes the stored size with no spare room, so the first push after a restore
    // regrows the block.
    q.capacity = uint32_t(q.block.size());
    return 0;
}

static int queue_save(ModuleMessage* message)
{
    if (message->size != int16_t(kQueueSavedSize) || !message->state)
        return kErrStateSize;
    const Queue& q = s_queue;
    INVARIANT(consistent(q));
    // Only the count x entry size bytes in use are stored, not the spare capacity.
    if (int error = urec_write(q.record, q.block.data(), size_t(q.count) * q.entry_size))
        return error;
    encode_state(message->state);
    return 0;
}

int action_queue_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: return queue_init(message);
    case kModRestore: return queue_restore(message);
    case kModSave: return queue_save(message);
    case kModRelease:
        // Release only forgets the record id; delete also removes the record when there is one.
        urec_release(s_queue.record);
        s_queue.record = 0;
        return 0;
    case kModDelete:
        if (s_queue.record)
            (void)urec_delete(s_queue.record);
        s_queue.record = 0;
        return 0;
    default: return 0;
    }
}

void exec_queue_reset_all()
{
    int limit = s_queue.limit;
    // Drops the record id without telling the record store, keeping only the limit.
    s_queue = Queue {};
    s_queue.limit = limit;
}
