// The program's processor time while something timed is pending. svrun32 as the build makes it
// plays three pieces in a real window on an X server of the bench's own (Xvfb), each measured
// by its process's CPU time over 2 s of real time (the scheduler's count) once its trace says the
// timed thing runs, three times taking turns (the runs' spread is printed): a Wait of 3 s on a
// still screen, a Motion that moves a 40 x 40 box 100 pixels a second, and the sample course's
// movie (orbits.mp4, 320 x 240 at 15 frames a second) looping. The Wait needs no work: its line
// is `wait: X% of a core`, of the median run. The others, by their fastest run, are set against
// the work their 2 s need, by its fastest repetition: one rule on both sides, since a busy
// machine slows some runs of either (a median against a fastest made the ratios swing with the
// load). The work is measured in this process on the display backend in a window on the same
// server: the movie's 30 frames, each decoded, converted and drawn by the Movie icon's frame step
// and the refresh that shows it in the window; the motion's 200 steps, each a 1-pixel move of the
// box by the display messages, the refresh and the window's update. A program that shows a step
// or a frame has to wake for it, so the work sleeps its step's or frame's time after each, as the
// program does: the wake and the caches it finds cold are counted on both sides, and the movie's
// sound, fed at the pace the sound device takes it, is decoded for the frames' seconds. Lines
// `motion: X` and `movie: X` (CPU over work), then `ratio: X`, the worse of the two.
#include "bench/bench_folder.h"
#include "bench/bench_piece.h"
#include "bench/bench_process.h"
#include "bench/bench_ratio.h"
#include "platform/backend/backend.h"
#include "platform/backend/sdl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "tests/wintest/display_support.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

extern "C" int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument);

namespace {

constexpr int kMeasuredMs = 2000;
constexpr int kProgramRuns = 3;
constexpr int kMovieRate = 15;
constexpr int kMotionPixelsPerSecond = 100;
// Each side of the work lasts 1 s of real time.
constexpr int kMovieFrames = kMovieRate;
constexpr int kMotionSteps = kMotionPixelsPerSecond;

// The course's movie as its page plays it, looping; a box beside it for the motion's steps.
constexpr const char* kReferencePiece = R"P(kind PCRS
icon map "Top" {
    icon display "Box" {
        content 100
        positioning 1
        point 360 40
    }
    icon movie "Film" {
        movie-file "orbits.mp4" frames 90 rate 15 size 320 240
        movie concurrent times 1000000
        positioning 1
        point 0 0
    }
}
record 100 52 zlib
    pic header 0 0 40 40
    pic fill-color 0 255 0
    pic rect 0 0 40 40
end
)P";

constexpr const char* kBox = R"P(record 100 52 zlib
    pic header 0 0 40 40
    pic fill-color 0 255 0
    pic rect 0 0 40 40
end
)P";

const std::string kWaitPiece = std::string(R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Idle"
    icon display "Box" {
        content 100
        positioning 1
        point 40 40
    }
    icon wait "Timed" {
        wait time 3
    }
    icon wait "Key" {
        wait key
    }
}
)P") + kBox;

// 500 pixels in 5 s.
const std::string kMotionPiece = std::string(R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Idle"
    icon display "Box" {
        content 100
        positioning 1
        point 20 100
        movable 1
    }
    icon motion "Roll" {
        reference "Box" 0 0 0
        positioning 1
        path 40 120 540 120
        motion time "5"
    }
    icon wait "Key" {
        wait key
    }
}
)P") + kBox;

const std::string kMoviePiece = R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Idle"
    icon movie "Film" {
        movie-file "orbits.mp4" frames 90 rate 15 size 320 240
        movie concurrent times 1000000
        positioning 1
        point 0 0
    }
    icon wait "Key" {
        wait key
    }
}
)P";

std::string s_folder;
IconId s_film = 0;
IconId s_box = 0;

void BM_MovieFrameWork(benchmark::State& state)
{
    uint32_t owed = 0; // thousandths of a millisecond
    for (auto _ : state) {
        owed += 1000000 / kMovieRate;
        plat::clock_advance(owed / 1000);
        owed %= 1000;
        DlistRecord object = dobj_find_icon(s_film, kObjectKindMovie);
        (void)dobj_send(object.get(), kMsgFrameStep, nullptr);
        screen_flush();
        plat::backend_poll(); // shown in the window
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / kMovieRate));
    }
}
// The process's time: the decoder's and the sound device's threads work for the movie.
BENCHMARK(BM_MovieFrameWork)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kMovieFrames)
    ->Repetitions(5)
    ->MeasureProcessCPUTime();

// The box's steps over every repetition: 100 pixels right, then back, so that it stays in the
// window. Counted afresh in each repetition, it went right only and had left the window by the
// fourth, whose steps then updated nothing and, being the fastest, were the ones kept.
int s_box_steps = 0;

// One step of a motion: the box 1 pixel on, by the messages a motion sends, and the refresh.
void BM_MotionStepWork(benchmark::State& state)
{
    for (auto _ : state) {
        DlistRecord object = dobj_find_icon(s_box, 0);
        if (!object) {
            state.SkipWithError("the box is not shown");
            return;
        }
        Rect bounds = dobj_rect(object.get(), kDobjBounds);
        int step = s_box_steps++ % 200 < 100 ? 1 : -1;
        DisplayMsgArg arg = kDobjBlankArg;
        dobj_send(object.get(), kMsgDamage, &arg);
        dobj_send(object.get(), kMsgComputeExtent, nullptr);
        arg = kDobjBlankArg;
        arg.rect = Rect { bounds.left + step, bounds.top, bounds.right + step, bounds.bottom };
        dobj_send(object.get(), kMsgSetBounds, &arg);
        arg = kDobjBlankArg;
        dobj_send(object.get(), kMsgDamage, &arg);
        screen_flush();
        plat::backend_poll();
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 / kMotionPixelsPerSecond));
    }
}
// The thread's time: the bench's sound device, which a motion does not open, works meanwhile.
BENCHMARK(BM_MotionStepWork)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kMotionSteps)
    ->Repetitions(5);

// svrun32 playing the piece in a real window: its CPU time in ms over kMeasuredMs of real time
// from a moment after its trace says the timed thing runs (ready: the Wait or the Motion waited
// for, the movie's eighth frame shown, after the driver loaded and the file opened, work that
// takes the first second and more on a busy machine); negative when it did not run.
double program_cpu_ms(const wintest::Display& display, const std::string& folder,
    const std::string& description, const char* name, const char* ready)
{
    std::string piece
        = bench_write_piece(std::string("bench_idlecpu_") + name, description, "p.v5r");
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(SVRUN32_PATH).parent_path() / "orbits.mp4",
        piece + "/orbits.mp4", error);
    std::filesystem::create_directory(piece + "/windows");
    std::vector<std::string> env = wintest::environment_with(
        { "DISPLAY=" + display.name, "DBUS_SESSION_BUS_ADDRESS=disabled:", "PLAT_BACKEND=sdl",
            "SDL_AUDIODRIVER=dummy", "PLAT_LOG=" + piece + "/run.log",
            "STORVEL_WINDOWS_DIR=" + piece + "/windows", "STORVEL_TRACE=kernel,movie" });
    pid_t pid = wintest::spawn({ SVRUN32_PATH, piece + "/p.v5r" }, env, folder + "/program.txt");
    if (pid < 0)
        return -1;
    auto deadline = wintest::Clock::now() + wintest::kPatience;
    while (wintest::read_text(piece + "/run.log").find(ready) == std::string::npos
        && wintest::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // what it shows painted
    double before = process_cpu_ms(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(kMeasuredMs));
    double used = process_cpu_ms(pid) - before;
    kill(pid, SIGTERM);
    (void)wintest::wait_for_exit(pid);
    std::filesystem::remove_all(piece);
    return used;
}

double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The runs' lowest and highest figure, each times scale.
std::string spread(const std::vector<double>& runs, double scale)
{
    auto [low, high] = std::minmax_element(runs.begin(), runs.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *low * scale, *high * scale);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    wintest::Display display;
    std::string why;
    if (!display.start(why)) {
        std::fprintf(stderr, "the bench needs an X server: %s\n", why.c_str());
        return 1;
    }
    std::string folder = bench_subfolder("idlecpu");
    if (folder.empty()) {
        std::fprintf(stderr, "the bench could not make its folder\n");
        return 1;
    }
    // Three runs of each, taking turns.
    std::vector<double> wait_runs, motion_runs, movie_runs;
    for (int run = 0; run < kProgramRuns; run++) {
        wait_runs.push_back(program_cpu_ms(display, folder, kWaitPiece, "wait", "kernel wait 8"));
        motion_runs.push_back(
            program_cpu_ms(display, folder, kMotionPiece, "motion", "kernel wait 8"));
        movie_runs.push_back(
            program_cpu_ms(display, folder, kMoviePiece, "movie", "movie frame 7 8"));
    }
    std::filesystem::remove_all(folder);
    for (const auto* runs : { &wait_runs, &motion_runs, &movie_runs }) {
        if (*std::min_element(runs->begin(), runs->end()) < 0) {
            std::fprintf(stderr, "svrun32 did not run\n");
            return 1;
        }
    }
    double wait_ms = median(wait_runs);
    double motion_ms = *std::min_element(motion_runs.begin(), motion_runs.end());
    double movie_ms = *std::min_element(movie_runs.begin(), movie_runs.end());

    s_folder = bench_write_piece("bench_idlecpu", kReferencePiece, "movie.v5r");
    std::error_code error;
    std::filesystem::copy_file(std::filesystem::path(SVRUN32_PATH).parent_path() / "orbits.mp4",
        s_folder + "/orbits.mp4", error);
    // The work is shown in a real window too, on the same server; its clock is virtual, so that
    // each iteration is one frame's or one step's time on.
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sysvar_build_table();
    std::string why_not;
    bool started = plat::sdl_start("", plat::LogStart::fresh, why_not);
    plat::clock_use_virtual(1000, 0);
    if (error || !started || !bench_start_stage_on_backend("IdleCpuStage", 640, 480)
        || !bench_open_piece(s_folder, "movie")) {
        std::fprintf(
            stderr, "the bench could not start: %s%s\n", error.message().c_str(), why_not.c_str());
        return 1;
    }
    (void)xmo_table_add_resident("avmovie.xmo", xmo_entry);
    s_film = node_find_by_title(piece_slot(), "Film", 0, nullptr);
    s_box = node_find_by_title(piece_slot(), "Box", 0, nullptr);
    if (icon_display(s_box, 0) == 0 || movie_show(s_film) != kMoviePlaying) {
        std::fprintf(stderr, "the box or the movie does not show\n");
        return 1;
    }
    // Set against the program's CPU time: the work's CPU time too, of every thread.
    BenchTimeReporter reporter(BenchKeep::fastest);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const BenchTimes& times = reporter.cpu_times;
    bench_stop_engine(s_folder);
    plat::backend_set(nullptr);
    display.stop();
    auto frame = times.find("BM_MovieFrameWork");
    auto step = times.find("BM_MotionStepWork");
    if (frame == times.end() || step == times.end())
        return 1;
    // Both in microseconds; the work of the measured seconds in milliseconds.
    double seconds = kMeasuredMs / 1000.0;
    double movie_work = frame->second * kMovieRate * seconds / 1000.0;
    double motion_work = step->second * kMotionPixelsPerSecond * seconds / 1000.0;
    std::fflush(stdout);
    std::printf("wait: %.2f%% of a core (goal under 1)\n", wait_ms / kMeasuredMs * 100.0);
    std::printf("motion: %.1f ms of CPU for %.1f ms of steps\n", motion_ms, motion_work);
    std::printf("movie: %.1f ms of CPU for %.1f ms of frames\n", movie_ms, movie_work);
    std::printf("runs: wait %s%% of a core, motion %s, movie %s\n",
        spread(wait_runs, 100.0 / kMeasuredMs).c_str(),
        spread(motion_runs, 1 / motion_work).c_str(), spread(movie_runs, 1 / movie_work).c_str());
    double motion = motion_ms / motion_work;
    double movie = movie_ms / movie_work;
    bench_print("motion", motion);
    bench_print("movie", movie);
    bench_print("ratio", std::max(motion, movie));
    return 0;
}
