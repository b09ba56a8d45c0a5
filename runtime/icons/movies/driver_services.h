// The services the runtime lends movie drivers: the clock, DIBs a driver writes its pictures
// into and draws through the host, invalidation of its rectangle, and the mixer's voices. They
// reach the drivers through the driver table's host record (xmo_set_host, the library half in
// runtime/plugins/media/xmo_driver.h); the display objects whose draws and damage they serve are
// the driver movies' (runtime/icons/movies/driver_movie.h).
#pragma once
#include "runtime/base/rect.h"

// Lends the services to the driver table.
void driver_services_install();

// While a driver movie's draw runs: a drawing of a whole DIB that covers bounds is noted, and the
// end answers whether one did.
void driver_services_cover_begin(const Rect& bounds);
[[nodiscard]] bool driver_services_cover_end();
