// The open-file dialog the runtime asks the learner for files with: filter and title from
// the string table (or given texts), the program's dialog template, a hook procedure, and a
// default extension; the chosen file comes back as a FileSpec. The folder chosen is
// remembered per purpose in [Directory] of the settings file.
#pragma once
#include "platform/controls/dialog.h"
#include "runtime/base/hook_table.h"
#include "runtime/files/fspec.h"

struct FileDialogSpec {
    int template_id = 0; // 0: 1000
    int title_index = 0; // n > 0: string 1264 + n, formatted with the call's text
    const char* title_format = nullptr; // with index 0; null: no title
    int filter_index = 0; // n > 0: string 6758 + n
    const char* filter_text = nullptr; // with index 0: "Name|*.ext|...|", the last character
                                       // being the separator
    const char* initial_name = nullptr;
    int folder_index
        = 0; // n: the folder of settings key string 6796 + n; 11: the program's; 0: none
    bool default_extension = false; // string 1472 + default_extension_index
    int default_extension_index = 0;
    plat::DialogProc hook = nullptr; // null: filedlg_default_hook
    FileSpec* result = nullptr; // out: the chosen file (the caller frees it)
};

// 1 when a file was chosen (fspec.result holds it); 0 for Cancel or a failure (message 91).
// A chosen name that is no usable file shows message 239 and the dialog opens again. text
// fills a "%s" of the title.
int filedlg_run(FileDialogSpec& fspec, const char* text = nullptr);
// The fspec of the dialog being shown, for hook procedures (null outside a run).
FileDialogSpec* filedlg_current_spec();
// The extension of a filter's first entry ("v5r" of "Packaged|*.v5r|..."); "" when its
// pattern's extension starts with '*' or '?'.
std::string filedlg_filter_extension(const char* filter);
// A filter in the string table's form made into NUL-separated pairs ending in an empty text.
std::string filedlg_filter_pairs(const std::string& filter);

// The hook every dialog runs through: the dialog font and the window list (kind 228), then the
// fspec's hook or the default one.
plat::LResult filedlg_hook_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam);
// Centres the dialog; at OK fits the typed name (filedlg_fit_name) and refuses one that cannot
// fit (message 239, the dialog stays); a new file type gives its extension as the default.
plat::LResult filedlg_default_hook(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam);

// The name OK hands on, in a folder of folder_length characters (0 for an absolute name): a
// name too long for 259 characters with the folder is cut before its extension, and a name
// without "." gets "." and extension (when given). False, name untouched, when no cut can make
// it fit without cutting into the name's own folders.
bool filedlg_fit_name(size_t folder_length, std::string& name, const std::string& extension);

// The runtime's dialog kit: the dialog font and the window list. Empty until the kit fills it
// at start-up: the file dialogs then keep the platform's font and are not listed.
struct FileDialogHooks {
    void (*set_font)(plat::WindowHandle dialog) = nullptr;
    void (*list_add)(plat::WindowHandle dialog, uint16_t kind, void* object) = nullptr;
    void (*list_remove)(plat::WindowHandle dialog) = nullptr;
};
inline constexpr HookEntry kFileDialogHooksRows[] = {
    HOOK_ENTRY(FileDialogHooks, set_font, installed), // ui: dlg_kit
    HOOK_ENTRY(FileDialogHooks, list_add, installed), // ui: dlg_kit
    HOOK_ENTRY(FileDialogHooks, list_remove, installed), // ui: dlg_kit
};
static_assert(hook_rows_cover(sizeof(FileDialogHooks), std::size(kFileDialogHooksRows)));
void filedlg_set_hooks(const FileDialogHooks& hooks);
const FileDialogHooks& filedlg_hooks();
// The window-list kind of a file dialog while it shows.
constexpr uint16_t kFileDialogKind = 228;
