/*
 * Exposes the 56 course-management entries to scripts as system functions and CMI system
 * variables, and serves each entry from a script global. cmi_call looks for a global named with
 * the entry's CMI name, then with its KL-prefixed name, and calls the first one it finds. When
 * neither exists it raises an error prompt, which the user can silence until
 * cmi_reset_error_prompt. Reading a variable calls its entry without arguments and converts the
 * result; writing one maps the value or its truth to a set entry. cmi_install binds the
 * calculations and the end-of-session hook, and cmi_reset unbinds the variables and the hook.
 */
#include "runtime/plugins/course.h"

#include "runtime/calc/fn_common.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/sysvar.h"
#include "runtime/engine/exec_hooks.h"
#include "runtime/engine/session.h"
#include "runtime/files/clock.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/plugins/scripting.h"

#include <array>
#include <utility>

namespace {

// The table's rows of the 56 entries, in entry order: CMIGetUserID to CMINewLesson at 264-313;
// 314-317 are the posted-place functions, so CMIInitialize to CMIGetLastError follow at 318.
constexpr int kIndexFirstCmi = 264;
constexpr int kCmiFirstRun = 50;
constexpr int kIndexSecondCmi = 318;
// Entry numbers are 1-based: entry 50 maps to 264 + 49 = 313, and entry 51 maps to 318 + 51 - 50 -
// 1 = 318.
constexpr int cmi_index(int entry)
{
    return entry <= kCmiFirstRun ? kIndexFirstCmi + entry - 1
                                 : kIndexSecondCmi + entry - kCmiFirstRun - 1;
}
// Holds only while kCmiEntries is 56, the last entry landing on row 323.
static_assert(cmi_index(kCmiEntries) == 323);

// The piece's course-management options: class byte 11 of its top icon.
constexpr uint32_t kAttrReportScore = 0x20B0308;
constexpr uint32_t kAttrReportTime = 0x20B0410;
constexpr uint32_t kAttrLogOut = 0x20B0520;

// Index 0 is empty so that entry numbers index the table directly.
const char* const kNames[kCmiEntries + 1] = { "", "CMIGetUserID", "CMIGetUserName",
    "CMIGetLocation", "CMIGetStatus", "CMIGetScore", "CMIGetAttempt", "CMIGetData", "CMIGetConfig",
    "CMIGetPath", "CMIGetTime", "CMIIsCompleted", "CMIIsStarted", "CMISetLocation", "CMISetStatus",
    "CMISetScore", "CMISetData", "CMISetTime", "CMISetCompleted", "CMISetStarted",
    "CMIReadComplete", "CMIIsPassed", "CMIIsFailed", "CMIGetCourseID", "CMIGetObjCount",
    "CMIGetObjID", "CMIGetObjScore", "CMIGetObjStatus", "CMIIsObjCompleted", "CMIIsObjStarted",
    "CMIIsObjPassed", "CMIIsObjFailed", "CMIGetAttemptScore", "CMIGetAttemptStatus",
    "CMIIsAttemptCompleted", "CMIIsAttemptStarted", "CMIIsAttemptPassed", "CMIIsAttemptFailed",
    "CMIGetMasteryScore", "CMIGetCustomField", "CMIGetDemographics", "CMISetPassed", "CMISetFailed",
    "CMISetTimedOut", "CMISetLoggedOut", "CMISetObj", "CMIAddComment", "CMIAddInteraction",
    "CMIAddInteractionEx", "CMISetCustomField", "CMINewLesson", "CMIInitialize", "CMIFinish",
    "CMIFlush", "CMILogin", "CMILogout", "CMIGetLastError" };

// Cleared when the user presses button 2 of the error message; while it is clear cmi_error_prompt
// shows nothing and returns 0.
bool g_errors_on = true;

// The system function of entry N: the caller's arguments unchanged, the result converted to
// the function's result type.
template <int N> void cmi_function(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)cmi_call(result, argc, N, args);
    // Results of other types are left exactly as the script returned them.
    int type = sysfn_desc(kSysFnFirstId + cmi_index(N)).result_type;
    if (type == kValString || type == kValInteger)
        val_convert(result, type);
}

// Expands over 0..55 to bind entries 1..56, each with its own instantiated function.
template <size_t... I> void bind_functions(std::index_sequence<I...>)
{
    ((void)sysfn_bind(cmi_index(int(I) + 1), cmi_function<int(I) + 1>), ...);
}

// A call with one calculation value, its result ignored.
void call_with(int entry, const ScriptValue* value)
{
    // The value is copied into arg so the callee can change or consume it without touching the
    // caller's value; with no value, argc is 0 and args is null.
    ScriptValue out;
    val_init(out);
    ScriptValue arg;
    if (value)
        val_copy(arg, *value);
    (void)cmi_call(out, value ? 1 : 0, entry, value ? &arg : nullptr);
    if (value)
        val_free(arg);
    val_free(out);
}

void call_with_integer(int entry, int32_t x)
{
    ScriptValue v;
    val_set_integer(x, v);
    call_with(entry, &v);
}

struct VarEntry {
    uint16_t variable;
    int entry;
    int type; // kValString (cut to 1023), kValInteger or kValLogical
};
// Each readable variable with the entry that supplies it and the type its result is converted to.
const VarEntry kReaders[] = {
    { kSvCMIUserID, 1, kValString },
    { kSvCMIUserName, 2, kValString },
    { kSvCMIStatus, 4, kValString },
    { kSvCMIData, 7, kValString },
    { kSvCMIConfig, 8, kValString },
    { kSvCMIPath, 9, kValString },
    { kSvCMICourseID, 23, kValString },
    { kSvCMIScore, 5, kValInteger },
    { kSvCMIAttemptCount, 6, kValInteger },
    { kSvCMITime, 10, kValInteger },
    { kSvCMIObjCount, 24, kValInteger },
    { kSvCMIMasteryScore, 38, kValInteger },
    { kSvCMICompleted, 11, kValLogical },
    { kSvCMIStarted, 12, kValLogical },
    { kSvCMIPassed, 21, kValLogical },
    { kSvCMIFailed, 22, kValLogical },
};

void read_variable(uint16_t id, uint32_t, ScriptValue& out)
{
    for (const VarEntry& row : kReaders) {
        // Variable ids are relative to kSysVarFirstId; an id with no row leaves out unchanged.
        if (row.variable != id - kSysVarFirstId)
            continue;
        ScriptValue got;
        val_init(got);
        (void)cmi_call(got, 0, row.entry, nullptr);
        if (row.type == kValString) {
            val_convert(got, kValString);
            std::string text;
            {
                ArgText t(got);
                text = t.str();
            }
            // A string longer than kCmiTextLimit is cut to that length, not rejected.
            if (text.size() > kCmiTextLimit)
                text.resize(kCmiTextLimit);
            val_free(out);
            fn_set_text(out, text);
        } else if (row.type == kValInteger) {
            val_convert(got, kValInteger);
            val_free(out);
            val_set_integer(val_integer(got), out);
        } else {
            // Logical results are stored as the integer 1 or 0.
            int truth = val_is_true(got); // got is ours to change
            val_free(out);
            val_set_integer(truth ? 1 : 0, out);
        }
        val_free(got);
        return;
    }
}

// Writers: nonzero (or any value) calls the entry; a truth value of 0 may call another.
void write_variable(uint16_t id, uint32_t, ScriptValue& value)
{
    ScriptValue truth; // the truth test converts what it reads
    val_copy(truth, value);
    // The truth test runs on a copy because it converts the value it reads, and the original is
    // still passed on for score, time, status and data.
    bool on = val_is_true(truth) != 0;
    val_free(truth);
    switch (id - kSysVarFirstId) {
    case kSvCMICompleted:
        if (on)
            call_with(18, nullptr);
        break;
    case kSvCMIStarted:
        if (on)
            call_with(19, nullptr);
        break;
    case kSvCMIReadComplete:
        if (on)
            call_with(20, nullptr);
        break;
    case kSvCMITimedOut:
        if (on)
            cmi_set_timed_out();
        break;
    case kSvCMILoggedOut:
        if (on)
            call_with(kCmiSetLoggedOut, nullptr);
        break;
    // Passed set to 0 calls CMISetFailed, so this switch always reports one outcome or the other.
    case kSvCMIPassed: call_with(on ? kCmiSetPassed : kCmiSetFailed, nullptr); break;
    case kSvCMIFailed:
        // 0 reports a pass: the two switches are each other's opposite.
        call_with(on ? kCmiSetFailed : kCmiSetPassed, nullptr);
        break;
    case kSvCMIScore: call_with(kCmiSetScore, &value); break;
    case kSvCMITime: call_with(kCmiSetTime, &value); break;
    case kSvCMIStatus: call_with(14, &value); break;
    case kSvCMIData: call_with(16, &value); break;
    default: break;
    }
}

// The readable variables that also accept writes, plus the write-only ones bound separately below.
constexpr uint16_t kWritten[]
    = { kSvCMICompleted, kSvCMIStarted, kSvCMIReadComplete, kSvCMITimedOut, kSvCMILoggedOut,
          kSvCMIPassed, kSvCMIFailed, kSvCMIScore, kSvCMITime, kSvCMIStatus, kSvCMIData };

bool written(uint16_t id)
{
    for (uint16_t w : kWritten)
        if (w == id)
            return true;
    return false;
}

void bind_variables(bool on)
{
    for (const VarEntry& row : kReaders)
        (void)sysvar_bind(row.variable, on ? read_variable : nullptr,
            on && written(row.variable) ? write_variable : nullptr);
    // These three have no reader row, so they are bound write-only.
    for (uint16_t id : { kSvCMIReadComplete, kSvCMITimedOut, kSvCMILoggedOut })
        (void)sysvar_bind(id, nullptr, on ? write_variable : nullptr);
}

} // namespace

std::string cmi_name(int entry, bool second)
{
    if (entry < 1 || entry > kCmiEntries)
        return "";
    // The KL name swaps the "CMI" prefix for "KL", e.g. CMIGetUserID becomes KLGetUserID.
    std::string name = kNames[entry];
    return second ? "KL" + name.substr(3) : name;
}

int cmi_call(ScriptValue& out, int argc, int entry, ScriptValue* args)
{
    // out is emptied first, so a missing global leaves an empty result.
    val_free(out);
    val_init(out);
    for (bool second : { false, true }) {
        std::string name = cmi_name(entry, second);
        if (!name.empty() && splx_find_global(name)) {
            (void)script_plexa_call(out, argc, kPlexaCallGlobal, nullptr, name.c_str(), 0, args);
            return 0;
        }
    }
    return cmi_error_prompt(1);
}

int cmi_error_prompt(int)
{
    if (!g_errors_on)
        return 0;
    int pressed = msg_show(kMsgCourse);
    if (pressed == 2)
        g_errors_on = false;
    return pressed;
}

void cmi_set_timed_out() { call_with(kCmiSetTimedOut, nullptr); }

void cmi_end_session()
{
    // The piece's top icon is icon 1 of the current piece slot, where the three report options are
    // stored.
    IconId top = node_make_icon(uint32_t(piece_slot()), 1);
    if (node_get_attr(top, kAttrReportScore)) {
        ScriptValue total;
        val_init(total);
        // The total score is read as a system variable and sent as an integer score.
        sysvar_read(0, uint16_t(kSysVarFirstId + kSvTotalScore), 0, total);
        val_convert(total, kValInteger);
        call_with_integer(kCmiSetScore, val_integer(total));
        val_free(total);
    }
    if (node_get_attr(top, kAttrReportTime)) {
        uint8_t stored[kSessionBlockSize];
        exec_get_session_info(stored);
        SessionBlock block = session_decode(stored);
        // Seconds since the session started, truncated: 90500 ms elapsed sends 90.
        call_with_integer(kCmiSetTime, int32_t((clock_now_ms() - block.session_start) / 1000));
    }
    if (node_get_attr(top, kAttrLogOut))
        call_with(kCmiSetLoggedOut, nullptr);
}

void cmi_bind_calculations()
{
    bind_functions(std::make_index_sequence<kCmiEntries>());
    bind_variables(true);
}

void cmi_install()
{
    cmi_bind_calculations();
    ExecHooks exec = exec_hooks();
    exec.cmi_end_session = cmi_end_session;
    exec_set_hooks(&exec);
}

void cmi_reset()
{
    // Unbinding passes null readers and writers for every bound variable; the system functions
    // stay as bound.
    bind_variables(false);
    ExecHooks exec = exec_hooks();
    exec.cmi_end_session = nullptr;
    exec_set_hooks(&exec);
}

void cmi_reset_error_prompt() { g_errors_on = true; }
