// Small stateless wrappers over the platform's screen, palette and resource calls that many
// modules share, the metafile pair the picture drawer asks for, and the menu-object roots made
// at start-up. Each reports failure by a null handle, 0 or -1 and changes nothing else.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/resource.h"
#include "runtime/base/mem.h"

#include <cstdint>

constexpr uint16_t kLogPaletteVersion = 0x300; // the version word of a logical palette

// Bits per pixel times planes of the screen; 0 when no screen context can be had.
int util_screen_bits_per_pixel();

// Entries of the palette; 0 for null or another kind of object.
int util_palette_entry_count(plat::GdiObject palette);
// A new block holding the palette as LOGPALETTE bytes {u16 0x300, u16 count, count x {red,
// green, blue, flags}}; null on failure or for an empty palette.
MemHandle util_palette_to_handle(plat::GdiObject palette);
// A new palette with the same entries; null on failure.
plat::GdiObject util_palette_copy(plat::GdiObject palette);
// The entry as a COLORREF red + (green << 8) + (blue << 16); 0 past the end or for a bad palette.
uint32_t util_palette_color(plat::GdiObject palette, int index);
// The index of the nearest entry of the system palette: a palette screen's whole palette, a
// 4-bit screen's 16 colours; -1 on a true-colour screen.
int util_nearest_system_color(uint32_t color);

// What a metafile recording keeps; the platform has no metafiles, so begin and end answer null.
struct MetafileRecord {
    plat::DcHandle dc;
    int32_t x_extent = 0;
    int32_t y_extent = 0;
};
plat::DcHandle util_metafile_begin(MetafileRecord* record, int32_t x_extent, int32_t y_extent);
MemHandle util_metafile_end(MetafileRecord* record);
// Frees a picture block that util_metafile_end made (null: nothing).
void util_metafile_free(MemHandle picture);

// The resource's bytes; data null when it is absent.
plat::ResourceBytes util_load_resource(plat::ModuleHandle module, uint32_t id, uint32_t type);

// Makes the module's menu list and its root holder (releasing earlier ones first).
void nmenu_init();
// Releases both (shutdown).
void nmenu_term();
// Whether both roots exist (tests).
bool nmenu_ready();
