// Text styles: record type 25 as the piece maker writes it in both byte orders (checked against
// hand-made bytes), loaded when a piece opens, every count and reference checked, and the
// style operations.
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style_record.h"
#include "runtime/store/swap_record.h"
#include "tests/display/text_fixture.h"
#include "tests/runtime/hex_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using texttest::PieceTextTest;

// One style (number 1: colour 0x0000ff, one tab stop at 36), no fonts, no names.
constexpr const char* kFixtureStyles = "styles 40 raw names short\n"
                                       "style 1 mask 0x4000 color 0xff slot-flags 1 tabs 36\n";
// Its record by hand: header | style | tab | fonts block | names block.
constexpr const char* kFixtureLittle
    = "1300 0100 0000 6e000000 00000000 04000000 0100 0000 0000 |"
      " 0100 00400000 ff000000 00000000 0100 0000 00 00 0000 0000 0000 0000 0000 0100"
      " 0000 0000 0000 0000 0000"
      " 00000000000000000000000000000000000000000000000000000000000000000000000000000000"
      " 0000 | 2400 | 0000 4000 | 0000 4000";
// Each field of the little-endian record is byte-reversed here (1300 becomes 0013, 6e000000
// becomes 0000006e), while single bytes such as "00 00" stay as they are.
constexpr const char* kFixtureBig
    = "0013 0001 0000 0000006e 00000000 00000004 0001 0000 0000 |"
      " 0001 00004000 000000ff 00000000 0001 0000 00 00 0000 0000 0000 0000 0000 0001"
      " 0000 0000 0000 0000 0000"
      " 00000000000000000000000000000000000000000000000000000000000000000000000000000000"
      " 0000 | 0024 | 0000 0040 | 0000 0040";

class TextStyleTest : public PieceTextTest {
protected:
    // The description is prefixed with kind PCRS and an icon tree, by default a single map icon
    // "Top"; the result is that of open_current.
    int open_styles(const std::string& statements, const std::string& icons = "icon map \"Top\"\n",
        const std::string& fontmap_text = "")
    {
        return open_current("kind PCRS\n" + icons + statements, fontmap_text);
    }
};

TEST_F(TextStyleTest, FixtureBytesInBothOrders)
{
    std::vector<uint8_t> little = from_hex(kFixtureLittle);
    std::vector<uint8_t> big = from_hex(kFixtureBig);
    // Pass 0 writes the piece in little order; pass 1 adds "order big" to the same description.
    for (int order = 0; order < 2; order++) {
        SCOPED_TRACE(order == 0 ? "little" : "big");
        std::string description = std::string("kind PCRS\n") + (order ? "order big\n" : "")
            + "icon map \"Top\"\n" + kFixtureStyles;
        std::vector<uint8_t> file = piece_bytes(description);
        const std::vector<uint8_t>& stored = order ? big : little;
        // The hand-made bytes must appear somewhere in the written file.
        EXPECT_NE(std::search(file.begin(), file.end(), stored.begin(), stored.end()), file.end());
        // The dump shows the record in native order whichever order it is stored in.
        write_file("fixture.v5r", file);
        std::string dump;
        EXPECT_EQ(pm_dump(host("fixture.v5r"), 40, dump), 0);
        // 58 characters make exactly the first dump line: an 8-digit offset, two spaces, 16 bytes
        // in 47 characters and the newline. These bytes are in little order for both passes.
        EXPECT_EQ(
            dump.substr(0, 58), "00000000  13 00 01 00 00 00 6e 00 00 00 00 00 00 00 04 00\n");
        // The slot is closed so that the second pass can open the piece into it again.
        node_file_close_all(kPieceSlot);
        ASSERT_EQ(open_current(description), 0);
        ASSERT_EQ(text_style_count(kPieceSlot), 1);
        EXPECT_EQ(text_style_color(1, kPieceSlot), 0xffu);
        int count = 0;
        const int32_t* tabs = text_style_tabs(1, kPieceSlot, &count);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(tabs[0], 36);
        // With style 1 the only style, it is also the default.
        EXPECT_EQ(text_style_default(kPieceSlot), 1);
    }
    // The converter turns one into the other.
    std::vector<uint8_t> converted = little;
    // The last argument selects the direction: 0 turns the little record into the big one, and 1
    // turns it back.
    ASSERT_EQ(swap_record_bytes(25, converted.data(), converted.size(), 0), 0);
    EXPECT_EQ(converted, big);
    ASSERT_EQ(swap_record_bytes(25, converted.data(), converted.size(), 1), 0);
    EXPECT_EQ(converted, little);
}

TEST_F(TextStyleTest, GapsInTheNumbersLeaveStylesNotInUse)
{
    ASSERT_EQ(
        open_styles(
            "styles 40 zlib\nstyle 1 slot-flags 1\nstyle 2 slot-flags 1\nstyle 5 slot-flags 1\n"),
        0);
    // The table is sized by the highest style number, 5, not by the three styles written.
    ASSERT_EQ(text_style_count(kPieceSlot), 5);
    for (int index : { 3, 4 })
        EXPECT_EQ(text_style_get(index, kPieceSlot)->slot_flags & kStyleInUse, 0) << index;
    EXPECT_EQ(text_style_get(5, kPieceSlot)->slot_flags & kStyleInUse, kStyleInUse);
    // A new style takes the first one not in use.
    EXPECT_EQ(text_style_new(7, kPieceSlot), 3);
    EXPECT_EQ(text_style_get(3, kPieceSlot)->slot_flags, kStyleInUse | kStyleMadeAtRunTime);
}

TEST_F(TextStyleTest, StyleOneLosesCursorHotTextAndLink)
{
    ASSERT_EQ(open_styles("styles 40 raw\nstyle 1 mask 0x17004000 cursor 3 link 9 hot 1\n"
                          "style 2 mask 0x01000000 cursor 3\n"),
        0);
    // The mask 0x17004000 comes back as 0x4000 for style 1: the high bits, the link bit 0x10000000
    // among them, are dropped, so its link reads 0. Style 2 keeps its 0x01000000.
    EXPECT_EQ(text_style_attr_mask(1, kPieceSlot), 0x4000u);
    EXPECT_EQ(text_style_link(1, kPieceSlot), 0);
    EXPECT_EQ(text_style_attr_mask(2, kPieceSlot), 0x01000000u);
    // No cursor module has lent its hook: no cursor.
    EXPECT_EQ(text_style_cursor(2, kPieceSlot), 0u);
    // The hook receives the stored cursor: style 2 stores 3 and gets 103, while style 1, whose
    // attribute was dropped, passes 0 and gets 100. The hook is cleared again so later tests see
    // no cursor.
    text_style_set_cursor_hook([](int stored) { return uint32_t(100 + stored); });
    EXPECT_EQ(text_style_cursor(2, kPieceSlot), 103u);
    EXPECT_EQ(text_style_cursor(1, kPieceSlot), 100u); // without the attribute: cursor 0
    text_style_set_cursor_hook(nullptr);
}

TEST_F(TextStyleTest, LinksStayOnlyToNavigateIconsUnderNodeThree)
{
    // Node 20 is a navigate icon under node 3, node 21 is a calc icon under it, and node 22 is a
    // navigate icon outside it.
    const char* icons = "icon map \"Top\" {\n"
                        "    icon map \"Three\" node 3 {\n"
                        "        icon navigate \"Go\" node 20\n"
                        "        icon calc \"Calc\" node 21\n"
                        "    }\n"
                        "    icon navigate \"Elsewhere\" node 22\n"
                        "}\n";
    ASSERT_EQ(
        open_styles(
            "styles 40 raw\nstyle 1\n"
            "style 2 mask 0x10000000 link 20\nstyle 3 mask 0x10000000 link 21\n"
            "style 4 mask 0x10000000 link 22\nstyle 5 mask 0x10000000 link 999\nstyle 6 link 20\n",
            icons),
        0);
    static const struct {
        int style;
        uint16_t link;
    } kLinks[] = { { 2, 20 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 } };
    for (const auto& c : kLinks) {
        SCOPED_TRACE(c.style);
        EXPECT_EQ(text_style_link(c.style, kPieceSlot), c.link);
        EXPECT_EQ(text_style_get(c.style, kPieceSlot)->link, c.link);
    }
    // The learner's records' slot keeps links unchecked.
    std::vector<uint8_t> record = text_styles_write(
        { StoredStyle {}, StoredStyle { 2, {}, {} } }, {}, {}, NamesForm::short_form, 0, 1);
    // Style 2 starts after the 24-byte header and the 84-byte style 1, at 108. Its mask lies at +2
    // and its link at +36; the link is patched to 21, the calc icon.
    plat::store_u32le(record.data() + 24 + 84 + 2, kStyleLink);
    plat::store_u16le(record.data() + 24 + 84 + 36, 21);
    std::vector<TextStyle> styles;
    int16_t flags = 0, default_style = 0;
    // Parsed for slot 24 the link stays 21; parsed for slot 2 the same record has its link checked
    // and set to 0.
    ASSERT_EQ(
        text_styles_parse(record.data(), record.size(), 24, styles, &flags, &default_style), 0);
    EXPECT_EQ(styles[1].link, 21);
    ASSERT_EQ(
        text_styles_parse(record.data(), record.size(), 2, styles, &flags, &default_style), 0);
    EXPECT_EQ(styles[1].link, 0);
}

TEST_F(TextStyleTest, FontsAndNamesJoinTheProcessTables)
{
    // Each style-name pairs two names, and the font map text maps Geneva to Verdana.
    ASSERT_EQ(open_styles("styles 40 raw names long\n"
                          "style-name \"Helvetica\" \"Arial\" flags 0x60\n"
                          "style-name \"Geneva\" \"\"\n"
                          "style-font 1 12\nstyle-font 2 10\n"
                          "style 1 mask 0x300 font-name 1 font 1\n"
                          "style 2 mask 0x300 font-name 2 font 2\n"
                          "style 3 mask 0x4000\n",
                  "icon map \"Top\"\n", "Mac: Geneva => Win: Verdana Map None\n"),
        0);
    char name[40];
    // Style 1 reads the second name of its pair, "Arial".
    text_style_font_name(1, kPieceSlot, name, sizeof name);
    EXPECT_STREQ(name, "Arial");
    EXPECT_EQ(text_style_size(1, kPieceSlot), 12);
    // A platform-2 name alone is filled in through the font map.
    text_style_font_name(2, kPieceSlot, name, sizeof name);
    EXPECT_STREQ(name, "Verdana");
    int entry = text_style_get(2, kPieceSlot)->font_name;
    // The entry is marked as filled in but not as translated.
    EXPECT_EQ(
        font_name_flags(entry) & (kFontNameFilledIn | kFontNameTranslated), kFontNameFilledIn);
    EXPECT_EQ(text_style_font_translated(2, kPieceSlot, 1), 0);
    // Style 3 has no font, so it reports the default.
    EXPECT_EQ(text_style_font_translated(3, kPieceSlot, 1), 1); // no font: the default
    // The lookup by the first name succeeds in upper case and finds the entry that style 1 uses.
    EXPECT_EQ(font_name_find(2, "HELVETICA"), text_style_get(1, kPieceSlot)->font_name);
    EXPECT_NE(text_style_font_entry(1, kPieceSlot), 0);
    EXPECT_EQ(text_style_font_entry(3, kPieceSlot), 0);
    EXPECT_GT(text_style_ascent(1, kPieceSlot, 1), 0);
    // A style without a font is drawn in a stand-in font, not blank.
    EXPECT_GT(text_style_ascent(3, kPieceSlot, 1), 0);
    // Style 40 lies past the table of three styles but still gets a positive ascent.
    EXPECT_GT(text_style_ascent(40, kPieceSlot, 1), 0); // past the table
    StockFont font;
    // The created font must be released through font_release.
    text_style_create_font(1, kPieceSlot, &font);
    EXPECT_TRUE(font.font);
    font_release(&font);
    plat::DcHandle screen = plat::get_dc({});
    EXPECT_GT(text_style_text_width(screen, 1, kPieceSlot, "Wide", 4), 0);
    EXPECT_GT(text_style_text_width(screen, 3, kPieceSlot, "Wide", 4), 0);
    plat::release_dc({}, screen);
    // Unloading the last file's styles frees both tables.
    text_styles_unload(kPieceSlot);
    EXPECT_EQ(font_name_count(), 0);
    EXPECT_EQ(font_count(), 0);
}

struct DamageCase {
    const char* name;
    size_t offset; // where the patch goes in the base record
    const char* patch;
    int result;
};

// The base: styles 1 and 2 (style 2: font 1, one tab), one font, one short name.
// Offsets: header 0, style 1 at 24, style 2 at 108 (tab at 192), fonts at 194, names at 262.
static const DamageCase kDamageCases[] = {
    { "the base", 0, "", 0 },
    { "version 18", 0, "1200", 5001 },
    { "more styles than the record holds", 2, "0300", 5000 },
    { "a negative count", 2, "ffff", 5000 },
    { "a tab count past the record", 108 + 30, "ff7f", 5000 },
    { "a negative tab count", 108 + 30, "ffff", 5000 },
    { "fonts block past the record", 6, "ffff0000", 5000 },
    { "fonts block inside the header", 6, "05000000", 5000 },
    { "fonts block inside a style", 6, "c0000000", 5000 },
    { "fonts block longer than the record", 14, "ffff0000", 5000 },
    { "style numbers falling", 108, "0100", 5000 },
    { "style number zero", 24, "0000", 5000 },
    { "a font reference past the block", 108 + 40, "0200", 5000 },
    { "a name reference past the block", 108 + 38, "0900", 5000 },
    { "a fonts entry smaller than its record", 196, "1000", 5000 },
    { "a font record of no version", 198 + 2, "0900", 5000 },
    { "a names entry size below an entry", 264, "1000", 5000 },
};

// The base record has style 1 marked in use, style 2 with font and size and one tab of 10, one
// font of 12 points, and one short name.
static std::vector<uint8_t> damage_base()
{
    StoredStyle first;
    first.style.slot_flags = kStyleInUse;
    StoredStyle second;
    second.number = 2;
    second.style.mask = kStyleFont | kStyleSize;
    second.style.font_name = 1;
    second.style.font = 1;
    second.tabs = { 10 };
    StoredFont font;
    font.desc.point_size = 12;
    font.desc.pixel_height = -16;
    font.desc.flags = kFontMadeOnPlatform1;
    StoredFontName name;
    std::strcpy(name.platform1, "Arial");
    return text_styles_write({ first, second }, { font }, { name }, NamesForm::short_form, 0, 1);
}

TEST_F(TextStyleTest, EveryCountOffsetAndReferenceIsChecked)
{
    std::vector<uint8_t> base = damage_base();
    // The names block is a 4-byte header followed by one 64-byte entry; the fonts block (194 to
    // 262) is likewise a header and one 64-byte entry.
    ASSERT_EQ(base.size(), 262u + 4 + 64);
    // The u32 at offset 6 holds the fonts block's offset.
    ASSERT_EQ(plat::load_u32le(base.data() + 6), 194u);
    for (const DamageCase& c : kDamageCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record = base;
        std::vector<uint8_t> patch = from_hex(c.patch);
        // Each patch overwrites bytes in place on a fresh copy. "Version 18" alone gives 5001,
        // every broken structure gives 5000, and the empty patch must parse as is.
        std::copy(patch.begin(), patch.end(), record.begin() + ptrdiff_t(c.offset));
        std::vector<TextStyle> styles;
        int16_t flags = 0, default_style = 0;
        EXPECT_EQ(
            text_styles_parse(record.data(), record.size(), 2, styles, &flags, &default_style),
            c.result);
        // The converter never reads past the record either.
        (void)text_styles_swap(record.data(), record.size(), 1);
        (void)text_styles_swap(record.data(), record.size(), 0);
    }
    // Every cut from 0 to one byte short of the whole record must fail to parse.
    for (size_t cut = 0; cut < base.size(); cut++) {
        std::vector<TextStyle> styles;
        int16_t flags = 0, default_style = 0;
        std::vector<uint8_t> shorter(base.begin(), base.begin() + ptrdiff_t(cut));
        EXPECT_NE(
            text_styles_parse(shorter.data(), shorter.size(), 2, styles, &flags, &default_style), 0)
            << cut;
    }
}

TEST_F(TextStyleTest, AFailedLoadKeepsTheTable)
{
    // Record 41 is a type-25 record whose first u16 is 18, a version the parser rejects.
    ASSERT_EQ(open_styles("styles 40 raw\nstyle 1 mask 0x4000 color 7\nrecord 41 25 raw\nu16 18 0 "
                          "0\nzeros 18\nend\n"),
        0);
    // Pointing the directory word at record 41 makes the load fail with 5001, and style 1 keeps
    // colour 7 from the first load.
    node_dir_set_word(kPieceSlot, kStyleRecordDirWord, 41);
    EXPECT_EQ(text_styles_load(kPieceSlot), 5001);
    EXPECT_EQ(text_style_color(1, kPieceSlot), 7u);
    // With the word at 0 the load gives 5002, and the table still holds one style.
    node_dir_set_word(kPieceSlot, kStyleRecordDirWord, 0);
    EXPECT_EQ(text_styles_load(kPieceSlot), 5002);
    EXPECT_EQ(text_style_count(kPieceSlot), 1);
}

TEST_F(TextStyleTest, AFileWithoutStylesOpensWithAnEmptyTable)
{
    // A piece without a styles statement opens with success and an empty table.
    ASSERT_EQ(open_styles(""), 0);
    EXPECT_EQ(text_style_count(kPieceSlot), 0);
}

TEST_F(TextStyleTest, CopyCompareAndFindEqual)
{
    ASSERT_EQ(open_styles("styles 40 raw names short\nstyle-name \"\" \"Arial\"\nstyle-font 1 12\n"
                          "style 1 slot-flags 1\n"
                          "style 2 mask 0x300 font-name 1 font 1 slot-flags 1\n"
                          "style 3 mask 0x100 font-name 1 font 1 slot-flags 1\n"
                          "style 4 mask 0x804001 color 5 align 2 bits 1 slot-flags 1 tabs 10 20\n"
                          "style 5 mask 0x10000000 link 0 slot-flags 1\n"),
        0);
    int target = text_style_new(0, kPieceSlot);
    // Style 2's mask 0x300 carries both font and size, so a font entry is found.
    text_style_copy_attrs(2, target, kPieceSlot);
    EXPECT_NE(text_style_font_entry(target, kPieceSlot), 0);
    // A font without its size names no font of the table.
    text_style_copy_attrs(3, target, kPieceSlot);
    EXPECT_EQ(text_style_font_entry(target, kPieceSlot), 0);
    EXPECT_EQ(
        text_style_get(target, kPieceSlot)->font_name, text_style_get(3, kPieceSlot)->font_name);

    int copy = text_style_new(0, kPieceSlot);
    uint32_t list[] = { 4 };
    text_style_apply_list(list, 1, copy, kPieceSlot);
    // A compare of 0 means no attribute bit differs; the tab list comes across whole, so its
    // second stop is 20.
    EXPECT_EQ(text_style_compare(copy, kPieceSlot, 4, kPieceSlot), 0u);
    int count = 0;
    EXPECT_EQ(text_style_tabs(copy, kPieceSlot, &count)[1], 20);
    // Items are numbered from 1, and a number past the list's count of 1 gives 0.
    EXPECT_EQ(text_style_list_item(list, 1, 1), 4u);
    EXPECT_EQ(text_style_list_item(list, 1, 2), 0u);

    // Each change is made on a fresh copy of style 4 and must differ from style 4 by exactly the
    // listed bits. The cursor lies outside style 4's mask, so a change there counts for nothing.
    static const struct {
        const char* name;
        void (*change)(int style);
        uint32_t difference;
    } kChanges[] = {
        { "colour", [](int s) { const_cast<TextStyle*>(text_style_get(s, kPieceSlot))->color = 9; },
            kStyleColor },
        { "a tab stop",
            [](int s) { const_cast<TextStyle*>(text_style_get(s, kPieceSlot))->tabs[0] = 11; },
            kStyleTabs },
        { "a style bit", [](int s) { text_style_set_flags(s, kPieceSlot, 1, 0); }, 1 },
        { "an attribute less", [](int s) { text_style_clear_attrs(s, kPieceSlot, kStyleTabs); },
            kStyleTabs },
        { "an unset field",
            [](int s) { const_cast<TextStyle*>(text_style_get(s, kPieceSlot))->cursor = 4; }, 0 },
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        int changed = text_style_new(0, kPieceSlot);
        text_style_copy_attrs(4, changed, kPieceSlot);
        c.change(changed);
        EXPECT_EQ(text_style_compare(changed, kPieceSlot, 4, kPieceSlot), c.difference);
        // The changed style is deleted so each case starts from its own new style.
        text_style_delete(changed, kPieceSlot);
    }
    // Link targets are not compared, only their presence.
    int linked = text_style_new(0, kPieceSlot);
    text_style_copy_attrs(5, linked, kPieceSlot);
    const_cast<TextStyle*>(text_style_get(linked, kPieceSlot))->link = 77;
    EXPECT_EQ(text_style_compare(linked, kPieceSlot, 5, kPieceSlot), 0u);

    // An equal style of the same owner and mask, not temporary and not the default.
    EXPECT_EQ(text_style_find_equal(copy, kPieceSlot), 4);
    text_style_set_temporary(4, kPieceSlot, 1);
    EXPECT_EQ(text_style_find_equal(copy, kPieceSlot), 0);
    text_style_set_temporary(4, kPieceSlot, 0);
    const_cast<TextStyle*>(text_style_get(copy, kPieceSlot))->owner = 3;
    EXPECT_EQ(text_style_find_equal(copy, kPieceSlot), 0);
}

} // namespace
