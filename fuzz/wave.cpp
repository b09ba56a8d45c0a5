// Any bytes as a WAV image: what the reader keeps lies inside the input, in whole frames. The
// same bytes as a Sound icon's media (a WAVE file or the stored sound's header and samples):
// the image made of them is one the reader takes, holding no more samples than the input.
#include "platform/sound/wave.h"

#include "runtime/plugins/media/media_sound.h"

#include <cstdint>
#include <vector>

using namespace plat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> stored(data, data + size), image;
    if (media_sound_wave_image(stored, image) == 0) {
        WaveSound made;
        if (!wave_parse(image.data(), image.size(), made) || made.sample_bytes > size)
            __builtin_trap();
    }
    WaveSound sound;
    if (!wave_parse(data, size, sound))
        return 0;
    bool inside = sound.samples >= data && size_t(sound.samples - data) <= size
        && sound.sample_bytes <= size - size_t(sound.samples - data);
    if (!inside || sound.block_align == 0 || sound.sample_bytes % sound.block_align != 0)
        __builtin_trap();
    wave_duration_ms(sound);
    return 0;
}
