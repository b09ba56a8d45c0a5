/*
 * Four script-callable engine functions are bound into the system-function table by fixed index:
 * SyncPoint, SyncWait, TimeOutGoTo and Beep. Each handler passes its arguments to an engine
 * routine and always returns integer 0 to the script. engine_bind_calculations then adds the
 * variable functions and the system variables.
 */
#include "runtime/engine/engine_sysfn.h"

#include "platform/controls/msgbox.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/value.h"
#include "runtime/engine/engine_sysvar.h"
#include "runtime/engine/page_functions.h"
#include "runtime/engine/session.h"
#include "runtime/engine/sound_player.h"
#include "runtime/engine/timeout.h"
#include "runtime/engine/var.h"

namespace {

// Fixed slots in the system-function table; sysfn_bind attaches each handler below to its slot.
constexpr int kIndexSyncPoint = 120;
constexpr int kIndexSyncWait = 121;
constexpr int kIndexTimeOutGoTo = 105;
constexpr int kIndexBeep = 51;
constexpr uint32_t kSimpleBeep = 0xFFFFFFFF;

void fn_sync_point(int argc, ScriptValue* args, ScriptValue& result)
{
    // With no argument the first parameter is false and 0 is passed; with one argument it is true
    // and the argument's integer is passed, for example SyncPoint(3) gives (true, 3).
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
    // The raw integer argument becomes the icon id as it is, so 0 passes through unchanged.
    exec_timeout_set_target(IconId(val_integer(args[0])));
    val_set_integer(0, result);
}

// The current sound stops, then the system beep sounds.
void fn_beep(int, ScriptValue*, ScriptValue& result)
{
    (void)sound_stop(true);
    plat::message_beep(kSimpleBeep);
    val_set_integer(0, result);
}

} // namespace

void engine_bind_system_functions()
{
    sysfn_bind(kIndexSyncPoint, fn_sync_point);
    sysfn_bind(kIndexSyncWait, fn_sync_wait);
    sysfn_bind(kIndexTimeOutGoTo, fn_time_out_go_to);
    sysfn_bind(kIndexBeep, fn_beep);
    // Page functions are bound after the engine's own four, into the same table.
    page_bind_system_functions();
}

void engine_bind_calculations()
{
    // Order: system functions, then variable functions, then system variables.
    engine_bind_system_functions();
    var_bind_functions();
    engine_bind_system_variables();
}
