/*
 * Runs screen transitions. The engine records a pending effect together with the icon and property
 * it came from. At repaint, fx_painter gives the bounds of the dirty rectangles to fx_run, which
 * takes duration and step parameter from the icon's properties, or from a piece record kept by
 * fx_keep_piece_transition, and copies the freshly drawn source DC onto the target DC step by
 * step. Built-in effects call fx_frame_wait between steps; it paces the copies against the
 * duration, serves sound and stops on escape. Plugin effects go to the hooks set with
 * fx_set_hooks, and an effect that does not finish is completed by one plain copy of the whole
 * area. The pending record, the kept piece record and the pacing clocks are static state shared by
 * all these calls.
 */
#include "runtime/display/screen/fx.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "runtime/base/mem.h"
#include "runtime/base/trace.h"
#include "runtime/display/screen/refresh_paint.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRopPatternSource = 0xCA0749; // source where the pattern is 1
constexpr int kPluginNameMax = 64;

struct FxState {
    FxHooks hooks;
    FxPieceTransition piece;
    // Set by fx_set_piece_transition and cleared when the record is taken, replaced or
    // uninstalled, so a kept record is used at most once.
    bool piece_in_use = false;
    uint32_t last_end = 0; // when the previous paced wait ended
    uint32_t last_look = 0; // when an unpaced step last looked at the queue
    // Seeded with 1, so the dissolve start points follow the same sequence each time the program
    // runs.
    std::minstd_rand random { 1 };
};

FxState s_fx;

PendingTransition& pending() { return screen_pending_transition(); }

bool zoom(int32_t effect) { return effect == kFxZoomIn || effect == kFxZoomOut; }

// A string property of the icon, at most max characters.
std::string string_property(IconId icon, uint16_t property, size_t max)
{
    std::string text;
    // The property comes back as a block that this function frees. A null block or kMemFailed
    // gives an empty string.
    MemHandle block = node_get_prop(icon, property);
    if (!block || block == kMemFailed)
        return text;
    size_t size = mem_size(block);
    if (const auto* bytes = static_cast<const char*>(mem_lock(block))) {
        // The text stops at the first NUL within min(size, max) bytes, so an unterminated block is
        // cut at its size or at max.
        text.assign(bytes, strnlen(bytes, std::min(size, max)));
        mem_unlock(block);
    }
    mem_free(block);
    return text;
}

int32_t plugin_effect(const char* name)
{
    // Without a plugin_find hook, or when the hook answers a negative number, the effect is
    // kFxPlugin itself.
    int n = s_fx.hooks.plugin_find ? s_fx.hooks.plugin_find(name) : 0;
    return kFxPlugin + std::max(n, 0);
}

// True when the step only goes on, neither looking at the queue nor waiting. Unpaced steps
// follow each other far faster than keys come: after the first two they look at the queue and
// serve the sound once per tick of the clock (asked every 16th step), not once per cell.
bool frame_goes_on(int32_t duration, int32_t step)
{
    bool paced = step > 0 && duration > 0;
    // Past step 1, only each 16th unpaced step reads the coarse clock, and it goes on again when
    // the tick has not moved since the last look. Example: steps 16 and 32 in the same tick give
    // only one look.
    if (!paced && step > 1) {
        if (step % 16 != 0)
            return true;
        uint32_t now = plat::get_tick_count_coarse();
        if (now == s_fx.last_look)
            return true;
        s_fx.last_look = now;
    } else {
        // Paced steps and steps 0 and 1 always look, and they restart the unpaced count of ticks
        // from now.
        s_fx.last_look = plat::get_tick_count_coarse();
    }
    return false;
}

// The look at the queue and the wait of a step that does not only go on.
bool frame_look(uint32_t start, int32_t duration, int32_t steps, int32_t step)
{
    bool paced = step > 0 && duration > 0;
    // An escape waiting in the window stops the effect: false makes the caller stop, and fx_run
    // then copies the whole area at once.
    if (util_escape_pending(screen_window()))
        return false;
    // A step count of 0 would divide by zero in the goal below.
    steps = std::max(steps, 1);
    refresh_sound_service();
    if (!paced)
        return true;
    uint32_t now = plat::get_tick_count();
    // lag is twice the time since the previous wait ended, so this step's drawing counts double;
    // step 1 has no lag. Example: duration 1000, 10 steps and step 3 drawn in 20 ms give a goal of
    // 300 and a lag of 40, so the wait lasts until 260 ms after start.
    int64_t lag = step == 1 ? 0 : 2 * int64_t(int32_t(now - s_fx.last_end));
    int64_t goal = int64_t(duration) * step / steps;
    // There is no wait when drawing has used up the goal, or when start lies ahead of now, which
    // makes the signed difference negative.
    if (lag < goal && int32_t(now - start) >= 0) {
        int64_t until = goal - lag;
        for (int64_t elapsed = int32_t(now - start); elapsed < until;
             elapsed = int32_t(plat::get_tick_count() - start)) {
            plat::Msg msg;
            (void)plat::peek_message(msg, plat::WindowHandle {}, 0, 0, plat::PM_NOREMOVE);
            plat::clock_wait(uint32_t(until - elapsed));
        }
    }
    // The next step's lag is measured from the end of this wait.
    s_fx.last_end = plat::get_tick_count();
    return true;
}

// --- drawing ---------------------------------------------------------------------------------

struct Job {
    plat::DcHandle target;
    plat::DcHandle source;
    uint32_t start = 0;
    int32_t duration = 0;
};

void copy(const Job& job, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Empty or inverted rectangles are skipped; the effects rely on this where their bands are
    // clamped at the edges.
    if (right > left && bottom > top)
        plat::bit_blt(job.target, left, top, right - left, bottom - top, job.source, left, top,
            plat::SRCCOPY);
}

bool pace(const Job& job, int32_t steps, int32_t step)
{
    return fx_frame_wait(job.start, job.duration, steps, step);
}

// Band or column width for s steps over length.
int32_t band(int32_t length, int32_t s) { return std::max((length + s / 2) / s, 1); }

// Wipes: bands of b from one edge; vertical bands when across is false.
bool wipe(const Job& job, const Rect& r, int32_t s, bool horizontal, bool backward)
{
    // horizontal moves the bands across x, starting from the right when backward; otherwise they
    // move down y, starting from the bottom when backward. Example: a side of 100 and s 8 give b =
    // (100 + 4) / 8 = 13 and 8 steps, and the last band runs from 91 to 100, cut to the length.
    int32_t length = horizontal ? r.width() : r.height();
    int32_t b = band(length, s);
    int32_t count = (length + b - 1) / b;
    for (int32_t i = 1; i <= count; i++) {
        if (!pace(job, count, i))
            return false;
        int32_t near = (i - 1) * b;
        int32_t far = std::min(i * b, length);
        if (horizontal) {
            if (backward)
                copy(job, r.right - far, r.top, r.right - near, r.bottom);
            else
                copy(job, r.left + near, r.top, r.left + far, r.bottom);
        } else if (backward) {
            copy(job, r.left, r.bottom - far, r.right, r.bottom - near);
        } else {
            copy(job, r.left, r.top + near, r.right, r.top + far);
        }
    }
    return true;
}

// The frame of width b inside cur: top band, right band, bottom band, left band.
void frame(const Job& job, const Rect& cur, int32_t b)
{
    // The inner edges are clamped so that the four bands never overlap or invert when cur is
    // thinner than 2b. Example: a cur 15 high with b 10 gives a top band of 10, a bottom band of 5
    // and empty side bands.
    int32_t inner_top = std::min(cur.top + b, cur.bottom);
    int32_t inner_bottom = std::max(cur.bottom - b, inner_top);
    copy(job, cur.left, cur.top, cur.right, inner_top);
    copy(job, std::max(cur.right - b, cur.left), inner_top, cur.right, inner_bottom);
    copy(job, cur.left, inner_bottom, cur.right, cur.bottom);
    copy(job, cur.left, inner_top, std::min(cur.left + b, cur.right), inner_bottom);
}

bool rings_in(const Job& job, const Rect& r, int32_t s)
{
    // count only paces the steps; the loop itself runs until the ring has shrunk to nothing.
    // Example: a shorter side of 100 and s 10 give b 10 and count (100 + 5) / 20 = 5, and five
    // rings of 10 close the square.
    int32_t shorter = std::min(r.width(), r.height());
    int32_t b = band(shorter, s);
    int32_t count = (shorter + b / 2) / (2 * b);
    Rect cur = r;
    for (int32_t i = 1; cur.right > cur.left && cur.bottom > cur.top; i++) {
        if (!pace(job, count, i))
            return false;
        frame(job, cur, b);
        cur = Rect { cur.left + b, cur.top + b, cur.right - b, cur.bottom - b };
    }
    return true;
}

bool rings_out(const Job& job, const Rect& r, int32_t s)
{
    // The first ring is centred and inset by (shorter - b) / 2, so it is b across the shorter
    // side; each step it grows by b and is clamped into r. Example: shorter 100 and b 10 give an
    // inset of 45 and 6 steps, and the short side goes 10, 30, 50, 70, 90, then 110 clamped to
    // 100.
    int32_t shorter = std::min(r.width(), r.height());
    int32_t b = band(shorter, s);
    int32_t inset = (shorter - b) / 2;
    Rect cur { r.left + inset, r.top + inset, r.right - inset, r.bottom - inset };
    int32_t count = shorter / (2 * b) + 1;
    for (int32_t i = 1; i <= count; i++) {
        if (!pace(job, count, i))
            return false;
        frame(job, cur, b);
        cur = Rect { cur.left - b, cur.top - b, cur.right + b, cur.bottom + b };
        rect_clamp_into(r, cur);
    }
    return true;
}

bool interlace(const Job& job, const Rect& r, int32_t s, bool columns)
{
    // Here band gives both the stride and the number of steps. Step i copies every n-th line
    // starting at line i - 1, so after n steps each line has been copied once. Example: 480 rows
    // and s 48 give n 10, and step 1 copies rows 0, 10, 20 and so on.
    int32_t length = columns ? r.width() : r.height();
    int32_t n = band(length, s);
    for (int32_t i = 1; i <= n; i++) {
        if (!pace(job, n, i))
            return false;
        for (int32_t at = i - 1; at < length; at += n) {
            if (columns)
                copy(job, r.left + at, r.top, r.left + at + 1, r.bottom);
            else
                copy(job, r.left, r.top + at, r.right, r.top + at + 1);
        }
    }
    return true;
}

bool close_sides(const Job& job, const Rect& r, int32_t s)
{
    // strips counts the pairs of b-wide strips that still leave at least b in the middle, and the
    // last step copies that middle. Example: width 100 and s 10 give b 10 and 4 pairs, then the
    // middle from 40 to 60, for 5 steps in all.
    int32_t b = band(r.width(), s);
    int32_t strips = 0;
    while (r.width() - 2 * b * (strips + 1) >= b)
        strips++;
    int32_t count = strips + 1;
    int32_t left = r.left;
    int32_t right = r.right;
    for (int32_t i = 1; i <= strips; i++) {
        if (!pace(job, count, i))
            return false;
        copy(job, left, r.top, left + b, r.bottom);
        copy(job, right - b, r.top, right, r.bottom);
        left += b;
        right -= b;
    }
    if (!pace(job, count, count))
        return false;
    copy(job, left, r.top, right, r.bottom);
    return true;
}

bool open_middle(const Job& job, const Rect& r, int32_t s)
{
    // The middle left over by count pairs of bands is copied before the first wait. Each step then
    // adds a b-wide band on each side, clamped to r. Example: width 105 and b 10 give count 5 and
    // a 5-pixel middle from 50 to 55, and step 5 copies 0 to 10 and 95 to 105.
    int32_t b = band(r.width(), s);
    int32_t count = (r.width() + b / 2) / (2 * b);
    int32_t left = r.left + count * b;
    int32_t right = r.right - count * b;
    copy(job, left, r.top, right, r.bottom);
    for (int32_t i = 1; i <= count; i++) {
        if (!pace(job, count, i))
            return false;
        copy(job, std::max(left - i * b, r.left), r.top, std::min(left - (i - 1) * b, r.right),
            r.bottom);
        copy(job, std::max(right + (i - 1) * b, r.left), r.top, std::min(right + i * b, r.right),
            r.bottom);
    }
    return true;
}

// Cell (c, row) of a cols x rows grid over r.
Rect cell(const Rect& r, int32_t c, int32_t row, int32_t cols, int32_t rows)
{
    // The products are 64-bit so large rectangles cannot overflow. Neighbouring cells come from
    // the same rounding of one edge, so the grid has no gaps or overlaps.
    int64_t w = r.width();
    int64_t h = r.height();
    return Rect { r.left + int32_t(c * w / cols), r.top + int32_t(row * h / rows),
        r.left + int32_t((c + 1) * w / cols), r.top + int32_t((row + 1) * h / rows) };
}

// The grid of the spiral and the dissolve: long cells along the longer side.
void grid(const Rect& r, int32_t long_cells, int32_t& cols, int32_t& rows)
{
    int32_t w = r.width();
    int32_t h = r.height();
    // Example: 640 by 480 with 32 long cells gives 32 columns and 24 rows. The shorter side always
    // gets at least one cell.
    int32_t shorter_cells
        = std::max(int32_t(int64_t(long_cells) * std::min(w, h) / std::max(w, h)), 1);
    cols = w >= h ? long_cells : shorter_cells;
    rows = w >= h ? shorter_cells : long_cells;
}

// The state of a cell-by-cell effect, shared with walk_cell through the callback's user pointer.
// done counts the cells visited and serves as the step number for pacing. Once escaped is set,
// every later visit returns at once.
struct CellWalk {
    const Job* job;
    const Rect* rect;
    int32_t cols;
    int32_t rows;
    int32_t count; // cells in all
    int32_t done = 0;
    bool escaped = false;
    // The cells' edges, cell() of each column and row worked out once: a dissolve has thousands.
    std::vector<int32_t> xs {}, ys {};
    // Cells not yet copied: copied in one call before the next look at the queue or wait, so
    // the screen shows at every look what cell-by-cell copies would show.
    std::vector<Rect> pending {};
};

// Bounds a batch, so an unpaced walk that seldom looks still copies in pieces of at most this many
// cells.
constexpr size_t kWalkPendingMax = 1024;

void flush_walk(CellWalk& walk)
{
    if (walk.pending.empty())
        return;
    plat::copy_rects(walk.job->target, walk.job->source, walk.pending.data(), walk.pending.size());
    walk.pending.clear();
}

void start_walk(CellWalk& walk, int32_t long_cells)
{
    const Rect& r = *walk.rect;
    grid(r, long_cells, walk.cols, walk.rows);
    walk.count = walk.cols * walk.rows;
    // There are cols + 1 edges, the left edge of each column plus the right edge of the last, so
    // cell c spans xs[c] to xs[c + 1]. The rows work the same way.
    for (int32_t c = 0; c <= walk.cols; c++)
        walk.xs.push_back(c < walk.cols ? cell(r, c, 0, walk.cols, walk.rows).left
                                        : cell(r, c - 1, 0, walk.cols, walk.rows).right);
    for (int32_t row = 0; row <= walk.rows; row++)
        walk.ys.push_back(row < walk.rows ? cell(r, 0, row, walk.cols, walk.rows).top
                                          : cell(r, 0, row - 1, walk.cols, walk.rows).bottom);
}

void walk_cell(int col, int row, void* user)
{
    auto& walk = *static_cast<CellWalk*>(user);
    if (walk.escaped)
        return;
    const Job& job = *walk.job;
    // The first cell is step 0, which always looks, so an escape is seen before anything is
    // copied. Pending cells are flushed before each look, so the screen then shows every cell
    // visited so far.
    if (!frame_goes_on(job.duration, walk.done)) {
        flush_walk(walk);
        if (!frame_look(job.start, job.duration, walk.count, walk.done)) {
            walk.escaped = true;
            return;
        }
    }
    // The cell orders visit each cell of the grid they were given.
    INVARIANT(col >= 0 && col < walk.cols && row >= 0 && row < walk.rows);
    if (walk.pending.size() >= kWalkPendingMax)
        flush_walk(walk);
    walk.pending.push_back(Rect { walk.xs[size_t(col)], walk.ys[size_t(row)],
        walk.xs[size_t(col) + 1], walk.ys[size_t(row) + 1] });
    walk.done++;
}

bool spiral(const Job& job, const Rect& r, int32_t s)
{
    CellWalk walk { &job, &r, 0, 0, 0 };
    start_walk(walk, s);
    // s is the number of cells on the longer side. Each pass walks the outer ring clockwise from
    // the top left. It skips the bottom row or the left column when the ring is a single row or
    // column, so no cell is visited twice.
    int32_t top = 0, bottom = walk.rows - 1, left = 0, right = walk.cols - 1;
    while (top <= bottom && left <= right && !walk.escaped) {
        for (int32_t c = left; c <= right; c++)
            walk_cell(c, top, &walk);
        for (int32_t row = top + 1; row <= bottom; row++)
            walk_cell(right, row, &walk);
        if (top < bottom) {
            for (int32_t c = right - 1; c >= left; c--)
                walk_cell(c, bottom, &walk);
        }
        if (left < right) {
            for (int32_t row = bottom - 1; row > top; row--)
                walk_cell(left, row, &walk);
        }
        top++, bottom--, left++, right--;
    }
    flush_walk(walk);
    return !walk.escaped;
}

bool dissolve(const Job& job, const Rect& r, int32_t s)
{
    // k grows while 2 << k <= s, so 2^k is the largest power of two not above s, with k at least 2
    // and at most 30. Example: s 100 gives k 6, that is 64 long cells.
    int k = 2;
    while (k < 30 && (int32_t(2) << k) <= s)
        k++;
    CellWalk walk { &job, &r, 0, 0, 0 };
    start_walk(walk, int32_t(1) << k);
    // states is the number of nonzero values of a 2k-bit register. start is one of them, from 1 to
    // states.
    uint32_t states = (uint32_t(1) << (2 * k)) - 1;
    uint32_t start = uint32_t(s_fx.random()) % states + 1;
    fx_dissolve_order(k, walk.cols, walk.rows, start, walk_cell, &walk);
    flush_walk(walk);
    return !walk.escaped;
}

bool patterns(const Job& job, const Rect& r)
{
    // The pixels each step adds to the ones before (a quarter, a half, three quarters, all):
    // the pixels shown earlier already hold the source, so a step copies only its new ones.
    static constexpr uint8_t kDitherRows[4][8] = {
        { 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00 },
        { 0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55 },
        { 0x55, 0x00, 0x55, 0x00, 0x55, 0x00, 0x55, 0x00 },
        { 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA },
    };
    // Black text and a white background turn the brush's 0 bits into all-zero pixels and its 1
    // bits into all-one pixels for the raster operation. Both colours are put back at the end,
    // after an escape too.
    uint32_t text = plat::set_text_color(job.target, 0x000000);
    uint32_t back = plat::set_bk_color(job.target, 0xFFFFFF);
    bool finished = true;
    for (int32_t i = 1; i <= 4 && finished; i++) {
        if (!pace(job, 4, i)) {
            finished = false;
            break;
        }
        // Monochrome bitmap rows are padded to 16 bits, so each 8-pixel row fills the first byte
        // of a 2-byte pair.
        uint8_t bits[16] = {};
        for (int row = 0; row < 8; row++)
            bits[row * 2] = kDitherRows[i - 1][row];
        plat::GdiObject bitmap = plat::create_bitmap(8, 8, 1, 1, bits, sizeof bits);
        plat::GdiObject brush = plat::create_pattern_brush(bitmap);
        plat::GdiObject previous = plat::select_object(job.target, brush);
        // The whole rectangle is blitted each step; pixels outside this step's pattern keep what
        // the target holds.
        plat::bit_blt(job.target, r.left, r.top, r.width(), r.height(), job.source, r.left, r.top,
            kRopPatternSource);
        plat::select_object(job.target, previous);
        plat::delete_object(brush);
        plat::delete_object(bitmap);
    }
    plat::set_text_color(job.target, text);
    plat::set_bk_color(job.target, back);
    return finished;
}

// --- the engine's transitions ----------------------------------------------------------------

struct Transitions final : TransitionHooks {
    // The adapter through which the engine reaches the pending and piece transitions. fx_install
    // registers one static instance as the TransitionHooks provider.
    int transition_effect() override { return fx_pending_effect(); }
    void transition_clear() override { (void)fx_clear_pending(); }
    void transition_set(uint32_t effect, IconId icon, int property) override
    {
        (void)fx_set_pending(int32_t(effect), icon, uint16_t(property));
    }
    int transition_kept() override { return fx_is_kept() ? 1 : 0; }
    int32_t piece_transition_keep(IconId top) override { return fx_keep_piece_transition(top); }
    void piece_transition_show(int32_t effect) override { fx_show_piece_transition(effect); }
};

} // namespace

void fx_set_hooks(const FxHooks& hooks) { s_fx.hooks = hooks; }
const FxHooks& fx_hooks() { return s_fx.hooks; }

int fx_set_pending(int32_t effect, IconId icon, uint16_t property)
{
    int result = 0;
    // For a plugin chosen by an icon, the name in the property after the selector picks the plugin
    // number.
    if (effect == kFxPlugin && icon)
        effect
            = plugin_effect(string_property(icon, uint16_t(property + 1), kPluginNameMax).c_str());
    PendingTransition& now = pending();
    // Asking for the effect already pending changes nothing, not even the icon or the parameter.
    if (effect == now.effect)
        return result;
    // Once an effect is chosen, a clear to kFxNone is refused with 1 while keep is on. Any other
    // change calls screen_flush first, unless the pending effect is a zoom.
    if (now.effect != kFxUnchosen) {
        if (effect == kFxNone && now.keep)
            return 1;
        if (!zoom(now.effect))
            screen_flush();
    }
    now.effect = effect;
    now.icon = icon;
    now.parameter = property;
    return result;
}

int fx_clear_pending() { return fx_set_pending(kFxNone, 0, 0); }
int32_t fx_pending_effect() { return pending().effect; }
IconId fx_pending_icon() { return pending().icon; }
// Sets only the effect, with no plugin lookup, keep check or flush.
void fx_set_pending_effect(int32_t effect) { pending().effect = effect; }
void fx_set_piece_transition(const FxPieceTransition& record)
{
    s_fx.piece = record;
    s_fx.piece_in_use = true;
}

bool fx_take_piece_transition(FxPieceTransition& out)
{
    // The flag is cleared as the record is copied out, so a kept record is taken at most once.
    if (!s_fx.piece_in_use)
        return false;
    out = s_fx.piece;
    s_fx.piece_in_use = false;
    return true;
}

int32_t fx_keep_piece_transition(IconId top)
{
    // Any earlier record is dropped first, so a top icon without a piece transition leaves none
    // behind.
    s_fx.piece_in_use = false;
    int32_t effect = top ? int32_t(node_get_attr(top, kAttrPieceTransition)) : kFxNone;
    if (effect == kFxNone)
        return kFxNone;
    FxSettings settings;
    (void)fx_icon_settings(top, kPropFxIcon, settings);
    FxPieceTransition record;
    record.duration = settings.duration;
    // The record holds the step parameter itself, as an icon's run computes it.
    record.smoothness = effect < kFxPlugin ? std::max(kFxSmoothnessMax - settings.smoothness, 1)
                                           : settings.smoothness;
    // A plugin record carries the name, cut to the record's fields by snprintf, and the parameter
    // bytes from the property two after the selector.
    if (effect >= kFxPlugin) {
        std::string name = string_property(top, kPropFxIcon + 1, kPluginNameMax);
        std::snprintf(record.name, sizeof record.name, "%s", name.c_str());
        std::snprintf(record.display_name, sizeof record.display_name, "%s", name.c_str());
        (void)node_prop_bytes(top, kPropFxIcon + 2, record.parameters);
    }
    fx_set_piece_transition(record);
    return effect;
}

void fx_show_piece_transition(int32_t effect)
{
    (void)fx_clear_pending();
    // The effect is stored directly, so it takes effect even when keep made the clear answer 1 and
    // leave the pending record as it was.
    fx_set_pending_effect(effect);
}

void fx_set_keep(bool on) { pending().keep = on; }
bool fx_is_kept() { return pending().keep; }

void fx_reset()
{
    // Unlike fx_clear_pending, there is no keep check and no flush, and keep itself is left
    // unchanged.
    PendingTransition& now = pending();
    now.effect = kFxNone;
    now.icon = 0;
    now.parameter = 0;
}

void fx_painter(RectList list, plat::DcHandle source, plat::DcHandle target, const Rect& stage)
{
    Rect bounds;
    // A list with no bounds runs nothing. Otherwise the bounds are clamped into the stage, and the
    // pending effect runs over them with the stage as the full area.
    if (!rlist_bounds(list, bounds))
        return;
    rect_clamp_into(stage, bounds);
    const PendingTransition& now = pending();
    fx_run(target, source, stage, bounds, now.effect, now.icon, uint16_t(now.parameter));
}

FxSettings fx_default_settings(int32_t effect, int32_t size, bool& changed_area)
{
    // changed_area comes back true only for rows and columns, whose first value also falls with
    // size. Example: a size of 640 gives 128 - 64 = 64. Unknown effects keep a default FxSettings.
    FxSettings out;
    changed_area = false;
    switch (effect) {
    case kFxZoomIn:
    case kFxZoomOut: out = { 73, 500 }; break;
    case kFxSpiral: out = { 112, 2000 }; break;
    case kFxWipeUp:
    case kFxWipeDown:
    case kFxWipeRight:
    case kFxWipeLeft:
    case kFxRingsIn: out = { 64, 500 }; break;
    case kFxRingsOut: out = { 65, 500 }; break;
    case kFxRows:
    case kFxColumns:
        out = { 128 - size / 10, 1000 };
        changed_area = true;
        break;
    case kFxClose:
    case kFxOpen: out = { 48, 500 }; break;
    case kFxDissolve:
    case kFxDissolveToo: out = { 96, 500 }; break;
    case kFxPatterns: out = { 0, 500 }; break;
    default: break;
    }
    return out;
}

bool fx_icon_settings(IconId icon, uint16_t property, FxSettings& out)
{
    out = FxSettings {};
    // Without an icon, defaults are returned with taken set, and the answer is true.
    if (!icon) {
        out.taken = 1;
        return true;
    }
    uint16_t duration_prop = kPropFxDuration;
    uint16_t smoothness_prop = kPropFxSmoothness;
    uint32_t effect_attr = kAttrPieceTransition;
    uint32_t area_attr = 0;
    // The kind picks the attributes that hold the effect and the area choice, and the properties
    // for duration and smoothness. Interactions have a second set for the alternative selector.
    // Other kinds read no effect attribute unless their icon number is 1.
    switch (node_kind(icon)) {
    case kKindDisplay:
    case kKindSprite: effect_attr = 0x4020001, area_attr = 0x2060308; break;
    case kKindErase: effect_attr = 0x4000001, area_attr = 0x2010410; break;
    case kKindInteraction:
        if (property == kPropFxAltSelector) {
            effect_attr = 0x4060001, area_attr = 0x2080308;
            duration_prop = kPropFxAltDuration, smoothness_prop = kPropFxAltSmoothness;
        } else {
            effect_attr = 0x4020001, area_attr = 0x2080204;
        }
        break;
    case kKindFramework: effect_attr = 0x4040001, area_attr = 0x2050780; break;
    default:
        if (node_icon_number(icon) != 1)
            effect_attr = 0;
        break;
    }
    // With no area attribute the transition stays on the changed area. fx_run reads true as
    // keeping the dirty rectangle and false as widening to the full stage.
    bool changed = area_attr ? node_get_attr(icon, area_attr) != 0 : true;
    double seconds = icon_eval_property_real(icon, duration_prop, -1);
    double smoothness = icon_eval_property_real(icon, smoothness_prop, -1);
    // Clamped before converting: a huge or undefined value must not overflow the integers.
    out.duration = seconds >= 0 ? int32_t(std::min(seconds * 1000, double(kFxDurationMax))) : -1;
    out.smoothness = smoothness >= 0 ? int32_t(std::min(smoothness, double(kFxSmoothnessMax))) : -1;
    // For missing settings, plugins get 0 and the full stage. Built-in effects take the defaults,
    // which also decide the area, for a size that is the client's height for rows and its width
    // otherwise, or its bottom or right edge when there is no window.
    if (out.duration < 0 || out.smoothness < 0) {
        int32_t effect = effect_attr ? int32_t(node_get_attr(icon, effect_attr)) : 0;
        if (effect >= kFxPlugin) {
            out.duration = std::max(out.duration, 0);
            out.smoothness = std::max(out.smoothness, 0);
            changed = false;
        } else {
            Rect client = screen_client_rect();
            int32_t size = effect == kFxRows ? client.bottom : client.right;
            if (screen_window())
                size = effect == kFxRows ? client.height() : client.width();
            FxSettings defaults = fx_default_settings(effect, size, changed);
            if (out.duration < 0)
                out.duration = defaults.duration;
            if (out.smoothness < 0)
                out.smoothness = defaults.smoothness;
        }
    }
    // Whichever path set them, both values end inside 0 to their maximum.
    out.duration = std::clamp(out.duration, 0, kFxDurationMax);
    out.smoothness = std::clamp(out.smoothness, 0, kFxSmoothnessMax);
    out.taken = 1;
    return changed;
}

bool fx_frame_wait(uint32_t start, int32_t duration, int32_t steps, int32_t step)
{
    // A step that only goes on never looks at the queue or waits. The answer is false only when
    // frame_look sees an escape.
    return frame_goes_on(duration, step) || frame_look(start, duration, steps, step);
}

bool fx_effect(int32_t effect, plat::DcHandle target, plat::DcHandle source, const Rect& rect,
    int32_t s, int32_t duration)
{
    // An empty area counts as done at once.
    if (rect.width() <= 0 || rect.height() <= 0)
        return true;
    Job job { target, source, plat::get_tick_count(), duration };
    // s divides and indexes inside the effects, so it is kept between 1 and kFxSmoothnessMax.
    // patterns ignores it.
    s = std::clamp(s, 1, kFxSmoothnessMax);
    switch (effect) {
    case kFxSpiral: return spiral(job, rect, s);
    case kFxWipeUp: return wipe(job, rect, s, false, true);
    case kFxWipeDown: return wipe(job, rect, s, false, false);
    case kFxWipeRight: return wipe(job, rect, s, true, false);
    case kFxWipeLeft: return wipe(job, rect, s, true, true);
    case kFxRingsIn: return rings_in(job, rect, s);
    case kFxRingsOut: return rings_out(job, rect, s);
    case kFxRows: return interlace(job, rect, s, false);
    case kFxColumns: return interlace(job, rect, s, true);
    case kFxClose: return close_sides(job, rect, s);
    case kFxOpen: return open_middle(job, rect, s);
    case kFxDissolve:
    case kFxDissolveToo: return dissolve(job, rect, s);
    case kFxPatterns: return patterns(job, rect);
    // Effects not drawn here answer false, and fx_run then copies the area at once.
    default: return false;
    }
}

void fx_run(plat::DcHandle target, plat::DcHandle source, const Rect& full, const Rect& dirty,
    int32_t effect, IconId icon, uint16_t property)
{
    FxSettings settings;
    Rect area = dirty;
    int32_t s = 1;
    FxPieceTransition piece;
    std::string name;
    // With an icon, the settings come from its properties, and smoothness is inverted for built-in
    // effects. Without one, the kept piece record is taken and used up, and when there is no
    // record the effect becomes kFxNone.
    if (icon && effect >= kFxPlugin)
        name = string_property(icon, uint16_t(property + 1), kPluginNameMax);
    if (icon) {
        // False from fx_icon_settings widens the area to the full stage.
        if (!fx_icon_settings(icon, property, settings))
            area = full;
        s = effect < kFxPlugin ? std::max(kFxSmoothnessMax - settings.smoothness, 1)
                               : settings.smoothness;
    } else {
        if (fx_take_piece_transition(piece)) {
            name = piece.name;
            settings.smoothness = piece.smoothness;
            settings.duration = std::clamp(piece.duration, 0, kFxDurationMax);
            settings.taken = 1;
            if (effect == kFxPlugin)
                effect = plugin_effect(piece.name);
        } else {
            effect = kFxNone;
        }
        // The record's smoothness is the step parameter itself: kept where it divides and
        // indexes safely.
        s = std::clamp(settings.smoothness, 1, kFxSmoothnessMax);
    }
    trace_line(kTraceTransition,
        "transition " + std::to_string(effect) + " " + std::to_string(node_icon_number(icon)) + " "
            + std::to_string(settings.duration));
    bool done = false;
    // Plugins get the kept record's parameters only when there is no icon. A plugin effect with no
    // plugin_run hook counts as not done.
    if (effect >= kFxPlugin && s_fx.hooks.plugin_run) {
        FxPluginRun run { name.c_str(), target, source, full, area, icon, property,
            icon ? nullptr : &piece.parameters, &settings };
        done = s_fx.hooks.plugin_run(effect - kFxPlugin, run) != 0;
    } else if (effect < kFxPlugin)
        done = fx_effect(effect, target, source, area, s, settings.duration);
    // Whatever did not finish, whether an escape, an effect not drawn here or a plugin answering
    // 0, is completed by copying the whole area at once.
    if (!done) {
        if (effect >= kFxSpiral && effect <= kFxPatterns && effect != 7)
            trace_line(kTraceTransition, "transition " + std::to_string(effect) + " escaped");
        plat::bit_blt(target, area.left, area.top, area.width(), area.height(), source, area.left,
            area.top, plat::SRCCOPY);
    }
}

uint32_t fx_dissolve_taps(int bits)
{
    static constexpr uint8_t kTaps[33] = { 0, 0, 3, 3, 3, 5, 3, 3, 23, 17, 9, 5, 101, 27, 53, 3, 45,
        9, 129, 57, 9, 5, 3, 33, 27, 9, 113, 57, 9, 5, 101, 9, 163 };
    // Only register widths from 2 to 32 have a mask; others answer 0.
    if (bits < 2 || bits > 32)
        return 0;
    uint32_t mask = kTaps[bits];
    uint32_t top = uint32_t(1) << (bits - 1);
    // The table entry for the width is shifted left until bit bits - 1 is set, so the
    // right-shifting register feeds back into its top bit.
    while (mask && !(mask & top))
        mask <<= 1;
    return mask;
}

void fx_dissolve_order(int k, int cols, int rows, uint32_t start,
    void (*visit)(int col, int row, void* user), void* user)
{
    // The state has 2k bits: the high k bits are the column and the low k bits the row. Each step
    // shifts right and XORs the mask in when a 1 falls out. Example: with k 2, state 6 is column
    // 1, row 2.
    uint32_t mask = fx_dissolve_taps(2 * k);
    uint32_t low = (uint32_t(1) << k) - 1;
    uint32_t v = start;
    do {
        int col = int(v >> k);
        int row = int(v & low);
        // States beyond the grid are skipped, since the grid has at most 2^k cells each way.
        if (col < cols && row < rows)
            visit(col, row, user);
        bool out = v & 1;
        v >>= 1;
        if (out)
            v ^= mask;
    } while (v != start && v != 0);
    // Cell (0, 0) is only reached by state 0, which the loop never visits, so it is visited last
    // on its own.
    visit(0, 0, user);
}

void fx_zoom_install(bool on);

void fx_install(bool on)
{
    static Transitions transitions;
    provider_install<TransitionHooks>(on ? &transitions : nullptr);
    fx_zoom_install(on);
    if (!on) {
        s_fx.last_end = 0;
        s_fx.piece_in_use = false;
    }
}
