/*
 * Converts between a media object and its stored record and computes where media is drawn. read
 * parses the 56-byte header through fields_of, checks the element kind and that both parts lie
 * inside the bytes, builds and binds the element, and then takes the type name, additional data
 * and fit. write_size and write produce the same layout, with the element always at offset 56 and
 * the additional data right after it. media_place turns a fit mode and alignment into source and
 * destination rectangles, and media_ink_code maps a member's ink mode to a sprite ink code.
 */
#include "runtime/plugins/media/media_object.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/nodes/node_attr.h"

#include <algorithm>
#include <cstring>

namespace {

// The header's numeric fields at their fixed offsets; the 32 type-name bytes at offset 4 are
// copied separately by read.
struct StoredFields {
    int32_t version;
    int16_t kind;
    uint32_t element_size, element_offset, additional_size, additional_offset;
    uint8_t fit, alignment;
};

// Reads bytes up to offset 55, so callers check for at least kMediaObjectHeaderSize bytes first.
StoredFields fields_of(const uint8_t* data)
{
    StoredFields f {};
    f.version = int32_t(plat::load_u32le(data));
    f.kind = int16_t(plat::load_u16le(data + 36));
    f.element_size = plat::load_u32le(data + 38);
    f.element_offset = plat::load_u32le(data + 42);
    f.additional_size = plat::load_u32le(data + 46);
    f.additional_offset = plat::load_u32le(data + 50);
    f.fit = data[54];
    f.alignment = data[55];
    return f;
}

// A part at offset of size lies within the bytes, after the header.
bool part_fits(uint32_t offset, uint32_t size, size_t length)
{
    // The sum is taken in 64 bits so a huge size cannot wrap past the length check; offset 56 and
    // size 10 fit in 66 bytes but not in 65.
    return offset >= kMediaObjectHeaderSize && uint64_t(offset) + size <= length;
}

// Moves by the whole (far side) or half (centre, toward zero) of the difference.
int32_t align_offset(int position, int32_t difference)
{
    // Position 0 stays put; for centring, a difference of -5 gives -2.
    return position == 1 ? difference / 2 : position == 2 ? difference : 0;
}

} // namespace

MediaObject::MediaObject() = default;

MediaObject::~MediaObject()
{
    if (additional_)
        mem_free(additional_);
}

uint64_t MediaObject::stored_size(const uint8_t* data, size_t length) const
{
    if (!data || length < kMediaObjectHeaderSize)
        return 0;
    StoredFields f = fields_of(data);
    // Element offset 56, element size 100 and additional size 20 give 176; any pad byte written
    // after the additional data is not counted.
    return uint64_t(f.element_size) + f.additional_size + f.element_offset;
}

int MediaObject::read(const uint8_t* data, size_t size)
{
    if (!data || size < kMediaObjectHeaderSize)
        return kErrFileDamaged;
    StoredFields f = fields_of(data);
    version_ = f.version;
    // The version is kept and the old element is dropped before any check, so a failed read leaves
    // the object without an element.
    element_.reset();
    if (int error = media_kind_error(f.kind))
        return error;
    if ((f.element_size && !part_fits(f.element_offset, f.element_size, size))
        || (f.additional_size && !part_fits(f.additional_offset, f.additional_size, size)))
        return kErrFileDamaged;
    // kMediaNone makes no element; an element part of size 0 is read from the record's start with
    // length 0.
    if (f.kind != kMediaNone) {
        std::unique_ptr<MediaElement> element(media_element_new(f.kind));
        if (!element)
            return kErrOutOfMemory;
        // The element is bound to the current icon_, so set_icon has to come before read.
        if (int error = element->bind(icon_, 0))
            return error;
        const uint8_t* part = f.element_size ? data + f.element_offset : data;
        if (int error = element->read(part, f.element_size))
            return error;
        element_ = std::move(element);
    }
    char name[kMediaTypeNameSize];
    std::memcpy(name, data + 4, sizeof name);
    // Forces termination when all 32 stored name bytes are used.
    name[sizeof name - 1] = '\0';
    set_type_name(name);
    // A failure here drops the new element, but the type name has already been replaced.
    if (int error = set_additional(data + f.additional_offset, f.additional_size)) {
        element_.reset();
        return error;
    }
    fit_ = f.fit;
    alignment_ = f.alignment;
    return kErrOk;
}

uint64_t MediaObject::write_size(int flags)
{
    uint64_t size
        = kMediaObjectHeaderSize + (element_ ? element_->write_size(flags) : 0) + additional_size_;
    // Rounds up to an even size: a 56-byte header, no element and 7 additional bytes give 63,
    // written as 64.
    return size + (size & 1);
}

int MediaObject::write(uint8_t* out, size_t size, int flags)
{
    uint64_t element_size = element_ ? element_->write_size(flags) : 0;
    uint64_t total = kMediaObjectHeaderSize + element_size + additional_size_;
    // Totals above 0x7FFFFFFF are refused because the size and offset fields are 32-bit.
    if (!out || size < total || total > 0x7FFFFFFF)
        return kErrBadValue;
    // Zeroing the header leaves the name bytes after the copied string at 0.
    std::memset(out, 0, kMediaObjectHeaderSize);
    plat::store_u32le(out, uint32_t(kMediaObjectVersion));
    std::memcpy(out + 4, type_name_, std::strlen(type_name_));
    plat::store_u16le(out + 36, uint16_t(element_ ? element_->kind() : int16_t(kMediaNone)));
    plat::store_u32le(out + 38, uint32_t(element_size));
    plat::store_u32le(out + 42, uint32_t(kMediaObjectHeaderSize));
    plat::store_u32le(out + 46, uint32_t(additional_size_));
    plat::store_u32le(out + 50, uint32_t(kMediaObjectHeaderSize + element_size));
    out[54] = fit_;
    out[55] = alignment_;
    if (element_) {
        if (int error = element_->write(out + kMediaObjectHeaderSize, size_t(element_size), flags))
            return error;
    }
    if (additional_size_) {
        // The handle is locked only for the copy and must be locked to give a pointer.
        MemLock lock(additional_);
        if (!lock.get())
            return kErrOutOfMemory;
        std::memcpy(out + kMediaObjectHeaderSize + element_size, lock.get(), additional_size_);
    }
    // The pad byte is written only when the buffer has room for it.
    if ((total & 1) && size > total)
        out[total] = 0;
    return kErrOk;
}

int MediaObject::set_icon(IconId icon)
{
    icon_ = icon;
    return 0;
}

// The base class answers from the icon's header attribute, and subclasses may override it.
int MediaObject::watches_path() { return node_get_attr(icon_, kAttrWatchesPath) ? 1 : 0; }

int MediaObject::media_size(int32_t* out)
{
    if (!element_) {
        if (out)
            *out = 0;
        return 0;
    }
    return element_->media_size(out);
}

MediaElement* MediaObject::set_element(MediaElement* element, bool delete_old)
{
    // Releasing first keeps reset from destroying the old element, so it can be handed back.
    MediaElement* old = element_.release();
    element_.reset(element);
    if (delete_old) {
        delete old;
        return nullptr;
    }
    return old;
}

void MediaObject::set_type_name(const char* name)
{
    str_copy_bounded(type_name_, name ? name : "", int(sizeof type_name_));
}

int MediaObject::set_additional(const uint8_t* data, size_t size)
{
    if (additional_)
        mem_free(additional_);
    additional_ = MemHandle {};
    additional_size_ = 0;
    if (size == 0)
        return kErrOk;
    additional_ = mem_alloc_copy(data, size);
    if (!additional_)
        return kErrOutOfMemory;
    additional_size_ = size;
    return kErrOk;
}

void MediaObject::set_fit(uint8_t fit, uint8_t alignment)
{
    fit_ = fit;
    alignment_ = alignment;
}

bool MediaObject::source_rect(plat::Rect* out) const
{
    if (out)
        *out = has_source_ ? source_ : plat::Rect {};
    return has_source_;
}

void MediaObject::set_source_rect(const plat::Rect* rect)
{
    // A null rect clears the source and stores an empty rectangle.
    has_source_ = rect != nullptr;
    source_ = rect ? *rect : plat::Rect {};
}

int MediaObject::format(char* buffer, size_t size)
{
    if (!element_) {
        if (buffer && size > 0)
            buffer[0] = '\0';
        return kErrMediaNotFound;
    }
    return element_->format(buffer, size);
}

int MediaObject::sound_from_record(IconId icon)
{
    set_icon(icon);
    // Unlike sound_from_file, this does not consult prepare_replace before replacing the element.
    std::unique_ptr<MediaElement> element(media_element_new(kMediaChunks));
    if (!element)
        return kErrOutOfMemory;
    if (int error = element->bind(icon, 0))
        return error;
    element->set_format(kStoredSoundFormat);
    element_ = std::move(element);
    return kErrOk;
}

int MediaObject::sound_from_file(ChunkList chunks, bool keep_format)
{
    // A nonzero answer stops the call before the element changes.
    if (int stop = prepare_replace())
        return stop;
    char format[kMediaFormatSize];
    str_copy_bounded(format, kStoredSoundFormat, int(sizeof format));
    // With keep_format, the current element's format overwrites the stored-sound default before
    // that element is replaced.
    if (keep_format && element_)
        element_->format(format, sizeof format);
    std::unique_ptr<MediaElement> element(media_element_new(kMediaHandle));
    if (!element)
        return kErrOutOfMemory;
    element->set_handle(chunks);
    element->set_format(format);
    element_ = std::move(element);
    return kErrOk;
}

MediaPlacement media_place(
    uint8_t fit, uint8_t alignment, const plat::Rect& bounds, const plat::Rect& natural)
{
    // Alignment 5 gives column 2 (far side) and row 1 (centre).
    int column = alignment % 3;
    int row = (alignment / 3) % 3;
    MediaPlacement p { natural, bounds };
    // kFitScale and any unknown mode keep the whole natural rectangle as source and the bounds as
    // destination.
    if (fit == kFitNatural) {
        // Bounds 100 wide and media 60 wide, centred, give dx 20.
        int32_t dx = align_offset(column, bounds.width() - natural.width());
        int32_t dy = align_offset(row, bounds.height() - natural.height());
        p.dest = { bounds.left + dx, bounds.top + dy, bounds.left + dx + natural.width(),
            bounds.top + dy + natural.height() };
    } else if (fit == kFitCrop) {
        // Per axis: a window of the media when the bounds are smaller, else the whole media
        // placed inside the bounds.
        auto axis = [](int position, int32_t b0, int32_t b1, int32_t n0, int32_t n1, int32_t& s0,
                        int32_t& s1, int32_t& d0, int32_t& d1) {
            int32_t b = b1 - b0;
            int32_t n = n1 - n0;
            // Bounds 50 wide and media 80 wide, centred: the source starts 15 into the media,
            // spans 50, and the destination is the whole bounds.
            if (b < n) {
                s0 = n0 + align_offset(position, n - b);
                s1 = s0 + b;
                d0 = b0;
                d1 = b1;
            } else {
                s0 = n0;
                s1 = n1;
                d0 = b0 + align_offset(position, b - n);
                d1 = d0 + n;
            }
        };
        axis(column, bounds.left, bounds.right, natural.left, natural.right, p.source.left,
            p.source.right, p.dest.left, p.dest.right);
        axis(row, bounds.top, bounds.bottom, natural.top, natural.bottom, p.source.top,
            p.source.bottom, p.dest.top, p.dest.bottom);
    }
    return p;
}

plat::Rect media_fill_empty_bounds(const plat::Rect& bounds, int32_t width, int32_t height)
{
    // Bounds are kept only when both extents are nonzero; a zero width or height takes the media's
    // size from the left-top corner.
    if (bounds.left != bounds.right && bounds.top != bounds.bottom)
        return bounds;
    return { bounds.left, bounds.top, bounds.left + width, bounds.top + height };
}

int32_t media_ink_code(int ink_mode)
{
    // Ink modes not listed give code 0.
    switch (ink_mode) {
    case 0: return 8;
    case 1: return 36;
    case 2: return 1000;
    case 3: return 3;
    case 7: return 9;
    case 100: return 1001;
    case 101: return 1002;
    default: return 0;
    }
}
