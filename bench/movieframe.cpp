// Outside movies: movies of the movie maker (60 frames at 12 a second, a key frame every 12) of
// 640 x 480 and of 1280 x 720, each played alone on a 1280 x 720 stage by a Movie icon through
// avmovie, one frame per iteration (the clock moved by one frame's time, the object's frame
// step, the refresh that redraws it), against FFmpeg's own read, decode and conversion to
// 32-bit BGRA of the same file's next frame (bench_movie.h). A line `W x H: X` for each size,
// the icon's frame over the plain one, then `ratio: X`, the worse.
#include "bench/bench_movie.h"
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/clock.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/media/xmo_driver.h"
#include "tools/moviemaker/moviemaker.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

extern "C" int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument);

namespace {

constexpr int kStageWidth = 1280, kStageHeight = 720, kFrames = 60, kRate = 12;

struct Size {
    BenchPair pair; // the line, the icon's benchmark and the reference's
    const char* icon; // the Movie icon's title
    const char* file;
    int width, height;
};
const Size kSizes[] = {
    { { "640 x 480", "BM_MovieIconFrame", "BM_DecodedFrame" }, "Film", "bench.mp4", 640, 480 },
    { { "1280 x 720", "BM_MovieIconFrame_1280x720", "BM_DecodedFrame_1280x720" }, "Wide",
        "wide.mp4", 1280, 720 },
};

constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    icon movie "Film" {
        movie-file "bench.mp4"
        movie concurrent times 1000000
        positioning 1
        point 0 0
    }
    icon movie "Wide" {
        movie-file "wide.mp4"
        movie concurrent times 1000000
        positioning 1
        point 0 0
    }
}
)P";

std::string s_folder;

// The size's movie shown alone while its benchmark runs.
void BM_MovieIconFrame(benchmark::State& state, const Size* size)
{
    IconId film = node_find_by_title(piece_slot(), size->icon, 0, nullptr);
    if (movie_show(film) != kMoviePlaying || !dobj_find_icon(film, kObjectKindMovie)) {
        state.SkipWithError("the movie is not shown");
        return;
    }
    uint32_t owed = 0; // thousandths of a millisecond
    for (auto _ : state) {
        owed += 1000000 / kRate;
        plat::clock_advance(owed / 1000);
        owed %= 1000;
        DlistRecord object = dobj_find_icon(film, kObjectKindMovie);
        (void)dobj_send(object.get(), kMsgFrameStep, nullptr);
        screen_flush();
    }
    dobj_erase_icon(film, kObjectKindMovie);
    screen_flush();
}

// The same file read, decoded and converted frame after frame.
void BM_DecodedFrame(benchmark::State& state, const Size* size)
{
    BenchDecoder decoder;
    if (!decoder.open(s_folder + "/" + size->file)) {
        state.SkipWithError("the file did not open");
        return;
    }
    for (auto _ : state)
        decoder.next_frame();
}

} // namespace

int main(int argc, char** argv)
{
    for (const Size& size : kSizes) {
        benchmark::RegisterBenchmark(size.pair.ours, BM_MovieIconFrame, &size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
        benchmark::RegisterBenchmark(size.pair.reference, BM_DecodedFrame, &size)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3);
    }
    if (!bench_start(&argc, argv))
        return 1;
    s_folder = bench_write_piece("bench_movieframe", kPiece, "movie.v5r");
    std::string error;
    bool made = true;
    for (const Size& size : kSizes) {
        MovieMakerSpec movie;
        movie.output = s_folder + "/" + size.file;
        movie.width = size.width;
        movie.height = size.height;
        movie.frames = kFrames;
        movie.rate = kRate;
        movie.tone = 0;
        movie.key_every = 12;
        made = made && moviemaker_make(movie, error);
    }
    plat::clock_use_virtual(1000, 0);
    plat::HeadlessOptions options;
    options.screen = plat::Size { kStageWidth, kStageHeight };
    sysvar_build_table();
    if (!made || !plat::headless_start_with(options, {}, error)
        || !bench_start_stage_on_backend("MovieFrameStage", kStageWidth, kStageHeight)
        || !bench_open_piece(s_folder, "movie")) {
        std::fprintf(stderr, "the bench could not start: %s\n", error.c_str());
        return 1;
    }
    (void)xmo_table_add_resident("avmovie.xmo", xmo_entry);
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    bench_stop_engine(s_folder);
    const BenchPair pairs[] = { kSizes[0].pair, kSizes[1].pair };
    return bench_print_worst_ratio(times, pairs);
}
