/*
 * Paints an edit field's visible lines into a device context: the background, the highlight marks,
 * then each line's text segments in their run styles. edit_draw lays the field out, clips to its
 * display rectangle and the optional clip, hides the caret, and walks from the first line whose
 * band meets the clip's top. paint_line gets the pieces from edit_line_segments, and paint_text
 * chooses between an installed smooth-text renderer, a masked inversion for mode 2 and plain
 * text_out. DrawModule holds the one optional renderer for all fields; the DC's state is saved and
 * restored around the painting, and borrowed_dc points at it only during edit_draw.
 */
#include "runtime/ui/edit/edit_draw.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "platform/window/caret.h"
#include "runtime/base/str.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_measure.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t kRopInvertUnderText
    = 0x990066; // the destination inverted where the source is black
constexpr int32_t kMaskMargin = 16;

struct DrawModule {
    // Null leaves every field on the GDI paths below.
    EditSmoothTextRenderer smooth = nullptr;
};
DrawModule s_draw;

// Draw modes 0, 4 and 7 clear the visible area to the field's background first; modes 5, 6 and 8
// up paint text on an opaque background.
bool fills_background(uint16_t mode) { return mode == 0 || mode == 4 || mode == 7; }
bool draws_opaque(uint16_t mode) { return mode == 5 || mode == 6 || mode >= 8; }

// The 0x02 top byte makes a palette-relative GDI colour, matched to the nearest entry of the DC's
// selected palette.
uint32_t palette_relative(uint32_t color) { return 0x02000000 | (color & 0xFFFFFF); }

// Mode 2: the glyphs black on white in a monochrome bitmap, blitted so that they invert what
// lies under them. False when the bitmap cannot be made.
bool paint_masked(plat::DcHandle dc, int32_t x, int32_t y, const char* text, int32_t length)
{
    plat::TextMetric metrics;
    plat::get_text_metrics(dc, metrics);
    int32_t width = font_measure_text(dc, text, int16_t(length)) + kMaskMargin;
    int32_t height = metrics.ascent + metrics.descent + kMaskMargin;
    plat::GdiObject bitmap = plat::create_bitmap(width, height, 1, 1, nullptr, 0);
    if (!bitmap)
        return false;
    plat::DcHandle mask = plat::create_compatible_dc(dc);
    if (!mask) {
        plat::delete_object(bitmap);
        return false;
    }
    plat::GdiObject old_bitmap = plat::select_object(mask, bitmap);
    plat::GdiObject old_font
        = plat::select_object(mask, plat::get_current_object(dc, plat::OBJ_FONT));
    // The mask starts all white, and the glyphs go on it in black at the baseline, ascent below
    // the top.
    plat::pat_blt(mask, 0, 0, width, height, plat::WHITENESS);
    plat::set_text_color(mask, 0x000000);
    plat::set_bk_mode(mask, plat::TRANSPARENT);
    plat::set_text_align(mask, plat::TA_BASELINE);
    plat::text_out(mask, 0, metrics.ascent, text, int(length));
    // In a monochrome-to-colour blit GDI maps black bits to the text colour and white to the
    // background colour; black and white keep the mask as drawn.
    plat::set_text_color(dc, 0x000000);
    plat::set_bk_color(dc, 0xFFFFFF);
    // y is a baseline, so the mask's top sits ascent pixels above it.
    plat::bit_blt(dc, x, y - metrics.ascent, width, height, mask, 0, 0, kRopInvertUnderText);
    // The font and bitmap are deselected before the DC and bitmap are deleted, as GDI needs for
    // the objects to be freed.
    plat::select_object(mask, old_font);
    plat::select_object(mask, old_bitmap);
    plat::delete_dc(mask);
    plat::delete_object(bitmap);
    return true;
}

struct Painter {
    EditMeasure& m;
    const EditField* f;
    plat::DcHandle dc;
};

// One piece of a run at (x, baseline y) in the font selected for it, by the draw mode.
void paint_text(
    const Painter& p, const EditRun& run, int32_t x, int32_t y, const char* text, int32_t length)
{
    if (length <= 0)
        return;
    uint16_t mode = p.f->draw_mode;
    // The smooth renderer is tried only when installed, asked for by the field, and the field is
    // not active; modes 2 and 3 map to its modes 2 and 1, all others to 0.
    if (s_draw.smooth && p.f->smooth_text && !p.f->active) {
        int smooth_mode = mode == 2 ? 2 : mode == 3 ? 1 : 0;
        EditSmoothRun smooth { p.dc, x, y, text, length, run.style, p.f->style_slot, smooth_mode,
            pal_background_color() };
        int32_t width = 0;
        // A renderer that returns false falls through to the GDI drawing below.
        if (s_draw.smooth(smooth, &width))
            return;
    }
    // If the mask bitmap cannot be made, mode 2 text is drawn plainly instead.
    if (mode == 2 && paint_masked(p.dc, x, y, text, length))
        return;
    // Mode 3 paints the text in the palette's background colour rather than the style's colour.
    uint32_t color = mode == 3 ? pal_background_color()
                               : palette_relative(text_style_color(run.style, p.f->style_slot));
    plat::set_text_color(p.dc, color);
    plat::set_text_align(p.dc, plat::TA_BASELINE);
    plat::set_bk_mode(p.dc, draws_opaque(mode) ? plat::OPAQUE : plat::TRANSPARENT);
    plat::text_out(p.dc, x, y, text, int(length));
}

void paint_segment(const Painter& p, const EditSegment& seg, int32_t y)
{
    const EditRun& run = p.f->runs_ptr[seg.run];
    const char* text = p.f->text_ptr + seg.from;
    switch (seg.kind) {
    case kSegmentText: paint_text(p, run, seg.x, y, text, seg.to - seg.from); break;
    case kSegmentGap:
        // A single-byte space takes its share through the inter-character spacing.
        if (seg.to - seg.from == 1 && seg.extra)
            plat::set_text_character_extra(p.dc, seg.extra);
        paint_text(p, run, seg.x, y, text, seg.to - seg.from);
        // The spacing is reset so that later segments are not widened.
        plat::set_text_character_extra(p.dc, 0);
        break;
    // A tab shown as a space paints one space at the segment's x.
    case kSegmentTabSpace: paint_text(p, run, seg.x, y, " ", 1); break;
    // A plain tab paints nothing, and the DC is unchanged, so dc_changed is skipped.
    case kSegmentTab: return;
    }
    // Painting may leave the DC measuring otherwise (the spacing above, a smoothing painter).
    p.m.dc_changed();
}

void paint_line(const Painter& p, int32_t line)
{
    std::vector<EditSegment> segments;
    edit_line_segments(p.m, p.f, line, segments);
    bool double_byte = str_settings().double_byte;
    // Runs are drawn shift pixels above the line's baseline, and their underlines follow that
    // shift.
    int32_t baseline = p.f->lines_ptr[line].baseline;
    // Double-byte underlines are drawn over each run's whole painted width, gaps included.
    int32_t underline_run = -1, underline_from = 0, underline_to = 0;
    auto flush_underline = [&]() {
        if (underline_run < 0)
            return;
        const EditRun& run = p.f->runs_ptr[underline_run];
        uint32_t color = palette_relative(text_style_color(run.style, p.f->style_slot));
        edit_draw_underline(
            p.dc, color, p.f->background, underline_from, underline_to, baseline - run.shift);
        underline_run = -1;
    };
    for (const EditSegment& seg : segments) {
        const EditRun& run = p.f->runs_ptr[seg.run];
        if (run.flags & kEditRunHidden)
            continue;
        p.m.use_style(run.style);
        paint_segment(p, seg, baseline - run.shift);
        bool underlined
            = double_byte && (text_style_flags(run.style, p.f->style_slot) & kFontUnderline);
        // An underline ends where its run ends; consecutive segments of one run join. Example: run
        // 3 at x 10 (width 20, extra 2), then x 32 (width 15), gives one line from 10 to 47.
        if (seg.run != underline_run)
            flush_underline();
        if (underlined) {
            if (underline_run < 0)
                underline_from = seg.x;
            underline_run = seg.run;
            underline_to = seg.x + seg.width + seg.extra;
        }
    }
    flush_underline();
}

void fill(plat::DcHandle dc, const Rect& rect, uint32_t color)
{
    // An empty or inverted rectangle paints nothing.
    if (rect.left >= rect.right || rect.top >= rect.bottom)
        return;
    // A brush is made for each fill and deleted after it, so none is left selected or leaked.
    plat::GdiObject brush = plat::create_solid_brush(color);
    plat::fill_rect(dc, rect, brush);
    plat::delete_object(brush);
}

// A highlight over several lines: the first line to its right limit, the lines between across
// the paragraphs' widest extent, the last line from its left limit.
void paint_highlight(const Painter& p, const EditMark& mark)
{
    const EditField* f = p.f;
    int32_t first = edit_line_holding(f, mark.start);
    int32_t last = edit_line_holding(f, mark.end);
    // A mark ending exactly where a line starts highlights nothing on that line, so the last line
    // is the one before.
    if (last > first && f->lines_ptr[last].first == mark.end)
        last--;
    int32_t x_from = edit_x_of_position(p.m, f, first, mark.start);
    int32_t x_to = edit_x_of_position(p.m, f, last, mark.end);
    const EditLine* lines = f->lines_ptr;
    if (first == last) {
        // A line's band runs from its top to the next line's top, so lines_ptr needs an entry past
        // the last line.
        fill(p.dc, Rect { x_from, lines[first].top, x_to, lines[first + 1].top }, mark.data);
        return;
    }
    EditParagraph para;
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (int32_t line = first; line <= last; line++) {
        edit_paragraph_at(f, lines[line].first, &para);
        left = std::min(left, para.left);
        right = std::max(right, para.right);
        if (line == first)
            fill(p.dc, Rect { x_from, lines[first].top, para.right, lines[first + 1].top },
                mark.data);
        if (line == last)
            fill(p.dc, Rect { para.left, lines[last].top, x_to, lines[last + 1].top }, mark.data);
    }
    // The middle block lies below the first line and above the last; with no lines between, its
    // top meets its bottom and fill skips it.
    fill(p.dc, Rect { left, lines[first + 1].top, right, lines[last].top }, mark.data);
}

} // namespace

void edit_set_smooth_text_renderer(EditSmoothTextRenderer renderer) { s_draw.smooth = renderer; }
EditSmoothTextRenderer edit_smooth_text_renderer() { return s_draw.smooth; }

void edit_draw_underline(plat::DcHandle dc, uint32_t color, uint32_t background, int32_t x_from,
    int32_t x_to, int32_t baseline)
{
    if (x_from >= x_to)
        return;
    DrawStyle style;
    gdi_style_init(&style);
    style.line_color = color;
    style.line_back_color = background;
    // The underline lies one pixel below the baseline, in the run's colour over the field's
    // background.
    gdi_draw_line(dc, &style, x_from, baseline + 1, x_to, baseline + 1, background);
}

void edit_draw(EditHandle field, plat::DcHandle dc, const Rect* clip)
{
    if (!dc)
        return;
    // Layout runs before the field is locked, so the line table read below is current.
    edit_ensure_layout(field, dc);
    EditAccess f(field);
    if (!f)
        return;
    Rect visible = f->display;
    visible.bottom = edit_visible_bottom(f.get());
    if (clip) {
        visible.left = std::max(visible.left, clip->left);
        visible.top = std::max(visible.top, clip->top);
        visible.right = std::min(visible.right, clip->right);
        visible.bottom = std::min(visible.bottom, clip->bottom);
    }
    if (visible.left >= visible.right || visible.top >= visible.bottom)
        return;
    // Code reached from painting can measure with the caller's DC through borrowed_dc; it is
    // cleared before return.
    f->borrowed_dc = dc;
    // The caret is an inversion of the window's pixels: it is off while they are drawn.
    bool caret = f->caret_shown && f->owner;
    if (caret)
        plat::hide_caret(f->owner);
    // The saved state undoes the clip, colours, alignment and modes that painting sets.
    int saved = plat::save_dc(dc);
    plat::intersect_clip_rect(dc, visible.left, visible.top, visible.right, visible.bottom);
    if (fills_background(f->draw_mode))
        fill(dc, visible, f->background);
    // An empty field shows only the background fill.
    if (f->length > 0) {
        EditMeasure measure(f.get(), dc, kEditDrawing);
        Painter painter { measure, f.get(), dc };
        // Highlights are painted before the text so the glyphs land on top of them.
        for (int32_t i = 0; i < f->mark_count; i++)
            if (f->marks_ptr[i].kind == kMarkHighlight
                && f->marks_ptr[i].start < f->marks_ptr[i].end)
                paint_highlight(painter, f->marks_ptr[i]);
        // Line tops only grow: a full field has hundreds of lines above the visible ones.
        const EditLine* lines = f->lines_ptr;
        int32_t first = int32_t(std::partition_point(lines + 1, lines + f->line_count + 1,
                                    [&](const EditLine& next) { return next.top <= visible.top; })
            - (lines + 1));
        for (int32_t line = first; line < f->line_count; line++) {
            // A line starting at or below the visible bottom ends the walk, as do all after it.
            if (f->lines_ptr[line].top >= visible.bottom)
                break;
            paint_line(painter, line);
        }
    }
    plat::restore_dc(dc, saved);
    if (caret)
        plat::show_caret(f->owner);
    f->borrowed_dc = {};
}
