#include "runtime/plugins/media/media_sound.h"

#include "platform/kernel/byte_io.h"
#include "platform/sound/wave.h"
#include "runtime/base/errcode.h"
#include "runtime/base/module_bus.h"
#include "runtime/calc/code/detok.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/varpath.h"
#include "runtime/plugins/media/media_member.h"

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

constexpr char kWaveFormat[] = "kQovCfFormat_WAVE";

bool is_wave(const std::vector<uint8_t>& bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0
        && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// Bytes of a sound held by the element itself (kind 6) under their format: the WAVE file the
// icon's inline data holds, or what an outside file held.
int blob_element(MediaObject& object, const std::vector<uint8_t>& bytes, const char* format)
{
    if (bytes.size() > uint32_t(0x7FFFFFFF))
        return kErrOutOfMemory;
    VarPath none;
    pfs_varpath_init(&none);
    size_t path_size = pfs_varpath_size(&none, 0);
    std::vector<uint8_t> stored(path_size + kMediaBlobAddition + bytes.size(), 0);
    if (pfs_varpath_write(&none, stored.data(), path_size, 0) != 0)
        return kErrOutOfMemory;
    uint8_t* own = stored.data() + path_size;
    std::memcpy(own + 4, format, std::strlen(format) + 1);
    plat::store_u32le(own + 4 + kMediaFormatSize, uint32_t(bytes.size()));
    std::memcpy(own + kMediaBlobAddition, bytes.data(), bytes.size());
    std::unique_ptr<MediaElement> element(media_element_new(kMediaBlob));
    if (!element)
        return kErrOutOfMemory;
    if (int r = element->read(stored.data(), stored.size()))
        return r;
    (void)object.set_element(element.release(), true);
    return 0;
}

// The element for the icon's sound when nothing is kept: the outside file (property 73 names
// the property of its path) before the chunk records, as the opening orders them; kSoundNoMedia
// when the icon has neither.
int sound_element(SoundMediaObject& object, IconId icon)
{
    VarPath path;
    if (!sound_outside_path(icon, &path)) {
        if (node_chunks_total_size(icon) == 0)
            return kSoundNoMedia;
        return object.sound_from_record(icon);
    }
    std::unique_ptr<MediaElement> element(media_element_new(kMediaPath));
    if (!element)
        return kErrOutOfMemory;
    if (int r = element->bind(icon, path.property))
        return r;
    (void)object.set_element(element.release(), true);
    return 0;
}

// The outside file's bytes, found as the piece finds its files, and the importers' say on them
// under their format (a WAVE file, else the stored sound's). A missing file whose path is
// computed is no error: the sound waits for the value that names one.
int read_outside(MediaObject& object, std::vector<uint8_t>& out)
{
    int r = read_all(object, out);
    if (r == kErrMediaMissing || r == kErrMediaNotFound) {
        uint16_t property = object.element()->property();
        return code_needs_evaluation(object.icon(), property) ? kSoundNoMedia : kErrMediaMissing;
    }
    if (r)
        return r;
    SoundMediaObject held;
    (void)held.set_icon(object.icon());
    if (int made = blob_element(held, out, is_wave(out) ? kWaveFormat : kStoredSoundFormat))
        return made;
    MediaInfo info {};
    return media_obj_info(&held, &info, sizeof info);
}

constexpr SoundMediaHooks kHooks { media_sound_open };

} // namespace

int media_sound_wave_image(const std::vector<uint8_t>& stored, std::vector<uint8_t>& image)
{
    // Inline data may hold a WAVE file as it stands.
    if (is_wave(stored)) {
        plat::WaveSound wave;
        if (!plat::wave_parse(stored.data(), stored.size(), wave))
            return kErrFileDamaged;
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
    std::vector<uint8_t> made;
    made.reserve(kRiffHeadSize + samples);
    plat::ByteWriter w(made);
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
    // No samples, or a rate the stream does not play: the reader has the last word.
    plat::WaveSound wave;
    if (!plat::wave_parse(made.data(), made.size(), wave))
        return kErrFileDamaged;
    image = std::move(made);
    return 0;
}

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
    std::vector<uint8_t> stored;
    if (object->element() && object->element()->kind() == kMediaPath) {
        if (int r = read_outside(*object, stored))
            return r;
        // Opened: a perpetual icon starts again when its computed path names another file.
        uint16_t property = object->element()->property();
        if (object->watches_path() && code_needs_evaluation(object->icon(), property))
            (void)trig_register(kTrigMediaElement, object->icon(), property, 0, 0);
    } else {
        // The importer has the say: a sound no importer reads does not play.
        MediaInfo info {};
        if (int r = media_obj_info(object, &info, sizeof info))
            return r;
        if (int r = read_all(*object, stored))
            return r;
    }
    return media_sound_wave_image(stored, image);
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
        if (int r = blob_element(*object, inline_data, kWaveFormat))
            return r;
    } else if (stored && object->read(inline_data.data(), inline_data.size()) == 0
        && object->element()) {
        // the inline data is a stored media object
    } else if (int r = sound_element(*object, icon)) {
        return r == kSoundNoMedia ? kErrMediaMissing : r;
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
