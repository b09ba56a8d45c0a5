// The typing tutor waiting for a key in a lesson: its processor time while nothing happens but
// the caret's blink. qkt32 as the build makes it runs in a real window on an X server of the
// bench's own (Xvfb), from a folder of its own; Enter ends its intro and 1 opens the first
// lesson, whose field waits for a key with its caret blinking every 530 ms. From 2 s after the
// lesson opened, its CPU time (every thread, the scheduler's count) over 10 s of real time, three
// runs: `lesson: X% of a core` (the median run; the goal is at most 0.05) and `runs:` with their
// spread. The reference is the work a blink cannot do without, done in this process on the
// display backend in a window on the same server: a sleep on the display's connection for the
// blink's time, the caret's 3 x 20 pixels inverted through a window DC and sent to the server.
// `per blink: X µs` is the program's CPU per blink, `reference: Y µs` the bare blink's (its
// fastest repetition), and `ratio:` the one over the other.
#include "bench/bench_folder.h"
#include "bench/bench_process.h"
#include "bench/bench_ratio.h"
#include "platform/backend/backend.h"
#include "platform/backend/sdl.h"
#include "platform/backend/sdl_display.h"
#include "platform/backend/sdl_window.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/message_loop.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "tests/wintest/display_support.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <thread>

namespace {

constexpr int kMeasuredMs = 10000;
constexpr int kProgramRuns = 3;
constexpr int kBlinkMs = 530; // the platform's caret blink time, which the tutor keeps
constexpr int kCaretWidth = 3;
constexpr int kCaretHeight = 20;

plat::WindowHandle s_window;

// One blink's bare work: the wake after the blink's time on the display's connection, the caret's
// pixels inverted in the window and sent to the server.
void BM_BareBlink(benchmark::State& state)
{
    for (auto _ : state) {
        pollfd display { plat::sdldisplay_descriptor(), POLLIN, 0 };
        (void)::poll(&display, 1, kBlinkMs);
        plat::DcHandle dc = plat::get_dc(s_window);
        plat::pat_blt(dc, 40, 30, kCaretWidth, kCaretHeight, plat::DSTINVERT);
        plat::release_dc(s_window, dc);
        plat::sdlwin_sync();
    }
}
BENCHMARK(BM_BareBlink)->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(3);

bool log_has(const std::string& log, const char* text)
{
    return wintest::read_text(log).find(text) != std::string::npos;
}

// xdotool on the display; true when it ran and succeeded.
bool keys(const wintest::Display& display, const std::string& folder,
    const std::vector<std::string>& argv)
{
    std::vector<std::string> args { "xdotool" };
    args.insert(args.end(), argv.begin(), argv.end());
    pid_t pid = wintest::spawn(
        args, wintest::environment_with({ "DISPLAY=" + display.name }), folder + "/tools.txt");
    return pid > 0 && wintest::wait_for_exit(pid) == 0;
}

// qkt32 in a lesson waiting for a key: its CPU time in ms over kMeasuredMs of real time;
// negative when the lesson did not open.
double lesson_cpu_ms(const wintest::Display& display, const std::string& folder)
{
    std::string run = bench_make_folder(folder, "run");
    if (run.empty())
        return -1;
    // The tutor writes its settings and the learner's files beside itself, and will not start
    // without its help program there.
    std::filesystem::path bin = std::filesystem::path(QKT32_PATH).parent_path();
    std::error_code error;
    for (const char* name : { "qkt32", "qktbmp.map", "PNXBMP.FNT", "varnek.exe" })
        std::filesystem::copy_file(bin / name, run + "/" + name, error);
    std::filesystem::copy(
        bin / "data", run + "/data", std::filesystem::copy_options::recursive, error);
    std::string log = run + "/run.log";
    std::vector<std::string> env = wintest::environment_with(
        { "DISPLAY=" + display.name, "DBUS_SESSION_BUS_ADDRESS=disabled:", "PLAT_BACKEND=sdl",
            "SDL_AUDIODRIVER=dummy", "PLAT_LOG=" + log, "STORVEL_RUNTIME_DIR=" + run });
    pid_t pid = wintest::spawn({ run + "/qkt32" }, env, folder + "/program.txt");
    if (pid < 0)
        return -1;
    // The window is centred on the screen: the pointer over it gives it the keys. A busy machine
    // may take its time to show the intro and the menu, so the keys go again until the lesson
    // opens.
    auto deadline = wintest::Clock::now() + 2 * wintest::kPatience;
    while (!log_has(log, "window shown") && wintest::Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!log_has(log, "screen open QKLesson") && wintest::Clock::now() < deadline) {
        keys(display, folder, { "mousemove", "250", "600", "key", "Return" });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        keys(display, folder, { "key", "1" });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    double used = -1;
    if (log_has(log, "screen open QKLesson")) {
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the lesson painted
        double before = process_cpu_ms(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(kMeasuredMs));
        used = process_cpu_ms(pid) - before;
    }
    kill(pid, SIGTERM);
    (void)wintest::wait_for_exit(pid);
    std::filesystem::remove_all(run, error);
    return used;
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
    std::string folder = bench_subfolder("lessonidle");
    if (folder.empty()) {
        std::fprintf(stderr, "the bench could not make its folder\n");
        return 1;
    }
    std::vector<double> runs;
    for (int run = 0; run < kProgramRuns; run++)
        runs.push_back(lesson_cpu_ms(display, folder));
    if (*std::min_element(runs.begin(), runs.end()) < 0) {
        std::fprintf(stderr, "qkt32 did not open its lesson: %s\n",
            wintest::read_text(folder + "/program.txt").c_str());
        return 1;
    }
    std::filesystem::remove_all(folder);
    std::sort(runs.begin(), runs.end());
    double lesson_ms = runs[runs.size() / 2];

    // The bare blinks in a window on the same server.
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why_not;
    if (!plat::sdl_start("", plat::LogStart::fresh, why_not)) {
        std::fprintf(stderr, "the bench could not start: %s\n", why_not.c_str());
        return 1;
    }
    plat::WindowClass window_class;
    window_class.proc = plat::def_window_proc;
    window_class.class_name = "LessonIdleBench";
    plat::register_class(window_class);
    s_window = plat::create_window_ex(0, "LessonIdleBench", "Blink",
        plat::WS_POPUP | plat::WS_VISIBLE, 100, 100, 200, 100, {}, 0, {}, nullptr);
    plat::update_window(s_window);
    plat::Msg msg;
    for (int i = 0; i < 50; i++) { // shown, and its first paint on the screen
        while (plat::peek_message(msg, plat::PM_REMOVE))
            plat::dispatch_message(msg);
        plat::backend_wait(10);
    }
    if (plat::sdldisplay_descriptor() < 0) {
        std::fprintf(stderr, "the bench's window is not on the display\n");
        return 1;
    }
    BenchTimeReporter reporter(BenchKeep::fastest);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    plat::destroy_window(s_window);
    plat::backend_set(nullptr);
    display.stop();
    auto bare = reporter.cpu_times.find("BM_BareBlink");
    if (bare == reporter.cpu_times.end())
        return 1;
    double blinks = double(kMeasuredMs) / kBlinkMs;
    double per_blink_us = lesson_ms * 1000.0 / blinks;
    std::fflush(stdout);
    std::printf("lesson: %.3f%% of a core (goal at most 0.05)\n", lesson_ms / kMeasuredMs * 100.0);
    std::printf("runs: %.3f-%.3f%% of a core\n", runs.front() / kMeasuredMs * 100.0,
        runs.back() / kMeasuredMs * 100.0);
    std::printf("per blink: %.1f us of CPU; reference: %.1f us\n", per_blink_us, bare->second);
    bench_print("ratio", per_blink_us / bare->second);
    return 0;
}
