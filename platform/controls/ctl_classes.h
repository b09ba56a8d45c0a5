// The standard classes, each made on first use. The one module that knows every control's
// window procedure, above the controls and the dialogs, so that a control needs no more of the
// others than the common ground of controls/controls.h.
#pragma once
#include <string_view>

namespace plat {

// For the layer: makes the standard class of that name (Button, Static, Edit, ListBox,
// ComboBox, ComboLBox, ScrollBar, Dialog) when it is not there; false for any other name.
bool controls_register_system_class(std::string_view class_name);

} // namespace plat
