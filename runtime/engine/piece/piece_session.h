// The piece session: opening the piece the runtime plays (its file and libraries through the
// pieces library, then its learner's records, fonts, window and resume icon) and the close that
// releases all of that in order. The learner's records and the resume icon are the engine's own
// and take part only while the engine runs; what belongs above the engine goes through the
// PieceSessionHooks and PieceFontHooks interfaces.
//
// Headless runs log "piece opened \"PATH\" title \"TITLE\"" and "piece closed \"PATH\"".
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/module_bus.h"
#include "runtime/files/fspec.h"

// What opening a piece calls in the display engine's font map, provided by fontmap. Without it
// the piece opens with the font map it has.
struct PieceFontHooks {
    // Back to the defaults, as a piece starts to open; 0 or an error (ignored).
    virtual int reset() { return 0; }
    // Loads the font map of the piece in the slot (its record, else FONTMAP.TXT beside it).
    virtual int load(int /*slot*/) { return 0; }
};

// What opening a piece calls in the program, which knows that its main window is the
// presentation window: provided by the app. Without it nothing happens and the answers are as
// noted: the window keeps its size.
struct PieceSessionHooks {
    // The compact window metrics, when the piece asks for them.
    virtual void compact_metrics() { }
    // Places and sizes the main window from the piece's settings (flags bit 1: only when the
    // size changed) and takes the presentation area.
    virtual void window_place(int /*flags*/) { }
    // 1 when the presentation window exists (none: 0, so no resume icon runs).
    virtual int presentation_exists() { return 0; }
    // WM_CREATE and WM_SHOWWINDOW to the presentation handler, as if from the system.
    virtual void presentation_first_messages() { }
    // Applies the piece's background colour to the presentation window.
    virtual void background_apply() { }
    // The window loses its caption (the piece's title-bar option is off). The app leaves it
    // empty: its window placing (window_place, called first) already takes the caption from a
    // window without title and menu bars.
    virtual void caption_remove() { }
};

// What the modules above hear over the module bus: the piece loaded (after its fonts, before its
// window: the app drops the piece's cached palette), then at its close, before its libraries
// close (piece_closing, detail 1 when scripting instances are kept) and after (piece_closed).
// Listeners hear in the order of these ranks.
inline constexpr int kCloseRankScripting = 10; // piece_closing: scripting instances forgotten
inline constexpr int kCloseRankBitmaps = 20; // piece_closing: the bitmap cache flushed
inline constexpr int kCloseRankSounds = 30; // piece_closing: Sound icons' kept media released
inline constexpr int kCloseRankCursors = 10; // piece_closed: custom cursors and buttons freed
inline constexpr int kCloseRankMovies = 20; // piece_closed: movies no object uses unloaded
inline constexpr int kCloseRankPalette = 30; // piece_closed: the piece's cached palette dropped
inline constexpr int kCloseRankAssets = 40; // piece_closed: the plug-in asset cache cleared

// The engine's part: on from engine_init to engine_term, with the jumps' way to close the piece
// and open the next (JumpPieceHooks). Off, a piece opens without learner's records and runs no
// resume icon.
void piece_session_engine(bool on);

// Opens the piece: 0 or the error (shown once as message 15, except 1223).
[[nodiscard]] int piece_open(const FileSpec* fspec, const FileSpec* records, int flags);
// Closes the piece and everything opened with it; nothing without a piece.
void piece_close(int keep_scripting);
// The window's title, placement and first messages (the hooks do the placing).
void piece_set_window(int flags);
