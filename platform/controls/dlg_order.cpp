#include "platform/controls/dlg_order.h"

#include "platform/window/window.h"

#include <algorithm>

namespace plat {

std::vector<WindowHandle> dlg_order_children(WindowHandle dialog)
{
    std::vector<WindowHandle> out;
    for (WindowHandle child = get_window(dialog, GW_CHILD); child;
         child = get_window(child, GW_HWNDNEXT))
        out.push_back(child);
    return out;
}

WindowHandle dlg_order_top_control(WindowHandle dialog, WindowHandle window)
{
    while (window && get_parent(window) != dialog) {
        WindowHandle parent = get_parent(window);
        if (!parent || !is_child(dialog, parent))
            return {};
        window = parent;
    }
    return window;
}

static uint32_t style_of(WindowHandle window)
{
    return uint32_t(get_window_long(window, GWL_STYLE));
}

bool dlg_order_can_take(WindowHandle window)
{
    return (style_of(window) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}

ptrdiff_t dlg_order_index_of(const std::vector<WindowHandle>& list, WindowHandle window)
{
    auto it = std::find(list.begin(), list.end(), window);
    return it == list.end() ? -1 : it - list.begin();
}

WindowHandle get_next_dlg_tab_item(WindowHandle dialog, WindowHandle control, bool previous)
{
    std::vector<WindowHandle> controls = dlg_order_children(dialog);
    ptrdiff_t count = ptrdiff_t(controls.size());
    ptrdiff_t start = dlg_order_index_of(controls, dlg_order_top_control(dialog, control));
    if (start < 0)
        start = previous ? count : -1;
    for (ptrdiff_t step = 1; step <= count; step++) {
        ptrdiff_t i = ((previous ? start - step : start + step) % count + count) % count;
        WindowHandle candidate = controls[size_t(i)];
        if ((style_of(candidate) & WS_TABSTOP) && dlg_order_can_take(candidate))
            return candidate;
    }
    return control;
}

WindowHandle get_next_dlg_group_item(WindowHandle dialog, WindowHandle control, bool previous)
{
    std::vector<WindowHandle> controls = dlg_order_children(dialog);
    if (controls.empty())
        return {};
    ptrdiff_t at
        = control ? dlg_order_index_of(controls, dlg_order_top_control(dialog, control)) : 0;
    if (at < 0)
        return {};
    ptrdiff_t first = at;
    while (first > 0 && !(style_of(controls[size_t(first)]) & WS_GROUP))
        first--;
    ptrdiff_t end = at + 1;
    while (end < ptrdiff_t(controls.size()) && !(style_of(controls[size_t(end)]) & WS_GROUP))
        end++;
    ptrdiff_t size = end - first;
    for (ptrdiff_t step = 1; step < size; step++) {
        ptrdiff_t offset
            = ((previous ? at - first - step : at - first + step) % size + size) % size;
        WindowHandle candidate = controls[size_t(first + offset)];
        if (dlg_order_can_take(candidate))
            return candidate;
    }
    return controls[size_t(at)];
}

} // namespace plat
