// The system functions that show icons and set the layer of their objects, and the icon
// executors' one binding entry.
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/preload_fn.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/icons/responses/resp_entry.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/icons/sound/icon_sound.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/assets/sprite_fn.h"

namespace {

bool has_own_object(IconId icon)
{
    switch (node_kind(icon)) {
    case kKindDisplay:
    case kKindInteraction:
    case kKindMovie:
    case kKindSprite: return node_is_valid(icon) && node_icon_number(icon) >= kFirstTitledNode;
    default: return false;
    }
}

// A call made while the same function runs (a calculation attached to the icon it shows)
// answers at once.
struct Guard {
    explicit Guard(bool& flag)
        : flag_(flag)
        , entered_(!flag)
    {
        flag_ = true;
    }
    ~Guard()
    {
        if (entered_)
            flag_ = false;
    }
    bool entered() const { return entered_; }
    bool& flag_;
    bool entered_;
};
bool s_displaying = false;

// Shows the icon now; Movie icons wait for their player (nothing here yet). True when shown.
bool display_icon(IconId icon)
{
    if (!node_is_valid(icon) || node_icon_number(icon) < kFirstTitledNode)
        return false;
    switch (node_kind(icon)) {
    case kKindDisplay:
    case kKindInteraction:
    case kKindSprite: icon_display_now(icon); return true;
    default: return false;
    }
}

void fn_display_icon(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    Guard guard(s_displaying);
    if (guard.entered())
        (void)display_icon(IconId(val_integer(args[0])));
}

// As DisplayIcon; an object the call makes new may not be erased automatically.
void fn_display_icon_no_erase(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId icon = IconId(val_integer(args[0]));
    Guard guard(s_displaying);
    if (!guard.entered() || !node_is_valid(icon))
        return;
    bool had_object = dobj_icon_exists(icon, kIconObjectKind);
    if (!display_icon(icon) || had_object)
        return;
    if (DlistRecord object = dobj_find_icon(icon, kIconObjectKind))
        dobj_icon_set_erase_allowed(object.get(), 0);
}

// The running icon takes the layer at its next display; another one's object moves to it now,
// in front of equal layers, on the plane the layer asks for (the screen plane stays).
void fn_layer_display(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId icon = argc >= 2 ? IconId(val_integer(args[1])) : exec_context().icon;
    if (!has_own_object(icon))
        return;
    int32_t layer = icon_clamp_layer(icon, val_integer(args[0]));
    if (icon == exec_context().icon) {
        if (node_kind(icon) == kKindMovie)
            movie_layer_override(icon, layer);
        else
            icon_layer_override(icon, layer);
        return;
    }
    uint16_t plane = 0;
    {
        DlistRecord object = dobj_find_icon(icon, kIconObjectKind);
        if (!object)
            return;
        bool on_screen = (dobj_flags(object.get()) & kDobjPlaneScreen) != 0;
        plane = on_screen ? kDobjPlaneScreen : layer > 0 ? kDobjPlaneMiddle : kDobjPlaneBottom;
    }
    if (node_kind(icon) != kKindMovie)
        dobj_set_icon_plane(icon, kIconObjectKind, plane);
    (void)dobj_set_icon_layer(icon, kIconObjectKind, layer, kLayerModeFront);
    screen_flush();
}

const SysFnBinding kIconFunctions[] = {
    { 110, fn_display_icon }, // DisplayIcon
    { 119, fn_layer_display }, // LayerDisplay
    { 127, fn_display_icon_no_erase }, // DisplayIconNoErase
};

} // namespace

void icons_bind_calculations()
{
    fn_bind_all(kIconFunctions);
    author_bind_calculations();
    sprite_fn_bind_calculations();
    icon_draw_bind();
    resp_entry_bind_calculations();
    resp_mouse_bind_system_variables();
    motion_bind_tempo();
    motion_bind_system_variables();
    resp_clock_bind_system_variables();
    icon_sound_bind_system_variables();
    icon_display_bind_system_variables();
    movie_bind_calculations();
    preload_bind_calculations();
    video_bind_calculations();
}
