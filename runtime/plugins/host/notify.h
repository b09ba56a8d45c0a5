// Plug-in notifications: clients registered through IQovNotifyManager hear when the palette
// changes, when the presentation steps a frame, and periodically while the runtime is idle.
// The palette code, the idle loop and the motion task call qov_notify; the idle loop asks
// qov_notify_next_due how soon it must wake. A frame-step client starts the motion task, which
// sends the frame steps GlobalTempo paces.
#pragma once
#include "runtime/plugins/host/builtin.h"

#include <cstdint>

constexpr uint32_t kQovIdleUnitMs = 16;
constexpr int32_t kQovIdleDefaultPeriod = 12; // units, for a client that gave no period

// Makes the client list: 0, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_notify_init();
// Releases every client, the last registered first.
void qov_notify_release_clients();
// Frees the list (the end of the stop).
void qov_notify_free();

// Sends a kind to its clients (the idle kind with the clock's time): QOV_E_INVALID_ARGUMENT
// for a GUID of no kind; 0 at once when the kind has no client. An exception a client's call
// into the host left is raised once the clients were called.
[[nodiscard]] QovResult qov_notify(const QovGuid* kind);
// Milliseconds until the next idle client is due, 0 when one is overdue, -1 when there is none;
// early takes 2 ms off each (not below 0).
int32_t qov_notify_next_due(bool early);
// Clients of each kind.
int32_t qov_notify_clients(const QovGuid* kind);

// The motion task's entries: one frame step to the clients; 1 while any client wants them.
void qov_frame_step();
int qov_frame_clients();

// IQovNotifyManager's part of the built-in library.
const QovBuiltinInterface* qov_notify_manager_interface();
