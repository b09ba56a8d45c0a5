// Test builds only: one active edit field on the test stage (the stage file's `field` line),
// taking the presentation window's keys, characters, input-method text and mouse directly
// (Ctrl+C, X, V copy, cut and paste): the main window procedure offers it the presentation
// window's messages after the outside-program interface. Log lines:
//   svrun32 test: field lines N height H visible V        once shown
//   svrun32 test: field "TEXT" selection S E scroll P    after each key, character, click,
//                                                        paste or scroll (TEXT in UTF-8, CR as
//                                                        \r, '"' and '\' escaped)
#pragma once
#include "platform/window/message_types.h"
#include "runtime/base/rect.h"

#include <cstdint>
#include <istream>
#include <string>

struct TestStageField {
    bool wanted = false;
    Rect rect {};
    int32_t visible = 0; // a scroll bar for this visible height, 0 none
    int32_t mode = 4;
    std::string from; // a stored text to unpack
    std::string stored; // where the field is packed at the close
    std::string text; // bytes, CR line ends
};

// Reads a whole decimal word within [low, high]; false otherwise.
// The largest coordinate a script may name, either way from 0.
constexpr int64_t kCoordinate = 1 << 20;
bool app_test_read_int(std::istream& in, int64_t low, int64_t high, int32_t& out);
// Parses what follows `field` on a stage line: L T R B [visible H] [mode M] [from FILE]
// [stored FILE] ["TEXT"] (TEXT with \r, \" and \\). False when it is not understood.
bool app_test_field_parse(const std::string& rest, TestStageField& out);
// Makes the field in the window, draws it, makes it active and takes the window's messages.
void app_test_field_show(const TestStageField& field);
// The field's look at a presentation window message: true when it took it (result set); false
// while no field shows.
bool app_test_field_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result);
// Packs the field into its stored file, gives the messages back and frees it.
void app_test_field_close();
