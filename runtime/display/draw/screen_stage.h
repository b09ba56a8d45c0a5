// The stage as whatever draws on it reaches it: the presentation window, the stage rectangle
// and origin, device contexts, the damage waiting on each plane and the background. The refresh
// keeps it (screen/screen_refresh.cpp; screen_is_active, screen/screen_window.cpp), and
// screen/screen_refresh.h explains the planes and stage coordinates; declared here, it serves
// the palette, rectangle lists and display objects below the refresh.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/window_types.h"
#include "runtime/base/rect.h"

#include <cstdint>

// A rectangle list of the refresh pool (rect_list.h): the byte offset of its first node, 0 when
// empty.
using RectList = uint16_t;

// Plane bits of display objects and of damage.
enum : int {
    kPlaneBottom = 2,
    kPlaneMiddle = 4,
    kPlaneScreen = 8,
};

// --- stage and device contexts -------------------------------------------------------------
// The presentation window (null: none); the stage rectangle comes from its client area.
void screen_set_window(plat::WindowHandle window);
plat::WindowHandle screen_window();
void screen_update_stage_rect();
void screen_get_origin(int32_t& x, int32_t& y);
void screen_set_origin(int32_t x, int32_t y);
void screen_rect_to_stage(Rect& rect);
void screen_point_to_stage(Point& point);
void screen_point_from_stage(Point& point);
// The stage rectangle; false when there is none (nothing to damage).
bool screen_stage_rect(Rect& out);
// A stage without a window, where objects keep their damage but nothing is painted; setting a
// window or the origin takes the stage from the window again (none without one).
void screen_set_stage(const Rect& stage);
// The client rectangle moved by the origin; without a window, the presentation area the
// piece asks for (empty until the window placement fills its hook).
Rect screen_client_rect();
// GetDC with the window origin moved by the stage origin and the palette realised.
plat::DcHandle screen_get_dc(plat::WindowHandle window);
void screen_release_dc(plat::WindowHandle window, plat::DcHandle dc);
// Offsets the region (stage coordinates) to the DC's device and selects it.
void screen_select_clip_region(plat::DcHandle dc, plat::GdiObject region);
// Whether the presentation window is the active window.
bool screen_is_active();

// --- damage --------------------------------------------------------------------------------
// Clipped to the stage and added to the plane and every plane above it (2, 4 or 8; anything
// else does nothing); the refresh becomes needed.
void screen_damage_rect(const Rect& rect, int plane);
void screen_invalidate_all();
void screen_set_refresh_needed();
bool screen_refresh_needed();
// An object was deleted: the next flush purges the stage list even when nothing is damaged.
void screen_set_purge_needed();
// The damage waiting on the plane (kPlaneBottom, kPlaneMiddle or kPlaneScreen) until the next
// refresh.
RectList screen_plane_damage(int plane);

// --- the stage background ------------------------------------------------------------------
void dobj_set_background_color(uint32_t color);
uint32_t screen_background_color();
void dobj_rebuild_background_brush();
void dobj_free_background_brush();
// Fills the list with the background brush (white without one).
void screen_fill_background(RectList list, plat::DcHandle dc);

// Every list handed out from the rectangle pool is gone with it: the planes' damage and every
// display object's lists are zeroed (the pool calls it as it frees).
void refresh_forget_all_lists();
