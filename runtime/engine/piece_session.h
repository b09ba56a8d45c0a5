// The piece session: opening the piece the runtime plays (its file and libraries through the
// pieces library, then its learner's records, fonts, window and resume icon) and the close that
// releases all of that in order. The learner's records and the resume icon are the engine's own
// and take part only while the engine runs; what belongs above the engine goes through
// PieceSessionHooks.
//
// Headless runs log "piece opened \"PATH\" title \"TITLE\"" and "piece closed \"PATH\"".
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/module_bus.h"
#include "runtime/files/fspec.h"

// What opening a piece calls in the display engine's font map, filled by fontmap as one table.
// Empty, the piece opens with the font map it has.
struct PieceFontHooks {
    // Back to the defaults, as a piece starts to open; 0 or an error (ignored).
    int (*reset)();
    // Loads the font map of the piece in the slot (its record, else FONTMAP.TXT beside it).
    int (*load)(int slot);
};
inline constexpr HookEntry kPieceFontHooksRows[] = {
    HOOK_ENTRY(PieceFontHooks, reset, installed), // fontmap
    HOOK_ENTRY(PieceFontHooks, load, installed), // fontmap
};
static_assert(hook_rows_cover(sizeof(PieceFontHooks), std::size(kPieceFontHooksRows)));
void piece_session_set_font_hooks(const PieceFontHooks* hooks);
const PieceFontHooks& piece_session_font_hooks();

// What opening a piece calls in the program, which knows that its main window is the
// presentation window: filled by the app as one table. An empty entry does nothing and answers
// as noted: without the program the window keeps its size.
struct PieceSessionHooks {
    // The compact window metrics, when the piece asks for them.
    void (*compact_metrics)();
    // Places and sizes the main window from the piece's settings (flags bit 1: only when the
    // size changed) and takes the presentation area. Empty: the window keeps its size.
    void (*window_place)(int flags);
    // 1 when the presentation window exists (empty: 0, so no resume icon runs).
    int (*presentation_exists)();
    // WM_CREATE and WM_SHOWWINDOW to the presentation handler, as if from the system.
    void (*presentation_first_messages)();
    // Applies the piece's background colour to the presentation window.
    void (*background_apply)();
    // The window loses its caption (the piece's title-bar option is off).
    void (*caption_remove)();
};

// The entries by name: filled by the app, or empty on purpose (later) until the subsystem named
// is built.
inline constexpr HookEntry kPieceSessionHooksRows[] = {
    HOOK_ENTRY(PieceSessionHooks, compact_metrics, installed),
    HOOK_ENTRY(PieceSessionHooks, window_place, installed),
    HOOK_ENTRY(PieceSessionHooks, presentation_exists, installed),
    HOOK_ENTRY(PieceSessionHooks, presentation_first_messages, installed),
    HOOK_ENTRY(PieceSessionHooks, background_apply, installed),
    HOOK_ENTRY(PieceSessionHooks, caption_remove, later), // the title-bar option, with menus
};
static_assert(hook_rows_cover(sizeof(PieceSessionHooks), std::size(kPieceSessionHooksRows)));

// Installs a copy of the table (null: every entry empty).
void piece_session_set_hooks(const PieceSessionHooks* hooks);
// The installed table; entries may be null.
const PieceSessionHooks& piece_session_hooks();

// What the modules above hear over the module bus: the piece loaded (after its fonts, before its
// window: the app drops the piece's cached palette), then at its close, before its libraries
// close (piece_closing, detail 1 when scripting instances are kept) and after (piece_closed).
// Listeners hear in the order of these ranks.
inline constexpr int kCloseRankScripting = 10; // piece_closing: scripting instances forgotten
inline constexpr int kCloseRankBitmaps = 20; // piece_closing: the bitmap cache flushed
inline constexpr int kCloseRankCursors = 10; // piece_closed: custom cursors and buttons freed
inline constexpr int kCloseRankMovies = 20; // piece_closed: movies no object uses unloaded
inline constexpr int kCloseRankPalette = 30; // piece_closed: the piece's cached palette dropped
inline constexpr int kCloseRankAssets = 40; // piece_closed: the plug-in asset cache cleared

// The engine's part: on from engine_init to engine_term. Off, a piece opens without learner's
// records and runs no resume icon.
void piece_session_engine(bool on);

// Opens the piece: 0 or the error (shown once as message 15, except 1223).
int piece_open(const FileSpec* fspec, const FileSpec* records, int flags);
// Closes the piece and everything opened with it; nothing without a piece.
void piece_close(int keep_scripting);
// The window's title, placement and first messages (the hooks do the placing).
void piece_set_window(int flags);
