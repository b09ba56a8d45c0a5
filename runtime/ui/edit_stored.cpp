/*
 * Converts an edit field to and from its stored byte record, and turns records between byte
 * orders. edit_pack lays the field out, writes a header whose part lengths stay zero, and appends
 * the runs, the lines (only for the whole text), the marks and the text to a growing buffer. It
 * then writes the real lengths into its header copy and copies that over the finished block.
 * edit_unpack has read_record check the whole record into a Stored value before any field exists;
 * fill_field then copies that value into a new field, and any failure destroys the field again.
 * read_parts is shared by unpacking, edit_stored_text and edit_swap_stored.
 */
#include "runtime/ui/edit_stored.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/flex.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/text/charmap.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Passed to flex_init as its second argument in edit_pack, next to the size estimate.
constexpr size_t kFlexGrowth = 1024;

// Readers sign-extend the little-endian word; writers keep only the low 16 or 32 bits, so 70000
// would be stored as 4464.
int16_t get16(const uint8_t* p) { return int16_t(plat::load_u16le(p)); }
int32_t get32(const uint8_t* p) { return int32_t(plat::load_u32le(p)); }
void put16(uint8_t* p, int32_t v) { plat::store_u16le(p, uint16_t(v)); }
void put32(uint8_t* p, uint32_t v) { plat::store_u32le(p, v); }

// Sides go left, top, right, bottom at 2-byte steps, the order of edit_stored_rect_fields.
void put_rect(uint8_t* p, const Rect& r)
{
    put16(p, r.left);
    put16(p + 2, r.top);
    put16(p + 4, r.right);
    put16(p + 6, r.bottom);
}

Rect get_rect(const uint8_t* p)
{
    return Rect { get16(p), get16(p + 2), get16(p + 4), get16(p + 6) };
}

// The part lengths in order (runs, lines, marks, fourth, text) and where each part starts.
struct Parts {
    // 64-bit so that a running sum of 32-bit lengths cannot overflow.
    int64_t length[5] = {};
    // Byte offsets from the start of the record.
    size_t at[5] = {};
};

// Indexes into Parts in stored order; the offset of each part is the sum of the lengths before it.
enum Part { kRuns, kLines, kMarks, kFourth, kText };

// False when a length is negative or the parts pass the record's end.
bool read_parts(const uint8_t* record, size_t size, Parts* out)
{
    // A record shorter than the header has no length fields to read.
    if (size < size_t(kStoredHeaderSize))
        return false;
    // The length fields are scattered through the header, so their offsets are listed in part
    // order.
    const size_t offsets[5] = { kStoredAtRunsLength, kStoredAtLinesLength, kStoredAtMarksLength,
        kStoredAtFourthLength, kStoredAtTextLength };
    // Example: runs 10, the other parts 0 and text 5 gives runs at 76 and lines, marks, fourth and
    // text all at 86; the size must be at least 91.
    int64_t at = kStoredHeaderSize;
    for (int i = 0; i < 5; i++) {
        int32_t n = get32(record + offsets[i]);
        if (n < 0 || at + n > int64_t(size))
            return false;
        out->length[i] = n;
        out->at[i] = size_t(at);
        at += n;
    }
    return true;
}

// A style counts only when the slot returns it and its kStyleInUse flag is set.
bool style_known(int32_t id, int slot)
{
    const TextStyle* style = text_style_get(id, slot);
    return style && (style->slot_flags & kStyleInUse);
}

// A stored style id the slot cannot give (missing, not in use) stands for the slot's default
// style; 0 when that one is missing too. The text is kept either way.
int32_t style_or_default(int32_t id, int slot)
{
    if (style_known(id, slot))
        return id;
    // Example: id 7 is unknown, and the slot's default 3 is in use, so 3 is returned.
    int fallback = text_style_default(slot);
    return style_known(fallback, slot) ? fallback : 0;
}

// The style a pending set makes of style 1, an existing equal one when the slot has it; 0
// when the slot cannot make one.
int pending_style(const EditField* f)
{
    int slot = f->style_slot;
    // A new style gets style 1's attributes plus every pending setting; idset positions run from 1
    // to the count.
    int made = text_style_new(0, slot);
    if (!made)
        return 0;
    text_style_copy_attrs(1, made, slot);
    std::vector<uint32_t> list;
    for (int32_t n = 1; n <= idset_count(f->pending_styles); n++)
        list.push_back(idset_get(f->pending_styles, n));
    text_style_apply_list(list.data(), list.size(), made, slot);
    // An equal style already in the slot is reused and the new one deleted, so packing does not
    // add duplicate styles.
    if (int equal = text_style_find_equal(made, slot)) {
        text_style_delete(made, slot);
        return equal;
    }
    return made;
}

void append16(FlexBuffer& out, int32_t v)
{
    uint8_t b[2];
    put16(b, v);
    flex_append(out, b, 2);
}

void append32(FlexBuffer& out, uint32_t v)
{
    uint8_t b[4];
    put32(b, v);
    flex_append(out, b, 4);
}

// Ten bytes, matching kStoredMarkSize: from and to as 16-bit words, a 32-bit data word, the kind
// byte and one zero byte.
void append_mark(FlexBuffer& out, int32_t from, int32_t to, uint32_t data, uint8_t kind)
{
    append16(out, from);
    append16(out, to);
    append32(out, data);
    uint8_t tail[2] = { kind, 0 };
    flex_append(out, tail, 2);
}

void fill_header(const EditField* f, uint8_t* h)
{
    // Zeroing leaves the reserved pads, the part lengths and the scrollbar fields at 0 unless they
    // are written below.
    std::memset(h, 0, kStoredHeaderSize);
    put32(h + kStoredAtVersion, kStoredVersion);
    put_rect(h + kStoredAtDisplay, f->display);
    put_rect(h + kStoredAtLayout, f->layout);
    put16(h + kStoredAtSpacing, f->line_spacing);
    put16(h + kStoredAtDrawMode, f->draw_mode);
    put32(h + kStoredAtBackground, f->background);
    put16(h + kStoredAtBorder, f->border_width);
    if (f->scroll_block) {
        auto* block = static_cast<const EditScrollBlock*>(mem_lock(f->scroll_block));
        put16(h + kStoredAtDelta, block->delta);
        put16(h + kStoredAtBarPresent, 1);
        put16(h + kStoredAtScroll, block->last_position);
        mem_unlock(f->scroll_block);
    }
    put16(h + kStoredAtBarWanted, f->scroll_wanted);
    // Records made here always name this platform, so reading them back never translates text.
    h[kStoredAtPlatform] = kStoredPlatformOwn;
    uint8_t flags = f->keep_stored_lines ? kStoredKeepLines : 0;
    // The flag is set only when a character map exists and finds no high byte in the text; without
    // a map it stays clear.
    if (const CharsetMap* map = str_charmap();
        map && !str_charmap_has_high_chars_n(map, f->text_ptr, size_t(f->length)))
        flags |= kStoredNoHighChars;
    h[kStoredAtFlags] = flags;
    put16(h + kStoredAtSmooth, f->smooth_text);
}

} // namespace

MemHandle edit_pack(EditHandle field, int32_t from, int32_t to, size_t* length)
{
    *length = 0;
    // Layout runs before access, so the line table holds current lines.
    edit_ensure_layout(field, {});
    EditAccess f(field);
    if (!f)
        return {};
    // Example with length 10: from -3 and to 50 become 0 and 10; from 8 and to 2 become 8 and 8,
    // an empty range.
    from = std::clamp<int32_t>(from, 0, f->length);
    to = std::clamp<int32_t>(to, from, f->length);
    // Since to is at least from, to == 0 means the range is empty at the start; the pending styles
    // are stored then.
    bool pending = to == 0 && f->pending_styles_on;

    // Estimate: text bytes, 14 per line and 8 per run, a quarter more, and the header. Length 100,
    // 5 lines and 2 runs give 186 + 46 + 76 = 308.
    size_t grow = size_t(f->length) + 14 * size_t(f->line_count) + 8 * size_t(f->run_count);
    FlexBuffer out;
    flex_init(out, grow + grow / 4 + kStoredHeaderSize, kFlexGrowth);
    uint8_t header[kStoredHeaderSize];
    fill_header(f.get(), header);
    flex_append(out, header, sizeof header);

    // Each part's length is the number of bytes appended since its mark.
    int64_t mark = out.used;
    // The runs part opens with its record size, which read_record requires.
    append16(out, kStoredRunSize);
    // Runs and lines are both records of four 16-bit words.
    auto four16 = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
        append16(out, a);
        append16(out, b);
        append16(out, c);
        append16(out, d);
    };
    if (pending) {
        // The one run starts at 0, with shift and flags 0; its style is 0 when the slot could not
        // make one.
        four16(0, 0, pending_style(f.get()), 0);
    } else {
        // Runs that start at the range's end hold none of it: they are not stored.
        for (int32_t r = edit_run_index_at(f.get(), from); r < f->run_count; r++) {
            const EditRun& x = f->runs_ptr[r];
            // A run at from is kept even when the range is empty, so at least one run is always
            // stored, as read_record requires.
            if (x.first >= to && x.first > from)
                break;
            // Positions are rebased to the range: with from 6, a run at 4 is stored at 0 and one
            // at 9 at 3.
            four16(std::max(0, x.first - from), x.shift, x.style, x.flags);
        }
    }
    int64_t runs_length = out.used - mark;

    mark = out.used;
    // A partial range stores no lines, and fill_field then marks the whole field for layout.
    if (from == 0 && to == f->length) {
        // The lines were laid out just now: what is stored passes read_record's checks.
        INVARIANT(
            f->layout_state == kEditLayoutDone && f->lines_ptr[f->line_count].first == f->length);
        // line_count + 1 entries: the last one is the end entry, whose first equals the text
        // length, as read_record requires.
        for (int32_t i = 0; i <= f->line_count; i++) {
            const EditLine& line = f->lines_ptr[i];
            four16(line.first, line.top, line.x, line.baseline);
        }
    }
    int64_t lines_length = out.used - mark;

    mark = out.used;
    for (int32_t i = 0; i < f->mark_count; i++) {
        const EditMark& m = f->marks_ptr[i];
        // Marks are clipped to the range: a mark 2..8 in range 5..10 is stored as 0..3.
        int32_t start = std::max<int32_t>(m.start, from), end = std::min<int32_t>(m.end, to);
        // An empty mark is kept when its point lies in the range. A nonempty mark that only
        // touches the range, such as 2..5 in range 5..10, is dropped.
        bool empty_inside = m.start == m.end && start == end;
        if (start < end || empty_inside)
            append_mark(out, start - from, end - from, m.data, m.kind);
    }
    // In an empty text read_record turns style marks at 0 back into pending styles.
    if (pending)
        for (int32_t n = 1; n <= idset_count(f->pending_styles); n++)
            append_mark(out, 0, 0, idset_get(f->pending_styles, n), kMarkStyle);
    int64_t marks_length = out.used - mark;

    // The text is stored with no terminating zero.
    flex_append(out, f->text_ptr + from, size_t(to - from));
    // The pad byte is not counted in the text length.
    if (out.used % 2)
        flex_append(out, "", 1);
    MemHandle block = flex_finish(out, length);
    if (!block)
        return {};
    // The lengths are known only now. They go into the local header, which then overwrites the
    // block's first bytes; the fourth length stays 0 from the memset.
    put32(header + kStoredAtRunsLength, uint32_t(runs_length));
    put32(header + kStoredAtLinesLength, uint32_t(lines_length));
    put32(header + kStoredAtMarksLength, uint32_t(marks_length));
    put32(header + kStoredAtTextLength, uint32_t(to - from));
    std::memcpy(mem_lock(block), header, sizeof header);
    mem_unlock(block);
    return block;
}

namespace {

// What a record holds, read and checked before a field is made.
struct Stored {
    Rect display, layout;
    std::vector<EditRun> runs;
    std::vector<EditLine> lines;
    std::vector<EditMark> marks;
    std::vector<uint16_t> pending;
    // Points into the record, so it is valid only while the record is.
    const char* text = nullptr;
    int32_t text_length = 0;
};

// Every length, order, position and style id is checked here before edit_unpack creates anything.
bool read_record(const uint8_t* r, size_t size, int slot, Stored* s)
{
    Parts p;
    // Only version-10 records with an empty fourth part and at most kEditMaxLength text bytes are
    // accepted.
    if (!read_parts(r, size, &p) || get32(r + kStoredAtVersion) != kStoredVersion
        || p.length[kFourth] != 0 || p.length[kText] > kEditMaxLength)
        return false;
    int32_t length = int32_t(p.length[kText]);
    s->text = reinterpret_cast<const char*>(r + p.at[kText]);
    s->text_length = length;
    s->display = get_rect(r + kStoredAtDisplay);
    s->layout = get_rect(r + kStoredAtLayout);

    // Runs: from 0, climbing, inside the text (a run at the end of an empty text is its one).
    const uint8_t* q = r + p.at[kRuns];
    int64_t n = p.length[kRuns];
    // The part must hold the size word and at least one whole run: 18 bytes make two runs and 17
    // bytes fail.
    if (n < 2 + kStoredRunSize || get16(q) != kStoredRunSize || (n - 2) % kStoredRunSize)
        return false;
    for (int64_t at = 2; at < n; at += kStoredRunSize) {
        EditRun run { get16(q + at), get16(q + at + 2), get16(q + at + 4), get16(q + at + 6) };
        bool first = s->runs.empty();
        // Runs rise strictly from 0, and none may start at or past the end of a non-empty text.
        if ((first && run.first != 0) || (!first && run.first <= s->runs.back().first)
            || (run.first >= length && length > 0))
            return false;
        if (int32_t style = style_or_default(run.style, slot))
            run.style = int16_t(style); // else the drawing font stands in
        s->runs.push_back(run);
    }

    // Lines: from 0, climbing, ending at the text's end.
    q = r + p.at[kLines];
    n = p.length[kLines];
    // Either no lines, or at least two entries (a line and the end entry), and at most
    // kEditMaxLines + 1 of them.
    if (n % kStoredLineSize || n == kStoredLineSize || n / kStoredLineSize > kEditMaxLines + 1)
        return false;
    for (int64_t at = 0; at < n; at += kStoredLineSize) {
        EditLine line { get16(q + at), get16(q + at + 2), get16(q + at + 4), get16(q + at + 6) };
        bool first = s->lines.empty();
        // Unlike runs, lines may share a start; each must lie within the text.
        if ((first && line.first != 0) || (!first && line.first < s->lines.back().first)
            || line.first > length)
            return false;
        s->lines.push_back(line);
    }
    // The last entry must sit at the text's end, the end entry that edit_pack writes.
    if (!s->lines.empty() && s->lines.back().first != length)
        return false;

    // Marks: inside the text; in an empty text the style marks are its pending styles.
    q = r + p.at[kMarks];
    n = p.length[kMarks];
    if (n % kStoredMarkSize)
        return false;
    for (int64_t at = 0; at < n; at += kStoredMarkSize) {
        // The byte after the kind is not read.
        EditMark m { get16(q + at), get16(q + at + 2), plat::load_u32le(q + at + 4), q[at + 8] };
        if (m.start < 0 || m.start > m.end || m.end > length)
            return false;
        // A style id must fit 16 bits, because pending styles are kept as uint16_t.
        if (m.kind == kMarkStyle && m.data > 0xFFFF)
            return false;
        if (m.kind == kMarkStyle) {
            m.data = uint32_t(style_or_default(int32_t(m.data), slot));
            if (m.data == 0)
                continue; // a style the slot lacks adds nothing to the text it marks
        }
        // In an empty text only style marks survive, as pending styles; other marks are dropped.
        if (length > 0)
            s->marks.push_back(m);
        else if (m.kind == kMarkStyle)
            s->pending.push_back(uint16_t(m.data));
    }
    return true;
}

// Bytes of text written on another platform, in the runs whose fonts are translated.
void translate_text(EditField* f, int from_platform)
{
    const CharsetMap* map = str_charmap();
    // Nothing changes without a character map or when the text comes from this platform.
    if (!map || from_platform == kStoredPlatformOwn)
        return;
    int32_t stretch = -1; // start of the current stretch of translated runs
    int translated = 0;
    // The loop goes one past the last run, so a stretch still open at the end is translated up to
    // f->length.
    for (int32_t r = 0; r <= f->run_count; r++) {
        // Translation is asked again only when the style changes. Runs at 0 (translated), 5 (not)
        // and 9 (translated) translate 0..5 and 9..length.
        if (r < f->run_count && (r == 0 || f->runs_ptr[r].style != f->runs_ptr[r - 1].style))
            translated = text_style_font_translated(f->runs_ptr[r].style, f->style_slot, 1);
        int32_t first = r < f->run_count ? f->runs_ptr[r].first : f->length;
        bool on = r < f->run_count && translated;
        if (on && stretch < 0)
            stretch = first;
        if (!on && stretch >= 0) {
            str_charmap_translate_n(map, f->text_ptr + stretch, size_t(first - stretch),
                from_platform, kStoredPlatformOwn);
            stretch = -1;
        }
    }
}

bool fill_field(EditField* f, const uint8_t* r, const Stored& s)
{
    f->line_spacing = plat::load_u16le(r + kStoredAtSpacing);
    f->draw_mode = plat::load_u16le(r + kStoredAtDrawMode);
    f->background = plat::load_u32le(r + kStoredAtBackground);
    // A stored border below 1 is raised to 1.
    f->border_width = std::max<int16_t>(get16(r + kStoredAtBorder), 1);
    f->scroll_wanted = get16(r + kStoredAtBarWanted);
    f->smooth_text = get16(r + kStoredAtSmooth);
    f->keep_stored_lines = (r[kStoredAtFlags] & kStoredKeepLines) != 0;
    f->source_platform = r[kStoredAtPlatform];

    // The text gets one more byte for its terminating zero, and the marks table at least one
    // entry. Lines are sized only when stored. Any failure returns false, and edit_unpack destroys
    // the field.
    if (!edit_table_resize(
            f->text, size_t(s.text_length) + 1, reinterpret_cast<void**>(&f->text_ptr))
        || !edit_table_resize(
            f->runs, s.runs.size() * sizeof(EditRun), reinterpret_cast<void**>(&f->runs_ptr))
        || !edit_table_resize(f->marks, std::max<size_t>(s.marks.size(), 1) * sizeof(EditMark),
            reinterpret_cast<void**>(&f->marks_ptr))
        || (!s.lines.empty() && !edit_resize_lines(f, int32_t(s.lines.size()))))
        return false;
    std::memcpy(f->text_ptr, s.text, size_t(s.text_length));
    f->text_ptr[s.text_length] = 0;
    f->length = int16_t(s.text_length);
    std::copy(s.runs.begin(), s.runs.end(), f->runs_ptr);
    f->run_count = int16_t(s.runs.size());
    std::copy(s.marks.begin(), s.marks.end(), f->marks_ptr);
    f->mark_count = int16_t(s.marks.size());
    for (uint16_t id : s.pending)
        if (!idset_add(f->pending_styles, id))
            return false;
    f->pending_styles_on = !s.pending.empty();
    if (s.lines.empty()) {
        f->layout_state = kEditLayoutAll;
    } else {
        std::copy(s.lines.begin(), s.lines.end(), f->lines_ptr);
        // The count leaves out the end entry.
        f->line_count = int16_t(s.lines.size() - 1);
        f->layout_state = kEditLayoutDone;
    }
    edit_merge_runs(f);
    // Translation is skipped when the writer found no high bytes.
    if (!(r[kStoredAtFlags] & kStoredNoHighChars))
        translate_text(f, r[kStoredAtPlatform]);
    // Stored lines from another platform are kept only with the keep flag; otherwise the field is
    // marked for full layout.
    if (!f->keep_stored_lines && r[kStoredAtPlatform] != kStoredPlatformOwn)
        f->layout_state = kEditLayoutAll;
    return true;
}

} // namespace

EditHandle edit_unpack(
    const uint8_t* record, size_t length, int16_t style_slot, plat::WindowHandle owner)
{
    Stored s;
    // The record is fully checked before a field exists, so a bad record allocates nothing.
    if (!record || !read_record(record, length, style_slot, &s))
        return {};
    EditHandle field = edit_create(s.layout, s.display, style_slot, {});
    if (!field)
        return {};
    bool filled;
    {
        EditAccess f(field);
        filled = fill_field(f.get(), record, s);
    }
    // The scrollbar is rebuilt with the stored delta and position.
    if (filled && get16(record + kStoredAtBarPresent)) {
        EditStoredScroll stored { get16(record + kStoredAtDelta), 1,
            get16(record + kStoredAtScroll) };
        filled = edit_make_scrollbar(field, 0, &stored);
    }
    if (!filled) {
        edit_destroy(field);
        return {};
    }
    bool wanted = edit_has_scrollbar(field);
    // With a scrollbar the first layout keeps the height; a plain layout always follows.
    edit_layout(field, {}, nullptr, wanted ? uint32_t(kEditLayoutKeepHeight) : 0u);
    edit_layout(field, {}, nullptr, 0);
    // The owner is set on the field and then on its scrollbar.
    edit_set_owner(field, owner);
    {
        EditAccess f(field);
        if (f->scroll_block) {
            auto* block = static_cast<EditScrollBlock*>(mem_lock(f->scroll_block));
            sbar_set_owner(block->bar, owner);
            mem_unlock(f->scroll_block);
        }
    }
    return field;
}

EditHandle edit_unpack_handle(MemHandle record, int16_t style_slot, plat::WindowHandle owner)
{
    if (!record)
        return {};
    // mem_size may count the pad byte; read_parts accepts bytes past the last part.
    auto* bytes = static_cast<const uint8_t*>(mem_lock(record));
    EditHandle field = edit_unpack(bytes, mem_size(record), style_slot, owner);
    mem_unlock(record);
    return field;
}

const char* edit_stored_text(uint8_t* record, size_t length, int32_t* text_length)
{
    *text_length = 0;
    Parts p;
    if (!read_parts(record, length, &p))
        return nullptr;
    if (get32(record + kStoredAtVersion) == kStoredOldVersion) {
        put32(record + kStoredAtVersion, kStoredVersion);
        record[kStoredAtPlatform] = kStoredPlatformOwn;
        record[kStoredAtFlags] = 0;
    }
    *text_length = int32_t(p.length[kText]);
    return reinterpret_cast<const char*>(record + p.at[kText]);
}

// --- byte order ---------------------------------------------------------------------------

namespace {

void reverse16(uint8_t* p) { std::swap(p[0], p[1]); }
void reverse32(uint8_t* p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

// Field widths of the header: 2 and 4 are words, 8 two 32-bit values (a rectangle or the
// reserved pair), 1 a byte left alone.
constexpr uint8_t kHeaderWidths[]
    = { 4, 8, 8, 2, 2, 2, 4, 8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 1, 1, 2 };
// The widths must add up to exactly the header's 76 bytes.
static_assert([] {
    int sum = 0;
    for (uint8_t width : kHeaderWidths)
        sum += width;
    return sum == kStoredHeaderSize;
}());

// Walks the header field by field; width 1 (the platform and flags bytes) is skipped.
void swap_header(uint8_t* h)
{
    size_t at = 0;
    for (uint8_t width : kHeaderWidths) {
        if (width == 2)
            reverse16(h + at);
        else if (width == 4)
            reverse32(h + at);
        else if (width == 8) {
            reverse32(h + at);
            reverse32(h + at + 4);
        }
        at += width;
    }
}

void swap_parts(uint8_t* r, const Parts& p)
{
    // Runs and lines are all 16-bit words, the runs part's leading size word included.
    for (size_t at = 0; at + 2 <= size_t(p.length[kRuns]); at += 2)
        reverse16(r + p.at[kRuns] + at);
    for (size_t at = 0; at + 2 <= size_t(p.length[kLines]); at += 2)
        reverse16(r + p.at[kLines] + at);
    for (size_t at = 0; at + kStoredMarkSize <= size_t(p.length[kMarks]); at += kStoredMarkSize) {
        uint8_t* m = r + p.at[kMarks] + at;
        reverse16(m);
        reverse16(m + 2);
        // The kind byte is read the same in either order. The data of kMarkOpaque marks is left as
        // it is.
        if (m[8] != kMarkOpaque)
            reverse32(m + 4);
    }
}

} // namespace

int edit_swap_stored(uint8_t* record, size_t length, int to_native)
{
    // The length fields must be read in native order. Coming in, the header copy is turned first;
    // going out, the record is still native, so the parts are turned before the header.
    if (!record || length < size_t(kStoredHeaderSize))
        return kErrFileDamaged;
    // The parts are read in native order: a copy of the header is turned first when the
    // record comes in.
    uint8_t native[kStoredHeaderSize];
    std::memcpy(native, record, sizeof native);
    if (to_native)
        swap_header(native);
    Parts p;
    if (!read_parts(native, length, &p))
        return kErrFileDamaged;
    int32_t version = get32(native + kStoredAtVersion);
    // With an unknown version or a non-empty fourth part, only the header is turned.
    bool parts
        = (version == kStoredVersion || version == kStoredOldVersion) && p.length[kFourth] == 0;
    if (to_native) {
        // Only records coming in are upgraded to version 10.
        if (version == kStoredOldVersion) {
            put32(native + kStoredAtVersion, kStoredVersion);
            native[kStoredAtPlatform] = kStoredPlatformOwn;
            native[kStoredAtFlags] = 0;
        }
        // The turned, possibly upgraded, header replaces the record's own.
        std::memcpy(record, native, sizeof native);
        if (parts)
            swap_parts(record, p);
    } else {
        if (parts)
            swap_parts(record, p);
        swap_header(record);
    }
    return kErrOk;
}
