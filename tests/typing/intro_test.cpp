/*
 * Each test opens the intro screen as a child of the host, with pictures taken from a generated
 * archive. It posts command 1 to start the screen, then advances the headless clock with run_for.
 * The state is read back from window pixels, the window's pending timer, run.log and the recorded
 * commands. The pane's reveal is measured by sampling a 4-pixel grid over the pane's rectangle,
 * where every sample that shows the pane colour counts as one block.
 */
#include "platform/window/message.h"
#include "tests/wintest/wintest_support.h"
#include "tutor_window_test.h"
#include "typing/screens/intro.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr uint32_t kBackground = 5; // grey
constexpr uint32_t kPane = 2; // red
constexpr uint32_t kShade = 7; // yellow
// Matches adpane1.bmp's 40 x 20 size, so the grid in pane_pixels_shown takes 10 x 5 = 50 samples.
constexpr plat::Rect kPaneRect { 53, 203, 53 + 40, 203 + 20 };

class Intro : public TutorWindowTest {
protected:
    // Replaced whenever a test destroys the screen and makes a new one.
    plat::WindowHandle intro;

    void SetUp() override
    {
        // The base set-up runs first, because path(), use_archive and host are used below.
        TutorWindowTest::SetUp();
        // The pane starts the help program from the program folder (the headless desktop logs
        // the launch and skips it).
        std::filesystem::create_symlink(STORVEL_BINARY_DIR "/bin/varnek.exe", path("varnek.exe"));
        // The clock alternates 4-pixel stripes of colours 0 and 1 (x % 8 < 4), and the logo's
        // first two columns differ from the rest, so each picture's pixels can be told apart from
        // the solid ones.
        use_archive({ solid_picture("main-bk.bmp", 640, 480, kBackground),
            test_picture("clock.bmp", 31 * 4, 4, [](int x, int) { return x % 8 < 4 ? 0u : 1u; }),
            test_picture("logo.bmp", 20, 10, [](int x, int) { return x < 2 ? 6u : 4u; }),
            solid_picture("adpane1.bmp", 40, 20, kPane),
            solid_picture("main-sh.bmp", 10, 10, kShade) });
        intro = plat::create_window_ex(0, kIntroClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0,
            640, 480, host, 0, {}, nullptr);
        ASSERT_TRUE(intro);
        plat::set_focus(intro);
        // Command 1 starts the intro; run_for(0) lets the posted message be handled before the
        // test body runs.
        plat::post_message(intro, plat::WM_COMMAND, 1, 0);
        run_for(0);
    }
    int programs_started()
    {
        // Counts the log lines that begin with "program started"; rfind(..., 0) == 0 is a prefix
        // test.
        std::vector<std::string> lines = wintest::events_of(wintest::read_text(path("run.log")));
        return int(std::count_if(lines.begin(), lines.end(),
            [](const std::string& line) { return line.rfind("program started", 0) == 0; }));
    }
    int pane_pixels_shown()
    {
        int shown = 0;
        // Steps by 4 in both directions, so the count runs from 0 to 50.
        for (int32_t y = kPaneRect.top; y < kPaneRect.bottom; y += 4) {
            for (int32_t x = kPaneRect.left; x < kPaneRect.right; x += 4)
                shown += window_pixel(intro, x, y) == kTestColours[kPane];
        }
        return shown;
    }
};

TEST_F(Intro, ThePaneIsRevealedTickByTickAndTheTimerStopsAtTick63)
{
    static const struct {
        uint32_t at_ms;
        int pane_blocks_low, pane_blocks_high; // of 50
        bool shade;
        bool ticking;
    } kCases[] = {
        { 0, 0, 0, false, true },
        { 150 * 10, 10, 10, false, true }, // one block a tick: (40 / 4) x (20 / 4) / 50
        { 150 * 49, 49, 49, false, true },
        { 150 * 50, 50, 50, true, true },
        { 150 * 62, 50, 50, true, true },
        { 150 * 63, 50, 50, true, false },
    };
    uint32_t start = plat::get_tick_count();
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.at_ms);
        // Waits only for the time still missing until at_ms + 10, measured from start, so the rows
        // add up to one timeline. The extra 10 ms lands each check just after the tick. Example:
        // after row 0 has waited 10 ms, row 1 waits 1500 + 10 - 10 = 1500.
        run_for(row.at_ms + 10 - (plat::get_tick_count() - start));
        int shown = pane_pixels_shown();
        EXPECT_GE(shown, row.pane_blocks_low);
        EXPECT_LE(shown, row.pane_blocks_high);
        EXPECT_EQ(window_pixel(intro, 40, 64) == kTestColours[kShade], row.shade);
        // A pending timer means the intro is still ticking; by 150 * 63 ms it must have been
        // removed.
        EXPECT_EQ(plat::timer_ms_until_due(intro) != plat::INFINITE, row.ticking);
    }
    EXPECT_EQ(window_pixel(intro, 300, 300), kTestColours[kBackground]);
    // The clock's black pixels let the background through; its white ones show.
    EXPECT_EQ(window_pixel(intro, 640 - 4, 20), kTestColours[kBackground]);
}

TEST_F(Intro, APressOnThePaneAsksForHelpAndAnythingElseEndsTheIntro)
{
    static const struct {
        const char* name;
        bool by_key;
        int32_t x, y;
        uint32_t key;
        int companion_calls;
        bool ends;
    } kCases[] = {
        { "press on the pane", false, 60, 210, 0, 1, false },
        { "Space", true, 0, 0, plat::VK_SPACE, 0, true },
        { "press elsewhere", false, 300, 100, 0, 0, true },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // An earlier row that ended the intro destroyed the window, so it is rebuilt and started
        // again the same way SetUp does it.
        if (!plat::is_window(intro)) {
            intro = plat::create_window_ex(0, kIntroClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 0,
                0, 640, 480, host, 0, {}, nullptr);
            plat::set_focus(intro);
            plat::post_message(intro, plat::WM_COMMAND, 1, 0);
            run_for(0);
        }
        int started_before = programs_started();
        // Cleared so that each row compares only the commands its own input produced.
        commands.clear();
        if (row.by_key) {
            plat::input_key(row.key, true);
            plat::input_key(row.key, false);
            run_for(0);
        } else {
            mouse(plat::WM_LBUTTONDOWN, row.x, row.y);
            mouse(plat::WM_LBUTTONUP, row.x, row.y);
        }
        // Compared as a difference, because run.log keeps the starts of earlier rows.
        EXPECT_EQ(programs_started() - started_before, row.companion_calls);
        EXPECT_EQ(plat::is_window(intro), !row.ends);
        EXPECT_EQ(commands,
            row.ends ? std::vector<std::string> { "911 0" } : std::vector<std::string> {});
    }
}

TEST_F(Intro, WithoutItsPicturesItStillTicksAndEnds)
{
    // SetUp's window was made with the full archive, so it is replaced by one made over an empty
    // archive.
    plat::destroy_window(intro);
    use_archive({});
    intro = plat::create_window_ex(0, kIntroClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0, 640,
        480, host, 0, {}, nullptr);
    plat::post_message(intro, plat::WM_COMMAND, 1, 0);
    // 150 * 64 ms is one tick past the point at which the timer must stop.
    run_for(150 * 64);
    EXPECT_EQ(plat::timer_ms_until_due(intro), plat::INFINITE);
    // Command 2 is posted here to show that the screen still closes itself without its pictures.
    plat::post_message(intro, plat::WM_COMMAND, 2, 0);
    run_for(0);
    EXPECT_FALSE(plat::is_window(intro));
}

} // namespace
