// The system variables whose state the display holds (the keyboard and mouse now, the
// presentation window, the screen, and the display objects of icons) and the system functions
// that act on the display.
#pragma once
#include <string>

// Binds the display's readers and writers into the table (start-up and calcrun).
void display_bind_system_variables();
// The display's one binding entry, which start-up and calcrun call: these variables and the
// display's functions.
void display_bind_calculations();

// The caller data of display messages 54 (set a property by name), 55 (get one) and 56 (close a
// window by name): an object that knows the name takes the message, answering nonzero.
struct DobjNamedRequest {
    const char* object; // or the window's name
    const char* property; // null for 56
    const char* value; // 54 only
    std::string* answer; // 55 only
};
