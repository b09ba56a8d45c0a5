// What the pieces library and the layers above it up to the display engine call in the program:
// its main window, its close request, the piece's SearchPath variable and OLE. The app provides
// both interfaces at start-up and uninstalls them at its end. Opening and closing the piece is
// the engine's (runtime/engine/piece/piece_session.h), with its own interface for what lies above
// the engine.
#pragma once
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"

#include <cstddef>

// The program's window, close request and SearchPath variable, provided by the app. Without it
// there is no main window, a quit is never asked for and the piece has no search path.
struct PieceHooks {
    // The main window (null: none yet).
    virtual plat::WindowHandle main_window() { return {}; }
    // The close request that posts WM_CLOSE to it.
    virtual void request_quit() { }
    // The text of the piece's SearchPath variable (folders separated by ";"); the length
    // written, 0 for none.
    virtual int search_path(char* /*buffer*/, size_t /*size*/) { return 0; }
};
// OLE as a piece opens (start unless running, then the piece's document) and closes (its
// document goes), provided by the app from the plug-ins' ole; each answers nonzero when all is
// well, which the opening does not ask. Without it no OLE runs (each answers 0), and an opening
// piece's idle work is not woken for OLE objects' sake.
struct PieceOleHooks {
    virtual int ole_start() { return 0; }
    virtual int ole_on_piece_open() { return 0; }
    virtual int ole_on_piece_close() { return 0; }
};
