// Media objects: the runtime's handle on one piece of plug-in media shown on the stage or played
// as sound. One owns at most one media element, knows its icon, keeps a type name, optional
// additional data and how the media is fitted into its rectangle, and is stored as one record.
//
// Stored record (little-endian): i32 version (written 2), char[32] type name, i16 element kind,
// i32 element size, i32 element offset (written 56), i32 additional size, i32 additional offset
// (56 + element size), u8 fit mode, u8 alignment; the element's part and the additional data at
// their offsets. A record of odd length is written with a pad byte that its stored size (the sum
// of the three size and offset fields) does not count; readers use the stored offsets.
#pragma once
#include "platform/kernel/geometry.h"
#include "runtime/base/mem.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/plugins/media/media_element.h"

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr size_t kMediaObjectHeaderSize = 56;
constexpr size_t kMediaTypeNameSize = 32;
constexpr int32_t kMediaObjectVersion = 2;
constexpr int32_t kMediaPlayRateOne = 0x10000; // 1.0 in 16.16
constexpr size_t kMediaInfoFormatSize = 40;
// The format of the runtime's stored sound: the 48-byte header, then the samples.
constexpr char kStoredSoundFormat[] = "kQovCfFormat_V3Snd";
// The header attribute that says a media object follows changes of its path expression.
constexpr uint32_t kAttrWatchesPath = 0x02030520;

enum MediaFit : uint8_t {
    kFitScale = 0,
    kFitCrop = 1,
    kFitNatural = 2,
};

class MediaObject {
public:
    MediaObject();
    virtual ~MediaObject();
    MediaObject(const MediaObject&) = delete;
    MediaObject& operator=(const MediaObject&) = delete;

    // The sum of the three size and offset fields at data (0 when fewer than 56 bytes).
    uint64_t stored_size(const uint8_t* data, size_t length) const;
    // Rebuilds the object: 0, 5000 for a wrong kind or parts outside the bytes, 8, or the
    // element's error (the object is then left without an element).
    int read(const uint8_t* data, size_t size);
    uint64_t write_size(int flags);
    // Writes write_size(flags) bytes into out (size bytes): 0 or the element's error; 8004 for
    // no room.
    int write(uint8_t* out, size_t size, int flags);
    int set_icon(IconId icon);
    virtual int prepare_replace() { return 0; }
    virtual int watches_path();
    int preload(int flag) { return element_ ? element_->preload(flag) : 0; }
    int unload() { return element_ ? element_->unload() : 0; }
    int request() { return element_ ? element_->request() : 0; }
    int32_t version() const { return version_; }
    // Makes the asset and the sprite of the element into the member record (media_member.h)
    // and, with flag set, appends the record to the list: 0, 8006 without an element, or what
    // attach_failed answers for the failure.
    int attach(int flag, uint8_t* record, DisplayList* list);
    virtual int attach_failed(uint8_t* record, DisplayList* list, int status)
    {
        (void)record, (void)list;
        return status;
    }
    virtual int32_t play_rate() { return kMediaPlayRateOne; }
    virtual int32_t play_count() { return 1; }
    int media_size(int32_t* out);

    // The element (owned), replaced; the old one is destroyed when asked, else handed back
    // to the caller through the answer.
    MediaElement* set_element(MediaElement* element, bool delete_old);
    MediaElement* element() const { return element_.get(); }
    IconId icon() const { return icon_; }
    const char* type_name() const { return type_name_; }
    void set_type_name(const char* name);
    // Copies the additional data (size 0 drops it): 0 or 8.
    int set_additional(const uint8_t* data, size_t size);
    size_t additional_size() const { return additional_size_; }
    MemHandle additional() const { return additional_; }
    uint8_t fit() const { return fit_; }
    uint8_t alignment() const { return alignment_; }
    void set_fit(uint8_t fit, uint8_t alignment);
    bool source_rect(plat::Rect* out) const;
    void set_source_rect(const plat::Rect* rect);
    int format(char* buffer, size_t size);

    // The Sound executor's elements: the icon's chunk records, or a chunk list handed over
    // (with the current format or the stored sound's). 0, 8, or prepare_replace's answer.
    int sound_from_record(IconId icon);
    int sound_from_file(ChunkList chunks, bool keep_format);

private:
    std::unique_ptr<MediaElement> element_;
    IconId icon_ = 0;
    char type_name_[kMediaTypeNameSize] = {};
    size_t additional_size_ = 0;
    MemHandle additional_ {};
    uint8_t fit_ = kFitScale;
    uint8_t alignment_ = 0;
    bool has_source_ = false;
    plat::Rect source_ {};
    int32_t version_ = 0;
};

// Where media is drawn from and to: source is the media's part shown, dest where it goes.
struct MediaPlacement {
    plat::Rect source;
    plat::Rect dest;
};
// Places media of the natural rectangle into bounds by fit mode and alignment (0 to 8: column
// alignment % 3, row alignment / 3; centring truncated toward zero).
MediaPlacement media_place(
    uint8_t fit, uint8_t alignment, const plat::Rect& bounds, const plat::Rect& natural);
// Empty bounds take the media's size from their left-top corner.
plat::Rect media_fill_empty_bounds(const plat::Rect& bounds, int32_t width, int32_t height);
// The sprite's ink code for a member's ink mode.
int32_t media_ink_code(int ink_mode);
