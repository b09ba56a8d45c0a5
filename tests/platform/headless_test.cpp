/*
 * Tests the headless backend, in which a virtual clock drives a script of commands such as wait,
 * click and depth while the program under test runs its own message loop. Each test parses a
 * script with script_parse and starts the backend with headless_start_with, then makes windows and
 * runs run_loop, which records the tick at which clicks, quits and timers arrive. The fixture
 * gives each test its own temporary folder for screenshots, logs and scripts. TearDown closes the
 * log and resets process state before removing that folder. Further tests read HeadlessOptions
 * from the PLAT_SCREEN, PLAT_LOG and PLAT_LOG_APPEND variables, check PLAT_SCRIPT errors, and
 * change the screen depth.
 */
#include "platform/backend/end_request.h"
#include "platform/backend/headless.h"
#include "platform/kernel/host_signals.h"
#include "platform/kernel/process.h"
#include "platform/window/message_loop.h"
#include "window_test_support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace wintest;

// Fixture that adds a per-test temporary folder and a recording message loop to WindowTest.
class HeadlessTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/plat-headless-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }

    void TearDown() override
    {
        // The log is closed before the folder is removed, so a log file kept open inside it does
        // not outlive the test.
        log_close();
        process_reset();
        std::filesystem::remove_all(folder);
        WindowTest::TearDown();
    }

    // Parse and start failures stop the test with the parser's or backend's error text attached.
    void start(const std::string& script, HeadlessOptions options = {})
    {
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(script_parse(script, commands, error)) << error;
        ASSERT_TRUE(headless_start_with(options, commands, error)) << error;
    }

    // A program's loop: dispatches until get_message answers 0 or -1; notes when things came.
    int run_loop(bool ignore_quit = false)
    {
        Msg msg;
        // Bounds a loop that would otherwise spin forever if the backend never ended the program;
        // 99 is a value get_message never returns, so the test can tell the bound was hit.
        for (int guard = 0; guard < 100000; guard++) {
            int got = get_message(msg);
            // -1 is returned at once; 0 ends the loop unless ignore_quit is set, which lets a test
            // see what follows a quit the program did not act on.
            if (got < 0 || (got == 0 && !ignore_quit))
                return got;
            if (got == 0) {
                // Records when the quit came, then keeps pumping as a program that ignores it
                // would.
                quit_ticks.push_back(get_tick_count());
                continue;
            }
            if (msg.message == WM_LBUTTONDOWN)
                click_ticks.push_back(get_tick_count());
            if (msg.message == WM_TIMER)
                timer_count++;
            translate_message(msg);
            dispatch_message(msg);
        }
        return 99;
    }

    std::string folder;
    std::vector<uint32_t> click_ticks;
    std::vector<uint32_t> quit_ticks;
    int timer_count = 0;
};

TEST_F(HeadlessTest, AnIdleProgramRunsTheScriptAndIsThenClosed)
{
    // The click at 250,250 falls inside the window spanning 100..400 by 100..300. The test expects
    // it at tick 300, after the first wait, and the clock to end at 300 + 200 = 500.
    start("wait 300\nclick 250 250\nwait 200\n");
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    EXPECT_EQ(run_loop(), 0);
    EXPECT_EQ(click_ticks, std::vector<uint32_t> { 300 });
    EXPECT_FALSE(is_window(window)); // closed as by its close box when the script ended
    EXPECT_EQ(get_tick_count(), 500u);
}

// A signal closes the program as its close box would, and the rest of the script is dropped.
TEST_F(HeadlessTest, AnEndSignalClosesTheMainWindowAndDropsTheScript)
{
    // Each end signal is tried with a fresh install, since the handlers are removed at the end of
    // each pass.
    for (int number : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(number);
        host_signals_install();
        start("wait 100000\nclick 250 250\n");
        WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
        seen.clear();
        // raise delivers the signal before it returns, so the request is pending before the loop
        // starts and long before the 100000-tick wait would end.
        raise(number);
        EXPECT_EQ(run_loop(), 0);
        host_signals_uninstall();
        EXPECT_FALSE(is_window(window));
        EXPECT_NE(std::find(seen.begin(), seen.end(), "W WM_SYSCOMMAND"), seen.end());
        EXPECT_TRUE(click_ticks.empty());
        // A clock short of 100000 shows the script's long wait was cut off rather than waited out.
        EXPECT_LT(get_tick_count(), 100000u);
    }
}

// While a modal dialog disables the main window, the dialog is closed first (its end enables
// the main window again), then the main window.
TEST_F(HeadlessTest, AnEndRequestClosesAModalDialogThenTheMainWindow)
{
    start("wait 100000\n");
    WindowHandle main = make_top("Main");
    WindowHandle dialog
        = make("Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect { 150, 150, 300, 250 }, main);
    // Disables the main window and activates the dialog, as a modal dialog would.
    enable_window(main, false);
    set_active_window(dialog);
    // The hook re-enables the main window when the dialog is destroyed, as a modal dialog's end
    // does. Only after that can the main window be closed in turn.
    answer = [main, dialog](
                 WindowHandle window, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        if (window == dialog && message == WM_DESTROY)
            enable_window(main, true);
        return std::nullopt;
    };
    // Asks for an end directly, without a signal; the script's long wait keeps the script itself
    // from ending the program first.
    backend_request_end();
    EXPECT_EQ(run_loop(), 0);
    EXPECT_FALSE(is_window(dialog));
    EXPECT_FALSE(is_window(main));
    std::vector<std::string> closes;
    for (const std::string& line : seen) {
        if (line.find("WM_CLOSE") != std::string::npos)
            closes.push_back(line);
    }
    // Only the WM_CLOSE lines are compared, so the test checks that the dialog was closed before
    // the main window.
    EXPECT_EQ(closes, (std::vector<std::string> { "Dialog WM_CLOSE", "Main WM_CLOSE" }));
}

TEST_F(HeadlessTest, AProgramIgnoringTheQuitFindsGetMessageFailing)
{
    // An empty script ends at tick 0, so the close and the quit come at once.
    start("");
    answer = [](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        // Returning 0 for WM_CLOSE stops default handling from destroying the window.
        return message == WM_CLOSE ? std::optional<LResult>(0) : std::nullopt; // refuses to close
    };
    WindowHandle window = make_top("W");
    // The program keeps looping after the quit at tick 0, and the next get_message fails with -1
    // rather than waiting forever.
    EXPECT_EQ(run_loop(true), -1);
    EXPECT_EQ(quit_ticks, std::vector<uint32_t> { 0 });
    EXPECT_TRUE(is_window(window));
}

// A running timer extends the run. Were the grace 3000 ms, the quit would come at 3000,
// get_message would fail at 6000, and the 1000 ms timer would have fired 6 times.
TEST_F(HeadlessTest, TimersKeepAProgramGoingOnlyUntilTheGraceEnds)
{
    start("");
    answer = [](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        return message == WM_CLOSE ? std::optional<LResult>(0) : std::nullopt;
    };
    WindowHandle window = make_top("W");
    set_timer(window, 1, 1000, nullptr);
    EXPECT_EQ(run_loop(true), -1);
    EXPECT_EQ(quit_ticks, std::vector<uint32_t> { kHeadlessGraceMs });
    EXPECT_EQ(get_tick_count(), 2 * kHeadlessGraceMs);
    EXPECT_EQ(timer_count, int(2 * kHeadlessGraceMs / 1000));
}

TEST_F(HeadlessTest, BusyPeekLoopsSeeTimePassAndScriptInput)
{
    start("wait 100\nclick 250 250\n");
    make_top("W", Rect { 100, 100, 400, 300 });
    bool clicked = false;
    Msg msg;
    // Nothing is ever blocked on here, so the loop ends only because peek_message itself moves the
    // virtual clock and delivers the script's click at tick 100.
    while (get_tick_count() < 500) { // a wait loop on the clock, as the programs write them
        if (!peek_message(msg, PM_REMOVE))
            continue;
        clicked = clicked || msg.message == WM_LBUTTONDOWN;
        dispatch_message(msg);
    }
    EXPECT_TRUE(clicked);
}

// A wait on a virtual clock after the headless desktop was taken down still lets time pass.
TEST_F(HeadlessTest, WaitsAfterTheBackendIsGoneMoveTheVirtualClock)
{
    start("");
    // Removes the backend so clock_wait must move the virtual clock on its own.
    backend_set(nullptr);
    // Starts the virtual clock at 5000, so the waits give 5000 + 150 = 5150 and then 5150 + 50 =
    // 5200.
    clock_use_virtual(5000, 0);
    clock_wait(150);
    EXPECT_EQ(get_tick_count(), 5150u);
    clock_wait(50);
    EXPECT_EQ(get_tick_count(), 5200u);
}

// Decoded image held as packed 8-bit RGB, three bytes per pixel, rows without padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const
    {
        // Byte offset of pixel x,y; for a width of 4, pixel 2,1 starts at (1 * 4 + 2) * 3 = 18.
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        // Packs the three bytes as 0xRRGGBB so pixels compare against hex literals.
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// Reads a PNG with libpng's simplified API, converting any source format to 8-bit RGB. Returns
// false if the file cannot be opened or decoded.
static bool read_png(const std::string& path, Picture& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format must be set between begin and finish; PNG_IMAGE_SIZE below depends on it to size
    // the buffer.
    image.format = PNG_FORMAT_RGB;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.width = int(image.width);
    out.height = int(image.height);
    // A row stride of 0 asks libpng for the minimal packed stride, which matches Picture::at.
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

TEST_F(HeadlessTest, ShotsOfTheScreenAndOfOneWindow)
{
    HeadlessOptions options;
    options.screen = Size { 640, 480 };
    start("", options);
    WindowHandle window = make_top("Shot Me", Rect { 100, 100, 400, 300 });
    // Lets the new window finish painting its frame before the client is filled.
    pump();
    fill_client(window, rgb(255, 0, 0));
    std::string error;
    // The deep subfolder does not exist yet; the shot is expected to create it. An empty title
    // means the whole screen.
    ASSERT_TRUE(headless_shot(folder + "/deep/screen.png", "", error)) << error;
    // The lower-case title still finds "Shot Me", so the title match ignores case.
    ASSERT_TRUE(headless_shot(folder + "/window.png", "shot me", error)) << error;
    Picture screen, single;
    ASSERT_TRUE(read_png(folder + "/deep/screen.png", screen));
    ASSERT_TRUE(read_png(folder + "/window.png", single));
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(screen.height, 480);
    EXPECT_EQ(screen.at(5, 5), 0x008080u); // the desktop
    EXPECT_EQ(screen.at(200, 200), 0xFF0000u); // the client area
    EXPECT_EQ(screen.at(200, 110), 0x000080u); // the active caption
    // A window shot covers the whole window rectangle, 400 - 100 by 300 - 200, caption included.
    EXPECT_EQ(single.width, 300);
    EXPECT_EQ(single.height, 200);
    EXPECT_EQ(single.at(100, 100), 0xFF0000u);
    EXPECT_FALSE(headless_shot(folder + "/none.png", "Nobody", error));
    EXPECT_EQ(error, "shot: no visible window titled \"Nobody\"");
    // A failed shot leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(folder + "/none.png"));
}

// Whole file as one string; a missing file reads as empty.
static std::string read_text(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST_F(HeadlessTest, TheLogRecordsWindowsAndProgramsStartedWithoutStartingThem)
{
    HeadlessOptions options;
    options.log_path = folder + "/run.log";
    start("", options);
    WindowHandle window = make_top("Main \"1\"");
    // Only top-level windows get log lines; the child must not appear below.
    make_child("Child", window, Rect { 0, 0, 10, 10 }); // children are not logged
    // Moves the clock so every later line carries tick 40.
    clock_advance(40);
    show_window(window, SW_HIDE);
    std::string marker = folder + "/started";
    // Under the headless backend the start is only logged. The marker file proves the command
    // never ran.
    ProcessHandle process = process_start({ "/bin/sh", "-c", "touch " + marker }, "");
    process_close(process);
    destroy_window(window);
    log_close();
    EXPECT_EQ(read_text(options.log_path),
        "0 window shown \"Main \\\"1\\\"\"\n"
        "40 window hidden \"Main \\\"1\\\"\"\n"
        "40 program started \"/bin/sh\" \"-c\" \"touch "
            + marker
            + "\"\n"
              "40 window closed \"Main \\\"1\\\"\"\n");
    // Each log line is a tick, an event and quoted arguments, with quotes inside escaped by a
    // backslash.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// A program started by another that logs adds its lines to the same log; one a person
// starts empties it.
TEST_F(HeadlessTest, AStartedProgramAddsToItsStartersLog)
{
    std::string log = folder + "/run.log";
    // With PLAT_LOG set, process_child_environment gives children PLAT_LOG_APPEND=1 so they write
    // to the same log.
    setenv("PLAT_LOG", log.c_str(), 1);
    unsetenv("PLAT_LOG_APPEND");
    std::vector<std::string> child = process_child_environment();
    EXPECT_NE(std::find(child.begin(), child.end(), "PLAT_LOG_APPEND=1"), child.end());
    // "1" keeps the starter's line; an empty value makes the log start over.
    for (const char* append : { "1", "" }) {
        SCOPED_TRACE(append);
        // Seeds the log with a line as if a starting program had written it.
        std::ofstream(log) << "0 the starter's line\n";
        setenv("PLAT_LOG_APPEND", append, 1);
        HeadlessOptions options;
        std::string error;
        ASSERT_TRUE(headless_options_from_environment(options, error)) << error;
        start("", options);
        destroy_window(make_top("W"));
        log_close();
        std::string expected = std::string(*append ? "0 the starter's line\n" : "")
            + "0 window shown \"W\"\n0 window closed \"W\"\n";
        EXPECT_EQ(read_text(log), expected);
    }
    unsetenv("PLAT_LOG_APPEND");
    unsetenv("PLAT_LOG");
    // Without PLAT_LOG, children are not told to append.
    std::vector<std::string> alone = process_child_environment();
    EXPECT_EQ(std::find(alone.begin(), alone.end(), "PLAT_LOG_APPEND=1"), alone.end());
}

TEST_F(HeadlessTest, ScreenSettingsFromTheEnvironment)
{
    struct ScreenCase {
        const char* value;
        bool valid;
        Size size;
        int bits;
    };
    // Accepted forms are WIDTHxHEIGHT, with 32 bits by default, or WIDTHxHEIGHTxBITS with bits 1,
    // 4, 8, 16 or 32. The last six cases cover a bad depth, too small or too large a size, a
    // missing height and a trailing separator.
    const ScreenCase cases[] = {
        { "800x600", true, { 800, 600 }, 32 },
        { "800x600x16", true, { 800, 600 }, 16 },
        { "640x480x8", true, { 640, 480 }, 8 },
        { "640x480x4", true, { 640, 480 }, 4 },
        { "640x480x1", true, { 640, 480 }, 1 },
        { "640x480x2", false, {}, 0 },
        { "10x10", false, {}, 0 },
        { "800x600x7", false, {}, 0 },
        { "800", false, {}, 0 },
        { "800x600x32x", false, {}, 0 },
        { "99999x600", false, {}, 0 },
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("PLAT_SCREEN", c.value, 1);
        HeadlessOptions options;
        std::string error;
        EXPECT_EQ(headless_options_from_environment(options, error), c.valid);
        if (c.valid) {
            EXPECT_EQ(options.screen, c.size);
            EXPECT_EQ(options.bits_per_pixel, c.bits);
        } else {
            // Every refusal names the variable in its error.
            EXPECT_NE(error.find("PLAT_SCREEN"), std::string::npos);
        }
    }
    unsetenv("PLAT_SCREEN");
}

TEST_F(HeadlessTest, StartRefusesABadScriptFileOrLog)
{
    HeadlessOptions options;
    options.script_path = folder + "/missing.script";
    std::string error;
    EXPECT_FALSE(headless_start(options, error));
    EXPECT_EQ(error, "PLAT_SCRIPT: cannot read " + options.script_path);
    std::ofstream(folder + "/bad.script") << "wait 1\nfly\n";
    options.script_path = folder + "/bad.script";
    EXPECT_FALSE(headless_start(options, error));
    EXPECT_EQ(error, "PLAT_SCRIPT: " + options.script_path + ", line 2: unknown command fly");
    // Clearing the script path leaves the unwritable log path as the only fault.
    options.script_path.clear();
    options.log_path = folder + "/no/such/folder/log";
    EXPECT_FALSE(headless_start(options, error));
    EXPECT_NE(error.find("PLAT_LOG"), std::string::npos);
}

TEST_F(HeadlessTest, TheScreenSizeReachesMetricsAndTheDesktop)
{
    HeadlessOptions options;
    options.screen = Size { 800, 600 };
    start("", options);
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 800);
    EXPECT_EQ(get_system_metrics(SM_CYSCREEN), 600);
    Rect desktop;
    get_window_rect(get_desktop_window(), desktop);
    EXPECT_EQ(desktop, (Rect { 0, 0, 800, 600 }));
}

TEST_F(HeadlessTest, ADepthCommandChangesTheDepthAndTellsEveryTopLevelWindow)
{
    HeadlessOptions options;
    options.screen = Size { 640, 480 };
    options.bits_per_pixel = 8;
    // Starts at 8 bits. At tick 10 the depth becomes 4 and at tick 20 it becomes 32, each change
    // told to both top-level windows.
    start("wait 10\ndepth 4\nwait 10\ndepth 32\n", options);
    struct Heard {
        WindowHandle window;
        WParam bits;
        LParam size;
        int screen_bits; // what the screen reported while the message was handled
    };
    // Static so the captureless hook can reach it; cleared in case the test body runs again.
    static std::vector<Heard> heard;
    heard.clear();
    answer = [](WindowHandle window, uint32_t message, WParam wparam,
                 LParam lparam) -> std::optional<LResult> {
        if (message != WM_DISPLAYCHANGE)
            return std::nullopt;
        // A DC for a null window reads the screen's depth, showing it has already changed when the
        // message arrives.
        DcHandle dc = get_dc(WindowHandle {});
        heard.push_back({ window, wparam, lparam, get_device_caps(dc, BITSPIXEL) });
        release_dc(WindowHandle {}, dc);
        return 0;
    };
    WindowHandle first = make_top("A");
    WindowHandle second = make_top("B");
    DcHandle dc = get_dc(first);
    EXPECT_EQ(get_device_caps(dc, BITSPIXEL), 8);
    release_dc(first, dc);
    run_loop();
    // Two windows times two depth changes gives four messages.
    ASSERT_EQ(heard.size(), 4u);
    for (size_t i = 0; i < heard.size(); i++) {
        SCOPED_TRACE(i);
        // The first two messages belong to the change to 4 bits, the last two to the change to 32.
        WParam bits = i < 2 ? 4 : 32;
        EXPECT_EQ(heard[i].bits, bits);
        EXPECT_EQ(heard[i].screen_bits, int(bits));
        EXPECT_EQ(heard[i].size, make_lparam(640, 480));
    }
    std::vector<WindowHandle> windows { heard[0].window, heard[1].window };
    // The order in which the windows are told is not fixed, only that each hears the first change.
    EXPECT_TRUE((windows == std::vector<WindowHandle> { first, second }
        || windows == std::vector<WindowHandle> { second, first }));
}

TEST_F(HeadlessTest, DepthChangesWithoutTheHeadlessBackendAreRefused)
{
    // Refused while no backend is running; 7 is not an accepted depth, while 1 is.
    EXPECT_FALSE(headless_set_depth(8)); // no backend running
    start("");
    EXPECT_FALSE(headless_set_depth(7));
    EXPECT_TRUE(headless_set_depth(1));
}

} // namespace
