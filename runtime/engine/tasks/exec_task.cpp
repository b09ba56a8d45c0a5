/*
 * Runs the engine's periodic work as records of the periodic-task scheduler. Each record is a
 * scheduler head followed by a function index and two arguments, and one dispatcher calls the
 * function that index names in a table filled by task_set_function. Lookups, removals, suspensions
 * and saves all walk the scheduler with sched_for_each and pick out executor records by their
 * callback and size, so they leave other scheduler tasks alone. The module handler keeps a learner
 * record id: on save the live tasks go into that record, on restore they come back from it, and
 * the handler suspends or resumes the tasks with the engine and its window.
 */
#include "runtime/engine/tasks/exec_task.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/records/urec.h"
#include "runtime/files/sched.h"

#include <vector>

namespace {

// The head comes first so that the scheduler's ScheduledTask pointer and the record share one
// address, which lets the dispatcher and the visitors cast one to the other.
struct ExecTaskRecord {
    ScheduledTask head;
    uint32_t index = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};

struct TaskModule {
    ExecTaskFunction functions[kTaskIndexCount] = {};
    // The learner record id that the module's 2-byte state carries; it stays 0 until kModInit or a
    // restore sets it.
    uint16_t record = 0;
    uint16_t next_tag = 1; // only grows
};

TaskModule s_tasks;

constexpr uint16_t kTaskEventMask = 4;
// The module state is just the record id, stored as a 16-bit little-endian value.
constexpr size_t kTasksSavedSize = 2;
constexpr uint32_t kMinuteMs = 60000;
// One minute more would overflow: 35792 x 60000 = 2,147,520,000, which is past 2,147,483,648.
constexpr int32_t kMaxMinutes = 35791; // minutes x 60000 stays below 2^31

} // namespace

static int exec_task_dispatch(ScheduledTask* task);

// Any other index is dropped by the ALWAYS check. A null function makes that index's tasks end at
// their next run.
void task_set_function(uint32_t index, ExecTaskFunction function)
{
    // Installers name their own slot; the timed save is the executor's.
    if (ALWAYS(index < kTaskIndexCount && index != kTaskSaveRecords))
        s_tasks.functions[index] = function;
}

// The save index always maps to exec_task_save_records, whatever the table holds. An index past
// the table gives null.
static ExecTaskFunction function_of(uint32_t index)
{
    if (index == kTaskSaveRecords)
        return exec_task_save_records;
    return index < kTaskIndexCount ? s_tasks.functions[index] : nullptr;
}

// A function that returns 1 keeps the task for its next interval. A function that returns 0, or an
// index whose slot is still null, makes the scheduler delete the task.
static int exec_task_dispatch(ScheduledTask* task)
{
    INVARIANT(task->record_size >= sizeof(ExecTaskRecord)); // add_record sized it
    auto* record = reinterpret_cast<ExecTaskRecord*>(task);
    ExecTaskFunction function = function_of(record->index);
    return function && function(record->a, record->b) ? kSchedContinue : kSchedDelete;
}

// The callback marks records made by add_record, and the size check guards the cast.
static ExecTaskRecord* as_exec_task(ScheduledTask* task)
{
    if (task->callback != exec_task_dispatch || task->record_size < sizeof(ExecTaskRecord))
        return nullptr;
    return reinterpret_cast<ExecTaskRecord*>(task);
}

// index, a and b form the key being searched for. found_id and interval both stay 0 when no
// executor task matches.
struct Match {
    uint32_t index, a, b;
    uint32_t found_id = 0;
    uint32_t interval = 0;
};

// Stopping at the first match is enough, because task_add never adds a second task for an equal
// triple.
static int find_visitor(ScheduledTask* task, void* user)
{
    auto* match = static_cast<Match*>(user);
    ExecTaskRecord* record = as_exec_task(task);
    if (record && record->index == match->index && record->a == match->a && record->b == match->b) {
        match->found_id = task->task_id;
        match->interval = task->interval;
        return kSchedStop;
    }
    return kSchedContinue;
}

static Match find(uint32_t index, uint32_t a, uint32_t b)
{
    Match match { index, a, b };
    sched_for_each(find_visitor, &match);
    return match;
}

bool task_exists(uint32_t index, uint32_t a, uint32_t b) { return find(index, a, b).found_id; }
uint32_t task_interval(uint32_t index, uint32_t a, uint32_t b)
{
    return find(index, a, b).interval;
}

// These head fields are the same for every executor task. A 0 result from sched_add_prebuilt is
// read as failure.
static uint32_t add_record(ExecTaskRecord& record)
{
    record.head.record_size = uint16_t(sizeof(ExecTaskRecord));
    record.head.callback = exec_task_dispatch;
    record.head.event_mask = kTaskEventMask;
    return sched_add_prebuilt(&record.head);
}

// An equal task already present wins. For example, task_add(kTaskTrigger, 7, 0, 500) after
// task_add(kTaskTrigger, 7, 0, 100) returns true and leaves the interval at 100. A new task copies
// exec_suspended's state, so it cannot run while the kernel is suspended.
bool task_add(uint32_t index, uint32_t a, uint32_t b, uint32_t interval_ms)
{
    INVARIANT(index < kTaskIndexCount); // callers name a slot of the table
    if (task_exists(index, a, b))
        return true;
    ExecTaskRecord record;
    record.head.interval = interval_ms;
    record.head.suspended = exec_suspended() ? 1 : 0;
    record.index = index;
    record.a = a;
    record.b = b;
    return add_record(record);
}

bool task_add_if_absent(uint32_t index, uint32_t a, uint32_t b, uint32_t interval_ms)
{
    return task_add(index, a, b, interval_ms);
}

// Matching tasks are only flagged as deleted, not unlinked, and the walk goes on to the end.
static int remove_visitor(ScheduledTask* task, void* user)
{
    auto* match = static_cast<Match*>(user);
    ExecTaskRecord* record = as_exec_task(task);
    if (record && record->index == match->index && record->a == match->a && record->b == match->b)
        task->deleted = 1;
    return kSchedContinue;
}

void task_remove(uint32_t index, uint32_t a, uint32_t b)
{
    Match match { index, a, b };
    sched_for_each(remove_visitor, &match);
}

static int remove_all_visitor(ScheduledTask* task, void*)
{
    if (as_exec_task(task))
        task->deleted = 1;
    return kSchedContinue;
}

// The user pointer holds run: a nonzero run clears each executor task's suspended flag, and 0 sets
// it.
static int suspend_visitor(ScheduledTask* task, void* user)
{
    if (as_exec_task(task))
        task->suspended = *static_cast<int*>(user) ? 0 : 1;
    return kSchedContinue;
}

void task_suspend_all(int run) { sched_for_each(suspend_visitor, &run); }

static void remove_all() { sched_for_each(remove_all_visitor, nullptr); }

// --- timed saves -------------------------------------------------------------------------------

static void save_callback(uint32_t) { (void)urec_save_all(1); }

// a is the repeat flag: task_schedule_saves passes 1 for a periodic save and 0 for a single one,
// and that 0 return deletes the task after its run. With no defer hook, the save happens at once,
// inside the scheduler's run.
int exec_task_save_records(uint32_t repeat, uint32_t)
{
    // The save runs on a kernel step of its own, as a quit does.
    if (auto defer = hook_table<ExecQuitHooks>().defer)
        defer(save_callback, 0);
    else
        save_callback(0);
    return repeat ? 1 : 0;
}

// For example, 5 minutes gives an interval of 300000 ms, and 40000 minutes is clamped to 35791,
// which is 2,147,460,000 ms. Zero or less adds a single save with an interval of 1.
void task_schedule_saves(int32_t minutes)
{
    // Only the periodic (3, 1, 0) task is replaced, so each SaveRecords sets the one period in
    // force.
    task_remove(kTaskSaveRecords, 1, 0);
    if (minutes > 0) {
        if (minutes > kMaxMinutes)
            minutes = kMaxMinutes;
        // Only memory can refuse the task; the learner's records are then saved when the piece
        // ends, as without SaveRecords.
        (void)task_add(kTaskSaveRecords, 1, 0, uint32_t(minutes) * kMinuteMs);
    } else {
        (void)task_add(kTaskSaveRecords, 0, 0, 1);
    }
}

// --- stored form -------------------------------------------------------------------------------

static void encode_task(const ExecTaskRecord& record, uint8_t* out)
{
    const ScheduledTask& head = record.head;
    const StoredTask stored { uint16_t(kTaskStoredSize), head.task_id, head.interval, head.next_due,
        head.event_mask, head.suspended, head.deleted, record.index, record.a, record.b };
    (void)plat::write_fields(stored_task_fields, stored, out, kTaskStoredSize);
}

struct SaveWalk {
    TagList list;
    int error = 0;
};

// Tasks flagged as deleted are left out. Each saved task takes a fresh tag from next_tag, and a
// failed put stops the walk with kErrOutOfMemory.
static int save_visitor(ScheduledTask* task, void* user)
{
    auto* walk = static_cast<SaveWalk*>(user);
    ExecTaskRecord* record = as_exec_task(task);
    if (!record || task->deleted)
        return kSchedContinue;
    uint8_t bytes[kTaskStoredSize];
    encode_task(*record, bytes);
    if (!taglist_put(&walk->list, s_tasks.next_tag++, bytes, sizeof bytes)) {
        walk->error = kErrOutOfMemory;
        return kSchedStop;
    }
    return kSchedContinue;
}

// The module state receives the record id even when building or writing the list fails later. Once
// made, the list is freed on every path.
static int tasks_save(ModuleMessage* message)
{
    if (message->size != int16_t(kTasksSavedSize) || !message->state)
        return kErrStateSize;
    plat::store_u16le(message->state, s_tasks.record);
    SaveWalk walk;
    walk.list = taglist_new();
    if (!walk.list)
        return kErrOutOfMemory;
    sched_for_each(save_visitor, &walk);
    int error = walk.error;
    if (!error) {
        size_t size = taglist_size(
            static_cast<const uint8_t*>(mem_address(walk.list)), mem_size(walk.list));
        error
            = urec_write(s_tasks.record, MemLock(walk.list).get(), size); // copied into a new block
    }
    taglist_free(walk.list);
    return error;
}

struct RestoreWalk {
    std::vector<ExecTaskRecord> tasks;
    int error = 0;
};

// Only interval, index, a and b are taken from the stored form; the id, due time, mask and flags
// come fresh from add_record and the scheduler. A bad item sets kErrStateSize and returns 0.
static int restore_visitor(uint16_t, const uint8_t* data, uint16_t length, void* user, uint32_t*)
{
    auto* walk = static_cast<RestoreWalk*>(user);
    StoredTask stored;
    if (length != kTaskStoredSize || !plat::read_fields(stored_task_fields, data, length, stored)) {
        walk->error = kErrStateSize;
        return 0;
    }
    ExecTaskRecord record;
    record.head.interval = stored.interval;
    record.index = stored.index;
    record.a = stored.a;
    record.b = stored.b;
    // Intervals stay below 2^31 ms for the scheduler; the index names one of the functions.
    if (record.index >= kTaskIndexCount || record.head.interval >= 0x80000000u) {
        walk->error = kErrStateSize;
        return 0;
    }
    record.head.suspended = 1;
    walk->tasks.push_back(record);
    return 1;
}

// Every item is decoded and checked before remove_all runs, so a damaged record leaves the running
// tasks as they were. A record id of 0 or a failed read is reported as kErrOutOfMemory.
static int tasks_restore(ModuleMessage* message)
{
    if (message->size != int16_t(kTasksSavedSize) || !message->state)
        return kErrStateSize;
    uint16_t record = plat::load_u16le(message->state);
    std::vector<uint8_t> bytes;
    if (record == 0 || urec_read(record, bytes) != 0)
        return kErrOutOfMemory;
    if (taglist_check(bytes.data(), bytes.size()) != 0)
        return kErrStateSize;
    RestoreWalk walk;
    taglist_for_each_locked(bytes.data(), bytes.size(), restore_visitor, &walk, nullptr);
    if (walk.error)
        return walk.error;
    remove_all();
    for (ExecTaskRecord& task : walk.tasks) {
        if (!add_record(task))
            return kErrOutOfMemory;
    }
    s_tasks.record = record;
    urec_release(record);
    // They come back skipped: the Resume that starts the piece lets them run.
    return 0;
}

// Messages not listed here are answered with 0.
int exec_tasks_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        // With a null state, kModInit only reports the 2-byte size.
        s_tasks.record = urec_new_id();
        if (s_tasks.record == 0)
            return kErrOutOfMemory;
        message->size = int16_t(kTasksSavedSize);
        if (message->state)
            plat::store_u16le(message->state, s_tasks.record);
        return 0;
    case kModRestore: return tasks_restore(message);
    case kModSave: return tasks_save(message);
    case kModRelease: remove_all(); return 0;
    case kModDelete:
        remove_all();
        if (s_tasks.record)
            (void)urec_delete(s_tasks.record);
        return 0;
    case kModSuspend:
    case kModWindowClosing: task_suspend_all(0); return 0;
    case kModResume:
        // Resume lets tasks run only when a presentation exists, and WindowShown only when the
        // engine is not suspended.
        if (exec_presentation_exists())
            task_suspend_all(1);
        return 0;
    case kModWindowShown:
        if (!exec_suspended())
            task_suspend_all(1);
        return 0;
    default: return 0;
    }
}

// The tasks already held by the scheduler are left untouched.
void task_reset() { s_tasks = TaskModule {}; }
