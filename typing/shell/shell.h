// The tutor's shell: start-up and shutdown, the one captionless 640 x 480 main window of class
// QKT that shows the menu screen, the command table that opens the screens in it (the window
// hosts them: screen_host.h) and the menu keys. Screens, dialogs and controls post WM_COMMAND
// identifiers to the main window, which turns them into screens, dialogs or a close.
#pragma once
#include "platform/kernel/resource.h"
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"

#include <cstdint>

inline constexpr char kMainClass[] = "QKT";
constexpr int kExitOtherInstance = 1;
constexpr int kExitMainWindowFailed = 9002;
constexpr uint32_t kStringClassFailed = 9001;
constexpr uint32_t kStringWindowFailed = 9002;

// Commands of the main window.
enum : uint16_t {
    kCmdUsers = 103,
    kCmdClose = 108,
    kCmdLessons = 200,
    kCmdShortText = 301,
    kCmdLongText = 302,
    kCmdGame = 401,
    kCmdStatistics = 500,
    kCmdAbout = 603,
    kCmdOptions = 901,
    kCmdIntroEnd = 911,
    kCmdBanner = 1101,
};
constexpr uint16_t kFirstLessonScreen = 201;
constexpr int kLessonScreens = 13; // 201..213

// The program: the exit code (1 when another instance runs, 0 when start-up stops, 9002 when
// the main window cannot be made, else the quit message's).
int tutor_win_main(plat::ModuleHandle instance, plat::ModuleHandle previous,
    const char* command_line, int show_command);
// 1 to go on, 0 to end the program (the user was told why).
int tutor_startup();
void tutor_shutdown();
// The window classes of the shell and of the screens whose modules are built; false at the
// first that cannot be registered.
bool screen_classes_register();
int main_window_create(plat::ModuleHandle instance, int show_command);

int command_dispatch(plat::WindowHandle main, plat::WParam wparam, plat::LParam lparam);

void shell_reset(); // tests: forgets the windows
