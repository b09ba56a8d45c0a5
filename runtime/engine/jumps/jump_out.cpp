/*
 * Runs a piece's request to start another program or to open or print a document. The system
 * functions only queue the request in s_pending as the kernel's one deferred action, and stop the
 * calculation. At the kernel's next step, run_step takes the request and hands it to jump_out_run.
 * jump_out_run tries the platform's open or print first, then falls back to starting the program
 * as a command line. If the file is not found, it asks the learner to locate it and tries again,
 * and it quits the runtime after a start unless the request keeps running.
 */
#include "runtime/engine/jumps/jump_out.h"

#include "platform/kernel/error.h"
#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_hooks.h"

#include <cstring>
#include <strings.h>

namespace {

// Results follow the shell's convention: 32 or below is a failure code, 33 is what a fallback
// start reports, and 2 and 31 are the two failures handled specially.
constexpr uint32_t kMsgShellError = 226;
constexpr uint32_t kStarted = 33;
constexpr uint32_t kStartNotFound = 2;
constexpr uint32_t kNoAssociation = 31;
constexpr uint32_t kLastFailure = 32;
// Limits on the text handed to the platform: parameters past kParametersMax are cut off, and a
// program longer than kProgramTextMax makes the command fallback give up.
constexpr size_t kParametersMax = 361;
constexpr size_t kProgramTextMax = 522;
constexpr int kAllFilesFilter = 8; // "All files|*.*|"

// Positions of the three JumpOut functions in the system-function table.
constexpr int kIndexJumpOut = 89;
constexpr int kIndexJumpOutReturn = 18;
constexpr int kIndexJumpPrintReturn = 117;

enum LocateMode : int { kLocateProgram = 2, kLocateDocument = 3 };

// The one queued request, filled by jump_out_queue and emptied by run_step or jump_out_reset.
JumpOutRequest s_pending;

bool is_address(const std::string& text);

// An address has no folder to start in.
bool has_folder(const std::string& path)
{
    return !is_address(path) && path.find_first_of("\\/:") != std::string::npos;
}

// The name part: what follows the last separator.
std::string name_of(const std::string& path)
{
    // "C:a.exe" gives "a.exe", because a drive colon counts as a separator too.
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder part with its final separator; "" without one.
std::string folder_of(const std::string& path)
{
    size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string extension_of(const std::string& path)
{
    std::string name = name_of(path);
    // Taken from the name part only, so a dot in a folder name is never read as an extension.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool starts_with_nocase(const std::string& text, const char* prefix)
{
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// An address ("scheme:..." with a scheme of two or more characters: "C:" is a drive).
bool is_address(const std::string& text)
{
    size_t colon = text.find(':');
    // "C:\\x" has its colon at 1, so it is a drive path; "mailto:a" has it at 6 with letters
    // before it, so it is an address.
    if (colon == std::string::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = text[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Only the web and mail open as addresses; any other scheme could start a handler of its own.
bool address_allowed(const std::string& text)
{
    return starts_with_nocase(text, "http://") || starts_with_nocase(text, "https://")
        || starts_with_nocase(text, "mailto:");
}

// The program text: "EXE" added to a program without extension.
std::string program_text(const JumpOutRequest& request)
{
    // "notepad" becomes "notepad.EXE", while "a.txt", "" and addresses pass unchanged.
    if (request.program.empty() || is_address(request.program)
        || !extension_of(request.program).empty())
        return request.program;
    return request.program + ".EXE";
}

void trace_run(const JumpOutRequest& request, uint32_t result)
{
    if (!trace_on(kTraceJump))
        return;
    trace_line(kTraceJump,
        "jump out " + plat::log_quote(request.program) + " " + plat::log_quote(request.document)
            + (request.print ? " PRINT" : " OPEN") + " keep " + std::to_string(request.keep_running)
            + " result " + std::to_string(result));
}

// The open dialog for the file; the current folder is the file's own while it shows and is
// restored after it. 1 with the chosen path.
int locate(const std::string& path, int mode, std::string& chosen)
{
    (void)mode; // programs and documents are chosen from all files alike
    // The current folder is saved so the dialog can start in the file's folder. It is restored
    // only when both the allocation and the read succeeded.
    FileSpec* before = fspec_new();
    bool saved = before && file_get_current_folder(0, before) == 0;
    std::string folder = folder_of(path);
    if (!folder.empty()) {
        FileSpec* fspec = nullptr;
        if (fspec_from_folder(folder.c_str(), &fspec) == 0)
            (void)file_set_current_folder(fspec);
        fspec_free(fspec);
    }
    std::string name = name_of(path);
    FileDialogSpec dialog;
    dialog.title_index = kWhereIsTitle;
    dialog.filter_index = kAllFilesFilter;
    dialog.initial_name = name.c_str();
    int located = file_ask(dialog, name.c_str());
    if (saved)
        (void)file_set_current_folder(before);
    fspec_free(before);
    if (!located)
        return 0;
    char text[kNativePathSize] = "";
    (void)fspec_get_path(dialog.result, text, sizeof text);
    fspec_free(dialog.result);
    chosen = text;
    // A confirmed dialog that yields an empty path still counts as cancelled.
    return chosen.empty() ? 0 : 1;
}

void run_step(uint32_t)
{
    // The request is copied and the slot cleared before running, so the slot is free again while
    // the request runs.
    JumpOutRequest request = s_pending;
    s_pending = JumpOutRequest {};
    (void)jump_out_run(request);
}

void jump_out_fn(int argc, ScriptValue* args, ScriptValue& result, int print, int keep)
{
    val_set_integer(0, result);
    char program[kNativePathSize] = "";
    char document[kNativePathSize] = "";
    // Without a convertible first argument the call does nothing and the result stays 0. A second
    // argument that fails to convert is dropped, and the program is still queued.
    if (argc < 1 || !pfs_value_to_native_path(args[0], program, sizeof program))
        return;
    bool with_document = argc >= 2 && pfs_value_to_native_path(args[1], document, sizeof document);
    jump_out_queue(program, with_document ? document : nullptr, print, keep);
}

void fn_jump_out(int argc, ScriptValue* args, ScriptValue& result)
{
    jump_out_fn(argc, args, result, 0, 0);
}

void fn_jump_out_return(int argc, ScriptValue* args, ScriptValue& result)
{
    jump_out_fn(argc, args, result, 0, 1);
}

void fn_jump_print_return(int argc, ScriptValue* args, ScriptValue& result)
{
    jump_out_fn(argc, args, result, 1, 1);
}

} // namespace

bool jump_out_is_program(const JumpOutRequest& request)
{
    // With no program, a request that has only a document goes to the shell like a program, and
    // the shell picks the handler.
    if (request.program.empty())
        return request.document.empty() ? 0 : 1;
    std::string extension = extension_of(request.program);
    return extension.empty() || strcasecmp(extension.c_str(), "EXE") == 0;
}

bool jump_out_win_exec(const JumpOutRequest& request)
{
    if (request.program.empty())
        return false;
    std::string program = request.program;
    if (program.size() > kProgramTextMax)
        return false;
    // The document is joined as one quoted word, while the extra parameters are appended as they
    // stand.
    std::vector<std::string> words { program };
    if (!request.document.empty())
        words.push_back(request.document);
    std::string command = plat::command_line_join(words);
    if (!request.parameters.empty())
        command += " " + request.parameters;
    return plat::start_program(command) > kLastFailure;
}

uint32_t jump_out_shell_execute(const JumpOutRequest& request)
{
    if (request.program.empty() && request.document.empty())
        return kStartNotFound;
    std::string program = program_text(request);
    // The working folder is the document's when it names one, else the program's, else left to the
    // platform.
    std::string folder = !request.document.empty() && has_folder(request.document)
        ? folder_of(request.document)
        : (has_folder(program) ? folder_of(program) : std::string());
    std::string parameters;
    if (!program.empty()) {
        if (!request.document.empty())
            parameters = plat::command_line_join({ request.document });
        if (!request.parameters.empty())
            parameters += (parameters.empty() ? "" : " ") + request.parameters;
        if (parameters.size() > kParametersMax)
            parameters.resize(kParametersMax);
    }
    // A document-only request opens the document itself, with no parameters.
    const std::string& file = program.empty() ? request.document : program;
    const char* verb = request.print ? "print" : "open";
    uint32_t result = kNoAssociation;
    // An address outside the allowed schemes never reaches the platform and is treated as having
    // no association, which leads to the command fallback.
    if (!is_address(file) || address_allowed(file))
        result = plat::shell_execute(verb, file, parameters, folder);
    if (result == kNoAssociation)
        return jump_out_win_exec(request) ? kStarted : kNoAssociation;
    // With "not found", the call is retried once in the other candidate folder, and only when that
    // folder differs from the first.
    if (result == kStartNotFound) {
        // Once more from the program's own folder (or the document's).
        std::string own = has_folder(program) ? folder_of(program) : folder_of(request.document);
        if (!own.empty() && own != folder)
            result = plat::shell_execute(verb, file, parameters, own);
    }
    // Any remaining failure, including "not found" after the retry, gets one more try as a plain
    // command.
    if (result <= kLastFailure && jump_out_win_exec(request))
        return kStarted;
    return result;
}

// A program or document named through a listing whose letters the code page lacks cannot be
// handed on: the learner is told so (message 15), as for a piece, instead of a shell error.
static bool refuse_lost_name(const JumpOutRequest& request)
{
    // Addresses are skipped, since they are not file names.
    for (const std::string* name : { &request.program, &request.document }) {
        if (name->empty() || is_address(*name) || !plat::path_has_lost_name(*name))
            continue;
        trace_run(request, kStartNotFound);
        piece_show_cannot_open(name->c_str(), int(plat::ERROR_NO_UNICODE_TRANSLATION));
        return true;
    }
    return false;
}

uint32_t jump_out_run(JumpOutRequest request)
{
    // A refused name returns "not found" without opening the locate dialog.
    if (refuse_lost_name(request))
        return kStartNotFound;
    for (;;) {
        uint32_t result = kStartNotFound;
        // A program whose extension is neither empty nor EXE skips the start attempt and goes
        // straight to the locate dialog.
        if (jump_out_is_program(request)) {
            result = jump_out_shell_execute(request);
            // A start above 32 ends the request, and the runtime quits unless keep_running is set.
            if (result > kLastFailure) {
                trace_run(request, result);
                if (!request.keep_running)
                    provider<PieceHooks>().request_quit();
                return result;
            }
            // Failures other than "not found" are shown as message 226 with the code and end the
            // request; only "not found" goes on to the locate dialog.
            if (result != kStartNotFound) {
                trace_run(request, result);
                (void)msg_show(kMsgShellError, int32_t(result));
                return result;
            }
        }
        bool program = !request.program.empty();
        std::string chosen;
        if (!locate(program ? program_text(request) : request.document,
                program ? kLocateProgram : kLocateDocument, chosen)) {
            trace_run(request, 0);
            return 0;
        }
        // The chosen file becomes the program, and the loop tries again with it and the same
        // document.
        request.program = chosen;
    }
}

void jump_out_queue(const char* program, const char* document, int print, int keep_running)
{
    // The calculation is stopped first, even when the request is then dropped.
    eval_set_error(kEvalStopped);
    std::string program_path = program ? program : "";
    std::string document_path = document ? document : "";
    // A program text that names no usable file is no request.
    if (!program_path.empty() && !is_address(program_path)) {
        FileSpec* fspec = nullptr;
        bool usable = fspec_from_path(program_path.c_str(), &fspec) == 0 && fspec_is_valid(fspec);
        fspec_free(fspec);
        if (!usable)
            return;
    }
    if (program_path.empty() && document_path.empty())
        return;
    // When another deferred action is already pending, the calculation is still stopped, but this
    // request is lost.
    if (exec_deferred_pending())
        return; // one deferred action at a time: this one is dropped
    // Queued requests never carry extra parameters.
    s_pending = JumpOutRequest { program_path, document_path, print, keep_running, "" };
    KernelDeferredAction action;
    action.type = kDeferCallback;
    action.callback = run_step;
    (void)exec_defer_action(&action); // nothing is pending: asked above
}

void jump_out_bind_system_functions()
{
    sysfn_bind(kIndexJumpOut, fn_jump_out);
    sysfn_bind(kIndexJumpOutReturn, fn_jump_out_return);
    sysfn_bind(kIndexJumpPrintReturn, fn_jump_print_return);
}

// Drops a queued request without running it.
void jump_out_reset() { s_pending = JumpOutRequest {}; }
