// Sends to another program: send_message round trips to a window of a wintest process that
// serves, against the same bytes (a 44-byte request frame, a 28-byte answer) over a bare
// Unix-domain socket pair to a forked process that echoes them. The last line is "ratio: X",
// ours over the bare round trip.
#include "platform/ipc/ipc.h"

#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// Both sides move these sizes, 44 bytes out and 28 back, so the bare echo carries as many bytes as
// one send_message round trip.
constexpr size_t kRequestBytes = 16 + 28;
constexpr size_t kAnswerBytes = 16 + 12;

struct Served {
    std::string folder;
    pid_t pid = -1;
    // Empty until find_window succeeds; the code tests it with ! and bool().
    plat::WindowHandle window;
};

void pause_briefly()
{
    // 10 * 1000 * 1000 ns is 10 ms.
    timespec pause { 0, 10 * 1000 * 1000 };
    nanosleep(&pause, nullptr);
}

// A wintest serving in a folder of its own, and its main window as this program sees it.
bool start_served(Served& served)
{
    // An empty path means no folder could be made.
    served.folder = bench_subfolder("ipc");
    if (served.folder.empty())
        return false;
    std::string script = served.folder + "/serve.script";
    FILE* file = std::fopen(script.c_str(), "w");
    if (!file)
        return false;
    std::fputs("serve 3600000\n", file);
    std::fclose(file);
    std::vector<std::string> settings { "PLAT_BACKEND=headless", "PLAT_SCRIPT=" + script,
        "STORVEL_RUNTIME_DIR=" + served.folder };
    std::vector<char*> env;
    // The child gets this process's environment minus every PLAT_ variable and
    // STORVEL_RUNTIME_DIR, so the settings appended next are the only ones of those names it sees.
    for (char** e = environ; *e; e++) {
        if (std::string(*e).rfind("PLAT_", 0) != 0
            && std::string(*e).rfind("STORVEL_RUNTIME_DIR=", 0) != 0)
            env.push_back(*e);
    }
    // The pointers go into the strings of settings, which stay alive until posix_spawn has
    // returned.
    for (std::string& setting : settings)
        env.push_back(setting.data());
    // posix_spawn needs the environment array to end with a null pointer.
    env.push_back(nullptr);
    std::string program = WINTEST_PATH;
    char* argv[] = { program.data(), nullptr };
    if (posix_spawn(&served.pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return false;
    std::string reason;
    // Uses the same folder given to the child as STORVEL_RUNTIME_DIR.
    if (!plat::ipc_start_in(served.folder, reason))
        return false;
    // Up to 1000 tries 10 ms apart, about 10 s, for the served window to appear.
    for (int tries = 0; tries < 1000 && !served.window; tries++) {
        served.window = plat::find_window("WinTestMain", "Win Test");
        if (!served.window)
            pause_briefly();
    }
    return bool(served.window);
}

void stop_served(Served& served)
{
    // WM_CLOSE is posted before ipc_stop and waitpid so that the child is told to exit before it
    // is waited for.
    if (served.window)
        plat::post_message(served.window, plat::WM_CLOSE, 0, 0);
    plat::ipc_stop();
    if (served.pid > 0)
        waitpid(served.pid, nullptr, 0);
    std::error_code ignored;
    if (!served.folder.empty())
        std::filesystem::remove_all(served.folder, ignored);
}

void BM_SendToOtherProgram(benchmark::State& state)
{
    Served served;
    // stop_served runs on failure too, so a child already spawned is reaped and the folder
    // removed.
    if (!start_served(served)) {
        state.SkipWithError("wintest did not serve");
        stop_served(served);
        return;
    }
    int64_t total = 0;
    for (auto _ : state)
        total += plat::send_message(served.window, plat::WM_USER + 1, 1, 2);
    benchmark::DoNotOptimize(total);
    // Each send of wparam 1 and lparam 2 is expected to give 3, so 1000 iterations must total
    // 3000.
    if (total != int64_t(3 * state.iterations()))
        state.SkipWithError("a send went wrong");
    stop_served(served);
}
BENCHMARK(BM_SendToOtherProgram)->UseRealTime();

bool transfer(int fd, uint8_t* bytes, size_t size, bool sending)
{
    size_t done = 0;
    while (done < size) {
        // send and recv may move fewer bytes than asked, hence the loop. A return of 0 or -1 ends
        // it, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        ssize_t moved = sending ? send(fd, bytes + done, size - done, MSG_NOSIGNAL)
                                : recv(fd, bytes + done, size - done, 0);
        if (moved <= 0)
            return false;
        done += size_t(moved);
    }
    return true;
}

void BM_BareSocketPair(benchmark::State& state)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        // The child keeps only fds[1] and answers each full request with 28 zero bytes until the
        // parent closes its end.
        close(fds[0]);
        uint8_t request[kRequestBytes];
        uint8_t answer[kAnswerBytes] = {};
        while (transfer(fds[1], request, sizeof request, false)
            && transfer(fds[1], answer, sizeof answer, true)) { }
        _exit(0);
    }
    // Only the child then holds fds[1], so closing fds[0] later gives it end of file.
    close(fds[1]);
    uint8_t request[kRequestBytes] = {};
    uint8_t answer[kAnswerBytes];
    for (auto _ : state) {
        if (!transfer(fds[0], request, sizeof request, true)
            || !transfer(fds[0], answer, sizeof answer, false)) {
            state.SkipWithError("the echo ended");
            break;
        }
    }
    close(fds[0]);
    // Closing fds[0] just before makes the child's recv return 0 and the child exit, so this wait
    // returns.
    waitpid(child, nullptr, 0);
}
BENCHMARK(BM_BareSocketPair)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::last);
    return bench_print_ratio(times, "BM_SendToOtherProgram", "BM_BareSocketPair");
}
