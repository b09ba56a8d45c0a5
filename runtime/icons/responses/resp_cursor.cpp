/*
 * Keeps the table of cursor areas for HotSpot, HotObject and Button responses, picks the cursor
 * shown at the pointer, and takes a cursor-in-area response when the pointer enters its area.
 * Response kinds reach the table through area_message, installed as the CursorAreaHooks provider:
 * activation adds an area, deactivation removes it, judging disables areas and refreshes re-enable
 * them. resp_cursor_in_area chooses the cursor first, with an object's own cursor ahead of any
 * area's, then runs match_areas. The module slot saves the areas and overrides into two urec
 * records, keeping only their record numbers, counts and 16 carried bytes in its 24-byte state.
 * All of it lives in s_cursor.
 */
#include "runtime/icons/responses/resp_cursor.h"

#include "platform/kernel/byte_io.h"
#include "platform/window/input.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/presentation/cursor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Read after a take: when this attribute is zero, the response's erase is deferred through the
// judge.
constexpr uint32_t kAttrEraseMoment = 0x10006C0;
// Bytes of one saved entry, from the header's field lists: an area is u16 plus two u32 (10 bytes),
// an override five u32 (20 bytes).
constexpr size_t kAreaBytes = plat::fields_size<CursorArea>(cursor_area_fields);
constexpr size_t kOverrideBytes = plat::fields_size<AreaOverride>(area_override_fields);

// What is shown: nothing chosen yet, the default, a cursor, or none.
struct Shown {
    // unknown matches no real choice, so the next show always applies whatever is wanted.
    enum Kind { unknown, standard_default, cursor, hidden } kind = unknown;
    CursorSpec stored {};
    bool operator==(const Shown& other) const
    {
        // The stored spec counts only for the cursor kind, so two defaults with different leftover
        // specs are equal.
        return kind == other.kind && (kind != cursor || curs_spec_equal(stored, other.stored));
    }
};

// The response the pointer last entered, with the hot object and the rect as they were at the
// take; match_areas compares the pointer against it so a stay inside is not taken twice.
struct Match {
    IconId response = 0;
    IconId object = 0;
    int16_t object_kind = 0;
    Rect area {};
};

struct CursorState {
    std::vector<CursorArea> areas;
    Shown shown;
    Match match;
    bool flush_on_leave = false;
    // 16 bytes of the saved state that are restored and written back unchanged.
    uint8_t kept[16] = {};
    // Record numbers of the saved areas and overrides; 0 means none has been made yet.
    uint16_t areas_record = 0;
    uint16_t overrides_record = 0;
};
CursorState s_cursor;

CursorArea* area_of(IconId response)
{
    // Returns the first entry only; resp_cursor_area_add removes before inserting, so a response
    // has at most one.
    for (CursorArea& area : s_cursor.areas)
        if (area.response == response)
            return &area;
    return nullptr;
}

bool point_in(const Rect& r, Point p)
{
    // Half-open: a rect with left 10 and right 20 holds x from 10 to 19.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The display object under the point, found once however many hot objects ask.
class Under {
public:
    explicit Under(Point point)
        : point_(point)
    {
    }
    const IconObjectRef& get()
    {
        // dobj_icon_at_point runs at most once per Under, on the first get; later hot objects
        // reuse the same ref.
        if (!known_)
            dobj_icon_at_point(point_.x, point_.y, ref_);
        known_ = true;
        return ref_;
    }

private:
    Point point_;
    bool known_ = false;
    IconObjectRef ref_;
};

bool hot_object_at(IconId response, Point point, Under& under, IconId* object, int16_t* kind)
{
    return resp_hot_object_under(response, point, under.get(), object, kind) != 0;
}

// Whether the area holds the point (the hot object under it for a HotObject).
bool holds(
    const CursorArea& area, uint16_t bits, Point point, Under& under, IconId* object, int16_t* kind)
{
    // The area needs every asked bit (for example OwnCursor and Enabled) and must be active; a
    // response with no rect never holds the point.
    if ((area.flags & bits) != bits || !(area.flags & kAreaActive))
        return false;
    if (resp_kind(area.response) == kRespHotObject)
        return hot_object_at(area.response, point, under, object, kind);
    Rect rect;
    return resp_get_rect(area.response, rect) && point_in(rect, point);
}

// The first area holding the point: the waiting interaction's own leading run last.
const CursorArea* search(uint16_t bits, Point point, IconId* object, int16_t* kind)
{
    Under under(point);
    const std::vector<CursorArea>& areas = s_cursor.areas;
    size_t lead = 0;
    const KernelContext& context = exec_context();
    // With areas A1 and A2 of the waiting interaction followed by B1, lead is 2 and the order
    // tried is B1, A1, A2; without a waiting interaction the table order stands.
    if (context.state == kStateWaiting && node_kind(context.icon) == kKindInteraction)
        while (lead < areas.size() && areas[lead].interaction == context.icon)
            lead++;
    for (size_t n = 0; n < areas.size(); n++) {
        const CursorArea& area = areas[(n + lead) % areas.size()];
        if (holds(area, bits, point, under, object, kind))
            return &area;
    }
    return nullptr;
}

void trace_shown(const Shown& shown)
{
    if (!trace_on(kTraceInput))
        return;
    std::string what = shown.kind == Shown::hidden ? "hidden"
        : shown.kind == Shown::cursor              ? std::to_string(curs_to_number(shown.stored))
                                                   : std::to_string(curs_to_number(curs_default()));
    trace_line(kTraceInput, "cursor " + what);
}

void show(const Shown& wanted)
{
    // Skipping an unchanged choice keeps the platform cursor from being set again on every call;
    // choose_again resets shown to unknown to force it.
    if (wanted == s_cursor.shown)
        return;
    s_cursor.shown = wanted;
    switch (wanted.kind) {
    case Shown::hidden: plat::set_cursor({}); break;
    case Shown::cursor: (void)curs_set(wanted.stored); break;
    default: curs_restore_default(); break;
    }
    trace_shown(wanted);
}

void choose_cursor(Point point)
{
    Shown wanted;
    wanted.kind = Shown::standard_default;
    int32_t number = 0;
    IconId object = 0;
    int16_t kind = 0;
    // An object's own cursor wins over any area; the areas need their own cursor, enabled and
    // active, and the first one found gives the cursor.
    if (resp_object_cursor_at(point, number)) {
        wanted.kind = number == kObjectHidesCursor ? Shown::hidden : Shown::cursor;
        wanted.stored = curs_from_number(0, number);
    } else if (const CursorArea* area
        = search(kAreaOwnCursor | kAreaEnabled, point, &object, &kind)) {
        wanted.kind = Shown::cursor;
        wanted.stored = curs_for_icon(area->response);
    }
    show(wanted);
}

bool pointer(Point& out)
{
    plat::WindowHandle window = screen_window();
    // No window or a failed conversion gives false, and resp_cursor_in_area then does nothing; a
    // success leaves the point in stage coordinates.
    if (!window || !plat::get_cursor_pos(out) || !plat::screen_to_client(window, out))
        return false;
    screen_point_to_stage(out);
    return true;
}

int match_areas(Point point, bool allow_match, bool allow_take)
{
    Match& current = s_cursor.match;
    // While the pointer stays in the current match (the same hot object for a HotObject, the rect
    // captured at the take otherwise), matching is switched off, so staying neither clears the
    // match nor flushes erases.
    if (allow_match && current.response) {
        IconId object = 0;
        int16_t kind = 0;
        Under under(point);
        bool still = resp_kind(current.response) == kRespHotObject
            ? hot_object_at(current.response, point, under, &object, &kind)
                && object == current.object
            : point_in(current.area, point);
        if (still)
            allow_match = false;
    }
    IconId object = 0;
    int16_t kind = 0;
    const CursorArea* found = search(kAreaInArea | kAreaEnabled, point, &object, &kind);
    // A new match is another response, or the same HotObject response over another object; without
    // allow_take it is only reported with 1, and nothing changes.
    if (found && (found->response != current.response || (object && object != current.object))) {
        if (!allow_take)
            return 1;
        IconId response = found->response;
        Rect rect;
        (void)resp_get_rect(response, rect);
        current = Match { response, object, kind, rect };
        if (resp_kind(response) == kRespHotObject)
            resp_set_object_matched(response, object);
        // The take happens only after current is set, so a later call with the pointer still here
        // finds the match and does not take again.
        resp_take(response, 1);
        if (node_get_attr(response, kAttrEraseMoment) == 0)
            judge_defer_erase(response);
        return 1;
    }
    // Reached when no area holds the point and the pointer is out of the old match: the match
    // clears, and deferred erases flush once if a refresh asked for it.
    if (!found && allow_match) {
        current = Match {};
        if (s_cursor.flush_on_leave) {
            s_cursor.flush_on_leave = false;
            judge_flush_deferred_erase();
        }
    }
    return 0;
}

// The response kinds' messages to a cursor area.
void area_message(IconId response, int message, int position)
{
    switch (message) {
    case kRmActivate: {
        uint16_t flags = uint16_t((node_get_attr(response, kAttrCursor) ? kAreaOwnCursor : 0)
            | (resp_is_cursor_in_area_response(response) ? kAreaInArea : 0));
        bool listed = false;
        // Scans for the response's icon number among the perpetual nodes; a perpetual response
        // that already has an area keeps it and its place, any other is (re)added at the given
        // position.
        for (int n = 1; n <= resp_perpetual_count() && !listed; n++)
            listed = resp_perpetual_node(n) == node_icon_number(response);
        if (!(listed && resp_cursor_area_exists(response)))
            resp_cursor_area_add(response, position, flags);
        (void)resp_cursor_in_area(nullptr, true, false); // the cursor for the new areas
        break;
    }
    case kRmDeactivate: resp_cursor_area_remove(response); break;
    case kRmJudgingStarts: resp_cursor_area_enable(response, false); break;
    // The next time the pointer is found outside every area, the deferred erases are flushed.
    case kRmRefresh: s_cursor.flush_on_leave = true; [[fallthrough]];
    case kRmRefreshAfterCall:
        resp_cursor_area_enable(response, true);
        (void)resp_cursor_in_area(nullptr, true, false);
        break;
    case kRmActiveTrue:
    case kRmActiveFalse:
        resp_cursor_area_active(response, message == kRmActiveTrue);
        (void)resp_cursor_in_area(nullptr, false, false);
        break;
    default: break;
    }
}

std::vector<uint8_t> encode_areas()
{
    // Entries are written one after another in table order, which restore keeps.
    std::vector<uint8_t> bytes(s_cursor.areas.size() * kAreaBytes);
    for (size_t n = 0; n < s_cursor.areas.size(); n++)
        (void)plat::write_fields(
            cursor_area_fields, s_cursor.areas[n], bytes.data() + n * kAreaBytes, kAreaBytes);
    return bytes;
}

std::vector<uint8_t> encode_overrides()
{
    std::vector<std::pair<IconId, Rect>> overrides = resp_area_overrides();
    std::vector<uint8_t> bytes(overrides.size() * kOverrideBytes);
    for (size_t n = 0; n < overrides.size(); n++)
        (void)plat::write_fields(area_override_fields,
            AreaOverride { overrides[n].first, overrides[n].second },
            bytes.data() + n * kOverrideBytes, kOverrideBytes);
    return bytes;
}

int save_record(uint16_t& record, const std::vector<uint8_t>& bytes)
{
    // Nothing to save and no record yet: no record is made. Once made, a record is kept and
    // rewritten, even with zero bytes.
    if (bytes.empty() && record == 0)
        return 0;
    // A zero from urec_new_id is the only out-of-memory case here.
    if (record == 0 && (record = urec_new_id()) == 0)
        return kErrOutOfMemory;
    return urec_write(record, bytes.data(), bytes.size());
}

// A response of the running piece that may own an area: HotSpot, HotObject or Button.
bool area_response(IconId response)
{
    // Restored entries pass this check, so a response outside the running piece or not under an
    // interaction is dropped.
    if (!exec_piece_icon_ok(response, 0) || !node_parent_is_interaction(response))
        return false;
    int kind = resp_kind(response);
    return kind == kRespHotSpot || kind == kRespHotObject || kind == kRespButton;
}

int read_record(uint16_t record, uint16_t count, size_t entry, std::vector<uint8_t>& out)
{
    out.clear();
    // Record 0 is valid only with a count of 0; otherwise the size must match exactly, for example
    // 3 areas in 30 bytes.
    if (record == 0)
        return count == 0 ? 0 : kErrStateSize;
    if (urec_read(record, out) != 0)
        return kErrOutOfMemory;
    return out.size() == size_t(count) * entry ? 0 : kErrStateSize;
}

int restore(const uint8_t* state)
{
    CursorSavedState saved;
    (void)plat::read_fields(cursor_state_fields, state, size_t(kCursorAreasSavedSize), saved);
    // kept is taken before either record is read, so it holds the saved bytes even when restore
    // then fails.
    std::memcpy(s_cursor.kept, saved.kept, sizeof s_cursor.kept);
    uint16_t areas_record = saved.areas_record;
    uint16_t areas_count = saved.areas_count;
    uint16_t overrides_record = saved.overrides_record;
    uint16_t overrides_count = saved.overrides_count;
    std::vector<uint8_t> areas, overrides;
    // Both records are read before the table changes, so a failure leaves it as forget left it.
    if (int error = read_record(areas_record, areas_count, kAreaBytes, areas))
        return error;
    if (int error = read_record(overrides_record, overrides_count, kOverrideBytes, overrides))
        return error;
    s_cursor.areas_record = areas_record;
    s_cursor.overrides_record = overrides_record;
    for (size_t at = 0; at < areas.size(); at += kAreaBytes) {
        CursorArea area {};
        (void)plat::read_fields(cursor_area_fields, &areas[at], kAreaBytes, area);
        // The interaction is taken from the response's parent now, not from the saved value.
        area.interaction = node_parent(area.response);
        if (area_response(area.response) && !area_of(area.response)) // others are passed over
            s_cursor.areas.push_back(area);
    }
    for (size_t at = 0; at < overrides.size(); at += kOverrideBytes) {
        AreaOverride stored;
        (void)plat::read_fields(area_override_fields, &overrides[at], kOverrideBytes, stored);
        IconId response = stored.response;
        Rect r = stored.area;
        // Each edge is clamped to -1000..2000 and right and bottom are kept at least left and top:
        // left 2500 and right 100 become 2000 and 2000, an empty width.
        r.left = std::clamp(r.left, -1000, 2000);
        r.top = std::clamp(r.top, -1000, 2000);
        r.right = std::max(std::clamp(r.right, -1000, 2000), r.left);
        r.bottom = std::max(std::clamp(r.bottom, -1000, 2000), r.top);
        if (area_response(response))
            resp_area_override_put(response, r);
    }
    return 0;
}

void write_state(ModuleMessage* message)
{
    // The size is always set, so a null state just asks the size.
    message->size = kCursorAreasSavedSize;
    if (!message->state)
        return;
    CursorSavedState saved { {}, s_cursor.areas_record, uint16_t(s_cursor.areas.size()),
        s_cursor.overrides_record, uint16_t(resp_area_overrides().size()) };
    std::memcpy(saved.kept, s_cursor.kept, sizeof saved.kept);
    (void)plat::write_fields(
        cursor_state_fields, saved, message->state, size_t(kCursorAreasSavedSize));
}

// Records and kept bytes are left alone; the module's callers zero or refill them.
void forget()
{
    s_cursor.areas.clear();
    s_cursor.match = Match {};
    s_cursor.shown = Shown {};
    s_cursor.flush_on_leave = false;
}

void choose_again()
{
    // Forgetting the shown cursor makes the next choice apply; matching is off, so nothing is
    // taken.
    s_cursor.shown = Shown {};
    (void)resp_cursor_in_area(nullptr, false, false);
}

// The edit fields hide the pointer after a key through this module, which knows what shows.
const EditHooks kEditHooks { resp_cursor_clear };

void set_hooks(bool on)
{
    struct Areas final : CursorAreaHooks {
        void message(IconId response, int message, int position) override
        {
            area_message(response, message, position);
        }
    };
    // One static object; switching off installs null for both hooks.
    static Areas areas;
    provider_install<CursorAreaHooks>(on ? &areas : nullptr);
    edit_set_hooks(on ? &kEditHooks : nullptr);
}

} // namespace

bool resp_cursor_pointer_in(IconId response) { return s_cursor.match.response == response; }

void resp_cursor_show_default_again()
{
    if (s_cursor.shown.kind == Shown::standard_default)
        curs_restore_default();
}

void resp_cursor_area_add(IconId response, int position, uint16_t flags)
{
    resp_cursor_area_remove(response);
    // A new area is always enabled; Active follows the response's condition as it is now.
    flags |= kAreaEnabled;
    if (resp_active_condition(response))
        flags |= kAreaActive;
    CursorArea area { flags, response, node_parent(response) };
    // position counts from 1: 0 or less inserts at the front, and past the end appends; 7 with 3
    // areas puts it at index 3.
    size_t at = std::clamp<size_t>(size_t(std::max(position, 1)) - 1, 0, s_cursor.areas.size());
    s_cursor.areas.insert(s_cursor.areas.begin() + long(at), area);
    (void)trig_register(kTrigResponse, response, kPropRespActive, 0, 0);
}

bool resp_cursor_area_exists(IconId response) { return area_of(response); }

void resp_cursor_area_remove(IconId response)
{
    CursorArea* area = area_of(response);
    if (!area)
        return;
    bool own = area->flags & kAreaOwnCursor;
    std::erase_if(s_cursor.areas, [&](const CursorArea& a) { return a.response == response; });
    // A removed response can no longer be the match.
    if (s_cursor.match.response == response)
        s_cursor.match = Match {};
    // Only an area that set its own cursor can have changed what shows, so only then is the cursor
    // chosen again, without matching.
    if (own)
        (void)resp_cursor_in_area(nullptr, false, false);
}

void resp_cursor_area_enable(IconId response, bool on)
{
    if (CursorArea* area = area_of(response))
        area->flags = on ? area->flags | kAreaEnabled : area->flags & ~kAreaEnabled;
}

void resp_cursor_area_active(IconId response, bool on)
{
    if (CursorArea* area = area_of(response))
        area->flags = on ? area->flags | kAreaActive : area->flags & ~kAreaActive;
}

const std::vector<CursorArea>& resp_cursor_areas() { return s_cursor.areas; }

bool resp_cursor_in_area(const Point* point, bool allow_match, bool allow_take)
{
    Point at {};
    if (point)
        at = *point;
    else if (!pointer(at))
        return false;
    // The cursor is chosen before matching, so it is right even when matching returns early.
    choose_cursor(at);
    return match_areas(at, allow_match, allow_take);
}

void resp_cursor_clear()
{
    Shown hidden;
    hidden.kind = Shown::hidden;
    show(hidden);
}

bool resp_cursor_hidden() { return s_cursor.shown.kind == Shown::hidden; }

bool resp_is_cursor_in_area_response(IconId response)
{
    // A click kind counts only with the in-area attribute set and the double-click attribute
    // clear.
    return resp_kind_is_click(resp_kind(response)) && node_get_attr(response, kAttrInArea)
        && !node_get_attr(response, kAttrDoubleClick);
}

IconId resp_cursor_matched() { return s_cursor.match.response; }

int resp_cursor_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        // Init starts from an empty table and zero records, and writes that state back.
        forget();
        std::memset(s_cursor.kept, 0, sizeof s_cursor.kept);
        s_cursor.areas_record = s_cursor.overrides_record = 0;
        write_state(message);
        choose_again();
        return 0;
    case kModRestore: {
        forget();
        s_cursor.areas_record = s_cursor.overrides_record = 0;
        // Any later failure forgets the table again, so a bad restore leaves no areas.
        if (message->size != kCursorAreasSavedSize || !message->state)
            return kErrStateSize;
        int error = restore(message->state);
        if (error)
            forget();
        choose_again();
        return error;
    }
    case kModSave: {
        if (message->size != kCursorAreasSavedSize || !message->state)
            return kErrStateSize;
        // Both records are written even when the first fails, and the state is still written.
        int error = save_record(s_cursor.areas_record, encode_areas());
        // Only the first error is returned.
        if (int other = save_record(s_cursor.overrides_record, encode_overrides()); error == 0)
            error = other;
        write_state(message);
        return error;
    }
    case kModRelease:
    case kModDelete:
        // Delete removes the records, release only releases them; either way the numbers go back
        // to 0.
        for (uint16_t record : { s_cursor.areas_record, s_cursor.overrides_record })
            if (record) {
                if (message->message == kModDelete)
                    (void)urec_delete(record);
                else
                    urec_release(record);
            }
        forget();
        s_cursor.areas_record = s_cursor.overrides_record = 0;
        return 0;
    case kModSuspend:
    case kModResume: choose_again(); return 0;
    default: return 0;
    }
}

void resp_cursor_install()
{
    modmsg_register(kSlotCursorAreas, resp_cursor_module);
    set_hooks(true);
}

void resp_cursor_reset()
{
    set_hooks(false);
    forget();
    // The full reset also clears the records and kept bytes that forget leaves.
    s_cursor = CursorState {};
}
