// The entry handlers of the icon kinds that do their work in one go: Display, Motion, Erase,
// Movie, Sound and Video (the Wait icon's is icon_wait). Each hands the work to the executor of
// its medium through a hook, and decides whether the kernel waits until the icon completes.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/kernel/kernel_state.h"

#include <cstdint>
#include <vector>

struct ScriptValue;

constexpr uint16_t kPropEraseList = 11;
// A Video icon's properties: where its controller goes ({i16 x, i16 y}), the display icon that
// frames the overlay ({i16 node, u16 object kind}), the condition that switches video off at
// the end, the condition that stops it, and its start and end frames.
constexpr uint16_t kPropVideoControllerAt = 8;
constexpr uint16_t kPropVideoFrame = 32;
constexpr uint16_t kPropVideoOffAtEnd = 1031;
constexpr uint16_t kPropVideoStop = 1032;
constexpr uint16_t kPropVideoStartFrame = 1033;
constexpr uint16_t kPropVideoEndFrame = 1034;

constexpr uint32_t kAttrErasePaint = 0x2010308;
constexpr uint32_t kAttrEraseTransition = 0x4000001;
constexpr uint32_t kAttrEraseMode = 0x20105e0;
constexpr uint32_t kAttrVideoHasStop = 0x2000204; // a stop condition is given
constexpr uint32_t kAttrVideoNoWait = 0x2000001;
constexpr uint32_t kAttrVideoController = 0x2000308;
constexpr uint32_t kAttrVideoInputStops = 0x2000102;
constexpr uint32_t kAttrVideoPlayerOption = 0x2000410;
constexpr uint32_t kAttrVideoChannel2 = 0x2000520;
constexpr uint32_t kAttrVideoChannel1 = 0x2000640;
constexpr uint32_t kAttrVideoOutput = 0x2000780;
constexpr uint32_t kAttrVideoSpeed = 0x2010338;
constexpr uint32_t kAttrVideoEndAction = 0x20106C0; // 0 none, 1 keep the position, 2 the end frame

enum EraseMode : int {
    kEraseListed = 0,
    kEraseAllButListed = 1,
    kEraseEverything = 2,
};

// One {node number, display-object kind} pair of an Erase icon's list.
struct EraseEntry {
    uint16_t node = 0;
    uint16_t kind = 0;
};
constexpr uint16_t kObjectKindMenu = 7;
// The settings property a transition is set pending with: the whole area.
constexpr int kTransitionAnyArea = 63;

// What the executors of the media register, one start per icon kind (Display, Motion, Movie,
// Sound; the kinds are node kinds): it starts the icon in the mode given and answers 1 when the
// kernel must wait until the icon completes (only a Motion icon's answer is heard). A kind that
// nobody registered does nothing and answers 0, so that a piece still walks: nothing shows,
// plays or moves, and no icon is waited for.
using IconKindStart = int (*)(IconId icon, int mode);
// The start of the kind from now on (null: none).
void icon_kind_register(int kind, IconKindStart start);
bool icon_kind_registered(int kind);
// Runs the kind's start; 0 when none is registered.
int icon_kind_start(int kind, IconId icon, int mode);

int exec_display_handler(KernelMessage* message);
int exec_motion_handler(KernelMessage* message);
int exec_erase_handler(KernelMessage* message);
int exec_movie_handler(KernelMessage* message);
int exec_sound_handler(KernelMessage* message);
int exec_video_handler(KernelMessage* message);

// The Erase icon's list, read in whole 4-byte pairs (bytes after the last whole pair are ignored).
std::vector<EraseEntry> icon_erase_entries(IconId icon);

// Puts the handlers into the kernel's kind table.
void icon_kinds_install();
void icon_kinds_reset();
