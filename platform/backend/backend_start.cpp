#include "platform/backend/backend_start.h"

#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/backend/sdl.h"
#include "platform/controls/dlgmgr.h"
#include "platform/ipc/ipc.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/host_signals.h"
#include "platform/kernel/log.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "platform/window/wintree.h"

#include <cstdlib>
#include <cstring>

namespace plat {

struct EndState {
    bool pending = false;
    bool told = false; // the backend heard of it
    WindowHandle closed_dialog; // the modal dialog an end request closed
    WindowHandle answered_dialog; // the one of them that would not close, answered instead
};

static EndState s_end;

// A script is for headless runs: with one, an unset PLAT_BACKEND does not look for a display.
// A named display that cannot be opened is an error, never a silent run without a window.
static bool want_display(const char* name)
{
    if (name && *name)
        return std::strcmp(name, "sdl") == 0;
    const char* script = std::getenv("PLAT_SCRIPT");
    return !(script && *script) && sdl_display_named();
}

// Programs started this way meet the user's other programs; one that cannot runs alone.
static void join_other_programs()
{
    std::string reason;
    if (!ipc_start(reason))
        log_event("between programs: off (" + reason + ")");
}

static bool start_backend(std::string& error);

// PLAT_CODEPAGE: the program's code page, which on Windows the system's language gives.
static bool code_page_from_environment(std::string& error)
{
    const char* page = std::getenv("PLAT_CODEPAGE");
    if (!page || !*page)
        return true;
    char* end = nullptr;
    unsigned long value = std::strtoul(page, &end, 10);
    if (*end != '\0' || value > 0xFFFF || !set_active_code_page(uint32_t(value))) {
        error = std::string("PLAT_CODEPAGE: no code page \"") + page + "\" (1252, 949 or 932)";
        return false;
    }
    return true;
}

bool backend_start_from_environment(std::string& error)
{
    if (!code_page_from_environment(error) || !start_backend(error))
        return false;
    join_other_programs();
    return true;
}

static bool is_set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

bool backend_start_for_program(std::string& error)
{
    if (!is_set("PLAT_BACKEND") && !is_set("PLAT_SCRIPT") && !sdl_display_named()) {
        error = "no display to open the window on (DISPLAY or WAYLAND_DISPLAY); "
                "PLAT_BACKEND=headless runs without one";
        return false;
    }
    if (!backend_start_from_environment(error))
        return false;
    host_signals_install();
    return true;
}

static bool start_backend(std::string& error)
{
    const char* name = std::getenv("PLAT_BACKEND");
    bool named = name && *name;
    if (named && std::strcmp(name, "headless") != 0 && std::strcmp(name, "sdl") != 0) {
        error = std::string("PLAT_BACKEND: no backend named \"") + name + "\" (sdl or headless)";
        return false;
    }
    HeadlessOptions options;
    if (!headless_options_from_environment(options, error))
        return false;
    if (want_display(name)) {
        if (!options.script_path.empty()) {
            error = "PLAT_SCRIPT: scripts run with PLAT_BACKEND=headless only";
            return false;
        }
        if (!sdl_start(options.log_path, options.log_start, error)) {
            if (named)
                error = "PLAT_BACKEND=sdl: " + error;
            return false;
        }
        return true;
    }
    return headless_start(options, error);
}

const Surface* backend_window_surface(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    return record && wintree_is_top_level(*record) ? record->surface.get() : nullptr;
}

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

// True when it posted something for the program to take.
static bool act_on_end_request()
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

static void forget_end() { s_end = EndState {}; }

// The backend acts on an end request at each wait and poll. Every program that can be asked to
// end links this file: the request (backend_request_end) and the signals (host_signals_install,
// by backend_start_for_program) both come through it.
namespace {
struct FollowEndBeforeMain {
    FollowEndBeforeMain() { backend_follow_end(forget_end, act_on_end_request); }
};
const FollowEndBeforeMain s_follow_end_before_main;
} // namespace

} // namespace plat
