// Pictures held as records of a file, drawn through the bitmap cache: each image of a picture
// becomes a device bitmap of its destination size (and a mask when its mode needs one) the
// first time, and a blit afterwards; a picture that is one image is kept whole, so that drawing
// it again is a single blit without fetching its record. Callers may charge the records and
// bitmaps against a memory budget, or run a picture without a DC to fill the cache ahead.
//
// The same handler mechanism draws silhouettes: every shape and image of a picture inverted
// (mode 2), whatever the picture's own modes, for outlines and highlights.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "runtime/base/hook_table.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/store/rec_types.h"

#include <cstdint>

// The cache refused an image: its colour table holds more than 256 entries.
constexpr int kPigTooManyColors = 18;
// The caller's memory budget is smaller than what a record or a cache entry needs.
constexpr int kPigBudgetExhausted = 20;

// Flags of a request.
enum : int16_t {
    kPigCacheCharge = 1, // charge records and cache entries against the budget
    kPigCacheKeep = 2, // keep images in the bitmap cache
    kPigCacheMedia = 4, // media elements: the second preparation (bit 0 asks for the first)
};

// What pig_draw_record is asked to draw.
struct PigRecordDrawRequest {
    RecordId record = 0; // the picture
    plat::DcHandle dc {}; // null: fill the cache (and prepare media) without drawing
    const Point* origin = nullptr; // as pig_draw's
    PigRectRoutine rect_routine = nullptr;
    void* further[2] = {}; // handed to the run, not used for drawing
    PigHandler text = nullptr; // opcodes 152, 153, 154 for this run; null skips them
    PigHandler ole = nullptr;
    PigHandler media = nullptr;
    PigElementRoutine element = nullptr; // opcode 7
    int64_t* budget = nullptr; // bytes left, read and written with kPigCacheCharge
    int16_t flags = 0;
    uint32_t media_word = 0; // handed to media elements when they are opened
    uint32_t caller_data = 0; // for the rectangle and element routines
    uint32_t icon = 0; // for the text handler, as pig_draw's
    int text_mode = 0;
};

// 0, or 4 (no memory or a GDI failure), 11 (damaged stream), 15 or 4 (the record store's
// failure; a record that simply does not exist draws nothing and answers 0), 18, 20, or a
// handler's error. The picture lands where the DC's window origin, as found, puts its origin
// (a capture moved to an object's bounds gets the object there). The DC's window origin and
// the picture background colour are as found after every answer.
[[nodiscard]] int pig_draw_record(const PigRecordDrawRequest* request);
// pig_draw_clipped for a picture record: the part inside source lands with its top-left on
// destination's top-left (the request's rectangle routine, when it has none, clips to source).
[[nodiscard]] int pig_draw_record_clipped(plat::DcHandle dc, RecordId record, const Rect* source,
    const Rect* destination, PigRecordDrawRequest* request);
// The picture's silhouette moved by (dx, dy), drawn on white: 0 or the run's error.
[[nodiscard]] int pig_draw_offset(
    plat::DcHandle dc, MemHandle picture, int32_t file_slot, uint32_t icon, int32_t dx, int32_t dy);

// The bytes a cache entry of that size charges: width x height x the screen's bits per pixel
// / 8, plus width x height / 8 with a mask.
int64_t pig_cache_entry_bytes(int32_t width, int32_t height, bool mask);

// Media elements met without a DC are prepared by the media subsystem.
struct PigCacheHooks {
    // Opcode 154 without a DC: creates the element from the record, opens it with the word,
    // loads its stored data, hands it to the preparation that flags bit 0 (first) or bit 2
    // (second) asks for and releases it. 0 or the element's error.
    int (*media_prepare)(const uint8_t* record, uint32_t length, uint32_t word, int16_t flags)
        = nullptr;
};
// The entries by name: each filled by the module named.
inline constexpr HookEntry kPigCacheHooksRows[] = {
    HOOK_ENTRY(PigCacheHooks, media_prepare, installed), // plugins (media_picture)
};
static_assert(hook_rows_cover(sizeof(PigCacheHooks), std::size(kPigCacheHooksRows)));
void pig_cache_set_hooks(const PigCacheHooks& hooks);
const PigCacheHooks& pig_cache_hooks();

// Built by pig_tables_init after the utility table.
const PigHandlerTable* pig_cached_table();
const PigHandlerTable* pig_silhouette_table();
