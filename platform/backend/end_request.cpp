#include "platform/backend/end_request.h"

#include "platform/backend/backend.h"
#include "platform/backend/script.h"
#include "platform/controls/dlgmgr.h"
#include "platform/kernel/host_signals.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace plat {

struct EndState {
    bool pending = false;
    bool told = false; // the backend heard of it
    WindowHandle closed_dialog; // the modal dialog an end request closed
    WindowHandle answered_dialog; // the one of them that would not close, answered instead
};

static EndState s_end;

void backend_request_end() { s_end.pending = true; }

static void post_close(WindowHandle window) { post_message(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

// A dialog that took its close and is still up ignores it (a message box of OK alone whose
// Cancel is hidden): its default button answers it, as Enter would, once.
static bool answer_unclosed(WindowHandle dialog)
{
    if (message_posted_for(dialog) || dialog == s_end.answered_dialog)
        return false; // it is closing; the main window's turn comes when it is gone
    s_end.answered_dialog = dialog;
    return dlgmgr_press_default(dialog);
}

bool end_request_act()
{
    if (host_signals_take())
        s_end.pending = true;
    if (!s_end.pending)
        return false;
    if (!s_end.told && backend_get()) {
        s_end.told = true;
        backend_get()->end_requested();
    }
    WindowHandle target = script_close_target();
    if (!target) {
        s_end.pending = false;
        post_quit_message(0);
        return true;
    }
    // A modal dialog closes first, then the window it kept from the learner; a dialog made
    // without an owner is its own root owner all the same.
    if (get_ancestor(target, GA_ROOTOWNER) == target && target != dlgmgr_top_modal()) {
        s_end.pending = false;
        post_close(target);
        return true;
    }
    if (target == s_end.closed_dialog)
        return answer_unclosed(target);
    s_end.closed_dialog = target;
    post_close(target);
    return true;
}

void end_request_forget() { s_end = EndState {}; }

} // namespace plat
