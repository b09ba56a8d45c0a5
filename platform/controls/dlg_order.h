// A dialog's tab and group order: its controls in z-order, the tab stops among them, and the
// groups from one WS_GROUP control up to the next. Below the dialogs and the buttons, which
// walk it to place the focus and to uncheck a radio button's group, and below the dialog
// manager, whose keys walk it.
#pragma once
#include "platform/kernel/window_types.h"

#include <cstddef>
#include <vector>

namespace plat {

// GetNextDlgTabItem: the next (or previous) visible, enabled control with WS_TABSTOP after
// control (null: from the start), wrapping round; control itself when there is no other.
WindowHandle get_next_dlg_tab_item(WindowHandle dialog, WindowHandle control, bool previous);
// GetNextDlgGroupItem: the same within control's group (from a WS_GROUP control up to the
// next one), whatever the tab stops.
WindowHandle get_next_dlg_group_item(WindowHandle dialog, WindowHandle control, bool previous);

// For the layer.
// The dialog's children in z-order.
std::vector<WindowHandle> dlg_order_children(WindowHandle dialog);
// The dialog's own control that holds window (a combo box for its edit); null for none.
WindowHandle dlg_order_top_control(WindowHandle dialog, WindowHandle window);
// Visible and enabled: the control's own style decides, so that a dialog not yet shown has
// its order too.
bool dlg_order_can_take(WindowHandle window);
// Where window stands in list; -1 when it is not there.
ptrdiff_t dlg_order_index_of(const std::vector<WindowHandle>& list, WindowHandle window);

} // namespace plat
