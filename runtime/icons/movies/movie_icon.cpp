// A movie object's play state is four stored words: stopped (no frame steps asked), held (the
// window is inactive), paused (MediaPause) and done (the last loop ended). "-" is either value.
// A driver movie's pause and end also stand its driver still (hold_state: its table stands at
// the top of driver_movie.cpp).
//
//   state     stopped held paused done  left for
//   Stopped   1       -    -      -     Playing: a play whose range has frames to run (retime)
//   Playing   0       0    0      0     Paused: MediaPause; Suspended: the window goes inactive;
//                                       Stopped: the last loop's end (done, then stopped in the
//                                       same step), an Until condition come true, a moving
//                                       mode's object standing still, a refused driver play,
//                                       or the erase
//   Paused    0       0    1      0     Playing: unpause (frames: the clock goes on from the
//                                       frames played) or a new play
//   Suspended 0       1    0      0     Playing: the window active again, or a new play;
//                                       Paused: MediaPause
//
// store() checks the table (movie_play_state_legal) in the debug and test builds; a record
// restored from the learner's records is brought into it first.
#include "runtime/icons/movies/movie_icon.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/mem.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/msg.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/icons/movies/driver_services.h"
#include "runtime/icons/movies/movie_fm.h"
#include "runtime/icons/movies/movie_pace.h"
#include "runtime/icons/movies/movie_timing.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_chunks.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/plugins/media/xmo_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

using plat::load_u16le;
using plat::load_u32le;

namespace {

constexpr int kErrBadData = 8; // display error of a frame that does not decode
// The stored fields after the record's header.
constexpr uint32_t kMovieDataSize = 128;
constexpr uint32_t kMovieRecordSize = uint32_t(kDobjHeaderSize) + kMovieDataSize;

// --- the record's fields ------------------------------------------------------------------------

// The fields fill the first 110 bytes of the object's area, as saved stages hold them; the rest
// of the area is not the record's. A frame step reads and writes the record: flattened, the
// list's bounds checks fold away and nothing is allocated.
static_assert(kMovieFieldsSize == 110 && kMovieFieldsSize <= kMovieDataSize);

[[gnu::flatten]] void write_movie(const MovieObject& m, uint8_t* out)
{
    (void)plat::write_fields(movie_fields, m, out, kMovieFieldsSize);
}

[[gnu::flatten]] MovieObject read_movie(const uint8_t* in)
{
    MovieObject m;
    (void)plat::read_fields(movie_fields, in, kMovieFieldsSize, m);
    return m;
}

// A record restored from the learner's records may be short, name the movie's object kind
// under another kind's handler, or carry fields out of range: the first two are left to the
// base, and a stored range is kept inside the movie.
bool whole(const uint8_t* object)
{
    return dobj_is_icon_record(object, kMovieFramesKind, kMovieRecordSize)
        || dobj_is_icon_record(object, kMovieDriverKind, kMovieRecordSize);
}

// The icon's live movie object, whole; the answer holds the stage list locked.
DlistRecord find_movie(IconId icon)
{
    DlistRecord found = dobj_find_icon(icon, kObjectKindMovie);
    if (found && !whole(found.get()))
        return {};
    return found;
}

MovieObject load(const uint8_t* object)
{
    MovieObject m = read_movie(object + kDobjHeaderSize);
    m.last = std::max(m.last, int32_t(-1));
    auto inside = [&](int32_t& v) { v = std::clamp(v, int32_t(0), std::max(m.last, 0)); };
    inside(m.start);
    inside(m.end);
    inside(m.start_frame);
    inside(m.end_frame);
    if (m.current < -1 || m.current > m.last)
        m.current = -1;
    return m;
}

} // namespace

bool movie_play_state_legal(const MovieObject& m)
{
    auto bit = [](int32_t word) { return word == 0 || word == 1; };
    if (!bit(m.stopped) || !bit(m.held) || !bit(m.paused) || !bit(m.done))
        return false;
    return m.stopped == 1 || (m.done == 0 && (m.held == 0 || m.paused == 0));
}

namespace {

// Every change of the play state passes here: one the tables do not allow is the code's fault.
void store(uint8_t* object, const MovieObject& m)
{
    INVARIANT(movie_play_state_legal(m));
    INVARIANT(m.source != kMovieDriver || driver_movie_state_legal(m));
    write_movie(m, object + kDobjHeaderSize);
}

// The play state of a record restored from the learner's records, which may be any bytes: each
// word 0 or 1, and a combination the tables do not allow starts over as a play (the restore then
// sets a playing movie up again, or ends one whose movie does not open again).
void settle_restored(MovieObject& m)
{
    for (int32_t* word : { &m.stopped, &m.held, &m.paused, &m.done })
        *word = *word != 0 ? 1 : 0;
    if (m.hold_state != kMovieDriverHeld)
        m.hold_state = kMovieDriverRunning;
    if (!movie_play_state_legal(m) || (m.source == kMovieDriver && !driver_movie_state_legal(m))) {
        m.held = m.paused = m.done = 0;
        m.hold_state = kMovieDriverRunning;
    }
}

// --- module state -------------------------------------------------------------------------------

// The icon's chunk records through the record store, each held while the renderer holds it.
class IconChunks : public MovieChunkSource {
public:
    explicit IconChunks(IconId icon)
        : m_list(node_chunks_open(icon))
    {
    }
    ~IconChunks() override { node_chunks_close(m_list); }
    IconChunks(const IconChunks&) = delete;
    IconChunks& operator=(const IconChunks&) = delete;
    std::span<const uint8_t> chunk_get(int32_t n) override
    {
        MemHandle block = m_list ? node_chunk_get(m_list, n) : MemHandle {};
        if (!block)
            return {};
        auto* bytes = static_cast<const uint8_t*>(mem_lock(block));
        if (!bytes) {
            node_chunk_release(m_list, n);
            return {};
        }
        m_held[n].push_back(block);
        return { bytes, mem_size(block) };
    }
    void chunk_release(int32_t n) override
    {
        auto it = m_held.find(n);
        if (it == m_held.end() || it->second.empty())
            return;
        mem_unlock(it->second.back());
        it->second.pop_back();
        node_chunk_release(m_list, n);
    }

private:
    ChunkList m_list;
    std::map<int32_t, std::vector<MemHandle>> m_held;
};

// An open renderer of one movie object.
struct Live {
    IconId icon = 0;
    std::unique_ptr<IconChunks> chunks;
    MovieFm fm;
    bool error_reported = false;
    ~Live() { movie_fm_release(fm); }
};

struct Module {
    std::map<uint32_t, std::unique_ptr<Live>> live; // by object id
    IconId override_icon = 0;
    int32_t override_layer = 0;
    bool driver_errors_off = false;
};
Module g;

void trace(const std::string& line) { trace_line(kTraceMovie, "movie " + line); }
std::string node_text(IconId icon) { return std::to_string(node_icon_number(icon)); }

std::string rate_text(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

bool has_property(IconId icon, uint16_t tag)
{
    size_t length = 0;
    const uint8_t* list = node_props(icon, &length);
    return list && taglist_item_length(list, length, tag) != 0;
}

void drop_live(uint32_t id) { g.live.erase(id); }

std::vector<uint8_t> header_of(IconId icon)
{
    std::vector<uint8_t> header;
    (void)node_prop_bytes(icon, kPropMovieHeader, header);
    return header;
}

// The renderer of the object, opened from its icon's movie when it has none (a new object, or
// one restored with the stage).
Live* live_of(uint8_t* object)
{
    uint32_t id = dobj_id(object);
    IconId icon = dobj_icon_of(object);
    auto it = g.live.find(id);
    if (it != g.live.end() && it->second->icon == icon)
        return it->second.get();
    drop_live(id);
    std::vector<uint8_t> header;
    if (!node_prop_bytes(icon, kPropMovieHeader, header))
        return nullptr;
    auto live = std::make_unique<Live>();
    live->icon = icon;
    live->chunks = std::make_unique<IconChunks>(icon);
    MovieFmSetup setup;
    setup.display_mode = int32_t(node_get_attr(icon, kAttrMovieDisplayMode));
    setup.black_key = node_get_attr(icon, kAttrMovieBlackKey) != 0;
    plat::DcHandle screen = plat::get_dc(plat::WindowHandle {});
    setup.dc = screen;
    setup.palette = pal_current();
    setup.palette_id = pal_current_id();
    bool opened = movie_fm_open(live->fm, header, *live->chunks, setup);
    plat::release_dc(plat::WindowHandle {}, screen);
    if (!opened)
        return nullptr;
    Live* answer = live.get();
    g.live[id] = std::move(live);
    return answer;
}

// The piece closes, and with it the records the renderers hold: every renderer goes. An object
// that stays on the stage opens its renderer again at its next draw, if its file is open then.
// Movies preloaded for the piece close too, unless an object still shows one.
void unload_unused()
{
    g.live.clear();
    xmo_unload(IconId(-1), [](IconId icon) { return driver_movie_of_icon(icon) != nullptr; });
}

// --- showing frames -----------------------------------------------------------------------------

void show_frame(uint8_t* object, MovieObject& m, int32_t frame)
{
    if (frame == m.current)
        return;
    m.current = frame;
    if (dobj_flags(object) & kDobjVisible)
        dobj_send(object, kMsgDamage, nullptr);
    trace("frame " + node_text(m.icon) + " " + std::to_string(frame));
}

// The object's motion, which modes 3 and 4 follow.
MovieTimingInput timing_input(uint8_t* object, const MovieObject& m)
{
    MovieTimingInput input;
    int32_t mode = motion_mode(object);
    input.moving = mode != kMotionNone;
    input.timed_motion = mode == kMotionRunning;
    MotionRun run;
    if (input.timed_motion && motion_run_get(object, run))
        input.motion_duration = run.duration;
    if (m.play_mode == kMoviePlayUntil)
        input.until_true = icon_eval_property_bool(m.icon, kPropMovieUntil, 0);
    return input;
}

// Runs the timing and what follows from it: the first frame, stepping, the play line.
void retime(uint8_t* object, MovieObject& m, bool from_change = false)
{
    // A movie with no frame (one played again from its start) is not given the driver's.
    if (m.source == kMovieDriver && m.current >= 0)
        driver_movie_sync_frame(object, m);
    MovieTimingAnswer answer = movie_timing(m, timing_input(object, m));
    // Timed movies follow the clock; untimed ones step a frame at a time, at once when fastest,
    // not at all at a rate of 0.
    m.frame_by_frame = m.duration == 0 ? 1 : 0;
    m.flags = uint16_t(m.untimed ? m.flags | kMovieHold : m.flags & ~kMovieHold);
    if (m.source == kMovieDriver) {
        if (answer == kMovieTimingToFirst || m.current < 0) {
            if (from_change)
                driver_movie_seek(object, m, m.start);
            else
                m.current = m.start;
        }
    } else if (answer == kMovieTimingToFirst || m.current < 0) {
        show_frame(object, m, m.start);
    }
    dobj_set_stepping(object, m.stopped == 0);
    trace("play " + node_text(m.icon) + " range " + std::to_string(m.start) + " "
        + std::to_string(m.end) + " rate " + rate_text(m.rate) + " ms "
        + std::to_string(m.duration));
}

int16_t count_of(IconId icon, uint16_t property, int32_t fallback)
{
    int32_t value = icon_eval_property_int(icon, property, fallback);
    return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

int32_t frame_setting(IconId icon, uint16_t property, int32_t fallback, int32_t last)
{
    int32_t value = icon_eval_property_int(icon, property, fallback);
    return std::clamp<int32_t>(int32_t(std::max<int64_t>(int64_t(value) - 1, 0)), 0, last);
}

// The playback settings from the icon, then the timing.
void setup(uint8_t* object, MovieObject& m, const std::vector<uint8_t>& header)
{
    DriverMovie* driver = m.source == kMovieDriver ? driver_movie_of(dobj_id(object)) : nullptr;
    IconId icon = m.icon;
    int32_t mode = int32_t(node_get_attr(icon, kAttrMoviePlayMode));
    m.play_mode = int16_t(mode >= kMoviePlayTimes && mode <= kMoviePlayDriverSecond ? mode : 1);
    m.times_per_motion = count_of(icon, kPropMovieTimesPerMotion, 0);
    m.loop_count = 0;
    if (m.play_mode == kMoviePlayTimes)
        m.loop_count = count_of(icon, kPropMovieTimes, 1);
    else if (m.play_mode == kMoviePlayPerMotion)
        m.loop_count = m.times_per_motion;
    m.paused = 0;
    m.start_frame = frame_setting(icon, kPropMovieStart, 0, m.last);
    m.end_frame = frame_setting(icon, kPropMovieEnd, m.last + 1, m.last);
    m.report_completion = node_get_attr(icon, kAttrMovieConcurrency) == 0 ? 1 : 0;
    m.fastest = node_get_attr(icon, kAttrMovieFastest) != 0 ? 1 : 0;
    m.rate = icon_eval_property_real(icon, kPropMovieRate, m.fastest ? kMovieRateFastest : 0);
    if (m.rate == 0 && !has_property(icon, kPropMovieRate)) {
        if (driver) // the driver's exact rate: a whole one would not keep time with the sound
            m.rate = driver->xmo.rate > 0 ? driver->xmo.rate : driver->header.rate;
        else if (header.size() >= 36)
            m.rate = load_u16le(header.data() + 34);
    }
    m.display_mode = int32_t(node_get_attr(icon, kAttrMovieDisplayMode));
    if (m.current == m.end_frame)
        m.current = -1;
    m.hold_state = kMovieDriverRunning;
    m.resume = -1;
    retime(object, m);
    if (driver && !driver_movie_play(object, m, m.rate)) {
        m.stopped = 1;
        dobj_set_stepping(object, false);
    }
}

// --- creating -----------------------------------------------------------------------------------

void report_driver_failure(IconId icon)
{
    if (g.driver_errors_off)
        return;
    std::string text = driver_movie_file_text(icon);
    if (msg_show(kMsgMovieDriver, text.c_str()) == 2)
        g.driver_errors_off = true;
}

int32_t layer_of(IconId icon)
{
    return g.override_icon == icon
        ? g.override_layer
        : std::max<int32_t>(1, icon_eval_property_int16(icon, kPropLayer));
}

// The object's icon tail: who showed it and whether the learner may erase it.
void stamp_new(IconId icon)
{
    if (DlistRecord found = dobj_find_icon(icon, kObjectKindMovie)) {
        dobj_icon_set_erase_allowed(found.get(), node_get_attr(icon, kAttrPreventErase) == 0);
        plat::store_u32le(dobj_icon_tail(found.get()) + kIconTailShownBy, icon);
    }
}

// An outside movie: located, opened by its driver, and shown as a driver movie object.
uint32_t create_driver_movie(IconId icon, int& code)
{
    std::unique_ptr<DriverMovie> driver;
    switch (driver_movie_open(icon, driver)) {
    case kDriverMovieOpened: break;
    case kDriverMovieNotFound: code = kMovieFileNotFound; return 0;
    case kDriverMovieNoDriver: code = kMovieDriverFailed; return 0; // nothing the learner can mend
    case kDriverMovieNoMemory: code = kMovieNoMemory; return 0; // error 8, as any icon's
    default:
        report_driver_failure(icon);
        code = kMovieDriverFailed;
        return 0;
    }
    const XmoHeader& h = driver->header;
    std::vector<uint8_t> record(kMovieRecordSize + kIconTailSize, 0);
    uint8_t* r = record.data();
    plat::store_u16le(r, uint16_t(kMovieRecordSize));
    // The driver's controller, in its own playing modes, sits below the picture.
    int32_t extra = driver->xmo.controller_style != 0 ? driver->xmo.controller_height : 0;
    dobj_set_rect(r, kDobjBounds,
        Rect { 0, 0, std::max<int32_t>(h.width, 0), std::max<int32_t>(h.height, 0) + extra });
    MovieObject m;
    m.source = kMovieDriver;
    m.format = kMovieFormatDriver;
    m.last = h.frames - 1;
    m.icon = icon;
    store(r, m);
    uint16_t plane
        = (driver->xmo.flags & kXmoFlagMiddlePlane) ? kDobjPlaneMiddle : kDobjPlaneScreen;
    uint32_t id
        = dobj_create_for_icon(r, kMovieDriverKind, icon, kObjectKindMovie, plane, layer_of(icon));
    if (id == 0) {
        (void)xmo_close(icon, driver->xmo);
        code = kMovieNotAMovie;
        return 0;
    }
    std::string shown = " source 1 count " + std::to_string(h.frames) + " size "
        + std::to_string(h.width) + " " + std::to_string(h.height);
    driver_movie_attach(id, std::move(driver));
    stamp_new(icon);
    trace("show " + node_text(icon) + shown);
    return id;
}

// The icon's stored movie made an object: its id, or 0 with the failure code.
uint32_t create(IconId icon, int& code)
{
    std::vector<uint8_t> header;
    if (!node_prop_bytes(icon, kPropMovieHeader, header)) {
        if (node_prop_bytes(icon, kPropMovieOutside, header))
            return create_driver_movie(icon, code);
        code = kMovieNotAMovie;
        return 0;
    }
    int32_t count = header.size() >= 6 ? int32_t(load_u32le(header.data() + 2)) : 0;
    if (header.size() < kMovieHeaderSize || load_u16le(header.data()) != kMovieFormatFrames
        || count <= 0) {
        code = kMovieNotAMovie;
        return 0;
    }
    int32_t width = int16_t(load_u16le(header.data() + 16));
    int32_t height = int16_t(load_u16le(header.data() + 18));
    int32_t layer = layer_of(icon);
    bool screen = node_get_attr(icon, kAttrMovieDirect) != 0
        && node_get_attr(icon, kAttrMovieDisplayMode) == kMovieModeCopy;
    std::vector<uint8_t> record(kMovieRecordSize + kIconTailSize, 0);
    uint8_t* r = record.data();
    plat::store_u16le(r, uint16_t(kMovieRecordSize));
    dobj_set_rect(r, kDobjBounds, Rect { 0, 0, std::max(width, 0), std::max(height, 0) });
    MovieObject m;
    m.source = kMovieFrames;
    m.format = kMovieFormatFrames;
    m.last = count - 1;
    m.icon = icon;
    store(r, m);
    uint32_t id = dobj_create_for_icon(r, kMovieFramesKind, icon, kObjectKindMovie,
        screen ? kDobjPlaneScreen : kDobjPlaneMiddle, layer);
    if (id == 0) {
        code = kMovieNotAMovie; // reported by the display list
        return 0;
    }
    bool opened = false;
    if (DlistRecord found = find_movie(icon))
        opened = live_of(found.get()) != nullptr;
    stamp_new(icon);
    if (!opened) {
        drop_live(id);
        dobj_erase_icon(icon, kObjectKindMovie);
        code = kMovieNoMemory;
        return 0;
    }
    trace("show " + node_text(icon) + " source 2 count " + std::to_string(count) + " size "
        + std::to_string(width) + " " + std::to_string(height));
    return id;
}

void watch(IconId icon)
{
    if (node_get_attr(icon, kAttrMovieConcurrency) == 2) {
        static const uint16_t kWatched[] = { kPropMovieRate, kPropMovieStart, kPropMovieEnd,
            kPropMovieTimes, kPropMovieTimesPerMotion, kPropLayer, kPropMovieFile };
        for (uint16_t property : kWatched)
            (void)trig_register(kTrigMovieProps, icon, property, 0, 0);
    }
    if (node_get_attr(icon, kAttrMoviePlayMode) == kMoviePlayUntil)
        (void)trig_register(kTrigMovieProps, icon, kPropMovieUntil, kTrigLogical, 0);
}

void tell_sync_clock(int mode, IconId icon)
{
    uint8_t bytes[kSessionBlockSize];
    exec_get_session_info(bytes);
    if (session_decode(bytes).sync_mode == mode)
        exec_sync_event(mode, kKindMovie, icon);
}

// --- the object's end ---------------------------------------------------------------------------

// The movie reached its end (or was erased): the kernel waiting for it goes on.
void report_end(MovieObject& m)
{
    trace("done " + node_text(m.icon));
    if (m.report_completion) {
        m.report_completion = 0;
        (void)exec_icon_completed(m.icon);
    }
    tell_sync_clock(2, m.icon);
    trig_mark(kTrigSound, int32_t(m.icon));
    trig_mark(kTrigVideo, int32_t(m.icon));
}

// Also answers in arg.result the ms until the next frame is due, 0 when not known.
int32_t frame_step(uint8_t* object, DisplayMsgArg& arg)
{
    MovieObject m = load(object);
    if ((m.play_mode == kMoviePlayWhileMoving || m.play_mode == kMoviePlayPerMotion)
        && motion_mode(object) == kMotionNone && (m.loop_count == 0 || m.done))
        m.stopped = 1;
    if (!m.stopped && !m.held && m.source == kMovieDriver) {
        int32_t previous = m.current;
        if (driver_movie_step(object, m) != 0)
            m.stopped = 1;
        if (m.current != previous && m.current >= 0)
            trace("frame " + node_text(m.icon) + " " + std::to_string(m.current));
        if (m.stopped)
            report_end(m);
    } else if (!m.stopped && !m.held) {
        int32_t n = movie_step(m);
        if (n >= 0)
            show_frame(object, m, n);
        if (m.done)
            m.stopped = 1;
        if (m.stopped)
            report_end(m);
    }
    trig_mark(kTrigMovie, int32_t(m.icon));
    store(object, m);
    arg.result = int32_t(std::min<uint32_t>(movie_pace_next(dobj_id(object), m), INT32_MAX));
    return m.stopped ? 1 : 0;
}

void draw(uint8_t* object, plat::DcHandle dc)
{
    MovieObject m = load(object);
    if (m.current < 0 || !dc)
        return;
    Live* live = live_of(object);
    if (!live)
        return;
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (!movie_fm_decode(live->fm, m.current, sound_service) && !live->error_reported) {
        live->error_reported = true;
        (void)exec_report_display_error(m.icon, kErrBadData);
    }
    if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, dc))
        return;
    movie_fm_blit(live->fm, dc, Point { bounds.left, bounds.top }, bounds);
    plat::select_clip_rgn(dc, plat::GdiObject {});
}

void suspend_or_resume(uint8_t* object, int resume)
{
    MovieObject m = load(object);
    if (m.source == kMovieDriver)
        driver_movie_engine_state(object, resume ? 0 : 1, true);
    if (m.paused)
        return;
    clock_stopwatch_control(m.stopwatch, resume ? kStopwatchResume0 : kStopwatchPause0);
    m.held = resume ? 0 : 1;
    store(object, m);
}

// Runs f on the icon's live movie object with its fields; f answers whether to store them.
template <typename F> bool with_movie(IconId icon, F f)
{
    DlistRecord found = find_movie(icon);
    uint8_t* object = found.get();
    if (!object)
        return false;
    MovieObject m = load(object);
    if (f(object, m))
        store(object, m);
    return true;
}

// --- the media functions and variables ---------------------------------------------------------

constexpr uint32_t kLastUntitledNode = 6;

bool is_movie(IconId icon)
{
    return node_is_valid(icon) && node_icon_number(icon) > kLastUntitledNode
        && node_kind(icon) == kKindMovie;
}

// The media functions' Sound arms, bound by the engine before these.
struct SoundArms {
    SysFnHandler play = nullptr;
    SysFnHandler pause = nullptr;
    SysFnHandler seek = nullptr;
};
SoundArms s_sound_arms;

void fn_media(int index, int argc, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(val_integer(args[0]));
    if (is_movie(icon)) {
        int answer = index == kIndexMediaPlay ? movie_play(icon)
            : index == kIndexMediaPause       ? movie_pause(icon, val_integer(args[1]) != 0)
                                              : movie_seek(icon, val_integer(args[1]));
        val_set_integer(answer, result);
        return;
    }
    SysFnHandler sound = index == kIndexMediaPlay ? s_sound_arms.play
        : index == kIndexMediaPause               ? s_sound_arms.pause
                                                  : s_sound_arms.seek;
    if (sound)
        sound(argc, args, result);
    else
        val_set_integer(0, result);
}
void fn_media_play(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_media(kIndexMediaPlay, argc, args, result);
}
void fn_media_pause(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_media(kIndexMediaPause, argc, args, result);
}
void fn_media_seek(int argc, ScriptValue* args, ScriptValue& result)
{
    fn_media(kIndexMediaSeek, argc, args, result);
}

// The engine's handler of the function, unless it is already ours (bound a second time).
SysFnHandler sound_arm(int index, SysFnHandler ours, SysFnHandler kept)
{
    SysFnHandler bound = sysfn_desc(kSysFnFirstId + index).handler;
    return bound == ours ? kept : bound;
}

// MoviePlaying; the media variables' reader lives with the Sound icon's and asks the movie arm
// (movie_media_value) for Movie icons.
void read_movie_playing(uint16_t, uint32_t icon, ScriptValue& out)
{
    val_set_integer(icon == 0 || is_movie(icon) ? movie_is_playing(icon) : 0, out);
}

void drop_live_object(uint8_t* object) { drop_live(dobj_id(object)); }

// What a frame movie and a driver movie answer alike; release lets go of what the object plays
// from when it is erased. handled is false for the other messages.
int32_t shared_message(uint8_t* object, int message, DisplayMsgArg& arg,
    void (*release)(uint8_t* object), bool& handled)
{
    handled = true;
    switch (message) {
    case kMsgComputeExtent: {
        MovieObject m = load(object);
        if (m.play_mode == kMoviePlayWhileMoving || m.play_mode == kMoviePlayPerMotion) {
            retime(object, m);
            store(object, m);
        }
        return dobj_default_handler(object, message, &arg);
    }
    case kMsgFrameStep: return frame_step(object, arg);
    case kMsgErase: {
        MovieObject m = load(object);
        if (!m.stopped || m.report_completion) {
            m.stopped = 1;
            report_end(m);
            store(object, m);
        }
        release(object);
        movie_pace_drop(dobj_id(object));
        return dobj_default_handler(object, message, &arg);
    }
    case kMsgSuspendResume: suspend_or_resume(object, arg.sub_code); return 0;
    default: handled = false; return 0;
    }
}

} // namespace

int32_t movie_frame_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    if (!whole(object))
        return dobj_default_handler(object, message, &arg);
    switch (message) {
    case kMsgDraw: draw(object, arg.dc); return 0;
    case kMsgHitTest: {
        Rect bounds = dobj_rect(object, kDobjBounds);
        if (arg.x < bounds.left || arg.x >= bounds.right || arg.y < bounds.top
            || arg.y >= bounds.bottom)
            return 0;
        arg.caller_data = object;
        return -1;
    }
    case kMsgSetBounds: return dobj_recentre_on_move(object, message, &arg);
    case kMsgDestroy:
        drop_live(dobj_id(object));
        return dobj_default_handler(object, message, &arg);
    case kMsgRestoreData: {
        // The renderer opens again at the next draw or step, from the icon's movie as it is
        // now; the playback is set up again from the frame the object showed, so the clock of
        // this run carries it on.
        int32_t answer = dobj_default_handler(object, message, &arg);
        drop_live(dobj_id(object));
        MovieObject m = load(object);
        settle_restored(m);
        std::vector<uint8_t> header = header_of(m.icon);
        if (header.size() >= kMovieHeaderSize)
            m.last = std::clamp<int32_t>(int32_t(load_u32le(header.data() + 2)) - 1, -1, INT32_MAX);
        if (m.last < 0 || m.icon != dobj_icon_of(object)) {
            m.stopped = 1;
            m.current = -1;
        } else if (!m.stopped) {
            m.current = std::min(m.current, m.last);
            setup(object, m, header);
        }
        dobj_set_stepping(object, m.stopped == 0);
        store(object, m);
        return answer;
    }
    default: break;
    }
    bool handled = false;
    int32_t answer = shared_message(object, message, arg, drop_live_object, handled);
    return handled ? answer : dobj_default_handler(object, message, &arg);
}

namespace {

// The driver's movie did not outlive the stage it was on: it is opened again from the icon's
// file and header as they are now, stands at the frame the object showed, and plays on from
// there unless it had stopped. One that does not open again ends at the next frame step, so a
// kernel waiting for it goes on.
void restore_driver_movie(uint8_t* object)
{
    MovieObject m = load(object);
    settle_restored(m);
    m.held = 0; // a save holds the movies it writes
    std::unique_ptr<DriverMovie> driver;
    if (m.icon != dobj_icon_of(object) || driver_movie_open(m.icon, driver) != kDriverMovieOpened) {
        m.current = -1;
        dobj_set_stepping(object, m.stopped == 0);
        store(object, m);
        return;
    }
    m.last = driver->header.frames - 1;
    driver_movie_attach(dobj_id(object), std::move(driver));
    int32_t frame = std::clamp(m.current, 0, m.last);
    driver_movie_seek(object, m, frame);
    if (m.stopped) {
        driver_movie_engine_state(object, 1, false);
        driver_movie_place(object, true);
    } else {
        setup(object, m, {});
    }
    dobj_set_stepping(object, m.stopped == 0);
    store(object, m);
}

} // namespace

int32_t movie_driver_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    if (!whole(object))
        return dobj_default_handler(object, message, &arg);
    switch (message) {
    case kMsgSaveData: return 0;
    case kMsgRestoreData: {
        int32_t answer = dobj_default_handler(object, message, &arg);
        restore_driver_movie(object);
        return answer;
    }
    default: break;
    }
    bool handled = false;
    int32_t answer = shared_message(object, message, arg, driver_movie_close, handled);
    if (handled)
        return answer;
    answer = driver_movie_message(object, message, arg, handled);
    if (handled)
        return answer;
    if (message == kMsgSetBounds)
        return dobj_recentre_on_move(object, message, &arg);
    return dobj_default_handler(object, message, &arg);
}

namespace {

// A new object's stamps and place; its update list then holds its bounds alone.
void settle_new(IconId icon, int16_t sequence)
{
    DlistRecord found = dobj_find_icon(icon, kObjectKindMovie);
    if (!found)
        return;
    uint8_t* object = found.get();
    dobj_icon_set_sequence(object, sequence);
    dobj_set_list_word(object, kDobjUpdate, 0);
    Point point {};
    if (icon_display_position(icon, dobj_rect(object, kDobjBounds), point))
        icon_display_move(point, object);
    dobj_send(object, kMsgUpdate, nullptr);
}

// The object set up from its icon: whether it is stopped, or -1 without a movie object.
int setup_object(IconId icon)
{
    std::vector<uint8_t> header = header_of(icon);
    DlistRecord found = find_movie(icon);
    uint8_t* object = found.get();
    if (!object)
        return -1;
    MovieObject m = load(object);
    setup(object, m, header);
    store(object, m);
    return m.stopped;
}

} // namespace

int movie_show(IconId icon)
{
    int16_t sequence = int16_t(icon_seq_next());
    bool existing = false;
    if (DlistRecord found = dobj_find_icon(icon, kObjectKindMovie)) {
        existing = true;
        dobj_send(found.get(), kMsgDamage, nullptr);
        dobj_icon_set_sequence(found.get(), sequence);
    }
    if (!existing) {
        int code = kMovieNotAMovie;
        if (create(icon, code) == 0) {
            uint8_t bytes[kSessionBlockSize];
            exec_get_session_info(bytes);
            int32_t mode = session_decode(bytes).sync_mode;
            if (mode == 1 || mode == 2)
                exec_sync_event(mode, kKindMovie, icon);
            trace("failed " + node_text(icon) + " " + std::to_string(code));
            g.override_icon = 0;
            return code;
        }
        settle_new(icon, sequence);
        trig_fire(kTrigDisplayObject, int32_t(icon));
        watch(icon);
    }
    int stopped = setup_object(icon);
    g.override_icon = 0;
    if (stopped < 0)
        return kMovieNotAMovie;
    tell_sync_clock(1, icon);
    screen_flush();
    return stopped ? kMovieStopped : kMoviePlaying;
}

void movie_enter(IconId icon)
{
    int code = movie_show(icon);
    if (code == kMoviePlaying && node_get_attr(icon, kAttrMovieConcurrency) == 0)
        exec_set_state(kStateWaiting);
    if (code == kMovieNoMemory)
        exec_report_icon_error(icon, kErrOutOfMemory);
    trig_mark(kTrigSound, int32_t(icon));
    trig_mark(kTrigVideo, int32_t(icon));
}

void movie_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t)
{
    if (!value)
        return;
    double real = val_type(*value) == kValReal ? val_real(*value) : val_integer(*value);
    int32_t integer = int32_t(std::clamp<double>(std::trunc(real), INT32_MIN, INT32_MAX));
    if (property == kPropMovieFile) {
        dobj_erase_icon(icon, kObjectKindMovie);
        screen_flush();
        (void)movie_show(icon);
        trig_mark(kTrigMedia, int32_t(icon));
        return;
    }
    if (property == kPropLayer) {
        (void)dobj_set_icon_layer(icon, kObjectKindMovie, icon_clamp_layer(icon, integer), 0);
        return;
    }
    bool resend = false;
    (void)with_movie(icon, [&](uint8_t* object, MovieObject& m) {
        auto clamp = [&](int32_t v) {
            return std::clamp<int32_t>(int32_t(std::max<int64_t>(int64_t(v) - 1, 0)), 0, m.last);
        };
        switch (property) {
        case kPropMovieStart: m.start_frame = clamp(integer); break;
        case kPropMovieEnd: m.end_frame = clamp(integer); break;
        case kPropMovieRate: m.rate = real; break;
        case kPropMovieTimes:
        case kPropMovieTimesPerMotion:
            m.loop_count = int16_t(std::clamp<int32_t>(integer, INT16_MIN, INT16_MAX));
            if (property == kPropMovieTimesPerMotion)
                m.times_per_motion = m.loop_count;
            break;
        case kPropMovieUntil:
            if (val_is_true(*value)) {
                m.stopped = 1;
                dobj_set_stepping(object, true); // the next step reports the end
            }
            return true;
        default: return false;
        }
        retime(object, m, true);
        if (m.source == kMovieDriver && property == kPropMovieRate)
            (void)driver_movie_set_rate(object, m.rate);
        // The driver plays the range it was given: a new one, or a new direction, is sent.
        if (m.source == kMovieDriver && !m.stopped)
            driver_movie_send_range(object, m);
        resend = property == kPropMovieStart || property == kPropMovieEnd;
        return true;
    });
    if (property == kPropMovieRate)
        trig_mark(kTrigVideo, int32_t(icon));
    if (resend) {
        DlistRecord found = dobj_find_icon(icon, kObjectKindMovie);
        if (found)
            dobj_send(found.get(), kMsgFrameStep, nullptr);
    }
}

void movie_layer_override(IconId icon, int32_t layer)
{
    g.override_icon = icon;
    g.override_layer = layer;
}

int movie_play(IconId icon)
{
    int playing = 0;
    bool had = with_movie(icon, [&](uint8_t* object, MovieObject& m) {
        m.current = -1;
        setup(object, m, header_of(icon));
        playing = m.stopped ? 0 : 1;
        return true;
    });
    if (!had)
        playing = movie_show(icon) == kMoviePlaying ? 1 : 0;
    trig_mark(kTrigSound, int32_t(icon));
    trig_mark(kTrigVideo, int32_t(icon));
    return playing;
}

int movie_pause(IconId icon, int pause)
{
    int playing = 0;
    (void)with_movie(icon, [&](uint8_t* object, MovieObject& m) {
        if (pause && m.held) {
            // A paused movie takes no hold from the window (suspend_or_resume): the pause takes
            // over from the one it has, and the window's return leaves the movie paused.
            clock_stopwatch_control(m.stopwatch, kStopwatchResume0);
            m.held = 0;
        }
        if (m.source == kMovieDriver) {
            if (pause) {
                m.paused = 1; // the next frame step holds the driver there
            } else if (m.paused) {
                m.paused = 0;
                if (m.hold_state == kMovieDriverHeld) {
                    driver_movie_seek(object, m, m.resume >= 0 ? m.resume : m.current);
                    (void)driver_movie_play(object, m, m.rate);
                    m.hold_state = kMovieDriverRunning;
                    m.resume = -1;
                } else if (!m.stopped) {
                    // Not held yet, but a seek in the pause may have stood the driver still.
                    driver_movie_engine_state(object, 0, false);
                }
            }
            playing = m.stopped || m.paused ? 0 : 1;
            return true;
        }
        if (pause) {
            clock_stopwatch_control(m.stopwatch, kStopwatchPause1);
            m.paused = 1;
        } else if (m.paused) {
            // On from the frames already played.
            double r = movie_rate_played(m.rate);
            clock_stopwatch_control(m.stopwatch, kStopwatchStart);
            if (r != 0 && m.current >= 0)
                clock_stopwatch_set_elapsed(
                    m.stopwatch, movie_frames_ms(std::abs(m.current - m.start), r));
            m.paused = 0;
        }
        playing = m.stopped || m.paused ? 0 : 1;
        return true;
    });
    return playing;
}

int movie_seek(IconId icon, int32_t frame)
{
    int playing = 0;
    (void)with_movie(icon, [&](uint8_t* object, MovieObject& m) {
        if (frame < 1 || frame > m.last + 1) {
            playing = m.stopped ? 0 : 1;
            return false;
        }
        if (m.source == kMovieDriver) {
            driver_movie_engine_state(object, 1, false);
            driver_movie_seek(object, m, frame - 1);
            if (!m.paused && !m.stopped)
                driver_movie_engine_state(object, 0, false);
            playing = m.stopped ? 0 : 1;
            return true;
        }
        show_frame(object, m, frame - 1);
        double r = movie_rate_played(m.rate);
        if (r != 0)
            clock_stopwatch_set_elapsed(
                m.stopwatch, movie_frames_ms(std::abs(m.current - m.start), r));
        playing = m.stopped ? 0 : 1;
        return true;
    });
    return playing;
}

int32_t movie_position(IconId icon)
{
    int32_t position = 1;
    (void)with_movie(icon, [&](uint8_t* object, MovieObject& m) {
        if (m.source == kMovieDriver)
            driver_movie_sync_frame(object, m);
        position = m.current + 1;
        return m.source == kMovieDriver;
    });
    return position;
}

bool movie_is_playing(IconId icon)
{
    if (icon != 0) {
        int playing = 0;
        (void)with_movie(icon, [&](uint8_t*, MovieObject& m) {
            playing = m.stopped ? 0 : 1;
            return false;
        });
        return playing;
    }
    int any = 0;
    dobj_for_each_icon(
        [](uint8_t* object, void* data, void*) {
            if (whole(object) && !load(object).stopped) {
                *static_cast<int*>(data) = 1;
                return 0;
            }
            return 1;
        },
        &any, nullptr, nullptr);
    return any;
}

int32_t movie_length(IconId icon)
{
    std::vector<uint8_t> header = header_of(icon);
    if (header.empty()) {
        // An outside movie: the open object's count, else its header's.
        int32_t shown = -1;
        (void)with_movie(icon, [&](uint8_t*, MovieObject& m) {
            if (m.source == kMovieDriver)
                shown = m.last + 1;
            return false;
        });
        if (shown >= 0)
            return shown;
        (void)node_prop_bytes(icon, kPropMovieOutside, header);
    }
    if (header.size() < 6)
        return 0;
    return std::max<int32_t>(0, int32_t(load_u32le(header.data() + 2)));
}

int32_t movie_rate(IconId icon)
{
    double rate = 0;
    (void)with_movie(icon, [&](uint8_t*, MovieObject& m) {
        rate = m.rate;
        return false;
    });
    return int32_t(std::clamp<double>(std::trunc(rate), INT32_MIN, INT32_MAX));
}

int32_t movie_media_value(int index, IconId icon)
{
    switch (index) {
    case kSvMediaPosition: return movie_position(icon);
    case kSvMediaPlaying: return movie_is_playing(icon);
    case kSvMediaLength: return movie_length(icon);
    case kSvMediaRate: return movie_rate(icon);
    default: return 0;
    }
}

namespace {
int32_t instance_of(IconId icon)
{
    DriverMovie* shown = driver_movie_of_icon(icon);
    return xmo_movie_instance(icon, shown ? shown->xmo.handle : nullptr);
}

// The driver's instance number of the icon's preloaded or shown outside movie; 0 when it holds
// none or none is open. A link answers for the movie of its library icon, which the link itself
// or the library icon may have opened.
void fn_get_movie_instance(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = IconId(val_integer(args[0]));
    IconId movie = node_is_valid(icon) ? lib_resolve_icon(icon) : 0;
    std::vector<uint8_t> header;
    int32_t instance = 0;
    if (movie && is_movie(movie) && node_prop_bytes(movie, kPropMovieOutside, header)) {
        instance = instance_of(icon);
        if (instance == 0 && movie != icon)
            instance = instance_of(movie);
    }
    val_set_integer(instance, result);
}
} // namespace

void movie_bind_calculations()
{
    s_sound_arms.play = sound_arm(kIndexMediaPlay, fn_media_play, s_sound_arms.play);
    s_sound_arms.pause = sound_arm(kIndexMediaPause, fn_media_pause, s_sound_arms.pause);
    s_sound_arms.seek = sound_arm(kIndexMediaSeek, fn_media_seek, s_sound_arms.seek);
    sysfn_bind(kIndexMediaPlay, fn_media_play);
    sysfn_bind(kIndexMediaPause, fn_media_pause);
    sysfn_bind(kIndexMediaSeek, fn_media_seek);
    sysfn_bind(kIndexGetMovieInstance, fn_get_movie_instance);
    sysvar_bind(kSvMoviePlaying, read_movie_playing, nullptr);
}

bool movie_object_of(IconId icon, MovieObject& out)
{
    return with_movie(icon, [&](uint8_t*, MovieObject& m) {
        out = m;
        return false;
    });
}

void movie_install()
{
    icon_kind_register(kKindMovie, [](IconId icon, int) {
        movie_enter(icon);
        return 0;
    });
    dobj_register_kind(kMovieFramesKind, movie_frame_handler);
    dobj_register_kind(kMovieDriverKind, movie_driver_handler);
    driver_services_install();
    trig_set_handler(kTrigMovieProps, movie_property_changed);
    bus_listen(
        { BusEvent::piece_closed, kCloseRankMovies, "movie_icon", [](int) { unload_unused(); } });
}

void movie_reset()
{
    icon_kind_register(kKindMovie, nullptr);
    dobj_register_kind(kMovieFramesKind, nullptr);
    dobj_register_kind(kMovieDriverKind, nullptr);
    driver_movie_reset();
    movie_pace_reset();
    trig_set_handler(kTrigMovieProps, nullptr);
    bus_forget(BusEvent::piece_closed, "movie_icon");
    g.live.clear();
    g = Module {};
}
