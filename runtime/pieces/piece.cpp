/*
 * Opens, closes, copies and names the files of the piece and of its libraries, and finds files the
 * piece names. open_in_slot runs the checks: the file exists, no other instance holds it, the
 * record header matches the piece or library kind, and the icon tree is built and checked.
 * piece_open_file and piece_open_current_file wrap it with the message and the cleanup.
 * piece_save_file_as writes a compacted copy beside the target and then moves it over the target.
 * Title lookup falls back from the top icon's title property to the file name. piece_locate_file
 * searches while the piece's folder is the current folder.
 */
#include "runtime/pieces/piece.h"

#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/log.h"
#include "platform/kernel/resource.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/err.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/instance.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_flush.h"
#include "runtime/store/rec_store.h"

#include <string>

namespace {

constexpr int kErrFileNotFound = 2;
constexpr int kErrNotReady = 1005;
constexpr int kErrOldFormat = 5013;
constexpr int kErrNoUntitledText = 7004;
// String resource numbers; piece_window_title loads their texts and compares them, ignoring case,
// with the piece's extension.
constexpr uint32_t kCutExtensions[] = { 1472, 1473, 1481 }; // v5p, v5r, exe

} // namespace

void piece_show_cannot_open(const char* name, int error)
{
    msg_show(kMsgCannotOpen, 1, name, msg_error_text(error));
}

// --- one file in one slot ------------------------------------------------------------------------

void piece_close_slot(int slot)
{
    // Slot 0 holds no file, so there is nothing to close.
    if (slot == 0)
        return;
    // Closing the piece's own slot also marks the piece as not open.
    if (slot == piece_slot())
        piece_mark_open(0);
    node_file_close_all(slot);
}

void piece_file_record_close(PieceFileRecord& record)
{
    if (record.slot == 0)
        return;
    piece_close_slot(record.slot);
    fspec_free(record.fspec);
    record = PieceFileRecord {};
}

static int open_in_slot(FileSpec* fspec, int slot, PieceFileKind kind)
{
    // Each check returns the first error it finds, so the record file is not opened at all for a
    // missing file or one another instance holds.
    if (int missing = file_exists_error(fspec))
        return missing;
    if (int in_use = file_open_in_other_instance(fspec, 0))
        return in_use;
    // The kind magic passed to rec_open_file goes along with fhdr_check, so a library and a piece
    // file cannot stand in for each other.
    uint32_t magic = kind == kOpenLibrary ? kKindLibrary : kKindPiece;
    int result
        = rec_open_file(fspec, slot, kRecOpenWriteThrough, fhdr_check, magic, kRecRefuseEmpty);
    if (result != kErrOk)
        return result;
    result = node_file_open(slot, 0);
    // Links that do not hold together would send the engine round a cycle or past icons.
    return result != kErrOk ? result : node_tree_check(slot, kind == kOpenLibrary);
}

static bool library_asks_instead(PieceFileKind kind, int error)
{
    // For a library, error 2, path not found and 1005 mean a file that cannot be reached;
    // piece_open_file then shows no message for it.
    return kind == kOpenLibrary
        && (error == kErrFileNotFound || error == kErrPathNotFound || error == kErrNotReady);
}

int piece_open_file(PieceFileRecord& record, PieceFileKind kind, const char* name)
{
    int result = open_in_slot(record.fspec, record.slot, kind);
    if (result == kErrOk)
        return kErrOk;
    if (!library_asks_instead(kind, result))
        piece_show_cannot_open(name, result);
    // Only with error 5013 is the record file closed here, before the record is cleared.
    if (result == kErrOldFormat)
        (void)rec_close_file(record.slot);
    // Every failure frees the fspec and sets slot to 0, so callers must not use record.fspec after
    // a failed open.
    piece_file_record_close(record);
    return result;
}

int piece_open_current_file(const char* name)
{
    int slot = piece_slot();
    int result = open_in_slot(const_cast<FileSpec*>(piece_spec()), slot, kOpenPiece);
    if (result != kErrOk) {
        piece_show_cannot_open(name, result);
        // Unlike piece_open_file, every error is shown and only the slot is closed; the current
        // fspec stays.
        piece_close_slot(slot);
    }
    return result;
}

// --- saving a copy
// --------------------------------------------------------------------------------

static void delete_path(const std::string& path) { plat::delete_file(path); }

// The copy is written and closed before it replaces the target: an open file cannot be renamed.
// With switch_to_copy the slot then opens the copy (it holds every record the slot had).
int piece_save_file_as(int slot, const FileSpec* target, int switch_to_copy)
{
    if (int in_use = file_open_in_other_instance(target, 0))
        return in_use;
    std::string target_path;
    if (uint32_t error = file_spec_path(target, target_path))
        return int(error);
    RecSlot* open = rec_slot(slot);
    // The slot's open flags are kept for reopening the copy; 0 when the slot has no record slot.
    uint32_t open_flags = open ? open->open_flags : 0;
    FileSpec* temporary = nullptr;
    // For example, target "C:\a\b.v5p" gives "C:\a\b.v5p~", in the same folder as the target.
    std::string temporary_path = target_path + "~";
    if (fspec_from_path(temporary_path.c_str(), &temporary) != kErrOk) {
        fspec_free(temporary);
        return kErrBadValue;
    }
    int result = int(file_create(temporary));
    // The file is opened only after file_create succeeds; an empty handle after that takes the
    // platform's last error as the result.
    FileHandle file = result == kErrOk ? file_open(temporary, kFileModeReadWrite) : FileHandle {};
    if (result == kErrOk && !file)
        result = int(file_take_last_error());
    fspec_free(temporary);
    if (result == kErrOk) {
        result = rec_save_as(slot, file, target, kKindAny, kSaveAsCopy);
        file_close(file.handle, file.kind);
    }
    if (result == kErrOk
        && !plat::move_file(temporary_path, target_path, plat::MOVEFILE_REPLACE_EXISTING))
        result = int(plat::get_last_error());
    // Any failure (create, open, save or move) deletes the temporary file, which leaves target as
    // it was.
    if (result != kErrOk) {
        delete_path(temporary_path);
        return result;
    }
    if (switch_to_copy)
        result = rec_open_file(
            const_cast<FileSpec*>(target), slot, open_flags, fhdr_check, kKindAny, kRecRefuseEmpty);
    return result;
}

// --- titles
// ------------------------------------------------------------------------------------------

int piece_window_title(char* buffer, int size, int keep_extension)
{
    int slot = piece_slot();
    // No spec, or a slot whose node file is untitled, gives the untitled text; slot 0 skips the
    // node check.
    if (!piece_spec() || (slot && node_file_is_untitled(slot))) {
        int length = plat::load_string(msg_resource_module(), kStringUntitled, buffer, size);
        return length > 0 ? kErrOk : kErrNoUntitledText;
    }
    fspec_get_display_text(piece_spec(), buffer, size, kDisplayName);
    if (keep_extension)
        return kErrOk;
    char extension[8];
    fspec_get_extension(piece_spec(), extension, sizeof extension);
    for (uint32_t id : kCutExtensions) {
        char cut[8];
        plat::load_string(msg_resource_module(), id, cut, sizeof cut);
        // An empty extension never matches. For example, "Lesson.V5P" against "v5p" gives
        // "Lesson". rfind cuts only at the last dot, so "a.b.v5p" gives "a.b".
        if (extension[0] && str_compare_nocase(extension, cut) == 0) {
            std::string text = buffer;
            size_t dot = text.rfind('.');
            if (dot != std::string::npos)
                buffer[dot] = '\0';
            break;
        }
    }
    return kErrOk;
}

void piece_title(char* buffer, int size)
{
    // The buffer starts empty, so a missing top icon or property leads to the fallback below.
    fspec_copy_text(buffer, size, "");
    IconId top = piece_top_icon();
    uint16_t length = 0;
    uint8_t* data = top ? node_lock_prop(top, kPropTitle, &length) : nullptr;
    if (data) {
        // The property need not end in a NUL, so length bounds the copy and the text is then cut
        // at its first NUL.
        std::string text(reinterpret_cast<const char*>(data), length);
        node_unlock_prop(top, kPropTitle, 0, data);
        text = text.substr(0, text.find('\0'));
        fspec_copy_text(buffer, size, text);
    }
    if (buffer && size > 0 && buffer[0] == '\0')
        (void)piece_window_title(buffer, size, 0); // failing, it leaves the title empty
}

// --- finding files
// ---------------------------------------------------------------------------------------

bool piece_locate_file(const FileSpec* fspec, FileSpec** out)
{
    *out = nullptr;
    // The current folder is saved here and restored at the end, so the search leaves it unchanged.
    FileSpec* saved = fspec_new();
    (void)file_get_current_folder(0, saved);
    FileSpec* folder = nullptr;
    char piece_folder_text[kPathBufferSize];
    if (piece_folder(piece_folder_text, sizeof piece_folder_text) == kErrOk
        && fspec_from_folder(piece_folder_text, &folder) == kErrOk)
        (void)file_set_current_folder(folder);
    char search[1024] = {};
    provider<PieceHooks>().search_path(search, sizeof search);
    // Search order: the SearchPath folders, then the name in the piece's folder, then the file as
    // named, then the standard folders; the first hit wins.
    bool found = search[0] && file_find_in_folder_list(fspec, search, out);
    // Only tried when the piece's folder opened and the fspec does not already point there.
    if (!found && folder && !fspec_same_folder(fspec, folder)) {
        FileSpec* beside = fspec_clone(fspec);
        if (beside && fspec_set_folder(beside, piece_folder_text) == kErrOk
            && file_exists(beside)) {
            *out = beside;
            found = true;
        } else
            fspec_free(beside);
    }
    if (!found && file_exists(fspec)) {
        *out = fspec_clone(fspec);
        found = *out != nullptr;
    }
    if (!found)
        found = file_find_in_standard_folders(fspec, out);
    (void)file_set_current_folder(saved);
    fspec_free(saved);
    fspec_free(folder);
    return found;
}
