/*
 * Keeps each menu as a window-system menu plus a parallel std::vector of MenuEntry whose order
 * matches the window-system positions, so every call that adds, removes or changes an item updates
 * both in the same step. Lookups by id or by accelerator key read only the vector; changes go to
 * the window system by position, which menu_position takes from the vector's index. An item that
 * opens a pop-up carries the pop-up's entries inside its own MenuEntry, and the pop-up record
 * handed in is emptied. A single module state holds the hooks, whether the bar is shown and the
 * system-menu glyph, made on first use.
 */
#include "runtime/ui/presentation/menu.h"

#include "platform/gdi/bitmap.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "platform/window/menu.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/presentation/resp_menu.h"
#include "runtime/ui/presentation/win_place.h"

#include <cstring>
#include <string>

namespace {

// The bar flag is what menu_show_bar compares against to decide whether the window must change
// height; the glyph is made at most once while glyph_made is set.
struct MenuState {
    MenuHooks hooks;
    int bar_shown = 0;
    plat::GdiObject glyph;
    bool glyph_made = false;
};

MenuState s_menu;

} // namespace

// A null pointer clears every hook, so the system-menu item then gets no glyph.
void menu_set_hooks(const MenuHooks* hooks) { s_menu.hooks = hooks ? *hooks : MenuHooks {}; }
const MenuHooks& menu_hooks() { return s_menu.hooks; }

void menu_init() { }

// Hooks survive the reset because they are installed by other modules and not by this state.
void menu_reset()
{
    MenuHooks hooks = s_menu.hooks;
    s_menu = MenuState {};
    s_menu.hooks = hooks;
}

// Maps the runtime's item state onto window-system flags: disabled gives both grayed and disabled,
// checked gives the check mark; 0 gives 0, an enabled, unchecked item.
static uint32_t flags_of(uint16_t state)
{
    uint32_t flags = 0;
    if (state & kMenuItemDisabled)
        flags |= plat::MF_GRAYED | plat::MF_DISABLED;
    if (state & kMenuItemChecked)
        flags |= plat::MF_CHECKED;
    return flags;
}

// The label cut to fit, never inside a double-byte character.
static void copy_label(char* out, const char* text)
{
    size_t length = 0;
    size_t limit = size_t(kMenuTextSize - 1);
    // Counts whole characters up to 59 bytes, so a null text yields an empty label.
    while (text && text[length] && length < limit) {
        // A lead byte followed by NUL counts as one byte, so the NUL is never stepped over; for
        // example a lead byte at offset 58 with a trail byte needs 60 bytes, breaks, and the label
        // ends at 58.
        size_t step = plat::is_dbcs_lead_byte(uint8_t(text[length])) && text[length + 1] ? 2 : 1;
        if (length + step > limit)
            break;
        length += step;
    }
    std::memcpy(out, text, length);
    out[length] = 0;
}

// The key's name goes after a tab only when the whole label still fits: names such as
// "Ctrl+Shift+F12" are longer than the few characters once set aside for them.
static void add_key_name(char* label, KeyCode key)
{
    char name[kMenuTextSize];
    if (!key || key_name_from_code(kKeyNamePlus, key, name, int(sizeof name)) <= 0)
        return;
    size_t used = std::strlen(label);
    size_t needed = 1 + std::strlen(name);
    // The tab takes one byte: with a 50-byte label and the name "Ctrl+F2", needed is 8 and 58
    // stays within 59, so it is added; at 53 bytes it would be 61 and the name is dropped.
    if (used + needed > size_t(kMenuTextSize - 1))
        return;
    label[used] = '\t';
    // Copies needed bytes, which are the name and its NUL, so the label stays terminated.
    std::memcpy(label + used + 1, name, needed);
}

static bool is_separator(const char* text)
{
    // Only these two forms count as separators; a label such as "--" is a normal item.
    return text && (std::strcmp(text, "-") == 0 || std::strncmp(text, "(-", 2) == 0);
}

// The entry of id at the bar's level, or null.
static MenuEntry* entry_of(std::vector<MenuEntry>& items, int id)
{
    for (MenuEntry& entry : items) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

static const MenuEntry* entry_of(const std::vector<MenuEntry>& items, int id)
{
    // Shares the search with the mutable overload; it only looks at the bar's own level, never
    // into pop-ups.
    return entry_of(const_cast<std::vector<MenuEntry>&>(items), id);
}

int menu_position(const MenuRecord& menu, int id)
{
    for (size_t i = 0; i < menu.items.size(); i++) {
        if (menu.items[i].id == id)
            return int(i);
    }
    return -1;
}

bool menu_create(MenuRecord& menu, MenuCommand command)
{
    // The old record is dropped, not freed: a caller reusing a record must call menu_free first or
    // its window-system menu is lost.
    menu = MenuRecord {};
    menu.menu = plat::create_menu();
    menu.command = command;
    return bool(menu.menu);
}

void menu_free(MenuRecord& menu)
{
    if (menu.menu)
        plat::destroy_menu(menu.menu);
    menu = MenuRecord {};
}

static plat::GdiObject system_glyph()
{
    // The hook is called once; if it answers an empty object that empty glyph stays until
    // menu_reset.
    if (!s_menu.glyph_made && s_menu.hooks.system_bitmap) {
        s_menu.glyph = s_menu.hooks.system_bitmap();
        s_menu.glyph_made = true;
    }
    return s_menu.glyph;
}

static bool append_to_window_menu(MenuRecord& menu, const MenuEntry& entry, const MenuRecord* popup)
{
    uint32_t flags = flags_of(entry.item.state);
    // The order matters: the system item draws the bitmap, other pop-up items show their text, and
    // only items without a pop-up can become separators.
    if (popup && entry.id == kMenuSystemItem)
        return plat::append_menu(
            menu.menu, flags | plat::MF_POPUP | plat::MF_BITMAP, popup->menu.id, system_glyph());
    if (popup)
        return plat::append_menu(
            menu.menu, flags | plat::MF_POPUP, popup->menu.id, entry.item.text);
    // The separator is added with id 0 in the window menu but still keeps its own id and place in
    // the list, so positions stay in step.
    if (is_separator(entry.item.text))
        return plat::append_menu(menu.menu, plat::MF_SEPARATOR, 0, nullptr);
    return plat::append_menu(menu.menu, flags, uint32_t(entry.id), entry.item.text);
}

bool menu_append_item(
    MenuRecord& menu, int id, uint16_t state, const char* text, KeyCode key, MenuRecord* popup)
{
    // Duplicate ids are refused only at the bar's own level; an id already used inside a pop-up
    // can be added again.
    if (id <= 0 || id > kMenuSystemItem || !menu.menu || entry_of(menu.items, id)
        || (popup && !popup->menu))
        return false;
    MenuEntry entry;
    entry.id = id;
    entry.item.state = state;
    entry.item.key = key;
    copy_label(entry.item.text, text);
    if (!is_separator(entry.item.text))
        add_key_name(entry.item.text, key);
    if (!append_to_window_menu(menu, entry, popup))
        return false;
    if (popup) {
        entry.has_popup = true;
        // The pop-up's entries move into the item so menu_find_key can reach them.
        entry.popup = std::move(popup->items);
        *popup = MenuRecord {}; // its window-system menu now belongs to the item
    }
    menu.items.push_back(std::move(entry));
    return true;
}

bool menu_add_system_menu(MenuRecord& menu)
{
    plat::MenuHandle system = plat::get_system_menu(screen_window(), false);
    MenuRecord popup;
    popup.menu = plat::create_popup_menu();
    // Separators have no usable id of their own, so each takes the next free id counting down from
    // 0x7ffe, keeping every list entry distinct for entry_of.
    int separator_id = kMenuSystemItem - 1;
    plat::MenuItemInfo item;
    for (int i = 0; system && plat::menu_item_at(system, i, item); i++) {
        bool separator = (item.flags & plat::MF_SEPARATOR) != 0;
        int id = separator ? separator_id-- : int(item.id);
        MenuEntry entry;
        entry.id = id;
        // The "-" label makes is_separator treat it as a separator when the pop-up is copied by
        // menu_get_popup.
        copy_label(entry.item.text, separator ? "-" : item.text.c_str());
        uint32_t flags = separator ? uint32_t(plat::MF_SEPARATOR) : uint32_t(plat::MF_STRING);
        plat::append_menu(popup.menu, flags, uint32_t(id), separator ? nullptr : entry.item.text);
        popup.items.push_back(std::move(entry));
    }
    bool appended = menu_append_item(menu, kMenuSystemItem, 0, "", 0, &popup);
    // On failure the pop-up still owns its window-system menu, so it is destroyed here; on success
    // menu_append_item has emptied it and nothing is freed.
    if (!appended)
        menu_free(popup);
    return appended;
}

bool menu_get_popup(const MenuRecord& menu, int id, MenuRecord& out)
{
    const MenuEntry* entry = entry_of(menu.items, id);
    if (!entry || !entry->has_popup)
        return false;
    out = MenuRecord {};
    // A fresh window-system menu is built from the stored entries; the item's own pop-up is left
    // attached to the bar.
    out.menu = plat::create_popup_menu();
    out.command = menu.command;
    for (const MenuEntry& item : entry->popup) {
        // Nested pop-ups are skipped because their entries live only inside this list and would
        // need their own menus.
        if (item.has_popup)
            continue;
        MenuEntry copy = item;
        if (is_separator(copy.item.text))
            plat::append_menu(out.menu, plat::MF_SEPARATOR, 0, nullptr);
        else
            plat::append_menu(
                out.menu, flags_of(copy.item.state), uint32_t(copy.id), copy.item.text);
        out.items.push_back(std::move(copy));
    }
    return true;
}

bool menu_set_popup(MenuRecord& menu, int id, MenuRecord& popup)
{
    MenuEntry* entry = entry_of(menu.items, id);
    int position = menu_position(menu, id);
    if (!entry || !popup.menu)
        return false;
    INVARIANT(position >= 0); // the entry found has its place in the window-system menu
    // The item is rebuilt in place at its position, keeping its label and state flags; the old
    // pop-up entries in the list are replaced by the new ones.
    uint32_t flags = uint32_t(plat::MF_BYPOSITION) | plat::MF_POPUP | flags_of(entry->item.state);
    if (!plat::modify_menu(menu.menu, uint32_t(position), flags, popup.menu.id, entry->item.text))
        return false;
    entry->has_popup = true;
    entry->popup = std::move(popup.items);
    popup = MenuRecord {};
    return true;
}

uint16_t menu_item_state(const MenuRecord& menu, int id)
{
    const MenuEntry* entry = entry_of(menu.items, id);
    return entry ? entry->item.state : 0;
}

void menu_set_item_state(MenuRecord& menu, int id, uint16_t state)
{
    MenuEntry* entry = entry_of(menu.items, id);
    if (!entry)
        return;
    entry->item.state = state;
    int place = menu_position(menu, id);
    INVARIANT(place >= 0);
    uint32_t position = uint32_t(place);
    uint32_t flags = flags_of(state);
    // Both calls pass only the relevant bits, so a state of 0 re-enables and unchecks the item.
    plat::enable_menu_item(
        menu.menu, position, plat::MF_BYPOSITION | (flags & (plat::MF_GRAYED | plat::MF_DISABLED)));
    plat::check_menu_item(menu.menu, position, plat::MF_BYPOSITION | (flags & plat::MF_CHECKED));
}

bool menu_has_item(const MenuRecord& menu, int id) { return entry_of(menu.items, id); }

void menu_delete_item(MenuRecord& menu, int id)
{
    int position = menu_position(menu, id);
    if (position < 0)
        return;
    plat::delete_menu(menu.menu, uint32_t(position), plat::MF_BYPOSITION);
    // The list index and the window position are the same number, so erasing it keeps later items
    // aligned.
    menu.items.erase(menu.items.begin() + position);
}

void menu_clear(MenuRecord& menu)
{
    // Deleting from the last position down keeps every remaining position valid while the loop
    // runs.
    for (int position = int(menu.items.size()) - 1; position >= 0; position--)
        plat::delete_menu(menu.menu, uint32_t(position), plat::MF_BYPOSITION);
    menu.items.clear();
}

void menu_enum_items(const MenuRecord& menu, MenuVisit visit, void* a, void* b)
{
    for (const MenuEntry& entry : menu.items) {
        if (entry.id > 0)
            visit(entry.id, entry.item, a, b);
    }
}

static int find_key_in(const std::vector<MenuEntry>& items, KeyCode key)
{
    for (const MenuEntry& entry : items) {
        bool enabled = !(entry.item.state & kMenuItemDisabled);
        if (enabled && entry.item.key && key_codes_equal(entry.item.key, key))
            return entry.id;
        // A disabled item's own key is skipped but its pop-up is still searched; the search is
        // depth first, so an item's pop-up is searched before the items that follow it.
        int inside = entry.has_popup ? find_key_in(entry.popup, key) : 0;
        if (inside)
            return inside;
    }
    return 0;
}

int menu_find_key(const MenuRecord& menu, KeyCode key)
{
    return key ? find_key_in(menu.items, key) : 0;
}

void menu_attach(MenuRecord& menu, plat::WindowHandle window)
{
    // Only the presentation window takes a bar; the caption is turned on before the bar is set.
    if (!window || window != screen_window())
        return;
    win_set_caption(true);
    plat::set_menu(window, menu.menu);
}

void menu_detach(plat::WindowHandle window) { plat::set_menu(window, plat::MenuHandle()); }

void menu_redraw_bar(plat::WindowHandle window)
{
    if (window && window == screen_window())
        plat::draw_menu_bar(window);
}

plat::MenuHandle menu_get_handle(plat::WindowHandle window) { return plat::get_menu(window); }

void menu_destroy_handle(plat::MenuHandle menu)
{
    if (menu)
        plat::destroy_menu(menu);
}

void menu_show_bar(int shown, int keep_window_size)
{
    int height = plat::get_system_metrics(plat::SM_CYMENU);
    // With the window kept the same size, the stage origin moves down by the bar height, for
    // example 20 pixels; otherwise it stays at 0.
    screen_set_origin(0, shown && keep_window_size ? height : 0);
    resp_menu_bar_attach(shown);
    plat::WindowHandle window = screen_window();
    // The window is resized only when the shown state actually changes, so repeated calls never
    // grow it twice: a 400-pixel frame becomes 420 when shown and back to 400 when hidden.
    if (bool(shown) != bool(s_menu.bar_shown) && !keep_window_size && window) {
        plat::Rect frame;
        plat::get_window_rect(window, frame);
        int32_t change = shown ? height : -height;
        plat::set_window_pos(window, {}, 0, 0, frame.width(), frame.height() + change,
            plat::SWP_NOMOVE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
    }
    s_menu.bar_shown = shown ? 1 : 0;
}

int menu_bar_state() { return s_menu.bar_shown; }

// Reads the stored glyph without making it, so the width is 0 until the system item has been
// appended.
int menu_system_glyph_width()
{
    plat::BitmapInfo info;
    if (!s_menu.glyph || !plat::get_object(s_menu.glyph, info))
        return 0;
    return info.width;
}
