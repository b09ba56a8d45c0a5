// The navigation state (kSlotNavigation): the remembered places of the Find (layouts 100 and
// 101) and Recent Pages (102) windows, the found-pages list of the last page search and the
// found-word highlight switch. It travels with the learner's records: a 70-byte small state
// and the found pages as a record of their own, 22 bytes an entry.
//
// The windows are built above the engine; it reaches them through NavHooks, which the windows'
// module provides at start-up (without it kinds 7 and 8, the Recent Pages refresh, Suspend's
// closing and the highlight's redraw do nothing).
#pragma once
#include "platform/kernel/geometry.h"
#include "platform/kernel/record_fields.h"
#include "runtime/base/hook_table.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kNavStateSize = 70;
constexpr size_t kFoundEntrySize = 22;

// One entry of the found-pages list.
struct FoundPage {
    IconId page = 0; // the found icon, or its page
    IconId icon = 0; // where the hit lies
    int16_t object = -1; // the text object or keyword that matched; -1 without details
    int32_t start = 0;
    int32_t end = 0;
    int32_t where = 0; // 2 in a text, 4 in the keywords
};
enum : int32_t {
    kFoundInText = 2,
    kFoundInKeywords = 4,
};

inline constexpr auto found_page_fields = [](auto& s, auto& e) {
    s.u32le(e.page);
    s.u32le(e.icon);
    s.u16le(e.object);
    s.u32le(e.start);
    s.u32le(e.end);
    s.u32le(e.where);
};
static_assert(plat::fields_size<FoundPage>(found_page_fields) == kFoundEntrySize);

// The small state as saved: the windows' three rectangles, the list's handle (written 0, never
// read), its length, record and ownership flag, the highlight switch and a spare word.
struct NavSavedState {
    plat::Rect rects[3] = {};
    uint32_t length = 0; // of the found list, in bytes
    uint16_t record = 0;
    uint32_t owned = 0;
    uint32_t highlight = 0;
};

inline constexpr auto nav_state_fields = [](auto& s, auto& n) {
    for (auto& r : n.rects) {
        s.u32le(r.left);
        s.u32le(r.top);
        s.u32le(r.right);
        s.u32le(r.bottom);
    }
    s.pad(4);
    s.u32le(n.length);
    s.u16le(n.record);
    s.pad(2);
    s.u32le(n.owned);
    s.u32le(n.highlight);
    s.pad(2);
};
static_assert(plat::fields_size<NavSavedState>(nav_state_fields) == kNavStateSize);

// The windows' dialog kinds.
enum : int {
    kNavDialogFind = 100,
    kNavDialogFindContext = 101,
    kNavDialogRecent = 102,
};

struct NavRequest;
// Provided by the ui's nav_windows (provider_install).
struct NavHooks {
    virtual void open_recent() { } // kind 7: brings the Recent Pages window up
    virtual void open_find(const NavRequest&) { } // kind 8
    virtual void recent_refresh() { } // a page joined the history
    virtual void suspend() { } // closes the three windows (the search itself is ended here)
    // Texts are drawn again after the highlight changed (display message 48).
    virtual void highlight_redraw() { }
};

// The remembered place of a window (kind 100-102), clamped to the screen: true, or false when none
// was remembered since the piece started (the window then takes the piece's property 50-52).
[[nodiscard]] bool nav_dialog_rect_get(int kind, plat::Rect& out);
// Remembers where a window was when it closed.
void nav_dialog_rect_set(int kind, const plat::Rect& rect);

// The found pages, in the order found.
uint32_t nav_found_count();
// True and the n-th entry (from 1); else a cleared entry and false.
[[nodiscard]] bool nav_found_get(int32_t n, FoundPage& out);
void nav_found_add(const FoundPage& entry);
// Empties the list and switches the highlight off.
void nav_found_clear();

// The found-word highlight: on, and the texts drawn again with it.
bool find_highlight_on();
void find_highlight_set_on();
// Off, and the texts drawn again when it was on.
void find_highlight_off();
// The piece's colour for found words: its top icon's property 60 (a 4-byte colour), else
// 0xFF00.
uint32_t find_highlight_colour();

// The module of kSlotNavigation: 0, 8 or 5001.
int nav_module_message(ModuleMessage* message);
// No state, no record (tests, the engine's release).
void nav_state_reset();
