/*
 * Asks running instances whether a file is open there, and answers that question for this one.
 * file_open_in_other_instance puts the path in a global atom, has enum_windows pass every
 * top-level window to ask_window with a shared Question, and ask_window sends the question only to
 * windows of the main class, stopping at the first answer that counts. piece_answer_file_question
 * reads a received atom back into an fspec and checks it through piece_file_in_use.
 */
#include "runtime/pieces/instance.h"

#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_store.h"

namespace {

struct Question {
    plat::Atom atom = 0;
    int strictness = 0;
    bool in_use = false;
};

} // namespace

static bool ask_window(plat::WindowHandle window, plat::LParam lparam)
{
    // lparam is the Question from file_open_in_other_instance; returning false ends enum_windows,
    // true goes on to the next window.
    Question& question = *reinterpret_cast<Question*>(lparam);
    char class_name[64];
    if (plat::get_class_name(window, class_name, sizeof class_name) <= 0
        || str_compare_nocase(class_name, kMainWindowClass) != 0)
        return true;
    // Cleared first so that a zero result from a failed send can be told from a real answer 0
    // (read-only).
    plat::set_last_error(0);
    plat::LResult result = plat::send_message(window, kMsgFileQuestion, question.atom, 0);
    if (result == 0 && plat::get_last_error() != 0)
        return true; // no answer: not open there
    int answer = int(result & 0xFFFF);
    // With strictness 0, a read-only answer (0) leaves the file free; with strictness 1 it counts
    // as in use.
    if (answer == kAnswerWritable || (answer == kAnswerReadOnly && question.strictness != 0)) {
        question.in_use = true;
        return false;
    }
    return true;
}

int file_open_in_other_instance(const FileSpec* fspec, int strictness)
{
    if (!fspec_is_valid(fspec)) {
        plat::set_last_error(kFileErrUnusable);
        return int(kFileErrUnusable);
    }
    char path[kPathBufferSize];
    fspec_get_path(fspec, path, sizeof path);
    Question question;
    question.atom = plat::global_add_atom(path);
    question.strictness = strictness;
    if (question.atom == 0)
        return kErrOk; // no atom, nobody to ask
    plat::enum_windows(ask_window, reinterpret_cast<plat::LParam>(&question));
    // Deleted only after every window was asked, since each answer reads the atom during
    // send_message.
    plat::global_delete_atom(question.atom);
    return question.in_use ? kErrInUse : kErrOk;
}

int piece_file_in_use(const FileSpec* fspec)
{
    // Without a piece slot, the search starts at the learner's records.
    RecSlot* piece = piece_slot() ? rec_slot(piece_slot()) : nullptr;
    int answer = piece ? rec_file_matches(piece->fspec, piece_slot(), fspec) : kAnswerNotOpen;
    if (answer == kAnswerNotOpen && piece_records_spec())
        answer = rec_file_matches(piece_records_spec(), kRecordsSlot, fspec);
    if (answer == kAnswerNotOpen)
        answer = lib_file_in_use(fspec);
    return answer;
}

int piece_answer_file_question(plat::Atom atom)
{
    char path[kPathBufferSize];
    if (plat::global_get_atom_name(atom, path, sizeof path) == 0)
        return kAnswerUnusable;
    FileSpec* fspec = nullptr;
    if (fspec_from_path(path, &fspec) != kErrOk || !fspec_is_valid(fspec)) {
        fspec_free(fspec);
        return kAnswerUnusable;
    }
    int answer = piece_file_in_use(fspec);
    fspec_free(fspec);
    return answer;
}
