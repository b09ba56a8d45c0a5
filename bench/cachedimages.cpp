// A picture of 20 images of 64 x 64 drawn again through the bitmap cache (a blit of each
// image's entry) against 20 bit_blts of 64 x 64 bitmaps. The image is written into the run's
// own folder. The last line is "ratio: X".
#include "bench/bench_cached.h"

namespace {

constexpr int kImages = 20;

void BM_CachedImages(benchmark::State& state)
{
    const BenchFolder& folder = bench_folder();
    if (folder.made())
        benchcached::write_bmp(folder.file("tile.bmp"), 32, 32, 0xFF0000);
    std::string lines = "pic header 0 0 " + std::to_string(64 * kImages) + " 64";
    for (int i = 0; i < kImages; i++)
        lines += "\npic image 0 0 32 32 " + std::to_string(64 * i) + " 0 "
            + std::to_string(64 * i + 64) + " 64 \"tile.bmp\"";
    if (!folder.made() || !benchcached::open_picture(folder.path(), lines)) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    benchcached::cached_draws(state, 64 * kImages, 64);
}
BENCHMARK(BM_CachedImages);

void BM_TwentyBlits(benchmark::State& state) { benchcached::plain_blits(state, kImages, 64, 64); }
BENCHMARK(BM_TwentyBlits);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_CachedImages", "BM_TwentyBlits");
}
