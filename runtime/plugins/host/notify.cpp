/*
 * Keeps one global list of notification clients, each record holding a reference, a kind, an
 * optional period pointer and a user value, with per-kind counts kept in step on register and
 * unregister. qov_notify_init must make the list first: registering before it, or after
 * qov_notify_free, fails with QOV_E_WRONG_STATE. Dispatch copies the matching records, adds a
 * reference to each, and calls them newest first, finding each again by serial so that clients may
 * change the list during Notify. Idle clients are throttled by their period in 16 ms units, and
 * qov_notify_next_due turns the same arithmetic into a wake time for the idle loop.
 */
#include "runtime/plugins/host/notify.h"

#include "platform/kernel/invariant.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/files/clock.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_object.h"

#include <vector>

namespace {

// kKinds is the number of kinds and sizes the per-kind arrays.
enum Kind { kPalette, kFrameStep, kIdle, kKinds };

struct Client {
    IQovNotifyClient* client; // referenced
    int kind;
    const int32_t* period; // the client's, read at every dispatch; null: every time
    uintptr_t user;
    uint32_t last_call; // clock time
    uint64_t serial; // finds the record again after calls that change the list
};

struct Manager {
    std::vector<Client>* clients = nullptr;
    // Registered clients per kind. These counts let qov_notify skip the snapshot and the clock
    // read when a kind has none.
    int32_t counts[kKinds] = {};
    // Starts at 1 and only grows, so no two records share a serial.
    uint64_t next_serial = 1;
};

Manager g_manager;

// Maps a GUID to its kind index, or -1 for null or any other GUID.
int kind_of(const QovGuid* kind)
{
    if (!kind)
        return -1;
    if (qov_guid_equal(kind, &QOV_NOTIFY_PALETTE_CHANGED))
        return kPalette;
    if (qov_guid_equal(kind, &QOV_NOTIFY_FRAME_STEP))
        return kFrameStep;
    if (qov_guid_equal(kind, &QOV_NOTIFY_IDLE))
        return kIdle;
    return -1;
}

// The inverse of kind_of, and kind must be 0 to kKinds-1.
const QovGuid* guid_of(int kind)
{
    static const QovGuid* const kinds[kKinds]
        = { &QOV_NOTIFY_PALETTE_CHANGED, &QOV_NOTIFY_FRAME_STEP, &QOV_NOTIFY_IDLE };
    return kinds[kind];
}

// Searches the live list linearly, and returns null once the list has been freed.
Client* find_serial(uint64_t serial)
{
    if (!g_manager.clients)
        return nullptr;
    for (Client& c : *g_manager.clients)
        if (c.serial == serial)
            return &c;
    return nullptr;
}

// Calls the matching clients, the last registered first, over a snapshot that holds each by
// a reference, so that a client may register or unregister inside Notify.
void dispatch(int kind, const void* data)
{
    if (!g_manager.clients)
        return;
    std::vector<Client> snapshot;
    for (const Client& c : *g_manager.clients)
        if (c.kind == kind)
            snapshot.push_back(c);
    for (Client& c : snapshot)
        c.client->vtbl->AddRef(c.client);
    uint32_t now = 0;
    // Only idle notifications carry a time, and data, when given, is read as a uint32 millisecond
    // clock value.
    if (kind == kIdle)
        now = data ? *static_cast<const uint32_t*>(data) : clock_now_ms();
    for (auto at = snapshot.rbegin(); at != snapshot.rend(); ++at) {
        Client& c = *at;
        // The per-client period and last_call are read and stamped on the live record, not on the
        // copy, so the stamp persists.
        Client* live = find_serial(c.serial);
        if (!live)
            continue; // unregistered by an earlier client's call
        if (kind != kIdle) {
            (void)c.client->vtbl->Notify(c.client, guid_of(kind), nullptr, c.user);
            continue;
        }
        // The unsigned subtraction wraps with the clock, and the shift by 4 gives 16 ms units. For
        // example, last_call 1000 and now 1200 give 200 ms, so elapsed is 12 and a period of 12 is
        // met.
        int32_t elapsed = int32_t((now - live->last_call) >> 4);
        // A null period means the client is called on every idle notification.
        if (live->period && elapsed < *live->period)
            continue;
        // The stamp is set before the call, so an idle dispatch nested inside Notify sees this
        // client as just called.
        live->last_call = now;
        (void)c.client->vtbl->Notify(c.client, guid_of(kind), &elapsed, c.user);
    }
    for (Client& c : snapshot)
        c.client->vtbl->Release(c.client);
}

QovResult register_client(
    IQovNotifyClient* client, const QovGuid* kind, const int32_t* period, uintptr_t user)
{
    // A null kind is checked before a null client, so when both are null the result is
    // QOV_E_INVALID_ARGUMENT.
    if (!kind)
        return QOV_E_INVALID_ARGUMENT;
    if (!client)
        return QOV_E_NO_CLIENT;
    int k = kind_of(kind);
    if (k < 0)
        return QOV_E_INVALID_ARGUMENT;
    if (!g_manager.clients)
        return QOV_E_WRONG_STATE;
    // last_call starts at registration time, so an idle client with a period waits a full period
    // before its first call.
    g_manager.clients->push_back(
        Client { client, k, period, user, clock_now_ms(), g_manager.next_serial++ });
    g_manager.counts[k]++;
    INVARIANT(size_t(g_manager.counts[k]) <= g_manager.clients->size()); // each one listed
    client->vtbl->AddRef(client);
    if (k == kIdle)
        exec_wake_idle(); // the idle loop recomputes when it must wake
    if (k == kFrameStep)
        (void)task_add_if_absent(kTaskMotion, 0, 0, 1); // the motion task paces the frames
    return QOV_OK;
}

QovResult unregister_client(IQovNotifyClient* client, const QovGuid* kind, uintptr_t user)
{
    int k = kind_of(kind);
    // An unknown kind, or a missing list, is not an error: nothing is removed and 0 is returned.
    if (!g_manager.clients || k < 0)
        return QOV_OK;
    std::vector<Client>& list = *g_manager.clients;
    // Searches from the end and removes only the newest record that matches client, user and kind,
    // so each duplicate registration needs its own unregister.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i].client != client || list[i].user != user || list[i].kind != k)
            continue;
        list.erase(list.begin() + std::ptrdiff_t(i));
        INVARIANT(g_manager.counts[k] > 0); // counted when it registered
        g_manager.counts[k]--;
        client->vtbl->Release(client);
        break;
    }
    return QOV_OK;
}

// ---- IQovNotifyManager

QovResult QOV_CALL manager_query_interface(IQovNotifyManager* self, const QovGuid* iid, void** out)
{
    return qov_interface_query_interface(reinterpret_cast<IQovUnknown*>(self), iid, out);
}
uint32_t QOV_CALL manager_add_ref(IQovNotifyManager* self)
{
    return qov_interface_add_ref(reinterpret_cast<IQovUnknown*>(self));
}
uint32_t QOV_CALL manager_release(IQovNotifyManager* self)
{
    return qov_interface_release(reinterpret_cast<IQovUnknown*>(self));
}
QovResult QOV_CALL manager_register(IQovNotifyManager*, IQovNotifyClient* client,
    const QovGuid* kind, const int32_t* period, uintptr_t user)
{
    return qov_host_call([&] { return register_client(client, kind, period, user); });
}
QovResult QOV_CALL manager_unregister(
    IQovNotifyManager*, IQovNotifyClient* client, const QovGuid* kind, uintptr_t user)
{
    return qov_host_call([&] { return unregister_client(client, kind, user); });
}
QovResult QOV_CALL manager_notify(IQovNotifyManager*, const QovGuid* kind, void* data)
{
    return qov_host_call([&] {
        int k = kind_of(kind);
        if (k < 0)
            return QOV_E_INVALID_ARGUMENT;
        dispatch(k, data);
        return QOV_OK;
    });
}

// These slots are not wrapped in qov_guarded; register, unregister and notify run their work
// through qov_host_call instead.
const IQovNotifyManagerVtbl kManagerVtbl = {
    manager_query_interface,
    manager_add_ref,
    manager_release,
    manager_register,
    manager_unregister,
    manager_notify,
};

} // namespace

QovResult qov_notify_init()
{
    // A second call keeps the existing list.
    if (!g_manager.clients)
        g_manager.clients = new (std::nothrow) std::vector<Client>();
    return g_manager.clients ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

void qov_notify_release_clients()
{
    if (!g_manager.clients)
        return;
    std::vector<Client> list;
    // The list is swapped out and the counts zeroed before any Release, so a client that calls
    // back during its release finds an empty list.
    list.swap(*g_manager.clients);
    for (int& count : g_manager.counts)
        count = 0;
    for (auto at = list.rbegin(); at != list.rend(); ++at)
        at->client->vtbl->Release(at->client);
}

void qov_notify_free()
{
    qov_notify_release_clients();
    delete g_manager.clients;
    g_manager.clients = nullptr;
}

QovResult qov_notify(const QovGuid* kind)
{
    int k = kind_of(kind);
    if (k < 0)
        return QOV_E_INVALID_ARGUMENT;
    if (g_manager.counts[k] == 0)
        return QOV_OK;
    uint32_t now = clock_now_ms();
    // Idle clients get this call's clock time.
    dispatch(k, k == kIdle ? &now : nullptr);
    qov_raise_held();
    return QOV_OK;
}

int32_t qov_notify_next_due(bool early)
{
    if (!g_manager.clients)
        return -1;
    uint32_t now = clock_now_ms();
    int32_t best = -1;
    for (const Client& c : *g_manager.clients) {
        if (c.kind != kIdle)
            continue;
        // A client that gave no period is judged by kQovIdleDefaultPeriod here, though dispatch
        // calls it every time.
        int32_t period = c.period ? *c.period : kQovIdleDefaultPeriod;
        // Converts the period to milliseconds and subtracts the time since the last call, in 64
        // bits. For example, period 12 gives 192 ms, and a client called 150 ms ago has 42 ms
        // left.
        int64_t remaining = int64_t(period) * kQovIdleUnitMs - int64_t(int32_t(now - c.last_call));
        // Any overdue client ends the search at once with 0.
        if (remaining <= 0)
            return 0;
        if (early)
            remaining = remaining > 2 ? remaining - 2 : 0;
        // Keeps the smallest wait across the idle clients.
        if (best < 0 || remaining < best)
            best = int32_t(remaining);
    }
    return best;
}

int32_t qov_notify_clients(const QovGuid* kind)
{
    int k = kind_of(kind);
    return k < 0 ? 0 : g_manager.counts[k];
}

void qov_frame_step() { (void)qov_notify(&QOV_NOTIFY_FRAME_STEP); }
int qov_frame_clients() { return g_manager.counts[kFrameStep] > 0 ? 1 : 0; }

const QovBuiltinInterface* qov_notify_manager_interface()
{
    static const QovBuiltinInterface part { &kManagerVtbl, nullptr, nullptr };
    return &part;
}
