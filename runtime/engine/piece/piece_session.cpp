#include "runtime/engine/piece/piece_session.h"

#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/resume.h"
#include "runtime/engine/records/urec.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/instance.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/piece_hooks.h"

#include <string>

namespace {

constexpr int kErrMissingStamp = 5001;
constexpr int kErrNoRecords = 5002;
constexpr int kSubRecordsHeld = 2; // message 15's: another copy of the program holds the records
constexpr int kSubRecordsSetting = 3; // message 15's: RecordsLocation names a folder too long

bool s_engine = false;

std::string spec_path(const FileSpec* fspec)
{
    char path[kPathBufferSize];
    fspec_get_path(fspec, path, sizeof path);
    return path;
}

// The path as the piece names it, and the title quoted, in UTF-8 (both are in the piece's code
// page).
void log_quoted(const char* what, const std::string& path, const char* title = nullptr)
{
    std::string line = std::string(what) + " " + plat::log_quote(path);
    if (title)
        line += " title " + plat::log_quote(title);
    plat::log_event(line);
}

void records_close_all()
{
    if (s_engine)
        urec_close_all();
}

bool resume_option_on()
{
    return node_get_attr(node_make_icon(uint32_t(piece_slot()), 1), kAttrResume) != 0;
}

// A jump closes the piece and opens the next through the session.
struct JumpPieces final : JumpPieceHooks {
    void close_piece(int keep_scripting) override { piece_close(keep_scripting); }
    int open_piece(const FileSpec* fspec, const FileSpec* records, int flags) override
    {
        return piece_open(fspec, records, flags);
    }
};

JumpPieces s_jump_pieces;

} // namespace

void piece_session_engine(bool on)
{
    s_engine = on;
    provider_install<JumpPieceHooks>(on ? &s_jump_pieces : nullptr);
}

// --- the learner's records ---------------------------------------------------------------------

// Whatever refused the records' content: the file cannot be resumed but may still hold the
// learner's work (a changed byte, another version of the piece).
static bool records_refused(int error)
{
    return error == kErrFileDamaged || error == kErrOutOfMemory || error == kErrStampSize
        || error == kErrStampDiffers || error == kErrNoFirstRecord;
}

// The records resume for opening a piece: records that are damaged, of another version of the
// piece (a stamp that differs, no record 1) or that the modules cannot take in memory (8) are
// kept aside (NAME.bak, never deleted) and the piece starts fresh (5001).
static int resume_records(FileSpec* records, int force)
{
    int error = urec_resume(records, force);
    if (records_refused(error) && records) {
        (void)urec_keep_aside(records); // one that cannot be moved is left as it is
        return kErrStampDiffers;
    }
    return error;
}

// Resumes or starts fresh: 0 or the error that fails the open.
static int open_records(const FileSpec* records, int flags)
{
    FileSpec* records_file = records ? fspec_clone(records) : nullptr;
    if (!records && s_engine) {
        int result = urec_set_records_folder(piece_spec());
        if (result != kErrRecordsFolderTooLong)
            result = urec_make_path(piece_spec(), &records_file);
        if (result != kErrOk) {
            fspec_free(records_file);
            piece_current_set_records(nullptr);
            return result;
        }
    }
    piece_current_set_records(records_file);
    if (!s_engine)
        return kErrOk;
    int result = resume_records(records_file, flags & kOpenForceResume);
    if (result != kErrOk) {
        bool resume = resume_option_on();
        if (resume && result != kErrPathNotFound && result != kErrMissingStamp
            && result != kErrNoRecords)
            return result;
        // Records that cannot be resumed were moved aside by the resume, never deleted: a
        // stamp cannot tell a damaged field from another version of the piece.
        result = urec_start_fresh(resume ? records_file : nullptr);
    }
    // The piece starts running: it must not wait for a message that may never come.
    if (result == kErrOk)
        exec_wake_idle_now();
    return result;
}

// --- opening and closing the piece -------------------------------------------------------------

// The settings file by its host path, as a records file is named.
static std::string shown_settings_file()
{
    std::string path = ini_file_path();
    std::string host = plat::path_to_host(path);
    return host.empty() ? path : plat::path_text_from_host(host);
}

// Message 15 for the file that kept the piece from opening. Asked once this program has let
// the records go, so that only another copy can be holding them. A records folder the settings
// name that cannot be used is the setting's fault, not the piece's.
static void show_cannot_open(const std::string& piece, const FileSpec* records, int error)
{
    if (!records && error == kErrRecordsFolderTooLong) {
        msg_show(kMsgCannotOpen, kSubRecordsSetting,
            ini_setting_key(IniSetting::records_location).c_str(), urec_refused_section().c_str(),
            shown_settings_file().c_str(), int32_t(kRecordsFolderMax));
        return;
    }
    if (!records) {
        piece_show_cannot_open(piece.c_str(), error);
        return;
    }
    std::string shown = urec_shown_path(records);
    if (error == kErrRecordsInUse && file_open_in_other_instance(records, 1) != 0)
        msg_show(kMsgCannotOpen, kSubRecordsHeld, shown.c_str());
    else
        piece_show_cannot_open(shown.c_str(), error);
}

static void finish_open(int flags)
{
    (void)provider<PieceFontHooks>().load(piece_slot());
    provider<PieceSessionHooks>().compact_metrics();
    piece_set_window(flags);
    bus_post(BusEvent::piece_loaded);
    if (provider<PieceSessionHooks>().presentation_exists() && !(flags & kOpenNoResumeIcon)
        && s_engine)
        exec_run_resume_icon();
    PieceOleHooks& ole = provider<PieceOleHooks>();
    if (provider_installed<PieceOleHooks>()) {
        (void)ole.ole_start(); // a piece without OLE runs on: its objects show their pictures
        // A piece with OLE objects may have seen its message box, whose loop took the wake
        // the records posted.
        if (s_engine && node_dir_word(piece_slot(), 1) != 0)
            exec_wake_idle_now();
    }
    if (node_get_attr(node_make_icon(uint32_t(piece_slot()), 1), kAttrTitleBar) == 0)
        provider<PieceSessionHooks>().caption_remove();
    (void)ole.ole_on_piece_open();
}

int piece_open(const FileSpec* fspec, const FileSpec* records, int flags)
{
    if (piece_current_set_spec(fspec) != kErrOk)
        return kErrOutOfMemory;
    (void)provider<PieceFontHooks>().reset();
    piece_current_set_slot(kPieceSlot);
    std::string name = spec_path(piece_spec());
    int result = piece_open_current_file(name.c_str());
    if (result != kErrOk) {
        records_close_all();
        piece_current_clear();
        return result;
    }
    lib_open_all(piece_slot());
    piece_mark_open(1);
    result = open_records(records, flags);
    if (result == kErrOk) {
        finish_open(flags);
        char title[kPathBufferSize];
        piece_title(title, sizeof title);
        log_quoted("piece opened", name, title);
        return kErrOk;
    }
    // Records that kept the piece from opening are named themselves, not the piece.
    FileSpec* records_file = piece_records_spec() ? fspec_clone(piece_records_spec()) : nullptr;
    records_close_all();
    lib_close_all();
    piece_close_slot(piece_slot());
    piece_current_clear();
    if (result != kErrNoFreeVolume)
        show_cannot_open(name, records_file, result);
    fspec_free(records_file);
    return result;
}

void piece_close(int keep_scripting)
{
    int slot = piece_slot();
    if (slot == 0)
        return;
    std::string path = spec_path(piece_spec());
    bool library = node_file_is_library(slot);
    records_close_all();
    bus_post(BusEvent::piece_closing, keep_scripting ? 1 : 0);
    lib_close_all();
    bus_post(BusEvent::piece_closed);
    piece_close_slot(slot);
    piece_current_clear();
    ucode_free_all();
    if (!library)
        (void)provider<PieceOleHooks>().ole_on_piece_close();
    log_quoted("piece closed", path);
}

void piece_set_window(int flags)
{
    char title[kPathBufferSize];
    piece_title(title, sizeof title);
    if (plat::WindowHandle window = provider<PieceHooks>().main_window())
        plat::set_window_text(window, title);
    provider<PieceSessionHooks>().window_place(flags & kOpenPlaceSizeOnly);
    provider<PieceSessionHooks>().background_apply();
    provider<PieceSessionHooks>().presentation_first_messages();
}
