// Plug-in events: plug-in objects post events to the running piece (through IQovPiece and
// IQovSpriteServices); each is an event list naming its sender, the event and its arguments,
// kept in one queue of at most 100 while an Event response is active (or EventsSuspended is
// set). Each kernel tick offers the oldest to the active Event responses through the judge.
// Which events a response waits for is its event map (event_map.h); an authoring tool lists the
// senders and edits maps through BackDoor 12.
//
// A sender is named in its events by __Sender, an id in the table of senders: the table holds
// one reference on each sender until the events' shutdown, so an id a piece forges, or one
// from before the shutdown, reaches nothing.
//
// Trace (channel events): "event queued", "event dropped", "event refused", "event taken",
// "event lost" (docs/plugins.md).
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>
#include <vector>

constexpr int kEventQueueLimit = 100;
constexpr uint32_t kStrPlexaPrefix = 8144; // "Plexa "
constexpr uint32_t kStrIconPrefix = 8145; // "Icon "
constexpr uint32_t kAttrSuspendEvents = 0x1010780; // an Event response's suspend-events option
constexpr int kEventTableBytes = 64000;
constexpr int kEventNameBytes = 256;

// The entry of every plug-in post (IQovPiece's, a sprite's services'): 0, 0x80040002 (the queue
// is full, or no memory) or the code of an argument that does not convert; 0 and nothing kept
// before xevt_install. sender_icon: the Sprite icon whose asset posted (its asset is the sender
// when sender is null); refcon 0 without a reply.
[[nodiscard]] QovResult xevt_post(uint32_t event, IQovEventSender* sender, int32_t count,
    const QovValue* arguments, int32_t refcon, int32_t wants_reply, uint32_t sender_icon);
// One event offered per call: the response taken, or 0.
int xevt_dispatch();
// 1 when dispatch may run and an event waits.
int xevt_has_pending();

void xevt_response_activate(IconId response);
void xevt_response_deactivate(IconId response);
// The judge's match test: the response when its event map holds the event's sender and name.
IconId xevt_event_matches_response(const ScriptValue& event, IconId response);
void xevt_suspend_for_response(IconId response);
void xevt_resume_for_response(IconId response, int force);
int xevt_suspended_cache_reset();

// Init and Restore of the variables (the queue stays), Release and Delete (everything goes).
int xevt_reset();
int xevt_shutdown();
// The active set for the learner's records: {u32 count, count u32 ids} (little-endian); false
// (out empty) without a set.
bool xevt_active_set_save(std::vector<uint8_t>& out);
// Frees the set and takes the saved one: true when restored. A block whose size is not
// 4 x count + 4 restores nothing.
[[nodiscard]] bool xevt_active_set_restore(const uint8_t* bytes, size_t size);
// An event list's __Sender set to 0 (before it is stored in the learner's records).
void xevt_event_clear_sender(ScriptValue& value);

// EventQueue: a new reference to the queue, or the empty value without one.
void xevt_queue_value(ScriptValue& out);
int xevt_queue_count();
// The ids of the active set, most recently activated first (tests, the fuzz target).
std::vector<IconId> xevt_active_set();
// Senders the table holds (tests).
int xevt_sender_count();

// BackDoor 12: args after the selector: operation, then A, B, C, D.
void xevt_backdoor(int argc, ScriptValue* args, ScriptValue& result);

// Fills the hooks the engine and the display's BackDoor call, takes the plug-ins' posts, binds
// SendEventReply, FlushEventQueue, EventQueue and EventsSuspended; uninstall takes them back.
void xevt_install();
void xevt_uninstall();
// The functions and variables alone (the calculation runner binds what the runtime binds).
void xevt_bind_calculations();
