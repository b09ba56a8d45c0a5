// Any bytes through the platform's media importers: identified, then read as each format.
// What an importer keeps is whole: pixels for every place of the picture, sound in whole
// frames taken from the bytes given; a failure leaves nothing behind.
#include "runtime/plugins/media/classes/importers.h"

#include <cstdint>

using namespace media_classes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)media_identify(data, size);
    for (const ImporterRow& row : media_importers()) {
        MediaHolder holder;
        QovResult r = media_import(row.number, data, size, holder);
        if (r != QOV_OK) {
            if (holder.format != kFormatNone || !holder.pixels.empty() || !holder.samples.empty())
                __builtin_trap();
            continue;
        }
        if (holder.is_picture()) {
            if (holder.width <= 0 || holder.height <= 0
                || holder.pixels.size() != size_t(holder.width) * size_t(holder.height))
                __builtin_trap();
        } else {
            size_t frame = size_t(holder.sample_size / 8) * holder.channels;
            if (frame == 0 || holder.samples.size() % frame != 0 || holder.samples.size() > size
                || !(holder.sample_rate > 0))
                __builtin_trap();
        }
    }
    return 0;
}
