// Printing the screen on the file printer: WIN.INI's device entry, the scale from screen to
// printer pixels, the page's pixels, Cancel in the abort dialog, and the kept settings.
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/log.h"
#include "platform/window/message.h"
#include "platform/window/styles.h"
#include "platform/window/winpos.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/presentation/print.h"
#include "tests/runtime/box_fixture.h"
#include "tests/wintest/wintest_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace plat;
namespace fs = std::filesystem;

// Both colours read the same whichever way red and blue are ordered in the pixel value.
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kWhite = 0xFFFFFF;

// print_split_device splits an entry at its first two commas and drops spaces after a comma but
// not before one. It returns true only when all three parts are present; an empty entry leaves all
// three empty.
TEST(PrintDeviceTest, TheEntrySplitsIntoDeviceDriverAndPort)
{
    struct Case {
        const char* entry;
        bool whole;
        const char* device;
        const char* driver;
        const char* port;
    };
    const Case cases[] = {
        { "Storvel PNG,PNG,FILE:", true, "Storvel PNG", "PNG", "FILE:" },
        { "Laser,  CUPS,   Laser:", true, "Laser", "CUPS", "Laser:" }, // spaces after commas
        { "Two words ,x,y", true, "Two words ", "x", "y" }, // only after a comma
        { "Storvel PNG,PNG", false, "Storvel PNG", "PNG", "" }, // no port
        { "", false, "", "", "" },
        { "a,b,c,d", true, "a", "b", "c,d" }, // the port keeps further commas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PrintDefault parts;
        EXPECT_EQ(print_split_device(c.entry, parts), c.whole);
        EXPECT_EQ(parts.device, c.device);
        EXPECT_EQ(parts.driver, c.driver);
        EXPECT_EQ(parts.port, c.port);
    }
}

// The scale is the printer's dpi over 96, so 300 dpi gives 3.125 and 96 dpi gives 1.0. Sizes are
// the picture times the scale, truncated: 641 x 3.125 = 2003.125 becomes 2003. If the scaled width
// is over 99% of the page, the scale is multiplied by the page width over the scaled width and
// then by 0.99. A 1000-wide page gives 3.125 x 0.5 x 0.99, and 640 and 480 become 990 and 742.
TEST(PrintScaleTest, ScreenPixelsBecomePrinterPixelsAndFitThePage)
{
    struct Case {
        const char* name;
        int32_t dpi, page_w, page_h, screen_w, screen_h, picture_w, picture_h;
        double sx;
        int32_t width, height;
    };
    const Case cases[] = {
        { "300 dpi on A4", 300, 2480, 3508, 640, 480, 640, 480, 3.125, 2000, 1500 },
        { "a picture grown by a pixel is truncated", 300, 2480, 3508, 640, 480, 641, 481, 3.125,
            2003, 1503 },
        { "too wide: fitted with 1 % to spare", 300, 1000, 3508, 640, 480, 640, 480,
            3.125 * 0.5 * 0.99, 990, 742 },
        { "within 1 % of the page is shrunk too", 300, 2020, 3508, 640, 480, 640, 480,
            3.125 * 1.01 * 0.99, 1999, 1499 },
        { "a small printer keeps its scale", 96, 2000, 2000, 640, 480, 640, 480, 1.0, 640, 480 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintScale scale = print_scale(
            c.dpi, c.dpi, c.page_w, c.page_h, c.screen_w, c.screen_h, c.picture_w, c.picture_h);
        EXPECT_DOUBLE_EQ(scale.sx, c.sx);
        EXPECT_DOUBLE_EQ(scale.sy, c.sx);
        EXPECT_EQ(scale.width, c.width);
        EXPECT_EQ(scale.height, c.height);
    }
}

// confirm_ok always answers 1, so setup goes ahead, and g_confirms counts each time it is asked.
int g_confirms = 0;
int confirm_ok(WindowHandle, const std::string&)
{
    g_confirms++;
    return 1;
}
// The cancel is posted rather than sent, so the dialog handles it from its message loop once
// printing is under way.
void cancel_at_once(WindowHandle dialog) { post_message(dialog, WM_COMMAND, IDCANCEL, 0); }

// Each test gets its own windows folder for WIN.INI and the PRINTED pages. print_release runs in
// both SetUp and TearDown, so kept settings never pass from one test to the next.
class PrintTest : public BoxTest {
protected:
    std::string windows;
    WindowHandle stage;

    void SetUp() override
    {
        BoxTest::SetUp();
        windows = folder + "/windows";
        fs::create_directories(windows);
        setenv("STORVEL_WINDOWS_DIR", windows.c_str(), 1);
        print_release();
        g_confirms = 0;
        PrintHooks hooks { confirm_ok, nullptr };
        print_set_hooks(&hooks);
    }
    void TearDown() override
    {
        print_set_hooks(nullptr);
        print_release();
        screen_set_window({});
        unsetenv("STORVEL_WINDOWS_DIR");
        BoxTest::TearDown();
    }
    // Each call rewrites WIN.INI with only the [windows] device entry.
    void win_ini(const std::string& device)
    {
        std::ofstream(windows + "/WIN.INI") << "[windows]\ndevice=" << device << "\n";
    }
    // A 640 x 480 screen under the script, with a white stage over it holding a magenta 8 x 8
    // marker at its origin.
    void start(const std::string& script)
    {
        // start returns void, so a failed ASSERT here leaves only start itself, and the calling
        // test carries on.
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(script_parse(script, commands, error)) << error;
        HeadlessOptions options;
        options.screen = Size { 640, 480 };
        options.log_path = folder + "/run.log";
        ASSERT_TRUE(headless_start_with(options, commands, error)) << error;
        stage = create_window_ex(
            0, "Host", "Stage", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, {}, 0, {}, nullptr);
        ASSERT_TRUE(stage);
        screen_set_window(stage);
        // The stage is painted white, with the magenta marker at its origin, before anything is
        // printed.
        DcHandle dc = get_dc(stage);
        fill_rect(dc, Rect { 0, 0, 640, 480 }, get_stock_object(WHITE_BRUSH));
        GdiObject magenta = create_solid_brush(0xFF00FF);
        fill_rect(dc, Rect { 0, 0, 8, 8 }, magenta);
        delete_object(magenta);
        release_dc(stage, dc);
    }
    std::vector<std::string> printed() { return log_lines_starting("printed "); }
    // Pages are numbered from 1 and padded to four digits, so page(1) is PRINTED/page-0001.png.
    std::string page(int number)
    {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", number);
        return windows + "/PRINTED/" + name;
    }
};

// A4 at 300 dpi is 2480 x 3508 printer pixels. At 3.125, the 640 x 480 screen becomes 2000 x 1500,
// and the 8 x 8 marker covers 0..24 in each direction.
TEST_F(PrintTest, TheFilePrinterGetsThePageAtThreeHundredDpi)
{
    win_ini("Storvel PNG,PNG,FILE:");
    start("");
    ASSERT_TRUE(print_setup());
    print_window(true);
    ASSERT_EQ(printed(),
        std::vector<std::string> { "printed \"Storvel PNG\" page 2480x3508 at 300 dpi picture "
                                   "2000x1500 to "
            + log_quote_utf8(page(1)) });
    wintest::Picture picture;
    ASSERT_TRUE(wintest::read_png(page(1), picture));
    ASSERT_EQ(picture.width, 2480);
    ASSERT_EQ(picture.height, 3508);
    // The 8 x 8 marker is 25 x 25 printer pixels; the page is white beyond the picture.
    EXPECT_EQ(picture.at(0, 0), kMagenta);
    EXPECT_EQ(picture.at(24, 24), kMagenta);
    EXPECT_EQ(picture.at(25, 24), kWhite);
    EXPECT_EQ(picture.at(24, 25), kWhite);
    EXPECT_EQ(picture.at(2100, 100), kWhite);
    EXPECT_EQ(picture.at(100, 1600), kWhite);

    // The settings were kept: the next print asks again but opens nothing new, and numbers on.
    EXPECT_TRUE(print_settings_kept());
    ASSERT_TRUE(print_setup());
    print_window(true);
    EXPECT_TRUE(fs::exists(page(2)));
    // There are two confirms, one for each print_setup.
    EXPECT_EQ(g_confirms, 2);

    // Not asked for the whole screen, with a window that does not cover it: the window (it has
    // no child) grown by a pixel to the right and below, at the same scale.
    set_window_pos(stage, {}, 10, 10, 320, 240, SWP_NOZORDER);
    ASSERT_TRUE(print_setup());
    print_window(false);
    ASSERT_EQ(printed().size(), 3u);
    // The window grown to 321 x 241 at 3.125 gives 1003.125 x 753.125, truncated to 1003 x 753.
    EXPECT_NE(printed()[2].find(" picture 1003x753 to "), std::string::npos) << printed()[2];
}

TEST_F(PrintTest, CancelInTheAbortDialogSendsNoPage)
{
    win_ini("Storvel PNG,PNG,FILE:");
    start("");
    PrintHooks hooks { confirm_ok, cancel_at_once };
    print_set_hooks(&hooks);
    ASSERT_TRUE(print_setup());
    print_window(true);
    // After the cancel there is no printed line and no page file.
    EXPECT_TRUE(printed().empty());
    EXPECT_FALSE(fs::exists(page(1)));
    EXPECT_TRUE(is_window_enabled(stage)); // given back after the print
}

TEST_F(PrintTest, ADefaultPrinterWithoutAPortCannotBeLoaded)
{
    win_ini("Storvel PNG,PNG");
    start("answer OK\n");
    // Without a port the entry does not split completely, so setup fails before the confirm hook
    // is ever asked, and the script's OK answers the error box.
    EXPECT_FALSE(print_setup());
    EXPECT_FALSE(print_settings_kept());
    EXPECT_EQ(g_confirms, 0);
    std::string all;
    for (const std::string& line : log_lines())
        all += line + "\n";
    EXPECT_NE(all.find("Cannot load default printer. Please check your default printer setting in "
                       "the Control Panel. Printing request cancelled."),
        std::string::npos)
        << all;
}

// Every case begins with settings kept for the full entry, then rewrites WIN.INI and reports a
// change in the given section. A change in another section keeps the settings no matter what the
// entry says. A null section or [windows] compares the new entry, so the same printer written with
// spaces is still kept.
TEST_F(PrintTest, AnotherDefaultPrinterDropsTheKeptSettings)
{
    struct Case {
        const char* name;
        const char* section;
        const char* device; // WIN.INI's entry when the change is heard
        bool kept;
    };
    const Case cases[] = {
        { "another section", "intl", "Other,PNG,FILE:", true },
        { "the same printer", nullptr, "Storvel PNG,PNG,FILE:", true },
        { "the same printer named in [windows]", "windows", "Storvel PNG, PNG, FILE:", true },
        { "a printer that does not answer", "windows", "Other,PNG,FILE:", false },
        { "no printer", nullptr, "Storvel PNG,PNG", false },
    };
    start("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win_ini("Storvel PNG,PNG,FILE:");
        // Releasing first means each case's print_setup starts without settings left from the case
        // before.
        print_release();
        ASSERT_TRUE(print_setup());
        win_ini(c.device);
        print_settings_changed(c.section);
        EXPECT_EQ(print_settings_kept(), c.kept);
    }
}

} // namespace
