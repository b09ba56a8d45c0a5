// The images of picture streams: opcode 101 holds its image (and mask) inside the stream
// record, opcode 96 in a record of the picture's file, with a hit mask in the stream record.
// An image is a 40-byte BITMAPINFOHEADER and its bits, coloured by the run's last colour
// table; a mask is a 1-bit image with two colour entries of its own. Every offset, header and
// the bits behind it are checked against the bytes that hold them before anything is read.
#pragma once
#include "platform/gdi/dib.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/store/rec_types.h"

#include <cstdint>
#include <span>
#include <vector>

// Compressions of 1-bit images that the runtime codes with the run-length escapes: each
// nibble (3) or byte (4) of a run or literal holds 4 or 8 pixels, a set bit being entry 1.
constexpr uint32_t kPigMonoRle4 = 3;
constexpr uint32_t kPigMonoRle8 = 4;

// A mask's two colour entries, behind its header.
constexpr size_t kMaskColorsSize = 8;
// DSxn: an image drawn in mode 2 inverts what it is drawn on.
constexpr uint32_t kRopImageXor = 0x990066;

// Where an image record's parts are.
struct PigImageRecord {
    bool in_record = false; // 96: the image and its mask are in another record
    RecordId id = 0;
    Rect source {}, destination {}, hit_rect {};
    int64_t mask_offset = -1; // from the start of the bytes that hold it; -1 none
    int64_t image_offset = 0;
    int64_t hit_offset = -1; // 96 only: in the stream record; -1 none
};
void pig_image_record(const PigStream* stream, PigImageRecord& out);

// One image or mask as found.
struct PigImage {
    plat::DibHeader header;
    std::span<const uint8_t> header_bytes; // the 40 bytes
    std::span<const uint8_t> colors; // masks: their two entries
    std::span<const uint8_t> bits; // to the end of what holds them
};
enum class PigImageCheck { ok, empty, damaged };
// Checks the image (or mask) at offset of area: a plain or run-length header whose bits lie
// inside the area. empty: height or width 0, nothing to draw.
PigImageCheck pig_image_read(
    std::span<const uint8_t> area, int64_t offset, bool mask, PigImage& out);

// The image as something the DIB routines take: compressions 3 and 4 decoded into 1-bit rows
// (storage holds them), others as they are. False for a damaged run-length stream.
bool pig_image_plain(const PigImage& image, std::vector<uint8_t>& storage, PigImage& out);

// When one height is a whole multiple of the other, the source follows the clipped
// destination out (rounded up) and the destination becomes out, so that a clipped part is
// drawn from the rows it shows; otherwise both stay whole.
void pig_cut_source(Rect& source, Rect& destination, const Rect& out);
// Whether pig_cut_source cuts these two: the destination then becomes out.
bool pig_source_cuts(const Rect& source, const Rect& destination);

// An image as its record holds it, ready for the DIB routines (run-length forms decoded).
struct PigPreparedImage {
    PigImage image;
    PigImage mask;
    bool has_mask = false;
    std::vector<uint8_t> storage, mask_storage;
};
// prepare's answer for an image of height or width 0: nothing to draw, not an error.
constexpr int kPigNothingToDraw = -1;
// 0, kPigNothingToDraw, 11 for damage, or 4 for an image of 8 bits or fewer when the run had
// no colour table of its own (fresh_table: it was just made).
[[nodiscard]] int pig_image_prepare(bool fresh_table, const PigImageRecord& rec,
    std::span<const uint8_t> area, PigPreparedImage& out);

// The run's colour-table block behind the image's header (a BITMAPINFO for the DIB routines).
std::vector<uint8_t> pig_image_info(const DrawStyle* style, const plat::DibHeader& header);
void pig_info_set_entry(std::vector<uint8_t>& info, int index, uint32_t colorref);
bool pig_info_entry_white(const std::vector<uint8_t>& info, int index);

// StretchDIBits of image (source clamped to it) into the destination; a failed call is
// repeated while memory can be freed and the destination shows. 0 or 4.
struct PigBlit {
    plat::DcHandle dc;
    Rect destination;
    Rect source;
};
[[nodiscard]] int pig_image_stretch(const PigBlit& b, const PigImage& image,
    const std::vector<uint8_t>& info, uint32_t usage, uint32_t rop);

struct PigDrawRun;
// Where the run draws the image: the blit after the run's rectangle routine (the source cut
// with it) and the image read. 0 with both filled, kPigNothingToDraw when nothing shows, else
// prepare's error.
[[nodiscard]] int pig_image_place(PigDrawRun* run, bool fresh_table, const PigImageRecord& rec,
    std::span<const uint8_t> area, PigBlit& b, PigPreparedImage& prepared);

// Hands the image of the run's record (96 or 101) to the drawer with the bytes that hold it:
// the stream record, or the image record fetched from the picture's file (15 when missing) and
// released after.
using PigImageDrawer
    = int (*)(PigDrawRun* run, const PigImageRecord& rec, std::span<const uint8_t> area);
[[nodiscard]] int pig_image_run(PigDrawRun* run, PigImageDrawer drawer);

// Colours 0x00RRGGBB of a COLORREF and of a colour entry (blue, green, red, 0).
uint32_t pig_entry_rgb(const uint8_t* entry);
