// The shell's state is one record of plain values: one main window a run.
#include "typing/shell/shell.h"

#include "platform/controls/msgbox.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/window/accel.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/nonclient.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "typing/controls/banner.h"
#include "typing/controls/bmp_button.h"
#include "typing/controls/hot_area.h"
#include "typing/controls/multi_input.h"
#include "typing/data/bitmap_archive.h"
#include "typing/data/bitmap_font.h"
#include "typing/data/johab.h"
#include "typing/data/tutor_paths.h"
#include "typing/dialogs/options_dialog.h"
#include "typing/dialogs/user_dialog.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/input/automaton.h"
#include "typing/practice/lessons.h"
#include "typing/practice/practice_texts.h"
#include "typing/practice/save_report.h"
#include "typing/practice/story_catalog.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"
#include "typing/screens/companion.h"
#include "typing/screens/game.h"
#include "typing/screens/intro.h"
#include "typing/screens/lesson_screen.h"
#include "typing/screens/long_story.h"
#include "typing/screens/screen_host.h"
#include "typing/screens/short_story.h"
#include "typing/screens/stat_screen.h"
#include "typing/shell/tutor_classes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The program's own texts, written here in UTF-8 and shown in its code page.
inline constexpr char kTitleUtf8[] = "뷔렌타자교사";
// The %s receives the companion's file name, after a line break.
inline constexpr char kNoCompanionUtf8[] = "프로그램을 실행할 구성요소가 없습니다!\r\n%s";
inline constexpr char kNoFontUtf8[] = "%s 구성요소가 없습니다.";
inline constexpr char kFolderNotHeldUtf8[]
    = "프로그램이 있는 폴더의 이름에 코드 페이지 949로 나타낼 수 없는 글자가 있습니다.\r\n%s";

// One run's state; shell_reset clears it back to its defaults.
static struct {
    plat::ModuleHandle instance;
    plat::GdiObject menu_bitmap;
    // Set on a menu key's key-down and read on the key-up that opens it; 0 when no key is held.
    uint16_t pending_key = 0; // the command of a menu key held down
    // Stays true from a menu key's key-down until its release, so the WM_CHAR that
    // translate_message makes from that key-down only lights the area again instead of opening the
    // activity at once.
    bool key_down = false;
    // Set at start-up from the extent of one space in the bitmap font.
    int32_t cell_height = 0;
    int32_t half_width = 0;
    // True when the screen is at most 640 wide; the frame then stays 640 x 480 without adjustment.
    bool narrow_screen = false;
} s_shell;

void shell_reset()
{
    // The menu bitmap is deleted before the record is cleared, so the GDI object does not outlive
    // the handle that names it.
    if (s_shell.menu_bitmap)
        plat::delete_object(s_shell.menu_bitmap);
    s_shell = {};
    screen_host_reset();
}

// Converts a UTF-8 literal into the Korean code page that the program's windows and files use.
static std::string korean(const char* utf8)
{
    return plat::utf8_to_code_page(kKoreanCodePage, utf8);
}

// Sizes the buffer as the format plus the argument plus the terminator, which is enough because %s
// itself is replaced. For example, a 30-byte format with a 10-byte argument gets a 41-byte buffer
// for at most 38 bytes of text. A negative snprintf result leaves the text empty.
static std::string formatted(const char* format_utf8, const std::string& argument)
{
    std::string format = korean(format_utf8);
    std::string text(format.size() + argument.size() + 1, '\0');
    int length = std::snprintf(text.data(), text.size(), format.c_str(), argument.c_str());
    text.resize(length > 0 ? size_t(length) : 0);
    return text;
}

static void show_string(uint32_t id)
{
    // A resource string longer than 255 bytes is cut to fit.
    char text[256] = {};
    plat::load_string(s_shell.instance, id, text, sizeof text);
    plat::message_box({}, text, nullptr, plat::MB_ICONWARNING);
}

// --- start-up and shutdown
// ------------------------------------------------------------------------------

static int64_t file_size_get(const std::string& path)
{
    // A file that cannot be opened, or whose size is not positive, counts as size 0. A missing
    // companion therefore fails the minimum-size test in tutor_startup.
    plat::FileHandle file = plat::create_file(
        path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    if (!file)
        return 0;
    int64_t size = plat::get_file_size(file);
    plat::close_handle(file);
    return size > 0 ? size : 0;
}

int tutor_startup()
{
    // Every file of the tutor lies in that folder: none could be opened, whatever the message.
    if (tutor_folder_lost()) {
        std::string text = formatted(kFolderNotHeldUtf8, tutor_folder());
        plat::message_box({}, text.c_str(), "Error", plat::MB_ICONWARNING);
        return 0;
    }
    // The companion is checked before the font is loaded, so a missing program stops start-up with
    // nothing loaded yet.
    if (file_size_get(path_in_program_folder(kCompanionName)) < kCompanionMinSize) {
        std::string text = formatted(kNoCompanionUtf8, kCompanionName);
        plat::message_box({}, text.c_str(), "Error", plat::MB_ICONWARNING);
        return 0;
    }
    if (!bitmap_font_load()) {
        std::string text = formatted(kNoFontUtf8, bitmap_font_file_path());
        plat::message_box({}, text.c_str(), "Error", plat::MB_OK);
        return 0;
    }
    // text_extent packs the height in the high 16 bits and the width in the low 16 bits. For
    // example, 0x00100008 gives a cell height of 16 and a half width of 8.
    uint32_t extent = text_extent({}, " ");
    s_shell.cell_height = int32_t(extent >> 16);
    s_shell.half_width = int32_t(extent & 0xFFFF);
    if (!multi_input_register())
        return 0;
    // Settings are read before the user is loaded, because LastSlot picks the user's file.
    config_read(settings_current());
    // The run-time library's numbers are never seeded: the tick count only advances them.
    for (uint32_t n = plat::get_tick_count() % 100; n > 0; --n)
        (void)std::rand();
    (void)bitmap_archive_open(); // a missing archive leaves every picture undrawn
    user_set_current(user_load(settings_current().LastSlot));
    (void)lessons_decode(); // a broken table leaves the lessons empty
    return 1;
}

// The settings and the user's practice that could not be written are told in one box, after
// the window has gone: the run's last word.
void tutor_shutdown()
{
    TutorSettings& settings = settings_current();
    // Settings are written first. A failure is only recorded here; it is shown later, together
    // with the user's failure, in the single box opened by save_report_show.
    if (!config_write(settings))
        save_report_failed(kSettingsFileName, plat::get_last_error());
    hot_area_free();
    lessons_free();
    bitmap_archive_close();
    proverb_reset();
    story_catalog_free();
    // The user is taken out of the current slot so it can be saved and then freed here.
    std::unique_ptr<UserRecord> user = user_take_current();
    // A failed save is reported only when the system reports a nonzero error code.
    if (user && !user_save(*user, settings.LastSlot) && plat::get_last_error() != 0)
        save_report_failed(user_slot_file_name(settings.LastSlot), plat::get_last_error());
    user.reset();
    // Shown after both saves have been tried, so one box lists every failure.
    save_report_show();
    bitmap_font_free();
    // The main class is unregistered last, after the window that used it has been destroyed.
    plat::unregister_class(kMainClass, s_shell.instance);
    plat::unregister_class(kBmpButtonClass, {});
}

// --- the main window
// ----------------------------------------------------------------------------------

static plat::LResult main_window_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam);

bool screen_classes_register()
{
    // The class has a null brush because WM_ERASEBKGND is answered without erasing and on_paint
    // covers the client area.
    plat::WindowClass c;
    c.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    c.proc = main_window_proc;
    c.instance = s_shell.instance;
    c.icon = plat::load_icon(s_shell.instance, "QKTAppIcon");
    c.cursor = plat::load_cursor({}, plat::IDC_ARROW);
    c.background = plat::get_stock_object(plat::NULL_BRUSH);
    c.class_name = kMainClass;
    // The screens of the activities register here as their modules come.
    return plat::register_class(c) != 0 && tutor_classes_register() && short_story_register()
        && lesson_screen_register() && long_story_register() && stat_screen_register()
        && game_register();
}

int main_window_create(plat::ModuleHandle instance, int show_command)
{
    // WS_CLIPCHILDREN keeps the menu's painting off the intro or screen child that covers it.
    constexpr uint32_t kStyle = plat::WS_POPUP | plat::WS_CLIPCHILDREN;
    int32_t screen_width = plat::get_system_metrics(plat::SM_CXSCREEN);
    int32_t screen_height = plat::get_system_metrics(plat::SM_CYSCREEN);
    s_shell.narrow_screen = screen_width <= kMainWidth;
    plat::Rect frame { 0, 0, kMainWidth, kMainHeight };
    // On a wider screen, the frame is grown from the 640 x 480 client area to the window size the
    // style needs.
    if (!s_shell.narrow_screen)
        plat::adjust_window_rect(frame, kStyle, false);
    std::string title = korean(kTitleUtf8);
    // Centres the window. For example, on a 1024 x 768 screen a 640 x 480 frame is placed at (192,
    // 144). The title must match the one tutor_win_main searches for to find another instance.
    plat::WindowHandle window = plat::create_window_ex(0, kMainClass, title.c_str(), kStyle,
        (screen_width - frame.width()) / 2, (screen_height - frame.height()) / 2, frame.width(),
        frame.height(), {}, 0, instance, nullptr);
    if (!window)
        return 0;
    plat::show_window(window, show_command);
    plat::update_window(window);
    return 1;
}

static void on_create(plat::WindowHandle window)
{
    // The screen host is started first, so screen_intro_set and the later screen calls have a
    // host.
    screen_host_start(window, s_shell.instance);
    program_palette_build();
    plat::WindowHandle intro
        = plat::create_window_ex(0, kIntroClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 0, 0,
            kMainWidth, kMainHeight, window, 0, s_shell.instance, nullptr);
    screen_intro_set(intro);
    if (intro) {
        plat::update_window(intro);
        // Posted rather than sent, so the intro starts from the message loop after creation has
        // finished.
        plat::post_message(intro, plat::WM_COMMAND, 1, 0);
    }
    automaton_reselect();
    banner_create(window);
}

static void on_destroy()
{
    program_palette_free();
    if (s_shell.menu_bitmap)
        plat::delete_object(s_shell.menu_bitmap);
    s_shell.menu_bitmap = {};
    // Recorded before screen_host_end, while the host still knows which screen is open.
    settings_current().Job = screen_current_id();
    word_list_free();
    screen_host_end();
    // Ends the message loop with exit code 0.
    plat::post_quit_message(0);
}

static void on_set_focus()
{
    // Focus goes to the intro first, then to the open screen, and only with neither does the menu
    // show its banner.
    if (screen_intro())
        plat::set_focus(screen_intro());
    else if (screen_current())
        plat::set_focus(screen_current());
    else
        banner_show(true);
}

static void on_paint(plat::WindowHandle window)
{
    // The menu picture is loaded on the first paint after the intro is gone, and the user's face
    // is drawn into it once. If loading fails, it is tried again on the next paint.
    if (!screen_intro() && !s_shell.menu_bitmap) {
        s_shell.menu_bitmap = picture_load("vd-menu.bmp");
        if (s_shell.menu_bitmap)
            user_face_draw(s_shell.menu_bitmap, settings_current().LastSlot, -1, -1);
    }
    paint_background(window, s_shell.menu_bitmap);
}

// The menu keys: each selects the command of one activity, as a click on its area would.
struct MenuKey {
    // For digit keys the key-down code and the character code are the same value, so one table
    // serves both WM_KEYDOWN and WM_CHAR.
    uint32_t code;
    uint16_t command;
};
static const MenuKey kMenuKeys[] = {
    { '1', kCmdLessons },
    { '2', kCmdShortText },
    { '3', kCmdLongText },
    { '4', kCmdStatistics },
    { '5', kCmdGame },
};
constexpr uint32_t kAboutKey = 97; // 'a'

// Returns 0 for any code that is not a menu key.
static uint16_t menu_key_command(uint32_t code)
{
    for (const MenuKey& key : kMenuKeys) {
        if (key.code == code)
            return key.command;
    }
    return 0;
}

// A key-down lights the activity's area and its release opens it; a character that comes
// without a key-down (typed by other means) opens it at once.
static void on_key(plat::WindowHandle window, uint32_t message, uint32_t code)
{
    // Checked before the menu keys on both key-down and character messages; the about box opens
    // through the posted command.
    if (code == kAboutKey) {
        plat::post_message(window, plat::WM_COMMAND, kCmdAbout, 0);
        return;
    }
    uint16_t command = menu_key_command(code);
    // Any other key drops a pending menu key, so its later release opens nothing.
    if (command == 0) {
        s_shell.pending_key = 0;
        s_shell.key_down = false;
        return;
    }
    // On a key-down, or on the WM_CHAR that follows one, the area is lit and the command is kept
    // until the key goes up.
    if (message == plat::WM_KEYDOWN || s_shell.key_down) {
        hot_area_draw(window, command, true);
        s_shell.pending_key = command;
        s_shell.key_down = true;
        return;
    }
    // A character with no key-down before it opens the activity at once.
    hot_area_draw(window, command, false);
    s_shell.pending_key = 0;
    s_shell.key_down = false;
    command_dispatch(window, command, 0);
}

static void on_key_up(plat::WindowHandle window)
{
    uint16_t command = s_shell.pending_key;
    // Any key's release opens the pending command, whichever key it was.
    if (command == 0)
        return;
    hot_area_draw(window, command, false);
    s_shell.pending_key = 0;
    s_shell.key_down = false;
    command_dispatch(window, command, 0);
}

// Palette messages go on to the child that shows pictures; without one the main window
// realizes the program palette itself.
static plat::LResult on_palette(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // The intro takes precedence over the open screen.
    plat::WindowHandle child = screen_intro() ? screen_intro() : screen_current();
    if (child) {
        // Nothing is passed on while the main window is minimized; the default procedure still
        // handles the message.
        if (!plat::is_iconic(window))
            plat::post_message(child, message, wparam, lparam);
        return plat::def_window_proc(window, message, wparam, lparam);
    }
    plat::LResult result = 0;
    // With no child, palette_message realizes the program palette and supplies the result.
    if (palette_message(window, message, wparam, result))
        return result;
    return plat::def_window_proc(window, message, wparam, lparam);
}

static plat::LResult main_window_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_CREATE: on_create(window); return 0;
    case plat::WM_DESTROY: on_destroy(); return 0;
    case plat::WM_SETFOCUS: on_set_focus(); return 0;
    // Returning 1 skips erasing, because on_paint draws the whole background.
    case plat::WM_ERASEBKGND: return 1;
    case plat::WM_PAINT: on_paint(window); return 0;
    case plat::WM_NCHITTEST: return hot_area_hittest(window, message, wparam, lparam, kMenuAreas);
    case plat::WM_MOUSEMOVE:
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
    case plat::WM_MOUSELEAVE:
        // The menu's areas react only once the intro is gone and the menu picture has loaded.
        if (!screen_intro() && s_shell.menu_bitmap)
            hot_area_mouse(window, message, wparam, lparam, kMenuAreas);
        return 0;
    case plat::WM_KEYDOWN:
    case plat::WM_CHAR: on_key(window, message, uint32_t(wparam)); return 0;
    case plat::WM_KEYUP: on_key_up(window); return 0;
    case plat::WM_COMMAND:
        // Drops any lit menu area before the command opens a screen or a dialog over it.
        hot_area_mouse(window, kMsgHotAreaDrop, 0, 0, kMenuAreas);
        command_dispatch(window, wparam, lparam);
        return 0;
    case plat::WM_QUERYNEWPALETTE:
    case plat::WM_PALETTECHANGED: return on_palette(window, message, wparam, lparam);
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

// --- screens and commands
// ----------------------------------------------------------------------------

// The lesson screen opens on the user's current lesson; an index no lesson has (a damaged
// user file) opens the first.
static uint16_t lesson_screen_id()
{
    // For example, a lesson index of 3 opens screen 204, while an index of 13 or more opens screen
    // 201.
    uint32_t index = 0;
    if (const UserRecord* user = user_current())
        index = user_header_u32(*user, kHeaderLesson);
    return uint16_t(kFirstLessonScreen + (index < uint32_t(kLessonScreens) ? index : 0));
}

static void run_user_dialog(plat::WindowHandle main)
{
    // A dialog result of 0 closes the program.
    if (user_dialog_run(main) == 0) {
        plat::post_message(main, plat::WM_CLOSE, 0, 0);
        return;
    }
    // Redraws the face of the slot that may have just been chosen into the cached menu picture.
    if (s_shell.menu_bitmap)
        user_face_draw(s_shell.menu_bitmap, settings_current().LastSlot, -1, -1);
    plat::invalidate_rect(main, nullptr, false);
}

// The intro is gone: the menu's areas come alive and its keys work at once.
static void menu_start(plat::WindowHandle main)
{
    hot_area_build();
    // Focus and the banner go to the menu only when no screen or intro covers it.
    if (!screen_current() && !screen_intro()) {
        plat::set_focus(main);
        banner_show(true);
    }
}

// The screens of the activities, by command.
struct ScreenCommand {
    uint16_t command;
    const char* class_name;
};
static const ScreenCommand kScreenCommands[] = {
    { kCmdShortText, "ShortStory" },
    { kCmdLongText, "LongStory" },
    { kCmdGame, "Game" },
};

int command_dispatch(plat::WindowHandle main, plat::WParam wparam, plat::LParam)
{
    // Only the low word names the command; controls put their notification code in the high word.
    uint16_t command = uint16_t(plat::loword(wparam));
    for (const ScreenCommand& row : kScreenCommands) {
        if (row.command == command) {
            screen_open(main, command, row.class_name);
            return 1;
        }
    }
    switch (command) {
    case kCmdUsers: run_user_dialog(main); break;
    case kCmdClose: plat::post_message(main, plat::WM_CLOSE, 0, 0); break;
    case kCmdLessons: screen_open(main, lesson_screen_id(), "QKLesson"); break;
    case kCmdStatistics:
        // Every opening starts on the first tab; this is why statistics is handled here and not in
        // kScreenCommands.
        settings_current().StatTab = 501;
        screen_open(main, kCmdStatistics, "Stat");
        break;
    case kCmdAbout: about_box_run(main); break;
    case kCmdOptions: options_dialog_run(main); break;
    case kCmdIntroEnd: menu_start(main); break;
    case kCmdBanner: companion_help_show(); break;
    default: break;
    }
    return 1;
}

// --- the program
// ----------------------------------------------------------------------------------------

static int message_loop(plat::AccelHandle accelerators)
{
    plat::Msg msg;
    for (;;) {
        int got = plat::get_message(msg);
        // get_message returns 0 on WM_QUIT, whose wParam is the exit code, which is 0 when posted
        // by on_destroy. A negative result is an error and ends the run with 0.
        if (got == 0)
            return int(msg.wparam);
        if (got < 0)
            return 0;
        // Accelerator keys become commands of the main window and are not translated or dispatched
        // further.
        if (main_window() && plat::translate_accelerator(main_window(), accelerators, msg))
            continue;
        plat::translate_message(msg);
        plat::dispatch_message(msg);
    }
}

int tutor_win_main(plat::ModuleHandle instance, plat::ModuleHandle, const char*, int show_command)
{
    // The tutor's texts are Korean, in the code page its files are written in.
    plat::set_active_code_page(kKoreanCodePage);
    s_shell.instance = instance;
    std::string title = korean(kTitleUtf8);
    // Another instance is found by its class and title; it is brought to the front and this run
    // ends.
    if (plat::WindowHandle other = plat::find_window(kMainClass, title.c_str())) {
        plat::set_foreground_window(other);
        return kExitOtherInstance;
    }
    if (!screen_classes_register()) {
        show_string(kStringClassFailed);
        return 0;
    }
    if (!tutor_startup())
        return 0;
    plat::AccelHandle accelerators = plat::load_accelerators(instance, "AccTable");
    if (!accelerators)
        return 0;
    // Stays 9002 only when the main window cannot be made.
    int exit_code = kExitMainWindowFailed;
    if (main_window_create(instance, show_command))
        exit_code = message_loop(accelerators);
    else
        show_string(kStringWindowFailed);
    // Shutdown runs whether or not the window was made, after the message loop has ended.
    tutor_shutdown();
    return exit_code;
}
