// One chooser at a time: its page and pictures are the module's while it is open.
#include "typing/dialogs/story_chooser.h"

#include "platform/controls/dlgmgr.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "typing/controls/bitmap_dialog.h"
#include "typing/controls/hot_area.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/story_catalog.h"

#include <array>

// Cell geometry in dialog pixels: cell n sits in column n % kChooserColumns and row n /
// kChooserColumns, one step of 144 across and 121 down from (43, 35), so the second row's second
// cell spans (187, 156) to (307, 236).
constexpr int32_t kCellX = 43, kCellY = 35, kCellStepX = 144, kCellStepY = 121;
// Each picture is 120 x 80, and kNameGap puts the file name 84 pixels below the cell's top, just
// under the picture.
constexpr int32_t kPictureWidth = 120, kPictureHeight = 80, kNameGap = 84;
// A pressed cell's picture is drawn this many pixels right and down, which is also why cell_redraw
// widens the area it invalidates.
constexpr int32_t kPressOffset = 4;

// Module state for the one open chooser; story_chooser_run resets it and WM_DESTROY frees its
// bitmaps.
static struct {
    plat::GdiObject background;
    // Catalogue indexes of the language's stories; chooser_cell_story maps a page and cell through
    // them, giving kNoStory for a cell past the end.
    std::vector<int32_t> stories;
    // One bitmap per cell of the current page, owned here and deleted by pictures_free.
    std::array<plat::GdiObject, kChooserCells> pictures {};
    int32_t page = 0;
    int32_t pressed = -1; // the cell held down
    // Set only by a release over the pressed cell; on_command's id 1 ends the dialog with it.
    int32_t chosen = kNoStory;
} s_chooser;

static plat::Rect cell_rect(int32_t cell)
{
    const int32_t x = kCellX + kCellStepX * (cell % kChooserColumns),
                  y = kCellY + kCellStepY * (cell / kChooserColumns);
    return { x, y, x + kPictureWidth, y + kPictureHeight };
}

static void pictures_free()
{
    // Each slot is emptied after its picture is deleted, so a later call, as from WM_DESTROY,
    // deletes nothing twice.
    for (plat::GdiObject& picture : s_chooser.pictures) {
        if (picture)
            plat::delete_object(picture);
        picture = {};
    }
}

static void page_show(plat::WindowHandle dialog, int32_t page)
{
    // The previous page's pictures are freed before the slots are refilled, so none leaks.
    pictures_free();
    s_chooser.page = page;
    // A press on the old page must not carry over to a cell that now holds another story.
    s_chooser.pressed = -1;
    for (int32_t cell = 0; cell < kChooserCells; ++cell) {
        const StoryEntry* entry = story_entry(chooser_cell_story(s_chooser.stories, page, cell));
        plat::GdiObject picture
            = entry ? picture_load(story_picture_name('s', entry->file_name)) : plat::GdiObject {};
        // Empty cells and stories whose picture fails to load both get s_none.bmp, so paint has a
        // picture to blit in each cell.
        s_chooser.pictures[size_t(cell)] = picture ? picture : picture_load("s_none.bmp");
    }
    // The whole client area is invalidated without erasing, since paint covers it with the
    // background bitmap.
    plat::invalidate_rect(dialog, nullptr, false);
}

static void paint(plat::WindowHandle dialog)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(dialog, ps);
    paint_bitmap(dc, s_chooser.background, program_palette(), &ps.paint);
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    plat::set_text_color(dc, 0x000000);
    for (int32_t cell = 0; cell < kChooserCells; ++cell) {
        const plat::Rect r = cell_rect(cell);
        // Only the picture moves when pressed; the name stays where it is.
        const int32_t shift = cell == s_chooser.pressed ? kPressOffset : 0;
        dc_blit(dc, r.left + shift, r.top + shift, kPictureWidth, kPictureHeight,
            s_chooser.pictures[size_t(cell)], 0, 0);
        if (const StoryEntry* entry
            = story_entry(chooser_cell_story(s_chooser.stories, s_chooser.page, cell))) {
            // text_extent packs the width into its low word and the height into its high word.
            const int32_t width = int32_t(text_extent(dc, entry->file_name) & 0xFFFF);
            // Centres the name under the picture: a name 60 pixels wide starts 30 pixels in from
            // the cell's left edge.
            text_draw(dc, r.left + (kPictureWidth - width) / 2, r.top + kNameGap, 0, nullptr,
                entry->file_name);
        }
    }
    plat::end_paint(dialog, ps);
}

// The cell with a story under the point; -1 for none.
static int32_t story_cell_at(plat::LParam lparam)
{
    // The coordinates are read as signed 16-bit values, so a point left of or above the client
    // area, which can arrive while the mouse is captured, stays negative and misses every cell.
    const plat::Point at { int16_t(plat::loword(uintptr_t(lparam))),
        int16_t(plat::hiword(uintptr_t(lparam))) };
    for (int32_t cell = 0; cell < kChooserCells; ++cell) {
        if (plat::pt_in_rect(cell_rect(cell), at)
            && chooser_cell_story(s_chooser.stories, s_chooser.page, cell) != kNoStory)
            return cell;
    }
    return -1;
}

static void cell_redraw(plat::WindowHandle dialog, int32_t cell)
{
    plat::Rect r = cell_rect(cell);
    // Grows the rectangle by the press offset so both the shifted and the unshifted picture are
    // repainted.
    r.right += kPressOffset;
    r.bottom += kPressOffset;
    plat::invalidate_rect(dialog, &r, false);
}

static bool on_mouse(plat::WindowHandle dialog, uint32_t message, plat::LParam lparam)
{
    if (message == plat::WM_LBUTTONDOWN) {
        const int32_t cell = story_cell_at(lparam);
        // A press outside the cells or on an empty one falls through to bitmap_dialog_default.
        if (cell < 0)
            return false;
        s_chooser.pressed = cell;
        // Capture sends the button-up to this dialog even when it happens outside it, so pressed
        // is cleared.
        plat::set_capture(dialog);
        cell_redraw(dialog, cell);
        return true;
    }
    // A button-up with no cell pressed is left to the default handling.
    if (message != plat::WM_LBUTTONUP || s_chooser.pressed < 0)
        return false;
    const int32_t cell = s_chooser.pressed;
    s_chooser.pressed = -1;
    plat::release_capture();
    cell_redraw(dialog, cell);
    // The choice counts only when the button is released over the same cell; sliding off cancels
    // the press.
    if (story_cell_at(lparam) == cell) {
        s_chooser.chosen = chooser_cell_story(s_chooser.stories, s_chooser.page, cell);
        // Posting id 1 routes the choice through on_command, which ends the dialog now that chosen
        // is set.
        plat::post_message(dialog, plat::WM_COMMAND, 1, s_chooser.chosen);
    }
    return true;
}

static void on_command(plat::WindowHandle dialog, uint16_t id)
{
    const int32_t pages = chooser_page_count(s_chooser.stories);
    switch (id) {
    case 1: // only a released cell chooses: Enter alone is no choice
        if (s_chooser.chosen != kNoStory)
            plat::end_dialog(dialog, s_chooser.chosen);
        break;
    // Id 2 closes the chooser with no story.
    case 2: plat::end_dialog(dialog, kNoStory); break;
    case 902:
        // The page buttons stop at the first and the last page; pages comes from
        // chooser_page_count.
        if (s_chooser.page > 0)
            page_show(dialog, s_chooser.page - 1);
        break;
    case 903:
        if (s_chooser.page + 1 < pages)
            page_show(dialog, s_chooser.page + 1);
        break;
    default: break;
    }
}

static plat::LResult story_chooser_proc(
    plat::WindowHandle dialog, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_INITDIALOG:
        s_chooser.background = bitmap_dialog_background(dialog, "vd-stybk.bmp");
        page_show(dialog, 0);
        plat::set_focus(dialog);
        // Returns 0 because the focus has been set here.
        return 0;
    case plat::WM_PAINT: paint(dialog); return 1;
    case plat::WM_COMMAND: on_command(dialog, uint16_t(plat::loword(wparam))); return 1;
    case plat::WM_DESTROY:
        pictures_free();
        if (s_chooser.background)
            plat::delete_object(s_chooser.background);
        s_chooser.background = {};
        return 0;
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONUP:
        if (on_mouse(dialog, message, lparam))
            return 1;
        break;
    default: break;
    }
    // Messages not handled above, and mouse messages that on_mouse declined, go to
    // bitmap_dialog_default with the chooser's hot areas.
    return bitmap_dialog_default(
               dialog, message, wparam, lparam, s_chooser.background, kStoryChooserAreas)
        ? 1
        : 0;
}

int32_t story_chooser_run(plat::WindowHandle owner, int32_t language)
{
    // Clears whatever the previous run left before the dialog opens.
    s_chooser = {};
    s_chooser.stories = story_indexes(language);
    const intptr_t result = bitmap_dialog_run(owner, story_chooser_proc, 0);
    s_chooser.stories.clear();
    // A negative result, as when the dialog could not run, becomes kNoStory.
    return result >= 0 ? int32_t(result) : kNoStory;
}
