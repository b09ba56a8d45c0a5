#include "platform/gdi/sys_colors.h"

#include "platform/gdi/surface.h"

namespace plat {

// The classic scheme, as COLORREF values.
static const uint32_t kSysColors[kSysColorCount] = {
    rgb(192, 192, 192), // COLOR_SCROLLBAR
    rgb(0, 128, 128), // COLOR_BACKGROUND: the desktop
    rgb(0, 0, 128), // COLOR_ACTIVECAPTION
    rgb(128, 128, 128), // COLOR_INACTIVECAPTION
    rgb(192, 192, 192), // COLOR_MENU
    rgb(255, 255, 255), // COLOR_WINDOW
    rgb(0, 0, 0), // COLOR_WINDOWFRAME
    rgb(0, 0, 0), // COLOR_MENUTEXT
    rgb(0, 0, 0), // COLOR_WINDOWTEXT
    rgb(255, 255, 255), // COLOR_CAPTIONTEXT
    rgb(192, 192, 192), // COLOR_ACTIVEBORDER
    rgb(192, 192, 192), // COLOR_INACTIVEBORDER
    rgb(128, 128, 128), // COLOR_APPWORKSPACE
    rgb(0, 0, 128), // COLOR_HIGHLIGHT
    rgb(255, 255, 255), // COLOR_HIGHLIGHTTEXT
    rgb(192, 192, 192), // COLOR_BTNFACE
    rgb(128, 128, 128), // COLOR_BTNSHADOW
    rgb(128, 128, 128), // COLOR_GRAYTEXT
    rgb(0, 0, 0), // COLOR_BTNTEXT
    rgb(192, 192, 192), // COLOR_INACTIVECAPTIONTEXT
    rgb(255, 255, 255), // COLOR_BTNHIGHLIGHT
    rgb(0, 0, 0), // COLOR_3DDKSHADOW
    rgb(223, 223, 223), // COLOR_3DLIGHT
    rgb(0, 0, 0), // COLOR_INFOTEXT
    rgb(255, 255, 225), // COLOR_INFOBK
    rgb(180, 180, 180), // 25: unused, as in Win32
    rgb(0, 0, 255), // COLOR_HOTLIGHT
    rgb(16, 132, 208), // COLOR_GRADIENTACTIVECAPTION
    rgb(181, 181, 181), // COLOR_GRADIENTINACTIVECAPTION
    rgb(0, 0, 128), // COLOR_MENUHILIGHT
    rgb(192, 192, 192), // COLOR_MENUBAR
};

uint32_t get_sys_color(int index)
{
    if (index < 0 || index >= kSysColorCount)
        return 0;
    return kSysColors[index];
}

bool set_sys_colors(int count, const int* indices, const uint32_t* colors)
{
    if (count < 0 || (count > 0 && (!indices || !colors)))
        return false;
    for (int i = 0; i < count; i++) {
        if (indices[i] < 0 || indices[i] >= kSysColorCount)
            return false;
    }
    return true;
}

} // namespace plat
