/*
 * Runs the Framework and Navigate icons and turns navigation requests into page changes. A
 * NavRequest is filled from a Navigate icon's header or from a hot text's marks; nav_go chooses
 * the page through choose_page and hands it to nav_go_page, which either calls the page or jumps
 * to it with kernel_goto, while kinds that open windows or leave the Framework act through hooks
 * instead. exec_framework_handler keeps the Framework's per-entry counters: entering resets tries,
 * the selected page and the visit counters, and each page selection bumps them. nav_page_entered
 * feeds the page history and marks the triggers that follow it.
 */
#include "runtime/engine/navigate/navigate.h"

#include "platform/kernel/resource.h"
#include "runtime/base/str_edit.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/clock.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The system functions whose results follow the history.
enum : int32_t {
    kSysFnPageHistoryId = 31140,
    kSysFnPageHistoryTitle = 31141,
};
// Visit counts stop at 255 instead of wrapping to 0.
constexpr uint8_t kVisitsMax = 0xFF;

std::string num(IconId icon) { return std::to_string(node_icon_number(icon)); }

IconId first_page(IconId framework) { return node_child_list(framework, kListChildren); }

// Walks the whole sibling chain, so the cost grows with the page count; 0 when there are no pages.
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
    // Only a Framework goes on past kListChildren; for any other icon the loop ends after its
    // children. The recursion reaches nested Frameworks, so their pages and panes are reset too.
    for (int list = kListChildren; list <= kListExitPane; list++) {
        if (list != kListChildren && node_kind(icon) != kKindFramework)
            break;
        for (IconId child = node_child_list(icon, list); child; child = node_next(child)) {
            icon_state_set_matches(child, 0);
            clear_visits(child);
        }
    }
}

void erase_moment(IconId framework, int moment)
{
    provider<EraseHooks>().erase_on_exit(framework, moment);
}

// The first page entered (Resume, or after the entry pane): false without pages.
bool enter_first_page(IconId framework)
{
    IconId page = first_page(framework);
    if (!page)
        return false;
    // The branch counts a try; flags 0 then let the page join the history.
    exec_branch(framework, page, kGotoCountTry);
    nav_page_entered(page, 0);
    return true;
}

void page_selected(IconId framework, IconId page)
{
    erase_moment(framework, 1); // the previous page's displays
    icon_stat_set_selected_child(framework, page);
    // Saturates, as a response's match count does.
    uint8_t visits = icon_state_matches(page);
    // 254 becomes 255, and 255 stays 255.
    icon_state_set_matches(page, visits < kVisitsMax ? uint8_t(visits + 1) : kVisitsMax);
    (void)icon_stat_add_tries(framework, 1);
    provider<TransitionHooks>().transition_set(
        node_get_attr(framework, kAttrFrameworkTransition), framework, kTransitionAnyArea);
    trig_mark(kTrigFramework, int32_t(framework));
}

// Answers what follows when a child finishes: a page lets the Framework stay, the exit pane
// answers kFrameworkRunQueue, and the entry pane does too when nav_to reports a target; otherwise
// the entry pane enters the first page and answers kFrameworkStop when there is none. Other lists
// give 0.
int framework_query(IconId framework, IconId finished)
{
    int list = node_child_list_of(framework, finished);
    if (list == kListChildren)
        return kFrameworkStay;
    // A pane's displays stay until the Framework is left: recorded with that moment, so that
    // turning a page does not take them.
    IconId first = node_child_list(framework, list);
    if (first)
        provider<EraseHooks>().erase_response(first);
    switch (list) {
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
    // current is the Framework's selected page: 0 outside a Framework or before any page was
    // chosen.
    IconId current = framework ? icon_stat_selected_child(framework) : 0;
    acted = false;
    switch (request.kind) {
    case kNavDirect: return request.target;
    case kNavNext: {
        if (!framework)
            return 0;
        // Next wraps: past the last page, or with no page chosen yet, it gives the first page.
        IconId next = current ? node_next(current) : 0;
        return next ? next : first_page(framework);
    }
    case kNavPrevious: {
        if (!framework || !current)
            return 0;
        // Previous needs a chosen page and wraps from the first page to the last.
        IconId previous = node_prev_sibling(current);
        return previous ? previous : last_page(framework);
    }
    case kNavFirst: return framework ? first_page(framework) : 0;
    case kNavLast: return framework ? last_page(framework) : 0;
    case kNavExit:
        if (!framework)
            return 0;
        // Exit leaves the Framework here, so nav_go has no page to go to and answers by acted.
        exec_leave_framework(framework);
        acted = true;
        return 0;
    // nav_go later jumps to this page without adding it to the history again.
    case kNavBack: return hist_back();
    case kNavRecent:
        provider<NavHooks>().open_recent();
        acted = true;
        return 0;
    case kNavFind:
        provider<NavHooks>().open_find(request);
        acted = true;
        return 0;
    case kNavComputed: {
        // The page is the value of an expression property on property_icon; 0 or below chooses
        // none, and any positive value is taken as an icon id for nav_go to check.
        int32_t value
            = icon_eval_property_int(request.property_icon, uint16_t(request.property), 0);
        return value > 0 ? IconId(value) : 0;
    }
    default: return 0;
    }
}

// Hot-text runs that carry a link (the text's other marks are passed over).
enum : uint8_t {
    kRunNavigateIcon = 1, // data: the node of a Navigate icon whose settings the link takes
    kRunTarget = 2, // data: the node of the target page
    kRunSettings = 3, // data: the Navigate settings, four bytes, byte 0 lowest
    kRunProperty = 5, // data: the number of the property with the expression or search options
};
constexpr uint32_t kStringLinkFirst = 7132;
constexpr int kDescribeGoTo = 9;

// A bit field of the Navigate kind block read from a packed copy of its first four bytes.
uint32_t packed_attr(uint32_t packed, uint32_t descriptor)
{
    // The descriptor holds the byte offset in bits 16-23, the shift in bits 8-15 and the mask in
    // bits 0-7: descriptor 0x010430 reads byte 1, masks with 0x30 and shifts by 4, so packed
    // 0x2000 gives 2. Offsets past 3 or shifts past 7 fall outside four bytes and give 0.
    uint32_t offset = (descriptor >> 16) & 0xFF;
    uint32_t shift = (descriptor >> 8) & 0xFF;
    uint32_t mask = descriptor & 0xFF;
    if (offset > 3 || shift > 7)
        return 0;
    uint32_t byte = (packed >> (offset * 8)) & 0xFF;
    return (byte & mask) >> shift;
}

// The Navigate settings, each read through attr (the icon's header or a packed copy).
template <typename Read> void fill_settings(NavRequest& out, Read attr)
{
    // Icon headers and hot-text copies go through the same reads, so both give the same fields;
    // the property follows the kind, search options for Find and the page expression for Computed.
    out.kind = int16_t(attr(kAttrNavKind));
    out.call = uint16_t(attr(kAttrNavCall) ? 1 : 0);
    out.scope = int16_t(attr(kAttrNavScope));
    out.mode = int16_t(attr(kAttrNavMode));
    out.at_once = uint16_t(attr(kAttrNavAtOnce));
    out.context = uint16_t(attr(kAttrNavContext));
    out.property = out.kind == kNavFind ? kPropNavSearch
        : out.kind == kNavComputed      ? kPropNavPage
                                        : 0;
}

// The string entry (from 7132) that describes a link of the kind.
int description_entry(int kind, IconId icon, IconId target)
{
    // Kinds 0 and 12 need a target; a link to the icon itself gets entry 11 instead of the Go To
    // entry. Unknown kinds give entry 0.
    switch (kind) {
    case 0:
    case 12:
        if (!target)
            return 0;
        return target == icon ? 11 : kDescribeGoTo;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return kind;
    case 6: return 7;
    case 7: return 6;
    case 8:
    case 13: return 10;
    case 9:
    case 14: return 8;
    default: return 0;
    }
}

} // namespace

IconId find_enclosing_framework(IconId icon)
{
    // The search starts at the parent, so a Framework given here finds the Framework around it,
    // not itself.
    for (IconId at = icon ? node_parent(icon) : 0; at; at = node_parent(at))
        if (node_kind(at) == kKindFramework)
            return at;
    return 0;
}

IconId find_page_of(IconId icon)
{
    // The search starts at the icon itself, so a page is its own page.
    for (IconId at = icon; at; at = node_parent(at))
        if (node_is_page(at))
            return at;
    return 0;
}

bool nav_request_from_icon(IconId icon, NavRequest& out)
{
    // Cleared first, so a false answer leaves no fields of an earlier request.
    out = NavRequest {};
    if (!icon || !node_is_valid(icon) || node_kind(icon) != kKindNavigate)
        return false;
    fill_settings(out, [icon](uint32_t descriptor) { return node_get_attr(icon, descriptor); });
    out.icon = icon;
    out.property_icon = icon;
    int32_t link = int32_t(node_get_attr(icon, kAttrNavLink));
    if (out.kind == kNavDirect && link > 0)
        out.target = node_make_icon(icon >> 16, uint32_t(link));
    // Kinds outside kNavDirect to kNavComputed are still filled in but reported false.
    return out.kind >= kNavDirect && out.kind <= kNavComputed;
}

bool nav_hot_text_link(IconId icon, const EmbedText& text, int first, int last, NavRequest& out)
{
    out = NavRequest {};
    if (!icon || !node_is_valid(icon) || !text.edit_get_mark)
        return false;
    int end = last > first ? last : first + 1; // a click is one character
    IconId named = 0;
    IconId target = 0;
    uint32_t packed = 0;
    bool has_packed = false;
    int32_t property = 0;
    EditMark mark {};
    // Marks are numbered from 1 until the reader fails, and only marks overlapping first to end
    // count: a click at 5 makes end 6, so a mark ending at 5 is passed over. A later mark of a
    // kind overrides an earlier one.
    for (int n = 1; text.edit_get_mark(text.field, n, mark); n++) {
        if (mark.start >= end || mark.end <= first)
            continue;
        switch (mark.kind) {
        case kRunNavigateIcon: {
            IconId candidate = mark.data ? node_make_icon(icon >> 16, mark.data) : 0;
            if (candidate && node_is_valid(candidate) && node_kind(candidate) == kKindNavigate)
                named = candidate;
            break;
        }
        case kRunTarget:
            if (int32_t(mark.data) > 0)
                target = node_make_icon(icon >> 16, mark.data);
            break;
        case kRunSettings:
            packed = mark.data;
            has_packed = true;
            break;
        case kRunProperty: property = int32_t(mark.data); break;
        default: break;
        }
    }
    // Settings or a target in the text take precedence; a named Navigate icon's settings are used
    // only when the text carries neither.
    if (has_packed || target) {
        if (has_packed)
            fill_settings(
                out, [packed](uint32_t descriptor) { return packed_attr(packed, descriptor); });
        if (property)
            out.property = property;
        if (out.kind == kNavDirect)
            out.target = target;
    } else if (named) {
        (void)nav_request_from_icon(named, out);
    } else {
        return false;
    }
    // Both branches set these to the text's icon, so a Computed kind evaluates its property on
    // that icon, not on a named Navigate icon.
    out.icon = icon;
    out.property_icon = icon;
    return out.kind >= kNavDirect && out.kind <= kNavComputed;
}

int nav_link_description(IconId icon, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    if (!icon || !node_is_valid(icon))
        return 0;
    int kind = int(node_get_attr(icon, kAttrNavKind));
    int32_t link = int32_t(node_get_attr(icon, kAttrNavLink));
    IconId target = link > 0 ? node_make_icon(icon >> 16, uint32_t(link)) : 0;
    int n = description_entry(kind, icon, target);
    // The load is told at most 0x7FFF bytes even when the buffer is larger, and a negative result
    // counts as an empty text.
    int room = int(std::min<size_t>(size, 0x7FFF));
    int length
        = plat::load_string(msg_resource_module(), uint32_t(kStringLinkFirst + n), buffer, room);
    length = std::max(length, 0);
    // A Navigate target would describe its own link, and two could name each other.
    if (n == kDescribeGoTo && node_is_valid(target) && node_kind(target) != kKindNavigate) {
        char title[kTitleRoom] = {};
        (void)node_title(target, title, sizeof title);
        (void)str_quote(title, int(sizeof title));
        size_t title_length = std::strlen(title);
        // The quoted title is added only when it fits along with its terminator; otherwise the
        // bare description is returned.
        if (size_t(length) + title_length < size) {
            std::memcpy(buffer + length, title, title_length + 1);
            length += int(title_length);
        }
    }
    return length;
}

bool nav_go(const NavRequest& request)
{
    IconId framework = find_enclosing_framework(request.icon);
    // The highlight goes off before any navigation, even one that ends choosing no page.
    find_highlight_off();
    bool acted = false;
    IconId page = choose_page(request, framework, acted);
    // A chosen id that is not a valid page is dropped, so a Computed value naming some other icon
    // makes the call answer false.
    if (page && (!node_is_valid(page) || !node_is_page(page)))
        page = 0;
    if (trace_on(kTraceNav))
        trace_line(kTraceNav,
            "nav go " + num(request.icon) + " " + std::to_string(request.kind) + " " + num(page));
    // Kinds that acted by themselves report without going to a page.
    if (acted)
        return request.kind != kNavExit || framework;
    if (!page)
        return false;
    nav_go_page(page, request.call != 0, request.kind == kNavBack);
    return true;
}

void nav_go_page(IconId page, bool call, bool back)
{
    IconId framework = node_parent(page);
    IconId here = exec_public_icon();
    // The page is called only when the current icon lies outside the page's Framework and the page
    // is not already being called; otherwise it is a jump that erases, counts a try and, for Back,
    // leaves the history as it is.
    if (call && !node_has_ancestor(here, framework) && !exec_in_call_stack(page))
        exec_call_page(page);
    else
        kernel_goto(page, kGotoErase | kGotoCountTry | (back ? kGotoNoHistory : 0));
}

void nav_page_entered(IconId page, int flags)
{
    // Recent Pages is refreshed only when hist_add reports a change, while the history triggers
    // are marked on every entry.
    if (hist_add(page, (flags & kGotoNoHistory) != 0))
        provider<NavHooks>().recent_refresh();
    trig_mark(kTrigPageHistory, 0);
    trig_mark(kTrigSystemFunction, kSysFnPageHistoryId);
    trig_mark(kTrigSystemFunction, kSysFnPageHistoryTitle);
    if (trace_on(kTraceNav))
        trace_line(kTraceNav,
            "nav page " + num(page) + " " + std::to_string(hist_count()) + " "
                + std::to_string(hist_cursor()));
}

int exec_framework_handler(KernelMessage* message)
{
    IconId framework = message->icon;
    switch (message->message) {
    case kKmEnter:
    case kKmEnterByJump:
        // Both ways in reset tries, the selected page and every visit counter below, and start the
        // stopwatch; only a plain enter runs the attached calculation, a jump in does not.
        icon_stat_set_tries(framework, 0);
        icon_stat_set_selected_child(framework, 0);
        clear_visits(framework);
        icon_stat_stopwatch(framework, kStopwatchStart);
        if (message->message == kKmEnter)
            icon_run_attached_calc(framework);
        return 0;
    case kKmExit:
    case kKmErase:
        // Leaving or erasing pauses the stopwatch and fires the Framework trigger.
        icon_stat_stopwatch(framework, kStopwatchPause1);
        trig_fire(kTrigFramework, int32_t(framework));
        return 0;
    case kKmChildSelected: {
        IconId child = IconId(message->argument);
        // Only pages count as selections; a pane's child chosen here changes no counters.
        if (node_child_list_of(framework, child) == kListChildren)
            page_selected(framework, child);
        return 0;
    }
    case kKmResume:
        // Resume goes to the entry pane when there is one, else straight to the first page.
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
    // A Navigate icon acts only on being entered, and an unusable request is dropped without a
    // report.
    if (message->message != kKmEnter)
        return 0;
    NavRequest request;
    if (nav_request_from_icon(message->icon, request))
        (void)nav_go(request);
    return 0;
}

void nav_install(bool on)
{
    // Both kind handlers and the description hook go in together, and all three come out when on
    // is false.
    exec_set_kind_handler(kKindFramework, on ? exec_framework_handler : nullptr);
    exec_set_kind_handler(kKindNavigate, on ? exec_navigate_handler : nullptr);
    static constexpr NodeNavigateHooks kNodeNavigate { .navigate_description
        = nav_link_description };
    hook_install(on ? &kNodeNavigate : nullptr);
}
