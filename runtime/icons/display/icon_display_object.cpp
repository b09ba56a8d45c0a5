#include "runtime/icons/display/icon_display_object.h"

#include "platform/gdi/mapping.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/trace.h"
#include "runtime/calc/interp/embedded.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/display/picture/pig_hit.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/display/screen/refresh_paint.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/plugins/media/media_picture.h"
#include "runtime/plugins/ole/ole_member.h"
#include "runtime/store/rec_store.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/text/text_obj.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

constexpr size_t kMediaDataStart = 46; // the media element's stored data begins here
constexpr int32_t kHitGrow = 2;
constexpr int32_t kAnswerPictureHit = 0xFFFF;

// --- the content record ---------------------------------------------------------------------

// The record of the icon's picture, or 0 when it has none.
RecordId content_id(IconId icon)
{
    IconId owner = lib_resolve_icon(icon);
    uint16_t number = lib_icon_content_record(icon);
    if (owner == 0 || number == 0)
        return 0;
    return rec_make_id(uint32_t(node_icon_slot(owner)), number);
}

// The icon's picture record, held while in scope; empty without content or when it cannot be read.
class ContentRecord {
public:
    explicit ContentRecord(IconId icon)
        : id_(content_id(icon))
    {
        if (id_ == 0)
            return;
        wanted_ = true;
        slot_ = int32_t(rec_id_slot(id_));
        picture_ = rec_get(id_);
        if (!picture_)
            error_ = rec_error_word();
    }
    ~ContentRecord()
    {
        if (picture_)
            rec_release(id_, kReleaseOne);
    }
    ContentRecord(const ContentRecord&) = delete;
    ContentRecord& operator=(const ContentRecord&) = delete;

    MemHandle picture() const { return picture_; }
    int32_t slot() const { return slot_; }
    // The store's error when the icon names a record that could not be read, else 0.
    int error() const { return wanted_ ? error_ : 0; }

private:
    bool wanted_ = false;
    int32_t slot_ = 0;
    RecordId id_ = 0;
    MemHandle picture_ {};
    int error_ = 0;
};

// --- building the members -------------------------------------------------------------------

struct BuildRun : PigStream {
    DisplayBuild* build = nullptr;
};

DisplayBuild& build_of(PigStream* stream) { return *static_cast<BuildRun*>(stream)->build; }

// The element's data after its head, in a movable block: 0, 11 when the record is shorter than
// its head, 8 without memory.
int copy_data(const PigStream* stream, MemHandle& out)
{
    if (stream->record_length < kEmbeddedHead)
        return kErrDamagedRecord;
    out = mem_alloc_copy(stream->record + kEmbeddedHead, stream->record_length - kEmbeddedHead);
    return out ? 0 : 8;
}

// Makers answer the run's result: a nonzero one stops it, and the error is kept.
int stop_with(DisplayBuild& build, int error)
{
    if (error != 0 && build.error == 0)
        build.error = error;
    return error;
}

// Text and OLE members are made from a copy of the element's data.
using CopiedMaker = int (*)(MemHandle data, DisplayBuild& build);
int build_from_copy(PigStream* stream, CopiedMaker maker)
{
    DisplayBuild& build = build_of(stream);
    if (!maker)
        return 0;
    MemHandle data {};
    if (int error = copy_data(stream, data))
        return stop_with(build, error);
    return stop_with(build, maker(data, build));
}

// A text element's member: a text object from the stored text, its bounds joined to the build's.
int text_member(MemHandle data, DisplayBuild& build)
{
    Rect bounds {};
    int16_t index = int16_t(build.member_index++);
    uint32_t id = text_obj_create(data, build.icon, int16_t(build.file_slot), build.plane, true,
        *build.members, &bounds, index);
    mem_free(data);
    // A text that cannot be unpacked shows nothing; the picture goes on.
    if (id != 0) {
        Rect united;
        plat::union_rect(united, build.bounds, bounds);
        build.bounds = united;
    }
    return 0;
}

// A text member read for its characters only, nothing built: the text as the learner sees
// it, its embedded values evaluated for the icon; a text whose styles cannot be unpacked gives
// its stored characters, one that cannot be read at all keeps its number, empty.
int collect_text(MemHandle data, DisplayBuild& build)
{
    build.member_index++;
    std::string out;
    auto* bytes = static_cast<uint8_t*>(mem_lock(data));
    size_t size = bytes ? mem_size(data) : 0;
    if (EditHandle field
        = bytes ? edit_unpack(bytes, size, int16_t(build.file_slot), {}) : EditHandle {}) {
        (void)eval_embedded_text(edit_embed_text(field), build.icon, kEmbedEvaluate);
        out = edit_shown_text(field, 0, edit_text_length(field));
        edit_destroy(field);
    } else if (bytes) {
        int32_t length = 0;
        if (const char* text = edit_stored_text(bytes, size, &length))
            out.assign(text, size_t(length));
    }
    build.texts->push_back(std::move(out));
    if (bytes)
        mem_unlock(data);
    mem_free(data);
    return 0;
}

int build_text(PigStream* stream)
{
    return build_from_copy(stream, build_of(stream).texts ? collect_text : text_member);
}

// A build that only collects texts makes no media or OLE members.
int build_ole(PigStream* stream)
{
    return build_from_copy(stream, build_of(stream).texts ? nullptr : icon_ole_member);
}

int build_media(PigStream* stream)
{
    DisplayBuild& build = build_of(stream);
    if (stream->record_length < kMediaDataStart)
        return stop_with(build, kErrDamagedRecord);
    if (build.texts)
        return 0;
    return stop_with(
        build, icon_media_member(stream->record, stream->record_length, stream->style, build));
}

// --- the record -----------------------------------------------------------------------------

void set_placement(uint8_t* object, const Rect& rect)
{
    dobj_set_rect(object, kPicturePlacement, rect);
}
Rect saved_placement(const uint8_t* object) { return dobj_rect(object, kPictureSaved); }
bool has_members(const uint8_t* object) { return group_members(object).used > 2; }

// The picture lies over its whole bounds and those are all it covers: the refresh need not
// paint what lies behind it.
bool covers_all(const uint8_t* object)
{
    return load_u16le(object + kPictureCover) != 0 && (dobj_flags(object) & kDobjVisible)
        && plat::equal_rect(dobj_rect(object, kDobjBounds), icon_picture_placement(object));
}

Point draw_origin(const uint8_t* object)
{
    Rect placement = icon_picture_placement(object);
    return Point { placement.left, placement.top };
}

// --- messages -------------------------------------------------------------------------------

// The picture being drawn: its update list, where its coordinates land on the stage, and its
// members, drawn in their turn as the picture reaches their elements.
struct DrawingPicture {
    RectList update = 0;
    Point offset {};
    uint8_t* object = nullptr;
    plat::DcHandle dc {};
    Point stage_origin {}; // the DC's window origin as the refresh gave it, for the members
    DisplayMsgArg fresh; // each member's argument
    DisplayList members;
    uint8_t* next = nullptr; // the member the picture reaches next
    RectList running = 0; // the list that runs on through the members
};
DrawingPicture* s_drawing = nullptr;

// Each element is drawn only where it meets the update list, cut to what it meets there.
int clip_to_update(const Rect* element, uint32_t, Rect* out)
{
    Rect placed = *element;
    plat::offset_rect(placed, s_drawing->offset.x, s_drawing->offset.y);
    if (!rlist_intersect_bounds(s_drawing->update, placed, *out))
        return 0;
    plat::offset_rect(*out, -s_drawing->offset.x, -s_drawing->offset.y);
    return 1;
}

// Draws the members from the next one up to (not including) stop, or to the end.
void draw_members_until(DrawingPicture& d, const uint8_t* stop)
{
    for (; d.next && d.next != stop; d.next = dlist_next(d.next)) {
        if (dobj_flags(d.next) & d.fresh.sub_code)
            d.running = dlist_draw_object(d.next, d.running, d.fresh);
    }
}

// An embedded element of the picture: the next member, when it is the element's, is drawn
// now in stage coordinates, so that later elements of the picture lie over it.
int draw_member_in_turn(uint32_t kind)
{
    DrawingPicture& d = *s_drawing;
    if (!d.next || dobj_kind(d.next) != kind)
        return 0;
    uint8_t* member = d.next;
    Point run_origin {};
    plat::get_window_org_ex(d.dc, run_origin);
    plat::set_window_org_ex(d.dc, d.stage_origin.x, d.stage_origin.y, nullptr);
    draw_members_until(d, dlist_next(member));
    // The member chose its own clip: the picture's goes back for the elements after it, set
    // in stage coordinates as the refresh set it.
    Rect bounds = dobj_rect(d.object, kDobjBounds);
    (void)rlist_select_clip(d.update, &bounds, d.dc);
    plat::set_window_org_ex(d.dc, run_origin.x, run_origin.y, nullptr);
    return 0;
}

int text_in_turn(PigStream*) { return draw_member_in_turn(kDobjMemberKinds + kMemberHotText); }
int ole_in_turn(PigStream*) { return draw_member_in_turn(kDobjMemberKinds + kMemberOle); }
int media_in_turn(PigStream*) { return draw_member_in_turn(kDobjMemberKinds + kMemberMedia); }

int32_t draw(uint8_t* object, DisplayMsgArg& arg)
{
    refresh_sound_service();
    IconId icon = dobj_icon_of(object);
    RecordId record = content_id(icon);
    if (record == 0)
        return 0;
    Rect bounds = dobj_rect(object, kDobjBounds);
    RectList update = dobj_list_word(object, kDobjUpdate);
    if (!rlist_select_clip(update, &bounds, arg.dc))
        return 0;
    Point origin = draw_origin(object);
    Rect authored = icon_picture_authored(object);
    DrawingPicture drawing;
    drawing.update = update;
    drawing.offset = Point { origin.x - authored.left, origin.y - authored.top };
    drawing.object = object;
    drawing.dc = arg.dc;
    plat::get_window_org_ex(arg.dc, drawing.stage_origin);
    drawing.fresh.sub_code = int16_t(arg.sub_code & kDobjPlaneBits);
    drawing.fresh.dc = arg.dc;
    drawing.running = update;
    if (has_members(object)) {
        drawing.members = group_members(object);
        if (dlist_lock(drawing.members))
            drawing.next = dlist_first(drawing.members);
        else
            drawing.members = DisplayList {};
    }
    DrawingPicture* outer = s_drawing;
    s_drawing = &drawing;
    PigRecordDrawRequest request;
    request.record = record;
    request.dc = arg.dc;
    request.origin = &origin;
    request.rect_routine = clip_to_update;
    request.text = text_in_turn;
    request.ole = ole_in_turn;
    request.media = media_in_turn;
    request.icon = icon;
    // Objects on the bottom plane are painted once into it: their images need not be kept.
    if ((dobj_flags(object) & kDobjPlaneBits) != kDobjPlaneBottom)
        request.flags = kPigCacheKeep;
    uint32_t kept = pig_set_background_color(pal_background_color());
    int result = pig_draw_record(&request);
    pig_set_background_color(kept);
    // Members the picture did not reach (a picture cut short, or members of its own) follow.
    if (result == 0)
        draw_members_until(drawing, nullptr);
    s_drawing = outer;
    if (drawing.members.block)
        dlist_unlock(drawing.members);
    if (result != 0) {
        dobj_send(object, kMsgDropUpdate, nullptr);
        exec_report_display_error(icon, result);
        return 0;
    }
    return drawing.members.block ? int32_t(drawing.running) : 0;
}

// Message 40: the picture's silhouette where the object shows it.
int32_t highlight(uint8_t* object, DisplayMsgArg& arg)
{
    IconId icon = dobj_icon_of(object);
    ContentRecord content(icon);
    if (!content.picture())
        return 0;
    Rect placement = icon_picture_placement(object), authored = icon_picture_authored(object);
    (void)pig_draw_offset(arg.dc, content.picture(), content.slot(), icon,
        placement.left - authored.left, placement.top - authored.top);
    return 0;
}

// Whether the picture itself is hit at the point, in stage coordinates.
bool picture_hit(const uint8_t* object, int32_t x, int32_t y)
{
    ContentRecord content(dobj_icon_of(object));
    if (!content.picture())
        return false;
    Rect placement = icon_picture_placement(object);
    Rect authored = icon_picture_authored(object);
    Point at { x + authored.left - placement.left, y + authored.top - placement.top };
    Rect test { at.x, at.y, at.x, at.y };
    plat::inflate_rect(test, kHitGrow, kHitGrow);
    return pig_hit_test(content.picture(), content.slot(), at.x, at.y, &test, 0) == kPigHit;
}

bool in_bounds(const uint8_t* object, const DisplayMsgArg& arg)
{
    return plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg.x, arg.y });
}

int32_t hit(uint8_t* object, DisplayMsgArg& arg)
{
    if (!in_bounds(object, arg))
        return 0;
    if (group_handler(object, kMsgHitTest, &arg) != 0)
        return kAnswerPictureHit;
    if (!picture_hit(object, arg.x, arg.y))
        return 0;
    arg.caller_data = object;
    return kAnswerPictureHit;
}

int32_t hit_by_point(uint8_t* object, DisplayMsgArg& arg)
{
    if (arg.sub_code != 0 || !in_bounds(object, arg))
        return 0;
    if (group_handler(object, kMsgHitByPoint, &arg) != 0)
        return 1;
    if (!picture_hit(object, arg.x, arg.y))
        return 0;
    arg.object_id = -1;
    return 1;
}

// The members' updates become the object's own; when the picture covers all it occupies,
// what falls inside it stays with it and only the rest is handed back.
int32_t take_damage(uint8_t* object, DisplayMsgArg& arg)
{
    DisplayList members = group_members(object);
    if (dlist_lock(members)) {
        for (uint8_t* member = dlist_first(members); member; member = dlist_next(member)) {
            RectList own = rlist_append_list(
                dobj_list_word(object, kDobjUpdate), dobj_list_word(member, kDobjUpdate));
            dobj_set_list_word(object, kDobjUpdate, own);
            dobj_set_list_word(member, kDobjUpdate, 0);
        }
        dlist_unlock(members);
    }
    RectList answer = RectList(group_handler(object, kMsgTakeDamage, &arg));
    if (!covers_all(object))
        return answer;
    RectList inside = 0, outside = 0;
    rlist_split_inside(answer, icon_picture_placement(object), inside, outside);
    dobj_set_list_word(
        object, kDobjUpdate, rlist_append_list(dobj_list_word(object, kDobjUpdate), inside));
    return outside;
}

int32_t set_bounds(uint8_t* object, DisplayMsgArg& arg)
{
    Rect placement = saved_placement(object);
    rect_map(placement, dobj_rect(object, kDobjBounds), arg.rect, 0);
    set_placement(object, placement);
    group_handler(object, kMsgSetBounds, &arg);
    icon_picture_unite_placement(object);
    return 0;
}

// The icon's triggers of kind 3 (its members' and its place's and layer's) go with its object.
int32_t destroy(uint8_t* object, DisplayMsgArg& arg)
{
    IconId icon = dobj_icon_of(object);
    int32_t answer = group_handler(object, kMsgDestroy, &arg);
    if (!dobj_icon_exists(icon, 0))
        trig_unregister(icon, kTrigDisplay);
    return answer;
}

int32_t erase(uint8_t* object, DisplayMsgArg& arg)
{
    IconId mover = icon_picture_shown_by(object);
    if (mover != 0 && mover != dobj_icon_of(object) && session_sync_waits_mode2())
        exec_sync_event(2, kKindMotion, mover);
    return group_handler(object, kMsgErase, &arg);
}

} // namespace

int icon_ole_member(MemHandle data, DisplayBuild& build)
{
    uint32_t id = ole_member_append(data, build.icon, build.plane, *build.members);
    mem_free(data);
    if (id == 0)
        return 8;
    DlistLock lock(*build.members);
    if (const uint8_t* member = lock ? dlist_find(*build.members, id) : nullptr) {
        Rect bounds = dobj_rect(member, kDobjBounds);
        Rect united;
        plat::union_rect(united, build.bounds, bounds);
        build.bounds = united;
        if (trace_on(kTraceOle)) {
            std::string line = "ole member " + std::to_string(node_icon_number(build.icon)) + " ";
            if (ole_member_item(member)) {
                int32_t width = 0, height = 0;
                ole_member_picture_size(member, width, height);
                for (int32_t v : { bounds.left, bounds.top, bounds.right, bounds.bottom })
                    line += std::to_string(v) + " ";
                line += "picture " + std::to_string(width) + " " + std::to_string(height);
            } else {
                line += "refused";
            }
            trace_line(kTraceOle, line);
        }
    }
    // What the OLE functions answer may differ now.
    for (int32_t function : { 31164, 31166, 31167 })
        trig_mark(kTrigSystemFunction, function);
    return 0;
}

int icon_media_member(
    const uint8_t* record, uint32_t length, const DrawStyle* style, DisplayBuild& build)
{
    uint8_t member[kMediaMemberRecordSize] = {};
    std::unique_ptr<MediaObject> object;
    int r = media_picture_prepare(record, length, build.icon, build.plane, style, member, object);
    if (r == 0)
        r = object->attach(1, member, build.members);
    if (r != 0)
        return r;
    // The member in the list owns the object now.
    (void)object.release();
    Rect united;
    plat::union_rect(united, build.bounds, dobj_rect(member, kDobjBounds));
    build.bounds = united;
    return 0;
}

Rect icon_picture_placement(const uint8_t* object) { return dobj_rect(object, kPicturePlacement); }
Rect icon_picture_authored(const uint8_t* object) { return dobj_rect(object, kPictureAuthored); }
void icon_picture_unite_placement(uint8_t* object)
{
    Rect united;
    plat::union_rect(united, dobj_rect(object, kDobjBounds), icon_picture_placement(object));
    dobj_set_rect(object, kDobjBounds, united);
}
IconId icon_picture_shown_by(const uint8_t* object)
{
    return load_u32le(dobj_icon_tail(object) + kIconTailShownBy);
}
void icon_picture_set_shown_by(uint8_t* object, IconId icon)
{
    store_u32le(dobj_icon_tail(object) + kIconTailShownBy, icon);
}

namespace {

// LayerDisplay's override, which the icon's next display takes.
struct {
    IconId icon = 0;
    int32_t layer = 0;
} s_override;

} // namespace

void icon_layer_override(IconId icon, int32_t layer)
{
    s_override.icon = icon;
    s_override.layer = layer;
}

void icon_layer_override_get(IconId& icon, int32_t& layer)
{
    icon = s_override.icon;
    layer = s_override.layer;
}

int32_t icon_display_layer(IconId icon)
{
    IconId override_icon = 0;
    int32_t layer = 0;
    icon_layer_override_get(override_icon, layer);
    return override_icon != 0 && override_icon == icon ? layer
                                                       : icon_eval_property_int16(icon, kPropLayer);
}

uint16_t icon_display_plane(IconId icon, int32_t layer)
{
    if (node_get_attr(icon, kAttrDirectToScreen))
        return kDobjPlaneScreen;
    return layer > 0 ? kDobjPlaneMiddle : kDobjPlaneBottom;
}

int icon_display_build(MemHandle picture, DisplayBuild& build)
{
    BuildRun run;
    run.build = &build;
    if (int error = pig_open(picture, build.file_slot, &run))
        return error;
    DrawStyle style; // the state opcodes change a style of the run's own
    pig_style_init(&style);
    run.style = run.spare_style = &style;
    PigHandlerTable table;
    pig_table_init_base(&table);
    table.slots[kPigOpText] = build_text;
    table.slots[kPigOpOle] = build_ole;
    table.slots[kPigOpMedia] = build_media;
    int result = pig_exec(&run, &table, kPigHighestOpcode);
    pig_close(&run);
    pig_style_free(&style);
    return build.error != 0 ? build.error : result;
}

int icon_display_texts(IconId icon, std::vector<std::string>& out)
{
    ContentRecord content(icon);
    if (!content.picture())
        return content.error() == 0 ? 1 : 0;
    DisplayList members;
    DisplayBuild build;
    build.members = &members;
    build.icon = icon;
    build.file_slot = content.slot();
    build.texts = &out;
    int error = icon_display_build(content.picture(), build);
    dlist_free(members);
    return error == 0 ? 1 : 0;
}

uint32_t icon_display_create(IconId icon, uint16_t object_kind)
{
    int32_t layer = icon_display_layer(icon);
    uint16_t plane = icon_display_plane(icon, layer);
    ContentRecord content(icon);
    if (!content.picture()) {
        if (content.error() != 0)
            exec_report_icon_error(icon, content.error());
        else if (object_kind == 0 && node_get_attr(icon, kAttrErasePrevious))
            dobj_erase_from_layer(layer);
        return 0;
    }
    Rect authored {};
    (void)pig_bounds(content.picture(), content.slot(), &authored);
    DisplayList members;
    DisplayBuild build;
    build.members = &members;
    build.icon = icon;
    build.file_slot = content.slot();
    build.plane = plane;
    build.text_option = node_get_attr(icon, kAttrTextOption);
    if (int error = icon_display_build(content.picture(), build)) {
        dlist_free(members);
        exec_report_icon_error(icon, error);
        return 0;
    }
    std::vector<uint8_t> record(kPictureRecordSize + kIconTailSize, 0);
    uint8_t* r = record.data();
    store_u16le(r, uint16_t(kPictureRecordSize));
    group_set_members(r, members);
    Rect bounds;
    plat::union_rect(bounds, build.bounds, authored);
    dobj_set_rect(r, kDobjBounds, bounds);
    dobj_set_rect(r, kPicturePlacement, authored);
    dobj_set_rect(r, kPictureSaved, authored);
    dobj_set_rect(r, kPictureAuthored, authored);
    store_u16le(r + kPictureCover, uint16_t(node_get_attr(icon, kAttrCoverTest) != 0));
    uint32_t id = dobj_create_for_icon(r, kKindDisplayIcon, icon, object_kind, plane, layer);
    if (id == 0)
        dlist_free(members);
    return id;
}

void icon_display_move(Point point, uint8_t* object)
{
    Rect bounds = dobj_rect(object, kDobjBounds);
    Rect moved = bounds;
    rect_center_on(point, moved);
    if (plat::equal_rect(moved, bounds))
        return;
    // The old place is damaged on the plane it lies on now: a plane change may follow before
    // the next refresh collects the object's own lists.
    screen_damage_rect(bounds, dobj_flags(object) & kDobjPlaneBits);
    dobj_send(object, kMsgComputeExtent, nullptr);
    DisplayMsgArg arg;
    arg.rect = moved;
    dobj_send(object, kMsgSetBounds, &arg);
    dobj_send(object, kMsgUpdate, nullptr);
}

int32_t icon_display_object_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    // A record without the picture's fields (a member list alone, or a damaged restore) is
    // a plain group; the group itself falls back to the base when even the list is missing.
    if (dobj_length(object) < kPictureRecordSize + kIconTailSize)
        return group_handler(object, message, &arg);
    switch (message) {
    case kMsgDraw: return draw(object, arg);
    case kMsgHitTest: return hit(object, arg);
    case kMsgUpdate:
    case kMsgDamage:
        if (message == kMsgUpdate)
            dobj_add_update(object, dobj_rect(object, kDobjBounds));
        else
            dobj_add_damage(object, dobj_rect(object, kDobjBounds));
        return group_handler(object, message, &arg);
    case kMsgTakeDamage: return take_damage(object, arg);
    case kMsgSetBounds: return set_bounds(object, arg);
    case kMsgDestroy: return destroy(object, arg);
    case kMsgComputeExtent:
        dobj_set_rect(object, kPictureSaved, icon_picture_placement(object));
        return group_handler(object, message, &arg);
    case kMsgPropertyChanged:
        group_handler(object, message, &arg);
        icon_picture_unite_placement(object);
        return 0;
    case kMsgErase: return erase(object, arg);
    case kMsgWantsUpdate: return covers_all(object) ? 1 : 0;
    case kMsgHighlight: return highlight(object, arg);
    case kMsgHitByPoint: return hit_by_point(object, arg);
    default: return group_handler(object, message, &arg);
    }
}
