/*
 * Runs the platform's open-file dialog for a FileDialogSpec and turns the chosen path into a
 * FileSpec. filedlg_run loads the filter, title, default extension and starting folder, then
 * repeats run_once until the user cancels or picks a path that fspec_from_path accepts, writing
 * the folder back to the settings. The file-scope s_run holds the spec, the platform's
 * OpenFileName and the default extension of the dialog on screen; filedlg_run saves it on entry
 * and restores it on exit, so a nested run keeps the outer one. Every dialog message passes
 * through filedlg_hook_proc, which hands it to the spec's hook or to filedlg_default_hook.
 */
#include "runtime/ui/dialogs/filedlg.h"

#include "platform/controls/ctl_combo.h"
#include "platform/controls/filedlg.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/path.h"
#include "platform/kernel/resource.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/base/errcode.h"
#include "runtime/base/fmt.h"
#include "runtime/base/str.h"
#include "runtime/files/err.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/windows/winlist.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kDefaultTemplate = 1000;
// Bases of string-table ids: title_index, filter_index and default_extension_index are added to
// these to pick the text loaded.
constexpr uint32_t kTitleBase = 1264;
constexpr uint32_t kFilterBase = 6758;
constexpr uint32_t kExtensionBase = 1472;
constexpr int kDialogTitleMax = 64;
constexpr uint32_t kMsgNoFileName = 91;
constexpr uint32_t kMsgBadName = 239;
constexpr int kErrUnusableName = 1118;
constexpr uint32_t kDirectoryStrings = 6796; // the section; keys follow it
constexpr size_t kPathChars = kPathBufferSize - 2; // characters of a path, without its NUL
constexpr size_t kTypedMax = 512; // read of the typed name: longer ones are refused, not cut
// Control ids in the dialog template: the file-type combo box and the file-name edit, read by
// chosen_type_extension and on_ok.
constexpr int kFileTypesItem = 1136;
constexpr int kFileNameItem = 1152;

// The dialog being shown; a nested dialog saves its outer one and puts it back.
struct FileDialogRun {
    FileDialogSpec* fspec = nullptr;
    // Set by run_once around get_open_file_name and again by the hook at WM_INITDIALOG; null
    // between runs, which chosen_type_extension and set_default_extension check.
    plat::OpenFileName* ofn = nullptr;
    // ofn->default_ext points into this string, so it must outlive the dialog and change only
    // through set_default_extension.
    std::string extension; // the default extension the platform adds at OK
};

// Shared state for the hook procedures, which receive nothing but the dialog handle and the
// message.
FileDialogRun s_run;

} // namespace

FileDialogSpec* filedlg_current_spec() { return s_run.fspec; }

static std::string load_text(uint32_t id)
{
    char buffer[512];
    plat::load_string(msg_resource_module(), id, buffer, sizeof buffer);
    return buffer;
}

// The filter's last character is its separator; each single-byte occurrence becomes a NUL.
// Example: "Text|*.txt|" gives "Text\0*.txt\0" and then a closing "\0".
std::string filedlg_filter_pairs(const std::string& filter)
{
    // An empty filter gives just the two NULs that end an empty pair list.
    if (filter.empty())
        return std::string(2, '\0');
    char separator = filter.back();
    std::string out;
    for (const char* p = filter.c_str(); *p;) {
        const char* next = str_next_char(p);
        // next == p + 1 marks a single-byte character, so a trail byte that equals the separator
        // stays inside its double-byte character.
        if (next == p + 1 && *p == separator)
            out += '\0';
        else
            out.append(p, size_t(next - p));
        p = next;
    }
    out += '\0';
    return out;
}

std::string filedlg_filter_extension(const char* filter)
{
    std::string pairs = filedlg_filter_pairs(filter ? filter : "");
    // Example: "Packaged|*.v5r|Any|*.*|" becomes "Packaged\0*.v5r\0Any\0*.*\0\0"; the first NUL
    // ends the name and the pattern follows.
    size_t pattern = pairs.find('\0');
    if (pattern == std::string::npos || pattern + 1 >= pairs.size())
        return {};
    // c_str stops at the next NUL, so text is the first pattern only, here "*.v5r".
    std::string text(pairs.c_str() + pattern + 1);
    size_t dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    // At most three characters after the dot: "*.txt;*.doc" gives "txt", and "*.c;*.h" gives
    // "c;*", which the ';' check then cuts to "c".
    std::string extension = text.substr(dot + 1, 3);
    size_t end = extension.find(';');
    if (end != std::string::npos)
        extension.resize(end);
    // A wildcard extension such as "*.*" gives "*", which counts as none.
    if (extension.empty() || extension[0] == '*' || extension[0] == '?')
        return {};
    return extension;
}

static void center_on_screen(plat::WindowHandle dialog)
{
    plat::Rect r;
    plat::get_window_rect(dialog, r);
    int x = (plat::get_system_metrics(plat::SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (plat::get_system_metrics(plat::SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    // The dialog keeps its size and z-order, is not activated, and only moves.
    plat::set_window_pos(
        dialog, {}, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where a cut of text to length would split a double-byte character, one byte less.
static size_t character_boundary(const std::string& text, size_t length)
{
    size_t at = 0;
    while (at < length) {
        // A lead byte that is the text's last byte counts as one byte. Example: length 5 with a
        // pair at bytes 4 and 5 stops at 4.
        size_t step = plat::is_dbcs_lead_byte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1;
        if (at + step > length)
            break;
        at += step;
    }
    return at;
}

bool filedlg_fit_name(size_t folder_length, std::string& name, const std::string& extension)
{
    // The folder and its separator come first; a folder that leaves no room fits no name.
    size_t prefix = folder_length ? folder_length + 1 : 0;
    // Example: with folder_length 10 the prefix is 11 (folder plus separator), and room is
    // kPathChars minus 11.
    if (prefix >= kPathChars)
        return false;
    size_t room = kPathChars - prefix;
    size_t last = 0;
    // last becomes the index just past the final separator, or 0 when the name has none;
    // everything before it is the name's own folders.
    for (size_t i = 0; i < name.size(); i++)
        if (is_separator(name[i]))
            last = i + 1;
    size_t dot = name.rfind('.');
    // A dot inside a folder part, as in "a.b\file", is no extension: dot is then the name's end
    // and own_extension is empty.
    if (dot == std::string::npos || dot < last)
        dot = name.size();
    std::string base = name.substr(0, dot);
    std::string own_extension = name.substr(dot);
    // A name without an extension keeps room for "." and three characters.
    size_t reserve = own_extension.empty() ? 4 : own_extension.size();
    // Example: room 20 and "averyveryverylongname.txt" (base 21, reserve 4) cut the base to 16,
    // giving "averyveryverylon.txt".
    if (base.size() + reserve > room) {
        if (reserve >= room)
            return false;
        size_t cut = character_boundary(base, room - reserve);
        // A cut at or before last would leave no file part at all.
        if (cut <= last)
            return false; // the cut would reach the name's own folders
        base.resize(cut);
    }
    std::string fitted = base + own_extension;
    // base.size() > last means characters follow the final separator: "docs\" gets no extension.
    if (own_extension.empty() && !extension.empty() && base.size() > last)
        fitted += "." + extension; // a folder or nothing typed gets no extension
    // An added extension longer than the three characters reserved can still overrun room, so the
    // length is checked again.
    if (fitted.size() > room)
        return false;
    name = fitted;
    return true;
}

// The extension of the file type chosen in the dialog; "" for none, or for the last type.
static std::string chosen_type_extension(plat::WindowHandle dialog, bool last_counts)
{
    if (!s_run.ofn || !s_run.ofn->filter)
        return {};
    plat::LResult chosen
        = plat::send_dlg_item_message(dialog, kFileTypesItem, plat::CB_GETCURSEL, 0, 0);
    plat::LResult count
        = plat::send_dlg_item_message(dialog, kFileTypesItem, plat::CB_GETCOUNT, 0, 0);
    // With last_counts false, the combo's last entry gives no extension, as does a missing
    // selection (-1).
    if (chosen < 0 || (!last_counts && chosen + 1 >= count))
        return {};
    const char* entry = s_run.ofn->filter;
    // Each filter entry is a name and a pattern, both NUL-ended, so every step skips two strings;
    // an empty text ends the list early.
    for (plat::LResult i = 0; i < chosen && *entry; i++) {
        entry += std::strlen(entry) + 1;
        entry += std::strlen(entry) + 1;
    }
    if (!*entry)
        return {};
    // filedlg_filter_extension reads a "name|pattern|" filter; rebuild one from the pair.
    std::string pair = std::string(entry) + "|" + (entry + std::strlen(entry) + 1) + "|";
    return filedlg_filter_extension(pair.c_str());
}

static void set_default_extension(const std::string& extension)
{
    // The copy in s_run keeps the pointer handed to the platform valid while the dialog runs; an
    // empty extension hands on null, so none is added.
    s_run.extension = extension;
    if (s_run.ofn)
        s_run.ofn->default_ext = s_run.extension.empty() ? nullptr : s_run.extension.c_str();
}

static bool is_absolute(const std::string& name)
{
    // A leading separator or a drive letter such as "C:" makes the name absolute, so no
    // current-directory length is counted.
    return (!name.empty() && is_separator(name[0])) || (name.size() > 1 && name[1] == ':');
}

// OK: 1 keeps the dialog open (a name that cannot fit was refused).
static plat::LResult on_ok(plat::WindowHandle dialog)
{
    char typed[kTypedMax] = {};
    plat::get_dlg_item_text(dialog, kFileNameItem, typed, sizeof typed);
    std::string name = typed;
    // An empty field is left to the platform's own OK handling.
    if (name.empty())
        return 0;
    std::string add;
    // A type's extension is added only when the run has no default extension of its own.
    if (s_run.extension.empty())
        add = chosen_type_extension(dialog, false);
    // A relative name will sit under the current directory, so that directory's length counts
    // against the path limit.
    size_t folder = is_absolute(name) ? 0 : plat::get_current_directory().size();
    if (!filedlg_fit_name(folder, name, add)) {
        msg_show(kMsgBadName, 2, msg_error_text(kErrUnusableName));
        return 1;
    }
    // The fitted name goes back into the edit before the platform's own OK processing reads it.
    plat::set_dlg_item_text(dialog, kFileNameItem, name.c_str());
    return 0;
}

plat::LResult filedlg_default_hook(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam)
{
    if (message == plat::WM_INITDIALOG) {
        center_on_screen(dialog);
        return 1;
    }
    if (message != plat::WM_COMMAND)
        return 0;
    uint32_t item = plat::loword(wparam), code = plat::hiword(wparam);
    // Notification code 0 from IDOK is the button's command; other codes from it are ignored.
    if (item == plat::IDOK && code == 0)
        return on_ok(dialog);
    if (item == kFileTypesItem && code == plat::CBN_SELCHANGE) {
        // Here the last type counts too, and an empty result keeps the previous default extension.
        std::string extension = chosen_type_extension(dialog, true);
        if (!extension.empty())
            set_default_extension(extension);
    }
    return 0;
}

plat::LResult filedlg_hook_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == plat::WM_INITDIALOG) {
        // At WM_INITDIALOG lparam carries the OpenFileName; it is stored again over what run_once
        // set.
        s_run.ofn = reinterpret_cast<plat::OpenFileName*>(lparam);
        dlg_set_font(dialog);
        // The dialog is in the window list from WM_INITDIALOG until WM_DESTROY, tagged with the
        // spec of its run.
        win_list_add(dialog, kFileDialogKind, s_run.fspec);
    }
    if (message == plat::WM_DESTROY)
        win_list_remove(dialog);
    // A spec's own hook replaces filedlg_default_hook entirely, so centring and name fitting
    // happen only if that hook does them.
    plat::DialogProc hook
        = s_run.fspec && s_run.fspec->hook ? s_run.fspec->hook : filedlg_default_hook;
    return hook(dialog, message, wparam, lparam);
}

static std::string dialog_title(const FileDialogSpec& fspec, const char* text)
{
    // A positive title_index loads the format from the string table; otherwise title_format is
    // used, and null counts as empty.
    std::string format = fspec.title_index > 0
        ? load_text(kTitleBase + uint32_t(fspec.title_index))
        : std::string(fspec.title_format ? fspec.title_format : "");
    // The buffer holds kDialogTitleMax characters and the NUL; text fills the format's "%s".
    char title[kDialogTitleMax + 1];
    fmt_print(title, sizeof title, format.c_str(), text ? text : "");
    return title;
}

// One run of the platform dialog: 1 chosen (path filled), 0 cancelled or failed.
static int run_once(FileDialogSpec& fspec, const std::string& filter, const std::string& folder,
    const std::string& title, char* path)
{
    plat::OpenFileName ofn;
    ofn.instance = msg_resource_module();
    ofn.filter = filter.c_str();
    ofn.file = path;
    ofn.max_file = kPathBufferSize;
    ofn.initial_dir = folder.empty() ? nullptr : folder.c_str();
    // Without any title source, title stays null and the platform's own caption is shown.
    ofn.title = fspec.title_index > 0 || fspec.title_format ? title.c_str() : nullptr;
    ofn.flags = plat::OFN_HIDEREADONLY | plat::OFN_ENABLEHOOK | plat::OFN_ENABLETEMPLATE
        | plat::OFN_PATHMUSTEXIST | plat::OFN_FILEMUSTEXIST;
    ofn.default_ext = s_run.extension.empty() ? nullptr : s_run.extension.c_str();
    ofn.hook = filedlg_hook_proc;
    ofn.template_name = plat::ResourceId(fspec.template_id ? fspec.template_id : kDefaultTemplate);
    INVARIANT(!s_run.ofn); // each run opens one dialog at a time; a nested run keeps its own
    s_run.ofn = &ofn;
    bool chosen = plat::get_open_file_name(ofn);
    // Cleared right after the dialog closes, so hooks called later see no dialog.
    s_run.ofn = nullptr;
    if (chosen)
        return 1;
    // An extended error of 0 is a plain Cancel; a dialog failure is not reported either, and any
    // other code is shown with message 91.
    uint32_t error = plat::comm_dlg_extended_error();
    if (error != 0 && error != plat::CDERR_DIALOGFAILURE)
        msg_show(kMsgNoFileName, int32_t(error));
    return 0;
}

// Index 11, or a key that is empty: the program's folder; 0: none.
static std::string initial_folder(int index)
{
    char folder[kPathBufferSize] = {};
    if (index == 0)
        return {};
    // Other indexes read a key of the directory section; an empty key falls back to the program's
    // folder below.
    if (index != kProgramFolder)
        ini_read_string_ids(folder, sizeof folder, kDirectoryStrings, 0, uint32_t(index), "");
    if (!folder[0])
        app_exe_folder_path(folder, int(sizeof folder), IniBackslash::drop);
    return folder;
}

// The folder of the chosen file goes back to the purpose's key.
static void remember_folder(int index, const char* path)
{
    if (index == 0 || index == kProgramFolder)
        return;
    std::string folder = path;
    size_t end = folder.find_last_of("\\/");
    if (end == std::string::npos)
        return;
    // A root keeps its separator: "C:\a.txt" gives "C:\" and "\a.txt" gives "\", while
    // "C:\data\a.txt" gives "C:\data".
    folder.resize(end == 0 || (end == 2 && folder[1] == ':') ? end + 1 : end);
    (void)ini_write_string_ids(
        kDirectoryStrings, 0, uint32_t(index), folder.c_str()); // a hint only
}

bool filedlg_run(FileDialogSpec& fspec, const char* text)
{
    // A positive filter_index loads the filter from the string table; otherwise filter_text is
    // used, and null counts as empty.
    std::string filter_text = fspec.filter_index > 0
        ? load_text(kFilterBase + uint32_t(fspec.filter_index))
        : std::string(fspec.filter_text ? fspec.filter_text : "");
    std::string filter = filedlg_filter_pairs(filter_text);
    // The outer run's state is saved and cleared so that this run's hooks see only its own spec,
    // and it is put back at the end.
    FileDialogRun outer = s_run;
    s_run = FileDialogRun {};
    s_run.fspec = &fspec;
    // A spec's default extension wins; when it is missing or loads empty, the filter's first
    // extension is used.
    if (fspec.default_extension)
        s_run.extension = load_text(kExtensionBase + uint32_t(fspec.default_extension_index));
    if (s_run.extension.empty())
        s_run.extension = filedlg_filter_extension(filter_text.c_str());
    std::string title = dialog_title(fspec, text);
    std::string folder = initial_folder(fspec.folder_index);
    bool chosen = false;
    for (;;) {
        // Each pass starts again from the initial name in a zeroed buffer, so a refused path does
        // not carry over.
        char path[kPathBufferSize] = {};
        fspec_copy_text(path, sizeof path, fspec.initial_name ? fspec.initial_name : "");
        if (!run_once(fspec, filter, folder, title, path))
            break;
        remember_folder(fspec.folder_index, path);
        FileSpec* result = nullptr;
        // On success fspec.result takes the FileSpec; otherwise it is freed and the dialog opens
        // again after message 239.
        if (fspec_from_path(path, &result) == kErrOk && fspec_is_valid(result)) {
            fspec.result = result;
            chosen = true;
            break;
        }
        fspec_free(result);
        msg_show(kMsgBadName, 2, msg_error_text(kErrUnusableName));
    }
    s_run = outer;
    return chosen;
}

// Adapts filedlg_run to the int result that FileAskHooks expects.
static int ask(FileDialogSpec& fspec, const char* text) { return filedlg_run(fspec, text); }

void filedlg_install()
{
    // Static, so the hook table stays valid after filedlg_install returns.
    static const FileAskHooks kFileAsk = { ask, filedlg_default_hook };
    file_ask_set_hooks(&kFileAsk);
}

void filedlg_reset() { file_ask_set_hooks(nullptr); }
