// The system functions the engine answers: its synchronisation clock (SyncPoint, SyncWait) and
// the page history's.
#pragma once

// The media functions' catalogue indexes; the icons bind their Movie arms over the same slots.
constexpr int kIndexMediaPlay = 168;
constexpr int kIndexMediaPause = 169;
constexpr int kIndexMediaSeek = 170;
constexpr int kIndexGetMovieInstance = 179;

// Binds their handlers into the system-function table (start-up, after the table is built).
void engine_bind_system_functions();
// The engine's one binding entry, which start-up and calcrun call: its system functions (these,
// the page history's, the arrays') and its system variables.
void engine_bind_calculations();
