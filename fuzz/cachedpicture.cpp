// Any bytes as a picture record of a memory-based record file, drawn through the bitmap cache:
// with a DC twice (the second run served from the cache when it went in), without a DC under
// each flag with small budgets, and as a silhouette at an offset. Every run must leave the DC's
// window origin as it was and take no more than a budget held; what it made is the cache's.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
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

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kInputLimit = 1 << 14;

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const uint8_t kFormatData[4] = { 22, 0, 0, 0 };
const plat::ResourceEntry kFormatEntries[] = { { 260, nullptr, 1, nullptr, 0, 4 } };
const plat::ResourceModuleTable kFormatTable = { "fuzz_cachedpicture",
    plat::ResourceModuleKind::program, kFormatEntries, 1, kFormatData, 4 };

// The input as record 3 of a record file (and an image record 7 it may name).
std::vector<uint8_t> record_file(const uint8_t* data, size_t size)
{
    static const char* kDigits = "0123456789ABCDEF";
    std::string description = "kind PCRS\nrecord 7 53 raw\nzeros 64\nend\nrecord 3 52 raw\nhex ";
    for (size_t i = 0; i < size; i++)
        description += kDigits[data[i] >> 4], description += kDigits[data[i] & 15];
    description += "\nend\n";
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> file;
    if (size == 0 || !pm_parse(description, ".", piece, error) || !pm_build(piece, 0, file, error))
        return {};
    return file;
}

void draw_with_origin_kept(PigRecordDrawRequest& request)
{
    plat::set_window_org_ex(request.dc, 3, -2, nullptr);
    (void)pig_draw_record(&request);
    Point origin {};
    plat::get_window_org_ex(request.dc, origin);
    check(origin.x == 3 && origin.y == -2);
}

void run_requests(plat::DcHandle dc)
{
    RecordId id = rec_make_id(1, 3);
    PigRecordDrawRequest request;
    request.record = id;
    request.dc = dc;
    request.flags = kPigCacheKeep;
    draw_with_origin_kept(request);
    draw_with_origin_kept(request);
    for (int16_t flags : { int16_t(1), int16_t(3), int16_t(4) })
        for (int64_t given : { int64_t(0), int64_t(100), int64_t(5000) }) {
            int64_t budget = given;
            PigRecordDrawRequest fill;
            fill.record = id;
            fill.flags = flags;
            fill.budget = &budget;
            (void)pig_draw_record(&fill);
            check(budget >= 0
                && budget <= given + int64_t(rec_size(rec_make_id(1, 7), kSizeUnpacked)));
        }
    if (MemHandle picture = rec_get(id)) {
        plat::set_window_org_ex(dc, 1, 1, nullptr);
        (void)pig_draw_offset(dc, picture, 1, 0, 5, -7);
        Point origin {};
        plat::get_window_org_ex(dc, origin);
        check(origin.x == 1 && origin.y == 1);
        rec_release(id, kReleaseOne);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kInputLimit)
        return 0;
    static const int ready = [] {
        std::atexit(file_term);
        plat::register_resource_module(kFormatTable);
        pig_tables_init();
        return file_init();
    }();
    check(ready == 1 && rec_init() == 1);
    std::vector<uint8_t> file = record_file(data, size);
    if (file.empty()) {
        rec_close_all();
        return 0;
    }
    check(bmcache_init(kBmcacheStartEntries));
    FileSpec* fspec = fspec_new_memory();
    MemHandle bytes = mem_alloc_copy(file.data(), file.size());
    if (fspec && bytes && fspec_set_memory(fspec, bytes, int32_t(file.size()), 0) == 0
        && rec_open_file(fspec, 1, 0, fhdr_check, kKindAny, kRecRefuseEmpty) == 0) {
        plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
        plat::GdiObject bitmap = plat::bitmap_create(64, 64, 32, false);
        plat::GdiObject previous = plat::select_object(dc, bitmap);
        plat::pat_blt(dc, 0, 0, 64, 64, plat::WHITENESS);
        run_requests(dc);
        plat::select_object(dc, previous);
        plat::delete_dc(dc);
        plat::delete_object(bitmap);
    }
    bmcache_free();
    rec_close_all();
    mem_free(bytes);
    fspec_free(fspec);
    return 0;
}
