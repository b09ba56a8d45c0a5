#include "runtime/plugins/media_sound.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/base/module_bus.h"
#include "runtime/engine/piece_session.h"
#include "runtime/engine/sound_player.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/varpath.h"
#include "runtime/plugins/media_member.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

namespace {

constexpr size_t kRiffHeadSize = 44;

// Sound icons' media objects kept from Preload to Unload or the piece's close.
std::map<IconId, std::unique_ptr<SoundMediaObject>> s_kept;

// The element's bytes, whole.
int read_all(MediaObject& object, std::vector<uint8_t>& out)
{
    if (!object.element())
        return kErrMediaNotFound;
    int32_t length = 0;
    if (int r = object.media_size(&length))
        return r;
    IQovStream* stream = nullptr;
    if (int r = object.element()->open_stream(&stream))
        return r;
    int r = 0;
    out.assign(size_t(std::max(length, 0)), 0);
    int32_t got = 0;
    if (stream->vtbl->Open(stream, 0, 0) != QOV_OK) {
        r = kErrOutOfMemory;
    } else {
        if (stream->vtbl->Read(stream, out.data(), length, &got) != QOV_OK || got != length)
            r = kErrFileDamaged;
        stream->vtbl->Close(stream);
    }
    stream->vtbl->Release(stream);
    return r;
}

// The outside file's bytes, whole: the file the path's value names.
int read_outside(MediaObject& object, std::vector<uint8_t>& out)
{
    FileSpec* fspec = object.element() ? object.element()->file_spec() : nullptr;
    if (!fspec)
        return kErrMediaMissing;
    FileHandle file = file_open(fspec, kFileModeReadOnly);
    fspec_free(fspec);
    if (!file)
        return kErrMediaMissing;
    int64_t length = file_length(file.handle, file.kind);
    int r = 0;
    if (length < 0 || length > INT32_MAX) {
        r = kErrFileDamaged;
    } else {
        out.assign(size_t(length), 0);
        if (file_read(file.handle, file.kind, out.data(), int32_t(length), kFileBegin, 0)
            != int32_t(length))
            r = kErrFileDamaged;
    }
    file_close(file.handle, file.kind);
    return r;
}

constexpr char kWaveFormat[] = "kQovCfFormat_WAVE";

bool is_wave(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0
        && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// A WAVE file the icon's inline data holds is what the player plays: the element holds those
// bytes themselves (kind 6), read from the stored form an element of that kind has.
int wave_element(SoundMediaObject& object, const std::vector<uint8_t>& wave)
{
    if (wave.size() > uint32_t(0x7FFFFFFF))
        return kErrOutOfMemory;
    VarPath none;
    pfs_varpath_init(&none);
    size_t path_size = pfs_varpath_size(&none, 0);
    std::vector<uint8_t> stored(path_size + kMediaBlobAddition + wave.size(), 0);
    if (pfs_varpath_write(&none, stored.data(), path_size, 0) != 0)
        return kErrOutOfMemory;
    uint8_t* own = stored.data() + path_size;
    std::memcpy(own + 4, kWaveFormat, sizeof kWaveFormat);
    plat::store_u32le(own + 4 + kMediaFormatSize, uint32_t(wave.size()));
    std::memcpy(own + kMediaBlobAddition, wave.data(), wave.size());
    std::unique_ptr<MediaElement> element(media_element_new(kMediaBlob));
    if (!element)
        return kErrOutOfMemory;
    if (int r = element->read(stored.data(), stored.size()))
        return r;
    (void)object.set_element(element.release(), true);
    return 0;
}

// The element for the icon's sound when nothing is kept: the outside file (property 73) before
// the chunk records, as the opening orders them.
int sound_element(SoundMediaObject& object, IconId icon)
{
    std::vector<uint8_t> path;
    if (!node_prop_bytes(icon, kPropSoundFile, path) || path.empty())
        return object.sound_from_record(icon);
    std::unique_ptr<MediaElement> element(media_element_new(kMediaPath));
    if (!element)
        return kErrOutOfMemory;
    if (int r = element->bind(icon, kPropSoundFile))
        return r;
    (void)object.set_element(element.release(), true);
    return 0;
}

// The stored sound: the 48-byte header (bits per sample at 24, channels at 26, the rate by
// code at 27 or the f64 at 28), then little-endian PCM.
int wave_of_stored(const std::vector<uint8_t>& stored, std::vector<uint8_t>& image)
{
    // Inline data may hold a WAVE file as it stands.
    if (is_wave(stored)) {
        image = stored;
        return 0;
    }
    if (stored.size() < kSoundHeaderSize)
        return kErrFileDamaged;
    const uint8_t* head = stored.data();
    uint16_t bits = head[24];
    uint16_t channels = head[26];
    int32_t rate = sound_header_rate(head, kSoundHeaderSize);
    if ((bits != 8 && bits != 16) || channels < 1 || channels > 2 || rate <= 0)
        return kErrFileDamaged;
    uint32_t block = uint32_t(channels * bits / 8);
    size_t samples = (stored.size() - kSoundHeaderSize) / block * block;
    image.clear();
    image.reserve(kRiffHeadSize + samples);
    plat::ByteWriter w(image);
    w.bytes("RIFF", 4);
    w.u32le(uint32_t(36 + samples));
    w.bytes("WAVEfmt ", 8);
    w.u32le(16);
    w.u16le(1);
    w.u16le(channels);
    w.u32le(uint32_t(rate));
    w.u32le(uint32_t(rate) * block);
    w.u16le(uint16_t(block));
    w.u16le(bits);
    w.bytes("data", 4);
    w.u32le(uint32_t(samples));
    w.bytes(stored.data() + kSoundHeaderSize, samples);
    return 0;
}

constexpr SoundMediaHooks kHooks { media_sound_open };

} // namespace

int media_sound_open(IconId icon, std::vector<uint8_t>& image)
{
    SoundMediaObject fresh;
    MediaObject* object = media_sound_kept(icon);
    if (!object) {
        object = &fresh;
        (void)fresh.set_icon(icon);
        if (int r = sound_element(fresh, icon))
            return r;
    }
    // The importer has the say: a sound no importer reads does not play.
    MediaInfo info {};
    if (int r = media_obj_info(object, &info, sizeof info))
        return r;
    std::vector<uint8_t> stored;
    bool outside = object->element() && object->element()->kind() == kMediaPath;
    if (int r = outside ? read_outside(*object, stored) : read_all(*object, stored))
        return r;
    return wave_of_stored(stored, image);
}

int media_sound_keep(IconId icon, int flag)
{
    if (s_kept.count(icon))
        return 0;
    auto object = std::make_unique<SoundMediaObject>();
    if (int r = object->set_icon(icon))
        return r;
    std::vector<uint8_t> inline_data;
    bool stored = node_prop_bytes(icon, kPropSoundData, inline_data) && !inline_data.empty();
    if (stored && is_wave(inline_data)) {
        if (int r = wave_element(*object, inline_data))
            return r;
    } else if (stored && object->read(inline_data.data(), inline_data.size()) == 0
        && object->element()) {
        // the inline data is a stored media object
    } else if (std::vector<uint8_t> path;
               (node_prop_bytes(icon, kPropSoundFile, path) && !path.empty())
               || node_chunks_total_size(icon) > 0) {
        if (int r = sound_element(*object, icon))
            return r;
    } else {
        return kErrMediaMissing;
    }
    if (int r = object->preload(flag))
        return r;
    s_kept[icon] = std::move(object);
    return 0;
}

SoundMediaObject* media_sound_kept(IconId icon)
{
    auto it = s_kept.find(icon);
    return it == s_kept.end() ? nullptr : it->second.get();
}

void media_sound_release(IconId icon)
{
    for (auto it = s_kept.begin(); it != s_kept.end();) {
        if (icon != IconId(-1) && it->first != icon) {
            ++it;
            continue;
        }
        (void)it->second->unload();
        it = s_kept.erase(it);
    }
}

void media_sound_install(bool on)
{
    sound_set_media_hooks(on ? &kHooks : nullptr);
    // The kept objects read the piece's records: they go before its files close.
    if (on)
        bus_listen({ BusEvent::piece_closing, kCloseRankSounds, "sound media",
            [](int) { media_sound_release(IconId(-1)); } });
    else
        bus_forget(BusEvent::piece_closing, "sound media");
    if (!on)
        media_sound_release(IconId(-1));
}
