/*
 * Keeps the program's one current logical palette and the screen facts it is merged with, all in
 * the file-scope s_pal. Colour tables travel as LOGPALETTE byte blocks (a version word, a count
 * word, then red, green, blue and flags bytes per entry): pal_parse and pal_log_bytes convert
 * them, pal_merge_system_colors fits a table around the reserved screen colours, and pal_id hashes
 * the result. pal_apply, pal_use_piece_palette and pal_set_palette create a GDI palette and hand
 * it to pal_set_current, which owns it from then on and, while the program is active, realizes it
 * and switches the system palette use through apply_mode. The merge uses the facts pal_init_system
 * reads; while their palette size is not positive, tables pass through unchanged.
 */
#include "runtime/display/draw/palette.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rgb.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/resource.h"
#include "platform/window/focus.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/display/draw/screen_stage.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/piece_hooks.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace {

using rgb::kWhite;
// Which of the colours to save become white when the static colours are given up.
constexpr uint32_t kNoStaticWhiteBits = 0x10DA3B;

struct PaletteState {
    // Owned: deleted when replaced in pal_set_current or by pal_free_current.
    plat::GdiObject current;
    uint32_t id = 0;
    // Set when the palette was built from the default table; pal_save_entries then stores no
    // entries.
    bool piece_own = false;
    int mode = 1;
    // Whether apply_mode has run for this palette since activation; pal_set_current clears it so
    // the next activation applies the mode again.
    bool switched = false;
    // pal_set_current realizes a new palette at once only while this is set.
    bool active = true;
    // Above 0, pal_select_realize selects the palette as a background palette; each
    // pal_set_background(true) needs a matching false.
    int background_count = 0;
    std::vector<uint8_t> piece_cache; // merged LOGPALETTE of the piece; empty: not built
    uint32_t piece_cache_id = 0;
    PalSystemInfo system;
    // Stops apply_mode from switching the system palette use again while a switch is in progress.
    bool in_system_change = false;
    // Kept across pal_reset.
    PalHooks hooks;
};

PaletteState s_pal;

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void put_u16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

int colour_distance(const plat::PaletteEntry& a, const plat::PaletteEntry& b)
{
    // The sum of the channel differences: (10,20,30) against black is 60. Flags play no part.
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

uint32_t rgb_key(const plat::PaletteEntry& entry)
{
    // Flags are left out, so entries differing only in flags count as duplicates.
    return uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue;
}

// A table may hold 65535 entries: one pass with a set of the colours seen, not a pairwise one.
void remove_duplicates_and_reserved(
    std::vector<plat::PaletteEntry>& table, const std::vector<plat::PaletteEntry>& reserved)
{
    std::unordered_set<uint32_t> seen;
    for (const plat::PaletteEntry& colour : reserved)
        seen.insert(rgb_key(colour));
    std::vector<plat::PaletteEntry> kept;
    for (const plat::PaletteEntry& entry : table) {
        // The first occurrence of a colour is kept, in order; any colour equal to a reserved one
        // is dropped.
        if (seen.insert(rgb_key(entry)).second)
            kept.push_back(entry);
    }
    table = std::move(kept);
}

// Drops the entries of the closest (reserved colour, entry) pairs until count remain.
void remove_nearest(std::vector<plat::PaletteEntry>& table, size_t count,
    const std::vector<plat::PaletteEntry>& reserved)
{
    // Each reserved colour is paired with every entry, so one pass always finds enough entries to
    // remove.
    while (table.size() > count && !reserved.empty()) {
        struct Pair {
            int distance;
            size_t entry;
        };
        std::vector<Pair> pairs;
        for (const plat::PaletteEntry& colour : reserved)
            for (size_t i = 0; i < table.size(); i++)
                pairs.push_back({ colour_distance(colour, table[i]), i });
        // Stable sort: on equal distances the earlier reserved colour and the lower entry index
        // are removed first. Black reserved, table (5,5,5), (200,0,0), (250,250,250), count 2:
        // distances 15, 200, 750, so (5,5,5) goes.
        std::stable_sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
        size_t wanted = table.size() - count;
        std::vector<bool> taken(table.size());
        size_t taken_count = 0;
        for (size_t i = 0; i < pairs.size() && taken_count < wanted; i++) {
            if (!taken[pairs[i].entry]) {
                taken[pairs[i].entry] = true;
                taken_count++;
            }
        }
        // Removing the taken ones from the highest index down leaves the rest in order.
        size_t next = 0;
        // next counts the kept entries as they are packed forward in order.
        for (size_t i = 0; i < table.size(); i++)
            if (!taken[i])
                table[next++] = table[i];
        INVARIANT(next >= count && next + taken_count == table.size()); // no more than wanted
        table.resize(next);
    }
}

// The null window's DC, used only to read the screen's device caps and system palette.
plat::DcHandle screen_dc() { return plat::get_dc(plat::WindowHandle {}); }
void release_screen_dc(plat::DcHandle dc) { plat::release_dc(plat::WindowHandle {}, dc); }

// The piece's mode: 1 keeps the static colours, 0 gives them up.
int piece_mode()
{
    IconId root = piece_top_icon();
    return root && node_get_attr(root, kAttrNoStaticColors) ? 0 : 1;
}

int screen_bits()
{
    plat::DcHandle dc = screen_dc();
    if (!dc)
        return 0;
    // Bits per pixel times planes; 0 when no screen DC is available.
    int bits = plat::get_device_caps(dc, plat::BITSPIXEL) * plat::get_device_caps(dc, plat::PLANES);
    release_screen_dc(dc);
    return bits;
}

// The piece's property 36 when it holds a whole LOGPALETTE; else the built-in table.
std::vector<uint8_t> default_table()
{
    // Only screens deeper than 7 bits use the piece's own table; both depths have a built-in
    // resource.
    bool deep = screen_bits() > 7;
    IconId root = piece_top_icon();
    if (deep && root) {
        uint16_t length = 0;
        if (uint8_t* data = node_lock_prop(root, kPropPiecePalette, &length)) {
            std::vector<uint8_t> bytes(data, data + length);
            node_unlock_prop(root, kPropPiecePalette, 0, data);
            std::vector<plat::PaletteEntry> entries;
            // A property that does not parse falls through to the built-in table.
            if (pal_parse(bytes, entries))
                return pal_log_bytes(entries);
        }
    }
    plat::ResourceBytes resource
        = plat::find_resource(plat::ModuleHandle {}, plat::ResourceId(kPalResourceType),
            plat::ResourceId(deep ? kPalResourceDeep : kPalResourceShallow));
    // The resource's first kPalResourceSkip bytes are not part of the table; a resource too short
    // or malformed gives an empty vector.
    if (resource.size < kPalResourceSkip)
        return {};
    std::vector<plat::PaletteEntry> entries;
    if (!pal_parse(std::span<const uint8_t>(
                       resource.data + kPalResourceSkip, resource.size - kPalResourceSkip),
            entries))
        return {};
    return pal_log_bytes(entries);
}

// A colour property of the root icon (4 bytes); the fallback without a piece or the property.
uint32_t root_colour(uint16_t tag, uint32_t fallback)
{
    IconId root = piece_top_icon();
    uint16_t length = 0;
    uint8_t* data = root ? node_lock_prop(root, tag, &length) : nullptr;
    if (!data)
        return fallback;
    // Little-endian; a property shorter than 4 bytes gives the fallback but is still unlocked.
    uint32_t colour = length >= 4
        ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24)
        : fallback;
    node_unlock_prop(root, tag, 0, data);
    return colour;
}

// The mode applied to the system palette (our screens have none, so the calls change nothing).
void apply_mode(int mode)
{
    plat::WindowHandle main = provider<PieceHooks>().main_window();
    plat::DcHandle dc = plat::get_dc(main);
    if (!dc)
        return;
    // The current palette is selected into the main window's DC for the switch and realize, then
    // the previous one is put back at the end.
    plat::GdiObject previous = plat::select_palette(dc, s_pal.current, false);
    uint32_t wanted = mode == 0 ? plat::SYSPAL_NOSTATIC : plat::SYSPAL_STATIC;
    bool changed = false;
    if (plat::get_system_palette_use(dc) != wanted && !s_pal.in_system_change) {
        s_pal.in_system_change = true;
        plat::set_system_palette_use(dc, wanted);
        // Unrealizing makes the realize below map the palette again under the new system use.
        plat::unrealize_object(s_pal.current);
        s_pal.in_system_change = false;
        changed = plat::get_system_palette_use(dc) == wanted;
    }
    uint32_t mapped = plat::realize_palette(dc);
    // Only a realize that mapped entries rebuilds the background brush.
    if (mapped != 0 && mapped != plat::CLR_INVALID)
        dobj_rebuild_background_brush();
    // Only an actual switch on a palette device rewrites the system colours: giving up statics
    // sets each saved index white or black by its bit, keeping them restores the colours
    // pal_init_system saved.
    if (changed && s_pal.system.palette_size > 0) {
        int count = s_pal.system.saved_color_count;
        std::vector<int> indices(static_cast<size_t>(count));
        std::vector<uint32_t> colours(static_cast<size_t>(count));
        for (int i = 0; i < count; i++) {
            indices[size_t(i)] = i;
            if (wanted == plat::SYSPAL_NOSTATIC)
                colours[size_t(i)] = (kNoStaticWhiteBits >> i) & 1 ? kWhite : 0;
            else if (size_t(i) < s_pal.system.saved_colors.size())
                colours[size_t(i)] = s_pal.system.saved_colors[size_t(i)];
        }
        plat::set_sys_colors(count, indices.data(), colours.data());
    }
    plat::select_palette(dc, previous, false);
    plat::release_dc(main, dc);
}

} // namespace

uint32_t pal_id(std::span<const uint8_t> log_palette)
{
    // 0 marks a block too short or whose count overruns it.
    if (log_palette.size() < kLogPaletteHeader)
        return 0;
    size_t count = read_u16(log_palette.data() + 2);
    if (count > (log_palette.size() - kLogPaletteHeader) / 4)
        return 0;
    uint32_t h = 0;
    // Rotates right by 8 and XORs in each byte of the header and entries; trailing bytes are
    // ignored. Bytes 0x12 then 0x34 give 0x12000034.
    for (size_t i = 0; i < kLogPaletteHeader + 4 * count; i++)
        h = ((h >> 8) | (h << 24)) ^ log_palette[i];
    return h;
}

bool pal_parse(std::span<const uint8_t> log_palette, std::vector<plat::PaletteEntry>& out)
{
    out.clear();
    if (log_palette.size() < kLogPaletteHeader)
        return false;
    // The count is the second little-endian word; the version word is not checked.
    size_t count = read_u16(log_palette.data() + 2);
    // A count larger than the room after the header fails, and out stays empty.
    if (count > (log_palette.size() - kLogPaletteHeader) / 4)
        return false;
    for (size_t i = 0; i < count; i++) {
        const uint8_t* p = log_palette.data() + kLogPaletteHeader + 4 * i;
        out.push_back(plat::PaletteEntry { p[0], p[1], p[2], p[3] });
    }
    return true;
}

std::vector<uint8_t> pal_log_bytes(const std::vector<plat::PaletteEntry>& entries)
{
    std::vector<uint8_t> out;
    put_u16(out, kLogPaletteVersion);
    // Entries past kPaletteMaxEntries are dropped; the version is always rewritten as
    // kLogPaletteVersion.
    put_u16(out, uint16_t(std::min<size_t>(entries.size(), plat::kPaletteMaxEntries)));
    for (size_t i = 0; i < entries.size() && i < plat::kPaletteMaxEntries; i++) {
        const plat::PaletteEntry& entry = entries[i];
        out.insert(out.end(), { entry.red, entry.green, entry.blue, entry.flags });
    }
    return out;
}

void pal_merge_system_colors(std::vector<plat::PaletteEntry>& table, int palette_size, int mode,
    const std::vector<plat::PaletteEntry>& static_colors)
{
    // A screen without a palette leaves the table as it is.
    if (palette_size <= 0)
        return;
    // Mode 1 reserves the static colours; mode 0 only black and white.
    std::vector<plat::PaletteEntry> reserved = mode == 1
        ? static_colors
        : std::vector<plat::PaletteEntry> { { 0, 0, 0, 0 }, { 255, 255, 255, 0 } };
    size_t size = size_t(palette_size);
    if (reserved.size() > size)
        reserved.resize(size);
    remove_duplicates_and_reserved(table, reserved);
    if (table.size() < size)
        table.resize(size);
    size_t half = reserved.size() / 2;
    size_t room = size - reserved.size();
    remove_nearest(table, room, reserved);
    for (plat::PaletteEntry& entry : table)
        entry.flags = plat::PC_NOCOLLAPSE;
    // Reserved colours are split between the two ends. Size 256 with 20 statics: 10 at the front,
    // 236 entries, 10 at the end; mode 0 puts black at 0 and white at 255.
    std::vector<plat::PaletteEntry> merged(
        reserved.begin(), reserved.begin() + std::ptrdiff_t(half));
    merged.insert(merged.end(), table.begin(), table.end());
    // Truncates any surplus left when there are no reserved colours, so the result always has
    // exactly size entries.
    merged.resize(size - half);
    merged.insert(merged.end(), reserved.end() - std::ptrdiff_t(half), reserved.end());
    table = std::move(merged);
}

bool pal_init_system()
{
    plat::DcHandle dc = screen_dc();
    if (!dc)
        return false;
    PalSystemInfo info;
    // Only a palette device fills the info; other screens store a default one and still return
    // true. False only when no screen DC is available.
    if (plat::get_device_caps(dc, plat::RASTERCAPS) & plat::RC_PALETTE) {
        info.palette_size = plat::get_device_caps(dc, plat::SIZEPALETTE);
        // At most 20 static colours: the first half and the last half of the system palette.
        int statics = std::clamp(plat::get_device_caps(dc, plat::NUMCOLORS), 0, 20);
        std::vector<plat::PaletteEntry> entries(size_t(info.palette_size));
        plat::get_system_palette_entries(dc, 0, uint32_t(info.palette_size), entries.data());
        for (int i = 0; i < statics / 2; i++)
            info.static_colors.push_back(entries[size_t(i)]);
        for (int i = info.palette_size - statics / 2; i < info.palette_size; i++)
            info.static_colors.push_back(entries[size_t(i)]);
        // The first 24 system colours are saved so apply_mode can restore them after giving up the
        // statics.
        info.saved_color_count = 24;
        for (int i = 0; i < info.saved_color_count; i++)
            info.saved_colors.push_back(plat::get_sys_color(i));
    }
    release_screen_dc(dc);
    s_pal.system = std::move(info);
    return true;
}

const PalSystemInfo& pal_system_info() { return s_pal.system; }
void pal_set_system_info(const PalSystemInfo& info) { s_pal.system = info; }

void pal_free_current()
{
    if (s_pal.current)
        plat::delete_object(s_pal.current);
    s_pal.current = {};
    s_pal.id = 0;
}

void pal_reset()
{
    // The hooks survive; everything else returns to its initial values, including the piece cache.
    pal_free_current();
    PalHooks hooks = s_pal.hooks;
    s_pal = PaletteState {};
    s_pal.hooks = hooks;
}

plat::GdiObject pal_current() { return s_pal.current; }
uint32_t pal_current_id() { return s_pal.id; }
bool pal_current_is_piece() { return s_pal.piece_own; }
int pal_current_mode() { return s_pal.mode; }

void pal_set_background(bool on) { s_pal.background_count += on ? 1 : -1; }
int pal_background_count() { return s_pal.background_count; }

uint32_t pal_select_realize(plat::DcHandle dc)
{
    if (!dc || !s_pal.current)
        return 0;
    // A failed select returns 0; the result is the number of entries mapped, with CLR_INVALID read
    // as 0.
    if (!plat::select_palette(dc, s_pal.current, s_pal.background_count > 0))
        return 0;
    uint32_t mapped = plat::realize_palette(dc);
    return mapped == plat::CLR_INVALID ? 0 : mapped;
}

bool pal_use_piece_palette()
{
    plat::GdiObject palette;
    uint32_t id = pal_create_piece_palette(palette);
    if (!palette)
        return false;
    // The piece palette takes the piece's mode, not the current one.
    pal_set_current(palette, id, true, piece_mode());
    return true;
}

uint32_t pal_create_piece_palette(plat::GdiObject& out)
{
    out = {};
    // The merged table is built once and reused until pal_forget_piece_palette; each call still
    // creates a new GDI palette the caller owns.
    if (s_pal.piece_cache.empty()) {
        std::vector<uint8_t> table = default_table();
        std::vector<plat::PaletteEntry> entries;
        if (!pal_parse(table, entries))
            return 0;
        pal_merge_system_colors(
            entries, s_pal.system.palette_size, piece_mode(), s_pal.system.static_colors);
        s_pal.piece_cache = pal_log_bytes(entries);
        s_pal.piece_cache_id = pal_id(s_pal.piece_cache);
    }
    std::vector<plat::PaletteEntry> entries;
    if (!pal_parse(s_pal.piece_cache, entries) || entries.empty())
        return 0;
    out = plat::create_palette(entries.data(), uint32_t(entries.size()));
    return out ? s_pal.piece_cache_id : 0;
}

void pal_forget_piece_palette()
{
    s_pal.piece_cache.clear();
    s_pal.piece_cache_id = 0;
}

uint32_t pal_from_colors(std::span<const uint8_t> table, int mode, plat::GdiObject* out)
{
    if (out)
        *out = {};
    std::vector<uint8_t> own;
    // An empty table means the default one.
    if (table.empty()) {
        own = default_table();
        table = own;
    }
    std::vector<plat::PaletteEntry> entries;
    if (!pal_parse(table, entries) || entries.empty())
        return 0;
    pal_merge_system_colors(entries, s_pal.system.palette_size, mode, s_pal.system.static_colors);
    std::vector<uint8_t> merged = pal_log_bytes(entries);
    // With a null out only the id is computed; equal sources with the same mode and screen give
    // the same id.
    if (out) {
        *out = plat::create_palette(entries.data(), uint32_t(entries.size()));
        if (!*out)
            return 0;
    }
    return pal_id(merged);
}

bool pal_apply(std::span<const uint8_t> table, int mode)
{
    plat::GdiObject palette;
    uint32_t id = pal_from_colors(table, mode, &palette);
    if (!palette)
        return false;
    // An empty table marks the palette as the piece's own.
    pal_set_current(palette, id, table.empty(), mode);
    return true;
}

void pal_set_current(plat::GdiObject palette, uint32_t id, bool piece_own, int mode)
{
    // Handing in the current palette again does not delete it.
    if (s_pal.current && s_pal.current != palette)
        plat::delete_object(s_pal.current);
    s_pal.current = palette;
    s_pal.id = id;
    s_pal.piece_own = piece_own;
    s_pal.mode = mode;
    s_pal.switched = false;
    if (s_pal.active)
        pal_on_activate();
}

std::vector<uint8_t> pal_save_entries()
{
    std::vector<uint8_t> block;
    // The saved block: a zero word, the mode as four little-endian bytes, then a LOGPALETTE whose
    // count is 0 for the piece's own palette or when there is none.
    put_u16(block, 0);
    uint32_t mode = uint32_t(s_pal.mode);
    block.insert(block.end(),
        { uint8_t(mode), uint8_t(mode >> 8), uint8_t(mode >> 16), uint8_t(mode >> 24) });
    std::vector<plat::PaletteEntry> entries;
    if (!s_pal.piece_own && s_pal.current) {
        entries.resize(plat::get_palette_entries(s_pal.current, 0, 0, nullptr));
        plat::get_palette_entries(s_pal.current, 0, uint32_t(entries.size()), entries.data());
    }
    std::vector<uint8_t> table = pal_log_bytes(entries);
    block.insert(block.end(), table.begin(), table.end());
    return block;
}

bool pal_restore_entries(std::span<const uint8_t> block)
{
    if (block.size() >= kPalSavedHeader + kLogPaletteHeader && read_u16(block.data()) == 0) {
        int mode = int(uint32_t(block[2]) | uint32_t(block[3]) << 8 | uint32_t(block[4]) << 16
            | uint32_t(block[5]) << 24);
        std::span<const uint8_t> table = block.subspan(kPalSavedHeader);
        std::vector<plat::PaletteEntry> entries;
        // Counts are checked against the block: a damaged one falls back to the piece palette.
        if (pal_parse(table, entries) && (mode == 0 || mode == 1)) {
            if (pal_apply(entries.empty() ? std::span<const uint8_t>() : table, mode))
                return true;
        }
    }
    // Any block that is short, tagged otherwise, malformed or fails to apply falls back to the
    // piece palette and the piece's mode.
    return pal_use_piece_palette();
}

bool pal_set_palette(plat::GdiObject palette, uint32_t flags, PalUse use)
{
    // No-static beats static, which beats the piece mode; with none of these flags the current
    // mode is kept.
    int mode = s_pal.mode;
    if (flags & kPalFlagNoStatic)
        mode = 0;
    else if (flags & kPalFlagStatic)
        mode = 1;
    else if (flags & kPalFlagPieceMode)
        mode = piece_mode();
    // As-is palettes are owned from here with id 0 and no merge.
    if (palette && use == PalUse::as_is) {
        pal_set_current(palette, 0, false, mode);
        return true;
    }
    std::vector<plat::PaletteEntry> entries(plat::get_palette_entries(palette, 0, 0, nullptr));
    if (entries.empty())
        return false;
    plat::get_palette_entries(palette, 0, uint32_t(entries.size()), entries.data());
    if (!pal_apply(pal_log_bytes(entries), mode))
        return false;
    // The caller's palette is deleted only after its copy is applied; on failure the caller keeps
    // it.
    plat::delete_object(palette);
    return true;
}

void pal_on_activate()
{
    s_pal.active = true;
    // Nothing is switched while no piece is open, there is no palette or the mode was already
    // applied.
    if (!piece_is_open() || !s_pal.current || s_pal.switched)
        return;
    pal_refocus_stage();
    apply_mode(s_pal.mode);
    s_pal.switched = true;
}

void pal_on_deactivate()
{
    s_pal.active = false;
    if (!s_pal.switched)
        return;
    // Deactivation restores the static colours only when activation switched them.
    apply_mode(1);
    s_pal.switched = false;
}

void pal_on_palette_changed(plat::WindowHandle changed_by)
{
    plat::WindowHandle main = provider<PieceHooks>().main_window();
    // A change caused by the main window itself only notifies the plugins.
    if (changed_by && changed_by == main) {
        if (s_pal.hooks.plugins_palette_changed)
            s_pal.hooks.plugins_palette_changed();
        return;
    }
    plat::DcHandle dc = plat::get_dc(main);
    if (!dc)
        return;
    // Other programs' changes are answered by realizing the current palette again in the main
    // window's DC.
    plat::GdiObject previous
        = s_pal.current ? plat::select_palette(dc, s_pal.current, false) : plat::GdiObject {};
    uint32_t mapped = s_pal.current ? plat::realize_palette(dc) : 0;
    if (mapped != 0 && mapped != plat::CLR_INVALID)
        dobj_rebuild_background_brush();
    if (previous)
        plat::select_palette(dc, previous, false);
    plat::release_dc(main, dc);
}

void pal_refocus_stage()
{
    plat::WindowHandle stage = screen_window();
    plat::WindowHandle focus = plat::get_focus();
    if (!stage || !focus || focus == stage)
        return;
    uint32_t focus_process = 0;
    uint32_t own_process = 0;
    plat::get_window_thread_process_id(focus, &focus_process);
    plat::get_window_thread_process_id(stage, &own_process);
    // Focus moves to the stage only from another window of this process.
    if (focus_process == own_process)
        plat::set_focus(stage);
}

uint32_t pal_background_color()
{
    IconId root = piece_top_icon();
    // The system-background attribute takes the window colour; otherwise the root's colour
    // property, else white.
    if (root && node_get_attr(root, kAttrSystemBackground))
        return plat::get_sys_color(plat::COLOR_WINDOW);
    return root_colour(kPropBackgroundColor, kWhite);
}

uint32_t pal_key_color() { return root_colour(kPropKeyColor, kPalDefaultKeyColor); }

void pal_set_hooks(const PalHooks& hooks) { s_pal.hooks = hooks; }
const PalHooks& pal_hooks() { return s_pal.hooks; }
