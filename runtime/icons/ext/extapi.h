// The outside-program messages: a user-code library, in the runtime's own process, sends them
// to the presentation window to compile and evaluate expressions, read and set variables and
// stop the sound, set the palette and make display objects their entry draws (extobj.h; the
// records are in runtime/calc/abi/storvel_usercode.h). They are registered as own-process
// messages, so another program's send or post fails (error 5), and the filter also refuses one
// handled for another program.
#pragma once
#include "platform/window/message_types.h"

#include <cstdint>

constexpr uint32_t kExtApiFirstMessage = 0x6000;
constexpr uint32_t kExtApiLastMessage = 0x600D;

// true when the message is one of the range (result set). The app's main window procedure offers
// the presentation window's messages here first.
bool extapi_filter_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result);

// Fills the libraries' send and registers the messages (start).
void extapi_install();
void extapi_reset();
