// The Sound icon's place among the icons: the kind hook that plays it, the Wait clock's and the
// erasing's stops, and the display engine's service between drawing steps, all bound to the
// engine's sound player.
#pragma once

void icon_sound_install();
// Binds the media variables (MediaPosition, MediaPlaying, MediaLength, MediaRate): one reader
// each, answering by the icon's kind; Sound icons so far (the icons' calculation binding).
void icon_sound_bind_system_variables();
void icon_sound_reset();
