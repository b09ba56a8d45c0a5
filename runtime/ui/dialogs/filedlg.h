// The open-file dialog the runtime asks the learner for files with: filter and title from
// the string table (or given texts), the program's dialog template, a hook procedure, and a
// default extension; the chosen file comes back as a FileSpec. The folder chosen is
// remembered per purpose in [Directory] of the settings file.
#pragma once
#include "platform/controls/dialog.h"
#include "runtime/pieces/file_ask.h"

#include <string>

// True when a file was chosen (fspec.result holds it); false for Cancel or a failure (message 91).
// A chosen name that is no usable file shows message 239 and the dialog opens again. text
// fills a "%s" of the title.
[[nodiscard]] bool filedlg_run(FileDialogSpec& fspec, const char* text = nullptr);
// The fspec of the dialog being shown, for hook procedures (null outside a run).
FileDialogSpec* filedlg_current_spec();
// The extension of a filter's first entry ("v5r" of "Packaged|*.v5r|..."); "" when its
// pattern's extension starts with '*' or '?'.
std::string filedlg_filter_extension(const char* filter);
// A filter in the string table's form made into NUL-separated pairs ending in an empty text.
std::string filedlg_filter_pairs(const std::string& filter);

// The hook every dialog runs through: the dialog kit's font and the window list (kind 228), then
// the fspec's hook or the default one.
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

// Installs the dialog's FileAskHooks, through which the layers below ask for files; reset
// empties them.
void filedlg_install();
void filedlg_reset();
// The window-list kind of a file dialog while it shows.
constexpr uint16_t kFileDialogKind = 228;
