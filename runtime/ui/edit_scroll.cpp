/*
 * Gives the scroll queries fixed answers: no height delta, the display bottom as the visible
 * bottom, and no scrolling; only edit_scroll_to_caret touches the field.
 */
#include "runtime/ui/edit_scroll.h"

#include "runtime/ui/edit_access.h"

int32_t edit_scroll_height_delta(EditHandle) { return 0; }

int32_t edit_visible_bottom(const EditField* f) { return f->display.bottom; }

bool edit_scroll_line_into_view(EditHandle, int32_t) { return false; }

bool edit_scroll_to_caret(EditHandle field)
{
    EditAccess f(field);
    if (f)
        f->caret_scroll_pending = 0;
    return false;
}

bool edit_page(EditHandle, int) { return false; }
