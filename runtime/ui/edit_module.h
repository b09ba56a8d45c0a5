// The edit fields as a module of the program: what they lend lower libraries (the scroll bars'
// look for the engine's restart) while they are up.
#pragma once

// Start-up: lends the hooks. Cannot fail.
void edit_module_init();
// Takes the hooks back, forgets the caret and the pending lead byte, the new look again.
void edit_module_term();
// Fills (on) or clears the entries this module owns.
void edit_module_set_hooks(bool on);
