// The motion engine: every icon object can move, timed along a path (a Motion icon or a timed
// move) or dragged by the learner along a path or inside a rectangle. Its motion block lives
// in the object's tail; executor task 2 advances timed motions on every scheduler pass, moves
// the objects, reports finished motions and gives objects that asked for it a frame step.
//
// The block (140 bytes at tail offset 16, little-endian):
//   0 i32 mode (0 timed run, 1 tracked, 2 none)
//   4 MotionState: i32 moving icon, i32 fraction reached (16.16), f64 x start, x end, y start,
//     y end
//  44 MotionRun: i32 duration ms, stopwatch {u32 value, u8 pause bits, u8 stopped, 2 unused},
//     i32 start, end and current fraction, i32 loop, path
//  88 TrackRecord: i32 mode (0 free, 1 path, 2 rectangle), i32 dx, dy, left, top, right,
//     bottom, path, i16 segment, i16 at end, i32 step function index
// A path is {u16 points, i32 total length, u16 0, i32 changed, u32 id}; the id names the
// points this engine keeps (0: none). Saved stages keep them as pieces -1 (run) and -2 (track).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/base/rect.h"
#include "runtime/display/draw/curve.h"
#include "runtime/files/clock.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct DisplayMsgArg;

enum MotionMode : int32_t { kMotionRunning = 0, kMotionTracked = 1, kMotionNone = 2 };
enum TrackMode : int32_t { kTrackFree = 0, kTrackPath = 1, kTrackRectangle = 2 };

// Offsets inside the block.
enum : uint32_t {
    kMotionBlockMode = 0,
    kMotionBlockState = 4,
    kMotionBlockRun = 44,
    kMotionBlockTrack = 88,
    kMotionBlockSize = 140,
};
constexpr int kMotionRunPiece = -1;
constexpr int kMotionTrackPiece = -2;

struct MotionState {
    IconId moving_icon = 0;
    Fixed reached = 0;
    double x_start = 0, x_end = 0, y_start = 0, y_end = 0;
};

struct MotionRun {
    int32_t duration = 0; // ms
    Stopwatch stopwatch;
    Fixed start = 0, end = 0, current = 0;
    int32_t loop = 0;
    uint32_t path = 0; // id from motion_path_keep
};

struct TrackRecord {
    int32_t mode = kTrackFree;
    int32_t dx = 0, dy = 0; // the object's centre minus the pointer
    Rect area; // kTrackRectangle: where the centre may go
    uint32_t path = 0; // kTrackPath: id from motion_path_keep
    int16_t segment = 1; // where the last constrained position lay
    int16_t at_end = 0;
    int32_t step = 0; // index into the step functions; 0 none
};

// A path field as stored; only the id is read back (the points come back with the kept path).
struct StoredPath {
    uint16_t points = 0;
    int32_t total = 0;
    int32_t changed = 0;
    uint32_t id = 0;
};

// A run or a track as the block stores it: its path is a stored path field.
struct StoredRun {
    MotionRun run;
    StoredPath path;
};

struct StoredTrack {
    TrackRecord track;
    StoredPath path;
};

// The block's parts, each field named once in its order.
inline constexpr auto motion_path_fields = [](auto& s, auto& p) {
    s.u16le(p.points);
    s.u32le(p.total);
    s.pad(2);
    s.u32le(p.changed);
    s.u32le(p.id);
};

inline constexpr auto motion_state_fields = [](auto& s, auto& m) {
    s.u32le(m.moving_icon);
    s.u32le(m.reached);
    s.f64le(m.x_start);
    s.f64le(m.x_end);
    s.f64le(m.y_start);
    s.f64le(m.y_end);
};

inline constexpr auto motion_run_fields = [](auto& s, auto& r) {
    s.u32le(r.run.duration);
    s.u32le(r.run.stopwatch.value);
    s.u8(r.run.stopwatch.pause_bits);
    s.u8(r.run.stopwatch.stopped);
    s.pad(2);
    s.u32le(r.run.start);
    s.u32le(r.run.end);
    s.u32le(r.run.current);
    s.u32le(r.run.loop);
    s.part(r.path, motion_path_fields);
};

inline constexpr auto motion_track_fields = [](auto& s, auto& t) {
    s.u32le(t.track.mode);
    s.u32le(t.track.dx);
    s.u32le(t.track.dy);
    s.u32le(t.track.area.left);
    s.u32le(t.track.area.top);
    s.u32le(t.track.area.right);
    s.u32le(t.track.area.bottom);
    s.part(t.path, motion_path_fields);
    s.u16le(t.track.segment);
    s.u16le(t.track.at_end);
    s.u32le(t.track.step);
};

constexpr size_t kMotionStateSize = plat::fields_size<MotionState>(motion_state_fields);
constexpr size_t kMotionRunSize = plat::fields_size<StoredRun>(motion_run_fields);
constexpr size_t kMotionTrackSize = plat::fields_size<StoredTrack>(motion_track_fields);
static_assert(kMotionBlockState + kMotionStateSize == kMotionBlockRun);
static_assert(kMotionBlockRun + kMotionRunSize == kMotionBlockTrack);
static_assert(kMotionBlockTrack + kMotionTrackSize == kMotionBlockSize);

// Paths the engine keeps for blocks: the id of a kept copy (0 without memory), the path of an
// id (null when none), and forgetting one.
uint32_t motion_path_keep(const MotionPath& path);
MotionPath* motion_path_find(uint32_t id);
void motion_path_drop(uint32_t id);

// What the pointer's tracking calls on each move of a tracked object; registered by index.
using TrackStepFunction = void (*)(TrackRecord& track, Point& position);
void motion_set_track_step(int index, TrackStepFunction function);
TrackStepFunction motion_track_step(int index);

int32_t motion_mode(const uint8_t* object);
// Reads fill in the fraction reached from the running run, or for a track along a path from
// the object's centre on that path.
void motion_get_state(uint8_t* object, MotionState& out);
void motion_set_state(uint8_t* object, const MotionState& state);
// With a run: a stored run path other than its path is dropped, the run is copied in and, when
// the object was not running, it starts (motion_begin). Null stops the motion.
void motion_run_set(uint8_t* object, const MotionRun* run);
// The run; true while a timed motion runs.
bool motion_run_get(uint8_t* object, MotionRun& out);
// Tracks the object (mode 1) with the record; a replaced track path is dropped.
void motion_track_set(uint8_t* object, const TrackRecord& track);
bool motion_track_get(uint8_t* object, TrackRecord& out);
// Saves the extent, lifts the object to the middle plane unless it is opaque on the screen
// plane alone, and in mode 0 starts the step task.
void motion_begin(uint8_t* object);
// Drops both paths, mode 2, the object back on its own plane; trigger event 4. A run keeps
// the fraction it reached in the state.
void motion_stop(uint8_t* object);
// Moves the object's top-left corner to (x, y) by messages 8, 11, 8; trigger event 5.
void motion_move_object(uint8_t* object, int32_t x, int32_t y);
bool motion_icon_extent(IconId icon, uint16_t object_kind, Rect& out);
// The pointer moved while dragging: each tracked object goes to the position the drag gives
// for the pointer (resp_drag_position; false leaves it), then one step runs.
using TrackPosition = bool (*)(int32_t x, int32_t y, Point& out);
void motion_drag_to(int32_t x, int32_t y, TrackPosition position);
// Every tracked object stops; one along a path keeps the fraction it reached.
void motion_end_tracking();

// Stage save and restore of the paths, the block's memory, a held motion's stopwatch (resume
// 0 holds, 1 releases). A restored run whose path did not come back stops.
int32_t motion_path_write(uint8_t* block, DisplayMsgArg* arg);
int32_t motion_path_read(uint8_t* block, DisplayMsgArg* arg);
void motion_path_free(uint8_t* block);
void motion_clock_pause(uint8_t* block, int resume);

// Executor task 2: busy while anything moved or stepped (or plug-ins want frame steps); the
// frame steps GlobalTempo paces go to the plug-ins' notifications.
int motion_step(uint32_t, uint32_t);
void motion_task_start();
void motion_task_stop();
// GlobalTempo: frame steps at that rate when above 0 (period 1000 / tempo ms), else none.
void motion_read_tempo();
uint32_t motion_frame_period();
// Binds GlobalTempo so that each assignment reads it again (the icons' calculation binding).
void motion_bind_tempo();
// Binds the motion state's variables: Moving, Animating, Dragging, PathPosition, PositionX and
// PositionY (the icons' calculation binding).
void motion_bind_system_variables();

// Fills the display engine's and the presentation's motion hooks and task 2.
void motion_install();
// Takes them out and forgets every path and the tempo (tests).
void motion_reset();
