#include "runtime/icons/motion/motion.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "runtime/base/mem.h"
#include "runtime/base/module_bus.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/clock.h"
#include "runtime/files/sched.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/plugins/host/notify.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

constexpr int kTrackStepCount = 4;
// How soon a motion or a stepping object (a movie) that cannot say when it next changes is
// looked at again on a real clock: a frame of the fastest movie lasts a little longer.
constexpr uint32_t kStepLookMs = 4;

// A pass reads the kept path of every moving object in turn: what it reads comes first, within
// one cache line (the walk's points and total too).
struct alignas(64) KeptPath {
    // The duration of the run along it last seen, and 2^64 / that duration rounded down: a
    // run's time is a multiplication on every step, not a division.
    int32_t duration = 0;
    bool walk_ready = false;
    uint64_t reciprocal = 0;
    // shared_table's points while the walk is ready, else null.
    const std::vector<Point>* table = nullptr;
    // Made when a step first needs it; dropped whenever the path is handed out, since the
    // caller may change it.
    CurveWalk walk;
    // Its points by whole distance, shared by every kept path equal to it (objects moving
    // along copies of one path read one table); null for a path too long for one.
    std::shared_ptr<const std::vector<Point>> shared_table;
    MotionPath path;
};

struct Engine {
    // Kept paths by id - 1 (a step looks its path up for every moving object); free slots are
    // reused, so ids stay small.
    std::vector<std::unique_ptr<KeptPath>> paths;
    std::vector<uint32_t> free_ids;
    TrackStepFunction steps[kTrackStepCount] = {};
    // The point tables of the kept paths, by what their walks hold.
    std::map<std::vector<int64_t>, std::weak_ptr<const std::vector<Point>>> tables;
    bool pacing = false;
    uint32_t period = 0;
    U64Value next_frame;
};
Engine g;

int32_t load_i32(const uint8_t* p) { return int32_t(load_u32le(p)); }
void store_i32(uint8_t* p, int32_t v) { store_u32le(p, uint32_t(v)); }

KeptPath* kept_path(uint32_t id)
{
    // Unsigned: id 0 wraps past every index.
    return size_t(id - 1) < g.paths.size() ? g.paths[id - 1].get() : nullptr;
}

std::shared_ptr<const std::vector<Point>> table_for(CurveWalk& walk)
{
    if (walk.points < 2 || walk.total > kCurveTableLimit)
        return nullptr;
    std::vector<int64_t> key = curve_walk_key(walk);
    std::weak_ptr<const std::vector<Point>>& slot = g.tables[key];
    if (auto shared = slot.lock())
        return shared;
    // Tables of paths no longer kept go when a new one is made.
    std::erase_if(g.tables, [](const auto& entry) { return entry.second.expired(); });
    auto table = std::make_shared<std::vector<Point>>();
    curve_walk_table(walk, *table);
    g.tables[key] = table;
    return table;
}

// The walk along a kept path, prepared when it is first needed.
CurveWalk* path_walk(KeptPath* kept)
{
    if (!kept)
        return nullptr;
    if (!kept->walk_ready) {
        curve_walk_prepare(kept->path, kept->walk);
        kept->walk_ready = true;
        kept->shared_table = table_for(kept->walk);
        kept->table = kept->shared_table.get();
    }
    return &kept->walk;
}

uint8_t* block_of(uint8_t* object) { return dobj_icon_tail(object) + kIconTailMotion; }

// A path field as the kept path of the id gives it (all zeros for none).
StoredPath stored_path(uint32_t id)
{
    const KeptPath* kept = kept_path(id);
    if (!kept)
        return {};
    return { uint16_t(kept->path.segments.size()), kept->path.total_length,
        kept->path.changed ? 1 : 0, id };
}

constexpr size_t kStoredPathSize = plat::fields_size<StoredPath>(motion_path_fields);
constexpr uint32_t kPathIdField = plat::field_offset(motion_path_fields, &StoredPath::id);

void store_path_field(uint8_t* p, uint32_t id)
{
    (void)plat::write_fields(motion_path_fields, stored_path(id), p, kStoredPathSize);
}

uint32_t path_id_at(const uint8_t* p) { return load_u32le(p + kPathIdField); }

// Every step reads the run of every moving object: flattened, the list's checks fold away.
[[gnu::flatten]] void read_run(const uint8_t* block, MotionRun& run)
{
    StoredRun stored;
    (void)plat::read_fields(motion_run_fields, block + kMotionBlockRun, kMotionRunSize, stored);
    run = stored.run;
    run.path = stored.path.id;
}

void write_run(uint8_t* block, const MotionRun& run)
{
    (void)plat::write_fields(motion_run_fields, StoredRun { run, stored_path(run.path) },
        block + kMotionBlockRun, kMotionRunSize);
}

// What a restart changes: the stopwatch and start; the rest stays as stored.
void write_run_progress(uint8_t* block, const MotionRun& run)
{
    StoredRun stored;
    (void)plat::read_fields(motion_run_fields, block + kMotionBlockRun, kMotionRunSize, stored);
    stored.run.stopwatch = run.stopwatch;
    stored.run.start = run.start;
    stored.run.current = run.current;
    (void)plat::write_fields(motion_run_fields, stored, block + kMotionBlockRun, kMotionRunSize);
}

void read_track(const uint8_t* block, TrackRecord& track)
{
    StoredTrack stored;
    (void)plat::read_fields(
        motion_track_fields, block + kMotionBlockTrack, kMotionTrackSize, stored);
    track = stored.track;
    track.path = stored.path.id;
}

void write_track(uint8_t* block, const TrackRecord& track)
{
    (void)plat::write_fields(motion_track_fields, StoredTrack { track, stored_path(track.path) },
        block + kMotionBlockTrack, kMotionTrackSize);
}

void set_mode(uint8_t* object, int32_t mode)
{
    uint8_t* block = block_of(object);
    if (load_i32(block) == mode)
        return;
    store_i32(block, mode);
    trig_mark(kTrigMotion, int32_t(dobj_icon_of(object)));
}

// Single fields a step or a restore touches in place, where the lists put them.
constexpr uint32_t kStateMovingField
    = kMotionBlockState + plat::field_offset(motion_state_fields, &MotionState::moving_icon);
constexpr uint32_t kStateReachedField
    = kMotionBlockState + plat::field_offset(motion_state_fields, &MotionState::reached);
constexpr uint32_t kRunCurrentField
    = kMotionBlockRun + plat::field_offset(motion_run_fields, &StoredRun::run, &MotionRun::current);
constexpr uint32_t kRunPathField
    = kMotionBlockRun + plat::field_offset(motion_run_fields, &StoredRun::path);
constexpr uint32_t kTrackModeField = kMotionBlockTrack
    + plat::field_offset(motion_track_fields, &StoredTrack::track, &TrackRecord::mode);
constexpr uint32_t kTrackPathField
    = kMotionBlockTrack + plat::field_offset(motion_track_fields, &StoredTrack::path);

void drop_path_field(uint8_t* block, uint32_t field)
{
    motion_path_drop(path_id_at(block + field));
    std::memset(block + field, 0, kStoredPathSize);
}

void drop_paths(uint8_t* block)
{
    drop_path_field(block, kRunPathField);
    drop_path_field(block, kTrackPathField);
}

Point object_centre(uint8_t* object) { return rect_center(dobj_rect(object, kDobjBounds)); }

// Bounds restored from a saved stage may span more than 32 bits: sizes and corners are worked
// out wide and kept within the 32-bit range.
int64_t width_of(const Rect& r) { return int64_t(r.right) - r.left; }
int64_t height_of(const Rect& r) { return int64_t(r.bottom) - r.top; }

// The top-left corner that puts the object's centre at the point (integer halving).
Point corner_for_centre(const Rect& bounds, Point centre)
{
    return Point { clamp32(centre.x - width_of(bounds) / 2),
        clamp32(centre.y - height_of(bounds) / 2) };
}

// The bounds moved to the top-left corner x, y.
Rect bounds_at(const Rect& bounds, int32_t x, int32_t y)
{
    return Rect { x, y, clamp32(x + width_of(bounds)), clamp32(y + height_of(bounds)) };
}

// The bounds moved so that their centre is at the point: bounds_at the corner_for_centre. Worked
// out in 32 bits while nothing overflows there, as for every object of ordinary size on the
// stage (a step moves each running object).
Rect bounds_centred(const Rect& bounds, Point centre)
{
    int32_t width, height, left, top, right, bottom;
    if (__builtin_sub_overflow(bounds.right, bounds.left, &width)
        || __builtin_sub_overflow(bounds.bottom, bounds.top, &height)
        || __builtin_sub_overflow(centre.x, width / 2, &left)
        || __builtin_sub_overflow(centre.y, height / 2, &top)
        || __builtin_add_overflow(left, width, &right)
        || __builtin_add_overflow(top, height, &bottom)) {
        Point corner = corner_for_centre(bounds, centre);
        return bounds_at(bounds, corner.x, corner.y);
    }
    return Rect { left, top, right, bottom };
}

// Elapsed / duration as 16.16 in 64 bits: runs longer than 32 s do not wrap.
int64_t run_time(const MotionRun& run, KeptPath* kept, uint32_t elapsed)
{
    if (run.duration <= 0 || elapsed >= uint32_t(run.duration))
        return kFixedOne;
    uint64_t duration = uint64_t(run.duration);
    uint64_t reciprocal;
    if (kept && kept->duration == run.duration) {
        reciprocal = kept->reciprocal;
    } else {
        reciprocal = UINT64_MAX / duration;
        if (kept) {
            kept->duration = run.duration;
            kept->reciprocal = reciprocal;
        }
    }
    // The dividend is under 2^47 and the reciprocal short of 2^64 / duration by less than 2:
    // the product's high half is the quotient or one less, and the remainder tells which.
    uint64_t dividend = uint64_t(elapsed) << 16;
    uint64_t q = uint64_t((static_cast<unsigned __int128>(dividend) * reciprocal) >> 64);
    if (dividend - q * duration >= duration)
        q++;
    return int64_t(q);
}

// The fraction of the path a run has reached at its time t (16.16, below 1.0 on its way).
Fixed run_fraction(const MotionRun& run, int64_t t)
{
    if (t >= kFixedOne)
        return run.end;
    if (run.start == 0 && run.end == kFixedOne)
        return Fixed(t);
    return Fixed(std::clamp<int64_t>(
        run.start + int64_t(fix_mul(Fixed(t), Fixed(int64_t(run.end) - run.start))), INT32_MIN,
        INT32_MAX));
}

// The point of the fraction along a kept path that has no table ready: its walk prepared when
// first needed; false when there is nothing to move along.
[[gnu::noinline]] bool walk_point_at(KeptPath* kept, Fixed fraction, Point& out)
{
    CurveWalk* walk = path_walk(kept);
    if (!walk || walk->points < 2)
        return false;
    out = kept->table ? curve_table_point_at(*walk, *kept->table, fraction)
                      : curve_walk_point_at(*walk, fraction);
    return true;
}

enum class RunStep { on, restarted, over };

// One step of a run at the time now: over, or on with the fraction reached in run.current and
// the object's centre in centre; restarted when a loop began again, its new stopwatch in
// restarted and its start 0 from now on. Touches nothing but run.current (the walk's cache
// aside), and hands no part of run to a call: run stays in registers.
[[gnu::always_inline]] inline RunStep run_advance(
    MotionRun& run, Point& centre, uint32_t now, Stopwatch& restarted)
{
    KeptPath* kept = kept_path(run.path);
    int64_t t = run_time(run, kept, clock_stopwatch_elapsed_at(run.stopwatch, now));
    RunStep step = RunStep::on;
    if (t >= kFixedOne) {
        t = kFixedOne;
        if (run.loop) {
            clock_stopwatch_control(restarted, kStopwatchStart);
            step = RunStep::restarted;
        } else if (run.current == run.end) {
            return RunStep::over;
        }
    }
    Fixed f = run_fraction(run, t);
    if (kept && kept->table) { // a table comes with a prepared walk of two points or more
        centre = curve_table_point_at(kept->walk, *kept->table, f);
    } else {
        Point found;
        if (!walk_point_at(kept, f, found))
            return RunStep::over;
        centre = found;
    }
    run.current = f;
    return step;
}

// Until the run in the block, which has just stepped to its current fraction at the time now,
// can show its object elsewhere, at most limit ms: its point changes only with the whole
// distance along the path that picks it, or at the run's end. The first millisecond either
// comes is found by doubling, then halving, since the distance only grows (or only shrinks)
// with the time. 0 (soon) at the end and while the stopwatch is held, whose release nothing
// would wake.
[[gnu::noinline]] uint32_t run_next_look(const uint8_t* block, uint32_t now, uint32_t limit)
{
    MotionRun run;
    read_run(block, run);
    KeptPath* kept = kept_path(run.path);
    if (!kept || !kept->walk_ready || run.duration <= 0 || run.stopwatch.pause_bits != 0
        || run.stopwatch.stopped != 0)
        return 0;
    uint32_t elapsed = clock_stopwatch_elapsed_at(run.stopwatch, now);
    if (elapsed >= uint32_t(run.duration))
        return 0;
    uint32_t to_end = uint32_t(run.duration) - elapsed;
    int64_t shown = curve_walk_distance(kept->walk, run.current);
    auto moved = [&](uint32_t ms) {
        return ms >= to_end
            || curve_walk_distance(kept->walk, run_fraction(run, run_time(run, kept, elapsed + ms)))
            != shown;
    };
    limit = std::min(limit, to_end);
    uint32_t still = 0; // not moved yet
    uint32_t ahead = 1;
    while (ahead < limit && !moved(ahead)) {
        still = ahead;
        ahead = ahead > limit / 2 ? limit : ahead * 2;
    }
    if (!moved(ahead))
        return limit;
    while (ahead - still > 1) {
        uint32_t middle = still + (ahead - still) / 2;
        if (moved(middle))
            ahead = middle;
        else
            still = middle;
    }
    return ahead;
}

// The object to the bounds by messages; tail is its icon tail.
[[gnu::always_inline]] inline void send_move(uint8_t* object, const uint8_t* tail, const Rect& to)
{
    DisplayMsgArg arg = kDobjBlankArg;
    dobj_send(object, kMsgDamage, &arg);
    // A picture maps its placement and members from the extent it saved: it must be this
    // place's (other kinds take the new bounds as they are).
    if (load_u32le(tail + kIconTailKind) == kKindDisplayIcon)
        dobj_send(object, kMsgComputeExtent, nullptr);
    arg = kDobjBlankArg;
    arg.rect = to;
    dobj_send(object, kMsgSetBounds, &arg);
    arg = kDobjBlankArg;
    dobj_send(object, kMsgDamage, &arg);
}

// The object's top-left corner to x, y, and what follows a move: the triggers on the object,
// the overlay it may frame. bounds are its bounds now, tail its icon tail.
void move_object(uint8_t* object, const uint8_t* tail, const Rect& bounds, int32_t x, int32_t y)
{
    send_move(object, tail, bounds_at(bounds, x, y));
    IconId icon = load_u32le(tail + kIconTailIcon);
    trig_mark(kTrigDisplayObject, int32_t(icon));
    video_overlay_follow(icon);
}

struct StepPass {
    bool busy = false;
    bool frame_due = false;
    // Until something moved or stepped needs the next look: 0 soon, UINT32_MAX never.
    uint32_t next_ms = UINT32_MAX;
    // Read once for the pass: every moving object would otherwise read the clock itself.
    uint32_t now = 0;
    // What follows a move, also read once: the moves' display messages add no triggers and
    // play no movie. follow_moves: either.
    bool mark_moves = false;
    IconId overlay_framing = 0;
    bool follow_moves = false;
    std::vector<IconId> finished;
};

// A run that is over: the moving icon is reported once for the pass, and the object keeps the
// fraction reached and stops.
[[gnu::noinline]] void end_run(StepPass& pass, uint8_t* object, uint8_t* block)
{
    Fixed reached = load_i32(block + kRunCurrentField);
    pass.next_ms = 0;
    IconId moving = IconId(load_u32le(block + kStateMovingField));
    if (std::find(pass.finished.begin(), pass.finished.end(), moving) == pass.finished.end())
        pass.finished.push_back(moving);
    store_i32(block + kStateReachedField, reached);
    motion_stop(object);
}

// What follows a step's move of the object.
[[gnu::noinline]] void follow_move(const StepPass& pass, const uint8_t* tail)
{
    IconId icon = load_u32le(tail + kIconTailIcon);
    if (pass.mark_moves)
        trig_mark(kTrigDisplayObject, int32_t(icon));
    if (icon && icon == pass.overlay_framing)
        video_overlay_follow(icon);
}

// A running object's step, which a pass takes for every moving object: inlined with the pieces
// it calls.
[[gnu::always_inline]] inline void step_run(StepPass& pass, uint8_t* object, uint8_t* tail)
{
    uint8_t* block = tail + kIconTailMotion;
    MotionRun run;
    read_run(block, run);
    Point centre;
    Stopwatch restarted;
    RunStep step = run_advance(run, centre, pass.now, restarted);
    if (step == RunStep::over) {
        end_run(pass, object, block);
        return;
    }
    Rect bounds = dobj_rect(object, kDobjBounds);
    Rect to = bounds_centred(bounds, centre);
    if (to.left != bounds.left || to.top != bounds.top) {
        send_move(object, tail, to);
        if (pass.follow_moves)
            follow_move(pass, tail);
    }
    if (step == RunStep::restarted) {
        run.stopwatch = restarted;
        run.start = 0;
        write_run_progress(block, run);
    } else {
        store_i32(block + kRunCurrentField, run.current);
    }
    if (pass.next_ms > 1) // else no later than a look already wanted
        pass.next_ms = run_next_look(block, pass.now, pass.next_ms);
}

[[gnu::always_inline]] inline void step_object(uint8_t* object, StepPass& pass)
{
    uint8_t* tail = dobj_icon_tail(object);
    if (load_i32(tail + kIconTailMotion) == kMotionRunning) {
        pass.busy = true;
        step_run(pass, object, tail);
    }
    if (load_u32le(tail + kIconTailStepping) != 0) {
        pass.busy = true;
        DisplayMsgArg arg;
        arg.sub_code = pass.frame_due ? 1 : 0;
        if (dobj_send(object, kMsgFrameStep, &arg) != 0)
            dobj_set_stepping(object, false);
        else
            pass.next_ms = std::min(pass.next_ms, uint32_t(std::max(arg.result, 0)));
    }
}

// Until the next look: when the earliest run can next move its object or a stepping object
// wants its next look (a movie says when its next frame is due), soon when one does not say,
// else at the next paced frame. Soon is kStepLookMs on a real clock and the next millisecond on
// a virtual one, which costs nothing to wait on.
uint32_t rest_ms(uint32_t next_ms)
{
    uint32_t rest = next_ms;
    if (rest == 0)
        rest = plat::clock_is_virtual() ? 1 : kStepLookMs;
    if (g.pacing) {
        U64Value now;
        clock_program_elapsed(now);
        uint64_t at = uint64_t(now.high) << 32 | now.low;
        uint64_t next = uint64_t(g.next_frame.high) << 32 | g.next_frame.low;
        rest = std::min<uint64_t>(rest, next > at ? next - at : 0);
    }
    return rest;
}

bool frame_due()
{
    if (!g.pacing)
        return false;
    U64Value now;
    clock_program_elapsed(now);
    if (!util_u64_ge(now, g.next_frame))
        return false;
    // From now, not from the missed frame: a stall is not made up by a burst of frames.
    util_u64_sum(now, g.next_frame, U64Value { 0, g.period });
    return true;
}

struct TrackMove {
    Point pointer;
    TrackPosition position;
};

int track_object(uint8_t* object, void* data, void*)
{
    const TrackMove& move = *static_cast<const TrackMove*>(data);
    const Point& pointer = move.pointer;
    uint8_t* block = block_of(object);
    if (load_i32(block) != kMotionTracked)
        return 1;
    TrackRecord track;
    read_track(block, track);
    Point centre;
    if (move.position(pointer.x, pointer.y, centre)) {
        Rect bounds = dobj_rect(object, kDobjBounds);
        Point corner = corner_for_centre(bounds, centre);
        if (corner.x != bounds.left || corner.y != bounds.top)
            motion_move_object(object, corner.x, corner.y);
    }
    write_track(block, track);
    return 1;
}

int end_track(uint8_t* object, void*, void*)
{
    uint8_t* block = block_of(object);
    if (load_i32(block) != kMotionTracked)
        return 1;
    MotionState state;
    motion_get_state(object, state); // the fraction a track along a path reached
    motion_set_state(object, state);
    motion_stop(object);
    return 1;
}

// A piece's bytes as a kept path; 0 when it did not come back whole.
uint32_t read_path_piece(DisplayMsgArg* arg, int tag)
{
    if (!arg->stream)
        return 0;
    MemHandle piece { uint32_t(arg->stream(tag, nullptr, 0, arg->caller_data)) };
    if (!piece)
        return 0;
    size_t size = mem_size(piece);
    const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(piece));
    MotionPath path;
    bool whole = bytes && curve_set_segments(path, std::span<const uint8_t>(bytes, size));
    if (bytes)
        mem_unlock(piece);
    mem_free(piece);
    return whole && !path.segments.empty() ? motion_path_keep(path) : 0;
}

void write_path_piece(DisplayMsgArg* arg, int tag, uint32_t id)
{
    MotionPath* path = motion_path_find(id);
    if (!path || !arg->stream)
        return;
    std::vector<uint8_t> bytes = curve_copy_segments(*path);
    if (!bytes.empty())
        arg->stream(tag, bytes.data(), int32_t(bytes.size()), arg->caller_data);
}

// GlobalTempo is kept in the store; each assignment sets the pacing anew.
void write_tempo(uint16_t id, uint32_t icon, ScriptValue& value)
{
    sysvar_write_stored(id, icon, value);
    motion_read_tempo();
}

void set_display_hooks(bool on)
{
    struct State final : MotionStateHooks {
        void motion_state_free(uint8_t* state) override { motion_path_free(state); }
        void motion_clock_pause(uint8_t* state, int resume) override
        {
            ::motion_clock_pause(state, resume);
        }
        int32_t motion_path_write(uint8_t* state, DisplayMsgArg* arg) override
        {
            return ::motion_path_write(state, arg);
        }
        int32_t motion_path_read(uint8_t* state, DisplayMsgArg* arg) override
        {
            return ::motion_path_read(state, arg);
        }
    };
    static State state;
    provider_install<MotionStateHooks>(on ? &state : nullptr);
    if (on)
        bus_listen({ BusEvent::stage_motion, 0, "motion", [](int run) {
                        if (run)
                            motion_task_start();
                        else
                            motion_task_stop();
                    } });
    else
        bus_forget(BusEvent::stage_motion, "motion");
    task_set_function(kTaskMotion, on ? motion_step : nullptr);
    curve_lend_converter(on);
}

} // namespace

// --- paths ---------------------------------------------------------------------------------

uint32_t motion_path_keep(const MotionPath& path)
{
    auto kept = std::make_unique<KeptPath>();
    kept->path = path;
    if (!g.free_ids.empty()) {
        uint32_t id = g.free_ids.back();
        g.free_ids.pop_back();
        g.paths[id - 1] = std::move(kept);
        return id;
    }
    g.paths.push_back(std::move(kept));
    return uint32_t(g.paths.size());
}

MotionPath* motion_path_find(uint32_t id)
{
    KeptPath* kept = kept_path(id);
    if (!kept)
        return nullptr;
    kept->walk_ready = false;
    kept->shared_table.reset();
    kept->table = nullptr;
    return &kept->path;
}

void motion_path_drop(uint32_t id)
{
    if (id == 0 || id > g.paths.size() || !g.paths[id - 1])
        return;
    g.paths[id - 1].reset();
    g.free_ids.push_back(id);
}

void motion_set_track_step(int index, TrackStepFunction function)
{
    if (index > 0 && index < kTrackStepCount)
        g.steps[index] = function;
}

TrackStepFunction motion_track_step(int index)
{
    return index > 0 && index < kTrackStepCount ? g.steps[index] : nullptr;
}

// --- the block -------------------------------------------------------------------------------

int32_t motion_mode(const uint8_t* object)
{
    return load_i32(dobj_icon_tail(object) + kIconTailMotion);
}

void motion_get_state(uint8_t* object, MotionState& out)
{
    const uint8_t* block = block_of(object);
    (void)plat::read_fields(motion_state_fields, block + kMotionBlockState, kMotionStateSize, out);
    int32_t mode = load_i32(block);
    if (mode == kMotionRunning) {
        out.reached = load_i32(block + kRunCurrentField);
    } else if (mode == kMotionTracked) {
        TrackRecord track;
        read_track(block, track);
        const KeptPath* kept = kept_path(track.path);
        if (track.mode == kTrackPath && kept) {
            Point centre = object_centre(object);
            out.reached = curve_param_at(kept->path, centre.x, centre.y, track.segment);
        }
    }
}

void motion_set_state(uint8_t* object, const MotionState& state)
{
    (void)plat::write_fields(
        motion_state_fields, state, block_of(object) + kMotionBlockState, kMotionStateSize);
}

void motion_run_set(uint8_t* object, const MotionRun* run)
{
    if (!run) {
        motion_stop(object);
        return;
    }
    uint8_t* block = block_of(object);
    uint32_t stored = path_id_at(block + kRunPathField);
    if (stored != run->path)
        motion_path_drop(stored);
    write_run(block, *run);
    if (load_i32(block) != kMotionRunning) {
        if (load_i32(block) == kMotionTracked)
            drop_path_field(block, kTrackPathField);
        set_mode(object, kMotionRunning);
        motion_begin(object);
    }
}

bool motion_run_get(uint8_t* object, MotionRun& out)
{
    const uint8_t* block = block_of(object);
    read_run(block, out);
    return load_i32(block) == kMotionRunning;
}

void motion_track_set(uint8_t* object, const TrackRecord& track)
{
    uint8_t* block = block_of(object);
    uint32_t stored = path_id_at(block + kTrackPathField);
    if (stored != track.path)
        motion_path_drop(stored);
    if (load_i32(block) == kMotionRunning)
        drop_path_field(block, kRunPathField);
    write_track(block, track);
    set_mode(object, kMotionTracked);
    motion_begin(object);
}

bool motion_track_get(uint8_t* object, TrackRecord& out)
{
    const uint8_t* block = block_of(object);
    read_track(block, out);
    return load_i32(block) == kMotionTracked;
}

void motion_begin(uint8_t* object)
{
    dobj_send(object, kMsgComputeExtent, nullptr);
    uint16_t flags = dobj_flags(object);
    bool opaque_on_screen
        = (flags & kDobjPlaneBits) == kDobjPlaneScreen && (flags & kDobjOpaque) != 0;
    if (!opaque_on_screen) {
        DisplayMsgArg arg;
        arg.sub_code = kDobjPlaneMiddle;
        dobj_send(object, kMsgSetPlane, &arg);
    }
    if (motion_mode(object) == kMotionRunning)
        motion_task_start();
}

void motion_stop(uint8_t* object)
{
    uint8_t* block = block_of(object);
    // A run stopped on its way keeps the fraction it reached, as one that ends does.
    if (load_i32(block) == kMotionRunning)
        store_i32(block + kStateReachedField, load_i32(block + kRunCurrentField));
    drop_paths(block);
    store_i32(block, kMotionNone);
    DisplayMsgArg arg;
    arg.sub_code = int16_t(load_u16le(dobj_icon_tail(object) + kIconTailPlane));
    dobj_send(object, kMsgSetPlane, &arg);
    trig_mark(kTrigMotion, int32_t(dobj_icon_of(object)));
}

void motion_move_object(uint8_t* object, int32_t x, int32_t y)
{
    move_object(object, dobj_icon_tail(object), dobj_rect(object, kDobjBounds), x, y);
}

bool motion_icon_extent(IconId icon, uint16_t object_kind, Rect& out)
{
    DlistRecord object = dobj_find_icon(icon, object_kind);
    if (!object)
        return false;
    DisplayMsgArg arg;
    dobj_send(object.get(), kMsgGetExtent, &arg);
    out = arg.rect;
    return true;
}

void motion_drag_to(int32_t x, int32_t y, TrackPosition position)
{
    TrackMove move { Point { x, y }, position };
    dobj_for_each_icon(track_object, &move, nullptr, nullptr);
    motion_step(0, 0);
}

void motion_end_tracking() { dobj_for_each_icon(end_track, nullptr, nullptr, nullptr); }

// --- save, restore, memory, pause ----------------------------------------------------------

int32_t motion_path_write(uint8_t* block, DisplayMsgArg* arg)
{
    if (!arg)
        return 0;
    write_path_piece(arg, kMotionRunPiece, path_id_at(block + kRunPathField));
    write_path_piece(arg, kMotionTrackPiece, path_id_at(block + kTrackPathField));
    return arg->sub_code;
}

int32_t motion_path_read(uint8_t* block, DisplayMsgArg* arg)
{
    // The ids in a restored block belong to the run that saved it.
    std::memset(block + kRunPathField, 0, kStoredPathSize);
    std::memset(block + kTrackPathField, 0, kStoredPathSize);
    int32_t mode = load_i32(block);
    if (mode != kMotionRunning && mode != kMotionTracked) {
        store_i32(block, kMotionNone);
        return arg ? arg->sub_code : 0;
    }
    uint32_t run_path = arg ? read_path_piece(arg, kMotionRunPiece) : 0;
    uint32_t track_path = arg ? read_path_piece(arg, kMotionTrackPiece) : 0;
    store_path_field(block + kRunPathField, run_path);
    store_path_field(block + kTrackPathField, track_path);
    // A run without its path has nothing to move along; a track by path the same.
    bool lost = mode == kMotionRunning
        ? !run_path
        : load_i32(block + kTrackModeField) == kTrackPath && !track_path;
    if (lost) {
        drop_paths(block);
        store_i32(block, kMotionNone);
    }
    return arg ? arg->sub_code : 0;
}

void motion_path_free(uint8_t* block)
{
    // Mode 2 dropped its paths when it stopped; its fields are not ours to trust.
    if (load_i32(block) != kMotionNone)
        drop_paths(block);
}

void motion_clock_pause(uint8_t* block, int resume)
{
    if (load_i32(block) != kMotionRunning)
        return;
    MotionRun run;
    read_run(block, run);
    clock_stopwatch_control(run.stopwatch, resume ? kStopwatchResume1 : kStopwatchPause1);
    write_run(block, run);
}

// --- the task --------------------------------------------------------------------------------

int motion_step(uint32_t, uint32_t)
{
    StepPass pass;
    pass.now = clock_now_ms();
    pass.frame_due = frame_due();
    if (pass.frame_due)
        qov_frame_step();
    pass.mark_moves = trig_watching(kTrigDisplayObject);
    pass.overlay_framing = video_overlay_framing();
    pass.follow_moves = pass.mark_moves || pass.overlay_framing != 0;
    dobj_walk_icons(DlistWalk::backward, [&pass](uint8_t* object) {
        step_object(object, pass);
        return true;
    });
    for (IconId icon : pass.finished)
        if (icon)
            motion_icon_finished(icon);
    bool clients = qov_frame_clients() != 0;
    if (pass.busy || clients)
        sched_rest(rest_ms(pass.busy ? pass.next_ms : UINT32_MAX));
    return pass.busy || clients ? 1 : 0;
}

void motion_task_start() { (void)task_add_if_absent(kTaskMotion, 0, 0, 1); }

void motion_task_stop() { task_remove(kTaskMotion, 0, 0); }

void motion_read_tempo()
{
    ScriptValue value {};
    double tempo = 0;
    uint32_t context = (uint32_t(piece_slot()) << 16) | 1; // the current piece's file
    if (var_get(context, VariableId(kSysVarFirstId + kSvGlobalTempo), 0, value)) {
        if (val_type(value) == kValReal)
            tempo = val_real(value);
        else if (val_type(value) == kValInteger)
            tempo = val_integer(value);
    }
    val_free(value);
    g.pacing = tempo > 0;
    double period = g.pacing ? 1000.0 / tempo : 0;
    g.period = period >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(period);
    g.next_frame = U64Value {};
}

uint32_t motion_frame_period() { return g.period; }

void motion_install() { set_display_hooks(true); }

void motion_bind_tempo() { sysvar_bind(kSvGlobalTempo, sysvar_read_stored, write_tempo); }

namespace {

// The value at the point's place across the edges, mapped onto the range ends; equal edges 0.
double across(int32_t at, int32_t low, int32_t high, double start, double end)
{
    if (low == high)
        return 0.0;
    return start + double(at - low) / double(high - low) * (end - start);
}

// The area the object last moved in: its track's rectangle while dragged in one, else the
// area (property 16) of the icon that moved it, else the rectangle of its last track.
bool motion_area(uint8_t* object, const MotionState& state, Rect& out)
{
    TrackRecord track;
    bool tracked = motion_track_get(object, track) != 0;
    if (tracked && track.mode == kTrackRectangle) {
        out = track.area;
        return true;
    }
    if (state.moving_icon && node_is_valid(state.moving_icon)
        && node_get_prop_rect(state.moving_icon, kPropPositionRange, out))
        return true;
    if (track.mode == kTrackRectangle) {
        out = track.area;
        return true;
    }
    return false;
}

// Moving, Animating, Dragging, PathPosition, PositionX and PositionY of the icon's object; an
// icon without one reads the empty value.
void read_motion_variable(uint16_t id, uint32_t icon, ScriptValue& out)
{
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object)
        return;
    int32_t mode = motion_mode(object.get());
    int index = int(id) - kSysVarFirstId;
    switch (index) {
    case kSvMoving:
        val_set_integer(mode == kMotionRunning || mode == kMotionTracked ? 1 : 0, out);
        return;
    case kSvAnimating: val_set_integer(mode == kMotionRunning ? 1 : 0, out); return;
    case kSvDragging: val_set_integer(mode == kMotionTracked ? 1 : 0, out); return;
    default: break;
    }
    MotionState state;
    motion_get_state(object.get(), state);
    if (index == kSvPathPosition) {
        double reached = double(state.reached) / double(kFixedOne);
        val_set_real(state.x_start + reached * (state.x_end - state.x_start), out);
        return;
    }
    Rect area;
    if (!motion_area(object.get(), state, area)) {
        val_set_real(0.0, out);
        return;
    }
    Point centre = object_centre(object.get());
    val_set_real(index == kSvPositionX
            ? across(centre.x, area.left, area.right, state.x_start, state.x_end)
            : across(centre.y, area.top, area.bottom, state.y_start, state.y_end),
        out);
}

const SysVarBinding kMotionBindings[] = {
    { kSvPathPosition, read_motion_variable, nullptr },
    { kSvPositionX, read_motion_variable, nullptr },
    { kSvPositionY, read_motion_variable, nullptr },
    { kSvMoving, read_motion_variable, nullptr },
    { kSvAnimating, read_motion_variable, nullptr },
    { kSvDragging, read_motion_variable, nullptr },
};

} // namespace

void motion_bind_system_variables()
{
    sysvar_bind_all(kMotionBindings, std::size(kMotionBindings));
}

void motion_reset()
{
    set_display_hooks(false);
    g = Engine {};
}
