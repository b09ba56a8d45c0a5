/*
 * Connects the course-management entries of the calculation language (the CMI functions and
 * variables) to global handlers in the running script. Each of the 56 entries is bound as a system
 * function that forwards its arguments through cmi_call. cmi_call looks for a global named after
 * the entry, first in its CMI form and then in its KL form, and raises the error prompt when
 * neither exists. System variables read and write through the same entries, and the attempt and
 * objective lists are built once per session and cached. cmi_install installs the engine's course
 * hooks, which report interactions, time-outs and the end of a session; cmi_reset drops the
 * caches, the variable bindings and the hooks.
 */
#include "runtime/plugins/piece/course.h"

#include "platform/kernel/clock.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/clock.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/plugins/piece/scripting.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The table's rows of the 56 entries, in entry order: CMIGetUserID to CMINewLesson at 264-313;
// 314-317 are the posted-place functions, so CMIInitialize to CMIGetLastError follow at 318.
constexpr int kIndexFirstCmi = 264;
constexpr int kCmiFirstRun = 50;
constexpr int kIndexSecondCmi = 318;
// Maps entries 1 to 56 onto table rows. Entry 1 gives 264 and entry 50 gives 313; entry 51 jumps
// over the four posted-place rows to 318, and entry 56 gives 323, as the assertion checks.
constexpr int cmi_index(int entry)
{
    return entry <= kCmiFirstRun ? kIndexFirstCmi + entry - 1
                                 : kIndexSecondCmi + entry - kCmiFirstRun - 1;
}
static_assert(cmi_index(kCmiEntries) == 323);

// The piece's course-management options: class byte 11 of its top icon.
constexpr uint32_t kAttrReportScore = 0x20B0308;
constexpr uint32_t kAttrReportTime = 0x20B0410;
constexpr uint32_t kAttrLogOut = 0x20B0520;

// The interaction report's sources.
constexpr uint16_t kPropInteractionId = 1052;
constexpr uint16_t kPropObjectiveId = 1053;
constexpr uint16_t kPropWeighting = 1054;
constexpr uint16_t kPropInteractionType = 1055;
// When the title stands in for a missing ID, it is cut to 99 characters; the list of correct
// responses is cut to 999.
constexpr size_t kInteractionTitleLimit = 99;
constexpr size_t kCorrectListLimit = 999;

// Indexed by entry number, so row 0 is an empty placeholder and cmi_name can use the entry
// directly.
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

// Decides whether cmi_error_prompt shows its message. It is cleared when the user presses button 2
// and set again only by cmi_reset_error_prompt.
bool g_errors_on = true;

// The system function of entry N: the caller's arguments unchanged, the result converted to
// the function's result type.
template <int N> void cmi_function(int argc, ScriptValue* args, ScriptValue& result)
{
    (void)cmi_call(result, argc, N, args);
    // Only string and integer results are converted; any other result type passes through as the
    // script returned it.
    int type = sysfn_desc(kSysFnFirstId + cmi_index(N)).result_type;
    if (type == kValString || type == kValInteger)
        val_convert(result, type);
}

template <size_t... I> void bind_functions(std::index_sequence<I...>)
{
    ((void)sysfn_bind(cmi_index(int(I) + 1), cmi_function<int(I) + 1>), ...);
}

// A call with one calculation value, its result ignored.
void call_with(int entry, const ScriptValue* value)
{
    ScriptValue out;
    val_init(out);
    // The value is copied, so the handler gets its own argument and the caller's value stays
    // unchanged. Without a value the call has no arguments.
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
// These are the readers of the scalar variables: each row names the variable, the entry that
// answers it (called with no argument) and how the answer is shaped. Only the rows listed in
// kWritten also get a writer.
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

// Calls the entry (with the number when it is not 0) and sets out to its answer as a text cut
// to limit, an integer or a truth value 0 or 1.
void read_entry(int entry, int32_t number, int type, size_t limit, ScriptValue& out)
{
    ScriptValue got;
    val_init(got);
    ScriptValue arg;
    // The argument is always made but passed only when number is nonzero. Scalar reads therefore
    // call the entry with no arguments, and list items call it with their 1-based index.
    val_set_integer(number, arg);
    (void)cmi_call(got, number ? 1 : 0, entry, number ? &arg : nullptr);
    if (type == kValString) {
        val_convert(got, kValString);
        std::string text;
        {
            // The text is copied out inside its own block, so the ArgText view is gone before got
            // is freed.
            ArgText t(got);
            text = t.str();
        }
        // Longer answers are cut, not refused: a 300-character answer read for a list property
        // keeps its first 199.
        if (text.size() > limit)
            text.resize(limit);
        val_free(out);
        fn_set_text(out, text);
    } else if (type == kValInteger) {
        val_convert(got, kValInteger);
        val_free(out);
        val_set_integer(val_integer(got), out);
    } else {
        int truth = val_is_true(got); // got is ours to change
        val_free(out);
        val_set_integer(truth ? 1 : 0, out);
    }
    val_free(got);
}

// The attempts and objectives: a property list per one, made on the first read and kept until
// the session ends.
constexpr size_t kCmiListTextLimit = 199;
// At most 1000 attempts or objectives are read, whatever count the script reports.
constexpr int32_t kCmiListCountLimit = 1000;
struct ListProperty {
    const char* name;
    int entry;
    int type;
};
// made records whether list holds a built list; free_list frees it only then.
struct CachedList {
    int count_entry;
    std::vector<ListProperty> properties;
    ScriptValue list;
    bool made;
};
// Attempts take their count from entry 6. Each attempt then reads the listed properties, in this
// order, from their entries with the attempt's index.
CachedList g_attempts { 6,
    { { "Score", 32, kValInteger }, { "Status", 33, kValString }, { "Completed", 34, kValLogical },
        { "Failed", 37, kValLogical }, { "Passed", 36, kValLogical },
        { "Started", 35, kValLogical } },
    {}, false };
CachedList g_objectives { 24,
    { { "ID", 25, kValString }, { "Score", 26, kValInteger }, { "Status", 27, kValString },
        { "Completed", 28, kValLogical }, { "Failed", 31, kValLogical },
        { "Passed", 30, kValLogical }, { "Started", 29, kValLogical } },
    {}, false };

bool build_list(CachedList& cached)
{
    ScriptValue count;
    val_init(count);
    read_entry(cached.count_entry, 0, kValInteger, 0, count);
    // A negative count gives an empty list, and a count of 5000 gives 1000 items.
    int32_t n = std::clamp(val_integer(count), int32_t(0), kCmiListCountLimit);
    val_init(cached.list);
    if (!list_new(kValLinearList, 0, cached.list))
        return false;
    bool ok = true;
    for (int32_t i = 1; ok && i <= n; i++) {
        ScriptValue item;
        val_init(item);
        ok = list_new(kValPropList, 0, item);
        for (const ListProperty& p : cached.properties) {
            if (!ok)
                break;
            ScriptValue key, value;
            val_set_symbol(symdict_intern(p.name, 0), key);
            val_init(value);
            read_entry(p.entry, i, p.type, kCmiListTextLimit, value);
            // Each property is appended after the last one, so every item keeps the order of the
            // properties table.
            ok = list_prop_set_at(item, list_count(item) + 1, key, value) == 0;
            val_free(value);
        }
        ok = ok && list_append(cached.list, item) == 0;
        val_free(item);
    }
    // On any failure the partial list is freed and made stays false, so the next read asks the
    // script again.
    if (!ok) {
        val_free(cached.list);
        val_init(cached.list);
    }
    return ok;
}

void free_list(CachedList& cached)
{
    if (cached.made)
        val_free(cached.list);
    cached.made = false;
}

void read_list(CachedList& cached, ScriptValue& out)
{
    if (!cached.made)
        cached.made = build_list(cached);
    val_free(out);
    // The caller gets a copy, so changing it cannot alter the cache. If building or copying fails,
    // the result is an empty value.
    if (!cached.made || !fn_copy_list_value(cached.list, out))
        val_init(out);
}

void read_variable(uint16_t id, uint32_t, ScriptValue& out)
{
    // The variable's id arrives offset by kSysVarFirstId, hence the subtraction. An id without a
    // reader leaves out unchanged.
    if (id - kSysVarFirstId == kSvCMIAttempts)
        return read_list(g_attempts, out);
    if (id - kSysVarFirstId == kSvCMIObjectives)
        return read_list(g_objectives, out);
    for (const VarEntry& row : kReaders)
        if (row.variable == id - kSysVarFirstId)
            return read_entry(row.entry, 0, row.type, kCmiTextLimit, out);
}

// Writers: nonzero (or any value) calls the entry; a truth value of 0 may call another.
void write_variable(uint16_t id, uint32_t, ScriptValue& value)
{
    ScriptValue truth; // the truth test converts what it reads
    val_copy(truth, value);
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
    // Passed reports a pass or a fail by its truth value, so writing 0 reports a fail.
    case kSvCMIPassed: call_with(on ? kCmiSetPassed : kCmiSetFailed, nullptr); break;
    case kSvCMIFailed:
        // 0 reports a pass: the two switches are each other's opposite.
        call_with(on ? kCmiSetFailed : kCmiSetPassed, nullptr);
        break;
    // Score, time, status and data hand the written value itself to their entry, which receives a
    // copy through call_with.
    case kSvCMIScore: call_with(kCmiSetScore, &value); break;
    case kSvCMITime: call_with(kCmiSetTime, &value); break;
    case kSvCMIStatus: call_with(14, &value); break;
    case kSvCMIData: call_with(16, &value); break;
    default: break;
    }
}

// These variables get write_variable. The other kReaders rows are read-only.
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

// With on false, the readers and writers are removed, and the three stored variables get the
// table's stored writer back.
void bind_variables(bool on)
{
    for (const VarEntry& row : kReaders)
        (void)sysvar_bind(row.variable, on ? read_variable : nullptr,
            on && written(row.variable) ? write_variable : nullptr);
    // Stored variables: read from the running piece's variable store; off gives them back to
    // the table's stored path.
    for (uint16_t id : { kSvCMIReadComplete, kSvCMITimedOut, kSvCMILoggedOut })
        (void)sysvar_bind(id, sysvar_read_stored, on ? write_variable : sysvar_write_stored);
    // The two lists are read-only.
    for (uint16_t id : { kSvCMIAttempts, kSvCMIObjectives })
        (void)sysvar_bind(id, on ? read_variable : nullptr, nullptr);
}

} // namespace

// Gives an entry's name or, with second, the same name with its first three characters replaced by
// KL. Entry 1 gives CMIGetUserID or KLGetUserID, and an entry out of range gives an empty name.
std::string cmi_name(int entry, bool second)
{
    if (entry < 1 || entry > kCmiEntries)
        return "";
    std::string name = kNames[entry];
    return second ? "KL" + name.substr(3) : name;
}

// Resets out, then calls the first of the two names found as a script global and returns 0
// whatever that handler answers. When neither name exists, it returns the error prompt's answer
// and leaves out empty.
int cmi_call(ScriptValue& out, int argc, int entry, ScriptValue* args)
{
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
    // The pressed button goes back to the caller. Button 2 also turns the prompt off until
    // cmi_reset_error_prompt.
    int pressed = msg_show(kMsgCourse);
    if (pressed == 2)
        g_errors_on = false;
    return pressed;
}

void cmi_set_timed_out() { call_with(kCmiSetTimedOut, nullptr); }

namespace {

// A property evaluated as a text; "" when the icon lacks it (then *present is false).
std::string property_text(IconId icon, uint16_t property, bool* present = nullptr)
{
    ScriptValue v;
    val_init(v);
    std::string text;
    // Only a missing property clears present; any other failure still gives an empty text, with
    // present true.
    int error = icon_eval_property(icon, property, v);
    if (present)
        *present = error != kErrNoProperty;
    if (error == 0) {
        val_convert(v, kValString);
        ArgText t(v);
        text = t.str();
    }
    val_free(v);
    return text;
}

std::string cut(std::string text, size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

} // namespace

// Builds the ten texts of an interaction report in the order the add-interaction entry takes them:
// date, time, ID or title, objective ID, type, correct responses, tracked text, result, weighting
// and time spent.
std::vector<std::string> cmi_interaction_report(IconId interaction)
{
    std::vector<std::string> r;
    char text[64];
    plat::SystemTime now;
    plat::get_local_time(now);
    // Writes day, month and the last two digits of the year, each two digits wide.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", now.day, now.month, now.year % 100);
    r.push_back(text);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    r.push_back(text);
    bool has_id = false;
    r.push_back(property_text(interaction, kPropInteractionId, &has_id));
    // Without an ID property, the interaction's title stands in, cut to 99 characters by the
    // buffer's size.
    if (!has_id) {
        r.pop_back();
        char title[kInteractionTitleLimit + 1] = "";
        node_title(interaction, title, sizeof title);
        r.push_back(title);
    }
    r.push_back(property_text(interaction, kPropObjectiveId));
    uint32_t mode = node_get_attr(interaction, kAttrTrackingMode);
    // The tracking mode picks the type: 0 gives C, 1 gives F, 2 gives the interaction-type
    // property and any other mode an empty text.
    r.push_back(mode == 0 ? "C"
            : mode == 1   ? "F"
            : mode == 2   ? property_text(interaction, kPropInteractionType)
                          : "");
    std::string correct;
    bool matched_correct = false, matched_wrong = false;
    int position = 0;
    for (IconId response = node_first_child(interaction); response;
         response = node_next(response)) {
        position++;
        int status = int(node_get_attr(response, kAttrRespStatus));
        if (icon_state_matches(response) > 0) {
            matched_correct |= status == kStatusCorrect;
            matched_wrong |= status == kStatusWrong;
        }
        // Correct responses are listed by their 1-based position among the interaction's children,
        // or by title in mode 1; with responses 2 and 4 correct in mode 0 the list is 2,4. Above
        // mode 2 nothing is listed, but the matched flags are still gathered.
        if (status != kStatusCorrect || mode > 2)
            continue;
        std::string part = std::to_string(position);
        if (mode == 1) {
            char title[kTitleMax + 1] = "";
            node_title(response, title, sizeof title);
            part = title;
        }
        correct += (correct.empty() ? "" : ",") + part;
    }
    r.push_back(cut(correct, kCorrectListLimit));
    // The tracked text is copied into the report before the lock is released, and a null text
    // gives an empty entry.
    const char* tracked = var_lock_icon_track_text(node_icon_number(interaction));
    r.push_back(tracked ? tracked : "");
    var_unlock_icon_track_text(node_icon_number(interaction));
    // A matched correct response wins, giving C even when a wrong one also matched. Only wrong
    // matches give W, and no matches give N.
    r.push_back(matched_correct ? "C" : matched_wrong ? "W" : "N");
    std::snprintf(
        text, sizeof text, "%lf", icon_eval_property_real(interaction, kPropWeighting, 0.0));
    r.push_back(text);
    // The time in the interaction is divided by 1000 and shown as hours modulo 24, minutes and
    // seconds: 90061 seconds give 01:01:01.
    long seconds = long(icon_stat_time_in_interaction(interaction) / 1000);
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600 % 24, seconds / 60 % 60,
        seconds % 60);
    r.push_back(text);
    return r;
}

void cmi_add_interaction(IconId interaction)
{
    std::vector<std::string> report = cmi_interaction_report(interaction);
    // Each report text becomes one text argument, in report order, and every argument is freed
    // after the call.
    std::vector<ScriptValue> args(report.size());
    for (size_t i = 0; i < report.size(); i++) {
        val_init(args[i]);
        fn_set_text(args[i], report[i]);
    }
    ScriptValue out;
    val_init(out);
    (void)cmi_call(out, int(args.size()), kCmiAddInteraction, args.data());
    val_free(out);
    for (ScriptValue& a : args)
        val_free(a);
}

void cmi_end_session()
{
    // The course options are read from the top icon of the running piece's slot.
    IconId top = node_make_icon(uint32_t(piece_slot()), 1);
    if (node_get_attr(top, kAttrReportScore)) {
        ScriptValue total;
        val_init(total);
        sysvar_read(0, uint16_t(kSysVarFirstId + kSvTotalScore), 0, total);
        val_convert(total, kValInteger);
        // The total score is read as a system variable, converted, and sent as an integer.
        call_with_integer(kCmiSetScore, val_integer(total));
        val_free(total);
    }
    if (node_get_attr(top, kAttrReportTime)) {
        uint8_t stored[kSessionBlockSize];
        exec_get_session_info(stored);
        SessionBlock block = session_decode(stored);
        // The time is the whole seconds since the session block's start, with any fraction
        // dropped.
        call_with_integer(kCmiSetTime, int32_t((clock_now_ms() - block.session_start) / 1000));
    }
    if (node_get_attr(top, kAttrLogOut))
        call_with(kCmiSetLoggedOut, nullptr);
    // The cached lists are dropped, so a later session reads its own attempts and objectives.
    free_list(g_attempts);
    free_list(g_objectives);
}

void cmi_bind_calculations()
{
    bind_functions(std::make_index_sequence<kCmiEntries>());
    bind_variables(true);
}

void cmi_install()
{
    cmi_bind_calculations();
    // The engine's reports.
    struct Course final : CourseHooks {
        void cmi_end_session() override { ::cmi_end_session(); }
        void cmi_timed_out() override { cmi_set_timed_out(); }
        void cmi_add_interaction(IconId interaction) override
        {
            ::cmi_add_interaction(interaction);
        }
    };
    // The object is static, so it outlives this call for as long as it stays installed; cmi_reset
    // installs null in its place.
    static Course course;
    provider_install<CourseHooks>(&course);
}

// Undoes cmi_install's variable bindings and hooks and frees the cached lists; the system
// functions stay bound.
void cmi_reset()
{
    free_list(g_attempts);
    free_list(g_objectives);
    bind_variables(false);
    provider_install<CourseHooks>(nullptr);
}

// Lets cmi_error_prompt show its message again after button 2 turned it off.
void cmi_reset_error_prompt() { g_errors_on = true; }
