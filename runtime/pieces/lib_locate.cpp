/*
 * Shows the Find Library open dialog for one library and hands back the file the learner picked.
 * lib_locate fills a FileDialogSpec and sets the file-wide s_library_name only for the length of
 * the file_ask call. The hook reads that name when the dialog starts and fills it into item 200.
 * Every message, including that one, then goes on to the default procedure.
 */
#include "runtime/pieces/lib_locate.h"

#include "platform/controls/dialog.h"
#include "runtime/base/fmt.h"
#include "runtime/pieces/file_ask.h"

namespace {

constexpr int kFindLibraryTemplate = 1001;
constexpr int kPromptItem = 200;
constexpr int kFindLibraryTitle = 5; // string 1269
constexpr int kLibraryFilter = 5; // string 6763
constexpr int kLibrariesFolder = 3; // [Directory] Libraries

// Never null while file_ask runs, because lib_locate puts "" in place of a null name, so fmt_print
// always gets a string.
const char* s_library_name = "";

} // namespace

// The dialog's default procedure: centring, and the name at OK.
static plat::LResult hand_on(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    auto procedure = file_ask_hooks().default_procedure;
    return procedure ? procedure(dialog, message, wparam, lparam) : 0;
}

// Names the library in the prompt's own format; the rest is the default procedure's.
static plat::LResult find_library_hook(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message != plat::WM_INITDIALOG)
        return hand_on(dialog, message, wparam, lparam);
    char format[256];
    char text[512];
    // Item 200 holds its own format text, which takes the library name once.
    plat::get_dlg_item_text(dialog, kPromptItem, format, sizeof format);
    fmt_print(text, sizeof text, format, s_library_name);
    plat::set_dlg_item_text(dialog, kPromptItem, text);
    return hand_on(dialog, message, wparam, lparam);
}

bool lib_locate(const char* library_name, FileSpec** out)
{
    FileDialogSpec fspec;
    fspec.template_id = kFindLibraryTemplate;
    fspec.title_index = kFindLibraryTitle;
    fspec.filter_index = kLibraryFilter;
    fspec.folder_index = kLibrariesFolder;
    fspec.hook = find_library_hook;
    // The earlier name is saved and put back, so a nested call returns the outer call's name to
    // the hook.
    const char* previous = s_library_name;
    s_library_name = library_name ? library_name : "";
    int chosen = file_ask(fspec);
    s_library_name = previous;
    *out = chosen ? fspec.result : nullptr;
    return chosen != 0;
}
