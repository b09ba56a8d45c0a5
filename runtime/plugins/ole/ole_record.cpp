/*
 * Reads, checks, builds and byte-swaps the stored OLE record. ole_record_read parses the 42-byte
 * header with read_header, checks every offset and size with layout_fits and the picture's bitmap
 * header with picture_fits, and only then hands back spans into the caller's bytes.
 * ole_record_assemble writes the same layout, with the storage at 42 and the picture after it.
 * ole_record_swap converts the header and the picture's BITMAPINFOHEADER between byte orders. It
 * runs the checks only on the native-order bytes, so offsets are trusted only when read in native
 * order.
 */
#include "runtime/plugins/ole/ole_record.h"

#include "platform/kernel/byte_io.h"
#include "runtime/display/draw/dib.h"
#include "runtime/store/swap.h"

namespace {

// Only a 40-byte BITMAPINFOHEADER is accepted; picture_fits refuses any other header size, and the
// swap leaves a shorter picture unconverted.
constexpr uint32_t kDibHeaderSize = 40;
constexpr int32_t kMaxSide = 4096;
constexpr uint32_t kMaxColors = 256;

// u32 total, i16 0, u32 0, four i16 bounds, four i16 settings, four u32 offsets and sizes.
constexpr uint8_t kOleHeaderLayout[]
    = { kSwapU32, kSwapU16, kSwapU32, kSwapU16, kSwapU16, kSwapU16, kSwapU16, kSwapU16, kSwapU16,
          kSwapU16, kSwapU16, kSwapU32, kSwapU32, kSwapU32, kSwapU32, kSwapEnd };
// BITMAPINFOHEADER: size, width, height, planes, bit count, then six u32.
constexpr uint8_t kPictureLayout[] = { kSwapU32, kSwapU32, kSwapU32, kSwapU16, kSwapU16, kSwapU32,
    kSwapU32, kSwapU32, kSwapU32, kSwapU32, kSwapU32, kSwapEnd };

// Reads the header in stored order: the total, six skipped bytes (the i16 and u32 zero words), the
// four bounds, the four settings, then the picture's offset and size before the storage's, 42
// bytes in all. On a short buffer the reader's failed flag is set, which the caller must test.
OleRecordHeader read_header(plat::ByteReader& r)
{
    OleRecordHeader h;
    h.total = r.u32le();
    r.skip(6);
    h.left = r.i16le(), h.top = r.i16le(), h.right = r.i16le(), h.bottom = r.i16le();
    h.trigger = r.i16le(), h.trigger_verb = r.i16le(), h.option = r.i16le();
    h.as_icon = r.i16le();
    h.picture_offset = r.u32le(), h.picture_size = r.u32le();
    h.storage_offset = r.u32le(), h.storage_size = r.u32le();
    return h;
}

// The offsets and sizes against the total and the bytes there (compared by subtraction). A
// picture never lies over the header: converting one would undo the other.
bool layout_fits(const OleRecordHeader& h, size_t size)
{
    // Each size is compared with what remains after its offset instead of adding the two, so a
    // huge offset plus size cannot wrap. With a total of 100 and the storage at 42, a storage size
    // of 58 fits and 59 does not.
    return h.total >= kOleHeaderSize && h.total <= size && h.storage_offset == kOleHeaderSize
        && h.storage_size <= h.total - h.storage_offset && h.picture_offset <= h.total
        && h.picture_size <= h.total - h.picture_offset
        && (h.picture_size == 0 || h.picture_offset >= kOleHeaderSize);
}

// The checks on the picture beyond dib_parts': one header size, sides and colours bounded.
bool picture_fits(std::span<const uint8_t> picture)
{
    // A record without a picture passes, and the caller gets an empty span.
    if (picture.empty())
        return true;
    plat::ByteReader r(picture.data(), picture.size());
    // Reads only the fields the checks use. It steps over the planes (2 bytes) and the four u32
    // from compression to vertical resolution (16 bytes). A picture shorter than these fields
    // fails through r.failed().
    uint32_t header_size = r.u32le();
    int32_t width = r.i32le(), height = r.i32le();
    r.skip(2);
    uint16_t bit_count = r.u16le();
    r.skip(16);
    uint32_t colors_used = r.u32le();
    // A zero or negative height is refused along with sides over 4096, so only positive heights
    // pass here.
    if (r.failed() || header_size != kDibHeaderSize || width <= 0 || width > kMaxSide || height <= 0
        || height > kMaxSide || colors_used > kMaxColors)
        return false;
    switch (bit_count) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    // dib_parts makes the remaining check of the colour table and bits against the picture's size.
    DibParts parts;
    return dib_parts(picture, parts);
}

} // namespace

// Nothing is written to out until every check has passed, and its spans point into bytes, which
// must outlive it.
bool ole_record_read(std::span<const uint8_t> bytes, OleRecord& out)
{
    plat::ByteReader r(bytes.data(), bytes.size());
    OleRecordHeader h = read_header(r);
    if (r.failed() || !layout_fits(h, bytes.size()))
        return false;
    std::span<const uint8_t> picture = bytes.subspan(h.picture_offset, h.picture_size);
    if (!picture_fits(picture))
        return false;
    out.header = h;
    out.storage = bytes.subspan(h.storage_offset, h.storage_size);
    out.picture = picture;
    return true;
}

std::vector<uint8_t> ole_record_assemble(const OleRecordHeader& settings,
    std::span<const uint8_t> storage, std::span<const uint8_t> picture)
{
    std::vector<uint8_t> out;
    out.reserve(kOleHeaderSize + storage.size() + picture.size());
    plat::ByteWriter w(out);
    // The total and the offsets follow from the parts. With 100 storage bytes and a 200-byte
    // picture the total is 342, the picture lies at 142 and the storage at 42.
    w.u32le(uint32_t(kOleHeaderSize + storage.size() + picture.size()));
    // These are the two zero words that read_header skips.
    w.u16le(0);
    w.u32le(0);
    for (int16_t v : { settings.left, settings.top, settings.right, settings.bottom,
             settings.trigger, settings.trigger_verb, settings.option, settings.as_icon })
        w.u16le(uint16_t(v));
    w.u32le(uint32_t(kOleHeaderSize + storage.size()));
    w.u32le(uint32_t(picture.size()));
    w.u32le(kOleHeaderSize);
    w.u32le(uint32_t(storage.size()));
    w.bytes(storage.data(), storage.size());
    w.bytes(picture.data(), picture.size());
    return out;
}

// Returns 4 for a null record, and 11 for a record shorter than the header or one that does not
// hold together.
int ole_record_swap(uint8_t* record, size_t size, int to_native)
{
    if (!record)
        return 4;
    if (size < kOleHeaderSize)
        return 11;
    SwapScope scope(to_native);
    std::span<const uint8_t> bytes(record, size);
    OleRecord checked;
    // Out of native order: the record is checked while its offsets are still readable. The picture
    // header is converted before the record header, whose offsets locate it.
    if (!to_native) {
        if (!ole_record_read(bytes, checked))
            return 11;
        if (checked.header.picture_size)
            (void)swap_by_descriptor(record + checked.header.picture_offset,
                checked.header.picture_size, kPictureLayout);
        (void)swap_by_descriptor(record, size, kOleHeaderLayout);
        return 0;
    }
    (void)swap_by_descriptor(record, size, kOleHeaderLayout);
    plat::ByteReader r(record, size);
    OleRecordHeader h = read_header(r);
    if (!layout_fits(h, size))
        return 11;
    // A picture too short for its header is left alone; the check below refuses it.
    if (h.picture_size >= kDibHeaderSize)
        (void)swap_by_descriptor(record + h.picture_offset, h.picture_size, kPictureLayout);
    // This last read checks the converted picture, because bytes views the memory that was just
    // converted.
    return ole_record_read(bytes, checked) ? 0 : 11;
}
