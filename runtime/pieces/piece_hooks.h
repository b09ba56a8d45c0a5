// What the pieces library and the layers above it up to the display engine call in the program:
// its main window, its close request, the piece's SearchPath variable and OLE. Each entry has one
// owner, the module its row below names, which sets it at start-up and clears it at its end.
// An empty entry does nothing and answers as noted. Opening and closing the piece is the
// engine's (runtime/engine/piece_session.h), with its own table for what lies above the engine.
#pragma once
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"

#include <cstddef>

struct PieceHooks {
    // The main window (null: none yet); the close request that posts WM_CLOSE to it.
    plat::WindowHandle (*main_window)();
    void (*request_quit)();
    // The text of the piece's SearchPath variable (folders separated by ";"); the length
    // written, 0 for none.
    int (*search_path)(char* buffer, size_t size);
    // OLE, as a piece opens (start unless running, then the piece's document) and closes (its
    // document goes); each answers nonzero when all is well, which the opening does not ask.
    int (*ole_start)();
    int (*ole_on_piece_open)();
    int (*ole_on_piece_close)();
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall).
inline constexpr HookEntry kPieceHooksRows[] = {
    HOOK_ENTRY(PieceHooks, main_window, installed), // app
    HOOK_ENTRY(PieceHooks, request_quit, installed), // app
    HOOK_ENTRY(PieceHooks, search_path, installed), // app (the SearchPath variable)
    HOOK_ENTRY(PieceHooks, ole_start, installed), // app (plugins: ole)
    HOOK_ENTRY(PieceHooks, ole_on_piece_open, installed), // app (plugins: ole)
    HOOK_ENTRY(PieceHooks, ole_on_piece_close, installed), // app (plugins: ole)
};
static_assert(hook_rows_cover(sizeof(PieceHooks), std::size(kPieceHooksRows)));

// Installs a copy of the table (null: every entry empty).
void piece_set_hooks(const PieceHooks* hooks);
// The installed table; entries may be null.
const PieceHooks& piece_hooks();
