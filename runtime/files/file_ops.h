// Operations of the file layer on FileSpecs rather than open files: creating, deleting,
// renaming and testing files, creating folders, the folder search, current folders and drives,
// classifying a file by its extension, and finding a file along folder lists. Results are 0 or
// a Win32 code, which is also left as the last error.
#pragma once
#include "runtime/files/file.h"
#include "runtime/files/fspec.h"

#include <cstdint>
#include <string>
#include <vector>

// What file_classify tells of a file (7 is never given).
enum FileKind : int {
    kFileMissing = 0, // also a bare drive root
    kFileFolder = 1,
    kFileAuthoring = 2,
    kFilePackagedPiece = 3,
    kFileModel = 4,
    kFileSound = 5,
    kFileMovie = 6,
    kFileExternalCode = 8,
    kFileText = 9,
    kFileProgram = 10,
    kFileOther = 11,
    kFileLibrary = 12,
    kFilePackagedLibrary = 13,
    kFileImage = 14,
    kFilePluginLibrary = 15,
};

// Where file_exists_ex resolves a relative path.
enum ExistsWhere {
    kExistsFromCurrentFolder,
    kExistsFromPieceFolder,
};

// What file_check_removable may do on a removable drive.
enum : int {
    kRemovableCreateFolders = 1,
    kRemovableCreateFile = 2,
};

// The path to hand to the platform: 0; 1118 for an unusable fspec; 206 for a path longer than
// 260 characters (a cut path would name another file).
[[nodiscard]] uint32_t file_spec_path(const FileSpec* fspec, std::string& path);

// Creates the missing folders, then the file, empty (an existing one is truncated), and closes
// it. A memory fspec gets a new empty block.
[[nodiscard]] uint32_t file_create(FileSpec* fspec);
// As file_create, but an existing file is left alone (80).
[[nodiscard]] uint32_t file_create_new(FileSpec* fspec);
// Opens the file; only when it does not exist (2 or 3) is it created, then opened. Any other
// failure of the open is returned as it is: nothing is truncated because an open failed.
FileHandle file_open_or_create(FileSpec* fspec, int mode);
// Deletes the file, or the empty folder the path names. Memory specs: nothing, 0.
[[nodiscard]] uint32_t file_delete(const FileSpec* fspec);
// Moves a file or folder; a target that exists is not replaced (183).
[[nodiscard]] uint32_t file_rename(const FileSpec* from, const FileSpec* to);
// True when the path names something (file_exists_ex from the piece's folder).
bool file_exists(const FileSpec* fspec);
// True when the path names something; with kExistsFromPieceFolder a relative path is taken from
// the current piece's folder. A memory fspec exists when it holds data.
bool file_exists_ex(const FileSpec* fspec, ExistsWhere where);
// As file_exists, answering why not: 0 when it exists, 1113 when a name in the path has letters
// the code page cannot hold (no search could find it), else 2.
[[nodiscard]] int file_exists_error(const FileSpec* fspec);

// The one folder search of the process: entries of the folder's fspec matching the pattern
// ("*.*" when null). 0 when there is a first entry, 2 when there is none, 1113 when a name in
// the path has letters the code page cannot hold.
[[nodiscard]] int file_find_first(const FileSpec* folder, const char* pattern);
// file_find_first with the fspec's own name as the pattern, "*.*" without one.
[[nodiscard]] int file_find_first_named(const FileSpec* fspec);
// Delivers the next entry into out (a disk fspec) and whether it is a folder: true, or false
// when the search is over. "." and ".." come like any other name.
bool file_find_next(FileSpec* out, int* is_folder);
// Ends a search in progress.
void file_find_end();
// The names of the files (not folders) in the program's folder that match the pattern.
std::vector<std::string> file_names_in_exe_folder(const char* pattern);

// Creates every missing folder of the fspec's folder part; 1005 when the volume is not ready.
[[nodiscard]] uint32_t file_create_folders(const FileSpec* fspec);
// Sets out's folder to the drive's current folder with a trailing backslash (drive 0 the
// current drive, 1 A: ...); an empty folder when the drive cannot be read. 0, 8004 for null.
[[nodiscard]] int file_get_current_folder(int drive, FileSpec* out);
// Makes the fspec's folder the current folder.
[[nodiscard]] uint32_t file_set_current_folder(const FileSpec* fspec);
// The platform's drive type of the fspec's root; 0 without a root.
uint32_t file_drive_type(const FileSpec* fspec);
// True when a scratch file cannot be made in the fspec's folder for want of write permission.
bool file_folder_write_protected(const FileSpec* fspec);
// 0 unless the fspec's drive is removable; then 108 for a write-protected volume, else the
// result of creating the folders and the file as flags ask.
[[nodiscard]] uint32_t file_check_removable(FileSpec* fspec, int flags);
// True when the fspec's volume answers (its free space can be measured).
bool file_volume_ready(const FileSpec* fspec);
// What the file is: missing, a folder, or its kind by extension; 0 with 1118 when unusable.
int file_classify(const FileSpec* fspec);
// Looks for the fspec's name in each folder of a ";"-separated list in turn; on a hit out gets a
// new fspec of it made absolute against the piece, and the result is true. Else out is null.
bool file_find_in_folder_list(const FileSpec* fspec, const char* list, FileSpec** out);
// As along a list of the piece's folder (when a piece is open), the program's folder and the
// Windows folder (which also stands for the system folder).
bool file_find_in_standard_folders(const FileSpec* fspec, FileSpec** out);

// A new disk fspec of the running program: 0, an error (out holds the fspec), 8, or -1 when the
// program's own path cannot be read.
[[nodiscard]] int fspec_new_exe(FileSpec** out);
// The same with the name cleared, leaving the program's folder.
[[nodiscard]] int fspec_new_exe_folder(FileSpec** out);
