/*
 * Loads the program's bitmap resources, picking a colour-depth variant for the DC, and draws them
 * whole, stretched or through a mask. Each drawing call loads its bitmap and wraps it in a
 * SourceDc, which selects it into a memory DC and deletes both when it goes out of scope. The one
 * exception is the glyphs, whose bitmaps stay in a static cache for the whole run. draw_masked
 * holds the transparency sequence that bitmap_draw and glyph_draw share.
 */
#include "runtime/ui/windows/bitmap_res.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/image.h"
#include "platform/gdi/rop.h"
#include "platform/gdi/surface.h"
#include "platform/kernel/resource.h"

#include <algorithm>
#include <vector>

using namespace plat;

// Reference points of glyphs 51-54: bits 0-4 offset x, bits 5-9 offset y.
constexpr int kFirstGlyph = 51;
// Glyph 51, for example, has the word 13 | 17 << 5, so glyph_offset_x gives 13 and glyph_offset_y
// gives 17.
static const uint16_t kGlyphOffsets[] = {
    13 | 17 << 5, // 51
    3 | 3 << 5, // 52
    3 | 3 << 5, // 53
    10 | 4 << 5, // 54
};

uint32_t bitmap_rop(int mode)
{
    switch (mode) {
    case 0: return SRCAND;
    case 1: return MERGEPAINT;
    case 2: return DSTXNORSRC;
    default: return SRCCOPY;
    }
}

static bool exists(uint32_t n)
{
    return find_resource(ModuleHandle(), RT_BITMAP, n).data != nullptr;
}

uint32_t bitmap_choose(DcHandle dc, uint32_t n)
{
    // Depth is bits per pixel times planes, so a four-plane, one-bit display counts as 4. At 8 or
    // more the 256-colour variant is tried first, then the 16-colour one; a two-colour display
    // always gets n.
    int bits = get_device_caps(dc, BITSPIXEL) * get_device_caps(dc, PLANES);
    if (bits >= 8 && exists(n + kBitmap256Colours))
        return n + kBitmap256Colours;
    if (bits > 3 && exists(n + kBitmap16Colours))
        return n + kBitmap16Colours;
    return n;
}

GdiObject bitmap_load(DcHandle dc, uint32_t n)
{
    return load_bitmap(ModuleHandle(), bitmap_choose(dc, n));
}

static GdiObject load_mask(uint32_t n) { return load_bitmap(ModuleHandle(), n + kBitmapMask); }

void bitmap_size(DcHandle dc, uint32_t n, int32_t& width, int32_t& height)
{
    width = height = 0;
    GdiObject bitmap = bitmap_load(dc, n);
    BitmapInfo info;
    if (bitmap && get_object(bitmap, info)) {
        width = info.width;
        height = info.height;
    }
    delete_object(bitmap);
}

// One bitmap selected into a memory DC for the time of a blit; deleted after unless kept.
class SourceDc {
public:
    // With a null bitmap no memory DC is made, so the object tests false and callers skip their
    // blits.
    SourceDc(DcHandle dc, GdiObject bitmap, bool kept = false)
        : bitmap_(bitmap)
        , kept_(kept)
    {
        if (!bitmap)
            return;
        memory_ = create_compatible_dc(dc);
        previous_ = select_object(memory_, bitmap);
        get_object(bitmap, info_);
    }
    ~SourceDc()
    {
        // The old selection is put back before the DC is deleted, so the bitmap is no longer
        // selected when delete_object runs on it.
        if (memory_) {
            select_object(memory_, previous_);
            delete_dc(memory_);
        }
        // Kept bitmaps belong to the glyph cache and must outlive this object.
        if (!kept_)
            delete_object(bitmap_);
    }
    SourceDc(const SourceDc&) = delete;
    SourceDc& operator=(const SourceDc&) = delete;
    explicit operator bool() const { return bool(memory_); }
    DcHandle dc() const { return memory_; }
    int32_t width() const { return info_.width; }
    int32_t height() const { return info_.height; }

private:
    GdiObject bitmap_;
    bool kept_;
    DcHandle memory_;
    GdiObject previous_;
    BitmapInfo info_;
};

void bitmap_blit(DcHandle dc, uint32_t n, int32_t x, int32_t y, int mode)
{
    SourceDc source(dc, bitmap_load(dc, n));
    if (source)
        bit_blt(dc, x, y, source.width(), source.height(), source.dc(), 0, 0, bitmap_rop(mode));
}

static void stretch(
    DcHandle dc, const SourceDc& source, const Rect& dest, const Rect& from, uint32_t rop)
{
    stretch_blt(dc, dest.left, dest.top, dest.width(), dest.height(), source.dc(), from.left,
        from.top, from.width(), from.height(), rop);
}

void bitmap_stretch(DcHandle dc, uint32_t n, const Rect& dest, const Rect& source_rect, int mode)
{
    SourceDc source(dc, bitmap_load(dc, n));
    if (source)
        stretch(dc, source, dest, source_rect, bitmap_rop(mode));
}

// Inverting twice around the mask leaves the background where the mask is white; without a
// mask the bitmap is blitted in the mode.
static void draw_masked(
    DcHandle dc, const SourceDc& source, const SourceDc& mask, int32_t x, int32_t y, int mode)
{
    if (!source)
        return;
    if (!mask) {
        bit_blt(dc, x, y, source.width(), source.height(), source.dc(), 0, 0, bitmap_rop(mode));
        return;
    }
    int32_t width = source.width();
    int32_t height = source.height();
    // Each destination pixel becomes dest XOR source. The mask pass then sets it to 0 where the
    // mask is black and leaves it where the mask is white. The second XOR gives the source where
    // the mask is black and the original background where it is white.
    bit_blt(dc, x, y, width, height, source.dc(), 0, 0, SRCINVERT);
    // A monochrome mask is converted through the DC's colours: text 0 and background white make
    // its white bits all ones, so the AND keeps the destination there.
    uint32_t text = set_text_color(dc, 0);
    uint32_t back = set_bk_color(dc, rgb(255, 255, 255));
    bit_blt(dc, x, y, width, height, mask.dc(), 0, 0, SRCAND);
    set_text_color(dc, text);
    set_bk_color(dc, back);
    bit_blt(dc, x, y, width, height, source.dc(), 0, 0, SRCINVERT);
}

void bitmap_draw(DcHandle dc, uint32_t n, int32_t x, int32_t y, int mode)
{
    SourceDc mask(dc, load_mask(n));
    SourceDc source(dc, bitmap_load(dc, n));
    draw_masked(dc, source, mask, x, y, mode);
}

// Glyphs are drawn at every frame of an animation (a time limit's clock face): their bitmaps
// are loaded once and kept; one the platform no longer knows (its objects were reset) is loaded
// again.
static GdiObject kept_bitmap(uint32_t n)
{
    struct Kept {
        uint32_t n;
        GdiObject bitmap;
    };
    // Entries are searched in a straight line and never removed; the handles they hold are owned
    // here and never deleted.
    static std::vector<Kept> kept;
    auto found = std::find_if(kept.begin(), kept.end(), [n](const Kept& k) { return k.n == n; });
    if (found == kept.end())
        found = kept.insert(kept.end(), Kept { n, GdiObject {} });
    BitmapInfo info;
    // A get_object failure means the handle is stale, so the bitmap is loaded again under the same
    // entry.
    if (!found->bitmap || !get_object(found->bitmap, info))
        found->bitmap = load_bitmap(ModuleHandle(), n);
    return found->bitmap;
}

bool bitmap_draw_part(DcHandle dc, uint32_t n, const Rect& dest, const Rect& source_rect, int mode)
{
    SourceDc source(dc, bitmap_load(dc, n));
    if (!source)
        return false;
    SourceDc mask(dc, load_mask(n));
    // The mask goes down first with MERGEPAINT over the same rectangles, then the source is drawn
    // in the mode.
    if (mask)
        stretch(dc, mask, dest, source_rect, MERGEPAINT);
    stretch(dc, source, dest, source_rect, bitmap_rop(mode));
    return true;
}

static uint16_t glyph_word(int glyph)
{
    int index = glyph - kFirstGlyph;
    // Glyphs outside 51 to 54 get offset 0, so their top-left lands at (x, y).
    return index >= 0 && index < int(std::size(kGlyphOffsets)) ? kGlyphOffsets[index] : 0;
}

int32_t glyph_offset_x(int glyph) { return glyph_word(glyph) & 0x1f; }
int32_t glyph_offset_y(int glyph) { return (glyph_word(glyph) >> 5) & 0x1f; }

void glyph_draw(DcHandle dc, int glyph, uint32_t color, int32_t x, int32_t y)
{
    uint32_t text = set_text_color(dc, color);
    uint32_t back = set_bk_color(dc, rgb(255, 255, 255));
    // The mask uses the base number n plus kBitmapMask, while the image goes through bitmap_choose
    // for the DC's depth.
    uint32_t n = kGlyphBase + uint32_t(glyph);
    SourceDc mask(dc, kept_bitmap(n + kBitmapMask), true);
    SourceDc source(dc, kept_bitmap(bitmap_choose(dc, n)), true);
    // Mode 3 maps to SRCCOPY, which is used only when no mask bitmap exists.
    draw_masked(dc, source, mask, x - glyph_offset_x(glyph), y - glyph_offset_y(glyph), 3);
    set_text_color(dc, text);
    set_bk_color(dc, back);
}
