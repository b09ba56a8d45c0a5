// Joins the font and text modules to what knows nothing of them: the GDI table's hooks for
// font objects (the stock fonts every new DC selects), and the painter that draws window titles
// in the window layer's captions (the system font; tool windows, whose caption is too low for
// it, the small caption font), ending in "..." when the title is too long. It stands in the
// window folder, above the text modules it joins.
//
// The platform's setup calls it before main (backend/platform_setup.h), so that a program that
// never draws text still shows its titles; tests call it again to put back a painter they
// replaced. The text modules also install the font hooks on entry (font_install_hooks).
#pragma once

namespace plat {

void text_setup();

} // namespace plat
