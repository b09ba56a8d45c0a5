/*
 * Turns an embedded picture media record into a Display media object and its member record, and
 * gives picture drawing two hooks built on that. The draw hook prepares the element, attaches it,
 * draws it on the run's DC and destroys it. The cache hook only reads the element and preloads or
 * unloads its data. media_picture_install lends or withdraws both hooks together.
 */
#include "runtime/plugins/media/media_picture.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/display/picture/pig_draw.h"

using plat::load_u16le;

namespace {

Rect rect_at(const uint8_t* p)
{
    // Four little-endian words at offsets 0, 2, 4 and 6, each taken as a signed 16-bit value in
    // that order.
    return Rect { int16_t(load_u16le(p)), int16_t(load_u16le(p + 2)), int16_t(load_u16le(p + 4)),
        int16_t(load_u16le(p + 6)) };
}

} // namespace

int media_picture_prepare(const uint8_t* record, uint32_t length, IconId icon, uint16_t plane,
    const DrawStyle* style, uint8_t* member, std::unique_ptr<MediaObject>& object)
{
    if (!record || length < kMediaPictureData)
        return kErrDamagedRecord;
    auto made = std::make_unique<DisplayMediaObject>();
    (void)made->set_icon(icon);
    if (int error = made->read(record + kMediaPictureData, length - kMediaPictureData))
        return error;
    media_member_init(member, icon, rect_at(record + 6));
    // A zero plane falls back to the bottom plane, and the visible flag is added in either case.
    dobj_set_flags(member, uint16_t((plane ? plane : uint16_t(kDobjPlaneBottom)) | kDobjVisible));
    // Stored media is one frame here: the flag alone asks for the source rectangle.
    if (load_u16le(record + 14) != 0) {
        Rect source = rect_at(record + 16);
        made->set_source_rect(&source);
    }
    // Without a style the ink is 0.
    member[kMediaMemberInk] = style ? style->mode : 0;
    object = std::move(made);
    return 0;
}

int media_picture_error(int error)
{
    // Five codes map to fixed drawing errors, and any other nonzero code becomes 4.
    switch (error) {
    case 0: return 0;
    case 8008: return 23;
    case 8009: return 24;
    case kErrMediaNoViewer: return 25;
    case kErrMediaMissing: return 26;
    default: return 4;
    }
}

int media_draw_picture_element(PigStream* stream)
{
    auto* run = static_cast<PigDrawRun*>(stream);
    uint8_t member[kMediaMemberRecordSize] = {};
    std::unique_ptr<MediaObject> object;
    int r = media_picture_prepare(
        stream->record, stream->record_length, run->icon, 0, stream->style, member, object);
    if (r == 0)
        r = object->attach(0, member, nullptr);
    if (r != 0)
        return media_picture_error(r);
    // The member owns the object now: drawn, then destroyed with it.
    (void)object.release();
    // The DC is restored only when save_dc answered nonzero, so a failed save leaves the DC as the
    // draw left it.
    int saved = plat::save_dc(run->dc);
    DisplayMsgArg arg;
    arg.dc = run->dc;
    // The member's plane bits go to the handler as the draw's sub-code.
    arg.sub_code = int16_t(dobj_flags(member) & kDobjPlaneBits);
    (void)dobj_media_handler(member, kMsgDrawAlways, &arg);
    if (saved)
        plat::restore_dc(run->dc, saved);
    (void)dobj_media_handler(member, kMsgDestroy, nullptr);
    return 0;
}

int media_prepare_picture_element(
    const uint8_t* record, uint32_t length, uint32_t word, int16_t flags)
{
    if (!record || length < kMediaPictureData)
        return kErrDamagedRecord;
    DisplayMediaObject object;
    (void)object.set_icon(IconId(word));
    if (int error = object.read(record + kMediaPictureData, length - kMediaPictureData))
        return error;
    // Preloading loads the element's data (kept ready when the run keeps images); unloading
    // lets it go.
    if (flags & kPigCacheMedia)
        return object.unload();
    if (flags & kPigCacheCharge)
        return object.preload((flags & kPigCacheKeep) ? 1 : 0);
    return 0;
}

namespace {
constexpr PigCacheHooks kCacheHooks { media_prepare_picture_element };
}

void media_picture_install(bool on)
{
    pig_draw_set_media_handler(on ? media_draw_picture_element : nullptr);
    pig_cache_set_hooks(on ? kCacheHooks : PigCacheHooks {});
}
