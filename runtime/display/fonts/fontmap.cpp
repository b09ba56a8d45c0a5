/*
 * Maps font names, and optionally sizes, between platform 1 and platform 2 through a single
 * process-wide FontMap. font_map_create builds the map and lends it to the swap layer and the
 * piece session. font_map_load fills it once per reset from a file's stored fields, then merges
 * FONTMAP.TXT from the piece folder over it, with the text file's entries winning per source and
 * target. fontmap_map_font searches the direction's entry table and caches, in each entry's
 * run-time flag bits, whether the target face exists and which entry was chosen.
 * font_swap_resource and font_map_write_fields handle the stored form, stripping those run-time
 * bits.
 */
#include "runtime/display/fonts/fontmap.h"

#include "platform/kernel/byte_io.h"
#include "platform/text/font_match.h"
#include "runtime/base/errcode.h"
#include "runtime/display/fonts/font.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/swap.h"
#include "runtime/text/charmap.h"
#include "runtime/text/font_tok.h"
#include "runtime/text/fontrec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

// Names live once in pool and are referred to by byte offset. index lists those offsets in name
// order for binary search, and entries holds one table for each mapping direction.
struct FontMap {
    // The pool's stored form: {u32 0, u32 used length, NUL-terminated names}; names are named
    // by their offset in it.
    std::vector<uint8_t> pool;
    // find_name's lower_bound relies on this order. add_name inserts each new offset at its sorted
    // place, and load_index re-sorts what a stored map provides.
    std::vector<int32_t> index; // pool offsets, sorted by the names' bytes
    std::vector<FontMapEntry> entries[2]; // [0] 2 -> 1, [1] 1 -> 2
    // The kMap* state bits below.
    uint32_t flags = 0;
};

namespace {

// kMapReady is set at creation. kMapLoaded makes later font_map_load calls return at once until
// font_map_reset clears it. kMapFilled means the tables hold loaded or parsed data, so a reset has
// to clear them.
enum : uint32_t {
    kMapReady = 0x01,
    kMapLoaded = 0x04,
    kMapFilled = 0x08,
};

// Two 32-bit words open the pool: a zero word and the used length. An offset below 8 therefore
// never names a string.
constexpr size_t kPoolHeader = 8;
// A stored entry is i32 source, i32 target, i16 source size, i16 target size and u32 flags, 16
// bytes in all.
constexpr size_t kEntrySize = 16;
constexpr const char* kTextFileName = "FONTMAP.TXT";

// Owned by font_map_create and font_map_destroy, and null until a create succeeds.
FontMap* s_map = nullptr;

} // namespace

// Leaves a pool with only its header, whose used-length word is 8, and empty index and entry
// tables.
static void clear_tables(FontMap* map)
{
    map->pool.assign(kPoolHeader, 0);
    plat::store_u32le(map->pool.data() + 4, uint32_t(kPoolHeader));
    map->index.clear();
    map->entries[0].clear();
    map->entries[1].clear();
}

FontMap* font_map_new()
{
    // Allocation failure gives null instead of throwing.
    FontMap* map = new (std::nothrow) FontMap;
    if (!map)
        return nullptr;
    clear_tables(map);
    map->flags = kMapReady;
    return map;
}

void font_map_free(FontMap* map) { delete map; }

// The platform-1 size of a platform-2 font, for descriptions measured without a pixel height.
int32_t font_map_platform1_size(const char* platform2_name, int32_t size)
{
    // Returns 0, not the given size, while no map exists.
    if (!s_map)
        return 0;
    char name[kFontFaceSize] = {};
    int32_t out_size = size;
    int translate = 1;
    // Maps from platform 2 to platform 1 and keeps only the size. out_size starts as size, so a
    // font or size without a mapping comes back unchanged, and the name and translate results are
    // dropped.
    fontmap_map_font(s_map, name, sizeof name, &out_size, &translate, 1, platform2_name, size, 2);
    return out_size;
}

// The hooks object is static and reads s_map at each call, so it forwards to whichever map is
// current. Passing false uninstalls it.
static void lend_piece_hooks(bool on)
{
    // The piece session's font map.
    struct Fonts final : PieceFontHooks {
        int reset() override { return font_map_reset(s_map); }
        int load(int slot) override { return font_map_load(s_map, slot); }
    };
    static Fonts fonts;
    provider_install<PieceFontHooks>(on ? &fonts : nullptr);
}

int font_map_create()
{
    // Any earlier map is destroyed first, so calling create again replaces the map instead of
    // leaking it.
    font_map_destroy();
    s_map = font_map_new();
    // Returns 8 on allocation failure, leaving the swap hook and the piece hooks uninstalled.
    if (!s_map)
        return 8;
    swap_set_hook(kSwapHookFont, font_swap_resource);
    lend_piece_hooks(true);
    return 0;
}

void font_map_destroy()
{
    if (!s_map)
        return;
    // The hooks are withdrawn before the map is freed, so no callback can reach a freed map.
    lend_piece_hooks(false);
    swap_set_hook(kSwapHookFont, nullptr);
    font_map_free(s_map);
    s_map = nullptr;
}

FontMap* font_map() { return s_map; }

int font_map_reset(FontMap* map)
{
    if (!map)
        return 8;
    // The tables are cleared only when they hold data. Clearing kMapLoaded makes the next
    // font_map_load read the file again.
    if (map->flags & kMapFilled)
        clear_tables(map);
    map->flags &= ~(kMapLoaded | kMapFilled);
    // The character-set map is reset as well, and its result becomes the result of this call.
    return str_charmap_reset(str_charmap());
}

// --- names ----------------------------------------------------------------------------------

const char* font_map_name(const FontMap* map, int32_t offset)
{
    // An out-of-range offset or a null map yields an empty string, so callers never receive null.
    if (!map || offset < int32_t(kPoolHeader) || size_t(offset) >= map->pool.size())
        return "";
    return reinterpret_cast<const char*>(map->pool.data() + offset);
}

static bool name_less(const FontMap* map, int32_t offset, const char* name)
{
    return std::strcmp(font_map_name(map, offset), name) < 0;
}

// The name's pool offset, or -1 (names compare byte for byte).
static int32_t find_name(const FontMap* map, const char* name)
{
    auto it = std::lower_bound(map->index.begin(), map->index.end(), name,
        [map](int32_t offset, const char* key) { return name_less(map, offset, key); });
    // lower_bound gives only the first name not less than the key, so an exact comparison decides
    // whether it was found.
    if (it != map->index.end() && std::strcmp(font_map_name(map, *it), name) == 0)
        return *it;
    return -1;
}

// Returns the existing offset for a name already in the pool. A new name is appended with its NUL,
// the used-length word is updated, and the offset goes into the index at its sorted place. For
// example, the first name "Arial" in an empty pool gets offset 8, and the used length becomes 14.
static int32_t add_name(FontMap* map, const std::string& name)
{
    int32_t found = find_name(map, name.c_str());
    if (found >= 0)
        return found;
    int32_t offset = int32_t(map->pool.size());
    map->pool.insert(map->pool.end(), name.begin(), name.end());
    map->pool.push_back(0);
    plat::store_u32le(map->pool.data() + 4, uint32_t(map->pool.size()));
    auto it = std::lower_bound(map->index.begin(), map->index.end(), name.c_str(),
        [map](int32_t at, const char* key) { return name_less(map, at, key); });
    map->index.insert(it, offset);
    return offset;
}

// --- entries --------------------------------------------------------------------------------

static int direction_of(int source_platform, int target_platform)
{
    // Table 0 maps platform 2 to platform 1, and table 1 the reverse. Any other pair gives -1,
    // which callers treat as no mapping.
    if (source_platform == 2 && target_platform == 1)
        return 0;
    if (source_platform == 1 && target_platform == 2)
        return 1;
    return -1;
}

// Matches on source and target only, whatever the sizes.
static bool has_pair(const std::vector<FontMapEntry>& entries, int32_t source, int32_t target)
{
    for (const FontMapEntry& e : entries)
        if (e.source == source && e.target == target)
            return true;
    return false;
}

// Entries of a source stay together; a target's entries follow each other by source size.
static void add_entry(std::vector<FontMapEntry>& entries, const FontMapEntry& entry)
{
    // A source not yet present goes to the end of the table.
    size_t at = entries.size();
    bool seen_source = false;
    for (size_t i = 0; i < entries.size(); i++) {
        FontMapEntry& e = entries[i];
        // The same source, target and source size updates that entry in place: the target size and
        // the kFontMapNoTranslate bit are replaced, and the other flag bits are kept.
        if (e.source == entry.source && e.target == entry.target
            && e.source_size == entry.source_size) {
            e.target_size = entry.target_size;
            e.flags = (e.flags & ~kFontMapNoTranslate) | (entry.flags & kFontMapNoTranslate);
            return;
        }
        // Within the source's run, the insertion point moves after each entry, except that it
        // stops before a same-target entry with a larger source size. Inserting sizes 10 into
        // (A,B,0),(A,B,12) stops at the 12, giving (A,B,0),(A,B,10),(A,B,12).
        if (e.source == entry.source) {
            seen_source = true;
            at = i + 1;
            if (e.target == entry.target && e.source_size > entry.source_size) {
                at = i;
                break;
            }
        } else if (seen_source) {
            // Past the end of the source's run nothing more can match, so the scan stops.
            break;
        }
    }
    entries.insert(entries.begin() + ptrdiff_t(at), entry);
}

// Drops the cached checked, exists and chosen results, so lookups re-examine targets after a load
// or a merge.
static void clear_run_time_bits(FontMap* map)
{
    for (auto& table : map->entries)
        for (FontMapEntry& e : table)
            e.flags &= ~kFontMapRunTimeBits;
}

size_t font_map_entry_count(const FontMap* map, int direction)
{
    // 0 for a null map or a direction other than 0 or 1.
    return map && (direction == 0 || direction == 1) ? map->entries[direction].size() : 0;
}

FontMapEntry font_map_entry(const FontMap* map, int direction, size_t index)
{
    // An out-of-range request gets a value-initialised entry instead of failing.
    if (index >= font_map_entry_count(map, direction))
        return {};
    return map->entries[direction][index];
}

// --- FONTMAP.TXT ----------------------------------------------------------------------------

static bool line_over(int token) { return token == kFontTokLineEnd || token == kFontTokEnd; }

// The rest of a malformed or finished line.
static int finish_line(FontTokenizer& tok, int token)
{
    // The line is already over at a line end or at the end of the text, so nothing is skipped.
    if (line_over(token))
        return token;
    return font_tok_skip_line(tok);
}

// font-line -> source '=>' platform ':' target [ 'Map' ('All' | 'None') ] { number '=>' number }
// Returns the token that ended the line.
static int parse_font_line(FontMap* map, FontTokenizer& tok, int source_platform, int first)
{
    // A default line has no source name, and a named line with an empty word is dropped.
    std::string source_name = first == kFontTokName ? tok.word : std::string();
    if (first == kFontTokName && source_name.empty())
        return finish_line(tok, font_tok_next(tok));
    int token = font_tok_next(tok);
    if (token != kFontTokArrow)
        return finish_line(tok, token);
    token = font_tok_next(tok);
    // The direction comes from the line's platform and the platform token after the arrow. Only
    // the 2 to 1 and 1 to 2 pairs are accepted.
    int direction = direction_of(source_platform, font_platform_from_token(token));
    if (direction < 0)
        return finish_line(tok, token);
    if ((token = font_tok_next(tok)) != kFontTokColon)
        return finish_line(tok, token);
    if ((token = font_tok_next(tok)) != kFontTokName || tok.word.empty())
        return finish_line(tok, token);
    std::string target_name = tok.word;
    // Without a Map clause text is translated; Map None sets kFontMapNoTranslate, and Map All
    // leaves the default.
    uint32_t flags = kFontMapAlways;
    token = font_tok_next(tok);
    if (token == kFontTokMap) {
        token = font_tok_next(tok);
        if (token != kFontTokAll && token != kFontTokNone)
            return finish_line(tok, token);
        if (token == kFontTokNone)
            flags |= kFontMapNoTranslate;
        token = font_tok_next(tok);
    }
    std::vector<FontMapEntry>& entries = map->entries[direction];
    // Default lines use the kFontMapDefaultSource sentinel instead of a pool offset. Both names
    // are added to the pool before the duplicate check below.
    int32_t source = first == kFontTokDefault ? kFontMapDefaultSource : add_name(map, source_name);
    int32_t target = add_name(map, target_name);
    // A second line for the same source and target is ignored whole, so within the text the first
    // line wins.
    if (has_pair(entries, source, target))
        return finish_line(tok, token);
    // The size-0 entry carries the name mapping; size pairs follow as entries of their own.
    add_entry(entries, FontMapEntry { source, target, 0, 0, flags });
    while (token == kFontTokNumber) {
        uint32_t from = tok.number;
        // A malformed pair ends the line, but the entries already added stay.
        if ((token = font_tok_next(tok)) != kFontTokArrow
            || (token = font_tok_next(tok)) != kFontTokNumber)
            return finish_line(tok, token);
        uint32_t to = tok.number;
        // Sizes above INT16_MAX are clamped to it, so a size of 40000 is stored as 32767.
        int16_t from_size = int16_t(std::min<uint32_t>(from, INT16_MAX));
        int16_t to_size = int16_t(std::min<uint32_t>(to, INT16_MAX));
        add_entry(entries, FontMapEntry { source, target, from_size, to_size, flags });
        token = font_tok_next(tok);
    }
    return finish_line(tok, token);
}

// line -> { token } platform ':' ( '=>' section | font-line )
static void parse_text(FontMap* map, FontTokenizer& tok)
{
    for (;;) {
        int token = font_tok_next(tok);
        if (token == kFontTokEnd)
            return;
        // Tokens before a platform token are skipped one at a time.
        int platform = font_platform_from_token(token);
        if (!platform)
            continue;
        token = font_tok_next(tok);
        // A platform not followed by a colon drops the rest of the line.
        if (token != kFontTokColon) {
            if (finish_line(tok, token) == kFontTokEnd)
                return;
            continue;
        }
        token = font_tok_next(tok);
        // An arrow right after the colon opens a character-set section, which str_charmap parses.
        // Its done flag means the text ended.
        if (token == kFontTokArrow) {
            int done = 0;
            str_charmap_parse_section(str_charmap(), tok, platform, &done);
            if (done)
                return;
        } else if (token == kFontTokName || token == kFontTokDefault) {
            if (parse_font_line(map, tok, platform, token) == kFontTokEnd)
                return;
        } else if (finish_line(tok, token) == kFontTokEnd) {
            return;
        }
    }
}

// The text file's entries replace the record's for the same source and target.
static int merge_parsed(FontMap* map, FontTokenizer& tok)
{
    // The current entries are moved aside, the text is parsed into empty tables, and a kept entry
    // is re-added only where the text defined no entry for its source and target.
    std::vector<FontMapEntry> kept[2] = { std::move(map->entries[0]), std::move(map->entries[1]) };
    // A moved-from vector has an unspecified state, so the tables are emptied explicitly before
    // parsing.
    map->entries[0].clear();
    map->entries[1].clear();
    parse_text(map, tok);
    for (int direction = 0; direction < 2; direction++)
        for (const FontMapEntry& e : kept[direction])
            if (!has_pair(map->entries[direction], e.source, e.target))
                add_entry(map->entries[direction], e);
    clear_run_time_bits(map);
    map->flags |= kMapFilled;
    // Parse errors only skip lines, so merging always reports success.
    return 0;
}

int font_map_merge_text(FontMap* map, const char* text, size_t length)
{
    // 8 means there is no map, as in the other entry points.
    if (!map)
        return 8;
    FontTokenizer tok;
    font_tok_set_text(tok, text, length);
    return merge_parsed(map, tok);
}

// --- the stored map -------------------------------------------------------------------------

static bool valid_name_offset(const FontMap* map, int32_t offset)
{
    // Besides being inside the pool, the name needs a NUL before the pool ends, so font_map_name
    // never reads past it.
    if (offset < int32_t(kPoolHeader) || size_t(offset) >= map->pool.size())
        return false;
    return std::memchr(map->pool.data() + offset, 0, map->pool.size() - size_t(offset)) != nullptr;
}

static int load_pool(FontMap* map, const FontMapField& field)
{
    // A missing pool field leaves the header-only pool and is not an error. Offsets checked later
    // against that pool then all fail.
    if (!field.data)
        return 0;
    if (field.length < kPoolHeader)
        return kErrFileDamaged;
    // Only the used part given by the length word at offset 4 is copied, and its first word is
    // forced to 0.
    uint32_t used = plat::load_u32le(field.data + 4);
    if (used < kPoolHeader || used > field.length)
        return kErrFileDamaged;
    map->pool.assign(field.data, field.data + used);
    plat::store_u32le(map->pool.data(), 0);
    return 0;
}

static int load_index(FontMap* map, const FontMapField& field, uint32_t count)
{
    // With a count of 0 nothing is read, even if the field is missing.
    if (count == 0)
        return 0;
    // The count must fit in the field at 4 bytes per offset, and each offset must name a
    // terminated string in the pool loaded before.
    if (!field.data || count > field.length / 4)
        return kErrFileDamaged;
    for (uint32_t i = 0; i < count; i++) {
        int32_t offset = int32_t(plat::load_u32le(field.data + 4 * i));
        if (!valid_name_offset(map, offset))
            return kErrFileDamaged;
        map->index.push_back(offset);
    }
    // Lookups search the index: a stored one out of order would hide names.
    std::sort(map->index.begin(), map->index.end(), [map](int32_t a, int32_t b) {
        return std::strcmp(font_map_name(map, a), font_map_name(map, b)) < 0;
    });
    return 0;
}

static int load_entries(
    FontMap* map, std::vector<FontMapEntry>& entries, const FontMapField& field, uint32_t count)
{
    if (count == 0)
        return 0;
    // The count must fit at 16 bytes per entry. Each target, and each source other than the
    // default sentinel, must be a valid pool offset.
    if (!field.data || count > field.length / kEntrySize)
        return kErrFileDamaged;
    plat::ByteReader r(field.data, field.length);
    for (uint32_t i = 0; i < count; i++) {
        FontMapEntry e;
        e.source = r.i32le();
        e.target = r.i32le();
        e.source_size = r.i16le();
        e.target_size = r.i16le();
        e.flags = r.u32le();
        if ((e.source != kFontMapDefaultSource && !valid_name_offset(map, e.source))
            || !valid_name_offset(map, e.target))
            return kErrFileDamaged;
        entries.push_back(e);
    }
    return 0;
}

// Header: {i32, i32 names, i32 entries 2 -> 1, i32 entries 1 -> 2}, or 32 bytes with four
// reserved words before the two counts.
static int read_counts(const FontMapField& header, uint32_t counts[3])
{
    // The short form has the entry counts at 8 and the long one at 24; both have the name count at
    // 4.
    if (!header.data || (header.length != 16 && header.length != 32))
        return kErrFileDamaged;
    size_t entries_at = header.length == 16 ? 8 : 24;
    counts[0] = plat::load_u32le(header.data + 4);
    counts[1] = plat::load_u32le(header.data + entries_at);
    counts[2] = plat::load_u32le(header.data + entries_at + 4);
    return 0;
}

int font_map_load_fields(FontMap* map, const FontMapField& header, const FontMapField& pool,
    const FontMapField& index, const FontMapField& to_win, const FontMapField& to_mac)
{
    // The pool must be loaded before the index and the entries, because their offsets are checked
    // against it. Any failure clears everything, so no partly loaded map remains.
    clear_tables(map);
    uint32_t counts[3] = {};
    int result = read_counts(header, counts);
    if (result == 0)
        result = load_pool(map, pool);
    if (result == 0)
        result = load_index(map, index, counts[0]);
    if (result == 0)
        result = load_entries(map, map->entries[0], to_win, counts[1]);
    if (result == 0)
        result = load_entries(map, map->entries[1], to_mac, counts[2]);
    if (result != 0) {
        clear_tables(map);
        return result;
    }
    // Run-time bits are dropped in case a stored map carries them, and kMapFilled makes the next
    // reset clear these tables.
    clear_run_time_bits(map);
    map->flags |= kMapFilled;
    return 0;
}

static FontMapField field_of(const std::vector<uint8_t>& bytes, bool present)
{
    // An absent field has null data, which each loader treats as missing.
    return present ? FontMapField { bytes.data(), bytes.size() } : FontMapField {};
}

static int load_record(FontMap* map, int slot)
{
    std::vector<uint8_t> bytes[5];
    const uint16_t tags[5] = { kFontMapFieldHeader, kFontMapFieldPool, kFontMapFieldIndex,
        kFontMapFieldToWin, kFontMapFieldToMac };
    bool present[5];
    // Each of the five tagged fields of the slot is fetched independently, and an absent one is
    // passed as missing.
    for (int i = 0; i < 5; i++)
        present[i] = fontrec_field(slot, tags[i], bytes[i]);
    return font_map_load_fields(map, field_of(bytes[0], present[0]), field_of(bytes[1], present[1]),
        field_of(bytes[2], present[2]), field_of(bytes[3], present[3]),
        field_of(bytes[4], present[4]));
}

int font_map_load(FontMap* map, int slot)
{
    if (!map)
        return 8;
    // Already loaded since the last reset, so the record and the text file are not read again.
    if (map->flags & kMapLoaded)
        return 0;
    char folder[260] = {};
    int result = piece_folder(folder, int(sizeof folder));
    // A folder failure returns before kMapLoaded is set, so a later call tries again.
    if (result != 0)
        return result;
    std::vector<uint8_t> header;
    if (fontrec_field(slot, kFontMapFieldHeader, header)) {
        result = load_record(map, slot);
        // Marked loaded even when the record is damaged, so the same failure is not retried, and
        // then the error is returned without reading the text file.
        map->flags |= kMapLoaded;
        if (result != 0)
            return result;
    } else {
        // Fails only for a character-set map without tables: nothing to reset.
        (void)font_map_reset(map);
    }
    str_charmap_load_for_file(str_charmap(), slot);
    FontTokenizer tok;
    std::string path = std::string(folder) + kTextFileName;
    // A text file that cannot be opened is not an error; the result from the record stands.
    if (font_tok_open(tok, path.c_str()) == 0)
        result = merge_parsed(map, tok);
    map->flags |= kMapLoaded;
    return result;
}

// --- lookups --------------------------------------------------------------------------------

static bool target_exists(const FontMap* map, const FontMapEntry& e, int target_platform)
{
    // Only platform-1 faces are checked. For platform 2 this is always false, so table 1 entries
    // are never marked as existing.
    return target_platform == 1 && plat::font_face_exists(font_map_name(map, e.target));
}

static void apply(const FontMap* map, const std::vector<FontMapEntry>& entries,
    const FontMapEntry& e, char* name, size_t name_size, int32_t* size, int* translate)
{
    // The target name is truncated to fit and always ends with a NUL.
    if (name && name_size > 0) {
        std::strncpy(name, font_map_name(map, e.target), name_size - 1);
        name[name_size - 1] = 0;
    }
    *translate = (e.flags & kFontMapNoTranslate) ? 0 : 1;
    // Size 0 means no size was asked for. Otherwise an entry of the same pair whose source size
    // equals it gives the target size. With an entry 10 => 12, size 10 becomes 12, and size 11
    // stays 11.
    if (*size == 0)
        return;
    for (const FontMapEntry& other : entries)
        if (other.source == e.source && other.target == e.target && other.source_size == *size) {
            *size = other.target_size;
            return;
        }
}

// The first chosen entry of the source, checking each entry's target once; -1 when none.
static ptrdiff_t chosen_entry(
    const FontMap* map, std::vector<FontMapEntry>& entries, int32_t source, int target_platform)
{
    for (size_t i = 0; i < entries.size(); i++) {
        FontMapEntry& e = entries[i];
        if (e.source != source)
            continue;
        // Each entry's target is examined at most once until the run-time bits are cleared, and
        // the result stays in its flags.
        if (!(e.flags & kFontMapChecked)) {
            e.flags |= kFontMapChecked;
            if (target_exists(map, e, target_platform))
                e.flags |= kFontMapExists | kFontMapChosen;
        }
        // An entry chosen earlier by the fallback in fontmap_map_font is returned here as well,
        // even though its target does not exist.
        if (e.flags & kFontMapChosen)
            return ptrdiff_t(i);
    }
    return -1;
}

int fontmap_map_font(FontMap* map, char* name, size_t name_size, int32_t* size, int* translate,
    int target_platform, const char* source_name, int32_t source_size, int source_platform)
{
    int32_t out_size = source_size;
    int unused_translate = 1;
    // translate is written only when an entry applies, so callers set it beforehand.
    int* translate_out = translate ? translate : &unused_translate;
    int result = kFontMapUnchanged;
    int direction = direction_of(source_platform, target_platform);
    // The named source's chosen entry is tried first, then the default entry. As a last resort the
    // source's first entry is marked chosen, so later lookups of that source reuse it through
    // chosen_entry. An entry found first whose target is missing still reports kFontMapMissing.
    if (map && source_name && direction >= 0) {
        std::vector<FontMapEntry>& entries = map->entries[direction];
        int32_t source = find_name(map, source_name);
        ptrdiff_t at = source >= 0 ? chosen_entry(map, entries, source, target_platform) : -1;
        if (at >= 0) {
            result
                = (entries[size_t(at)].flags & kFontMapExists) ? kFontMapExisting : kFontMapMissing;
        } else if ((at = chosen_entry(map, entries, kFontMapDefaultSource, target_platform)) >= 0) {
            result = kFontMapDefault;
        } else if (source >= 0) {
            for (size_t i = 0; i < entries.size() && at < 0; i++)
                if (entries[i].source == source)
                    at = ptrdiff_t(i);
            if (at >= 0) {
                entries[size_t(at)].flags |= kFontMapChosen;
                result = kFontMapMissing;
            }
        }
        if (at >= 0)
            apply(map, entries, entries[size_t(at)], name, name_size, &out_size, translate_out);
    }
    // With no mapping, the source name is copied to the output unless both are the same buffer.
    if (result == kFontMapUnchanged && name && name_size > 0 && source_name
        && name != source_name) {
        std::strncpy(name, source_name, name_size - 1);
        name[name_size - 1] = 0;
    }
    // The size is written even without a mapping and then equals source_size.
    if (size)
        *size = out_size;
    return result;
}

// --- stored form ----------------------------------------------------------------------------

int font_swap_resource(uint16_t tag, uint8_t* data, size_t length, int to_native)
{
    SwapScope scope(to_native);
    // A header swaps its first two words and the two entry counts; the reserved words of the long
    // form stay as they are.
    if (tag == kFontMapFieldHeader) {
        if (length != 16 && length != 32)
            return kErrFileDamaged;
        swap_longs(data, 2);
        swap_longs(data + (length == 16 ? 8 : 24), 2);
        return 0;
    }
    // Only the two header words of the pool are numbers; the names are bytes.
    if (tag == kFontMapFieldPool) {
        if (length < kPoolHeader)
            return kErrFileDamaged;
        swap_longs(data, 2);
        return 0;
    }
    if (tag == kFontMapFieldIndex) {
        swap_longs(data, length / 4);
        return 0;
    }
    // Tags 100 to 199 are treated as entry tables of whole 16-byte entries.
    if (tag >= 100 && tag <= 199) {
        if (length % kEntrySize != 0)
            return kErrFileDamaged;
        for (size_t at = 0; at < length; at += kEntrySize) {
            swap_longs(data + at, 2);
            swap_short(data + at + 8);
            swap_short(data + at + 10);
            // Run-time bits are cleared on the native-order value in both directions: before the
            // swap going out and after it coming in.
            if (!to_native)
                plat::store_u32le(
                    data + at + 12, plat::load_u32le(data + at + 12) & ~kFontMapRunTimeBits);
            swap_long(data + at + 12);
            if (to_native)
                plat::store_u32le(
                    data + at + 12, plat::load_u32le(data + at + 12) & ~kFontMapRunTimeBits);
        }
        return 0;
    }
    // Any other tag is left untouched and counts as success.
    return 0;
}

void font_map_write_fields(
    const FontMap* map, std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& out)
{
    std::vector<uint8_t> header;
    plat::ByteWriter h(header);
    // The header is written in the 16-byte form, with its first word 0.
    h.u32le(0);
    h.u32le(uint32_t(map->index.size()));
    h.u32le(uint32_t(map->entries[0].size()));
    h.u32le(uint32_t(map->entries[1].size()));
    out.emplace_back(kFontMapFieldHeader, header);
    out.emplace_back(kFontMapFieldPool, map->pool);
    std::vector<uint8_t> index;
    plat::ByteWriter ix(index);
    for (int32_t offset : map->index)
        ix.u32le(uint32_t(offset));
    out.emplace_back(kFontMapFieldIndex, index);
    for (int direction = 0; direction < 2; direction++) {
        std::vector<uint8_t> entries;
        plat::ByteWriter w(entries);
        for (const FontMapEntry& e : map->entries[direction]) {
            w.u32le(uint32_t(e.source));
            w.u32le(uint32_t(e.target));
            w.u16le(uint16_t(e.source_size));
            w.u16le(uint16_t(e.target_size));
            // Run-time bits are never stored, so a loaded map starts with every target unchecked.
            w.u32le(e.flags & ~kFontMapRunTimeBits);
        }
        out.emplace_back(direction == 0 ? kFontMapFieldToWin : kFontMapFieldToMac, entries);
    }
}
