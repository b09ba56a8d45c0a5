/*
 * Shared frame for the tutor's modal dialogs. bitmap_dialog_run shows template 3000 with the
 * caller's procedure, and bitmap_dialog_background loads a picture and fits the dialog to it. Each
 * dialog procedure can first hand its messages to bitmap_dialog_default, which takes palette,
 * paint, erase and mouse messages and answers true for them.
 */
#include "typing/controls/bitmap_dialog.h"

#include "platform/controls/dlgmgr.h"
#include "typing/controls/click_guard.h"
#include "typing/controls/hot_area.h"
#include "typing/draw/tutor_draw.h"

intptr_t bitmap_dialog_run(plat::WindowHandle owner, plat::DialogProc proc, plat::LParam param)
{
    intptr_t result = plat::dialog_box_param({}, kBitmapDialogTemplate, owner, proc, param);
    // The guard is armed after the modal loop ends, whatever the result.
    click_guard_arm();
    return result;
}

plat::GdiObject bitmap_dialog_background(plat::WindowHandle dialog, std::string_view picture)
{
    plat::GdiObject background = picture_load(picture);
    dialog_fit_bitmap(dialog, background);
    return background;
}

bool bitmap_dialog_default(plat::WindowHandle dialog, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::GdiObject background, std::span<const uint16_t> areas)
{
    plat::LResult realized = 0;
    if (palette_message(dialog, message, wparam, realized))
        return true;
    switch (message) {
    case plat::WM_PAINT: paint_background(dialog, background); return true;
    case plat::WM_ERASEBKGND: return true;
    case plat::WM_MOUSEMOVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_MOUSELEAVE: hot_area_mouse(dialog, message, wparam, lparam, areas); return true;
    default: return false;
    }
}
