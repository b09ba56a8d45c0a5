/*
 * Keeps a registry of plug-in transition entries from two plug-in folders, sorted by name without
 * case, and runs one of them on request. fx_registry_init first empties the registry, then scans
 * the own folder before the shared one, holding one reference per kept entry. It then sorts and
 * drops neighbours with the same name. Names resolve to 1-based numbers through fx_find_plugin,
 * and a name that resolves to nothing is reported once. A run makes the entry's asset, streams the
 * parameters into it, makes its actor and two draw surfaces, and steps the actor paced on the
 * clock.
 */
#include "runtime/plugins/assets/transitions.h"

#include "platform/kernel/clock.h"
#include "runtime/base/str.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/plugins/host/persist.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kParametersStep = 1024;
constexpr int32_t kActorTransition = 2;
constexpr int32_t kFrameMs = 20;
constexpr int32_t kFramesMax = 1500;

// One scanned transition; entry is released when the registry empties or when it loses to a
// duplicate.
struct Registered {
    std::string name;
    IQovDict* entry = nullptr; // one reference held
    bool later_wins = false; // its source flags have bit 2 (value 4)
};

struct Registry {
    std::vector<Registered> transitions;
    std::vector<std::string> reported; // names reported missing, sorted without case
};

Registry g;

bool less_nocase(const std::string& a, const std::string& b)
{
    return str_compare_nocase(a.c_str(), b.c_str()) < 0;
}

bool same_nocase(const std::string& a, const std::string& b)
{
    return str_compare_nocase(a.c_str(), b.c_str()) == 0;
}

// Called for each plug-in entry of one folder; user points at that folder's flags, which decide
// later_wins for every entry it adds.
QovResult QOV_CALL scan_entry(IQovDict*, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid*, const QovGuid* iid, void* user)
{
    std::string name;
    if (!asset_registration_name(entry, iid, kActorTransition, name))
        return QOV_OK;
    // A longer name is never cut into another transition's.
    if (name.empty() || name.size() > kTransitionNameMax)
        return QOV_OK;
    // The reference taken here belongs to the registry and is given back in release_all or
    // drop_duplicates.
    entry->vtbl->AddRef(entry);
    uint32_t flags = *static_cast<uint32_t*>(user);
    g.transitions.push_back({ name, entry, (flags & 4) != 0 });
    return QOV_OK;
}

void release_all()
{
    for (Registered& r : g.transitions)
        r.entry->vtbl->Release(r.entry);
    g.transitions.clear();
    g.reported.clear();
}

// Of two neighbours with one name, scanning from the end: the later stays when its source
// flags have bit 2 set, else the earlier.
void drop_duplicates()
{
    // Erasing index i or i-1 still leaves i-1 inside the shrunk vector, so a run of three or more
    // same-named entries is cut down pair by pair. For example, with [A0, A1, A2] where A2 wins,
    // A1 is erased first and A0 is then compared with A2.
    for (size_t i = g.transitions.size(); i-- > 1;) {
        Registered& earlier = g.transitions[i - 1];
        Registered& later = g.transitions[i];
        if (!same_nocase(earlier.name, later.name))
            continue;
        size_t gone = later.later_wins ? i - 1 : i;
        g.transitions[gone].entry->vtbl->Release(g.transitions[gone].entry);
        g.transitions.erase(g.transitions.begin() + ptrdiff_t(gone));
    }
}

// Objects made for one run, released in reverse order.
struct Made {
    IQovAsset* asset = nullptr;
    IQovTransitionActor* actor = nullptr;
    IQovDrawSurface* source = nullptr;
    IQovDrawSurface* destination = nullptr;
    ~Made()
    {
        if (destination)
            destination->vtbl->Release(destination);
        if (source)
            source->vtbl->Release(source);
        if (actor)
            actor->vtbl->Release(actor);
        if (asset)
            asset->vtbl->Release(asset);
    }
};

// Parameters come from the icon's property at run.property + 2 when an icon is given, else from
// run.parameters. Nothing to stream, including a property that cannot be read, counts as success
// and StreamInProps is not called.
QovResult load_parameters(IQovAsset* asset, const FxPluginRun& run)
{
    std::vector<uint8_t> bytes;
    if (run.icon)
        (void)node_prop_bytes(run.icon, uint16_t(run.property + 2), bytes);
    else if (run.parameters)
        bytes = *run.parameters;
    if (bytes.empty())
        return QOV_OK;
    // The bytes are copied into a memory handle because qov_stream_in reads from a handle id, in
    // steps of 1024 bytes.
    MemHandle copy = mem_alloc_copy(bytes.data(), bytes.size());
    if (!copy)
        return QOV_E_OUT_OF_MEMORY;
    return qov_stream_in(copy.id, int32_t(bytes.size()), kParametersStep,
        [asset](IQovStream* stream) { return asset->vtbl->StreamInProps(asset, stream); });
}

// Adapts the bool result to the int that FxHooks expects.
int run_hook(int n, const FxPluginRun& run) { return transition_run_plexa(n, run) ? 1 : 0; }

} // namespace

QovResult fx_registry_init()
{
    // Releases any earlier registry first, so calling init twice does not leak references or keep
    // stale names.
    fx_registry_term();
    QovSession* session = qov_session();
    if (!session)
        return QOV_OK;
    // The own folder is scanned before the shared one, and the stable sort keeps that order among
    // equal names, so drop_duplicates always sees the own-folder entry as the earlier of the pair.
    for (uint32_t flags : { uint32_t(kQovPluginFolderOwn), uint32_t(kQovPluginFolderShared) })
        qov_for_each_plugin_entry(session, scan_entry, &flags, flags);
    std::stable_sort(g.transitions.begin(), g.transitions.end(),
        [](const Registered& a, const Registered& b) { return less_nocase(a.name, b.name); });
    drop_duplicates();
    return QOV_OK;
}

void fx_registry_term() { release_all(); }

int fx_find_plugin(const char* name)
{
    if (!name || !*name)
        return 0;
    std::string key = name;
    // Binary search is valid because fx_registry_init leaves the vector sorted with the same
    // comparison; for names ["Fade", "Wipe"], "wipe" lands on index 1 and returns 2.
    auto at = std::lower_bound(g.transitions.begin(), g.transitions.end(), key,
        [](const Registered& r, const std::string& k) { return less_nocase(r.name, k); });
    if (at == g.transitions.end() || !same_nocase(at->name, key))
        return 0;
    return int(at - g.transitions.begin()) + 1;
}

int fx_report_missing(const char* name)
{
    // A null name is kept and reported as the empty string, so it too is reported only once.
    std::string key = name ? name : "";
    auto at = std::lower_bound(g.reported.begin(), g.reported.end(), key, less_nocase);
    if (at != g.reported.end() && same_nocase(*at, key))
        return 1;
    // Inserting at the lower bound keeps reported sorted for the next search.
    g.reported.insert(at, key);
    return msg_show(kMsgTransitionMissing, key.c_str());
}

std::vector<std::string> fx_registry_names()
{
    std::vector<std::string> names;
    for (const Registered& r : g.transitions)
        names.push_back(r.name);
    return names;
}

bool transition_run_plexa(int n, const FxPluginRun& run)
{
    // n is 1-based, as returned by fx_find_plugin, so 0 or anything past the end falls back to the
    // missing-name report.
    if (n < 1 || size_t(n) > g.transitions.size()) {
        (void)fx_report_missing(run.name);
        return false;
    }
    IQovRegistry* registry = qov_registry();
    QovSession* session = qov_session();
    if (!registry || !session || !run.settings)
        return false;
    IQovDict* entry = g.transitions[size_t(n - 1)].entry;
    int32_t caps = 0;
    (void)entry->vtbl->Get(entry, QOV_TYPE_INT32, &caps, 4, "transitionCaps");
    // Made's destructor releases whatever was created on every return path below, in reverse order
    // of creation.
    Made made;
    void* out = nullptr;
    if (registry->vtbl->NewInstance(registry, entry, &QOV_IID_ASSET, &out) != QOV_OK || !out)
        return false;
    made.asset = static_cast<IQovAsset*>(out);
    if (load_parameters(made.asset, run) != QOV_OK)
        return false;
    out = nullptr;
    if (made.asset->vtbl->NewActor(made.asset, &out) != QOV_OK || !out)
        return false;
    made.actor = static_cast<IQovTransitionActor*>(out);
    IQovCallback* callback = &session->callback->iface;
    // The source surface is drawn without a window and the destination on the screen window;
    // failure of either ends the run before Begin.
    if (qov_gc_create(callback, run.source, plat::WindowHandle {}, &made.source) != QOV_OK
        || qov_gc_create(callback, run.target, screen_window(), &made.destination) != QOV_OK)
        return false;
    FxSettings& fx = *run.settings;
    QovTransitionSettings settings { fx.smoothness, fx.duration, fx.taken, 0, fx.spare };
    // QovRect takes top, left, bottom, right in that order, copied field by field from the dirty
    // rectangle.
    QovRect rect { run.dirty.top, run.dirty.left, run.dirty.bottom, run.dirty.right };
    if (made.actor->vtbl->Begin(made.actor, made.destination, made.source, &rect, &settings)
        != QOV_OK)
        return false;
    uint32_t start = plat::get_tick_count();
    int32_t done = 0;
    // Frames every 20 ms; the clock ends an actor that never says it is done, as it ends every
    // effect, and Esc ends it too.
    int32_t steps = std::clamp(fx.duration / kFrameMs, 1, kFramesMax);
    for (int32_t step = 1; !done && step <= steps; ++step) {
        if (!fx_frame_wait(start, fx.duration, steps, step))
            break;
        settings.elapsed = int32_t(plat::get_tick_count() - start);
        if (made.actor->vtbl->Step(made.actor, &done) != QOV_OK)
            break;
    }
    // The time taken is written back to the caller's settings even when the loop ended early or
    // Step failed.
    settings.elapsed = int32_t(plat::get_tick_count() - start);
    fx.elapsed = settings.elapsed;
    (void)made.actor->vtbl->End(made.actor);
    return done != 0; // else the caller copies the rest plainly
}

void transitions_install()
{
    // Static storage keeps the hook tables alive after install returns.
    static const FxHooks kHooks { fx_find_plugin, run_hook };
    fx_set_hooks(kHooks);
    static constexpr TransitionStepHooks kTransitionSteps { fx_registry_init, fx_registry_term };
    hook_install(&kTransitionSteps);
}

void transitions_uninstall()
{
    // Hooks are cleared before the registry is released, so no lookup reaches an emptied registry
    // through them.
    fx_set_hooks({});
    hook_install<TransitionStepHooks>(nullptr);
    fx_registry_term();
}
