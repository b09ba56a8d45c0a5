// The executor module of kSlotSession: the learner's sessions (how many, the first, previous and
// current dates, the seconds spent in earlier sessions) and the synchronisation clock that paces
// media for SyncPoint and SyncWait. The clock runs while its pause tick equals its start tick.
#pragma once
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kSessionBlockSize = 38;

struct SessionBlock {
    uint16_t sessions = 0;
    int32_t first_date = 0; // runtime seconds
    int32_t previous_date = 0;
    int32_t current_date = 0;
    uint32_t session_start = 0; // millisecond ticks
    uint32_t last_save = 0; // 0 after a resume
    int32_t earlier_seconds = 0;
    uint32_t sync_start = 0;
    IconId sync_icon = 0; // 0: no SyncPoint armed
    int32_t sync_mode = 0; // 0: none armed; 1 started, 2 finished, 3 an Interaction's response
};

void session_encode(const SessionBlock& block, uint8_t out[kSessionBlockSize]);
SessionBlock session_decode(const uint8_t in[kSessionBlockSize]);

// The 38 stored bytes of the block.
void exec_get_session_info(uint8_t out[kSessionBlockSize]);
// The block itself, for reading one of its fields.
const SessionBlock& exec_session_block();
// Seconds of all sessions up to now.
int32_t exec_total_time();

// --- the clock ------------------------------------------------------------------------------
void exec_sync_set(int mode, IconId icon);
// The moments an executor reports.
constexpr int kSyncMomentStart = 1;
constexpr int kSyncMomentEnd = 2;
// An executor reports a moment of an icon; an icon of 0 stands for any icon of the kind.
void exec_sync_event(int mode, int kind, IconId icon);
// True when no SyncPoint is armed and the clock is paused.
bool exec_sync_paused();
uint32_t exec_sync_elapsed_ms();
// Whether a SyncWait of the seconds may stop waiting.
int exec_sync_elapsed(double seconds);
// 1 while a SyncPoint waits for an icon to finish (the kernel reports finished icons then).
bool session_sync_waits_mode2();
void exec_sync_restart();
void exec_sync_pause();
void exec_sync_continue();

// The system functions: SyncPoint (option; has_option 0 for none) arms the clock for the
// public current icon; SyncWait waits, keeping messages, tasks and triggers going, until the
// clock has run the seconds, the current icon changes, or a close or maximise is waiting.
void exec_sync_point(int has_option, int option);
void exec_sync_wait(double seconds);

// One message of a wait: the program's message pump. Empty: nothing is ever pending.
enum : int {
    kPumpNothing = 0, // nothing pending
    kPumpDispatched = 1, // one message was taken and dispatched
    kPumpCloseWaiting = 2, // SC_CLOSE or WM_QUIT is next: left in the queue
    kPumpMaximizeWaiting = 3, // SC_MAXIMIZE is next: left in the queue
};
using SessionPump = int (*)();
void session_set_pump(SessionPump pump);
SessionPump session_pump();
// One message through the pump: its answer (2 a close waits), 0 without a pump.
int session_pump_one();

// --- the module -------------------------------------------------------------------------------
int session_module(ModuleMessage* message);
// Back to no sessions and no pump (tests and the release).
void session_reset_all();
