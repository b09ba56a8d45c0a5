/*
 * Runs the modal loop that tracks a window's menu bar or system menu with the mouse and keyboard.
 * A press on the bar or the system box (menu_track_mouse), or a key (menu_track_keys), goes
 * through begin, which takes the capture and fills the single shared s_loop. run then pulls
 * messages until something sets ended, and finish closes everything and posts the chosen command.
 * Each open pull-down is a topmost window of kMenuClass listed in s_loop.open. menu_popup_proc
 * paints it by looking it up there, and menu_bar_paint reads bar_selected to highlight the tracked
 * bar.
 */
#include "platform/controls/menu_track.h"

#include "platform/controls/menu_draw.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/nonclient.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wintree.h"

#include <cctype>
#include <string>
#include <vector>

namespace plat {

namespace {

// layout is in the pull-down window's client coordinates. selected is a position in menu, or -1
// for none.
struct PullDown {
    MenuHandle menu;
    WindowHandle window;
    PopupLayout layout;
    int selected = -1;
};

// Where a point lies among the bar and the open pull-downs.
struct MenuHit {
    enum class Kind { none, bar, pull_down, system_box } kind = Kind::none;
    int level = -1; // which pull-down
    int item = -1; // position in the bar or the pull-down; -1 on a frame
};

struct MenuLoop {
    bool active = false;
    WindowHandle owner;
    // ended is set by choosing, cancelling or a press outside, and run checks it before each
    // message. chosen and command are only acted on in finish.
    MenuHandle bar; // null while only the system menu is tracked
    bool system = false; // the pull-downs are the window's system menu
    int bar_selected = -1;
    std::vector<PullDown> open; // outermost first
    bool ended = false;
    // The press that opened the menus: a quick second one there is a double click.
    uint32_t opened_at = 0;
    MenuHit opened_by;
    bool chosen = false;
    uint32_t command = 0;
};

// Only one loop exists at a time: begin refuses while active is set, then resets every field.
MenuLoop s_loop;

} // namespace

bool menu_tracking() { return s_loop.active; }

static Rect to_screen(WindowHandle window, Rect rect)
{
    // The offset is the window rectangle's top-left, so rect must be in window coordinates, as the
    // non-client bar and system box rectangles are.
    Rect frame;
    get_window_rect(window, frame);
    offset_rect(rect, frame.left, frame.top);
    return rect;
}

static std::vector<Rect> bar_items_on_screen()
{
    // The layout is measured again on each call, so hit-tests follow any change to the bar.
    Rect area = nonclient_menu_bar_rect(s_loop.owner);
    std::vector<Rect> items = menu_draw_bar_layout(s_loop.bar, area);
    for (Rect& item : items)
        item = to_screen(s_loop.owner, item);
    return items;
}

static void repaint_bar()
{
    // In a system-menu-only loop bar is null and there is nothing to repaint.
    if (s_loop.bar)
        draw_menu_bar(s_loop.owner);
}

static bool item_of(MenuHandle menu, int position, MenuItemInfo& item)
{
    // Rejects the -1 that stands for "nothing selected" before asking the menu.
    return position >= 0 && menu_item_at(menu, position, item);
}

static bool can_choose(const MenuItemInfo& item)
{
    // Items that open a pull-down open it instead of being chosen.
    return !(item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
}

// What the log calls a pull-down: its item's label; the system menu has none of its own.
static std::string pull_down_name(MenuHandle parent, int position)
{
    MenuItemInfo item;
    if (!parent || !item_of(parent, position, item) || (item.flags & MF_BITMAP))
        return "System";
    return menu_draw_plain_text(item.text);
}

static void send_select(MenuHandle menu, int position, bool mouse)
{
    MenuItemInfo item;
    if (!item_of(menu, position, item))
        return;
    // The low word carries the item's state bits plus MF_HILITE. For an item that opens a
    // pull-down, the position goes in the low word of wparam instead of an id. Both halves are cut
    // to 16 bits.
    uint32_t flags
        = (item.flags
              & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_BITMAP))
        | MF_HILITE;
    if (mouse)
        flags |= MF_MOUSESELECT;
    if (s_loop.system)
        flags |= MF_SYSMENU;
    uint32_t what = (item.flags & MF_POPUP) ? uint32_t(position) : item.id;
    send_message(
        s_loop.owner, WM_MENUSELECT, make_wparam(what & 0xFFFF, flags & 0xFFFF), LParam(menu.id));
}

static void close_from(size_t level)
{
    // Closes innermost first. Each entry is removed before its window is destroyed, so
    // pull_down_of no longer finds it during the destruction.
    while (s_loop.open.size() > level) {
        WindowHandle window = s_loop.open.back().window;
        s_loop.open.pop_back();
        destroy_window(window);
    }
}

// The pull-down appears below anchor (or right of it for a further level), kept on the screen.
static Point place(const Rect& anchor, Size size, bool beside)
{
    // Example on an 800×600 screen: a 150×100 pull-down below a bar item at 700–750 would end at
    // 850, so it moves left to 650. A further level that would run off the right side goes to the
    // left of its anchor instead. Anything still off the top or left is clamped to 0.
    int32_t screen_width = get_system_metrics(SM_CXSCREEN);
    int32_t screen_height = get_system_metrics(SM_CYSCREEN);
    Point at = beside ? Point { anchor.right, anchor.top } : Point { anchor.left, anchor.bottom };
    if (at.x + size.cx > screen_width)
        at.x = beside ? anchor.left - size.cx : screen_width - size.cx;
    if (at.y + size.cy > screen_height)
        at.y = beside ? screen_height - size.cy : anchor.top - size.cy;
    at.x = std::max(at.x, 0);
    at.y = std::max(at.y, 0);
    return at;
}

static void open_pull_down(
    MenuHandle menu, MenuHandle parent, int position, const Rect& anchor, bool beside)
{
    if (!is_menu(menu))
        return;
    // The owner may change the menu or end the loop while handling WM_INITMENUPOPUP. That is why
    // the loop is checked afterwards, and the layout is measured only after this message.
    send_message(s_loop.owner, WM_INITMENUPOPUP, WParam(menu.id),
        make_lparam(uint32_t(position), s_loop.system ? 1u : 0u));
    if (!s_loop.active || s_loop.ended)
        return;
    PullDown pull_down;
    pull_down.menu = menu;
    pull_down.layout = menu_draw_popup_layout(menu);
    Point at = place(anchor, pull_down.layout.size, beside);
    pull_down.window = create_window_ex(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
        kMenuClass, "", WS_POPUP, at.x, at.y, pull_down.layout.size.cx, pull_down.layout.size.cy,
        s_loop.owner, 0, {}, nullptr);
    WindowRecord* record = wintree_find(pull_down.window);
    if (!record)
        return;
    record->quiet = true;
    WindowHandle window = pull_down.window;
    // The entry is listed before the window is shown and updated, so the WM_PAINT that
    // update_window brings finds it through pull_down_of.
    s_loop.open.push_back(std::move(pull_down));
    set_window_pos(window, HWND_TOPMOST, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    update_window(window);
    log_event("menu opened " + log_quote(pull_down_name(parent, position)));
}

static void select_bar(int position, bool open_it)
{
    MenuItemInfo item;
    if (!item_of(s_loop.bar, position, item))
        return;
    // The bar selection is redrawn, and everything open is closed, only when the position or the
    // wanted open state changes. Asking again for an item whose pull-down is already open changes
    // nothing.
    if (position != s_loop.bar_selected || open_it != !s_loop.open.empty()) {
        close_from(0);
        s_loop.bar_selected = position;
        repaint_bar();
        send_select(s_loop.bar, position, false);
    }
    if (open_it && s_loop.open.empty() && (item.flags & MF_POPUP)) {
        std::vector<Rect> items = bar_items_on_screen();
        if (size_t(position) < items.size())
            open_pull_down(item.popup, s_loop.bar, position, items[size_t(position)], false);
    }
}

static void select_in(size_t level, int position, bool mouse)
{
    // Selecting the current item again does nothing. Any other choice closes the levels deeper
    // than this one first.
    if (level >= s_loop.open.size() || s_loop.open[level].selected == position)
        return;
    close_from(level + 1);
    PullDown& pull_down = s_loop.open[level];
    pull_down.selected = position;
    invalidate_rect(pull_down.window, nullptr, false);
    send_select(pull_down.menu, position, mouse);
}

static void open_further(size_t level)
{
    // Only the innermost pull-down can open a further level.
    if (level + 1 != s_loop.open.size())
        return;
    PullDown& pull_down = s_loop.open[level];
    MenuItemInfo item;
    if (!item_of(pull_down.menu, pull_down.selected, item) || !(item.flags & MF_POPUP))
        return;
    Rect anchor = pull_down.layout.items[size_t(pull_down.selected)];
    Rect frame;
    get_window_rect(pull_down.window, frame);
    // The item's box is made screen-based and stretched to the pull-down's outer right edge, so
    // the further level opens beside the whole pull-down.
    offset_rect(anchor, frame.left, frame.top);
    anchor.right = frame.right;
    open_pull_down(item.popup, pull_down.menu, pull_down.selected, anchor, true);
}

static void choose(MenuHandle menu, int position)
{
    MenuItemInfo item;
    if (!item_of(menu, position, item) || !can_choose(item))
        return;
    log_event("menu chose " + log_quote(menu_draw_plain_text(item.text)));
    // The command is only recorded here. finish posts it after the menus are closed.
    s_loop.chosen = true;
    s_loop.command = item.id;
    s_loop.ended = true;
}

// An item opens what is under it or is chosen.
static void activate(size_t level)
{
    PullDown& pull_down = s_loop.open[level];
    MenuItemInfo item;
    if (!item_of(pull_down.menu, pull_down.selected, item))
        return;
    if (item.flags & MF_POPUP)
        open_further(level);
    else
        choose(pull_down.menu, pull_down.selected);
}

static MenuHit hit_test(Point screen)
{
    MenuHit hit;
    // Deeper levels are tested first because they can lie over their parents. A point on a
    // pull-down's frame gives item -1.
    for (int level = int(s_loop.open.size()) - 1; level >= 0; level--) {
        const PullDown& pull_down = s_loop.open[size_t(level)];
        Rect frame;
        get_window_rect(pull_down.window, frame);
        if (!pt_in_rect(frame, screen))
            continue;
        hit.kind = MenuHit::Kind::pull_down;
        hit.level = level;
        Point inside { screen.x - frame.left, screen.y - frame.top };
        for (size_t i = 0; i < pull_down.layout.items.size(); i++) {
            if (pt_in_rect(pull_down.layout.items[i], inside))
                hit.item = int(i);
        }
        return hit;
    }
    if (s_loop.bar) {
        std::vector<Rect> items = bar_items_on_screen();
        for (size_t i = 0; i < items.size(); i++) {
            if (pt_in_rect(items[i], screen))
                return MenuHit { MenuHit::Kind::bar, -1, int(i) };
        }
    }
    // The system box is tested last, after every pull-down and bar item.
    Rect box = to_screen(s_loop.owner, nonclient_system_box_rect(s_loop.owner));
    if (pt_in_rect(box, screen))
        hit.kind = MenuHit::Kind::system_box;
    return hit;
}

static bool same_place(const MenuHit& a, const MenuHit& b)
{
    return a.kind == b.kind && a.level == b.level && a.item == b.item;
}

static bool is_press(uint32_t message)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN: return true;
    default: return false;
    }
}

static bool is_release(uint32_t message)
{
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_NCLBUTTONUP
        || message == WM_NCRBUTTONUP;
}

// A quick second press where the first one opened the menus closes them and reaches the window
// as the double click it is (the system box closes the window, the bar's glyph too).
static bool double_click(const Msg& msg, const MenuHit& hit)
{
    // The unsigned subtraction still gives the right interval when the message clock wraps.
    if (!same_place(hit, s_loop.opened_by) || msg.time - s_loop.opened_at > get_double_click_time())
        return false;
    int32_t part = hit.kind == MenuHit::Kind::system_box ? HTSYSMENU : HTMENU;
    s_loop.ended = true;
    // Posting, not sending, lets the double click reach the owner after this loop has ended and
    // the menus are closed.
    post_message(s_loop.owner, WM_NCLBUTTONDBLCLK, WParam(part),
        make_lparam(uint32_t(msg.pt.x), uint32_t(msg.pt.y)));
    return true;
}

static void on_press(const Msg& msg, const MenuHit& hit)
{
    // Presses inside a pull-down are never double clicks.
    if (hit.kind != MenuHit::Kind::pull_down && double_click(msg, hit))
        return;
    switch (hit.kind) {
    case MenuHit::Kind::none: s_loop.ended = true; break;
    case MenuHit::Kind::system_box:
        if (s_loop.system || s_loop.bar)
            s_loop.ended = true;
        break;
    case MenuHit::Kind::bar:
        // A press on the bar item whose pull-down is open closes the menus. Any other bar item is
        // selected and opened.
        if (hit.item == s_loop.bar_selected && !s_loop.open.empty())
            s_loop.ended = true;
        else
            select_bar(hit.item, true);
        break;
    case MenuHit::Kind::pull_down: select_in(size_t(hit.level), hit.item, true); break;
    }
}

static void on_mouse(const Msg& msg)
{
    MenuHit hit = hit_test(msg.pt);
    if (is_press(msg.message)) {
        on_press(msg, hit);
        return;
    }
    // Hovering over a pull-down item selects it and opens its further level, if it has one.
    // Releasing over it opens that level or chooses the item.
    if (hit.kind == MenuHit::Kind::pull_down && hit.item >= 0) {
        select_in(size_t(hit.level), hit.item, true);
        if (is_release(msg.message))
            activate(size_t(hit.level));
        else
            open_further(size_t(hit.level));
        return;
    }
    if (hit.kind != MenuHit::Kind::bar || s_loop.system)
        return;
    MenuItemInfo item;
    // A bar item without a pull-down is chosen only by a release over it after a press selected
    // it. Moving to another bar item follows the mouse only while a pull-down is open or the left
    // button is held.
    bool command = item_of(s_loop.bar, hit.item, item) && !(item.flags & MF_POPUP);
    if (is_release(msg.message) && command && hit.item == s_loop.bar_selected)
        choose(s_loop.bar, hit.item);
    else if (hit.item != s_loop.bar_selected
        && (!s_loop.open.empty() || get_key_state(VK_LBUTTON) < 0))
        select_bar(hit.item, true);
}

static int next_item(MenuHandle menu, int from, int step)
{
    int count = get_menu_item_count(menu);
    if (count <= 0)
        return -1;
    MenuItemInfo item;
    for (int i = 1; i <= count; i++) {
        // Positions wrap around in both directions, and separators are skipped. Example with 5
        // items: from -1 with step 1, the first candidate is 0. With step -1 the formula would
        // give 3, so the next line makes it 4, the last item. Returns -1 for an empty menu or one
        // holding only separators.
        int position = ((from + step * i) % count + count) % count;
        if (from < 0 && step < 0 && i == 1)
            position = count - 1;
        if (item_of(menu, position, item) && !(item.flags & MF_SEPARATOR))
            return position;
    }
    return -1;
}

static void move_on_bar(int step)
{
    if (!s_loop.bar)
        return;
    int position = next_item(s_loop.bar, s_loop.bar_selected, step);
    // Moving along the bar keeps the pull-down open if one was open.
    if (position >= 0)
        select_bar(position, !s_loop.open.empty());
}

static void on_escape()
{
    // Escape closes one level at a time. The single pull-down under a bar closes too, leaving its
    // bar item selected. Otherwise, with only the system menu open or nothing open, it ends the
    // loop.
    if (s_loop.open.size() > 1 || (s_loop.open.size() == 1 && s_loop.bar && !s_loop.system)) {
        close_from(s_loop.open.size() - 1);
        repaint_bar();
        return;
    }
    s_loop.ended = true;
}

static void on_enter()
{
    if (!s_loop.open.empty()) {
        activate(s_loop.open.size() - 1);
        return;
    }
    // With no pull-down open, Enter opens the selected bar item's pull-down or chooses it when it
    // has none.
    MenuItemInfo item;
    if (!item_of(s_loop.bar, s_loop.bar_selected, item))
        return;
    if (item.flags & MF_POPUP)
        select_bar(s_loop.bar_selected, true);
    else
        choose(s_loop.bar, s_loop.bar_selected);
}

static void on_key(const Msg& msg)
{
    size_t depth = s_loop.open.size();
    switch (msg.wparam) {
    case VK_ESCAPE: on_escape(); break;
    case VK_MENU:
    case VK_F10: s_loop.ended = true; break;
    case VK_LEFT:
        if (depth > 1)
            close_from(depth - 1);
        else
            move_on_bar(-1);
        break;
    case VK_RIGHT:
        // Right opens the selected item's further level. Only when nothing new opened does it move
        // to the next bar item.
        if (depth > 0 && s_loop.open.back().selected >= 0) {
            open_further(depth - 1);
            if (s_loop.open.size() > depth)
                break;
        }
        move_on_bar(1);
        break;
    case VK_UP:
    case VK_DOWN: {
        int step = msg.wparam == VK_UP ? -1 : 1;
        // Up or Down with nothing open opens the selected bar item's pull-down, and
        // highlight_first then selects its first item.
        if (depth == 0)
            select_bar(s_loop.bar_selected, true);
        else
            select_in(depth - 1,
                next_item(s_loop.open.back().menu, s_loop.open.back().selected, step), false);
        break;
    }
    case VK_RETURN: on_enter(); break;
    // Other keys are translated so that the WM_CHAR they produce reaches on_char as a mnemonic.
    default: translate_message(msg); break;
    }
}

// The item whose "&" marks the character, or -1.
static int mnemonic_item(MenuHandle menu, uint8_t ch)
{
    MenuItemInfo item;
    for (int i = 0; item_of(menu, i, item); i++) {
        // "&&" pairs are skipped, so the first single "&" followed by a character counts. The
        // comparison ignores case, and the first matching item wins: 'a' finds "Save &As".
        size_t mark = item.text.find('&');
        while (
            mark != std::string::npos && mark + 1 < item.text.size() && item.text[mark + 1] == '&')
            mark = item.text.find('&', mark + 2);
        if (mark == std::string::npos || mark + 1 >= item.text.size())
            continue;
        if (std::tolower(uint8_t(item.text[mark + 1])) == std::tolower(ch))
            return i;
    }
    return -1;
}

static void on_char(uint8_t ch)
{
    if (s_loop.open.empty()) {
        int position = mnemonic_item(s_loop.bar, ch);
        if (position >= 0) {
            select_bar(position, true);
            // A bar item with no pull-down opens nothing, so typing its mnemonic chooses it at
            // once.
            if (s_loop.open.empty())
                choose(s_loop.bar, position);
        }
        return;
    }
    size_t level = s_loop.open.size() - 1;
    int position = mnemonic_item(s_loop.open[level].menu, ch);
    if (position < 0)
        return;
    // In a pull-down, a mnemonic selects the item and then opens its further level or chooses it.
    select_in(level, position, false);
    activate(level);
}

static bool is_mouse(uint32_t message)
{
    // Covers client and non-client mouse messages, because the capture brings mouse messages from
    // anywhere on the screen to this loop.
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)
        || (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// A pull-down opened from the keyboard starts with its first item highlighted.
static void highlight_first()
{
    // Called after each key, so it only acts when the innermost pull-down has nothing selected
    // yet.
    if (s_loop.ended || s_loop.open.empty() || s_loop.open.back().selected >= 0)
        return;
    size_t level = s_loop.open.size() - 1;
    select_in(level, next_item(s_loop.open[level].menu, -1, 1), false);
}

static void handle(const Msg& msg)
{
    // The wheel is ignored during tracking.
    if (is_mouse(msg.message)) {
        if (msg.message != WM_MOUSEWHEEL)
            on_mouse(msg);
        return;
    }
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        on_key(msg);
        highlight_first();
        return;
    case WM_CHAR:
    case WM_SYSCHAR:
        on_char(uint8_t(msg.wparam));
        highlight_first();
        return;
    // Key releases and dead keys are dropped. Every other message, such as paints and timers, is
    // dispatched so windows keep updating.
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_DEADCHAR:
    case WM_SYSDEADCHAR: return;
    default: dispatch_message(msg); return;
    }
}

static bool begin(WindowHandle owner, MenuHandle bar, bool system)
{
    if (s_loop.active || !is_window(owner))
        return false;
    // The whole state is reset before the owner hears of the loop. opened_at takes the time of the
    // message that started tracking, for the double-click test.
    s_loop = MenuLoop {};
    s_loop.active = true;
    s_loop.owner = owner;
    s_loop.bar = system ? MenuHandle() : bar;
    s_loop.system = system;
    s_loop.opened_at = get_message_time();
    // The capture makes presses outside the owner reach this loop, where they end it.
    set_capture(owner);
    send_message(owner, WM_ENTERMENULOOP, 0, 0);
    MenuHandle first = system ? get_system_menu(owner, false) : bar;
    send_message(owner, WM_INITMENU, WParam(first.id), 0);
    return s_loop.active;
}

// A close of the window or the quit request ends the loop and stays queued for the program's
// own loop: the menus close first, then the program (an end asked from outside, which posts the
// close, saves and ends in order).
static void run()
{
    Msg msg;
    while (!s_loop.ended) {
        // Losing the capture or the owner also ends the loop.
        if (get_capture() != s_loop.owner || !is_window(s_loop.owner))
            break;
        if (!modal_loop_get_message(msg, s_loop.owner))
            break;
        handle(msg);
    }
}

static void finish()
{
    // Order matters: the pull-downs close and the bar is deselected first, then the capture is
    // released. The result is copied and active cleared before the owner is told, so its handlers
    // see no loop running.
    WindowHandle owner = s_loop.owner;
    close_from(0);
    s_loop.bar_selected = -1;
    repaint_bar();
    if (get_capture() == owner)
        release_capture();
    bool chosen = s_loop.chosen;
    bool system = s_loop.system;
    uint32_t command = s_loop.command;
    s_loop.active = false;
    if (is_window(owner)) {
        // WM_MENUSELECT with flags 0xFFFF and a zero menu tells the owner the menu has closed.
        send_message(owner, WM_MENUSELECT, make_wparam(0, 0xFFFF), 0);
        send_message(owner, WM_EXITMENULOOP, 0, 0);
    }
    log_event("menu closed");
    // Posted last, so the command is handled after tracking has fully returned.
    if (chosen && is_window(owner))
        post_message(owner, system ? WM_SYSCOMMAND : WM_COMMAND, WParam(command), 0);
}

static void open_system_menu()
{
    MenuHandle menu = get_system_menu(s_loop.owner, false);
    menu_init_system_popup(s_loop.owner, menu);
    Rect box = nonclient_system_box_rect(s_loop.owner);
    // The empty rectangle from a window without a caption becomes the window's top-left corner
    // once converted to screen coordinates.
    if (is_rect_empty(box)) {
        // Without a caption the menu opens at the window's top-left corner.
        box = Rect { 0, 0, 0, 0 };
    }
    open_pull_down(menu, MenuHandle(), 0, to_screen(s_loop.owner, box), false);
}

void menu_track_mouse(WindowHandle window, int32_t hit, Point screen)
{
    MenuHandle bar = get_menu(window);
    bool system = hit == HTSYSMENU;
    // Only presses on the system box, or on the bar of a window that has one, start tracking.
    if (!system && (hit != HTMENU || !is_menu(bar)))
        return;
    if (!begin(window, bar, system))
        return;
    // The spot of the opening press is kept so a quick second press there counts as a double
    // click.
    MenuHit at = hit_test(screen);
    s_loop.opened_by = at;
    if (system)
        open_system_menu();
    else if (at.kind == MenuHit::Kind::bar)
        select_bar(at.item, true);
    else
        s_loop.ended = true;
    run();
    finish();
}

void menu_track_keys(WindowHandle window, uint32_t key)
{
    MenuHandle bar = get_menu(window);
    // A space opens the system menu. A key of 0 selects the first bar item without opening it. Any
    // other key must be a bar mnemonic, or no loop starts at all.
    bool system = key == ' ';
    if (!system && !is_menu(bar))
        return;
    if (system && !get_system_menu(window, false))
        return;
    int mnemonic = system || key == 0 ? -1 : mnemonic_item(bar, uint8_t(key));
    if (!system && key != 0 && mnemonic < 0)
        return;
    if (!begin(window, bar, system))
        return;
    if (system)
        open_system_menu();
    else if (key == 0)
        select_bar(next_item(bar, -1, 1), false);
    else
        on_char(uint8_t(key));
    highlight_first();
    run();
    finish();
}

void menu_bar_paint(WindowHandle window, const Rect& area)
{
    MenuHandle bar = get_menu(window);
    if (!is_menu(bar))
        return;
    // The highlight shows only while the loop tracks this very window and bar.
    bool tracked = s_loop.active && s_loop.owner == window && s_loop.bar == bar;
    menu_draw_bar(window, bar, area, tracked ? s_loop.bar_selected : -1);
}

static const PullDown* pull_down_of(WindowHandle window)
{
    for (const PullDown& pull_down : s_loop.open) {
        if (pull_down.window == window)
            return &pull_down;
    }
    return nullptr;
}

static LResult paint_pull_down(WindowHandle window)
{
    PaintStruct paint;
    // Painting is begun and ended even for a window no longer listed, so its update region is
    // cleared.
    DcHandle dc = begin_paint(window, paint);
    if (const PullDown* pull_down = pull_down_of(window))
        menu_draw_popup(dc, pull_down->menu, pull_down->layout, pull_down->selected);
    end_paint(window, paint);
    return 0;
}

LResult menu_popup_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_PAINT: return paint_pull_down(window);
    case WM_ERASEBKGND: return 1; // the paint covers every pixel
    // The pull-downs never take activation, so the owner keeps focus and the keyboard input stays
    // in the loop.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

} // namespace plat
