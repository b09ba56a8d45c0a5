#include "runtime/engine/engine_sysfn.h"

#include "runtime/calc/fn_common.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/value.h"
#include "runtime/engine/key_queue.h"
#include "runtime/engine/page_functions.h"
#include "runtime/engine/session.h"
#include "runtime/engine/timeout.h"

namespace {

constexpr int kIndexSyncPoint = 120;
constexpr int kIndexSyncWait = 121;
constexpr int kIndexTimeOutGoTo = 105;
constexpr int kIndexPressKey = 55;
constexpr int kIndexFlushKeys = 112;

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

void fn_flush_keys(int, ScriptValue*, ScriptValue& result)
{
    exec_key_flush();
    val_set_integer(0, result);
}

} // namespace

void engine_bind_system_functions()
{
    sysfn_bind(kIndexPressKey, fn_press_key);
    sysfn_bind(kIndexFlushKeys, fn_flush_keys);
    sysfn_bind(kIndexSyncPoint, fn_sync_point);
    sysfn_bind(kIndexSyncWait, fn_sync_wait);
    sysfn_bind(kIndexTimeOutGoTo, fn_time_out_go_to);
    page_bind_system_functions();
}
