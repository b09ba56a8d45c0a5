// Preload, NetPreload and Unload: icons' groups, pictures (run without a DC, their images kept
// in the bitmap cache in mode 1), Sprite icons' assets and outside movies loaded ahead within
// the memory budget (a Map with its descendants; a Decision's or Interaction's children only
// inside a larger preload), and let go again (-1: unused assets, every preloaded movie, the
// bitmap and record caches). Movie and Sound icons stored in the piece have their chunk records
// loaded ahead; a Sound icon also keeps its media object (media_sound.h) until it is unloaded.
#pragma once

// Binds the three functions into the system-function table.
void preload_bind_calculations();
