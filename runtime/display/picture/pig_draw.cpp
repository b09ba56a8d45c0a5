/*
 * Draws picture streams into a DC through one handler table, built the first time pig_draw runs:
 * state opcodes write the run's DrawStyle, shape opcodes call the drawing primitives when the
 * rectangle routine wants them, and image opcodes go to pig_draw_image. pig_draw opens the stream,
 * fills a PigDrawRun from the request, moves the window origin, lends the request's
 * embedded-object handlers to four table slots for the run and puts everything back afterwards.
 * The offscreen helpers and clipped draws are built on pig_draw. State shared across calls is the
 * table, the background colour, the standard embedded handlers and the clip source rectangle.
 */
#include "runtime/display/picture/pig_draw.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/mapping.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/draw/palette.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace plat;

// Shared by all runs: the table is rebuilt by the next pig_draw after pig_draw_table_free clears
// it, and background is handed to every shape primitive.
static struct {
    PigHandlerTable draw;
    bool draw_built;
    uint32_t background = 0xFFFFFF;
} s_draw;

// Valid only for streams that pig_draw runs through this table, which are always PigDrawRun
// objects.
static PigDrawRun* run_of(PigStream* stream) { return static_cast<PigDrawRun*>(stream); }

// Bytes 2, 3 and 4 become the low, middle and high byte: bytes 0x10 0x20 0x30 give 0x302010.
static uint32_t record_color(const PigStream* s)
{
    return uint32_t(s->record[2]) | uint32_t(s->record[3]) << 8 | uint32_t(s->record[4]) << 16;
}

// --- state ----------------------------------------------------------------------------------

static int op_nothing(PigStream*) { return 0; }
// Each state handler changes the style the run points at and answers 0, so the run goes on; the
// comma expression assigns first and then yields 0.
static int op_fill_on(PigStream* s) { return s->style->fill_on = 1, 0; }
static int op_fill_off(PigStream* s) { return s->style->fill_on = 0, 0; }
static int op_line_on(PigStream* s) { return s->style->line_on = 1, 0; }
static int op_line_off(PigStream* s) { return s->style->line_on = 0, 0; }
static int op_fill_color(PigStream* s) { return s->style->fill_color = record_color(s), 0; }
static int op_fill_back_color(PigStream* s)
{
    return s->style->fill_back_color = record_color(s), 0;
}
static int op_line_color(PigStream* s) { return s->style->line_color = record_color(s), 0; }
static int op_line_back_color(PigStream* s)
{
    return s->style->line_back_color = record_color(s), 0;
}
static int op_fill_pattern(PigStream* s)
{
    // The 8 pattern bytes follow the 2-byte opcode word.
    return std::memcpy(s->style->fill_pattern, s->record + 2, 8), 0;
}
static int op_line_pattern(PigStream* s)
{
    return std::memcpy(s->style->line_pattern, s->record + 2, 8), 0;
}
static int op_flag2_on(PigStream* s) { return s->style->flag2 = 1, 0; }
static int op_flag2_off(PigStream* s) { return s->style->flag2 = 0, 0; }
static int op_arrows(PigStream* s) { return s->style->arrows = s->record[2], 0; }
static int op_arrows_off(PigStream* s) { return s->style->arrows = 0, 0; }
static int op_mode(PigStream* s) { return s->style->mode = s->record[2], 0; }
static int op_flags(PigStream* s) { return s->style->flag1 = s->record[2], 0; }

static int op_line_size(PigStream* s)
{
    // Both are read as signed 16-bit values, at offsets 2 and 4.
    s->style->line_width = pig_i16(s, 2);
    s->style->line_height = pig_i16(s, 4);
    return 0;
}

int pig_color_table_make(DrawStyle* style, uint32_t entries)
{
    // An existing block is kept as it is, even when it is smaller than entries asks;
    // pig_color_table_set caps its copy to the block's room.
    if (style->color_table)
        return 0;
    // At least 256 entries are made, so entries 10 still allocates the 40-byte header plus 1024
    // bytes, while entries 300 allocates 40 + 1200.
    entries = std::max<uint32_t>(entries, kPigColorTableEntries);
    MemHandle block = mem_alloc(kBitmapInfoHeaderSize + size_t(entries) * 4, kMemMovableZero);
    if (!block)
        return kPigNoMemory;
    auto* bytes = static_cast<uint8_t*>(mem_address(block));
    DibHeader header;
    header.bit_count = 8;
    dib_write_header(header, bytes);
    style->color_table = block.id;
    return 0;
}

// Entries beyond what the record holds or the block has room for are dropped.
int pig_color_table_set(DrawStyle* style, const PigStream* s)
{
    // The claimed count is at offset 6 and the 4-byte entries start at offset 10, so a 50-byte
    // record holds 10: a claim of 12 copies 10 and a negative claim copies none.
    int32_t claimed = pig_i32(s, 6);
    uint32_t held = (s->record_length - 10) / 4;
    uint32_t count = claimed < 0 ? 0 : std::min(uint32_t(claimed), held);
    // Cleared because the entries are about to be replaced, and a map from an earlier palette-map
    // record no longer describes them.
    style->palette_map = 0;
    if (int result = pig_color_table_make(style, count))
        return result;
    MemHandle block { style->color_table };
    auto* bytes = static_cast<uint8_t*>(mem_address(block));
    count = std::min<uint32_t>(count, uint32_t((mem_size(block) - kBitmapInfoHeaderSize) / 4));
    DibHeader header;
    header.bit_count = 8;
    // clr_used tells readers of the block how many of its entries the record actually filled.
    header.clr_used = count;
    dib_write_header(header, bytes);
    std::memcpy(bytes + kBitmapInfoHeaderSize, s->record + 10, size_t(count) * 4);
    return 0;
}

static int op_color_table(PigStream* s) { return pig_color_table_set(s->style, s); }

static bool screen_is_8_bit()
{
    DcHandle screen = get_dc(WindowHandle {});
    // Bits per pixel times planes; the screen DC is released before the answer is used.
    int bits = get_device_caps(screen, BITSPIXEL) * get_device_caps(screen, PLANES);
    release_dc(WindowHandle {}, screen);
    return bits == 8;
}

// Only a map made for the current palette on a palette screen is used: elsewhere the stored
// colours are right as they are.
static int op_palette_map(PigStream* s)
{
    DrawStyle* style = s->style;
    uint32_t id = uint32_t(pig_i32(s, 10));
    // Skipped when there is no table to map, the id is 0, the map was made for another palette
    // than the current one, or the screen is not 8-bit.
    if (!style->color_table || id == 0 || id != pal_current_id() || !screen_is_8_bit())
        return 0;
    MemHandle block { style->color_table };
    auto* bytes = static_cast<uint8_t*>(mem_address(block));
    int32_t claimed = pig_i32(s, 6);
    size_t entries = (mem_size(block) - kBitmapInfoHeaderSize) / 4;
    // Limited by the claim at offset 6, by the map bytes after offset 14 and by the block's
    // entries.
    size_t count
        = std::min({ size_t(std::max(claimed, 0)), size_t(s->record_length - 14), entries });
    for (size_t i = 0; i < count; i++)
        store_u16le(bytes + kBitmapInfoHeaderSize + i * 2, s->record[14 + i]);
    style->palette_map = 1;
    return 0;
}

// --- shapes ---------------------------------------------------------------------------------

static int copy_rect(const Rect* element, uint32_t, Rect* out)
{
    *out = *element;
    // The default rectangle routine: the element is passed on unchanged and is always wanted.
    return 1;
}

static bool element_wanted(PigDrawRun* run, const Rect& element)
{
    Rect out {};
    // Only the routine's yes or no counts; its cut rectangle is discarded, so an element that
    // touches the wanted area is drawn whole.
    return run->rect_routine(&element, run->caller_data, &out) != 0;
}

using BoxPrimitive
    = void (*)(DcHandle, const DrawStyle*, int32_t, int32_t, int32_t, int32_t, uint32_t);

static int draw_box(PigStream* s, BoxPrimitive draw)
{
    PigDrawRun* run = run_of(s);
    // The shape's rectangle is at offset 2; the background colour goes along for the primitive's
    // mode 3 drawing.
    Rect r = pig_rect(s, 2);
    if (element_wanted(run, r))
        draw(run->dc, s->style, r.left, r.top, r.right, r.bottom, s_draw.background);
    return 0;
}

static int op_rect(PigStream* s) { return draw_box(s, gdi_draw_rect); }
static int op_oval(PigStream* s) { return draw_box(s, gdi_draw_ellipse); }

static int op_round_rect(PigStream* s)
{
    PigDrawRun* run = run_of(s);
    Rect r = pig_rect(s, 2);
    if (element_wanted(run, r))
        gdi_draw_round_rect(run->dc, s->style, r.left, r.top, r.right, r.bottom, pig_i16(s, 10),
            pig_i16(s, 12), s_draw.background);
    return 0;
}

static int op_pie_or_arc(PigStream* s)
{
    PigDrawRun* run = run_of(s);
    Rect r = pig_rect(s, 2);
    if (!element_wanted(run, r))
        return 0;
    // One handler serves both opcodes and picks the primitive from the opcode word at offset 0;
    // the four values at offsets 10 to 16 are passed on as they are.
    auto draw = pig_i16(s, 0) == kPigOpPie ? gdi_draw_pie : gdi_draw_arc;
    draw(run->dc, s->style, r.left, r.top, r.right, r.bottom, pig_i16(s, 10), pig_i16(s, 12),
        pig_i16(s, 14), pig_i16(s, 16), s_draw.background);
    return 0;
}

static int op_line(PigStream* s)
{
    PigDrawRun* run = run_of(s);
    int32_t x1 = pig_i16(s, 2), y1 = pig_i16(s, 4), x2 = pig_i16(s, 6), y2 = pig_i16(s, 8);
    Rect bounds;
    // The wanted test uses the bounds gdi_line_bounds computes from the end points, the line width
    // and the arrows, not the bare end points.
    gdi_line_bounds(&bounds, x1, y1, x2, y2, s->style->line_width, s->style->arrows);
    if (element_wanted(run, bounds))
        gdi_draw_line(run->dc, s->style, x1, y1, x2, y2, s_draw.background);
    return 0;
}

// The points of a polygon record, closed when the style asks and the ends differ; false when
// the count does not fit the record.
bool pig_polygon_points(const PigStream* s, bool close, std::vector<Point>& out)
{
    int32_t count = pig_i16(s, 14);
    // The count at offset 14 must fit the 4-byte points from offset 16: a 40-byte record holds 6,
    // so a count of 7 is refused.
    if (count < 0 || uint32_t(count) > (s->record_length - 16) / 4)
        return false;
    out.clear();
    out.reserve(size_t(count) + 1);
    for (int32_t i = 0; i < count; i++)
        out.push_back(Point { pig_i16(s, 16 + 4 * size_t(i)), pig_i16(s, 18 + 4 * size_t(i)) });
    // Closing compares the raw first and last points: a triangle given as 3 distinct points comes
    // out as 4, with the first repeated.
    if (close && count > 0
        && std::memcmp(s->record + 16, s->record + 16 + 4 * size_t(count - 1), 4) != 0)
        out.push_back(out.front());
    return true;
}

static int op_polygon(PigStream* s)
{
    PigDrawRun* run = run_of(s);
    // The bounds at offset 6 are checked before the points, so a polygon outside the wanted area
    // is skipped without its count being checked.
    if (!element_wanted(run, pig_rect(s, 6)))
        return 0;
    std::vector<Point> points;
    if (!pig_polygon_points(s, (s->style->flag1 & kPigFlagClosePolygons) != 0, points))
        return kPigOverrun;
    gdi_draw_polygon(run->dc, s->style, points.data(), int(points.size()), s_draw.background);
    return 0;
}

static int op_element(PigStream* s)
{
    PigDrawRun* run = run_of(s);
    // The element routine gets the record, the 16-bit value at offset 6, the caller data and the
    // run's rectangle routine; with no routine the record is skipped.
    if (s->element)
        return s->element(s->record, pig_i16(s, 6), run->caller_data, run->rect_routine);
    return 0;
}

static int op_image(PigStream* s) { return pig_draw_image(run_of(s)); }

// --- tables ---------------------------------------------------------------------------------

static const PigHandlerRow kBaseRows[] = {
    { kPigOpFillOn, op_fill_on },
    { kPigOpFillOff, op_fill_off },
    { kPigOpFillColor, op_fill_color },
    { kPigOpFillPattern, op_fill_pattern },
    { 12, op_nothing }, // reserved, kept as a state record
    { kPigOpFillBackColor, op_fill_back_color },
    { 16, op_nothing },
    { kPigOpLineOn, op_line_on },
    { kPigOpLineOff, op_line_off },
    { kPigOpLineSize, op_line_size },
    { kPigOpLineColor, op_line_color },
    { kPigOpLinePattern, op_line_pattern },
    { 44, op_nothing },
    { kPigOpLineBackColor, op_line_back_color },
    { 48, op_nothing },
    { kPigOpFlag2On, op_flag2_on },
    { kPigOpFlag2Off, op_flag2_off },
    { kPigOpArrows, op_arrows },
    { kPigOpArrowsOff, op_arrows_off },
    { kPigOpMode, op_mode },
    { kPigOpFlags, op_flags },
    { kPigOpPaletteMap, op_palette_map },
    { kPigOpColorTable, op_color_table },
};

// Added on top of the base state rows; the opcodes mapped to op_nothing are accepted and draw
// nothing.
static const PigHandlerRow kDrawRows[] = {
    { kPigOpHeader, op_nothing }, { 4, op_nothing }, { 5, op_nothing },
    { kPigOpElement, op_element }, { 8, op_nothing }, { 64, op_nothing }, { 65, op_nothing },
    { kPigOpImageRecord, op_image }, { kPigOpImage, op_image }, { kPigOpRect, op_rect },
    { kPigOpLine, op_line }, { kPigOpOval, op_oval }, { kPigOpRoundRect, op_round_rect },
    { kPigOpPie, op_pie_or_arc }, { kPigOpArc, op_pie_or_arc }, { kPigOpPolygon, op_polygon },
    // 152, 153 and 154 are the request's, filled for each run.
};

void pig_table_init_base(PigHandlerTable* table)
{
    // Cleared first, so no handler from an earlier use of the table is left behind.
    pig_table_clear(table);
    pig_table_install(table, kBaseRows);
}

void pig_table_init_draw(PigHandlerTable* table)
{
    pig_table_init_base(table);
    pig_table_install(table, kDrawRows);
}

void pig_draw_table_free()
{
    // The next pig_draw rebuilds the table.
    pig_table_clear(&s_draw.draw);
    s_draw.draw_built = false;
}

// --- entry points ---------------------------------------------------------------------------

uint32_t pig_background_color() { return s_draw.background; }

uint32_t pig_set_background_color(uint32_t color)
{
    // The previous colour is answered so that a caller can put it back after its draw.
    uint32_t previous = s_draw.background;
    s_draw.background = color;
    return previous;
}

static void fill_run(PigDrawRun* run, const PigDrawRequest* request)
{
    // Each run starts from a fresh default style, and style and spare_style both point at it, so
    // the state records of one draw never leak into the next.
    pig_style_init(&run->run_style);
    run->style = &run->run_style;
    run->spare_style = &run->run_style;
    run->dc = request->dc;
    run->caller_data = request->caller_data;
    // Without a routine from the request, copy_rect makes every element wanted.
    run->rect_routine = request->rect_routine ? request->rect_routine : copy_rect;
    run->further[0] = request->further[0];
    run->further[1] = request->further[1];
    run->element = request->element;
    run->icon = request->icon;
    run->text_mode = request->text_mode;
}

int pig_draw(const PigDrawRequest* request)
{
    PigDrawRun run;
    // Any failure to open is answered as kPigCannotOpen, not as the stream's own code.
    if (pig_open(request->picture, request->file_slot, &run) != 0)
        return kPigCannotOpen;
    Point saved {};
    // Only a non-metafile draw saves the origin, because only such a draw puts it back.
    if (!request->metafile)
        get_window_org_ex(request->dc, saved);
    if (!s_draw.draw_built) {
        pig_table_init_draw(&s_draw.draw);
        s_draw.draw_built = true;
    }
    fill_run(&run, request);
    // The header's second bounds, or an empty rectangle when the stream is damaged, give the point
    // that must land on origin: with shown at (10, 20) and origin (100, 50) the window origin
    // becomes (-90, -30), so (10, 20) maps to device (100, 50).
    Rect shown = run.damaged ? Rect {} : pig_load_rect(run.bytes + kPigHeaderBounds2);
    Point origin = request->origin ? *request->origin : Point { run.bounds.left, run.bounds.top };
    set_window_org_ex(request->dc, shown.left - origin.x, shown.top - origin.y, nullptr);

    PigHandlerTable& table = s_draw.draw;
    // The shared table's slots 84 and 152 to 154 are saved, replaced for this run and restored
    // after pig_exec whatever it answers, so other runs find them as they were; a metafile draw
    // turns off 84 and 152.
    PigHandler kept[4] = { table.slots[84], table.slots[152], table.slots[153], table.slots[154] };
    if (request->metafile)
        table.slots[84] = nullptr;
    table.slots[152] = request->metafile ? nullptr : request->text;
    table.slots[153] = request->ole;
    table.slots[154] = request->media;
    int result = pig_exec(&run, &table, kPigHighestOpcode);
    table.slots[84] = kept[0];
    table.slots[152] = kept[1];
    table.slots[153] = kept[2];
    table.slots[154] = kept[3];

    // The stream is closed and the style's blocks freed even after an error.
    pig_close(&run);
    pig_style_free(&run.run_style);
    if (!request->metafile)
        set_window_org_ex(request->dc, saved.x, saved.y, nullptr);
    return result;
}

// Text, OLE objects and media elements come with their own subsystems, which lend their
// handlers here; until then their records are skipped.
static struct {
    // The standard handlers pig_draw_into lends; each stays null, and its records skipped, until
    // its subsystem sets it.
    PigHandler text, ole, media;
} s_embedded;

void pig_draw_set_text_handler(PigHandler handler) { s_embedded.text = handler; }
PigHandler pig_draw_text_handler() { return s_embedded.text; }
void pig_draw_set_ole_handler(PigHandler handler) { s_embedded.ole = handler; }
PigHandler pig_draw_ole_handler() { return s_embedded.ole; }
void pig_draw_set_media_handler(PigHandler handler) { s_embedded.media = handler; }
PigHandler pig_draw_media_handler() { return s_embedded.media; }

int pig_draw_into(MemHandle picture, int32_t file_slot, DcHandle dc, int32_t metafile,
    uint32_t icon, int text_mode, const Point* origin)
{
    // No rectangle routine is set, so every element is drawn.
    PigDrawRequest request;
    request.dc = dc;
    request.metafile = metafile;
    request.picture = picture;
    request.file_slot = file_slot;
    request.origin = origin;
    request.icon = icon;
    request.text_mode = text_mode;
    request.text = s_embedded.text;
    request.ole = s_embedded.ole;
    request.media = s_embedded.media;
    return pig_draw(&request);
}

// Every argument is ignored.
MemHandle pig_to_metafile(MemHandle, int32_t, uint32_t, int) { return MemHandle {}; }

// Sides from 1 to kPigBitmapMaxSide inclusive are accepted.
static bool side_ok(int32_t side) { return side > 0 && side <= kPigBitmapMaxSide; }

GdiObject pig_to_bitmap(
    MemHandle picture, int32_t file_slot, uint32_t icon, int text_mode, GdiObject palette)
{
    Rect bounds;
    // The picture's bounds set the bitmap size; empty or oversized bounds give no bitmap.
    if (!pig_bounds(picture, file_slot, &bounds) || !side_ok(bounds.width())
        || !side_ok(bounds.height()))
        return GdiObject {};
    DcHandle screen = get_dc(WindowHandle {});
    GdiObject bitmap = create_compatible_bitmap(screen, bounds.width(), bounds.height());
    DcHandle dc = create_compatible_dc(screen);
    // The screen DC is only needed to make a compatible bitmap and DC, so it is released before
    // drawing.
    release_dc(WindowHandle {}, screen);
    if (!bitmap || !dc) {
        delete_object(bitmap);
        delete_dc(dc);
        return GdiObject {};
    }
    GdiObject old_bitmap = select_object(dc, bitmap);
    GdiObject old_palette {};
    // The palette is selected and realized before drawing, so the picture's colours are matched
    // against it.
    if (palette) {
        old_palette = select_palette(dc, palette, false);
        realize_palette(dc);
    }
    pat_blt(dc, 0, 0, bounds.width(), bounds.height(), WHITENESS);
    Point origin { 0, 0 };
    // Origin (0, 0) puts the picture's top-left at the bitmap's corner.
    int result = pig_draw_into(picture, file_slot, dc, 0, icon, text_mode, &origin);
    if (palette)
        select_palette(dc, old_palette, false);
    select_object(dc, old_bitmap);
    delete_dc(dc);
    // A failed draw deletes the bitmap; on success the caller owns it.
    if (result != 0) {
        delete_object(bitmap);
        return GdiObject {};
    }
    return bitmap;
}

MemHandle pig_to_dib(
    MemHandle picture, int32_t file_slot, uint32_t icon, int text_mode, GdiObject palette)
{
    GdiObject bitmap = pig_to_bitmap(picture, file_slot, icon, text_mode, palette);
    if (!bitmap)
        return MemHandle {};
    MemHandle dib = dib_from_bitmap(bitmap, 0, 0, palette);
    // Only the DIB is handed back; the intermediate bitmap is deleted here.
    delete_object(bitmap);
    return dib;
}

int pig_draw_stretched(
    DcHandle dc, MemHandle picture, int32_t file_slot, const Rect* source, const Rect* destination)
{
    Rect bounds;
    if (!pig_bounds(picture, file_slot, &bounds))
        return kPigCannotOpen;
    // The bitmap covers (0, 0) to the bounds' right and bottom, so source rectangles in picture
    // coordinates index it directly: bounds (50, 50, 150, 100) give a 150 x 100 bitmap.
    if (!side_ok(bounds.right) || !side_ok(bounds.bottom))
        return kPigNoMemory;
    GdiObject bitmap = create_compatible_bitmap(dc, bounds.right, bounds.bottom);
    DcHandle memory = create_compatible_dc(dc);
    if (!bitmap || !memory) {
        delete_object(bitmap);
        delete_dc(memory);
        return kPigNoMemory;
    }
    GdiObject old_bitmap = select_object(memory, bitmap);
    pat_blt(memory, 0, 0, bounds.right, bounds.bottom, WHITENESS);
    PigDrawRequest request;
    request.dc = memory;
    request.picture = picture;
    request.file_slot = file_slot;
    // No origin is given, so the picture is drawn at its own place.
    int result = pig_draw(&request);
    if (result == 0) {
        // COLORONCOLOR is set for the stretch and the DC's previous mode restored.
        int mode = set_stretch_blt_mode(dc, COLORONCOLOR);
        stretch_blt(dc, destination->left, destination->top, destination->width(),
            destination->height(), memory, source->left, source->top, source->width(),
            source->height(), SRCCOPY);
        set_stretch_blt_mode(dc, mode);
    }
    select_object(memory, old_bitmap);
    delete_dc(memory);
    delete_object(bitmap);
    return result;
}

// The source rectangle of a clipped draw, for the intersecting rectangle routine.
static Rect s_clip_source;

void pig_map_scaled(DcHandle dc, const Rect* viewport, const Rect* window)
{
    // With viewport (0, 0, 200, 100) and window (0, 0, 100, 50), each picture unit becomes 2
    // pixels in both directions.
    set_map_mode(dc, MM_ANISOTROPIC);
    set_viewport_org_ex(dc, viewport->left, viewport->top, nullptr);
    set_viewport_ext_ex(dc, viewport->width(), viewport->height(), nullptr);
    set_window_org_ex(dc, window->left, window->top, nullptr);
    set_window_ext_ex(dc, window->width(), window->height(), nullptr);
}

void pig_map_reset(DcHandle dc)
{
    set_map_mode(dc, MM_TEXT);
    set_window_org_ex(dc, 0, 0, nullptr);
    set_viewport_org_ex(dc, 0, 0, nullptr);
}

Rect pig_clip_source_set(const Rect& source)
{
    // One rectangle for every clipped draw; the old one is answered so that nested callers can put
    // it back.
    Rect kept = s_clip_source;
    s_clip_source = source;
    return kept;
}

int pig_clip_to_source(const Rect* element, uint32_t, Rect* out)
{
    // The element and the source are intersected: element (0, 0, 10, 10) with source (5, 5, 20,
    // 20) gives (5, 5, 10, 10) and answers 1.
    out->left = std::max(element->left, s_clip_source.left);
    out->top = std::max(element->top, s_clip_source.top);
    out->right = std::min(element->right, s_clip_source.right);
    out->bottom = std::min(element->bottom, s_clip_source.bottom);
    // An empty or edge-only intersection answers 0, so the element is skipped; caller_data is
    // ignored.
    return out->left < out->right && out->top < out->bottom;
}

int pig_draw_clipped(DcHandle dc, MemHandle picture, int32_t file_slot, const Rect* source,
    const Rect* destination, PigDrawRequest* request)
{
    // The request is filled in place and keeps these fields afterwards; metafile is forced to 0 so
    // that pig_draw restores the window origin.
    request->dc = dc;
    request->picture = picture;
    request->file_slot = file_slot;
    request->metafile = 0;
    return pig_clipped_run(*source, *destination, request, pig_draw);
}
