// The outside-program messages: a user-code library, in the runtime's own process, sends them
// to the presentation window to compile and evaluate expressions, read and set variables and
// stop the sound (the records are in runtime/calc/abi/storvel_usercode.h). They are registered
// as own-process messages, so another program's send or post fails (error 5), and the filter
// also refuses one handled for another program. 0x6000 checks its record and loads the library
// and entry; adding the object goes through a hook the drawing functions fill (empty on purpose
// until they exist: the object cannot be added, the library is freed, -2). The object messages
// (0x6001-0x6003), the palette messages (0x6004-0x6006) and 0x600A are not built: they answer
// 0 as messages nobody handles.
#pragma once
#include "platform/window/message.h"

#include <cstdint>

constexpr uint32_t kExtApiFirstMessage = 0x6000;
constexpr uint32_t kExtApiLastMessage = 0x600D;

// true when the message is one of the range (result set).
bool extapi_filter_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result);

// Adds a library-drawn object of the display-object kind (18, 20, 24) to the icon: its id, or
// 0 when it cannot be added. The drawing functions fill it; empty: nothing is ever added.
struct ExtApiHooks {
    int32_t (*add_shape)(uint32_t icon, int kind, const void* create_record, void* library_entry);
};
void extapi_set_hooks(const ExtApiHooks* hooks);

// Fills the window's filter hook and the libraries' send, and registers the messages (start).
void extapi_install();
void extapi_reset();
