/*
 * Keeps two process-wide tables addressed by 1-based index, with 0 for none. The first holds font
 * names, each with a face for platform 1 and platform 2, their case-insensitive hashes and flags.
 * The second holds font descriptions, each tied to a name index. A face missing on one side is
 * filled in lazily from the other through the font map whenever names are searched, read or their
 * flags asked for. Stored names and fonts blocks are read entry by entry, and each entry is
 * matched against the tables before a new one is added, so loading the same name or size twice
 * reuses the first index.
 */
#include "runtime/display/fonts/font_names.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/hash.h"
#include "runtime/base/str.h"
#include "runtime/display/fonts/font_stored.h"
#include "runtime/display/fonts/fontmap.h"

#include <cstring>
#include <vector>

namespace {

struct FontName {
    char names[2][kFontFaceSize] = {}; // [0] platform 1, [1] platform 2
    // Each hash is of the name in the same slot and is rewritten by put_name whenever that name
    // changes, so searches can compare hashes first.
    uint32_t hashes[2] = {};
    uint16_t flags = 0;
};

struct FontEntry {
    FontDesc desc;
    // 1-based index into the names table; not checked when added.
    int name_index = 0;
};

struct FontTables {
    std::vector<FontName> names;
    std::vector<FontEntry> fonts;
};

FontTables s_tables;

// Stored layouts: the long names form has a 128-byte header and entries of at least 128 bytes, the
// short form a 4-byte header and entries of at least 64, and the fonts block a 4-byte header.
constexpr size_t kLongNamesHeader = 128;
constexpr size_t kLongNameEntry = 128;
constexpr size_t kShortNamesHeader = 4;
constexpr size_t kShortNameEntry = 64;
constexpr size_t kFontsHeader = 4;

} // namespace

// Platform 2 uses slot 1; every other value, 0 included, uses slot 0.
static int side(int platform) { return platform == 2 ? 1 : 0; }

static FontName* name_entry(int index)
{
    // Index 0, a negative index or one past the end gives null.
    if (index < 1 || size_t(index) > s_tables.names.size())
        return nullptr;
    return &s_tables.names[size_t(index) - 1];
}

// Names are kept as 31 bytes and a NUL: a stored 32-byte name may lack its end.
static void put_name(FontName& entry, int platform, const char* name)
{
    char* slot = entry.names[side(platform)];
    std::memset(slot, 0, kFontFaceSize);
    str_copy_bounded(slot, name ? name : "", int(kFontFaceSize));
    entry.hashes[side(platform)] = hash_string_nocase(slot);
}

int font_name_add(int platform, const char* name)
{
    FontName entry;
    // Names are not checked for duplicates here: callers that must avoid them call font_name_find
    // first, as font_name_from_stored does.
    entry.flags = platform == 2 ? kFontNameFromPlatform2 : kFontNameFromPlatform1;
    put_name(entry, platform, name);
    s_tables.names.push_back(entry);
    // The new index is the new table size: 3 after the third add.
    return int(s_tables.names.size());
}

void font_name_set(int index, int platform, const char* name, uint16_t flags)
{
    FontName* entry = name_entry(index);
    if (!entry)
        return;
    // A null name keeps the stored one, and zero flags keep the existing flags.
    if (name)
        put_name(*entry, platform, name);
    if (flags)
        entry->flags = flags;
}

// Fills the missing name of a platform through the font map.
static void resolve(FontName& entry, int platform)
{
    char* wanted = entry.names[side(platform)];
    const char* other = entry.names[side(platform == 1 ? 2 : 1)];
    // Acts only when this side is empty and the other is not; a filled side is never mapped again.
    if (wanted[0] || !other[0])
        return;
    char mapped[kFontFaceSize] = {};
    int32_t size = 0;
    int translate = 1;
    fontmap_map_font(font_map(), mapped, sizeof mapped, &size, &translate, platform, other, 0,
        platform == 1 ? 2 : 1);
    // If the map gives no name, the other platform's name is copied over unchanged; either way the
    // entry is marked filled in, and marked translated only as the map reports.
    put_name(entry, platform, mapped[0] ? mapped : other);
    entry.flags |= kFontNameFilledIn;
    if (translate)
        entry.flags |= kFontNameTranslated;
    else
        entry.flags &= ~kFontNameTranslated;
}

void font_name_resolve_all()
{
    for (FontName& entry : s_tables.names) {
        resolve(entry, 1);
        resolve(entry, 2);
    }
}

int font_name_find(int platform, const char* name)
{
    // Filling in first lets a search by one platform's name find entries that were added under the
    // other.
    font_name_resolve_all();
    const char* key = name ? name : "";
    char bounded[kFontFaceSize] = {};
    // The key is cut the way stored names are, so a 40-character query matches a name kept as its
    // first 31 characters.
    str_copy_bounded(bounded, key, int(sizeof bounded));
    uint32_t hash = hash_string_nocase(bounded);
    for (size_t i = 0; i < s_tables.names.size(); i++) {
        const FontName& entry = s_tables.names[i];
        // The hash screens entries before the string compare; the first match wins.
        if (entry.hashes[side(platform)] == hash
            && str_compare_nocase(entry.names[side(platform)], bounded) == 0)
            return int(i + 1);
    }
    return 0;
}

void font_name_get(int index, int platform, char* out, size_t size)
{
    if (size == 0)
        return;
    // out is emptied first, so an invalid index yields an empty string.
    out[0] = 0;
    FontName* entry = name_entry(index);
    if (!entry)
        return;
    resolve(*entry, platform);
    str_copy_bounded(out, entry->names[side(platform)], int(size));
}

uint16_t font_name_flags(int index)
{
    FontName* entry = name_entry(index);
    if (!entry)
        return 0;
    // Only the platform-1 side is filled in before the flags are read.
    resolve(*entry, 1);
    return entry->flags;
}

void font_name_set_flags(int index, uint16_t value)
{
    if (FontName* entry = name_entry(index))
        entry->flags = value;
}

int font_name_count() { return int(s_tables.names.size()); }
void font_names_free() { s_tables.names.clear(); }

int font_add(int name_index, const FontDesc* desc)
{
    // Descriptions are stored by value with no duplicate check; font_from_stored searches before
    // adding.
    s_tables.fonts.push_back(FontEntry { *desc, name_index });
    return int(s_tables.fonts.size());
}

static int find_font(int name_index, int32_t size, bool platform2)
{
    for (size_t i = 0; i < s_tables.fonts.size(); i++) {
        const FontEntry& f = s_tables.fonts[i];
        // Platform-2 searches compare the stored platform-2 point size; others use
        // font_desc_point_size, which may derive points from the measured height.
        int32_t points = platform2 ? f.desc.p2_point_size : font_desc_point_size(&f.desc);
        if (f.name_index == name_index && points == size)
            return int(i + 1);
    }
    return 0;
}

int font_find_by_size(int name_index, int32_t size) { return find_font(name_index, size, false); }
int font_find_by_platform2_size(int name_index, int32_t size)
{
    return find_font(name_index, size, true);
}

FontDesc* text_font_lock(int index)
{
    if (index < 1 || size_t(index) > s_tables.fonts.size())
        return nullptr;
    // Points into the vector, which font_add may reallocate, so it must not be kept across an add;
    // text_font_unlock does nothing.
    return &s_tables.fonts[size_t(index) - 1].desc;
}

void text_font_unlock(int) { }

int text_font_name_index(int index)
{
    if (index < 1 || size_t(index) > s_tables.fonts.size())
        return 0;
    return s_tables.fonts[size_t(index) - 1].name_index;
}

int font_count() { return int(s_tables.fonts.size()); }
void fonts_free() { s_tables.fonts.clear(); }

// --- stored blocks --------------------------------------------------------------------------

struct NamesLayout {
    size_t header = 0;
    size_t entry_size = 0;
    uint32_t count = 0;
    bool long_form = false;
};

static bool names_layout(const NamesBlock& names, NamesLayout& out)
{
    plat::ByteReader r(names.data, names.size);
    // The first 16-bit value picks the form: -1 marks the long form, followed by flags, count and
    // entry size; any other value is the short form's count, followed by the entry size. Counts
    // and sizes are read as unsigned 16-bit.
    int16_t first = r.i16le();
    out.long_form = first == -1;
    if (out.long_form) {
        r.i16le(); // flags present: only conversion needs it
        out.count = uint16_t(r.i16le());
        out.entry_size = uint16_t(r.i16le());
        out.header = kLongNamesHeader;
    } else {
        out.count = uint16_t(first);
        out.entry_size = uint16_t(r.i16le());
        out.header = kShortNamesHeader;
    }
    // Reading and conversion both step by the entry size, which must hold an entry.
    size_t minimum = out.long_form ? kLongNameEntry : kShortNameEntry;
    // The block must also be at least as long as its header.
    return !r.failed() && out.entry_size >= minimum && names.size >= out.header;
}

static void copy_stored_name(const uint8_t* at, char* out)
{
    std::memset(out, 0, kFontFaceSize);
    // Copies 31 bytes and keeps the last one zero, so a name filling all 32 stored bytes is cut.
    std::memcpy(out, at, kFontFaceSize - 1);
}

int font_name_from_stored(const NamesBlock& names, int reference, int* error)
{
    NamesLayout layout;
    // The reference must fit both the stated count and the entries the bytes hold: a 200-byte
    // short block with 64-byte entries holds (200 - 4) / 64 = 3, so reference 4 is damaged even if
    // the count says 5.
    if (!names_layout(names, layout) || reference < 1 || uint32_t(reference) > layout.count
        || size_t(reference) > (names.size - layout.header) / layout.entry_size) {
        *error = kErrFileDamaged;
        return 0;
    }
    // Each entry holds the platform-2 name at offset 0, the platform-1 name at 32 and, in the long
    // form only, 16-bit flags at 64.
    const uint8_t* at = names.data + layout.header + size_t(reference - 1) * layout.entry_size;
    char platform2[kFontFaceSize], platform1[kFontFaceSize];
    copy_stored_name(at, platform2);
    copy_stored_name(at + kFontFaceSize, platform1);
    uint16_t flags = layout.long_form ? plat::load_u16le(at + 2 * kFontFaceSize) : 0;
    // The platform-1 name is the preferred key; an entry without one is keyed by its platform-2
    // name and flagged as from platform 2, whatever its stored flags.
    bool by_platform1 = platform1[0] != 0;
    int platform = by_platform1 ? 1 : 2;
    if (!by_platform1)
        flags = kFontNameFromPlatform2;
    const char* name = by_platform1 ? platform1 : platform2;
    const char* other = by_platform1 ? platform2 : platform1;
    // A name already in the table is reused, and the stored other name and flags are ignored.
    int index = font_name_find(platform, name);
    if (index)
        return index;
    index = font_name_add(platform, name);
    // The other name is set only if stored, and the short form's zero flags leave the flags
    // font_name_add chose.
    font_name_set(index, platform == 1 ? 2 : 1, other[0] ? other : nullptr, flags);
    return index;
}

// The entry's bytes, or null with *error set.
static const uint8_t* fonts_entry(
    const FontsBlock& fonts, int reference, size_t* entry_size, int* error)
{
    plat::ByteReader r(fonts.data, fonts.size);
    // The header holds the count and entry size; each entry is a 16-bit name reference followed by
    // a font record, hence the minimum of 4 bytes.
    uint32_t count = uint16_t(r.i16le());
    size_t size = uint16_t(r.i16le());
    if (r.failed() || reference < 1 || uint32_t(reference) > count || size < 2 + 2
        || size_t(reference) > (fonts.size - kFontsHeader) / size) {
        *error = kErrFileDamaged;
        return nullptr;
    }
    const uint8_t* at = fonts.data + kFontsHeader + size_t(reference - 1) * size;
    // The entry must hold its whole font record.
    if (font_stored_valid(at + 2, size - 2) == 0) {
        *error = kErrFileDamaged;
        return nullptr;
    }
    *entry_size = size;
    return at;
}

int font_stored_name_reference(const FontsBlock& fonts, int reference, int* error)
{
    size_t size = 0;
    const uint8_t* at = fonts_entry(fonts, reference, &size, error);
    // Read as signed 16-bit; 0 also comes back for a damaged entry, with *error set.
    return at ? int16_t(plat::load_u16le(at)) : 0;
}

int font_from_stored(const FontsBlock& fonts, int reference, int name_index, int* error)
{
    size_t size = 0;
    const uint8_t* at = fonts_entry(fonts, reference, &size, error);
    if (!at)
        return 0;
    const uint8_t* record = at + 2;
    int platform2 = 0;
    // The record gives its point size and whether that size is for platform 2, which picks how
    // find_font compares.
    int32_t points = font_stored_point_size(record, size - 2, &platform2);
    // A font already stored with this name and size is reused, and the record is not decoded.
    int found = find_font(name_index, points, platform2 != 0);
    if (found)
        return found;
    FontDesc desc;
    char platform1_name[kFontFaceSize] = {}, platform2_name[kFontFaceSize] = {};
    // Both names are fetched, filling in whichever side is missing, before the record is decoded.
    font_name_get(name_index, 1, platform1_name, sizeof platform1_name);
    font_name_get(name_index, 2, platform2_name, sizeof platform2_name);
    font_desc_from_stored(record, size - 2, platform1_name, platform2_name, &desc);
    // A record that set neither platform flag is treated as made on platform 1.
    if (!(desc.flags & (kFontMadeOnPlatform1 | kFontMadeOnPlatform2)))
        desc.flags |= kFontMadeOnPlatform1;
    return font_add(name_index, &desc);
}
