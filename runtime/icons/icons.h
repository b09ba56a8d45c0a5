// The executors of the icon kinds that show and erase things, above the display engine and the
// presentation. icons_install puts their handlers into the engine's and the display engine's
// hook tables; until it runs, those kinds show nothing.
#pragma once

void icons_install();
// The executors' one binding entry, which start-up (icons_install) and calcrun call: DisplayIcon,
// DisplayIconNoErase, LayerDisplay, the drawing functions, the authoring functions and the
// plug-in functions of Sprite icons.
void icons_bind_calculations();
// The functions that edit a piece while authoring: most answer 0 or the empty value here;
// GetPostPoint and GetPostSize read where an icon or response is posted. SetIconProperty and
// GetIconProperty reach a Sprite icon's plug-in asset.
void author_bind_calculations();
// Takes out what icons_install put in and forgets the executors' state (tests).
void icons_reset();
