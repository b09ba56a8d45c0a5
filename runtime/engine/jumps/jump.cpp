/*
 * Jumps between pieces are implemented here, together with the JumpFile, JumpFileReturn,
 * ResumeFile, ResumeFileName, Quit and QuitRestart system functions. A script call never jumps at
 * once: it stores its request in s_pending (a tag list) or s_pending_resume, queues a kernel
 * deferred callback and stops evaluation, and the callback (jump_step or resume_step) later runs
 * jump_file. jump_file collects the carried variables, notes the calling piece and its records,
 * and finds the target, asking the learner if needed. It then closes the current piece, opens the
 * target through JumpPieceHooks and restores the variables, or reopens the caller on failure. The
 * jump stack and the RESUME.VP0 file let a later call return to, or resume, a piece.
 */
#include "runtime/engine/jumps/jump.h"

#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/resume.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/files/file.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/fhdr.h"

#include <cstring>

namespace {

// The message shown when a jump is cancelled; the kSub values are the detail passed with it to
// msg_show.
constexpr uint32_t kMsgJumpCancelled = 28;
enum : int {
    kSubNoFileName = 1,
    kSubNoMemoryForVariables = 4,
    kSubStackFull = 5,
    kSubNoMemoryToJump = 6,
};
// kOpenJump is used for every jump's open; kOpenPrevious reopens the calling piece after a failed
// jump and forces its resume.
constexpr int kOpenJump = kOpenPlaceSizeOnly | kOpenNoResumeIcon;
constexpr int kOpenPrevious = kOpenForceResume | kOpenPlaceSizeOnly;
// Variable names longer than this are skipped by carry rather than truncated.
constexpr size_t kCarriedNameMax = 63;
constexpr int kPieceNotFound = 2;

// Fixed slots in the system-function table, bound in jump_bind_system_functions.
constexpr int kIndexJumpFile = 52;
constexpr int kIndexJumpFileReturn = 88;
constexpr int kIndexResumeFile = 106;
constexpr int kIndexResumeFileName = 107;
constexpr int kIndexQuit = 43;
constexpr int kIndexQuitRestart = 57;

// The deferred jump of JumpFile: tags 1 and 2 the specs, 3 the patterns, 4 the return flag.
constexpr uint16_t kPendingReturnTag = 4;
constexpr uint16_t kPendingPatternsTag = 3;

// At most one deferred jump (s_pending) or resume path (s_pending_resume) waits between a script
// call and its step; defer and jump_reset clear both.
TagList s_pending {};
std::string s_pending_resume;

std::string spec_path(const FileSpec* fspec)
{
    // The buffer starts empty, so a failed lookup yields "".
    char path[plat::MAX_PATH + 1] = "";
    (void)fspec_get_path(fspec, path, sizeof path);
    return path;
}

std::string spec_name(const FileSpec* fspec)
{
    char name[plat::MAX_PATH + 1] = "";
    (void)fspec_get_name(fspec, name, sizeof name);
    return name;
}

bool spec_has_folder(const FileSpec* fspec)
{
    char folder[plat::MAX_PATH + 1] = "";
    return fspec_get_folder(fspec, folder, sizeof folder) == 0 && folder[0];
}

// A negative length from file_length_of_spec counts as a missing file.
bool exists(const FileSpec* fspec) { return file_length_of_spec(fspec) >= 0; }

// The piece's context for its variables: its top icon.
uint32_t piece_context() { return uint32_t(piece_top_icon()); }

// --- the patterns -------------------------------------------------------------------------------

// The patterns split at commas that no backslash escapes, leading blanks skipped.
std::vector<std::string> split_patterns(const char* patterns)
{
    // Example: "a*, b\,c" gives "a*" and "b\,c", because the backslash and the comma it escapes
    // are both kept. Blanks after a comma are dropped, trailing blanks are kept, null or "" gives
    // no patterns, and "a," gives "a" plus an empty pattern.
    std::vector<std::string> out;
    std::string current;
    bool leading = true;
    for (const char* c = patterns; c && *c; ++c) {
        if (*c == ',') {
            out.push_back(current);
            current.clear();
            leading = true;
            continue;
        }
        if (leading && (*c == ' ' || *c == '\t'))
            continue;
        leading = false;
        current += *c;
        if (*c == '\\' && c[1])
            current += *++c;
    }
    // The last pattern is added unless the whole input produced nothing, which keeps a final empty
    // entry after a trailing comma.
    if (!current.empty() || !out.empty())
        out.push_back(current);
    return out;
}

bool matches_one(const std::vector<std::string>& patterns, const char* name)
{
    const char* end = name + std::strlen(name);
    for (const std::string& pattern : patterns) {
        // Empty patterns match nothing.
        if (pattern.empty())
            continue;
        // A match must cover the whole name, ignoring case: judge_wildcard_match returns where
        // matching stopped, and only a stop at the end counts.
        if (judge_wildcard_match(
                name, end, pattern.c_str(), kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeLongestEnd)
            == end)
            return true;
    }
    return false;
}

// The state handed through var_for_each_name's user pointer to visit_name; failed is set when a
// value cannot be copied.
struct Collecting {
    const std::vector<std::string>* patterns;
    CarriedVariables* out;
    bool failed = false;
};

bool carry(CarriedVariables& out, const char* name, VariableId id)
{
    // Returning true here means a skipped name does not fail the collection.
    if (std::strlen(name) > kCarriedNameMax)
        return true; // a name that cannot be carried is not carried
    ScriptValue value;
    val_init(value);
    (void)var_get(piece_context(), id, 0, value);
    CarriedVariable item { name, {} };
    val_init(item.value);
    // A system variable's value is moved into the item as it is; any other value is copied with
    // val_copy, and a failed copy frees the partial item and fails.
    if (var_id_class(id) == kVarClassSystem) {
        item.value = value; // a system variable's reader made the value: it is ours
    } else if (val_copy(item.value, value) != 0) {
        val_free(item.value);
        return false;
    }
    out.items.push_back(item);
    return true;
}

int visit_name(void* user, VariableId id, const char* name)
{
    auto* state = static_cast<Collecting*>(user);
    // Names matching no pattern are passed over, and the walk goes on.
    if (!matches_one(*state->patterns, name))
        return 1;
    // After a failed copy the state is marked failed and 0 is returned, which
    // jump_collect_variables checks afterwards.
    if (!carry(*state->out, name, id)) {
        state->failed = true;
        return 0;
    }
    return 1;
}

// --- the open -------------------------------------------------------------------------------

void show_cancelled(int sub) { (void)msg_show(kMsgJumpCancelled, sub); }

// The records file of the target: the request's folder, the target's name, the records
// extension.
FileSpec* target_records(const JumpRequest& request, const FileSpec* target)
{
    // The folder comes from request.records when set, else from the records folder; the name then
    // becomes the target's base name, and the records extension is applied. Any failure frees the
    // spec and returns null.
    FileSpec* records = request.records ? fspec_clone(request.records) : nullptr;
    if (!records) {
        std::string folder = urec_records_folder();
        if (fspec_from_folder(folder.c_str(), &records) != 0) {
            fspec_free(records);
            return nullptr;
        }
    }
    char base[plat::MAX_PATH + 1] = "";
    (void)fspec_get_base_name(target, base, sizeof base);
    if (fspec_set_name(records, base) != 0 || urec_apply_extension(records) != 0) {
        fspec_free(records);
        return nullptr;
    }
    return records;
}

void after_open(CarriedVariables& carried)
{
    // Variables go into the newly opened piece's context first; only then are modules told the
    // window is shown, the screen invalidated and the resume icon run.
    jump_restore_variables(carried);
    ModuleMessage message;
    message.message = kModWindowShown;
    modmsg_broadcast(&message);
    provider<RefreshHooks>().screen_invalidate_all();
    exec_run_resume_icon();
}

} // namespace

// --- carried variables
// ----------------------------------------------------------------------------

bool jump_name_matches(const char* patterns, const char* name)
{
    return matches_one(split_patterns(patterns), name);
}

int jump_collect_variables(const char* patterns, CarriedVariables& out)
{
    std::vector<std::string> split = split_patterns(patterns);
    Collecting state { &split, &out };
    // With no piece slot, no piece variables are walked and only the system variables below are
    // carried.
    if (piece_slot())
        var_for_each_name(piece_slot(), visit_name, &state);
    // These three system variables are carried whatever the patterns say.
    for (int index : { kSvUserName, kSvFirstName, kSvOrigWorkingDirectory }) {
        if (state.failed)
            break;
        char name[kVarNameMax + 1] = "";
        uint16_t id = uint16_t(kSysVarFirstId + index);
        if (sysvar_name(id, name, sizeof name) > 0 && !carry(out, name, id))
            state.failed = true;
    }
    // On failure everything collected so far is freed, so the caller gets an empty list and 0.
    if (state.failed) {
        jump_free_variables(out);
        return 0;
    }
    return 1;
}

void jump_restore_variables(CarriedVariables& carried)
{
    uint32_t context = piece_context();
    for (CarriedVariable& item : carried.items) {
        // With context 0, or a name the new piece lacks, the value is dropped; the whole list is
        // freed at the end in every case.
        VariableId id = context ? var_find_id(context, item.name.c_str()) : 0;
        if (id)
            (void)var_set(context, id, 0, &item.value);
    }
    jump_free_variables(carried);
}

void jump_free_variables(CarriedVariables& carried)
{
    for (CarriedVariable& item : carried.items)
        val_free(item.value);
    carried.items.clear();
}

// --- finding the target
// ---------------------------------------------------------------------------

int jump_find_piece(const FileSpec* fspec, FileSpec** out, int exact)
{
    *out = nullptr;
    FileSpec* clone = fspec_clone(fspec);
    if (!clone)
        return kPieceNotFound;
    if (exists(clone)) {
        *out = clone;
        return 0;
    }
    if (!exact) {
        if (fspec_set_extension_code(clone, fspec_extension_code("v5r")) == 0 && exists(clone)) {
            *out = clone;
            return 0;
        }
        if (fspec_set_extension_code(clone, fspec_extension_code("exe")) == 0 && exists(clone)
            && fhdr_exe_data_offset(clone, FileHandle {}) > 0) {
            *out = clone;
            return 0;
        }
    }
    fspec_free(clone);
    return kPieceNotFound;
}

// Asks the learner with a file dialog; on cancel *inout is left as it was, and on success it is
// freed and replaced by the chosen spec.
bool jump_locate_piece(const char* name, FileSpec** inout)
{
    FileDialogSpec dialog;
    dialog.title_index = kWhereIsTitle;
    dialog.filter_index = kPieceFilter;
    dialog.initial_name = name;
    if (!file_ask(dialog, name))
        return false;
    fspec_free(*inout);
    *inout = dialog.result;
    return true;
}

// --- the jump
// -------------------------------------------------------------------------------------

void jump_request_free(JumpRequest& request)
{
    // The fields are set back to null, so the request no longer refers to the freed specs.
    fspec_free(request.previous);
    fspec_free(request.previous_records);
    request.previous = nullptr;
    request.previous_records = nullptr;
}

// Saves the running piece's records. A caller whose records live in memory only (they could
// not be opened as a file) keeps them in the jump's records folder when the jump asks for it,
// and is returned to from there.
static void keep_records_in_jump_folder(JumpRequest& request)
{
    // Records are kept in the jump's folder only when the jump asked for it, the records have no
    // file, both records specs are set and the jump's folder can be read.
    bool keep = (request.flags & kJumpKeepRecords) && !urec_has_file() && request.records
        && request.previous_records;
    char folder[plat::MAX_PATH + 1] = "";
    keep = keep && fspec_get_folder(request.records, folder, sizeof folder) == 0;
    if (keep)
        urec_set_jump_folder(folder);
    (void)urec_save_all(0);
    if (!keep)
        return;
    // Records kept in the jump folder replace previous_records, so a later return reopens them
    // from there.
    FileSpec* kept = urec_kept_in_jump_folder() ? urec_jump_folder_records() : nullptr;
    if (kept) {
        fspec_free(request.previous_records);
        request.previous_records = kept;
    }
    // Named for this save only: later saves of another store must not land there.
    urec_set_jump_folder(nullptr);
}

bool jump_file(JumpRequest& request)
{
    CarriedVariables carried;
    // Variables are collected before a restart and before the current piece is closed, because
    // their values are read from the running piece.
    if (request.patterns && *request.patterns
        && !jump_collect_variables(request.patterns, carried)) {
        show_cancelled(kSubNoMemoryForVariables);
        return false;
    }
    if (request.flags & kJumpRestart) {
        exec_restart();
        provider<RefreshHooks>().screen_flush();
    }
    jump_request_free(request);
    // The caller's specs are recorded before anything is opened: they supply a folder for a bare
    // target, the stack push in jump_step and the reopen after a failure.
    request.previous = piece_spec() ? fspec_clone(piece_spec()) : nullptr;
    request.previous_records = piece_records_spec() ? fspec_clone(piece_records_spec()) : nullptr;
    keep_records_in_jump_folder(request);

    FileSpec* target = fspec_clone(request.target);
    // A target without a folder takes the caller's, so "intro" jumped to from a piece in folder F
    // becomes F/intro.
    if (target && !spec_has_folder(target) && request.previous) {
        char folder[plat::MAX_PATH + 1] = "";
        if (fspec_get_folder(request.previous, folder, sizeof folder) == 0)
            (void)fspec_set_folder(target, folder);
    }
    FileSpec* found = nullptr;
    // If the piece is not found, the learner is asked using the target's name; a cancel frees
    // everything and returns false, and request.previous is left for the caller to free.
    if (!target || jump_find_piece(target, &found, (request.flags & kJumpExact) ? 1 : 0) != 0) {
        found = target ? fspec_clone(target) : nullptr;
        if (!found || !jump_locate_piece(spec_name(target).c_str(), &found)) {
            fspec_free(found);
            fspec_free(target);
            jump_free_variables(carried);
            return false;
        }
    }
    fspec_free(target);

    int open_flags = kOpenJump | ((request.flags & kJumpForceResume) ? kOpenForceResume : 0);
    int result = kErrOutOfMemory;
    // Each pass builds a records spec for the file found and opens it. Only kErrFileDamaged asks
    // the learner for another file and tries again; any other result ends the loop, and a failed
    // records spec leaves kErrOutOfMemory.
    for (;;) {
        FileSpec* records = target_records(request, found);
        if (records) {
            if (trace_on(kTraceJump))
                trace_line(kTraceJump,
                    "jump file " + plat::log_quote(spec_path(found)) + " records "
                        + plat::log_quote(spec_path(records)) + " flags "
                        + std::to_string(request.flags) + " carried "
                        + std::to_string(carried.items.size()));
            // The current piece is closed before the open, so a failed open leaves no piece unless
            // the caller is reopened below.
            provider<JumpPieceHooks>().close_piece(1);
            result = provider<JumpPieceHooks>().open_piece(found, records, open_flags);
        }
        fspec_free(records);
        if (result != kErrFileDamaged)
            break;
        // Not a piece, or a damaged one: the learner may point at the right file.
        if (!jump_locate_piece(spec_name(found).c_str(), &found))
            break;
    }
    if (result == kErrOk) {
        fspec_free(found);
        after_open(carried);
        return true;
    }
    if (trace_on(kTraceJump))
        trace_line(kTraceJump,
            "jump failed " + plat::log_quote(spec_path(found)) + " " + std::to_string(result));
    fspec_free(found);
    jump_free_variables(carried);
    // The caller is reopened only when no piece is open and it is known; the result of that open
    // is ignored.
    if (!piece_slot() && request.previous)
        (void)provider<JumpPieceHooks>().open_piece(
            request.previous, request.previous_records, kOpenPrevious);
    return false;
}

int jump_resume_file_name(FileSpec* fspec)
{
    // The first error is returned, so for example a failed rename skips the extension.
    int error = fspec_set_name(fspec, "RESUME");
    return error ? error : fspec_set_extension_code(fspec, fspec_extension_code("VP0"));
}

// A copy of the current records fspec named RESUME.VP0; null without records.
static FileSpec* resume_spec_beside_records()
{
    // The caller frees the result.
    FileSpec* fspec = nullptr;
    if (piece_records_spec())
        fspec = fspec_clone(piece_records_spec());
    else if (fspec_from_folder(urec_records_folder().c_str(), &fspec) != 0) {
        fspec_free(fspec);
        fspec = nullptr;
    }
    if (fspec && jump_resume_file_name(fspec) != 0) {
        fspec_free(fspec);
        fspec = nullptr;
    }
    return fspec;
}

bool jump_file_return(int restart)
{
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    std::string patterns;
    // An empty stack returns false and changes nothing.
    if (!jump_stack_pop(&piece, &records, &patterns))
        return false;
    FileSpec* resume = resume_spec_beside_records();
    JumpRequest request;
    request.target = piece;
    request.records = records;
    request.patterns = patterns.empty() ? nullptr : patterns.c_str();
    // A return jump is always exact and forces the resume, and it carries the patterns that were
    // stacked with the entry.
    request.flags = uint16_t(kJumpForceResume | kJumpExact | (restart ? kJumpRestart : 0));
    int32_t exit_transition
        = piece_slot() ? provider<TransitionHooks>().piece_transition_keep(piece_top_icon()) : 0;
    bool returned = jump_file(request);
    // On success the transition is shown over the piece returned to, and the resume file beside
    // the left piece's records is deleted; that spec was computed before the jump.
    if (returned) {
        provider<TransitionHooks>().piece_transition_show(exit_transition);
        if (resume)
            (void)file_delete(resume);
    } else {
        // On failure the kept transition is dropped and the entry is pushed back, leaving the
        // stack as it was.
        if (exit_transition)
            (void)provider<TransitionHooks>().piece_transition_keep(0);
        (void)jump_stack_push(piece, records, request.patterns);
    }
    jump_request_free(request);
    fspec_free(resume);
    fspec_free(piece);
    fspec_free(records);
    return returned;
}

void jump_write_resume_file()
{
    FileSpec* resume = resume_spec_beside_records();
    if (!resume)
        return;
    std::string path = spec_path(resume);
    bool resumable = piece_slot() && node_get_attr(piece_top_icon(), kAttrResume) != 0;
    // With no return entries and no resume attribute on the top icon, nothing can be resumed, so
    // the file is deleted.
    if (jump_stack_is_empty() && !resumable) {
        (void)file_delete(resume);
    } else if (piece_spec()) {
        FileSpec* piece = fspec_clone(piece_spec());
        FileSpec* records = piece_records_spec() ? fspec_clone(piece_records_spec()) : nullptr;
        // The live stack stays as it was: a quit of kind 0 that follows still returns by it.
        // The program is closing: a file it cannot write leaves ResumeFile nothing to find.
        if (records)
            (void)jump_stack_save_with_top(path, piece, records);
        fspec_free(piece);
        fspec_free(records);
    }
    fspec_free(resume);
}

// --- the system functions -----------------------------------------------------------------------

namespace {

void defer(void (*step)(uint32_t))
{
    KernelDeferredAction action;
    action.type = kDeferCallback;
    action.callback = step;
    if (!exec_defer_action(&action)) {
        // One deferred action at a time: this one is dropped.
        taglist_free(s_pending);
        s_pending = TagList {};
        s_pending_resume.clear();
    }
    eval_set_error(kEvalStopped);
}

std::vector<uint8_t> pending_bytes()
{
    std::vector<uint8_t> bytes;
    // An empty vector means nothing is pending.
    if (!s_pending)
        return bytes;
    const auto* data = static_cast<const uint8_t*>(mem_lock(s_pending));
    if (data)
        bytes.assign(data, data + taglist_size(data, mem_size(s_pending)));
    mem_unlock(s_pending);
    return bytes;
}

void jump_step(uint32_t)
{
    // The list is copied out and freed first; everything below reads only the copy.
    std::vector<uint8_t> bytes = pending_bytes();
    taglist_free(s_pending);
    s_pending = TagList {};
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    if (jump_record_read_specs(bytes.data(), bytes.size(), &piece, &records) != 0) {
        show_cancelled(kSubNoMemoryToJump);
        return;
    }
    // A missing return tag leaves 0, which makes this a plain jump.
    int32_t with_return = 0;
    (void)taglist_get(bytes.data(), bytes.size(), kPendingReturnTag, &with_return, 4);
    // The buffer is the tag's length plus one; resize trims at the first NUL, and a missing tag
    // gives "", then null patterns.
    std::string patterns(
        taglist_item_length(bytes.data(), bytes.size(), kPendingPatternsTag) + 1u, '\0');
    (void)taglist_get_string(
        bytes.data(), bytes.size(), kPendingPatternsTag, patterns.data(), patterns.size());
    patterns.resize(std::strlen(patterns.c_str()));
    JumpRequest request;
    request.target = piece;
    request.records = records;
    request.patterns = patterns.empty() ? nullptr : patterns.c_str();
    request.flags = with_return ? kJumpKeepRecords : 0;
    // After a successful return jump, the caller is pushed with the records it was saved in, or
    // with the records spec read from the request when none was recorded.
    if (jump_file(request) && with_return && request.previous) {
        FileSpec* calling_records = request.previous_records ? request.previous_records : records;
        if (!jump_stack_push(request.previous, calling_records, request.patterns))
            show_cancelled(kSubStackFull);
    }
    jump_request_free(request);
    fspec_free(piece);
    fspec_free(records);
}

void fn_jump(int argc, ScriptValue* args, ScriptValue& result, int with_return)
{
    // The script always gets 0; failures show the cancelled message instead.
    val_set_integer(0, result);
    char path[kNativePathSize] = "";
    FileSpec* piece = nullptr;
    // The jump needs a first argument that converts to a non-empty path, parses as a spec and has
    // a file name.
    bool named = argc >= 1 && pfs_value_to_native_path(args[0], path, sizeof path) && path[0]
        && fspec_from_path(path, &piece) == 0 && !spec_name(piece).empty();
    if (!named) {
        fspec_free(piece);
        show_cancelled(kSubNoFileName);
        return;
    }
    FileSpec* folder = nullptr;
    char folder_path[kNativePathSize] = "";
    // A non-empty third argument names the records folder, which is created; otherwise the current
    // records spec is used, else the records folder.
    if (argc >= 3 && pfs_value_to_native_path(args[2], folder_path, sizeof folder_path)
        && folder_path[0]) {
        if (fspec_from_folder(folder_path, &folder) == 0)
            (void)file_create_folders(folder);
    } else {
        (void)fspec_from_folder(urec_records_folder().c_str(), &folder);
        if (piece_records_spec()) {
            fspec_free(folder);
            folder = fspec_clone(piece_records_spec());
        }
    }
    TagList record {};
    int error = jump_record_write_specs(&record, piece, folder);
    int32_t flag = with_return;
    std::string patterns = argc >= 2 ? fn_text_arg(argc, args, 1) : std::string();
    // Tags 1 and 2 come from jump_record_write_specs. Tag 4 is always written, and tag 3 only when
    // there are patterns.
    if (error == 0
        && (!taglist_put(&record, kPendingReturnTag, &flag, sizeof flag)
            || (!patterns.empty()
                && !taglist_put_string(&record, kPendingPatternsTag, patterns.c_str()))))
        error = kErrOutOfMemory;
    fspec_free(piece);
    fspec_free(folder);
    if (error != 0) {
        taglist_free(record);
        show_cancelled(kSubNoMemoryToJump);
        return;
    }
    // Only one deferred action can wait at a time, and here one already does.
    if (exec_deferred_pending()) {
        // One deferred action at a time: this jump is dropped, the run stops all the same.
        taglist_free(record);
        eval_set_error(kEvalStopped);
        return;
    }
    // Normally s_pending is empty here; any older list is freed before the new one takes its
    // place.
    taglist_free(s_pending);
    s_pending = record;
    defer(jump_step);
}

void fn_jump_file(int argc, ScriptValue* args, ScriptValue& result)
{
    // 0 means no return entry is pushed.
    fn_jump(argc, args, result, 0);
}

void fn_jump_file_return(int argc, ScriptValue* args, ScriptValue& result)
{
    // 1 makes jump_step push the caller onto the jump stack after a successful jump.
    fn_jump(argc, args, result, 1);
}

// The resume file named by the argument's folder, else the current records folder's.
FileSpec* resume_spec(int argc, ScriptValue* args)
{
    // A given path keeps its folder and has its name replaced, so a path in folder R gives
    // R/RESUME.VP0; with no argument the spec beside the current records is used.
    char path[kNativePathSize] = "";
    FileSpec* fspec = nullptr;
    bool given = argc >= 1 && pfs_value_to_native_path(args[0], path, sizeof path) && path[0];
    if (given) {
        if (fspec_from_path(path, &fspec) != 0) {
            fspec_free(fspec);
            return nullptr;
        }
    } else {
        fspec = resume_spec_beside_records();
        return fspec;
    }
    if (jump_resume_file_name(fspec) != 0) {
        fspec_free(fspec);
        return nullptr;
    }
    return fspec;
}

void fn_resume_file_name(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_set_text(result, "");
    FileSpec* fspec = resume_spec(argc, args);
    if (!fspec)
        return;
    // The piece name is read from the stored stack without loading it; no file or no entry leaves
    // the result "".
    FileSpec* piece = jump_stack_peek_file(spec_path(fspec));
    if (piece)
        fn_set_text(result, spec_name(piece));
    fspec_free(piece);
    fspec_free(fspec);
}

void resume_step(uint32_t)
{
    std::string path = s_pending_resume;
    s_pending_resume.clear();
    // When the stack file cannot be loaded, or its stack is empty, the step does nothing.
    if (!jump_stack_load(path))
        return;
    FileSpec* piece = nullptr;
    FileSpec* records = nullptr;
    std::string patterns;
    if (!jump_stack_pop(&piece, &records, &patterns))
        return;
    JumpRequest request;
    request.target = piece;
    request.records = records;
    // A resume is exact, forces no resume and carries no variables.
    request.flags = kJumpExact;
    // The file goes only once its piece is open again: a failed resume can be tried later.
    if (jump_file(request)) {
        FileSpec* file = nullptr;
        if (fspec_from_path(path.c_str(), &file) == 0)
            (void)file_delete(file);
        fspec_free(file);
    }
    jump_request_free(request);
    fspec_free(piece);
    fspec_free(records);
}

void fn_resume_file(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    FileSpec* fspec = resume_spec(argc, args);
    // With no spec the stored path is empty.
    std::string path = fspec ? spec_path(fspec) : std::string();
    fspec_free(fspec);
    if (exec_deferred_pending()) {
        eval_set_error(kEvalStopped);
        return;
    }
    s_pending_resume = path;
    defer(resume_step);
}

void fn_quit(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    // The first argument (default 0) is passed on; the second argument to exec_request_quit is 0
    // here and 1 in QuitRestart. Evaluation stops so the quit can proceed.
    exec_request_quit(fn_int_arg(argc, args, 0, 0), 0);
    eval_set_error(kEvalStopped);
}

void fn_quit_restart(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    exec_request_quit(fn_int_arg(argc, args, 0, 0), 1);
    eval_set_error(kEvalStopped);
}

} // namespace

// Called once the system-function table is built, like engine_bind_system_functions.
void jump_bind_system_functions()
{
    sysfn_bind(kIndexJumpFile, fn_jump_file);
    sysfn_bind(kIndexJumpFileReturn, fn_jump_file_return);
    sysfn_bind(kIndexResumeFile, fn_resume_file);
    sysfn_bind(kIndexResumeFileName, fn_resume_file_name);
    sysfn_bind(kIndexQuit, fn_quit);
    sysfn_bind(kIndexQuitRestart, fn_quit_restart);
}

void jump_reset()
{
    // Any deferred jump or resume still stored is dropped.
    taglist_free(s_pending);
    s_pending = TagList {};
    s_pending_resume.clear();
}
