// The shipped movie driver on a file of any bytes: its entry through the file names, the movie
// info, capabilities, rate, range, go-tos, several at-end questions with the clock moved, a draw
// and the close. Refusals answer nonzero; nothing crashes, hangs or leaks. The file is m.mp4 in
// a folder of the run's own, beside a FIFO s.ts without a writer, so that a list may name itself
// and a playlist its FIFO segment. FFmpeg's own code is not instrumented: the DIB has a guard
// zone after it and the driver counts writes past its own buffers, both checked after every
// call, so a write past a picture or a sound stops the run as a sanitizer report would.
#include "fuzz/scratch.h"
#include "xmo_abi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument);
extern "C" uint64_t avmovie_overruns();

namespace {

uint32_t s_clock = 0;
std::vector<uint8_t> s_dib; // the picture, then its guard zone
constexpr size_t kGuardZone = 4096;
constexpr uint8_t kGuardFill = 0x5A;

// The driver's entry, then the check that nothing was written past the DIB or its own buffers.
int16_t call(XmoInstance* instance, int16_t command, intptr_t argument)
{
    int16_t answer = xmo_entry(instance, command, argument);
    bool kept = s_dib.size() < kGuardZone
        || std::all_of(
            s_dib.end() - kGuardZone, s_dib.end(), [](uint8_t b) { return b == kGuardFill; });
    if (!kept || avmovie_overruns() != 0) {
        std::fprintf(stderr, "fuzz_moviefile: command %d wrote past %s\n", command,
            kept ? "the driver's own buffer" : "the DIB");
        std::abort();
    }
    return answer;
}

XmoHost host()
{
    XmoHost h {};
    h.size = sizeof h;
    h.version = XMO_VERSION;
    h.clock_ms = [] { return s_clock; };
    h.dib_create = [](int32_t w, int32_t hgt, void** bits, int32_t* stride) -> uint32_t {
        s_dib.assign(size_t(w) * size_t(hgt) * 4 + kGuardZone, kGuardFill);
        *bits = s_dib.data();
        *stride = w * 4;
        return 1;
    };
    h.dib_free = [](uint32_t) { s_dib.clear(); };
    h.dib_draw = [](uint32_t, uint32_t, const XmoRect*, const XmoRect*) -> int32_t { return 0; };
    h.invalidate = [](uint32_t, const XmoRect*) {};
    // One voice that takes everything and drains at once, so the sound is decoded throughout.
    h.voice_open = [](int32_t, int32_t, const char*) -> uint32_t { return 1; };
    h.voice_write = [](uint32_t, const int16_t*, int32_t count) -> int32_t { return count; };
    h.voice_queued_ms = [](uint32_t) -> int32_t { return 0; };
    h.voice_pause = [](uint32_t, int32_t) {};
    h.voice_flush = [](uint32_t) {};
    h.voice_close = [](uint32_t) {};
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        std::string folder = fuzz_scratch_folder("fuzz_moviefile");
        ::mkfifo((folder + "/s.ts").c_str(), 0600);
        return folder + "/m.mp4";
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    static const XmoHost h = host();
    XmoInstance instance {};
    XmoOpen open { &h, 0, 1, nullptr, 1, 0 };
    if (call(&instance, XMO_OPEN, intptr_t(&open)) != 0)
        return 0;
    XmoFileNames names { path.c_str(), path.c_str() };
    if (call(&instance, XMO_FILE_NAMES, intptr_t(&names)) == 0) {
        XmoMovieInfo info {};
        XmoCapabilities caps {};
        if (call(&instance, XMO_MOVIE_INFO, intptr_t(&info)) == 0 && info.frames > 0) {
            (void)call(&instance, XMO_CAPABILITIES, intptr_t(&caps));
            (void)call(&instance, XMO_RUN, 0);
            double rate = 30;
            (void)call(&instance, XMO_RATE, intptr_t(&rate));
            (void)call(&instance, XMO_GO_TO, info.frames / 2);
            XmoRange range { info.frames - 1, 1 };
            (void)call(&instance, XMO_PLAY_RANGE, intptr_t(&range));
            for (int i = 0; i < 4; i++) {
                s_clock += 70;
                (void)call(&instance, XMO_AT_END, 0);
            }
            (void)call(&instance, XMO_GO_TO, 0);
            int32_t frame = 0;
            (void)call(&instance, XMO_CURRENT_FRAME, intptr_t(&frame));
            XmoDraw draw { 1, { 0, 0, 10, 10 } };
            (void)call(&instance, XMO_DRAW, intptr_t(&draw));
        }
    }
    (void)call(&instance, XMO_STOP, 0);
    (void)call(&instance, XMO_CLOSE, 0);
    return 0;
}
