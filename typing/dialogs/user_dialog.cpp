// The user dialog holds its state while it is open (one at a time): the background it draws
// the selected face on, the slot it was opened with and the selected slot.
#include "typing/dialogs/user_dialog.h"

#include "platform/controls/dialog.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/window/focus.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "typing/controls/bitmap_dialog.h"
#include "typing/controls/bmp_button.h"
#include "typing/controls/game_edit.h"
#include "typing/controls/hot_area.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/save_report.h"
#include "typing/practice/tutor_settings.h"
#include "typing/practice/user_file.h"

#include <cstdio>
#include <string>

// State of the one open user dialog: the background bitmap, which select_slot draws the selected
// face into, the slot given at open time (0 when there was none) and the selected slot.
static struct {
    plat::GdiObject background;
    int start_slot = 0;
    int selected = 0;
} s_dialog;

// Where the selected face is drawn on the background, and its size, which select_slot invalidates.
static constexpr plat::Point kFacePlace { 417, 66 };
static constexpr plat::Size kFaceSize { 70, 88 };

static std::string face_picture(int slot)
{
    char name[24]; // room for any int
    // Slots count from 0 and the pictures from 1, so slot 0 shows face1.bmp.
    std::snprintf(name, sizeof name, "face%d.bmp", slot + 1);
    return name;
}

static void create_face_buttons(plat::WindowHandle dialog)
{
    // The high word of text_extent is the text height; the DC passed is empty because text_extent
    // does not use it.
    int32_t cell_height = int32_t(text_extent({}, " ") >> 16);
    for (int i = 0; i < kUserSlots; ++i) {
        // Three buttons to a row: slot 4 is placed at x = 66 + 90 = 156, y = 36 + 125 = 161.
        int32_t x = 66 + 90 * (i % 3);
        int32_t y = 36 + 125 * (i / 3);
        // Room for the 88-pixel face, one line of caption and a 4-pixel gap.
        int32_t height = 88 + cell_height + 4;
        plat::Rect part { x, y, x + 70, y + height };
        std::string caption = user_list_name_get(i);
        // Each button gets its face, a copy of the background under its own rectangle, and the
        // stored name as its caption, or no caption when the name is empty.
        BmpButtonSetup setup { picture_load(face_picture(i)),
            bitmap_copy_rect(s_dialog.background, &part), 4,
            caption.empty() ? nullptr : caption.c_str() };
        plat::create_window_ex(0, kBmpButtonClass, "", plat::WS_CHILD | plat::WS_VISIBLE, x, y, 70,
            height, dialog, uintptr_t(kUserFaceFirst + i), {}, &setup);
    }
}

static void create_name_field(plat::WindowHandle dialog)
{
    // Without dialog info the height is based on 13; with a base unit height of 13 the field is 13
    // * 8 / 5 = 20 pixels high.
    int32_t font_height = 13;
    if (plat::DialogInfo* info = plat::dialog_info(dialog))
        font_height = info->base_units.cy;
    plat::create_window_ex(0, kGameEditClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 402, 289, 100,
        font_height * 8 / 5, dialog, kUserNameField, {}, nullptr);
}

static void select_slot(plat::WindowHandle dialog, int slot)
{
    s_dialog.selected = slot;
    // The face is drawn into the background bitmap itself, so repainting just that rectangle shows
    // it.
    user_face_draw(s_dialog.background, slot, kFacePlace.x, kFacePlace.y);
    plat::Rect face { kFacePlace.x, kFacePlace.y, kFacePlace.x + kFaceSize.cx,
        kFacePlace.y + kFaceSize.cy };
    plat::invalidate_rect(dialog, &face, false);
    std::string name = user_list_name_get(slot);
    // The name field follows the selection, replacing anything typed for the previous slot.
    plat::set_dlg_item_text(dialog, kUserNameField, name.c_str());
}

static plat::LResult on_init(plat::WindowHandle dialog, int slot)
{
    s_dialog.background = bitmap_dialog_background(dialog, "vd-usr2.bmp");
    // A slot of -1 means there is no current user, and the dialog then starts on slot 0.
    s_dialog.start_slot = slot == -1 ? 0 : slot;
    create_face_buttons(dialog);
    create_name_field(dialog);
    select_slot(dialog, s_dialog.start_slot);
    // With no current user, the name field is filled from user_info_full_name instead of slot 0's
    // stored name.
    if (slot == -1) {
        std::string name = user_info_full_name("1");
        plat::set_dlg_item_text(dialog, kUserNameField, name.c_str());
    }
    plat::set_focus(plat::get_dlg_item(dialog, kUserNameField));
    return 0; // the focus is set
}

// A name or a user file that could not be written is told at once, over the dialog.
static void report_unsaved(const std::string& name)
{
    // The last error is read first, before other calls can change it.
    save_report_failed(name, plat::get_last_error());
    save_report_show();
}

static void finish(plat::WindowHandle dialog)
{
    char name[kUserNameMax] = {};
    plat::get_dlg_item_text(dialog, kUserNameField, name, 40); // at most 39 bytes
    // An empty name closes the dialog as a cancel, with -1.
    if (name[0] == '\0') {
        plat::end_dialog(dialog, -1);
        return;
    }
    // A failure to store the name is reported against the settings file, but the selected slot is
    // still returned.
    if (!user_list_name_set(s_dialog.selected, name))
        report_unsaved(kSettingsFileName);
    plat::end_dialog(dialog, s_dialog.selected);
}

// Background of the nested confirm dialog, kept apart from s_dialog because both dialogs are open
// at once.
static plat::GdiObject s_confirm_background;

static plat::LResult confirm_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // Hot areas and painting come first; only the messages that bitmap_dialog_default leaves are
    // handled below.
    if (bitmap_dialog_default(dialog, message, wparam, lparam, s_confirm_background, kDeleteAreas))
        return 1;
    switch (message) {
    case plat::WM_INITDIALOG:
        s_confirm_background = bitmap_dialog_background(dialog, "vd-del.bmp");
        return 1;
    case plat::WM_COMMAND: {
        uint32_t id = plat::loword(wparam);
        // IDOK and 908 confirm with 1, and IDCANCEL and 909 decline with 0; any other id leaves
        // the dialog open.
        if (id == plat::IDOK || id == 908 || id == plat::IDCANCEL || id == 909)
            plat::end_dialog(dialog, id == plat::IDOK || id == 908 ? 1 : 0);
        return 1;
    }
    case plat::WM_DESTROY:
        if (s_confirm_background)
            plat::delete_object(s_confirm_background);
        s_confirm_background = {};
        return 0;
    default: return 0;
    }
}

static void delete_selected(plat::WindowHandle dialog)
{
    int slot = s_dialog.selected;
    if (slot == s_dialog.start_slot)
        return; // the user the dialog was opened for stays
    // Only an explicit confirmation, result 1, goes on to delete.
    if (bitmap_dialog_run(dialog, confirm_proc, 0) != 1)
        return;
    // The user's file goes first, then the face's caption and the stored name are cleared.
    plat::delete_file(path_in_program_folder(user_slot_file_name(slot)));
    plat::send_dlg_item_message(dialog, kUserFaceFirst + slot, kMsgBmpButtonCaption, 0, 0);
    if (!user_list_name_set(slot, ""))
        report_unsaved(kSettingsFileName);
    // The selection returns to the slot the dialog opened with, which the check above keeps from
    // being the deleted one.
    select_slot(dialog, s_dialog.start_slot);
}

static plat::LResult on_command(plat::WindowHandle dialog, plat::WParam wparam, plat::LParam lparam)
{
    uint32_t id = plat::loword(wparam);
    // Ids kUserFaceFirst to kUserFaceFirst + kUserSlots - 1 are the face buttons; only their click
    // notification selects a slot, but their other notifications are consumed too.
    if (id >= uint32_t(kUserFaceFirst) && id < uint32_t(kUserFaceFirst + kUserSlots)) {
        if (plat::hiword(uintptr_t(lparam)) == kNotifyBmpButtonClick)
            select_slot(dialog, int(id) - kUserFaceFirst);
        return 1;
    }
    switch (id) {
    case 905:
    // 905 and IDOK both store the name and close.
    case plat::IDOK: finish(dialog); return 1;
    case plat::IDCANCEL: plat::end_dialog(dialog, -1); return 1;
    case 904: delete_selected(dialog); return 1;
    default: return 0;
    }
}

static plat::LResult user_dialog_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // As in the confirm dialog, the default handler sees every message first.
    if (bitmap_dialog_default(
            dialog, message, wparam, lparam, s_dialog.background, kUserDialogAreas))
        return 1;
    switch (message) {
    // The lParam of WM_INITDIALOG carries the slot from user_dialog_run, -1 for none.
    case plat::WM_INITDIALOG: return on_init(dialog, int(lparam));
    case plat::WM_COMMAND: return on_command(dialog, wparam, lparam);
    case plat::WM_DESTROY:
        if (s_dialog.background)
            plat::delete_object(s_dialog.background);
        s_dialog.background = {};
        return 0;
    default: return 0;
    }
}

int user_dialog_run(plat::WindowHandle main_window)
{
    TutorSettings& settings = settings_current();
    int before = settings.LastSlot;
    // The current slot travels to on_init as the dialog's lParam.
    intptr_t chosen = bitmap_dialog_run(main_window, user_dialog_proc, plat::LParam(before));
    // A cancel, or any result outside the slots, changes nothing: the answer is 1 only if a user
    // was selected before.
    if (chosen < 0 || chosen >= kUserSlots)
        return before != -1 ? 1 : 0;
    // Choosing the current user needs no load or save.
    if (chosen == before)
        return 1;
    std::unique_ptr<UserRecord> loaded = user_load(int(chosen));
    // When the chosen user cannot be loaded the old one stays, and the answer is as for a cancel.
    if (!loaded)
        return before != -1 ? 1 : 0;
    UserRecord* current = user_current();
    // The outgoing user is saved under the old slot before being replaced; a failed save is
    // reported only when it left a nonzero last error.
    if (current && !user_save(*current, before) && plat::get_last_error() != 0)
        report_unsaved(user_slot_file_name(before));
    user_set_current(std::move(loaded));
    // LastSlot changes only once the new user is current.
    settings.LastSlot = int(chosen);
    return 1;
}
