// The screen refresh: damage is recorded as rectangle lists and repainted later through three
// planes, a bottom offscreen bitmap (background and bottom objects), a middle one (the bottom
// plane plus middle objects) and the presentation window itself (the middle plane plus screen
// objects), so that a change on a plane redraws only that plane and those above it.
//
// Stage coordinates: the window's client area shows the stage moved by the stage origin
// (stage point = client point + origin). Damage is always clipped to the stage rectangle.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"
#include "runtime/base/hook_table.h"
#include "runtime/base/rect.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/draw/screen_stage.h"

#include <cstdint>

// The system-problem report shown when a plane bitmap cannot be made.
constexpr uint32_t kMsgPlaneFailed = 55;

// --- refresh -------------------------------------------------------------------------------
// Forgets the window and deletes both plane bitmaps.
void screen_release_planes();
// Without a window only purges deleted objects; otherwise repaints the damage on all planes.
void screen_refresh();
void screen_refresh_planes();
// The idle pass's flush: nothing while an object walk runs or nothing is damaged; reports
// the moments to the synchronisation clock; with reset the pending transition ends.
enum class FlushReset { keep, reset };
void screen_flush_ex(FlushReset reset);
void screen_flush();
// 1 no offscreen planes, 2 the middle only, 3 both; other values keep the choice. Answers the
// plane count (1 + the offscreen planes made).
int screen_set_plane_mode(int mode);
int screen_plane_count();
void screen_set_flash_debug(bool on);
// Whether the offscreen plane (kPlaneBottom or kPlaneMiddle) has a bitmap, or is absent.
bool screen_plane_has_bitmap(int plane);
bool screen_plane_absent(int plane);
// The depth the last refresh saw (0 before the first).
int screen_last_depth();

// --- services modules above fill (empty: absent, never called) -----------------------------
// The pending transition: effect 0, -1, 1 and 2 paint plainly; for the others the flush hands
// the screen plane's copy to the transitions' painter (fx_painter).
struct PendingTransition {
    int32_t effect = 0;
    uint32_t icon = 0;
    int32_t parameter = 0;
    bool keep = false;
};
PendingTransition& screen_pending_transition();
// Keeps the sound stream fed between plane repaints (icons: icon_sound). Empty: nothing to feed.
struct ScreenSoundHooks {
    void (*sound_service)();
};
inline constexpr HookEntry kScreenSoundHooksRows[] = {
    HOOK_ENTRY(ScreenSoundHooks, sound_service, installed),
};
static_assert(hook_rows_cover(sizeof(ScreenSoundHooks), std::size(kScreenSoundHooksRows)));
// The presentation area without a window (app: the window placement). Empty: none.
struct ScreenAreaHooks {
    bool (*presentation_area)(Rect& out);
};
inline constexpr HookEntry kScreenAreaHooksRows[] = {
    HOOK_ENTRY(ScreenAreaHooks, presentation_area, installed),
};
static_assert(hook_rows_cover(sizeof(ScreenAreaHooks), std::size(kScreenAreaHooksRows)));

// Binds the refresh to the engine's screen hooks, and starts the display calculations,
// transitions and icon objects; start-up and tests.
void screen_init();
// Back to the start: no window, planes, damage or pool (tests call it).
void screen_reset();
