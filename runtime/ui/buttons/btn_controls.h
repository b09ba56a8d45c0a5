// Two control classes for the runtime's dialogs and plug-in windows: `BmpButt`, a push, radio
// or picture button showing one of the program's bitmaps (800 + the style's low byte) and a
// caption, and `custbutt`, a control that shows one of the built-in buttons in its states with
// its label. Both report clicks to their parent with WM_COMMAND.
#pragma once
#include "platform/kernel/resource.h"
#include "platform/kernel/window_types.h"

#include <cstdint>

inline constexpr const char* kBitmapButtonClass = "BmpButt";
inline constexpr const char* kCustomButtonClass = "custbutt";
constexpr uint32_t kBitmapButtonBase = 800;

// BmpButt styles besides the low byte (the bitmap number); plain constants, since they are
// combined with the platform's window styles.
inline constexpr uint32_t kBmpButtThinBevel = 0x0800;
inline constexpr uint32_t kBmpButtRadio = 0x1000;
inline constexpr uint32_t kBmpButtFlat = 0x2000;
inline constexpr uint32_t kBmpButtInert = 0x4000;
inline constexpr uint32_t kBmpButtGrouped = 0x8000;
// BmpButt messages besides BM_GETCHECK and BM_SETCHECK, which they repeat.
enum : uint32_t {
    kBmpButtSetCheck = 1224,
    kBmpButtGetCheck = 1226,
    kBmpButtSetBitmap = 1228,
};

// custbutt styles and messages.
enum : uint32_t {
    kCustbuttReportOnPress = 0x01,
    kCustbuttReportAll = 0x02,
};
enum : uint32_t {
    kCustbuttSetNumber = 1025,
    kCustbuttSetChecked = 1026,
    kCustbuttGetNumber = 1027,
    kCustbuttGetChecked = 1028,
    kCustbuttReset = 1029,
    kCustbuttSetState = 1030,
    kCustbuttSetFont = 1031,
    kCustbuttGetFont = 1032,
};
// custbutt's notification codes (the high word of WM_COMMAND's wParam).
enum : uint32_t {
    kCustbuttClicked = 1,
    kCustbuttPressed = 2,
    kCustbuttMoved = 3,
    kCustbuttReleased = 4,
};

// Registration; a class that exists already counts as registered. true: registered.
[[nodiscard]] bool dlg_register_bitmap_button_class(plat::ModuleHandle instance);
[[nodiscard]] bool btn_register_window_class();
