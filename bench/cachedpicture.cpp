// A picture that is one 320 x 240 image drawn again through the bitmap cache (a single blit
// of its whole entry) against one bit_blt of a 320 x 240 bitmap of the screen's depth. The
// image is written into the run's own folder. The last line is "ratio: X".
#include "bench/bench_cached.h"

namespace {

void BM_CachedPicture(benchmark::State& state)
{
    const BenchFolder& folder = bench_folder();
    if (folder.made())
        benchcached::write_bmp(folder.file("photo.bmp"), 160, 120, 0x00FF00);
    if (!folder.made()
        || !benchcached::open_picture(folder.path(),
            "pic header 0 0 320 240\npic image 0 0 160 120 0 0 320 240 \"photo.bmp\"")) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    benchcached::cached_draws(state, 320, 240);
}
BENCHMARK(BM_CachedPicture);

void BM_OneBlit(benchmark::State& state) { benchcached::plain_blits(state, 1, 320, 240); }
BENCHMARK(BM_OneBlit);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_CachedPicture", "BM_OneBlit");
}
