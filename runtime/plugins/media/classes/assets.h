// The assets the platform's viewer makes from what an importer read: a picture asset ("size",
// "colorDepth", its image's size as default bounds) whose sprite draws the image stretched into
// its rectangle and is hit where a pixel is not transparent, and a sound asset ("size",
// "channelCount", "sampleSize", "sampleRate", "dataRate", "format"; "playRate" and "playCount"
// set too) whose sprite draws nothing and is never hit. The media is shared, never changed.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/media/classes/importers.h"

#include <memory>

struct QovSession;

namespace media_classes {

// The type names AssetFromMedia gives.
inline constexpr const char* kPictureTypeName = "picture";
inline constexpr const char* kSoundTypeName = "sound";

extern const QovGuid kClassMediaAsset;
extern const QovGuid kClassMediaSprite;
extern const QovGuid kIMediaSprite; // the sprite's own id: sprites have none of the host's

struct MediaAssetInstance {
    QovInstanceHeader header;
    std::shared_ptr<const MediaHolder>* media;
    int32_t play_rate; // 16.16
    int32_t play_count;
};
using MediaSpriteInstance = MediaAssetInstance; // the sprite shares the media, not the settings

// Both classes' init; their free is qov_instance_part_free of the media.
QovResult QOV_CALL media_asset_init(QovInstanceHeader* header);
const QovBuiltinInterface* media_asset_interface();
const QovBuiltinInterface* media_sprite_interface();

// A new asset over the media (a picture or a sound; anything else is the importer's failure),
// its type name cut to size.
QovResult media_asset_new(QovSession* session, std::shared_ptr<const MediaHolder> media, char* type,
    int32_t size, IQovAsset** out);

} // namespace media_classes
