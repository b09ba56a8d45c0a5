// The navigation windows: Find Word (dialog kind 100, and 101 which lists every hit with the
// text around it), in which the learner types a word, watches a page search fill the list of
// found pages, pauses or resumes it and goes to a page; and Recent Pages (102), the page
// history, most recent first, for a jump back. Both are modeless dialogs of the dialog kit that
// leave the other windows enabled. Their texts come from the piece's top icon (properties
// 42-49, 57, 58) with the runtime's defaults; their places are remembered on closing.
//
// The module also fills the navigation's window hooks (Navigate kinds 7 and 8, the Recent Pages
// refresh, closing on Suspend, the found-word highlight's redraw) and the text objects' search
// hooks (found pages, the last search string, its terms, the highlight colour).
#pragma once
#include "platform/window/message.h"
#include "runtime/engine/navigate.h"

#include <string>

// Control ids of the Find Word templates (100, 101) and of Recent Pages (102).
enum : int {
    kFindItemFind = 1,
    kFindItemCancel = 2,
    kFindItemText = 3,
    kFindItemList = 4,
    kFindItemGo = 5,
    kFindItemPause = 6,
    kFindItemProgress = 7,
    kFindItemWordLabel = 8,
    kFindItemPagesLabel = 9,
    kRecentItemList = 3,
};

// The text of a property of the piece's top icon, else the runtime's default for it: 1 when
// the property exists.
int nav_window_text(int property, std::string& out);

// Opens the Find window of the request's layout (closing the other layout first) or brings the
// open one to the front with the new request; it is activated with its edit field focused.
plat::WindowHandle find_window_open(const NavRequest& request);
// Runs a search with the edit field's text (at most 127 characters).
void find_window_search(plat::WindowHandle window);
// Opens the Recent Pages window or brings it to the front.
plat::WindowHandle recent_window_open();
// Fills the Recent Pages list again when the window is open.
void recent_window_refresh();
// Closes the three windows (the piece is suspended).
void nav_windows_close();
// The open windows (null when closed).
plat::WindowHandle find_window();
plat::WindowHandle recent_window();

// Installs the handlers of dialog kinds 100-102 and fills the hooks above; false empties them.
void nav_windows_install(bool on);
