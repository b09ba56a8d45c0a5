// System metrics with Win32's indices, and the system colours (gdi/sys_colors.h). Sizes of frames,
// captions and buttons are fixed by this layer (a classic desktop scheme), so that layouts and
// pixels are the same on every host; the screen's size comes from the backend.
#pragma once
#include "platform/gdi/sys_colors.h"
#include "platform/kernel/window_types.h"
#include "platform/text/font_types.h"

#include <cstdint>

namespace plat {

enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_CXVSCROLL = 2,
    SM_CYHSCROLL = 3,
    SM_CYCAPTION = 4,
    SM_CXBORDER = 5,
    SM_CYBORDER = 6,
    SM_CXDLGFRAME = 7,
    SM_CYDLGFRAME = 8,
    SM_CYVTHUMB = 9,
    SM_CXHTHUMB = 10,
    SM_CXICON = 11,
    SM_CYICON = 12,
    SM_CXCURSOR = 13,
    SM_CYCURSOR = 14,
    SM_CYMENU = 15,
    SM_CXFULLSCREEN = 16,
    SM_CYFULLSCREEN = 17,
    SM_CYKANJIWINDOW = 18,
    SM_MOUSEPRESENT = 19,
    SM_CYVSCROLL = 20,
    SM_CXHSCROLL = 21,
    SM_DEBUG = 22,
    SM_SWAPBUTTON = 23,
    SM_CXMIN = 28,
    SM_CYMIN = 29,
    SM_CXSIZE = 30,
    SM_CYSIZE = 31,
    SM_CXFRAME = 32,
    SM_CYFRAME = 33,
    SM_CXMINTRACK = 34,
    SM_CYMINTRACK = 35,
    SM_CXDOUBLECLK = 36,
    SM_CYDOUBLECLK = 37,
    SM_CXICONSPACING = 38,
    SM_CYICONSPACING = 39,
    SM_MENUDROPALIGNMENT = 40,
    SM_DBCSENABLED = 42,
    SM_CMOUSEBUTTONS = 43,
    SM_CXEDGE = 45,
    SM_CYEDGE = 46,
    SM_CXSMICON = 49,
    SM_CYSMICON = 50,
    SM_CYSMCAPTION = 51,
    SM_CXSMSIZE = 52,
    SM_CYSMSIZE = 53,
    SM_CXMENUSIZE = 54,
    SM_CYMENUSIZE = 55,
    SM_CXMINIMIZED = 57,
    SM_CYMINIMIZED = 58,
    SM_CXMAXTRACK = 59,
    SM_CYMAXTRACK = 60,
    SM_CXMAXIMIZED = 61,
    SM_CYMAXIMIZED = 62,
    SM_NETWORK = 63,
    SM_CXDRAG = 68,
    SM_CYDRAG = 69,
    SM_CXMENUCHECK = 71,
    SM_CYMENUCHECK = 72,
    SM_MOUSEWHEELPRESENT = 75,
    SM_XVIRTUALSCREEN = 76,
    SM_YVIRTUALSCREEN = 77,
    SM_CXVIRTUALSCREEN = 78,
    SM_CYVIRTUALSCREEN = 79,
    SM_CMONITORS = 80,
    SM_SAMEDISPLAYFORMAT = 81,
};

// GetSystemMetrics: 0 for an index this layer does not know, as Win32 answers.
int get_system_metrics(int index);

// GetDoubleClickTime, in ms.
uint32_t get_double_click_time();

// The message box's font: its dialog template and the non-client metrics both name it.
constexpr int kMessageFontPoints = 8;
constexpr const char* kMessageFontFace = "MS Sans Serif";

// SystemParametersInfo actions this layer answers, and the flag that tells the windows.
constexpr uint32_t SPI_GETNONCLIENTMETRICS = 41;
constexpr uint32_t SPI_SETNONCLIENTMETRICS = 42;
constexpr uint32_t SPIF_SENDCHANGE = 0x0002;

// NONCLIENTMETRICSA: frame and caption sizes and the fonts of the non-client parts; size is
// the 340 bytes of the Win32 structure.
struct NonClientMetrics {
    uint32_t size = 340;
    int32_t border_width = 0;
    int32_t scroll_width = 0;
    int32_t scroll_height = 0;
    int32_t caption_width = 0;
    int32_t caption_height = 0;
    LogFont caption_font;
    int32_t sm_caption_width = 0;
    int32_t sm_caption_height = 0;
    LogFont sm_caption_font;
    int32_t menu_width = 0;
    int32_t menu_height = 0;
    LogFont menu_font;
    LogFont status_font;
    LogFont message_font;
};

// The non-client sizes in force: the program's (system_parameters_info, nonclient.h) or the
// classic scheme's. Setting takes them for this program only; false, changing nothing, when
// a size is outside 0 to 255.
NonClientMetrics metrics_nonclient();
bool metrics_set_nonclient(const NonClientMetrics& metrics);
// Back to the classic scheme (window_system_reset calls it).
void metrics_reset();

} // namespace plat
