// Preload, NetPreload and Unload: what icons will need loaded ahead within the memory left, and
// let go again. The budget is counted signed in 64 bits, so a large machine cannot wrap it.
#include "runtime/icons/preload_fn.h"

#include "runtime/base/mem.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/nodes/node_chunks.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/media/media_sound.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_store.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kIndexPreload = 74;
constexpr int kIndexUnload = 180;
constexpr int kIndexNetPreload = 195;
constexpr int64_t kPreloadReserve = 65536;

constexpr QovResult kAssetOutOfMemory = QovResult(0x80040002);

struct Preload {
    int64_t budget = 0;
    int32_t count = 0;
    bool out_of_memory = false;
    bool prepare = false; // mode 1: pictures kept ready to draw
};

// The record of the icon's picture (Display and Interaction icons), 0 when it has none.
RecordId picture_of(IconId icon)
{
    IconId owner = lib_resolve_icon(icon);
    uint16_t number = lib_icon_content_record(icon);
    return owner && number ? rec_make_id(uint32_t(node_icon_slot(owner)), number) : 0;
}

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
    std::string path = driver_movie_locate(icon);
    if (path.empty())
        return false;
    DriverMovie* shown = driver_movie_of_icon(icon);
    return xmo_preload(
               driver_movie_request(icon, path, header), shown ? shown->xmo.handle : nullptr)
        == 1;
}

// The picture run without a DC: its records charged and loaded, its images made into the
// bitmap cache when the mode asks for them to be ready.
bool preload_picture(IconId icon, Preload& p)
{
    RecordId record = picture_of(icon);
    if (record == 0)
        return true;
    PigRecordDrawRequest request;
    request.record = record;
    request.budget = &p.budget;
    request.icon = icon;
    request.media_word = uint32_t(icon);
    request.flags = int16_t(kPigCacheCharge | (p.prepare ? kPigCacheKeep : 0));
    if (pig_draw_record(&request) == kPigBudgetExhausted) {
        p.out_of_memory = true;
        return false;
    }
    return true; // a picture that cannot be read fails when it is drawn
}

// A Movie or Sound icon stored in the piece: the resolved icon's groups and every chunk record,
// each charged; a Sound icon then keeps its media object, prepared when the mode asks.
bool preload_stored_media(IconId icon, Preload& p, bool sound)
{
    IconId resolved = lib_resolve_icon(icon);
    if (resolved == 0)
        return true;
    if (resolved != icon && !preload_groups(resolved, p))
        return false;
    ChunkList chunks = node_chunks_open(resolved);
    int32_t count = node_chunks_count(chunks);
    for (int32_t n = 1; n <= count; n++) {
        sound_service();
        if (!charge(p, node_chunk_stored_size(chunks, n))) {
            node_chunks_close(chunks);
            return false;
        }
        if (node_chunk_get(chunks, n))
            node_chunk_release(chunks, n);
    }
    node_chunks_close(chunks);
    if (sound && media_sound_keep(resolved, p.prepare ? 1 : 0) != 0)
        return true; // not counted
    p.count++;
    return true;
}

// A Sprite icon's asset: its media loaded when not yet, the content record charged first.
bool preload_sprite(IconId icon, Preload& p)
{
    IconAssetNode* node = nullptr;
    QovResult got = asset_cache_get(icon, 0, &node);
    if (got == kAssetOutOfMemory) {
        p.out_of_memory = true;
        return false;
    }
    if (got < 0 || !node || node->media_loaded)
        return true;
    if (RecordId record = picture_of(icon); record && !charge(p, rec_size(record, kSizeStored)))
        return false;
    if (asset_load(node) == kAssetOutOfMemory) {
        p.out_of_memory = true;
        return false;
    }
    return true;
}

bool preload_icon(IconId icon, Preload& p, bool inside)
{
    sound_service();
    if (!preload_groups(icon, p))
        return false;
    switch (node_kind(icon)) {
    case kKindDisplay:
        if (!preload_picture(icon, p))
            return false;
        p.count++;
        return true;
    case kKindInteraction:
        if (!preload_picture(icon, p))
            return false;
        p.count++;
        return !inside || preload_children(icon, p, 2);
    case kKindDecision: p.count++; return !inside || preload_children(icon, p, 2);
    case kKindSprite:
        if (!preload_sprite(icon, p))
            return false;
        p.count++;
        return true;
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
        return preload_stored_media(icon, p, false);
    }
    case kKindSound: return preload_stored_media(icon, p, true);
    default: p.count++; return true;
    }
}

void unload_icon(IconId icon, bool inside);

void unload_children(IconId icon, int list)
{
    for (IconId child = node_child_list(icon, list); child != 0; child = node_next(child))
        unload_icon(child, true);
}

bool object_shows(IconId icon) { return driver_movie_of_icon(icon) != nullptr; }

// The picture's media let go (the run's release mode), its images out of the bitmap cache and
// its record discarded.
void unload_picture(IconId icon)
{
    RecordId record = picture_of(icon);
    if (record == 0)
        return;
    PigRecordDrawRequest request;
    request.record = record;
    request.icon = icon;
    request.media_word = uint32_t(icon);
    request.flags = kPigCacheMedia;
    (void)pig_draw_record(&request);
    bmcache_remove_every(int32_t(record)); // each image of a picture of several
    (void)rec_discard(record);
}

void unload_icon(IconId icon, bool inside)
{
    sound_service();
    switch (node_kind(icon)) {
    case kKindDisplay: unload_picture(icon); break;
    case kKindInteraction:
        unload_picture(icon);
        if (inside)
            unload_children(icon, 2);
        break;
    case kKindDecision:
        if (inside)
            unload_children(icon, 2);
        break;
    case kKindSprite:
        // Only an asset no sprite uses goes; its media record is read again when needed.
        if (asset_cache_drop_unused(icon))
            if (RecordId record = picture_of(icon))
                (void)rec_discard(record);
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
        if (sound_playing_icon() != icon) {
            IconId resolved = lib_resolve_icon(icon);
            media_sound_release(resolved);
            node_chunks_purge(resolved ? resolved : icon);
        }
        break;
    default: break;
    }
}

void fn_preload(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(val_integer(args[0]));
    if (!node_is_valid(icon)) {
        val_set_integer(0, result);
        return;
    }
    Preload p;
    p.prepare = argc < 2 || val_integer(args[1]) == 1;
    (void)bmcache_drop_discarded();
    // What is loaded and cannot be purged is not free; purgeable assets are not either.
    p.budget = mem_budget() - rec_loaded_bytes() + rec_purgeable_bytes()
        - asset_cache_purgeable_bytes() - kPreloadReserve;
    bool whole = preload_icon(icon, p, false);
    val_set_integer(whole || !p.out_of_memory ? p.count : -p.count, result);
}

void fn_unload(int, ScriptValue* args, ScriptValue& result)
{
    int32_t value = val_integer(args[0]);
    sound_service();
    if (value == -1) {
        asset_cache_purge_unused();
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
