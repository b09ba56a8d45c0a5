/*
 * Draws needle-less speed dials into a window's background picture and repaints their part of the
 * window. gauge_setup takes each gauge's bare dial and number strip out of the background.
 * gauge_sweep puts that dial copy back and inverts the sector from 0 to the new value, and
 * gauge_draw_number lays the value over a fresh copy of the strip. speedometer_draw runs both on a
 * memory DC holding the background, then invalidates the gauge's rectangle. The timer tick feeds
 * the first gauge the running speed, speed_meter_add feeds the second and third, and
 * speed_timer_stop frees the saved copies.
 */
#include "typing/controls/speed_gauge.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/region.h"
#include "platform/gdi/rop.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "typing/data/bitmap_font.h"
#include "typing/draw/text_draw.h"
#include "typing/draw/tutor_draw.h"
#include "typing/practice/practice_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

constexpr double kGaugeReach
    = 5100.0; // far beyond the dial: the pie's radials only need a direction
// A change is skipped only when the direction point moves at most this far on both axes. With the
// 5100 reach, one unit of value near 0 moves x by trunc(sin(0.00785) × 5100) = 40, so a change of
// 1 there is drawn.
constexpr int32_t kGaugeStillDistance = 9;

// Later sweeps and numbers are restored from these copies, so setup has to run while the
// background still shows bare dials. Each strip is 2 × radius wide and one font cell tall.
void gauge_setup(std::span<Gauge> gauges, int32_t first_cx, int32_t cy, int32_t strip_y,
    plat::GdiObject background)
{
    int32_t cx = first_cx;
    for (Gauge& gauge : gauges) {
        gauge.cx = cx;
        gauge.cy = cy;
        gauge.value = 0;
        gauge.strip_y = strip_y;
        plat::Rect part { cx - kGaugeRadius, strip_y, cx + kGaugeRadius, strip_y + kFontCellSize };
        gauge.strip = bitmap_copy_rect(background, &part);
        plat::Rect dial { cx - kGaugeRadius, cy - kGaugeRadius, cx + kGaugeRadius,
            cy + kGaugeRadius };
        gauge.dial = bitmap_copy_rect(background, &dial);
        cx += kGaugeStep;
    }
}

void gauge_release(std::span<Gauge> gauges)
{
    for (Gauge& gauge : gauges) {
        for (plat::GdiObject* saved : { &gauge.strip, &gauge.dial }) {
            // Each handle is emptied after it is deleted, so releasing the same gauges again
            // deletes nothing.
            if (*saved)
                plat::delete_object(*saved);
            *saved = {};
        }
    }
}

plat::Point gauge_direction(const Gauge& gauge, int32_t value)
{
    // For example, value 200 of 800 gives 1.57 rad. That puts the point at cx + 5099 and cy − 4,
    // the 3 o'clock direction.
    const double angle = double(value) / kGaugeFullScale * 2.0 * 3.14;
    return { gauge.cx + int32_t(std::trunc(std::sin(angle) * kGaugeReach)),
        gauge.cy - int32_t(std::trunc(std::cos(angle) * kGaugeReach)) };
}

// The ring is clipped by diamonds, with corners on the four axes at radius from the centre, rather
// than by circles.
static plat::GdiObject diamond(const Gauge& gauge, int32_t radius)
{
    const plat::Point points[] = { { gauge.cx, gauge.cy - radius }, { gauge.cx + radius, gauge.cy },
        { gauge.cx, gauge.cy + radius }, { gauge.cx - radius, gauge.cy } };
    return plat::create_polygon_rgn(points, 4, plat::ALTERNATE);
}

bool gauge_sweep(plat::DcHandle dc, Gauge& gauge, int32_t value)
{
    // The direction points are compared, not the values, so whether a change is skipped depends on
    // how far the distant radial moves.
    const plat::Point shown = gauge_direction(gauge, gauge.value);
    const plat::Point next = gauge_direction(gauge, value);
    // Both differences small, not their difference: a quarter turn has them nearly equal.
    if (std::abs(next.x - shown.x) <= kGaugeStillDistance
        && std::abs(next.y - shown.y) <= kGaugeStillDistance)
        return false;
    // Sweeping only between the two values would leave the edge pixels of earlier sweeps
    // behind, as two pies that meet do not make up the one pie exactly.
    const int32_t side = 2 * kGaugeRadius;
    dc_blit(dc, gauge.cx - kGaugeRadius, gauge.cy - kGaugeRadius, side, side, gauge.dial, 0, 0);
    // The value is taken only after the dial is redrawn, so a skipped change leaves the old value
    // in place to be compared next time.
    gauge.value = value;
    // At 0 the bare dial already shows an empty sweep.
    if (value == 0)
        return true;
    const plat::Point from = next; // counter-clockwise from the value back to 0
    const plat::Point to = gauge_direction(gauge, 0);
    // The ring is the outer diamond minus the inner one, so the middle of the dial is never
    // inverted.
    plat::GdiObject ring = diamond(gauge, kGaugeRadius);
    plat::GdiObject hole = diamond(gauge, kGaugeInnerRadius);
    plat::combine_rgn(ring, ring, hole, plat::RGN_DIFF);
    // A single restore undoes the clip, the XOR mode and the pen and brush selected below, so the
    // caller's DC comes back as it was.
    const int saved = plat::save_dc(dc);
    plat::select_clip_rgn(dc, ring);
    // XOR with the white brush inverts whatever colours lie inside the sector, and the null pen
    // leaves its edges unstroked.
    plat::set_rop2(dc, plat::R2_XORPEN);
    plat::select_object(dc, plat::get_stock_object(plat::NULL_PEN));
    plat::select_object(dc, plat::get_stock_object(plat::WHITE_BRUSH));
    plat::pie(dc, gauge.cx - kGaugeRadius, gauge.cy - kGaugeRadius, gauge.cx + kGaugeRadius,
        gauge.cy + kGaugeRadius, from.x, from.y, to.x, to.y);
    plat::restore_dc(dc, saved);
    plat::delete_object(ring);
    plat::delete_object(hole);
    return true;
}

void gauge_draw_number(plat::DcHandle dc, const Gauge& gauge)
{
    // The number goes on a copy so the saved strip stays bare for the next value. The whole strip
    // is blitted, which covers the previous number.
    plat::GdiObject copy = bitmap_copy(gauge.strip);
    if (!copy)
        return;
    plat::DcHandle memory = plat::create_compatible_dc(dc);
    plat::GdiObject previous = plat::select_object(memory, copy);
    const std::string number = std::to_string(gauge.value);
    // The low 16 bits of text_extent are taken as the width, and the text is centred in the strip:
    // a width of 30 starts at 51 − 15 = 36.
    const int32_t width = int32_t(text_extent(memory, number) & 0xFFFF);
    plat::set_bk_mode(memory, plat::TRANSPARENT);
    plat::set_text_color(memory, 0x000000);
    text_draw_embossed(memory, kGaugeRadius - width / 2, 0, 0, nullptr, number);
    plat::bit_blt(dc, gauge.cx - kGaugeRadius, gauge.strip_y, 2 * kGaugeRadius, kFontCellSize,
        memory, 0, 0, plat::SRCCOPY);
    plat::select_object(memory, previous);
    plat::delete_dc(memory);
    plat::delete_object(copy);
}

void speedometer_draw(
    plat::WindowHandle window, plat::GdiObject background, int32_t value, Gauge& gauge)
{
    if (!background)
        return;
    // A memory DC compatible with the screen holds the background while both drawings go into it.
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    plat::GdiObject previous = plat::select_object(dc, background);
    // The sweep's result is ignored: the number is redrawn with whatever value the gauge now
    // holds.
    gauge_sweep(dc, gauge, value);
    gauge_draw_number(dc, gauge);
    plat::select_object(dc, previous);
    plat::delete_dc(dc);
    // The bottom is the lower of the dial's and the strip's, so a strip below the dial falls
    // inside the same invalidation. Nothing is erased, because the background already holds the
    // drawing.
    const plat::Rect dial { gauge.cx - kGaugeRadius, gauge.cy - kGaugeRadius,
        gauge.cx + kGaugeRadius, std::max(gauge.cy + kGaugeRadius, gauge.strip_y + kFontCellSize) };
    plat::invalidate_rect(window, &dial, false);
}

void speed_timer_start(plat::WindowHandle window, SpeedMeter& meter)
{
    // Later ticks measure the running speed from this tick.
    meter.start_tick = plat::get_tick_count();
    plat::set_timer(window, kSpeedTimer, kSpeedTimerMs, nullptr);
}

void speed_timer_stop(plat::WindowHandle window, SpeedMeter& meter)
{
    plat::kill_timer(window, kSpeedTimer);
    gauge_release(meter.gauges);
}

void speed_timer_tick(plat::WindowHandle window, plat::GdiObject background, SpeedMeter& meter)
{
    // With fewer than two keystrokes there is no speed to show, and the gauge keeps what it shows.
    if (meter.keystrokes < 2)
        return;
    const int32_t speed
        = speed_per_minute(meter.keystrokes, int32_t(plat::get_tick_count() - meter.start_tick));
    // A speed beyond a whole turn is not drawn, so the first gauge keeps its last value instead of
    // wrapping past 0.
    if (speed <= kSpeedShownMax)
        speedometer_draw(window, background, speed, meter.gauges[0]);
}

void speed_meter_add(
    plat::WindowHandle window, plat::GdiObject background, SpeedMeter& meter, int32_t speed)
{
    speedometer_draw(window, background, speed, meter.gauges[1]);
    // The sum is 64-bit, and the count rises before the division, so it is never zero there. The
    // mean truncates: speeds of 120 and 135 give 255 / 2 = 127.
    meter.speed_sum += speed;
    ++meter.speed_count;
    speedometer_draw(
        window, background, int32_t(meter.speed_sum / meter.speed_count), meter.gauges[2]);
}
