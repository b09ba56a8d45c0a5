#include "runtime/engine/piece/engine.h"

#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_file.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/interp/embedded.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/jumps/jump_out.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/engine/kernel/action_queue.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/kernel_hooks.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/answer_match.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_internal.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/engine/vars/varpath_eval.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/net_wait.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/piece_current.h"

// --- the variable store's doors for the layers below ------------------------------------------

static int calc_var_set(uint32_t context, uint16_t id, uint32_t at, const ScriptValue& value)
{
    // Adapts the calculation layer's reference argument to var_set, which takes a pointer.
    return var_set(context, id, at, &value);
}

static uint16_t calc_var_map(int file_slot, uint16_t id, int target_slot)
{
    return var_map_to_file(file_slot, id, target_slot);
}

static int names_find_custom(const char* name, uint16_t* id)
{
    *id = var_find_custom(0, name);
    // The custom search runs in context 0; the result is nonzero only when an id was found.
    return *id != 0;
}

static int names_find_id(int file_slot, const char* name, uint16_t* id)
{
    *id = var_find_id(uint32_t(file_slot) << 16, name);
    return *id != 0;
}

static int names_display_name(int file_slot, uint16_t id, char* out, size_t size)
{
    // Custom-class ids take their name from the custom table. Any other id is looked up among the
    // file's user names, where a positive result counts as found.
    if (var_id_class(id) == kVarClassCustom)
        return var_custom_name(id, out, size);
    return var_user_name(uint32_t(file_slot) << 16, id, out, size) > 0;
}

// Only the running piece has a name dictionary.
static void names_build(int slot)
{
    if (slot == piece_slot())
        (void)var_build_name_dict(slot);
}

static const char* records_folder() { return urec_records_folder().c_str(); }

// The engine's entries in the hook tables: set by engine_init, cleared by engine_term.
// A callback on a kernel step of its own, behind the pending action.
static void defer_callback(void (*callback)(uint32_t user), uint32_t user)
{
    KernelDeferredAction action;
    action.type = kDeferCallback;
    action.callback = callback;
    action.user = user;
    exec_defer_action_after(&action);
}

// A move into an Interaction on its path: the matched event is forgotten.
static void forget_event(IconId interaction) { judge_store_event(interaction, nullptr); }

static void set_hooks(bool on)
{
    // Each table is a static constexpr object, so the pointer installed when on is true stays
    // valid for the whole run; when on is false every setter receives nullptr.
    static constexpr CalcHooks kCalc { .var_get = var_get,
        .var_set = calc_var_set,
        .var_place = var_place,
        .var_get_eval_context = var_get_eval_context,
        .var_map_to_file = calc_var_map,
        .learner_string_lock = var_learner_string_lock,
        .learner_string_unlock = var_learner_string_unlock,
        .engine_suspended = exec_suspended,
        .call = ucode_call_hook };
    calc_set_hooks(on ? &kCalc : nullptr);
    static constexpr CalcNameHooks kNames { .var_find_custom = names_find_custom,
        .var_find_id = names_find_id,
        .var_display_name = names_display_name,
        .ucode_find_function = ucode_hook_find_function,
        .ucode_signature = ucode_hook_signature,
        .ucode_function_name = ucode_hook_function_name,
        .ucode_library_located = ucode_hook_library_located,
        .ucode_plexa_arg_count = ucode_hook_plexa_arg_count };
    calc_set_name_hooks(on ? &kNames : nullptr);
    static constexpr EmbedHooks kEmbed { .var_set_eval_context = var_set_eval_context };
    embed_set_hooks(on ? &kEmbed : nullptr);
    // Session hooks are switched by piece_session_engine itself instead of through a table here.
    piece_session_engine(on);
    static constexpr CalcFileHooks kFiles { .records_folder = records_folder };
    calc_set_file_hooks(on ? &kFiles : nullptr);
    static constexpr ExecQuitHooks kQuit { .file_return = jump_file_return,
        .write_resume_file = jump_write_resume_file,
        .defer = defer_callback };
    // The overload of hook_install is picked by table type. These entries route file returns,
    // resume-file writes and deferred callbacks from the layers below into the engine.
    hook_install(on ? &kQuit : nullptr);
    static constexpr KernelHooks kKernel { .all_perpetual = judge_all_perpetual,
        .sound_playing = sound_is_active,
        .sound_wait_end = sound_set_end_calc,
        .erase_interaction = interaction_erase_own,
        .forget_event = forget_event,
        .release_in_context = resp_release_in_context,
        .page_entered = nav_page_entered,
        .hot_key = resp_hot_key,
        .press_focus_button = judge_press_focus_button };
    // page_entered is how the kernel tells navigation that a page was entered; nav_page_entered
    // takes the GotoFlag bits and feeds the page history.
    hook_install(on ? &kKernel : nullptr);
}

static void bind_variables(bool on)
{
    // Passing nullptr when off unregisters the variables' slot.
    modmsg_register(kSlotVariables, on ? var_module : nullptr);
    static constexpr NodeVariableHooks kNodeVariables { .variable_names_build = names_build,
        .variable_names_forget = var_forget_names,
        .condition_text = resp_condition_text,
        .property_file_spec = pfs_property_file_spec };
    hook_install(on ? &kNodeVariables : nullptr);
}

void engine_init()
{
    // Order here: module slots on the bus first, then variables and hooks, then triggers, icon
    // kinds, responses and navigation, and the calculation bindings last.
    modmsg_register(kSlotKernel, exec_kernel_module);
    modmsg_register(kSlotSession, session_module);
    modmsg_register(kSlotTasks, exec_tasks_module);
    modmsg_register(kSlotIconStates, icon_states_module);
    icon_stats_install();
    judge_score_install();
    judge_install();
    modmsg_register(kSlotSequence, icon_seq_module);
    modmsg_register(kSlotActionQueue, action_queue_module);
    // The page history and the navigation state are separate slots, so each receives its own
    // module messages.
    modmsg_register(kSlotPageHistory, hist_module_message);
    modmsg_register(kSlotNavigation, nav_module_message);
    modmsg_register(kSlotMisc, misc_module);
    bind_variables(true);
    set_hooks(true);
    trig_install();
    exec_wait_install();
    icon_kinds_install();
    interaction_install();
    resp_kinds_install();
    hot_keys_install();
    decision_install();
    timeout_install();
    // Pairs with nav_install(false) in engine_term, which runs after nav_state_reset.
    nav_install(true);
    engine_sysvar_set_hooks(true);
    engine_bind_calculations();
}

void engine_term()
{
    // Teardown closes every record first, then removes hooks and slots, then resets each part's
    // state.
    urec_close_all();
    engine_sysvar_set_hooks(false);
    jump_reset();
    jump_out_reset();
    set_hooks(false);
    bind_variables(false);
    // Unregisters every module slot at once, after the hook tables have been cleared.
    modmsg_reset();
    trig_reset();
    var_reset_all();
    var_names_reset();
    session_reset_all();
    exec_kernel_reset_all();
    exec_queue_reset_all();
    // Leaves no history, so adds do nothing until a later kModInit or restore.
    hist_reset();
    nav_state_reset();
    nav_install(false);
    goto_reset();
    exec_wait_reset();
    icon_kinds_reset();
    icon_seq_reset();
    icon_stats_reset();
    judge_score_reset();
    key_queue_reset();
    hot_keys_reset();
    resp_kinds_reset();
    decision_reset();
    timeout_reset();
    judge_reset();
    interaction_reset();
    task_reset();
    exec_idle_reset();
    jump_stack_free();
}

void engine_window_closing()
{
    // Once per window: the first call closes the records with the piece.
    if (!exec_records_open())
        return;
    (void)urec_save_all(0);
    // Modules hear kModWindowClosing only after the records are saved. A call made once the
    // records are closed skips both the save and the broadcast.
    ModuleMessage message;
    message.message = kModWindowClosing;
    modmsg_broadcast(&message);
}
