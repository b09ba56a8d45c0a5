/*
 * Exercises the thermometer control and the progress dialog over a scripted host window. The
 * fixture registers the thermometer class twice and creates a 104 x 14 bar as child 7 of the host.
 * It then activates the host, and teardown resets the dialog module again. The bar test sends
 * range, position, step and fill messages in a fixed order and checks the stored position and the
 * count of blue pixels. The dialog tests check one dialog at a time, the disabled owner, text
 * lines, a minimum display time, a hidden Cancel button and the pump's answer to a click, closing
 * every dialog they open.
 */
#include "platform/kernel/clock.h"
#include "platform/window/message.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/dialogs/dlg_progress.h"
#include "tests/platform/control_test_support.h"

#include <string>

namespace {

using namespace wintest;

constexpr uint32_t kBlue = 0x0000FF; // as the surface holds it: 0x00RRGGBB

// A bar of 104 x 14 in the host (100 pixels inside), and the progress dialog over the host.
class ProgressTest : public ScriptedControlTest {
protected:
    WindowHandle bar;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        // Clears any dialog state left by an earlier test before the class is registered.
        dlg_progress_reset();
        ASSERT_EQ(dlg_progress_register_class(), 1);
        ASSERT_EQ(dlg_progress_register_class(), 1); // an existing class is accepted
        bar = create_window_ex(
            0, kThermometerClass, "", WS_CHILD | WS_VISIBLE, 10, 10, 104, 14, host, 7, {}, nullptr);
        ASSERT_TRUE(bar);
        set_active_window(host);
        pump();
    }
    void TearDown() override
    {
        dlg_progress_reset();
        ScriptedControlTest::TearDown();
    }

    // Window long 0 of the bar holds its current position, which every bar expectation reads.
    int32_t position() const { return get_window_long(bar, 0); }
    // The blue part's width along the middle row.
    int32_t blue_width()
    {
        // Pumping first lets pending repaints reach the surface before pixels are read.
        pump();
        int32_t width = 0;
        // Columns 2 to 101 are the 100 inside pixels and row 7 is the middle of the 14-pixel
        // height; position 250 of 1000 counts 25 of them blue.
        for (int32_t x = 2; x < 102; x++)
            width += client_pixel(bar, x, 7) == kBlue ? 1 : 0;
        return width;
    }
    void set_range(int32_t minimum, int32_t maximum)
    {
        ThermometerRange range { minimum, maximum };
        // The range goes by pointer in the LParam, so the local must live until the synchronous
        // send returns.
        send_message(bar, kThermometerSetRange, 0, reinterpret_cast<LParam>(&range));
    }
};

// One row of the bar table: the message, its argument a (position, step or minimum), and the
// position and blue width expected after it.
struct BarStep {
    const char* name;
    uint32_t message;
    int32_t a;
    int32_t b; // the maximum for kThermometerSetRange
    int32_t position;
    int32_t width;
};

TEST_F(ProgressTest, TheBarKeepsItsPositionInTheRangeAndDrawsItsShare)
{
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(blue_width(), 0);
    // Rows build on each other. The share survives range changes: 250 of 1000 becomes 25 of 100,
    // and 1.5e9 of 2e9 becomes 7.5e8 of 1e9. Positions clamp to the range, so 2000 becomes 100 and
    // -5 becomes 0. 1.5e9 times 100 does not fit in 32 bits, which the 75-pixel row checks.
    static const BarStep kSteps[] = {
        { "a quarter", kThermometerSetRange, 0, 1000, 0, 0 },
        { "position 250 of 1000", kThermometerSetPosition, 250, 0, 250, 25 },
        { "the range shrinks, the share stays", kThermometerSetRange, 0, 100, 25, 25 },
        { "a step", kThermometerStep, 5, 0, 30, 30 },
        { "past the maximum", kThermometerSetPosition, 2000, 0, 100, 100 },
        { "back", kThermometerSetPosition, 10, 0, 10, 10 },
        { "below the minimum", kThermometerSetPosition, -5, 0, 0, 0 },
        { "byte counts need 64 bits", kThermometerSetRange, 0, 2000000000, 0, 0 },
        { "three quarters of 2e9", kThermometerSetPosition, 1500000000, 0, 1500000000, 75 },
        { "a range of 2e9 to 1e9 keeps the share", kThermometerSetRange, 0, 1000000000, 750000000,
            75 },
        { "to the maximum at once", kThermometerFill, 0, 0, 1000000000, 100 },
        { "a maximum below the minimum lowers it", kThermometerSetRange, 50, 20, 20, 100 },
    };
    // Each step starts from the state the previous one left, so the order of the rows matters.
    for (const BarStep& step : kSteps) {
        SCOPED_TRACE(step.name);
        // Only the range message carries two bounds through a struct; the others pass a alone, and
        // the fill row's a is 0.
        if (step.message == kThermometerSetRange)
            set_range(step.a, step.b);
        else
            send_message(bar, step.message, 0, LParam(step.a));
        EXPECT_EQ(position(), step.position);
        EXPECT_EQ(blue_width(), step.width);
    }
}

TEST_F(ProgressTest, OneDialogAtATimeOverItsDisabledOwner)
{
    start_script("wait 1000\n"); // the headless clock moves while the dialog waits
    // The fourth argument, 1 here, leaves the Cancel button visible; with 0 it is hidden, as the
    // next test shows.
    ASSERT_TRUE(dlg_progress_open("Copying", 0, 1000, 1, kProgressTemplate));
    WindowHandle dialog = dlg_progress_window();
    ASSERT_TRUE(dialog);
    // While the dialog is open its owner is disabled.
    EXPECT_FALSE(is_window_enabled(host));
    // A second open fails while the first dialog lives and leaves the first as the current window.
    EXPECT_FALSE(dlg_progress_open("Again", 0, 10, 1, kProgressStopTemplate));
    EXPECT_EQ(dlg_progress_window(), dialog);
    EXPECT_EQ(text_of(get_dlg_item(dialog, kProgressMessageLine)), "Copying");

    // The first argument sets the bar; the remaining ones format the second line printf-style.
    dlg_progress_set(250, "%d of %d bytes", 250, 1000);
    EXPECT_EQ(text_of(get_dlg_item(dialog, kProgressSecondLine)), "250 of 1000 bytes");
    WindowHandle dialog_bar = get_dlg_item(dialog, kProgressBar);
    EXPECT_EQ(get_window_long(dialog_bar, 0), 250);
    // The new range keeps the share: 250 of 1000 becomes 25 of 100.
    dlg_progress_range(0, 100);
    EXPECT_EQ(get_window_long(dialog_bar, 0), 25);
    dlg_progress_caption("Saving");
    EXPECT_EQ(text_of(dialog), "Saving");

    // Closed 50 ms after it opened, it stays until 300 ms have passed.
    uint32_t opened = get_tick_count();
    clock_advance(50);
    dlg_progress_close();
    // Only 50 ms were advanced here, so close itself must wait on the moving headless clock until
    // 300 ms have passed.
    EXPECT_GE(get_tick_count() - opened, 300u);
    EXPECT_FALSE(is_window(dialog));
    // Closing re-enables the owner and clears the current dialog.
    EXPECT_TRUE(is_window_enabled(host));
    EXPECT_FALSE(dlg_progress_window());
}

TEST_F(ProgressTest, WithoutCancelTheDialogEndsBelowTheBar)
{
    start_script("wait 2000\n");
    ASSERT_TRUE(dlg_progress_open("Working", 0, 10, 1, kProgressStopTemplate));
    Rect with_button;
    get_window_rect(dlg_progress_window(), with_button);
    // With the stop template the caption reads "Progress" and the Cancel button reads "Stop".
    EXPECT_EQ(text_of(dlg_progress_window()), "Progress");
    EXPECT_EQ(text_of(get_dlg_item(dlg_progress_window(), IDCANCEL)), "Stop");
    dlg_progress_close();

    ASSERT_TRUE(dlg_progress_open("Working", 0, 10, 0, kProgressStopTemplate));
    WindowHandle dialog = dlg_progress_window();
    Rect without, button;
    get_window_rect(dialog, without);
    get_window_rect(get_dlg_item(dialog, IDCANCEL), button);
    // Hidden, the button still has a rectangle, and the dialog's bottom is measured from it.
    EXPECT_FALSE(is_window_visible(get_dlg_item(dialog, IDCANCEL)));
    // The dialog ends 4 pixels below the hidden button's top plus the dialog frame and border
    // heights.
    EXPECT_EQ(without.bottom,
        button.top + 4 + get_system_metrics(SM_CYDLGFRAME) + get_system_metrics(SM_CYBORDER));
    EXPECT_LT(without.height(), with_button.height());
    dlg_progress_close();
}

TEST_F(ProgressTest, AClickOnCancelIsWhatThePumpAnswers)
{
    ASSERT_TRUE(dlg_progress_open("Copying", 0, 100, 1, kProgressTemplate));
    Rect button;
    get_window_rect(get_dlg_item(dlg_progress_window(), IDCANCEL), button);
    // The click goes to the middle of the Cancel button, in screen coordinates.
    std::string at = std::to_string((button.left + button.right) / 2) + " "
        + std::to_string((button.top + button.bottom) / 2);
    start_script("wait 20\nclick " + at + "\n");
    int answered = 0;
    // Each pass advances the virtual clock 1 ms so the script's 20 ms wait elapses and the click
    // arrives; 200 passes bound the loop.
    for (int step = 0; step < 200 && !answered; step++) {
        clock_advance(1);
        answered = dlg_progress_pump();
    }
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(dlg_progress_pump()); // the flag was taken
    dlg_progress_close();
}

} // namespace
