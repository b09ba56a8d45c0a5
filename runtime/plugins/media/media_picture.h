// Media elements embedded in pictures (opcode 154): the member a Display icon's picture makes of
// one, and the standard handler that draws one where a picture is drawn without members.
//
// The record: +6 four i16 rectangle, +14 i16 use-source flag, +16 four i16 source rectangle, 22
// reserved bytes, then the stored media object from +46 (media_object.h).
#pragma once
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/plugins/media/media_member.h"

#include <cstdint>
#include <memory>

constexpr uint32_t kMediaPictureData = 46;

// A media object read from the record for the icon and its member record (kMediaMemberRecordSize
// bytes) on the plane (2 when 0), with the rectangle, the source rectangle when the flag asks
// for it and the style's draw mode as its ink: 0, 11 for a record shorter than its head, or the
// object's read error.
[[nodiscard]] int media_picture_prepare(const uint8_t* record, uint32_t length, IconId icon,
    uint16_t plane, const DrawStyle* style, uint8_t* member, std::unique_ptr<MediaObject>& object);

// Opcode 154 of pig_draw_into and the bitmaps made from pictures: the element attached, drawn on
// the run's DC and released. 0, or the drawing error its failure maps to (4, 23 to 26).
[[nodiscard]] int media_draw_picture_element(PigStream* stream);
int media_picture_error(int error);

// Opcode 154 met without a DC (PigCacheHooks): the element read for the icon (word), its data
// loaded ahead when the run charges (kept ready with kPigCacheKeep) or unloaded with
// kPigCacheMedia; 0, 11 for a short record, or the element's error.
[[nodiscard]] int media_prepare_picture_element(
    const uint8_t* record, uint32_t length, uint32_t word, int16_t flags);

// Lends the handler to picture drawing and the preparation to cached runs (on), or takes both
// back.
void media_picture_install(bool on);
