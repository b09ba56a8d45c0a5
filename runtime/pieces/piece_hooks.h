// What opening and closing a piece calls in the subsystems above this library: the learner's
// records, the display engine, the presentation window, the engine and the plug-in host. Each
// entry has one owner, the module its row below names, which sets it at start-up and clears it
// at its end. An empty entry does nothing and answers as noted: without the engine a piece opens
// without learner's records, and without the program the window keeps its size. OLE has no
// entry: it does not exist here.
#pragma once
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"
#include "runtime/files/fspec.h"

#include <cstddef>

struct PieceHooks {
    // --- the program -------------------------------------------------------------------
    // The main window (null: none yet); the close request that posts WM_CLOSE to it.
    plat::WindowHandle (*main_window)();
    void (*request_quit)();

    // --- learner's records (empty: the piece opens without them) --------------------------
    // Finds the records folder for the piece about to open; 0 or an error.
    int (*records_set_folder)(const FileSpec* piece);
    // A new fspec of the piece's records file in that folder (caller frees); 0 or an error
    // (1118 for a name that does not fit). Empty: no records file (*out stays null).
    int (*records_make_path)(const FileSpec* piece, FileSpec** out);
    // Resume from the records (force: restore even when the piece does not ask); 0 or error.
    int (*records_resume)(FileSpec* records, int force);
    // Start fresh with the records file (null: in memory only); 0 or an error.
    int (*records_start_fresh)(FileSpec* records);
    // Releases the learner's records (saving is the records module's business).
    void (*records_close_all)();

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

    // --- engine ------------------------------------------------------------------------
    // Runs the piece's resume icon.
    void (*resume_icon_run)();
    // The text of the piece's SearchPath variable (folders separated by ";"); the length
    // written, 0 for none.
    int (*search_path)(char* buffer, size_t size);
    // Forgets every scripting plug-in instance (piece close, unless asked to keep them).
    void (*scripting_forget_all)();
    // Frees the user-code libraries the piece loaded.
    void (*user_code_free)();

    // --- plug-in host ------------------------------------------------------------------
    // Unloads the movies that no display object uses.
    void (*movies_unload_unused)();
    // Clears the plug-in asset cache.
    void (*assets_clear)();
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall),
// or empty on purpose (later) until the subsystem named is built.
inline constexpr HookEntry kPieceHooksRows[] = {
    HOOK_ENTRY(PieceHooks, main_window, installed), // app
    HOOK_ENTRY(PieceHooks, request_quit, installed), // app
    HOOK_ENTRY(PieceHooks, records_set_folder, installed), // engine
    HOOK_ENTRY(PieceHooks, records_make_path, installed), // engine
    HOOK_ENTRY(PieceHooks, records_resume, installed), // engine
    HOOK_ENTRY(PieceHooks, records_start_fresh, installed), // engine
    HOOK_ENTRY(PieceHooks, records_close_all, installed), // engine
    HOOK_ENTRY(PieceHooks, font_map_reset, installed), // fontmap
    HOOK_ENTRY(PieceHooks, font_map_load, installed), // fontmap
    HOOK_ENTRY(PieceHooks, palette_forget_piece, installed), // app
    HOOK_ENTRY(PieceHooks, background_apply, installed), // app
    HOOK_ENTRY(PieceHooks, bitmap_cache_flush, installed), // bmcache
    HOOK_ENTRY(PieceHooks, cursors_free, installed), // cursor
    HOOK_ENTRY(PieceHooks, compact_metrics, installed), // app
    HOOK_ENTRY(PieceHooks, window_place, installed), // app
    HOOK_ENTRY(PieceHooks, presentation_exists, installed), // app
    HOOK_ENTRY(PieceHooks, presentation_first_messages, installed), // app
    HOOK_ENTRY(PieceHooks, caption_remove, later), // the title-bar option, with menus
    HOOK_ENTRY(PieceHooks, resume_icon_run, installed), // engine
    HOOK_ENTRY(PieceHooks, search_path, installed), // app (the SearchPath variable)
    HOOK_ENTRY(PieceHooks, scripting_forget_all, installed), // plugins (scripting)
    HOOK_ENTRY(PieceHooks, user_code_free, installed), // engine (ucode)
    HOOK_ENTRY(PieceHooks, movies_unload_unused, installed), // icons: movie_icon
    HOOK_ENTRY(PieceHooks, assets_clear, later), // plug-in assets
};
static_assert(hook_rows_cover(sizeof(PieceHooks), std::size(kPieceHooksRows)));

// Installs a copy of the table (null: every entry empty).
void piece_set_hooks(const PieceHooks* hooks);
// The installed table; entries may be null.
const PieceHooks& piece_hooks();
