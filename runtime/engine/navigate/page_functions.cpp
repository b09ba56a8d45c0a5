/*
 * Implements the calculation-language functions over the page history and the found-page list,
 * plus FindText and GetTextContaining, and binds them into the system-function table by index.
 * Each handler reads optional integer arguments through integer_arg, queries the history (hist_*)
 * or the find state (nav_found_get, find_run, find_texts_containing), and writes an integer or
 * string result. Both title lists are built with append_title, so each title ends in a carriage
 * return and untitled pages are left out.
 */
#include "runtime/engine/navigate/page_functions.h"

#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>

namespace {

// Slot numbers in the system-function table; page_bind_system_functions binds one handler to each.
enum : int {
    kIndexPageHistoryId = 140,
    kIndexPageHistoryTitle = 141,
    kIndexPurgePageHistory = 142,
    kIndexPageFoundId = 143,
    kIndexPageFoundTitle = 144,
    kIndexGetTextContaining = 145,
    kIndexFindText = 146,
};
// Default and ceiling for GetTextContaining's third argument: absent gives 50, and 40000 is cut to
// 32767.
constexpr int32_t kContextDefault = 50;
constexpr int32_t kContextLimit = 32767;

// A missing argument or one of another type quietly takes the fallback instead of failing. For
// example, argc 1 with at 1 returns otherwise.
int32_t integer_arg(int argc, ScriptValue* args, int at, int32_t otherwise)
{
    return argc > at && val_type(args[at]) == kValInteger ? val_integer(args[at]) : otherwise;
}

void fn_page_history_id(int argc, ScriptValue* args, ScriptValue& result)
{
    // PageHistoryID(1) gives the latest page. No argument, 0, or a number past the count gives 0,
    // because hist_get_recent rejects those.
    val_set_integer(int32_t(hist_get_recent(integer_arg(argc, args, 0, 0))), result);
}

void fn_page_history_title(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t n = integer_arg(argc, args, 0, 0);
    // With one argument m equals n, so PageHistoryTitle(2) yields only the second most recent
    // title.
    int32_t m = integer_arg(argc, args, 1, n);
    std::string titles = page_history_titles(n, m);
    (void)val_set_string_n(result, titles.data(), titles.size());
}

void fn_purge_page_history(int, ScriptValue*, ScriptValue& result)
{
    // Only the pages and cursor are cleared and the record number is kept, so the next save
    // rewrites that same record.
    hist_clear();
    val_set_integer(0, result);
}

IconId found_page(int32_t n)
{
    FoundPage entry;
    return nav_found_get(n, entry) ? entry.page : 0;
}

void fn_page_found_id(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(int32_t(found_page(integer_arg(argc, args, 0, 0))), result);
}

void fn_page_found_title(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t n = integer_arg(argc, args, 0, 0);
    std::string titles = page_found_titles(n, integer_arg(argc, args, 1, n));
    (void)val_set_string_n(result, titles.data(), titles.size());
}

// A start icon must be a container or a group.
bool valid_start(IconId icon)
{
    // An absent start (0) is accepted and is passed on to find_run as it is.
    if (!icon)
        return true;
    if (!node_is_valid(icon))
        return false;
    int kind = node_kind(icon);
    return kind == kKindInteraction || kind == kKindDecision || kind == kKindFramework
        || node_is_group(icon);
}

void fn_find_text(int argc, ScriptValue* args, ScriptValue& result)
{
    FindParams params;
    // Positional arguments are text, start icon, mode, then four flags; any nonzero integer counts
    // as true.
    params.text = fn_text_arg(argc, args, 0);
    params.start = IconId(integer_arg(argc, args, 1, 0));
    params.mode = integer_arg(argc, args, 2, kFindTexts);
    params.partial = integer_arg(argc, args, 3, 0) != 0;
    params.details = integer_arg(argc, args, 4, 0) != 0;
    params.map_pages = integer_arg(argc, args, 5, 0) != 0;
    params.background = integer_arg(argc, args, 6, 0) != 0;
    // An unacceptable start gives 0 without searching; otherwise the result is whatever find_run
    // returns.
    val_set_integer(valid_start(params.start) ? find_run(params) : 0, result);
}

void fn_get_text_containing(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t first = integer_arg(argc, args, 0, 0);
    // By default last is find_match_count(), so a call with no arguments covers every match.
    int32_t last = integer_arg(argc, args, 1, find_match_count());
    int32_t length = std::min(integer_arg(argc, args, 2, kContextDefault), kContextLimit);
    std::string text = find_texts_containing(first, last, length);
    (void)val_set_string_n(result, text.data(), text.size());
}

// Appends the icon's title and a carriage return; nothing for an untitled icon.
void append_title(std::string& out, IconId icon)
{
    // The buffer starts zeroed, so if node_title writes nothing the title stays empty and the icon
    // is skipped.
    char title[kTitleRoom] = {};
    (void)node_title(icon, title, sizeof title);
    if (!title[0])
        return;
    out += title;
    out += '\r';
}

} // namespace

std::string page_found_titles(int32_t n, int32_t m)
{
    std::string out;
    for (int32_t at = std::max(n, 1); at <= m; at++) {
        FoundPage entry;
        if (!nav_found_get(at, entry))
            break;
        if (entry.page)
            append_title(out, entry.page);
    }
    return out;
}

std::string page_history_titles(int32_t n, int32_t m)
{
    std::string out;
    // The clamp keeps the loop within the history. For example, with 5 pages and m 10 the loop
    // reads entries 1 to 5.
    m = std::min<int32_t>(m, int32_t(hist_count()));
    for (int32_t at = std::max(n, 1); at <= m; at++) {
        if (IconId page = hist_get_recent(at))
            append_title(out, page);
    }
    return out;
}

void page_bind_system_functions()
{
    sysfn_bind(kIndexPageHistoryId, fn_page_history_id);
    sysfn_bind(kIndexPageHistoryTitle, fn_page_history_title);
    sysfn_bind(kIndexPurgePageHistory, fn_purge_page_history);
    sysfn_bind(kIndexPageFoundId, fn_page_found_id);
    sysfn_bind(kIndexPageFoundTitle, fn_page_found_title);
    sysfn_bind(kIndexGetTextContaining, fn_get_text_containing);
    sysfn_bind(kIndexFindText, fn_find_text);
}
