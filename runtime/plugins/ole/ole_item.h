// The items behind OLE members. A loaded OLE object and the placeholder kept without OLE share
// one small base class with four operations; without OLE only the placeholder is ever made: it
// keeps a copy of the stored storage bytes, never interpreted, so that a save writes them back
// unchanged. Members name their item by a 32-bit id of the item table below (a display record
// holds no addresses, so that it can be saved and restored byte for byte).
#pragma once
#include "runtime/base/mem.h"

#include <cstdint>
#include <memory>

class OleItemBase {
public:
    OleItemBase() = default;
    virtual ~OleItemBase();
    OleItemBase(const OleItemBase&) = delete;
    OleItemBase& operator=(const OleItemBase&) = delete;

    // A new block with the storage bytes; null without any (the base has none) or memory.
    virtual MemHandle save_to_memory();
    virtual void set_as_icon(int32_t on);
    // Shown as icon 0, no stored copy, trigger 0, trigger verb -1, option 1, not valid.
    virtual void reset_settings();
    // After the object's extent changed: the base only stores the flag.
    virtual void store_as_icon_after_extent(int32_t on);

    int32_t as_icon = 0;
    MemHandle stored {}; // the copy of the storage bytes, owned
    int16_t trigger = 0;
    int32_t trigger_verb = -1;
    int32_t option = 1;
    int32_t valid = 0; // a placeholder without its copy is discarded
};

// What stands for an OLE object without OLE: its storage bytes, kept as they were stored.
class OlePlaceholder final : public OleItemBase {
public:
    // Takes a copy of the bytes; valid when there are some and the copy was made.
    explicit OlePlaceholder(const uint8_t* storage, size_t size);
    MemHandle save_to_memory() override; // a copy of the stored bytes
};

// The item table: each entry knows the display object (by id) it was made for, so that a
// record restored from another run's bytes never frees this run's items.
uint32_t ole_item_add(std::unique_ptr<OleItemBase> item, uint32_t owner);
OleItemBase* ole_item_find(uint32_t id);
// The item with the id when the object with that id owns it, else null.
OleItemBase* ole_item_owned(uint32_t id, uint32_t owner);
void ole_item_set_owner(uint32_t id, uint32_t owner);
void ole_item_release(uint32_t id);
size_t ole_item_count();
// Releases every item (tests and the end of a run).
void ole_item_reset();
