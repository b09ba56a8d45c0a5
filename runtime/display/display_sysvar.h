// The system variables whose state the display holds: the keyboard and mouse now, the
// presentation window, the screen, and the display objects of icons.
#pragma once

// Binds the display's readers and writers into the table (start-up and calcrun).
void display_bind_system_variables();
