// Frame-sequence movies: showing one 320 x 240 frame (its stored 8-bit bits decoded into the
// frame bitmap, then the object drawn in mode 3 onto a 32-bit plane) against one
// stretch_dib_bits of the same stored bits onto that plane at 1:1, the platform's way of
// setting DIB bits on a device. The last line is "ratio: X", the frame's time over the copy's.
#include "bench/bench_dc.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/kernel/byte_io.h"
#include "runtime/icons/movies/movie_fm.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// One key frame of kWidth x kHeight in 256 colours: property 28, record 1 and the frame's bits.
struct Movie {
    std::vector<uint8_t> header = std::vector<uint8_t>(kMovieHeaderSize);
    std::vector<uint8_t> data;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> info; // the same bits' BITMAPINFO for the reference
};

Movie make_movie()
{
    Movie m;
    plat::store_u16le(m.header.data(), 4098);
    plat::store_u32le(m.header.data() + 2, 1);
    plat::store_u16le(m.header.data() + 16, kWidth);
    plat::store_u16le(m.header.data() + 18, kHeight);
    plat::store_u16le(m.header.data() + 34, 4);
    size_t frame_table = kMovieDataHeaderSize;
    size_t info = frame_table + kMovieFrameEntrySize;
    size_t tables = info + plat::kBitmapInfoHeaderSize;
    m.data.assign(tables + 1024, 0);
    plat::store_u16le(m.data.data() + 4, 1);
    plat::store_u16le(m.data.data() + 6, 1024);
    plat::store_u32le(m.data.data() + 8, uint32_t(frame_table));
    plat::store_u32le(m.data.data() + 16, uint32_t(info));
    plat::store_u32le(m.data.data() + 20, uint32_t(tables));
    plat::DibHeader h;
    h.width = kWidth;
    h.height = kHeight;
    h.bit_count = 8;
    plat::dib_write_header(h, m.data.data() + info);
    for (uint32_t i = 0; i < 256; i++)
        plat::store_u32le(m.data.data() + tables + 4 * i, i * 0x010203);
    m.bits.resize(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < m.bits.size(); i++)
        m.bits[i] = uint8_t(i * 7);
    uint8_t* e = m.data.data() + frame_table;
    plat::store_u16le(e, kMovieFrameKey);
    plat::store_u16le(e + 6, kWidth);
    plat::store_u16le(e + 8, kHeight);
    plat::store_u16le(e + 12, 2);
    plat::store_u32le(e + 18, uint32_t(m.bits.size()));
    m.info.assign(m.data.begin() + ptrdiff_t(info), m.data.end());
    return m;
}

class Chunks : public MovieChunkSource {
public:
    explicit Chunks(const Movie& movie)
        : m_movie(movie)
    {
    }
    std::span<const uint8_t> chunk_get(int32_t n) override
    {
        return n == 1 ? std::span<const uint8_t>(m_movie.data)
            : n == 2  ? std::span<const uint8_t>(m_movie.bits)
                      : std::span<const uint8_t> {};
    }
    void chunk_release(int32_t) override { }

private:
    const Movie& m_movie;
};

void BM_FrameShown(benchmark::State& state)
{
    plat::dc_reset();
    Movie movie = make_movie();
    Chunks chunks(movie);
    BenchMemoryDc plane(kWidth, kHeight);
    MovieFm fm;
    MovieFmSetup setup;
    setup.display_mode = kMovieModeCopy;
    setup.dc = plane.dc;
    if (!movie_fm_open(fm, movie.header, chunks, setup)) {
        state.SkipWithError("the movie did not open");
        return;
    }
    const Rect area { 0, 0, kWidth, kHeight };
    for (auto _ : state) {
        fm.last_decoded = -1; // decoded again each time, as a new frame is
        if (!movie_fm_decode(fm, 0, nullptr)) {
            state.SkipWithError("the frame did not decode");
            break;
        }
        movie_fm_blit(fm, plane.dc, Point { 0, 0 }, area);
    }
    movie_fm_release(fm);
}
BENCHMARK(BM_FrameShown);

void BM_StoredBitsCopied(benchmark::State& state)
{
    plat::dc_reset();
    Movie movie = make_movie();
    BenchMemoryDc plane(kWidth, kHeight);
    for (auto _ : state)
        plat::stretch_dib_bits(plane.dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, movie.bits,
            movie.info, plat::DIB_RGB_COLORS, plat::SRCCOPY);
}
BENCHMARK(BM_StoredBitsCopied);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_FrameShown", "BM_StoredBitsCopied");
}
