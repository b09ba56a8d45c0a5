// Transitions: instead of the plain copy from the middle plane to the window, the next flush
// reveals the damage through an effect (wipes, rings, interlaced lines, strips, a spiral, a
// dissolve, patterns). An icon makes a transition pending; the flush installs the painter,
// which runs the effect paced on the millisecond clock, feeding the sound stream between
// steps; Esc ends it with a plain copy of the rest.
#pragma once
#include "platform/gdi/gdi_object.h"
#include "runtime/base/hook_table.h"
#include "runtime/base/rect.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <vector>

// Effect codes.
enum : int32_t {
    kFxUnchosen = -1, // none chosen since the presentation state's reset
    kFxNone = 0,
    kFxZoomIn = 1,
    kFxZoomOut = 2,
    kFxSpiral = 6,
    kFxWipeUp = 8,
    kFxWipeDown = 9,
    kFxWipeRight = 10,
    kFxWipeLeft = 11,
    kFxRingsIn = 12,
    kFxRingsOut = 13,
    kFxRows = 14,
    kFxColumns = 15,
    kFxClose = 16,
    kFxOpen = 17,
    kFxDissolve = 18,
    kFxDissolveToo = 19,
    kFxPatterns = 20,
    kFxPlugin = 255, // 255 + n: plug-in transition n of the registry
};

// The top icon's transition: the exit of a piece that a jump returns from.
constexpr uint32_t kAttrPieceTransition = 0x4070001;

// The timing properties of an icon's transition (seconds and smoothness), and the pair that
// Interaction icons use for their property-67 transition.
enum : uint16_t {
    kPropFxDuration = 1047,
    kPropFxSmoothness = 1048,
    kPropFxAltDuration = 1049,
    kPropFxAltSmoothness = 1050,
    kPropFxAltSelector = 67,
    kPropFxIcon = 63, // what icons hand to fx_set_pending
};

constexpr int32_t kFxDurationMax = 30000;
constexpr int32_t kFxSmoothnessMax = 128;
// A step passed to fx_frame_wait only to look for Esc.
constexpr int32_t kFxCheckOnly = -1;

struct FxSettings {
    int32_t smoothness = 0;
    int32_t duration = 0; // ms
    int32_t taken = 0;
    int32_t elapsed = 0; // written while a plug-in transition runs
    int32_t spare = 0;
};

// The piece-level transition (the one a returning piece jump leaves): its timing and plug-in
// name, used once.
struct FxPieceTransition {
    int32_t smoothness = 0;
    int32_t duration = 0;
    char name[33] = {};
    char display_name[65] = {};
    std::vector<uint8_t> parameters; // a plug-in transition's, as stored
};

// One run of a plug-in transition: its name, the surfaces and areas, the icon and property
// whose timing (and parameters at property + 2) it uses, or without an icon the piece-level
// record's parameters.
struct FxPluginRun {
    const char* name = "";
    plat::DcHandle target;
    plat::DcHandle source;
    Rect full;
    Rect dirty;
    IconId icon = 0;
    uint16_t property = 0;
    const std::vector<uint8_t>* parameters = nullptr;
    FxSettings* settings = nullptr;
};

struct FxHooks {
    // The plug-in transition of that name: its 1-based number, 0 when not registered.
    int (*plugin_find)(const char* name) = nullptr;
    // Runs plug-in transition n (0: none has the name, which is reported); nonzero when it
    // painted the rectangle.
    int (*plugin_run)(int n, const FxPluginRun& run) = nullptr;
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall).
inline constexpr HookEntry kFxHooksRows[] = {
    HOOK_ENTRY(FxHooks, plugin_find, installed), // plugins (transitions)
    HOOK_ENTRY(FxHooks, plugin_run, installed), // plugins (transitions)
};
static_assert(hook_rows_cover(sizeof(FxHooks), std::size(kFxHooksRows)));
void fx_set_hooks(const FxHooks& hooks);
const FxHooks& fx_hooks();

// --- the pending transition --------------------------------------------------------------
// Makes (effect, icon, property) pending for the next flush. The same effect again changes
// nothing; a different one first paints the damage so far with the old one (not after a
// zoom); no transition while the keep switch is on answers 1 and changes nothing. Else 0.
[[nodiscard]] int fx_set_pending(int32_t effect, IconId icon, uint16_t property);
[[nodiscard]] int fx_clear_pending();
int32_t fx_pending_effect();
IconId fx_pending_icon();
// Replaces only the effect (piece jumps).
void fx_set_pending_effect(int32_t effect);

// --- the piece-level transition ------------------------------------------------------------
// Sets it (in use until taken).
void fx_set_piece_transition(const FxPieceTransition& record);
// Takes it and marks it used; false when none is set.
bool fx_take_piece_transition(FxPieceTransition& out);
// A returning jump's exit: the transition of the piece's top icon (attribute 0x4070001; a
// plug-in transition names itself in property 64) with its timing becomes the piece-level
// transition; its effect is the answer (0: none, and nothing is set). Top 0 drops a set one.
int32_t fx_keep_piece_transition(IconId top);
// After the return: no pending transition but that effect, timed by the piece-level one.
void fx_show_piece_transition(int32_t effect);
void fx_set_keep(bool on);
bool fx_is_kept();
// No effect, icon or property.
void fx_reset();

// --- running ---------------------------------------------------------------------------------
// The painter the flush installs: the list's bounds, clamped into the stage, revealed with the
// pending transition.
void fx_painter(RectList list, plat::DcHandle source, plat::DcHandle target, const Rect& stage);
// Reveals dirty (or full, when the icon's settings say the whole area) from source on target;
// every case ends with the rectangle copied.
void fx_run(plat::DcHandle target, plat::DcHandle source, const Rect& full, const Rect& dirty,
    int32_t effect, IconId icon, uint16_t property);
// The icon's timing: duration (ms, at most 30000) and smoothness (at most 128) from its
// properties, else the effect's defaults. Answers whether only the changed area is revealed.
bool fx_icon_settings(IconId icon, uint16_t property, FxSettings& out);
// The defaults of a built-in effect; size is the window's client height (14) or width (15).
FxSettings fx_default_settings(int32_t effect, int32_t size, bool& changed_area);
// Paces step of steps over duration from start; false when the learner pressed Esc.
bool fx_frame_wait(uint32_t start, int32_t duration, int32_t steps, int32_t step);
// One built-in effect over rect with step parameter s (1..128) and duration d; false when
// Esc ended it or the code has no routine (the caller then copies the whole rectangle).
bool fx_effect(int32_t effect, plat::DcHandle target, plat::DcHandle source, const Rect& rect,
    int32_t s, int32_t duration);

// The order in which the dissolve visits the cells of a cols x rows grid (cell (0, 0) last);
// k bits per axis, first state start (non-zero).
void fx_dissolve_order(int k, int cols, int rows, uint32_t start,
    void (*visit)(int col, int row, void* user), void* user);
// The shift register's tap mask for n bits.
uint32_t fx_dissolve_taps(int bits);

// --- the zoom (effects 1 and 2) ------------------------------------------------------------
// The pixels one zoom step moves each edge by, and the steps for an object of w x h.
struct FxZoomStep {
    int32_t step = 1;
    int32_t steps = 1;
};
FxZoomStep fx_zoom_step(int32_t w, int32_t h, int32_t smoothness);
// The rectangles a zoom of r passes through, one per step, the last one final (r showing, an
// empty rectangle at r's middle erasing). pace(step, steps, shown) is asked before each step
// with the rectangle reached so far (the start, then the previous step's), so it can show it
// while it waits; it answers false on Esc, which makes the next rectangle the final one.
using FxZoomPace = bool (*)(int32_t step, int32_t steps, const Rect& shown, void* user);
std::vector<Rect> fx_zoom_frames(
    const Rect& r, int32_t effect, int32_t smoothness, bool showing, FxZoomPace pace, void* user);
// Animates the icon's object (kind 0) growing out of its middle (showing) or shrinking into it
// while effect 1 or 2 is pending; otherwise, and for an erase of an invisible object, nothing.
void fx_zoom(IconId icon, uint16_t object_kind, int showing);

// Fills the engine's transition entries; false clears them.
void fx_install(bool on);
