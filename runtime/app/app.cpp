#include "runtime/app/app.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/internal_error.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "runtime/app/app_dispatch.h"
#include "runtime/app/app_hooks.h"
#include "runtime/app/app_window.h"
#include "runtime/app/piece_start.h"
#include "runtime/base/mem.h"
#include "runtime/base/platwrap.h"
#include "runtime/base/stem.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/fontmap.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/files/clock.h"
#include "runtime/files/err.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/ini.h"
#include "runtime/files/netprof.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/pieces/pieces.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/plugins/media/media_member.h"
#include "runtime/plugins/media/media_picture.h"
#include "runtime/plugins/media/media_sound.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "runtime/plugins/ole/ole.h"
#include "runtime/plugins/piece/course.h"
#include "runtime/plugins/piece/pieceservices.h"
#include "runtime/plugins/piece/scripting.h"
#include "runtime/plugins/plugins_fn.h"
#include "runtime/plugins/video/video_dev.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/urldl.h"
#include "runtime/text/charmap.h"
#include "runtime/text/intl.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/buttons/btn_controls.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/dialogs/dlg_progress.h"
#include "runtime/ui/dialogs/filedlg.h"
#include "runtime/ui/edit_module.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/print.h"
#include "runtime/ui/presentation/resp_menu.h"
#include "runtime/ui/presentation/win_place.h"
#include "runtime/ui/presentation/wizard.h"
#include "runtime/ui/text/nav_windows.h"
#include "runtime/ui/windows/winlist.h"

#include <cfenv>
#include <iterator>
#include <string>

namespace {

struct AppState {
    int close_requested = 0;
    bool engine_closing = false; // the engine's quit asked for the close
    int shutdown_done = 0;
    int quicktime_state = 0;
    std::string command_line;
    int show_command = 0;
    AppStepObserver observer = nullptr;
};

AppState s_app;

enum class StepCheck { required, ignored };

// A step answers whether it started; one that cannot fail is called as it is.
struct InitStep {
    constexpr InitStep(const char* step_name, bool (*step)(), StepCheck step_check)
        : name(step_name)
        , run(step)
        , check(step_check)
    {
    }
    constexpr InitStep(const char* step_name, void (*step)(), StepCheck step_check)
        : name(step_name)
        , start(step)
        , check(step_check)
    {
    }
    bool operator()() const
    {
        if (!start)
            return run();
        start();
        return true;
    }

    const char* name;
    bool (*run)() = nullptr;
    void (*start)() = nullptr;
    StepCheck check;
};

struct ReleaseStep {
    const char* name;
    void (*run)();
};

static void release_video() { (void)video_shutdown(); }

// Module names and lines of the internal errors that end a failed start-up.
constexpr const char* kStartModule = "main2_w";
constexpr int kInitFailedLine = 241;
constexpr int kInitUiFailedLine = 279;

// How long the loop lets an authoring window react before the window goes.
constexpr uint32_t kClosePauseMs = 1000;

} // namespace

// Steps that answer an error code or take an argument.
static bool create_symbols() { return symdict_create() == 0; }
static bool create_font_map() { return font_map_create() == 0; }
static bool create_charset_map() { return str_charmap_init() == 0; }
static void release_charset_map() { str_charmap_term(); }
static void start_settings() { ini_init(0); } // the authoring target icon comes with its link
static bool register_main_window() { return app_register_main_window(s_app.show_command); }
// The main window is the presentation window: the stage is its client area, placed and sized
// from the piece's settings.
static void take_presentation_area(int flags)
{
    plat::WindowHandle window = app_main_window();
    win_apply_compact_metrics();
    win_place_presentation(window, flags ? PlaceWhen::size_changed : PlaceWhen::always);
    screen_set_window(window);
}
static bool presentation_exists() { return bool(screen_window()); }
static void apply_background() { dobj_set_background_color(pal_background_color()); }
// The piece's palette goes, and so do those the plug-ins were handed and kept.
static void forget_piece_palettes()
{
    pal_forget_piece_palette();
    qov_piece_palettes_free();
}
static void release_screen()
{
    screen_release_planes();
    pal_free_current();
}

// The program's entries in the hook tables: the pieces library reaches its window and close
// request, the display engine its close and window list, the menus its system glyph. The
// piece's palette, background and first messages to the presentation handler go through the
// program, which knows that the main window is the presentation window.
static void on_close_message();
static void set_hooks(bool on)
{
    struct Pieces final : PieceHooks {
        plat::WindowHandle main_window() override { return app_main_window(); }
        void request_quit() override { app_request_quit(); }
        int search_path(char* buffer, size_t size) override
        {
            return sysvar_search_path(buffer, size);
        }
    };
    struct Ole final : PieceOleHooks {
        int ole_start() override { return ::ole_start(); }
        int ole_on_piece_open() override { return ::ole_on_piece_open(); }
        int ole_on_piece_close() override { return ::ole_on_piece_close(); }
    };
    static Pieces pieces;
    static Ole ole;
    provider_install<PieceHooks>(on ? &pieces : nullptr);
    provider_install<PieceOleHooks>(on ? &ole : nullptr);
    // caption_remove stays empty: window_place already takes the caption away.
    struct Session final : PieceSessionHooks {
        void compact_metrics() override
        {
            win_apply_compact_metrics(); // placing applies them again
        }
        void window_place(int flags) override { take_presentation_area(flags); }
        int presentation_exists() override { return ::presentation_exists(); }
        void presentation_first_messages() override { screen_send_first_messages(); }
        void background_apply() override { apply_background(); }
    };
    static Session session;
    provider_install<PieceSessionHooks>(on ? &session : nullptr);
    if (on) {
        bus_listen({ BusEvent::piece_loaded, 0, "app", [](int) { forget_piece_palettes(); } });
        bus_listen({ BusEvent::piece_closed, kCloseRankPalette, "app",
            [](int) { forget_piece_palettes(); } });
    } else {
        bus_forget(BusEvent::piece_loaded, "app");
        bus_forget(BusEvent::piece_closed, "app");
    }
    struct Window final : ScreenWindowHooks {
        void request_close() override { on_close_message(); }
        void win_list_forget(plat::WindowHandle window) override { win_list_remove(window); }
    };
    static Window window;
    provider_install<ScreenWindowHooks>(on ? &window : nullptr);
    if (on)
        wizard_install();
    else
        wizard_term();
    // The window placement answers for the area before there is a window.
    static constexpr ScreenAreaHooks kArea { .presentation_area = win_content_rect };
    hook_install(on ? &kArea : nullptr);
    static constexpr ExecCloseHooks kClose { .close_requested = app_close_requested };
    hook_install(on ? &kClose : nullptr);
    MenuHooks menus = menu_hooks();
    menus.system_bitmap = on ? app_sysmenu_close_bitmap : nullptr;
    menu_set_hooks(&menus);
}

// The engine's modules take their slots and its hooks; then every module hears Startup.
static void start_engine()
{
    engine_init();
    icons_install();
    nav_windows_install(true);
    resp_menu_install();
    splx_install();
    cmi_install();
    ole_install(true);
    plugins_bind_calculations();
    media_member_install(true);
    media_picture_install(true);
    media_sound_install(true);
    screen_init(); // the display engine's flush and damage serve the engine's hooks
    screen_window_init();
    screen_state_init();
    set_hooks(true);
    session_set_pump(app_pump_one_message);
    modmsg_startup();
}
// Undoes start_engine: its modules give back their entries in the hook tables and their state,
// so that nothing of this run is left behind for a start in the same process.
static void stop_engine()
{
    session_set_pump(nullptr);
    set_hooks(false);
    screen_state_reset();
    screen_window_reset();
    screen_reset();
    resp_menu_reset();
    cmi_reset();
    splx_reset(); // the Vozova go while the plug-in system still runs
    media_sound_install(false);
    media_picture_install(false);
    media_member_install(false);
    ole_install(false);
    nav_windows_install(false);
    icons_reset();
    engine_term();
}
static bool start_bitmap_cache() { return bmcache_init(kBmcacheStartEntries); }
static void start_netprof() { netprof_init(nullptr); }
static void release_pieces()
{
    pieces_term();
    set_hooks(false);
}
static void stop_plugins() { (void)qov_services_stop(); }
// The runtime's dialog classes, the boxes that the kit lists, and the open-file dialog that the
// layers below ask for files.
static bool start_dialogs()
{
    dlg_fill_hooks();
    filedlg_install();
    return dlg_register_classes();
}
static bool start_bitmap_buttons() { return dlg_register_bitmap_button_class({}); }
// The plug-in manager's steps answer nonzero when started.
static bool start_video() { return video_init() != 0; }
static bool start_plugin_services() { return qov_services_start() != 0; }
static bool start_ole() { return ole_start() != 0; }

// Before the recovery point: a failure here ends the program without a word.
static const InitStep kEarlySteps[] = {
    { "mem_note_physical", mem_note_physical, StepCheck::required },
    { "str_init", str_init, StepCheck::required },
    { "symdict_create", create_symbols, StepCheck::required },
    { "intl_init", intl_init, StepCheck::required },
    { "fspec_manager_create", fspec_manager_create, StepCheck::required },
    { "file_init", file_init, StepCheck::required },
};

// Steps of modules that later work builds go in at their place in this order.
static const InitStep kInitSteps[] = {
    { "win_list_init", win_list_init, StepCheck::required },
    { "sched_init", sched_init, StepCheck::required },
    { "ini_init", start_settings, StepCheck::required },
    { "sysvar_build_table", sysvar_build_table, StepCheck::required },
    { "sysfn_build_table", sysfn_build_table, StepCheck::required },
    { "node_files_init", node_files_init, StepCheck::required },
    { "text_styles_init", text_styles_init, StepCheck::required },
    { "list_tables_init", list_tables_init, StepCheck::required },
    { "stem_init", stem_init, StepCheck::required },
    { "pal_init_system", pal_init_system, StepCheck::required },
};

static const InitStep kUiSteps[] = {
    { "font_map_create", create_font_map, StepCheck::required },
    { "str_charmap_init", create_charset_map, StepCheck::required },
    { "font_init", font_init, StepCheck::required },
    { "app_register_main_window", register_main_window, StepCheck::required },
    { "nmenu_init", nmenu_init, StepCheck::required },
    { "app_sysmenu_init", app_sysmenu_init, StepCheck::required },
    { "video_init", start_video, StepCheck::required },
    { "modmsg_startup", start_engine, StepCheck::ignored },
    { "bmcache_init", start_bitmap_cache, StepCheck::required },
    { "menu_init", menu_init, StepCheck::required },
    { "edit_module_init", edit_module_init, StepCheck::ignored },
    { "curs_init", curs_init, StepCheck::required },
    { "btn_init", btn_init, StepCheck::required },
    { "pig_tables_init", pig_tables_init, StepCheck::ignored },
    { "rec_init", rec_init, StepCheck::ignored },
    { "clock_init", clock_init, StepCheck::ignored },
    { "lib_init", pieces_init, StepCheck::required },
    { "lib_list_init", lib_list_init, StepCheck::required },
    { "dlg_register_classes", start_dialogs, StepCheck::required },
    { "dlg_progress_register_class", dlg_progress_register_class, StepCheck::required },
    { "dlg_register_bitmap_button_class", start_bitmap_buttons, StepCheck::required },
    { "btn_register_window_class", btn_register_window_class, StepCheck::required },
    { "ucode_reset_error_prompt", ucode_reset_error_prompt, StepCheck::ignored },
    { "app_quicktime_start", app_quicktime_start, StepCheck::ignored },
    { "qov_services_start", start_plugin_services, StepCheck::required },
    { "ole_start", start_ole, StepCheck::ignored },
    { "sound_init", sound_init, StepCheck::required },
    { "netprof_init", start_netprof, StepCheck::ignored },
    { "urldl_init", urldl_init, StepCheck::required },
};

// Each of these accepts a module that never started or is gone already: an internal error
// can come from any start-up step, and the whole chain still runs.
static const ReleaseStep kReleaseSteps[] = {
    { "app_quicktime_stop", app_quicktime_stop },
    { "video_shutdown", release_video },
    { "ini_term", ini_term },
    { "font_term", font_term },
    { "sound_term", sound_term },
    { "curs_term", curs_term },
    { "btn_term", btn_term },
    { "edit_module_term", edit_module_term },
    { "sched_term", sched_term },
    { "urldl_term", urldl_term },
    { "engine_term", stop_engine },
    { "rec_close_all", rec_close_all },
    { "app_sysmenu_term", app_sysmenu_term },
    { "pal_free_current", release_screen },
    { "win_restore_metrics", win_restore_metrics },
    { "bmcache_free", bmcache_free },
    { "print_release", print_release },
    { "dobj_free_background_brush", dobj_free_background_brush },
    { "pig_tables_free", pig_tables_free },
    { "clock_term", clock_term },
    { "ole_stop", ole_stop },
    { "app_close_file_table", app_close_file_table },
    { "text_styles_term", text_styles_term },
    { "lib_term", release_pieces },
    { "node_files_free", node_files_free },
    { "qov_services_stop", stop_plugins },
    { "xmo_shutdown", xmo_shutdown },
    { "nmenu_term", nmenu_term },
    { "fspec_manager_destroy", fspec_manager_destroy },
    { "str_charmap_term", release_charset_map },
    { "font_map_destroy", font_map_destroy },
    { "sysvar_free_name_index", sysvar_free_name_index },
    { "sysfn_free_name_index", sysfn_free_name_index },
    { "list_tables_free", list_tables_free },
    { "stem_term", stem_term },
    { "symdict_release", symdict_release },
};

struct ChainView {
    const InitStep* init;
    const ReleaseStep* release;
    int count;
};

static ChainView chain_view(AppChain chain)
{
    switch (chain) {
    case AppChain::early: return { kEarlySteps, nullptr, int(std::size(kEarlySteps)) };
    case AppChain::init: return { kInitSteps, nullptr, int(std::size(kInitSteps)) };
    case AppChain::ui: return { kUiSteps, nullptr, int(std::size(kUiSteps)) };
    case AppChain::release: return { nullptr, kReleaseSteps, int(std::size(kReleaseSteps)) };
    }
    return { nullptr, nullptr, 0 };
}

static bool observer_allows(AppChain chain, const char* step)
{
    return !s_app.observer || s_app.observer(chain, step);
}

// Runs the steps in order; the first required step that fails ends the chain with 0.
static int run_init_chain(AppChain chain)
{
    ChainView view = chain_view(chain);
    for (int i = 0; i < view.count; i++) {
        const InitStep& step = view.init[i];
        bool started = observer_allows(chain, step.name) && step();
        if (!started && step.check == StepCheck::required)
            return 0;
    }
    return 1;
}

int app_init_early() { return run_init_chain(AppChain::early); }

int app_init(const char* command_line)
{
    s_app.command_line = command_line ? command_line : "";
    wizard_parse_options(command_line);
    return run_init_chain(AppChain::init);
}

int app_init_ui(int show_command)
{
    s_app.show_command = show_command;
    return run_init_chain(AppChain::ui);
}

// The chain always runs to its end: a step that raises an internal error has shown its box,
// and the modules after it are still released.
static void release_step(const ReleaseStep& step)
{
    try {
        if (observer_allows(AppChain::release, step.name))
            step.run();
    } catch (const plat::InternalError&) {
    }
}

int app_shutdown(int)
{
    if (s_app.shutdown_done)
        return 0;
    // Set first: nothing that a release step does may start the chain again.
    s_app.shutdown_done = 1;
    for (const ReleaseStep& step : kReleaseSteps)
        release_step(step);
    return 0;
}

int app_shutdown_done() { return s_app.shutdown_done; }

void app_close_file_table() { file_term(); }

void app_quicktime_start()
{
    if (s_app.quicktime_state == 0)
        s_app.quicktime_state = 1;
}

void app_quicktime_stop()
{
    if (s_app.quicktime_state == 2)
        s_app.quicktime_state = 1;
}

int app_quicktime_state() { return s_app.quicktime_state; }

void app_request_close() { s_app.close_requested = 1; }
int app_close_requested() { return s_app.close_requested; }

void app_request_quit()
{
    plat::WindowHandle window = app_main_window();
    if (!window)
        return;
    s_app.engine_closing = true;
    plat::post_message(window, plat::WM_CLOSE, 0, 0);
}

void app_quit() { exec_request_quit(0, 0); }

// The close the engine's quit asked for closes; any other (the close box, Alt+F4, the
// desktop's close) first goes the engine's road, which asks again.
static void on_close_message()
{
    if (s_app.engine_closing)
        app_request_close();
    else
        app_quit();
}

// The main window's procedure: its own handling while the modules are up, the release of the
// program when the session ends, and only its destruction afterwards.
static plat::LResult main_window_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (s_app.shutdown_done)
        return app_window_after_release(window, message, wparam, lparam);
    plat::LResult result = app_main_window_proc(window, message, wparam, lparam);
    if (app_window_take_session_end())
        app_shutdown(0);
    return result;
}

bool app_register_main_window(int show_command)
{
    return app_window_register(show_command, main_window_proc);
}

// The engine's passes after each message. After an end-of-session release no pass runs,
// since the modules it would touch are gone.
static void run_engine_passes()
{
    if (s_app.shutdown_done)
        return;
    exec_run_idle(kAllTaskKinds);
}

// The pause processes no messages: the authoring window gets its second to react.
static void close_main_window()
{
    plat::WindowHandle window = app_main_window();
    wizard_notify_target(plat::WParam(window.id), 0);
    uint32_t start = clock_now_ms();
    for (uint32_t passed = 0; passed < kClosePauseMs; passed = clock_now_ms() - start)
        plat::clock_wait(kClosePauseMs - passed);
    screen_destroy_window(window);
}

int app_run_message_loop()
{
    plat::Msg msg;
    for (;;) {
        // A failing get_message would fail again at once: the loop ends as on WM_QUIT.
        int got = plat::get_message(msg);
        if (got <= 0)
            return got == 0 ? int(msg.wparam) : 0;
        // Plug-ins and drivers may leave exceptions unmasked; the runtime's maths expects
        // them masked.
        std::fesetenv(FE_DFL_ENV);
        app_dispatch_message(msg);
        run_engine_passes();
        if (s_app.close_requested && app_main_window() && !s_app.shutdown_done)
            close_main_window();
    }
}

static int start_and_run(const char* command_line, int show_command)
{
    if (!app_init(command_line))
        err_internal(kStartModule, kInitFailedLine);
    if (!app_init_ui(show_command))
        err_internal(kStartModule, kInitUiFailedLine);
    app_hooks_check();
    app_open_start_piece(command_line);
    wizard_notify_target(plat::WParam(app_main_window().id), 1);
    int exit_code = app_run_message_loop();
    app_shutdown(0);
    return exit_code;
}

int app_main(const char* command_line, int show_command)
{
    s_app.close_requested = 0;
    // No recovery point yet: nothing has started that needs releasing.
    try {
        if (!app_init_early())
            return 0;
    } catch (const plat::InternalError&) {
        return 0;
    }
    try {
        return start_and_run(command_line, show_command);
    } catch (const plat::InternalError&) {
    }
    // The recovery point.
    app_shutdown(0);
    return 0;
}

const char* app_chain_name(AppChain chain)
{
    switch (chain) {
    case AppChain::early: return "early";
    case AppChain::init: return "init";
    case AppChain::ui: return "ui";
    case AppChain::release: return "release";
    }
    return "";
}

int app_chain_length(AppChain chain) { return chain_view(chain).count; }

const char* app_chain_step_name(AppChain chain, int index)
{
    ChainView view = chain_view(chain);
    if (index < 0 || index >= view.count)
        return nullptr;
    return view.init ? view.init[index].name : view.release[index].name;
}

void app_set_step_observer(AppStepObserver observer) { s_app.observer = observer; }

void app_reset()
{
    s_app = AppState {};
    app_window_reset();
    app_dispatch_reset();
}
