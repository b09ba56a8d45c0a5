#include "runtime/engine/bus/exec_hooks.h"

#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "runtime/pieces/piece_hooks.h"

plat::WindowHandle PresentationHooks::presentation_window()
{
    // Until the presentation window exists of its own, the main window plays its part.
    return provider<PieceHooks>().main_window();
}

int PresentationHooks::peek_message()
{
    plat::Msg msg;
    return plat::peek_message(msg, plat::PM_NOREMOVE) ? 1 : 0;
}

plat::WindowHandle exec_presentation_window()
{
    return provider<PresentationHooks>().presentation_window();
}

bool exec_presentation_exists() { return static_cast<bool>(exec_presentation_window()); }
