// The dialog manager: modal dialogs (DialogBox) with their own message loop, which keeps the
// other windows painted while the owner (or, task-modal, every window of the program) is
// disabled; EndDialog; the dialog keys of IsDialogMessage (Tab and Shift+Tab through the
// tab stops, arrows within a group, Enter to the default push button, Esc to Cancel, and
// mnemonics), along the order of controls/dlg_order.h. In runs without a person a queued answer
// (the headless script's "answer" command) presses a button of the modal dialog on top, named
// by its text (without '&', case ignored) or by the standard names (OK, Cancel, Abort, Retry,
// Ignore, Yes, No, Close, Help).
#pragma once
#include "platform/controls/dialog.h"
#include "platform/window/message_types.h"

#include <cstdint>
#include <string>

namespace plat {

// Where the answers of a run without a person come from: the headless backend's script, which
// the platform's setup installs before main (dlgmgr_set_answer_source), so that the dialogs
// never include the backend. An empty entry does what an empty queue does: nothing waits,
// nobody is told.
struct DialogAnswerSource {
    // Tells queued (null: nobody) when an answer or a file is queued.
    void (*listen)(void (*queued)()) = nullptr;
    // The next queued answer (a button's name as written); false when none waits.
    bool (*take_answer)(std::string& button) = nullptr;
    // The next queued file (a Windows path; "" cancels the dialog); false when none waits.
    bool (*take_chosen_file)(std::string& path) = nullptr;
};
void dlgmgr_set_answer_source(const DialogAnswerSource& source);
const DialogAnswerSource& dlgmgr_answer_source();
// The next queued file for a file dialog, from the source; false when none waits.
bool dlgmgr_take_chosen_file(std::string& path);

// DialogBoxParam: runs the dialog until end_dialog and answers its result; -1 when it could
// not be made. A WM_QUIT met on the way is posted again and ends the run (result 0).
intptr_t dialog_box_param(
    ModuleHandle module, ResourceId name, WindowHandle owner, DialogProc proc, LParam param);
intptr_t dialog_box_indirect_param(ModuleHandle module, const DialogTemplate& dialog,
    WindowHandle owner, DialogProc proc, LParam param);
// EndDialog: the run ends with result once the current message is handled; the owner is
// enabled again and the dialog hidden at once.
bool end_dialog(WindowHandle dialog, intptr_t result);

// IsDialogMessage: handles the dialog keys of a message for the dialog or its controls, and
// translates and dispatches the message otherwise. False for a message meant elsewhere.
bool is_dialog_message(WindowHandle dialog, Msg& msg);

// For the layer.
enum class ModalScope { owner, task };
// A modal run of a dialog made from a template in memory; task scope disables every
// top-level window of the program (MB_TASKMODAL).
intptr_t dlgmgr_run_modal(ModuleHandle module, const DialogTemplate& dialog, WindowHandle owner,
    DialogProc proc, LParam param, ModalScope scope);
// The modal dialog on top, if any.
WindowHandle dlgmgr_top_modal();
// The answer source's next answer for the modal dialog on top: presses the button it names.
// True when a button was pressed.
bool dlgmgr_take_answer();
// Presses the dialog's default push button as Enter would, by a posted command; false for a
// window that is no dialog, or has no default button shown and enabled.
bool dlgmgr_press_default(WindowHandle dialog);
// Lets the answer source tell a waiting modal loop that an answer or a file came.
void dlgmgr_listen_for_answers();
void dlgmgr_reset();

} // namespace plat
