// The picture object of an icon: the display object (kind 1) that shows an icon's authored
// picture, made from the content record, with the text, media and OLE members the picture's
// records build. It draws and hit-tests the picture itself, shifted from where it was authored
// to where the object now lies.
#pragma once
#include "runtime/base/errcode.h"
#include "runtime/base/mem.h"
#include "runtime/base/rect.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>
#include <vector>

struct PigStream;
struct DrawStyle;

// The kind data after the record header.
enum : uint32_t {
    kPictureMembers = kDobjHeaderSize, // DisplayList of the members
    kPicturePlacement = kPictureMembers + kDlistHeaderSize, // RECT: where the picture lies now
    kPictureSaved = kPicturePlacement + 16, // RECT: placement kept by message 13
    kPictureAuthored = kPictureSaved + 16, // RECT: the picture's own bounds
    kPictureCover = kPictureAuthored + 16, // u16: the cover option
    kPictureRecordSize = kPictureCover + 2,
};

constexpr uint32_t kAttrCoverTest = 0x2030308;
constexpr uint32_t kAttrTextOption = 0x2030520;
// Computed attribute 10: the object lives on the screen plane.
constexpr uint32_t kAttrDirectToScreen = 10;

// What one build of a picture's members works on.
struct DisplayBuild {
    DisplayList* members = nullptr;
    IconId icon = 0;
    int32_t file_slot = 0;
    uint16_t plane = 0;
    uint32_t text_option = 0;
    int32_t member_index = 0; // counts text members
    Rect bounds {}; // every member's bounds are united into it
    int error = 0; // the first failure
    // Set: text members are only read, their texts appended here in member order.
    std::vector<std::string>* texts = nullptr;
};

// A media element's member (opcode 154's whole record): its media object read from byte 46 for
// the build's icon, drawn in the style's mode, attached and appended to the members (a missing
// file keeps a placeholder), its bounds united into the build's. 0, or the error that stops the
// build (11 for a record shorter than its head).
[[nodiscard]] int icon_media_member(
    const uint8_t* record, uint32_t length, const DrawStyle* style, DisplayBuild& build);

// An OLE element's member, made from the element's data (a movable block, freed here): shown
// from the picture stored with its object, its bounds united into the build's. A record that
// does not hold together makes a member that shows nothing. The triggers on the OLE functions'
// results are marked. 0, or 8 when the member cannot be added.
[[nodiscard]] int icon_ole_member(MemHandle data, DisplayBuild& build);

// The layer the icon shows on (the layer override first, else property 1044 clamped) and the
// plane that layer and the direct-to-screen option give (2, 4 or 8).
int32_t icon_display_layer(IconId icon);
// LayerDisplay: the layer the icon's next display takes instead of its layer property.
void icon_layer_override(IconId icon, int32_t layer);
void icon_layer_override_get(IconId& icon, int32_t& layer);
uint16_t icon_display_plane(IconId icon, int32_t layer);

// Builds the icon's picture object of that object kind from its content record: the object id,
// or 0 when there is no content (an erase of previous contents still clears the layer), the
// record cannot be read or a member fails (message 45 for both).
uint32_t icon_display_create(IconId icon, uint16_t object_kind);
// The stored texts of the icon's picture in member order, for the page search: 1 (none without
// content), or 0 when the content cannot be read or run. Embedded values are evaluated for the
// icon, so the search finds what the learner sees.
int icon_display_texts(IconId icon, std::vector<std::string>& out);
// Runs the picture once: text elements become text objects (a text that cannot be unpacked
// makes none) and media and OLE elements go to their makers, or, when the build collects
// texts, its texts are only read. 0 or the first error.
[[nodiscard]] int icon_display_build(MemHandle picture, DisplayBuild& build);

// Message 13, then 11 with the object's bounds centred on the point; the old place is damaged
// and the new one updated.
void icon_display_move(Point point, uint8_t* object);

Rect icon_picture_placement(const uint8_t* object);
Rect icon_picture_authored(const uint8_t* object);
// Bounds := bounds united with the placement.
void icon_picture_unite_placement(uint8_t* object);
// The icon that last showed or moved the object.
IconId icon_picture_shown_by(const uint8_t* object);
void icon_picture_set_shown_by(uint8_t* object, IconId icon);

int32_t icon_display_object_handler(uint8_t* object, int message, DisplayMsgArg* arg);
