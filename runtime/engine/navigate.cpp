/*
 * Handles frameworks and navigate icons. nav_install registers both kind handlers and the goto
 * hook that records page history. When a navigate icon is entered, nav_request_from_icon reads its
 * attributes into a NavRequest. nav_go finds the enclosing framework, lets choose_page pick a page
 * or act directly, discards anything that is not a valid page, and hands the page to nav_go_page,
 * which either calls it or jumps to it. The framework handler resets tries, the selected page and
 * visit counters on entry, and counts visits as pages are selected. Through framework_query it
 * decides what happens when its entry pane, exit pane or a page finishes.
 */
#include "runtime/engine/navigate.h"

#include "runtime/engine/exec_hooks.h"
#include "runtime/engine/exec_trace.h"
#include "runtime/engine/goto.h"
#include "runtime/engine/icon_kinds.h"
#include "runtime/engine/icon_props.h"
#include "runtime/engine/icon_state.h"
#include "runtime/engine/icon_stats.h"
#include "runtime/engine/page_history.h"
#include "runtime/engine/perpetual.h"
#include "runtime/engine/trig.h"
#include "runtime/files/clock.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <string>

namespace {

// The system functions whose results follow the history.
enum : int32_t {
    // Whenever a page enters the history, nav_page_entered marks these two ids as system-function
    // triggers, so anything depending on them is re-evaluated.
    kSysFnPageHistoryId = 31140,
    kSysFnPageHistoryTitle = 31141,
};
constexpr int kTransitionAnyArea = 63;
// The visit counter stops here: a page already at 255 stays at 255 instead of wrapping to 0.
constexpr uint8_t kVisitsMax = 0xFF;

std::string num(IconId icon) { return std::to_string(node_icon_number(icon)); }

IconId first_page(IconId framework) { return node_child_list(framework, kListChildren); }

// Follows the sibling chain from the first page and returns its last member, or 0 when the
// framework has no pages.
IconId last_page(IconId framework)
{
    IconId last = first_page(framework);
    for (IconId next = last ? node_next(last) : 0; next; next = node_next(next))
        last = next;
    return last;
}

// Visit counters (state byte 2) of every icon below the icon, in all its lists.
void clear_visits(IconId icon)
{
    // The lists are walked from kListChildren up to kListExitPane. For any icon that is not a
    // framework the loop breaks after its children, so only frameworks also have their panes
    // cleared; the recursion clears the whole subtree.
    for (int list = kListChildren; list <= kListExitPane; list++) {
        if (list != kListChildren && node_kind(icon) != kKindFramework)
            break;
        for (IconId child = node_child_list(icon, list); child; child = node_next(child)) {
            icon_state_set_matches(child, 0);
            clear_visits(child);
        }
    }
}

// The erase hook is optional; without it, nothing is erased.
void erase_moment(IconId framework, int moment)
{
    if (exec_hooks().erase_on_exit)
        exec_hooks().erase_on_exit(framework, moment);
}

// The first page entered (Resume, or after the entry pane): false without pages.
bool enter_first_page(IconId framework)
{
    IconId page = first_page(framework);
    if (!page)
        return false;
    // Branches with a counted try, then records the page in the history with flags 0, so history
    // is never suppressed here.
    exec_branch(framework, page, kGotoCountTry);
    nav_page_entered(page, 0);
    return true;
}

// Erases the previous page's displays, makes the page the framework's selection, adds a visit and
// a framework try, applies the framework's transition when that hook exists, and marks the
// framework trigger.
void page_selected(IconId framework, IconId page)
{
    erase_moment(framework, 1); // the previous page's displays
    icon_stat_set_selected_child(framework, page);
    // Saturates, as a response's match count does.
    uint8_t visits = icon_state_matches(page);
    // For example, 3 visits become 4, and 255 stays 255.
    icon_state_set_matches(page, visits < kVisitsMax ? uint8_t(visits + 1) : kVisitsMax);
    (void)icon_stat_add_tries(framework, 1);
    if (icon_kinds_hooks().transition_set)
        icon_kinds_hooks().transition_set(
            node_get_attr(framework, kAttrFrameworkTransition), framework, kTransitionAnyArea);
    trig_mark(kTrigFramework, int32_t(framework));
}

// Answers by the list that holds the finished icon. A finished page keeps the framework. A
// finished exit pane runs the queue. A finished entry pane runs the queue when a navigation is
// pending, otherwise enters the first page, and stops when there are no pages. Any other icon
// answers 0.
int framework_query(IconId framework, IconId finished)
{
    switch (node_child_list_of(framework, finished)) {
    case kListChildren: return kFrameworkStay;
    case kListExitPane: return kFrameworkRunQueue;
    case kListEntryPane:
        if (nav_to())
            return kFrameworkRunQueue;
        return enter_first_page(framework) ? kFrameworkStay : kFrameworkStop;
    default: return 0;
    }
}

// The page a kind chooses, 0 for none; kinds that act by themselves answer through acted.
IconId choose_page(const NavRequest& request, IconId framework, bool& acted)
{
    // Without a framework there is no current page, so Next, Previous, First, Last and Exit choose
    // nothing.
    IconId current = framework ? icon_stat_selected_child(framework) : 0;
    acted = false;
    switch (request.kind) {
    case kNavDirect: return request.target;
    case kNavNext: {
        if (!framework)
            return 0;
        // Next wraps around: from the last page, or with nothing selected yet, it goes to the
        // first page.
        IconId next = current ? node_next(current) : 0;
        return next ? next : first_page(framework);
    }
    case kNavPrevious: {
        // Previous needs a selected page, and from the first page it wraps to the last.
        if (!framework || !current)
            return 0;
        IconId previous = node_prev_sibling(current);
        return previous ? previous : last_page(framework);
    }
    case kNavFirst: return framework ? first_page(framework) : 0;
    case kNavLast: return framework ? last_page(framework) : 0;
    case kNavExit:
        if (!framework)
            return 0;
        exec_leave_framework(framework);
        acted = true;
        return 0;
    case kNavBack: return hist_back();
    case kNavRecent:
    case kNavFind: acted = true; return 0; // their windows are not built
    case kNavComputed: {
        int32_t value = icon_eval_property_int(request.property_icon, uint16_t(request.property), 0);
        // The property's integer is taken as an icon id; 0 or a negative value chooses nothing.
        // nav_go later checks that the result is a valid page.
        return value > 0 ? IconId(value) : 0;
    }
    default: return 0;
    }
}

} // namespace

IconId find_enclosing_framework(IconId icon)
{
    // The search starts at the parent, so an icon that is itself a framework is not returned for
    // itself.
    for (IconId at = icon ? node_parent(icon) : 0; at; at = node_parent(at))
        if (node_kind(at) == kKindFramework)
            return at;
    return 0;
}

IconId find_page_of(IconId icon)
{
    // Unlike find_enclosing_framework, this includes the icon itself, so a page returns itself.
    for (IconId at = icon; at; at = node_parent(at))
        if (node_is_page(at))
            return at;
    return 0;
}

int nav_request_from_icon(IconId icon, NavRequest& out)
{
    // The request is reset first, so a return of 0 still leaves an empty request.
    out = NavRequest {};
    if (!icon || !node_is_valid(icon) || node_kind(icon) != kKindNavigate)
        return 0;
    out.kind = int16_t(node_get_attr(icon, kAttrNavKind));
    out.icon = icon;
    out.property_icon = icon;
    out.call = uint16_t(node_get_attr(icon, kAttrNavCall) ? 1 : 0);
    out.scope = int16_t(node_get_attr(icon, kAttrNavScope));
    out.mode = int16_t(node_get_attr(icon, kAttrNavMode));
    out.at_once = uint16_t(node_get_attr(icon, kAttrNavAtOnce));
    out.context = uint16_t(node_get_attr(icon, kAttrNavContext));
    out.property = out.kind == kNavFind ? kPropNavSearch : out.kind == kNavComputed ? kPropNavPage : 0;
    int32_t link = int32_t(node_get_attr(icon, kAttrNavLink));
    // A direct target keeps the upper 16 bits of the navigate icon's id and takes the link as its
    // icon number; a link of 0 or less leaves the target 0.
    if (out.kind == kNavDirect && link > 0)
        out.target = node_make_icon(icon >> 16, uint32_t(link));
    // Only kinds from kNavDirect to kNavComputed count as a request.
    return out.kind >= kNavDirect && out.kind <= kNavComputed ? 1 : 0;
}

int nav_go(const NavRequest& request)
{
    IconId framework = find_enclosing_framework(request.icon);
    bool acted = false;
    IconId page = choose_page(request, framework, acted);
    // A chosen icon that is invalid or not a page counts as no page, so the call returns 0.
    if (page && (!node_is_valid(page) || !node_is_page(page)))
        page = 0;
    if (exec_trace_on(kTraceNav))
        exec_trace(kTraceNav, "nav go " + num(request.icon) + " " + std::to_string(request.kind) + " " + num(page));
    if (acted)
        return request.kind != kNavExit || framework ? 1 : 0;
    if (!page)
        return 0;
    return nav_go_page(page, request.call != 0, request.kind == kNavBack);
}

int nav_go_page(IconId page, bool call, bool back)
{
    IconId framework = node_parent(page);
    IconId here = exec_public_icon();
    // A call is used only when the current public icon lies outside the page's framework and the
    // page is not already on the call stack. Otherwise the page is reached by a plain goto.
    if (call && !node_has_ancestor(here, framework) && !exec_in_call_stack(page))
        return exec_call_page(page);
    // Going back sets kGotoNoHistory, so hist_back's own move does not add a fresh history entry.
    kernel_goto(page, kGotoErase | kGotoCountTry | (back ? kGotoNoHistory : 0));
    return 1;
}

// Installed as the goto hook for page history. It passes whether kGotoNoHistory was set, then
// marks the history trigger and both history system functions.
void nav_page_entered(IconId page, int flags)
{
    (void)hist_add(page, (flags & kGotoNoHistory) != 0);
    trig_mark(kTrigPageHistory, 0);
    trig_mark(kTrigSystemFunction, kSysFnPageHistoryId);
    trig_mark(kTrigSystemFunction, kSysFnPageHistoryTitle);
    if (exec_trace_on(kTraceNav))
        exec_trace(kTraceNav,
            "nav page " + num(page) + " " + std::to_string(hist_count()) + " "
                + std::to_string(hist_cursor()));
}

int exec_framework_handler(KernelMessage* message)
{
    IconId framework = message->icon;
    switch (message->message) {
    case kKmEnter:
    case kKmEnterByJump:
        // Plain entry and entry by a jump both start from zero tries, no selection and cleared
        // visits. Only plain entry also runs the attached calculation.
        icon_stat_set_tries(framework, 0);
        icon_stat_set_selected_child(framework, 0);
        clear_visits(framework);
        icon_stat_stopwatch(framework, kStopwatchStart);
        if (message->message == kKmEnter)
            icon_run_attached_calc(framework);
        return 0;
    case kKmExit:
    case kKmErase:
        // Both exit and erase pause the stopwatch and fire the framework trigger.
        icon_stat_stopwatch(framework, kStopwatchPause1);
        exec_fire(kTrigFramework, framework);
        return 0;
    case kKmChildSelected: {
        IconId child = IconId(message->argument);
        // Only icons in the children list count as page selections; pane icons are ignored.
        if (node_child_list_of(framework, child) == kListChildren)
            page_selected(framework, child);
        return 0;
    }
    case kKmResume:
        // On resume the entry pane is run when there is one; otherwise the first page is entered
        // directly.
        if (!exec_goto_entry_pane(framework))
            (void)enter_first_page(framework);
        return 0;
    case kKmQueryChildDone: return kChildDoneStop;
    case kKmFrameworkQuery: return framework_query(framework, IconId(message->argument));
    default: return 0;
    }
}

int exec_navigate_handler(KernelMessage* message)
{
    // Only entry acts. The result of nav_go is dropped, so the handler always answers 0.
    if (message->message != kKmEnter)
        return 0;
    NavRequest request;
    if (nav_request_from_icon(message->icon, request))
        (void)nav_go(request);
    return 0;
}

void nav_install(bool on)
{
    // Passing false removes both handlers and clears the history hook.
    exec_set_kind_handler(kKindFramework, on ? exec_framework_handler : nullptr);
    exec_set_kind_handler(kKindNavigate, on ? exec_navigate_handler : nullptr);
    // The goto hooks are copied and written back, so only page_history_add changes.
    GotoHooks go = goto_hooks();
    go.page_history_add = on ? nav_page_entered : nullptr;
    goto_set_hooks(&go);
}
