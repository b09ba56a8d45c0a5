#include "runtime/plugins/ole/ole_member.h"

#include "platform/gdi/mapping.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/plugins/ole/ole.h"
#include "runtime/plugins/ole/ole_item.h"
#include "runtime/plugins/ole/ole_record.h"

#include <string>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

constexpr int32_t kNoItem = 1223; // the save of a member without an item
constexpr int kNoPicturePaint = 4; // the standard handler without memory for the copy

MemHandle picture_of(const uint8_t* object)
{
    return MemHandle { load_u32le(object + kOleMemberPicture) };
}
IconId icon_of(const uint8_t* object) { return load_u32le(object + kOleMemberIcon); }

void trace(const std::string& line) { trace_line(kTraceOle, "ole " + line); }

std::string node_of(const uint8_t* object)
{
    return std::to_string(node_icon_number(icon_of(object)));
}

// Forgets the item and the picture the record names, releasing them when this object owns
// them (a record restored from saved bytes names another run's).
void drop_item(uint8_t* object)
{
    uint32_t item = ole_member_item(object);
    if (item && ole_item_owned(item, dobj_id(object))) {
        ole_item_release(item);
        mem_free(picture_of(object));
    }
    store_u32le(object + kOleMemberItem, 0);
    store_u32le(object + kOleMemberPicture, 0);
}

OleItemBase* item_of(const uint8_t* object)
{
    return ole_item_owned(ole_member_item(object), dobj_id(object));
}

// The picture stretched into the bounds (SRCCOPY), within the DC's clip.
void paint(const uint8_t* object, plat::DcHandle dc)
{
    int32_t width = 0, height = 0;
    ole_member_picture_size(object, width, height);
    if (width > 0)
        (void)dib_draw(dc, picture_of(object), Rect { 0, 0, width, height },
            dobj_rect(object, kDobjBounds), plat::SRCCOPY);
}

// Message 0: the picture, cut to the stage and the update list.
int32_t draw(uint8_t* object, DisplayMsgArg& arg)
{
    if (!picture_of(object) || !item_of(object) || !dobj_paints_on(object, arg.sub_code))
        return 0;
    Rect clip = dobj_rect(object, kDobjBounds);
    Rect stage;
    if (screen_stage_rect(stage) && !plat::intersect_rect(clip, clip, stage))
        return 0;
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &clip, arg.dc))
        paint(object, arg.dc);
    return 0;
}

bool inside(const uint8_t* object, const DisplayMsgArg& arg)
{
    return plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg.x, arg.y });
}

// Message 66: the record assembled again from the settings, the bounds, the item's storage
// bytes and the picture, written as the member's piece.
int32_t save(uint8_t* object, DisplayMsgArg& arg)
{
    OleItemBase* item = item_of(object);
    if (!item)
        return kNoItem;
    OleRecordHeader settings;
    Rect bounds = dobj_rect(object, kDobjBounds);
    settings.left = int16_t(bounds.left), settings.top = int16_t(bounds.top);
    settings.right = int16_t(bounds.right), settings.bottom = int16_t(bounds.bottom);
    settings.trigger = int16_t(load_u16le(object + kOleMemberTrigger));
    settings.trigger_verb = int16_t(load_u16le(object + kOleMemberTriggerVerb));
    settings.option = int16_t(load_u32le(object + kOleMemberOption));
    settings.as_icon = int16_t(load_u32le(object + kOleMemberAsIcon));
    MemHandle storage = item->save_to_memory();
    MemLock storage_bytes(storage);
    MemHandle picture = picture_of(object);
    MemLock picture_bytes(picture);
    if ((storage && !storage_bytes) || (picture && !picture_bytes)) {
        storage_bytes.unlock();
        mem_free(storage);
        arg.sub_code = kErrOutOfMemory;
        return kErrOutOfMemory;
    }
    std::vector<uint8_t> record = ole_record_assemble(settings,
        { storage_bytes.as<const uint8_t>(), storage ? mem_size(storage) : 0 },
        { picture_bytes.as<const uint8_t>(), picture ? mem_size(picture) : 0 });
    storage_bytes.unlock();
    mem_free(storage);
    if (arg.stream && arg.stream(1, record.data(), int32_t(record.size()), arg.caller_data) == 0)
        trace("saved " + node_of(object) + " bytes " + std::to_string(record.size()));
    return 0;
}

// Message 67: the member made again from its piece; without one it has no item.
int32_t restore(uint8_t* object, const DisplayMsgArg& arg)
{
    // A record from saved bytes names another run's item and picture, unless this run's
    // restore already gave the object its own: only those are released.
    drop_item(object);
    MemHandle piece {};
    if (arg.stream)
        piece = MemHandle { uint32_t(arg.stream(1, nullptr, 0, arg.caller_data)) };
    if (!piece)
        return 0;
    size_t size = mem_size(piece);
    if (ole_object_load(piece, object))
        trace("restored " + node_of(object) + " bytes " + std::to_string(size));
    mem_free(piece);
    return 0;
}

} // namespace

uint32_t ole_member_item(const uint8_t* object) { return load_u32le(object + kOleMemberItem); }

void ole_member_picture_size(const uint8_t* object, int32_t& width, int32_t& height)
{
    width = height = 0;
    MemHandle picture = picture_of(object);
    MemLock bytes(picture);
    DibParts parts;
    if (bytes && dib_parts({ bytes.as<const uint8_t>(), mem_size(picture) }, parts)) {
        width = parts.header.width;
        height = parts.header.height < 0 ? -parts.header.height : parts.header.height;
    }
}

bool ole_object_load(MemHandle stored, uint8_t* object)
{
    MemLock bytes(stored);
    OleRecord record;
    if (!bytes || !ole_record_read({ bytes.as<const uint8_t>(), mem_size(stored) }, record))
        return false;
    const OleRecordHeader& h = record.header;
    // Bounds and settings come from the header whether or not an item can be made.
    dobj_set_rect(object, kDobjBounds, Rect { h.left, h.top, h.right, h.bottom });
    dobj_set_rect(object, kDobjExtent, Rect { h.left, h.top, h.right, h.bottom });
    store_u16le(object + kOleMemberTrigger, uint16_t(h.trigger));
    store_u16le(object + kOleMemberTriggerVerb, uint16_t(h.trigger_verb));
    store_u32le(object + kOleMemberOption, uint32_t(int32_t(h.option)));
    store_u32le(object + kOleMemberAsIcon, uint32_t(int32_t(h.as_icon)));
    auto placeholder
        = std::make_unique<OlePlaceholder>(record.storage.data(), record.storage.size());
    // A placeholder without its copy is discarded: nothing could be saved for it.
    if (!placeholder->valid)
        return false;
    placeholder->trigger = h.trigger;
    placeholder->trigger_verb = h.trigger_verb;
    placeholder->option = h.option;
    placeholder->set_as_icon(h.as_icon);
    MemHandle picture {};
    if (!record.picture.empty()) {
        picture = mem_alloc_copy(record.picture.data(), record.picture.size());
        if (!picture)
            return false;
    }
    uint32_t item = ole_item_add(std::move(placeholder), dobj_id(object));
    if (!item) {
        mem_free(picture);
        return false;
    }
    store_u32le(object + kOleMemberItem, item);
    store_u32le(object + kOleMemberPicture, picture.id);
    return true;
}

uint32_t ole_member_append(MemHandle stored, IconId icon, uint16_t plane, DisplayList& list)
{
    uint8_t record[kOleMemberRecordSize] = {};
    store_u16le(record + kDobjLength, uint16_t(kOleMemberRecordSize));
    dobj_set_kind(record, kOleMemberKind);
    dobj_set_flags(record, uint16_t((plane ? plane : uint16_t(kDobjPlaneBottom)) | kDobjVisible));
    store_u16le(record + kOleMemberTriggerVerb, uint16_t(-1));
    store_u32le(record + kOleMemberOption, 1);
    store_u32le(record + kOleMemberIcon, icon);
    (void)ole_object_load(stored, record);
    uint32_t id = dlist_append(list, record);
    uint32_t item = ole_member_item(record);
    if (id == 0) {
        drop_item(record);
        return 0;
    }
    ole_item_set_owner(item, id);
    return id;
}

int32_t dobj_ole_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    // A record too short for the kind's fields (a damaged restore) is a plain object.
    if (dobj_length(object) < kOleMemberRecordSize)
        return dobj_default_handler(object, message, &arg);
    switch (message) {
    case kMsgDraw: return draw(object, arg);
    case kMsgHitTest:
        if (!item_of(object) || !inside(object, arg))
            return 0;
        arg.caller_data = object;
        return kAnswerHit;
    case kMsgMouseDown:
        // Without OLE no verb runs: the click is the default handler's.
        if (!inside(object, arg))
            return 0;
        return dobj_default_handler(object, message, &arg);
    case kMsgSetBounds: dobj_set_rect(object, kDobjBounds, arg.rect); return 0;
    case kMsgDestroy: drop_item(object); return dobj_default_handler(object, message, &arg);
    case kMsgWindowClosing:
        (void)ole_inplace_deactivate();
        return dobj_default_handler(object, message, &arg);
    case kMsgSaveData: return save(object, arg);
    case kMsgRestoreData: return restore(object, arg);
    default: return dobj_default_handler(object, message, &arg);
    }
}

int ole_draw_picture_object(PigStream* stream)
{
    if (stream->record_length < kEmbeddedHead)
        return kPigOverrun;
    const uint8_t* head = stream->record;
    MemHandle stored = mem_alloc_copy(head + kEmbeddedHead, stream->record_length - kEmbeddedHead);
    if (!stored)
        return kNoPicturePaint;
    uint8_t member[kOleMemberRecordSize] = {};
    store_u16le(member + kDobjLength, uint16_t(kOleMemberRecordSize));
    dobj_set_kind(member, kOleMemberKind);
    bool loaded = ole_object_load(stored, member);
    mem_free(stored);
    // A record that does not hold together shows nothing; the rest of the picture still draws.
    if (!loaded)
        return 0;
    dobj_set_rect(member, kDobjBounds,
        Rect { int16_t(load_u16le(head + 6)), int16_t(load_u16le(head + 8)),
            int16_t(load_u16le(head + 10)), int16_t(load_u16le(head + 12)) });
    paint(member, static_cast<PigDrawRun*>(stream)->dc);
    drop_item(member);
    return 0;
}

void ole_member_install(bool on)
{
    dobj_register_kind(kOleMemberKind, on ? dobj_ole_handler : nullptr);
    pig_draw_set_ole_handler(on ? ole_draw_picture_object : nullptr);
}
