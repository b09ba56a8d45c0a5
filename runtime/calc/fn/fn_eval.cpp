/*
 * Runs script text given at run time as an expression and forwards functions to a linked authoring
 * target, reporting each outcome through fn_report_eval into EvalStatus and EvalMessage. Eval and
 * EvalAssign compile the text with compile_expression and run the block with eval_code. The
 * list-literal path compiles the same way but walks every instruction first, refusing variables
 * and calls before anything runs. CallTarget checks the named function against the table's flags
 * and argument counts, then hands it to the hooks that fn_set_call_target_hooks copies into
 * s_target_hooks.
 */
#include "runtime/calc/fn/fn_eval.h"

#include "platform/kernel/resource.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"

#include <cstring>
#include <vector>

namespace {

constexpr int kStatusNotTarget = 47;
constexpr int kStatusNoTarget = 48;
constexpr int kStatusNoWindow = 18; // the runtime's own window is missing
constexpr uint32_t kInCallTargetEntry = 7754; // "in CallTarget", where status 18 arose
constexpr int kStatusTooFew = 29;
constexpr int kStatusTooMany = 15;
constexpr int kStatusNoVariable = 22;

// The text of an error code with "%s" filled from detail; empty for 0 and stop codes.
std::string error_message(int code, const char* detail, int offset, int length)
{
    // Any code at or below zero yields empty text without asking for a message block.
    if (code <= 0)
        return {};
    MemHandle block = eval_error_text(code, detail, offset, length);
    // The text is copied out of the block before it is freed; a null block gives empty text, and
    // mem_free is called either way.
    std::string text = block ? static_cast<const char*>(mem_address(block)) : "";
    mem_free(block);
    return text;
}

std::string name_message(int code, const char* name)
{
    // The whole name is the marked span: a name of 5 characters gives offset 0 and length 5.
    return error_message(code, name, 0, int(std::strlen(name)));
}

// The refusal of an instruction a list literal may not hold, 0 for one it may.
int literal_refusal(
    uint32_t context, const CodeInstruction& instruction, const uint8_t* data, std::string& message)
{
    // Zeroed so that a case which never fills it still passes an empty, terminated name.
    char name[kVarNameMax * 2 + 8] = {};
    switch (instruction.opcode) {
    case kOpCall:
        // The called function's index is read as a little-endian 16-bit value two bytes into the
        // operand data; without data, index 0 is named.
        eval_function_display_name(data ? int(plat::load_u16le(data + 2)) : 0, name, sizeof name);
        message = name_message(kEvalNoFunction, name);
        return kEvalNoFunction;
    case kOpPushVar:
    case kOpPushVarRef:
    case kOpAssignDirect:
    case kOpPushIconVar:
    case kOpAssignElement:
    case kOpPushIconVarRef:
    case kOpAssign:
    case kOpForInStep:
    case kOpForInStepElement:
        // Only the two push opcodes have their name looked up; the other variable and assignment
        // opcodes are refused with the name left empty.
        if (data && (instruction.opcode == kOpPushVar || instruction.opcode == kOpPushVarRef))
            eval_variable_display_name(context, name, sizeof name, var_ref_load(data));
        message = name_message(kStatusNoVariable, name);
        return kStatusNoVariable;
    // Any other instruction, constants and operators among them, is allowed.
    default: return 0;
    }
}

// Compiles text as one expression: 0 with the block, or the error with its message.
int compile_expression(uint32_t context, const char* text, char decimal, char separator,
    std::vector<uint8_t>& block, std::string& message)
{
    int offset = 0, length = 0;
    // Offset and length locate the error within text and go into the message.
    int error = code_compile(
        context, text, block, kCompileExpression, decimal, separator, &offset, &length);
    if (error)
        message = error_message(error, text, offset, length);
    return error;
}

} // namespace

void fn_report_eval(int status, const std::string& message)
{
    // Without a variable setter nothing is written.
    auto set = calc_hooks().var_set;
    if (!set)
        return;
    uint32_t context = sysfn_current_icon();
    ScriptValue v;
    // One value is reused: first the status integer, then the message text, and it is freed once
    // after the second write.
    val_set_integer(status, v);
    set(context, kVarEvalStatus, 0, v);
    fn_set_text(v, message);
    set(context, kVarEvalMessage, 0, v);
    val_free(v);
}

bool fn_text_is_list_literal(const char* text)
{
    // Only space, tab, CR and LF are skipped, so "  [1,2]" counts as a list and "x[1]" does not.
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    return *text == '[';
}

int fn_eval_list_literal(
    uint32_t context, const char* text, ScriptValue& result, std::string& message)
{
    // result starts empty, so every early return leaves it empty.
    val_init(result);
    std::vector<uint8_t> block;
    int status = compile_expression(context, text, 0, 0, block, message);
    if (status)
        return status;
    CodeIterator it;
    code_iter_init(it, block.data());
    CodeInstruction instruction;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Every instruction is checked before any runs, so "[1, x]" is refused with 22 before
    // eval_code is reached; the first refusal found is returned.
    while (code_iter_next(it, &instruction, &data, &size))
        if (int refusal = literal_refusal(context, instruction, data, message))
            return refusal;
    status = eval_code(context, block.data(), block.size(), result, 0);
    // The message is rebuilt from the run's status, replacing any earlier text; on success it
    // becomes empty.
    message = error_message(status, "", 0, 0);
    return status;
}

namespace {

// Eval and EvalAssign: the optional decimal character and list separator; "," as the decimal
// character makes ";" the separator unless one is given.
void eval_text(int argc, ScriptValue* args, ScriptValue& result, int allow_assignment)
{
    std::string text = ArgText(args[0]).str();
    // Only the first character counts, so "comma" gives ","; an empty text gives its terminating
    // NUL, the same as leaving the argument out.
    char decimal = argc >= 2 ? fn_text_arg(argc, args, 1)[0] : 0;
    char separator = argc >= 3 ? fn_text_arg(argc, args, 2)[0] : 0;
    // Eval(t, ",") therefore compiles with "," and ";"; a third argument, when given, is kept.
    if (decimal == ',' && separator == 0)
        separator = ';';
    uint32_t context = sysfn_current_icon();
    std::vector<uint8_t> block;
    std::string message;
    int status = compile_expression(context, text.c_str(), decimal, separator, block, message);
    if (status == 0) {
        status = eval_code(context, block.data(), block.size(), result, allow_assignment);
        message = error_message(status, "", 0, 0);
    }
    // On any failure whatever the run left in result is freed.
    if (status != 0)
        val_free(result);
    // The outcome is reported on success too, as EvalStatus 0 and an empty EvalMessage.
    fn_report_eval(status, message);
}

void fn_eval(int argc, ScriptValue* args, ScriptValue& result) { eval_text(argc, args, result, 0); }
void fn_eval_assign(int argc, ScriptValue* args, ScriptValue& result)
{
    eval_text(argc, args, result, 1);
}

// While default-constructed, all three hooks are null.
CallTargetHooks s_target_hooks;

// Linked only when the hook exists and answers nonzero.
bool linked() { return s_target_hooks.linked && s_target_hooks.linked(); }

// The call goes to the target when the link has one; without it every call that a target
// could take finds none (48) and is only reported.
void fn_call_target(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string name = ArgText(args[0]).str();
    int id = sysfn_find(name.c_str());
    int further = argc - 1;
    int status = kStatusNoTarget;
    // The checks run in order and the first failure wins. A known target function with a minimum
    // of 2, given one argument after the name, ends with 29.
    if (id == 0)
        status = kEvalNoFunction;
    else if (!sysfn_has_flag(id, kSysFnOnTarget))
        status = kStatusNotTarget;
    else if (further < sysfn_min_args(id))
        status = kStatusTooFew;
    else if (further > sysfn_max_args(id))
        status = kStatusTooMany;
    std::string text;
    // Only a call that passed every check, keeping 48, reaches the target.
    if (status == kStatusNoTarget && linked() && s_target_hooks.call) {
        // The three result slots are initialised before the call and freed after it, since the
        // caller owns them.
        ScriptValue results[3];
        for (ScriptValue& v : results)
            val_init(v);
        status = s_target_hooks.call(id, further, args + 1, results);
        // A string in the first result becomes the message and takes precedence over the built
        // messages below.
        if (val_type(results[0]) == kValString)
            text = ArgText(results[0]).str();
        // For functions flagged for I/O, the third result is stored as IOStatus.
        if (sysfn_has_flag(id, kSysFnIoStatus) && calc_hooks().var_set)
            calc_hooks().var_set(sysfn_current_icon(), kVarIoStatus, 0, results[2]);
        for (ScriptValue& v : results)
            val_free(v);
    }
    bool named = status == kEvalNoFunction || status == kStatusNotTarget;
    // Status 18 without target text gets the loaded location text in place of a name.
    if (text.empty() && status == kStatusNoWindow) {
        char where[64] = {};
        plat::load_string(plat::ModuleHandle {}, kInCallTargetEntry, where, int(sizeof where));
        text = name_message(status, where);
    } else if (text.empty()) {
        text = named ? name_message(status, name.c_str()) : error_message(status, "", 0, 0);
    }
    fn_report_eval(status, text);
    // Statuses 48 through 51 go to refused only when linked; an unlinked call ending in 48 is only
    // reported.
    if (status >= kStatusNoTarget && status <= kStatusNoTarget + 3 && linked()
        && s_target_hooks.refused)
        s_target_hooks.refused(status);
    // CallTarget's own result is always empty; what the target answers reaches the script only
    // through the system variables.
    val_init(result);
}

const SysFnBinding kEvalFunctions[] = {
    { 54, fn_eval }, // Eval
    { 68, fn_eval_assign }, // EvalAssign
    { 243, fn_call_target }, // CallTarget
};

} // namespace

void fn_bind_eval_functions() { fn_bind_all(kEvalFunctions); }

void fn_set_call_target_hooks(const CallTargetHooks* hooks)
{
    // A null pointer resets every hook to null, so CallTarget falls back to reporting 48.
    s_target_hooks = hooks ? *hooks : CallTargetHooks {};
}

const CallTargetHooks& fn_call_target_hooks() { return s_target_hooks; }
