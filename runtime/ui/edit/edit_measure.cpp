/*
 * Measures an edit field's text for layout and drawing: paragraph settings from a style, one font
 * per style, widths of runs, tab stops, and the segments a laid-out line is drawn in. An
 * EditMeasure selects each run's font into a DC (the field's kept screen DC when none is given)
 * and reuses fonts kept in the field's EditKept, which is emptied whenever the DC reset count has
 * moved on. Its destructor selects the DC's original font back and releases the fonts it did not
 * keep. Line fitting calls width, width_up_to and edit_tab_stop. edit_line_segments cuts a line at
 * run changes, justification gaps and TABs, and edit_x_of_position walks those segments to place a
 * caret.
 */
#include "runtime/ui/edit/edit_measure.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/invariant.h"
#include "platform/text/font.h"
#include "platform/text/font_metrics.h"
#include "platform/text/text.h"
#include "runtime/base/str.h"
#include "runtime/calc/text/edit_words.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// --- paragraphs -----------------------------------------------------------------------------

void edit_paragraph_of(const EditField* f, int style, EditParagraph* out)
{
    int slot = f->style_slot;
    out->alignment = text_style_alignment(style, slot);
    out->left = f->layout.left + text_style_left_indent(style, slot);
    out->right = f->layout.right - text_style_right_indent(style, slot);
    int32_t first = text_style_first_indent(style, slot);
    // The first line never starts left of the layout rectangle: with layout.left 10 and a left
    // indent of 30, out->left is 40 and first_indent is at least -30.
    first = std::max(first, f->layout.left - out->left);
    // The first line keeps at least 20 pixels of room: with left 40 and right 200, first_indent is
    // at most 140. When both limits clash, this one wins.
    first = std::min(first, out->right - out->left - 20);
    out->first_indent = first;
    int count = 0;
    const int32_t* tabs = text_style_tabs(style, slot, &count);
    // A style without tabs gives an empty list whatever count says.
    out->tabs.assign(tabs, tabs + (tabs ? count : 0));
}

int32_t edit_paragraph_start(const EditField* f, int32_t position)
{
    position = std::clamp<int32_t>(position, 0, f->length);
    // The paragraph starts after the last CR in bytes [0, position). For "ab\rcd", position 4
    // finds the CR at 2 and gives 3. Position 2, the CR itself, gives 0, so a CR belongs to the
    // paragraph it ends.
    const void* cr = position > 0 ? memrchr(f->text_ptr, '\r', size_t(position)) : nullptr;
    return cr ? int32_t(static_cast<const char*>(cr) - f->text_ptr) + 1 : 0;
}

void edit_paragraph_at(const EditField* f, int32_t position, EditParagraph* out)
{
    int32_t start = edit_paragraph_start(f, position);
    // A paragraph's settings come from the style of the run holding its first byte.
    edit_paragraph_of(f, f->runs_ptr[edit_run_index_at(f, start)].style, out);
}

int32_t edit_line_holding(const EditField* f, int32_t position)
{
    INVARIANT(f->line_count >= 1); // a field has a first line and its closing line
    int32_t i = f->line_count - 1;
    while (i > 0 && f->lines_ptr[i].first > position)
        i--;
    return i;
}

// --- measuring ------------------------------------------------------------------------------

// What the style's font is made from: drawing double-byte text leaves out the underline.
static FontDesc font_desc_for(int style, int slot, EditFontUse use)
{
    uint32_t bits = text_style_flags(style, slot);
    FontDesc desc = *text_style_drawing_font(style, slot);
    if (use == kEditDrawing && str_settings().double_byte)
        bits &= ~uint32_t(kFontUnderline);
    desc.style = int16_t(bits);
    return desc;
}

// Kept fonts are found by the bytes they were made from.
static_assert(std::has_unique_object_representations_v<FontDesc>);

static EditKept& kept_of(const EditField* f)
{
    EditKept& kept = f->kept;
    // Kept fonts and the screen DC belong to one reset generation; a counter of live measures
    // started before a reset is cleared here too.
    if (kept.resets != plat::dc_reset_count()) {
        // The reset freed the DC and the fonts and may reuse their handles.
        kept = EditKept {};
        kept.resets = plat::dc_reset_count();
    }
    return kept;
}

void edit_kept_release(EditField* f)
{
    EditKept& kept = kept_of(f);
    INVARIANT(kept.measures == 0); // no measure of the field is running while its fonts go
    for (EditKeptFont& k : kept.fonts)
        if (k.made)
            font_release(&k.font);
    if (kept.screen)
        plat::release_dc({}, kept.screen);
    kept = EditKept {};
}

EditMeasure::EditMeasure(const EditField* record, plat::DcHandle dc, EditFontUse use)
    : record_(record)
    , dc_(dc)
    , use_(use)
{
    EditKept& kept = kept_of(record_);
    // Counts the live measures of this field; font_for replaces a kept font only while this is the
    // only one.
    kept.measures++;
    // A null dc borrows the screen DC kept with the field. It is fetched once and released in
    // edit_kept_release.
    if (!dc_) {
        if (!kept.screen)
            kept.screen = plat::get_dc({});
        dc_ = kept.screen;
    }
    // The selected font and character extra are read before any width is taken.
    dc_changed();
}

EditMeasure::~EditMeasure()
{
    // original_ is only valid once use_style has selected a font.
    if (selected_)
        plat::select_object(dc_, original_);
    for (StyleFont& entry : fonts_)
        if (!entry.kept)
            font_release(&entry.font);
    EditKept& kept = kept_of(record_);
    // A reset during this measure's life may already have set the counter to 0, so it never goes
    // below 0.
    if (kept.measures > 0)
        kept.measures--;
}

void EditMeasure::font_for(int style, StyleFont* out)
{
    out->style = style;
    FontDesc desc = font_desc_for(style, record_->style_slot, use_);
    EditKept& kept = kept_of(record_);
    EditKeptFont* empty = nullptr;
    for (EditKeptFont& k : kept.fonts) {
        // Descriptions are compared byte by byte, which the static_assert above allows.
        if (k.made && std::memcmp(&k.desc, &desc, sizeof desc) == 0) {
            out->font = k.font;
            out->kept = true;
            return;
        }
        if (!k.made && !empty)
            empty = &k;
    }
    EditKeptFont* slot = empty;
    // When every slot is taken, a kept font is replaced only when no other measure could be
    // holding it.
    if (!slot && kept.measures == 1) {
        // Styles changed since the fonts were kept: replace one this operation does not use
        // (nothing else measures with them now).
        for (EditKeptFont& k : kept.fonts) {
            // A kept font this measure already uses, matched by handle, is never released under
            // it.
            bool in_use = std::any_of(fonts_.begin(), fonts_.end(),
                [&](const StyleFont& e) { return e.kept && e.font.font == k.font.font; });
            if (!in_use) {
                font_release(&k.font);
                k = EditKeptFont {};
                slot = &k;
                break;
            }
        }
    }
    // The font is created even without a slot; only one stored in a slot is marked kept here.
    font_create(&desc, &out->font);
    // A stock font standing in is not kept.
    if (slot && out->font.owned) {
        slot->desc = desc;
        slot->font = out->font;
        slot->made = true;
        out->kept = true;
    }
}

void EditMeasure::note_selected()
{
    realized_ = plat::font_of_dc(dc_);
    // The generation lets plain_width notice a change in realized fonts and read the DC's font
    // again.
    realized_generation_ = plat::font_realized_generation();
}

void EditMeasure::dc_changed()
{
    note_selected();
    // The character extra is read once per DC and passed to every plain_width.
    extra_ = plat::get_text_character_extra(dc_);
}

const StockFont& EditMeasure::use_style(int style)
{
    // Each style gets its font once per measure; later lookups find it in fonts_.
    auto found = std::find_if(
        fonts_.begin(), fonts_.end(), [&](const StyleFont& entry) { return entry.style == style; });
    if (found == fonts_.end()) {
        StyleFont entry;
        font_for(style, &entry);
        fonts_.push_back(entry);
        found = fonts_.end() - 1;
    }
    if (style != current_) {
        // A style without a font measures with the DC's own.
        plat::GdiObject wanted = found->font.font ? found->font.font : original_;
        if (!selected_) {
            if (found->font.font) {
                original_ = plat::select_object(dc_, wanted);
                selected_ = true;
            }
        } else {
            plat::select_object(dc_, wanted);
        }
        current_ = style;
        note_selected();
    }
    // Callers get none_ for a style that has no font of its own.
    return found->font.font ? found->font : none_;
}

int32_t EditMeasure::plain_width(const char* bytes, int32_t count)
{
    int16_t length = int16_t(count);
    // A non-positive count or null bytes measure 0.
    if (length <= 0 || !bytes)
        return 0;
    if (realized_generation_ != plat::font_realized_generation())
        note_selected();
    return plat::text_width(realized_, bytes, size_t(length), extra_);
}

int32_t EditMeasure::width(int32_t position, int32_t count)
{
    const EditField* f = record_;
    int32_t end = std::min<int32_t>(position + count, f->length);
    int32_t total = 0;
    // Each run's slice is measured in that run's style. With runs at 0 and 5, position 3 and count
    // 4 measure [3,5) and then [5,7). Hidden runs add nothing.
    for (int32_t r = edit_run_index_at(f, position); r < f->run_count && position < end; r++) {
        int32_t run_end
            = r + 1 < f->run_count ? std::min<int32_t>(f->runs_ptr[r + 1].first, end) : end;
        // A run that starts where the next one does has no bytes and is passed over.
        if (run_end <= position)
            continue;
        if (!(f->runs_ptr[r].flags & kEditRunHidden)) {
            use_style(f->runs_ptr[r].style);
            total += plain_width(f->text_ptr + position, run_end - position);
        }
        position = run_end;
    }
    return total;
}

int32_t EditMeasure::width_up_to(int32_t position, int32_t count, int32_t limit)
{
    // Pieces of 64 bytes, ended on character boundaries; widths of pieces add up.
    constexpr int32_t kPiece = 64;
    int32_t end = std::min<int32_t>(position + count, record_->length);
    int32_t total = 0;
    // Stops once the total passes limit, so the result can exceed limit by one piece. With a limit
    // of 100 and pieces 60 wide it returns 120; callers only compare it with the limit.
    while (position < end && total <= limit) {
        int32_t piece = std::min(end - position, kPiece);
        // Only pieces before the last are cut back to whole characters.
        if (position + piece < end)
            piece = edit_fit_bytes(record_->text_ptr + position, end - position, piece);
        // A piece of at least one byte keeps the loop moving even when edit_fit_bytes returns 0.
        total += width(position, std::max(piece, 1));
        position += std::max(piece, 1);
    }
    return total;
}

int32_t edit_tab_stop(
    EditMeasure& measure, const EditField* f, const EditParagraph& para, int32_t x, int32_t after)
{
    int32_t base = f->display.left;
    for (int32_t value : para.tabs) {
        int32_t distance = std::abs(value);
        // Stops are measured from display.left, and a stop at or left of x is passed over: with x
        // 50 and tabs {40, 80}, 80 is used.
        if (distance <= x - base)
            continue;
        int32_t stop = base + distance;
        // -1 means no usable stop; callers then give the TAB a space's width.
        if (stop >= para.right)
            return -1;
        if (value < 0) {
            // A decimal stop: the text up to its point (or its end) ends at the stop.
            int32_t q = after;
            // The text up to the stop ends at a '.' or at any byte below '!'.
            while (q < f->length && f->text_ptr[q] != '.' && uint8_t(f->text_ptr[q]) >= '!')
                q += edit_char_bytes(f->text_ptr, q, f->length);
            int32_t before_point = measure.width(after, q - after);
            // The stop moves left by the width before the point, but stays at least 3 pixels right
            // of x: stop 200, x 100 and a width of 150 give min(150, 97) = 97, so the stop becomes
            // 103.
            stop -= std::min(before_point, std::max(stop - x - 3, 0));
        }
        return stop;
    }
    return -1;
}

// --- segments of a line ---------------------------------------------------------------------

namespace {

struct Gap {
    int32_t position;
    // A false blank marks a zero-width break point between two double-byte characters.
    bool blank; // a blank character, or a boundary between two characters
    // Pixels added after the gap, set by spread.
    int32_t extra = 0;
};

bool line_ends_paragraph(const EditField* f, int32_t line)
{
    int32_t to = f->lines_ptr[line + 1].first;
    // The last real line, or a line whose text ends in a CR, ends its paragraph and is never
    // stretched.
    return line + 1 >= f->line_count || (to > 0 && f->text_ptr[to - 1] == '\r');
}

// The gaps of a justified line up to its last non-blank character, and the end of that
// character; empty when the line is not justified.
std::vector<Gap> justification_gaps(const EditField* f, int32_t from, int32_t to, int32_t* last_end)
{
    std::vector<Gap> gaps;
    const char* t = f->text_ptr;
    *last_end = from;
    // Trailing blanks and the CR are left out, so they get no share of the stretch.
    for (int32_t p = from; p < to; p += edit_char_bytes(t, p, to))
        if (!edit_is_blank(t, p, to) && t[p] != '\r')
            *last_end = p + edit_char_bytes(t, p, to);
    bool double_byte = str_settings().double_byte;
    int32_t previous = -1;
    for (int32_t p = from; p < *last_end; p += edit_char_bytes(t, p, to)) {
        bool blank = edit_is_blank(t, p, to);
        // In double-byte text, a break point between two non-blank characters also takes a share.
        if (blank)
            gaps.push_back(Gap { p, true });
        else if (double_byte && previous >= 0 && !edit_is_blank(t, previous, to)
            && edit_break_allowed(kWordBreakClasses, t + previous, t + p))
            gaps.push_back(Gap { p, false });
        previous = p;
    }
    return gaps;
}

// Spreads total pixels over the gaps: gap i of n gets its rounded share of i x total / n
// minus what the earlier gaps got, so the shares add up exactly.
void spread(std::vector<Gap>& gaps, int32_t total)
{
    int64_t n = int64_t(gaps.size());
    int64_t given = 0;
    for (int64_t i = 1; i <= n; i++) {
        // For total 10 over 3 gaps: 3413 per 1024 gives 3 for i = 1, 7 for i = 2 and exactly 10
        // for the last, so the shares are 3, 4 and 3.
        int64_t upto = i == n ? total : ((int64_t(total) * 1024 / n) * i + 512) / 1024;
        gaps[size_t(i - 1)].extra = int32_t(upto - given);
        given = upto;
    }
}

} // namespace

bool edit_line_segments(
    EditMeasure& measure, const EditField* f, int32_t line, std::vector<EditSegment>& out)
{
    out.clear();
    int32_t from = f->lines_ptr[line].first;
    int32_t to = std::min<int32_t>(f->lines_ptr[line + 1].first, f->length);
    // A closing CR gets no segment.
    int32_t end = (to > from && f->text_ptr[to - 1] == '\r') ? to - 1 : to;
    EditParagraph para;
    edit_paragraph_at(f, from, &para);
    int32_t x = f->lines_ptr[line].x;

    std::vector<Gap> gaps;
    bool has_tab = std::find(f->text_ptr + from, f->text_ptr + end, '\t') != f->text_ptr + end;
    // Only alignment 3 justifies, and never a line with a TAB or the last line of a paragraph.
    if (para.alignment == 3 && !has_tab && !line_ends_paragraph(f, line)) {
        int32_t last_end = from;
        gaps = justification_gaps(f, from, end, &last_end);
        // A line without a gap stays as it is: there is nothing to spread the width over.
        if (!gaps.empty())
            spread(gaps, std::max(para.right - (x + measure.width(from, last_end - from)), 0));
    }

    int32_t run = edit_run_index_at(f, from);
    int32_t start = from;
    size_t g = 0;
    bool double_byte = str_settings().double_byte;
    // Emits the text since start as one segment at x and moves x past it.
    auto flush = [&](int32_t until) {
        if (until > start) {
            int32_t w = measure.width(start, until - start);
            out.push_back(EditSegment { start, until, x, w, 0, run, kSegmentText });
            x += w;
        }
        start = until;
    };
    for (int32_t p = from; p < end;) {
        // A run change ends the segment, so each text segment lies in one run and carries its
        // index.
        if (run + 1 < f->run_count && f->runs_ptr[run + 1].first <= p) {
            flush(p);
            run++;
            continue;
        }
        if (g < gaps.size() && gaps[g].position == p) {
            flush(p);
            // A blank gap covers its character; a break-point gap has no bytes, only its extra
            // pixels.
            int32_t size = gaps[g].blank ? edit_char_bytes(f->text_ptr, p, end) : 0;
            int32_t w = measure.width(p, size);
            out.push_back(EditSegment { p, p + size, x, w, gaps[g].extra, run, kSegmentGap });
            x += w + gaps[g].extra;
            p += size;
            start = p;
            g++;
            continue;
        }
        if (f->text_ptr[p] == '\t') {
            flush(p);
            int32_t stop = edit_tab_stop(measure, f, para, x, p + 1);
            // A TAB reaches its stop. With no stop right of x it is as wide as a space in its
            // run's style, or 0 in a hidden run.
            if (stop >= x) {
                out.push_back(EditSegment { p, p + 1, x, stop - x, 0, run, kSegmentTab });
                x = stop;
            } else {
                measure.use_style(f->runs_ptr[run].style);
                int32_t w
                    = (f->runs_ptr[run].flags & kEditRunHidden) ? 0 : measure.plain_width(" ", 1);
                out.push_back(EditSegment { p, p + 1, x, w, 0, run, kSegmentTabSpace });
                x += w;
            }
            start = ++p;
            continue;
        }
        // Double-byte text advances a whole character at a time, so no check lands on a trail
        // byte.
        if (double_byte) {
            p += edit_char_bytes(f->text_ptr, p, end);
            continue;
        }
        // Single-byte text: straight to the next run, gap or TAB.
        int32_t next = end;
        // Single-byte text jumps to the nearest run start, gap or TAB, always at least one byte
        // ahead.
        if (run + 1 < f->run_count)
            next = std::min<int32_t>(next, std::max<int32_t>(f->runs_ptr[run + 1].first, p + 1));
        if (g < gaps.size())
            next = std::min(next, std::max(gaps[g].position, p + 1));
        const void* tab
            = next > p + 1 ? std::memchr(f->text_ptr + p + 1, '\t', size_t(next - p - 1)) : nullptr;
        p = tab ? int32_t(static_cast<const char*>(tab) - f->text_ptr) : next;
    }
    flush(end);
    // True only for a justified line that had gaps to stretch.
    return !gaps.empty();
}

int32_t edit_x_of_position(EditMeasure& m, const EditField* f, int32_t line, int32_t position)
{
    std::vector<EditSegment> segments;
    edit_line_segments(m, f, line, segments);
    int32_t x = f->lines_ptr[line].x;
    for (const EditSegment& seg : segments) {
        // Inside a text segment the x is its start plus the width of the bytes before position;
        // inside a TAB or gap it is the segment's start.
        if (position >= seg.from && position < seg.to)
            return seg.x + (seg.kind == kSegmentText ? m.width(seg.from, position - seg.from) : 0);
        if (position < seg.from)
            return seg.x;
        // A position at or past the line's end gets the x after the last segment, including its
        // extra pixels.
        x = seg.x + seg.width + seg.extra;
    }
    return x;
}
