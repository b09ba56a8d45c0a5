// The piece, player and stage-change services: plug-ins reach the piece that is open (icons,
// calculations, variables, pictures, the palette, paths), stop sound and report the rectangles
// they changed on the stage.
//
// Both posting operations of IQovPiece call PluginEventHooks.xevt_post (the plug-in events,
// runtime/plugins/events); empty, a post answers 0 and keeps nothing.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

// Plug-in events, filled by their module.
struct PluginEventHooks {
    // Posts the event to the piece: 0 or a plug-in result code; refcon 0 without a reply;
    // sender_icon the icon of a sprite's asset (0: none, as for the piece's posts).
    QovResult (*xevt_post)(uint32_t event, IQovEventSender* sender, int32_t count,
        const QovValue* arguments, int32_t refcon, int32_t wants_reply, uint32_t sender_icon);
};
inline constexpr HookEntry kPluginEventHooksRows[] = {
    HOOK_ENTRY(PluginEventHooks, xevt_post, installed), // plugins (events)
};
static_assert(hook_rows_cover(sizeof(PluginEventHooks), std::size(kPluginEventHooksRows)));
void plugin_event_set_hooks(const PluginEventHooks* hooks);
const PluginEventHooks& plugin_event_hooks();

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
