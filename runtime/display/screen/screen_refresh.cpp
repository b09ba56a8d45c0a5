#include "runtime/display/screen/screen_refresh.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/mapping.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/region.h"
#include "platform/gdi/rgb.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "platform/window/caret.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/refresh_paint.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/files/err.h"

namespace {

using rgb::kWhite;
constexpr int kIconKindDisplay = 1;
constexpr int kIconKindErase = 3;

enum PlaneIndex { kBottom = 0, kMiddle = 1, kScreen = 2 };

// The planes, bottom first. A plane is painted over a copy of the plane below with the objects
// of its own plane; when the plane below is absent, with the objects of the planes below too.
// The two offscreen planes keep their bitmaps between refreshes; the screen is the window.
struct PlaneRow {
    PlaneIndex index;
    int bit; // the plane bit objects and damage name
    int mask_alone; // the objects painted when the plane below is absent
};
constexpr PlaneRow kPlaneRows[] = {
    // index, bit, objects painted without the plane below
    { kBottom, kPlaneBottom, kPlaneBottom },
    { kMiddle, kPlaneMiddle, kPlaneBottom | kPlaneMiddle },
    { kScreen, kPlaneScreen, kPlaneBottom | kPlaneMiddle | kPlaneScreen },
};

struct ScreenPlane {
    plat::DcHandle dc;
    RectList damage = 0;
    plat::GdiObject bitmap; // offscreen planes only; kept between refreshes
    plat::GdiObject previous;
};

struct ScreenState {
    plat::WindowHandle window;
    Rect stage;
    Point origin;
    bool refresh_needed = false;
    bool purge_needed = false; // an erase left a deleted object, maybe without any damage
    bool refreshing = false;
    ScreenPlane planes[3];
    bool absent[2] = { false, false }; // bottom, middle: not to be made
    int last_depth = 0;
    bool flash = false;
    uint32_t background = kWhite;
    plat::GdiObject background_brush;
    PendingTransition pending;
    TransitionPainter painter = nullptr;
};

ScreenState s_screen;

// The index of a plane bit; -1 for anything else.
int plane_index(int plane)
{
    for (const PlaneRow& row : kPlaneRows)
        if (row.bit == plane)
            return row.index;
    return -1;
}

// The objects a plane is painted with, by whether the plane below is there.
int paint_mask(PlaneIndex index, bool below_present)
{
    INVARIANT(index >= kBottom && index <= kScreen);
    return below_present ? kPlaneRows[index].bit : kPlaneRows[index].mask_alone;
}

plat::Size stage_size() { return plat::Size { s_screen.stage.width(), s_screen.stage.height() }; }

void release_plane_dc(ScreenPlane& plane)
{
    if (!plane.dc)
        return;
    plat::select_object(plane.dc, plane.previous);
    plat::delete_dc(plane.dc);
    plane.dc = {};
    plane.previous = {};
}

void delete_plane_bitmap(ScreenPlane& plane)
{
    release_plane_dc(plane);
    if (plane.bitmap)
        plat::delete_object(plane.bitmap);
    plane.bitmap = {};
}

bool bitmap_fits_stage(plat::GdiObject bitmap)
{
    plat::BitmapInfo info;
    plat::Size size = stage_size();
    return plat::get_object(bitmap, info) && info.width == size.cx && info.height == size.cy;
}

bool select_into_new_dc(ScreenPlane& plane, plat::DcHandle screen_dc)
{
    plane.dc = plat::create_compatible_dc(screen_dc);
    if (plane.dc)
        plane.previous = plat::select_object(plane.dc, plane.bitmap);
    if (plane.dc && plane.previous)
        return true;
    if (plane.dc)
        plat::delete_dc(plane.dc);
    plane.dc = {};
    plane.previous = {};
    plat::delete_object(plane.bitmap);
    plane.bitmap = {};
    return false;
}

// Readies an offscreen plane for this refresh: its kept bitmap in a new DC, or a new bitmap
// of the stage's size with the whole stage damaged. A bitmap that cannot be made is reported
// and the plane stays absent until the plane mode is set again.
void ready_plane(PlaneIndex index, plat::DcHandle screen_dc)
{
    ScreenPlane& plane = s_screen.planes[index];
    if (!plane.dc && plane.bitmap && !bitmap_fits_stage(plane.bitmap))
        delete_plane_bitmap(plane);
    if (!plane.dc && plane.bitmap)
        select_into_new_dc(plane, screen_dc);
    if (!plane.dc && !s_screen.absent[index]) {
        plat::Size size = stage_size();
        plane.bitmap = index == kBottom
            ? plat::create_compatible_bitmap(screen_dc, size.cx, size.cy)
            : plat::create_discardable_bitmap(screen_dc, size.cx, size.cy);
        if (plane.bitmap && select_into_new_dc(plane, screen_dc)) {
            plane.damage = rlist_add(plane.damage, s_screen.stage);
        } else {
            delete_plane_bitmap(plane);
            exec_report_error(kMsgPlaneFailed, msg_error_text(kErrOutOfMemory));
        }
    }
    s_screen.absent[index] = !plane.bitmap;
    // A readied plane holds its bitmap in a device context, or has neither.
    INVARIANT(bool(plane.bitmap) == bool(plane.dc));
}

// Middle plane failed but the bottom one is there: the bottom one serves as the middle.
void promote_bottom()
{
    ScreenPlane& bottom = s_screen.planes[kBottom];
    ScreenPlane& middle = s_screen.planes[kMiddle];
    if (!bottom.dc || middle.dc)
        return;
    middle.dc = bottom.dc;
    middle.bitmap = bottom.bitmap;
    middle.previous = bottom.previous;
    middle.damage = rlist_add(middle.damage, s_screen.stage);
    bottom = ScreenPlane {};
}

int screen_depth(plat::DcHandle dc)
{
    return plat::get_device_caps(dc, plat::BITSPIXEL) * plat::get_device_caps(dc, plat::PLANES);
}

void note_depth(plat::DcHandle dc)
{
    int depth = screen_depth(dc);
    if (s_screen.last_depth && depth != s_screen.last_depth) {
        DisplayMsgArg arg;
        dlist_broadcast(dlist_stage(), 0, kMsgDepthChanged, &arg);
    }
    s_screen.last_depth = depth;
}

// The damage the pool could not hold is lost: all of the stage is repainted instead.
void recover_from_overflow()
{
    if (!rlist_pool_overflowed())
        return;
    rlist_free_pool();
    for (ScreenPlane& plane : s_screen.planes)
        plane.damage = rlist_add(0, s_screen.stage);
}

void report_sync(int mode)
{
    exec_sync_event(mode, kIconKindDisplay, 0);
    exec_sync_event(mode, kIconKindErase, 0);
}

} // namespace

void refresh_forget_all_lists()
{
    for (ScreenPlane& plane : s_screen.planes)
        plane.damage = 0;
    refresh_clear_object_lists(dlist_stage());
}

// --- stage and device contexts -------------------------------------------------------------

void screen_set_window(plat::WindowHandle window)
{
    s_screen.window = window;
    screen_update_stage_rect();
}

plat::WindowHandle screen_window() { return s_screen.window; }

void screen_update_stage_rect()
{
    Rect client;
    if (!s_screen.window || !plat::get_client_rect(s_screen.window, client)) {
        s_screen.stage = Rect {};
        return;
    }
    client.bottom += s_screen.origin.y;
    s_screen.stage = client;
}

void screen_release_planes()
{
    s_screen.window = {};
    s_screen.stage = Rect {};
    delete_plane_bitmap(s_screen.planes[kBottom]);
    delete_plane_bitmap(s_screen.planes[kMiddle]);
}

void screen_get_origin(int32_t& x, int32_t& y)
{
    x = s_screen.origin.x;
    y = s_screen.origin.y;
}

void screen_set_origin(int32_t x, int32_t y)
{
    s_screen.origin = Point { x, y };
    screen_update_stage_rect();
}

void screen_rect_to_stage(Rect& rect)
{
    rect.left += s_screen.origin.x;
    rect.right += s_screen.origin.x;
    rect.top += s_screen.origin.y;
    rect.bottom += s_screen.origin.y;
}

void screen_point_to_stage(Point& point)
{
    point.x += s_screen.origin.x;
    point.y += s_screen.origin.y;
}

void screen_point_from_stage(Point& point)
{
    point.x -= s_screen.origin.x;
    point.y -= s_screen.origin.y;
}

bool screen_stage_rect(Rect& out)
{
    out = s_screen.stage;
    return !plat::is_rect_empty(out); // inline: every object's damage asks it first
}

void screen_set_stage(const Rect& stage) { s_screen.stage = stage; }

Rect screen_client_rect()
{
    Rect client;
    if (s_screen.window && plat::get_client_rect(s_screen.window, client)) {
        screen_rect_to_stage(client);
        return client;
    }
    Rect area;
    auto presentation_area = hook_table<ScreenAreaHooks>().presentation_area;
    if (presentation_area && presentation_area(area))
        return area;
    return Rect {};
}

plat::DcHandle screen_get_dc(plat::WindowHandle window)
{
    plat::DcHandle dc = plat::get_dc(window);
    if (!dc)
        return dc;
    plat::set_window_org_ex(dc, s_screen.origin.x, s_screen.origin.y, nullptr);
    pal_select_realize(dc);
    return dc;
}

void screen_release_dc(plat::WindowHandle window, plat::DcHandle dc)
{
    plat::release_dc(window, dc);
}

void screen_select_clip_region(plat::DcHandle dc, plat::GdiObject region)
{
    plat::Point origin;
    plat::get_window_org_ex(dc, origin);
    plat::offset_rgn(region, -origin.x, -origin.y);
    plat::select_clip_rgn(dc, region);
    plat::offset_rgn(region, origin.x, origin.y);
}

// --- damage --------------------------------------------------------------------------------

void screen_damage_rect(const Rect& rect, int plane)
{
    int first = plane_index(plane);
    if (first < 0)
        return;
    Rect clipped;
    if (plat::intersect_rect(clipped, rect, s_screen.stage)) {
        for (int i = first; i <= kScreen; i++)
            s_screen.planes[i].damage = rlist_add(s_screen.planes[i].damage, clipped);
    }
    s_screen.refresh_needed = true;
}

void screen_invalidate_all() { screen_damage_rect(screen_client_rect(), kPlaneBottom); }
void screen_set_refresh_needed() { s_screen.refresh_needed = true; }
bool screen_refresh_needed() { return s_screen.refresh_needed; }
void screen_set_purge_needed() { s_screen.purge_needed = true; }

static void purge_stage()
{
    DisplayList& stage = dlist_stage();
    // A locked list cannot be cut now: the deleted objects wait for the next flush.
    if (stage.lock_count > 0)
        return;
    dlist_purge_deleted(stage, DlistWalk::forward);
    s_screen.purge_needed = false;
}

RectList screen_plane_damage(int plane)
{
    int index = plane_index(plane);
    return index < 0 ? 0 : s_screen.planes[index].damage;
}

// --- refresh -------------------------------------------------------------------------------

void screen_refresh()
{
    if (!s_screen.window) {
        purge_stage();
        return;
    }
    plat::DcHandle dc = screen_get_dc(s_screen.window);
    if (!dc)
        return;
    // The caret is an inversion of the window's pixels: drawn over, it would be inverted back
    // onto clean pixels when it next moves and stay there as a second caret.
    bool caret_off = plat::hide_caret(s_screen.window);
    plat::DcHandle before = s_screen.planes[kScreen].dc;
    s_screen.planes[kScreen].dc = dc;
    screen_refresh_planes();
    s_screen.planes[kScreen].dc = before;
    screen_release_dc(s_screen.window, dc);
    if (caret_off)
        plat::show_caret(s_screen.window);
}

void screen_refresh_planes()
{
    if (s_screen.refreshing)
        return;
    s_screen.refreshing = true;
    dlist_keep_order(dlist_stage());
    ScreenPlane* planes = s_screen.planes;
    // The offscreen planes hold a device context only while a refresh paints them.
    INVARIANT(!planes[kBottom].dc && !planes[kMiddle].dc);
    plat::DcHandle screen_dc = planes[kScreen].dc;
    recover_from_overflow();
    Rect update;
    if (plat::get_update_rect(s_screen.window, &update, false) && !rect_is_empty(update)) {
        screen_rect_to_stage(update);
        planes[kScreen].damage = rlist_add(planes[kScreen].damage, update);
    }
    ready_plane(kBottom, screen_dc);
    RectList below = planes[kBottom].damage;
    if (planes[kBottom].dc)
        below = refresh_paint_plane(
            planes[kBottom].damage, kPlaneBottom, plat::DcHandle {}, planes[kBottom].dc);
    ready_plane(kMiddle, screen_dc);
    promote_bottom();
    s_screen.absent[kMiddle] = !planes[kMiddle].bitmap;
    if (planes[kMiddle].dc) {
        int mask = paint_mask(kMiddle, bool(planes[kBottom].dc));
        RectList damage = rlist_append_list(planes[kMiddle].damage, planes[kBottom].dc ? below : 0);
        below = refresh_paint_plane(damage, mask, planes[kBottom].dc, planes[kMiddle].dc);
    } else {
        below = rlist_append_list(below, planes[kMiddle].damage);
    }
    release_plane_dc(planes[kBottom]);
    int mask = paint_mask(kScreen, bool(planes[kMiddle].dc));
    RectList damage = rlist_append_list(planes[kScreen].damage, below);
    refresh_paint_plane(damage, mask, planes[kMiddle].dc, screen_dc);
    release_plane_dc(planes[kMiddle]);
    INVARIANT(!planes[kBottom].dc && !planes[kMiddle].dc);
    rlist_free_pool();
    dlist_drop_order();
    note_depth(screen_dc);
    purge_stage();
    s_screen.refresh_needed = false;
    s_screen.refreshing = false;
}

void screen_flush_ex(FlushReset reset)
{
    if (dobj_walk_depth() != 0)
        return;
    if (!s_screen.refresh_needed) {
        // An erase that damaged nothing (a hidden clock) brings no refresh; without this its
        // deleted object would stay on the stage list for good. Not a repaint: no moments and
        // the pending transition stays.
        if (s_screen.purge_needed)
            purge_stage();
        return;
    }
    report_sync(1); // the clock takes only the moments of the mode it waits in
    int32_t effect = s_screen.pending.effect;
    if (effect != 0 && effect != -1 && effect != 1 && effect != 2)
        s_screen.painter = fx_painter;
    screen_refresh();
    s_screen.painter = nullptr;
    if (reset == FlushReset::reset) {
        s_screen.pending = PendingTransition {};
    }
    report_sync(2);
}

void screen_flush() { screen_flush_ex(FlushReset::reset); }

int screen_set_plane_mode(int mode)
{
    if (mode >= 1 && mode <= 3) {
        s_screen.absent[kBottom] = mode != 3;
        s_screen.absent[kMiddle] = mode == 1;
        for (int index : { kBottom, kMiddle }) {
            if (s_screen.absent[index])
                delete_plane_bitmap(s_screen.planes[index]);
        }
        plat::DcHandle dc = s_screen.window ? plat::get_dc(s_screen.window) : plat::DcHandle {};
        if (dc) {
            for (PlaneIndex index : { kBottom, kMiddle }) {
                ready_plane(index, dc);
                release_plane_dc(s_screen.planes[index]);
            }
            plat::release_dc(s_screen.window, dc);
        }
    }
    INVARIANT(!s_screen.planes[kBottom].dc && !s_screen.planes[kMiddle].dc);
    return screen_plane_count();
}

int screen_plane_count()
{
    int count = 1;
    for (int index : { kBottom, kMiddle })
        count += !s_screen.absent[index] && s_screen.planes[index].bitmap ? 1 : 0;
    return count;
}

void screen_set_flash_debug(bool on) { s_screen.flash = on; }

bool screen_plane_has_bitmap(int plane)
{
    int index = plane == kPlaneBottom ? kBottom : kMiddle;
    return bool(s_screen.planes[index].bitmap);
}

bool screen_plane_absent(int plane)
{
    return s_screen.absent[plane == kPlaneBottom ? kBottom : kMiddle];
}

int screen_last_depth() { return s_screen.last_depth; }

// --- painting one plane ----------------------------------------------------------------------

bool refresh_flash_on() { return s_screen.flash; }
plat::DcHandle refresh_screen_dc() { return s_screen.planes[kScreen].dc; }
TransitionPainter refresh_painter() { return s_screen.painter; }
const Rect& refresh_stage() { return s_screen.stage; }
void refresh_sound_service()
{
    if (auto feed = hook_table<ScreenSoundHooks>().sound_service)
        feed();
}

// --- the stage background ------------------------------------------------------------------

void dobj_set_background_color(uint32_t color)
{
    if (color == s_screen.background && s_screen.background_brush)
        return;
    s_screen.background = color;
    dobj_rebuild_background_brush();
}

uint32_t screen_background_color() { return s_screen.background; }

void dobj_rebuild_background_brush()
{
    if (s_screen.window)
        screen_damage_rect(s_screen.stage, kPlaneBottom);
    dobj_free_background_brush();
    plat::DcHandle dc = plat::get_dc(plat::WindowHandle {});
    if (!dc)
        return;
    plat::GdiObject previous
        = pal_current() ? plat::select_palette(dc, pal_current(), false) : plat::GdiObject {};
    uint32_t nearest
        = plat::get_nearest_color(dc, (s_screen.background & 0xFFFFFF) | kPaletteRelative);
    s_screen.background_brush = plat::create_solid_brush((nearest & 0xFFFFFF) | kPaletteRelative);
    if (previous)
        plat::select_palette(dc, previous, false);
    plat::release_dc(plat::WindowHandle {}, dc);
}

void dobj_free_background_brush()
{
    if (s_screen.background_brush)
        plat::delete_object(s_screen.background_brush);
    s_screen.background_brush = {};
}

void screen_fill_background(RectList list, plat::DcHandle dc)
{
    plat::GdiObject brush = s_screen.background_brush ? s_screen.background_brush
                                                      : plat::get_stock_object(plat::WHITE_BRUSH);
    rlist_fill(list, dc, brush);
}

// --- hooks, start and reset ------------------------------------------------------------------

PendingTransition& screen_pending_transition() { return s_screen.pending; }

static int refresh_is_pending() { return s_screen.refresh_needed ? 1 : 0; }

static void set_hooks(bool on)
{
    struct Refresh final : RefreshHooks {
        void screen_flush() override { ::screen_flush(); }
        int damage_pending() override { return refresh_is_pending(); }
        void screen_invalidate_all() override { ::screen_invalidate_all(); }
    };
    static Refresh refresh;
    provider_install<RefreshHooks>(on ? &refresh : nullptr);
}

void screen_init()
{
    set_hooks(true);
    display_bind_calculations();
    fx_install(true);
    dobj_icon_init();
}

void screen_reset()
{
    set_hooks(false);
    fx_install(false);
    dobj_icon_reset(); // screen_init starts it
    screen_release_planes();
    rlist_free_pool();
    dobj_free_background_brush();
    s_screen = ScreenState {};
}
