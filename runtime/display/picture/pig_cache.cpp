#include "runtime/display/picture/pig_cache.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/picture/pig_image.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/store/rec_store.h"

#include <algorithm>
#include <string>

using namespace plat;

namespace {

// The two memory DCs of cached runs, made once and kept with the tables: making and deleting
// them took a measurable share of every cached draw.
struct KeptDcs {
    DcHandle image {}, mask {};
    uint32_t resets = 0; // dc_reset_count when they were made
    bool in_use = false; // a run holds them; a run nested inside makes its own
};

struct {
    PigHandlerTable cached;
    PigHandlerTable silhouette;
    PigCacheHooks hooks;
    KeptDcs dcs;
} s_cache;

// The embedded elements' head: opcode, i32 length and their rectangle.
constexpr size_t kEmbeddedRect = 6;
// Media elements drawn as silhouettes in modes 0 and 1 are asked for these modes instead.
constexpr uint8_t kMediaSilhouetteMode = 100;

// What a cache entry keeps in its caller bytes.
enum : size_t {
    kEntryMode = 0,
    kEntryKind = 1,
    kEntryTextColor = 2, // a monochrome entry's colours for its 0 and 1 bits
    kEntryBackColor = 6,
    kEntrySource = 10,
    kEntryDestination = 18,
    kEntryShown = 26, // the picture's second bounds' top-left
    kEntryBounds = 30, // and its first bounds' top-left: where a whole picture lands
};
enum : uint8_t {
    kKindMono = 1,
    kKindMonoWhite0 = 2, // mode 1 and 3: the colour table's entry 0 is white
    kKindMonoOpaque = 4, // mode 1: neither entry is white, so it is copied
};

struct CacheRun : PigDrawRun {
    RecordId key = 0;
    int drawings = 0;
    int images = 0;
    DcHandle image_dc {};
    DcHandle mask_dc {};
    int16_t flags = 0;
    int64_t budget = 0;
    uint32_t media_word = 0;
    PigHandler text = nullptr, ole = nullptr, media = nullptr;
    bool first_cached = false; // the first image is a cache entry now
};

CacheRun* cache_run_of(PigStream* stream) { return static_cast<CacheRun*>(stream); }

void store_rect(uint8_t* at, const Rect& r)
{
    store_u16le(at, uint16_t(r.left)), store_u16le(at + 2, uint16_t(r.top));
    store_u16le(at + 4, uint16_t(r.right)), store_u16le(at + 6, uint16_t(r.bottom));
}

Rect load_rect(const uint8_t* at) { return pig_load_rect(at); }

int32_t record_number(RecordId id) { return int32_t(rec_id_number(id)); }

// The draw channel's line of the words, built only when the channel is on (hits are many).
void trace(std::initializer_list<std::string_view> words, std::initializer_list<int32_t> numbers)
{
    if (!trace_on(kTraceDraw))
        return;
    std::string line;
    for (std::string_view word : words)
        line += line.empty() ? "" : " ", line += word;
    for (int32_t number : numbers)
        line += " " + std::to_string(number);
    trace_line(kTraceDraw, line);
}

// Takes bytes from the run's budget when it charges: false (nothing taken) when short.
bool charge(CacheRun* run, int64_t bytes)
{
    if (!(run->flags & kPigCacheCharge))
        return true;
    if (run->budget < bytes)
        return false;
    run->budget -= bytes;
    return true;
}

void refund(CacheRun* run, int64_t bytes)
{
    if (run->flags & kPigCacheCharge)
        run->budget += bytes;
}

int screen_bits()
{
    DcHandle screen = get_dc(WindowHandle {});
    int bits = get_device_caps(screen, BITSPIXEL) * get_device_caps(screen, PLANES);
    release_dc(WindowHandle {}, screen);
    return bits;
}

// --- blitting an entry ----------------------------------------------------------------------

struct EntryColors {
    DcHandle dc;
    uint32_t text, back;
    EntryColors(DcHandle d, uint32_t t, uint32_t b)
        : dc(d)
        , text(set_text_color(d, t))
        , back(set_bk_color(d, b))
    {
    }
    ~EntryColors()
    {
        set_text_color(dc, text);
        set_bk_color(dc, back);
    }
    EntryColors(const EntryColors&) = delete;
    EntryColors& operator=(const EntryColors&) = delete;
};

struct EntryBlit {
    DcHandle dc, image_dc, mask_dc;
    Rect at; // where on the DC
    Point from; // the entry's pixel at at's top-left
    void pass(DcHandle source, uint32_t rop) const
    {
        bit_blt(dc, at.left, at.top, at.width(), at.height(), source, from.x, from.y, rop);
    }
    // A 1-bit bitmap drawn with its 0 bits in zero and its 1 bits in one.
    void mono_pass(DcHandle source, uint32_t zero, uint32_t one, uint32_t rop) const
    {
        EntryColors colors(dc, zero, one);
        pass(source, rop);
    }
};

using rgb::kBlack;
using rgb::kWhite;

void blit_passes(const EntryBlit& b, const BitmapCacheEntry& entry)
{
    const uint8_t* data = entry.data;
    int mode = data[kEntryMode];
    uint8_t kind = data[kEntryKind];
    bool has_mask = bool(entry.mask);
    if (!(kind & kKindMono)) {
        if (mode == 2)
            return b.pass(b.image_dc, kRopImageXor);
        if (mode == 3)
            return b.pass(b.image_dc, MERGEPAINT);
        if (!has_mask)
            return b.pass(b.image_dc, SRCCOPY);
        b.mono_pass(b.mask_dc, kBlack, kWhite, SRCPAINT);
        return b.pass(b.image_dc, SRCAND);
    }
    uint32_t zero = load_u32le(data + kEntryTextColor), one = load_u32le(data + kEntryBackColor);
    bool white0 = kind & kKindMonoWhite0;
    switch (mode) {
    case 0:
        if (has_mask) {
            b.mono_pass(b.mask_dc, kBlack, kWhite, SRCPAINT);
            return b.mono_pass(b.image_dc, zero, one, SRCAND);
        }
        return b.mono_pass(b.image_dc, zero, one, SRCCOPY);
    case 1:
    case 3:
        if (mode == 1 && (kind & kKindMonoOpaque))
            return b.mono_pass(b.image_dc, zero, one, SRCCOPY);
        // The image is its own mask: its white part keeps what lies under it.
        b.mono_pass(b.image_dc, white0 ? kBlack : kWhite, white0 ? kWhite : kBlack, SRCPAINT);
        if (mode == 1)
            b.mono_pass(b.image_dc, zero, one, SRCAND);
        return;
    case 2: return b.mono_pass(b.image_dc, zero, one, kRopImageXor);
    default: return b.mono_pass(b.image_dc, zero, one, SRCCOPY);
    }
}

// The entry held in the run's DCs (after bmcache_lookup) through the rectangle routine, clipped
// as the image itself is.
void blit_entry(CacheRun* run, const BitmapCacheEntry& entry)
{
    Rect destination = load_rect(entry.data + kEntryDestination);
    Rect source = load_rect(entry.data + kEntrySource);
    Rect out {};
    if (!run->rect_routine(&destination, run->caller_data, &out))
        return;
    // The entry holds the image at its destination's size: only where the cut puts the
    // destination counts here, not the source rows it would take (divisions per image).
    Rect at = pig_source_cuts(source, destination) ? out : destination;
    EntryBlit b { run->dc, run->image_dc, run->mask_dc, at,
        Point { at.left - destination.left, at.top - destination.top } };
    blit_passes(b, entry);
}

// Blits (key, variant) when it is cached: false on a miss.
bool blit_cached(CacheRun* run, int16_t variant)
{
    BitmapCacheEntry entry;
    if (!bmcache_lookup(int32_t(run->key), variant, run->image_dc, run->mask_dc, entry))
        return false;
    if (run->dc)
        blit_entry(run, entry);
    bmcache_release(entry, run->image_dc, run->mask_dc);
    trace({ "draw", "cache", "hit" }, { record_number(run->key), variant });
    return true;
}

// --- making an entry ------------------------------------------------------------------------

enum class Made { entry, none, error };

void fill_entry_data(CacheRun* run, const PigImageRecord& rec, const std::vector<uint8_t>& info,
    bool mono, BitmapCacheEntry& entry)
{
    const DrawStyle* style = run->style;
    uint8_t* data = entry.data;
    data[kEntryMode] = style->mode;
    uint8_t kind = 0;
    if (mono) {
        bool white0 = pig_info_entry_white(info, 0);
        kind = kKindMono | (white0 ? kKindMonoWhite0 : 0)
            | (!white0 && !pig_info_entry_white(info, 1) ? kKindMonoOpaque : 0);
    }
    data[kEntryKind] = kind;
    store_u32le(data + kEntryTextColor, style->fill_back_color);
    store_u32le(data + kEntryBackColor, style->fill_color);
    store_rect(data + kEntrySource, rec.source);
    store_rect(data + kEntryDestination, rec.destination);
    Rect shown = run->damaged ? Rect {} : pig_load_rect(run->bytes + kPigHeaderBounds2);
    store_u16le(data + kEntryShown, uint16_t(shown.left));
    store_u16le(data + kEntryShown + 2, uint16_t(shown.top));
    store_u16le(data + kEntryBounds, uint16_t(run->bounds.left));
    store_u16le(data + kEntryBounds + 2, uint16_t(run->bounds.top));
}

// Stretches the image (or mask) over a new bitmap of the destination size.
GdiObject render(DcHandle dc, GdiObject bitmap, const PigImageRecord& rec, const PigImage& image,
    const std::vector<uint8_t>& info, uint32_t usage, int stretch_mode)
{
    if (!bitmap)
        return bitmap;
    GdiObject old = select_object(dc, bitmap);
    if (!old) {
        delete_object(bitmap);
        return GdiObject {};
    }
    int kept = set_stretch_blt_mode(dc, stretch_mode);
    PigBlit b { dc, Rect { 0, 0, rec.destination.width(), rec.destination.height() }, rec.source };
    int result = pig_image_stretch(b, image, info, usage, SRCCOPY);
    set_stretch_blt_mode(dc, kept);
    select_object(dc, old);
    if (result != 0) {
        delete_object(bitmap);
        return GdiObject {};
    }
    return bitmap;
}

std::vector<uint8_t> black_and_white(const DibHeader& header, size_t colors)
{
    std::vector<uint8_t> info(kBitmapInfoHeaderSize + colors * 4, 0);
    dib_write_header(header, info.data());
    for (size_t i = 0; i < colors; i++)
        pig_info_set_entry(info, int(i), i == 0 ? kBlack : kWhite);
    return info;
}

// An image of the picture as a cache entry of (key, variant); none when it cannot be (too
// large, or a GDI failure): the caller draws it plainly then.
Made make_entry(CacheRun* run, const PigImageRecord& rec, const PigPreparedImage& prepared,
    int16_t variant, int& error)
{
    const DrawStyle* style = run->style;
    const DibHeader& header = prepared.image.header;
    int32_t width = rec.destination.width(), height = rec.destination.height();
    if (width <= 0 || height <= 0 || width > kPigBitmapMaxSide || height > kPigBitmapMaxSide)
        return Made::none;
    std::vector<uint8_t> info = pig_image_info(style, header);
    if (header.bit_count <= 8
        && (header.clr_used > kPigColorTableEntries
            || (info.size() - kBitmapInfoHeaderSize) / 4 > kPigColorTableEntries)) {
        error = kPigTooManyColors;
        return Made::error;
    }
    bool mono = header.bit_count == 1;
    int mode = style->mode;
    bool use_mask = prepared.has_mask && (mode == 0 || (mode == 1 && !mono));
    int64_t bytes = pig_cache_entry_bytes(width, height, use_mask);
    if (!charge(run, bytes)) {
        error = kPigBudgetExhausted;
        return Made::error;
    }
    BitmapCacheEntry entry;
    entry.variant = variant;
    if (mono) {
        entry.image = render(run->image_dc, bitmap_create(width, height, 1, true), rec,
            prepared.image, black_and_white(header, 2), DIB_RGB_COLORS, WHITEONBLACK);
    } else {
        DcHandle screen = get_dc(WindowHandle {});
        GdiObject bitmap = create_discardable_bitmap(screen, width, height);
        release_dc(WindowHandle {}, screen);
        uint32_t usage = style->palette_map ? DIB_PAL_COLORS : DIB_RGB_COLORS;
        entry.image = render(run->image_dc, bitmap, rec, prepared.image, info, usage, COLORONCOLOR);
    }
    if (entry.image && use_mask) {
        entry.mask = render(run->mask_dc, bitmap_create(width, height, 1, true), rec, prepared.mask,
            black_and_white(prepared.mask.header, 2), DIB_RGB_COLORS, WHITEONBLACK);
        if (!entry.mask) {
            delete_object(entry.image);
            entry.image = GdiObject {};
        }
    }
    fill_entry_data(run, rec, info, mono, entry);
    entry.bytes = bytes;
    if (!entry.image || !bmcache_insert(int32_t(run->key), entry)) {
        delete_object(entry.image);
        delete_object(entry.mask);
        refund(run, bytes);
        return Made::none;
    }
    trace({ "draw", "cache", "made" }, { record_number(run->key), variant, width, height });
    return Made::entry;
}

// --- the cached table ---------------------------------------------------------------------

int utility(PigStream* s)
{
    PigHandler handler = pig_utility_table()->slots[uint16_t(pig_i16(s, 0))];
    return handler ? handler(s) : 0;
}

int cached_shape(PigStream* s)
{
    CacheRun* run = cache_run_of(s);
    run->drawings++;
    return run->dc ? utility(s) : 0;
}

int cached_embedded(PigStream* s)
{
    CacheRun* run = cache_run_of(s);
    run->drawings++;
    if (!run->dc)
        return 0;
    PigHandler handler = pig_i16(s, 0) == kPigOpText ? run->text : run->ole;
    return handler ? handler(s) : 0;
}

int cached_media(PigStream* s)
{
    CacheRun* run = cache_run_of(s);
    run->drawings++;
    if (run->dc)
        return run->media ? run->media(s) : 0;
    if (!s_cache.hooks.media_prepare || s->record_length < kEmbeddedHead)
        return 0;
    return s_cache.hooks.media_prepare(s->record, s->record_length, run->media_word, run->flags);
}

// An image from the bytes that hold it: made an entry and blitted, or drawn plainly.
int cache_or_draw(CacheRun* run, const PigImageRecord& rec, std::span<const uint8_t> area,
    int16_t variant, bool& made)
{
    made = false;
    bool keep = (run->flags & kPigCacheKeep) && bmcache_enabled();
    if (keep && rec.source.width() > 0 && rec.source.height() > 0) {
        DrawStyle* style = run->style;
        bool fresh = !style->color_table;
        if (fresh && pig_color_table_make(style, 0))
            return kPigNoMemory;
        PigPreparedImage prepared;
        int result = pig_image_prepare(fresh, rec, area, prepared);
        if (result == kPigNothingToDraw)
            return 0;
        if (result != 0)
            return result;
        int error = 0;
        Made outcome = make_entry(run, rec, prepared, variant, error);
        if (outcome == Made::error)
            return error;
        if (outcome == Made::entry) {
            made = true;
            if (variant == 1)
                run->first_cached = true;
            BitmapCacheEntry entry;
            if (run->dc
                && bmcache_lookup(int32_t(run->key), variant, run->image_dc, run->mask_dc, entry)) {
                blit_entry(run, entry);
                bmcache_release(entry, run->image_dc, run->mask_dc);
            }
            return 0;
        }
    }
    return run->dc ? pig_draw_image(run) : 0;
}

int cached_image(PigStream* s)
{
    CacheRun* run = cache_run_of(s);
    run->drawings++;
    int16_t variant = int16_t(++run->images);
    if (blit_cached(run, variant)) {
        if (variant == 1)
            run->first_cached = true;
        return 0;
    }
    PigImageRecord rec;
    pig_image_record(s, rec);
    bool made = false;
    if (!rec.in_record)
        return cache_or_draw(
            run, rec, std::span<const uint8_t>(s->record, s->record_length), variant, made);
    int64_t size = rec_size(rec.id, kSizeUnpacked);
    if (!charge(run, size))
        return kPigBudgetExhausted;
    MemHandle block = rec_get(rec.id);
    if (!block) {
        refund(run, size);
        return kPigNoRecord;
    }
    auto* bytes = static_cast<const uint8_t*>(mem_lock(block));
    int result = bytes
        ? cache_or_draw(run, rec, std::span<const uint8_t>(bytes, mem_size(block)), variant, made)
        : kPigNoRecord;
    if (bytes)
        mem_unlock(block);
    rec_release(rec.id, kReleaseOne);
    // Its pixels are in the cache now: the record need not stay in memory.
    if (made && rec_discard(rec.id))
        refund(run, size);
    return result;
}

// --- the silhouette table -----------------------------------------------------------------

void silhouette_style(DrawStyle* style, bool line)
{
    style->mode = 2;
    style->fill_on = 1;
    style->fill_color = kBlack;
    style->fill_back_color = kWhite;
    std::fill(std::begin(style->fill_pattern), std::end(style->fill_pattern), 0);
    style->line_on = line ? 1 : 0;
    if (line) {
        style->line_color = kBlack;
        style->line_back_color = kWhite;
        std::fill(std::begin(style->line_pattern), std::end(style->line_pattern), 0);
    }
}

int silhouette_shape(PigStream* s)
{
    silhouette_style(s->style, true);
    return utility(s);
}

// The embedded element's rectangle in the silhouette style.
int silhouette_box(PigStream* s, bool line)
{
    if (s->record_length < kEmbeddedHead)
        return kPigOverrun;
    silhouette_style(s->style, line);
    PigDrawRun* run = static_cast<PigDrawRun*>(s);
    Rect r = pig_rect(s, kEmbeddedRect);
    Rect out {};
    if (run->rect_routine(&r, run->caller_data, &out))
        gdi_draw_rect(run->dc, s->style, r.left, r.top, r.right, r.bottom, kWhite);
    return 0;
}

int silhouette_text(PigStream* s) { return silhouette_box(s, true); }
int silhouette_ole(PigStream* s) { return silhouette_box(s, false); }

int silhouette_media(PigStream* s)
{
    uint8_t mode = s->style->mode;
    PigHandler handler = pig_draw_media_handler();
    if (mode > 1 || !handler)
        return silhouette_box(s, true);
    s->style->mode = uint8_t(kMediaSilhouetteMode + mode);
    int result = handler(s);
    s->style->mode = mode;
    return result;
}

// What an image covers inverted: its mask's set part, or its pixels that are not entry 0.
int silhouette_from(PigDrawRun* run, const PigImageRecord& rec, std::span<const uint8_t> area)
{
    PigBlit b;
    PigPreparedImage prepared;
    // Only entry 0 matters here: the run's own colours are not used.
    int result = pig_image_place(run, false, rec, area, b, prepared);
    if (result != 0)
        return result == kPigNothingToDraw ? 0 : result;
    const PigImage& shape = prepared.has_mask ? prepared.mask : prepared.image;
    const DibHeader& header = shape.header;
    if (header.bit_count > 8) {
        const Rect& d = b.destination;
        pat_blt(run->dc, d.left, d.top, d.width(), d.height(), DSTINVERT);
        return 0;
    }
    return pig_image_stretch(b, shape, black_and_white(header, size_t(1) << header.bit_count),
        DIB_RGB_COLORS, SRCINVERT);
}

int silhouette_image(PigStream* s)
{
    return pig_image_run(static_cast<PigDrawRun*>(s), silhouette_from);
}

constexpr uint16_t kShapeOpcodes[]
    = { kPigOpRect, kPigOpLine, kPigOpOval, kPigOpRoundRect, kPigOpPie, kPigOpArc, kPigOpPolygon };

int copy_rect(const Rect* element, uint32_t, Rect* out)
{
    *out = *element;
    return 1;
}

// The DC's window origin, put back when the holder goes.
struct KeptOrigin {
    DcHandle dc;
    Point origin {};
    explicit KeptOrigin(DcHandle d)
        : dc(d)
    {
        if (dc)
            get_window_org_ex(dc, origin);
    }
    ~KeptOrigin()
    {
        if (dc)
            set_window_org_ex(dc, origin.x, origin.y, nullptr);
    }
    KeptOrigin(const KeptOrigin&) = delete;
    KeptOrigin& operator=(const KeptOrigin&) = delete;
};

bool make_memory_dcs(DcHandle& image, DcHandle& mask)
{
    DcHandle screen = get_dc(WindowHandle {});
    image = create_compatible_dc(screen);
    mask = create_compatible_dc(screen);
    release_dc(WindowHandle {}, screen);
    return image && mask;
}

void free_memory_dcs(DcHandle& image, DcHandle& mask)
{
    delete_dc(image);
    delete_dc(mask);
    image = mask = DcHandle {};
}

// The two memory DCs of a cached run: the kept pair when no other run holds it, else a pair
// of the run's own, freed with the holder.
struct MemoryDcs {
    DcHandle image {}, mask {};
    bool kept = false;
    MemoryDcs()
    {
        KeptDcs& dcs = s_cache.dcs;
        if (dcs.in_use) {
            make_memory_dcs(image, mask);
            return;
        }
        if (dcs.resets != dc_reset_count()) // a reset took them (and may reuse their ids)
            dcs.image = dcs.mask = DcHandle {};
        if (!dcs.image || !dcs.mask) {
            free_memory_dcs(dcs.image, dcs.mask);
            dcs.resets = dc_reset_count();
            if (!make_memory_dcs(dcs.image, dcs.mask))
                free_memory_dcs(dcs.image, dcs.mask);
        }
        image = dcs.image;
        mask = dcs.mask;
        kept = dcs.in_use = ok();
    }
    ~MemoryDcs()
    {
        INVARIANT(!kept || s_cache.dcs.in_use); // the kept pair is held until its holder goes
        if (kept)
            s_cache.dcs.in_use = false;
        else
            free_memory_dcs(image, mask);
    }
    bool ok() const { return image && mask; }
    MemoryDcs(const MemoryDcs&) = delete;
    MemoryDcs& operator=(const MemoryDcs&) = delete;
};

void fill_cache_run(CacheRun& run, const PigRecordDrawRequest* request, const MemoryDcs& dcs)
{
    pig_style_init(&run.run_style);
    run.style = run.spare_style = &run.run_style;
    run.dc = request->dc;
    run.caller_data = request->caller_data;
    run.rect_routine = request->rect_routine ? request->rect_routine : copy_rect;
    run.further[0] = request->further[0];
    run.further[1] = request->further[1];
    run.element = request->element;
    run.icon = request->icon;
    run.text_mode = request->text_mode;
    run.key = request->record;
    run.image_dc = dcs.image;
    run.mask_dc = dcs.mask;
    run.flags = request->flags;
    run.budget = (request->flags & kPigCacheCharge) && request->budget ? *request->budget : 0;
    run.media_word = request->media_word;
    run.text = request->text;
    run.ole = request->ole;
    run.media = request->media;
}

constexpr int kMissed = -1;

// The whole picture as one cached entry: blitted with the origin as a run would set it, or
// charged without a DC. 0, kMissed, or 20 (nothing taken).
int whole_hit(CacheRun& run, const PigRecordDrawRequest* request, Point base)
{
    BitmapCacheEntry entry;
    if (!bmcache_lookup(int32_t(run.key), 0, run.image_dc, run.mask_dc, entry))
        return kMissed;
    bool charged = true;
    if (run.dc) {
        const uint8_t* data = entry.data;
        Point shown { int16_t(load_u16le(data + kEntryShown)),
            int16_t(load_u16le(data + kEntryShown + 2)) };
        Point origin = request->origin ? *request->origin
                                       : Point { int16_t(load_u16le(data + kEntryBounds)),
                                             int16_t(load_u16le(data + kEntryBounds + 2)) };
        set_window_org_ex(
            run.dc, base.x + shown.x - origin.x, base.y + shown.y - origin.y, nullptr);
        blit_entry(&run, entry);
    } else {
        charged = charge(&run, entry.bytes);
    }
    bmcache_release(entry, run.image_dc, run.mask_dc);
    if (!charged)
        return kPigBudgetExhausted;
    trace({ "draw", "cache", "hit" }, { record_number(run.key), 0 });
    return 0;
}

} // namespace

int64_t pig_cache_entry_bytes(int32_t width, int32_t height, bool mask)
{
    int64_t pixels = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
    return pixels * screen_bits() / 8 + (mask ? pixels / 8 : 0);
}

int pig_draw_record(const PigRecordDrawRequest* request)
{
    pig_tables_ensure();
    KeptOrigin kept(request->dc);
    MemoryDcs dcs;
    if (!dcs.ok())
        return kPigNoMemory;
    CacheRun run;
    fill_cache_run(run, request, dcs);
    auto finish = [&](int result) {
        if ((request->flags & kPigCacheCharge) && request->budget)
            *request->budget = run.budget;
        pig_style_free(&run.run_style);
        return result;
    };
    if (bmcache_enabled()) {
        int hit = whole_hit(run, request, kept.origin);
        if (hit != kMissed)
            return finish(hit);
        // A lookup that failed on a discarded entry leaves it: it goes now and is made again.
        if (bmcache_holds(int32_t(run.key), 0))
            bmcache_drop_discarded();
    }
    RecordId id = request->record;
    if (!charge(&run, rec_size(id, kSizeUnpacked)))
        return finish(kPigBudgetExhausted);
    MemHandle picture = rec_get(id);
    if (!picture) {
        int word = rec_error_word();
        return finish(word == 0 ? 0 : word == kErrOutOfMemory ? kPigNoMemory : kPigNoRecord);
    }
    int result = kPigCannotOpen;
    if (pig_open(picture, int32_t(rec_id_slot(id)), &run) == 0) {
        // Opening starts the stream afresh: the run's own style and routine again.
        run.style = run.spare_style = &run.run_style;
        run.element = request->element;
        if (run.dc) {
            Rect shown = run.damaged ? Rect {} : pig_load_rect(run.bytes + kPigHeaderBounds2);
            Point origin
                = request->origin ? *request->origin : Point { run.bounds.left, run.bounds.top };
            set_window_org_ex(run.dc, kept.origin.x + shown.left - origin.x,
                kept.origin.y + shown.top - origin.y, nullptr);
        }
        result = pig_exec(&run, &s_cache.cached, kPigHighestOpcode);
        pig_close(&run);
    }
    if (result == 0 && run.drawings == 1 && run.images == 1 && run.first_cached
        && (request->flags & kPigCacheKeep)) {
        bmcache_promote(int32_t(id));
        trace({ "draw", "cache", "whole" }, { record_number(id) });
    }
    rec_release(id, kReleaseOne);
    return finish(result);
}

int pig_draw_record_clipped(DcHandle dc, RecordId record, const Rect* source,
    const Rect* destination, PigRecordDrawRequest* request)
{
    request->dc = dc;
    request->record = record;
    return pig_clipped_run(*source, *destination, request, pig_draw_record);
}

int pig_draw_offset(
    DcHandle dc, MemHandle picture, int32_t file_slot, uint32_t icon, int32_t dx, int32_t dy)
{
    pig_tables_ensure();
    PigDrawRun run;
    if (pig_open(picture, file_slot, &run) != 0)
        return kPigCannotOpen;
    KeptOrigin kept(dc);
    uint32_t background = pig_set_background_color(kWhite);
    set_window_org_ex(dc, kept.origin.x - dx, kept.origin.y - dy, nullptr);
    pig_style_init(&run.run_style);
    run.style = run.spare_style = &run.run_style;
    run.dc = dc;
    run.rect_routine = copy_rect;
    run.icon = icon;
    int result = pig_exec(&run, &s_cache.silhouette, kPigHighestOpcode);
    pig_close(&run);
    pig_style_free(&run.run_style);
    pig_set_background_color(background);
    return result;
}

void pig_cache_set_hooks(const PigCacheHooks& hooks) { s_cache.hooks = hooks; }
const PigCacheHooks& pig_cache_hooks() { return s_cache.hooks; }

namespace {

// The handlers a table built on the utility table puts in place of the drawing ones.
struct DrawingHandlers {
    PigHandler shape, image, text, ole, media;
};

void build_table(PigHandlerTable& table, const DrawingHandlers& h)
{
    table = *pig_utility_table();
    for (uint16_t op : kShapeOpcodes)
        table.slots[op] = h.shape;
    table.slots[kPigOpImageRecord] = h.image;
    table.slots[kPigOpImage] = h.image;
    table.slots[kPigOpText] = h.text;
    table.slots[kPigOpOle] = h.ole;
    table.slots[kPigOpMedia] = h.media;
}

} // namespace

void pig_cache_tables_init()
{
    build_table(s_cache.cached,
        { cached_shape, cached_image, cached_embedded, cached_embedded, cached_media });
    build_table(s_cache.silhouette,
        { silhouette_shape, silhouette_image, silhouette_text, silhouette_ole, silhouette_media });
}

void pig_cache_tables_free()
{
    KeptDcs& dcs = s_cache.dcs;
    INVARIANT(!dcs.in_use); // no run is drawing with the pair while the tables go
    if (dcs.resets == dc_reset_count())
        free_memory_dcs(dcs.image, dcs.mask);
    dcs = KeptDcs {};
    pig_table_clear(&s_cache.cached);
    pig_table_clear(&s_cache.silhouette);
}

const PigHandlerTable* pig_cached_table() { return &s_cache.cached; }
const PigHandlerTable* pig_silhouette_table() { return &s_cache.silhouette; }
