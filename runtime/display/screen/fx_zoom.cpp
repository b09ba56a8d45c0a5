// The zoom: instead of revealing an area, one icon's object grows out of its middle when shown
// or shrinks into it when erased. The object's picture is captured once and a temporary object
// draws it stretched into each step's rectangle.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/mapping.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>

namespace {

// The captured picture the temporary object draws; one zoom runs at a time.
struct Capture {
    // The memory DC the object's picture is drawn into; empty between zooms, which is what
    // capture_open's invariant and zoom_handler's draw test rely on.
    plat::DcHandle dc;
    plat::GdiObject bitmap;
    // The DC's original selection, put back by capture_close before the bitmap is deleted.
    plat::GdiObject previous;
    // The object's screen rectangle at capture time; its size is the source size of every stretch.
    Rect bounds;
};
Capture s_capture;

// Draws the object once into a fresh 32-bit bitmap of r's size; false leaves s_capture empty, so
// the caller skips the animation.
bool capture_open(uint8_t* object, const Rect& r)
{
    INVARIANT(!s_capture.dc); // one zoom at a time: the last one closed its capture
    s_capture = Capture {};
    s_capture.dc = plat::create_compatible_dc(plat::DcHandle {});
    if (!s_capture.dc)
        return false;
    // A memory DC's own bitmap is monochrome: the capture keeps the object's colours in 32 bits.
    void* bits = nullptr;
    int32_t stride = 0;
    s_capture.bitmap = plat::create_dib_section(r.width(), r.height(), &bits, &stride);
    if (!s_capture.bitmap) {
        plat::delete_dc(s_capture.dc);
        s_capture = Capture {};
        return false;
    }
    s_capture.previous = plat::select_object(s_capture.dc, s_capture.bitmap);
    s_capture.bounds = r;
    (void)plat::set_window_org_ex(s_capture.dc, r.left, r.top, nullptr);
    // An object draws only where its update list asks (the refresh fills it): the whole of it.
    RectList kept = dobj_list_word(object, kDobjUpdate);
    // The update list is swapped for one covering all of r just for this draw and then restored,
    // so the object's pending damage is left as it was.
    dobj_set_list_word(object, kDobjUpdate, rlist_add(0, r));
    DisplayMsgArg arg = kDobjBlankArg;
    arg.dc = s_capture.dc;
    (void)dobj_send(object, kMsgDraw, &arg);
    dobj_set_list_word(object, kDobjUpdate, kept);
    (void)plat::set_window_org_ex(s_capture.dc, 0, 0, nullptr);
    return true;
}

// Safe to call with nothing open; always leaves s_capture empty, so a later zoom can open again.
void capture_close()
{
    if (s_capture.dc) {
        plat::select_object(s_capture.dc, s_capture.previous);
        plat::delete_object(s_capture.bitmap);
        plat::delete_dc(s_capture.dc);
    }
    s_capture = Capture {};
}

// Draw handler of the temporary zoom object: stretches the whole capture into the object's current
// bounds, so each frame is the same picture rescaled; every other message goes to the default
// handler.
int32_t zoom_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == kMsgDraw && arg && arg->dc && s_capture.dc) {
        Rect b = dobj_rect(object, kDobjBounds);
        // The first frame of a show is an empty rectangle at the middle; it draws nothing.
        if (b.width() > 0 && b.height() > 0) {
            // The previous stretch mode is restored after the blit so the target DC is left as
            // found.
            int mode = plat::set_stretch_blt_mode(arg->dc, plat::COLORONCOLOR);
            plat::stretch_blt(arg->dc, b.left, b.top, b.width(), b.height(), s_capture.dc, 0, 0,
                s_capture.bounds.width(), s_capture.bounds.height(), plat::SRCCOPY);
            plat::set_stretch_blt_mode(arg->dc, mode);
        }
        return 0;
    }
    return dobj_default_handler(object, message, arg);
}

// Sets the zoom object to the frame and brings it to the screen: growing sets the bounds
// before damaging them, shrinking damages the old bounds first.
void show_frame(uint32_t id, const Rect& frame, bool showing)
{
    DisplayMsgArg set = kDobjBlankArg;
    set.rect = frame;
    if (showing) {
        (void)dobj_send_by_id(id, kMsgSetBounds, &set);
        (void)dobj_send_by_id(id, kMsgDamage, nullptr);
    } else {
        (void)dobj_send_by_id(id, kMsgDamage, nullptr);
        (void)dobj_send_by_id(id, kMsgSetBounds, &set);
    }
    // Flushing each frame at once puts it on the screen before the pacing wait starts.
    screen_flush_ex(FlushReset::keep);
}

// State shared with pace_on_clock through the user pointer: the clock start and duration for
// fx_frame_wait, the zoom object's id, and whether Esc was seen.
struct Pacing {
    uint32_t start;
    int32_t duration;
    uint32_t id;
    bool showing;
    bool escaped = false;
};

// Each step's rectangle is on the screen while the clock runs to the next.
bool pace_on_clock(int32_t step, int32_t steps, const Rect& shown, void* user)
{
    auto* pacing = static_cast<Pacing*>(user);
    show_frame(pacing->id, shown, pacing->showing);
    // Once Esc is seen, escaped stays true and fx_zoom traces it after the frames.
    if (!fx_frame_wait(pacing->start, pacing->duration, steps, step))
        pacing->escaped = true;
    return !pacing->escaped;
}

// Damages the object and takes it off the screen, kept in the list.
void hide(uint8_t* object)
{
    (void)dobj_send(object, kMsgDamage, nullptr);
    // The object stays in the display list with its visible flag cleared, so fx_zoom can bring it
    // back by setting the flag and damaging it.
    dobj_uncover_screen_plane(object);
    dobj_set_flags(object, uint16_t(dobj_flags(object) & ~kDobjVisible));
}

} // namespace

// Example: w 200, h 100, smoothness 28 gives n 100, a step of (300 + 50) / 100 = 3 pixels per edge
// and 100 / 6 + 1 = 17 steps; smoothness 128 or more makes n 1, so the step is w + h.
FxZoomStep fx_zoom_step(int32_t w, int32_t h, int32_t smoothness)
{
    w = std::max(w, 0);
    h = std::max(h, 0);
    int64_t n = std::max<int64_t>(128 - int64_t(smoothness), 1);
    int64_t k = std::max<int64_t>((int64_t(w) + h + n / 2) / n, 1);
    return FxZoomStep { int32_t(k), int32_t(h / (2 * k) + 1) };
}

std::vector<Rect> fx_zoom_frames(
    const Rect& r, int32_t effect, int32_t smoothness, bool showing, FxZoomPace pace, void* user)
{
    std::vector<Rect> frames;
    int32_t w = r.width();
    int32_t h = r.height();
    if (w <= 0 || h <= 0)
        return frames;
    // Effect 1 moves all four edges; effect 2 moves only top and bottom, keeping the full width.
    bool both = effect == kFxZoomIn;
    FxZoomStep zs = fx_zoom_step(w, h, smoothness);
    int32_t k = zs.step;
    int32_t mid_y = r.top + h / 2;
    int32_t mid_x = r.left + w / 2;
    // Erasing ends at an empty rectangle through the middle: a point for effect 1, a horizontal
    // line of r's width for effect 2.
    Rect end = showing ? r : Rect { both ? mid_x : r.left, mid_y, both ? mid_x : r.right, mid_y };
    Rect cur = r;
    // A show starts almost collapsed. For r 200 x 100 at (0, 0), effect 1 starts at {49, 49, 151,
    // 51} (both insets taken from the smaller side), effect 2 at {0, 49, 200, 51}.
    if (showing) {
        int32_t dy = std::max(h / 2 - 1, 0);
        int32_t dx = both ? std::max((h < w ? h : w) / 2 - 1, 0) : 0;
        if (both)
            dy = dx;
        cur = Rect { r.left + dx, r.top + dy, r.right - dx, r.bottom - dy };
    }
    // The loop runs until cur equals end; each step moves edges by at least one pixel and the
    // snaps below make cur equal end exactly, so it ends.
    for (int32_t i = 1; !(cur == end); ++i) {
        if (!pace(i, zs.steps, cur, user)) {
            frames.push_back(end);
            break;
        }
        int32_t sign = showing ? 1 : -1;
        cur.top -= sign * k;
        cur.bottom += sign * k;
        if (both) {
            cur.left -= sign * k;
            cur.right += sign * k;
        }
        if (showing) {
            cur = Rect { std::max(cur.left, r.left), std::max(cur.top, r.top),
                std::min(cur.right, r.right), std::min(cur.bottom, r.bottom) };
            // Once the bottom edge reaches r, the frame snaps to r even if the sides are still
            // inside it.
            if (cur.bottom >= r.bottom)
                cur = r;
        } else {
            // A collapsed axis snaps to end's values so the equality test can end the loop.
            if (cur.left >= cur.right) {
                cur.left = end.left;
                cur.right = end.right;
            }
            if (cur.top >= cur.bottom)
                cur = end;
        }
        frames.push_back(cur);
    }
    return frames;
}

// Only effects 1 and 2 and object kind 0 animate; the real object is hidden and a temporary zoom
// object on the middle plane plays the frames, then the real one is shown again for a show.
void fx_zoom(IconId icon, uint16_t object_kind, int showing)
{
    int32_t effect = fx_pending_effect();
    if ((effect != kFxZoomIn && effect != kFxZoomOut) || object_kind != 0)
        return;
    Rect r;
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        if (!object || !(dobj_flags(object.get()) & kDobjVisible))
            return;
        r = dobj_rect(object.get(), kDobjBounds);
        bool captured = r.width() > 0 && r.height() > 0 && capture_open(object.get(), r);
        hide(object.get());
        if (!captured) {
            // No picture to animate: an erase stays hidden, a show comes back plainly.
            if (showing) {
                dobj_set_flags(object.get(), uint16_t(dobj_flags(object.get()) | kDobjVisible));
                (void)dobj_send(object.get(), kMsgDamage, nullptr);
            }
            return;
        }
    }
    FxSettings settings;
    (void)fx_icon_settings(fx_pending_icon(), showing ? kPropFxIcon : kPropFxAltSelector, settings);
    trace_line(kTraceTransition,
        "transition " + std::to_string(effect) + " " + std::to_string(node_icon_number(icon)) + " "
            + std::to_string(settings.duration));

    // A bare record: its first 16 bits hold its own size, and the extra 4 bytes are zeroed.
    std::vector<uint8_t> record(kDobjHeaderSize + 4, 0);
    plat::store_u16le(record.data(), uint16_t(record.size()));
    dobj_set_kind(record.data(), kDobjKindZoom);
    dobj_set_flags(record.data(), uint16_t(kDobjVisible | kDobjPlaneMiddle));
    Point mid { r.left + r.width() / 2, r.top + r.height() / 2 };
    Rect first = showing ? Rect { mid.x, mid.y, mid.x, mid.y } : r;
    dobj_set_rect(record.data(), kDobjBounds, first);
    dobj_set_rect(record.data(), kDobjExtent, first);
    DisplayList& stage = dlist_stage();
    uint32_t id = dlist_append(stage, record.data());
    // An id of 0 means the object could not be added: the capture is closed and a show puts the
    // real object back at once.
    if (id == 0) {
        capture_close();
        if (showing)
            if (DlistRecord object = dobj_find_icon(icon, 0)) {
                dobj_set_flags(object.get(), uint16_t(dobj_flags(object.get()) | kDobjVisible));
                (void)dobj_send(object.get(), kMsgDamage, nullptr);
            }
        return;
    }
    screen_flush_ex(FlushReset::keep);
    Pacing pacing { plat::get_tick_count(), settings.duration, id, showing != 0 };
    std::vector<Rect> frames
        = fx_zoom_frames(r, effect, settings.smoothness, showing != 0, pace_on_clock, &pacing);
    // The final rectangle, including the one pushed on Esc, is shown without waiting.
    if (!frames.empty())
        show_frame(id, frames.back(), showing != 0);
    if (pacing.escaped)
        trace_line(kTraceTransition, "transition " + std::to_string(effect) + " escaped");
    (void)dobj_send_by_id(id, kMsgErase, nullptr);
    if (showing)
        if (DlistRecord object = dobj_find_icon(icon, 0)) {
            dobj_set_flags(object.get(), uint16_t(dobj_flags(object.get()) | kDobjVisible));
            (void)dobj_send(object.get(), kMsgDamage, nullptr);
        }
    screen_flush_ex(FlushReset::keep);
    // The capture is closed only after the last flush, since zoom_handler draws from it while the
    // zoom object is on the screen.
    capture_close();
}

// Installing registers both the zoom provider and the draw handler for the zoom kind; false clears
// both.
void fx_zoom_install(bool on)
{
    struct Zoom final : ZoomHooks {
        void zoom(IconId icon, uint16_t object_kind, int showing) override
        {
            fx_zoom(icon, object_kind, showing);
        }
    };
    static Zoom zoom;
    provider_install<ZoomHooks>(on ? &zoom : nullptr);
    dobj_register_kind(kDobjKindZoom, on ? zoom_handler : nullptr);
}
