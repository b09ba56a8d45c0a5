/*
 * Built-in media classes wrap a picture or sound already decoded into a MediaHolder. An asset
 * answers property queries about the media, and a sprite hit-tests and draws a picture.
 * media_asset_new creates an asset instance through the session and stores the shared MediaHolder
 * in its media slot. asset_new_actor creates a sprite instance and gives it the same holder, so
 * both read one copy of the pixels or samples. The vtable functions find their instance through
 * the interface object's owner and never change the media; only a sound's playRate and playCount
 * are writable state.
 */
#include "runtime/plugins/media/classes/assets.h"

#include "runtime/base/symdict.h"
#include "runtime/calc/values/value.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/host/values.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace media_classes {

const QovGuid kClassMediaAsset
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x13 } };
const QovGuid kClassMediaSprite
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x14 } };
const QovGuid kIMediaSprite
    = { 0x3A7E51C0, 0x6B1D, 0x4C2E, { 0x9F, 0x41, 0x20, 0x8D, 0x5B, 0x11, 0xC7, 0x15 } };

namespace {

// Initial playRate of every new asset.
constexpr int32_t kPlayRateOne = 0x10000;
// Ink value that makes sprite_draw leave out pixels whose alpha is 0.
constexpr uint8_t kInkTransparent = 36;

MediaAssetInstance* instance_of(void* self)
{
    // The interface object's owner pointer leads back to the instance that holds it.
    return reinterpret_cast<MediaAssetInstance*>(static_cast<QovInterfaceObject*>(self)->owner);
}

// The instance's media slot points to a shared pointer to the holder, hence the double
// dereference; the slot must already be filled.
const MediaHolder& media_of(void* self) { return **instance_of(self)->media; }

// Symbol 0, or a name that was never interned, matches nothing.
bool is_name(uint32_t symbol, const char* name) { return symbol && symbol == symdict_find(name); }

int64_t media_bytes(const MediaHolder& m)
{
    // Pictures count 4 bytes per pixel, e.g. 20000 bytes for 100 by 50; sounds count the entries
    // of their sample store.
    return m.is_picture() ? int64_t(m.pixels.size()) * 4 : int64_t(m.samples.size());
}

// Only the upper end is clamped, e.g. 3000000000 becomes 2147483647.
int32_t clamp32(int64_t x) { return int32_t(std::min<int64_t>(x, INT32_MAX)); }

// ---- the asset

QovResult integer_value(int64_t x, QovValue* out) { return qov_value_set_integer(clamp32(x), out); }

QovResult QOV_CALL asset_get_prop(IQovAsset* self, uint32_t symbol, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    // Cleared first, so every miss returns an empty value.
    qov_value_clear(out);
    const MediaHolder& m = media_of(self);
    MediaAssetInstance* asset = instance_of(self);
    if (is_name(symbol, "size"))
        return integer_value(media_bytes(m), out);
    // A picture answers only size and colorDepth.
    if (m.is_picture()) {
        if (is_name(symbol, "colorDepth"))
            return integer_value(m.color_depth, out);
        return QOV_E_KEY_NOT_FOUND;
    }
    int64_t rate = int64_t(m.sample_rate);
    // Sound properties; dataRate is bytes per second from a sample size in bits, e.g. 44100 Hz, 2
    // channels and 16 bits give 176400.
    const struct {
        const char* name;
        int64_t value;
    } numbers[] = {
        { "channelCount", m.channels },
        { "sampleSize", m.sample_size },
        { "sampleRate", rate },
        { "dataRate", rate * m.channels * m.sample_size / 8 },
        { "playRate", asset->play_rate },
        { "playCount", asset->play_count },
    };
    for (const auto& n : numbers)
        if (is_name(symbol, n.name))
            return integer_value(n.value, out);
    if (is_name(symbol, "format")) {
        // The format name becomes a runtime string first, then a plug-in string block that owns
        // its own copy; an unknown format gives an empty string.
        ScriptValue text;
        val_init(text);
        const char* name = media_format_name(m.format);
        if (!val_set_string(text, name ? name : ""))
            return QOV_E_OUT_OF_MEMORY;
        return qov_value_from_runtime(text, out, 1);
    }
    return QOV_E_KEY_NOT_FOUND;
}

QovResult QOV_CALL asset_set_prop(IQovAsset* self, uint32_t symbol, const QovValue* value)
{
    if (!value)
        return QOV_E_INVALID_ARGUMENT;
    MediaAssetInstance* asset = instance_of(self);
    bool rate = is_name(symbol, "playRate");
    // Only sounds have writable properties, and only these two names.
    if (!media_of(self).is_sound() || (!rate && !is_name(symbol, "playCount")))
        return QOV_E_KEY_NOT_FOUND;
    if (qov_value_public_type(value) != QOV_TYPE_INTEGER)
        return QOV_E_NOT_A_NUMBER;
    int32_t x = value->payload;
    // A rate must be positive and a count must not be negative; e.g. playCount 0 is accepted and
    // playRate 0 refused.
    if (rate ? x <= 0 : x < 0)
        return QOV_E_INVALID_ARGUMENT;
    (rate ? asset->play_rate : asset->play_count) = x;
    return QOV_OK;
}

// Slots the asset and its sprite answer alike: no calls; callbacks and notices are taken and
// need nothing done (the media came whole from the importer).
template <typename Self>
QovResult QOV_CALL no_call(Self*, uint32_t, int32_t, QovValue*, QovValue* result)
{
    // The result is cleared so the caller never reads a stale value.
    if (result)
        qov_value_clear(result);
    return QOV_E_NOT_IMPLEMENTED;
}
template <typename Self, typename Callback> QovResult QOV_CALL take_callback(Self*, Callback*)
{
    return QOV_OK;
}
template <typename Self> QovResult QOV_CALL take_notice(Self*, int32_t, void*) { return QOV_OK; }

// The media came whole from the importer: nothing to load, keep or free.
QovResult QOV_CALL asset_nothing(IQovAsset*) { return QOV_OK; }
QovResult QOV_CALL asset_reserved(IQovAsset*) { return QOV_E_NOT_IMPLEMENTED; }
QovResult QOV_CALL asset_new_media(IQovAsset*, int32_t) { return QOV_E_NOT_IMPLEMENTED; }
QovResult QOV_CALL asset_stream(IQovAsset*, IQovStream*) { return QOV_E_NOT_IMPLEMENTED; }

QovResult QOV_CALL asset_default_rect(IQovAsset* self, QovRect* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    const MediaHolder& m = media_of(self);
    *out = m.is_picture() ? QovRect { 0, 0, m.height, m.width } : QovRect {};
    return QOV_OK;
}

QovResult QOV_CALL asset_media_size(IQovAsset* self, int32_t* bytes)
{
    if (!bytes)
        return QOV_E_INVALID_ARGUMENT;
    *bytes = clamp32(media_bytes(media_of(self)));
    return QOV_OK;
}

// Answers 0 along with the not-implemented code.
QovResult QOV_CALL asset_no_size(IQovAsset*, int32_t* bytes)
{
    if (bytes)
        *bytes = 0;
    return QOV_E_NOT_IMPLEMENTED;
}

QovResult QOV_CALL asset_new_actor(IQovAsset* self, void** actor)
{
    if (!actor)
        return QOV_E_INVALID_ARGUMENT;
    *actor = nullptr;
    // The session comes from the asset's own host callback; without one no sprite can be made.
    QovSession* session = qov_session_of_callback(instance_of(self)->header.callback);
    if (!session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    // The new sprite's media slot gets a copy of the asset's shared pointer, so the holder lives
    // as long as either object holds it.
    if (QovResult failed = qov_create_instance(session, &kClassMediaSprite, &kIMediaSprite, &made))
        return failed;
    *reinterpret_cast<MediaAssetInstance*>(static_cast<QovInterfaceObject*>(made)->owner)->media
        = *instance_of(self)->media;
    *actor = made;
    return QOV_OK;
}

// Entries follow IQovAssetVtbl's slot order; several slots share the same not-implemented or
// do-nothing function.
const IQovAssetVtbl kAssetVtbl = {
    qov_slot_query<IQovAsset>,
    qov_slot_add_ref<IQovAsset>,
    qov_slot_release<IQovAsset>,
    asset_get_prop,
    asset_set_prop,
    no_call<IQovAsset>,
    take_callback<IQovAsset, IQovAssetCallback2>,
    take_notice<IQovAsset>,
    asset_default_rect,
    asset_new_media,
    asset_stream,
    asset_stream,
    asset_nothing,
    asset_media_size,
    asset_no_size,
    asset_stream,
    asset_stream,
    asset_nothing,
    asset_reserved,
    asset_no_size,
    asset_new_actor,
};

// ---- the sprite

QovResult QOV_CALL sprite_get_prop(IQovSprite*, uint32_t, QovValue* out)
{
    if (out)
        qov_value_clear(out);
    return QOV_E_KEY_NOT_FOUND;
}
QovResult QOV_CALL sprite_set_prop(IQovSprite*, uint32_t, const QovValue*)
{
    return QOV_E_KEY_NOT_FOUND;
}
QovResult QOV_CALL sprite_info(IQovSprite*, QovSpriteInfo* out)
{
    if (out)
        *out = {};
    // The sprite reports an all-zero info record.
    return QOV_OK;
}
QovResult QOV_CALL sprite_update(IQovSprite*, IQovStageChange*, const QovDrawInfo*)
{
    return QOV_OK;
}
QovResult QOV_CALL sprite_event(
    IQovSprite*, const QovSpriteState*, const QovSpriteEvent*, int32_t* handled)
{
    if (handled)
        *handled = 0;
    return QOV_OK;
}

// The part of the picture the draw record asks for (all of it without a source), within it;
// false when nothing of it is left.
bool source_rect(const MediaHolder& m, const QovDrawInfo& info, QovRect& out)
{
    // The source is clipped to the picture. E.g. a 100-wide, 50-high picture with source {-10, 20,
    // 80, 120} becomes {0, 20, 50, 100}. An empty destination also gives false.
    out = info.source ? *info.source : QovRect { 0, 0, m.height, m.width };
    out.top = std::max(out.top, 0);
    out.left = std::max(out.left, 0);
    out.bottom = std::min(out.bottom, m.height);
    out.right = std::min(out.right, m.width);
    return out.top < out.bottom && out.left < out.right && info.top < info.bottom
        && info.left < info.right;
}

uint8_t alpha_at(const MediaHolder& m, int32_t x, int32_t y)
{
    // Pixels are stored row by row, width pixels per row, with alpha in the top byte; x and y must
    // lie inside the picture.
    return uint8_t(m.pixels[size_t(y) * size_t(m.width) + size_t(x)] >> 24);
}

// Where source column or row `at` starts in the destination (stretched).
int32_t scaled(int32_t at, int32_t from, int32_t from_end, int32_t to, int32_t to_end)
{
    // Linear map done in 64 bits; e.g. at 5 in 0..10 mapped to 100..300 gives 100 + 5*200/10 =
    // 200. from_end must differ from from, which the non-empty ranges checked by the callers here
    // ensure.
    return int32_t(to + (int64_t(at) - from) * (int64_t(to_end) - to) / (int64_t(from_end) - from));
}

QovResult QOV_CALL sprite_hit(
    IQovSprite* self, const QovDrawInfo* info, int32_t v, int32_t h, int32_t* hit)
{
    if (!hit || !info)
        return QOV_E_INVALID_ARGUMENT;
    *hit = 0;
    const MediaHolder& m = media_of(self);
    QovRect src;
    if (!m.is_picture() || m.pixels.empty() || !source_rect(m, *info, src))
        return QOV_OK;
    // Points outside the destination never hit.
    if (v < info->top || v >= info->bottom || h < info->left || h >= info->right)
        return QOV_OK;
    // The destination point maps back into the source rect, e.g. h 150 in 100..300 over source
    // columns 0..50 gives column 12; the point hits when that pixel's alpha is not 0.
    int32_t x = scaled(h, info->left, info->right, src.left, src.right);
    int32_t y = scaled(v, info->top, info->bottom, src.top, src.bottom);
    *hit = alpha_at(m, x, y) != 0;
    return QOV_OK;
}

// The image as a 32-bit top-down bitmap in memory (0xAARRGGBB is its blue-green-red order).
struct ImageSurface {
    QovBitmapInfo info {};
    IQovDrawSurface* surface = nullptr;
    ~ImageSurface()
    {
        if (surface)
            surface->vtbl->Release(surface);
    }
};

QovResult open_image(void* self, const MediaHolder& m, ImageSurface& image)
{
    // The 40-byte header with a negative height describes rows stored top-down, as the pixels are.
    image.info.header.size = 40;
    image.info.header.width = m.width;
    image.info.header.height = -m.height;
    image.info.header.planes = 1;
    image.info.header.bit_count = 32;
    QovDrawTarget target {};
    target.kind = 2;
    target.info = &image.info;
    // The surface is built over the holder's own pixel storage.
    target.bits = const_cast<uint32_t*>(m.pixels.data());
    return qov_new_gc(instance_of(self)->header.callback, &target, &image.surface);
}

QovResult QOV_CALL sprite_draw(IQovSprite* self, IQovDrawSurface* surface, const QovDrawInfo* info)
{
    if (!surface || !info)
        return QOV_E_INVALID_ARGUMENT;
    const MediaHolder& m = media_of(self);
    QovRect src;
    if (!m.is_picture() || m.pixels.empty() || !source_rect(m, *info, src))
        return QOV_OK;
    ImageSurface image;
    if (QovResult failed = open_image(self, m, image))
        return failed;
    QovRect to { info->top, info->left, info->bottom, info->right };
    // With the transparent ink, one pass over the source rect decides whether any pixel is fully
    // transparent; if none is, a single stretched draw covers the whole rect.
    bool keyed = info->ink == kInkTransparent;
    if (keyed) {
        keyed = false;
        for (int32_t y = src.top; y < src.bottom && !keyed; y++)
            for (int32_t x = src.left; x < src.right && !keyed; x++)
                keyed = alpha_at(m, x, y) == 0;
    }
    if (!keyed)
        return surface->vtbl->DrawDib(surface, &to, image.surface, &src, 0, nullptr, 0);
    // Transparent pixels left out: each row's runs of the others, each stretched to its place.
    for (int32_t y = src.top; y < src.bottom; y++) {
        // Each source row maps to destination rows top..bottom, and rows that map to zero height
        // are skipped. For example, 100 source rows drawn onto 50 leave every other row out.
        int32_t top = scaled(y, src.top, src.bottom, to.top, to.bottom);
        int32_t bottom = scaled(y + 1, src.top, src.bottom, to.top, to.bottom);
        if (top == bottom)
            continue;
        for (int32_t x = src.left; x < src.right;) {
            if (alpha_at(m, x, y) == 0) {
                x++;
                continue;
            }
            // A run is the longest stretch of non-transparent pixels starting at x, drawn as one
            // stretched strip.
            int32_t end = x;
            while (end < src.right && alpha_at(m, end, y) != 0)
                end++;
            QovRect run_from { y, x, y + 1, end };
            QovRect run_to { top, scaled(x, src.left, src.right, to.left, to.right), bottom,
                scaled(end, src.left, src.right, to.left, to.right) };
            // A run narrower than one destination pixel is skipped; the first failing draw ends
            // the whole drawing with its code.
            if (run_to.left < run_to.right)
                if (QovResult failed = surface->vtbl->DrawDib(
                        surface, &run_to, image.surface, &run_from, 0, nullptr, 0))
                    return failed;
            x = end;
        }
    }
    return QOV_OK;
}

const IQovSpriteVtbl kSpriteVtbl = {
    qov_slot_query<IQovSprite>,
    qov_slot_add_ref<IQovSprite>,
    qov_slot_release<IQovSprite>,
    sprite_get_prop,
    sprite_set_prop,
    no_call<IQovSprite>,
    take_callback<IQovSprite, IQovSpriteCallback>,
    take_notice<IQovSprite>,
    sprite_info,
    sprite_update,
    sprite_hit,
    sprite_draw,
    sprite_event,
};

} // namespace

QovResult QOV_CALL media_asset_init(QovInstanceHeader* header)
{
    auto* self = reinterpret_cast<MediaAssetInstance*>(header);
    // The defaults are set before qov_instance_part_init initialises the media slot.
    self->play_rate = kPlayRateOne;
    self->play_count = 1;
    return qov_instance_part_init<MediaAssetInstance, &MediaAssetInstance::media>(header);
}

const QovBuiltinInterface* media_asset_interface() { return qov_table_part<kAssetVtbl>(); }

const QovBuiltinInterface* media_sprite_interface() { return qov_table_part<kSpriteVtbl>(); }

QovResult media_asset_new(QovSession* session, std::shared_ptr<const MediaHolder> media, char* type,
    int32_t size, IQovAsset** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // The type buffer is emptied first, so every failure leaves an empty name.
    if (type && size > 0)
        type[0] = 0;
    // Only pictures and sounds are accepted.
    if (!media || !(media->is_picture() || media->is_sound()))
        return kQovImportFailed;
    if (!session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    if (QovResult failed = qov_create_instance(session, &kClassMediaAsset, &QOV_IID_ASSET, &made))
        return failed;
    *instance_of(made)->media = std::move(media);
    if (type && size > 0) {
        const char* name
            = (*instance_of(made)->media)->is_picture() ? kPictureTypeName : kSoundTypeName;
        // The name is cut to fit, e.g. size 4 keeps 3 characters and the terminator.
        size_t length = std::min(std::strlen(name), size_t(size) - 1);
        std::memcpy(type, name, length);
        type[length] = 0;
    }
    *out = static_cast<IQovAsset*>(made);
    return QOV_OK;
}

} // namespace media_classes
