/*
 * Lends movie drivers the host's clock, 32-bit DIBs, invalidation and sound voices by filling the
 * host record that driver_services_install passes to xmo_set_host. DIBs live in a map under
 * nonzero ids that drivers keep, and each DIB owns a memory DC with its bitmap selected, so
 * creating, drawing and freeing all go by id. Between driver_services_cover_begin and
 * driver_services_cover_end, the shared Cover record watches every host_dib_draw and notes whether
 * one drawing reached over the whole watched bounds.
 */
#include "runtime/icons/movies/driver_services.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/clock.h"
#include "platform/sound/voice.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/plugins/media/xmo_driver.h"

#include <map>

namespace {

// A driver's picture: a 32-bit bitmap it writes into, selected into a memory DC of its own so
// that drawing it is a plain blit (a copy row by row at 1:1).
struct HostDib {
    plat::GdiObject bitmap;
    plat::DcHandle dc;
    // This is the object the DC held before the bitmap went in; host_dib_free selects it back
    // before deleting the DC and the bitmap.
    plat::GdiObject previous;
    int32_t width = 0;
    int32_t height = 0;
};
// Ids start at 1 and skip 0 when the counter wraps, because host_dib_create answers 0 for failure.
std::map<uint32_t, HostDib> s_dibs;
uint32_t s_next_dib = 1;

// While a movie object's draw runs: its bounds, and whether one drawing of a whole picture
// filled them.
struct Cover {
    bool watching = false;
    Rect bounds {};
    bool filled = false;
};
Cover s_cover;

uint32_t host_clock() { return plat::get_tick_count(); }

uint32_t host_dib_create(int32_t width, int32_t height, void** bits, int32_t* stride)
{
    // Null outputs, nonpositive sides and pictures past the platform's side or pixel limits are
    // refused; the product is taken in 64 bits so width times height cannot wrap before it is
    // compared.
    if (!bits || !stride || width <= 0 || height <= 0 || width > plat::kDibMaxSide
        || height > plat::kDibMaxSide || uint64_t(width) * uint64_t(height) > plat::kDibMaxPixels)
        return 0;
    HostDib dib;
    dib.width = width;
    dib.height = height;
    dib.bitmap = plat::create_dib_section(width, height, bits, stride);
    if (!dib.bitmap)
        return 0;
    // If no DC can be made, the bitmap is deleted here, since nothing has been stored under an id
    // yet.
    dib.dc = plat::create_compatible_dc(plat::DcHandle {});
    if (!dib.dc) {
        (void)plat::delete_object(dib.bitmap);
        return 0;
    }
    dib.previous = plat::select_object(dib.dc, dib.bitmap);
    uint32_t id = s_next_dib++;
    if (s_next_dib == 0)
        s_next_dib = 1;
    s_dibs[id] = dib;
    return id;
}

void host_dib_free(uint32_t id)
{
    auto it = s_dibs.find(id);
    if (it == s_dibs.end())
        return;
    (void)plat::select_object(it->second.dc, it->second.previous);
    (void)plat::delete_dc(it->second.dc);
    (void)plat::delete_object(it->second.bitmap);
    s_dibs.erase(it);
}

int32_t host_dib_draw(uint32_t dc, uint32_t id, const XmoRect* dst, const XmoRect* src)
{
    auto it = s_dibs.find(id);
    if (it == s_dibs.end() || !dst || !src)
        return 1;
    const HostDib& dib = it->second;
    int32_t w = dst->right - dst->left, h = dst->bottom - dst->top;
    int32_t sw = src->right - src->left, sh = src->bottom - src->top;
    // Equal sizes take a plain copy; any other pair stretches the source onto the destination,
    // e.g. a 160x120 source into a 320x240 destination.
    bool drawn = w == sw && h == sh ? plat::bit_blt(plat::DcHandle(dc), dst->left, dst->top, w, h,
                     dib.dc, src->left, src->top, plat::SRCCOPY)
                                    : plat::stretch_blt(plat::DcHandle(dc), dst->left, dst->top, w,
                                        h, dib.dc, src->left, src->top, sw, sh, plat::SRCCOPY);
    const Rect* bounds = s_cover.watching ? &s_cover.bounds : nullptr;
    // A drawing counts only when it succeeded, its source is nonempty and inside the DIB, and its
    // destination reaches past every edge of the bounds: bounds {10,10,110,90} with destination
    // {0,0,120,100} sets filled, but destination {20,0,120,100} does not.
    if (drawn && bounds && sw > 0 && sh > 0 && src->left >= 0 && src->top >= 0
        && src->right <= dib.width && src->bottom <= dib.height && dst->left <= bounds->left
        && dst->top <= bounds->top && dst->right >= bounds->right && dst->bottom >= bounds->bottom)
        s_cover.filled = true;
    // 0 means drawn; 1 covers an unknown id, null rectangles and a failed blit alike.
    return drawn ? 0 : 1;
}

// The driver's rectangle (client coordinates) belongs to its movie object: that object is
// damaged as a changed one is, and the next idle pass draws it through the display list.
void host_invalidate(uint32_t window, const XmoRect* rect)
{
    // Rectangles for any window other than the screen's are dropped.
    if (!rect || window == 0 || window != screen_window().id)
        return;
    Rect changed { rect->left, rect->top, rect->right, rect->bottom };
    screen_rect_to_stage(changed);
    driver_movie_damage(changed);
}

uint32_t host_voice_open(int32_t rate, int32_t channels, const char* title)
{
    return plat::voice_open(rate, channels, title ? title : "");
}
int32_t host_voice_write(uint32_t voice, const int16_t* frames, int32_t count)
{
    return plat::voice_write(voice, frames, count);
}
int32_t host_voice_queued_ms(uint32_t voice) { return plat::voice_queued_ms(voice); }
void host_voice_pause(uint32_t voice, int32_t paused) { plat::voice_pause(voice, paused != 0); }
void host_voice_flush(uint32_t voice) { plat::voice_flush(voice); }
void host_voice_close(uint32_t voice) { plat::voice_close(voice); }

} // namespace

void driver_services_install()
{
    XmoHost host {};
    host.size = sizeof host;
    host.version = XMO_VERSION;
    host.clock_ms = host_clock;
    host.dib_create = host_dib_create;
    host.dib_free = host_dib_free;
    host.dib_draw = host_dib_draw;
    host.invalidate = host_invalidate;
    host.voice_open = host_voice_open;
    host.voice_write = host_voice_write;
    host.voice_queued_ms = host_voice_queued_ms;
    host.voice_pause = host_voice_pause;
    host.voice_flush = host_voice_flush;
    host.voice_close = host_voice_close;
    xmo_set_host(host);
}

void driver_services_cover_begin(const Rect& bounds) { s_cover = { true, bounds, false }; }

bool driver_services_cover_end()
{
    bool filled = s_cover.filled;
    // The record is cleared at each end, so draws outside a begin/end pair go unwatched and the
    // next begin starts with filled false.
    s_cover = {};
    return filled;
}
