// The runtime's own dialogs: a dialog kind (its template number) gets numbered events from the
// shared class procedure of SVModalDialog and SVWoidDialog, which turns window messages and
// control notifications into events, so that kind handlers never see raw notifications; what a
// handler leaves to dlg_default_event gets the common behaviour. Also the item functions every
// runtime dialog uses, and dlg_run_modal for dialogs with an ordinary dialog procedure.
//
// The handlers of kinds 100-102 are the Find Word and Recent Pages windows' (nav_windows, which
// installs them with dlg_set_kind_handler); a kind without a handler answers every event with 0,
// so creating one fails at event 2 (message 9, sub-message 2).
#pragma once
#include "platform/controls/dialog.h"
#include "platform/kernel/geometry.h"
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"

#include <cstdint>

using DialogKind = int16_t;

// One event's arguments; the sender zeroes it before use.
struct DialogEvent {
    DialogKind kind = 0;
    plat::WindowHandle window;
    void* object = nullptr; // given when the dialog was created
    int32_t a = 0; // x, width or first value
    int32_t b = 0; // y, height or second value
    int32_t item = 0; // control id
    int32_t spare = 0;
    int32_t code = 0; // notification code of event 10
    intptr_t pointer = 0; // minimum/maximum size, draw record or device context
    int32_t value = 0; // value argument, and for some events the result
};

// Event 10 with code 9 points at this record of an owner-drawn item.
constexpr int32_t kDrawTextMax = 255;
struct DialogDrawRecord {
    int32_t index = 0; // 1-based line of a list or combo box
    int32_t whole = 0; // redraw of the whole item
    int32_t selected = 0;
    plat::DcHandle dc;
    plat::Rect rect;
    uintptr_t data = 0;
    char text[kDrawTextMax + 1] = {};
    int32_t length = 0; // 0 for a line longer than the text holds
};

// Kinds may ask for this much data of their own (event 48), no more.
constexpr int32_t kUserDataMax = 0x10000;

using DialogKindHandler = int32_t (*)(int event, DialogEvent& e);

// The classes' window bytes: the platform's dialog bytes, then the id of the DialogData.
constexpr int kDialogDataIndex = plat::DLGWINDOWEXTRA;
constexpr int kDialogWindowExtra = plat::DLGWINDOWEXTRA + 4;

// Start-up: registers SVModalDialog and SVWoidDialog (an existing class is accepted); true on
// success.
[[nodiscard]] bool dlg_register_classes();
// Where dialog templates and tab pages come from (null: the program's resources).
void dlg_set_template_module(plat::ModuleHandle module);
// Forgets the handlers, the dialogs' data and the active modeless dialog (tests).
void dlg_reset();
// Installs the handler of kind 100, 101 or 102 (other kinds have none); null removes it.
void dlg_set_kind_handler(DialogKind kind, DialogKindHandler handler);

// The handler's answer; 0 for a kind without one.
int32_t dlg_send_event(int event, DialogEvent& e);
int32_t dlg_default_event(int event, DialogEvent& e);
// The kind's own data (its size answered by event 48); null when the size is 0.
void* dlg_user_data(plat::WindowHandle dialog);
// The kind of a runtime dialog, 0 for another window.
DialogKind dlg_kind(plat::WindowHandle dialog);
// Whether the window's class procedure is one of the kit's.
bool dlg_is_runtime_dialog(plat::WindowHandle window);

// Creates, lists and initialises a modeless dialog of the kind (position in presentation
// client coordinates, or null for the top-right corner); null after message 9 when it fails.
plat::WindowHandle dlg_create_modeless(
    DialogKind kind, void* object, const plat::Point* position, int32_t value);
// The closing events, then the dialog is destroyed (a modal one ends with item as result).
void dlg_close(plat::WindowHandle dialog, int32_t item, bool cancelled);

// A modal dialog with an ordinary procedure, listed while it shows (the procedure calls
// dlg_track_window); parent null means the presentation window.
intptr_t dlg_run_modal(
    int template_id, plat::WindowHandle parent, plat::DialogProc proc, plat::LParam param);
// The same with the template from the given module.
intptr_t dlg_run_modal_from(plat::ModuleHandle module, int template_id, plat::WindowHandle parent,
    plat::DialogProc proc, plat::LParam param);
// Start-up: the message box runs through dlg_run_modal and is listed while it shows (the kit's
// MsgBoxHooks, installed whole); clear empties them.
void dlg_fill_hooks();
void dlg_clear_hooks();
void dlg_track_window(plat::WindowHandle dialog, uint32_t message, plat::LParam lparam);

// The active modeless dialog (null when none), and whether its kind takes the Tab key itself
// (event 68) rather than leaving it to the dialog's navigation.
plat::WindowHandle dlg_active_modeless();
bool dlg_wants_tab(plat::WindowHandle dialog);
// For the message loop: true when the active modeless dialog took the message through its
// dialog keys (Tab and Shift+Tab walk its controls unless the kind takes Tab itself).
bool dlg_take_message(plat::Msg& msg);

// The dialog's window rectangle in presentation client coordinates.
void dlg_window_rect(plat::WindowHandle dialog, plat::Rect& out);
void dlg_nop();
// On double-byte systems other than Japanese: the dialog and its children get a 12-pixel font
// made from the stock variable-pitch font, in the system font's character set.
void dlg_set_font(plat::WindowHandle dialog);
// A line in the button-shadow colour along the left (vertical) or top edge, and a highlight
// line beside it.
void dlg_draw_etched_line(plat::DcHandle dc, const plat::Rect& rect, bool vertical);

// Item functions: each does nothing (answers 0 or empty) when the item is missing.
void dlg_item_enable(plat::WindowHandle dialog, int item, bool enable);
void dlg_item_show(plat::WindowHandle dialog, int item, bool show);
// Hiding moves the item to its mirrored negative rectangle, showing moves it back.
void dlg_item_set_visible(
    plat::WindowHandle dialog, int item, bool visible, bool enable, bool repaint);
plat::Point dlg_item_position(plat::WindowHandle dialog, int item);
plat::Rect dlg_item_rect(plat::WindowHandle dialog, int item);
void dlg_item_move(plat::WindowHandle dialog, int item, const plat::Rect& rect);
void dlg_item_set_text(plat::WindowHandle dialog, int item, const char* text);
int dlg_item_get_text(plat::WindowHandle dialog, int item, char* buffer, int size);
void dlg_item_select_text(plat::WindowHandle dialog, int item, int32_t from, int32_t to);
void dlg_custbutt_set_button(plat::WindowHandle dialog, int item, int32_t button);
// Lists: LB_ messages for listbox and buttonlistbox items, CB_ messages otherwise; lines 1-based.
int32_t dlg_list_add(plat::WindowHandle dialog, int item, const char* text, intptr_t data);
intptr_t dlg_list_item_data(plat::WindowHandle dialog, int item, int32_t line);
// A multiple-selection list with exactly one line selected answers that line.
int32_t dlg_list_selection(plat::WindowHandle dialog, int item);
void dlg_list_select(plat::WindowHandle dialog, int item, int32_t line);
void dlg_list_clear(plat::WindowHandle dialog, int item);
void dlg_item_set_redraw(plat::WindowHandle dialog, int item, bool on);
