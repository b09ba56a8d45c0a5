/*
 * Draws the marks of HotSpot responses through a single display object per interaction.
 * resp_mark_create builds that object only when some child response is marked and none exists yet.
 * Its handler answers update and damage messages by adding each mark's rectangle to the object's
 * lists, so only those rectangles are redrawn. resp_mark_match damages one response's mark, so the
 * next draw picks its glyph from whether it has matched. Install registers the handler and then
 * the hooks, and reset removes them in the reverse order.
 */
#include "runtime/icons/responses/resp_mark.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/rgb.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/ui/windows/bitmap_res.h"

#include <algorithm>
#include <vector>

namespace {

using rgb::kBlack;
constexpr int32_t kOffStage = -1000;
constexpr int32_t kMarkSize = 2 * kMarkHalf;

// Calls `each(response, rect)` for every response of the interaction that shows a mark.
template <class Each> void for_each_mark(IconId interaction, Each each)
{
    Rect rect;
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (resp_mark_rect(response, rect))
            each(response, rect);
}

bool has_marks(IconId interaction)
{
    Rect rect;
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (resp_mark_rect(response, rect))
            return true;
    return false;
}

// Adds every mark rectangle of the interaction to the object's update or damage list.
void add_marks(uint8_t* object, bool damage)
{
    for_each_mark(dobj_icon_of(object), [&](IconId, const Rect& rect) {
        if (damage)
            dobj_add_damage(object, rect);
        else
            dobj_add_update(object, rect);
    });
}

void draw_marks(uint8_t* object, plat::DcHandle dc)
{
    // Nothing is drawn unless the update list gives a clip region; the clip is cleared afterwards
    // so that later drawing on the same dc is not clipped to the marks.
    if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), nullptr, dc))
        return;
    for_each_mark(dobj_icon_of(object), [&](IconId response, const Rect& rect) {
        int glyph = icon_state_matches(response) ? kMarkGlyphMatched : kMarkGlyphUnmatched;
        // The glyph is placed at the mark point, the rectangle's centre, which lies kMarkHalf in
        // from its top-left corner.
        glyph_draw(dc, glyph, kBlack, rect.left + kMarkHalf, rect.top + kMarkHalf);
    });
    plat::select_clip_rgn(dc, plat::GdiObject {});
}

void set_hooks(bool on)
{
    struct Marks final : MarkHooks {
        void mark_create(IconId interaction) override { resp_mark_create(interaction); }
        void mark_remove(IconId interaction) override { resp_mark_remove(interaction); }
        void mark_match(IconId response) override { resp_mark_match(response, nullptr); }
    };
    // Static, so the installed pointer stays valid until set_hooks(false) removes it.
    static Marks marks;
    provider_install<MarkHooks>(on ? &marks : nullptr);
}

} // namespace

bool resp_mark_rect(IconId response, Rect& out)
{
    Rect area;
    if (resp_kind(response) != kRespHotSpot || !node_get_attr(response, kAttrRespMark)
        || !node_get_rect(response, area))
        return false;
    // Example: an area with left 100, top 40 and bottom 60 gives the point (114, 50) and the mark
    // rectangle 102, 38, 126, 62.
    int32_t x = area.left + kMarkOffsetX;
    int32_t y = (area.top + area.bottom) / 2;
    out = Rect { x - kMarkHalf, y - kMarkHalf, x + kMarkHalf, y + kMarkHalf };
    return true;
}

void resp_mark_create(IconId interaction)
{
    if (!has_marks(interaction) || dobj_icon_exists(interaction, kObjectKindMark))
        return;
    // A zeroed record of header plus icon tail, whose first 16-bit word holds the header size.
    std::vector<uint8_t> record(kDobjHeaderSize + kIconTailSize, 0);
    plat::store_u16le(record.data(), uint16_t(kDobjHeaderSize));
    // Bounds far off the stage, so the object itself covers nothing there.
    dobj_set_rect(record.data(), kDobjBounds, Rect { kOffStage, kOffStage, kOffStage, kOffStage });
    if (!dobj_create_for_icon(record.data(), kMarkHandlerKind, interaction, kObjectKindMark,
            kDobjPlaneBottom, kIconLayerFront))
        return;
    int sequence = icon_seq_live(interaction);
    // When erasing is prevented, or when there is no live sequence, the object is kept without a
    // sequence number and without erase permission.
    if (node_get_attr(interaction, kAttrPreventErase) || sequence == 0)
        return;
    if (DlistRecord object = dobj_find_icon(interaction, kObjectKindMark)) {
        dobj_icon_set_sequence(object.get(), int16_t(sequence));
        dobj_icon_set_erase_allowed(object.get(), 1);
    }
}

void resp_mark_remove(IconId interaction) { dobj_erase_icon(interaction, kObjectKindMark); }

void resp_mark_match(IconId response, const Rect* old)
{
    DlistRecord object = dobj_find_icon(node_parent(response), kObjectKindMark);
    Rect rect;
    if (!object || !resp_mark_rect(response, rect))
        return;
    // Damage, not an update: the glyph is drawn through its mask, so the old one must go first.
    dobj_add_damage(object.get(), rect);
    // The earlier rectangle is widened to at least kMarkSize on each side. For example, 100, 40,
    // 110, 45 becomes 100, 40, 124, 64, so a small or empty old rectangle still clears a whole
    // glyph.
    if (old) {
        Rect moved = *old;
        moved.right = std::max(moved.right, moved.left + kMarkSize);
        moved.bottom = std::max(moved.bottom, moved.top + kMarkSize);
        dobj_add_damage(object.get(), moved);
    }
}

int32_t resp_mark_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    // A missing argument is replaced by a default one, so that the draw case and the default
    // handler can read its fields.
    DisplayMsgArg& arg = given ? *given : blank;
    switch (message) {
    case kMsgDraw: draw_marks(object, arg.dc); return 0;
    case kMsgHitTest:
    case kMsgSetBounds: return 0; // never hit, never moved
    case kMsgUpdate:
    case kMsgDamage:
        // The mark rectangles are added before the default handler processes the message.
        add_marks(object, message == kMsgDamage);
        return dobj_default_handler(object, message, &arg);
    default: return dobj_default_handler(object, message, &arg);
    }
}

void resp_mark_install()
{
    dobj_register_kind(kMarkHandlerKind, resp_mark_handler);
    set_hooks(true);
}

void resp_mark_reset()
{
    // The hooks go first, so that nothing reaches the handler kind after it is unregistered.
    set_hooks(false);
    dobj_register_kind(kMarkHandlerKind, nullptr);
}
