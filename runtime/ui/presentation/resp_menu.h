// The piece's menu bar: a "File" menu holding Quit, a menu for each interaction with pull-down
// menu responses (its items those responses), and the system menu when the window covers the
// screen's height. A chosen item activates its response. Menu ids of the window system are
// handed out here and mapped through a table: the numbers the learner's records keep (30000
// the File menu, 32767 the system menu, others node numbers) are never used as ids, so an icon
// numbered 30001 is not Quit. Executor module slot 14 keeps the bar's content (10 bytes: u16
// record of the numbers, i32 bar shown, i32 task-bar flag).
#pragma once
#include "runtime/base/key.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMenuNumberFile = 30000;
constexpr int kMenuNumberQuit = 30001;
constexpr int kMenuNumberAbout = 30002;
constexpr int kMenuNumberSystem = 32767;
constexpr int16_t kMenuSavedSize = 10;

// A response's label: its title without escapes, cut at "--".
std::string resp_menu_label(const char* title, size_t length);
// An item's accelerator: the whole text as one key name; a plain key other than Tab and Enter
// gets Ctrl (case kept). 0 for none.
KeyCode resp_menu_accelerator_key(const char* text, size_t length);

// A command of the bar (a window-system id): 1 when handled. Ignored with bit 15 set or while
// the engine is suspended.
int resp_menu_command(int id);
// A command by its number (30001 Quit, 30002 About).
int resp_menu_number_command(int number);
// The key chain's first step: the enabled item whose accelerator is the key is chosen.
int resp_menu_accelerator(KeyCode key);
void resp_menu_add_interaction(IconId interaction);
// Empties the interaction's menu and fills it again (all its menu responses or the perpetual
// ones): false when it has no menu.
bool resp_menu_refill(IconId interaction, bool all);
void resp_menu_remove_interaction(IconId interaction);
void resp_menu_item_enable(IconId response, bool enabled);
void resp_menu_default();
// ShowMenuBar: the flag is kept; unless no_redraw the bar is shown or hidden.
void resp_menu_set_visible(int shown, int keep_size, int no_redraw);
// ShowTaskBar: there is no task bar here; the flag is kept.
void exec_set_task_bar(int flag);
int exec_task_bar();
void resp_menu_bar_attach(int attach);
void resp_menu_bar_free();
struct MenuRecord;
const MenuRecord& resp_menu_bar();
// The bar's content as the records keep it, in order.
std::vector<int> resp_menu_numbers();
// The menu message of a response and the interaction's part of a broadcast.
void resp_menu_message(IconId response, int message);
void resp_menu_broadcast(IconId interaction, int message, int menus, int perpetual_menus);

int resp_menu_module(ModuleMessage* message);
void resp_menu_install();
void resp_menu_reset();
