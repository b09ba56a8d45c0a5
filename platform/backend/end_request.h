// The program's end asked from outside (a signal, the display gone): kept here for every
// backend, and acted on at the backend's next wait or poll (backend_follow_end).
#pragma once

namespace plat {

// The program is asked to end from outside. The next wait or poll, on the window thread, closes
// it as a click on its main window's close box would (WM_SYSCOMMAND SC_CLOSE, through
// script_close_target); while a modal dialog disables the main window, the dialog is closed
// first and the main window once the dialog is gone. A dialog still up once its close was
// handled gets its default button, once. With no window to close, WM_QUIT is posted. Signals
// (host_signals) come this way by themselves.
void backend_request_end();

// What the backend follows: a backend installed forgets a pending end, and each wait and poll
// acts on one (true when it posted something for the program to take).
void end_request_forget();
bool end_request_act();

} // namespace plat
