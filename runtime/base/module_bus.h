// The module bus: a notification that several modules above want (a piece closes) goes to a list
// of listeners, not to one hook entry per listener. The library that posts an event declares it
// and the order its listeners hear it in; each listener joins when its module starts and leaves
// when it is reset. Without listeners a post does nothing. (The engine's executor modules in
// modbus.h are another thing: fixed slots that also keep the learner's state.)
#pragma once
#include <cstdint>

enum class BusEvent : uint8_t {
    piece_loaded, // the piece's file, fonts and records are in; its window is not yet placed
    piece_closing, // before the piece's libraries close (detail: 1 keeps scripting instances)
    piece_closed, // after its libraries closed, before its slot is freed
    stage_released, // the presentation's stage was released or deleted with the learner's state
    stage_motion, // the stage can step motions (detail 1) or stops them (detail 0)
};
inline constexpr int kBusEventCount = 5;

// detail is the event's one number (see the event), else 0.
using BusListener = void (*)(int detail);

struct BusListen {
    BusEvent event;
    int rank; // listeners hear in ascending rank, whichever module started first
    const char* module; // one listener per module and event: listening again replaces it
    BusListener listener;
};

void bus_listen(const BusListen& row);
// The module stops listening to the event; nothing when it does not listen.
void bus_forget(BusEvent event, const char* module);
void bus_post(BusEvent event, int detail = 0);
// Whether the module listens to the event.
bool bus_listens(BusEvent event, const char* module);
