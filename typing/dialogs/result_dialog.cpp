// One result dialog at a time: its texts live in the module's state while it is open.
#include "typing/dialogs/result_dialog.h"

#include "platform/controls/dlgmgr.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "typing/controls/bitmap_dialog.h"
#include "typing/data/bitmap_font.h"
#include "typing/data/johab.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/tutor_settings.h"

#include <algorithm>
#include <array>
#include <cstdio>

constexpr uint32_t kResultCodePage = 949;
constexpr int kResultRows = 5;
constexpr int32_t kFrameTop = 9; // vd-ttl.bmp: a 3-pixel edge, then a 6-pixel blue band
constexpr int32_t kFrameBottom = 9;
constexpr int32_t kTitleMarginChars = 6; // half-width characters the title leaves free

// Filled by run before the dialog opens and read by the dialog procedure and paint; the title is
// refitted once the dialog knows its width.
static struct {
    plat::GdiObject background;
    std::string title; // Johab, cut to the dialog's width
    std::array<std::string, kResultRows> rows; // Johab
    // Set by a press inside this dialog, so releasing a click that began before it opened does not
    // close it.
    bool button_down = false;
} s_result;

ResultFigures result_figures(const PracticeStats& stats)
{
    ResultFigures figures;
    figures.keystrokes = practice_keystrokes(stats);
    figures.characters = stats.at(kStatsTyped);
    figures.speed = speed_per_minute(stats.at(kStatsStrokes), stats.at(kStatsMilliseconds));
    figures.accuracy = accuracy_percent(stats.at(kStatsTyped), stats.at(kStatsCorrect));
    // Whole seconds, rounded down; zero or negative milliseconds give 0.
    figures.seconds = stats.at(kStatsMilliseconds) > 0 ? stats.at(kStatsMilliseconds) / 1000 : 0;
    return figures;
}

// 90061 seconds gives 1 일1 시간1 분1 초; a negative count reads as 0 초.
std::string result_time_text(int32_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    static const struct {
        int32_t unit;
        const char* format;
    } kParts[] = { { 86400, "%d 일" }, { 3600, "%d 시간" }, { 60, "%d 분" } };
    std::string text;
    char buffer[32];
    for (const auto& part : kParts) {
        int32_t count = seconds / part.unit;
        // Each unit keeps only the remainder of the larger ones: 3725 gives 1 hour, leaves 125,
        // then 2 minutes, leaving 5 for the seconds.
        seconds %= part.unit;
        if (count != 0) {
            std::snprintf(buffer, sizeof buffer, part.format, int(count));
            text += buffer;
        }
    }
    std::snprintf(buffer, sizeof buffer, "%d 초", int(seconds));
    return text + buffer;
}

static std::string johab_of_utf8(const std::string& utf8)
{
    return wansung_to_johab(plat::utf8_to_code_page(kResultCodePage, utf8));
}

static void build_rows(const ResultFigures& figures, const std::string& time_text)
{
    char buffer[96];
    // Rows are formatted in UTF-8, then taken through CP949 to Johab, the encoding the dialog
    // draws.
    std::snprintf(buffer, sizeof buffer, "타 자 수 :  %ld 자", long(figures.keystrokes));
    s_result.rows[0] = johab_of_utf8(buffer);
    std::snprintf(buffer, sizeof buffer, "음 절 수 :  %ld 자", long(figures.characters));
    s_result.rows[1] = johab_of_utf8(buffer);
    std::snprintf(buffer, sizeof buffer, "속    도 :  %d 타수/분", int(figures.speed));
    s_result.rows[2] = johab_of_utf8(buffer);
    std::snprintf(buffer, sizeof buffer, "정 확 도 :  %d %%", int(figures.accuracy));
    s_result.rows[3] = johab_of_utf8(buffer);
    s_result.rows[4] = johab_of_utf8("연습시간 :  " + time_text);
}

// Each byte of the bitmap font's text is half a cell wide.
std::string result_title_fit(std::string_view title_johab, int32_t width)
{
    const int32_t half = kFontCellSize / 2;
    // Bytes allowed are the width in half cells less six; with 16-pixel cells a 400-pixel width
    // allows 400 / 8 - 6 = 44 bytes, and a width of 48 or less allows none.
    const size_t limit
        = width > kTitleMarginChars * half ? size_t(width / half - kTitleMarginChars) : 0;
    // Only the part before any NUL counts.
    std::string johab(title_johab.substr(0, title_johab.find('\0')));
    if (johab.size() <= limit)
        return johab;
    // Looks for the last blank at or before the limit; with a limit of 10, a 13-byte title whose
    // blanks are at 3 and 8 is cut to its first 8 bytes.
    size_t cut = johab.rfind(' ', limit);
    // With no usable blank the title is cut at the limit, never inside a double-byte character.
    if (cut == std::string::npos || cut == 0)
        return dbcs_cut(johab, limit);
    return johab.substr(0, cut);
}

ResultRowsPlace result_rows_place(int32_t height)
{
    const int32_t lines = kResultRows + 1;
    // The space inside the frame, but never less than six cells, so a short dialog packs the lines
    // with no gap.
    const int32_t inside = std::max(height - kFrameTop - kFrameBottom, lines * kFontCellSize);
    // Six lines leave seven gaps; with a 200-pixel height and 16-pixel cells, inside is 182, the
    // gap (182 - 96) / 7 = 12, the block 96 + 5 * 12 = 156, so the title's top is 9 + 13 = 22 and
    // the pitch 28.
    const int32_t gap = (inside - lines * kFontCellSize) / (lines + 1);
    const int32_t block = lines * kFontCellSize + (lines - 1) * gap;
    return { kFrameTop + (inside - block) / 2, kFontCellSize + gap };
}

static void paint(plat::WindowHandle dialog)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(dialog, ps);
    paint_bitmap(dc, s_result.background, program_palette(), &ps.paint);
    plat::Rect client;
    plat::get_client_rect(dialog, client);
    const ResultRowsPlace place = result_rows_place(client.height());
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    plat::set_text_color(dc, 0x000000);
    // Only the low 16 bits of text_extent are used as the width.
    int32_t title_width = int32_t(text_extent(dc, s_result.title) & 0xFFFF);
    text_draw_embossed(
        dc, (client.width() - title_width) / 2, place.top, 0, nullptr, s_result.title);
    int32_t widest = 0;
    // The rows share one left edge, found by centring the widest of them.
    for (const std::string& row : s_result.rows)
        widest = std::max(widest, int32_t(text_extent(dc, row) & 0xFFFF));
    for (int i = 0; i < kResultRows; ++i)
        text_draw(dc, (client.width() - widest) / 2, place.top + (i + 1) * place.pitch, 0, nullptr,
            s_result.rows[size_t(i)]);
    plat::end_paint(dialog, ps);
}

static plat::LResult on_message(plat::WindowHandle dialog, uint32_t message, plat::WParam wparam)
{
    switch (message) {
    case plat::WM_COMMAND: {
        const unsigned id = plat::loword(wparam);
        if (id == 1 || id == 2 || id == 907)
            plat::end_dialog(dialog, 0);
        return 1;
    }
    case plat::WM_LBUTTONDOWN: s_result.button_down = true; return 1;
    case plat::WM_LBUTTONUP:
        if (s_result.button_down)
            plat::end_dialog(dialog, 0);
        return 1;
    case plat::WM_KEYDOWN:
        if (wparam == plat::VK_SPACE)
            plat::end_dialog(dialog, 0);
        return 1;
    default: return 0;
    }
}

static plat::LResult result_dialog_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_INITDIALOG: {
        s_result.background = bitmap_dialog_background(dialog, "vd-ttl.bmp");
        plat::Rect client;
        plat::get_client_rect(dialog, client);
        // Fitted here because the client width is first known once the dialog exists.
        s_result.title = result_title_fit(s_result.title, client.width());
        plat::set_focus(dialog);
        // Returns 0 having set the focus itself, so the dialog receives the space bar.
        return 0;
    }
    case plat::WM_PAINT: paint(dialog); return 1;
    case plat::WM_DESTROY:
        if (s_result.background)
            plat::delete_object(s_result.background);
        s_result.background = {};
        return 0;
    default: break;
    }
    // Messages not handled above go to on_message, and those it leaves at 0 to
    // bitmap_dialog_default with no hot areas.
    if (plat::LResult handled = on_message(dialog, message, wparam))
        return handled;
    return bitmap_dialog_default(dialog, message, wparam, lparam, s_result.background, {}) ? 1 : 0;
}

// title_quoted: the title as the log shows it.
static int run(plat::WindowHandle parent, const PracticeStats& stats,
    const std::string& title_quoted, std::string title_johab)
{
    const ResultFigures figures = result_figures(stats);
    const std::string time_text = result_time_text(figures.seconds);
    plat::log_event("result " + title_quoted + " keystrokes=" + std::to_string(figures.keystrokes)
        + " characters=" + std::to_string(figures.characters) + " speed="
        + std::to_string(figures.speed) + " accuracy=" + std::to_string(figures.accuracy)
        + " time=" + plat::log_quote_utf8(time_text));
    // The texts are stored before the dialog runs, since its procedure reads them from the module
    // state.
    s_result.title = std::move(title_johab);
    s_result.button_down = false;
    build_rows(figures, time_text);
    bitmap_dialog_run(parent, result_dialog_proc, 0);
    return 0;
}

int result_dialog_run(
    plat::WindowHandle parent, const PracticeStats& stats, std::string_view title_cp949)
{
    // The CP949 title is quoted for the log as it is and converted to Johab for drawing.
    return run(parent, stats, plat::log_quote(title_cp949), wansung_to_johab(title_cp949));
}

int result_dialog_run_johab(
    plat::WindowHandle parent, const PracticeStats& stats, std::string_view title_johab)
{
    // A Johab title is turned into UTF-8 for the log and drawn as given.
    return run(
        parent, stats, plat::log_quote_utf8(johab_to_utf8(title_johab)), std::string(title_johab));
}
