/*
 * Keeps the running program's menu bar: one bar record plus a table that maps each handed-out
 * command id to what it stands for (the default File popup, its Quit item, an interaction's popup,
 * or one menu response inside it), keyed by icon number. Interactions with menu responses get a
 * popup built from those responses, and the hooks installed here route response messages,
 * accelerators and commands back into these functions. A chosen item comes in through on_command
 * or an accelerator, reaches resp_menu_command and activates its response. The module messages
 * save the bar's top-level content to a user record and restore it by replaying that record into a
 * fresh bar.
 */
#include "runtime/ui/presentation/resp_menu.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/resource.h"
#include "platform/window/menu.h"
#include "runtime/base/errcode.h"
#include "runtime/base/idset.h"
#include "runtime/base/str.h"
#include "runtime/base/str_width.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/ui/dialogs/about.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/win_place.h"

#include <algorithm>

namespace {

// Ids of the module's "File" and "Quit" strings, loaded by text_of.
constexpr uint32_t kStringFile = 51;
constexpr uint32_t kStringQuit = 52;
// The two in Korean, for a program in the Korean code page.
constexpr uint32_t kStringFileKorean = 7200;
constexpr uint32_t kStringQuitKorean = 7201;
// Read from the piece's top icon: when set, showing or hiding the bar keeps the window's size.
constexpr uint32_t kAttrKeepSize = 0x2010640; // the piece's class byte 1 bit 6
constexpr uint32_t kAttrTaskBar = 0x20A0308; // class byte 10 bit 3
// make_id gives 0 past this, and an item without an id is not added.
constexpr int kLastId = 0x7000; // ids above are the system menu's
// Indexes in the system function table, bound by resp_menu_install.
constexpr int kIndexShowMenuBar = 108;
constexpr int kIndexShowTaskBar = 181;

// file and quit belong to the default menu and are stored with node 0; interaction is a popup on
// the bar, response an item inside one.
enum class Meaning { file, quit, interaction, response };

// node is the icon number of the interaction or response, so a MenuId outlives icon handles and is
// resolved again through running_icon.
struct MenuId {
    int id;
    Meaning meaning;
    uint16_t node;
};

// record is the user record holding the saved content (0 for none); shown and task_bar are kept as
// 0 or 1.
struct MenuBar {
    MenuRecord bar;
    std::vector<MenuId> ids;
    int next_id = 1;
    uint16_t record = 0;
    int32_t shown = 0;
    int32_t task_bar = 0;
};
MenuBar s_menu;

// Callback given to menu_create; whether the command was handled is not needed here.
void on_command(MenuRecord&, int id) { (void)resp_menu_command(id); }

// Linear search; 0 means none, which is safe because make_id never hands out 0.
int id_of(Meaning meaning, uint16_t node)
{
    for (const MenuId& entry : s_menu.ids)
        if (entry.meaning == meaning && entry.node == node)
            return entry.id;
    return 0;
}

// The id of a meaning, handed out when it has none. Ids 30000-30002 are never handed out:
// the system menu's About item keeps 30002.
int make_id(Meaning meaning, uint16_t node)
{
    if (int id = id_of(meaning, node))
        return id;
    // The counter advances even when the id is then refused, so once past kLastId every later new
    // meaning gets 0.
    int id = s_menu.next_id++;
    if (id >= kMenuNumberFile && id <= kMenuNumberAbout) {
        s_menu.next_id = kMenuNumberAbout + 2;
        id = kMenuNumberAbout + 1;
    }
    if (id > kLastId)
        return 0;
    INVARIANT(id >= 1 && (id < kMenuNumberFile || id > kMenuNumberAbout)); // never a fixed id
    s_menu.ids.push_back({ id, meaning, node });
    return id;
}

// Points into s_menu.ids, so any push_back or erase on the table makes it dangle.
const MenuId* meaning_of(int id)
{
    for (const MenuId& entry : s_menu.ids)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Resolves a stored node number in the running piece; 0 when there is no piece, node is 0, or the
// icon is not valid.
IconId running_icon(uint16_t node)
{
    IconId icon = node_make_icon(piece_slot(), node);
    return piece_slot() && node && node_is_valid(icon) ? icon : 0;
}

std::string text_of(uint32_t string)
{
    // The zeroed buffer leaves the result empty when nothing is loaded; longer strings are cut to
    // 63 characters.
    char text[64] = {};
    plat::load_string(plat::ModuleHandle(), string, text, sizeof text);
    return text;
}

// The default menu speaks the program's language, as the system's own edition would.
std::string default_text(uint32_t string, uint32_t korean)
{
    // The Korean string is tried only under the Korean code page, and an empty result falls back
    // to the ordinary string.
    std::string text = plat::get_active_code_page() == plat::CP_KOREAN ? text_of(korean) : "";
    return text.empty() ? text_of(string) : text;
}

std::string title_of(IconId icon)
{
    char title[256] = {};
    int length = node_title(icon, title, sizeof title);
    // The length is clamped to 0..255, so a negative or overlong result cannot read past the
    // buffer.
    return std::string(title, size_t(std::clamp(length, 0, int(sizeof title) - 1)));
}

KeyCode accelerator_of(IconId response)
{
    uint16_t length = 0;
    // The key list is copied and unlocked before parsing, and the copy is cut at its first NUL.
    uint8_t* data = node_lock_prop(response, kPropKeyList, &length);
    if (!data)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), length);
    node_unlock_prop(response, kPropKeyList, 0, data);
    text = text.substr(0, text.find('\0'));
    return resp_menu_accelerator_key(text.data(), text.size());
}

// Titles compared without case, double-byte ones in their single-byte forms.
bool same_title(const std::string& a, const std::string& b)
{
    // Each buffer is one byte longer than its string, room for the terminator.
    std::vector<char> narrow_a(a.size() + 1), narrow_b(b.size() + 1);
    str_narrow_copy(a.c_str(), narrow_a.data(), int(narrow_a.size()), kStrFoldTitles);
    str_narrow_copy(b.c_str(), narrow_b.data(), int(narrow_b.size()), kStrFoldTitles);
    return str_compare_nocase(narrow_a.data(), narrow_b.data()) == 0;
}

// Forgets the ids of the interaction's items (its popup is gone or refilled).
void forget_items(IconId interaction)
{
    // Stored response ids whose node resolves to a child of this interaction are dropped.
    std::erase_if(s_menu.ids, [&](const MenuId& entry) {
        return entry.meaning == Meaning::response
            && node_parent(running_icon(entry.node)) == interaction;
    });
}

// Adds the interaction's menu responses in child order; with all false, only perpetual ones. An
// item is disabled when its label starts with "(" or its active condition fails, and a response
// that gets no id is skipped.
void fill(MenuRecord& popup, IconId interaction, bool all)
{
    for (IconId response = node_first_child(interaction); response;
         response = node_next(response)) {
        if (resp_kind(response) != kRespMenu || (!all && !resp_is_perpetual(response)))
            continue;
        std::string title = title_of(response);
        std::string label = resp_menu_label(title.data(), title.size());
        bool disabled = (!label.empty() && label[0] == '(') || !resp_active_condition(response);
        int id = make_id(Meaning::response, uint16_t(node_icon_number(response)));
        if (id)
            (void)menu_append_item(popup, id, disabled ? kMenuItemDisabled : 0, label.c_str(),
                accelerator_of(response), nullptr);
    }
}

void redraw()
{
    if (s_menu.shown)
        menu_redraw_bar(screen_window());
}

void add_system_menu()
{
    // The system menu goes on the bar only when the top icon has no title bar and the window is
    // full height.
    if (!node_get_attr(piece_top_icon(), kAttrTitleBar) && win_is_full_height())
        (void)menu_add_system_menu(s_menu.bar);
}

// A fresh bar with nothing in it.
void fresh_bar()
{
    // The old bar is freed (and detached) first; ids then restart at 1 because no stored id refers
    // to a live item.
    resp_menu_bar_free();
    s_menu.ids.clear();
    s_menu.next_id = 1;
    (void)menu_create(s_menu.bar, on_command);
}

void show_as_at_start()
{
    // The size is kept when the piece asks for it or when the bar starts hidden.
    bool keep = node_get_attr(piece_top_icon(), kAttrKeepSize) || !s_menu.shown;
    resp_menu_set_visible(s_menu.shown, keep ? 1 : 0, 0);
}

int write_content()
{
    std::vector<int> numbers = resp_menu_numbers();
    // With no content and no record there is nothing to save; once a record exists it is rewritten
    // even when empty.
    if (numbers.empty() && s_menu.record == 0)
        return 0;
    if (s_menu.record == 0 && (s_menu.record = urec_new_id()) == 0)
        return kErrOutOfMemory;
    // Layout: a little-endian u16 count, then one u16 per number. A bar holding the system menu
    // and File becomes 02 00 followed by those two numbers.
    std::vector<uint8_t> bytes(2 + 2 * numbers.size());
    plat::store_u16le(bytes.data(), uint16_t(numbers.size()));
    for (size_t n = 0; n < numbers.size(); n++)
        plat::store_u16le(bytes.data() + 2 + 2 * n, uint16_t(numbers[n]));
    return urec_write(s_menu.record, bytes.data(), bytes.size());
}

void write_state(ModuleMessage* message)
{
    // Saved state: u16 record at offset 0, u32 shown at 2, u32 task_bar at 6. With no state buffer
    // only the size is reported.
    message->size = kMenuSavedSize;
    if (message->state) {
        plat::store_u16le(message->state, s_menu.record);
        plat::store_u32le(message->state + 2, uint32_t(s_menu.shown));
        plat::store_u32le(message->state + 6, uint32_t(s_menu.task_bar));
    }
}

// The stored content replayed: the default menu, the system menu and interactions of the
// running piece; anything else is passed over.
int replay(uint16_t record)
{
    // Numbers are replayed in stored order, so the bar is rebuilt in its saved order; a node that
    // no longer resolves to an interaction of the running piece is skipped.
    std::vector<uint8_t> bytes;
    if (urec_read(record, bytes) != 0)
        return kErrOutOfMemory;
    IdSet numbers {};
    if (idset_load(plat::ByteReader(bytes.data(), bytes.size()), &numbers) != 0)
        return kErrStateSize;
    for (int32_t n = 1; n <= idset_count(numbers); n++) {
        int number = idset_get(numbers, n);
        if (number == kMenuNumberFile) {
            resp_menu_default();
        } else if (number == kMenuNumberSystem) {
            (void)menu_add_system_menu(s_menu.bar);
        } else {
            IconId icon = running_icon(uint16_t(number));
            if (icon && node_kind(icon) == kKindInteraction)
                resp_menu_add_interaction(icon);
        }
    }
    idset_free(numbers);
    // The record is released, while s_menu.record still keeps its id for the next save.
    urec_release(record);
    return 0;
}

// ShowMenuBar(shown): the window keeps its size when the piece says so.
void fn_show_menu_bar(int argc, ScriptValue* args, ScriptValue& result)
{
    int keep = node_get_attr(piece_top_icon(), kAttrKeepSize) ? 1 : 0;
    // A missing argument counts as 1, showing the bar.
    resp_menu_set_visible(fn_int_arg(argc, args, 0, 1) ? 1 : 0, keep, 0);
    val_set_integer(0, result);
}

void fn_show_task_bar(int argc, ScriptValue* args, ScriptValue& result)
{
    exec_set_task_bar(fn_int_arg(argc, args, 0, 1));
    val_set_integer(0, result);
}

// A label that begins with "(" is a disabled item for good.
bool always_disabled(IconId response)
{
    std::string title = title_of(response);
    std::string label = resp_menu_label(title.data(), title.size());
    return !label.empty() && label[0] == '(';
}

void set_hooks(bool on)
{
    // Each hook forwards to the public function of the same job. The instance is static, so the
    // installed pointer stays valid, and installing nullptr removes it.
    struct Menus final : PulldownMenuHooks {
        void menu_message(IconId response, int message) override
        {
            resp_menu_message(response, message);
        }
        void interaction_menus(IconId interaction, int message, int menus, int perpetual) override
        {
            resp_menu_broadcast(interaction, message, menus, perpetual);
        }
        int menu_accelerator(KeyCode code) override { return resp_menu_accelerator(code); }
        int menu_command(int command) override { return resp_menu_number_command(command); }
        void remove_menu(IconId icon) override { resp_menu_remove_interaction(icon); }
    };
    static Menus menus;
    provider_install<PulldownMenuHooks>(on ? &menus : nullptr);
}

} // namespace

// A backslash takes the next character as it is, "--" ends the label, and a NUL or the length
// stops it. Example: "Open\-File--o" gives "Open-File".
std::string resp_menu_label(const char* title, size_t length)
{
    std::string label;
    for (size_t at = 0; at < length && title[at]; at++) {
        if (title[at] == '\\' && at + 1 < length && title[at + 1]) {
            label += title[++at];
        } else if (title[at] == '-' && at + 1 < length && title[at + 1] == '-') {
            break;
        } else {
            label += title[at];
        }
    }
    return label;
}

KeyCode resp_menu_accelerator_key(const char* text, size_t length)
{
    // The name is cut to 409 characters and at its first NUL. A key with no bits in 0xFF0000,
    // other than 9 and 13, gets Ctrl added.
    std::string name(text, std::min(length, size_t(409)));
    KeyCode key = key_code_from_name(name.substr(0, name.find('\0')).c_str());
    if (key && !(key & 0xFF0000) && key != 9 && key != 13)
        key |= kKeyCtrl;
    return key;
}

int resp_menu_number_command(int number)
{
    // Numbers with bit 0x8000 set, and every command while execution is suspended, are refused. 1
    // means handled.
    if ((number & 0x8000) || exec_suspended())
        return 0;
    if (number == kMenuNumberQuit) {
        exec_request_quit(0, 0);
        return 1;
    }
    if (number == kMenuNumberAbout) {
        dlg_about();
        return 1;
    }
    return 0;
}

int resp_menu_command(int id)
{
    if ((id & 0x8000) || exec_suspended())
        return 0;
    // Ids missing from the table can only be Quit or About; File and interaction ids give 0
    // because a popup title is not a command.
    const MenuId* entry = meaning_of(id);
    if (!entry) // Quit and About from the window's own menus
        return id == kMenuNumberQuit || id == kMenuNumberAbout ? resp_menu_number_command(id) : 0;
    switch (entry->meaning) {
    case Meaning::quit: return resp_menu_number_command(kMenuNumberQuit);
    case Meaning::response:
        // A response whose node no longer resolves gives 0 rather than acting on a stale icon.
        if (IconId response = running_icon(entry->node)) {
            resp_activate(response);
            return 1;
        }
        return 0;
    default: return 0;
    }
}

int resp_menu_accelerator(KeyCode key)
{
    // Without a bar there are no accelerators; 1 only when the found item's command was handled.
    if (!s_menu.bar.menu)
        return 0;
    int id = menu_find_key(s_menu.bar, key);
    return id ? (resp_menu_command(id) ? 1 : 0) : 0;
}

void resp_menu_add_interaction(IconId interaction)
{
    auto node = uint16_t(node_icon_number(interaction));
    // Nothing is done without a bar, or when this interaction's popup is already on it.
    if (!s_menu.bar.menu
        || (id_of(Meaning::interaction, node)
            && menu_has_item(s_menu.bar, id_of(Meaning::interaction, node))))
        return;
    MenuRecord popup;
    popup.menu = plat::create_popup_menu();
    fill(popup, interaction, true);
    std::string title = title_of(interaction);
    std::string label = resp_menu_label(title.data(), title.size());
    int file = id_of(Meaning::file, 0);
    // An interaction titled like the default File menu (plain or Korean text) replaces it: the
    // File popup goes and the file and quit ids are forgotten.
    if (file
        && (same_title(label, text_of(kStringFile))
            || same_title(label, default_text(kStringFile, kStringFileKorean)))) {
        menu_delete_item(s_menu.bar, file);
        std::erase_if(s_menu.ids, [](const MenuId& e) {
            return e.meaning == Meaning::file || e.meaning == Meaning::quit;
        });
    }
    int id = make_id(Meaning::interaction, node);
    // The popup is freed here when no id can be made or the append fails.
    if (!id || !menu_append_item(s_menu.bar, id, 0, label.c_str(), 0, &popup))
        menu_free(popup);
    redraw();
}

bool resp_menu_refill(IconId interaction, bool all)
{
    // false when the interaction has no popup on the bar. Old item ids are forgotten before
    // refilling, so ids are not kept for items that are gone.
    int id = id_of(Meaning::interaction, uint16_t(node_icon_number(interaction)));
    MenuRecord popup;
    if (!id || !menu_get_popup(s_menu.bar, id, popup))
        return false;
    menu_clear(popup);
    forget_items(interaction);
    fill(popup, interaction, all);
    if (!menu_set_popup(s_menu.bar, id, popup))
        menu_free(popup);
    return true;
}

void resp_menu_remove_interaction(IconId interaction)
{
    int id = id_of(Meaning::interaction, uint16_t(node_icon_number(interaction)));
    // The popup is deleted and the bar redrawn; the menu responses' triggers are unregistered,
    // then the item ids and finally the popup's own id are forgotten.
    if (!id || !menu_has_item(s_menu.bar, id))
        return;
    menu_delete_item(s_menu.bar, id);
    redraw();
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (resp_kind(response) == kRespMenu)
            trig_unregister(response, kTrigResponse);
    forget_items(interaction);
    std::erase_if(s_menu.ids, [&](const MenuId& e) { return e.id == id; });
}

void resp_menu_item_enable(IconId response, bool enabled)
{
    // Both the parent popup and the item must have ids. Only the disabled bit changes; the item's
    // other state bits are kept.
    int parent = id_of(Meaning::interaction, uint16_t(node_icon_number(node_parent(response))));
    int id = id_of(Meaning::response, uint16_t(node_icon_number(response)));
    MenuRecord popup;
    if (!parent || !id || !menu_get_popup(s_menu.bar, parent, popup))
        return;
    uint16_t state = menu_item_state(popup, id);
    menu_set_item_state(
        popup, id, enabled ? state & ~kMenuItemDisabled : state | kMenuItemDisabled);
    if (!menu_set_popup(s_menu.bar, parent, popup))
        menu_free(popup);
}

void resp_menu_default()
{
    // Does nothing without a bar or when File already exists. After fresh_bar Quit gets id 1 and
    // File id 2, with Ctrl+Q on Quit.
    if (!s_menu.bar.menu || id_of(Meaning::file, 0))
        return;
    MenuRecord popup;
    popup.menu = plat::create_popup_menu();
    int quit = make_id(Meaning::quit, 0);
    (void)menu_append_item(popup, quit, 0, default_text(kStringQuit, kStringQuitKorean).c_str(),
        kKeyCtrl | 'Q', nullptr);
    int file = make_id(Meaning::file, 0);
    if (!menu_append_item(
            s_menu.bar, file, 0, default_text(kStringFile, kStringFileKorean).c_str(), 0, &popup))
        menu_free(popup);
}

void resp_menu_set_visible(int shown, int keep_size, int no_redraw)
{
    // The flag is stored even when no_redraw skips showing it.
    s_menu.shown = shown ? 1 : 0;
    if (!no_redraw)
        menu_show_bar(s_menu.shown, keep_size);
}

// Stored as 0 or 1; exec_task_bar reads it back.
void exec_set_task_bar(int flag) { s_menu.task_bar = flag ? 1 : 0; }
int exec_task_bar() { return s_menu.task_bar; }

void resp_menu_bar_attach(int attach)
{
    plat::WindowHandle window = screen_window();
    if (!window)
        return;
    plat::MenuHandle held = menu_get_handle(window);
    // Detaching happens only when the window holds this bar, so a menu from elsewhere is left
    // alone.
    if (!attach) {
        if (held && held == s_menu.bar.menu)
            menu_detach(window);
        return;
    }
    if (!s_menu.bar.menu || held == s_menu.bar.menu)
        return;
    // Attaching replaces and destroys any other menu the window holds.
    menu_detach(window);
    menu_destroy_handle(held); // a menu the window had from elsewhere
    menu_attach(s_menu.bar, window);
}

void resp_menu_bar_free()
{
    plat::WindowHandle window = screen_window();
    // Detached before freeing, so the window never keeps a freed handle.
    if (window && s_menu.bar.menu && menu_get_handle(window) == s_menu.bar.menu)
        menu_detach(window);
    menu_free(s_menu.bar);
}

std::vector<int> resp_menu_numbers()
{
    std::vector<int> numbers;
    // Walks the bar's top-level items in order: the system item becomes kMenuNumberSystem, File
    // becomes kMenuNumberFile, an interaction its node; anything else is left out.
    for (const MenuEntry& entry : s_menu.bar.items) {
        if (entry.id == kMenuSystemItem) {
            numbers.push_back(kMenuNumberSystem);
            continue;
        }
        const MenuId* meaning = meaning_of(entry.id);
        if (meaning && meaning->meaning == Meaning::file)
            numbers.push_back(kMenuNumberFile);
        else if (meaning && meaning->meaning == Meaning::interaction)
            numbers.push_back(meaning->node);
    }
    return numbers;
}

void resp_menu_message(IconId response, int message)
{
    IconId interaction = node_parent(response);
    // Deactivate removes the interaction's whole popup; judging disables the item; a refresh
    // enables it only when its condition holds and its label does not start with "(".
    switch (message) {
    case kRmDeactivate: // released with its context
        resp_menu_remove_interaction(interaction);
        break;
    case kRmJudgingStarts: resp_menu_item_enable(response, false); break;
    case kRmRefresh:
    case kRmRefreshAfterCall:
        if (resp_active_condition(response) && !always_disabled(response))
            resp_menu_item_enable(response, true);
        break;
    case kRmActiveTrue:
    case kRmActiveFalse: {
        bool listed = false;
        // Active changes apply only to a listed perpetual response, or to one whose interaction is
        // the waiting context.
        for (int n = 1; n <= resp_perpetual_count() && !listed; n++)
            listed = resp_perpetual_node(n) == node_icon_number(response);
        bool waiting = exec_context().icon == interaction && exec_context().state == kStateWaiting;
        if ((listed || waiting) && !always_disabled(response))
            resp_menu_item_enable(response, message == kRmActiveTrue);
        break;
    }
    default: break;
    }
}

void resp_menu_broadcast(IconId interaction, int message, int menus, int perpetual_menus)
{
    // menus counts the interaction's menu responses and perpetual_menus the perpetual ones; with
    // none nothing changes.
    if (menus == 0)
        return;
    int id = id_of(Meaning::interaction, uint16_t(node_icon_number(interaction)));
    bool present = id && menu_has_item(s_menu.bar, id);
    switch (message) {
    case kRmActivate:
        // Example: 3 menus and 1 perpetual with the popup present refills all 3; on deactivation
        // the same counts refill only the perpetual one.
        if (present && menus > perpetual_menus)
            (void)resp_menu_refill(interaction, true);
        else
            resp_menu_add_interaction(interaction);
        break;
    case kRmDeactivate:
        if (menus == perpetual_menus)
            break; // a menu of perpetual responses only stays as it is
        if (perpetual_menus > 0)
            (void)resp_menu_refill(interaction, false);
        else
            resp_menu_remove_interaction(interaction);
        break;
    case kRmRefresh:
    case kRmRefreshAfterCall:
        if (!present)
            resp_menu_add_interaction(interaction);
        break;
    default: break;
    }
}

int resp_menu_module(ModuleMessage* message)
{
    // Init takes the flags from the top icon's attributes and builds the bar; restore rebuilds it
    // from the state and record; save writes both; activation attaches the bar when shown,
    // deactivation or closing detaches it.
    switch (message->message) {
    case kModInit:
        s_menu.record = 0;
        s_menu.shown = node_get_attr(piece_top_icon(), kAttrMenuBar) ? 1 : 0;
        s_menu.task_bar = node_get_attr(piece_top_icon(), kAttrTaskBar) ? 1 : 0;
        fresh_bar();
        add_system_menu();
        resp_menu_default();
        show_as_at_start();
        exec_set_task_bar(s_menu.task_bar);
        write_state(message);
        return 0;
    case kModRestore: {
        // Restore refuses state of another size or no state, before anything is touched.
        if (message->size != kMenuSavedSize || !message->state)
            return kErrStateSize;
        s_menu.record = plat::load_u16le(message->state);
        s_menu.shown = int32_t(plat::load_u32le(message->state + 2)) ? 1 : 0;
        s_menu.task_bar = int32_t(plat::load_u32le(message->state + 6)) ? 1 : 0;
        fresh_bar();
        show_as_at_start();
        int error = s_menu.record ? replay(s_menu.record) : 0;
        // On a failed replay the record id is dropped, so a later save starts a new record.
        if (error)
            s_menu.record = 0;
        exec_set_task_bar(s_menu.task_bar);
        return error;
    }
    case kModSave: {
        if (message->size != kMenuSavedSize || !message->state)
            return kErrStateSize;
        int error = write_content();
        write_state(message);
        return error;
    }
    case kModRelease:
        if (s_menu.record)
            urec_release(s_menu.record);
        resp_menu_bar_free();
        // Everything, including record and flags, goes back to defaults.
        s_menu = MenuBar {};
        return 0;
    case kModDelete:
        if (s_menu.record)
            (void)urec_delete(s_menu.record);
        // Delete empties the bar and its ids but keeps the bar itself for reuse.
        if (s_menu.bar.menu)
            menu_clear(s_menu.bar);
        s_menu.ids.clear();
        s_menu.record = 0;
        return 0;
    case kModResume: exec_set_task_bar(s_menu.task_bar); return 0;
    case kModAppActivate:
    case kModWindowShown:
        resp_menu_bar_attach(s_menu.shown);
        exec_set_task_bar(s_menu.task_bar);
        return 0;
    case kModAppDeactivate:
    case kModWindowClosing: resp_menu_bar_attach(0); return 0;
    default: return 0;
    }
}

const MenuRecord& resp_menu_bar() { return s_menu.bar; }

void resp_menu_install()
{
    // Registers module messages, binds ShowMenuBar and ShowTaskBar, and installs the hooks;
    // resp_menu_reset undoes the hooks and the bar.
    modmsg_register(kSlotMenus, resp_menu_module);
    sysfn_bind(kIndexShowMenuBar, fn_show_menu_bar);
    sysfn_bind(kIndexShowTaskBar, fn_show_task_bar);
    set_hooks(true);
}

void resp_menu_reset()
{
    set_hooks(false);
    resp_menu_bar_free();
    s_menu = MenuBar {};
}
