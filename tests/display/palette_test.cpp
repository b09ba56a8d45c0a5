/*
 * Tests the palette layer: the id hashed over a logical palette's bytes, merging a colour table
 * with a screen's reserved colours, the built-in palette chosen by depth, a piece's palette,
 * background and key properties, the saved block, the system palette notifications, and setting a
 * palette object directly. The first tests call the pure functions with no screen. The fixture
 * tests start the headless screen at a chosen depth through screen_at. pal_reset runs on both
 * sides of each fixture test, so no palette cached by one test reaches the next. Pieces are opened
 * from text descriptions through the inherited open_current.
 */
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/clock.h"
#include "platform/window/metrics.h"
#include "runtime/display/draw/palette.h"
#include "tests/display/text_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using plat::PaletteEntry;

// Asks twice: with count 0 and no buffer the call gives the number of entries, which sizes the
// vector, and the second call fills it; a palette with no entries gives an empty vector.
std::vector<PaletteEntry> entries_of(plat::GdiObject palette)
{
    std::vector<PaletteEntry> out(plat::get_palette_entries(palette, 0, 0, nullptr));
    plat::get_palette_entries(palette, 0, uint32_t(out.size()), out.data());
    return out;
}

// 256 distinct colours that keep clear of black and white.
std::vector<PaletteEntry> spread_table(size_t count)
{
    // For counts up to 256 the channels stay within red 20–219, green 30–219 and blue 40–167, so
    // no entry equals the black or white reserved at the ends; entry 0 is {20, 30, 40}.
    std::vector<PaletteEntry> out;
    for (size_t i = 0; i < count; i++)
        out.push_back(PaletteEntry {
            uint8_t(20 + i % 200), uint8_t(30 + (i * 7) % 190), uint8_t(40 + i / 2), 0 });
    return out;
}

// Twenty static colours of a palette screen: ten dark ones first, ten light ones last.
std::vector<PaletteEntry> statics()
{
    // Entry 0 is pure black and entry 10 pure white, but entry 19 is {228, 237, 246}, so a merge
    // that places all twenty can be told apart from one that only pins black and white.
    std::vector<PaletteEntry> out;
    for (int i = 0; i < 10; i++)
        out.push_back(PaletteEntry { uint8_t(i * 3), uint8_t(i * 2), uint8_t(i), 0 });
    for (int i = 0; i < 10; i++)
        out.push_back(
            PaletteEntry { uint8_t(255 - i * 3), uint8_t(255 - i * 2), uint8_t(255 - i), 0 });
    return out;
}

TEST(PaletteId, RotatesAndXorsEveryByteTheCountCovers)
{
    std::vector<PaletteEntry> two { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } };
    // pal_log_bytes gives a four-byte head and then four bytes per entry, hence 12 for two
    // entries.
    std::vector<uint8_t> bytes = pal_log_bytes(two);
    ASSERT_EQ(bytes.size(), 12u);
    // Reference hash: before each byte is XORed in, the running value is rotated right by 8 bits.
    uint32_t h = 0;
    for (uint8_t b : bytes)
        h = ((h >> 8) | (h << 24)) ^ b;
    EXPECT_EQ(pal_id(bytes), h);
    EXPECT_EQ(pal_id(pal_log_bytes(two)), pal_id(bytes)); // identical tables, identical ids
    // Each byte is rotated by its place within four: swapping two colours of one entry shows,
    // swapping two whole entries does not (and stored ids rely on that very sum).
    std::vector<PaletteEntry> red_green { { 2, 1, 3, 0 }, { 4, 5, 6, 0 } };
    EXPECT_NE(pal_id(pal_log_bytes(red_green)), pal_id(bytes));
    std::vector<PaletteEntry> swapped { two[1], two[0] };
    // Each entry is four bytes, so moving a whole entry keeps every byte's place modulo four and
    // therefore its net rotation, and XOR ignores order; swapping red and green moves bytes to
    // other rotations.
    EXPECT_EQ(pal_id(pal_log_bytes(swapped)), pal_id(bytes));
    // Bytes past the count do not count; a count past the bytes gives no id.
    bytes.push_back(9);
    EXPECT_EQ(pal_id(bytes), h);
    // Cut to 11 bytes, the head still counts two entries, but only seven bytes follow it, so there
    // is no id and no parse.
    bytes.resize(11);
    EXPECT_EQ(pal_id(bytes), 0u);
    std::vector<PaletteEntry> parsed;
    EXPECT_FALSE(pal_parse(bytes, parsed));
    // Two bytes are shorter than the four-byte head.
    EXPECT_FALSE(pal_parse(std::vector<uint8_t> { 0x00, 0x03 }, parsed));
}

// One row of the merge cases: the name SCOPED_TRACE shows, the merge mode and how many colours the
// table starts with.
struct MergeCase {
    const char* name;
    int mode;
    size_t table_size;
};

TEST(PaletteMerge, ReservedColoursTakeTheEndsOfA256EntryPalette)
{
    // Mode 0 reserves two places, black first and white last, and mode 1 reserves the twenty
    // static colours, ten at each end; the short tables fit beside them (100 + 2, 30 + 20), the
    // full ones do not.
    static const MergeCase kCases[] = {
        { "mode 0, full table", 0, 256 },
        { "mode 0, short table", 0, 100 },
        { "mode 1, full table", 1, 256 },
        { "mode 1, short table", 1, 30 },
    };
    for (const MergeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<PaletteEntry> table = spread_table(c.table_size);
        // Whatever its length before, the table comes back at the palette size, 256.
        pal_merge_system_colors(table, 256, c.mode, statics());
        ASSERT_EQ(table.size(), 256u);
        if (c.mode == 0) {
            EXPECT_EQ(table[0], (PaletteEntry { 0, 0, 0, 0 }));
            EXPECT_EQ(table[255], (PaletteEntry { 255, 255, 255, 0 }));
        } else {
            std::vector<PaletteEntry> reserved = statics();
            for (size_t i = 0; i < 10; i++) {
                EXPECT_EQ(table[i], reserved[i]);
                EXPECT_EQ(table[246 + i], reserved[10 + i]);
            }
        }
        // Half the reserved places lie at each end, so the merged colours occupy 1..254 in mode 0
        // and 10..245 in mode 1.
        size_t reserved_count = c.mode == 0 ? 2 : 20;
        for (size_t i = reserved_count / 2; i < 256 - reserved_count / 2; i++)
            EXPECT_EQ(table[i].flags, plat::PC_NOCOLLAPSE) << i;
        // A short table keeps every colour it had, in order.
        if (c.table_size + reserved_count <= 256) {
            // In mode 1 with 30 colours, for example, original entries 0..29 are expected at
            // 10..39, equal except for flags set to PC_NOCOLLAPSE.
            std::vector<PaletteEntry> original = spread_table(c.table_size);
            for (size_t i = 0; i < c.table_size; i++) {
                PaletteEntry expected = original[i];
                expected.flags = plat::PC_NOCOLLAPSE;
                EXPECT_EQ(table[reserved_count / 2 + i], expected);
            }
        }
    }
}

TEST(PaletteMerge, AFullTableLosesTheEntriesNearestTheStaticColours)
{
    // 236 colours far from every static colour and 20 near ones, mixed in.
    std::vector<PaletteEntry> table;
    std::vector<PaletteEntry> near;
    // Near colours go at i = 5, 17, ..., 233: each is a static colour with blue moved one to three
    // steps towards the middle (the first is black with blue 1). The rest keep within red 60–187,
    // green 70–169 and blue 64–127.
    for (int i = 0; i < 256; i++) {
        if (i % 12 == 5 && near.size() < 20) {
            PaletteEntry close = statics()[near.size()];
            close.blue = uint8_t(close.blue < 128 ? close.blue + 1 + near.size() % 3
                                                  : close.blue - 1 - near.size() % 3);
            near.push_back(close);
            table.push_back(close);
        } else {
            table.push_back(PaletteEntry {
                uint8_t(60 + i % 128), uint8_t(70 + (i * 3) % 100), uint8_t(64 + i / 4), 0 });
        }
    }
    // 256 colours against 236 free places in mode 1 means exactly 20 must go; only the middle band
    // is searched, since the statics themselves fill 0..9 and 246..255.
    ASSERT_EQ(near.size(), 20u);
    pal_merge_system_colors(table, 256, 1, statics());
    for (const PaletteEntry& gone : near) {
        for (size_t i = 10; i < 246; i++)
            EXPECT_FALSE(table[i].red == gone.red && table[i].green == gone.green
                && table[i].blue == gone.blue)
                << i;
    }
}

TEST(PaletteMerge, DuplicatesAndReservedColoursGoFirst)
{
    // The table holds a duplicate {9, 9, 9}, its own black and white, and {7, 7, 7}; it is merged
    // into 8 places in mode 0 with no static colours.
    std::vector<PaletteEntry> table { { 9, 9, 9, 0 }, { 0, 0, 0, 0 }, { 9, 9, 9, 0 },
        { 255, 255, 255, 0 }, { 7, 7, 7, 0 } };
    pal_merge_system_colors(table, 8, 0, {});
    std::vector<PaletteEntry> expected { { 0, 0, 0, 0 }, { 9, 9, 9, 4 }, { 7, 7, 7, 4 },
        { 0, 0, 0, 4 }, { 0, 0, 0, 4 }, { 0, 0, 0, 4 }, { 0, 0, 0, 4 }, { 255, 255, 255, 0 } };
    // The padding is black like the reserved black, so the padding goes before any colour.
    EXPECT_EQ(table.size(), 8u);
    // The duplicate and the table's copies of the reserved black and white are dropped, leaving 9
    // and 7 in order at places 1 and 2; places 3..6 are not checked.
    EXPECT_EQ(table[0], expected[0]);
    EXPECT_EQ(table[1], expected[1]);
    EXPECT_EQ(table[2], expected[2]);
    EXPECT_EQ(table[7], expected[7]);
    std::vector<PaletteEntry> untouched { { 1, 2, 3, 0 } };
    // A palette size of 0 leaves the table, flags included, exactly as given.
    pal_merge_system_colors(untouched, 0, 1, statics()); // a true-colour screen
    EXPECT_EQ(untouched, (std::vector<PaletteEntry> { { 1, 2, 3, 0 } }));
}

// The palette over the headless screen, at the depth given.
class PaletteTest : public texttest::PieceTextTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then the palette state is cleared.
        PieceTextTest::SetUp();
        pal_reset();
    }
    void TearDown() override
    {
        // The palette is reset while the headless backend is still installed; only then is the
        // backend detached and the clock put back to real time, before the base teardown.
        pal_reset();
        plat::backend_set(nullptr);
        plat::clock_use_real();
        PieceTextTest::TearDown();
    }
    void screen_at(int bits)
    {
        // An ASSERT inside a helper returns only from the helper, so a test that calls screen_at
        // carries on after a failed start.
        plat::HeadlessOptions options;
        options.bits_per_pixel = bits;
        std::string error;
        ASSERT_TRUE(plat::headless_start_with(options, {}, error)) << error;
    }
};

TEST_F(PaletteTest, WithoutATableTheBuiltInPaletteOfTheDepthServes)
{
    screen_at(32);
    // pal_init_system returns 1, and at 32 bits it records a palette size of 0.
    ASSERT_EQ(pal_init_system(), 1);
    EXPECT_EQ(pal_system_info().palette_size, 0); // true colour: nothing merged
    plat::GdiObject palette;
    // With no colours given, pal_from_colors builds the built-in palette for the depth, returns
    // its id and hands back an object that the test deletes.
    uint32_t id = pal_from_colors({}, 1, &palette);
    ASSERT_TRUE(palette);
    std::vector<PaletteEntry> cube = entries_of(palette);
    ASSERT_EQ(cube.size(), 256u);
    // A six-level cube in steps of 51 fills places 0..215 with blue changing fastest: {0, 0, 51}
    // sits at 1 and white at 6 * 6 * 6 - 1 = 215, with greys from 216 on.
    EXPECT_EQ(cube[0], (PaletteEntry { 0, 0, 0, 0 }));
    EXPECT_EQ(cube[215], (PaletteEntry { 255, 255, 255, 0 }));
    EXPECT_EQ(cube[1], (PaletteEntry { 0, 0, 51, 0 }));
    EXPECT_EQ(cube[216].red, cube[216].green); // the greys follow the cube
    EXPECT_EQ(id, pal_id(pal_log_bytes(cube))); // the id of the unmerged table
    plat::delete_object(palette);

    // The depth changes on the running screen; at 4 bits the built-in palette has 16 entries,
    // black first and white last.
    ASSERT_TRUE(plat::headless_set_depth(4));
    id = pal_from_colors({}, 1, &palette);
    std::vector<PaletteEntry> vga = entries_of(palette);
    ASSERT_EQ(vga.size(), 16u);
    EXPECT_EQ(vga[0], (PaletteEntry { 0, 0, 0, 0 }));
    EXPECT_EQ(vga[15], (PaletteEntry { 255, 255, 255, 0 }));
    EXPECT_EQ(id, pal_id(pal_log_bytes(vga)));
    plat::delete_object(palette);
}

TEST_F(PaletteTest, ThePiecesPropertyServesOnDeepScreensAndADamagedOneIsNotRead)
{
    screen_at(8);
    // Property 36 gives a 0x300 head, a count of 2 and two entries; property 26 gives the
    // background bytes and property 31 the key bytes.
    ASSERT_EQ(open_current("kind PCRS\nicon map \"Top\" {\n"
                           "    prop 36 u16 0x300 2 u8 10 20 30 0 40 50 60 0\n"
                           "    prop 26 u8 1 2 3 0\n"
                           "    prop 31 u8 4 5 6 0\n"
                           "}\n"),
        0);
    // pal_init_system is not called here, and the two entries come back as given, unmerged,
    // carrying the id of just those entries.
    ASSERT_TRUE(pal_use_piece_palette());
    EXPECT_TRUE(pal_current_is_piece());
    EXPECT_EQ(entries_of(pal_current()),
        (std::vector<PaletteEntry> { { 10, 20, 30, 0 }, { 40, 50, 60, 0 } }));
    EXPECT_EQ(pal_current_id(), pal_id(pal_log_bytes({ { 10, 20, 30, 0 }, { 40, 50, 60, 0 } })));
    // The three property bytes are packed with the first in the low byte: 1, 2, 3 give 0x030201.
    EXPECT_EQ(pal_background_color(), 0x030201u);
    EXPECT_EQ(pal_key_color(), 0x060504u);
    // The cache is kept until the piece's palette is forgotten.
    pal_forget_piece_palette();
    node_file_close_all(kPieceSlot);
    // The reopened property counts nine entries but holds one, so it is not read and the 256-entry
    // built-in palette serves.
    ASSERT_EQ(
        open_current("kind PCRS\nicon map \"Top\" {\n    prop 36 u16 0x300 9 u8 10 20 30 0\n}\n"),
        0);
    ASSERT_TRUE(pal_use_piece_palette());
    EXPECT_EQ(entries_of(pal_current()).size(), 256u); // the count is past the bytes: built-in
}

// On the 8-bit screen the piece's palette is merged with the system's static colours: they
// take the first and last ten places and the piece's colours lie between; deeper screens
// take the piece's colours as they are.
TEST_F(PaletteTest, AnEightBitScreenMergesThePiecesPaletteWithTheStaticColours)
{
    const char* piece
        = "kind PCRS\nicon map \"Top\" {\n    prop 36 u16 0x300 2 u8 10 20 30 0 40 50 60 0\n}\n";
    // Each depth starts its own screen and records the system's palette size and static colours
    // before the piece opens.
    for (int bits : { 8, 32 }) {
        SCOPED_TRACE(bits);
        screen_at(bits);
        ASSERT_EQ(pal_init_system(), 1);
        ASSERT_EQ(open_current(piece), 0);
        // Forgetting first drops any palette cached for the piece, so the one used here is built
        // for this pass's depth.
        pal_forget_piece_palette();
        ASSERT_TRUE(pal_use_piece_palette());
        std::vector<PaletteEntry> entries = entries_of(pal_current());
        if (bits == 32) {
            EXPECT_EQ(pal_system_info().palette_size, 0);
            EXPECT_EQ(
                entries, (std::vector<PaletteEntry> { { 10, 20, 30, 0 }, { 40, 50, 60, 0 } }));
        } else {
            EXPECT_EQ(pal_system_info().palette_size, 256);
            ASSERT_EQ(pal_system_info().static_colors.size(), 20u);
            ASSERT_EQ(entries.size(), 256u);
            // On the headless 8-bit screen the first static colour is black and the last white;
            // the piece's two colours take places 10 and 11, flagged PC_NOCOLLAPSE.
            EXPECT_EQ(entries[0], (PaletteEntry { 0, 0, 0, 0 }));
            EXPECT_EQ(entries[255], (PaletteEntry { 255, 255, 255, 0 }));
            EXPECT_EQ(entries[10], (PaletteEntry { 10, 20, 30, plat::PC_NOCOLLAPSE }));
            EXPECT_EQ(entries[11], (PaletteEntry { 40, 50, 60, plat::PC_NOCOLLAPSE }));
            for (int i = 0; i < 10; i++) {
                EXPECT_EQ(entries[size_t(i)], pal_system_info().static_colors[size_t(i)]) << i;
                EXPECT_EQ(entries[size_t(246 + i)], pal_system_info().static_colors[size_t(10 + i)])
                    << i;
            }
        }
        // Closing, resetting and detaching here lets the next depth start from nothing, as SetUp
        // would.
        node_file_close_all(kPieceSlot);
        pal_reset();
        plat::backend_set(nullptr);
    }
}

TEST_F(PaletteTest, WithoutAPieceTheColoursAreTheDefaults)
{
    screen_at(32);
    // With no piece open, both colours are the built-in defaults.
    EXPECT_EQ(pal_background_color(), 0xFFFFFFu);
    EXPECT_EQ(pal_key_color(), 0xFF00FFu);
    // A piece without a background property makes the background follow the system window colour,
    // while the key keeps its default.
    ASSERT_EQ(open_current("kind PCRS\nicon map \"Top\" {\n    attr 0x20A0410 1\n}\n"), 0);
    EXPECT_EQ(pal_background_color(), plat::get_sys_color(plat::COLOR_WINDOW));
    EXPECT_EQ(pal_key_color(), 0xFF00FFu);
}

TEST_F(PaletteTest, TheSavedBlockRoundTripsAndADamagedOneFallsBackToThePiece)
{
    screen_at(32);
    ASSERT_EQ(open_current("kind PCRS\nicon map \"Top\"\n"), 0);
    ASSERT_TRUE(pal_use_piece_palette());
    // For the piece's own palette, the block is a six-byte prefix and then a logical palette that
    // counts zero entries.
    std::vector<uint8_t> own = pal_save_entries();
    EXPECT_EQ(own,
        (std::vector<uint8_t> { 0, 0, 1, 0, 0, 0, 0x00, 0x03, 0, 0 })); // count 0: the piece's own
    uint32_t piece_id = pal_current_id();

    std::vector<uint8_t> table = pal_log_bytes({ { 1, 2, 3, 0 }, { 4, 5, 6, 0 } });
    // Applying a two-entry table in mode 0 replaces the piece's palette.
    ASSERT_TRUE(pal_apply(table, 0));
    EXPECT_FALSE(pal_current_is_piece());
    EXPECT_EQ(pal_current_mode(), 0);
    std::vector<uint8_t> saved = pal_save_entries();
    // The saved block is the same six-byte prefix followed by the applied logical bytes,
    // unchanged.
    ASSERT_EQ(saved.size(), 6u + table.size());
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 6, saved.end()), table);

    // Restoring the count-0 block brings back the piece's palette with its original id; restoring
    // the full block brings back the two entries in mode 0.
    ASSERT_TRUE(pal_restore_entries(own));
    EXPECT_TRUE(pal_current_is_piece());
    EXPECT_EQ(pal_current_id(), piece_id);
    ASSERT_TRUE(pal_restore_entries(saved));
    EXPECT_EQ(
        entries_of(pal_current()), (std::vector<PaletteEntry> { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } }));
    EXPECT_EQ(pal_current_mode(), 0);

    // Each damaged block differs from the count-0 one in one way: a count of 5 over one entry, a
    // first byte of 1, only three bytes, or a third byte of 7.
    static const struct {
        const char* name;
        std::vector<uint8_t> block;
    } kDamaged[] = {
        { "count past the block", { 0, 0, 1, 0, 0, 0, 0x00, 0x03, 5, 0, 1, 2, 3, 0 } },
        { "no leading zero", { 1, 0, 1, 0, 0, 0, 0x00, 0x03, 0, 0 } },
        { "cut short", { 0, 0, 1 } },
        { "a mode that is none", { 0, 0, 7, 0, 0, 0, 0x00, 0x03, 0, 0 } },
    };
    for (const auto& c : kDamaged) {
        SCOPED_TRACE(c.name);
        // Applying the table first makes the fallback visible: restore still returns true, and the
        // piece's palette and id are current again.
        ASSERT_TRUE(pal_apply(table, 0));
        EXPECT_TRUE(pal_restore_entries(c.block));
        EXPECT_TRUE(pal_current_is_piece());
        EXPECT_EQ(pal_current_id(), piece_id);
    }
}

TEST_F(PaletteTest, SystemPaletteCallsChangeNothingAndSelectingRealises)
{
    screen_at(8);
    ASSERT_EQ(open_current("kind PCRS\nicon map \"Top\" {\n    attr 0x2010520 1\n}\n"), 0);
    piece_mark_open(1);
    std::vector<uint32_t> colours;
    // The first 24 system colours are recorded so that the activation and palette-change calls
    // below can be shown to leave each of them unchanged.
    for (int i = 0; i < 24; i++)
        colours.push_back(plat::get_sys_color(i));
    ASSERT_TRUE(pal_use_piece_palette());
    EXPECT_EQ(pal_current_mode(), 0); // the piece wants all colours
    pal_on_deactivate();
    pal_on_activate();
    pal_on_palette_changed(plat::WindowHandle {});
    for (int i = 0; i < 24; i++)
        EXPECT_EQ(plat::get_sys_color(i), colours[size_t(i)]) << i;
    // Without a DC nothing is selected and 0 is returned; with the window's DC, index 0 of the
    // realised palette reads as black once the top byte is masked off.
    EXPECT_EQ(pal_select_realize(plat::DcHandle {}), 0u);
    plat::DcHandle dc = plat::get_dc(plat::WindowHandle {});
    pal_select_realize(dc);
    EXPECT_EQ(plat::get_nearest_color(dc, plat::palette_index(0)) & 0xFFFFFF, 0u);
    plat::release_dc(plat::WindowHandle {}, dc);
    // The background count rises to 1 and falls back to 0, ending where it began.
    pal_set_background(true);
    EXPECT_EQ(pal_background_count(), 1);
    pal_set_background(false);
    EXPECT_EQ(pal_background_count(), 0);
    piece_mark_open(0);
}

TEST_F(PaletteTest, SettingAPaletteCopiesOrTakesItAsItIs)
{
    screen_at(32);
    PaletteEntry two[] = { { 1, 1, 1, 0 }, { 2, 2, 2, 0 } };
    plat::GdiObject given = plat::create_palette(two, 2);
    // as_is with kPalFlagNoStatic makes the given object itself current, with id 0 and mode 0.
    ASSERT_TRUE(pal_set_palette(given, kPalFlagNoStatic, PalUse::as_is));
    EXPECT_EQ(pal_current(), given);
    EXPECT_EQ(pal_current_id(), 0u); // unknown: pictures are translated
    EXPECT_EQ(pal_current_mode(), 0);
    plat::GdiObject other = plat::create_palette(two, 2);
    // merged with kPalFlagStatic builds a new object from the entries, so its id is that of the
    // two entries and its mode is 1.
    ASSERT_TRUE(pal_set_palette(other, kPalFlagStatic, PalUse::merged));
    EXPECT_NE(pal_current(), other);
    EXPECT_EQ(pal_current_id(), pal_id(pal_log_bytes({ { 1, 1, 1, 0 }, { 2, 2, 2, 0 } })));
    EXPECT_EQ(pal_current_mode(), 1);
    // A null palette object is refused.
    EXPECT_FALSE(pal_set_palette(plat::GdiObject {}, 0, PalUse::merged));
}

} // namespace
