/*
 * Works on FileSpecs rather than open files: creating, deleting, renaming and testing files,
 * making folders, reading and setting current folders and drives, classifying by extension, and
 * finding a name along folder lists. Most results are 0 or a Win32 code, passed through fail so
 * the code also becomes the last error. Existence tests can run with the current piece's folder as
 * the current folder, through PieceFolderScope. A single folder search lives in s_find:
 * file_find_first starts it, file_find_next hands out the entry read ahead and reads the next one,
 * and file_find_end frees it.
 */
#include "runtime/files/file_ops.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/ini.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

static const char kAllFiles[] = "*.*";
// Prefix handed to get_temp_file_name for the write-protection test's scratch names.
static const char kScratchPrefix[] = "untit";
// Scratch names tried by the write-protection test before it gives up.
constexpr uint32_t kScratchAttempts = 3;

// The one folder search of the process.
static struct FindState {
    // Owned by the search; file_find_end frees it.
    FileSpec* clone = nullptr; // the folder fspec, its name set to each entry in turn
    plat::FindHandle handle;
    // The entry already read ahead, which the next file_find_next call delivers.
    plat::FindData entry;
    bool has_entry = false;
} s_find;

// Records the code as the last error and returns it, so `return fail(x)` both sets and answers.
static uint32_t fail(uint32_t code) { return file_set_error(code); }

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// The path is cleared first, so a caller that gets an error also gets an empty path. A text longer
// than MAX_PATH fails outright rather than being cut.
uint32_t file_spec_path(const FileSpec* fspec, std::string& path)
{
    path.clear();
    if (!fspec_is_valid(fspec))
        return kFileErrUnusable;
    std::string text = fspec_text(*fspec);
    if (text.size() > plat::MAX_PATH)
        return plat::ERROR_FILENAME_EXCED_RANGE;
    path = text;
    return 0;
}

// Makes the current piece's folder the current folder for a while; puts the old one back when
// it goes out of scope.
class PieceFolderScope {
public:
    // Does nothing when there is no piece or its folder cannot be read. An empty saved_ is the
    // flag that tells the destructor there is nothing to restore, so it is cleared when the switch
    // fails.
    PieceFolderScope()
    {
        const FileSpec* piece = fspec_manager_piece();
        std::string folder;
        if (piece == nullptr || fspec_read_part(*piece, &FileSpec::get_folder, folder) != 0)
            return;
        saved_ = plat::get_current_directory();
        if (saved_.empty() || !plat::set_current_directory(folder))
            saved_.clear();
    }
    ~PieceFolderScope()
    {
        if (!saved_.empty())
            plat::set_current_directory(saved_);
    }
    // Copies are refused because each copy would restore the saved folder on its own.
    PieceFolderScope(const PieceFolderScope&) = delete;
    PieceFolderScope& operator=(const PieceFolderScope&) = delete;

private:
    std::string saved_;
};

// --- creating, deleting, renaming, testing -----------------------------------------------

static uint32_t create_with(FileSpec* fspec, uint32_t disposition)
{
    // A memory fspec ignores the disposition, so file_create_new replaces its data just as
    // file_create does.
    if (fspec_is_memory(fspec)) {
        MemHandle empty = mem_alloc(0, kMemMovableZero);
        if (!empty)
            return fail(plat::ERROR_NOT_ENOUGH_MEMORY);
        int result = fspec_set_memory(fspec, empty, 0, 0);
        mem_free(empty);
        return fail(uint32_t(result));
    }
    std::string path;
    uint32_t result = file_spec_path(fspec, path);
    // The missing folders are made before the file is created.
    if (result == 0)
        result = file_create_folders(fspec);
    if (result != 0)
        return fail(result);
    // The file is opened only to bring it into being and is closed at once.
    plat::FileHandle created = plat::create_file(path, plat::GENERIC_READ | plat::GENERIC_WRITE,
        plat::FILE_SHARE_READ, disposition, plat::FILE_ATTRIBUTE_NORMAL);
    if (!created)
        return plat::get_last_error();
    plat::close_handle(created);
    return fail(0);
}

uint32_t file_create(FileSpec* fspec) { return create_with(fspec, plat::CREATE_ALWAYS); }

uint32_t file_create_new(FileSpec* fspec) { return create_with(fspec, plat::CREATE_NEW); }

FileHandle file_open_or_create(FileSpec* fspec, int mode)
{
    FileHandle file = file_open(fspec, mode);
    if (file)
        return file;
    uint32_t error = plat::get_last_error();
    if (error != plat::ERROR_FILE_NOT_FOUND && error != plat::ERROR_PATH_NOT_FOUND)
        return file;
    // CREATE_NEW means an existing file is never truncated here.
    uint32_t created = file_create_new(fspec);
    // Another program may have made it in between: opening it is right then too.
    if (created != 0 && created != plat::ERROR_FILE_EXISTS)
        return FileHandle {};
    return file_open(fspec, mode);
}

uint32_t file_delete(const FileSpec* fspec)
{
    // A memory fspec has nothing on disk, so deleting it succeeds without doing anything.
    if (fspec_is_memory(fspec))
        return fail(0);
    std::string path;
    uint32_t result = file_spec_path(fspec, path);
    if (result != 0)
        return fail(result);
    if (plat::delete_file(path))
        return fail(0);
    // The delete's error is taken before get_file_attributes runs. Only a path that is a folder
    // goes on to remove_directory; any other path returns the delete's own code.
    result = plat::get_last_error();
    uint32_t attributes = plat::get_file_attributes(path);
    if (attributes == plat::INVALID_FILE_ATTRIBUTES
        || !(attributes & plat::FILE_ATTRIBUTE_DIRECTORY))
        return fail(result);
    return plat::remove_directory(path) ? fail(0) : plat::get_last_error();
}

uint32_t file_rename(const FileSpec* from, const FileSpec* to)
{
    std::string from_path;
    std::string to_path;
    uint32_t result = file_spec_path(from, from_path);
    if (result == 0)
        result = file_spec_path(to, to_path);
    if (result != 0)
        return fail(result);
    return plat::move_file(from_path, to_path, 0) ? fail(0) : plat::get_last_error();
}

// 0 when the path names something, else the search's code, taken before the current folder
// goes back (which may set another).
static uint32_t search_for(const FileSpec* fspec, ExistsWhere where)
{
    if (fspec == nullptr)
        return plat::ERROR_FILE_NOT_FOUND;
    // A memory fspec exists exactly when its data handle is non-null.
    if (fspec_is_memory(fspec))
        return static_cast<const MemoryFileSpec*>(fspec)->data ? 0u : plat::ERROR_FILE_NOT_FOUND;
    std::string path;
    if (file_spec_path(fspec, path) != 0 || path.empty())
        return plat::ERROR_FILE_NOT_FOUND;
    // The scope is built only for kExistsFromPieceFolder and restores the folder when search_for
    // returns.
    std::optional<PieceFolderScope> scope;
    if (where == kExistsFromPieceFolder)
        scope.emplace();
    plat::FindData found;
    plat::FindHandle search = plat::find_first_file(path, found);
    if (!search) // never 0: a failure that left no code is still a failure
        return std::max<uint32_t>(plat::get_last_error(), plat::ERROR_INVALID_FUNCTION);
    plat::find_close(search);
    return 0;
}

bool file_exists_ex(const FileSpec* fspec, ExistsWhere where)
{
    return search_for(fspec, where) == 0;
}

bool file_exists(const FileSpec* fspec) { return file_exists_ex(fspec, kExistsFromPieceFolder); }

int file_exists_error(const FileSpec* fspec)
{
    uint32_t error = search_for(fspec, kExistsFromPieceFolder);
    // Only 1113 is kept apart from the other failures; every other code, for example
    // ERROR_PATH_NOT_FOUND, is reported as ERROR_FILE_NOT_FOUND.
    if (error == 0 || error == plat::ERROR_NO_UNICODE_TRANSLATION)
        return int(error);
    return int(plat::ERROR_FILE_NOT_FOUND);
}

// --- the folder search -------------------------------------------------------------------

void file_find_end()
{
    // A search replaced or abandoned still holds a platform search: close it.
    if (s_find.handle)
        plat::find_close(s_find.handle);
    // Resetting to defaults drops the handle, so a second call finds nothing to close.
    fspec_free(s_find.clone);
    s_find = FindState {};
}

int file_find_first(const FileSpec* folder, const char* pattern)
{
    // Starting a search ends any search in progress, because s_find holds only one.
    file_find_end();
    s_find.clone = fspec_clone(folder);
    if (s_find.clone == nullptr)
        return int(fail(plat::ERROR_NOT_ENOUGH_MEMORY));
    std::string path;
    // On this failure the clone stays allocated with has_entry false, so the next file_find_next
    // call frees it.
    if (s_find.clone->set_name(pattern ? pattern : kAllFiles) != kErrOk
        || file_spec_path(s_find.clone, path) != 0)
        return plat::ERROR_FILE_NOT_FOUND;
    // The first entry is read into s_find.entry but not delivered; file_find_next hands it out.
    s_find.handle = plat::find_first_file(path, s_find.entry);
    s_find.has_entry = bool(s_find.handle);
    if (s_find.has_entry)
        return 0;
    // Every failure other than 1113 is reported as 2.
    bool lost = plat::get_last_error() == plat::ERROR_NO_UNICODE_TRANSLATION;
    return int(lost ? plat::ERROR_NO_UNICODE_TRANSLATION : plat::ERROR_FILE_NOT_FOUND);
}

int file_find_first_named(const FileSpec* fspec)
{
    std::string name;
    // A missing or unreadable name falls back to matching all files.
    if (fspec == nullptr || fspec_read_part(*fspec, &FileSpec::get_name, name) != kErrOk)
        name = kAllFiles;
    return file_find_first(fspec, name.c_str());
}

bool file_find_next(FileSpec* out, int* is_folder)
{
    // Once no entry is pending, the state is freed here, so a loop that runs until false releases
    // the search.
    if (!s_find.has_entry) {
        file_find_end();
        return false;
    }
    // The clone's name becomes the pending entry's name and is copied to out; the copy's result is
    // ignored.
    s_find.clone->set_name(s_find.entry.name.c_str());
    if (out != nullptr)
        (void)fspec_copy(out, s_find.clone);
    if (is_folder)
        *is_folder = (s_find.entry.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
    // Reads the following entry ahead. At the end the platform search is closed right away, while
    // the clone stays until the next call returns false.
    if (!plat::find_next_file(s_find.handle, s_find.entry)) {
        plat::find_close(s_find.handle);
        s_find.handle = plat::FindHandle {};
        s_find.has_entry = false;
    }
    return true;
}

// --- folders and drives ------------------------------------------------------------------

// Where the walk over the folder's separators begins: past "\\server\share\" when the folder
// starts with one (its separators are no folders to make).
static size_t walk_start(const std::string& folder)
{
    // A drive-letter folder is walked from its start.
    if (folder.size() >= 2 && folder[1] == ':')
        return 0;
    if (folder.size() < 2 || !is_separator(folder[0]) || !is_separator(folder[1]))
        return 0;
    // Counts two separators after the leading pair. For "\\srv\share\a\" the second one is at
    // index 11, so the walk begins at 12 with "a\". Without a second separator the walk starts at
    // the end and makes nothing.
    int separators = 0;
    // str_next_char steps over double-byte characters, so a trail byte that equals a backslash is
    // not taken for a separator.
    for (const char* p = folder.c_str() + 2; *p; p = str_next_char(p))
        if (str_is_single_byte(p) && is_separator(*p) && ++separators == 2)
            return size_t(p - folder.c_str()) + 1;
    return folder.size();
}

uint32_t file_create_folders(const FileSpec* fspec)
{
    if (!file_volume_ready(fspec))
        return fail(kFileErrNotReady);
    std::string folder;
    // A fspec with no readable folder part has nothing to create, which counts as success.
    if (fspec == nullptr || fspec_read_part(*fspec, &FileSpec::get_folder, folder) != kErrOk)
        return fail(0);
    // Each separator ends a prefix to create. For "C:\a\b\" the prefixes are "C:\a" at 4 and
    // "C:\a\b" at 6, while the one at 2 is skipped because ':' comes before it.
    for (const char* p = folder.c_str() + walk_start(folder); *p; p = str_next_char(p)) {
        size_t at = size_t(p - folder.c_str());
        // "X:\" and ".\" or "..\" end in names that are no folders to make.
        if (!str_is_single_byte(p) || !is_separator(*p) || at == 0 || folder[at - 1] == ':'
            || folder[at - 1] == '.')
            continue;
        std::string prefix = folder.substr(0, at);
        // A prefix that exists in any form, even as a file, is left alone.
        if (plat::get_file_attributes(prefix) != plat::INVALID_FILE_ATTRIBUTES)
            continue;
        if (!plat::create_directory(prefix))
            return plat::get_last_error();
    }
    return fail(0);
}

int file_get_current_folder(int drive, FileSpec* out)
{
    if (out == nullptr)
        return kErrBadValue;
    std::string folder;
    if (drive == 0) {
        folder = plat::get_current_directory();
    } else if (drive >= 1 && drive <= 26) {
        // Drive 1 gives "A:\", drive 26 gives "Z:\".
        std::string root = std::string(1, char('A' + drive - 1)) + ":\\";
        uint32_t type = plat::get_drive_type(root);
        // An unknown drive, or one without a root, leaves folder empty.
        if (type != plat::DRIVE_UNKNOWN && type != plat::DRIVE_NO_ROOT_DIR)
            folder = plat::get_full_path_name(root.substr(0, 2));
    }
    // An empty folder stays empty; any other folder gets exactly one trailing backslash.
    if (!folder.empty() && !is_separator(folder.back()))
        folder += '\\';
    out->set_folder(folder.c_str());
    return 0;
}

uint32_t file_set_current_folder(const FileSpec* fspec)
{
    std::string folder;
    if (fspec != nullptr)
        fspec_read_part(*fspec, &FileSpec::get_folder, folder);
    return plat::set_current_directory(folder) ? fail(0) : plat::get_last_error();
}

uint32_t file_drive_type(const FileSpec* fspec)
{
    std::string root;
    if (fspec == nullptr || fspec_read_part(*fspec, &FileSpec::get_root, root) != kErrOk
        || root.empty())
        return 0;
    return plat::get_drive_type(root);
}

// Tries to make a scratch file that goes when closed; 0 when it could be made.
static uint32_t try_scratch_file(const std::string& folder, uint32_t unique)
{
    std::string name;
    // The scratch name is then created with CREATE_NEW, so a name that is taken yields
    // ERROR_FILE_EXISTS, and the caller tries the next number.
    if (plat::get_temp_file_name(folder, kScratchPrefix, unique, name) == 0)
        return plat::get_last_error();
    // No sharing, and delete-on-close, so the test leaves no file behind.
    plat::FileHandle scratch = plat::create_file(name, plat::GENERIC_WRITE, 0, plat::CREATE_NEW,
        plat::FILE_ATTRIBUTE_NORMAL | plat::FILE_FLAG_DELETE_ON_CLOSE);
    if (!scratch)
        return plat::get_last_error();
    plat::close_handle(scratch);
    return 0;
}

bool file_folder_write_protected(const FileSpec* fspec)
{
    std::string folder;
    if (fspec == nullptr || fspec_read_part(*fspec, &FileSpec::get_folder, folder) != kErrOk)
        return false;
    uint32_t result = 0;
    // For example, number 1 is taken and number 2 gives ERROR_ACCESS_DENIED: the loop stops and
    // the answer is true. When all three numbers are taken, the result is false.
    for (uint32_t unique = 1; unique <= kScratchAttempts; ++unique) {
        result = try_scratch_file(folder, unique);
        if (result != plat::ERROR_FILE_EXISTS && result != plat::ERROR_ALREADY_EXISTS)
            break;
    }
    // Any other failure, such as a missing folder, does not count as write protection.
    return result == plat::ERROR_ACCESS_DENIED || result == plat::ERROR_WRITE_PROTECT
        || result == kFileErrDriveLocked;
}

uint32_t file_check_removable(FileSpec* fspec, int flags)
{
    if (file_drive_type(fspec) != plat::DRIVE_REMOVABLE)
        return 0;
    // Protection is tested before anything is created on the drive.
    if (file_folder_write_protected(fspec))
        return fail(kFileErrDriveLocked);
    if (flags & kRemovableCreateFolders) {
        uint32_t result = file_create_folders(fspec);
        if (result != 0)
            return result;
    }
    // file_create truncates a file that already exists.
    if (flags & kRemovableCreateFile)
        return file_create(fspec);
    return 0;
}

bool file_volume_ready(const FileSpec* fspec)
{
    if (fspec_is_memory(fspec))
        return true;
    // Being able to measure free space is the test of readiness.
    return fspec != nullptr && fspec_disk_free_ex(fspec, nullptr) == kErrOk;
}

// --- classification ----------------------------------------------------------------------

struct ExtensionKind {
    const char* extensions; // upper case, separated by blanks
    FileKind kind;
};

// First match wins; the program's own piece extensions are looked at first.
static const ExtensionKind kExtensionKinds[] = {
    { "V5P", kFileAuthoring },
    { "V5R", kFilePackagedPiece },
    { "MOD V4D V5D", kFileModel },
    { "AIF MID PCM WAV SWA VOX", kFileSound },
    { "AVI CEL DIR FLC FLI MMM MOV MPG MVE", kFileMovie },
    { "UCD U32 DLL", kFileExternalCode },
    { "TXT RTF", kFileText },
    { "BAT COM EXE PIF", kFileProgram },
    { "VPL V3L V4L V5L", kFileLibrary },
    { "VPR V4E V5E", kFilePackagedLibrary },
    { "SVX VSW V3W V4W V5W V3M SVM V4P V5P", kFileAuthoring },
    { "VPP V4R V5R", kFilePackagedPiece },
    { "BMP DIB EMF EPS GIF JPE JPG LRG PCT PCX PIC PNG PNT PS3 PSD RLE TGA TIF WMF", kFileImage },
    { "P16 P32", kFilePluginLibrary },
};

// The caller passes the extension in upper case. Each row is walked token by token and compared at
// the full length, so "JP" never matches "JPG".
static FileKind kind_of_extension(const std::string& extension)
{
    if (extension.empty())
        return kFileOther;
    for (const ExtensionKind& row : kExtensionKinds) {
        for (const char* p = row.extensions; *p;) {
            size_t length = std::strcspn(p, " ");
            if (length == extension.size() && extension.compare(0, length, p, length) == 0)
                return row.kind;
            // Steps over the blank, unless the token was the last one in the row.
            p += length + (p[length] == ' ' ? 1 : 0);
        }
    }
    return kFileOther;
}

int file_classify(const FileSpec* fspec)
{
    std::string path;
    uint32_t result = file_spec_path(fspec, path);
    if (result != 0) {
        fail(result);
        return kFileMissing;
    }
    // A bare drive root such as "C:\" is reported as missing even though it exists.
    if (path.size() == 3 && path[1] == ':' && path[2] == '\\')
        return kFileMissing;
    uint32_t attributes = plat::get_file_attributes(path);
    if (attributes == plat::INVALID_FILE_ATTRIBUTES)
        return kFileMissing;
    if (attributes & plat::FILE_ATTRIBUTE_DIRECTORY)
        return kFileFolder;
    // Room for three letters and the terminator, the length of every entry in the table.
    char extension[4] = {};
    fspec_get_extension(fspec, extension, sizeof extension);
    plat::char_upper(extension);
    return kind_of_extension(extension);
}

// --- searches along folders --------------------------------------------------------------

// Tries the fspec's name in each folder in turn; out gets the hit made absolute.
static bool find_in_folders(
    const FileSpec* fspec, const std::vector<std::string>& folders, FileSpec** out)
{
    *out = nullptr;
    // One clone is reused for every folder. On a hit the caller owns it; otherwise it is freed
    // below.
    FileSpec* clone = fspec_clone(fspec);
    if (clone == nullptr)
        return false;
    for (const std::string& folder : folders) {
        // A folder that cannot be set is skipped. file_exists resolves a relative folder from the
        // piece's folder.
        if (clone->set_folder(folder.c_str()) != kErrOk || !file_exists(clone))
            continue;
        if (const FileSpec* piece = fspec_manager_piece())
            clone->make_absolute(piece);
        *out = clone;
        return true;
    }
    fspec_free(clone);
    return false;
}

// The folders of a ";"-separated list, stepping over double-byte characters.
static std::vector<std::string> split_folder_list(const char* list)
{
    // Starts with one empty folder, so "C:\x;D:\y" gives two folders and "a;;b" gives an empty one
    // between a and b.
    std::vector<std::string> folders(1);
    for (const char* p = list; *p;) {
        const char* next = str_next_char(p);
        // Only a single-byte ';' splits the list, never a byte inside a double-byte character.
        if (*p == ';' && next == p + 1)
            folders.emplace_back();
        else
            folders.back().append(p, size_t(next - p));
        p = next;
    }
    return folders;
}

bool file_find_in_folder_list(const FileSpec* fspec, const char* list, FileSpec** out)
{
    // out is nulled before the other arguments are checked, so every false answer leaves it null.
    if (out == nullptr)
        return false;
    *out = nullptr;
    if (list == nullptr || fspec == nullptr)
        return false;
    return find_in_folders(fspec, split_folder_list(list), out);
}

bool file_find_in_standard_folders(const FileSpec* fspec, FileSpec** out)
{
    if (out == nullptr)
        return false;
    *out = nullptr;
    if (fspec == nullptr)
        return false;
    std::vector<std::string> folders;
    std::string piece_folder;
    const FileSpec* piece = fspec_manager_piece();
    // The order is the piece's folder, then the program's folder, then the Windows folder; the
    // first hit wins.
    if (piece && fspec_read_part(*piece, &FileSpec::get_folder, piece_folder) == kErrOk)
        folders.push_back(piece_folder);
    for (const std::string& folder : { plat::get_program_folder(), plat::get_windows_directory() })
        if (!folder.empty())
            folders.push_back(folder);
    return find_in_folders(fspec, folders, out);
}

int fspec_new_exe(FileSpec** out)
{
    if (out == nullptr)
        return kErrBadValue;
    std::string path = plat::get_program_path();
    if (path.empty())
        return -1;
    return fspec_from_path(path.c_str(), out);
}

int fspec_new_exe_folder(FileSpec** out)
{
    int result = fspec_new_exe(out);
    // The name is cleared only when the fspec was made; on failure out is left as fspec_from_path
    // left it.
    if (result == kErrOk)
        result = (*out)->set_name("");
    return result;
}

std::vector<std::string> file_names_in_exe_folder(const char* pattern)
{
    std::vector<std::string> files;
    DiskFileSpec folder;
    // An unreadable program folder or no match gives an empty list.
    if (fspec_set_exe_folder(folder) != 0 || file_find_first(&folder, pattern) != 0)
        return files;
    DiskFileSpec found;
    int is_folder = 0;
    while (file_find_next(&found, &is_folder)) {
        char name[plat::MAX_PATH + 1] = {};
        // Folders and empty names are skipped.
        if (!is_folder && fspec_disk_get_name(found, name, int(sizeof name)) == 0 && name[0])
            files.push_back(name);
    }
    // When the loop ends, file_find_next has already freed the search, so this call has nothing to
    // free in that case.
    file_find_end();
    return files;
}
