// The platform wrappers: palettes as tables, the screen's depth and nearest system colour on a
// true-colour, a palette and a 4-bit screen, the metafile pair, resources and the menu roots.
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/gdi/palette.h"
#include "runtime/base/platwrap.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

plat::GdiObject palette_of(std::vector<plat::PaletteEntry> entries)
{
    return plat::create_palette(entries.data(), uint32_t(entries.size()));
}

TEST(PlatWrap, PalettesAsCountsColoursBlocksAndCopies)
{
    plat::GdiObject palette
        = palette_of({ { 1, 2, 3, 0 }, { 0xFF, 0x80, 0x00, plat::PC_RESERVED } });
    ASSERT_TRUE(palette);
    EXPECT_EQ(util_palette_entry_count(palette), 2);
    EXPECT_EQ(util_palette_color(palette, 0), 0x030201u);
    EXPECT_EQ(util_palette_color(palette, 1), 0x0080FFu);
    EXPECT_EQ(util_palette_color(palette, 2), 0u); // past the end

    MemHandle block = util_palette_to_handle(palette);
    ASSERT_TRUE(block);
    ASSERT_EQ(mem_size(block), 12u);
    {
        MemLock lock(block);
        const auto* bytes = lock.as<const uint8_t>();
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12),
            (std::vector<uint8_t> {
                0x00, 0x03, 2, 0, 1, 2, 3, 0, 0xFF, 0x80, 0x00, plat::PC_RESERVED }));
    }
    mem_free(block);

    plat::GdiObject copy = util_palette_copy(palette);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.id, palette.id);
    EXPECT_EQ(plat::palette_colors(copy), plat::palette_colors(palette));
    plat::delete_object(copy);

    // Null and other kinds of objects: nothing.
    plat::GdiObject brush = plat::get_stock_object(0);
    for (plat::GdiObject none : { plat::GdiObject {}, brush }) {
        EXPECT_EQ(util_palette_entry_count(none), 0);
        EXPECT_FALSE(util_palette_to_handle(none));
        EXPECT_FALSE(util_palette_copy(none));
    }
    plat::delete_object(palette);
}

TEST(PlatWrap, ScreenDepthAndNearestSystemColour)
{
    struct Case {
        int bits;
        int nearest_white; // -1: none on this screen
    };
    // White is the last static colour of a palette screen's 256 entries; a 4-bit screen lends
    // no system palette here.
    const Case cases[] = { { 32, -1 }, { 16, -1 }, { 8, 255 }, { 4, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        plat::HeadlessOptions options;
        options.bits_per_pixel = c.bits;
        std::string error;
        ASSERT_TRUE(plat::headless_start_with(options, {}, error)) << error;
        EXPECT_EQ(util_screen_bits_per_pixel(), c.bits);
        EXPECT_EQ(util_nearest_system_color(0xFFFFFF), c.nearest_white);
        plat::backend_set(nullptr);
    }
}

TEST(PlatWrap, NoMetafilesOnThisPlatform)
{
    MetafileRecord record;
    EXPECT_FALSE(util_metafile_begin(&record, 100, 50));
    EXPECT_EQ(record.x_extent, 100);
    EXPECT_FALSE(util_metafile_end(&record));
    util_metafile_free({});
    util_metafile_free(mem_alloc(16, 0));
}

TEST(PlatWrap, AbsentResourcesAreNull)
{
    EXPECT_EQ(util_load_resource({}, 0xFFF0, 0xFFF1).data, nullptr);
    EXPECT_EQ(util_load_resource(plat::ModuleHandle { 0x7FFF }, 1, 6).data, nullptr);
}

TEST(PlatWrap, MenuRootsAreMadeAgainAndReleased)
{
    EXPECT_FALSE(nmenu_ready());
    nmenu_init();
    EXPECT_TRUE(nmenu_ready());
    nmenu_init(); // the first ones go (the leak check sees it)
    EXPECT_TRUE(nmenu_ready());
    nmenu_term();
    EXPECT_FALSE(nmenu_ready());
}

} // namespace
