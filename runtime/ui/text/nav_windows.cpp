/*
 * Runs the two modeless navigation windows, Find and Recent Pages, and answers the text layer's
 * questions about search hits. nav_windows_install registers find_event and recent_event for the
 * three dialog kinds and installs a NavHooks provider, through which the engine opens, refreshes
 * and closes the windows. The Find window keeps its state in s_find. run_search starts a
 * background find_run whose progress callback files each hit into a title-sorted line list, and
 * the list control is refilled from it after the call returns and then on every later hit. Both
 * windows share placement, resizing and minimum size through shared_event, and each stores its
 * rectangle on close. Their texts come from the top icon's properties through nav_window_text,
 * with built-in defaults when the piece gives none.
 */
#include "runtime/ui/text/nav_windows.h"

#include "platform/controls/dialog.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/codepage.h"
#include "platform/text/text.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/base/query.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/text/page_index.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/presentation/win_place.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace plat;

namespace {

// Options of the piece's top icon.
constexpr uint32_t kAttrCloseAfterGo = 0x2020204;
// Most pages the Recent Pages window lists; zero or less lists every page the history returns.
constexpr uint32_t kAttrRecentLimit = 0x4050002;
// Longest search text taken from the edit or a preset property; the buffers are one byte larger
// for the terminator.
constexpr int kSearchTextMax = 127;
// Added to a button's text width in widen_buttons.
constexpr int kButtonPadding = 16;
// Length asked of find_texts_containing for the text around a hit in the context layout.
constexpr int kContextLength = 256;

// Property numbers read from the top icon by nav_window_text and win_record_rect.
enum : int {
    kPropRecentTitle = 42,
    kPropFindTitle = 43,
    kPropWordLabel = 44,
    kPropPagesLabel = 45,
    kPropFindButton = 46,
    kPropGoButton = 47,
    kPropCancelButton = 48,
    kPropNotLoaded = 49,
    kPropWindowPlaces = 50, // 50, 51, 52 by dialog kind
    kPropPause = 57,
    kPropResume = 58,
};

// A property's fallback text; properties not in kDefaults fall back to an empty string.
struct DefaultText {
    int property;
    const char* text;
};
const DefaultText kDefaults[] = {
    { kPropRecentTitle, "Recent Pages" },
    { kPropFindTitle, "Find" },
    { kPropWordLabel, "Word/Phrase:" },
    { kPropPagesLabel, "Page:" },
    { kPropFindButton, "Find" },
    { kPropGoButton, "Go to Page" },
    { kPropCancelButton, "Cancel" },
    { kPropNotLoaded, "File not Loaded" },
    { kPropPause, "Pause" },
    { kPropResume, "Resume" },
};

// A line of the Find window: the found entry and its number in the found-pages list.
struct Line {
    // The found count when the hit arrived, later passed to find_texts_containing to fetch this
    // hit's context.
    FoundPage entry;
    int32_t number = 0;
};

// A window's layout as its template made it: the client size and the list's place, from which
// it follows a new size and below which it does not shrink.
struct Layout {
    // Zero until shared_event takes it on the placement event; follow_size and min_size do nothing
    // while it is zero.
    Size client;
    Rect list;
};

// The Find window's own state; one Find window exists at a time.
struct FindState {
    // Null when no Find window is open, which makes the progress callback return at once.
    WindowHandle window;
    DialogKind kind = 0;
    NavRequest request;
    std::vector<Line> lines; // sorted by page title, case ignored
    int32_t percent = -1; // the highest shown
    bool live = false; // the list shows hits as they come
    Layout layout;
};
// Reset to a default FindState whenever the window closes, fails to open or the hooks are removed.
FindState s_find;
// The open Recent Pages window, null when none.
WindowHandle s_recent;
Layout s_recent_layout;

IconId top_icon() { return piece_top_icon(); }

// False without a top icon; otherwise true when the attribute is nonzero.
bool top_option(uint32_t descriptor)
{
    IconId top = top_icon();
    return top && node_get_attr(top, descriptor) != 0;
}

// A null or stale page shows the piece's "File not Loaded" text; otherwise the title, with
// judge_strip_comment removing its comment part.
std::string page_title(IconId page)
{
    if (!page || !node_is_valid(page)) {
        std::string text;
        nav_window_text(kPropNotLoaded, text);
        return text;
    }
    char title[410] = {};
    (void)node_title(page, title, sizeof title);
    return judge_strip_comment(title);
}

// Always sets the text, using the built-in default when the piece gives none.
void set_item_text(WindowHandle dialog, int item, int property)
{
    std::string text;
    nav_window_text(property, text);
    dlg_item_set_text(dialog, item, text.c_str());
}

// A label keeps its template's text unless the piece gives its own.
void set_label(WindowHandle dialog, int item, int property)
{
    std::string text;
    if (nav_window_text(property, text))
        dlg_item_set_text(dialog, item, text.c_str());
}

// Like set_item_text, but for the window's caption.
void set_title(WindowHandle dialog, int property)
{
    std::string text;
    nav_window_text(property, text);
    set_window_text(dialog, text.c_str());
}

// Measures the text as the control shows it, in the control's own font. Mnemonics are dropped
// first: "&Find" is measured as "Find" and "A&&B" as "A&B", while a lone trailing '&' stays.
int32_t text_width(WindowHandle control, const std::string& text)
{
    std::string shown; // "&x" shows x underlined, "&&" one ampersand
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && i + 1 < text.size())
            i++;
        shown += text[i];
    }
    // The font is selected into the DC only when the control has one, and the old font is put back
    // before the DC is released.
    DcHandle dc = get_dc(control);
    GdiObject font { uint32_t(send_message(control, WM_GETFONT, 0, 0)) };
    GdiObject old = font ? select_object(dc, font) : GdiObject {};
    Size size {};
    get_text_extent_point32(dc, shown.c_str(), int(shown.size()), size);
    if (font)
        select_object(dc, old);
    release_dc(control, dc);
    return size.cx;
}

// Each button as wide as its text and 16 pixels; what follows it on its row moves along.
void widen_buttons(WindowHandle dialog, const int* buttons, size_t count)
{
    // Example: a 60-pixel button whose text measures 70 grows by 70 + 16 - 60 = 26. A button that
    // is already wide enough is left alone.
    for (size_t i = 0; i < count; i++) {
        WindowHandle button = get_dlg_item(dialog, buttons[i]);
        if (!button)
            continue;
        char text[256] = {};
        dlg_item_get_text(dialog, buttons[i], text, sizeof text);
        Rect r = dlg_item_rect(dialog, buttons[i]);
        int32_t grow = text_width(button, text) + kButtonPadding - r.width();
        if (grow <= 0)
            continue;
        // Siblings move first, measured against the button's old rectangle r. Only those starting
        // at or beyond its right edge and overlapping its rows vertically move.
        for (WindowHandle child = get_window(dialog, GW_CHILD); child;
             child = get_window(child, GW_HWNDNEXT)) {
            int id = int(get_dlg_ctrl_id(child));
            Rect c = dlg_item_rect(dialog, id);
            if (child != button && c.left >= r.right && c.top < r.bottom && c.bottom > r.top)
                dlg_item_move(dialog, id, { c.left + grow, c.top, c.right + grow, c.bottom });
        }
        dlg_item_move(dialog, buttons[i], { r.left, r.top, r.right + grow, r.bottom });
    }
}

// The window's remembered place, else the piece's (properties 50-52), at least as large as the
// layout; false when there is none.
bool place_remembered(DialogEvent& e)
{
    // The rectangle this session stored for the kind comes first. Otherwise the top icon's record
    // for property 50 plus the kind's offset from kNavDialogFind is used, and an empty record
    // counts as none.
    Rect place;
    IconId top = top_icon();
    if (!nav_dialog_rect_get(e.kind, place)
        && !(top
            && win_record_rect(top, uint16_t(kPropWindowPlaces + e.kind - kNavDialogFind), place,
                false, Corners::both)
            && !is_rect_empty(place)))
        return false;
    // The current size is read before moving, so the window keeps at least its template size even
    // when the stored place is smaller.
    Rect now;
    dlg_window_rect(e.window, now);
    // The left and top travel in e.a and e.b to default event 0, which positions the window; the
    // size is set separately afterwards.
    e.a = place.left;
    e.b = place.top;
    dlg_default_event(0, e);
    set_window_pos(e.window, {}, 0, 0, std::max(place.width(), now.width()),
        std::max(place.height(), now.height()), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// Stored per dialog kind and read back by place_remembered the next time that kind opens.
void remember_place(const DialogEvent& e)
{
    Rect r;
    dlg_window_rect(e.window, r);
    nav_dialog_rect_set(e.kind, r);
}

// The list grows with the window; the controls below it keep their distance to the lower edge.
void follow_size(WindowHandle dialog, int list, const Layout& layout, int32_t width, int32_t height)
{
    // Nothing is done until the layout has been taken.
    if (layout.client.cx <= 0 || layout.client.cy <= 0)
        return;
    const Rect& list_at = layout.list;
    int32_t dx = width - layout.client.cx, dy = height - layout.client.cy;
    Rect now = dlg_item_rect(dialog, list);
    // Example: template client height 200, list bottom 150; at a new height of 240, dy is 40, so
    // the list's bottom goes to 190. With the list's bottom still at 150, the controls below move
    // down by 40.
    int32_t shift = list_at.bottom + dy - now.bottom;
    // Controls move before the list is resized, because the test for "below" uses the list's
    // current bottom.
    for (WindowHandle child = get_window(dialog, GW_CHILD); child;
         child = get_window(child, GW_HWNDNEXT)) {
        int id = int(get_dlg_ctrl_id(child));
        Rect c = dlg_item_rect(dialog, id);
        if (id != list && c.top >= now.bottom)
            dlg_item_move(dialog, id, { c.left, c.top + shift, c.right, c.bottom + shift });
    }
    // The list keeps its template top-left; its right and bottom follow the size change but never
    // pass its left and top.
    dlg_item_move(dialog, list,
        { list_at.left, list_at.top, std::max(list_at.left, list_at.right + dx),
            std::max(list_at.top, list_at.bottom + dy) });
}

Size client_size(WindowHandle dialog)
{
    Rect r;
    get_client_rect(dialog, r);
    return { r.width(), r.height() };
}

// e.pointer holds the window's minimum tracking size. The frame (window minus client) is added to
// the template client size. Example: client width 300 with a 16-pixel frame gives at least 316.
void min_size(DialogEvent& e, const Layout& layout)
{
    auto* size = reinterpret_cast<Point*>(e.pointer);
    if (!size || layout.client.cx <= 0)
        return;
    Rect window, client;
    get_window_rect(e.window, window);
    get_client_rect(e.window, client);
    size->x = std::max(size->x, layout.client.cx + window.width() - client.width());
    size->y = std::max(size->y, layout.client.cy + window.height() - client.height());
}

// ---- the Find window -------------------------------------------------------------------------

bool context_layout() { return s_find.kind == kNavDialogFindContext; }

// Case-insensitive comparison of page titles, used to keep s_find.lines sorted.
int compare_lines(const Line& a, const Line& b)
{
    return lstrcmpi(page_title(a.entry.page).c_str(), page_title(b.entry.page).c_str());
}

// Rebuilds the list from s_find.lines with redrawing off, storing each page id as item data for
// go_to_chosen. The previously chosen row number (counted from 1) is selected again.
void fill_find_list()
{
    WindowHandle dialog = s_find.window;
    int32_t chosen = dlg_list_selection(dialog, kFindItemList);
    dlg_item_set_redraw(dialog, kFindItemList, false);
    dlg_list_clear(dialog, kFindItemList);
    for (const Line& line : s_find.lines)
        dlg_list_add(
            dialog, kFindItemList, page_title(line.entry.page).c_str(), intptr_t(line.entry.page));
    if (chosen > 0)
        dlg_list_select(dialog, kFindItemList, chosen);
    dlg_item_set_redraw(dialog, kFindItemList, true);
}

// The shown percentage only rises; readings at or below the highest shown are skipped.
void show_percent()
{
    int32_t percent = find_percent_complete();
    if (percent <= s_find.percent)
        return;
    s_find.percent = percent;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", int(percent));
    dlg_item_set_text(s_find.window, kFindItemProgress, text);
}

// Progress callback of find_run. A null entry is a progress tick, and the end of the search
// disables Pause.
void find_window_progress(void*, const FoundPage* entry, bool ended)
{
    if (!s_find.window)
        return;
    if (!entry) {
        show_percent();
        if (ended)
            dlg_item_enable(s_find.window, kFindItemPause, false);
        return;
    }
    // The plain layout lists each page once, so a later hit on an already listed page is dropped;
    // the context layout keeps every hit.
    if (!context_layout())
        for (const Line& line : s_find.lines)
            if (line.entry.page == entry->page)
                return;
    // upper_bound places a hit after lines with an equal title, so pages with the same title stay
    // in arrival order.
    Line line { *entry, int32_t(nav_found_count()) };
    auto at = std::upper_bound(s_find.lines.begin(), s_find.lines.end(), line,
        [](const Line& a, const Line& b) { return compare_lines(a, b) < 0; });
    s_find.lines.insert(at, line);
    if (s_find.live)
        fill_find_list();
}

// A search text of only spaces, tabs or line breaks is not searched.
bool has_text(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") != std::string::npos;
}

// Request mode 0 searches keywords and texts, 1 only keywords, and any other value only texts.
int find_mode_of(int16_t request_mode)
{
    return request_mode == 0 ? kFindBoth : request_mode == 1 ? kFindKeywords : kFindTexts;
}

// Clears the old results and resets progress before the new search, so nothing of the previous one
// stays in the list or the percentage.
void run_search(WindowHandle dialog)
{
    char text[kSearchTextMax + 1] = {};
    dlg_item_get_text(dialog, kFindItemText, text, sizeof text);
    if (!has_text(text))
        return;
    dlg_item_enable(dialog, kFindItemPause, false);
    dlg_list_clear(dialog, kFindItemList);
    s_find.lines.clear();
    s_find.live = false;
    s_find.percent = -1;
    dlg_item_set_text(dialog, kFindItemProgress, "");
    FindParams params;
    params.text = text;
    const NavRequest& request = s_find.request;
    // With the request's scope set, the search starts at the framework enclosing the request's
    // icon; otherwise it starts at 0.
    params.start = request.scope ? find_enclosing_framework(request.icon) : 0;
    params.mode = find_mode_of(request.mode);
    // Partial matching is asked for when the active code page has characters longer than one byte.
    params.partial = code_page_max_char_size(get_active_code_page()) > 1;
    params.details = context_layout();
    params.map_pages = true;
    params.background = true;
    params.progress = find_window_progress;
    (void)find_run(params);
    // The window can close while find_run is reporting hits, which clears s_find.window.
    if (!s_find.window)
        return;
    // From here on each new hit refills the list at once; during find_run the hits only gathered
    // in s_find.lines.
    s_find.live = true;
    fill_find_list();
    if (!s_find.lines.empty())
        dlg_list_select(dialog, kFindItemList, 1);
    dlg_item_select_text(dialog, kFindItemText, 0, -1);
    // Pause stays enabled only while a background search is still below 100 percent.
    bool going = find_running() && find_percent_complete() < 100;
    dlg_item_enable(dialog, kFindItemPause, going);
    if (going)
        set_item_text(dialog, kFindItemPause, kPropPause);
}

// Row numbers count from 1; a row whose page is null or no longer valid does nothing. The Find
// window passes its request's call flag, and Recent Pages passes back.
void go_to_chosen(WindowHandle dialog, int list, bool call, bool back)
{
    int32_t line = dlg_list_selection(dialog, list);
    IconId page = line > 0 ? IconId(dlg_list_item_data(dialog, list, line)) : 0;
    if (!page || !node_is_valid(page))
        return;
    nav_go_page(page, call, back);
    // With the close-after-go option, the window is closed only if it still exists after the jump.
    if (top_option(kAttrCloseAfterGo) && is_window(dialog))
        dlg_close(dialog, IDCANCEL, false);
}

// After toggling, the button names the next action: Resume while paused, Pause while running.
void toggle_pause(WindowHandle dialog)
{
    if (!find_running())
        return;
    find_pause(!find_paused());
    set_item_text(dialog, kFindItemPause, find_paused() ? kPropResume : kPropPause);
}

// Fills the search text from the request's icon property, cut to 127 characters; the value is
// freed whether or not it evaluated.
void preset_text(WindowHandle dialog)
{
    const NavRequest& request = s_find.request;
    if (!request.property_icon || !request.property)
        return;
    ScriptValue value {};
    if (icon_eval_property(request.property_icon, uint16_t(request.property), value) == 0) {
        std::string text = ArgText(value).str();
        if (text.size() > size_t(kSearchTextMax))
            text.resize(size_t(kSearchTextMax));
        dlg_item_set_text(dialog, kFindItemText, text.c_str());
    }
    val_free_owned(value);
}

bool create_find(DialogEvent& e)
{
    // s_find.window is set first, so progress callbacks reach this window even during creation.
    WindowHandle dialog = e.window;
    s_find.window = dialog;
    set_title(dialog, kPropFindTitle);
    set_label(dialog, kFindItemWordLabel, kPropWordLabel);
    set_label(dialog, kFindItemPagesLabel, kPropPagesLabel);
    set_item_text(dialog, kFindItemFind, kPropFindButton);
    set_item_text(dialog, kFindItemGo, kPropGoButton);
    set_item_text(dialog, kFindItemPause, kPropPause);
    set_item_text(dialog, kFindItemCancel, kPropCancelButton);
    // Widening comes after the texts are set, because widths follow the texts.
    static const int kButtons[] = { kFindItemFind, kFindItemGo, kFindItemPause, kFindItemCancel };
    widen_buttons(dialog, kButtons, std::size(kButtons));
    // Pause stays disabled until a search is running.
    dlg_item_enable(dialog, kFindItemPause, false);
    if (GdiObject font = font_stock_handle(1))
        send_dlg_item_message(dialog, kFindItemProgress, WM_SETFONT, WParam(font.id), 0);
    preset_text(dialog);
    return dlg_default_event(5, e) != 0;
}

void close_find(DialogEvent& e)
{
    // The place is stored before the state is reset, because the kind in e selects where it goes.
    remember_place(e);
    s_find.window = {}; // the ending search tells nobody
    find_stop();
    s_find = FindState {};
    // Find highlights are turned off on close unless the close-after-go option is set.
    if (!top_option(kAttrCloseAfterGo))
        find_highlight_off();
}

// The characters a hit covers, read again from its text or keyword.
std::string matched_text(const FoundPage& entry)
{
    std::vector<std::string> texts;
    if (entry.where == kFoundInKeywords)
        texts = find_keyword_words(entry.icon);
    else if (!find_hooks().icon_texts || !find_hooks().icon_texts(entry.icon, texts))
        return {};
    // entry.object picks the text, and start to end is a half-open range of it. Example: start 4,
    // end 9 gives 5 characters. Any index outside the text gives an empty string.
    if (entry.object < 0 || size_t(entry.object) >= texts.size())
        return {};
    const std::string& text = texts[size_t(entry.object)];
    if (entry.start < 0 || entry.end <= entry.start || size_t(entry.end) > text.size())
        return {};
    return text.substr(size_t(entry.start), size_t(entry.end - entry.start));
}

// Each line of the context layout: the page's title, then the text around the hit, fitted by
// dropping words from its ends (the matched words stay as long as they can), the matched words
// in the second stock font.
void draw_context_line(const DialogDrawRecord& record)
{
    // record.index counts from 1 into s_find.lines; any other index draws nothing.
    if (record.index < 1 || size_t(record.index) > s_find.lines.size())
        return;
    const Line& line = s_find.lines[size_t(record.index) - 1];
    DcHandle dc = record.dc;
    Rect r = record.rect;
    bool selected = record.selected != 0;
    fill_rect(dc, r, get_sys_color_brush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    uint32_t old_colour
        = set_text_color(dc, get_sys_color(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    auto width_of = [&](int font, const std::string& text) {
        return font_stock_text_width(dc, font, text.c_str(), int16_t(text.size()));
    };
    // Both fonts draw on the baseline of stock font 1, so mixed fonts line up, and x advances by
    // each piece's width.
    auto draw = [&](int font, int32_t& x, const std::string& text) {
        font_stock_text_out(
            dc, font, x, r.top + font_stock_ascent(1), text.c_str(), int16_t(text.size()));
        x += width_of(font, text);
    };
    int32_t x = r.left + 2;
    draw(1, x, page_title(line.entry.page));
    x += 8;
    std::string context = find_texts_containing(line.number, line.number, kContextLength);
    // A trailing carriage return from the context text is dropped.
    if (!context.empty() && context.back() == '\r')
        context.pop_back();
    std::string matched = matched_text(line.entry);
    auto holds_match = [&](const std::string& text) {
        return matched.empty() || text.find(matched) != std::string::npos;
    };
    // Room left after the title, an 8-pixel gap and a 2-pixel right margin.
    int32_t room = r.right - x - 2;
    bool front = true;
    // Words are cut alternately from the front and the back. Each successful cut resets tries, and
    // two failures in a row end the loop. Example: "a b MATCH c d" too wide becomes "b MATCH c d",
    // then "b MATCH c"; a cut that would lose the match, or find no space, fails.
    for (int tries = 0; !context.empty() && width_of(1, context) > room && tries < 2;) {
        size_t cut = front ? context.find(' ') : context.rfind(' ');
        std::string shorter = cut == std::string::npos ? std::string()
            : front                                    ? context.substr(cut + 1)
                                                       : context.substr(0, cut);
        if (cut != std::string::npos && holds_match(shorter)) {
            context = shorter;
            tries = 0;
        } else {
            tries++; // this end cannot give more: the other one may
        }
        front = !front;
    }
    // Only the first occurrence of the match is drawn in stock font 2; when it is missing, the
    // whole context is drawn in font 1.
    size_t at = matched.empty() ? std::string::npos : context.find(matched);
    if (at == std::string::npos) {
        draw(1, x, context);
    } else {
        draw(1, x, context.substr(0, at));
        draw(2, x, matched);
        draw(1, x, context.substr(at + matched.size()));
    }
    set_text_color(dc, old_colour);
}

// What the windows answer alike: the other windows stay enabled, and a window opens where it
// was last closed.
bool shared_event(int event, DialogEvent& e, int32_t& answer)
{
    // The kind chooses the layout and list control of the window the event belongs to.
    bool recent = e.kind == kNavDialogRecent;
    Layout& layout = recent ? s_recent_layout : s_find.layout;
    int list = recent ? kRecentItemList : kFindItemList;
    switch (event) {
    case 26: answer = 2; return true;
    // Without a remembered place, the default handling places the window.
    case 1: // the layout is taken before the window is placed and sized
        layout.client = client_size(e.window);
        layout.list = dlg_item_rect(e.window, list);
        answer = place_remembered(e) ? 0 : dlg_default_event(event, e);
        return true;
    // e.a and e.b are the new client width and height.
    case 23:
        follow_size(e.window, list, layout, e.a, e.b);
        answer = 0;
        return true;
    case 24:
        min_size(e, layout);
        answer = 0;
        return true;
    default: return false;
    }
}

// Events not handled by shared_event: 5 sets up the window, 9 closes it, and 10 carries item
// notifications in e.item and e.code.
int32_t find_event(int event, DialogEvent& e)
{
    if (int32_t answer = 0; shared_event(event, e, answer))
        return answer;
    switch (event) {
    case 5: return create_find(e) ? 1 : 0;
    case 9: close_find(e); return 0;
    case 10:
        if (e.item == kFindItemFind && e.code == 2) {
            run_search(e.window);
            return 1;
        }
        if ((e.item == kFindItemGo && e.code == 2) || (e.item == kFindItemList && e.code == 3)) {
            go_to_chosen(e.window, kFindItemList, s_find.request.call != 0, false);
            return 1;
        }
        if (e.item == kFindItemPause && e.code == 2) {
            toggle_pause(e.window);
            return 1;
        }
        // The context layout draws its own lines and asks for rows one pixel taller than stock
        // font 1's line height on each side.
        if (e.kind == kNavDialogFindContext && e.item == kFindItemList && e.code == 9) {
            draw_context_line(*reinterpret_cast<const DialogDrawRecord*>(e.pointer));
            return 1;
        }
        if (e.kind == kNavDialogFindContext && e.item == kFindItemList && e.code == 8)
            return font_stock_line_height(1) + 2;
        return dlg_default_event(event, e);
    default: return dlg_default_event(event, e);
    }
}

// ---- the Recent Pages window -----------------------------------------------------------------

void recent_window_fill(WindowHandle dialog)
{
    // Without a top icon the limit is 0, so every page the history returns is listed; the list
    // stops at the first null page.
    IconId top = top_icon();
    int32_t limit = top ? int32_t(node_get_attr(top, kAttrRecentLimit)) : 0;
    dlg_item_set_redraw(dialog, kRecentItemList, false);
    dlg_list_clear(dialog, kRecentItemList);
    for (int32_t n = 1; limit <= 0 || n <= limit; n++) {
        IconId page = hist_get_recent(n);
        if (!page)
            break;
        dlg_list_add(dialog, kRecentItemList, page_title(page).c_str(), intptr_t(page));
    }
    dlg_item_set_redraw(dialog, kRecentItemList, true);
}

int32_t recent_event(int event, DialogEvent& e)
{
    if (int32_t answer = 0; shared_event(event, e, answer))
        return answer;
    switch (event) {
    case 5:
        // s_recent is set here, before the default handling, so refreshes find the window.
        s_recent = e.window;
        set_title(e.window, kPropRecentTitle);
        recent_window_fill(e.window);
        return dlg_default_event(event, e);
    case 9:
        // s_recent is cleared on close so recent_window_refresh and recent_window_open stop using
        // the closed window.
        remember_place(e);
        s_recent = {};
        return 0;
    case 10:
        if (e.item == kRecentItemList && e.code == 3) {
            go_to_chosen(e.window, kRecentItemList, false, true);
            return 1;
        }
        return dlg_default_event(event, e);
    default: return dlg_default_event(event, e);
    }
}

// ---- hooks -------------------------------------------------------------------------------------

void activate(WindowHandle dialog, int focus_item)
{
    // Without SWP_NOZORDER, the null insert-after handle raises the window to the top of the
    // z-order before it is activated and given focus.
    set_window_pos(dialog, {}, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    set_active_window(dialog);
    if (WindowHandle item = get_dlg_item(dialog, focus_item))
        set_focus(item);
}

void open_find_hook(const NavRequest& request) { (void)find_window_open(request); }
void open_recent_hook() { (void)recent_window_open(); }

// Tells every object of the stage display list to redraw its text with the current highlight state
// and colour.
void redraw_highlight()
{
    DisplayMsgArg arg;
    arg.sub_code = find_highlight_on() ? 1 : 0;
    arg.result = int32_t(find_highlight_colour());
    dlist_broadcast(dlist_stage(), 0, kMsgRedrawText, &arg);
}

} // namespace

// Empty while find highlighting is off. The end is handed on inclusive: a hit from 4 to 9 becomes
// 4 to 8, with positions narrowed to 16 bits.
bool nav_text_found_pages(std::vector<TextFoundPage>& out)
{
    out.clear();
    if (!find_highlight_on())
        return false;
    FoundPage entry;
    for (int32_t n = 1; nav_found_get(n, entry); n++)
        out.push_back({ entry.icon, entry.object, int16_t(entry.start), int16_t(entry.end - 1),
            int16_t(entry.where) });
    return !out.empty();
}

// Reads the stored last-search-string system variable; false when it is empty.
bool nav_text_search_string(std::string& out)
{
    ScriptValue value {};
    sysvar_read_stored(uint16_t(kSysVarFirstId + kSvLastSearchString), 0, value);
    out = ArgText(value).str();
    val_free_owned(value);
    return !out.empty();
}

// False, with out empty, when find_query_terms fails.
bool nav_text_query_terms(IconId icon, const std::string& query, std::vector<TextQueryTerm>& out)
{
    out.clear();
    std::vector<QueryHit> hits;
    if (!find_query_terms(icon, query, hits))
        return false;
    for (const QueryHit& hit : hits)
        out.push_back({ hit.offset, hit.length });
    return true;
}

// True only when the piece's top icon gives non-empty text, which is cut at its first zero byte.
// Otherwise out gets the built-in default, or stays empty, and false is returned; set_label relies
// on this.
bool nav_window_text(int property, std::string& out)
{
    out.clear();
    std::vector<uint8_t> bytes;
    IconId top = top_icon();
    if (top && node_prop_bytes(top, uint16_t(property), bytes)) {
        auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
        out.assign(bytes.begin(), end);
        if (!out.empty())
            return true;
    }
    for (const DefaultText& row : kDefaults)
        if (row.property == property)
            out = row.text;
    return false;
}

WindowHandle find_window_open(const NavRequest& request)
{
    // A Find window of the other kind is closed first; the is_window test below then decides
    // whether one is still open.
    DialogKind kind = request.context ? kNavDialogFindContext : kNavDialogFind;
    if (s_find.window && s_find.kind != kind)
        dlg_close(s_find.window, IDCANCEL, true);
    // An open window of the same kind is reused: only the request changes, and at_once runs no
    // search here.
    if (s_find.window && is_window(s_find.window)) {
        s_find.request = request;
        activate(s_find.window, kFindItemText);
        return s_find.window;
    }
    // State is reset and filled before creation, because the window's setup reads s_find.request
    // for the preset text and s_find.kind for its layout.
    s_find = FindState {};
    s_find.kind = kind;
    s_find.request = request;
    WindowHandle dialog = dlg_create_modeless(kind, nullptr, nullptr, 0);
    if (!dialog) {
        s_find = FindState {};
        return {};
    }
    activate(dialog, kFindItemText);
    char text[kSearchTextMax + 1] = {};
    dlg_item_get_text(dialog, kFindItemText, text, sizeof text);
    // With at_once, a search runs at once only when the preset left a non-blank text.
    if (request.at_once && has_text(text))
        run_search(dialog);
    return dialog;
}

void find_window_search(WindowHandle window)
{
    // Only the current Find window is searched; any other handle is ignored.
    if (window && window == s_find.window)
        run_search(window);
}

WindowHandle recent_window_open()
{
    // An existing window is raised and focused rather than created again.
    if (s_recent && is_window(s_recent)) {
        activate(s_recent, kRecentItemList);
        return s_recent;
    }
    WindowHandle dialog = dlg_create_modeless(kNavDialogRecent, nullptr, nullptr, 0);
    if (dialog)
        activate(dialog, kRecentItemList);
    return dialog;
}

void recent_window_refresh()
{
    // Does nothing while no Recent Pages window is open.
    if (s_recent && is_window(s_recent))
        recent_window_fill(s_recent);
}

// The state is reset after closing either way, including for handles that no longer exist.
void nav_windows_close()
{
    if (s_find.window && is_window(s_find.window))
        dlg_close(s_find.window, IDCANCEL, true);
    if (s_recent && is_window(s_recent))
        dlg_close(s_recent, IDCANCEL, true);
    s_find = FindState {};
    s_recent = {};
}

WindowHandle find_window() { return s_find.window; }
WindowHandle recent_window() { return s_recent; }

// Turning off removes the handlers and the provider and forgets both windows without closing them.
void nav_windows_install(bool on)
{
    dlg_set_kind_handler(kNavDialogFind, on ? find_event : nullptr);
    dlg_set_kind_handler(kNavDialogFindContext, on ? find_event : nullptr);
    dlg_set_kind_handler(kNavDialogRecent, on ? recent_event : nullptr);
    // The engine's navigation windows.
    struct Nav final : NavHooks {
        void open_recent() override { open_recent_hook(); }
        void open_find(const NavRequest& request) override { open_find_hook(request); }
        void recent_refresh() override { recent_window_refresh(); }
        void suspend() override { nav_windows_close(); }
        void highlight_redraw() override { redraw_highlight(); }
    };
    // Static, so the provider outlives the call for as long as it stays installed.
    static Nav nav;
    provider_install<NavHooks>(on ? &nav : nullptr);
    if (!on) {
        s_find = FindState {};
        s_recent = {};
    }
}
