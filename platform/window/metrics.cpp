/*
 * Answers GetSystemMetrics and the non-client metrics from a fixed classic desktop scheme, the
 * backend's screen size, and whatever sizes the program set. A lookup tries the program's
 * non-client sizes first, then the sizes that follow the screen, then the fixed table, and gives 0
 * for any index none of them knows. The program's sizes live in one static state that
 * metrics_set_nonclient fills once they pass a range check and metrics_reset clears;
 * metrics_nonclient reports either those sizes or a classic set built to agree with the fixed
 * table.
 */
#include "platform/window/metrics.h"

#include "platform/backend/backend.h"
#include "platform/gdi/surface.h"

#include <cstring>

namespace plat {

// One index and its fixed value; kMetrics is scanned linearly, so the first row with a given index
// wins.
struct MetricRow {
    int index;
    int value;
};

// Sizes of the classic desktop scheme. Frames, captions and buttons are drawn from these, so
// they must agree with each other: a caption button is (SM_CXSIZE - 2) x (SM_CYSIZE - 4).
static const MetricRow kMetrics[] = {
    { SM_CXVSCROLL, 16 },
    { SM_CYHSCROLL, 16 },
    { SM_CYCAPTION, 19 }, // 18 rows of caption and its bottom line
    { SM_CXBORDER, 1 },
    { SM_CYBORDER, 1 },
    { SM_CXDLGFRAME, 3 },
    { SM_CYDLGFRAME, 3 },
    { SM_CYVTHUMB, 16 },
    { SM_CXHTHUMB, 16 },
    { SM_CXICON, 32 },
    { SM_CYICON, 32 },
    { SM_CXCURSOR, 32 },
    { SM_CYCURSOR, 32 },
    { SM_CYMENU, 19 },
    { SM_MOUSEPRESENT, 1 },
    { SM_CYVSCROLL, 16 },
    { SM_CXHSCROLL, 16 },
    { SM_CXMIN, 112 },
    { SM_CYMIN, 27 },
    { SM_CXSIZE, 18 },
    { SM_CYSIZE, 18 },
    { SM_CXFRAME, 4 },
    { SM_CYFRAME, 4 },
    { SM_CXMINTRACK, 112 },
    { SM_CYMINTRACK, 27 },
    { SM_CXDOUBLECLK, 4 },
    { SM_CYDOUBLECLK, 4 },
    { SM_CXICONSPACING, 75 },
    { SM_CYICONSPACING, 75 },
    { SM_CMOUSEBUTTONS, 3 },
    { SM_CXEDGE, 2 },
    { SM_CYEDGE, 2 },
    { SM_CXSMICON, 16 },
    { SM_CYSMICON, 16 },
    { SM_CYSMCAPTION, 15 }, // tool windows
    { SM_CXSMSIZE, 12 },
    { SM_CYSMSIZE, 14 },
    { SM_CXMENUSIZE, 18 },
    { SM_CYMENUSIZE, 18 },
    { SM_CXMINIMIZED, 160 },
    { SM_CYMINIMIZED, 24 },
    { SM_CXDRAG, 4 },
    { SM_CYDRAG, 4 },
    { SM_CXMENUCHECK, 13 },
    { SM_CYMENUCHECK, 13 },
    { SM_MOUSEWHEELPRESENT, 1 },
    { SM_CMONITORS, 1 },
    { SM_SAMEDISPLAYFORMAT, 1 },
};

// Metrics that follow the screen's size: one monitor, the whole screen usable.
static int screen_metric(int index, Size screen, bool& known)
{
    // known is set first and cleared only by the default case, so the caller can tell a real 0
    // (the virtual screen's origin) from an index this switch does not know.
    known = true;
    // The frame is fixed here, so the maximised and tracking sizes do not follow a custom border
    // width.
    int frame = 4; // SM_CXFRAME
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return screen.cx;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.cy;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN: return 0;
    case SM_CXFULLSCREEN: return screen.cx;
    // 19 is the classic caption height, so for a 640 x 480 screen the usable height is 461.
    case SM_CYFULLSCREEN: return screen.cy - 19;
    // A maximised window's frame hangs past both screen edges: at 640 across this gives 648, and
    // SM_CXMAXTRACK gives 652.
    case SM_CXMAXIMIZED: return screen.cx + 2 * frame;
    case SM_CYMAXIMIZED: return screen.cy + 2 * frame;
    case SM_CXMAXTRACK: return screen.cx + 2 * frame + 4;
    case SM_CYMAXTRACK: return screen.cy + 2 * frame + 4;
    case SM_DBCSENABLED: return 1; // the Korean code page may be active
    default: known = false; return 0;
    }
}

// The non-client sizes a program set (SPI_SETNONCLIENTMETRICS); empty: the classic scheme.
struct MetricsState {
    // Stays false until metrics_set_nonclient succeeds; while it is false, nonclient is never
    // read.
    bool custom = false;
    NonClientMetrics nonclient;
};
static MetricsState s_metrics;

// Metrics that follow the program's non-client sizes.
static bool custom_metric(int index, int& value)
{
    if (!s_metrics.custom)
        return false;
    const NonClientMetrics& m = s_metrics.nonclient;
    switch (index) {
    case SM_CXVSCROLL: value = m.scroll_width; return true;
    case SM_CYHSCROLL: value = m.scroll_height; return true;
    // The caption metric counts the caption's bottom line, which the program's size does not, so
    // the classic 18 becomes 19 as in kMetrics.
    case SM_CYCAPTION: value = m.caption_height + 1; return true;
    case SM_CXSIZE: value = m.caption_width; return true;
    case SM_CYSIZE: value = m.caption_height; return true;
    case SM_CXFRAME:
    case SM_CYFRAME: value = m.border_width + 3; return true; // the border inside a 3-D edge
    case SM_CYSMCAPTION: value = m.sm_caption_height + 1; return true;
    case SM_CXSMSIZE: value = m.sm_caption_width; return true;
    case SM_CYSMSIZE: value = m.sm_caption_height; return true;
    // The menu bar likewise counts one extra row, so a menu height of 18 gives SM_CYMENU 19.
    case SM_CYMENU: value = m.menu_height + 1; return true;
    case SM_CXMENUSIZE: value = m.menu_width; return true;
    case SM_CYMENUSIZE: value = m.menu_height; return true;
    default: return false;
    }
}

int get_system_metrics(int index)
{
    int custom = 0;
    // The program's sizes come before both the screen's and the table's, so they override rows
    // such as SM_CXFRAME.
    if (custom_metric(index, custom))
        return custom;
    bool known = false;
    int value = screen_metric(index, backend_screen_size(), known);
    if (known)
        return value;
    for (const MetricRow& row : kMetrics) {
        if (row.index == index)
            return row.value;
    }
    // An index nobody knows answers 0.
    return 0;
}

uint32_t get_double_click_time() { return 500; }

// A font of the non-client scheme at a size in points (96 pixels per inch, rounded).
static LogFont scheme_font(int points, int32_t weight, const char* face)
{
    LogFont font;
    // The negative height asks for a character height: 8 points gives (768 + 36) / 72 = 11, so the
    // height is -11.
    font.height = -((points * 96 + 36) / 72);
    font.weight = weight;
    // At most LF_FACESIZE - 1 characters are copied, so the last byte of face_name is never
    // written.
    std::strncpy(font.face_name, face, LF_FACESIZE - 1);
    return font;
}

static NonClientMetrics classic_nonclient()
{
    // These sizes match the fixed table, so get_system_metrics answers alike whether or not custom
    // sizes are in force with this set.
    NonClientMetrics metrics;
    metrics.border_width = 1;
    metrics.scroll_width = 16;
    metrics.scroll_height = 16;
    metrics.caption_width = 18;
    metrics.caption_height = 18;
    metrics.caption_font = scheme_font(kMessageFontPoints, FW_BOLD, kMessageFontFace);
    metrics.sm_caption_width = 12;
    metrics.sm_caption_height = 14;
    metrics.sm_caption_font = scheme_font(kMessageFontPoints, FW_BOLD, kMessageFontFace);
    metrics.menu_width = 18;
    metrics.menu_height = 18;
    metrics.menu_font = scheme_font(kMessageFontPoints, FW_NORMAL, kMessageFontFace);
    metrics.status_font = scheme_font(kMessageFontPoints, FW_NORMAL, kMessageFontFace);
    metrics.message_font = scheme_font(kMessageFontPoints, FW_NORMAL, kMessageFontFace);
    return metrics;
}

static bool sizes_fit(const NonClientMetrics& m)
{
    // Only the sizes are checked; the fonts and the size field are taken as given.
    const int32_t sizes[] = { m.border_width, m.scroll_width, m.scroll_height, m.caption_width,
        m.caption_height, m.sm_caption_width, m.sm_caption_height, m.menu_width, m.menu_height };
    for (int32_t size : sizes) {
        if (size < 0 || size > 255)
            return false;
    }
    return true;
}

NonClientMetrics metrics_nonclient()
{
    // The classic set is rebuilt on each call, not stored.
    return s_metrics.custom ? s_metrics.nonclient : classic_nonclient();
}

bool metrics_set_nonclient(const NonClientMetrics& metrics)
{
    // A rejected set leaves both the previous sizes and the custom flag as they were.
    if (!sizes_fit(metrics))
        return false;
    s_metrics.nonclient = metrics;
    s_metrics.custom = true;
    return true;
}

void metrics_reset() { s_metrics = MetricsState {}; }

} // namespace plat
