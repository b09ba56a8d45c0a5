#include "runtime/engine/sysfn/engine_sysfn.h"

#include "platform/controls/msgbox.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/jumps/jump_out.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/navigate/page_functions.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kIndexSyncPoint = 120;
constexpr int kIndexSyncWait = 121;
constexpr int kIndexTimeOutGoTo = 105;
constexpr int kIndexPressKey = 55;
constexpr int kIndexFlushKeys = 112;
constexpr int kIndexBeep = 51;
constexpr int kIndexRestart = 56;
constexpr int kIndexInitialize = 69;
constexpr int kIndexGoTo = 90;
constexpr int kIndexSaveRecords = 98;
constexpr int kIndexIconLogTitle = 115;
constexpr int kIndexIconLogId = 133;
constexpr int kIndexReplaceSelection = 80;
constexpr int kIndexOldStyleScrollBars = 194;
constexpr uint32_t kFirstKeyMessage = 0x100;
constexpr uint32_t kLastKeyMessage = 0x108;
constexpr uint32_t kSimpleBeep = 0xFFFFFFFF;

void fn_sync_point(int argc, ScriptValue* args, ScriptValue& result)
{
    exec_sync_point(argc >= 1, argc >= 1 ? val_integer(args[0]) : 0);
    val_set_integer(0, result);
}

void fn_sync_wait(int, ScriptValue* args, ScriptValue& result)
{
    exec_sync_wait(val_real(args[0]));
    val_set_integer(0, result);
}

// TimeOutGoTo(icon): the target of the inactivity time-out (0 turns it off).
void fn_time_out_go_to(int, ScriptValue* args, ScriptValue& result)
{
    exec_timeout_set_target(IconId(val_integer(args[0])));
    val_set_integer(0, result);
}

// PressKey("name"): the key goes into the key queue as if typed (a name of no key: nothing).
void fn_press_key(int argc, ScriptValue* args, ScriptValue& result)
{
    KeyCode code = key_code_from_name(fn_text_arg(argc, args, 0).c_str());
    val_set_integer(code && exec_key_inject(code) ? 1 : 0, result);
}

// The current sound stops, then the system beep sounds.
void fn_beep(int, ScriptValue*, ScriptValue& result)
{
    sound_stop(true);
    plat::message_beep(kSimpleBeep);
    val_set_integer(0, result);
}

// A deferred kernel action, then the calculation stops (a pending action stays as it is).
void defer_and_stop(int32_t type, int32_t argument)
{
    KernelDeferredAction action;
    action.type = type;
    action.argument = argument;
    (void)exec_defer_action(&action);
    eval_set_error(kEvalStopped);
}

// To an icon other than the current one, above the untitled nodes; otherwise nothing happens
// and the calculation goes on.
void fn_go_to(int, ScriptValue* args, ScriptValue& result)
{
    IconId target = IconId(val_integer(args[0]));
    val_set_integer(0, result);
    if (node_is_valid(target) && target != exec_context().icon
        && node_icon_number(target) >= kFirstTitledNode)
        defer_and_stop(kDeferJump, int32_t(target));
}

void fn_restart(int, ScriptValue*, ScriptValue& result)
{
    val_set_integer(0, result);
    defer_and_stop(kDeferRestart, 0);
}

// Without arguments every variable; with them, each variable named by reference goes back to
// its initial value in the caller's file.
void fn_initialize(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    uint32_t context = sysfn_current_icon();
    if (argc == 0) {
        if (int error = var_initialize_all()) {
            eval_set_error(kEvalNoMemory);
            val_set_integer(error, result);
        }
        return;
    }
    for (int i = 0; i < argc; ++i) {
        if (val_type(args[i]) != kValReference)
            continue;
        uint16_t variable = uint16_t(args[i].bytes[2] | args[i].bytes[3] << 8);
        uint16_t icon = uint16_t(args[i].bytes[6] | args[i].bytes[7] << 8);
        (void)var_reset_to_initial(context, variable, (context & 0xFFFF0000u) | icon);
    }
}

// n > 0: a save every n minutes; else one save at the next pass. An earlier period ends.
void fn_save_records(int argc, ScriptValue* args, ScriptValue& result)
{
    task_schedule_saves(fn_int_arg(argc, args, 0, 0));
    val_set_integer(0, result);
}

void fn_flush_keys(int, ScriptValue*, ScriptValue& result)
{
    plat::Msg message;
    while (plat::peek_message(message, {}, kFirstKeyMessage, kLastKeyMessage, plat::PM_REMOVE)) { }
    exec_key_flush();
    val_set_integer(0, result);
}

void fn_icon_log_id(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(int32_t(exec_icon_log_entry(fn_int_arg(argc, args, 0, 0))), result);
}

// The titles of the log's entries from one end to the other, in the order given; ends beyond
// the log are brought back to it unless both lie outside on the same side.
void fn_icon_log_title(int argc, ScriptValue* args, ScriptValue& result)
{
    int count = exec_icon_log_size();
    int from = fn_int_arg(argc, args, 0, 0);
    int to = fn_int_arg(argc, args, 1, from);
    std::string titles;
    if (!(from < 0 && to < 0) && !(from > count && to > count)) {
        from = std::clamp(from, 0, count);
        to = std::clamp(to, 0, count);
        int step = to >= from ? 1 : -1;
        for (int n = from;; n += step) {
            IconId icon = exec_icon_log_entry(n);
            char title[kTitleMax];
            if (icon && node_title_text(icon, title, sizeof title) >= 0)
                titles += (titles.empty() ? "" : "\r") + std::string(title);
            if (n == to)
                break;
        }
    }
    fn_set_text(result, titles);
}

// The media functions act on Sound icons through the sound player; Movie and Video icons wait
// for their players (nothing happens yet).
IconId sound_icon(const ScriptValue& v)
{
    IconId icon = IconId(val_integer(v));
    bool sound = node_is_valid(icon) && node_icon_number(icon) >= kFirstTitledNode
        && node_kind(icon) == kKindSound;
    return sound ? icon : 0;
}

void fn_media_play(int, ScriptValue* args, ScriptValue& result)
{
    if (IconId icon = sound_icon(args[0]))
        (void)sound_play_icon(icon, 0);
    val_set_integer(0, result);
}

void fn_media_pause(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = sound_icon(args[0]);
    if (icon && icon == sound_playing_icon())
        (void)sound_pause(val_integer(args[1]) != 0);
    val_set_integer(0, result);
}

void fn_media_seek(int, ScriptValue* args, ScriptValue& result)
{
    IconId icon = sound_icon(args[0]);
    int32_t ms = val_integer(args[1]);
    if (icon && icon == sound_playing_icon() && ms >= 0)
        (void)sound_seek(uint32_t(ms));
    val_set_integer(0, result);
}

void fn_replace_selection(int argc, ScriptValue* args, ScriptValue& result)
{
    icon_decision_replace_selection(argc >= 1 ? IconId(val_integer(args[0])) : 0, argc >= 1);
    val_set_integer(0, result);
}

void fn_old_style_scroll_bars(int, ScriptValue*, ScriptValue& result)
{
    if (auto set = hook_table<ExecScrollBarHooks>().sbar_set_old_style)
        set(1);
    val_set_integer(1, result);
}

} // namespace

void engine_bind_system_functions()
{
    sysfn_bind(kIndexPressKey, fn_press_key);
    sysfn_bind(kIndexFlushKeys, fn_flush_keys);
    sysfn_bind(kIndexSyncPoint, fn_sync_point);
    sysfn_bind(kIndexSyncWait, fn_sync_wait);
    sysfn_bind(kIndexTimeOutGoTo, fn_time_out_go_to);
    sysfn_bind(kIndexBeep, fn_beep);
    sysfn_bind(kIndexGoTo, fn_go_to);
    sysfn_bind(kIndexRestart, fn_restart);
    sysfn_bind(kIndexInitialize, fn_initialize);
    sysfn_bind(kIndexSaveRecords, fn_save_records);
    sysfn_bind(kIndexIconLogId, fn_icon_log_id);
    sysfn_bind(kIndexIconLogTitle, fn_icon_log_title);
    sysfn_bind(kIndexOldStyleScrollBars, fn_old_style_scroll_bars);
    sysfn_bind(kIndexGetMovieInstance, sysfn_no_op); // 0 until the movie drivers bind theirs
    sysfn_bind(kIndexMediaPlay, fn_media_play);
    sysfn_bind(kIndexMediaPause, fn_media_pause);
    sysfn_bind(kIndexMediaSeek, fn_media_seek);
    sysfn_bind(kIndexReplaceSelection, fn_replace_selection);
    page_bind_system_functions();
    jump_bind_system_functions();
    jump_out_bind_system_functions();
}

void engine_bind_calculations()
{
    engine_bind_system_functions();
    var_bind_functions();
    engine_bind_system_variables();
}
