#include "runtime/plugins/media_sound.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/sound_player.h"
#include "runtime/plugins/media_member.h"

#include <cstring>

namespace {

constexpr size_t kRiffHeadSize = 44;

// The element's bytes, whole.
int read_all(MediaObject& object, std::vector<uint8_t>& out)
{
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

// The stored sound: the 48-byte header (bits per sample at 24, channels at 26, the rate by
// code at 27 or the f64 at 28), then little-endian PCM.
int wave_of_stored(const std::vector<uint8_t>& stored, std::vector<uint8_t>& image)
{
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
    SoundMediaObject object;
    (void)object.set_icon(icon);
    if (int r = object.sound_from_record(icon))
        return r;
    // The importer has the say: a sound no importer reads does not play.
    MediaInfo info {};
    if (int r = media_obj_info(&object, &info, sizeof info))
        return r;
    std::vector<uint8_t> stored;
    if (int r = read_all(object, stored))
        return r;
    return wave_of_stored(stored, image);
}

void media_sound_install(bool on) { sound_set_media_hooks(on ? &kHooks : nullptr); }
