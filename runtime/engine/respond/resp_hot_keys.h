// Hot keys: the key lists of responses (a Keypress response's title, property 10 of the others)
// and the two sets of keys the active responses wait for, A of the waiting interaction and B of
// the perpetual responses (B only grows while the learner's records live). Executor module slot
// 11 keeps both sets as records: small state 12 bytes {u32, u32, u16 record of A, u16 of B}.
#pragma once
#include "runtime/base/key.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The item "?": any key.
constexpr KeyCode kKeyAny = 1u << 22;
constexpr size_t kKeyListMax = 409;
constexpr uint16_t kPropKeyList = 10;
constexpr int16_t kHotKeysSavedSize = 12;

// The keys of a key list: "--" ends it, a backslash escapes the next character, "|" parts the
// items; "\c" is the character c (narrowed in double-byte text), "?" any key, other items key
// names; items naming no key are left out. For a menu response a plain key gets Ctrl and a
// letter its upper case.
std::vector<KeyCode> resp_parse_keys(const char* text, size_t length, bool for_menu);
// The keys of an icon's key list.
std::vector<KeyCode> resp_keys_of(IconId icon);
bool resp_key_matches(int32_t key, IconId response);
// Whether the key is in set A or B (or one of them holds any key).
bool resp_is_hot_key(int32_t key);
// Set A emptied, then every HotSpot, PulldownMenu, Keypress, Button and HotObject response of the
// interaction adds its keys: to B when perpetual, else to A.
void resp_hot_keys_rebuild(IconId interaction);
void resp_hot_keys_clear();
// The key chain's hot-key step: a hot key judged as a key event takes its response (a Button
// through resp_activate, once). 1 when a response was taken.
int resp_hot_key(int32_t key);
// The sets' keys (for tests and the dump).
std::vector<KeyCode> resp_hot_keys(bool perpetual);

// Checks and takes a stored set: 0, or kErrStateSize leaving it empty.
[[nodiscard]] int resp_hot_keys_load(bool perpetual, const uint8_t* bytes, size_t size);
int resp_hot_keys_module(ModuleMessage* message);
void hot_keys_install();
void hot_keys_reset();
