// Preload, NetPreload and Unload: icons' groups and outside movies loaded ahead within the
// memory budget (a Map with its descendants; a Decision's or Interaction's children only inside
// a larger preload), and let go again (-1: every preloaded movie, the bitmap and record caches).
// Pictures and sounds are not prepared ahead: they load on their first use.
#pragma once

// Binds the three functions into the system-function table.
void preload_bind_calculations();
