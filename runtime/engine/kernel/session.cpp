/*
 * Keeps the session record (session count, dates, start and save times, seconds from earlier
 * sessions) and a sync clock for SyncPoint and SyncWait. The record is packed into a fixed
 * little-endian block for the module's init, save and restore messages. The clock counts as paused
 * whenever sync_pause differs from sync_start; continuing shifts sync_start forward by the paused
 * span. SyncPoint arms a mode and icon, and a matching exec_sync_event restarts the clock and
 * disarms it. SyncWait pumps messages and idle passes until the time is up, the public icon
 * changes, or the pump reports a close or maximize waiting.
 */
#include "runtime/engine/kernel/session.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/files/clock.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/text/intl.h"

#include <algorithm>

namespace {

struct SessionState {
    SessionBlock block;
    // Equal to block.sync_start while the clock runs; any other value is the moment it was paused.
    uint32_t sync_pause = 0; // not stored
    SessionPump pump = nullptr;
};

SessionState s_session;

// The longest single sleep of a wait: messages that arrive meanwhile are seen this late.
constexpr uint32_t kWaitSliceMs = 10;

} // namespace

// Writes 38 bytes, one 16-bit count and nine 32-bit fields, in the order session_decode reads
// them.
void session_encode(const SessionBlock& block, uint8_t out[kSessionBlockSize])
{
    std::vector<uint8_t> bytes;
    plat::ByteWriter w(bytes);
    w.u16le(block.sessions);
    w.u32le(uint32_t(block.first_date));
    w.u32le(uint32_t(block.previous_date));
    w.u32le(uint32_t(block.current_date));
    w.u32le(block.session_start);
    w.u32le(block.last_save);
    w.u32le(uint32_t(block.earlier_seconds));
    w.u32le(block.sync_start);
    w.u32le(block.sync_icon);
    w.u32le(uint32_t(block.sync_mode));
    std::copy(bytes.begin(), bytes.end(), out);
}

SessionBlock session_decode(const uint8_t in[kSessionBlockSize])
{
    plat::ByteReader r(in, kSessionBlockSize);
    SessionBlock block;
    block.sessions = r.u16le();
    block.first_date = r.i32le();
    block.previous_date = r.i32le();
    block.current_date = r.i32le();
    block.session_start = r.u32le();
    block.last_save = r.u32le();
    block.earlier_seconds = r.i32le();
    block.sync_start = r.u32le();
    block.sync_icon = r.u32le();
    block.sync_mode = r.i32le();
    return block;
}

void exec_get_session_info(uint8_t out[kSessionBlockSize]) { session_encode(s_session.block, out); }

const SessionBlock& exec_session_block() { return s_session.block; }

int32_t exec_total_time()
{
    const SessionBlock& block = s_session.block;
    // Unsigned subtraction survives a wrap of the millisecond clock: 120 earlier seconds plus 65
    // 500 ms since the start give 185.
    return block.earlier_seconds + int32_t((clock_now_ms() - block.session_start) / 1000);
}

// --- the clock ----------------------------------------------------------------------------------

static bool clock_paused() { return s_session.sync_pause != s_session.block.sync_start; }

void exec_sync_set(int mode, IconId icon)
{
    s_session.block.sync_mode = mode;
    s_session.block.sync_icon = icon;
}

void exec_sync_event(int mode, int kind, IconId icon)
{
    SessionBlock& block = s_session.block;
    if (block.sync_icon == 0 || mode != block.sync_mode)
        return;
    if (icon != block.sync_icon && (icon != 0 || node_kind(block.sync_icon) != kind))
        return;
    exec_sync_restart();
    exec_sync_set(0, 0);
}

// True only for a clock paused while no sync icon is armed.
bool exec_sync_paused() { return s_session.block.sync_icon == 0 && clock_paused(); }

uint32_t exec_sync_elapsed_ms()
{
    // While paused, elapsed time stays frozen at the pause moment.
    uint32_t end = clock_paused() ? s_session.sync_pause : clock_now_ms();
    return end - s_session.block.sync_start;
}

int exec_sync_elapsed(double seconds)
{
    // A paused clock counts as elapsed, so waits end at once; an armed sync icon keeps a running
    // clock from ever elapsing.
    if (clock_paused())
        return 1;
    if (s_session.block.sync_icon != 0)
        return 0;
    return exec_sync_elapsed_ms() * 0.001 >= seconds ? 1 : 0;
}

void exec_sync_restart() { s_session.block.sync_start = s_session.sync_pause = clock_now_ms(); }

void exec_sync_pause()
{
    if (clock_paused())
        return;
    uint32_t now = clock_now_ms();
    // If the pause falls in the same millisecond as sync_start, the stored time is one later,
    // since equal values would mean running.
    s_session.sync_pause = now == s_session.block.sync_start ? now + 1 : now;
}

void exec_sync_continue()
{
    if (!clock_paused())
        return;
    // Start 1000, paused at 4000, continued at 9000: start becomes 6000, so 3000 ms still count as
    // elapsed.
    s_session.block.sync_start += clock_now_ms() - s_session.sync_pause;
    s_session.sync_pause = s_session.block.sync_start;
}

bool session_sync_waits_mode2()
{
    return s_session.block.sync_icon != 0 && s_session.block.sync_mode == 2;
}

// --- SyncPoint and SyncWait
// -----------------------------------------------------------------------

// Icons whose own calculation calls SyncPoint: they have started by then.
static bool starts_in_own_calc(int kind)
{
    // These kinds are already running when their calculation calls SyncPoint, so a mode 1 point
    // fires its event at once.
    return kind == kKindInteraction || kind == kKindDecision || kind == kKindMap
        || kind == kKindWait || kind == kKindCalc || kind == kKindGuidepack;
}

void exec_sync_point(int has_option, int option)
{
    IconId icon = exec_public_icon();
    int kind = icon ? node_kind(icon) : 0;
    // Option 1 gives mode 2; option 2 gives 3 in an Interaction and 2 elsewhere; no option or any
    // other value keeps 1.
    int mode = 1;
    if (has_option && option == 1)
        mode = 2;
    else if (has_option && option == 2)
        mode = kind == kKindInteraction ? 3 : 2;
    exec_sync_set(mode, icon);
    if (mode == 1 && starts_in_own_calc(kind))
        exec_sync_event(1, kind, icon);
}

// Sleeps until the wait's end or the next task, whichever comes first, but never long enough
// to leave a message unseen for more than a slice.
static void sleep_in_wait(double seconds)
{
    // Remaining time rounded up and capped at the slice, then cut to the next scheduled task,
    // never below 1 ms; with 5.4 ms left, 6.399 truncates to 6.
    double left_ms = seconds * 1000.0 - double(exec_sync_elapsed_ms());
    uint32_t delay = left_ms <= 1.0 ? 1 : uint32_t(std::min(left_ms + 0.999, double(kWaitSliceMs)));
    delay = std::max<uint32_t>(1, std::min(delay, sched_ms_to_next(0)));
    plat::clock_wait(delay);
}

void exec_sync_wait(double seconds)
{
    if (clock_paused())
        return;
    IconId icon = exec_public_icon();
    exec_wait_sync_begin();
    // Jumps, quits and closes asked for meanwhile stay deferred: the step that called us runs
    // them when it returns.
    while (!exec_sync_elapsed(seconds) && exec_public_icon() == icon) {
        int pumped = s_session.pump ? s_session.pump() : 0;
        if (pumped == kPumpCloseWaiting || pumped == kPumpMaximizeWaiting)
            break;
        (void)exec_idle_pass(kAllTaskKinds);
        // Sleeps only when the pump found nothing and the wait is still on.
        if (pumped == kPumpNothing && !exec_sync_elapsed(seconds) && exec_public_icon() == icon)
            sleep_in_wait(seconds);
    }
    (void)exec_wait_sync_end();
}

void session_set_pump(SessionPump pump) { s_session.pump = pump; }
SessionPump session_pump() { return s_session.pump; }

int session_pump_one() { return s_session.pump ? s_session.pump() : 0; }

// --- the module
// -----------------------------------------------------------------------------------

static void session_sync_reset()
{
    exec_sync_restart();
    exec_sync_set(0, 0);
}

static void session_reset()
{
    SessionBlock& block = s_session.block;
    block = SessionBlock();
    block.sessions = 1;
    block.first_date = block.current_date = int32_t(intl_now());
    block.session_start = clock_now_ms();
    session_sync_reset();
}

static void session_before_save()
{
    SessionBlock& block = s_session.block;
    block.last_save = clock_now_ms();
    if (clock_paused()) {
        // A paused span is moved to end at the save time, so the saved sync_start keeps the
        // elapsed time up to the pause.
        block.sync_start = block.last_save - (s_session.sync_pause - block.sync_start);
        s_session.sync_pause = block.last_save;
    }
}

static void session_after_restore()
{
    SessionBlock& block = s_session.block;
    uint32_t now = clock_now_ms();
    block.sessions++;
    if (block.last_save != 0) {
        // A sync start before the last save (signed difference, so wrap is handled) moves forward
        // by the time since the save, and the clock is set running.
        if (int32_t(block.sync_start - block.last_save) < 0) {
            block.sync_start += now - block.last_save;
            s_session.sync_pause = block.sync_start;
        }
        // Seconds of the saved session up to its last save are added to the earlier total.
        block.earlier_seconds += int32_t((block.last_save - block.session_start) / 1000);
    }
    block.previous_date = block.current_date;
    block.current_date = int32_t(intl_now());
    // Zero marks no save yet in the new session.
    block.last_save = 0;
    block.session_start = now;
}

int session_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        // A reset clears the whole record; otherwise only the sync clock restarts. The size is
        // reported either way.
        if (message->reset)
            session_reset();
        else
            session_sync_reset();
        if (message->state)
            session_encode(s_session.block, message->state);
        message->size = int16_t(kSessionBlockSize);
        return 0;
    case kModSave:
        // Save and restore need a buffer of exactly kSessionBlockSize, else kErrStateSize.
        if (message->size != int16_t(kSessionBlockSize) || !message->state)
            return kErrStateSize;
        session_before_save();
        session_encode(s_session.block, message->state);
        message->size = int16_t(kSessionBlockSize);
        return 0;
    case kModRestore:
        if (message->size != int16_t(kSessionBlockSize) || !message->state)
            return kErrStateSize;
        s_session.block = session_decode(message->state);
        // Makes the restored clock count as running before session_after_restore adjusts it.
        s_session.sync_pause = s_session.block.sync_start;
        session_after_restore();
        return 0;
    case kModSuspend: exec_sync_pause(); return 0;
    case kModResume: exec_sync_continue(); return 0;
    default: return 0;
    }
}

// Also drops the pump and the pause time.
void session_reset_all() { s_session = SessionState(); }
