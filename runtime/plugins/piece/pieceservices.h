// The piece, player and stage-change services: plug-ins reach the piece that is open (icons,
// calculations, variables, pictures, the palette, paths), stop sound and report the rectangles
// they changed on the stage.
//
// Both posting operations of IQovPiece call xevt_post (the plug-in events,
// runtime/plugins/piece/events.h); before the events are installed a post answers 0 and keeps
// nothing.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

// Deletes the palettes GetPalette handed out that no SetStagePalette took back (piece close).
void qov_piece_palettes_free();

struct QovStageChangeInstance {
    QovInstanceHeader header;
    uint32_t object; // the display object's id; 0 before it is bound
};

QovResult QOV_CALL qov_stage_change_init(QovInstanceHeader* instance);
// Set by every rectangle a plug-in reports through IQovStageChange: a sprite that reported its
// own changes is not damaged whole.
bool qov_stage_change_reported();
void qov_stage_change_clear();

const QovBuiltinInterface* qov_piece_interface();
const QovBuiltinInterface* qov_player_interface();
const QovBuiltinInterface* qov_stage_change_interface();
const QovBuiltinInterface* qov_stage_change_bind_interface();
