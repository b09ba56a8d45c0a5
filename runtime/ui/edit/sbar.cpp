/*
 * Implements the self-drawn scroll bar, whose record lives in a movable memory block that each
 * step locks through SbarAccess for as short a time as it can. geometry_of derives every part's
 * rectangle and the thumb's place from the record and its look's table row, and drawing,
 * hit-testing and tracking all go through it. sbar_mouse_down picks the part under the point and
 * runs one of three modal loops (arrows, page area, thumb); each loop polls the pointer once per
 * pass until the left button is released. Every position change goes through set_pixels, which
 * clamps, redraws the thumb strip and then calls the callback with the block unlocked. Until
 * sbar_set_range sets unit and maximum, the defaults clamp every position to 0.
 */
#include "runtime/ui/edit/sbar.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_types.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/windows/bitmap_res.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kCopyMode = 3; // bitmap_rop: SRCCOPY

// Sizes of the two looks: the arrow size, the track's ends, the track length's loss against
// the height and the thumb's height. The newer shell's figures; the thumb of 16 pixels and a
// loss of 47 belong to systems this runtime does not meet.
struct Look {
    int32_t arrow;
    int32_t thumb_height;
    int32_t length_loss;
    uint32_t bitmap;
    int32_t pressed_y; // the pressed up arrow in the strip
    int32_t down_gap; // the down arrow starts this far below its up arrow's end
    Rect thumb_source;
};
// Row 0 serves the new look and row 1 the old; look_of picks the row, and any look value other
// than kSbarOldLook gets row 0.
const Look kLooks[] = {
    { 15, 6, 37, kSbarNewBitmap, 31, 0, Rect { 1, 62, 13, 66 } }, // new look
    { 9, 7, 29, kSbarOldBitmap, 20, 1, Rect { 1, 41, 13, 46 } }, // old look
};

const Look& look_of(const ScrollBar& b) { return kLooks[b.look == kSbarOldLook ? 1 : 0]; }

// Module-wide state shared by every bar; sbar_reset puts both fields back to their defaults.
struct SbarModule {
    bool old_style = false;
    SbarPassHook pass_hook = nullptr;
};
SbarModule s_sbar;

// Locks the bar for one step; a tracking loop takes it again after every callback, which may
// allocate and so move unlocked blocks.
class SbarAccess {
public:
    // Locks only a non-null handle, and the destructor unlocks only what was locked, so a false
    // access leaves the block untouched; copying is deleted so each lock gets exactly one unlock.
    explicit SbarAccess(SbarHandle bar)
        : bar_(bar)
        , record_(bar ? static_cast<ScrollBar*>(mem_lock(bar)) : nullptr)
    {
    }
    ~SbarAccess()
    {
        if (record_)
            mem_unlock(bar_);
    }
    SbarAccess(const SbarAccess&) = delete;
    SbarAccess& operator=(const SbarAccess&) = delete;
    explicit operator bool() const { return record_ != nullptr; }
    ScrollBar* operator->() const { return record_; }
    ScrollBar& operator*() const { return *record_; }

private:
    SbarHandle bar_;
    ScrollBar* record_;
};

SbarGeometry geometry_of(const ScrollBar& b)
{
    const Look& look = look_of(b);
    // Right and bottom are exclusive: a bar at top 0 with height 100 has bottom 100.
    int32_t l = b.left, t = b.top, r = b.left + b.width, bottom = b.top + b.height;
    SbarGeometry g;
    // The old look has one arrow box at the foot with the track above it, so down stays empty; the
    // new look has an arrow at each end, and both overlap the track by one pixel.
    if (b.look == kSbarOldLook) {
        g.up = Rect { l + 1, bottom - 20, r - 1, bottom - 1 };
        g.track = Rect { l + 1, t + 1, r - 1, bottom - 19 };
    } else {
        g.up = Rect { l + 1, t + 1, r - 1, t + 16 };
        g.down = Rect { l + 1, bottom - 16, r - 1, bottom - 1 };
        g.track = Rect { l + 1, t + 15, r - 1, bottom - 15 };
    }
    // Example, new look with height 100: track length 100 - 37 = 63 pixels for the thumb's top to
    // travel.
    g.track_length = b.height - look.length_loss;
    g.thumb_height = look.thumb_height;
    // A bar too short for a track has no thumb: its position could not be shown or dragged.
    g.has_thumb = b.thumb_enabled && g.track_length > 0;
    if (g.has_thumb) {
        // The thumb's offset is proportional to position over maximum, taken in 64 bits so the
        // product cannot overflow. Example: track 63, position 50, maximum 100 gives 3150 / 100 =
        // 31. A maximum of 0 keeps the thumb at the track's top.
        int32_t offset
            = b.maximum > 0 ? int32_t(int64_t(g.track_length) * b.position / b.maximum) : 0;
        int32_t top = g.track.top + offset;
        g.thumb = Rect { l + 1, top, r - 1, top + g.thumb_height };
    }
    return g;
}

void fill(plat::DcHandle dc, const Rect& rect, uint32_t color)
{
    // An empty rectangle returns before any brush is created.
    if (plat::is_rect_empty(rect))
        return;
    plat::GdiObject brush = plat::create_solid_brush(color);
    plat::fill_rect(dc, rect, brush);
    plat::delete_object(brush);
}

// Every part is taken from the strip's columns 0 to 14; only the rows differ.
Rect source_rect(int32_t y, int32_t height) { return Rect { 0, y, 14, y + height }; }

void draw_thumb(plat::DcHandle dc, const ScrollBar& b, const SbarGeometry& g)
{
    if (!g.has_thumb)
        return;
    const Look& look = look_of(b);
    Rect source = look.thumb_source;
    // The old look takes 5 rows of the strip; the new look takes thumb_height - 2 rows (6 - 2 =
    // 4). Either is drawn into the full thumb rectangle.
    source.bottom = source.top + (b.look == kSbarOldLook ? 5 : g.thumb_height - 2);
    bitmap_draw_part(dc, look.bitmap, g.thumb, source, kCopyMode);
}

void draw_arrows(plat::DcHandle dc, const ScrollBar& b, const SbarGeometry& g)
{
    const Look& look = look_of(b);
    // An arrow shows pressed only while the arrows are the tracked part and the direction points
    // at it.
    bool held = b.tracking_part == kSbarArrows;
    bool up_pressed = held && b.direction == kSbarUp,
         down_pressed = held && b.direction == kSbarDown;
    int32_t a = look.arrow;
    // The down arrow's first row in the strip: 15 + 0 = 15 in the new look, 9 + 1 = 10 in the old.
    int32_t down_y = a + look.down_gap;
    // The old look draws a frame line just above its box, then the whole 19-row box unpressed, and
    // then lays the pressed upper or lower half over it.
    if (b.look == kSbarOldLook) {
        plat::GdiObject pen
            = plat::create_pen(plat::PS_SOLID, 1, plat::get_sys_color(plat::COLOR_WINDOWFRAME));
        plat::GdiObject old = plat::select_object(dc, pen);
        plat::move_to_ex(dc, b.left, g.up.top - 1, nullptr);
        plat::line_to(dc, b.left + b.width, g.up.top - 1);
        plat::select_object(dc, old);
        plat::delete_object(pen);
        bitmap_draw_part(dc, look.bitmap, g.up, source_rect(0, 19), kCopyMode);
        Rect up_half { g.up.left, g.up.top, g.up.right, g.up.top + a };
        Rect down_half { g.up.left, g.up.top + down_y, g.up.right, g.up.top + down_y + a };
        if (up_pressed)
            bitmap_draw_part(dc, look.bitmap, up_half, source_rect(look.pressed_y, a), kCopyMode);
        if (down_pressed)
            bitmap_draw_part(
                dc, look.bitmap, down_half, source_rect(look.pressed_y + down_y, a), kCopyMode);
        return;
    }
    // In the new look the pressed images start at pressed_y. Example: a pressed down arrow takes
    // rows 31 + 15 = 46 to 61.
    int32_t base = up_pressed ? look.pressed_y : 0;
    bitmap_draw_part(dc, look.bitmap, g.up, source_rect(base, a), kCopyMode);
    base = down_pressed ? look.pressed_y : 0;
    bitmap_draw_part(dc, look.bitmap, g.down, source_rect(base + down_y, a), kCopyMode);
}

// The white frame goes first, then the track and thumb (only while the thumb is enabled), and the
// arrows last, so they cover the track's overlapping ends.
void draw_all(plat::DcHandle dc, const ScrollBar& b)
{
    SbarGeometry g = geometry_of(b);
    Rect frame { b.left, b.top, b.left + b.width, b.top + b.height };
    plat::GdiObject pen
        = plat::create_pen(plat::PS_SOLID, 1, plat::get_sys_color(plat::COLOR_WINDOWFRAME));
    plat::GdiObject brush = plat::create_solid_brush(0xFFFFFF);
    plat::GdiObject old_pen = plat::select_object(dc, pen);
    plat::GdiObject old_brush = plat::select_object(dc, brush);
    plat::rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    plat::select_object(dc, old_brush);
    plat::select_object(dc, old_pen);
    plat::delete_object(brush);
    plat::delete_object(pen);
    if (b.thumb_enabled) {
        fill(dc, g.track, plat::get_sys_color(plat::COLOR_SCROLLBAR));
        draw_thumb(dc, b, g);
    }
    draw_arrows(dc, b, g);
}

// The DC to draw with: the field's borrowed one while it has one, else the owner's.
template <typename Draw> void with_dc(const ScrollBar& b, Draw draw)
{
    // A DC borrowed from the field is used but not released here; the owner's DC is released after
    // drawing. Without an owner or a DC nothing is drawn.
    if (plat::DcHandle borrowed = edit_borrowed_dc(b.second_context)) {
        draw(borrowed);
        return;
    }
    if (!b.owner)
        return;
    plat::DcHandle dc = screen_get_dc(b.owner);
    if (!dc)
        return;
    draw(dc);
    screen_release_dc(b.owner, dc);
}

// Only the strip between the old and the new thumb changes.
void redraw_thumb(const ScrollBar& b, int32_t old_position)
{
    // A copy with the old position gives the old thumb rectangle through the same geometry as the
    // new one.
    ScrollBar before = b;
    before.position = old_position;
    SbarGeometry old_g = geometry_of(before), new_g = geometry_of(b);
    // An unchanged rectangle means nothing to repaint, e.g. when the position moved by less than
    // one pixel of track.
    if (!new_g.has_thumb || old_g.thumb == new_g.thumb)
        return;
    // The strip spans the old and the new thumb together, so the old thumb is erased and the new
    // one drawn in one clipped pass.
    Rect strip { new_g.thumb.left, std::min(old_g.thumb.top, new_g.thumb.top), new_g.thumb.right,
        std::max(old_g.thumb.bottom, new_g.thumb.bottom) };
    // The new look's arrows overlap the track's ends and are drawn over it.
    if (b.look != kSbarOldLook) {
        strip.top = std::max(strip.top, new_g.up.bottom);
        strip.bottom = std::min(strip.bottom, new_g.down.top);
    }
    with_dc(b, [&](plat::DcHandle dc) {
        // The clip is saved and restored so it does not stay on a borrowed DC that other drawing
        // reuses.
        int saved = plat::save_dc(dc);
        plat::intersect_clip_rect(dc, strip.left, strip.top, strip.right, strip.bottom);
        fill(dc, strip, plat::get_sys_color(plat::COLOR_SCROLLBAR));
        draw_thumb(dc, b, new_g);
        plat::restore_dc(dc, saved);
    });
}

// Sets the position in pixels; the callback hears every change it makes (and the unchanged
// position when always is set).
void set_pixels(SbarHandle bar, int32_t pixels, bool notify, bool always)
{
    SbarCallback callback = nullptr;
    MemHandle context {};
    int32_t position = 0;
    {
        SbarAccess b(bar);
        if (!b)
            return;
        int32_t old = b->position;
        // The range is set from a count of at least one: a unit, and a maximum not below 0.
        INVARIANT(b->unit >= 1 && b->maximum >= 0);
        // Example: maximum 120 turns 130 into 120 and -5 into 0.
        b->position = std::clamp(pixels, 0, b->maximum);
        if (notify && b->position != old)
            redraw_thumb(*b, old);
        // An unchanged position returns here without a callback unless always is set.
        if (!always && b->position == old)
            return;
        callback = b->callback;
        context = b->context;
        position = b->position;
    }
    if (callback)
        callback(bar, position, notify, context);
}

bool left_button_held()
{
    // A nonnegative key state means the button is up. A queued button-down or double-click, in the
    // client or the non-client area, also ends tracking, and the message stays in the queue for
    // the message loop.
    if (plat::get_key_state(plat::VK_LBUTTON) >= 0)
        return false;
    plat::Msg msg;
    if (plat::peek_message(
            msg, {}, plat::WM_LBUTTONDOWN, plat::WM_LBUTTONDBLCLK, plat::PM_NOREMOVE))
        return false;
    return !plat::peek_message(
        msg, {}, plat::WM_NCLBUTTONDOWN, plat::WM_NCLBUTTONDBLCLK, plat::PM_NOREMOVE);
}

// Converts the cursor into the owner's client coordinates, then shifts it by the screen origin
// into the stage coordinates that the bar's rectangle uses.
plat::Point pointer(plat::WindowHandle owner)
{
    plat::Point p {};
    plat::get_cursor_pos(p);
    plat::screen_to_client(owner, p);
    int32_t x = 0, y = 0;
    screen_get_origin(x, y);
    return plat::Point { p.x + x, p.y + y };
}

// One pass of a loop: false once the button is released. Every pass looks at the queue.
bool next_pass(SbarHandle bar, plat::Point* at)
{
    // The hook runs before the button test, so it can end the loop on this very pass.
    if (s_sbar.pass_hook)
        s_sbar.pass_hook(bar);
    if (!left_button_held())
        return false;
    SbarAccess b(bar);
    *at = pointer(b->owner);
    return true;
}

// The first step at once, the next after the delay, then one every pass.
bool step_due(SbarHandle bar)
{
    SbarAccess b(bar);
    uint32_t now = plat::get_tick_count();
    // A zero repeat_time marks the first step. repeat_time is never advanced after that, so once
    // the delay passes every pass steps. The signed difference survives tick wrap: repeat_time
    // 0xFFFFFFF0 and now 0x10 differ by +0x20.
    if (b->repeat_time == 0) {
        b->repeat_time = now + kSbarRepeatDelay;
        return true;
    }
    return int32_t(now - b->repeat_time) >= 0;
}

void page_loop(SbarHandle bar)
{
    plat::Point at {};
    while (next_pass(bar, &at)) {
        if (!step_due(bar))
            continue;
        int32_t target = 0;
        {
            SbarAccess b(bar);
            SbarGeometry g = geometry_of(*b);
            // The page area moves page_amount units, in pixels. Example: unit 12, page_amount 5
            // gives 60 pixels.
            int32_t amount = b->unit * b->page_amount;
            target = b->position;
            // Paging continues only while the pointer lies beyond the thumb in the direction of
            // travel. Once the thumb reaches the pointer the target equals the position, and
            // set_pixels changes nothing.
            if (b->direction == kSbarDown && at.y >= g.thumb.bottom)
                target += amount;
            else if (b->direction == kSbarUp && at.y < g.thumb.top)
                target -= amount;
        }
        set_pixels(bar, target, true, false);
    }
}

void redraw_arrows(SbarHandle bar)
{
    SbarAccess b(bar);
    SbarGeometry g = geometry_of(*b);
    with_dc(*b, [&](plat::DcHandle dc) { draw_arrows(dc, *b, g); });
}

int32_t old_look_step(const ScrollBar& b)
{
    if (b.speed <= 0)
        return 0;
    if (b.speed <= 2)
        return b.line_step;
    return b.line_step + (b.page_step - b.line_step) * (b.speed - 2) / 7;
}

void arrow_loop(SbarHandle bar, int16_t held)
{
    plat::Point at {};
    while (next_pass(bar, &at)) {
        int32_t target = 0;
        bool step = false;
        {
            SbarAccess b(bar);
            SbarGeometry g = geometry_of(*b);
            int16_t direction = b->direction;
            if (b->look == kSbarOldLook) {
                // The old look's single box steers by the pointer: above its middle scrolls up,
                // below scrolls down, exactly on it stands still. The distance from the middle,
                // capped at kSbarMaxSpeed, sets the speed.
                int32_t middle = (g.up.top + g.up.bottom) / 2;
                b->direction = at.y < middle ? kSbarUp : at.y > middle ? kSbarDown : kSbarStill;
                b->speed = std::min(std::abs(at.y - middle), kSbarMaxSpeed);
            } else {
                const Rect& arrow = held == kSbarUp ? g.up : g.down;
                // In the new look, stepping continues only while the pointer stays on the arrow
                // first pressed; moving off pauses it and moving back resumes it.
                b->direction = plat::pt_in_rect(arrow, at) ? held : int16_t(kSbarStill);
            }
            // Arrows are repainted only when the direction changes, so their pressed look follows
            // the pointer without redrawing on every pass.
            if (direction != b->direction)
                with_dc(*b, [&](plat::DcHandle dc) { draw_arrows(dc, *b, g); });
        }
        if (!step_due(bar))
            continue;
        {
            SbarAccess b(bar);
            int32_t amount
                = b->look == kSbarOldLook ? old_look_step(*b) : (b->page_step - b->line_step) / 2;
            target = b->position
                + (b->direction == kSbarDown      ? amount
                        : b->direction == kSbarUp ? -amount
                                                  : 0);
            step = b->direction != kSbarStill;
        }
        if (step)
            set_pixels(bar, target, true, false);
    }
    int32_t target = 0;
    {
        // The old look ends on a whole unit in the direction of travel.
        SbarAccess b(bar);
        target = b->position;
        // The old look snaps to a whole unit in the last direction. Example: unit 12 at position
        // 50 ends at 48 going up and at 60 otherwise.
        if (b->look == kSbarOldLook && b->unit > 1) {
            int32_t rest = target % b->unit;
            if (rest)
                target += b->direction == kSbarUp ? -rest : b->unit - rest;
        }
        // The direction is cleared before redraw_arrows so that both arrows are drawn unpressed.
        b->direction = kSbarStill;
    }
    redraw_arrows(bar);
    set_pixels(bar, target, true, false);
}

void thumb_loop(SbarHandle bar)
{
    plat::Point at {};
    while (next_pass(bar, &at)) {
        int32_t target = 0;
        {
            SbarAccess b(bar);
            SbarGeometry g = geometry_of(*b);
            // The track starts below the top by 1 pixel in the old look and by the arrow's height
            // in the new.
            int32_t corner = b->look == kSbarOldLook ? 1 : look_of(*b).arrow;
            // grab_offset keeps the point where the thumb was grabbed under the pointer; the
            // offset is clamped to the track.
            int32_t offset = std::clamp(at.y - b->top - b->grab_offset - corner, 0, g.track_length);
            // Rounding up inverts geometry_of's truncating division, so the thumb lands back on
            // the pixel the pointer chose. Example: track 63, maximum 100, offset 31 gives (3100 +
            // 62) / 63 = 50.
            int64_t scaled = (int64_t(offset) * b->maximum + g.track_length - 1) / g.track_length;
            target = int32_t(std::clamp<int64_t>(scaled, 0, b->maximum));
        }
        set_pixels(bar, target, true, false);
    }
    int32_t target = 0;
    {
        SbarAccess b(bar);
        int32_t unit = std::max(b->unit, 1);
        // On release the position snaps to the nearest whole unit, but never past the last whole
        // unit below maximum. Example: unit 12 turns 50 into 48 and 55 into 60.
        target = std::min((b->position + unit / 2) / unit * unit, b->maximum / unit * unit);
    }
    set_pixels(bar, target, true, false);
}

} // namespace

SbarHandle sbar_create(plat::WindowHandle owner, int32_t left, int32_t top, int32_t width,
    int32_t height, SbarCallback callback, MemHandle context, MemHandle second_context,
    SbarLook look)
{
    // The block is movable and zeroed. The record is built in it by placement new and keeps its
    // own handle in self.
    SbarHandle bar = mem_alloc(sizeof(ScrollBar), kMemMovableZero);
    if (!bar)
        return {};
    ScrollBar* b = new (mem_lock(bar)) ScrollBar {};
    b->owner = owner;
    b->left = left;
    b->top = top;
    b->width = width;
    // The height is at least 1, here and in sbar_set_rect, matching sbar_min_height.
    b->height = std::max(height, 1);
    b->callback = callback;
    b->context = context;
    b->second_context = second_context;
    b->self = bar;
    b->look = look;
    mem_unlock(bar);
    return bar;
}

void sbar_destroy(SbarHandle bar)
{
    if (bar)
        mem_free(bar);
}

void sbar_set_range(SbarHandle bar, int32_t count, int32_t unit, int32_t page_amount,
    int32_t line_step, int32_t page_step)
{
    int32_t position = 0;
    {
        SbarAccess b(bar);
        if (!b)
            return;
        // unit is at least 1 and last_index at least 0, so maximum is never negative, as
        // set_pixels requires. Example: count 10 and unit 12 give maximum 108. page_step is never
        // below line_step.
        b->unit = std::max(unit, 1);
        b->last_index = std::max(count - 1, 0);
        b->maximum = b->unit * b->last_index;
        b->page_amount = page_amount;
        b->line_step = std::max(line_step, 1);
        b->page_step = std::max(page_step, b->line_step);
        position = b->position;
    }
    // Re-clamps the kept position to the new maximum. With notify off the thumb is not redrawn,
    // and with always on the callback hears the position even when it is unchanged.
    set_pixels(bar, position, false, true);
}

int32_t sbar_set_pos(SbarHandle bar, int32_t position, bool notify)
{
    int32_t previous = 0, pixels = 0;
    {
        SbarAccess b(bar);
        if (!b)
            return 0;
        // The previous position in whole units, truncated: 50 pixels at unit 12 gives 4.
        previous = b->position / b->unit;
        // The product is taken in 64 bits before clamping, so a large position cannot overflow.
        pixels = int32_t(std::clamp<int64_t>(int64_t(position) * b->unit, 0, b->maximum));
    }
    set_pixels(bar, pixels, notify, true);
    return previous;
}

int32_t sbar_pos(SbarHandle bar)
{
    SbarAccess b(bar);
    // The unit test keeps a zero unit from reaching the division.
    return b && b->unit ? b->position / b->unit : 0;
}

void sbar_set_rect(SbarHandle bar, const Rect& rect)
{
    SbarAccess b(bar);
    if (!b)
        return;
    b->left = rect.left;
    b->top = rect.top;
    b->width = rect.right - rect.left;
    b->height = std::max(rect.bottom - rect.top, 1);
}

void sbar_get_rect(SbarHandle bar, Rect* out)
{
    SbarAccess b(bar);
    *out = b ? Rect { b->left, b->top, b->left + b->width, b->top + b->height } : Rect {};
}

void sbar_set_enabled(SbarHandle bar, bool on)
{
    SbarAccess b(bar);
    if (b)
        b->thumb_enabled = on;
}

void sbar_set_owner(SbarHandle bar, plat::WindowHandle owner)
{
    SbarAccess b(bar);
    if (b)
        b->owner = owner;
}

SbarGeometry sbar_geometry(SbarHandle bar)
{
    SbarAccess b(bar);
    return b ? geometry_of(*b) : SbarGeometry {};
}

void sbar_draw(SbarHandle bar, plat::DcHandle dc)
{
    SbarAccess b(bar);
    if (b && dc)
        draw_all(dc, *b);
}

bool sbar_mouse_down(SbarHandle bar, int32_t x, int32_t y)
{
    SbarGeometry g;
    plat::Point at { x, y };
    {
        SbarAccess b(bar);
        // A bar that is already tracking ignores a further press, such as one made from a callback
        // or the pass hook.
        if (!b || b->tracking_part != kSbarNone)
            return false;
        if (!plat::pt_in_rect(Rect { b->left, b->top, b->left + b->width, b->top + b->height }, at))
            return false;
        // The repeat timer is reset so the first step of any loop comes at once.
        b->repeat_time = 0;
        b->direction = kSbarStill;
        g = geometry_of(*b);
    }
    auto start = [&](SbarPart part, int16_t direction, int32_t grab) {
        SbarAccess b(bar);
        b->tracking_part = part;
        b->direction = direction;
        b->grab_offset = grab;
    };
    // Arrows are tested first, so they win where they overlap the track's ends. In the old look
    // down is empty, so on_down stays false.
    bool on_up = plat::pt_in_rect(g.up, at), on_down = plat::pt_in_rect(g.down, at);
    if (on_up || on_down) {
        int16_t held = on_down ? kSbarDown : kSbarUp;
        start(kSbarArrows, held, 0);
        redraw_arrows(bar);
        arrow_loop(bar, held);
    } else if (!plat::pt_in_rect(g.track, at) || !g.has_thumb) {
        return true;
    } else if (plat::pt_in_rect(g.thumb, at)) {
        start(kSbarThumb, kSbarStill, y - g.thumb.top);
        thumb_loop(bar);
    } else {
        // The side of the thumb's top that was clicked sets the paging direction.
        start(kSbarPage, y > g.thumb.top ? kSbarDown : kSbarUp, 0);
        page_loop(bar);
    }
    int32_t position = 0;
    {
        SbarAccess b(bar);
        b->tracking_part = kSbarNone;
        b->direction = kSbarStill;
        position = b->position;
    }
    // Tracking state is cleared before the final call, so the callback sees an idle bar; always
    // passes even an unchanged end position.
    set_pixels(bar, position, true, true);
    return true;
}

void sbar_set_old_style(bool on) { s_sbar.old_style = on; }

bool sbar_old_style() { return s_sbar.old_style; }

// Matches the floor of 1 that sbar_create and sbar_set_rect put on the height.
int32_t sbar_min_height(SbarHandle) { return 1; }

void sbar_set_pass_hook(SbarPassHook hook) { s_sbar.pass_hook = hook; }
SbarPassHook sbar_pass_hook() { return s_sbar.pass_hook; }

void sbar_reset() { s_sbar = SbarModule {}; }
