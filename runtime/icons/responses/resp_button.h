// Push buttons on the stage: the display object of a Button response (object kind 1) and of the
// Continue button the kernel shows at a pause or a Wait icon (object kind 4). The object keeps
// its flags, state, button style and label in its record, so a save of the stage keeps them;
// it is pressed, tracked and released through the mouse road, toggles Checked when its style
// is a toggle, answers the Enter key when it is the focus button, and is enabled and disabled
// with its response's active condition and around judging (a disabled response button is
// redrawn only in the idle pass, so that a quick disable and enable draws nothing).
#pragma once
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

constexpr uint16_t kObjectKindButton = 1;
constexpr uint16_t kObjectKindContinue = 4;
constexpr uint32_t kButtonHandlerKind = 3;

// The kind data after the record's header, little-endian.
enum : uint32_t {
    kButtonFlags = 0, // u16
    kButtonState = 2, // i32, 0-7
    kButtonStyle = 6, // u32 ButtonRef
    kButtonCursor = 10, // i32 stored cursor number
    kButtonGuard = 14, // i16 re-entry count of the handler
    kButtonLabelLength = 16, // u16
    kButtonLabel = 18, // the label and a NUL
    kButtonDataSize = 18 + 410,
};
constexpr uint32_t kButtonLabelMax = 409;

// Flags.
enum : uint16_t {
    kButtonWaiting = 0x0001,
    kButtonActive = 0x0002,
    kButtonHidden = 0x0004,
    kButtonDefault = 0x0008,
    kButtonShowInactive = 0x0010,
    kButtonChecked = 0x0020,
    kButtonRefreshPending = 0x0040,
    kButtonToggles = 0x0080,
    kButtonHoverUnchecked = 0x0100,
    kButtonHoverChecked = 0x0200,
    kButtonCheckLook = 0x0400,
    kButtonRing = 0x0800, // drawn and hit 4 pixels inside the bounds
    kButtonForResponse = 0x1000,
    kButtonCustom = 0x2000,
};

// Response options: layout byte 11 bits 7 and 6, the button style at bytes 12-13.
constexpr uint32_t kAttrRespDefaultButton = 0x10B0780;
constexpr uint32_t kAttrRespShowInactive = 0x10B0640;
constexpr uint32_t kAttrRespButtonStyle = 0x30C0002;
// A Wait icon's Continue button is a default button when class byte 0 bit 6 says so.
constexpr uint32_t kAttrWaitDefaultButton = 0x1000640;
// The Continue button's place (icon) and label (the file's node 1, with its character set).
constexpr uint16_t kPropContinuePlace = 6;
constexpr uint16_t kPropContinueLabel = 22;
constexpr uint16_t kPropContinueLabelCharset = 23;
// The press feedback of hot keys and the Enter key.
constexpr uint32_t kButtonFeedbackMs = 150;

// Creates the button object of the icon unless it exists: true when made.
[[nodiscard]] bool resp_button_create(IconId icon, uint16_t object_kind, int enabled);
int32_t resp_button_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// Redraws by message 8 when hidden, else 7; with now, the screen is flushed.
void resp_button_redraw(uint8_t* object, bool now);
// False when the response has no button. Waiting refreshes at once; not waiting leaves the
// refresh to the idle pass.
[[nodiscard]] bool resp_button_set_waiting(IconId response, int waiting);
void resp_button_set_active(IconId response, int active);
// The state from the flags: true when the object changed.
[[nodiscard]] bool resp_button_refresh(uint8_t* object);
void resp_buttons_refresh_pending();
void resp_button_update_checked(IconId icon, uint16_t object_kind);
void resp_continue_button_enable(IconId icon, int enabled);
// Shown pressed for 150 ms, then released and clicked.
void resp_button_feedback(IconId icon, uint16_t object_kind);
bool resp_button_enabled(const uint8_t* object);
IconObjectRef resp_focus_button();
void resp_button_forget_current();
void resp_buttons_relayer(IconId interaction);
void resp_buttons_set_plane(IconId interaction, int plane);
// The display objects are asked front to back (message 47) for the cursor at the point: true
// with the first claimer's cursor number (kObjectHidesCursor to hide it); false when none claims.
constexpr int32_t kObjectHidesCursor = -2;
bool resp_object_cursor_at(Point point, int32_t& number);

// Registers the handler and fills the engine's button entries; reset forgets them.
void resp_button_install();
void resp_button_reset();
