/*
 * Binds PageHistoryID, PageHistoryTitle and PurgePageHistory into the system-function table and
 * answers them from the page history. An integer argument that is absent or of another type takes
 * a default. The title list joins the titles of entries n to m, newest first, each followed by a
 * carriage return.
 */
#include "runtime/engine/page_functions.h"

#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/value.h"
#include "runtime/engine/page_history.h"
#include "runtime/nodes/node_title.h"

#include <algorithm>

namespace {

enum : int {
    kIndexPageHistoryId = 140,
    kIndexPageHistoryTitle = 141,
    kIndexPurgePageHistory = 142,
};
constexpr size_t kTitleRoom = 410; // 409 characters and the NUL

int32_t integer_arg(int argc, ScriptValue* args, int at, int32_t otherwise)
{
    return argc > at && val_type(args[at]) == kValInteger ? val_integer(args[at]) : otherwise;
}

void fn_page_history_id(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(int32_t(hist_get_recent(integer_arg(argc, args, 0, 0))), result);
}

void fn_page_history_title(int argc, ScriptValue* args, ScriptValue& result)
{
    int32_t n = integer_arg(argc, args, 0, 0);
    // With one argument m equals n, so only a single title is returned.
    int32_t m = integer_arg(argc, args, 1, n);
    std::string titles = page_history_titles(n, m);
    (void)val_set_string_n(result, titles.data(), titles.size());
}

void fn_purge_page_history(int, ScriptValue*, ScriptValue& result)
{
    hist_clear();
    val_set_integer(0, result);
}

} // namespace

std::string page_history_titles(int32_t n, int32_t m)
{
    std::string out;
    m = std::min<int32_t>(m, int32_t(hist_count()));
    // An n below 1 starts at 1 and m is clamped to the count. For example, (0, 9) over 3 pages
    // reads entries 1 to 3.
    for (int32_t at = std::max(n, 1); at <= m; at++) {
        // The buffer is zeroed for each entry, so a page whose title is not written is skipped
        // instead of repeating the previous title.
        char title[kTitleRoom] = {};
        IconId page = hist_get_recent(at);
        if (!page)
            continue;
        (void)node_title(page, title, sizeof title);
        if (!title[0])
            continue;
        out += title;
        out += '\r';
    }
    return out;
}

void page_bind_system_functions()
{
    sysfn_bind(kIndexPageHistoryId, fn_page_history_id);
    sysfn_bind(kIndexPageHistoryTitle, fn_page_history_title);
    sysfn_bind(kIndexPurgePageHistory, fn_purge_page_history);
}
