// Eval, EvalAssign and CallTarget, and the outcome they and List report: the status goes to
// the system variable EvalStatus and its text to EvalMessage, through the variable hook.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/value.h"

#include <cstdint>
#include <string>

constexpr uint16_t kVarEvalStatus = 8288;
constexpr uint16_t kVarEvalMessage = 8289;
constexpr uint16_t kVarIoStatus = 8316;

// Writes status and message to EvalStatus and EvalMessage.
void fn_report_eval(int status, const std::string& message);
// True when the first character after white space is "[".
bool fn_text_is_list_literal(const char* text);
// Compiles and runs a list literal: constants, symbols and lists (operators over them too),
// never a variable (22) or a call (21), which could change something. The status, with its
// message; result gets the list (empty on failure).
[[nodiscard]] int fn_eval_list_literal(
    uint32_t context_icon, const char* text, ScriptValue& result, std::string& message);

// What CallTarget needs of the link to an authoring program, filled by the link's module.
// Empty: no target, so every call answers 48 and nothing is sent.
struct CallTargetHooks {
    // 1 when the runtime was started with a target icon.
    int (*linked)() = nullptr;
    // Sends the function and its arguments to the target: the code (0 success), with the
    // target's three result values in results (owned by the caller).
    int (*call)(int id, int argc, ScriptValue* args, ScriptValue* results) = nullptr;
    // The target refused (48-51): the wizard says why and the runtime quits.
    void (*refused)(int status) = nullptr;
};
inline constexpr HookEntry kCallTargetHooksRows[] = {
    HOOK_ENTRY(CallTargetHooks, linked, installed), // ui: wizard
    HOOK_ENTRY(CallTargetHooks, call, installed), // ui: wizard
    HOOK_ENTRY(CallTargetHooks, refused, installed), // ui: wizard
};
static_assert(hook_rows_cover(sizeof(CallTargetHooks), std::size(kCallTargetHooksRows)));
void fn_set_call_target_hooks(const CallTargetHooks* hooks);
const CallTargetHooks& fn_call_target_hooks();
