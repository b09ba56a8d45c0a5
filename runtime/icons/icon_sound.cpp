/*
 * Sound hookup: install points the icon kinds' sound_play and the screen's sound_service hooks at
 * the sound player; reset nulls both.
 */
#include "runtime/icons/icon_sound.h"

#include "runtime/display/refresh.h"
#include "runtime/engine/icon_kinds.h"
#include "runtime/engine/sound_player.h"
#include "runtime/icons/icon_clock.h"

namespace {

void play(IconId icon, int mode) { (void)sound_play_icon(icon, mode); }

void set_hooks(bool on)
{
    // Each table is copied and given back with one entry changed, so other hooks stay.
    IconKindHooks kinds = icon_kinds_hooks();
    kinds.sound_play = on ? play : nullptr;
    icon_kinds_set_hooks(&kinds);
    ScreenHooks screen = screen_hooks();
    screen.sound_service = on ? sound_service : nullptr;
    screen_set_hooks(screen);
}

} // namespace

void icon_sound_install() { set_hooks(true); }
void icon_sound_reset() { set_hooks(false); }
