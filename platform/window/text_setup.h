// Joins the font and text modules to what knows nothing of them: the GDI table's hooks for
// font objects (the stock fonts every new DC selects), and the painter that draws window titles
// in the window layer's captions (the system font; tool windows, whose caption is too low for
// it, the small caption font), ending in "..." when the title is too long. It stands in the
// window folder, above the text modules it joins.
//
// It runs before main, and the platform library makes every program link it, so that a program
// that never draws text still shows its titles. The text modules also call text_setup on entry:
// what runs before main has no order, and the GDI table may only be made after it.
#pragma once

namespace plat {

void text_setup();

} // namespace plat
