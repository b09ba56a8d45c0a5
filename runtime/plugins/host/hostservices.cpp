/*
 * Gives plug-ins the host's services: numbered memory blocks, a message, palette colour
 * conversion, dialogs from a resource file beside the plug-in's library, a progress window,
 * application texts and opening a web or mail address. Each group fills a vtable whose first three
 * slots are the shared query, add-ref and release functions; most others go through qov_guarded or
 * qov_guarded_value. The numbered blocks live in the QovHostCallbackInstance, which
 * qov_host_callback_init must prepare before any handle call and qov_host_callback_free empties.
 * Dialog runs share two process-wide stacks, one of running dialogs and one of open resource
 * modules.
 */
#include "runtime/plugins/host/hostservices.h"

#include "platform/controls/ctl_button.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/palette.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/library.h"
#include "platform/kernel/process.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/resource_file.h"
#include "platform/kernel/system.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/platwrap.h"
#include "runtime/display/draw/palette.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/values.h"
#include "runtime/ui/dialogs/about.h"
#include "runtime/ui/dialogs/dlg_progress.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Every interface object here carries its host instance in owner, and this is the only way these
// functions reach their state.
QovHostCallbackInstance* host_of(void* self)
{
    return reinterpret_cast<QovHostCallbackInstance*>(
        reinterpret_cast<QovInterfaceObject*>(self)->owner);
}

// ---- the numbered blocks

QovHandleEntry* entries(QovHostCallbackInstance* host)
{
    // The table is a movable block that grow_table can move, so its address is fetched anew on
    // each use rather than kept.
    return static_cast<QovHandleEntry*>(mem_address(host->table));
}

// The entry of a number that holds a block, else null.
QovHandleEntry* used_entry(QovHostCallbackInstance* host, int32_t n)
{
    // Numbers are 1-based, number n sitting at index n-1; 0 is never a valid number, which lets
    // the creating functions use 0 for failure.
    if (n < 1 || n > host->capacity)
        return nullptr;
    QovHandleEntry* entry = &entries(host)[n - 1];
    // A free entry has block 0 and uses size_or_next as the next free number, not as a size.
    return entry->block ? entry : nullptr;
}

// Adds kQovHandleGrowth zero-filled entries and makes them the whole free list in ascending order;
// with capacity 8 and a growth of 8, entries 9 to 16 link 9→10→…→16→0, first_free becomes 9 and
// last_free 16.
bool grow_table(QovHostCallbackInstance* host)
{
    int capacity = host->capacity + kQovHandleGrowth;
    size_t bytes = size_t(capacity) * sizeof(QovHandleEntry);
    if (!host->table) {
        // The first growth allocates the table, since init leaves it empty.
        host->table = mem_alloc(bytes, kMemMovableZero);
        if (!host->table)
            return false;
    } else {
        MemHandle grown = mem_realloc(host->table, int64_t(bytes), kMemMovableZero);
        if (!grown)
            return false;
        host->table = grown;
    }
    QovHandleEntry* e = entries(host);
    // The last new entry gets next 0, which ends the free list.
    for (int n = host->capacity + 1; n <= capacity; n++)
        e[n - 1] = { 0, n < capacity ? n + 1 : 0 };
    // Overwriting first_free is right only because growth is tried just when every entry is in
    // use, so the free list is empty at that point.
    host->first_free = uint16_t(host->capacity + 1);
    host->last_free = uint16_t(capacity);
    host->capacity = uint16_t(capacity);
    return true;
}

// A free entry's number, the table grown when every entry is in use; 0 when none is left.
bool has_free_entry(QovHostCallbackInstance* host)
{
    // Growth is tried only when the table is full and still below kQovHandleLimit.
    if (host->in_use == host->capacity && host->capacity < kQovHandleLimit)
        (void)grow_table(host); // a failed growth leaves the table as it was
    // True only when an entry is free after any growth.
    return host->in_use < host->capacity && host->first_free;
}

// Enters the block at the first free entry, which has_free_entry found.
int32_t enter_block(QovHostCallbackInstance* host, MemHandle block, int32_t size)
{
    // Precondition: has_free_entry returned true, so first_free is a valid free number.
    int32_t n = host->first_free;
    QovHandleEntry& entry = entries(host)[n - 1];
    // Pops the head of the free list; its size_or_next is the next free number.
    host->first_free = uint16_t(entry.size_or_next);
    // When the list becomes empty, last_free is cleared too, so take_entry's append starts a fresh
    // list.
    if (!host->first_free)
        host->last_free = 0;
    entry = { block.id, size };
    host->in_use++;
    return n;
}

// The entry is made sure of before the block is allocated, so a full table allocates nothing; a
// failed allocation leaves the free entry untouched. Negative sizes are refused, while a size of 0
// is passed on to mem_alloc.
int32_t new_handle(QovHostCallbackInstance* host, int32_t size, uint32_t flags)
{
    if (size < 0 || !has_free_entry(host))
        return 0;
    MemHandle block = mem_alloc(size_t(size), flags);
    return block ? enter_block(host, block, size) : 0;
}

// Takes the entry's block out and puts the entry at the end of the free list.
MemHandle take_entry(QovHostCallbackInstance* host, int32_t n)
{
    // Freed numbers are appended at the tail, so a number is reused only after every number freed
    // before it.
    QovHandleEntry* entry = used_entry(host, n);
    if (!entry)
        return {};
    MemHandle block { entry->block };
    *entry = { 0, 0 };
    // last_free of 0 means the free list is empty, so the freed number becomes its head too.
    if (host->last_free)
        entries(host)[host->last_free - 1].size_or_next = n;
    else
        host->first_free = uint16_t(n);
    host->last_free = uint16_t(n);
    host->in_use--;
    return block;
}

// The block's contents start undefined.
int32_t QOV_CALL handles_new(IQovHandles* self, int32_t size)
{
    return new_handle(host_of(self), size, kMemMovable);
}

// Same as handles_new but the block starts zero-filled.
int32_t QOV_CALL handles_new_clear(IQovHandles* self, int32_t size)
{
    return new_handle(host_of(self), size, kMemMovableZero);
}

// An unknown or already free number does nothing.
void QOV_CALL handles_dispose(IQovHandles* self, int32_t n)
{
    if (MemHandle block = take_entry(host_of(self), n))
        (void)mem_free(block);
}

// Answers the size recorded in the entry, not one asked of the memory manager; an unknown number
// also answers 0, like a zero-size block.
int32_t QOV_CALL handles_get_size(IQovHandles* self, int32_t n)
{
    QovHandleEntry* entry = used_entry(host_of(self), n);
    return entry ? entry->size_or_next : 0;
}

// Answers 1 on success and 0 for an unknown number, a negative size or a failed reallocation.
int32_t QOV_CALL handles_set_size(IQovHandles* self, int32_t n, int32_t size)
{
    QovHandleEntry* entry = used_entry(host_of(self), n);
    if (!entry || size < 0)
        return 0;
    MemHandle block = mem_realloc(MemHandle { entry->block }, size, kMemMovable);
    if (!block)
        return 0; // the old block stays valid
    entry = used_entry(host_of(self), n); // the table may have moved
    *entry = { block.id, size };
    return 1;
}

// Null for an unknown or free number.
void* QOV_CALL handles_lock(IQovHandles* self, int32_t n)
{
    QovHandleEntry* entry = used_entry(host_of(self), n);
    return entry ? mem_lock(MemHandle { entry->block }) : nullptr;
}

void QOV_CALL handles_unlock(IQovHandles* self, int32_t n)
{
    if (QovHandleEntry* entry = used_entry(host_of(self), n))
        (void)mem_unlock(MemHandle { entry->block });
}

// Available physical memory, capped so it fits the int32 result: 8 GiB available answers
// 2147483647.
int32_t QOV_CALL handles_free_memory(IQovHandles*)
{
    plat::MemoryStatus status;
    (void)plat::global_memory_status(status);
    return int32_t(std::min<uint64_t>(status.available_physical, 2147483647u));
}

// Slot order must follow IQovHandlesVtbl; value-returning functions are wrapped with
// qov_guarded_value instead of qov_guarded.
const IQovHandlesVtbl kHandlesVtbl = {
    qov_slot_query<IQovHandles>,
    qov_slot_add_ref<IQovHandles>,
    qov_slot_release<IQovHandles>,
    qov_guarded_value<handles_new>,
    qov_guarded_value<handles_new_clear>,
    qov_guarded_value<handles_dispose>,
    qov_guarded_value<handles_get_size>,
    qov_guarded_value<handles_set_size>,
    qov_guarded_value<handles_lock>,
    qov_guarded_value<handles_unlock>,
    qov_guarded_value<handles_free_memory>,
};

// Takes the block out of the table without freeing it and hands its id to the caller, who then
// owns it; an unknown number gives the empty handle's id.
uint32_t QOV_CALL detach_handle(IQovHandleDetach* self, int32_t n)
{
    return take_entry(host_of(self), n).id;
}

const IQovHandleDetachVtbl kDetachVtbl = {
    qov_slot_query<IQovHandleDetach>,
    qov_slot_add_ref<IQovHandleDetach>,
    qov_slot_release<IQovHandleDetach>,
    qov_guarded_value<detach_handle>,
};

// ---- the message

QovResult QOV_CALL alert(IQovAlert*, const char* text)
{
    // A null text shows nothing.
    if (!text)
        return QOV_E_INVALID_ARGUMENT;
    (void)msg_show(200, text);
    return QOV_OK;
}

const IQovAlertVtbl kAlertVtbl = {
    qov_slot_query<IQovAlert>,
    qov_slot_add_ref<IQovAlert>,
    qov_slot_release<IQovAlert>,
    qov_guarded<alert>,
};

// ---- palette colours, windows and dialogs

constexpr int kRgbBytes = 3;

// The three bytes are red, green and blue, packed with red lowest: {0x10, 0x20, 0x30} becomes
// 0x302010 before the nearest entry of the current palette is looked up.
QovResult rgb_to_index(const uint8_t* rgb, uint8_t* index)
{
    if (!rgb || !index)
        return QOV_E_INVALID_ARGUMENT;
    plat::GdiObject palette = pal_current();
    if (!palette)
        return QOV_E_WRONG_STATE;
    uint32_t color = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
    *index = uint8_t(plat::get_nearest_palette_index(palette, color));
    return QOV_OK;
}

// The index is reduced to its low byte, so 300 reads entry 44; the colour is unpacked low byte
// first, the reverse of rgb_to_index.
QovResult index_to_rgb(int32_t index, uint8_t* rgb)
{
    if (!rgb)
        return QOV_E_INVALID_ARGUMENT;
    plat::GdiObject palette = pal_current();
    if (!palette)
        return QOV_E_WRONG_STATE;
    uint32_t color = util_palette_color(palette, index & 0xFF);
    for (int i = 0; i < kRgbBytes; i++)
        rgb[i] = uint8_t(color >> (8 * i));
    return QOV_OK;
}

// A plug-in's dialogs: the template is a resource in the compiled resource file beside the
// plug-in's library (NAME.rsb for NAME.p32), the library named by any address inside it (the
// instance); the plug-in's procedure gets each message, and a push button (or Cancel) whose
// command it leaves unhandled ends the dialog with the button's id.
constexpr intptr_t kDialogFailed = -1;
// A template pointer no larger than this is a resource number, not the address of a name,
// following the platform's resource id convention.
constexpr uintptr_t kLastResourceNumber = 0xFFFF;
constexpr const char* kResourceFileExtension = ".rsb";

// One entry per running plug-in dialog, pushed before the dialog is created so its first message
// can find it.
struct PluginDialog {
    plat::WindowHandle window; // null until its first message
    QovDialogProc proc;
};
// Nested dialogs push in order, so the entry still waiting for a window is always the last.
std::vector<PluginDialog> s_plugin_dialogs; // the innermost last

// Only a button click can end the dialog.
bool ends_dialog(plat::WindowHandle dialog, plat::WParam wparam)
{
    if (plat::hiword(wparam) != plat::BN_CLICKED)
        return false;
    int id = int(plat::loword(wparam));
    plat::WindowHandle control = plat::get_dlg_item(dialog, id);
    // With no control of that id, only the OK and Cancel ids end it, as when the dialog keys send
    // them.
    if (!control)
        return id == plat::IDOK || id == plat::IDCANCEL; // the dialog keys
    char name[16] = {};
    plat::get_class_name(control, name, sizeof name);
    // The low four bits of a button's style give its kind, so check boxes, radio buttons and
    // others never end the dialog.
    uint32_t kind = uint32_t(plat::get_window_long(control, plat::GWL_STYLE)) & 0xF;
    return strcasecmp(name, "button") == 0
        && (kind == plat::BS_PUSHBUTTON || kind == plat::BS_DEFPUSHBUTTON);
}

// Routes each message to the plug-in procedure of the dialog it belongs to.
plat::LResult plugin_dialog_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    auto found = std::find_if(s_plugin_dialogs.begin(), s_plugin_dialogs.end(),
        [&](const PluginDialog& d) { return d.window == dialog; });
    // A window not yet known is claimed by the innermost entry if that one has no window yet;
    // otherwise the message goes unhandled with 0.
    if (found == s_plugin_dialogs.end()) {
        if (s_plugin_dialogs.empty() || s_plugin_dialogs.back().window)
            return 0;
        found = s_plugin_dialogs.end() - 1;
        found->window = dialog;
    }
    // The plug-in's procedure gets raw ids and integers rather than platform types.
    intptr_t answer = found->proc(dialog.id, message, uintptr_t(wparam), intptr_t(lparam));
    // A nonzero answer means the plug-in handled the message itself, so its command never ends the
    // dialog here.
    if (answer == 0 && message == plat::WM_COMMAND && ends_dialog(dialog, wparam)) {
        plat::end_dialog(dialog, int(plat::loword(wparam)));
        return 1;
    }
    return answer;
}

// The library's resource module, registered while its dialogs show.
struct PluginResources {
    std::string name;
    plat::ModuleHandle module;
    std::unique_ptr<plat::ResourceFile> file;
    int users = 0;
};
std::vector<std::unique_ptr<PluginResources>> s_plugin_resources;

PluginResources* open_resources(const void* instance)
{
    // Empty when the address lies in no loaded library.
    std::string library = plat::library_host_path_of(instance);
    if (library.empty())
        return nullptr;
    // This name is both the key for reuse and the name the resource file is loaded under.
    std::string name = "plugin " + library;
    for (auto& r : s_plugin_resources)
        if (r->name == name)
            return r->users++, r.get();
    auto r = std::make_unique<PluginResources>();
    r->name = name;
    std::filesystem::path path(library);
    // The library's path with its extension swapped: /p/tool.p32 gives /p/tool.rsb.
    path.replace_extension(kResourceFileExtension);
    r->module = plat::load_resource_file(path.string(), r->name, r->file);
    // On failure nothing is kept and the new record is destroyed.
    if (!r->module)
        return nullptr;
    r->users = 1;
    s_plugin_resources.push_back(std::move(r));
    return s_plugin_resources.back().get();
}

// The last user unregisters the module and drops the record, which also destroys its resource
// file.
void close_resources(PluginResources* r)
{
    if (--r->users > 0)
        return;
    plat::unregister_resource_module(r->module);
    std::erase_if(s_plugin_resources, [&](const auto& p) { return p.get() == r; });
}

// Answers kDialogFailed for a missing template or procedure, or when no resource module can be
// had; otherwise whatever dialog_box_param answers, such as the id passed to end_dialog.
intptr_t run_plugin_dialog(
    void* instance, const void* dialog_template, QovDialogProc proc, intptr_t parameter)
{
    if (!dialog_template || !proc)
        return kDialogFailed;
    PluginResources* resources = open_resources(instance);
    if (!resources)
        return kDialogFailed;
    uintptr_t number = reinterpret_cast<uintptr_t>(dialog_template);
    // ResourceId is built from a number or from a name depending on the pointer's value.
    plat::ResourceId name = number <= kLastResourceNumber
        ? plat::ResourceId(uint32_t(number))
        : plat::ResourceId(static_cast<const char*>(dialog_template));
    s_plugin_dialogs.push_back({ {}, proc });
    // Remembered to check that nested dialogs left the stack as they found it.
    size_t depth = s_plugin_dialogs.size();
    intptr_t result = plat::dialog_box_param(resources->module, name,
        provider<PieceHooks>().main_window(), plugin_dialog_proc, plat::LParam(parameter));
    // A dialog opened inside this one has taken its own entry off again.
    INVARIANT(s_plugin_dialogs.size() == depth && s_plugin_dialogs.back().proc == proc);
    // The entry goes before the resources are closed, the reverse of the order they were set up
    // in.
    s_plugin_dialogs.pop_back();
    close_resources(resources);
    return result;
}

// Either pointer may be null; the instance is always null, the window is the main window's id and
// the answer is always QOV_OK.
QovResult get_app_window(void** instance, uint32_t* window)
{
    if (instance)
        *instance = nullptr;
    if (window) {
        *window = provider<PieceHooks>().main_window().id;
    }
    return QOV_OK;
}

// Fills a slot the host does not offer; the Args spell the slot's parameters so the function's
// type matches it.
template <typename Self, typename... Args> QovResult QOV_CALL not_offered(Self*, Args...)
{
    return QOV_E_NOT_IMPLEMENTED;
}
// Accepts any call, does nothing and answers QOV_OK.
template <typename Self, typename... Args> QovResult QOV_CALL answers_zero(Self*, Args...)
{
    return QOV_OK;
}
template <typename Self>
intptr_t QOV_CALL dialog_box(Self*, void* instance, const void* dialog_template, QovDialogProc proc)
{
    return run_plugin_dialog(instance, dialog_template, proc, 0);
}
template <typename Self>
intptr_t QOV_CALL dialog_box_param(
    Self*, void* instance, const void* dialog_template, QovDialogProc proc, intptr_t parameter)
{
    return run_plugin_dialog(instance, dialog_template, proc, parameter);
}
template <typename Self> QovResult QOV_CALL app_window(Self*, void** instance, uint32_t* window)
{
    return get_app_window(instance, window);
}
template <typename Self> QovResult QOV_CALL rgb_index(Self*, const uint8_t* rgb, uint8_t* index)
{
    return rgb_to_index(rgb, index);
}
template <typename Self> QovResult QOV_CALL index_rgb(Self*, int32_t index, uint8_t* rgb)
{
    return index_to_rgb(index, rgb);
}
template <typename Self>
QovResult QOV_CALL make_gc(Self* self, const QovDrawTarget* target, IQovDrawSurface** out)
{
    // The context is made with the host's own callback.
    return qov_new_gc(host_of(self)->header.callback, target, out);
}

using U = uintptr_t;

// Of the window slots only the fifth answers QOV_OK; every other one answers
// QOV_E_NOT_IMPLEMENTED.
const IQovWindowsVtbl kWindowsVtbl = {
    qov_slot_query<IQovWindows>,
    qov_slot_add_ref<IQovWindows>,
    qov_slot_release<IQovWindows>,
    not_offered<IQovWindows, U>,
    not_offered<IQovWindows, U>,
    not_offered<IQovWindows, U, U, U>,
    not_offered<IQovWindows, U>,
    answers_zero<IQovWindows, U, U>,
    not_offered<IQovWindows, U, U, U, U>,
    not_offered<IQovWindows, U>,
    not_offered<IQovWindows, U, U, U>,
    not_offered<IQovWindows, U>,
    not_offered<IQovWindows, U>,
    not_offered<IQovWindows, U>,
};

// Both dialog runners share run_plugin_dialog, the first with a parameter of 0.
const IQovDialogsVtbl kDialogsVtbl = {
    qov_slot_query<IQovDialogs>,
    qov_slot_add_ref<IQovDialogs>,
    qov_slot_release<IQovDialogs>,
    dialog_box<IQovDialogs>,
    qov_guarded<app_window<IQovDialogs>>,
    dialog_box_param<IQovDialogs>,
    answers_zero<IQovDialogs, U>,
    answers_zero<IQovDialogs, U>,
};

// The five reserved slots refuse, while the graphics context and palette slots are live.
const IQovUtils2Vtbl kUtils2Vtbl = {
    qov_slot_query<IQovUtils2>,
    qov_slot_add_ref<IQovUtils2>,
    qov_slot_release<IQovUtils2>,
    not_offered<IQovUtils2, U>,
    not_offered<IQovUtils2, U, U>,
    not_offered<IQovUtils2, U, U, U>,
    not_offered<IQovUtils2, U, U, U, U>,
    not_offered<IQovUtils2, U, U, U, U, U>,
    qov_guarded<make_gc<IQovUtils2>>,
    qov_guarded<rgb_index<IQovUtils2>>,
    qov_guarded<index_rgb<IQovUtils2>>,
};

// IQovUtils repeats IQovValues' operations in its slots 8-28: the same functions, called with
// the same interface object (both reach only its owner).
template <auto Slot> struct AsValues;
// Deduces the return and argument types from the IQovValues slot, so each forwarder has that
// slot's signature with IQovUtils* in front.
template <typename R, typename... Args, R (QOV_CALL* IQovValuesVtbl::*Slot)(IQovValues*, Args...)>
struct AsValues<Slot> {
    static R QOV_CALL call(IQovUtils* self, Args... args)
    {
        // The values table is looked up on every call.
        const auto* values = static_cast<const IQovValuesVtbl*>(qov_values_interface()->table);
        return (values->*Slot)(reinterpret_cast<IQovValues*>(self), args...);
    }
};

const IQovUtilsVtbl& utils_table()
{
    // Built once on the first call, so fields can be set by name instead of by position.
    static const IQovUtilsVtbl table = [] {
        IQovUtilsVtbl t {};
        t.QueryInterface = qov_slot_query<IQovUtils>;
        t.AddRef = qov_slot_add_ref<IQovUtils>;
        t.Release = qov_slot_release<IQovUtils>;
        t.Reserved1 = not_offered<IQovUtils, U>;
        t.Reserved2 = not_offered<IQovUtils, U, U>;
        t.Reserved3 = not_offered<IQovUtils, U, U, U>;
        t.Reserved4 = not_offered<IQovUtils, U, U, U, U>;
        t.Reserved5 = not_offered<IQovUtils, U, U, U, U, U>;
// Each use fills the IQovUtils field of that name with a forwarder to the IQovValues field of the
// same name.
#define QOV_SAME_AS_VALUES(name) t.name = AsValues<&IQovValuesVtbl::name>::call
        QOV_SAME_AS_VALUES(StringToSymbol);
        QOV_SAME_AS_VALUES(SymbolToString);
        QOV_SAME_AS_VALUES(GetValueType);
        QOV_SAME_AS_VALUES(CopyValue);
        QOV_SAME_AS_VALUES(ReleaseValue);
        QOV_SAME_AS_VALUES(ValueToInteger);
        QOV_SAME_AS_VALUES(ValueToSymbol);
        QOV_SAME_AS_VALUES(ValueToFloat);
        QOV_SAME_AS_VALUES(StringLength);
        QOV_SAME_AS_VALUES(ValueToString);
        QOV_SAME_AS_VALUES(LockString);
        QOV_SAME_AS_VALUES(UnlockString);
        QOV_SAME_AS_VALUES(ValueToPoint);
        QOV_SAME_AS_VALUES(ValueToRect);
        QOV_SAME_AS_VALUES(IntegerToValue);
        QOV_SAME_AS_VALUES(SymbolToValue);
        QOV_SAME_AS_VALUES(FloatToValue);
        QOV_SAME_AS_VALUES(StringToValue);
        QOV_SAME_AS_VALUES(HandleToStringValue);
        QOV_SAME_AS_VALUES(PointToValue);
        QOV_SAME_AS_VALUES(RectToValue);
#undef QOV_SAME_AS_VALUES
        // The same graphics context maker as IQovUtils2.
        t.NewGC = qov_guarded<make_gc<IQovUtils>>;
        t.Window1 = not_offered<IQovUtils, U>;
        t.Window2 = not_offered<IQovUtils, U>;
        t.Window3 = not_offered<IQovUtils, U, U, U>;
        t.Window4 = not_offered<IQovUtils, U>;
        t.Window5 = answers_zero<IQovUtils, U, U>;
        t.Window6 = not_offered<IQovUtils, U, U, U, U>;
        t.Window7 = not_offered<IQovUtils, U>;
        t.Window8 = not_offered<IQovUtils, U, U, U>;
        t.Window9 = not_offered<IQovUtils, U>;
        t.Window10 = not_offered<IQovUtils, U>;
        t.Window11 = not_offered<IQovUtils, U>;
        // The dialog and palette slots use the same functions as IQovDialogs and IQovUtils2.
        t.DialogBox = dialog_box<IQovUtils>;
        t.GetAppWindow = qov_guarded<app_window<IQovUtils>>;
        t.RgbToIndex = qov_guarded<rgb_index<IQovUtils>>;
        t.IndexToRgb = qov_guarded<index_rgb<IQovUtils>>;
        t.DialogBoxParam = dialog_box_param<IQovUtils>;
        t.Reserved6 = answers_zero<IQovUtils, U>;
        t.Reserved7 = answers_zero<IQovUtils, U>;
        return t;
    }();
    return table;
}

// ---- the progress window

constexpr int kProgressTextMax = 63;
// Progress positions run from 0 to this scale.
constexpr int32_t kProgressScale = 1000;

// A null text becomes empty; longer texts keep only their first kProgressTextMax bytes.
std::string cut_text(const char* text)
{
    return std::string(text ? text : "").substr(0, kProgressTextMax);
}

QovResult QOV_CALL progress_open(IQovProgress*, int32_t show_cancel)
{
    // Only one progress window exists at a time; opening a second answers QOV_E_BUSY.
    if (dlg_progress_window())
        return QOV_E_BUSY;
    return dlg_progress_open("", 0, kProgressScale, show_cancel ? 1 : 0, kProgressStopTemplate)
        ? QOV_OK
        : QOV_E_OUT_OF_MEMORY;
}

QovResult QOV_CALL progress_set_title(IQovProgress*, const char* text)
{
    dlg_progress_caption(cut_text(text).c_str());
    return QOV_OK;
}

QovResult QOV_CALL progress_set_text(IQovProgress*, const char* text)
{
    dlg_progress_message("%s", cut_text(text).c_str()); // never a format of its own
    return QOV_OK;
}

// Scales done/total onto 0-1000 in 64 bits so done times 1000 cannot overflow: 3 of 4 gives 750, a
// total of 0 gives 0, and negative or excess values are clamped to the ends.
QovResult QOV_CALL progress_set(IQovProgress*, int32_t done, uint32_t total)
{
    int64_t position = total ? int64_t(done) * kProgressScale / int64_t(total) : 0;
    dlg_progress_set(int32_t(std::clamp<int64_t>(position, 0, kProgressScale)), nullptr);
    return QOV_OK;
}

// Answers 1 when dlg_progress_pump reports true, else 0.
int32_t QOV_CALL progress_check_cancel(IQovProgress*) { return dlg_progress_pump() ? 1 : 0; }

QovResult QOV_CALL progress_close(IQovProgress*)
{
    dlg_progress_close();
    return QOV_OK;
}

const IQovProgressVtbl kProgressVtbl = {
    qov_slot_query<IQovProgress>,
    qov_slot_add_ref<IQovProgress>,
    qov_slot_release<IQovProgress>,
    qov_guarded<progress_open>,
    qov_guarded<progress_set_title>,
    qov_guarded<progress_set_text>,
    qov_guarded<progress_set>,
    qov_guarded_value<progress_check_cancel>,
    qov_guarded<progress_close>,
};

// ---- application texts

enum : int32_t {
    // Kinds 2 and 3 have no case and reach the default, giving empty text.
    kAppKind = 1,
    kAppProgram = 4,
    kAppProduct = 5,
    kAppVersion = 6,
};
constexpr int kAppTextMax = 1024;

// The text of a kind, empty when it cannot be had.
std::string app_string(int32_t kind)
{
    // Starts empty so any kind that fails to load comes back empty.
    char text[kAppTextMax] = "";
    switch (kind) {
    case kAppKind:
        plat::load_string(msg_resource_module(), kStringProjector, text, kAppTextMax);
        break;
    case kAppProduct: plat::load_string(msg_resource_module(), 0, text, kAppTextMax); break;
    case kAppVersion: (void)dlg_version_string(text, kAppTextMax); break;
    case kAppProgram: {
        FileSpec* program = nullptr;
        // A nonzero result means no program spec, and then no path is written.
        if (fspec_new_exe(&program) == 0)
            (void)fspec_get_path(program, text, kAppTextMax);
        fspec_free(program);
        break;
    }
    default: break;
    }
    return text;
}

QovResult QOV_CALL get_app_string(IQovAppInfo*, int32_t kind, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return QOV_E_INVALID_ARGUMENT;
    // Kinds above kAppVersion are unknown; lower kinds without text, such as 0, 2 and 3, end as
    // QOV_E_WRONG_STATE.
    if (kind > kAppVersion)
        return QOV_E_UNKNOWN_KIND;
    std::string text = app_string(kind);
    if (text.empty())
        return QOV_E_WRONG_STATE;
    // Longer texts are cut to fit with the terminating zero: size 4 and "Hello" give "Hel".
    size_t length = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = 0;
    return QOV_OK;
}

const IQovAppInfoVtbl kAppInfoVtbl = {
    qov_slot_query<IQovAppInfo>,
    qov_slot_add_ref<IQovAppInfo>,
    qov_slot_release<IQovAppInfo>,
    qov_guarded<get_app_string>,
};

// ---- the browser

bool has_prefix(const char* text, const char* prefix)
{
    // Compares only the prefix's length and ignores case; text must not be null.
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The desktop's opener takes the address as one argument, never inside a command line.
QovResult QOV_CALL open_url(IQovBrowser*, const char* address)
{
    // Only http, https and mailto addresses in any letter case are accepted.
    if (!address
        || !(has_prefix(address, "http://") || has_prefix(address, "https://")
            || has_prefix(address, "mailto:")))
        return QOV_E_INVALID_ARGUMENT;
    // The process is closed at once without waiting, so QOV_OK means only that the opener was
    // started.
    plat::ProcessHandle process = plat::process_start({ "xdg-open", address }, "");
    if (!process)
        return QOV_E_WRONG_STATE;
    (void)plat::process_close(process);
    return QOV_OK;
}

const IQovBrowserVtbl kBrowserVtbl = {
    qov_slot_query<IQovBrowser>,
    qov_slot_add_ref<IQovBrowser>,
    qov_slot_release<IQovBrowser>,
    qov_guarded<open_url>,
};

// One static interface per table, with the other two fields null.
template <const auto& Table> const QovBuiltinInterface* part_of()
{
    static const QovBuiltinInterface part { &Table, nullptr, nullptr };
    return &part;
}

} // namespace

// Leaves an empty table with no entries, so the first block request grows it.
QovResult QOV_CALL qov_host_callback_init(QovInstanceHeader* instance)
{
    auto* host = reinterpret_cast<QovHostCallbackInstance*>(instance);
    host->table = {};
    host->first_free = host->last_free = host->in_use = host->capacity = 0;
    return QOV_OK;
}

void QOV_CALL qov_host_callback_free(QovInstanceHeader* instance)
{
    auto* host = reinterpret_cast<QovHostCallbackInstance*>(instance);
    // Frees every block still in the table; the free list take_entry rebuilds on the way is
    // dropped with the table.
    for (int n = 1; n <= host->capacity; n++)
        if (MemHandle block = take_entry(host, n))
            (void)mem_free(block);
    (void)mem_free(host->table);
    host->table = {};
    host->capacity = 0;
}

// Puts an existing block under a number and owns it from then on; the recorded size is its real
// size capped at INT32_MAX. With an empty block or a full table it answers 0 and the block stays
// with the caller.
int32_t qov_handles_adopt(IQovHandles* handles, MemHandle block)
{
    QovHostCallbackInstance* host = host_of(handles);
    if (!block || !has_free_entry(host))
        return 0;
    return enter_block(host, block, int32_t(std::min<size_t>(mem_size(block), INT32_MAX)));
}

const QovBuiltinInterface* qov_alert_interface() { return part_of<kAlertVtbl>(); }
const QovBuiltinInterface* qov_utils_interface()
{
    // Built like part_of, but over the table utils_table creates on first use.
    static const QovBuiltinInterface part { &utils_table(), nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_utils2_interface() { return part_of<kUtils2Vtbl>(); }
const QovBuiltinInterface* qov_windows_interface() { return part_of<kWindowsVtbl>(); }
const QovBuiltinInterface* qov_dialogs_interface() { return part_of<kDialogsVtbl>(); }
const QovBuiltinInterface* qov_progress_interface() { return part_of<kProgressVtbl>(); }
const QovBuiltinInterface* qov_app_info_interface() { return part_of<kAppInfoVtbl>(); }
const QovBuiltinInterface* qov_handles_interface() { return part_of<kHandlesVtbl>(); }
const QovBuiltinInterface* qov_handle_detach_interface() { return part_of<kDetachVtbl>(); }
const QovBuiltinInterface* qov_browser_interface() { return part_of<kBrowserVtbl>(); }
