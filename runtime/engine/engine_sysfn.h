// The system functions the engine answers: its synchronisation clock (SyncPoint, SyncWait) and
// the page history's.
#pragma once

// Binds their handlers into the system-function table (start-up, after the table is built).
void engine_bind_system_functions();
