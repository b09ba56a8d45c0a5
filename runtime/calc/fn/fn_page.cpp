// The page and title functions that need only the node store: PageContaining and
// IconTitleShort. The history and found-page functions live with their modules in the engine.
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/text/page_index.h"

#include <string>
#include <vector>

namespace {

enum : int {
    kIndexKeywords = 147,
    kIndexPageContaining = 157,
    kIndexIconTitleShort = 158,
};

// True only for a nonzero, valid node whose kind is kKindFramework; an icon of zero is never a
// framework.
bool is_framework(IconId icon)
{
    return icon && node_is_valid(icon) && node_kind(icon) == kKindFramework;
}

} // namespace

// Walks from the icon up through its parents and returns the first page met. When a framework is
// given, only a page whose direct parent is that framework counts, so nearer pages under other
// parents are passed over. The result is 0 when the framework argument names a non-framework, when
// the icon is zero or invalid, or when the walk runs past the root.
IconId page_containing(IconId icon, IconId framework)
{
    if (framework && !is_framework(framework))
        return 0;
    if (!icon || !node_is_valid(icon))
        return 0;
    for (IconId at = icon; at; at = node_parent(at)) {
        if (!node_is_page(at))
            continue;
        if (!framework || node_parent(at) == framework)
            return at;
    }
    return 0;
}

std::string icon_title_short(IconId icon)
{
    // Icons numbered below kFirstTitledNode have no title to give, so they yield the empty text.
    if (!icon || !node_is_valid(icon) || node_icon_number(icon) < kFirstTitledNode)
        return {};
    // Zero-filled so that the result is empty when node_title writes nothing; its return value is
    // not used.
    char title[kTitleRoom] = {};
    (void)node_title(icon, title, sizeof title);
    return judge_strip_comment(title);
}

namespace {

void fn_page_containing(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(fn_int_arg(argc, args, 0, 0));
    // A missing second argument defaults to 0, which page_containing takes as "any page, whatever
    // its parent".
    IconId framework = IconId(fn_int_arg(argc, args, 1, 0));
    val_set_integer(int32_t(page_containing(icon, framework)), result);
}

void fn_icon_title_short(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_set_text(result, icon_title_short(IconId(fn_int_arg(argc, args, 0, 0))));
}

// The icon's keywords separated by blanks; empty for an invalid icon or none.
void fn_keywords(int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(fn_int_arg(argc, args, 0, 0));
    std::string text;
    if (icon && node_is_valid(icon)) {
        for (const std::string& word : find_keyword_words(icon))
            text += (text.empty() ? "" : " ") + word;
    }
    fn_set_text(result, text);
}

// Pairs each function index with its handler; fn_bind_page_functions hands the whole table to
// fn_bind_all.
const SysFnBinding kPageFunctions[] = {
    { kIndexKeywords, fn_keywords },
    { kIndexPageContaining, fn_page_containing },
    { kIndexIconTitleShort, fn_icon_title_short },
};

} // namespace

void fn_bind_page_functions() { fn_bind_all(kPageFunctions); }
