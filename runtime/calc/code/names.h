// Names of calculations: variables and icon titles resolved at compile time, the names that
// rebuilt source shows for ids, and the texts of calculation errors. Variables and user
// functions live in modules above calc, which fill the name hooks at start-up; empty, a
// variable name is not defined (kScriptErrUnknownVariable), a rebuilt variable shows
// "DeletedVariable", and a name no system function has is not defined
// (kScriptErrUnknownFunction).
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/mem.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Calculation errors. The text of code n is string-table entry 8720 + n, its "%s" the offending
// name, title or text; 33 to 42 have none.
enum ScriptError : int {
    kScriptErrTooLong = 1,
    kScriptErrPartTooLong = 2,
    kScriptErrMissingQuote = 3,
    kScriptErrUnknownOperator = 4,
    kScriptErrSyntax = 5,
    kScriptErrOperatorUse = 6,
    kScriptErrTestArguments = 7, // Test() without its two or three arguments
    kScriptErrNoRightParen = 8,
    kScriptErrNoLeftParen = 9, // after a function name
    kScriptErrTooComplex = 10,
    kScriptErrNoMemory = 11,
    kScriptErrImproperAssignment = 12,
    kScriptErrNoAssignment = 13,
    kScriptErrNoOperand = 14,
    kScriptErrTooManyArguments = 15,
    kScriptErrNotVariable = 16, // an argument that must be a variable name
    kScriptErrNoStatement = 17,
    kScriptErrInternal = 18,
    kScriptErrNoExpression = 19,
    kScriptErrCallbackParameter = 20,
    kScriptErrUnknownFunction = 21,
    kScriptErrUnknownVariable = 22,
    kScriptErrUnknownIcon = 23,
    kScriptErrNoAtVariable = 24, // a system variable that takes no "@"
    kScriptErrCustomAt = 25, // a custom variable with "@"
    kScriptErrAmbiguousTitle = 26,
    kScriptErrNameTooLong = 27,
    kScriptErrReservedTitle = 28,
    kScriptErrTooFewArguments = 29,
    kScriptErrCalcOnlyFunction = 30,
    kScriptErrReservedWord = 31,
    kScriptErrAtInLibrary = 32,
    kScriptErrNoStatementStart = 33, // a line that starts no statement
    kScriptErrNoEndIf = 34, // "end" without "if"
    kScriptErrNoThen = 35,
    kScriptErrNoEnd = 36,
    kScriptErrRepeatLine = 37, // a repeat header not ended by a line end
    kScriptErrRepeatForm = 38, // "repeat" without "while" or "with"
    kScriptErrNoEndRepeat = 39, // "end" without "repeat"
    kScriptErrRepeatHeader = 40,
    kScriptErrOutsideLoop = 41, // "exit repeat" or "next repeat" outside a loop
    kScriptErrNoSignature = 42, // a user function without a signature
    kScriptErrSymbol = 43,
    kScriptErrList = 44,
    kScriptErrNoRightBracket = 45,
    kScriptErrSubscript = 46,
    kScriptErrTargetFunction = 47,
    kScriptErrTargetNotFound = 48,
    kScriptErrTargetModal = 49,
    kScriptErrTargetRunning = 50,
    kScriptErrTargetToolbox = 51,
    kScriptErrBadParameter = 52,
    kScriptErrBadVariableName = 53,
    kScriptErrVariableExists = 54,
    kScriptErrFailed = 55,
    kScriptErrCalcOnlyVariable = 56,
};
// Codes above this read as kScriptErrInternal with the code as its text.
constexpr int kScriptErrTextMax = 57;

// Variable id classes.
constexpr uint16_t kVarFirstSystem = 8193;
constexpr uint16_t kLastUserVariable = kVarFirstSystem - 1;
constexpr uint32_t kDeletedVariableEntry = 1236;
constexpr uint16_t kVarFirstCustom = 12289;
constexpr uint16_t kVarIconOfTitle = 8374; // a bare @"title": the titled icon's id
constexpr int kVarNameMax = 40;

// Traits of a system variable.
enum : uint32_t {
    kSysVarReserved = 1, // may not be named at all
    kSysVarAtAllowed = 2, // may take an "@" part
    kSysVarAssignable = 4,
    kSysVarCalcOnly = 8, // only in the code of a calculation icon
};

struct CalcNameHooks {
    // 1 with the id of the custom variable of that name.
    int (*var_find_custom)(const char* name, uint16_t* id);
    // 1 with the id of the file's user variable of that name, else the system variable's.
    int (*var_find_id)(int file_slot, const char* name, uint16_t* id);
    // 1 with the variable's current name.
    int (*var_display_name)(int file_slot, uint16_t id, char* out, size_t size);
    // 1 with the id of the user function of that name in the file's libraries.
    int (*ucode_find_function)(int file_slot, const char* name, int* id);
    // The function's signature, null when it has none.
    const char* (*ucode_signature)(int id);
    // 1 with the function's current name.
    int (*ucode_function_name)(int id, char* out, size_t size);
    // 1 when the function's library can be found (it then takes any argument count).
    int (*ucode_library_located)(int id);
    // 1 with the count of arguments it needs when the function is a scripting Plexa's global
    // handler (it has no signature).
    int (*ucode_plexa_arg_count)(int id, int* count);
};

// The entries by name: the engine fills them all (engine_init, cleared by engine_term); the
// piece maker and the compiler's tests put their own table in its place while they compile.
inline constexpr HookEntry kCalcNameHooksRows[] = {
    HOOK_ENTRY(CalcNameHooks, var_find_custom, installed),
    HOOK_ENTRY(CalcNameHooks, var_find_id, installed),
    HOOK_ENTRY(CalcNameHooks, var_display_name, installed),
    HOOK_ENTRY(CalcNameHooks, ucode_find_function, installed),
    HOOK_ENTRY(CalcNameHooks, ucode_signature, installed),
    HOOK_ENTRY(CalcNameHooks, ucode_function_name, installed),
    HOOK_ENTRY(CalcNameHooks, ucode_library_located, installed),
    HOOK_ENTRY(CalcNameHooks, ucode_plexa_arg_count, installed),
};
static_assert(hook_rows_cover(sizeof(CalcNameHooks), std::size(kCalcNameHooksRows)));

// The system variables' traits (engine_sysvar; the piece maker and tests install their own);
// empty: "@" allowed, nothing else.
struct CalcSysVarHooks {
    uint32_t (*sysvar_traits)(uint16_t id);
};
inline constexpr HookEntry kCalcSysVarHooksRows[] = {
    HOOK_ENTRY(CalcSysVarHooks, sysvar_traits, installed),
};
static_assert(hook_rows_cover(sizeof(CalcSysVarHooks), std::size(kCalcSysVarHooksRows)));

// The piece maker's icons: 1 with the node number of the icon so titled and whether it is the
// only one. The program leaves it empty, and the file's node tree answers.
struct CalcTitleHooks {
    int (*icon_find_title)(int file_slot, const char* title, uint16_t* node, int* unique);
};
inline constexpr HookEntry kCalcTitleHooksRows[] = {
    HOOK_ENTRY(CalcTitleHooks, icon_find_title, tests),
};
static_assert(hook_rows_cover(sizeof(CalcTitleHooks), std::size(kCalcTitleHooksRows)));

// Copies the table (null: all entries empty).
void calc_set_name_hooks(const CalcNameHooks* hooks);
const CalcNameHooks& calc_name_hooks();

// A VariableRef {id, at-flag, icon number} as the compiler stores it.
struct VariableRef {
    uint16_t id;
    uint16_t at_flag; // 1: the icon comes from the expression after "@" at run time
    uint16_t icon; // 0: the current icon
};
void var_ref_store(const VariableRef& ref, uint8_t* out6);
VariableRef var_ref_load(const uint8_t* in6);

// True when the context icon (file slot << 16 | node) is node 2 of its file or lies below it.
bool eval_in_library(uint32_t context);
// Resolves a variable name: at_text null without "@", "" for an icon computed at run time,
// else the icon's title. 0 or a ScriptError from kScriptErrUnknownVariable to
// kScriptErrReservedTitle, kScriptErrReservedWord or kScriptErrAtInLibrary.
[[nodiscard]] int eval_resolve_variable_name(
    uint32_t context, const char* name, const char* at_text, VariableRef* out);
// 0 with the node number of the titled icon of the file; kScriptErrUnknownIcon,
// kScriptErrAmbiguousTitle or kScriptErrReservedTitle.
[[nodiscard]] int eval_resolve_icon_title(int file_slot, const char* title, uint16_t* node);
bool eval_is_assignable(const VariableRef& ref);
// True when the variable may be used only in a calculation icon.
bool eval_is_calc_only_variable(const VariableRef& ref);
// The text standing for the variable in rebuilt source (name, name@"title" or name@).
void eval_variable_display_name(uint32_t context, char* out, size_t size, const VariableRef& ref);
// Appends the title in double quotes, its quotes and backslashes escaped by a backslash.
void eval_append_quoted_title(std::string& out, const char* title);
// The name of a system or user function, "DeletedFunction" when neither knows the id.
void eval_function_display_name(int id, char* out, size_t size);

// The message for an error code: entry 8720 + code with "%s" the length characters of text
// from offset (clamped to the text); codes outside 0..kScriptErrTextMax read as
// kScriptErrInternal's text with the code. A block the caller owns; null when memory ran out.
MemHandle eval_error_text(int code, const char* text, int offset, int length);
