// One short-text screen at a time: its state is the module's.
#include "typing/screens/short_story.h"

#include "platform/controls/msgbox.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "typing/controls/hot_area.h"
#include "typing/controls/multi_input.h"
#include "typing/controls/speed_gauge.h"
#include "typing/data/johab.h"
#include "typing/dialogs/result_dialog.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/practice_texts.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"
#include "typing/screens/screen_host.h"

#include <array>

// Runs the short-text practice: one random proverb at a time in a one-line multi-input. Each
// finished line is committed to the statistics at once and also summed into a session block that
// the result dialog shows at the end. State lives in one module record, reset by create and by
// destroy. When the proverbs fail to load, create fails, failed is set, and the posted command 2
// closes the screen without a result dialog.
constexpr int32_t kShortLineX = 38, kShortLineY = 156, kShortLineWidth = 562, kShortLineHeight = 84;
constexpr int32_t kShortGaugeFirstX = 216, kShortGaugeY = 325;

static struct {
    plat::GdiObject background;
    plat::WindowHandle line;
    PracticeStats practice;
    SpeedMeter meter;
    size_t line_width = 0;
    bool closing = false;
    bool failed = false;
} s_short;

// A negative result from proverb_random gives an empty model line, and the line is restarted
// either way.
static void next_proverb()
{
    std::string line;
    if (proverb_random(line, s_short.line_width) < 0)
        line.clear();
    multi_input_set_model(s_short.line, 0, line);
    plat::send_message(s_short.line, kMsgMultiInputStart, 0, 0);
}

static bool create(plat::WindowHandle window)
{
    s_short = {};
    s_short.background = picture_load("vd-smj.bmp");
    user_face_draw(s_short.background, settings_current().LastSlot, -1, -1);
    const int32_t language = settings_current().Language;
    ProverbLoad loaded = proverb_load(language);
    if (loaded != kProverbLoaded) {
        // Only a too-short file warns the user; any other load failure closes the screen without a
        // message.
        if (loaded == kProverbTooShort)
            plat::message_box(window, "Proverb file error", "ERROR", plat::MB_ICONWARNING);
        return false;
    }
    const uint32_t extent = text_extent({}, " ");
    const int32_t cell = int32_t(extent >> 16),
                  half = std::max<int32_t>(1, int32_t(extent & 0xFFFF));
    // Three space widths are held back from the box: with half 8 that is 562 / 8 - 3 = 67, and
    // never below 1.
    s_short.line_width = size_t(std::max(1, kShortLineWidth / half - 3));
    // Language 0 gets Hangul input with a Johab model; any other language gets plain input.
    const uint16_t flags
        = language == 0 ? uint16_t(kMultiInputHangul | kMultiInputJohabModel) : uint16_t(0);
    // Both size arguments come from the space's extent: with cell 16, the first is (84 - 32) / 2 =
    // 26 and the second 16.
    s_short.line = multi_input_create(window, flags, (kShortLineHeight - 2 * cell) / 2, cell, 1,
        kShortLineX, kShortLineY, kShortLineWidth, kShortLineHeight);
    if (!s_short.line)
        return false;
    next_proverb();
    // The numbers sit one cell plus a dial radius below the dials' row.
    gauge_setup(s_short.meter.gauges, kShortGaugeFirstX, kShortGaugeY,
        kShortGaugeY + cell + kGaugeRadius, s_short.background);
    speed_timer_start(window, s_short.meter);
    return true;
}

static void on_line_done(plat::WindowHandle window)
{
    PracticeStats* stats = multi_input_stats(s_short.line);
    if (!stats)
        return;
    const int32_t speed = speed_per_minute(stats->at(kStatsStrokes), stats->at(kStatsMilliseconds));
    // Committed per line, so destroy has no block left to commit; the sum in practice only feeds
    // the result dialog.
    practice_stats_commit(*stats);
    practice_stats_add(*stats, s_short.practice);
    speed_meter_add(window, s_short.background, s_short.meter, speed);
    // The next proverb starts at once, so the practice runs until Esc.
    next_proverb();
}

static void on_end(plat::WindowHandle window)
{
    // A second command 2 can arrive while the dialog is up; the flag keeps it to one.
    if (s_short.closing)
        return;
    s_short.closing = true;
    // After a failed create there is nothing to report, so only the screen closes; the title is a
    // fixed Korean text converted to the Korean code page.
    if (!s_short.failed)
        result_dialog_run(
            window, s_short.practice, plat::utf8_to_code_page(kKoreanCodePage, "단문 연습"));
    screen_close(window);
}

static void destroy(plat::WindowHandle window)
{
    // Stopped before the background is freed, so no tick draws into it.
    speed_timer_stop(window, s_short.meter);
    if (s_short.line)
        multi_input_destroy(s_short.line);
    if (s_short.background)
        plat::delete_object(s_short.background);
    s_short = {};
}

static plat::LResult short_story_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_CREATE:
        if (!create(window)) {
            // Set after create returns, since create itself zeroes the record.
            s_short.failed = true;
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
        }
        return 0;
    case plat::WM_PAINT: paint_background(window, s_short.background); return 0;
    case plat::WM_ERASEBKGND: return 1;
    case plat::WM_MOUSEMOVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_MOUSELEAVE:
        hot_area_mouse(window, message, wparam, lparam, kPracticeAreas);
        return 0;
    case plat::WM_TIMER: speed_timer_tick(window, s_short.background, s_short.meter); return 0;
    case plat::WM_COMMAND:
        if (plat::loword(wparam) == 2)
            on_end(window);
        else if (plat::loword(wparam) == kMultiInputId) {
            // The notification code is in the high word of lparam; escape is posted so the line
            // finishes its notification before the screen closes.
            const uint32_t note = plat::hiword(uintptr_t(lparam));
            if (note == kNotifyMultiInputDone)
                on_line_done(window);
            else if (note == kNotifyMultiInputPosition)
                ++s_short.meter.keystrokes;
            else if (note == kNotifyMultiInputEscape)
                plat::post_message(window, plat::WM_COMMAND, 2, 0);
        }
        return 0;
    case plat::WM_DESTROY: destroy(window); return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

bool short_story_register()
{
    plat::WindowClass c;
    c.proc = short_story_proc;
    c.background = plat::get_stock_object(plat::NULL_BRUSH);
    c.class_name = kShortStoryClass;
    return plat::register_class(c) != 0;
}
