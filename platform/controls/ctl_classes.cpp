/*
 * Registers a standard control class on demand. Each table row pairs a class name with its window
 * procedure, class style, extra bytes per window and cursor. controls_register_system_class picks
 * the row whose name matches and registers it as a global class.
 */
#include "platform/controls/ctl_classes.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_button.h"
#include "platform/controls/ctl_combo.h"
#include "platform/controls/ctl_edit.h"
#include "platform/controls/ctl_listbox.h"
#include "platform/controls/ctl_scroll.h"
#include "platform/controls/ctl_static.h"
#include "platform/controls/dialog.h"
#include "platform/controls/menu_track.h"
#include "platform/window/cursor.h"
#include "platform/window/wndclass.h"

namespace plat {

// One row of the table: everything register_class needs apart from the global flag.
struct SystemClass {
    const char* name;
    WindowProc proc;
    uint32_t style;
    int window_extra;
    uint32_t cursor; // IDC_ number
};

// The standard classes, made on first use. Every control keeps kControlExtraBytes; dialogs keep
// what DefDlgProc needs. The drop-down list saves what it covers, as a popup menu does.
static const SystemClass kSystemClasses[] = {
    { kButtonClass, button_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_ARROW },
    { kStaticClass, static_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_ARROW },
    { kEditClass, edit_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_IBEAM },
    { kListBoxClass, listbox_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_ARROW },
    { kComboBoxClass, combo_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_ARROW },
    { kComboListClass, listbox_proc, CS_DBLCLKS | CS_SAVEBITS, kControlExtraBytes, IDC_ARROW },
    { kScrollBarClass, scrollbar_proc, CS_DBLCLKS | CS_PARENTDC, kControlExtraBytes, IDC_ARROW },
    { kMenuClass, menu_popup_proc, CS_SAVEBITS, 0, IDC_ARROW },
    { kDialogClass, def_dlg_proc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW },
};

bool controls_register_system_class(std::string_view class_name)
{
    // The rows are scanned in order, and names are compared through wndclass_same_name rather than
    // with ==.
    for (const SystemClass& entry : kSystemClasses) {
        if (!wndclass_same_name(entry.name, class_name))
            continue;
        WindowClass window_class;
        // CS_GLOBALCLASS is added to every row here, so the table itself never carries it.
        window_class.style = entry.style | CS_GLOBALCLASS;
        window_class.proc = entry.proc;
        window_class.window_extra = entry.window_extra;
        // The cursor is loaded by its IDC_ number with a default instance handle.
        window_class.cursor = load_cursor({}, entry.cursor);
        window_class.class_name = entry.name;
        // The first matching row decides: true only when register_class returns nonzero, and no
        // later row is tried.
        return register_class(window_class) != 0;
    }
    // No row matched, so nothing is registered.
    return false;
}

} // namespace plat
