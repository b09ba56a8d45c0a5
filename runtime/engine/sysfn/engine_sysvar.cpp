/*
 * Supplies the readers and writers behind the engine's system variables, and the hooks the
 * calculation layer calls back into. kBindings ties each variable id to a read function and, for
 * some, a write function. Each handler turns the id into an index and switches on it, so one
 * handler serves a family of related variables. Handlers get the icon the variable is asked about
 * and answer from the kernel context, icon statistics, per-icon state words, the piece's variable
 * store or the session block; many of them zero out or refuse icons whose file slot is not the
 * running piece's. engine_sysvar_set_hooks installs or removes the hook providers, and
 * engine_bind_system_variables registers this table along with the find, file-location and sound
 * tables.
 */
#include "runtime/engine/sysfn/engine_sysvar.h"

#include "runtime/base/str.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/kernel/resume.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/records/file_locations.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_internal.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/files/clock.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/text/intl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A response's stored branch code 0-3 as the language reads it.
constexpr int kBranchValues[] = { 2, 1, 0, 3 };
// The list of a Framework that holds its pages.
constexpr int kFrameworkPageList = 2;
// The node property that read_guidepack locks to get a Guidepack's identifier text.
constexpr uint16_t kPropGuidepackId = 82;

// Turns a system-variable id into the zero-based index the kSv constants use; for example, id
// kSysVarFirstId + 5 gives 5.
int index_of(uint16_t id) { return int(id) - kSysVarFirstId; }

// True only when the icon's file slot is the running piece's and that slot is nonzero. With slot
// 0, no icon counts as the piece's own, so state words and match counts are never read for it.
bool own_file(uint32_t icon)
{
    return int(node_icon_slot(icon)) == piece_slot() && piece_slot() != 0;
}

// Stores the text with its explicit length, so embedded zero bytes are kept. If that store fails,
// the value falls back to an empty string rather than being left unset.
void set_text(ScriptValue& out, const std::string& text)
{
    if (!val_set_string_n(out, text.data(), text.size()))
        val_set_string(out, "");
}

// --- hooks ---------------------------------------------------------------------------------------

uint32_t kernel_icon(int kind)
{
    // Answers which icon the kernel context holds for each kind; an unknown kind gives 0.
    const KernelContext& k = exec_context();
    switch (kind) {
    case kAtInteraction: return k.interaction;
    case kAtDecision: return k.decision;
    case kAtFramework: return k.framework;
    case kAtExecuting: return k.icon;
    default: return 0;
    }
}

// Reads a piece-level (owner 0) stored variable and returns 0 when the store gives nothing for the
// id.
int store_get(uint16_t id, ScriptValue& out)
{
    if (!var_get_stored(0, id, out))
        return 0;
    // The store keeps learner's-record texts and objects: the caller gets its own copy.
    if (val_is_object_type(val_type(out))
        || (val_type(out) == kValString && val_storage(out) == kStoreLearner))
        val_copy(out, out);
    return 1;
}

// Writes a piece-level stored variable under owner 0, the same owner that store_get and
// store_remove use.
int store_set(uint16_t id, const ScriptValue& value) { return var_set_stored(0, id, value); }

// Emptied first, so that a text or list it held is let go, then taken out of the store: the
// variable reads as if never assigned.
void store_remove(uint16_t id)
{
    ScriptValue empty;
    val_init(empty);
    // The item is deleted only if the emptying store succeeded, so a failed store leaves the entry
    // in place.
    if (var_set_stored(0, id, empty))
        var_item_delete(var_piece_root(), id);
}

// The child the container last selected, as icon statistics record it.
uint32_t chosen_child(uint32_t container) { return icon_stat_selected_child(container); }

// --- interactions, responses, decisions and paths ------------------------------------------------

void read_score(uint16_t id, uint32_t, ScriptValue& out) { (void)judge_get_score_var(id, out); }

// The judge's status return is discarded, so the script gets no report of a rejected score write.
void write_score(uint16_t id, uint32_t, ScriptValue& value)
{
    (void)judge_set_score_var(id, value);
}

// The response's title as shown: cut at the first vertical bar no backslash escapes.
std::string shown_title(uint32_t icon)
{
    char title[kTitleMax];
    // A title that cannot be read gives an empty text.
    if (node_title(icon, title, sizeof title) < 0)
        return {};
    std::string text = title;
    // A backslash skips the character after it, and the escape itself is kept: a\|b|c yields a\|b,
    // cut at the second bar. A backslash in the last position is left as it is.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        else if (text[i] == '|')
            return text.substr(0, i);
    }
    // With no unescaped bar, the whole title is shown.
    return text;
}

// What the children of an interaction or decision add up to; icons of another file count
// nothing matched.
struct ChildCounts {
    // matched counts children with at least one match. correct_matched and wrong_matched split
    // those by response status. correct counts every child marked correct, whether it matched or
    // not.
    int matched = 0, correct_matched = 0, wrong_matched = 0, correct = 0;
    // first_correct is the first child marked correct; both it and its position stay 0 when no
    // child is correct.
    uint32_t first_correct = 0;
    // The position is 1-based among the children walked.
    int first_correct_at = 0;
};

ChildCounts count_children(uint32_t container)
{
    ChildCounts c;
    // Ownership is tested once on the container: for another file's container no child counts as
    // matched, though correct children are still counted.
    bool own = own_file(container);
    int n = 0;
    // The walk stops after the container's child count even if the sibling chain runs on, so it
    // never takes more children than the count.
    for (uint32_t child = node_first_child(container); child && n < node_child_count(container);
         child = node_next(child)) {
        ++n;
        uint32_t status = node_get_attr(child, kAttrRespStatus);
        bool matched = own && icon_state_matches(child) > 0;
        if (status == kStatusCorrect) {
            ++c.correct;
            if (!c.first_correct) {
                c.first_correct = child;
                // n was already incremented, so the third child gives 3.
                c.first_correct_at = n;
            }
        }
        c.matched += matched;
        c.correct_matched += matched && status == kStatusCorrect;
        c.wrong_matched += matched && status == kStatusWrong;
    }
    return c;
}

void read_container(uint16_t id, uint32_t icon, ScriptValue& out)
{
    bool own = own_file(icon);
    // Variables answered from icon statistics alone return here, before the children are walked.
    switch (index_of(id)) {
    case kSvTries:
    case kSvRepCount: val_set_integer(icon_stat_tries(icon), out); return;
    case kSvResponseStatus: val_set_integer(icon_stat_response_status(icon), out); return;
    case kSvTimeInInteraction:
        // Divided by 1000, so a stored 2500 reads as 2.5.
        val_set_real(icon_stat_time_in_interaction(icon) / 1000.0, out);
        return;
    case kSvResponseTime: val_set_real(icon_stat_response_time(icon) / 1000.0, out); return;
    case kSvTimeExpired: val_set_integer(icon_stat_time_expired(icon) ? 1 : 0, out); return;
    case kSvForceCaps: val_set_integer(icon_stat_force_caps(icon) ? 1 : 0, out); return;
    default: break;
    }
    // Every remaining variable needs the children's counts.
    ChildCounts c = count_children(icon);
    switch (index_of(id)) {
    case kSvCorrect:
        // With no correct child, Correct leaves out untouched.
        if (c.first_correct)
            set_text(out, shown_title(c.first_correct));
        break;
    case kSvCorrectChoice: val_set_integer(c.first_correct_at, out); break;
    case kSvChoicesMatched: val_set_integer(c.matched, out); break;
    case kSvCorrectChoicesMatched: val_set_integer(c.correct_matched, out); break;
    case kSvWrongChoicesMatched: val_set_integer(c.wrong_matched, out); break;
    case kSvAllCorrectMatched:
        // Another file's container reads 1. Otherwise it reads 1 only when every correct child
        // matched: 2 correct with both matched gives 1, with one matched gives 0. With no correct
        // child, 0 equals 0 and it reads 1.
        val_set_integer(!own || c.correct_matched == c.correct ? 1 : 0, out);
        break;
    case kSvAllSelected:
        // Likewise 1 for another file's container; otherwise 1 only when every child matched, so
        // an empty container also gives 1.
        val_set_integer(!own || c.matched == node_child_count(icon) ? 1 : 0, out);
        break;
    default: break;
    }
}

void write_container(uint16_t id, uint32_t icon, ScriptValue& value)
{
    // Only ForceCaps is writable here, and any nonzero integer turns it on.
    if (index_of(id) == kSvForceCaps)
        icon_stat_set_force_caps(icon, val_integer(value) != 0);
}

// A response or a path.
void read_child(uint16_t id, uint32_t icon, ScriptValue& out)
{
    // Match counts are read only for icons of the running piece's file; any other icon counts 0.
    int matches = own_file(icon) ? icon_state_matches(icon) : 0;
    switch (index_of(id)) {
    case kSvChoiceNumber:
    // Both read the icon's position among its siblings as node_child_index reports it.
    case kSvPathSelected: val_set_integer(node_child_index(icon), out); break;
    case kSvMatchedIconTitle: set_text(out, shown_title(icon)); break;
    case kSvResponseType: val_set_integer(resp_kind(icon), out); break;
    case kSvTimesMatched:
    case kSvTimesSelected: val_set_integer(matches, out); break;
    case kSvPreviousMatch: {
        // Nothing keeps an older match: the response the parent interaction matched last.
        IconId parent = node_parent(icon);
        val_set_integer(int32_t(parent ? icon_stat_selected_child(parent) : 0), out);
        break;
    }
    case kSvMatchedEver:
    case kSvSelectedEver: {
        // The count starts again at each entry; the never-matched bit is cleared once for good.
        bool ever = own_file(icon) && !(icon_state_word(icon) & kIconMatchClear);
        val_set_integer(ever ? 1 : 0, out);
        break;
    }
    default: break;
    }
}

// The entry text of the interaction: its numbers as the string functions find them, words and
// double-byte-aware characters.
void read_entry_counts(uint16_t id, uint32_t icon, ScriptValue& out)
{
    // The text is copied and the lock released at once, so none of the counting below runs with
    // the icon's text locked.
    const char* locked = var_lock_icon_text(icon);
    // No text counts as an empty one: zero characters, numbers and words.
    std::string text = locked ? locked : "";
    var_unlock_icon_text(icon);
    int nth = 0;
    switch (index_of(id)) {
    case kSvCharCount: val_set_integer(str_char_count(text.c_str()), out); return;
    case kSvNumCount: val_set_integer(int32_t(fn_numbers_in(text).size()), out); return;
    // Each case falls through and raises nth once, so NumEntry3 takes index 2, NumEntry2 index 1
    // and NumEntry index 0 of the numbers found.
    case kSvNumEntry3: ++nth; [[fallthrough]];
    case kSvNumEntry2: ++nth; [[fallthrough]];
    case kSvNumEntry: {
        std::vector<std::string> numbers = fn_numbers_in(text);
        // If fewer numbers are found than the index asks for, out is left untouched.
        if (size_t(nth) < numbers.size())
            set_text(out, numbers[size_t(nth)]);
        return;
    }
    default: break;
    }
    // The only remaining bound id, WordCount, gets the number of runs of non-blank bytes, where
    // blank means space, tab, CR or LF; "  two words " gives 2.
    int words = 0;
    bool in_word = false;
    for (unsigned char ch : text) {
        bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
        words += !blank && !in_word;
        in_word = !blank;
    }
    val_set_integer(words, out);
}

// --- Framework pages -----------------------------------------------------------------------------

void read_framework(uint16_t id, uint32_t icon, ScriptValue& out)
{
    // The selected child is taken as the current page; when none is selected it is 0, which also
    // makes CurrentPageNum 0.
    uint32_t page = icon_stat_selected_child(icon);
    switch (index_of(id)) {
    // PageCount counts only the Framework's page list, not all of its children.
    case kSvPageCount: val_set_integer(node_child_count_in(icon, kFrameworkPageList), out); break;
    case kSvCurrentPageID: val_set_integer(int32_t(page), out); break;
    case kSvCurrentPageNum: val_set_integer(page ? node_child_index(page) : 0, out); break;
    default: break;
    }
}

// --- readers and writers -------------------------------------------------------------------------

void read_icon(uint16_t id, uint32_t icon, ScriptValue& out)
{
    switch (index_of(id)) {
    case kSvIconID:
    case kSvIconOfTitle:
    // These read the id of the icon passed in.
    case kSvExecutingIconID: val_set_integer(int32_t(icon), out); break;
    case kSvIconTitle:
    case kSvExecutingIconTitle: {
        char title[kTitleMax];
        if (node_title(icon, title, sizeof title) >= 0)
            set_text(out, title);
        break;
    }
    case kSvWithin: {
        // Within is 1 when the running icon is this icon or lies under it, and 0 when no icon is
        // running.
        IconId running = exec_context().icon;
        val_set_integer(
            running && (running == icon || node_has_ancestor(running, icon)) ? 1 : 0, out);
        break;
    }
    case kSvChoiceCount:
    case kSvPathCount: val_set_integer(node_child_count(icon), out); break;
    default: break;
    }
}

// A Guidepack's identifier: its property 82 as text.
void read_guidepack(uint16_t, uint32_t icon, ScriptValue& out)
{
    uint16_t length = 0;
    // Only the bytes before the first zero, and no more than the property's length, become text. A
    // property that cannot be locked leaves out untouched.
    if (const uint8_t* data = node_lock_prop(icon, kPropGuidepackId, &length)) {
        const char* text = reinterpret_cast<const char*>(data);
        set_text(out, std::string(text, strnlen(text, length)));
        // Unlocked only on the path that locked it.
        node_unlock_prop(icon, kPropGuidepackId, 0, data);
    }
}

void read_navigation(uint16_t id, uint32_t icon, ScriptValue& out)
{
    switch (index_of(id)) {
    case kSvNavigating: val_set_integer(nav_navigating(), out); break;
    case kSvNavTo: val_set_integer(nav_to(), out); break;
    case kSvNavFrom: val_set_integer(nav_from(), out); break;
    // CalledFrom asks the kernel about the icon given, not the running icon.
    case kSvCalledFrom: val_set_integer(int32_t(exec_called_from(icon)), out); break;
    default: break;
    }
}

void read_piece(uint16_t id, uint32_t, ScriptValue& out)
{
    switch (index_of(id)) {
    case kSvRootIcon: val_set_integer(int32_t(piece_top_icon()), out); break;
    case kSvIconLog: val_set_integer(exec_icon_log_size(), out); break;
    // Resume reads 1 only when the resume flag is set and the piece has a records spec.
    case kSvResume: val_set_integer(exec_resume_flag() && piece_records_spec() ? 1 : 0, out); break;
    case kSvCMITrackAllInteractions: val_set_integer(exec_cmi_track_all() ? 1 : 0, out); break;
    case kSvCallStackText: set_text(out, exec_call_stack_text()); break;
    case kSvResumeIcon: {
        uint16_t node = exec_resume_icon_number();
        // The stored resume point is a node number within the piece's file; it is joined with the
        // piece slot into a full icon id, and 0 stays 0.
        val_set_integer(node ? int32_t(node_make_icon(uint32_t(piece_slot()), node)) : 0, out);
        break;
    }
    default: break;
    }
}

void write_piece(uint16_t id, uint32_t, ScriptValue& value)
{
    int32_t n = val_integer(value);
    switch (index_of(id)) {
    // The log size is held between 0 and kIconLogMax, so -5 becomes 0.
    case kSvIconLog: exec_set_icon_log_size(std::clamp(n, 0, kIconLogMax)); break;
    case kSvCMITrackAllInteractions: exec_set_cmi_track_all(n != 0); break;
    case kSvResume: exec_set_resume(n != 0); break; // only with the piece's resume attribute
    case kSvResumeIcon:
        // Only a valid calculation icon is taken as a resume point; any other number is ignored.
        if (node_is_valid(uint32_t(n)) && node_kind(uint32_t(n)) == kKindCalc)
            exec_set_resume_icon(uint32_t(n));
        break;
    default: break;
    }
}

void read_session(uint16_t id, uint32_t, ScriptValue& out)
{
    const SessionBlock& s = exec_session_block();
    char text[64];
    // Date and time variables whose date is 0 leave the text empty, so they read as an empty
    // string.
    text[0] = 0;
    // The clocks are read only by the variables that show them.
    auto session_ms = [&s] { return clock_now_ms() - s.session_start; };
    switch (index_of(id)) {
    case kSvSessions: val_set_integer(s.sessions, out); return;
    case kSvFirstDate:
        if (s.first_date)
            intl_format_short_date(text, sizeof text, s.first_date);
        break;
    case kSvStartTime:
        if (s.current_date)
            intl_format_time(text, sizeof text, s.current_date, 0);
        break;
    case kSvElapsedDays:
        // The gap between the first and current dates, divided by 86400: a gap of 129600 gives
        // 1.5, and no first date gives 0.
        val_set_real(s.first_date ? double(s.current_date - s.first_date) / 86400.0 : 0.0, out);
        return;
    case kSvTotalTime: {
        int32_t total = exec_total_time();
        // Shown as hours and minutes, with seconds dropped: 3725 gives "1:02".
        std::snprintf(text, sizeof text, "%d:%02d", total / 3600, total / 60 % 60);
        break;
    }
    case kSvTotalHours: val_set_real(exec_total_time() / 3600.0, out); return;
    case kSvSessionTime: {
        // The milliseconds since the session began, cut to whole seconds, then shown as TotalTime
        // is.
        uint32_t seconds = session_ms() / 1000;
        std::snprintf(text, sizeof text, "%u:%02u", seconds / 3600, seconds / 60 % 60);
        break;
    }
    case kSvSessionHours: val_set_real(session_ms() / 3600000.0, out); return;
    // An unbound index returns without touching out.
    default: return;
    }
    set_text(out, text);
}

// The state words of the running piece; an icon of another file reads its stored option.
void read_state(uint16_t id, uint32_t icon, ScriptValue& out)
{
    bool own = own_file(icon);
    // Another file's icon has no state word or flags here: Movable, tracking and branch come from
    // node attributes instead, and Checked reads 0.
    uint16_t word = own ? icon_state_word(icon) : 0;
    uint8_t flags = own ? icon_state_flags(icon) : 0;
    switch (index_of(id)) {
    case kSvMovable:
        val_set_integer(
            own ? (word & kIconMovable) != 0 : node_get_attr(icon, kAttrMovable) != 0, out);
        break;
    case kSvChecked: val_set_integer(own && (flags & kIconChecked) ? 1 : 0, out); break;
    case kSvCMITrackInteraction:
        val_set_integer(
            own ? (flags & kIconTracking) != 0 : node_get_attr(icon, kAttrTracking) != 0, out);
        break;
    case kSvBranchPath: {
        // An own icon's two-bit code is mapped through kBranchValues, so a stored 0 reads 2 and a
        // stored 3 reads 3. Another file's attribute is returned as stored.
        uint32_t code
            = own ? (word >> kIconBranchShift) & 3u : node_get_attr(icon, kAttrBranchKind);
        val_set_integer(own ? kBranchValues[code] : int32_t(code), out);
        break;
    }
    default: break;
    }
}

void write_state(uint16_t id, uint32_t icon, ScriptValue& value)
{
    // Icons of another file are never written.
    if (!own_file(icon))
        return;
    int32_t n = val_integer(value);
    uint16_t word = icon_state_word(icon);
    uint8_t flags = icon_state_flags(icon);
    switch (index_of(id)) {
    case kSvMovable:
        // Movable sets or clears the movable bit and the drag-mode bit together.
        word = uint16_t(
            n ? word | kIconMovable | kIconDragMode4 : word & ~(kIconMovable | kIconDragMode4));
        icon_state_set_word(icon, word);
        break;
    case kSvChecked:
        icon_state_set_flags(icon, uint8_t(n ? flags | kIconChecked : flags & ~kIconChecked));
        break;
    case kSvCMITrackInteraction:
        icon_state_set_flags(icon, uint8_t(n ? flags | kIconTracking : flags & ~kIconTracking));
        break;
    case kSvBranchPath: {
        // The value written is looked up among the language's branch values, and its position is
        // the code stored: writing 1 stores 1 and writing 2 stores 0. A value not in the table is
        // ignored.
        const int* found = std::find(std::begin(kBranchValues), std::end(kBranchValues), n);
        if (found == std::end(kBranchValues))
            return;
        uint16_t code = uint16_t(found - kBranchValues);
        // Only the two branch bits are replaced; the rest of the word is kept.
        icon_state_set_word(
            icon, uint16_t((word & ~(3u << kIconBranchShift)) | code << kIconBranchShift));
        break;
    }
    default: break;
    }
}

// The variable store's per-icon values.
void read_per_icon(uint16_t id, uint32_t icon, ScriptValue& out)
{
    switch (index_of(id)) {
    case kSvEntryText: {
        const char* text = var_lock_icon_text(icon);
        set_text(out, text ? text : "");
        var_unlock_icon_text(icon);
        break;
    }
    case kSvPreroll: {
        ScriptValue v;
        val_init(v);
        if (var_get_icon_preroll(icon, v)) {
            // The preroll reads as an integer, whatever type it was stored as.
            val_convert(v, kValInteger);
            out = v;
        }
        break;
    }
    case kSvEventLastMatched: {
        ScriptValue v;
        val_init(v);
        // An icon id whose low 16 bits are zero reads the piece-level store instead of a per-icon
        // value.
        if (icon & 0xFFFF) {
            if (var_get_event_matched(icon, v))
                val_copy(out, v);
        } else if (store_get(id, v)) {
            out = v; // the piece's: the event last taken by any response
        }
        break;
    }
    default: break;
    }
}

void write_per_icon(uint16_t id, uint32_t icon, ScriptValue& value)
{
    switch (index_of(id)) {
    case kSvEntryText: {
        // The value's text is copied before the lock is released, then stored as the icon's entry
        // text; the result of the store is ignored.
        std::string text = var_lock_value_data(value);
        var_unlock_value_data(value);
        (void)var_set_icon_text(icon, text.c_str());
        break;
    }
    case kSvPreroll: (void)var_set_icon_preroll(icon, value); break;
    default: break;
    }
}

void read_timeout(uint16_t id, uint32_t, ScriptValue& out)
{
    // Only TimeOutLimit reads the limit; the other bound id, TimeOutRemaining, reads the time
    // left.
    val_set_real(
        index_of(id) == kSvTimeOutLimit ? exec_timeout_limit() : exec_timeout_remaining(), out);
}

void write_timeout(uint16_t, uint32_t, ScriptValue& value)
{
    // An integer is widened to a real, and any other type is read as a real.
    exec_timeout_set_limit(
        val_type(value) == kValInteger ? double(val_integer(value)) : val_real(value));
}

// JudgeString and PresetEntry belong to the interaction being entered or waiting (the icon
// running, or the one its response lies in), which is where judging and the entry field read
// them; outside any interaction they are the piece's.
uint32_t interaction_owner()
{
    IconId icon = exec_context().icon;
    // Walks up from the running icon to the first interaction. The cap of 65536 steps ends the
    // walk even if the parent links were to cycle, and 0 is returned when no interaction is found.
    for (int depth = 0; icon && node_is_valid(icon) && depth < 65536; depth++) {
        if (node_kind(icon) == kKindInteraction)
            return icon;
        icon = node_parent(icon);
    }
    return 0;
}

void read_interaction_owned(uint16_t id, uint32_t, ScriptValue& out)
{
    ScriptValue stored;
    // When nothing is stored, out is left untouched.
    if (!var_get_stored(interaction_owner(), id, stored))
        return;
    // As the piece's store gives it (store_get): a text of the learner's records is copied.
    if (val_is_object_type(val_type(stored))
        || (val_type(stored) == kValString && val_storage(stored) == kStoreLearner))
        val_copy(stored, stored);
    // Whatever type was stored reads as a string.
    if (val_type(stored) != kValString)
        val_convert(stored, kValString);
    // The old contents of out are released before it takes the stored value.
    val_free(out);
    out = stored;
}

// PresetEntry also clears the record that entering the interaction emptied it.
void write_interaction_owned(uint16_t id, uint32_t, ScriptValue& value)
{
    if (index_of(id) == kSvPresetEntry)
        judge_set_preset_cleared(0);
    (void)var_set_stored(interaction_owner(), id, value);
}

// Key and KeyNum: the last key taken from the key queue.
void read_key(uint16_t id, uint32_t, ScriptValue& out)
{
    KeyCode code = exec_key_last();
    // KeyNum reads the raw key code, and Key reads its name.
    if (index_of(id) == kSvKeyNum) {
        val_set_integer(int32_t(code), out);
        return;
    }
    // Zero-filled, so with no key the name stays an empty string.
    char name[64] = {};
    if (code)
        (void)key_name_from_code(0, code, name, sizeof name);
    (void)val_set_string(out, name);
}

// Each entry binds a variable index to its reader and, where one exists, its writer; nullptr marks
// no writer. Many ids share a handler that switches on the index, so an id added here also needs a
// case in that handler.
const SysVarBinding kBindings[] = {
    { kSvKey, read_key, nullptr },
    { kSvKeyNum, read_key, nullptr },
    { kSvIconID, read_icon, nullptr },
    { kSvIconOfTitle, read_icon, nullptr },
    { kSvIconTitle, read_icon, nullptr },
    { kSvExecutingIconID, read_icon, nullptr },
    { kSvExecutingIconTitle, read_icon, nullptr },
    { kSvWithin, read_icon, nullptr },
    { kSvChoiceCount, read_icon, nullptr },
    { kSvPathCount, read_icon, nullptr },
    { kSvRootIcon, read_piece, nullptr },
    { kSvTimeOutLimit, read_timeout, write_timeout },
    { kSvTimeOutRemaining, read_timeout, nullptr },
    { kSvIconLog, read_piece, write_piece },
    { kSvResume, read_piece, write_piece },
    { kSvCMITrackAllInteractions, read_piece, write_piece },
    { kSvCallStackText, read_piece, nullptr },
    { kSvResumeIcon, read_piece, write_piece },
    { kSvSessions, read_session, nullptr },
    { kSvFirstDate, read_session, nullptr },
    { kSvStartTime, read_session, nullptr },
    { kSvElapsedDays, read_session, nullptr },
    { kSvTotalTime, read_session, nullptr },
    { kSvTotalHours, read_session, nullptr },
    { kSvSessionTime, read_session, nullptr },
    { kSvSessionHours, read_session, nullptr },
    { kSvMovable, read_state, write_state },
    { kSvChecked, read_state, write_state },
    { kSvCMITrackInteraction, read_state, write_state },
    { kSvBranchPath, read_state, write_state },
    { kSvEntryText, read_per_icon, write_per_icon },
    { kSvPreroll, read_per_icon, write_per_icon },
    { kSvEventLastMatched, read_per_icon, nullptr },
    { kSvJudgeString, read_interaction_owned, write_interaction_owned },
    { kSvPresetEntry, read_interaction_owned, write_interaction_owned },
    { kSvJudgedInteractions, read_score, write_score },
    { kSvJudgedResponses, read_score, write_score },
    { kSvTotalCorrect, read_score, write_score },
    { kSvTotalWrong, read_score, write_score },
    { kSvFirstTryCorrect, read_score, write_score },
    { kSvFirstTryWrong, read_score, write_score },
    { kSvPercentCorrect, read_score, nullptr },
    { kSvPercentWrong, read_score, nullptr },
    { kSvTotalScore, read_score, nullptr },
    { kSvTries, read_container, nullptr },
    { kSvRepCount, read_container, nullptr },
    { kSvResponseStatus, read_container, nullptr },
    { kSvTimeInInteraction, read_container, nullptr },
    { kSvResponseTime, read_container, nullptr },
    { kSvTimeExpired, read_container, nullptr },
    { kSvForceCaps, read_container, write_container },
    { kSvCorrect, read_container, nullptr },
    { kSvCorrectChoice, read_container, nullptr },
    { kSvChoicesMatched, read_container, nullptr },
    { kSvCorrectChoicesMatched, read_container, nullptr },
    { kSvWrongChoicesMatched, read_container, nullptr },
    { kSvAllCorrectMatched, read_container, nullptr },
    { kSvAllSelected, read_container, nullptr },
    { kSvChoiceNumber, read_child, nullptr },
    { kSvPathSelected, read_child, nullptr },
    { kSvMatchedIconTitle, read_child, nullptr },
    { kSvResponseType, read_child, nullptr },
    { kSvTimesMatched, read_child, nullptr },
    { kSvTimesSelected, read_child, nullptr },
    { kSvMatchedEver, read_child, nullptr },
    { kSvSelectedEver, read_child, nullptr },
    { kSvPreviousMatch, read_child, nullptr },
    { kSvNumEntry, read_entry_counts, nullptr },
    { kSvNumEntry2, read_entry_counts, nullptr },
    { kSvNumEntry3, read_entry_counts, nullptr },
    { kSvNumCount, read_entry_counts, nullptr },
    { kSvWordCount, read_entry_counts, nullptr },
    { kSvCharCount, read_entry_counts, nullptr },
    { kSvNavigating, read_navigation, nullptr },
    { kSvNavTo, read_navigation, nullptr },
    { kSvNavFrom, read_navigation, nullptr },
    { kSvCalledFrom, read_navigation, nullptr },
    { kSvGuidepackID, read_guidepack, nullptr },
    { kSvPageCount, read_framework, nullptr },
    { kSvCurrentPageID, read_framework, nullptr },
    { kSvCurrentPageNum, read_framework, nullptr },
};

} // namespace

void engine_sysvar_set_hooks(bool on)
{
    // Static, so the pointer installed stays valid after the function returns.
    static constexpr CalcSysVarHooks kSysVars { .sysvar_traits = sysvar_traits };
    // With on, the traits table, the SysVarHooks provider and the file-location hooks are
    // installed; with off, null is installed for each of the first two and the file-location hooks
    // are turned off.
    hook_install(on ? &kSysVars : nullptr);
    struct SysVars final : SysVarHooks {
        // Each override forwards to the file-scope function of the same name; the :: qualifier
        // picks that function over the member.
        uint32_t kernel_icon(int kind) override { return ::kernel_icon(kind); }
        uint32_t chosen_child(uint32_t container) override { return ::chosen_child(container); }
        int store_get(uint16_t id, ScriptValue& out) override { return ::store_get(id, out); }
        int store_set(uint16_t id, const ScriptValue& value) override
        {
            return ::store_set(id, value);
        }
        void store_remove(uint16_t id) override { ::store_remove(id); }
        void save_orig_directory() override { exec_save_orig_directory(); }
    };
    // One static instance, installed again on each call made with on.
    static SysVars sys_vars;
    provider_install<SysVarHooks>(on ? &sys_vars : nullptr);
    file_locations_set_hooks(on);
}

void engine_bind_system_variables()
{
    // Registers this file's table first, then the find, file-location and sound tables.
    sysvar_bind_all(kBindings, std::size(kBindings));
    find_bind_system_variables();
    file_locations_bind_system_variables();
    sound_bind_system_variables();
}

static void mark_system_variable(int index)
{
    // Turns the index back into its variable id and passes it to trig_mark_variable under owner 0.
    trig_mark_variable(0, uint16_t(kSysVarFirstId + index));
}

void exec_on_window_move()
{
    ModuleMessage message;
    message.message = kModWindowMoved;
    // Modules are told of the move before the position variables are marked.
    modmsg_broadcast(&message);
    mark_system_variable(kSvWindowLeft);
    mark_system_variable(kSvWindowTop);
}

void exec_on_window_size()
{
    // A resize marks only the size variables and sends no module message.
    mark_system_variable(kSvWindowWidth);
    mark_system_variable(kSvWindowHeight);
}
