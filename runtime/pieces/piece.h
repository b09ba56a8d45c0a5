// The files of the piece the runtime plays and of its libraries: a record file in a slot of its
// own and its icon tree. Also the window title rules and the search for files a piece names.
// The engine's piece session (runtime/engine/piece/piece_session.h) opens and closes the piece with
// them.
#pragma once
#include "runtime/files/fspec.h"

// A file opened by the record and node stores in a slot of its own (the fspec is owned).
struct PieceFileRecord {
    FileSpec* fspec = nullptr;
    int slot = 0;
};

enum PieceFileKind : int {
    kOpenPiece = 0,
    kOpenLibrary = 1,
};

// Flags of the piece session's piece_open.
enum : int {
    kOpenForceResume = 0x1,
    kOpenPlaceSizeOnly = 0x2, // passed to the window placement
    kOpenNoResumeIcon = 0x4,
};

constexpr uint32_t kMsgCannotOpen = 15; // sub-message 1: "The file "%s" cannot be opened ..."
constexpr int kErrInUse = 32;
constexpr uint32_t kStringUntitled = 1508; // the name of a piece not saved yet
constexpr int kErrNoFreeVolume = 1223; // fails the open without a message
constexpr uint16_t kPropTitle = 20; // the top icon's: the piece's title

// Opens the current piece's file (piece_spec) in its slot and builds its icon tree: 0, or the
// error (shown as message 15 with name; the slot is closed again).
[[nodiscard]] int piece_open_current_file(const char* name);
// Shows message 15 for the file name and the error.
void piece_show_cannot_open(const char* name, int error);
// Opens a piece ("PCRS") or a library ("PLIB") file into the record's slot and builds its icon
// tree: 0, or the error (shown, except for a library's 2, 3 and 1005; the record is closed).
[[nodiscard]] int piece_open_file(PieceFileRecord& record, PieceFileKind kind, const char* name);
// Closes a slot's node tree and record file (the piece's slot: the piece is no longer open);
// nothing for slot 0.
void piece_close_slot(int slot);
// Closes a record's files and clears it; nothing when its slot is 0.
void piece_file_record_close(PieceFileRecord& record);
// A compacted copy of a slot's file at target: written to a temporary file beside it, which
// then replaces target. With switch_to_copy the slot goes on with the copy. 0 or the error
// (32 when an instance holds the target, 1118 for an unusable one); target is untouched on
// failure.
[[nodiscard]] int piece_save_file_as(int slot, const FileSpec* target, int switch_to_copy);
// The piece's title (property 20 of its top icon), else piece_window_title.
void piece_title(char* buffer, int size);
// "[Untitled]", or the file's name without an extension of v5p, v5r or exe (kept when
// keep_extension): 0, or 7004 when the untitled text is empty.
int piece_window_title(char* buffer, int size, int keep_extension);
// Finds a file the piece names: its SearchPath folders, its name in the piece's folder, the
// standard folders. True with *out a new fspec, else false.
[[nodiscard]] bool piece_locate_file(const FileSpec* fspec, FileSpec** out);
