#include "runtime/icons/sound/icon_sound.h"

#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/nodes/node_tree.h"

#include <iterator>

namespace {

// The Sound icon's arm of the media variables: milliseconds for the position and the length,
// percent for the rate; an icon that is not the one playing has no position and does not play.
int32_t sound_media_value(int index, IconId icon)
{
    bool this_plays = icon == sound_playing_icon();
    int32_t value = 0;
    switch (index) {
    case kSvMediaPosition:
        if (this_plays && sound_position(&value) != 0)
            value = 0;
        return value;
    case kSvMediaPlaying: return this_plays && sound_is_playing() ? 1 : 0;
    case kSvMediaLength: {
        int32_t samples = 0;
        if (sound_length(icon, &samples) != 0 || sound_samples_to_ms(icon, samples, &value) != 0)
            return 0;
        return value;
    }
    case kSvMediaRate: return sound_rate(icon, &value) == 0 ? value : 0;
    default: return 0;
    }
}

// MediaPosition, MediaPlaying, MediaLength and MediaRate: one reader that asks the icon's kind;
// kinds without an arm read 0.
void read_media_variable(uint16_t id, uint32_t icon, ScriptValue& out)
{
    int index = int(id) - kSysVarFirstId;
    int32_t value = 0;
    switch (node_kind(icon)) {
    case kKindSound: value = sound_media_value(index, icon); break;
    case kKindMovie: value = movie_media_value(index, icon); break;
    default: break;
    }
    val_set_integer(value, out);
}

const SysVarBinding kMediaBindings[] = {
    { kSvMediaPosition, read_media_variable, nullptr },
    { kSvMediaPlaying, read_media_variable, nullptr },
    { kSvMediaLength, read_media_variable, nullptr },
    { kSvMediaRate, read_media_variable, nullptr },
};

int play(IconId icon, int mode)
{
    (void)sound_play_icon(icon, mode);
    return 0;
}

void set_hooks(bool on)
{
    icon_kind_register(kKindSound, on ? play : nullptr);
    static constexpr ScreenSoundHooks kSound { .sound_service = sound_service };
    hook_install(on ? &kSound : nullptr);
}

} // namespace

void icon_sound_install() { set_hooks(true); }
void icon_sound_bind_system_variables()
{
    sysvar_bind_all(kMediaBindings, std::size(kMediaBindings));
}
void icon_sound_reset() { set_hooks(false); }
