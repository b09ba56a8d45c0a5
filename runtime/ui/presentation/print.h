// Printing the screen (the system function PrintScreen): the default printer is confirmed once
// and kept for the prints after; the presentation is captured, scaled from screen pixels to the
// printer's and printed as one page while an abort dialog offers Cancel. A change of the default
// printer drops what was kept.
//
// Every print logs `printed "DEVICE" page WxH at D dpi picture WxH to "PATH"` (or `to job N`).
#pragma once
#include "platform/window/message_types.h"
#include "runtime/base/hook_table.h"

#include <cstdint>
#include <string>

constexpr int kPrintAbortTemplate = 223;
enum : int { kPrintAbortLine = 100, kPrintAbortSecondLine = 115 };
constexpr int kPrintingString = 3362; // "The screen is now being printed."
constexpr int kPrintDocumentString = 0; // the document's name
constexpr uint32_t kPrintMessage = 36; // "%m. Printing request cancelled."
enum : int { kPrintNoPrinter = 1, kPrintNoMemory = 5, kPrintNoBitmaps = 6 };
constexpr int kPrintDeviceRoom = 80; // characters of the WIN.INI entry and of each part

// WIN.INI's [windows] device entry, "device,driver,port": split at the commas, the spaces after
// a comma skipped (double-byte aware), each part cut to 80 characters. True when all three
// parts are there.
struct PrintDefault {
    std::string device;
    std::string driver;
    std::string port;
};
bool print_split_device(const char* entry, PrintDefault& out);

// How a picture of the source's size (screen pixels) lands on the page: printer pixels per
// screen pixel, shrunk with 1 % to spare when it would not fit, and the drawn size (truncated).
struct PrintScale {
    double sx = 0;
    double sy = 0;
    int32_t width = 0;
    int32_t height = 0;
};
PrintScale print_scale(int32_t dpi_x, int32_t dpi_y, int32_t page_width, int32_t page_height,
    int32_t source_width, int32_t source_height, int32_t picture_width, int32_t picture_height);

// True when the default printer was confirmed (its settings are kept); false after message 36
// (1) or a Cancel.
[[nodiscard]] bool print_setup();
// Prints the presentation window (the whole screen when asked, or when the window covers
// it); messages 36 (1, 5, 6) say why a print could not be made.
void print_window(bool whole_screen);
// Forgets the kept printer (shutdown, and a changed default printer).
void print_release();
// WM_SETTINGCHANGE's section (null for all): a default printer other than the kept one (name,
// resolution or page) drops the kept settings.
void print_settings_changed(const char* section);
// Binds PrintScreen (through the interface's binding entry).
void print_bind_calculations();

// What tests stand in for: the question asked of the user (null: the box "Print the screen on
// "NAME"?" with OK and Cancel; 1 for OK), and a look at the abort dialog once it shows, before
// the page goes out (null: none).
struct PrintHooks {
    int (*confirm)(plat::WindowHandle owner, const std::string& device) = nullptr;
    void (*abort_shown)(plat::WindowHandle dialog) = nullptr;
};
inline constexpr HookEntry kPrintHooksRows[] = {
    HOOK_ENTRY(PrintHooks, confirm, installed), // print: its own box
    HOOK_ENTRY(PrintHooks, abort_shown, tests), // a look at the abort dialog
};
static_assert(hook_rows_cover(sizeof(PrintHooks), std::size(kPrintHooksRows)));
void print_set_hooks(const PrintHooks* hooks);
const PrintHooks& print_hooks();
// Whether settings are kept (tests).
bool print_settings_kept();
