// A driver movie's play state is the movie object's (its table stands at the top of
// movie_icon.cpp) with one more stored word, hold_state: whether a pause or the end stood the
// driver still. Here the words as the driver's frame step reads them; held (the window is
// inactive) only keeps the frame steps away. "-" is either value.
//
//   state    stopped paused/done hold_state  left for
//   Stopped  1       -/-         -           Playing: a play with a range to run (retime)
//   Playing  0       0/0         Running     Pausing: MediaPause; Stopped: the last loop's end
//                                            or a refused play (a range's end with loops to
//                                            go starts the next loop and stays Playing)
//   Pausing  0       1/0         Running     Held: the next frame step; Playing: unpause
//   Held     0       1/- or -/1  Held        Playing: unpause (seek to resume, play) or a new
//                                            play; with neither word set, a step at the end
//                                            (the next loop from resume, counted again)
//
// driver_movie_state_legal is the table; movie_icon.cpp checks it where it stores the words.
#include "runtime/icons/movies/driver_movie.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/path.h"
#include "platform/kernel/resource.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/files/fspec.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/icons/movies/driver_services.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/piece.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

constexpr uint32_t kAttrMovieRunOption = 0x2050001;
constexpr uint32_t kAttrMovieIconOption = 0x2050102;
constexpr int kWhereIsMovieTitle = 4; // string 1264 + 4: "Where is movie %ls?"
constexpr uint32_t kStringAllFiles = 6766;
constexpr int kMoviesFolder = 4; // string 6796 + 4: the "Movies" folder setting
constexpr uint16_t kObjectDeleted = 0x20;
// Display messages only driver movies answer.
enum : int {
    kMsgHide = 36,
    kMsgMiddleDown = 52,
    kMsgMiddleUp = 53,
};

std::map<uint32_t, std::unique_ptr<DriverMovie>> s_movies; // by object id

XmoHandle* handle_of(uint8_t* object)
{
    DriverMovie* d = object ? driver_movie_of(dobj_id(object)) : nullptr;
    return d ? d->xmo.handle : nullptr;
}

int16_t command(uint8_t* object, int16_t number, intptr_t argument)
{
    return xmo_command(handle_of(object), number, argument);
}

// The object's bounds in the presentation window's client coordinates.
XmoRect window_rect(const Rect& stage)
{
    Point a { stage.left, stage.top };
    Point b { stage.right, stage.bottom };
    screen_point_from_stage(a);
    screen_point_from_stage(b);
    return XmoRect { a.x, a.y, b.x, b.y };
}

uint32_t window_id() { return screen_window().id; }

std::string resource_text(uint32_t id)
{
    char buffer[512] = {};
    plat::load_string(msg_resource_module(), id, buffer, sizeof buffer);
    return buffer;
}

// --- locating ------------------------------------------------------------------------------------

std::string host_path_of(const FileSpec& fspec) { return plat::path_to_host(fspec_text(fspec)); }

} // namespace

std::string driver_movie_file_text(IconId icon)
{
    std::vector<uint8_t> bytes;
    if (!node_prop_bytes(icon, kPropMovieFile, bytes) || bytes.empty())
        return {};
    FileRef* ref = pfs_fileref_new();
    std::string text;
    if (ref && pfs_fileref_read(ref, bytes.data(), bytes.size()) == 0) {
        FileSpec* fspec = pfs_fileref_resolve(ref, nullptr);
        if (fspec) {
            text = fspec_text(*fspec);
            fspec_free(fspec);
        }
    }
    if (ref)
        pfs_fileref_destroy(ref);
    if (text.empty()) // a plain name
        text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t(0)));
    return text;
}

std::string driver_movie_locate(IconId icon)
{
    std::string named = driver_movie_file_text(icon);
    if (named.empty())
        return {};
    FileSpec* wanted = nullptr;
    if (fspec_from_path(named.c_str(), &wanted) != 0 || !wanted)
        return {};
    std::string path;
    FileSpec* found = nullptr;
    if (piece_locate_file(wanted, &found) == 1 && found) {
        path = host_path_of(*found);
        fspec_free(found);
    } else {
        std::string filter = xmo_dialog_filter(resource_text(kStringAllFiles));
        FileDialogSpec dialog;
        dialog.title_index = kWhereIsMovieTitle;
        dialog.filter_text = filter.c_str();
        dialog.folder_index = kMoviesFolder;
        if (file_ask(dialog, named.c_str()) && dialog.result)
            path = host_path_of(*dialog.result);
        if (dialog.result)
            fspec_free(dialog.result);
    }
    fspec_free(wanted);
    return path;
}

XmoOpenRequest driver_movie_request(IconId icon, const std::string& path, const XmoHeader& header)
{
    XmoOpenRequest request;
    request.icon = icon;
    request.path = path;
    request.header = header;
    request.icon_option = int32_t(node_get_attr(icon, kAttrMovieIconOption));
    request.key_colour = 0;
    request.window = window_id();
    return request;
}

// Play modes 5 and 6 are the driver's own, shown with its controller; others have none.
static int16_t controller_style(IconId icon)
{
    uint32_t mode = node_get_attr(icon, kAttrMoviePlayMode);
    return mode == uint32_t(kMoviePlayDriverFirst) || mode == uint32_t(kMoviePlayDriverSecond)
        ? int16_t(mode)
        : 0;
}

int driver_movie_open(IconId icon, std::unique_ptr<DriverMovie>& out)
{
    out.reset();
    std::vector<uint8_t> bytes;
    XmoHeader header;
    if (!node_prop_bytes(icon, kPropMovieOutside, bytes)
        || !xmo_header_read(bytes.data(), bytes.size(), header))
        return kDriverMovieFailed;
    if (!xmo_table_ready() || xmo_table().empty())
        return kDriverMovieFailed;
    std::string path = driver_movie_locate(icon);
    if (path.empty())
        return kDriverMovieNotFound;
    auto movie = std::make_unique<DriverMovie>();
    movie->path = path;
    movie->xmo.controller_style = controller_style(icon);
    movie->run_option = node_get_attr(icon, kAttrMovieRunOption) != 0 ? 1 : 0;
    XmoOpenRequest request = driver_movie_request(icon, path, header);
    movie->icon_option = request.icon_option;
    int failed = xmo_open(request, movie->xmo, movie->header);
    if (failed < 0)
        return kDriverMovieNoDriver;
    if (failed > 0)
        return movie->xmo.refusal == XMO_NO_MEMORY ? kDriverMovieNoMemory : kDriverMovieFailed;
    out = std::move(movie);
    return kDriverMovieOpened;
}

void driver_movie_attach(uint32_t object_id, std::unique_ptr<DriverMovie> movie)
{
    s_movies[object_id] = std::move(movie);
}

DriverMovie* driver_movie_of(uint32_t object_id)
{
    auto it = s_movies.find(object_id);
    return it == s_movies.end() ? nullptr : it->second.get();
}

DriverMovie* driver_movie_of_icon(IconId icon)
{
    DlistRecord found = dobj_find_icon(icon, kObjectKindMovie);
    return found ? driver_movie_of(dobj_id(found.get())) : nullptr;
}

bool driver_movie_play(uint8_t* object, MovieObject& m, double rate)
{
    DriverMovie* d = driver_movie_of(dobj_id(object));
    if (!d || !d->xmo.handle)
        return false;
    XmoMovie& x = d->xmo;
    // A play mode changed while the movie was open brings its controller's bounds with it.
    if (int16_t style = controller_style(m.icon); style != x.controller_style) {
        x.controller_style = style;
        d->replace = true;
    }
    XmoCapabilities caps {};
    if (command(object, XMO_CAPABILITIES, intptr_t(&caps)) == 0) {
        x.has_controller = caps.word[XMO_CAP_CONTROLLER];
        if (x.has_controller) {
            XmoController controller { int16_t(x.controller_style == 0   ? 0
                                               : x.controller_style == 5 ? 1
                                                                         : 2),
                0 };
            if (command(object, XMO_CONTROLLER, intptr_t(&controller)) == 0) {
                d->replace = d->replace || controller.height != x.controller_height;
                x.controller_height = controller.height;
            }
        }
    }
    if (d->replace) {
        Rect corner = dobj_rect(object, kDobjBounds);
        int32_t extra = x.controller_style != 0 ? x.controller_height : 0;
        DisplayMsgArg arg;
        arg.rect = Rect { corner.left, corner.top, corner.left + d->header.width,
            corner.top + d->header.height + extra };
        d->replace = false;
        // Not the object's message 11, which keeps the size of a moving movie: the size
        // changes here. The old place and the new are damaged.
        (void)dobj_send(object, kMsgDamage, nullptr);
        bool handled = false;
        (void)driver_movie_message(object, kMsgSetBounds, arg, handled);
        (void)dobj_default_handler(object, kMsgSetBounds, &arg);
        (void)dobj_send(object, kMsgDamage, nullptr);
    }
    if (x.word_c)
        (void)command(object, XMO_ICON_OPTION, d->icon_option);
    int32_t run = d->run_option ? 3 : 0;
    if (command(object, XMO_RUN, run) == 0 && run != 0)
        sound_stop(false);
    XmoPlace place { window_rect(dobj_rect(object, kDobjBounds)), window_id() };
    (void)command(object, XMO_PLACE, intptr_t(&place));
    // The movie's own palette goes in front only when no other switch is active.
    if (!x.palette_switched && (x.flags & kXmoFlagOwnPalette) && pal_background_count() == 0) {
        pal_set_background(true);
        x.palette_switched = 1;
    } else if (x.palette_switched && !(x.flags & kXmoFlagOwnPalette)) {
        pal_set_background(false);
        x.palette_switched = 0;
    }
    (void)command(object, XMO_RATE, intptr_t(&rate));
    pal_refocus_stage();
    (void)command(object, XMO_PALETTE, x.palette_switched && (x.flags & kXmoFlagOwnPalette));
    if (command(object, XMO_GO_TO, m.current < 0 ? m.start : m.current) != 0)
        return false;
    // Without the range the first pass would run on to the driver's own end.
    driver_movie_send_range(object, m);
    (void)command(object, XMO_ENGINE_STATE, 0);
    return true;
}

void driver_movie_send_range(uint8_t* object, const MovieObject& m)
{
    XmoRange range { m.end, m.end >= m.start ? 1 : 0 };
    (void)command(object, XMO_PLAY_RANGE, intptr_t(&range));
}

bool driver_movie_set_rate(uint8_t* object, double rate)
{
    return command(object, XMO_RATE, intptr_t(&rate)) == 0;
}

void driver_movie_place(uint8_t* object, bool visible)
{
    DriverMovie* d = driver_movie_of(dobj_id(object));
    if (!d || !d->xmo.handle)
        return;
    XmoPlace place {};
    if (!visible) {
        (void)command(object, XMO_ENGINE_STATE, 1);
    } else {
        if (dobj_flags(object) & kObjectDeleted)
            return;
        place = XmoPlace { window_rect(dobj_rect(object, kDobjBounds)), window_id() };
    }
    int32_t run = visible && d->run_option ? 3 : 0;
    (void)command(object, XMO_RUN, run);
    (void)command(object, XMO_PLACE, intptr_t(&place));
    (void)command(object, XMO_SHOW, visible ? 1 : 0);
}

void driver_movie_seek(uint8_t* object, MovieObject& m, int32_t frame)
{
    (void)command(object, XMO_GO_TO, frame);
    driver_movie_sync_frame(object, m);
    if (m.hold_state == kMovieDriverHeld)
        m.resume = m.current;
}

void driver_movie_sync_frame(uint8_t* object, MovieObject& m)
{
    int32_t frame = -1;
    if (command(object, XMO_CURRENT_FRAME, intptr_t(&frame)) != 0)
        frame = -1;
    m.current = frame;
}

void driver_movie_engine_state(uint8_t* object, int32_t suspended, bool activation)
{
    (void)command(object, activation ? XMO_ACTIVATION : XMO_ENGINE_STATE, suspended);
}

namespace {

// A pause or the end while not yet holding: the driver stops where it is, and the next loop
// starts there.
void hold(uint8_t* object, MovieObject& m, bool only_positive)
{
    if (m.hold_state == kMovieDriverHeld)
        return;
    (void)command(object, XMO_ENGINE_STATE, 1);
    int32_t frame = m.current;
    if (command(object, XMO_CURRENT_FRAME, intptr_t(&frame)) == 0)
        m.current = frame;
    m.resume = m.current;
    m.hold_state = kMovieDriverHeld;
    if (m.loop_count != 0 && (!only_positive || m.loops_played > 0))
        m.loops_played--;
}

} // namespace

bool driver_movie_state_legal(const MovieObject& m)
{
    if (m.hold_state != kMovieDriverRunning && m.hold_state != kMovieDriverHeld)
        return false;
    if (m.stopped != 0)
        return true;
    if (m.hold_state == kMovieDriverRunning)
        return m.done == 0; // Playing or Pausing
    return m.paused != 0 || m.done != 0; // Held
}

int32_t driver_movie_step(uint8_t* object, MovieObject& m)
{
    if (!screen_window() || !handle_of(object))
        return 1; // nothing can play it: a kernel waiting for it goes on
    int16_t at_end = command(object, XMO_AT_END, 0);
    int32_t frame = m.current;
    if (command(object, XMO_CURRENT_FRAME, intptr_t(&frame)) == 0)
        m.current = frame;
    if (at_end == 0) {
        if (m.paused || m.done)
            hold(object, m, false);
        return m.done;
    }
    if (m.paused || m.done) {
        hold(object, m, true);
        return 0;
    }
    if (m.loop_count != 0 && m.hold_state != kMovieDriverHeld) {
        // A count of 2 plays the range twice.
        if (++m.loops_played >= m.loop_count) {
            driver_movie_sync_frame(object, m);
            m.done = 1;
            return 1;
        }
    }
    if (m.hold_state == kMovieDriverHeld) {
        m.hold_state = kMovieDriverRunning;
        if (m.loop_count != 0)
            m.loops_played++;
    }
    if (m.flags & kMovieHold) {
        (void)command(object, XMO_ENGINE_STATE, 1);
        return 0;
    }
    int32_t from = m.resume >= 0 ? m.resume : m.start;
    if (command(object, XMO_GO_TO, from) == 0) {
        driver_movie_send_range(object, m);
        m.resume = -1;
    }
    return m.done;
}

namespace {

bool inside(const Rect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

int32_t mouse(uint8_t* object, const DriverMovie& d, int16_t number, const DisplayMsgArg& arg)
{
    if (!d.xmo.handle || !d.xmo.wants_mouse)
        return 0;
    XmoPoint point { arg.x, arg.y };
    return command(object, number, intptr_t(&point));
}

void set_opaque(uint8_t* object, bool opaque)
{
    uint16_t flags = dobj_flags(object);
    dobj_set_flags(object, uint16_t(opaque ? flags | kDobjOpaque : flags & ~kDobjOpaque));
}

int32_t key(uint8_t* object, const DriverMovie& d, int16_t number, int32_t value)
{
    if (!d.xmo.handle || !d.xmo.wants_keys)
        return 0;
    (void)command(object, number, intptr_t(&value));
    return 1;
}

} // namespace

int32_t driver_movie_message(uint8_t* object, int message, DisplayMsgArg& arg, bool& handled)
{
    handled = true;
    DriverMovie* d = driver_movie_of(dobj_id(object));
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (!d) {
        set_opaque(object, false); // without its driver it draws nothing
        handled = false;
        return 0;
    }
    bool data = arg.word_param != 0;
    switch (message) {
    case kMsgDraw: {
        if (!arg.dc || !dobj_paints_on(object, arg.sub_code))
            return 0;
        if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg.dc))
            return 0;
        XmoDraw draw { arg.dc.id,
            XmoRect { bounds.left, bounds.top, bounds.right, bounds.bottom } };
        driver_services_cover_begin(bounds);
        (void)command(object, XMO_DRAW, intptr_t(&draw));
        bool filled = driver_services_cover_end();
        // A frame that filled the bounds on the middle plane makes the object opaque: the next
        // refresh draws its frame into the plane without copying the plane below there first.
        // (An opaque object on the screen plane would keep that plane when it moves.)
        set_opaque(object, filled && (dobj_flags(object) & kDobjPlaneBits) == kDobjPlaneMiddle);
        plat::select_clip_rgn(arg.dc, plat::GdiObject {});
        return 0;
    }
    case kMsgSetPlane: // opaque again once a frame fills it there
        set_opaque(object, false);
        handled = false;
        return 0;
    case kMsgHitTest:
        if (!inside(bounds, arg.x, arg.y))
            return 0;
        arg.caller_data = object;
        return kAnswerHit;
    case kMsgTrackMove: return mouse(object, *d, XMO_MOUSE_MOVE, arg);
    case kMsgHitByPoint: {
        if (!inside(bounds, arg.x, arg.y))
            return 0;
        int32_t result = mouse(object, *d, XMO_MOUSE_MOVE, arg);
        if (result != 0 && d->xmo.word_c && d->icon_option)
            result = -2;
        arg.result = result;
        return result != 0 ? 1 : 0;
    }
    case kMsgMouseUp: return mouse(object, *d, XMO_MOUSE_UP, arg);
    case kMsgMouseDown: return mouse(object, *d, data ? XMO_DOUBLE_CLICK : XMO_MOUSE_DOWN, arg);
    case kMsgRightDown: return mouse(object, *d, data ? XMO_RIGHT_DOUBLE : XMO_RIGHT_DOWN, arg);
    case kMsgRightUp: return mouse(object, *d, XMO_RIGHT_UP, arg);
    case kMsgMiddleDown: return mouse(object, *d, data ? XMO_MIDDLE_DOUBLE : XMO_MIDDLE_DOWN, arg);
    case kMsgMiddleUp: return mouse(object, *d, XMO_MIDDLE_UP, arg);
    case kMsgSetBounds: {
        Rect next = arg.rect;
        XmoPlace place { window_rect(next), window_id() };
        if (command(object, XMO_PLACE, intptr_t(&place)) == 0) {
            // A rectangle of any corners: its size is taken in 64 bits and kept to the header's.
            int64_t width = int64_t(next.right) - next.left;
            int64_t height = int64_t(next.bottom) - next.top;
            if (d->xmo.controller_style != 0)
                height -= d->xmo.controller_height;
            d->header.width = int16_t(std::clamp<int64_t>(width, 0, INT16_MAX));
            d->header.height = int16_t(std::clamp<int64_t>(height, 0, INT16_MAX));
        }
        handled = false;
        return 0;
    }
    case kMsgDestroy:
    case kMsgErase:
        driver_movie_close(object);
        handled = false;
        return 0;
    case kMsgHide:
        driver_movie_place(object, false);
        handled = false;
        return 0;
    case kMsgWindowShown:
        driver_movie_place(object, true);
        handled = false;
        return 0;
    case kMsgKeyDown: return key(object, *d, XMO_KEY_DOWN, arg.word_param);
    case kMsgKeyUp: return key(object, *d, XMO_KEY_UP, arg.word_param);
    case kMsgFocus: return key(object, *d, XMO_FOCUS, arg.sub_code);
    case kMsgChar: {
        int32_t left = 0;
        if (DlistRecord named = dobj_find_icon_by_id(uint32_t(arg.word_param)))
            left = dobj_rect(named.get(), kDobjBounds).left;
        return key(object, *d, XMO_CHARACTER, left);
    }
    case kMsgImeInput: {
        if (!d->xmo.handle || !d->xmo.wants_keys)
            return 0;
        XmoIme ime { arg.sub_code, int32_t(dobj_icon_of(object)), arg.word_param };
        (void)command(object, XMO_INPUT_METHOD, intptr_t(&ime));
        return 1;
    }
    default: handled = false; return 0;
    }
}

void driver_movie_close(uint8_t* object)
{
    uint32_t id = dobj_id(object);
    auto it = s_movies.find(id);
    if (it == s_movies.end())
        return;
    std::unique_ptr<DriverMovie> d = std::move(it->second);
    s_movies.erase(it);
    if (!d->xmo.handle)
        return;
    if (d->xmo.palette_switched)
        pal_set_background(false);
    XmoPlace none {};
    (void)xmo_command(d->xmo.handle, XMO_ENGINE_STATE, 1);
    (void)xmo_command(d->xmo.handle, XMO_RUN, 0);
    (void)xmo_command(d->xmo.handle, XMO_PLACE, intptr_t(&none));
    (void)xmo_command(d->xmo.handle, XMO_SHOW, 0);
    (void)xmo_close(dobj_icon_of(object), d->xmo);
}

void driver_movie_damage(const Rect& changed)
{
    for (auto& [id, movie] : s_movies) {
        (void)movie;
        DlistRecord found = dobj_find_icon_by_id(id);
        uint8_t* object = found.get();
        if (!object)
            continue;
        Rect bounds = dobj_rect(object, kDobjBounds);
        Rect both {};
        if (plat::intersect_rect(both, bounds, changed))
            dobj_add_damage(object, both);
    }
}

void driver_movie_reset() { s_movies.clear(); }
