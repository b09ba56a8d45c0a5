// Cursor areas: HotSpot and HotObject responses that show their own cursor over their area or
// are matched when the pointer enters it. The table of active areas (the last activated
// interaction's first), the choice of the cursor at the pointer and the matching when the
// pointer enters an area. Executor module slot 18 keeps the table: 24 bytes (16 kept as read,
// u16 record and u16 count of the areas, u16 record and u16 count of the area overrides).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/base/rect.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <vector>

constexpr int16_t kCursorAreasSavedSize = 24;

enum : uint16_t {
    kAreaOwnCursor = 0x1,
    kAreaInArea = 0x2,
    kAreaEnabled = 0x4, // cleared while judging runs
    kAreaActive = 0x8, // the active condition holds
};

struct CursorArea {
    uint16_t flags;
    IconId response;
    IconId interaction;
};

// The module's small state as saved, and the entries of its two records.
struct CursorSavedState {
    uint8_t kept[16] = {};
    uint16_t areas_record = 0;
    uint16_t areas_count = 0;
    uint16_t overrides_record = 0;
    uint16_t overrides_count = 0;
};

inline constexpr auto cursor_state_fields = [](auto& s, auto& c) {
    s.bytes(c.kept);
    s.u16le(c.areas_record);
    s.u16le(c.areas_count);
    s.u16le(c.overrides_record);
    s.u16le(c.overrides_count);
};
static_assert(
    plat::fields_size<CursorSavedState>(cursor_state_fields) == size_t(kCursorAreasSavedSize));

inline constexpr auto cursor_area_fields = [](auto& s, auto& a) {
    s.u16le(a.flags);
    s.u32le(a.response);
    s.u32le(a.interaction);
};

struct AreaOverride {
    IconId response = 0;
    Rect area;
};

inline constexpr auto area_override_fields = [](auto& s, auto& o) {
    s.u32le(o.response);
    s.u32le(o.area.left);
    s.u32le(o.area.top);
    s.u32le(o.area.right);
    s.u32le(o.area.bottom);
};

void resp_cursor_area_add(IconId response, int position, uint16_t flags);
// Whether the pointer is in the response's area, the one it matched.
bool resp_cursor_pointer_in(IconId response);
bool resp_cursor_area_exists(IconId response);
void resp_cursor_area_remove(IconId response);
void resp_cursor_area_enable(IconId response, bool on);
void resp_cursor_area_active(IconId response, bool on);
const std::vector<CursorArea>& resp_cursor_areas();
// The cursor chosen for the point (the pointer's place when null), then the matching: true when a
// cursor-in-area response was found (and, with allow_take, taken).
[[nodiscard]] bool resp_cursor_in_area(const Point* point, bool allow_match, bool allow_take);
void resp_cursor_clear();
// Shows the default cursor again when it is the one in effect (not hidden, none chosen).
void resp_cursor_show_default_again();
bool resp_cursor_hidden();
bool resp_is_cursor_in_area_response(IconId response);
// The response whose area the pointer entered last (0: none).
IconId resp_cursor_matched();

int resp_cursor_module(ModuleMessage* message);
void resp_cursor_install();
void resp_cursor_reset();
