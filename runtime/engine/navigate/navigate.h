// Frameworks and navigation: a Framework icon turns its children into pages, with an entry pane
// run whenever it is entered and an exit pane run when it is left; a Navigate icon moves to a
// page (named, next, previous, first, last, back through the page history, computed) or out of
// its Framework. Entering a page records it in the page history and marks what follows it.
// Trace lines (channel nav): "nav go NODE KIND PAGE" and "nav page PAGE COUNT CURSOR".
//
// The Recent Pages and Find windows (kinds 7 and 8) and the found-word highlight are reached
// through NavHooks (nav_state.h).
#pragma once
#include "runtime/calc/interp/embedded.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// The Navigate icon's options.
enum : uint32_t {
    kAttrNavKind = 0x20204F0,
    kAttrNavCall = 0x2020308,
    kAttrNavScope = 0x2020204,
    kAttrNavMode = 0x2020003,
    kAttrNavAtOnce = 0x2030780,
    kAttrNavContext = 0x2030640,
    kAttrNavLink = 0x4000002, // the target page's node (kind 0)
    kAttrFrameworkTransition = 0x4040001,
};
enum : uint16_t {
    kPropNavPage = 1045, // the computed page's expression
    kPropNavSearch = 1046, // the search options
};

enum NavKind : int16_t {
    kNavDirect = 0,
    kNavNext = 1,
    kNavPrevious = 2,
    kNavFirst = 3,
    kNavLast = 4,
    kNavExit = 5,
    kNavBack = 6,
    kNavRecent = 7,
    kNavFind = 8,
    kNavComputed = 9,
};

// One navigation, built from a Navigate icon (or a hot-text run) for one call.
struct NavRequest {
    int16_t kind = kNavDirect;
    IconId target = 0; // kind 0
    IconId icon = 0; // the icon that navigates
    IconId property_icon = 0; // the icon whose property holds the expression or search options
    int32_t property = 0; // 1046 for find, 1045 for computed, else 0
    uint16_t call = 0; // 1: call the page and return
    int16_t scope = 0;
    int16_t mode = 0;
    uint16_t at_once = 0;
    uint16_t context = 0;
};

// The nearest Framework ancestor; 0 when none.
IconId find_enclosing_framework(IconId icon);
// The page (a Framework's list-2 child) holding the icon, or the icon itself; 0 when none.
IconId find_page_of(IconId icon);

// The Navigate icon's request: true when it names a navigation.
[[nodiscard]] bool nav_request_from_icon(IconId icon, NavRequest& out);
// The link of the hot-text runs (marks) that overlap the characters [first, last) of the
// icon's text (an empty range: the character at first). Marks of kind 3 carry the Navigate
// settings as four packed bytes, kind 2 a target page's node, kind 5 a property number; kind 1
// names a Navigate icon (its node) that lends its settings when no run of kind 3 or valid target
// makes the link. The hot text's icon navigates. True with the request when there is a link.
[[nodiscard]] bool nav_hot_text_link(
    IconId icon, const EmbedText& text, int first, int last, NavRequest& out);
// What an untitled Navigate icon shows as its title: a text of its link's kind, for a page by
// name followed by that page's title in quotes when it fits. The length written.
int nav_link_description(IconId icon, char* buffer, size_t size);
// True when navigation happened.
[[nodiscard]] bool nav_go(const NavRequest& request);
// Calls the page (call, when its Framework is not where the kernel is) or jumps to it; back
// keeps it out of the history.
void nav_go_page(IconId page, bool call, bool back);
// A page was entered by a move with these GotoFlag bits: it joins the page history unless
// kGotoNoHistory is set; PageHistoryID, PageHistoryTitle and the history's event are marked.
void nav_page_entered(IconId page, int flags);

// The kind handlers of Framework (12) and Navigate (13) icons.
int exec_framework_handler(KernelMessage* message);
int exec_navigate_handler(KernelMessage* message);

// Fills the kernel's kind entries 12 and 13 and the nodes' navigate description; false clears
// them.
void nav_install(bool on);
