// narrow_play MOVIEMAKER DRIVER FOLDER: plays narrow movies through the shipped driver, for
// valgrind. FFmpeg's code is not instrumented, so only a run under memcheck sees its stores and
// what it reads of the driver's memory: this program and the driver module it loads are built
// without the sanitizers, and the host's DIB is exactly the size asked for, so a store past it
// is an invalid write. The movie maker (run as a program, outside valgrind) makes the movies of
// kMovies in FOLDER, all of YUV pictures; each is played through. Answers 0 when every movie
// played to its last frame and sound was written, 1 when one did not, 2 for wrong arguments.
#include "xmo_abi.h"

#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>
#include <x86intrin.h>

namespace {

XmoEntry s_entry = nullptr;
uint32_t s_clock = 1000;
std::vector<uint8_t> s_dib;
int64_t s_samples = 0;

// Valgrind refuses RDTSCP where the processor does not announce it, as some virtual machines
// do not, though they run it; a library FFmpeg's load brings (Highway) runs it as it loads.
// Under valgrind the instruction arrives here: it is done by hand and the program goes on.
void on_illegal(int, siginfo_t*, void* context)
{
    auto& registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const auto* at = reinterpret_cast<const uint8_t*>(registers[REG_RIP]);
    if (at[0] != 0x0F || at[1] != 0x01 || at[2] != 0xF9) {
        std::signal(SIGILL, SIG_DFL); // anything else: stop as it would have
        return;
    }
    uint64_t ticks = __rdtsc();
    registers[REG_RAX] = greg_t(ticks & 0xFFFFFFFF);
    registers[REG_RDX] = greg_t(ticks >> 32);
    registers[REG_RCX] = 0;
    registers[REG_RIP] += 3;
}

void allow_rdtscp()
{
    struct sigaction action { };
    action.sa_sigaction = on_illegal;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGILL, &action, nullptr);
}

XmoHost host()
{
    XmoHost h {};
    h.size = sizeof h;
    h.version = XMO_VERSION;
    h.clock_ms = [] { return s_clock; };
    h.dib_create = [](int32_t w, int32_t height, void** bits, int32_t* stride) -> uint32_t {
        std::vector<uint8_t>(size_t(w) * size_t(height) * 4).swap(s_dib); // nothing after it
        *bits = s_dib.data();
        *stride = w * 4;
        return 1;
    };
    h.dib_free = [](uint32_t) { std::vector<uint8_t>().swap(s_dib); };
    h.dib_draw = [](uint32_t, uint32_t, const XmoRect*, const XmoRect*) -> int32_t { return 0; };
    h.invalidate = [](uint32_t, const XmoRect*) {};
    h.voice_open = [](int32_t, int32_t, const char*) -> uint32_t { return 1; };
    h.voice_write = [](uint32_t, const int16_t*, int32_t count) -> int32_t {
        s_samples += count;
        return count;
    };
    h.voice_queued_ms = [](uint32_t) -> int32_t { return 0; };
    h.voice_pause = [](uint32_t, int32_t) {};
    h.voice_flush = [](uint32_t) {};
    h.voice_close = [](uint32_t) {};
    return h;
}

// Runs the movie maker with these arguments: true when it made the movie.
bool make(const char* maker, std::vector<std::string> arguments)
{
    std::vector<char*> argv { const_cast<char*>(maker) };
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::execv(maker, argv.data());
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

// Plays the movie at path from its first frame to its last on the clock: false on a refusal.
bool play(const std::string& path, int32_t frames)
{
    static const XmoHost h = host();
    XmoInstance instance {};
    XmoOpen open { &h, 0, 1, nullptr, 1, 0 };
    XmoFileNames names { path.c_str(), path.c_str() };
    if (s_entry(&instance, XMO_OPEN, intptr_t(&open)) != 0
        || s_entry(&instance, XMO_FILE_NAMES, intptr_t(&names)) != 0)
        return false;
    double rate = 12;
    XmoRange range { frames - 1, 1 };
    bool ok = s_entry(&instance, XMO_RATE, intptr_t(&rate)) == 0
        && s_entry(&instance, XMO_GO_TO, 0) == 0
        && s_entry(&instance, XMO_PLAY_RANGE, intptr_t(&range)) == 0;
    for (int step = 0; ok && step < 40 && s_entry(&instance, XMO_AT_END, 0) == 0; step++)
        s_clock += 50;
    int32_t frame = 0;
    ok = ok && s_entry(&instance, XMO_CURRENT_FRAME, intptr_t(&frame)) == 0 && frame == frames - 1;
    (void)s_entry(&instance, XMO_STOP, 0);
    (void)s_entry(&instance, XMO_CLOSE, 0);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: narrow_play MOVIEMAKER DRIVER FOLDER\n", stderr);
        return 2;
    }
    allow_rdtscp();
    void* driver = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    s_entry = driver ? reinterpret_cast<XmoEntry>(::dlsym(driver, "xmo_entry")) : nullptr;
    if (!s_entry) {
        std::fprintf(stderr, "narrow_play: %s\n", ::dlerror());
        return 1;
    }
    // Even widths take the converter's own road for their format; odd ones its general
    // scaler, which reads the pointer and stride of every plane it might write.
    static const struct {
        const char* name; // the extension chooses the codec
        const char* size;
        const char* tone;
    } kMovies[] = {
        { "narrow.mp4", "40x30", "440" }, // MPEG-4, with sound
        { "narrow.webm", "8x8", "none" }, // VP8
        { "odd.mp4", "3x17", "none" },
        { "odd.webm", "7x7", "none" },
    };
    for (const auto& movie : kMovies) {
        std::string path = std::string(argv[3]) + "/" + movie.name;
        if (!make(argv[1], { path, "--size", movie.size, "--frames", "6", "--tone", movie.tone })
            || !play(path, 6)) {
            std::fprintf(stderr, "narrow_play: %s did not play\n", movie.name);
            return 1;
        }
    }
    if (s_samples == 0) {
        std::fputs("narrow_play: no sound was written\n", stderr);
        return 1;
    }
    return 0;
}
