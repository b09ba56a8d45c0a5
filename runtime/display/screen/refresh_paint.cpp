#include "runtime/display/screen/refresh_paint.h"

#include "platform/gdi/clip.h"
#include "platform/kernel/clock.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/group.h"

namespace {

constexpr uint16_t kListWords[] = { kDobjUpdate, kDobjDamage, kDobjSpare };

void clear_lists(uint8_t* object)
{
    for (uint16_t offset : kListWords)
        dobj_set_list_word(object, offset, 0);
}

uint32_t flash_colour(int mask)
{
    if (mask & kPlaneBottom)
        return kFlashBottom;
    if (mask & kPlaneMiddle)
        return kFlashMiddle;
    return kFlashScreen;
}

void flash(RectList list, int mask)
{
    rlist_fill_color(list, refresh_screen_dc(), flash_colour(mask));
    uint32_t start = plat::get_tick_count();
    for (uint32_t waited = 0; waited < kFlashWaitMs; waited = plat::get_tick_count() - start)
        plat::clock_wait(kFlashWaitMs - waited);
}

// Message 85 after the screen plane is drawn: what the objects hand back is copied from the
// plane below once more, around every visible object of the plane.
void after_screen(DisplayList& stage, int mask, plat::DcHandle source, plat::DcHandle target)
{
    plat::select_clip_rgn(target, plat::GdiObject {});
    RectList again = dlist_send_plane(stage, uint16_t(mask), 0, target, kMsgAfterScreen);
    if (!again || !source)
        return;
    screen_exclude_objects(stage, mask, ExcludeWhich::all, target);
    rlist_blit(again, source, target);
    plat::select_clip_rgn(target, plat::GdiObject {});
}

// Where the objects that stopped being opaque in their draw lie, while a plane is drawn: the
// copy from below skipped them.
struct LostOpacity {
    bool watching = false;
    RectList bounds = 0;
};
LostOpacity s_lost;

// The plane's pixels from below: the plane below's, or the background on the bottom plane.
void copy_from_below(RectList list, int mask, plat::DcHandle source, plat::DcHandle target)
{
    if (source)
        rlist_blit(list, source, target);
    else if (mask & kPlaneBottom)
        screen_fill_background(list, target);
}

} // namespace

RectList refresh_paint_plane(
    RectList damage, int mask, plat::DcHandle source, plat::DcHandle target)
{
    DisplayList& stage = dlist_stage();
    pal_select_realize(target);
    int sharing = 0;
    RectList list = rlist_merge(dlist_collect_damage(stage, uint16_t(mask), damage, &sharing));
    bool screen = (mask & kPlaneScreen) != 0;
    // The walks of the screen plane's extras are skipped when the walk just before found no
    // object on the plane: no handler ran in between, so none can have come.
    if (screen && sharing)
        screen_exclude_objects(stage, mask, ExcludeWhich::opaque, target);
    if (refresh_flash_on())
        flash(list, mask);
    // An opaque object paints all of its bounds, so the copy from below leaves them out: a
    // movie's frame is drawn once into the middle plane, not over a copy of the plane below.
    bool cut = !screen && sharing && (mask & kPlaneMiddle);
    if (cut)
        screen_exclude_objects(stage, mask, ExcludeWhich::opaque, target);
    TransitionPainter painter = refresh_painter();
    if (source && painter && mask == kPlaneScreen)
        painter(list, source, target, refresh_stage());
    else
        copy_from_below(list, mask, source, target);
    if (cut)
        plat::select_clip_rgn(target, plat::GdiObject {});
    refresh_sound_service();
    if (!dlist_lock(stage)) {
        if (screen)
            plat::select_clip_rgn(target, plat::GdiObject {});
        return list;
    }
    s_lost = { cut || (screen && sharing), 0 };
    RectList result = dlist_draw_plane(stage, mask, list, target, &sharing);
    RectList lost = s_lost.bounds;
    s_lost = {};
    Rect where, again;
    if (lost && rlist_bounds(lost, where) && rlist_intersect_bounds(list, where, again)) {
        // What the copy skipped under them is copied now and the plane's objects drawn there
        // again.
        RectList redo = rlist_add(0, again);
        plat::select_clip_rgn(target, plat::GdiObject {});
        copy_from_below(redo, mask, source, target);
        result = rlist_append_list(result, dlist_draw_plane(stage, mask, redo, target));
    }
    if (screen && sharing)
        after_screen(stage, mask, source, target);
    else if (screen)
        plat::select_clip_rgn(target, plat::GdiObject {});
    dlist_unlock(stage);
    return result;
}

RectList dlist_draw_object(uint8_t* object, RectList running, const DisplayMsgArg& fresh)
{
    // What an object behind drew is redrawn by every object in front of it, also when the
    // running list was empty before.
    running = rlist_append_list(running, dobj_list_word(object, kDobjUpdate));
    dobj_set_list_word(object, kDobjUpdate, running);
    uint16_t flags = dobj_flags(object);
    DisplayMsgArg arg = fresh;
    if (flags & kDobjVisible) {
        int32_t answer = dobj_send(object, kMsgDraw, &arg);
        if (answer)
            running = RectList(answer);
        if (s_lost.watching && (flags & kDobjOpaque) && !(dobj_flags(object) & kDobjOpaque))
            s_lost.bounds = rlist_add(s_lost.bounds, dobj_rect(object, kDobjBounds));
    } else if (!(flags & kDobjDeleted)) {
        dobj_send(object, kMsgDropUpdate, &arg);
    }
    clear_lists(object);
    return running;
}

RectList dlist_draw_plane(
    DisplayList& list, int mask, RectList rects, plat::DcHandle dc, int* sharing)
{
    if (sharing)
        *sharing = 0;
    if (!dlist_lock(list))
        return rects;
    RectList running = rects;
    int reached = 0;
    // Each object gets an argument of its own, copied from this one: a record cleared afresh
    // for each object costs a string store, slower at this size than the copy's moves.
    DisplayMsgArg fresh;
    fresh.sub_code = int16_t(mask);
    fresh.dc = dc;
    DlistOrder order(list, DlistWalk::forward);
    for (uint8_t* object = order.first(uint16_t(mask)); object;
         object = order.next(object, uint16_t(mask))) {
        reached++;
        running = dlist_draw_object(object, running, fresh);
    }
    dlist_unlock(list);
    if (sharing)
        *sharing = reached;
    return running;
}

void screen_exclude_objects(DisplayList& list, int mask, ExcludeWhich which, plat::DcHandle dc)
{
    if (!dlist_lock(list))
        return;
    DlistOrder order(list, DlistWalk::forward);
    for (uint8_t* object = order.first(uint16_t(mask)); object;
         object = order.next(object, uint16_t(mask))) {
        uint16_t flags = dobj_flags(object);
        if (!(flags & kDobjVisible) || (flags & kDobjDeleted))
            continue;
        if (which == ExcludeWhich::opaque && !(flags & kDobjOpaque))
            continue;
        Rect bounds = dobj_rect(object, kDobjBounds);
        plat::exclude_clip_rect(dc, bounds.left, bounds.top, bounds.right, bounds.bottom);
    }
    dlist_unlock(list);
}

void refresh_clear_object_lists(DisplayList& list)
{
    if (!dlist_lock(list))
        return;
    DlistOrder order(list, DlistWalk::forward);
    for (uint8_t* object = order.first(); object; object = order.next(object)) {
        clear_lists(object);
        if (!group_kind_may_have_members(dobj_kind(object)) || !group_has_members(object))
            continue;
        DisplayList members = dlist_load(object + kDobjHeaderSize);
        // A group of thousands of shapes is drawn at every flush: walked here too, it would
        // cost each flush a step per shape.
        if (members.block && !group_members_emptied(members))
            refresh_clear_object_lists(members);
    }
    dlist_unlock(list);
}
