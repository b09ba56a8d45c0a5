#include "runtime/display/draw/bmcache.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/store/rec_store.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Slot {
    BitmapCacheEntry entry;
    bool lent = false; // between lookup and release: its bitmaps are selected, not discarded
};

struct Cache {
    bool enabled = false;
    size_t capacity = 0;
    std::vector<Slot> slots; // sorted by (key, variant)
    int64_t total_bytes = 0;
    // The place of the entry looked up last: a picture's images are looked up variant after
    // variant and each released right after, so the next name is usually there or next to it.
    // Only a hint: a place is taken only when the entry there has the name asked for.
    size_t last_place = 0;
} s_cache;

} // namespace

// The first place whose (key, variant) is not below the one asked for.
static size_t lower_place(int32_t key, int16_t variant)
{
    auto below = [](const Slot& slot, std::pair<int32_t, int16_t> name) {
        return std::pair(slot.entry.key, slot.entry.variant) < name;
    };
    return size_t(
        std::lower_bound(s_cache.slots.begin(), s_cache.slots.end(), std::pair(key, variant), below)
        - s_cache.slots.begin());
}

static bool named_at(size_t at, int32_t key, int16_t variant)
{
    return at < s_cache.slots.size() && s_cache.slots[at].entry.key == key
        && s_cache.slots[at].entry.variant == variant;
}

static Slot* find(int32_t key, int16_t variant)
{
    size_t at = lower_place(key, variant);
    return named_at(at, key, variant) ? &s_cache.slots[at] : nullptr;
}

// find, trying the last place looked up and the one after it before the bisection: names are
// unique, so an entry of the name asked for is the one wherever it stands.
static Slot* find_near_last(int32_t key, int16_t variant)
{
    size_t at = s_cache.last_place;
    if (!named_at(at, key, variant)) {
        at++;
        if (!named_at(at, key, variant))
            at = lower_place(key, variant);
    }
    if (!named_at(at, key, variant))
        return nullptr;
    s_cache.last_place = at;
    return &s_cache.slots[at];
}

static int64_t bitmap_bytes(plat::GdiObject bitmap)
{
    plat::BitmapInfo info;
    if (!bitmap || !plat::get_object(bitmap, info))
        return 0;
    return int64_t(info.height) * info.width_bytes;
}

static void delete_bitmaps(const BitmapCacheEntry& entry)
{
    plat::delete_object(entry.image);
    if (entry.mask)
        plat::delete_object(entry.mask);
}

// Deletes the entry at a place; its bytes.
static int64_t erase_at(size_t at)
{
    INVARIANT(at < s_cache.slots.size());
    int64_t bytes = s_cache.slots[at].entry.bytes;
    delete_bitmaps(s_cache.slots[at].entry);
    s_cache.slots.erase(s_cache.slots.begin() + std::ptrdiff_t(at));
    s_cache.total_bytes -= bytes;
    INVARIANT(s_cache.total_bytes >= 0); // the total is the sum of the entries left
    return bytes;
}

// The place of the least recently used entry that is not lent out; the first of equal ticks.
static size_t lru_place()
{
    size_t best = s_cache.slots.size();
    for (size_t i = 0; i < s_cache.slots.size(); i++) {
        if (!s_cache.slots[i].lent
            && (best == s_cache.slots.size()
                || s_cache.slots[i].entry.tick < s_cache.slots[best].entry.tick))
            best = i;
    }
    return best;
}

// A bitmap is discarded when a memory DC can no longer take it.
static bool can_select(plat::DcHandle probe, plat::GdiObject bitmap)
{
    plat::GdiObject previous = plat::select_object(probe, bitmap);
    if (!previous)
        return false;
    plat::select_object(probe, previous);
    return true;
}

int64_t bmcache_drop_discarded()
{
    if (s_cache.slots.empty())
        return 0;
    plat::DcHandle probe = plat::create_compatible_dc(plat::DcHandle {});
    int64_t freed = 0;
    for (size_t i = s_cache.slots.size(); i-- > 0;) {
        const Slot& slot = s_cache.slots[i];
        if (slot.lent)
            continue;
        if (!can_select(probe, slot.entry.image)
            || (slot.entry.mask && !can_select(probe, slot.entry.mask)))
            freed += erase_at(i);
    }
    plat::delete_dc(probe);
    return freed;
}

// Frees places until at most capacity - wanted entries remain.
static void make_room(size_t wanted)
{
    bmcache_drop_discarded();
    size_t limit = s_cache.capacity > wanted ? s_cache.capacity - wanted : 0;
    while (s_cache.slots.size() > limit) {
        size_t at = lru_place();
        if (at == s_cache.slots.size())
            break; // everything left is lent out
        erase_at(at);
    }
}

bool bmcache_insert(int32_t key, const BitmapCacheEntry& entry)
{
    if (!s_cache.enabled || !entry.image)
        return false;
    Slot* slot = find(key, entry.variant);
    if (slot) {
        // A caller may hand back a bitmap the entry already holds: that one stays.
        if (slot->entry.image != entry.image && slot->entry.image != entry.mask)
            plat::delete_object(slot->entry.image);
        if (slot->entry.mask && slot->entry.mask != entry.image && slot->entry.mask != entry.mask)
            plat::delete_object(slot->entry.mask);
        s_cache.total_bytes -= slot->entry.bytes;
    } else {
        if (s_cache.slots.size() >= s_cache.capacity)
            make_room(1);
        if (s_cache.slots.size() >= s_cache.capacity)
            return false; // every entry is lent out
        size_t at = lower_place(key, entry.variant);
        slot = &*s_cache.slots.insert(s_cache.slots.begin() + std::ptrdiff_t(at), Slot {});
    }
    slot->entry = entry;
    slot->entry.key = key;
    slot->entry.bytes = bitmap_bytes(entry.image) + bitmap_bytes(entry.mask);
    slot->entry.tick = plat::get_tick_count_coarse(); // a last-use stamp: the cheap clock
    slot->entry.previous_image = {};
    slot->entry.previous_mask = {};
    slot->lent = false;
    s_cache.total_bytes += slot->entry.bytes;
    INVARIANT(s_cache.slots.size() <= s_cache.capacity && s_cache.total_bytes >= 0);
    return true;
}

bool bmcache_holds(int32_t key, int16_t variant) { return find(key, variant) != nullptr; }

bool bmcache_lookup(int32_t key, int16_t variant, plat::DcHandle image_dc, plat::DcHandle mask_dc,
    BitmapCacheEntry& out)
{
    Slot* slot = s_cache.enabled ? find_near_last(key, variant) : nullptr;
    if (!slot)
        return false;
    plat::GdiObject previous_image = plat::select_object(image_dc, slot->entry.image);
    if (!previous_image)
        return false;
    plat::GdiObject previous_mask;
    if (slot->entry.mask) {
        previous_mask = plat::select_object(mask_dc, slot->entry.mask);
        if (!previous_mask) {
            plat::select_object(image_dc, previous_image);
            return false;
        }
    }
    slot->entry.tick = plat::get_tick_count_coarse(); // a last-use stamp: the cheap clock
    slot->lent = true;
    out = slot->entry;
    out.previous_image = previous_image;
    out.previous_mask = previous_mask;
    return true;
}

void bmcache_release(const BitmapCacheEntry& entry, plat::DcHandle image_dc, plat::DcHandle mask_dc)
{
    plat::select_object(image_dc, entry.previous_image);
    if (entry.mask)
        plat::select_object(mask_dc, entry.previous_mask);
    if (Slot* slot = find_near_last(entry.key, entry.variant)) {
        INVARIANT(slot->lent); // each release pairs with the lookup that lent it
        slot->lent = false;
    }
}

void bmcache_remove(int32_t key)
{
    if (find(key, 0))
        bmcache_remove_every(key);
}

void bmcache_remove_every(int32_t key)
{
    size_t at = lower_place(key, INT16_MIN);
    while (at < s_cache.slots.size() && s_cache.slots[at].entry.key == key)
        erase_at(at);
}

void bmcache_promote(int32_t key)
{
    size_t at = lower_place(key, 0);
    if (find(key, 0))
        erase_at(at);
    if (at < s_cache.slots.size() && s_cache.slots[at].entry.key == key) {
        s_cache.slots[at].entry.variant = 0;
        // Renamed in place, the entry keeps the table sorted: the old variant 0 went first.
        INVARIANT(at == 0
            || std::pair(s_cache.slots[at - 1].entry.key, s_cache.slots[at - 1].entry.variant)
                < std::pair(key, int16_t(0)));
    }
}

int64_t bmcache_purge(int64_t bytes)
{
    int64_t freed = bmcache_drop_discarded();
    while (bytes > 0 && freed < bytes) {
        size_t at = lru_place();
        if (at == s_cache.slots.size())
            break;
        freed += erase_at(at);
    }
    return freed;
}

int64_t bmcache_lru_size()
{
    size_t at = lru_place();
    return at == s_cache.slots.size() ? -1 : s_cache.slots[at].entry.bytes;
}

uint32_t bmcache_lru_tick()
{
    size_t at = lru_place();
    return at == s_cache.slots.size() ? 0xFFFFFFFF : s_cache.slots[at].entry.tick;
}

int64_t bmcache_total_bytes() { return s_cache.total_bytes; }

int bmcache_count() { return int(s_cache.slots.size()); }

const BitmapCacheEntry* bmcache_at(int index)
{
    if (index < 0 || size_t(index) >= s_cache.slots.size())
        return nullptr;
    return &s_cache.slots[size_t(index)].entry;
}

bool bmcache_enabled() { return s_cache.enabled; }

bool bmcache_flush()
{
    bool any = !s_cache.slots.empty();
    for (const Slot& slot : s_cache.slots)
        delete_bitmaps(slot.entry);
    s_cache.slots.clear();
    s_cache.total_bytes = 0;
    return any;
}

// --- what the cache lends --------------------------------------------------------------------

static void lend(bool on)
{
    struct Lent final : RecBitmapCache {
        int64_t total_bytes() override { return bmcache_total_bytes(); }
        uint32_t oldest_tick() override { return bmcache_lru_tick(); }
        int64_t purge(int64_t bytes) override { return bmcache_purge(bytes); }
    };
    static Lent lent;
    provider_install<RecBitmapCache>(on ? &lent : nullptr);
    if (on)
        bus_listen({ BusEvent::piece_closing, kCloseRankBitmaps, "bmcache",
            [](int) { bmcache_flush(); } });
    else
        bus_forget(BusEvent::piece_closing, "bmcache");
}

bool bmcache_init(int entries)
{
    // Freeing the table alone would leak every bitmap it holds.
    bmcache_flush();
    s_cache = Cache {};
    if (entries <= 0) {
        lend(true);
        return true;
    }
    if (entries > kBmcacheMaxEntries)
        return false;
    s_cache.slots.reserve(size_t(entries));
    s_cache.capacity = size_t(entries);
    s_cache.enabled = true;
    lend(true);
    return true;
}

void bmcache_free()
{
    bmcache_flush();
    s_cache = Cache {};
    lend(false);
}

void bmcache_reset() { bmcache_free(); }
