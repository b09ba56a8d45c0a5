// Palette files read for SetPalette (a RIFF palette, else a BMP's colour table) and SetPalette
// itself over the headless screen: its answers, the outside-program message that restores the
// piece's palette, and the two ways of making the file's palette current.
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/palette_file.h"
#include "runtime/display/screen/screen_refresh.h"
#include "tests/display/palette_files.h"
#include "tests/display/text_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace palfiles;

// Tests how palette file bytes become a palette log and how the SetPalette system function uses
// that log. The first test passes RIFF and BMP byte images straight to sysfn_read_palette and
// checks the log it builds. The SetPaletteTest fixture starts a headless backend and the symbol,
// list and system-function tables, opens a stage window whose procedure records outside-program
// messages, and calls SetPalette through sysfn_invoke with zero, one or four arguments. Its tests
// check the failure answers, the message sent when the palette is restored, and whether the
// current palette is a known merged palette or the file's own object.
TEST(PaletteFile, RiffPalettesAndBitmapTablesWithinTheirBytes)
{
    struct Row {
        const char* name;
        Bytes file;
        size_t entries; // 0: no palette
        uint16_t version;
    };
    // By their names, the rejected rows are a RIFF claiming more than 256 entries, one cut short,
    // one with no entries, and a BMP that claims too many colours, is deeper than 8 bits, has a
    // cut table, a 12-byte header or a wrong signature. A BMP table always reports version 0x300.
    const Row kRows[] = {
        { "RIFF of 16", riff(16, 16, 0x300), 16, 0x300 },
        { "RIFF of 256 keeps its version", riff(256, 256, 0x123), 256, 0x123 },
        { "RIFF claiming 300", riff(300, 300), 0, 0 },
        { "RIFF cut after its second entry", riff(16, 2), 0, 0 },
        { "RIFF of no entries", riff(0, 4), 0, 0 },
        { "RIFF of 7 bytes", Bytes { 'R', 'I', 'F', 'F', 0, 0, 0 }, 0, 0 },
        { "BMP of 1 bit", bmp(1, 0, 2), 2, 0x300 },
        { "BMP of 4 bits", bmp(4, 0, 16), 16, 0x300 },
        { "BMP of 8 bits", bmp(8, 0, 256), 256, 0x300 },
        { "BMP of 8 bits using 100", bmp(8, 100, 100), 100, 0x300 },
        { "BMP claiming 100000 colours", bmp(8, 100000, 256), 0, 0 },
        { "BMP whose table is cut", bmp(8, 0, 200), 0, 0 },
        { "BMP of 24 bits", bmp(24, 0, 0), 0, 0 },
        { "BMP of 24 bits claiming 16 colours", bmp(24, 16, 16), 0, 0 },
        { "BMP with a 12-byte header", bmp(8, 0, 256, 12), 0, 0 },
        { "not starting BM", bmp(8, 0, 256, 40, "MB"), 0, 0 },
        { "nothing", Bytes {}, 0, 0 },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Bytes log { 1, 2, 3 }; // a failure leaves nothing behind
        bool ok = sysfn_read_palette(row.file, log);
        ASSERT_EQ(ok, row.entries != 0);
        if (!ok) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // The log is a 4-byte header holding the little-endian version and entry count, followed
        // by red, green, blue and a zero byte for each entry: 16 entries make 68 bytes.
        ASSERT_EQ(log.size(), 4 + row.entries * 4);
        EXPECT_EQ(log[0] | log[1] << 8, row.version);
        EXPECT_EQ(size_t(log[2] | log[3] << 8), row.entries);
        for (size_t i = 0; i < row.entries; ++i) {
            const uint8_t* entry = log.data() + 4 + i * 4;
            ASSERT_EQ(entry[0], red_of(i)) << i;
            ASSERT_EQ(entry[1], green_of(i)) << i;
            ASSERT_EQ(entry[2], blue_of(i)) << i;
            ASSERT_EQ(entry[3], 0) << i;
        }
    }
}

// The stage's outside-program messages, as the presentation window hears them.
std::vector<uint32_t> g_window_messages;
plat::LResult recording_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // Only messages in this range are recorded, and every message, recorded or not, still goes on
    // to the default procedure.
    if (message >= 0x6000 && message <= 0x600D)
        g_window_messages.push_back(message);
    return plat::def_window_proc(window, message, wparam, lparam);
}

class SetPaletteTest : public texttest::PieceTextTest {
protected:
    void SetUp() override
    {
        PieceTextTest::SetUp();
        pal_reset();
        plat::HeadlessOptions options;
        std::string error;
        ASSERT_TRUE(plat::headless_start_with(options, {}, error)) << error;
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        display_bind_calculations();
        g_window_messages.clear();
    }
    void TearDown() override
    {
        screen_set_window({});
        sysfn_reset();
        list_tables_free();
        symdict_release();
        pal_reset();
        plat::backend_set(nullptr);
        plat::clock_use_real();
        PieceTextTest::TearDown();
    }
    void open_stage()
    {
        plat::WindowClass stage_class;
        stage_class.proc = recording_proc;
        stage_class.class_name = "PaletteStage";
        plat::register_class(stage_class);
        // A visible 64 by 48 popup of the recording class becomes the screen window; until that
        // happens SetPalette answers 1.
        plat::WindowHandle window = plat::create_window_ex(0, "PaletteStage", "Stage",
            plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 64, 48, {}, 0, {}, nullptr);
        ASSERT_TRUE(window);
        screen_set_window(window);
    }
    // SetPalette with the path (none when null) and the flags (none when negative).
    int set_palette(const char* path, int32_t flags = -1)
    {
        ScriptValue args[4];
        for (ScriptValue& arg : args)
            val_init(arg);
        // argc stays 0 with neither argument, is 1 for a path alone, and is 4 once flags are
        // given, with the two middle arguments set to 0. A null path with flags leaves the first
        // argument initialised but empty.
        int argc = 0;
        if (path) {
            val_set_constant(args[0], path, std::strlen(path));
            argc = 1;
        }
        if (flags >= 0) {
            val_set_integer(0, args[1]);
            val_set_integer(0, args[2]);
            val_set_integer(flags, args[3]);
            argc = 4;
        }
        ScriptValue result;
        val_init(result);
        EXPECT_EQ(sysfn_invoke(0, kSysFnFirstId + 197, argc, args, result), 0);
        // The answer is read before val_free releases the result.
        int answer = val_integer(result);
        val_free(result);
        return answer;
    }
};

TEST_F(SetPaletteTest, AnswersEachFailureByItsNumber)
{
    write_file("riff300.pal", riff(300, 300));
    write_file("cut.pal", riff(16, 2));
    write_file("deep.bmp", bmp(24, 0, 0));
    write_file("good.pal", riff(16, 16));
    EXPECT_EQ(set_palette("T:\\good.pal"), 1); // no presentation window yet
    EXPECT_EQ(set_palette(nullptr), 1);
    open_stage();
    struct Row {
        const char* path;
        int answer;
    };
    const Row kRows[] = {
        { "", 2 },
        { "T:\\missing.pal", 3 },
        { "T:\\riff300.pal", 4 },
        { "T:\\cut.pal", 4 },
        { "T:\\deep.bmp", 4 },
    };
    uint32_t before = pal_current_id();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(set_palette(row.path), row.answer);
        EXPECT_EQ(pal_current_id(), before); // nothing changed
    }
    EXPECT_TRUE(g_window_messages.empty());
    // With no path and a window present, SetPalette answers 0 and sends STORVEL_MSG_PIECE_PALETTE
    // once; none of the failures before it sent anything.
    EXPECT_EQ(set_palette(nullptr), 0);
    EXPECT_EQ(g_window_messages, std::vector<uint32_t> { STORVEL_MSG_PIECE_PALETTE });
}

TEST_F(SetPaletteTest, TheFilesPaletteIsMergedOrUsedAsItIs)
{
    open_stage();
    Bytes file = riff(16, 16);
    write_file("good.pal", file);
    write_file("eight.bmp", bmp(8, 0, 256));
    Bytes log;
    // The log built from the same bytes gives, through pal_id, the palette that a merge should
    // make current.
    ASSERT_TRUE(sysfn_read_palette(file, log));

    EXPECT_EQ(set_palette("T:\\good.pal"), 0);
    EXPECT_EQ(pal_current_id(), pal_id(log)); // merged: a palette of the same colours, known

    // Flag 2 installs the file's own palette object, whose 256 entries are read back below, and
    // flag 0 later returns to the merged palette with a known id.
    EXPECT_EQ(set_palette("T:\\eight.bmp", 2), 0);
    EXPECT_EQ(pal_current_id(), 0u); // as it is: the file's own object, unknown to pictures
    plat::GdiObject current = pal_current();
    // A count of 0 with no buffer returns the number of entries, which sizes the vector.
    std::vector<plat::PaletteEntry> entries(plat::get_palette_entries(current, 0, 0, nullptr));
    ASSERT_EQ(entries.size(), 256u);
    plat::get_palette_entries(current, 0, 256, entries.data());
    EXPECT_EQ(entries[9].red, red_of(9));
    EXPECT_EQ(entries[9].blue, blue_of(9));

    EXPECT_EQ(set_palette("T:\\good.pal", 0), 0);
    EXPECT_EQ(pal_current_id(), pal_id(log));
}

} // namespace
