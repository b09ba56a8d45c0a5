// Preload, NetPreload and Unload: what icons will need loaded ahead within the memory left, and
// let go again. The budget is counted signed in 64 bits, so a large machine cannot wrap it.
#include "runtime/icons/preload_fn.h"

#include "runtime/base/mem.h"
#include "runtime/calc/fn_common.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/value.h"
#include "runtime/display/bmcache.h"
#include "runtime/engine/sound_player.h"
#include "runtime/icons/movie_drive.h"
#include "runtime/icons/movie_icon.h"
#include "runtime/nodes/node_chunks.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/movie_driver.h"
#include "runtime/store/rec_cache.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kIndexPreload = 74;
constexpr int kIndexUnload = 180;
constexpr int kIndexNetPreload = 195;
constexpr int64_t kPreloadReserve = 65536;

struct Preload {
    int64_t budget = 0;
    int32_t count = 0;
    bool out_of_memory = false;
};

// Charges bytes to the budget: false when they do not fit.
bool charge(Preload& p, int64_t bytes)
{
    if (bytes > p.budget) {
        p.out_of_memory = true;
        return false;
    }
    p.budget -= bytes;
    return true;
}

// The icon's header and property groups, each charged by its size.
bool preload_groups(IconId icon, Preload& p)
{
    uint32_t header_size = 0;
    (void)node_header(icon, &header_size);
    if (!charge(p, header_size))
        return false;
    size_t props = 0;
    (void)node_props(icon, &props);
    return charge(p, int64_t(props));
}

bool preload_icon(IconId icon, Preload& p, bool inside);

bool preload_children(IconId icon, Preload& p, int list)
{
    for (IconId child = node_child_list(icon, list); child != 0; child = node_next(child))
        if (!preload_icon(child, p, true))
            return false;
    return true;
}

// An outside movie is opened ahead by its driver.
bool preload_outside_movie(IconId icon)
{
    std::vector<uint8_t> bytes;
    XmoHeader header;
    if (!node_prop_bytes(icon, kPropMovieOutside, bytes)
        || !xmo_header_read(bytes.data(), bytes.size(), header) || !xmo_table_ready())
        return false;
    std::string path = movie_drive_locate(icon);
    if (path.empty())
        return false;
    DriverMovie* shown = movie_drive_of_icon(icon);
    return xmo_preload(movie_drive_request(icon, path, header), shown ? shown->xmo.handle : nullptr)
        == 1;
}

bool preload_icon(IconId icon, Preload& p, bool inside)
{
    sound_service();
    if (!preload_groups(icon, p))
        return false;
    switch (node_kind(icon)) {
    case kKindInteraction:
    case kKindDecision: p.count++; return !inside || preload_children(icon, p, 2);
    case kKindMap:
    case kKindGuidepack: p.count++; return preload_children(icon, p, 2);
    case kKindFramework:
        p.count++;
        return preload_children(icon, p, 3) && preload_children(icon, p, 4)
            && (!inside || preload_children(icon, p, 2));
    case kKindMovie: {
        std::vector<uint8_t> bytes;
        if (node_prop_bytes(icon, kPropMovieOutside, bytes)) {
            // A movie its driver cannot open ahead is only not counted.
            if (preload_outside_movie(icon))
                p.count++;
            return true;
        }
        p.count++;
        return true;
    }
    default: p.count++; return true;
    }
}

void unload_icon(IconId icon, bool inside);

void unload_children(IconId icon, int list)
{
    for (IconId child = node_child_list(icon, list); child != 0; child = node_next(child))
        unload_icon(child, true);
}

bool object_shows(IconId icon) { return movie_drive_of_icon(icon) != nullptr; }

void unload_icon(IconId icon, bool inside)
{
    sound_service();
    switch (node_kind(icon)) {
    case kKindInteraction:
    case kKindDecision:
        if (inside)
            unload_children(icon, 2);
        break;
    case kKindMap:
    case kKindGuidepack: unload_children(icon, 2); break;
    case kKindFramework:
        unload_children(icon, 3);
        unload_children(icon, 4);
        if (inside)
            unload_children(icon, 2);
        break;
    case kKindMovie:
        if (xmo_is_preloaded(icon))
            xmo_unload(icon, object_shows);
        else
            node_chunks_purge(icon);
        break;
    case kKindSound:
        if (sound_playing_icon() != icon)
            node_chunks_purge(icon);
        break;
    default: break;
    }
}

void fn_preload(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(val_integer(args[0]));
    (void)argc; // the mode only prepares pictures and sounds, which load on their first use here
    if (!node_is_valid(icon)) {
        val_set_integer(0, result);
        return;
    }
    Preload p;
    (void)bmcache_drop_discarded();
    p.budget = mem_budget() - kPreloadReserve;
    bool whole = preload_icon(icon, p, false);
    val_set_integer(whole || !p.out_of_memory ? p.count : -p.count, result);
}

void fn_unload(int, ScriptValue* args, ScriptValue& result)
{
    int32_t value = val_integer(args[0]);
    sound_service();
    if (value == -1) {
        xmo_unload(IconId(-1), object_shows);
        (void)bmcache_flush();
        (void)rec_purge_all();
        val_set_integer(1, result);
        return;
    }
    IconId icon = IconId(value);
    if (!node_is_valid(icon)) {
        val_set_integer(0, result);
        return;
    }
    unload_icon(icon, false);
    val_set_integer(1, result);
}

} // namespace

void preload_bind_calculations()
{
    sysfn_bind(kIndexPreload, fn_preload);
    sysfn_bind(kIndexNetPreload, fn_preload);
    sysfn_bind(kIndexUnload, fn_unload);
}
