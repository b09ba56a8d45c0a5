/*
 * Keeps one handler per slot and sends a message record to one slot, or to slots 1..23 in order,
 * with an empty slot answering 0. Beside the table, one state holds the records-open, saving and
 * error-shown flags; modmsg_reset clears it, but the kernel's suspended flag lives apart and is
 * not cleared. A quit packs its kind and restart into one word and either runs at once or is
 * handed to the deferred-step hook. It then returns to a calling piece or writes the resume file,
 * ends the course session, restarts if asked, and asks the program to close. Each error report
 * shows its box only while no error has been shown, and button 1 requests a quit.
 */
#include "runtime/engine/bus/modbus.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/files/err.h"
#include "runtime/files/msg.h"
#include "runtime/files/netprof.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/piece_hooks.h"
#include "runtime/store/rec_store.h"

#include <cstdlib>

namespace {

struct BusState {
    // One entry more than the slots, so a slot number indexes directly; entry 0 is never used.
    ModuleHandler handlers[kModuleSlotCount + 1] = {};
    bool records_open = false;
    bool saving = false;
    bool error_shown = false;
    bool display_error_shown = false;
};

BusState s_bus;
// The kernel's suspended flag: the kernel sets it and clears it at its own reset.
bool s_suspended = false;

constexpr uint32_t kMsgIconError = 45;
constexpr uint32_t kMsgStoreError = 55;
constexpr uint32_t kMsgDisplayError = 56;
constexpr int kIconTitleShown = 30; // characters of the title in message 45
constexpr int kButtonQuit = 1;
constexpr int kQuitRestartBit = 16;

} // namespace

// A module that later work builds: it keeps nothing, and is stored as one zero byte.
static int empty_module(ModuleMessage*) { return 0; }

void modmsg_register(ModuleSlot slot, ModuleHandler handler)
{
    // The slots are the program's own constants.
    if (ALWAYS(slot >= 1 && slot <= kModuleSlotCount))
        s_bus.handlers[slot] = handler;
}

int modmsg_send(int slot, ModuleMessage* message)
{
    // The slot is cut to a signed 16-bit value first: 65537 becomes 1 and reaches slot 1, while
    // 40000 wraps negative and answers kErrBadSlot.
    int16_t number = int16_t(slot);
    if (number < 1 || number > kModuleSlotCount)
        return kErrBadSlot;
    // A slot never registered, or registered with null, falls back to empty_module and answers 0.
    ModuleHandler handler = s_bus.handlers[number] ? s_bus.handlers[number] : empty_module;
    return handler(message);
}

void modmsg_broadcast(ModuleMessage* message)
{
    for (int slot = 1; slot <= kModuleSlotCount; slot++)
        (void)modmsg_send(slot, message);
}

void modmsg_startup()
{
    // Seeded before the Startup broadcast, so modules starting up already draw seeded numbers.
    std::srand(plat::get_tick_count());
    ModuleMessage message;
    message.message = kModStartup;
    modmsg_broadcast(&message);
}

void modmsg_suspend_all(int resume)
{
    if (!s_bus.records_open)
        return;
    // Resume wants the flag at 0 and Suspend at 1; a second Suspend while suspended finds them
    // equal and broadcasts nothing.
    int want_suspended = resume ? 0 : 1;
    if (exec_suspended() == want_suspended)
        return;
    ModuleMessage message;
    message.message = resume ? kModResume : kModSuspend;
    modmsg_broadcast(&message);
}

bool exec_records_open() { return s_bus.records_open; }
void exec_set_records_open(bool on) { s_bus.records_open = on; }
bool exec_saving() { return s_bus.saving; }
void exec_set_saving(bool on) { s_bus.saving = on; }
bool exec_error_shown() { return s_bus.error_shown; }
bool exec_display_error_shown() { return s_bus.display_error_shown; }
int exec_suspended() { return s_suspended ? 1 : 0; }
void exec_set_suspended(bool on) { s_suspended = on; }
void exec_clear_error_flags()
{
    s_bus.error_shown = false;
    s_bus.display_error_shown = false;
}

// --- quit and restart --------------------------------------------------------------------------

static void quit_callback(uint32_t user)
{
    (void)exec_quit(int(user & ~uint32_t(kQuitRestartBit)), (user & kQuitRestartBit) ? 1 : 0);
}

void exec_request_quit(int kind, int restart)
{
    // The restart flag rides in value 16: kind 2 with restart gives 18, and quit_callback masks 16
    // off to get kind 2 and restart 1.
    uint32_t user = uint32_t(kind) | (restart ? kQuitRestartBit : 0);
    auto defer = hook_table<ExecQuitHooks>().defer;
    // Without open records no kernel step runs the action: the quit cannot wait for one.
    if (!s_bus.records_open || exec_suspended() || !defer)
        quit_callback(user);
    else
        defer(quit_callback, user);
    // The transfer log is written whether the quit ran now or was deferred.
    netprof_write_log();
}

bool exec_quit(int kind, int restart)
{
    const ExecQuitHooks& jumps = hook_table<ExecQuitHooks>();
    provider<RefreshHooks>().screen_flush();
    // Kind 0 first tries to return to a calling piece; when that succeeds nothing else here runs.
    if (kind == 0) {
        if (jumps.file_return && jumps.file_return(restart))
            return true;
    } else if (jumps.write_resume_file) {
        jumps.write_resume_file();
    }
    provider<CourseHooks>().cmi_end_session();
    // A restart runs before the close is requested.
    if (restart)
        exec_restart();
    // Power off and reboot (kinds 2 and 3) are not ours to do here: they close the program.
    provider<PieceHooks>().request_quit();
    return 0;
}

void exec_restart()
{
    const ExecScrollBarHooks& hooks = hook_table<ExecScrollBarHooks>();
    provider<RefreshHooks>().screen_flush();
    exec_clear_error_flags();
    ModuleMessage message;
    // Delete goes out only when records are open; Init goes to every slot either way.
    if (s_bus.records_open) {
        message.message = kModDelete;
        modmsg_broadcast(&message);
    }
    // The session counters survive a restart of an open piece.
    uint8_t scratch[kModuleScratchSize];
    for (int slot = 1; slot <= kModuleSlotCount; slot++) {
        ModuleMessage init;
        init.message = kModInit;
        init.state = scratch;
        // With no records open, reset is 1, so what would survive a restart is reset too.
        init.reset = s_bus.records_open ? 0 : 1;
        (void)modmsg_send(slot, &init);
        // Each module's state must fit the 384-byte scratch, which is then discarded.
        INVARIANT(init.size <= kModuleScratchSize);
    }
    provider<RefreshHooks>().screen_invalidate_all();
    netprof_clear();
    if (hooks.sbar_set_old_style)
        hooks.sbar_set_old_style(0);
}

// --- error reports -----------------------------------------------------------------------------

int exec_report_error_va(uint32_t number, std::span<const FmtArg> args)
{
    // A second report, or any report while saving, shows nothing and answers 0.
    if (s_bus.error_shown || s_bus.saving)
        return 0;
    s_bus.error_shown = true;
    int answer = msg_show_va(number, args);
    if (answer == kButtonQuit)
        exec_request_quit(0, 0);
    return answer;
}

static std::string icon_title(uint32_t icon, int limit)
{
    char title[256] = "";
    node_title(icon, title, sizeof title);
    std::string text = title;
    // Cut to the limit in bytes, 30 for message 45.
    if (int(text.size()) > limit)
        text.resize(size_t(limit));
    return text;
}

void exec_report_icon_error(uint32_t icon, int error)
{
    std::string title = icon_title(icon, kIconTitleShown);
    (void)exec_report_error(kMsgIconError, title.c_str(), msg_error_text(error));
}

// The sub-message of message 56 for the error.
static int display_error_sub(int error)
{
    constexpr int kMemoryFull = 1, kBadData = 2, kUnknown = 3;
    constexpr int kErrRecordRead = 15;
    // Errors 4 and 8, or a record-read error 15 while the store's word is 8, give 1; error 15 with
    // word 0 gives 2; error 3 gives 3.
    if (error == 4 || error == 8 || (error == kErrRecordRead && rec_error_word() == 8))
        return kMemoryFull;
    return error == kErrRecordRead ? kBadData : kUnknown;
}

int exec_report_display_error(uint32_t icon, int error)
{
    // This also stays silent after a general error, yet it sets only its own flag, so a later
    // general report can still show.
    if (s_bus.display_error_shown || s_bus.error_shown)
        return 0;
    s_bus.display_error_shown = true;
    std::string title = icon_title(icon, kIconTitleShown);
    int answer = msg_show(kMsgDisplayError, display_error_sub(error), title.c_str());
    if (answer == kButtonQuit)
        exec_request_quit(0, 0);
    return answer;
}

void urec_check_error()
{
    int error = rec_error_word();
    if (error != 0)
        (void)exec_report_error(kMsgStoreError, msg_error_text(error));
}

// The suspended flag is left as it is.
void modmsg_reset() { s_bus = BusState {}; }
