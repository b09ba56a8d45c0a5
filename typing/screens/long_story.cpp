// One long-text screen at a time: its state is the module's.
#include "typing/screens/long_story.h"

#include "platform/gdi/gdi_object.h"
#include "platform/kernel/error.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "typing/controls/hot_area.h"
#include "typing/controls/multi_input.h"
#include "typing/controls/speed_gauge.h"
#include "typing/dialogs/result_dialog.h"
#include "typing/dialogs/story_chooser.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/practice_texts.h"
#include "typing/practice/save_report.h"
#include "typing/practice/story_catalog.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"
#include "typing/screens/screen_host.h"

#include <algorithm>

// Runs the long-text practice. A story from the catalog is cut into lines as wide as the typing
// box allows and fed to a multi-line input one page at a time. Each finished page adds its counts
// into a practice block and its speed onto the dials. All of the screen's state sits in one module
// record, set up in create on WM_CREATE and torn down in destroy on WM_DESTROY, so only one such
// screen can exist. Commands carry the flow: 2 ends through the result dialog, the chooser swaps
// stories, and the input's notifications advance pages and count keys.
constexpr int32_t kLongLineX = 38, kLongLineY = 165, kLongLineWidth = 562, kLongLineHeight = 175;
constexpr int32_t kPictureX = 232, kPictureY = 18;
// The numbers go below the dials, where the screen's picture keeps room for them.
constexpr int32_t kLongGaugeFirstX = 216, kLongGaugeY = 410, kLongGaugeNumberY = 460;

// Zeroed in both create and destroy. page indexes the lines through story_page, and line_width is
// the wrap width, counted in the low word of a space's text extent and set in create before the
// lines are first cut.
static struct {
    plat::GdiObject background;
    plat::WindowHandle line;
    PracticeStats practice;
    SpeedMeter meter;
    int32_t language = 0;
    int32_t story = kNoStory;
    std::vector<std::string> lines;
    size_t page = 0;
    size_t line_width = 0;
    bool closing = false;
} s_long;

static const StoryEntry* current_entry() { return story_entry(s_long.story); }

// Paints the story's own picture into the background bitmap, falling back to l_none.bmp when there
// is no story or its picture will not load; the loaded bitmap is freed once copied, so only the
// background holds it.
static void picture_draw()
{
    const StoryEntry* entry = current_entry();
    plat::GdiObject picture
        = entry ? picture_load(story_picture_name('l', entry->file_name)) : plat::GdiObject {};
    if (!picture)
        picture = picture_load("l_none.bmp");
    if (picture) {
        bitmap_draw_into(s_long.background, picture, kPictureX, kPictureY);
        plat::delete_object(picture);
    }
}

// The story's lines; none for a story that is gone or cannot be read.
static void lines_cut()
{
    // Cleared and rewound before reading, so a missing entry or a failed read leaves none of the
    // previous story's lines behind.
    s_long.lines.clear();
    s_long.page = 0;
    std::string bytes;
    if (const StoryEntry* entry = current_entry();
        entry && text_file_read(path_in_data_folder(entry->file_name), bytes))
        s_long.lines = story_cut(bytes, s_long.line_width);
}

// Fills the page into the typing line and starts it; false when the story has ended.
static bool page_fill()
{
    const StoryEntry* entry = current_entry();
    if (!entry)
        return false;
    // Model lines go in by index and the line count is set to the page's size, so a last page
    // shorter than kStoryPageLines shows only its own lines.
    std::vector<std::string> page
        = story_page(s_long.lines, s_long.page, entry->code, settings_current().AfterSpace);
    if (page.empty())
        return false;
    for (size_t i = 0; i < page.size(); ++i)
        multi_input_set_model(s_long.line, int(i), page[i]);
    multi_input_set_line_count(s_long.line, int32_t(page.size()));
    plat::send_message(s_long.line, kMsgMultiInputStart, 0, 0);
    return true;
}

static void practice_commit()
{
    // Reset after committing so no block is committed twice: on_choose commits the old story's
    // pages and destroy commits again at close.
    practice_stats_commit(s_long.practice);
    s_long.practice = {};
}

static bool create(plat::WindowHandle window)
{
    s_long = {};
    // The high word of a space's extent becomes cell and the low word half, with half kept at
    // least 1 for the division; with cell 16 and half 8 the wrap width is (562 - 16) / 8 = 68.
    const uint32_t extent = text_extent({}, " ");
    const int32_t cell = int32_t(extent >> 16),
                  half = std::max<int32_t>(1, int32_t(extent & 0xFFFF));
    story_catalog_scan();
    story_choice_read();
    // Any language other than 0 is treated as 1, the index passed to story_current and the
    // chooser.
    s_long.language = settings_current().Language == 0 ? 0 : 1;
    s_long.story = story_current(s_long.language);
    s_long.line_width = size_t(std::max(1, (kLongLineWidth - cell) / half));
    // The background is made before the picture and the gauges, since the face, the story picture
    // and the dials are all drawn into it.
    s_long.background = picture_load("vd-lmj.bmp");
    user_face_draw(s_long.background, settings_current().LastSlot, -1, -1);
    picture_draw();
    lines_cut();
    const uint16_t flags = s_long.language == 0 ? kMultiInputHangul : uint16_t(0);
    s_long.line = multi_input_create(window, flags, cell * 2 / 3, half, int32_t(kStoryPageLines),
        kLongLineX, kLongLineY, kLongLineWidth, kLongLineHeight);
    // A false return makes WM_CREATE post command 2, so the screen ends through on_end and destroy
    // frees what was already made.
    if (!s_long.line)
        return false;
    // The result is ignored here; a story with no page leaves the line unstarted until another is
    // chosen or Esc ends the screen.
    page_fill();
    gauge_setup(
        s_long.meter.gauges, kLongGaugeFirstX, kLongGaugeY, kLongGaugeNumberY, s_long.background);
    speed_timer_start(window, s_long.meter);
    return true;
}

static void on_end(plat::WindowHandle window)
{
    // Command 2 can arrive from Esc, from the line's escape note and from the last page; the flag
    // keeps the result dialog to one showing.
    if (s_long.closing)
        return;
    s_long.closing = true;
    const StoryEntry* entry = current_entry();
    result_dialog_run(window, s_long.practice, entry ? entry->title : std::string());
    screen_close(window);
}

static void on_page_done(plat::WindowHandle window)
{
    // Pages finished once closing has begun are dropped, so the totals the result dialog shows do
    // not change under it.
    PracticeStats* stats = multi_input_stats(s_long.line);
    if (!stats || s_long.closing)
        return;
    // The speed is taken from this page's own strokes and milliseconds before the page is folded
    // into the block.
    const int32_t speed = speed_per_minute(stats->at(kStatsStrokes), stats->at(kStatsMilliseconds));
    practice_stats_add(*stats, s_long.practice);
    speed_meter_add(window, s_long.background, s_long.meter, speed);
    ++s_long.page;
    // Running out of pages ends the screen just as Esc would.
    if (!page_fill())
        on_end(window);
}

static void on_choose(plat::WindowHandle window)
{
    const int32_t chosen = story_chooser_run(window, s_long.language);
    plat::set_focus(s_long.line); // the dialog gave the focus back to the screen
    // Cancelling, or picking the story already shown, keeps the current page and block.
    if (chosen == kNoStory || chosen == s_long.story)
        return;
    // The old story's pages are committed before switching, and the current story is read back
    // from story_current rather than taken from chosen.
    practice_commit();
    story_set_current(s_long.language, chosen);
    s_long.story = story_current(s_long.language);
    lines_cut();
    picture_draw();
    page_fill();
    // The whole window is repainted, as the picture inside the background has changed.
    plat::invalidate_rect(window, nullptr, false);
}

static void destroy(plat::WindowHandle window)
{
    // The timer stops first so no tick draws into a background that is about to be freed.
    speed_timer_stop(window, s_long.meter);
    practice_commit();
    s_long.lines.clear();
    if (s_long.line)
        multi_input_destroy(s_long.line);
    // Told once the screen is gone, by the shell: no box while a window is being destroyed.
    if (!story_choice_write())
        save_report_failed(kSettingsFileName, plat::get_last_error());
    if (s_long.background)
        plat::delete_object(s_long.background);
    s_long = {};
}

static void on_command(plat::WindowHandle window, plat::WParam wparam, plat::LParam lparam)
{
    // Id 2 is the screen's end command, also posted by Esc and by the typing line's escape note.
    const uint16_t id = uint16_t(plat::loword(wparam));
    if (id == 2)
        on_end(window);
    else if (id == kCmdChooseStory)
        on_choose(window);
    else if (id == kMultiInputId) {
        // The notification code rides in the high word of lparam; escape is posted rather than
        // handled at once, so the line finishes its notification before the screen closes.
        const uint32_t note = plat::hiword(uintptr_t(lparam));
        if (note == kNotifyMultiInputDone)
            on_page_done(window);
        else if (note == kNotifyMultiInputPosition)
            ++s_long.meter.keystrokes;
        else if (note == kNotifyMultiInputEscape)
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
    }
}

static plat::LResult long_story_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_CREATE:
        if (!create(window))
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
        return 0;
    case plat::WM_PAINT: paint_background(window, s_long.background); return 0;
    // Erasing is skipped, as the class brush is the null brush and WM_PAINT lays the background
    // bitmap.
    case plat::WM_ERASEBKGND: return 1;
    case plat::WM_MOUSEMOVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_MOUSELEAVE:
        hot_area_mouse(window, message, wparam, lparam, kLongTextAreas);
        return 0;
    case plat::WM_KEYDOWN: // with no story the typing line never starts: Esc still ends
        if (wparam == plat::VK_ESCAPE)
            plat::post_message(window, plat::WM_COMMAND, 2, 0);
        return 0;
    case plat::WM_SETFOCUS: // the keys belong to the typing line
        if (s_long.line)
            plat::set_focus(s_long.line);
        return 0;
    // Each tick updates the dials from meter, whose keystrokes are counted from the typing line's
    // position notes.
    case plat::WM_TIMER: speed_timer_tick(window, s_long.background, s_long.meter); return 0;
    case plat::WM_COMMAND: on_command(window, wparam, lparam); return 0;
    case plat::WM_DESTROY: destroy(window); return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

bool long_story_register()
{
    plat::WindowClass c;
    c.proc = long_story_proc;
    c.background = plat::get_stock_object(plat::NULL_BRUSH);
    c.class_name = kLongStoryClass;
    return plat::register_class(c) != 0;
}
