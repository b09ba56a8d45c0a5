/*
 * Starts and stops the icon executors as one unit: icons_install runs each module's install step
 * in a fixed order, then binds the calculations, and icons_reset takes the modules out again,
 * largely in the reverse order of install.
 */
#include "runtime/icons/icons.h"

#include "runtime/display/objects/dobj_focus.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_sprite.h"
#include "runtime/icons/erase/icon_erase.h"
#include "runtime/icons/ext/extapi.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/icons/responses/resp_entry.h"
#include "runtime/icons/responses/resp_mark.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/icons/sound/icon_sound.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/assets/sprite_fn.h"
#include "runtime/plugins/assets/transitions.h"
#include "runtime/plugins/piece/events.h"

void icons_install()
{
    resp_clock_install();
    icon_display_install();
    icon_erase_install();
    icon_sound_install();
    resp_mark_install();
    resp_entry_install();
    extapi_install();
    resp_cursor_install();
    resp_mouse_install(true);
    resp_button_install();
    dobj_focus_install(true);
    icon_draw_install();
    motion_install();
    motion_icon_install();
    movie_install();
    video_install();
    asset_install();
    icon_sprite_install();
    sprite_fn_install();
    xevt_install();
    transitions_install();
    // The calculation bindings come after every install step; calcrun also calls this entry by
    // itself.
    icons_bind_calculations();
}

void icons_reset()
{
    // Movies are reset first, ahead of the reverse order the rest follows.
    movie_reset();
    transitions_uninstall();
    xevt_uninstall();
    sprite_fn_reset();
    icon_sprite_reset();
    asset_uninstall();
    video_uninstall();
    motion_icon_reset();
    motion_reset();
    extapi_reset();
    // Mouse responses and focus are taken out by calling their install with false; the mouse's own
    // reset runs just before.
    resp_mouse_reset();
    resp_mouse_install(false);
    resp_button_reset();
    resp_cursor_reset();
    dobj_focus_install(false);
    icon_draw_reset();
    resp_entry_reset();
    resp_mark_reset();
    icon_sound_reset();
    icon_erase_reset();
    icon_display_reset();
    resp_clock_reset();
}
