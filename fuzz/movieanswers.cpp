// A movie driver inside the target answers every command from the bytes: results, its version
// and type count, type names and filters without terminators, movie info (sizes, counts, rates
// that are not finite), capabilities, the controller's height, frames and the end answer. Behind
// it run the table's build, Preload, the Movie icon's show (locating, opening, playing), frame
// steps with the clock moved, every display message, the media functions, erasing, Unload and
// Unload(-1) on a headless stage. Every movie the driver opened must be closed at the end.
#include "fuzz/records_fixture.h"
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/movies/driver_movie.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/preload_fn.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/media/xmo_driver.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using namespace fuzzrecords;

// The piece written once at start: a movie icon "Film" inside a map "Group" inside "Top"; the
// entry point finds both by title, and m.fuz is written beside it.
constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    icon map "Group" {
        icon movie "Film" {
            movie-file "m.fuz" frames 5 rate 10 size 20 10
            movie concurrent times 2
            positioning 1
            point 10 10
        }
    }
}
)P";

// The input that the driver and play both read through one cursor, reset for each input, so the
// order in which commands arrive decides which bytes answer each of them.
const uint8_t* s_bytes = nullptr;
size_t s_size = 0;
size_t s_at = 0;
int s_open = 0; // movies the driver opened and has not closed

// Past the end this returns 0, so every reader still answers on short input and a run simply gets
// zero answers from then on.
uint8_t take() { return s_at < s_size ? s_bytes[s_at++] : 0; }
int16_t take16() { return int16_t(take() | take() << 8); }
// The low half is masked with 0xFFFF so its sign does not spread into the high half: a low half of
// -1 adds 0x0000FFFF, not 0xFFFFFFFF.
int32_t take32() { return int32_t(uint32_t(take16() & 0xFFFF) | uint32_t(take16()) << 16); }
// Mostly small numbers, sometimes any.
int32_t number() { return take() & 0x80 ? take32() : int32_t(take() & 31); }

// Copied without its terminator (sizeof minus one) or not at all; the rest of the buffer is filled
// with nonzero bytes, so the filter never carries a NUL.
const char kFilter[] = "fuzz movies|*.fuz|";

// The answer is drawn before the command is handled: a byte below 224 gives 0, about 7 inputs in
// 8; otherwise a 16-bit value with the low bit set, which is never zero.
int16_t driver(XmoInstance* instance, int16_t command, intptr_t argument)
{
    int16_t answer = take() < 224 ? 0 : int16_t(take16() | 1);
    switch (command) {
    case XMO_DRIVER_INFO: {
        auto* info = reinterpret_cast<XmoDriverInfo*>(argument);
        // The expected version unless the byte's low three bits are all zero, 1 time in 8, when
        // any 16-bit version comes back.
        info->version = take() & 7 ? int16_t(XMO_VERSION) : take16();
        info->type_count = take() & 0x80 ? take16() : int16_t(1 + (take() & 3));
        break;
    }
    case XMO_TYPE_INFO: {
        auto* type = reinterpret_cast<XmoTypeInfo*>(argument);
        for (char& c : type->name)
            c = char(take() | 1); // no terminator
        type->value = take32();
        break;
    }
    case XMO_TYPE_FILTER: {
        auto* filter = reinterpret_cast<XmoTypeFilter*>(argument);
        // kept is either the whole filter text or nothing, and the loop below fills whatever is
        // left.
        size_t kept = take() & 1 ? sizeof kFilter - 1 : 0;
        std::memcpy(filter->filter, kFilter, kept);
        for (size_t i = kept; i < sizeof filter->filter; i++)
            filter->filter[i] = char(take() | 1);
        break;
    }
    case XMO_OPEN:
        // Only an accepted open marks words[0] and counts, so a close decrements once per opened
        // instance, even when close comes twice or follows a refused open.
        if (answer == 0) {
            instance->words[0] = 1;
            s_open++;
        }
        break;
    case XMO_CLOSE:
        if (instance->words[0]) {
            instance->words[0] = 0;
            s_open--;
        }
        break;
    case XMO_MOVIE_INFO: {
        auto* info = reinterpret_cast<XmoMovieInfo*>(argument);
        info->bounds = XmoRect { number(), number(), number(), number() };
        info->frames = number();
        // The low three bits pick one of all eight rates, among them zero, negative, NaN,
        // infinity, huge and tiny ones.
        static const double kRates[] = { 12, 0, -5, std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), 1e300, 0.001, 40000 };
        info->rate = kRates[take() & 7];
        info->flags = take32();
        break;
    }
    case XMO_CONTROLLER: reinterpret_cast<XmoController*>(argument)->height = take16(); break;
    case XMO_CAPABILITIES: {
        auto* caps = reinterpret_cast<XmoCapabilities*>(argument);
        for (int32_t& word : caps->word)
            word = take() & 1 ? number() : 0;
        break;
    }
    case XMO_CURRENT_FRAME:
    case XMO_INSTANCE: *reinterpret_cast<int32_t*>(argument) = number(); break;
    // The end answer is 0 or 1 from a byte, replacing the answer drawn above.
    case XMO_AT_END: answer = int16_t(take() & 1); break;
    default: break;
    }
    return answer;
}

// Runs the system function at kSysFnFirstId + index with one integer argument and returns the
// result as an integer; it traps if that slot has no handler.
int32_t call(int index, int32_t value)
{
    SysFnHandler handler = sysfn_desc(kSysFnFirstId + index).handler;
    check(handler != nullptr);
    ScriptValue argument;
    ScriptValue result;
    val_init(argument);
    val_init(result);
    val_set_integer(value, argument);
    handler(1, &argument, result);
    return val_integer(result);
}

// Null once the film's movie object is gone; play looks it up again before every use and stops its
// message loop when it is missing.
uint8_t* film_object(IconId film)
{
    DlistRecord found = dobj_find_icon(film, kObjectKindMovie);
    return found.get();
}

// Sent in this order, each with a freshly drawn argument.
const int kMessages[] = { kMsgDraw, kMsgHitTest, kMsgTrackMove, kMsgMouseUp, kMsgMouseDown,
    kMsgSetBounds, kMsgFrameStep, 36, 38, kMsgHitByPoint, 50, 51, 52, 53, kMsgKeyDown, kMsgFocus,
    kMsgKeyUp, kMsgChar, kMsgSuspendResume, kMsgImeInput };

void play(IconId film, IconId group)
{
    // Indexes into the system-function table, counted from kSysFnFirstId as call() does.
    constexpr int kPreload = 74, kUnload = 180;
    // Half the time Preload runs first, on either the film or its group.
    if (take() & 1)
        (void)call(kPreload, int32_t(take() & 1 ? film : group));
    (void)movie_show(film);
    // Up to 15 steps; each moves the virtual clock by the byte times 4 ms, so a byte of 25 moves
    // it 100 ms, before the frame step and the flush.
    int steps = take() & 15;
    for (int i = 0; i < steps; i++) {
        plat::clock_advance(uint32_t(take()) * 4);
        if (uint8_t* object = film_object(film))
            (void)dobj_send(object, kMsgFrameStep, nullptr);
        screen_flush();
    }
    for (int message : kMessages) {
        uint8_t* object = film_object(film);
        if (!object)
            break;
        DisplayMsgArg arg;
        arg.x = number();
        arg.y = number();
        arg.word_param = take() & 1 ? number() : 0;
        arg.sub_code = int16_t(take() & 3);
        arg.rect = Rect { number(), number(), number(), number() };
        (void)dobj_send(object, message, &arg);
    }
    (void)movie_pause(film, 1);
    (void)movie_seek(film, number());
    (void)movie_pause(film, 0);
    (void)movie_position(film);
    (void)movie_length(film);
    (void)call(kIndexGetMovieInstance, int32_t(film));
    // Playing and unloading the film are each left to one bit.
    if (take() & 1)
        (void)movie_play(film);
    if (take() & 1)
        (void)call(kUnload, int32_t(film));
    // The movie object is erased and the stage's deleted entries purged before the final
    // Unload(-1).
    dobj_erase_icon(film, kObjectKindMovie);
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    (void)call(kUnload, -1);
}

// Returns false if the headless backend or the 200x150 window fails, which leaves ready at 0 so
// every input traps.
bool open_stage()
{
    plat::HeadlessOptions options;
    options.screen = plat::Size { 640, 480 };
    std::string error;
    if (!plat::headless_start_with(options, {}, error))
        return false;
    plat::WindowClass stage_class;
    stage_class.proc = plat::def_window_proc;
    stage_class.class_name = "FuzzStage";
    plat::register_class(stage_class);
    plat::WindowHandle window = plat::create_window_ex(0, "FuzzStage", "Stage",
        plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 200, 150, {}, 0, {}, nullptr);
    if (!window)
        return false;
    screen_init();
    screen_set_window(window);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once per process; the atexit handlers run in the reverse order of registration.
    static const int ready = [] {
        make_folder("fuzz_movieanswers");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        fspec_manager_create();
        sched_init();
        // Tasks still in the table at the end give their blocks back before the memory table goes.
        std::atexit(sched_term);
        // The virtual clock is the one play moves with clock_advance.
        plat::clock_use_virtual(1000, 0);
        // Last in, first out: the stage's list goes before the memory it lives in.
        std::atexit(dlist_reset);
        bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
            && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        // The stage opens only when the tables came up, and the piece is written only when the
        // stage opened.
        ok = ok && open_stage() && write_piece(kPiece);
        static const uint8_t kMovie[] = { 'm' };
        write_host("m.fuz", kMovie, sizeof kMovie);
        icons_install();
        movie_bind_calculations();
        preload_bind_calculations();
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    // The cursor and the open count start again for each input.
    s_bytes = data;
    s_size = size;
    s_at = 0;
    s_open = 0;
    // The driver tables are cleared and this file's driver added as resident "fuzz.xmo", so the
    // movie icon's driver calls reach driver().
    xmo_reset();
    driver_movie_reset();
    (void)xmo_table_add_resident("fuzz.xmo", driver);
    queue_answers();
    RecordSpecs specs;
    // Each input starts without a records file left by an earlier one.
    std::remove((folder() + "/p.rec").c_str());
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        IconId film = node_find_by_title(piece_slot(), "Film", 0, nullptr);
        IconId group = node_find_by_title(piece_slot(), "Group", 0, nullptr);
        check(film != 0 && group != 0);
        play(film, group);
        engine_window_closing();
        piece_close(0);
    }
    // Every movie driver() opened must have been closed by the film's erase, the unloads or the
    // piece's close.
    check(s_open == 0);
    plat::script_reset();
    return 0;
}
