// The navigation windows: Find Word (dialog kind 100, and 101 which lists every hit with the
// text around it), in which the learner types a word, watches a page search fill the list of
// found pages, pauses or resumes it and goes to a page; and Recent Pages (102), the page
// history, most recent first, for a jump back. Both are modeless dialogs of the dialog kit that
// leave the other windows enabled. Their texts come from the piece's top icon (properties
// 42-49, 57, 58) with the runtime's defaults; their places are remembered on closing.
//
// The module also fills the navigation's window hooks (Navigate kinds 7 and 8, the Recent Pages
// refresh, closing on Suspend, the found-word highlight's redraw) and gives text objects their
// view of the last page search (found pages, the last search string, its terms).
#pragma once
#include "platform/window/message_types.h"
#include "runtime/engine/navigate/navigate.h"

#include <string>
#include <vector>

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

// The text of a property of the piece's top icon, else the runtime's default for it: true
// when the property exists.
bool nav_window_text(int property, std::string& out);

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

// One entry of the last page search's results as text objects see them.
struct TextFoundPage {
    IconId icon = 0;
    int16_t text_index = -1; // -1: the whole page matched by query terms
    int16_t from = 0, to = 0; // characters, to included
    int16_t kind = 0; // 4 is not highlighted
};
// A query term: the bytes of the last search string from offset, length long.
struct TextQueryTerm {
    int32_t offset = 0;
    int32_t length = 0;
};
// The found pages while the found-word highlight is on (false: off or none).
bool nav_text_found_pages(std::vector<TextFoundPage>& out);
// The last search string (false: none).
bool nav_text_search_string(std::string& out);
// The terms of the query that match the icon's texts (false: none).
bool nav_text_query_terms(IconId icon, const std::string& query, std::vector<TextQueryTerm>& out);

// Installs the handlers of dialog kinds 100-102 and fills the navigation's window hooks; false
// empties them.
void nav_windows_install(bool on);
