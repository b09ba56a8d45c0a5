/*
 * Wraps screen device-context queries, palette reading and copying, resource lookup and two
 * metafile stubs. Each holds a screen context through ScreenDc only for one call. Palette reads go
 * through palette_entries, which yields either all entries or none. Two file-wide pointers hold
 * the menu list and the menu root holder; nmenu_init and nmenu_term create and release them in
 * objlist memory, and nmenu_ready checks that all four objects exist.
 */
#include "runtime/base/platwrap.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "runtime/base/objlist.h"

#include <vector>

namespace {

// The screen's DC for a while.
class ScreenDc {
public:
    // An empty handle asks for the screen's context; the destructor releases it only when one was
    // obtained.
    ScreenDc()
        : dc_(plat::get_dc({}))
    {
    }
    ~ScreenDc()
    {
        if (dc_)
            plat::release_dc({}, dc_);
    }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    plat::DcHandle get() const { return dc_; }

private:
    plat::DcHandle dc_;
};

std::vector<plat::PaletteEntry> palette_entries(plat::GdiObject palette)
{
    int count = util_palette_entry_count(palette);
    // A zero or negative count gives an empty vector, and a short read clears it, so callers never
    // see a half-filled palette.
    std::vector<plat::PaletteEntry> entries(size_t(count > 0 ? count : 0));
    if (!entries.empty()
        && plat::get_palette_entries(palette, 0, uint32_t(count), entries.data())
            != uint32_t(count))
        entries.clear();
    return entries;
}

} // namespace

int util_screen_bits_per_pixel()
{
    ScreenDc screen;
    if (!screen.get())
        return 0;
    return plat::get_device_caps(screen.get(), plat::BITSPIXEL)
        * plat::get_device_caps(screen.get(), plat::PLANES);
}

int util_palette_entry_count(plat::GdiObject palette)
{
    uint16_t count = 0;
    if (!palette || !plat::get_object(palette, count))
        return 0;
    return count;
}

MemHandle util_palette_to_handle(plat::GdiObject palette)
{
    std::vector<plat::PaletteEntry> entries = palette_entries(palette);
    if (entries.empty())
        return {};
    // The block has four header bytes (version and count words) plus four bytes per entry: 16
    // entries take 4 + 64 = 68 bytes.
    MemHandle block = mem_alloc(4 + 4 * entries.size(), 0);
    if (!block)
        return {};
    MemLock lock(block);
    if (!lock)
        return mem_free(block);
    auto* bytes = lock.as<uint8_t>();
    const uint16_t head[2] = { kLogPaletteVersion, uint16_t(entries.size()) };
    __builtin_memcpy(bytes, head, sizeof head);
    for (size_t i = 0; i < entries.size(); i++) {
        uint8_t* entry = bytes + 4 + 4 * i;
        entry[0] = entries[i].red;
        entry[1] = entries[i].green;
        entry[2] = entries[i].blue;
        entry[3] = entries[i].flags;
    }
    return block;
}

plat::GdiObject util_palette_copy(plat::GdiObject palette)
{
    std::vector<plat::PaletteEntry> entries = palette_entries(palette);
    if (entries.empty())
        return {};
    return plat::create_palette(entries.data(), uint32_t(entries.size()));
}

uint32_t util_palette_color(plat::GdiObject palette, int index)
{
    plat::PaletteEntry entry;
    if (index < 0 || plat::get_palette_entries(palette, uint32_t(index), 1, &entry) != 1)
        return 0;
    // For example, red 0x12, green 0x34 and blue 0x56 pack to 0x00563412.
    return uint32_t(entry.red) | uint32_t(entry.green) << 8 | uint32_t(entry.blue) << 16;
}

int util_nearest_system_color(uint32_t color)
{
    ScreenDc screen;
    if (!screen.get())
        return -1;
    int count = 0;
    // A palette screen uses its whole system palette size. A 4-bit screen without a palette is
    // taken as 16 colours. Any other screen leaves count at 0 and answers -1.
    if (plat::get_device_caps(screen.get(), plat::RASTERCAPS) & plat::RC_PALETTE)
        count = plat::get_device_caps(screen.get(), plat::SIZEPALETTE);
    else if (plat::get_device_caps(screen.get(), plat::BITSPIXEL) == 4)
        count = 16;
    if (count <= 0)
        return -1;
    std::vector<plat::PaletteEntry> entries(static_cast<size_t>(count));
    if (plat::get_system_palette_entries(screen.get(), 0, uint32_t(count), entries.data()) == 0)
        return -1;
    // The nearest-index lookup needs a palette object, so the system entries go into a temporary
    // palette that is deleted right after.
    plat::GdiObject temporary = plat::create_palette(entries.data(), uint32_t(count));
    if (!temporary)
        return -1;
    uint32_t index = plat::get_nearest_palette_index(temporary, color);
    plat::delete_object(temporary);
    return index == plat::CLR_INVALID ? -1 : int(index);
}

plat::DcHandle util_metafile_begin(MetafileRecord* record, int32_t x_extent, int32_t y_extent)
{
    // The extents are recorded and the context is cleared, but nothing is recorded, so callers get
    // a null context.
    if (record) {
        record->dc = {};
        record->x_extent = x_extent;
        record->y_extent = y_extent;
    }
    return {};
}

MemHandle util_metafile_end(MetafileRecord*) { return {}; }

void util_metafile_free(MemHandle picture)
{
    if (picture)
        mem_free(picture);
}

plat::ResourceBytes util_load_resource(plat::ModuleHandle module, uint32_t id, uint32_t type)
{
    return plat::find_resource(module, plat::ResourceId(type), plat::ResourceId(id));
}

namespace {

// The module's menu list: a list head with its two settings.
class MenuList final : public ObjectList {
public:
    uint16_t capacity = 256;
    uint16_t step = 1;
};

// Holds the two root objects of the menus and owns them.
class MenuRoot final : public ObjectList {
public:
    MenuRoot()
    {
        first = objlist_new<ObjectList>();
        second = objlist_new<ObjectList>();
    }
    ~MenuRoot() override
    {
        // Each root came from objlist_new and is freed with its memory; the base destructor then
        // deletes any children linked under this head.
        for (ObjectList* owned : { first, second })
            if (owned)
                objlist_delete(owned, 1);
    }
    ObjectList* first = nullptr;
    ObjectList* second = nullptr;
};

MenuList* s_menu_list = nullptr;
MenuRoot* s_menu_root = nullptr;

// objlist_delete runs the virtual destructor and frees the memory; nulling the pointer makes a
// second release do nothing.
template <typename T> void release(T*& object)
{
    if (object)
        objlist_delete(object, 1);
    object = nullptr;
}

} // namespace

void nmenu_init()
{
    // Each old object is released before its replacement is made. A failed allocation leaves the
    // pointer null, which nmenu_ready then reports.
    release(s_menu_list);
    s_menu_list = objlist_new<MenuList>();
    release(s_menu_root);
    s_menu_root = objlist_new<MenuRoot>();
}

void nmenu_term()
{
    release(s_menu_list);
    release(s_menu_root);
}

bool nmenu_ready()
{
    return s_menu_list && s_menu_root && s_menu_root->first && s_menu_root->second;
}
