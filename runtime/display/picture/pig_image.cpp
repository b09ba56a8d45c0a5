/*
 * Draws the images of picture-stream records (opcodes 96 and 101). pig_image_run finds the bytes
 * that hold the image, which are either the stream record or a record fetched by id and locked for
 * the call. It passes them to a drawer; draw_from is the one for drawing. draw_from makes sure the
 * run has a colour table, then pig_image_place clips the destination through the run's rectangle
 * routine and cuts the source to match. pig_image_prepare checks the headers and decodes the
 * runtime's 1-bit run-length forms. draw_passes then picks one or two StretchDIBits passes by the
 * style's mode, and each failed pass is retried while the memory-recover routine frees something.
 */
#include "runtime/display/picture/pig_image.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rle.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/store/rec_store.h"

#include <algorithm>
#include <cstring>

using namespace plat;

// --- layout -----------------------------------------------------------------------------------

void pig_image_record(const PigStream* s, PigImageRecord& out)
{
    // The reset leaves in_record false, id 0 and hit_offset -1 for an opcode-101 record, which
    // sets none of them.
    out = PigImageRecord {};
    if (pig_i16(s, 0) == kPigOpImageRecord) {
        out.in_record = true;
        // Only the low 16 bits of the field at 10 name the image's record within the file slot.
        out.id = rec_make_id(uint32_t(s->file_slot), uint32_t(pig_i32(s, 10)) & 0xFFFF);
        out.source = pig_rect(s, 14);
        out.destination = pig_rect(s, 22);
        out.hit_rect = pig_rect(s, 30);
        // A field of -1 means no mask. Any other value is taken unsigned, so a top-bit value
        // becomes a large offset that pig_image_read then rejects as damaged.
        out.mask_offset = pig_i32(s, 42) == -1 ? -1 : int64_t(uint32_t(pig_i32(s, 42)));
        out.image_offset = uint32_t(pig_i32(s, 46));
        int32_t hit = pig_i32(s, 50);
        // The hit mask's field counts from byte 54 of the stream record, and 0 means none: a field
        // of 10 puts it at 64.
        out.hit_offset = hit == 0 ? -1 : 54 + int64_t(uint32_t(hit));
        return;
    }
    // In opcode 101 the offsets count from the end of their own fields. The mask is at 34 + value
    // (0 means no mask) and the image at 38 + value, so an image field of 0 puts the image right
    // after the 38-byte head.
    out.source = pig_rect(s, 10);
    out.destination = pig_rect(s, 18);
    int32_t mask = pig_i32(s, 30);
    out.mask_offset = mask == 0 ? -1 : 34 + int64_t(uint32_t(mask));
    out.image_offset = 38 + int64_t(uint32_t(pig_i32(s, 34)));
}

PigImageCheck pig_image_read(
    std::span<const uint8_t> area, int64_t offset, bool mask, PigImage& out)
{
    size_t head = kBitmapInfoHeaderSize + (mask ? kMaskColorsSize : 0);
    // Comparing offset with the size first keeps the following subtraction from wrapping.
    if (offset < 0 || uint64_t(offset) > area.size() || area.size() - size_t(offset) < head)
        return PigImageCheck::damaged;
    // The runtime's own 1-bit run-length forms pass the header check as plain 1-bit images.
    uint8_t copy[kBitmapInfoHeaderSize];
    // Working on a copy lets the compression be rewritten for dib_read_header without touching the
    // picture's bytes.
    std::memcpy(copy, area.data() + offset, sizeof copy);
    uint32_t compression = load_u32le(copy + 16);
    if (load_u32le(copy + 4) == 0 || load_u32le(copy + 8) == 0)
        return PigImageCheck::empty;
    bool mono_rle = compression == kPigMonoRle4 || compression == kPigMonoRle8;
    // The mono run-length forms are shown to the header reader as BI_RGB, and the real compression
    // is put back into h afterwards.
    if (mono_rle)
        store_u32le(copy + 16, BI_RGB);
    DibHeader& h = out.header;
    // The header must be exactly 40 bytes. A negative (top-down) height is refused, and a mono
    // run-length image must really be 1-bit.
    if (!dib_read_header(std::span<const uint8_t>(copy, sizeof copy), h)
        || h.size != kBitmapInfoHeaderSize || h.height < 0 || (mono_rle && h.bit_count != 1))
        return PigImageCheck::damaged;
    h.compression = compression;
    // A mask must be 1-bit and may not use BI_RLE4 or BI_RLE8, though the mono run-length forms
    // pass.
    if (mask && (h.bit_count != 1 || compression == BI_RLE8 || compression == BI_RLE4))
        return PigImageCheck::damaged;
    out.header_bytes = area.subspan(size_t(offset), kBitmapInfoHeaderSize);
    out.colors = mask ? area.subspan(size_t(offset) + kBitmapInfoHeaderSize, kMaskColorsSize)
                      : std::span<const uint8_t> {};
    out.bits = area.subspan(size_t(offset) + head);
    // Only uncompressed bits are measured here. The mono run-length streams are checked as
    // rle_decode reads them.
    if (h.compression == BI_RGB
        && dib_stride(h.width, h.bit_count) * size_t(h.height) > out.bits.size())
        return PigImageCheck::damaged;
    return PigImageCheck::ok;
}

bool pig_image_plain(const PigImage& image, std::vector<uint8_t>& storage, PigImage& out)
{
    // Any image other than the two mono run-length forms comes back as it is, with storage
    // untouched.
    out = image;
    uint32_t compression = image.header.compression;
    if (compression != kPigMonoRle4 && compression != kPigMonoRle8)
        return true;
    int per_unit = compression == kPigMonoRle4 ? 4 : 8;
    int32_t width = image.header.width, height = image.header.height;
    // A row holds units of per_unit pixels each. For example, width 10 with kPigMonoRle4 gives 3
    // units, and values holds units entries per row.
    int32_t units = (width + per_unit - 1) / per_unit;
    std::vector<uint8_t> values, present;
    if (!rle_decode(image.bits, per_unit, units, height, values, present))
        return false;
    size_t stride = dib_stride(width, 1);
    storage.assign(stride * size_t(height), 0);
    for (int32_t y = 0; y < height; y++) {
        uint8_t* row = storage.data() + stride * size_t(y);
        for (int32_t x = 0; x < width; x++) {
            uint8_t value = values[size_t(y) * size_t(units) + size_t(x / per_unit)];
            // The pixels of a unit come most significant bit first, and so do the pixels of a
            // 1-bit row. With per_unit 4 and x = 5, the code takes bit 2 of unit 1 and sets row[0]
            // bit 0x04.
            if (value >> (per_unit - 1 - x % per_unit) & 1)
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    out.header.compression = BI_RGB;
    out.header.size_image = 0;
    // out.bits now points into storage, so storage must live as long as out is used.
    out.bits = storage;
    return true;
}

uint32_t pig_entry_rgb(const uint8_t* entry)
{
    // Entries are stored blue, green, red, so this gives 0x00RRGGBB.
    return uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
}

// --- drawing ------------------------------------------------------------------------------------

static int64_t ceil_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // Division truncates toward zero, so one is added only when there is a remainder and the
    // quotient is positive. ceil_div(7, 2) is 4 and ceil_div(-7, 2) is -3.
    return (a % b != 0 && (a < 0) == (b < 0)) ? q + 1 : q;
}

bool pig_source_cuts(const Rect& source, const Rect& destination)
{
    int32_t sh = source.height(), dh = destination.height();
    int32_t larger = std::max(sh, dh), smaller = std::min(sh, dh);
    // smaller > 0 guards the modulo. Heights 10 and 30 cut; heights 20 and 30 do not, and then
    // both rectangles stay whole.
    return smaller > 0 && larger % smaller == 0 && destination.width() != 0;
}

void pig_cut_source(Rect& source, Rect& destination, const Rect& out)
{
    if (!pig_source_cuts(source, destination))
        return;
    int32_t sh = source.height(), dh = destination.height();
    int64_t sw = source.width(), dw = destination.width();
    Rect cut;
    // Offsets and sizes of out are scaled to the source and rounded up. For a source 10 wide drawn
    // 20 wide, out.left 5 gives cut.left 3, and an out width of 10 gives a cut width of 5.
    cut.left = int32_t(source.left + ceil_div(int64_t(out.left - destination.left) * sw, dw));
    cut.top = int32_t(source.top + ceil_div(int64_t(out.top - destination.top) * sh, dh));
    cut.right = int32_t(cut.left + ceil_div(int64_t(out.width()) * sw, dw));
    cut.bottom = int32_t(cut.top + ceil_div(int64_t(out.height()) * sh, dh));
    source = cut;
    destination = out;
}

// The table of the run's colour-table block behind the image's header.
std::vector<uint8_t> pig_image_info(const DrawStyle* style, const DibHeader& header)
{
    // The run's whole colour-table block is copied, and its first 40 bytes are then overwritten by
    // the image's header.
    MemHandle block { style->color_table };
    auto* bytes = static_cast<const uint8_t*>(mem_address(block));
    size_t size = mem_size(block);
    std::vector<uint8_t> info(bytes, bytes + size);
    DibHeader h = header;
    // A 4-bit image that names no colour count is given 16.
    if (h.bit_count == 4 && h.clr_used == 0)
        h.clr_used = 16;
    dib_write_header(h, info.data());
    return info;
}

void pig_info_set_entry(std::vector<uint8_t>& info, int index, uint32_t colorref)
{
    // The COLORREF's three low bytes are stored reversed, into entry order blue, green, red, then
    // 0.
    uint8_t* e = info.data() + kBitmapInfoHeaderSize + 4 * index;
    e[0] = uint8_t(colorref >> 16), e[1] = uint8_t(colorref >> 8), e[2] = uint8_t(colorref),
    e[3] = 0;
}

int pig_image_stretch(const PigBlit& b, const PigImage& image, const std::vector<uint8_t>& info,
    uint32_t usage, uint32_t rop)
{
    const DibHeader& h = image.header;
    // DIB rows count from the bottom, so the source's y is taken from the image's lower edge: for
    // height 100 and a source spanning 10 to 30, sy is 70 and sh is 20.
    int32_t sx = b.source.left, sy = h.height - b.source.bottom;
    int32_t sw = std::min(b.source.width(), h.width - sx),
            sh = std::min(b.source.height(), h.height - sy);
    // A source lying wholly outside the image draws nothing and counts as success.
    if (sw <= 0 || sh <= 0)
        return 0;
    const Rect& d = b.destination;
    for (;;) {
        if (stretch_dib_bits(b.dc, d.left, d.top, d.width(), d.height(), sx, sy, sw, sh, image.bits,
                info, usage, rop))
            return 0;
        PigMemoryRecover recover = pig_memory_recover();
        // With no recover routine, or one that frees nothing, the pass fails with kPigNoMemory.
        if (!recover || !recover())
            return kPigNoMemory;
        Rect clip;
        // When the destination no longer shows through the clip, retrying is pointless, so the
        // pass ends as if it were drawn.
        if (get_clip_box(b.dc, clip) == NULLREGION || !rect_overlaps(clip, d))
            return 0;
    }
}

static int mask_pass(const PigBlit& b, const PigImage& mask, std::vector<uint8_t> info)
{
    // With WHITEONBLACK and SRCPAINT, white mask pixels turn the destination white and black ones
    // leave it. A following SRCAND pass then shows the image where the mask was white. The
    // previous stretch mode is restored afterwards.
    int kept = set_stretch_blt_mode(b.dc, WHITEONBLACK);
    int result = pig_image_stretch(b, mask, info, DIB_RGB_COLORS, SRCPAINT);
    set_stretch_blt_mode(b.dc, kept);
    return result;
}

static int stored_mask_pass(const PigBlit& b, const PigImage& mask)
{
    // A stored mask always gets black for entry 0 and white for entry 1, whatever colours it
    // carries.
    std::vector<uint8_t> info(kBitmapInfoHeaderSize + kMaskColorsSize);
    dib_write_header(mask.header, info.data());
    pig_info_set_entry(info, 0, 0x000000);
    pig_info_set_entry(info, 1, 0xFFFFFF);
    return mask_pass(b, mask, std::move(info));
}

// The image's white becomes black (kept), its other colour white (covered).
static int image_mask_pass(
    const PigBlit& b, const PigImage& image, std::vector<uint8_t> info, bool entry0_white)
{
    pig_info_set_entry(info, 0, entry0_white ? 0x000000 : 0xFFFFFF);
    pig_info_set_entry(info, 1, entry0_white ? 0xFFFFFF : 0x000000);
    return mask_pass(b, image, std::move(info));
}

static int image_pass(const PigBlit& b, const PigImage& image, std::vector<uint8_t> info,
    const DrawStyle* style, uint32_t rop)
{
    bool mono = image.header.bit_count == 1;
    // Palette indices are used only for colour images when the style has a palette map. A mono
    // image instead takes the fill back colour for 0 and the fill colour for 1.
    uint32_t usage = style->palette_map && !mono ? DIB_PAL_COLORS : DIB_RGB_COLORS;
    if (mono) {
        pig_info_set_entry(info, 0, style->fill_back_color);
        pig_info_set_entry(info, 1, style->fill_color);
    }
    int kept = set_stretch_blt_mode(b.dc, mono ? BLACKONWHITE : COLORONCOLOR);
    int result = pig_image_stretch(b, image, info, usage, rop);
    set_stretch_blt_mode(b.dc, kept);
    return result;
}

bool pig_info_entry_white(const std::vector<uint8_t>& info, int index)
{
    return pig_entry_rgb(info.data() + kBitmapInfoHeaderSize + 4 * index) == 0xFFFFFF;
}

// The passes of one image by the mode.
static int draw_passes(
    const PigBlit& b, const PigImage& image, const PigImage* mask, const DrawStyle* style)
{
    std::vector<uint8_t> info = pig_image_info(style, image.header);
    bool mono = image.header.bit_count == 1;
    int mode = style->mode;
    // In mode 1, a mono image with a white entry first gets a mask pass built from itself. The
    // SRCAND pass then leaves the destination unchanged under the image's white pixels. With no
    // white entry the image is simply copied.
    if (mode == 1 && mono) {
        bool white0 = pig_info_entry_white(info, 0);
        if (!white0 && !pig_info_entry_white(info, 1))
            return image_pass(b, image, info, style, SRCCOPY);
        // A nonzero result from the mask pass stops the drawing before the image pass.
        if (int result = image_mask_pass(b, image, info, white0))
            return result;
        return image_pass(b, image, info, style, SRCAND);
    }
    if (mode == 0 || mode == 1) {
        if (!mask)
            return image_pass(b, image, info, style, SRCCOPY);
        if (int result = stored_mask_pass(b, *mask))
            return result;
        return image_pass(b, image, info, style, SRCAND);
    }
    if (mode == 2)
        return image_pass(b, image, info, style, kRopImageXor);
    // In mode 3 a mono image draws only its mask pass, whitening under its non-white pixels, while
    // a colour image is drawn with MERGEPAINT.
    if (mode == 3) {
        if (mono)
            return image_mask_pass(b, image, info, pig_info_entry_white(info, 0));
        return image_pass(b, image, info, style, MERGEPAINT);
    }
    return image_pass(b, image, info, style, SRCCOPY);
}

int pig_image_prepare(bool fresh_table, const PigImageRecord& rec, std::span<const uint8_t> area,
    PigPreparedImage& out)
{
    out.has_mask = false;
    PigImage image;
    PigImageCheck check = pig_image_read(area, rec.image_offset, false, image);
    if (check != PigImageCheck::ok)
        return check == PigImageCheck::empty ? kPigNothingToDraw : kPigOverrun;
    // Without a colour table only images that carry their colours in their pixels can draw.
    if (fresh_table && image.header.bit_count <= 8)
        return kPigNoMemory;
    if (!pig_image_plain(image, out.storage, out.image))
        return kPigOverrun;
    if (rec.mask_offset >= 0) {
        PigImage mask;
        check = pig_image_read(area, rec.mask_offset, true, mask);
        // A damaged or undecodable mask fails the image. An empty mask leaves has_mask false, so
        // the image is drawn unmasked.
        if (check == PigImageCheck::damaged
            || (check == PigImageCheck::ok && !pig_image_plain(mask, out.mask_storage, out.mask)))
            return kPigOverrun;
        out.has_mask = check == PigImageCheck::ok;
    }
    return 0;
}

int pig_image_place(PigDrawRun* run, bool fresh_table, const PigImageRecord& rec,
    std::span<const uint8_t> area, PigBlit& b, PigPreparedImage& prepared)
{
    b = PigBlit { run->dc, rec.destination, rec.source };
    // A zero-sized source or destination has nothing to show (and would divide by zero).
    if (b.source.height() <= 0 || b.destination.height() <= 0 || b.source.width() <= 0
        || b.destination.width() <= 0)
        return kPigNothingToDraw;
    Rect out {};
    // Placement runs before preparation, so an image the rectangle routine rejects is never read.
    if (!run->rect_routine(&b.destination, run->caller_data, &out))
        return kPigNothingToDraw;
    pig_cut_source(b.source, b.destination, out);
    return pig_image_prepare(fresh_table, rec, area, prepared);
}

static int draw_from(PigDrawRun* run, const PigImageRecord& rec, std::span<const uint8_t> area)
{
    DrawStyle* style = run->style;
    bool fresh = !style->color_table;
    // A style without a colour table gets one here. Passing fresh on tells prepare the table was
    // just made, and prepare then refuses images of 8 bits or fewer.
    if (fresh && pig_color_table_make(style, 0))
        return kPigNoMemory;
    PigBlit b;
    PigPreparedImage prepared;
    int result = pig_image_place(run, fresh, rec, area, b, prepared);
    if (result != 0)
        return result == kPigNothingToDraw ? 0 : result;
    return draw_passes(b, prepared.image, prepared.has_mask ? &prepared.mask : nullptr, style);
}

int pig_image_run(PigDrawRun* run, PigImageDrawer drawer)
{
    PigImageRecord rec;
    pig_image_record(run, rec);
    if (!rec.in_record)
        return drawer(run, rec, std::span<const uint8_t>(run->record, run->record_length));
    // Opcode 96 fetches its record by id. A missing record, or one that cannot be locked, gives
    // kPigNoRecord. After the drawer returns, whatever its result, the lock is undone and the
    // record is released once.
    MemHandle block = rec_get(rec.id);
    if (!block)
        return kPigNoRecord;
    auto* bytes = static_cast<const uint8_t*>(mem_lock(block));
    int result
        = bytes ? drawer(run, rec, std::span<const uint8_t>(bytes, mem_size(block))) : kPigNoRecord;
    if (bytes)
        mem_unlock(block);
    rec_release(rec.id, kReleaseOne);
    return result;
}

int pig_draw_image(PigDrawRun* run) { return pig_image_run(run, draw_from); }
