// Shared by the cached-picture benchmarks: a memory-based record file holding one picture
// record (3) written by the piece maker from `pic` lines over bitmaps written beside it, and a
// benchmark pair timing its cached draws against plain blits of bitmaps of the screen's depth.
#pragma once
#include "bench/bench_dc.h"
#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/resource.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_store.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace benchcached {

inline const uint8_t kFormatData[4] = { 22, 0, 0, 0 };
inline const plat::ResourceEntry kFormatEntries[] = { { 260, nullptr, 1, nullptr, 0, 4 } };
inline const plat::ResourceModuleTable kFormatTable
    = { "bench_cached", plat::ResourceModuleKind::program, kFormatEntries, 1, kFormatData, 4 };

// A 24-bit BMP of one colour.
inline void write_bmp(const std::string& path, int32_t width, int32_t height, uint32_t rgb)
{
    size_t stride = size_t((24 * width + 31) / 32 * 4);
    std::vector<uint8_t> out(54 + stride * size_t(height), 0);
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put(2, uint32_t(out.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4), put(26, 1, 2), put(28, 24, 2);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            put(54 + stride * size_t(y) + 3 * size_t(x), rgb, 3);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// Opens slot 1 on a memory file whose record 3 is the picture; false (printed) on failure.
inline bool open_picture(const std::string& folder, const std::string& lines)
{
    static const bool ready = [] {
        plat::register_resource_module(kFormatTable);
        return file_init() == 1 && rec_init() == 1;
    }();
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> file;
    if (!ready
        || !pm_parse("kind PCRS\nrecord 3 52 raw\n" + lines + "\nend\n", folder, piece, error)
        || !pm_build(piece, 0, file, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    FileSpec* fspec = fspec_new_memory();
    MemHandle bytes = mem_alloc_copy(file.data(), file.size());
    bool opened = fspec && bytes && fspec_set_memory(fspec, bytes, int32_t(file.size()), 0) == 0
        && rec_open_file(fspec, 1, 0, fhdr_check, kKindAny, kRecRefuseEmpty) == 0;
    mem_free(bytes);
    return opened;
}

// The picture's draws after the first, served from the cache.
inline void cached_draws(benchmark::State& state, int32_t width, int32_t height)
{
    pig_tables_init();
    bmcache_init(kBmcacheStartEntries);
    BenchMemoryDc target(width, height);
    PigRecordDrawRequest request;
    request.record = rec_make_id(1, 3);
    request.dc = target.dc;
    request.flags = kPigCacheKeep;
    if (pig_draw_record(&request) != 0)
        state.SkipWithError("the picture did not draw");
    for (auto _ : state)
        if (pig_draw_record(&request) != 0)
            state.SkipWithError("the picture did not draw");
}

// count blits of width x height bitmaps of the screen's depth, each from a bitmap of its own.
inline void plain_blits(benchmark::State& state, int count, int32_t width, int32_t height)
{
    // A bitmap of its own for each blit, as each cached image has its own entry.
    BenchMemoryDc target(width * count, height);
    std::vector<std::unique_ptr<BenchMemoryDc>> sources;
    for (int i = 0; i < count; i++)
        sources.push_back(std::make_unique<BenchMemoryDc>(width, height));
    for (auto _ : state)
        for (int i = 0; i < count; i++)
            plat::bit_blt(target.dc, i * width, 0, width, height, sources[size_t(i)]->dc, 0, 0,
                plat::SRCCOPY);
}

} // namespace benchcached
