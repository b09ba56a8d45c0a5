// Any bytes as a frame-sequence movie: the first bytes split the rest into the header, record 1
// and the frame chunks; the movie is opened in every display mode, every frame's span and
// decoding run (forwards, backwards and round the wrap), each is drawn, and all is released.
// Every chunk handed out comes back, and nothing is read outside the bytes.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "runtime/icons/movies/movie_fm.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace {

class Chunks : public MovieChunkSource {
public:
    std::vector<std::vector<uint8_t>> chunks;
    int held = 0;
    std::span<const uint8_t> chunk_get(int32_t n) override
    {
        if (n < 1 || size_t(n) > chunks.size() || chunks[size_t(n) - 1].empty())
            return {};
        held++;
        return chunks[size_t(n) - 1];
    }
    void chunk_release(int32_t) override { held--; }
};

// Large frames are valid but slow: the fuzzer learns more from many small ones.
constexpr int32_t kFrameLimit = 64;

void play(std::span<const uint8_t> header, Chunks& chunks, int32_t mode, bool black_key,
    plat::DcHandle dc)
{
    MovieFm fm;
    MovieFmSetup setup;
    setup.display_mode = mode;
    setup.black_key = black_key;
    setup.dc = dc;
    if (!movie_fm_open(fm, header, chunks, setup)) {
        if (chunks.held != 0)
            __builtin_trap();
        return;
    }
    if (int64_t(fm.width) * fm.height <= 256 * 256) {
        int32_t frames = fm.frames < kFrameLimit ? fm.frames : kFrameLimit;
        for (int32_t n : { frames - 1, 0, 1, frames / 2, 0 }) {
            (void)movie_fm_frame_rect(fm, n);
            (void)movie_fm_decode(fm, n, nullptr);
            movie_fm_blit(fm, dc, { 3, -2 }, { 0, 0, 64, 48 });
        }
        for (int32_t n = 0; n < frames; n++)
            (void)movie_fm_decode(fm, n, nullptr);
    }
    movie_fm_release(fm);
    if (chunks.held != 0)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    size_t header_size = data[0] % 48;
    size_t record_size = size_t(data[1]) | size_t(data[2]) << 8;
    size_t chunk_size = size_t(data[3]) * 4 + 1;
    std::span<const uint8_t> rest(data + 4, size - 4);
    std::span<const uint8_t> header = rest.first(std::min(header_size, rest.size()));
    rest = rest.subspan(header.size());
    Chunks chunks;
    size_t take = std::min(record_size, rest.size());
    chunks.chunks.emplace_back(rest.begin(), rest.begin() + ptrdiff_t(take));
    rest = rest.subspan(take);
    while (!rest.empty() && chunks.chunks.size() < 16) {
        take = std::min(chunk_size, rest.size());
        chunks.chunks.emplace_back(rest.begin(), rest.begin() + ptrdiff_t(take));
        rest = rest.subspan(take);
    }
    std::vector<uint32_t> pixels(64 * 48);
    plat::GdiObject plane = plat::create_bitmap(64, 48, 1, 32, pixels.data(), pixels.size() * 4);
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle());
    plat::GdiObject old = plat::select_object(dc, plane);
    for (int32_t mode : { 0, 1, 2, 3 })
        play(header, chunks, mode, (data[0] & 0x80) != 0, dc);
    plat::select_object(dc, old);
    plat::delete_dc(dc);
    plat::delete_object(plane);
    return 0;
}
