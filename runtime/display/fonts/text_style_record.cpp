/*
 * Turns a file's text-style record into a style table, converts the record's byte order, and
 * writes new records in the same layout. The header holds the version (19), the style count, the
 * flags, the fonts-block offset at byte 6, its length at byte 14, and the default style at byte
 * 18. The stored styles follow, each an 84-byte fixed part and then its tabs. After them come the
 * fonts block and a names block that runs to the record's end. text_styles_load first loads the
 * font map, then fetches the record named by the file's directory word and parses it. The slot's
 * table is replaced only on success. Parsing resolves stored font references into font-table
 * indexes and drops links that fail their check. The swap and write paths walk the same layout.
 */
#include "runtime/display/fonts/text_style_record.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/record_fields.h"
#include "runtime/base/errcode.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/font_stored.h"
#include "runtime/display/fonts/fontmap.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/rec_types.h"
#include "runtime/store/swap.h"

#include <cstring>

namespace {

// Attributes style 1 never has: it is the base of every text.
constexpr uint32_t kNotInFirstStyle = kStyleCursor | kStyleHotText | kStyleHotInverted | kStyleLink;
// A link is kept only if it names a valid node of this kind whose parent's low word equals
// kLinkParentNode.
constexpr int kNavigateKind = 13;
constexpr uint32_t kLinkParentNode = 3;
// Slots of the learner's records and the scratch file: their links are not checked.
constexpr int kUncheckedSlotA = 24;
constexpr int kUncheckedSlotB = 25;

// Views into the record's tail: the fonts block and, after it, the names block.
struct RecordBlocks {
    FontsBlock fonts;
    NamesBlock names;
};

} // namespace

// A stored style's fixed part, its number first; its tab_count tabs follow it.
constexpr auto style_record_fields = [](auto& s, auto& stored) {
    // One description serves both read_fields and write_fields, so this order is the stored
    // layout. number sits at byte 0, mask at 2, slot_flags at 14, style_bits at 20, tab_count at
    // 30, font at 40, and kept_word ends at 84. size and tabs are not stored here.
    auto& style = stored.style;
    s.u16le(stored.number);
    s.u32le(style.mask);
    s.u32le(style.color);
    s.u32le(style.number_format);
    s.u16le(style.slot_flags);
    s.u16le(style.owner);
    s.u8(style.hot_trigger);
    s.u8(style.reserved_byte);
    s.u16le(style.style_bits);
    s.u16le(style.alignment);
    s.u16le(style.first_indent);
    s.u16le(style.left_indent);
    s.u16le(style.right_indent);
    s.u16le(style.tab_count);
    s.u16le(style.cursor);
    s.u16le(style.reserved_word);
    s.u16le(style.link);
    s.u16le(style.font_name);
    s.u16le(style.font);
    s.bytes(style.reserved);
    s.u16le(style.kept_word);
};
static_assert(plat::fields_size<StoredStyle>(style_record_fields) == kStoredStyleSize);

static bool link_stays(int file, uint16_t link)
{
    if (file == kUncheckedSlotA || file == kUncheckedSlotB)
        return true;
    // The node id joins the file and the link: file 2 with link 7 gives 0x00020007.
    IconId icon = IconId(uint32_t(file) << 16 | link);
    return node_is_valid(icon) && node_kind(icon) == kNavigateKind
        && (node_parent(icon) & 0xFFFF) == kLinkParentNode;
}

// Stored references become table indexes.
static int resolve_fonts(TextStyle& s, const RecordBlocks& blocks)
{
    // Both fields are zeroed before anything else, so a style without font or size attributes, or
    // one that fails to resolve, holds no stored reference where an index is expected.
    int name_reference = s.font_name, font_reference = s.font;
    s.font_name = 0;
    s.font = 0;
    if (!(s.mask & (kStyleFont | kStyleSize)))
        return 0;
    int error = 0;
    int name_index
        = name_reference ? font_name_from_stored(blocks.names, name_reference, &error) : 0;
    // The font is resolved only after its name resolves without error, and the name's index is
    // passed along.
    int font_index = font_reference && !error
        ? font_from_stored(blocks.fonts, font_reference, name_index, &error)
        : 0;
    if (error)
        return error;
    s.font_name = uint16_t(name_index);
    s.font = uint16_t(font_index);
    // size has no stored field. It comes only from the resolved font's point size and otherwise
    // stays 0.
    if (const FontDesc* desc = text_font_lock(font_index))
        s.size = int16_t(font_desc_point_size(desc));
    return 0;
}

// The style's tabs and checked references, its fixed part read.
static int unpack_style(plat::ByteReader& r, int file, const RecordBlocks& blocks, TextStyle& s)
{
    // Checks the tab count against the bytes left before any tab is read, so the reader cannot run
    // past the record.
    if (r.failed() || s.tab_count < 0 || size_t(s.tab_count) > r.remaining() / 2)
        return kErrFileDamaged;
    for (int16_t i = 0; i < s.tab_count; i++)
        s.tabs.push_back(r.i16le());
    // A link is kept only while the mask names it and link_stays accepts it. Otherwise both the
    // link and its bit go.
    if (!(s.mask & kStyleLink) || !link_stays(file, s.link)) {
        s.link = 0;
        s.mask &= ~kStyleLink;
    }
    return resolve_fonts(s, blocks);
}

// The header reader is taken by value, so seeking here leaves the caller's position alone. For a
// 1000-byte record with the fonts block at 600 and 100 long, the names block is bytes 700 to 1000.
static int find_blocks(
    plat::ByteReader header, size_t size, const uint8_t* data, RecordBlocks& blocks)
{
    header.seek(6);
    uint32_t fonts_offset = header.u32le();
    header.u32le();
    uint32_t fonts_length = header.u32le();
    // Comparing the length with size - offset avoids overflowing offset + length.
    if (fonts_offset > size || fonts_length > size - fonts_offset)
        return kErrFileDamaged;
    blocks.fonts = FontsBlock { data + fonts_offset, fonts_length };
    size_t names_at = size_t(fonts_offset) + fonts_length;
    blocks.names = NamesBlock { data + names_at, size - names_at };
    return 0;
}

int text_styles_parse(const uint8_t* data, size_t size, int file, std::vector<TextStyle>& out,
    int16_t* table_flags, int16_t* default_style)
{
    out.clear();
    plat::ByteReader r(data, size);
    int16_t version = r.i16le();
    int16_t count = r.i16le();
    int16_t flags = r.i16le();
    // The reads come before the size check. r.failed catches data too short for the first words.
    if (r.failed() || size < kStyleRecordHeader)
        return kErrFileDamaged;
    if (version != kStyleRecordVersion)
        return kErrFileTooOld;
    RecordBlocks blocks;
    if (find_blocks(r, size, data, blocks) != 0 || count < 0)
        return kErrFileDamaged;
    r.seek(18);
    *default_style = r.i16le();
    r.seek(kStyleRecordHeader);
    bool marked = false;
    for (int16_t n = 0; n < count; n++) {
        StoredStyle stored;
        (void)plat::read_fields(style_record_fields, r.current(), r.remaining(), stored);
        r.skip(kStoredStyleSize);
        int16_t number = stored.number;
        TextStyle& style = stored.style;
        // Numbers ascend: a repeated or falling number would overwrite or misplace styles.
        if (r.failed() || number < 1 || size_t(number) <= out.size())
            return kErrFileDamaged;
        // Gaps are filled with empty entries, so each style lands at its number. With numbers 1
        // and 4, the table is resized to 3 before style 4 is pushed, and styles 2 and 3 stay
        // unused.
        out.resize(size_t(number) - 1);
        int result = unpack_style(r, file, blocks, style);
        if (result != 0)
            return result;
        // Any style carrying either file flag sets bit 0 of the table flags.
        marked |= (style.slot_flags & (kStyleFromFile04 | kStyleFromFile20)) != 0;
        out.push_back(std::move(style));
    }
    // The fonts and names blocks follow the styles; overlapping them would read one field as two.
    if (blocks.fonts.data < data + r.position())
        return kErrFileDamaged;
    // Style 1 loses the cursor, hot-text, inverted and link attributes, whatever the record says.
    if (!out.empty())
        out[0].mask &= ~kNotInFirstStyle;
    if (!out.empty() && !(out[0].mask & kStyleLink))
        out[0].link = 0;
    *table_flags = int16_t(flags | (marked ? 1 : 0));
    return 0;
}

int text_styles_load(int file)
{
    // A font-map error stops the load before the record is touched.
    int result = font_map_load(font_map(), file);
    if (result != 0)
        return result;
    uint16_t number = node_dir_word(file, kStyleRecordDirWord);
    // A file with no style record returns kErrNotFound, and the open hook treats that as an empty
    // table.
    if (number == 0)
        return kErrNotFound;
    RecordId id = rec_make_id(uint32_t(file), number);
    MemHandle block = rec_get(id);
    if (!block) {
        // The record store's own error is preferred. kErrNotFound stands when it reports none.
        int error = rec_error_word();
        return error ? error : kErrNotFound;
    }
    std::vector<TextStyle> styles;
    int16_t flags = 0, default_style = 0;
    const uint8_t* data = static_cast<const uint8_t*>(mem_lock(block));
    // A block that will not lock reports kErrOutOfMemory. The unlock and release that follow run
    // either way.
    result = data ? text_styles_parse(data, mem_size(block), file, styles, &flags, &default_style)
                  : kErrOutOfMemory;
    mem_unlock(block);
    rec_release(id, kReleaseOne);
    // A failed parse leaves the slot's previous table in place.
    if (result == 0)
        text_styles_replace(file, std::move(styles), flags, default_style);
    return result;
}

// --- byte order -----------------------------------------------------------------------------

static void swap_shorts_at(uint8_t* p, size_t count)
{
    for (size_t i = 0; i < count; i++)
        swap_short(p + 2 * i);
}

// One stored style at data + at: its size, or 0 when it does not fit.
static size_t swap_style(uint8_t* data, size_t size, size_t at)
{
    // 0 signals a style that does not fit. The caller turns that into kErrFileDamaged.
    if (at > size || size - at < kStoredStyleSize)
        return 0;
    uint8_t* s = data + at;
    swap_short(s);
    swap_longs(s + 2, 3);
    // slot_flags and owner are swapped. Bytes 18 and 19 are single bytes and stay as they are.
    swap_shorts_at(s + 14, 2);
    // The tab count is read in native order: after a conversion to it, before one from it.
    int16_t before = int16_t(plat::load_u16le(s + 30));
    // Eleven words from byte 20, style_bits through font. The 40 reserved bytes and kept_word are
    // left unswapped.
    swap_shorts_at(s + 20, 11);
    int16_t tabs = swap_direction() ? int16_t(plat::load_u16le(s + 30)) : before;
    if (tabs < 0 || size_t(tabs) > (size - at - kStoredStyleSize) / 2)
        return 0;
    swap_shorts_at(s + kStoredStyleSize, size_t(tabs));
    // The caller steps by this size: a style with 3 tabs takes 84 + 6 = 90 bytes.
    return kStoredStyleSize + 2 * size_t(tabs);
}

static int swap_fonts_block(uint8_t* block, size_t size)
{
    // An empty fonts block is accepted as is.
    if (size == 0)
        return 0;
    if (size < 4)
        return kErrFileDamaged;
    uint16_t count = swap_take_u16(block);
    uint16_t entry_size = swap_take_u16(block + 2);
    if (count == 0)
        return 0;
    // Entries are stepped by the entry size, which must hold a reference and a record.
    if (entry_size < 2 + kFontStoredSize12 || count > (size - 4) / entry_size)
        return kErrFileDamaged;
    for (size_t n = 0; n < count; n++) {
        uint8_t* entry = block + 4 + n * entry_size;
        swap_short(entry);
        // A font record that font_stored_swap cannot convert marks the whole record damaged.
        if (font_stored_swap(entry + 2, entry_size - 2, swap_direction()) == 0)
            return kErrFileDamaged;
    }
    return 0;
}

static int swap_names_block(uint8_t* block, size_t size)
{
    if (size == 0)
        return 0;
    if (size < 4)
        return kErrFileDamaged;
    // A first word other than 0xFFFF marks the short form. There only the count and entry-size
    // words are swapped, since the names themselves are bytes.
    if (plat::load_u16le(block) != 0xFFFF) {
        swap_shorts_at(block, 2);
        return 0;
    }
    // The long form has a 128-byte header: the four words written by write_names and 120 zero
    // bytes.
    if (size < 128)
        return kErrFileDamaged;
    int16_t flags_present = int16_t(swap_take_u16(block + 2));
    uint16_t count = swap_take_u16(block + 4);
    uint16_t entry_size = swap_take_u16(block + 6);
    // With no flags present or no entries, nothing is left to swap.
    if (flags_present <= 0 || count == 0)
        return 0;
    if (entry_size < 128 || count > (size - 128) / entry_size)
        return kErrFileDamaged;
    for (size_t n = 0; n < count; n++)
        swap_short(block + 128 + n * entry_size + 64);
    return 0;
}

int text_styles_swap(uint8_t* data, size_t size, int to_native)
{
    // The scope holds this conversion's direction, which swap_style and swap_fonts_block read back
    // through swap_direction().
    SwapScope scope(to_native);
    if (size < kStyleRecordHeader)
        return kErrFileDamaged;
    swap_shorts_at(data, 2); // version, count
    int16_t count = int16_t(
        to_native ? plat::load_u16le(data + 2) : swap_bytes16(plat::load_u16le(data + 2)));
    swap_short(data + 4);
    uint32_t fonts_offset = swap_take_u32(data + 6);
    swap_long(data + 10);
    uint32_t fonts_length = swap_take_u32(data + 14);
    // The default style word and the two words after it.
    swap_shorts_at(data + 18, 3);
    if (count < 0 || fonts_offset > size || fonts_length > size - fonts_offset)
        return kErrFileDamaged;
    size_t at = kStyleRecordHeader;
    for (int16_t n = 0; n < count; n++) {
        size_t used = swap_style(data, size, at);
        if (used == 0)
            return kErrFileDamaged;
        at += used;
    }
    // The fonts block must start after the last style, as text_styles_parse also requires.
    if (fonts_offset < at)
        return kErrFileDamaged;
    int result = swap_fonts_block(data + fonts_offset, fonts_length);
    if (result == 0)
        result = swap_names_block(
            data + fonts_offset + fonts_length, size - fonts_offset - fonts_length);
    return result;
}

// --- writing --------------------------------------------------------------------------------

static void write_style(plat::ByteWriter& w, const StoredStyle& stored)
{
    StoredStyle counted { stored.number, stored.style, {} };
    // The count is taken from the tabs actually written, not from the style's stored tab_count, so
    // a reader steps over exactly those tabs.
    counted.style.tab_count = int16_t(stored.tabs.size()); // the count of the tabs that follow
    uint8_t fields[kStoredStyleSize];
    (void)plat::write_fields(style_record_fields, counted, fields, sizeof fields);
    w.bytes(fields, sizeof fields);
    for (int16_t tab : stored.tabs)
        w.u16le(uint16_t(tab));
}

static void write_names(
    plat::ByteWriter& w, const std::vector<StoredFontName>& names, NamesForm form)
{
    // The long form carries a flags word per name. The short form holds only the names, in 64-byte
    // entries.
    bool long_form = form == NamesForm::long_form;
    if (long_form) {
        w.u16le(0xFFFF);
        w.u16le(1);
        w.u16le(uint16_t(names.size()));
        w.u16le(128);
        for (int i = 0; i < 120; i++)
            w.u8(0);
    } else {
        w.u16le(uint16_t(names.size()));
        w.u16le(64);
    }
    for (const StoredFontName& n : names) {
        w.bytes(n.platform2, sizeof n.platform2);
        w.bytes(n.platform1, sizeof n.platform1);
        if (long_form) {
            w.u16le(n.flags);
            for (int i = 0; i < 62; i++)
                w.u8(0);
        }
    }
}

std::vector<uint8_t> text_styles_write(const std::vector<StoredStyle>& styles,
    const std::vector<StoredFont>& fonts, const std::vector<StoredFontName>& names, NamesForm form,
    int16_t table_flags, int16_t default_style)
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    w.u16le(uint16_t(kStyleRecordVersion));
    w.u16le(uint16_t(styles.size()));
    w.u16le(uint16_t(table_flags));
    // The header is written in the same order that find_blocks and text_styles_parse read it.
    w.u32le(0); // fonts-block offset, set below
    w.u32le(0);
    w.u32le(0); // fonts-block length, set below
    w.u16le(uint16_t(default_style));
    w.u16le(0);
    w.u16le(0);
    for (const StoredStyle& s : styles)
        write_style(w, s);
    size_t fonts_at = out.size();
    w.u16le(uint16_t(fonts.size()));
    // Every fonts entry is a 2-byte name reference followed by a stored font of kFontStoredSize3
    // bytes.
    w.u16le(uint16_t(2 + kFontStoredSize3));
    for (const StoredFont& f : fonts) {
        w.u16le(uint16_t(f.name_reference));
        font_stored_write(f.desc, out);
    }
    size_t fonts_length = out.size() - fonts_at;
    write_names(w, names, form);
    // The fonts offset and length are patched in at bytes 6 and 14 once the blocks are written,
    // where find_blocks reads them.
    plat::store_u32le(out.data() + 6, uint32_t(fonts_at));
    plat::store_u32le(out.data() + 14, uint32_t(fonts_length));
    return out;
}
