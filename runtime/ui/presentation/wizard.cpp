/*
 * Links the runtime with a target program's window named on the command line, passing function
 * calls both ways through WM_COPYDATA. An outgoing call takes a slot in a small pending table, is
 * packed with three tokens made from the slot's id, and is sent. The target sends the result back
 * to this window while it handles the call; take_result checks and stores it, and the send's own
 * answer then gives the code. An incoming call runs a flagged system function on the top icon and
 * returns its results the same way. wizard_term clears the table, the link and the hooks.
 */
#include "runtime/ui/presentation/wizard.h"

#include "platform/kernel/clock.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_eval.h"
#include "runtime/calc/interp/link_packet.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/files/msg.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

// Each send waits up to 10 seconds and stops early on a hung target.
constexpr uint32_t kSendTimeoutMs = 10000;
constexpr int kBusy = 57;
// A busy answer is resent after a 100 ms pause, up to 50 times: 51 sends and about five seconds of
// pauses at most.
constexpr int kBusyRepeats = 50;
constexpr uint32_t kBusyPauseMs = 100;
constexpr const char* kTargetClass = "SVXMainClass";

void say_box(WindowHandle, int reason) { (void)msg_show(kWizardQuitMessage, reason); }
void quit_engine() { exec_request_quit(0, 0); }
// say shows the quit message with a reason and quit asks the engine to stop; wizard_set_hooks
// replaces both, and null restores these.
const WizardHooks kDefaultHooks { say_box, quit_engine };
WizardHooks s_hooks = kDefaultHooks;

WizardLink s_link;
WindowHandle s_window {};

// A call waiting for its result. The tokens that travel are ids of this table, never
// addresses: a result names its call and is checked against it before anything is written.
struct PendingCall {
    uint32_t id = 0; // 0: free
    int done = 0;
    int code = 0;
    ScriptValue* results = nullptr;
};
// Four slots: at most four calls, counting calls nested inside a send, can wait at once.
PendingCall s_pending[4];
// Ids step by three so one call's tokens never overlap another's: the first call uses 1, 2, 3 and
// the next starts at 4.
uint32_t s_next_id = 1;

PendingCall* pending_find(const uint32_t tokens[3])
{
    // All three tokens must match in sequence; a free slot, id 0, never matches.
    for (PendingCall& call : s_pending)
        if (call.id != 0 && tokens[0] == call.id && tokens[1] == call.id + 1
            && tokens[2] == call.id + 2)
            return &call;
    return nullptr;
}

PendingCall* pending_open(ScriptValue* results)
{
    for (PendingCall& call : s_pending)
        if (call.id == 0) {
            call = PendingCall { s_next_id, 0, 0, results };
            s_next_id += 3;
            if (s_next_id > 0x7FFFFFF0u)
                s_next_id = 1;
            return &call;
        }
    return nullptr;
}

// The option's value: the word after it, at most 11 characters.
std::string option_word(const std::string& line, const char* name)
{
    // For "-TARGETWINDOW  123 -TARGETICON 7" the window option gives "123"; a longer word is cut
    // at 11 characters and a missing option gives an empty string.
    size_t at = line.find(name);
    if (at == std::string::npos)
        return {};
    at += strlen(name);
    while (at < line.size() && line[at] == ' ')
        at++;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && end - at < 11)
        end++;
    return line.substr(at, end - at);
}

uint32_t window_process(WindowHandle window)
{
    uint32_t pid = 0;
    get_window_thread_process_id(window, &pid);
    return pid;
}

// Sends and repeats while the target is busy, a bounded number of times: the answer, or 18
// when a send fails.
int send_bounded(WindowHandle target, uint32_t message, LParam lparam)
{
    for (int attempt = 0;; attempt++) {
        LResult answer = 0;
        // This program's window id travels as wParam, so the receiver can send its result back to
        // it.
        if (!send_message_timeout(target, message, WParam(s_window.id), lparam, SMTO_ABORTIFHUNG,
                kSendTimeoutMs, &answer))
            return kLinkFailed;
        if (answer != kBusy)
            return int(answer);
        // After the fiftieth busy repeat the send counts as failed.
        if (attempt == kBusyRepeats)
            return kLinkFailed;
        clock_wait(kBusyPauseMs);
    }
}

// A result for a pending call: refused (18, nothing written) unless it has three values, its
// tokens name a pending call and it comes from the target's program.
LResult take_result(const CopyDataStruct& data)
{
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.lp_data), data.cb_data);
    LinkHeader header;
    if (!data.lp_data || link_read_header(bytes, header) != 0 || header.count != 3)
        return kLinkFailed;
    PendingCall* call = pending_find(header.tokens);
    // A call already marked done refuses a second result.
    if (!call || call->done)
        return kLinkFailed;
    uint32_t sender = get_message_sender_process();
    // A sender process of 0 is taken as this program's own process.
    if (sender == 0)
        sender = window_process(s_window);
    if (sender != window_process(s_link.target))
        return kLinkFailed;
    std::vector<ScriptValue> values;
    // The values are unpacked for the current system-function icon and copied into the three
    // results in order; the first failing copy stops the rest.
    int code = link_unpack(bytes, sysfn_current_icon(), values);
    if (code == 0)
        for (int i = 0; i < 3 && code == 0; i++) {
            val_free(call->results[i]);
            code = val_copy(call->results[i], values[size_t(i)]);
        }
    for (ScriptValue& v : values)
        val_free(v);
    // An unpack or copy error replaces the code the target reported; the call is marked done and
    // the message answered 0 either way.
    call->code = code != 0 ? code : header.code;
    call->done = 1;
    return 0;
}

// A readable status variable of the icon as an integer; false when it cannot be read.
bool status_of(uint32_t icon, uint16_t variable, ScriptValue& out)
{
    val_init(out);
    // False when no variable getter is hooked, the read fails or the value does not convert to an
    // integer.
    return calc_hooks().var_get && calc_hooks().var_get(icon, variable, 0, out) == 0
        && val_convert(out, kValInteger) == 0;
}

// Runs the call of another program for the top icon: the result code, values in results.
int run_call(std::span<const uint8_t> bytes, const LinkHeader& header, ScriptValue* results)
{
    uint32_t icon = piece_top_icon();
    int id = header.code;
    // Only functions flagged to run on the target are accepted, and only with a top icon; too few
    // arguments give 29 and too many 15.
    if (!icon || !sysfn_has_flag(id, kSysFnOnTarget))
        return kLinkFailed;
    if (int(header.count) < sysfn_min_args(id))
        return 29;
    if (int(header.count) > sysfn_max_args(id))
        return 15;
    std::vector<ScriptValue> args;
    int code = link_unpack(bytes, icon, args);
    if (code == 0)
        code = sysfn_call(icon, id, int(args.size()), args.data(), results[0]) ? kLinkFailed : 0;
    for (ScriptValue& v : args)
        val_free(v);
    // For functions flagged with an evaluation status, that status becomes the code and the
    // message goes into results[1].
    if (code == 0 && sysfn_has_flag(id, kSysFnEvalStatus)) {
        ScriptValue status;
        code = status_of(icon, kVarEvalStatus, status) ? val_integer(status) : kLinkFailed;
        val_free(status);
        if (calc_hooks().var_get)
            calc_hooks().var_get(icon, kVarEvalMessage, 0, results[1]);
    }
    // An unreadable I/O status leaves results[2] empty and fails a call that had succeeded.
    if (sysfn_has_flag(id, kSysFnIoStatus)) {
        if (status_of(icon, kVarIoStatus, results[2]))
            return code;
        val_free(results[2]);
        val_init(results[2]);
        if (code == 0)
            code = kLinkFailed;
    }
    return code;
}

// A call from another program: run, then its result sent back to the calling window during
// the call. The answer is the call's code, 18 when the result could not be sent.
LResult answer_call(WParam caller, const CopyDataStruct& data)
{
    std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data.lp_data), data.cb_data);
    LinkHeader header;
    if (!data.lp_data || link_read_header(bytes, header) != 0)
        return kLinkFailed;
    ScriptValue results[3];
    for (ScriptValue& v : results)
        val_init(v);
    int code = run_call(bytes, header, results);
    LinkHeader back = header;
    back.code = code;
    std::vector<uint8_t> packet;
    // A failed pack empties the three results, sets the code to kLinkBadType and packs again
    // without values.
    if (link_pack(back, results, 3, packet) != 0) {
        // A result that cannot travel is reported without it.
        for (ScriptValue& v : results) {
            val_free(v);
            val_init(v);
        }
        back.code = code = kLinkBadType;
        (void)link_pack(back, results, 3, packet);
    }
    for (ScriptValue& v : results)
        val_free(v);
    CopyDataStruct out { kLinkResultData, uint32_t(packet.size()), packet.data() };
    // The caller's window comes from wParam, where send_bounded puts it.
    WindowHandle window { uint32_t(caller) };
    // A caller that is no longer a window, or a failed send, turns the answer into kLinkFailed.
    if (!is_window(window)
        || send_bounded(window, WM_COPYDATA, LParam(reinterpret_cast<intptr_t>(&out)))
            == kLinkFailed)
        code = kLinkFailed;
    if (trace_on(kTraceLink))
        trace_line(kTraceLink,
            "link answer " + std::to_string(header.code) + " code " + std::to_string(code));
    return code;
}

// The target goes directly below the runtime's window while it is shown and not minimised.
void keep_target_behind(WindowHandle window)
{
    WindowHandle target = wizard_target_window();
    // Nothing moves without a linked icon or a visible target, or when the target is this window.
    if (!s_link.icon || !target.id || target == window || !is_window_visible(target))
        return;
    WindowPlacement placement;
    if (!get_window_placement(target, placement) || placement.show_cmd == SW_HIDE
        || placement.show_cmd == SW_SHOWMINIMIZED || placement.show_cmd == SW_MINIMIZE)
        return;
    // The target moves only when it is not already the next window below, so repeated position
    // changes leave it alone.
    if (get_window(window, GW_HWNDNEXT) != target)
        set_window_pos(target, window, 0, 0, 0, 0,
            SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
}

const CallTargetHooks kHooks { wizard_linked, wizard_call_target, wizard_refused };

} // namespace

void wizard_set_hooks(const WizardHooks* hooks) { s_hooks = hooks ? *hooks : kDefaultHooks; }
const WizardHooks& wizard_hooks() { return s_hooks; }

WizardLink& wizard_link() { return s_link; }

void wizard_parse_options(const char* command_line)
{
    std::string line(command_line ? command_line : "");
    // The line is cut to 512 characters and upper-cased, so option names match in any case.
    line.resize(std::min<size_t>(line.size(), 512));
    for (char& c : line)
        c = char(toupper(static_cast<unsigned char>(c)));
    std::string window = option_word(line, "-TARGETWINDOW");
    std::string icon = option_word(line, "-TARGETICON");
    unsigned long long handle = strtoull(window.c_str(), nullptr, 10);
    // A number above 32 bits gives handle 0, no target.
    s_link.target = WindowHandle(handle <= UINT32_MAX ? uint32_t(handle) : 0);
    // A missing or non-numeric icon gives 0, which wizard_linked reads as unlinked.
    s_link.icon = int32_t(strtol(icon.c_str(), nullptr, 10));
}

void wizard_set_window(WindowHandle window) { s_window = window; }

WindowHandle wizard_target_window()
{
    char name[32] = {};
    // The handle counts only while it names a live window of class kTargetClass; otherwise the
    // empty handle is returned.
    if (!s_link.target.id || !is_window(s_link.target)
        || get_class_name(s_link.target, name, int(sizeof name)) <= 0
        || strcmp(name, kTargetClass) != 0)
        return {};
    return s_link.target;
}

int wizard_linked() { return s_link.icon != 0 ? 1 : 0; }

int wizard_call_target(int id, int argc, ScriptValue* args, ScriptValue* results)
{
    int code = 0;
    WindowHandle target = wizard_target_window();
    PendingCall* call = nullptr;
    // Without this program's window or a results array the call fails, without a target it gives
    // 48, and with all four slots taken it fails.
    if (!s_window.id || !is_window(s_window) || !results)
        code = kLinkFailed;
    else if (!target.id)
        code = 48;
    else if (!(call = pending_open(results)))
        code = kLinkFailed;
    // Past these checks the slot is freed after the send, whatever its outcome, so a late result
    // no longer matches its tokens.
    if (code == 0) {
        LinkHeader header;
        header.code = id;
        header.tokens[0] = call->id;
        header.tokens[1] = call->id + 1;
        header.tokens[2] = call->id + 2;
        std::vector<uint8_t> packet;
        code = link_pack(header, args, argc, packet);
        if (code == 0) {
            CopyDataStruct data { kLinkCallData, uint32_t(packet.size()), packet.data() };
            code = send_bounded(target, WM_COPYDATA, LParam(reinterpret_cast<intptr_t>(&data)));
            // After the send this window is brought to the front and to the top of the z order.
            set_foreground_window(s_window);
            set_window_pos(s_window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
            // A call answered 0 without a result did not happen.
            if (code == 0)
                code = call->done ? call->code : kLinkFailed;
        }
        *call = PendingCall {};
    }
    if (trace_on(kTraceLink))
        trace_line(kTraceLink,
            "link call " + std::to_string(id) + " " + std::to_string(argc) + " code "
                + std::to_string(code));
    return code;
}

void wizard_refused(int status)
{
    // Only statuses 48 to 51 are handled, shown as reasons 1 to 4 (49 gives 2) before the engine
    // is asked to quit.
    if (status < 48 || status > 51)
        return;
    s_hooks.say(s_window, status - 47);
    s_hooks.quit();
}

int wizard_quit_reason(int answer)
{
    // The bits are tested in a fixed order: 0x18 gives the toolbox reason because 0x10 comes
    // before 8, and 6 gives no target because 2 comes first.
    if (answer == 0 || (answer & 2))
        return kWizardReasonNoTarget;
    if (answer & 4)
        return kWizardReasonRunning;
    if (answer & 0x10)
        return kWizardReasonToolbox;
    if (answer & 8)
        return kWizardReasonModal;
    return kWizardReasonNoTarget;
}

int wizard_notify_target(WParam wparam, int required)
{
    WindowHandle target = wizard_target_window();
    // With no target, or the target being this window, nothing is sent and 0 is returned.
    if (!target.id || target == s_window)
        return 0;
    LResult answer = 0;
    // A failed or timed-out send counts as answer 0.
    if (!send_message_timeout(target, kLinkNotifyMessage, wparam, required ? 1 : 0,
            SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer))
        answer = 0;
    if (trace_on(kTraceLink))
        trace_line(kTraceLink,
            "link notify " + std::to_string(required ? 1 : 0) + " answered "
                + std::to_string(answer));
    // When required, any answer but 1 shows the reason from wizard_quit_reason and quits.
    if (required && answer != 1) {
        s_hooks.say(s_window, wizard_quit_reason(int(answer)));
        s_hooks.quit();
    }
    return int(answer);
}

bool wizard_window_message(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult& result)
{
    if (message == WM_COPYDATA && lparam) {
        const auto& data = *reinterpret_cast<const CopyDataStruct*>(lparam);
        // dw_data tells call packets from result packets; other copy data returns false and is
        // left to the caller.
        if (data.dw_data == kLinkCallData)
            result = answer_call(wparam, data);
        else if (data.dw_data == kLinkResultData)
            result = take_result(data);
        else
            return false;
        return true;
    }
    // After each change to this window's position, the target is kept directly behind it.
    if (message == WM_WINDOWPOSCHANGED && window == s_window)
        keep_target_behind(window);
    return false;
}

// The three call-target functions serve the calculation code until wizard_term removes them.
void wizard_install() { fn_set_call_target_hooks(&kHooks); }

void wizard_term()
{
    for (PendingCall& call : s_pending)
        call = PendingCall {};
    s_link = WizardLink {};
    s_window = {};
    fn_set_call_target_hooks(nullptr);
}
