// Asking the learner for a file: what a caller below the runtime's windows fills in, and the
// open-file dialog's table (runtime/ui/filedlg), which the dialog installs whole at start-up.
// Empty: no dialog shows and every question answers as Cancel.
#pragma once
#include "platform/controls/dialog.h"
#include "runtime/base/hook_table.h"
#include "runtime/files/fspec.h"

constexpr int kPieceFilter = 1; // "Packaged files|*.v5r|...", string 6759

// The folder index that means the program's own folder.
constexpr int kProgramFolder = 11;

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
    plat::DialogProc hook = nullptr; // null: the dialog's default procedure
    FileSpec* result = nullptr; // out: the chosen file (the caller frees it)
};

struct FileAskHooks {
    // 1 when a file was chosen (fspec.result holds it); 0 for Cancel or a failure. text fills a
    // "%s" of the title.
    int (*run)(FileDialogSpec& fspec, const char* text);
    // The dialog's default procedure, for a caller's own hook procedure to hand on to.
    plat::LResult (*default_procedure)(
        plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam);
};
inline constexpr HookEntry kFileAskHooksRows[] = {
    HOOK_ENTRY(FileAskHooks, run, installed), // ui: filedlg
    HOOK_ENTRY(FileAskHooks, default_procedure, installed), // ui: filedlg
};
static_assert(hook_rows_cover(sizeof(FileAskHooks), std::size(kFileAskHooksRows)));
// Installs the table (null: every entry empty).
void file_ask_set_hooks(const FileAskHooks* hooks);
const FileAskHooks& file_ask_hooks();

// The dialog's answer; 0 (Cancel) when no dialog is installed.
int file_ask(FileDialogSpec& fspec, const char* text = nullptr);
