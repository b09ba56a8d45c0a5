#include "runtime/app/app_hooks.h"

#include "runtime/base/module_bus.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/interp/embedded.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/display/backdoor.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/display/picture/pig_stream.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/kernel_hooks.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/files/fspec.h"
#include "runtime/files/msg.h"
#include "runtime/files/net_wait.h"
#include "runtime/files/util.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/erase/icon_erase.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/movies/movie_icon.h"
#include "runtime/icons/responses/resp_clock.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/file_ask.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/plugins/assets/sprites.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/store/rec_store.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/sbar.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/print.h"
#include "runtime/ui/presentation/wizard.h"

#include <cstdio>
#include <cstring>

namespace {

struct TableView {
    const char* name;
    const void* table;
    const HookEntry* rows;
    size_t count;
};

TableView view(const char* name, const void* table, const HookEntry* rows, size_t count)
{
    return { name, table, rows, count };
}

[[maybe_unused]] void print_empty(const char* table, const char* entry, void*)
{
    std::fprintf(stderr, "svrun32: hook %s.%s is empty\n", table, entry);
}

} // namespace

// The tables read at the call: the modules' live ones. A macro for the name's text and the
// rows' name, so that a table cannot be listed with another's rows.
#define TABLE(Table, live)                                                                         \
    view(#Table, static_cast<const Table*>(&live), k##Table##Rows, std::size(k##Table##Rows))
template <typename Visit> static void for_each_table(Visit visit)
{
    const TableView tables[] = {
        TABLE(CalcHooks, calc_hooks()),
        TABLE(CalcTrigHooks, hook_table<CalcTrigHooks>()),
        TABLE(CalcWindowHooks, hook_table<CalcWindowHooks>()),
        TABLE(CalcNameHooks, calc_name_hooks()),
        TABLE(CalcSysVarHooks, hook_table<CalcSysVarHooks>()),
        TABLE(CalcTitleHooks, hook_table<CalcTitleHooks>()),
        TABLE(EmbedHooks, embed_hooks()),
        TABLE(CallTargetHooks, fn_call_target_hooks()),
        TABLE(NodeLinkHooks, hook_table<NodeLinkHooks>()),
        TABLE(NodeTextStyleHooks, hook_table<NodeTextStyleHooks>()),
        TABLE(NodeCursorHooks, hook_table<NodeCursorHooks>()),
        TABLE(NodeVariableHooks, hook_table<NodeVariableHooks>()),
        TABLE(NodeNavigateHooks, hook_table<NodeNavigateHooks>()),
        TABLE(NodeTitleHooks, hook_table<NodeTitleHooks>()),
        TABLE(MsgBoxHooks, msg_box_hooks()),
        TABLE(FileAskHooks, file_ask_hooks()),
        TABLE(ExecCloseHooks, hook_table<ExecCloseHooks>()),
        TABLE(ExecQuitHooks, hook_table<ExecQuitHooks>()),
        TABLE(ExecScrollBarHooks, hook_table<ExecScrollBarHooks>()),
        TABLE(KernelHooks, hook_table<KernelHooks>()),
        TABLE(KeyTabHooks, hook_table<KeyTabHooks>()),
        TABLE(KeyBlinkHooks, hook_table<KeyBlinkHooks>()),
        TABLE(PalHooks, pal_hooks()),
        TABLE(FxHooks, fx_hooks()),
        TABLE(PigCacheHooks, pig_cache_hooks()),
        TABLE(BackDoorEventHooks, hook_table<BackDoorEventHooks>()),
        TABLE(BackDoorSpriteHooks, hook_table<BackDoorSpriteHooks>()),
        TABLE(ScreenSoundHooks, hook_table<ScreenSoundHooks>()),
        TABLE(ScreenAreaHooks, hook_table<ScreenAreaHooks>()),
        TABLE(MenuHooks, menu_hooks()),
        TABLE(EditHooks, edit_hooks()),
        TABLE(PrintHooks, print_hooks()),
        TABLE(WizardHooks, wizard_hooks()),
        TABLE(AssetStepHooks, hook_table<AssetStepHooks>()),
        TABLE(TransitionStepHooks, hook_table<TransitionStepHooks>()),
        TABLE(ScriptStepHooks, hook_table<ScriptStepHooks>()),
        TABLE(SoundMediaHooks, sound_media_hooks()),
        TABLE(CalcFileHooks, calc_file_hooks()),
        TABLE(FindHooks, find_hooks()),
        TABLE(SpriteDisplayHooks, sprite_display_hooks()),
        TABLE(UcodeHooks, ucode_hooks()),
    };
    for (const TableView& t : tables)
        visit(t);
}
#undef TABLE

// The listeners the module bus should have once the program started: a missing one is reported
// as the entry "EVENT.MODULE" of the table "ModuleBus".
namespace {

struct BusRow {
    BusEvent event;
    const char* entry;
    const char* module;
    HookFill fill;
};
const BusRow kBusRows[] = {
    { BusEvent::piece_loaded, "piece_loaded.app", "app", HookFill::installed },
    { BusEvent::piece_closing, "piece_closing.scripting", "scripting", HookFill::installed },
    { BusEvent::piece_closing, "piece_closing.bmcache", "bmcache", HookFill::installed },
    { BusEvent::piece_closed, "piece_closed.cursor", "cursor", HookFill::installed },
    { BusEvent::piece_closed, "piece_closed.movie_icon", "movie_icon", HookFill::installed },
    { BusEvent::piece_closed, "piece_closed.app", "app", HookFill::installed },
    { BusEvent::piece_closed, "piece_closed.assets", "assets", HookFill::installed },
    { BusEvent::stage_released, "stage_released.resp_button", "resp_button", HookFill::installed },
    { BusEvent::stage_released, "stage_released.assets", "assets", HookFill::installed },
    { BusEvent::stage_motion, "stage_motion.motion", "motion", HookFill::installed },
};

// The single-function setters, named by their setter and reported as entries of "Setters": a
// getter tells whether the module named filled it.
struct SetterRow {
    const char* entry;
    bool (*filled)();
    HookFill fill;
};
const SetterRow kSetterRows[] = {
    { "text_style_set_cursor_hook", [] { return text_style_cursor_hook() != nullptr; },
        HookFill::installed }, // ui: cursor
    { "session_set_pump", [] { return session_pump() != nullptr; }, HookFill::installed }, // app
    { "pig_swap_set_text_converter", [] { return pig_swap_text_converter() != nullptr; },
        HookFill::installed }, // ui: edit_module
    { "pig_set_memory_recover", [] { return pig_memory_recover() != nullptr; },
        HookFill::installed }, // display: pig_stream's tables
    { "btn_set_sound_hook", [] { return btn_sound_hook() != nullptr; },
        HookFill::installed }, // ui: btn (its table's start hands state sounds to the player)
    { "pig_draw_set_text_handler", [] { return pig_draw_text_handler() != nullptr; },
        HookFill::installed }, // ui: text_obj (through icons: icon_display)
    { "pig_draw_set_ole_handler", [] { return pig_draw_ole_handler() != nullptr; },
        HookFill::installed }, // plugins: ole_member
    { "pig_draw_set_media_handler", [] { return pig_draw_media_handler() != nullptr; },
        HookFill::installed }, // plugins: media_picture
    { "pig_swap_set_ole_converter", [] { return pig_swap_ole_converter() != nullptr; },
        HookFill::installed }, // plugins: ole
    { "ucode_set_send", [] { return ucode_send() != nullptr; },
        HookFill::installed }, // icons: extapi
    { "util_set_sound_stop", [] { return util_sound_stop() != nullptr; },
        HookFill::installed }, // engine: sound_player
    { "edit_set_smooth_text_renderer", [] { return edit_smooth_text_renderer() != nullptr; },
        HookFill::later }, // empty unless an outside smooth-text plug-in offers a renderer
    { "edit_set_wait_cursor_hook", [] { return edit_wait_cursor_hook() != nullptr; },
        HookFill::tests }, // the default shows the wait cursor; tests lend a recorder
    { "sbar_set_pass_hook", [] { return sbar_pass_hook() != nullptr; },
        HookFill::tests }, // tests end a tracking loop from it
};

// The interfaces that one module provides whole, named by the interface and reported as entries
// of "Providers" while nobody installed one.
struct ProviderRow {
    const char* entry;
    bool (*installed)();
    HookFill fill;
};
#define PROVIDER(Iface, fill_kind)                                                                 \
    ProviderRow { #Iface, provider_installed < Iface>, HookFill::fill_kind }
const ProviderRow kProviderRows[] = {
    PROVIDER(EraseHooks, installed), // icons: icon_erase
    PROVIDER(VideoHooks, installed), // icons: video_play
    PROVIDER(CourseHooks, installed), // plugins: course
    PROVIDER(EventQueueHooks, installed), // plugins: events
    PROVIDER(EventStoreHooks, installed), // plugins: events
    PROVIDER(ScriptStoreHooks, installed), // plugins: scripting
    PROVIDER(EventResponseHooks, installed), // plugins: events
    PROVIDER(CursorAreaHooks, installed), // icons: resp_cursor
    PROVIDER(DropActionHooks, installed), // icons: resp_drag
    PROVIDER(TransitionHooks, installed), // display: fx
    PROVIDER(PresentationHooks, installed), // display: screen_window
    PROVIDER(RefreshHooks, installed), // display: screen_refresh
    PROVIDER(NavHooks, installed), // ui: nav_windows
    PROVIDER(NetWaitHooks, installed), // ui: cursor
    PROVIDER(PieceSessionHooks, installed), // app
    PROVIDER(PieceFontHooks, installed), // display: fontmap
    PROVIDER(MiscDrawHooks, installed), // icons: icon_draw
    PROVIDER(MarkHooks, installed), // icons: resp_mark
    PROVIDER(WaitClockHooks, installed), // icons: resp_clock
    PROVIDER(ButtonHooks, installed), // icons: resp_button
    PROVIDER(EntryFieldHooks, installed), // icons: resp_entry
    PROVIDER(PulldownMenuHooks, installed), // ui: resp_menu
    PROVIDER(PluginIdleHooks, installed), // plugins: manager
    PROVIDER(SeqObjectHooks, installed), // display: dobj_icon
    PROVIDER(ZoomHooks, installed), // display: fx_zoom
    PROVIDER(MotionStateHooks, installed), // icons: motion
    PROVIDER(InteractionResetHooks, installed), // icons: resp_mouse
    PROVIDER(ScreenWindowHooks, installed), // app
    PROVIDER(SysVarHooks, installed), // engine: engine_sysvar
    PROVIDER(JumpPieceHooks, installed), // engine: piece_session
    PROVIDER(RecAssetCache, installed), // plugins: asset_cache
    PROVIDER(PieceHooks, installed), // app
    PROVIDER(PieceOleHooks, installed), // app (plugins: ole)
    PROVIDER(FileRefServices, installed), // pieces: fileref
    PROVIDER(RecBitmapCache, installed), // display: bmcache
};
#undef PROVIDER

// The icon kinds whose start the icons register (icon_kind_register), reported as entries of
// "IconKinds" while none is registered.
struct KindRow {
    int kind;
    const char* entry;
};
const KindRow kKindRows[] = {
    { kKindDisplay, "Display" }, // icons: icon_display
    { kKindMotion, "Motion" }, // icons: motion_icon
    { kKindMovie, "Movie" }, // icons: movie_icon
    { kKindSound, "Sound" }, // icons: icon_sound
};

} // namespace

int app_hooks_report_empty(HookReport report, void* user)
{
    int reported = 0;
    for_each_table([&](const TableView& t) {
        reported += hook_table_report_empty(t.name, t.table, t.rows, t.count, report, user);
    });
    for (const BusRow& row : kBusRows)
        if (row.fill == HookFill::installed && !bus_listens(row.event, row.module)) {
            report("ModuleBus", row.entry, user);
            ++reported;
        }
    for (const SetterRow& row : kSetterRows)
        if (row.fill == HookFill::installed && !row.filled()) {
            report("Setters", row.entry, user);
            ++reported;
        }
    for (const ProviderRow& row : kProviderRows)
        if (row.fill == HookFill::installed && !row.installed()) {
            report("Providers", row.entry, user);
            ++reported;
        }
    for (const KindRow& row : kKindRows)
        if (!icon_kind_registered(row.kind)) {
            report("IconKinds", row.entry, user);
            ++reported;
        }
    return reported;
}

bool app_hooks_knows(const char* table)
{
    bool known = false;
    for_each_table([&](const TableView& t) { known = known || std::strcmp(t.name, table) == 0; });
    for (const ProviderRow& row : kProviderRows)
        known = known || std::strcmp(row.entry, table) == 0;
    return known;
}

void app_hooks_check()
{
#ifndef NDEBUG
    (void)app_hooks_report_empty(print_empty, nullptr);
#endif
}
