// The Sound executor's road through the media objects: a sound that lives only in a Sound icon's
// chunk records is read as a sound media object, and when an importer reads it its samples are
// handed to the player's stream as a WAVE image.
#pragma once
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <vector>

// The samples of the icon's chunk records as a WAVE image: 0; 2 without chunk records, the
// importer's failure (8011 while no importer is registered), 8 or 5000 for samples the stored
// header does not describe.
int media_sound_open(IconId icon, std::vector<uint8_t>& image);

// Fills the sound player's media hooks (on) or empties them.
void media_sound_install(bool on);
