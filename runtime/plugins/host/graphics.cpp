/*
 * Gives plug-ins drawing contexts: each QovGraphicsInstance holds a draw target of kind 1 (a DC
 * with its window), 2 (a bitmap's info and bits) or 3 (a DC with a bitmap handle), with flags for
 * owning the DC, being locked against Retarget, and having had its DC and bitmap made here. The
 * draw-surface interface reports a target's bounds, depth and description and copies one surface
 * onto another, laying a mask down first for the masked modes. The mask interface turns a bitmap
 * or surface into a new locked kind-3 context holding the mask. Contexts made here come from the
 * callback's CreateInstance and then get a target, and qov_graphics_free undoes only what was
 * owned or made.
 */
#include "runtime/plugins/host/graphics.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/mapping.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/rop.h"
#include "runtime/base/mem.h"
#include "runtime/base/platwrap.h"
#include "runtime/base/rect.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/draw/dib_mask.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"

#include <algorithm>
#include <cstring>

namespace {

// Upper bound for both the width and the row count of a plug-in's bitmap.
constexpr int32_t kDibSideMax = 32767;
constexpr uint32_t kHeaderMax = 124; // the largest bitmap header there is

QovGraphicsInstance* context_of(void* self)
{
    return reinterpret_cast<QovGraphicsInstance*>(
        reinterpret_cast<QovInterfaceObject*>(self)->owner);
}

// Kinds 1, 2 and 3 are the only ones set_target accepts.
bool known_kind(int32_t kind) { return kind >= 1 && kind <= 3; }

// ---- a plug-in's bitmap

// The header and bits of a plug-in's bitmap, checked before anything else is read: a header
// of 40 to 124 bytes, 1 to 32767 pixels each way, 1, 4, 8, 16, 24 or 32 bits, no compression
// or bit fields, at most 256 colours (two for 1 bit); the bits are the header's rows and no
// more.
bool checked_dib(const QovBitmapInfo* info, const void* bits, DibParts& out)
{
    if (!info || !bits)
        return false;
    const QovBitmapInfoHeader& h = info->header;
    // INT32_MIN has no positive counterpart, so it maps to 0 rows and fails the check below; any
    // other negative height means top-down rows.
    int32_t rows = h.height < 0 ? (h.height == INT32_MIN ? 0 : -h.height) : h.height;
    if (h.size < 40 || h.size > kHeaderMax || h.width < 1 || h.width > kDibSideMax || rows < 1
        || rows > kDibSideMax || h.colors_used > 256)
        return false;
    if (h.bit_count == 1 && h.colors_used == 1)
        return false; // a 1-bit table is read as two colours
    const uint16_t depths[] = { 1, 4, 8, 16, 24, 32 };
    if (std::find(std::begin(depths), std::end(depths), h.bit_count) == std::end(depths))
        return false;
    // Compression must be none, or bit fields at 16 or 32 bits only.
    if (h.compression != plat::BI_RGB
        && !(h.compression == plat::BI_BITFIELDS && (h.bit_count == 16 || h.bit_count == 32)))
        return false;
    std::span<const uint8_t> header(reinterpret_cast<const uint8_t*>(info), h.size);
    // first(40) is in range because the size check above demands at least 40 bytes; the colour
    // table follows the header, so the info covers both.
    uint64_t info_size = uint64_t(h.size) + dib_color_table_bytes(header.first(40));
    // Rows are padded to 4 bytes: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes a row.
    uint64_t stride = (uint64_t(h.width) * h.bit_count + 31) / 32 * 4;
    std::span<const uint8_t> table(reinterpret_cast<const uint8_t*>(info), size_t(info_size));
    std::span<const uint8_t> image(static_cast<const uint8_t*>(bits), size_t(stride * rows));
    // dib_check gets exactly the info and rows the header describes, and it fills out.
    return dib_check(table, image, out);
}

// ---- targets and their DCs

void release_dc(QovGraphicsInstance* c)
{
    // Only a DC the context owns goes back to the screen; the flag is cleared either way.
    if (c->owns_dc && c->target.dc)
        screen_release_dc(plat::WindowHandle { c->target.window }, plat::DcHandle { c->target.dc });
    c->owns_dc = 0;
}

QovResult set_target(
    QovGraphicsInstance* c, const QovDrawTarget* target, int32_t owns, int32_t locked)
{
    // Checked before anything is released, so a refused target leaves the context as it was.
    if (!target || !known_kind(target->kind))
        return QOV_E_INVALID_ARGUMENT;
    // The old target's owned DC is given back before its handle is overwritten and lost.
    release_dc(c);
    c->target = *target;
    c->owns_dc = owns ? 1 : 0;
    c->locked = locked ? 1 : 0;
    return QOV_OK;
}

QovResult QOV_CALL get_bounds(IQovDrawSurface* self, QovBounds* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = {};
    plat::DcHandle dc { context_of(self)->target.dc };
    plat::Point origin;
    plat::Size extent;
    // The bounds are the DC's viewport: the origin, and origin plus extent for right and bottom; a
    // target without a DC fails.
    if (!dc || !plat::get_viewport_org_ex(dc, origin) || !plat::get_viewport_ext_ex(dc, extent))
        return QOV_E_INVALID_ARGUMENT;
    *out = { origin.x, origin.y, origin.x + extent.cx, origin.y + extent.cy };
    return QOV_OK;
}

QovResult QOV_CALL get_depth(IQovDrawSurface* self, int32_t* bits)
{
    if (!bits)
        return QOV_E_INVALID_ARGUMENT;
    *bits = 0;
    const QovDrawTarget& t = context_of(self)->target;
    // Bits per pixel times planes, from the DC for kind 1, the bitmap header for kind 2 and the
    // bitmap object for kind 3: 8 bits in 1 plane gives 8.
    switch (t.kind) {
    case 1: {
        plat::DcHandle dc { t.dc };
        *bits
            = plat::get_device_caps(dc, plat::BITSPIXEL) * plat::get_device_caps(dc, plat::PLANES);
        return QOV_OK;
    }
    case 2:
        if (!t.info)
            return QOV_E_INVALID_ARGUMENT;
        *bits = int32_t(t.info->header.bit_count) * t.info->header.planes;
        return QOV_OK;
    case 3: {
        plat::BitmapInfo bitmap;
        if (!plat::get_object(plat::GdiObject { t.bitmap }, bitmap))
            return QOV_E_INVALID_ARGUMENT;
        *bits = int32_t(bitmap.bits_pixel) * bitmap.planes;
        return QOV_OK;
    }
    default: return QOV_E_UNKNOWN_TARGET;
    }
}

QovResult QOV_CALL get_target(IQovDrawSurface* self, QovDrawTarget* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = context_of(self)->target;
    return QOV_OK;
}

QovResult QOV_CALL retarget(IQovDrawSurface* self, const QovDrawTarget* target)
{
    QovGraphicsInstance* c = context_of(self);
    // A locked context refuses any new target with -1.
    if (c->locked)
        return QovResult(-1);
    // The new target is neither owned nor locked, so a context retargeted here can be retargeted
    // again.
    return set_target(c, target, 0, 0);
}

// ---- drawing

// The raster operation of a mode; 0 for a mode outside the table.
uint32_t mode_rop(int32_t mode)
{
    // Modes 1, 8 and 36 all AND the picture over the area draw_mask has whitened; a 0 result makes
    // draw_dib answer QOV_E_NOT_IMPLEMENTED.
    switch (mode) {
    case 0: return plat::SRCCOPY;
    case 1:
    case 8:
    case 36: return plat::SRCAND;
    case 2: return plat::SRCERASE;
    case 3: return plat::MERGEPAINT;
    case 4: return plat::NOTSRCCOPY;
    case 6: return plat::NOTSRCERASE;
    default: return 0;
    }
}

bool masked(int32_t mode) { return mode == 1 || mode == 8 || mode == 36; }

// A colour of the record: RGB, or the current palette's entry at index; false when it is a
// palette colour and there is no palette.
bool record_color(const uint8_t* colour, uint8_t index, uint32_t& out)
{
    // Each colour takes 4 bytes: when byte 3 is 1 the first three are red, green and blue packed
    // red-lowest, so {10, 20, 30, 1} gives 0x001E140A; otherwise the given index is looked up in
    // the current palette.
    if (colour[3] == 1) {
        out = colour[0] | (uint32_t(colour[1]) << 8) | (uint32_t(colour[2]) << 16);
        return true;
    }
    plat::GdiObject palette = pal_current();
    if (!palette)
        return false;
    out = util_palette_color(palette, index);
    return true;
}

void apply_colors(plat::DcHandle dc, const uint8_t* colors)
{
    if (!colors)
        return;
    // The first colour becomes the text colour and the second, at bytes 4 to 7, the background;
    // one that cannot be resolved leaves the DC's colour unchanged.
    uint32_t colour = 0;
    if (record_color(colors, colors[0], colour))
        plat::set_text_color(dc, colour);
    if (record_color(colors + 4, colors[4], colour))
        plat::set_bk_color(dc, colour);
}

// Cuts the source rectangle to the bitmap and the destination by the same share of its size;
// false when nothing is left.
bool cut_to_source(Rect& source, Rect& target, int32_t width, int32_t height)
{
    int64_t sw = source.width(), sh = source.height();
    // An empty or inverted source rectangle draws nothing.
    if (sw <= 0 || sh <= 0)
        return false;
    Rect cut { std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, width),
        std::min(source.bottom, height) };
    if (cut.width() <= 0 || cut.height() <= 0)
        return false;
    int64_t tw = target.width(), th = target.height();
    // Each cut edge moves the target edge by the same share, in 64 bits: source 0 to 100 over a
    // bitmap 50 wide with target 0 to 200 gives 0 to 50 and 0 to 100; source -10 to 90 with target
    // 0 to 100 starts the target at 10.
    Rect scaled { int32_t(target.left + (cut.left - source.left) * tw / sw),
        int32_t(target.top + (cut.top - source.top) * th / sh),
        int32_t(target.left + (cut.right - source.left) * tw / sw),
        int32_t(target.top + (cut.bottom - source.top) * th / sh) };
    source = cut;
    target = scaled;
    return true;
}

// The mask of the mode over a checked DIB: key pixels (or the border's key area) white; null
// when the picture has none. 0 or the runtime's error.
int make_mask(int32_t mode, const DibParts& parts, PackedDib& mask)
{
    // Mode 8 takes a matte mask; modes 1 and 36 take a colour mask with the inverted table.
    return mode == 8
        ? dib_matte_mask(parts.info, parts.bits, mask, rgb::kWhite, 0)
        : dib_color_mask(parts.info, parts.bits, mask, rgb::kWhite, DibMaskTable::invert);
}

// Whites out what the picture covers, so that the picture ANDed over it shows where it is
// not white.
int draw_mask(
    plat::DcHandle dc, int32_t mode, const DibParts& parts, const Rect& source, const Rect& target)
{
    PackedDib mask;
    if (int error = make_mask(mode, parts, mask))
        return error;
    if (mask) {
        // MERGEPAINT ORs the inverted mask into the destination: where the mask is black the
        // destination turns white, and where it is white the destination is kept, ready for the
        // picture to be ANDed over it.
        plat::set_stretch_blt_mode(dc, plat::BLACKONWHITE);
        (void)dib_draw(dc, mask, source, target, plat::MERGEPAINT);
        // The mask is freed once drawn; a null mask means nothing to mask, and the call still
        // succeeds.
        mem_free(mask);
    }
    return 0;
}

QovResult draw_from_dib(plat::DcHandle dc, const QovDrawTarget& from, Rect source, Rect target,
    int32_t mode, uint32_t rop, const uint8_t* colors)
{
    DibParts parts;
    if (!checked_dib(from.info, from.bits, parts))
        return QOV_E_INVALID_ARGUMENT;
    // checked_dib has already refused INT32_MIN, so negating a negative height is exact.
    int32_t rows = parts.header.height < 0 ? -parts.header.height : parts.header.height;
    if (!cut_to_source(source, target, parts.header.width, rows))
        return QOV_OK;
    if (masked(mode))
        if (int error = draw_mask(dc, mode, parts, source, target))
            return runtime_error_to_qov(error);
    apply_colors(dc, colors);
    plat::set_stretch_blt_mode(
        dc, parts.header.bit_count == 1 ? plat::BLACKONWHITE : plat::COLORONCOLOR);
    (void)dib_draw_parts(dc, parts, source, target, rop);
    return QOV_OK;
}

QovResult draw_from_dc(plat::DcHandle dc, const QovDrawTarget& from, const Rect& source,
    const Rect& target, int32_t mode, uint32_t rop, const uint8_t* colors)
{
    plat::DcHandle from_dc { from.dc };
    if (!from_dc)
        return QOV_E_NOT_LOADED;
    plat::BitmapInfo bitmap;
    // Counts as monochrome only when the DC's selected bitmap can be read and is 1 bit; this picks
    // the stretch mode below.
    bool mono = plat::get_object(plat::get_current_object(from_dc, plat::OBJ_BITMAP), bitmap)
        && bitmap.bits_pixel == 1;
    if (masked(mode)) {
        // A mask needs a DIB, so the source DC's pixels are first copied into a packed DIB.
        PackedDib dib = dib_from_dc(from_dc);
        if (!dib)
            return QOV_E_OUT_OF_MEMORY;
        const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(dib));
        DibParts parts;
        int error = bytes && dib_parts({ bytes, mem_size(dib) }, parts)
            ? draw_mask(dc, mode, parts, source, target)
            : 8;
        if (bytes)
            mem_unlock(dib);
        // The copied DIB is unlocked if it was locked, and freed on every path.
        mem_free(dib);
        if (error)
            return runtime_error_to_qov(error);
    }
    apply_colors(dc, colors);
    plat::set_stretch_blt_mode(dc, mono ? plat::BLACKONWHITE : plat::COLORONCOLOR);
    (void)plat::stretch_blt(dc, target.left, target.top, target.width(), target.height(), from_dc,
        source.left, source.top, source.width(), source.height(), rop);
    return QOV_OK;
}

Rect rect_of(const QovRect& r) { return Rect { r.left, r.top, r.right, r.bottom }; }

QovResult QOV_CALL draw_dib(IQovDrawSurface* self, const QovRect* destination,
    IQovDrawSurface* source, const QovRect* source_rect, int32_t mode, const uint8_t* colors,
    uint32_t clip)
{
    if (!destination || !source || !source_rect)
        return QOV_E_INVALID_ARGUMENT;
    // Only 0 and 1 are accepted in each colour's flag byte, which record_color reads at bytes 3
    // and 7.
    if (colors && (colors[3] > 1 || colors[7] > 1))
        return QOV_E_INVALID_ARGUMENT;
    uint32_t rop = mode_rop(mode);
    if (!rop)
        return QOV_E_NOT_IMPLEMENTED;
    plat::DcHandle dc { context_of(self)->target.dc };
    // Drawing needs a destination DC; a target without one gets QOV_E_NOT_LOADED.
    if (!dc)
        return QOV_E_NOT_LOADED;
    QovDrawTarget from {};
    // The source's target is read through its own vtable, so any implementation of the interface
    // can be a source.
    if (QovResult r = source->vtbl->GetTarget(source, &from))
        return r;
    // Saving and restoring the DC around the draw keeps the clip region, colours and stretch mode
    // set below from staying on the destination.
    int saved = plat::save_dc(dc);
    // A clip of 0 draws unclipped.
    if (clip)
        (void)plat::select_clip_rgn(dc, plat::GdiObject { clip });
    // Kind-2 sources are drawn from their bits, all others from their DC.
    QovResult r = from.kind == 2
        ? draw_from_dib(dc, from, rect_of(*source_rect), rect_of(*destination), mode, rop, colors)
        : draw_from_dc(dc, from, rect_of(*source_rect), rect_of(*destination), mode, rop, colors);
    plat::restore_dc(dc, saved);
    return r;
}

const IQovDrawSurfaceVtbl kDrawSurfaceVtbl = {
    qov_slot_query<IQovDrawSurface>,
    qov_slot_add_ref<IQovDrawSurface>,
    qov_slot_release<IQovDrawSurface>,
    qov_guarded<get_bounds>,
    qov_guarded<get_depth>,
    qov_guarded<get_target>,
    qov_guarded<retarget>,
    qov_guarded<draw_dib>,
};

QovResult QOV_CALL gc_set_target(
    IQovGraphicsContext* self, const QovDrawTarget* target, int32_t owns, int32_t locked)
{
    // Unlike Retarget this ignores the lock and sets ownership and lock as given.
    return set_target(context_of(self), target, owns, locked);
}

uint32_t QOV_CALL gc_set_saved_bitmap(IQovGraphicsContext* self, uint32_t bitmap)
{
    QovGraphicsInstance* c = context_of(self);
    // The handle is stored and echoed back; qov_graphics_free selects it back only for contexts
    // with made set.
    c->saved_bitmap = bitmap;
    c->has_saved = 1;
    return bitmap;
}

const IQovGraphicsContextVtbl kGraphicsContextVtbl = {
    qov_slot_query<IQovGraphicsContext>,
    qov_slot_add_ref<IQovGraphicsContext>,
    qov_slot_release<IQovGraphicsContext>,
    qov_guarded<gc_set_target>,
    qov_guarded_value<gc_set_saved_bitmap>,
};

// ---- contexts made here

QovResult make_context(IQovCallback* callback, IQovDrawSurface** out)
{
    // Without a callback no context can be made.
    if (!callback)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    QovResult r = callback->vtbl->CreateInstance(
        callback, &QOV_CLSID_GRAPHICS_CONTEXT, &QOV_IID_DRAW_SURFACE, &made);
    *out = r == QOV_OK ? static_cast<IQovDrawSurface*>(made) : nullptr;
    return r;
}

// ---- masks

// A locked kind-3 context over a new memory DC holding the mask as a screen-compatible bitmap;
// the DC and bitmap go with the context.
QovResult mask_context(IQovCallback* callback, PackedDib mask, IQovDrawSurface** out)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(mask));
    DibParts parts;
    // A mask that cannot be locked or split fails as out of memory, unlocked first if it was
    // locked.
    if (!bytes || !dib_parts({ bytes, mem_size(mask) }, parts)) {
        if (bytes)
            mem_unlock(mask);
        return QOV_E_OUT_OF_MEMORY;
    }
    int32_t rows = parts.header.height < 0 ? -parts.header.height : parts.header.height;
    // The screen DC serves only to make a compatible bitmap and fill it from the mask, and is
    // released right after.
    plat::DcHandle screen = plat::get_dc(plat::WindowHandle {});
    plat::GdiObject bitmap = plat::create_compatible_bitmap(screen, parts.header.width, rows);
    // Filled only when at least one row was set.
    bool filled = bitmap
        && plat::set_dib_bits(
               screen, bitmap, 0, uint32_t(rows), parts.bits, parts.info, plat::DIB_RGB_COLORS)
            > 0;
    plat::release_dc(plat::WindowHandle {}, screen);
    mem_unlock(mask);
    // The memory DC is made only when the bitmap was filled; any failure from here deletes the DC
    // and bitmap made so far.
    plat::DcHandle dc = filled ? plat::create_compatible_dc(plat::DcHandle {}) : plat::DcHandle {};
    IQovDrawSurface* surface = nullptr;
    if (!dc || make_context(callback, &surface) != QOV_OK) {
        if (dc)
            plat::delete_dc(dc);
        if (bitmap)
            plat::delete_object(bitmap);
        return QOV_E_OUT_OF_MEMORY;
    }
    // The bitmap pushed out of the new DC is kept as saved_bitmap, so qov_graphics_free can select
    // it back and free the mask bitmap for deletion.
    plat::GdiObject before = plat::select_object(dc, bitmap);
    QovGraphicsInstance* c = context_of(surface);
    c->target = QovDrawTarget { 3, dc.id, 0, bitmap.id, nullptr, nullptr, 0 };
    // locked keeps Retarget from replacing the target; made tells qov_graphics_free to delete the
    // DC and bitmap.
    c->locked = 1;
    c->made = 1;
    c->has_saved = 1;
    c->saved_bitmap = before.id;
    *out = surface;
    return QOV_OK;
}

QovResult mask_from_dib(IQovMask* self, bool matte, const QovBitmapInfo* info, const void* bits,
    IQovDrawSurface** out, int32_t flag)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    DibParts parts;
    if (!checked_dib(info, bits, parts))
        return QOV_E_INVALID_ARGUMENT;
    PackedDib mask;
    // The flag picks the matte mask's last argument, 0 when set and white when not, or the colour
    // mask's table, inverted when set and kept when not.
    int error = matte
        ? dib_matte_mask(parts.info, parts.bits, mask, rgb::kWhite, flag ? 0 : rgb::kWhite)
        : dib_color_mask(parts.info, parts.bits, mask, rgb::kWhite,
            flag ? DibMaskTable::invert : DibMaskTable::keep);
    // Any error from the mask makers is reported as out of memory.
    if (error)
        return QOV_E_OUT_OF_MEMORY;
    if (!mask)
        return QOV_OK; // nothing to mask
    // The callback for the new context comes from the instance that owns this mask interface.
    IQovCallback* callback = reinterpret_cast<QovInterfaceObject*>(self)->owner->callback;
    QovResult r = mask_context(callback, mask, out);
    // Freed once its rows are in the context's bitmap, or after a failure.
    mem_free(mask);
    return r;
}

QovResult mask_from_surface(
    IQovMask* self, bool matte, IQovDrawSurface* surface, IQovDrawSurface** out, int32_t flag)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (!surface)
        return QOV_E_INVALID_ARGUMENT;
    QovDrawTarget t {};
    if (QovResult r = surface->vtbl->GetTarget(surface, &t))
        return r;
    // Kind-2 surfaces go straight to mask_from_dib; other kinds are copied out of their DC first.
    if (t.kind == 2)
        return mask_from_dib(self, matte, t.info, t.bits, out, flag);
    if (!t.dc)
        return QOV_E_NOT_LOADED;
    PackedDib dib = dib_from_dc(plat::DcHandle { t.dc });
    if (!dib)
        return QOV_E_OUT_OF_MEMORY;
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(dib));
    DibParts parts;
    QovResult r = QOV_E_OUT_OF_MEMORY;
    if (bytes && dib_parts({ bytes, mem_size(dib) }, parts))
        r = mask_from_dib(self, matte, reinterpret_cast<const QovBitmapInfo*>(parts.info.data()),
            parts.bits.data(), out, flag);
    if (bytes)
        mem_unlock(dib);
    mem_free(dib);
    return r;
}

// The four entries differ only in matte or colour mask and in surface or bitmap source.
QovResult QOV_CALL matte_from_surface(
    IQovMask* self, IQovDrawSurface* surface, IQovDrawSurface** out, int32_t flag)
{
    return mask_from_surface(self, true, surface, out, flag);
}
QovResult QOV_CALL matte_from_dib(IQovMask* self, const QovBitmapInfo* info, const void* bits,
    IQovDrawSurface** out, int32_t flag)
{
    return mask_from_dib(self, true, info, bits, out, flag);
}
QovResult QOV_CALL color_from_surface(
    IQovMask* self, IQovDrawSurface* surface, IQovDrawSurface** out, int32_t flag)
{
    return mask_from_surface(self, false, surface, out, flag);
}
QovResult QOV_CALL color_from_dib(IQovMask* self, const QovBitmapInfo* info, const void* bits,
    IQovDrawSurface** out, int32_t flag)
{
    return mask_from_dib(self, false, info, bits, out, flag);
}

const IQovMaskVtbl kMaskVtbl = {
    qov_slot_query<IQovMask>,
    qov_slot_add_ref<IQovMask>,
    qov_slot_release<IQovMask>,
    qov_guarded<matte_from_surface>,
    qov_guarded<matte_from_dib>,
    qov_guarded<color_from_surface>,
    qov_guarded<color_from_dib>,
};

} // namespace

QovResult QOV_CALL qov_graphics_init(QovInstanceHeader* instance)
{
    auto* c = reinterpret_cast<QovGraphicsInstance*>(instance);
    // A context starts with no target, unlocked, owning and having made nothing.
    c->target = {};
    c->owns_dc = c->locked = c->has_saved = c->made = 0;
    c->saved_bitmap = 0;
    return QOV_OK;
}

// A plug-in's bitmaps stay the plug-in's: only what a mask made is deleted.
void QOV_CALL qov_graphics_free(QovInstanceHeader* instance)
{
    auto* c = reinterpret_cast<QovGraphicsInstance*>(instance);
    // A context that owns its DC only gives the DC back.
    if (c->owns_dc) {
        release_dc(c);
        return;
    }
    plat::DcHandle dc { c->target.dc };
    // Contexts without made set, or without a DC, leave their DC and bitmap alone.
    if (!c->made || !dc)
        return;
    // Selecting the saved bitmap back returns the mask bitmap, which is deleted before the DC.
    plat::GdiObject own = plat::select_object(dc, plat::GdiObject { c->saved_bitmap });
    if (own)
        plat::delete_object(own);
    plat::delete_dc(dc);
}

QovResult qov_gc_create(
    IQovCallback* callback, plat::DcHandle dc, plat::WindowHandle window, IQovDrawSurface** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    // make_context writes out, null on failure.
    if (QovResult r = make_context(callback, out))
        return r;
    // A window makes a kind-1 target, no window a kind-3 one; the DC is not owned and the context
    // is locked.
    QovDrawTarget target { window ? 1 : 3, dc.id, window.id, 0, nullptr, nullptr, 0 };
    return set_target(context_of(*out), &target, 0, 1);
}

QovResult qov_new_gc(IQovCallback* callback, const QovDrawTarget* target, IQovDrawSurface** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // Checked before any context is made, so a bad target creates nothing.
    if (!target || !known_kind(target->kind))
        return QOV_E_INVALID_ARGUMENT;
    IQovDrawSurface* surface = nullptr;
    if (QovResult r = make_context(callback, &surface))
        return r;
    // A fresh context is unlocked, so Retarget applies and leaves it unlocked and not owning; on
    // failure the new context is released.
    if (QovResult r = surface->vtbl->Retarget(surface, target)) {
        surface->vtbl->Release(surface);
        return r;
    }
    *out = surface;
    return QOV_OK;
}

QovResult qov_stage_gc(IQovCallback* callback, IQovDrawSurface** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    plat::WindowHandle window = screen_window();
    if (!window)
        return QOV_E_WRONG_STATE;
    IQovDrawSurface* surface = nullptr;
    if (QovResult r = make_context(callback, &surface))
        return r;
    // The stage window's DC is owned by the context, so qov_graphics_free gives it back through
    // screen_release_dc; the context is also locked.
    plat::DcHandle dc = screen_get_dc(window);
    if (!dc) {
        surface->vtbl->Release(surface);
        return QOV_E_OUT_OF_MEMORY;
    }
    QovDrawTarget target { 1, dc.id, window.id, 0, nullptr, nullptr, 0 };
    (void)set_target(context_of(surface), &target, 1, 1);
    *out = surface;
    return QOV_OK;
}

const QovBuiltinInterface* qov_draw_surface_interface()
{
    // One static part, shared by every graphics context.
    static const QovBuiltinInterface part { &kDrawSurfaceVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_graphics_context_interface()
{
    static const QovBuiltinInterface part { &kGraphicsContextVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_mask_interface()
{
    static const QovBuiltinInterface part { &kMaskVtbl, nullptr, nullptr };
    return &part;
}
