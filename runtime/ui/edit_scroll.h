// Scrolling edit fields through their scroll bar: the scroll block that ties a field to its
// bar, the relation between text height, visible height and scroll range, lines and the caret
// brought into view, and paging. A field without a scroll block never scrolls.
#pragma once
#include "runtime/ui/edit_field.h"

#include <cstdint>

// The scroll height delta: visible height minus text height (0 or negative while the field can
// scroll); 0 without a scroll block.
int32_t edit_scroll_height_delta(EditHandle field);
// The bottom of what shows: the display bottom moved by the delta.
int32_t edit_visible_bottom(const EditField* record);
// Brings line n into view (a field that cannot scroll stays); whether it scrolled.
bool edit_scroll_line_into_view(EditHandle field, int32_t line);
// Brings the moving end of the selection into view and places the caret again; whether it
// scrolled. Clears the caret-scroll-pending flag.
bool edit_scroll_to_caret(EditHandle field);
// Scrolls by sign x the visible height; whether the field has a scroll bar to page with.
bool edit_page(EditHandle field, int sign);
