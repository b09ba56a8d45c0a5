// The learner's records: one record file per learner and piece (kind "WSTU", record-store slot
// 23) that holds the small states of the 23 executor modules as the fields of record 1 and
// their larger data as further records. Where the file lives, opening it, resuming a piece
// from it or starting fresh, saving and closing. A save is the record store's flush, which
// writes a new file beside the old one and renames it over it: a save cut short leaves the
// old records or the new ones, whole.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/files/fspec.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/instance.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int16_t kLearnerRecordType = -2; // 0xFFFE
constexpr uint16_t kStampTag = 10000;
constexpr size_t kStampSize = 14;
constexpr uint16_t kStampVersion = 982;
constexpr uint64_t kRecordsMinFreeBytes = 10240;

enum : int {
    kErrRecordsInUse = 5, // another instance holds the file
    kErrRecordsFolderTooLong = 206, // the settings name a folder past kRecordsFolderMax
    kErrDiskFull = 112,
    kErrNameEmpty = 1118,
    kErrNoVolume = 1223,
    kErrStampSize = 5000,
    kErrStampDiffers = 5001,
    kErrNoFirstRecord = 5002,
};

// The longest folder RecordsLocation may name, without its final backslash: a records file of
// a one-character name still fits below the 259-character path limit.
constexpr int kRecordsFolderMax = 252;

// --- where the file lives ----------------------------------------------------------------------
// The records folder for the piece (null: the start-up's): RecordsLocation in the piece's own
// section of the settings, else in [Directory], else V5W_DATA in the Windows folder, which is
// created when missing. 0, 1118 when no folder can be named, or 206 when RecordsLocation names
// a folder past kRecordsFolderMax (nothing is made; urec_refused_section tells where).
[[nodiscard]] int urec_set_records_folder(const FileSpec* piece);
const std::string& urec_records_folder();
// The settings section whose RecordsLocation the last urec_set_records_folder refused; "".
const std::string& urec_refused_section();
// A new file_spec of folder + the piece's name + ".rec" (the name cut so that the path stays below
// 259 characters, never inside a double-byte character): 0 or 1118.
[[nodiscard]] int urec_make_path(const FileSpec* piece, FileSpec** out);
[[nodiscard]] int urec_apply_extension(FileSpec* file_spec);
// The records file as messages name it: its host path in the code page, as a piece given by its
// host path is named; the stored path when no drive holds it.
std::string urec_shown_path(const FileSpec* file_spec);
// Renames the file to NAME.bak, or the first free of NAME.bak1 .. NAME.bak9 (an earlier copy
// is never replaced), so that a file the runtime cannot use is not lost; a file this opening
// made, or an empty one, is deleted instead. False when the file is still there (the rename is
// not permitted, or every name is taken): it is left as it is, and this opening keeps its
// records in memory.
bool urec_keep_aside(const FileSpec* file_spec);
// The folder a jump names for saving a store without a file, until it is cleared (null).
void urec_set_jump_folder(const char* folder);
// Whether the store has a file of its own (not one kept in memory only).
bool urec_has_file();
// Whether a store without a file was saved in that folder since it was named.
bool urec_kept_in_jump_folder();
// A new file_spec: the records file's name in that folder (null without folder or name).
FileSpec* urec_jump_folder_records();

// --- the store ---------------------------------------------------------------------------------
// Opens the file (null: a store without file) in slot 23: 0, 5 (another instance holds it),
// 112 / 1223 (too little space), or the store's error. A file that is not a records file at
// all is kept aside (NAME.bak) and a new one made.
[[nodiscard]] int urec_open(FileSpec* file_spec, int create);
void urec_close();
// The store to its file; a store without one goes to the jump's folder when one is named.
[[nodiscard]] int urec_flush();
// A new record number (0 when none); reading, writing and deleting records by number.
uint16_t urec_new_id();
// 0, or 8 when the record is missing or cannot be read.
[[nodiscard]] int urec_read(uint16_t number, std::vector<uint8_t>& out);
[[nodiscard]] int urec_write(uint16_t number, const void* bytes, size_t size);
[[nodiscard]] int urec_delete(uint16_t number);
void urec_release(uint16_t number);

// --- the drivers -------------------------------------------------------------------------------
[[nodiscard]] int urec_start_fresh(FileSpec* file_spec);
[[nodiscard]] int urec_resume(FileSpec* file_spec, int force);
[[nodiscard]] int urec_save_all(int force);
void urec_close_all();
// The stamp of record 1 for the stored field 1 and the running piece's end of data.
void urec_make_stamp(const uint8_t* field1, size_t length, uint8_t out[kStampSize]);
// 0, 5000 (stamp of the wrong size), 5001 (missing or different), 5002 (no record 1).
[[nodiscard]] int urec_check_stamp();

// --- Resume ------------------------------------------------------------------------------------
// The piece's Resume switch, which the kernel keeps in its saved state (kernel/resume.h turns
// it on and off as the piece asks).
int exec_resume_flag();
void exec_set_resume_flag(int on);
// Whether the records are saved as the piece runs: they are open and Resume is on.
bool exec_resume_enabled();

// --- slot 23 -----------------------------------------------------------------------------------
int misc_module(ModuleMessage* message);
// The 48 drawing bytes of slot 23 belong to the drawing functions, which provide these (icons'
// icon_draw). Without them the bytes are kept here as restored, zeros at Init.
struct MiscDrawHooks {
    virtual void reset() { } // the default drawing state
    virtual void get(uint8_t* /*out48*/) { }
    virtual void set(const uint8_t* /*in48*/) { }
};
int judge_preset_cleared();
void judge_set_preset_cleared(int flag);

// Forgets the folder and the jump folder (tests).
void urec_reset();
