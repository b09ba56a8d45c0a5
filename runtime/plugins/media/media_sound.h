// The Sound executor's road through the media objects: a Sound icon's outside file (property
// 73 names the property of its path expression) or, without one, its chunk records are read as
// a sound media object, and when an importer reads it its samples are handed to the player's
// stream as a WAVE image (a WAVE file as it stands). An outside file is found as the piece finds
// its files and read under its format: a WAVE file, else the stored sound's (the 48-byte
// header, then the samples).
//
// A Sound icon preloaded keeps its media object until it is unloaded or the piece closes: made
// from the icon's inline data (property 54: over the WAVE file the player plays from it, or the
// stored media object it holds), else from its outside file or chunk records, and prepared
// ahead; an opening of the icon's sound reads that object.
#pragma once
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <vector>

// The samples of the icon's sound as a WAVE image: 0; kSoundNoMedia without a file or chunk
// records, or when a computed path names no file; 2 for a missing file named as it stands; the
// importer's failure (8011 while no importer is registered, 8008 for bytes it does not read),
// 8 or 5000 for samples the stored header does not describe.
[[nodiscard]] int media_sound_open(IconId icon, std::vector<uint8_t>& image);

// The sound's bytes as the stream's WAVE image: a WAVE file as it stands (when its chunks
// hold together), else the stored
// sound (the 48-byte header: bits per sample at 24, channels at 26, the rate by its code at 27
// or the f64 at 28; then little-endian PCM, cut to whole frames): 0, or 5000 for a header that
// describes no PCM the stream plays.
[[nodiscard]] int media_sound_wave_image(
    const std::vector<uint8_t>& stored, std::vector<uint8_t>& image);

class SoundMediaObject;

// Makes the icon's kept media object (none yet) and prepares it (operation 11 with the flag):
// 0, 2 when the icon has neither inline data nor chunk records, or the object's error (then
// nothing is kept).
[[nodiscard]] int media_sound_keep(IconId icon, int flag);
// The object kept for the icon, or null.
SoundMediaObject* media_sound_kept(IconId icon);
// Lets the icon's kept object unload (operation 12) and go; -1: every kept object.
void media_sound_release(IconId icon);

// Fills the sound player's media hooks (on) or empties them.
void media_sound_install(bool on);
