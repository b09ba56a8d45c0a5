/*
 * Keeps OLE items in a table keyed by nonzero 32-bit ids, each entry owning its item and recording
 * the id of the display object that owns it. Ids come from a counter that skips 0 and any id still
 * in use. The base class frees its stored copy when destroyed or reset, and the placeholder copies
 * the bytes it is given and hands out duplicates on save.
 */
#include "runtime/plugins/ole/ole_item.h"

#include <unordered_map>

OleItemBase::~OleItemBase() { mem_free(stored); }

MemHandle OleItemBase::save_to_memory() { return {}; }
void OleItemBase::set_as_icon(int32_t on) { as_icon = on; }

void OleItemBase::reset_settings()
{
    as_icon = 0;
    // The handle takes mem_free's result instead of keeping the freed one.
    stored = mem_free(stored);
    trigger = 0;
    trigger_verb = -1;
    option = 1;
    valid = 0;
}

void OleItemBase::store_as_icon_after_extent(int32_t on) { as_icon = on; }

OlePlaceholder::OlePlaceholder(const uint8_t* storage, size_t size)
{
    if (size > 0)
        stored = mem_alloc_copy(storage, size);
    // With size 0, or when the copy fails, stored stays empty and valid is 0.
    valid = stored ? 1 : 0;
}

MemHandle OlePlaceholder::save_to_memory() { return stored ? mem_duplicate(stored) : MemHandle {}; }

namespace {

struct Entry {
    std::unique_ptr<OleItemBase> item;
    uint32_t owner = 0;
};

std::unordered_map<uint32_t, Entry> s_items;
uint32_t s_next_id = 1;

} // namespace

uint32_t ole_item_add(std::unique_ptr<OleItemBase> item, uint32_t owner)
{
    if (!item)
        return 0;
    // Example: with ids 1 and 2 live and the counter at 1, it moves on to 3; after UINT32_MAX it
    // wraps to 0, which is skipped.
    while (s_next_id == 0 || s_items.count(s_next_id))
        s_next_id++;
    uint32_t id = s_next_id++;
    s_items[id] = Entry { std::move(item), owner };
    return id;
}

OleItemBase* ole_item_find(uint32_t id)
{
    auto found = s_items.find(id);
    return found == s_items.end() ? nullptr : found->second.item.get();
}

OleItemBase* ole_item_owned(uint32_t id, uint32_t owner)
{
    auto found = s_items.find(id);
    // An id found under another owner is treated as absent.
    return found == s_items.end() || found->second.owner != owner ? nullptr
                                                                  : found->second.item.get();
}

void ole_item_set_owner(uint32_t id, uint32_t owner)
{
    if (auto found = s_items.find(id); found != s_items.end())
        found->second.owner = owner;
}

// Erasing destroys the item through its unique_ptr; an unknown id changes nothing.
void ole_item_release(uint32_t id) { s_items.erase(id); }
size_t ole_item_count() { return s_items.size(); }

void ole_item_reset()
{
    s_items.clear();
    // Restarting at 1 cannot collide with a live id because the table has just been emptied.
    s_next_id = 1;
}
