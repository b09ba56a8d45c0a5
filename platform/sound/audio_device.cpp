/*
 * Keeps the installed AudioDevice; null installs a static base device whose calls all do nothing.
 */
#include "platform/sound/audio_device.h"

namespace plat {

static AudioDevice s_no_device;
static AudioDevice* s_device = &s_no_device;

void audio_device_install(AudioDevice* device) { s_device = device ? device : &s_no_device; }

AudioDevice& audio_device() { return *s_device; }

} // namespace plat
