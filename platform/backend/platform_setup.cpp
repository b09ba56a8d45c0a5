#include "platform/backend/platform_setup.h"

#include "platform/backend/backend.h"
#include "platform/backend/end_request.h"
#include "platform/backend/script.h"
#include "platform/controls/ctl_classes.h"
#include "platform/controls/ctl_scroll.h"
#include "platform/controls/dlgmgr.h"
#include "platform/controls/menu_track.h"
#include "platform/ime/ime.h"
#include "platform/window/text_setup.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

namespace plat {

// A waiting modal loop hears of each answer and file the script queues.
static void tell_queued(void (*queued)())
{
    ScriptServices services;
    services.answer_queued = queued;
    services.file_queued = queued;
    script_set_services(services);
}

void platform_setup()
{
    text_setup();

    WindowImeHooks ime;
    ime.takes_key = ime_takes_key;
    ime.translate_key = ime_translate_key;
    ime.default_proc = ime_default_proc;
    ime.focus_leaving = ime_focus_leaving;
    ime.reset = ime_reset;
    window_set_ime_hooks(ime);

    WindowControlHooks controls;
    controls.register_system_class = controls_register_system_class;
    controls.paint_scroll_bars = scrollbar_paint_nonclient;
    controls.track_scroll_bar = scrollbar_track_nonclient;
    controls.paint_menu_bar = menu_bar_paint;
    controls.track_menu_mouse = menu_track_mouse;
    controls.track_menu_keys = menu_track_keys;
    window_set_control_hooks(controls);

    // The screen's size comes from each backend installed, and each wait and poll acts on an
    // end request.
    backend_follow_screen(wintree_set_screen_size);
    backend_follow_end(end_request_forget, end_request_act);

    DialogAnswerSource answers;
    answers.listen = tell_queued;
    answers.take_answer = script_take_answer;
    answers.take_chosen_file = script_take_chosen_file;
    dlgmgr_set_answer_source(answers);
}

// The only join before main: every other table is constant until it runs.
namespace {
struct SetupBeforeMain {
    SetupBeforeMain() { platform_setup(); }
};
const SetupBeforeMain s_setup_before_main;
} // namespace

} // namespace plat
