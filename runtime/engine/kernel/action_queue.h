// The kernel action queue: a move from one icon to another is planned as small kernel actions
// (exits, entries, pane runs, frame changes), queued, and run from the end of the block. The
// block and its counters are kSlotActionQueue and survive a save, so a pane that was running when
// the learner left goes on where it stood.
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum KernelActionOp : uint32_t {
    kActEnterContainer = 1,
    kActExitIcon = 2,
    kActStartIcon = 3,
    kActNewSequence = 4,
    kActFrameworkExit = 5,
    kActNavValues = 6,
    kActDropFrame = 7,
    kActTransferFrame = 8,
    kActEraseDisplays = 9,
    kActGoTo = 10,
    kActCallPerpetual = 11,
    kActReturnPerpetual = 12,
    kActContinueAfter = 13,
};

struct KernelAction {
    uint32_t op = 0;
    uint32_t icon = 0;
    uint32_t state = 0; // a kernel state; for kActEnterContainer the common ancestor
    uint32_t second = 0;
    uint16_t flags = 0;
};

constexpr size_t kKernelActionSize = 18;
constexpr size_t kQueueSavedSize = 22;
constexpr int kQueueGrowEntries = 50;

inline constexpr auto kernel_action_fields = [](auto& s, auto& a) {
    s.u32le(a.op);
    s.u32le(a.icon);
    s.u32le(a.state);
    s.u32le(a.second);
    s.u16le(a.flags);
};
static_assert(plat::fields_size<KernelAction>(kernel_action_fields) == kKernelActionSize);

// The small state as saved: the block's handle (written 0: it means nothing once stored), its
// capacity, the count, the cursor, the block's record and the size of an entry.
struct QueueState {
    uint32_t capacity = 0;
    uint32_t count = 0;
    uint32_t cursor = 0;
    uint16_t record = 0;
    uint32_t entry_size = 0;
};

inline constexpr auto queue_state_fields = [](auto& s, auto& q) {
    s.pad(4);
    s.u32le(q.capacity);
    s.u32le(q.count);
    s.u32le(q.cursor);
    s.u16le(q.record);
    s.u32le(q.entry_size);
};
static_assert(plat::fields_size<QueueState>(queue_state_fields) == kQueueSavedSize);

void kaction_encode(const KernelAction& action, uint8_t out[kKernelActionSize]);
KernelAction kaction_decode(const uint8_t* in);

// Without keep the queue empties; the cursor becomes the count, so new entries run before the
// ones that wait.
void exec_queue_reset(uint32_t entry_size, int keep);
// Inserts at the cursor: true, or false when the block cannot grow (nothing is queued).
[[nodiscard]] bool exec_queue_push(const KernelAction& action);
// Inserts the whole plan in order, or nothing when the block cannot take all of it: true or false.
[[nodiscard]] bool exec_queue_push_plan(const std::vector<KernelAction>& plan);
// Takes the last entry: true, or false when the queue is empty.
[[nodiscard]] bool exec_queue_take(KernelAction* out);
int exec_queue_count();
int exec_queue_cursor();
uint32_t exec_queue_capacity();
// Entry n (0 first); a zero action outside the queue.
KernelAction exec_queue_entry(int n);
// The most entries the block may hold (tests make it small to see a move refused).
void exec_queue_set_limit(int entries);

// The module of kSlotActionQueue.
int action_queue_module(ModuleMessage* message);
// Empty, no record (tests and the release).
void exec_queue_reset_all();
