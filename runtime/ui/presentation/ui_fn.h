// The interface's system functions: MoveWindow, ResizeWindow, ShowMenuBar, ShowTaskBar.
#pragma once

// The interface's one binding entry, which start-up and calcrun call: these and the cursor's.
void ui_bind_calculations();
// What ShowTaskBar asked for last (kept only: no task bar here).
bool ui_clear_of_task_bar();
