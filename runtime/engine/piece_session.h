// The piece session: opening the piece the runtime plays (its file and libraries through the
// pieces library, then its learner's records, fonts, window and resume icon) and the close that
// releases all of that in order. The learner's records and the resume icon are the engine's own
// and take part only while the engine runs; what belongs above the engine goes through
// PieceSessionHooks.
//
// Headless runs log "piece opened \"PATH\" title \"TITLE\"" and "piece closed \"PATH\"".
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/files/fspec.h"

// What opening and closing a piece calls in the display engine, the runtime's windows, the
// program and the plug-in host. Each entry has one owner, the module its row below names. An
// empty entry does nothing and answers as noted: without the program the window keeps its size.
struct PieceSessionHooks {
    // --- display engine ----------------------------------------------------------------
    // Back to the defaults, as a piece starts to open; 0 or an error (ignored).
    int (*font_map_reset)();
    // Loads the font map of the piece in the slot (its record, else FONTMAP.TXT beside it).
    int (*font_map_load)(int slot);
    // Drops the cached palette of the piece.
    void (*palette_forget_piece)();
    // Applies the piece's background colour to the presentation window.
    void (*background_apply)();
    // Flushes the bitmap cache (piece close).
    void (*bitmap_cache_flush)();
    // Frees the piece's custom cursors and buttons (piece close).
    void (*cursors_free)();

    // --- presentation window -----------------------------------------------------------
    // The compact window metrics, when the piece asks for them.
    void (*compact_metrics)();
    // Places and sizes the main window from the piece's settings (flags bit 1: only when the
    // size changed) and takes the presentation area. Empty: the window keeps its size.
    void (*window_place)(int flags);
    // 1 when the presentation window exists (empty: 0, so no resume icon runs).
    int (*presentation_exists)();
    // WM_CREATE and WM_SHOWWINDOW to the presentation handler, as if from the system.
    void (*presentation_first_messages)();
    // The window loses its caption (the piece's title-bar option is off).
    void (*caption_remove)();

    // --- plug-in host ------------------------------------------------------------------
    // Forgets every scripting plug-in instance (piece close, unless asked to keep them).
    void (*scripting_forget_all)();
    // Unloads the movies that no display object uses.
    void (*movies_unload_unused)();
    // Clears the plug-in asset cache.
    void (*assets_clear)();
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall),
// or empty on purpose (later) until the subsystem named is built.
inline constexpr HookEntry kPieceSessionHooksRows[] = {
    HOOK_ENTRY(PieceSessionHooks, font_map_reset, installed), // fontmap
    HOOK_ENTRY(PieceSessionHooks, font_map_load, installed), // fontmap
    HOOK_ENTRY(PieceSessionHooks, palette_forget_piece, installed), // app
    HOOK_ENTRY(PieceSessionHooks, background_apply, installed), // app
    HOOK_ENTRY(PieceSessionHooks, bitmap_cache_flush, installed), // bmcache
    HOOK_ENTRY(PieceSessionHooks, cursors_free, installed), // cursor
    HOOK_ENTRY(PieceSessionHooks, compact_metrics, installed), // app
    HOOK_ENTRY(PieceSessionHooks, window_place, installed), // app
    HOOK_ENTRY(PieceSessionHooks, presentation_exists, installed), // app
    HOOK_ENTRY(PieceSessionHooks, presentation_first_messages, installed), // app
    HOOK_ENTRY(PieceSessionHooks, caption_remove, later), // the title-bar option, with menus
    HOOK_ENTRY(PieceSessionHooks, scripting_forget_all, installed), // plugins (scripting)
    HOOK_ENTRY(PieceSessionHooks, movies_unload_unused, installed), // icons (movie_icon)
    HOOK_ENTRY(PieceSessionHooks, assets_clear, installed), // plug-in assets
};
static_assert(hook_rows_cover(sizeof(PieceSessionHooks), std::size(kPieceSessionHooksRows)));

// Installs a copy of the table (null: every entry empty).
void piece_session_set_hooks(const PieceSessionHooks* hooks);
// The installed table; entries may be null.
const PieceSessionHooks& piece_session_hooks();

// The engine's part: on from engine_init to engine_term. Off, a piece opens without learner's
// records and runs no resume icon.
void piece_session_engine(bool on);

// Opens the piece: 0 or the error (shown once as message 15, except 1223).
int piece_open(const FileSpec* fspec, const FileSpec* records, int flags);
// Closes the piece and everything opened with it; nothing without a piece.
void piece_close(int keep_scripting);
// The window's title, placement and first messages (the hooks do the placing).
void piece_set_window(int flags);
