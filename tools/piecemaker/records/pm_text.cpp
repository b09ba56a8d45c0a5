/*
 * Builds the piece's text-side records from its description and appends each to piece.records: a
 * text-style record (type 25), a font-map record (type 40), one button-set record and any
 * button-sound records. Each is also named by a directory word, except sound records after the
 * first. pm_text_build drives all of this and first registers the runtime's byte-order converters,
 * so the swap hooks for these record types are in place. Style statements reach their stored
 * fields through kStyleFields, which pm_text_style_field_known also consults, so both agree on
 * which words exist.
 */
#include "tools/piecemaker/records/pm_text.h"

#include "platform/kernel/byte_io.h"
#include "runtime/display/fonts/fontmap.h"
#include "runtime/display/fonts/text_style_record.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/store/swap.h"
#include "runtime/text/fontrec.h"
#include "runtime/ui/buttons/btn.h"

#include <cstring>

namespace {

// One word of the style statement and the setter that stores its value into a TextStyle. The
// setters narrow the 64-bit value by plain casts, so 70000 given to a 16-bit field such as owner
// stores 4464.
struct StyleField {
    const char* word;
    void (*set)(TextStyle& s, int64_t value);
};

// The words of the style statement and the field each sets.
const StyleField kStyleFields[] = {
    { "mask", [](TextStyle& s, int64_t v) { s.mask = uint32_t(v); } },
    { "color", [](TextStyle& s, int64_t v) { s.color = uint32_t(v); } },
    { "format", [](TextStyle& s, int64_t v) { s.number_format = uint32_t(v); } },
    { "slot-flags", [](TextStyle& s, int64_t v) { s.slot_flags = uint16_t(v); } },
    { "owner", [](TextStyle& s, int64_t v) { s.owner = uint16_t(v); } },
    { "hot", [](TextStyle& s, int64_t v) { s.hot_trigger = uint8_t(v); } },
    { "bits", [](TextStyle& s, int64_t v) { s.style_bits = uint16_t(v); } },
    { "align", [](TextStyle& s, int64_t v) { s.alignment = int16_t(v); } },
    { "first", [](TextStyle& s, int64_t v) { s.first_indent = int16_t(v); } },
    { "left", [](TextStyle& s, int64_t v) { s.left_indent = int16_t(v); } },
    { "right", [](TextStyle& s, int64_t v) { s.right_indent = int16_t(v); } },
    { "cursor", [](TextStyle& s, int64_t v) { s.cursor = int16_t(v); } },
    { "link", [](TextStyle& s, int64_t v) { s.link = uint16_t(v); } },
    { "font-name", [](TextStyle& s, int64_t v) { s.font_name = uint16_t(v); } },
    { "font", [](TextStyle& s, int64_t v) { s.font = uint16_t(v); } },
    { "kept", [](TextStyle& s, int64_t v) { s.kept_word = int16_t(v); } },
};

// Adapts text_styles_swap to the swap hook's signature: the leading 16-bit argument is ignored and
// the result is passed through.
int swap_styles(uint16_t, uint8_t* data, size_t length, int to_native)
{
    return text_styles_swap(data, length, to_native);
}

} // namespace

// Linear search of kStyleFields, exact and case-sensitive, so it accepts the same words that
// styles_bytes applies.
bool pm_text_style_field_known(const std::string& word)
{
    for (const StyleField& f : kStyleFields)
        if (word == f.word)
            return true;
    return false;
}

void pm_text_lend_converters()
{
    // Hooks for text styles, fonts, pictures and both button kinds are registered with the swap
    // hooks; the picture converter registers itself.
    swap_set_hook(kSwapHookTextStyles, swap_styles);
    swap_set_hook(kSwapHookFont, font_swap_resource);
    pig_swap_lend_converter();
    swap_set_hook(kSwapHookButton, btn_swap_record);
    swap_set_hook(kSwapHookButtonImage, btn_swap_images);
}

// A tag list {u16 tag, u16 length, data padded to even} ended by tag 0.
static std::vector<uint8_t> tag_list(
    const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& fields)
{
    // Example: fields (1, four bytes) and (7, three bytes) give 4+4 bytes, then 4+3 plus one
    // padding byte, then the two-byte end tag, 18 bytes in all.
    std::vector<uint8_t> out;
    for (const auto& [tag, data] : fields) {
        uint8_t head[4];
        plat::store_u16le(head, tag);
        plat::store_u16le(head + 2, uint16_t(data.size()));
        out.insert(out.end(), head, head + 4);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() % 2)
            out.push_back(0);
    }
    // The end marker is a bare zero tag with no length word.
    out.insert(out.end(), { 0, 0 });
    return out;
}

// Fills a 32-byte name field: shorter names are zero-padded, and names of 32 bytes or more are cut
// to 32 with no terminating zero.
static void copy_name(char* out, const std::string& name)
{
    std::memset(out, 0, 32);
    std::memcpy(out, name.data(), std::min<size_t>(name.size(), 32));
}

static std::vector<uint8_t> styles_bytes(const PieceStyles& described)
{
    std::vector<StoredStyle> styles;
    for (const PieceStyles::Style& d : described.styles) {
        StoredStyle stored;
        stored.number = d.number;
        stored.tabs = d.tabs;
        // Each described word is matched against kStyleFields. A word with no entry is skipped,
        // and a word given twice keeps its later value because it is set last.
        for (const auto& [word, value] : d.fields)
            for (const StyleField& f : kStyleFields)
                if (word == f.word)
                    f.set(stored.style, value);
        styles.push_back(std::move(stored));
    }
    std::vector<StoredFont> fonts;
    for (const PieceStyles::Font& d : described.fonts) {
        StoredFont font;
        font.name_reference = d.name_reference;
        font.desc.flags = d.flags;
        font.desc.style = d.style;
        // Both point-size fields take the same points, and the pixel height is stored negated.
        font.desc.point_size = d.points;
        font.desc.p2_point_size = d.points;
        font.desc.pixel_height = int16_t(-font_points_to_pixels(d.points));
        fonts.push_back(font);
    }
    std::vector<StoredFontName> names;
    for (const PieceStyles::Name& d : described.names) {
        StoredFontName name;
        copy_name(name.platform2, d.platform2);
        copy_name(name.platform1, d.platform1);
        name.flags = d.flags;
        names.push_back(name);
    }
    // The names are written in long or short form as described; the byte layout itself comes from
    // text_styles_write.
    return text_styles_write(styles, fonts, names,
        described.long_names ? NamesForm::long_form : NamesForm::short_form, described.flags,
        described.default_style);
}

// A tagged list {u16 tag, u16 length, data padded to even} ended by tag 0.
static std::vector<uint8_t> font_map_bytes(const PieceFontMap& described)
{
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields;
    if (!described.text.empty()) {
        // The FONTMAP text is merged into a fresh runtime map and written back as fields, so the
        // record holds the runtime's own encoding of those lines. The map is freed right after.
        FontMap* map = font_map_new();
        // Fails only for a map that could not be made (no memory): the fields then stay empty.
        (void)font_map_merge_text(map, described.text.data(), described.text.size());
        font_map_write_fields(map, fields);
        font_map_free(map);
    }
    for (const PieceFontMap::Field& given : described.fields) {
        // A given field replaces any field with the same tag, wherever that field came from, and
        // is appended at the end. A replaced tag therefore moves to the end of the list, and a tag
        // given twice keeps only its last data.
        std::erase_if(fields, [&](const auto& f) { return f.first == given.tag; });
        fields.emplace_back(given.tag, given.data);
    }
    // Serialized in the same layout as tag_list, ending with a zero tag.
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    for (const auto& [tag, data] : fields) {
        w.u16le(tag);
        w.u16le(uint16_t(data.size()));
        w.bytes(data.data(), data.size());
        if (data.size() % 2)
            w.u8(0);
    }
    w.u16le(0);
    return out;
}

// Rejects a record number already present among all of the piece's records, including those of
// other kinds, and reports the newcomer's description line. On success the bytes are moved into
// the new record.
static bool add_record(PieceDescription& piece, uint32_t number, int type, uint16_t scheme,
    bool foreign, int line, std::vector<uint8_t> bytes, std::string& error)
{
    for (const PieceRecord& r : piece.records)
        if (r.number == number) {
            error = "line " + std::to_string(line) + ": record " + std::to_string(number)
                + " is given twice";
            return false;
        }
    PieceRecord record;
    record.number = number;
    record.type = type;
    record.scheme = scheme;
    record.foreign = foreign;
    record.line = line;
    record.bytes = std::move(bytes);
    piece.records.push_back(std::move(record));
    return true;
}

// The steps run in a fixed order: styles, font map, button set, then sound records; this order
// fixes both the duplicate check and the order of the directory words. A record number of 0 means
// that part was not described. On a failure it returns at once, so records and words added before
// the failure stay in piece.
bool pm_text_build(PieceDescription& piece, std::string& error)
{
    pm_text_lend_converters();
    const PieceStyles& styles = piece.styles;
    if (styles.record) {
        if (!add_record(piece, styles.record, 25, styles.scheme, styles.foreign, styles.line,
                styles_bytes(styles), error))
            return false;
        // Directory words hold the record number cast to 16 bits.
        piece.nodes.words.push_back({ kStyleRecordDirWord, uint16_t(styles.record) });
    }
    const PieceFontMap& map = piece.font_map;
    if (map.record) {
        if (!add_record(piece, map.record, 40, map.scheme, map.foreign, map.line,
                font_map_bytes(map), error))
            return false;
        piece.nodes.words.push_back({ kFontMapDirWord, uint16_t(map.record) });
    }
    const PieceButtons& buttons = piece.buttons;
    if (buttons.record) {
        std::vector<std::pair<uint16_t, std::vector<uint8_t>>> fields;
        // The button set's first field has tag 1 and four bytes: the version as a little-endian
        // u16, then two zero bytes. Each button follows as a field tagged with its own number, in
        // described order.
        std::vector<uint8_t> header(4, 0);
        plat::store_u16le(header.data(), uint16_t(buttons.version));
        fields.emplace_back(uint16_t(1), header);
        for (const PieceButtons::Button& b : buttons.buttons)
            fields.emplace_back(b.number, b.bytes);
        if (!add_record(piece, buttons.record, kRecTypeButtonSet, buttons.scheme, buttons.foreign,
                buttons.line, tag_list(fields), error))
            return false;
        piece.nodes.words.push_back({ kDirButtonSet, uint16_t(buttons.record) });
    }
    // Sound records are added even when no button set is described.
    for (const PieceButtons::Sounds& sounds : buttons.sounds) {
        if (!add_record(piece, sounds.record, kRecTypeButtonSounds, sounds.scheme, sounds.foreign,
                sounds.line, tag_list(sounds.fields), error))
            return false;
        // Only the first sound record gets a directory word, picked by comparing its address with
        // the vector's first element; the others exist only as records.
        if (&sounds == &buttons.sounds.front())
            piece.nodes.words.push_back({ kDirButtonSounds, uint16_t(sounds.record) });
    }
    return true;
}
