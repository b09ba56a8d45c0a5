/*
 * Keeps every menu as a record in a slot table keyed by its handle's id, each holding a vector of
 * items, and a pop-up item refers to another record by handle, so a menu bar and its pull-downs
 * are records linked through handles. Lookups go through find_menu, which sets error 1401, and
 * find_item, which finds an item by position or by command (descending into pop-ups) and reports
 * the record that owns it; item_of joins the two and sets 1456. Destroying a menu, deleting an
 * item or replacing one destroys the pop-ups beneath it. System menus live in a second map by
 * window id, made on first request and freed at a later request once their window is gone.
 */
#include "platform/window/menu.h"

#include "platform/kernel/error.h"
#include "platform/kernel/slots.h"
#include "platform/window/nonclient.h"
#include "platform/window/styles.h"
#include "platform/window/window_data.h"
#include "platform/window/winpos.h"
#include "platform/window/wintree.h"
#include "platform/window/wndclass.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace plat {

namespace {

// One stored item: flags keeps only the bits make_item lets through, popup is set only for
// MF_POPUP items and id only for command items, so a pop-up's or separator's id stays 0.
struct MenuItem {
    uint32_t flags = 0;
    uint32_t id = 0;
    std::string text;
    MenuHandle popup;
    GdiObject bitmap;
};

struct MenuRecord {
    bool is_popup = false;
    std::vector<MenuItem> items;
};

struct MenuState {
    SlotTable<MenuRecord> menus { 0x2D1 };
    std::unordered_map<uint32_t, MenuHandle> system_menus; // by window id
};

MenuState s_menu;

// The standard commands of a system menu, in Win32's order.
struct SystemItem {
    uint32_t command;
    const char* text;
};
const SystemItem kSystemItems[] = {
    { SC_RESTORE, "&Restore" },
    { SC_MOVE, "&Move" },
    { SC_SIZE, "&Size" },
    { SC_MINIMIZE, "Mi&nimize" },
    { SC_MAXIMIZE, "Ma&ximize" },
    { 0, nullptr }, // separator
    { SC_CLOSE, "&Close\tAlt+F4" },
};

} // namespace

static MenuRecord* find_menu(MenuHandle menu)
{
    MenuRecord* record = s_menu.menus.find(menu.id);
    if (!record)
        set_last_error(ERROR_INVALID_MENU_HANDLE);
    return record;
}

// The index of the item, or -1. By command the search goes into pop-ups as Win32's does.
static int find_item(MenuRecord& record, uint32_t item, uint32_t flags, MenuRecord** owner)
{
    *owner = &record;
    // By position only the top-level items count, with the owner left as this record; the
    // by-command search below is the one that descends.
    if (flags & MF_BYPOSITION)
        return item < record.items.size() ? int(item) : -1;
    for (size_t i = 0; i < record.items.size(); i++) {
        const MenuItem& entry = record.items[i];
        // Pop-ups and separators never match by command, so a command equal to a pop-up handle's
        // value or to a separator's 0 does not hit them.
        if (!(entry.flags & (MF_POPUP | MF_SEPARATOR)) && entry.id == item)
            return int(i);
        // A pop-up whose handle no longer names a menu is skipped rather than searched.
        MenuRecord* sub = (entry.flags & MF_POPUP) ? s_menu.menus.find(entry.popup.id) : nullptr;
        if (sub) {
            // Example: menu A whose item 0 is pop-up B holding command 7 at index 2; searching A
            // for 7 descends into B, which returns 2 and sets the owner to B.
            int found = find_item(*sub, item, flags, owner);
            if (found >= 0)
                return found;
            *owner = &record;
        }
    }
    return -1;
}

static MenuHandle make_menu(bool popup)
{
    MenuRecord record;
    record.is_popup = popup;
    return MenuHandle(s_menu.menus.insert(std::move(record)));
}

MenuHandle create_menu() { return make_menu(false); }
MenuHandle create_popup_menu() { return make_menu(true); }

bool destroy_menu(MenuHandle menu)
{
    MenuRecord* record = find_menu(menu);
    if (!record)
        return false;
    // The items are moved out before the record is erased, so the recursion below walks a copy
    // that erasing cannot touch.
    std::vector<MenuItem> items = std::move(record->items);
    s_menu.menus.erase(menu.id);
    for (const MenuItem& item : items) {
        if (item.flags & MF_POPUP)
            destroy_menu(item.popup);
    }
    return true;
}

bool is_menu(MenuHandle menu) { return s_menu.menus.find(menu.id) != nullptr; }

static MenuItem make_item(uint32_t flags, uintptr_t id, const char* text, GdiObject bitmap)
{
    MenuItem item;
    // Only state and kind bits are stored; MF_BYPOSITION and any other bits the caller passed are
    // dropped. Example: MF_POPUP | MF_CHECKED | MF_BYPOSITION keeps MF_POPUP | MF_CHECKED.
    item.flags
        = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_BITMAP);
    if (flags & MF_POPUP)
        item.popup = MenuHandle(uint32_t(id));
    else if (!(flags & MF_SEPARATOR))
        item.id = uint32_t(id);
    // A separator never keeps MF_BITMAP; a bitmap item keeps the bitmap and no text, and a null
    // text leaves the text empty.
    if (flags & MF_SEPARATOR)
        item.flags &= ~uint32_t(MF_BITMAP);
    else if (flags & MF_BITMAP)
        item.bitmap = bitmap;
    else if (text)
        item.text = text;
    return item;
}

static bool append_item(MenuHandle menu, MenuItem item)
{
    MenuRecord* record = find_menu(menu);
    if (!record)
        return false;
    record->items.push_back(std::move(item));
    return true;
}

bool append_menu(MenuHandle menu, uint32_t flags, uintptr_t id, const char* text)
{
    // MF_BITMAP is stripped, so the text overload always makes a text or separator item.
    return append_item(menu, make_item(flags & ~uint32_t(MF_BITMAP), id, text, {}));
}

bool append_menu(MenuHandle menu, uint32_t flags, uintptr_t id, GdiObject bitmap)
{
    return append_item(menu, make_item(flags | MF_BITMAP, id, nullptr, bitmap));
}

bool delete_menu(MenuHandle menu, uint32_t item, uint32_t flags)
{
    MenuRecord* record = find_menu(menu);
    if (!record)
        return false;
    MenuRecord* owner = nullptr;
    int index = find_item(*record, item, flags, &owner);
    if (index < 0) {
        set_last_error(ERROR_MENU_ITEM_NOT_FOUND);
        return false;
    }
    // The item is moved out before erasing so its pop-up handle is still known for the destroy
    // that follows.
    MenuItem removed = std::move(owner->items[size_t(index)]);
    owner->items.erase(owner->items.begin() + index);
    if (removed.flags & MF_POPUP)
        destroy_menu(removed.popup);
    return true;
}

int get_menu_item_count(MenuHandle menu)
{
    MenuRecord* record = find_menu(menu);
    return record ? int(record->items.size()) : -1;
}

uint32_t get_menu_item_id(MenuHandle menu, int position)
{
    MenuRecord* record = find_menu(menu);
    if (!record || position < 0 || size_t(position) >= record->items.size())
        return 0xFFFFFFFF;
    const MenuItem& item = record->items[size_t(position)];
    // A separator has id 0, so it answers 0 here, as does any item whose command is 0.
    return (item.flags & MF_POPUP) ? 0xFFFFFFFF : item.id;
}

// The item, or null with 1456.
static MenuItem* item_of(MenuHandle menu, uint32_t item, uint32_t flags)
{
    MenuRecord* record = find_menu(menu);
    if (!record)
        return nullptr;
    MenuRecord* owner = nullptr;
    int index = find_item(*record, item, flags, &owner);
    if (index < 0) {
        set_last_error(ERROR_MENU_ITEM_NOT_FOUND);
        return nullptr;
    }
    return &owner->items[size_t(index)];
}

uint32_t get_menu_state(MenuHandle menu, uint32_t item, uint32_t flags)
{
    MenuItem* entry = item_of(menu, item, flags);
    return entry ? entry->flags : kMenuNoItem;
}

int get_menu_string(MenuHandle menu, uint32_t item, char* buffer, int size, uint32_t flags)
{
    MenuItem* entry = item_of(menu, item, flags);
    // The buffer is emptied first, so it holds an empty string even when the item is not found.
    if (buffer && size > 0)
        buffer[0] = 0;
    if (!entry)
        return 0;
    // With no buffer the full text length is answered, letting a caller size one.
    if (!buffer || size <= 0)
        return int(entry->text.size());
    // Example: text "&Open" with size 4 copies 3 bytes, "&Op", terminates it and answers 3.
    size_t length = std::min(entry->text.size(), size_t(size - 1));
    std::memcpy(buffer, entry->text.data(), length);
    buffer[length] = 0;
    return int(length);
}

uint32_t enable_menu_item(MenuHandle menu, uint32_t item, uint32_t enable)
{
    // Only MF_BYPOSITION of the enable argument chooses how the item is found; its grey and
    // disabled bits become the new state.
    MenuItem* entry = item_of(menu, item, enable & MF_BYPOSITION);
    if (!entry)
        return kMenuNoItem;
    // Only the grey and disabled bits are answered and replaced; the check bit and the item's kind
    // stay.
    uint32_t previous = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags
        = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return previous;
}

static bool replace_item(MenuHandle menu, uint32_t item, uint32_t flags, MenuItem replacement)
{
    MenuItem* entry = item_of(menu, item, flags & MF_BYPOSITION);
    if (!entry)
        return false;
    MenuHandle old_popup = (entry->flags & MF_POPUP) ? entry->popup : MenuHandle();
    *entry = std::move(replacement);
    // The old pop-up survives only when the replacement is again a pop-up with the very same
    // handle; otherwise it is destroyed after the item has been overwritten.
    bool kept = (entry->flags & MF_POPUP) && entry->popup == old_popup;
    if (old_popup && !kept)
        destroy_menu(old_popup);
    return true;
}

bool modify_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id, const char* text)
{
    return replace_item(menu, item, flags, make_item(flags & ~uint32_t(MF_BITMAP), id, text, {}));
}

bool modify_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id, GdiObject bitmap)
{
    return replace_item(menu, item, flags, make_item(flags | MF_BITMAP, id, nullptr, bitmap));
}

uint32_t check_menu_item(MenuHandle menu, uint32_t item, uint32_t check)
{
    MenuItem* entry = item_of(menu, item, check & MF_BYPOSITION);
    if (!entry)
        return kMenuNoItem;
    uint32_t previous = entry->flags & MF_CHECKED;
    entry->flags = (entry->flags & ~uint32_t(MF_CHECKED)) | (check & MF_CHECKED);
    return previous;
}

bool menu_item_at(MenuHandle menu, int position, MenuItemInfo& out)
{
    // The slot table is read directly, so an unknown handle fails without touching the last error,
    // and only top-level positions are looked at.
    MenuRecord* record = s_menu.menus.find(menu.id);
    if (!record || position < 0 || size_t(position) >= record->items.size())
        return false;
    const MenuItem& item = record->items[size_t(position)];
    out.flags = item.flags;
    out.id = item.id;
    out.text = item.text;
    out.popup = item.popup;
    out.bitmap = item.bitmap;
    return true;
}

bool set_menu(WindowHandle window, MenuHandle menu)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return false;
    if (record->style & WS_CHILD) {
        set_last_error(ERROR_CHILD_WINDOW_MENU);
        return false;
    }
    if (menu && !find_menu(menu))
        return false;
    // The bar's handle is kept in the window record's id field, which get_menu reads back;
    // SWP_FRAMECHANGED makes the frame be computed again with or without the bar.
    record->id = menu.id;
    set_window_pos(window, {}, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

MenuHandle get_menu(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record || (record->style & WS_CHILD))
        return MenuHandle();
    return MenuHandle(uint32_t(record->id));
}

bool draw_menu_bar(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record || (record->style & WS_CHILD))
        return false;
    // A hidden window is not painted, yet the call still answers true.
    if (wintree_is_visible(*record))
        nonclient_paint(window);
    return true;
}

static MenuHandle make_system_menu()
{
    MenuHandle menu = create_popup_menu();
    for (const SystemItem& item : kSystemItems)
        append_menu(menu, item.text ? uint32_t(MF_STRING) : uint32_t(MF_SEPARATOR), item.command,
            item.text);
    return menu;
}

// Windows are never given a destroyed window's id, so copies of gone windows can wait until
// the next request to be freed.
static void drop_gone_windows()
{
    for (auto it = s_menu.system_menus.begin(); it != s_menu.system_menus.end();) {
        if (is_window(WindowHandle(it->first))) {
            ++it;
            continue;
        }
        destroy_menu(it->second);
        it = s_menu.system_menus.erase(it);
    }
}

MenuHandle get_system_menu(WindowHandle window, bool revert)
{
    // Gone windows are cleaned first, so a new window that somehow reached a stale entry would not
    // inherit it.
    drop_gone_windows();
    if (!is_window(window) || !(uint32_t(get_window_long(window, GWL_STYLE)) & WS_SYSMENU))
        return MenuHandle();
    auto it = s_menu.system_menus.find(window.id);
    // Revert drops the copy even when one was never made and always answers null.
    if (revert) {
        if (it != s_menu.system_menus.end()) {
            destroy_menu(it->second);
            s_menu.system_menus.erase(it);
        }
        return MenuHandle();
    }
    // The program may have destroyed its copy with destroy_menu; then a fresh menu replaces the
    // stale handle in the map.
    if (it != s_menu.system_menus.end() && is_menu(it->second))
        return it->second;
    MenuHandle menu = make_system_menu();
    s_menu.system_menus[window.id] = menu;
    return menu;
}

// Whether a standard command of the system menu may be chosen in the window's state; false,
// enabled untouched, for Close and every other command.
static bool system_command_state(
    WindowHandle window, uint32_t style, uint32_t command, bool& enabled)
{
    // Example: a maximised window with WS_MINIMIZEBOX and WS_MAXIMIZEBOX gets Restore enabled,
    // Minimize enabled and Maximize greyed.
    bool iconic = (style & WS_MINIMIZE) != 0;
    bool zoomed = (style & WS_MAXIMIZE) != 0;
    switch (command) {
    case SC_RESTORE: enabled = iconic || zoomed; return true;
    case SC_MOVE: enabled = nonclient_can_move(window); return true;
    case SC_SIZE: enabled = nonclient_can_size(window); return true;
    case SC_MINIMIZE: enabled = (style & WS_MINIMIZEBOX) && !iconic; return true;
    case SC_MAXIMIZE: enabled = (style & WS_MAXIMIZEBOX) && !zoomed; return true;
    default: return false;
    }
}

void menu_init_system_popup(WindowHandle window, MenuHandle menu)
{
    WindowRecord* window_record = wintree_find(window);
    MenuRecord* record = s_menu.menus.find(menu.id);
    if (!window_record || !record)
        return;
    ClassRecord* window_class = wndclass_record(window_record->class_id);
    // A window whose class record is missing is treated as lacking CS_NOCLOSE.
    bool no_close = window_class && (window_class->info.style & CS_NOCLOSE);
    for (MenuItem& item : record->items) {
        if (item.flags & (MF_POPUP | MF_SEPARATOR))
            continue;
        bool enabled = true;
        bool decided = system_command_state(window, window_record->style, item.id, enabled);
        // Close is decided only for CS_NOCLOSE; otherwise it falls through as undecided and keeps
        // whatever state the program gave it.
        if (item.id == SC_CLOSE && no_close) {
            enabled = false;
            decided = true;
        }
        if (!decided)
            continue;
        // Setting a state clears MF_DISABLED as well, so a decided item ends either fully enabled
        // or greyed.
        item.flags = (item.flags & ~uint32_t(MF_GRAYED | MF_DISABLED)) | (enabled ? 0 : MF_GRAYED);
    }
}

void menu_reset()
{
    // Clearing the slot table leaves every system-menu handle dangling, so that map is emptied
    // too.
    s_menu.menus.clear();
    s_menu.system_menus.clear();
}

} // namespace plat
