// Scrolling edit fields through their scroll bar. A scrolling field's display rectangle is as
// tall as its whole text; the scroll height delta (visible height minus text height, 0 or
// negative while the field can scroll) puts the visible bottom at display bottom + delta, and
// the layout rectangle is the display rectangle moved up by the scroll position. A field
// without a scroll block never scrolls.
#pragma once
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit/sbar.h"

#include <cstdint>

// The scroll block (a movable block the field owns).
struct EditScrollBlock {
    SbarHandle bar {};
    int32_t delta = 0;
    int32_t stored = 0; // the stored text said the bar was present
    int32_t last_position = 0; // pixels
};

// What a stored text keeps of the scroll bar.
struct EditStoredScroll {
    int32_t delta = 0;
    int32_t present = 0;
    int32_t position = 0;
};

constexpr int32_t kEditLineStep = 5;
constexpr int32_t kEditPageStep = 30;

bool edit_has_scrollbar(EditHandle field);
// Whether the field wants a scroll bar (a stored text says so; makers of new fields set it).
void edit_set_has_scrollbar(EditHandle field, bool on);
// kSbarWidth when the field has a scroll block, else 0.
int32_t edit_scrollbar_present(EditHandle field);
// kSbarWidth when a bar is wanted and the block exists, else 0.
int32_t edit_scrollbar_width(EditHandle field);
// A bar wanted, the block present and the text taller than the visible height.
bool edit_scroll_enabled(EditHandle field);
// The position in pixels (units of 1).
int32_t edit_scroll_pos(EditHandle field);
int32_t edit_set_scroll_pos(EditHandle field, int32_t position, bool notify);
void edit_scrollbar_rect(EditHandle field, Rect* out);
// Enables the thumb when the field can scroll and draws the bar with the DC.
void edit_draw_scrollbar(EditHandle field, plat::DcHandle dc);
// Tracks a press on the bar, then brings whole lines to the edge it scrolled to; whether the
// point was on the bar.
bool edit_scrollbar_mouse(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y);
// Places the bar at the field: right of the display rectangle, one pixel above it, as high as
// the visible height + 2.
void edit_update_scrollbar(EditHandle field);
int32_t edit_scroll_height_delta(EditHandle field);
void edit_set_scroll_height_delta(EditHandle field, int32_t delta);
// Makes the scroll block and bar; stored (may be null) gives the delta, the present flag and
// the position a stored text kept, and then the visible height. False without memory.
bool edit_make_scrollbar(EditHandle field, int32_t visible_height, const EditStoredScroll* stored);
void edit_free_scrollbar(EditHandle field);
// The visible height (at least 1): the delta, the range and the bar follow.
void edit_set_visible_height(EditHandle field, int32_t height);
int32_t edit_visible_height(EditHandle field);

// The bottom of what shows: the display bottom moved by the delta.
int32_t edit_visible_bottom(const EditField* record);
// Brings line n into view (a field that cannot scroll stays); whether it scrolled.
bool edit_scroll_line_into_view(EditHandle field, int32_t line);
// Brings the moving end of the selection into view and places the caret again; whether it
// scrolled. Clears the caret-scroll-pending flag.
bool edit_scroll_to_caret(EditHandle field);
// Scrolls by sign x the visible height; whether the field has a scroll bar to page with.
bool edit_page(EditHandle field, int sign);

// For the layout: the text height before and after a layout of a scrolling field. The delta
// changes by the difference, so the visible height stays, and the range follows; the display
// bottom becomes the text's unscrolled bottom and the bar is placed.
void edit_scroll_after_layout(EditHandle field, int32_t old_text_height, int32_t new_text_height);
